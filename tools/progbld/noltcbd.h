// progbld's readers of the coding data of one ECU: the variable and selection
// lists as record files, and the net-data build from the ECU's CBD that also
// fills the generation's sources (GprgSrc of gprgdat.h: tables D and X, layout
// data, K data) and writes the net data as a net-data list text file.
//
// VARIABLE.DAT and SELECT.DAT are record files whose records carry KEYWORD
// (text), KEYID (FSW index) and KEYVALUE (text). Failures are reported at level
// 0 with module "NOLTCBD". Process-wide state, one thread.
#pragma once

// Empties the generation's sources (tables, layout data, K data).
void noltCbdClearSources();
// Empties the variable arrays and stores each record's KEYVALUE under its FSW
// KEYID (one character as single-character value, longer as text value). 0;
// 32 (4432 step 1) when the file does not open; 34 (4434 step 2) for a record
// whose fields cannot be read; the store's code when it refuses a value.
int noltReadVariableList(const char* file);
// Empties the selection and selects each record's FSW KEYID by its KEYVALUE
// (ON, AN, TRUE, 1 or OFF, AUS, FALSE, 0, any case); KEYWORD
// "ALLE_SCHLUESSELWORTE" sets the all-keywords switch instead. A missing file
// selects everything: 0. 32 (4432 step 1) for a file that is there but does
// not open or has no valid header; 34 (4434: step 2 a record that cannot be
// read, step 3 another value); the store's code when it refuses an entry.
int noltReadSelectList(const char* file);
// Builds the net data of the CBD (normal mode), then fills table D and X with
// the net bytes whose addresses lie in the CBD's KENNUNG_D and KENNUNG_X
// ranges (ascending, at most 2000), the layout data from its KENNUNG_ALL lines
// and the K data from its KENNUNG_K lines (value n to entry n of its type;
// "**" leaves the entry absent), and writes the net data into the file of the
// write directory as "B:address,1,value" (full mask) and
// "M:address,1,mask,value" lines. 0, the build's code, 43 (4443 step 1) for a
// K line of more than 46 values, 32 (4432 step 2) when the file cannot be
// written.
int noltGetNettoFromCbd(const char* cbd, const char* netto_file);
