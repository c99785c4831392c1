// The coding API's setters of the current CBD and SGBD names of the coding data,
// and its helpers of the FSW/PSW list: a trace that names placeholder PSWs,
// the reduction of FSWs with several PSWs to their first, and a save and
// restore of the list.
#pragma once

// Makes name the current CBD name of the coding data (at most 32 characters,
// an extension removed). 0, or 1000 (reported, module COAPI5, step 1, argument
// the name) for a null or empty name.
int coapiSetCbdName(const char* name);
// The same for the SGBD name, which must also be a plain name (coapiIsPlainName):
// 1000, step 1, argument the name, otherwise.
int coapiSetSgbdName(const char* name);

// Writes the FSW/PSW list with all PSWs of each FSW (coapiTraceFswMultiplePsw)
// to file below WORKING_DIR, a placeholder PSW keyword (beginning "xxxxx") as
// "unknown"; created anew with create, else appended to an existing file.
// 1000 step 1 empty file, step 2 not resolved (argument the file); 1021 step
// 3 not opened (argument the path); 1142 step 4, 1141 step 5, 1142 step 6 (one
// of several PSWs) and 7 (a single PSW) a keyword missing.
int coapiTraceFswMultiplePswWithUnknown(const char* file, int create);
// Leaves each FSW with several PSWs with the first of them alone. 1142 step 1
// an entry not read (the walk stops), 1141 step 2 no FSW keyword, 1142 step 3
// no keyword of the first PSW, or a failure of setting the FSW
// (coapiSetFswPswAscii): the walk goes on and the first failure is returned.
int coapiConvertFswMultiplePswToFswPsw();
// Saves the PSW of every FSW and the variable store; the multi-value list is
// not part of the save. 0 or the first failure's code.
int coapiSaveFswPswList();
// Marks all FSWs selected, clears the list's entries, puts the saved PSWs back
// and restores the variable store. 0 or the first failure's code.
int coapiRestoreFswPswList();
