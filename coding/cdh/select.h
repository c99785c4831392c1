// The selection list (module SELECT, file SELECT.ASC): which FSWs and which
// coding-data groups take part in a coding run. FSWs are named by FSW keywords,
// a name that is no keyword by its numbered keywords NAME[1], NAME[2], ...
//
// Tables: 255 (FSW index, selected) entries and 20 (group name, selected)
// entries, lookups stopping at the first free entry; the all-keywords switch
// (-1 not given, 0 off, 1 on). Without a selection list every FSW is selected.
//
// Codes: 0, or the reported code minus 4400; reports at level 0 with module
// "SELECT". Process-wide state without a lock; one thread at a time.
#pragma once

#include <cstdint>

constexpr int kSelectFswEntries = 255;
constexpr int kSelectGroups = 20;

// Empties both tables; the all-keywords switch becomes -1.
void ResetSelectList();

// Empties the tables and reads the file. A file that does not open leaves them
// empty and gives 0. Sections "[SONDERANWEISUNGEN]" (ALLE_SCHLUESSELWORTE),
// "[CODIERDATENGRUPPEN]" and "[SCHLUESSELWORTE]" (any letter case), entries
// "NAME = VALUE" with the value ON, AN, TRUE, 1 or OFF, AUS, FALSE, 0 (any
// case). 34 (4434): a bad section line (step 15), an entry before any section
// (16), a bad value (17), no "=" (18), an unknown special instruction (19),
// a list that exists but does not open (20) or a read that failed (21); the
// first of them ends the read. A group or keyword refused by SelectGruppe
// or SelectFsw is reported there and the read goes on.
int ReadSelectListFile(const char* file);

// The all-keywords switch: 1 when flag is 1, else 0.
void SelectAlleSchluesselworte(int flag);
// Appends a group (no comparison with earlier entries). 63 (4463 step 1) for 0
// or more than 25 characters, 108 (4508 step 2) for a bad character, 43 (4443
// step 3) for a 21st group.
int SelectGruppe(const char* group, int selected);
// Enters an FSW keyword (an existing entry takes the value), or each defined
// numbered keyword of the name. 63 (step 1: 0 or more than 25 characters; step 4:
// a numbered keyword too long), 39 (4439 step 2) for a bad character, 61 (4461
// step 5) when NAME[1] is no FSW keyword, 43 (4443 step 3 or 6) for a 256th entry.
int SelectFsw(const char* keyword, int selected);

// Enters an FSW by its index (an existing entry takes the value). 43 (4443
// step 3) for a 256th entry.
int SelectFswIndex(uint16_t fsw, int selected);
// Whether the FSW takes part: its own entry; else the group's first entry when
// the group is listed (1 only for the value 1); else the all-keywords switch,
// where -1 counts as 1. Groups compare without regard to case on 25 characters. 0.
int GetSelectFsw(const char* group, uint16_t fsw, int* selected);
// The group's stored value when listed; else 1 unless the switch is 0. 0.
int GetSelectGruppe(const char* group, int* selected);
