// Readers that walk a CBD coding-description file (module CBD_PROC): the net
// coding data built from the current function values, the FSWs of one
// coding-data group marked active, and the vehicle-order format version.
//
// The net-data build reads the CBD once in file order. Its data-block records
// reserve the bytes of an image of the ECU's coding memory (at most 2000
// bytes); every selected item merges its mask into the image, the chosen PSW
// of each FSW (its slot in the FSW/PSW array) ORs its value bytes into the
// masked bits, direct items their computed value, unused bits their value. At
// the end the image goes into the net-data table (cdhdata.h), bytes with a
// full mask as data, the others with their mask. The CBD's SPEICHERORG record
// sets the table's data organisation and its SGID records the handler's ident
// lists (CDHSetIdentList).
//
// Results: 0, or the reported code minus 4400 (1002 for a full image), or the
// result of a record handler, of CDHSetDataOrg or of a net-data append.
// Reports at level 0 with module "CBD_PROC". Process-wide state; one thread
// at a time.
#pragma once

#include <cstdio>
#include <string>

// Mode bits of GetNettoFromCbd.
enum CbdNettoMode {
    CBD_MODE_MANUFACTURER = 1,  // manufacturer data blocks reserve image bytes too
    CBD_MODE_MASK = 2,          // every PSW counts as chosen and writes its item's mask
    CBD_MODE_INDIVID = 4,       // PSWs of items with an INDIVID mark go into IndividCbd
};

// The CBD's path (the name in the data directory) and its container: "-" when
// the series configuration's kind 6 is "-", else that name in the data
// directory. A failing step is reported as 4400 + code (codes 30..200) under
// the module and function at first_step (path), first_step + 1 (container
// name), first_step + 2 (container path). 0 or that code.
int CBDResolvePath(const char* module, const char* function, int first_step, const std::string& cbd,
                   std::string* path, std::string* container);

// Opens the CBD as a plain record file or as a member of the container. Null
// when it does not open, and for a name with a path separator or "..", which
// must not reach outside the data directory.
FILE* CBDOpen(const std::string& cbd, const std::string& path, const std::string& container);

// Builds the net-data table from the CBD (the second name is not used; callers
// pass "DUMMY.000"). The table is emptied first, so a failed build leaves it
// empty. With the environment variable "DATTABOFF" set the build runs but the
// table stays empty. Steps of GetNettoFromCbd: path 1..3, 105 (4505 step 4)
// for a mode with none of the bits 0..2 set other than 0. The build's own
// steps (function "GetCbdFile"): 32 (4432/1 open), 50 (4450/2 record types),
// 46 (4446/3 file name), 50 (4450/7 a record id of 19 or above), 40 (4440: 8
// several PSWs for an FSW without choice, 9 and 40 the chosen PSW in no record,
// 17 a variable-valued FSW), 30 (4430: 10 individual data, 13/19/25 item not in
// its block, 14/20/28 item bytes beyond its block or at other addresses, 41 a
// record that cannot be read), 104 (4504: 15/21/29 masks of two items share a
// bit), 42 (4442: 18/22/30 MASKE count, 11/24/31 unit), 43 (4443: 34/35 a
// block re-opens no reserved byte, 43 more than 8 partially masked bytes),
// 1002 (step 33: a block does not fit the image).
int GetNettoFromCbd(const char* cbd, const char* unused, int mode);

// The build itself, on a resolved path and container (see GetNettoFromCbd for
// its steps); the mode is not checked here.
int GetCbdFile(const std::string& cbd, const std::string& path, const std::string& container, int mode);

// Marks every FSW of the coding-data group as active: the FSW/PSW array, the
// layout-line counters and the KENNUNG address lists are cleared, then each PARZUWEISUNG_FSW record of the
// group gets the PSW "aktiv". The group runs from its CODIERDATENBLOCK record to the next one of another name
// or the end of the file. 63 (4463/1 empty group), path steps 2..4, 32 (4432/5), 46 (4446/7); 4450 step 6 is
// reported and the walk goes on; a record without handler (4450/9) or a failing handler (its code at step 8)
// ends the walk with "RecordId: %02xh"; 54 (4454/10 no PSW "aktiv"), 52
// (4452/11), 30 (4430/12 a record that cannot be read).
int GetFswFromCbd(const char* cbd, const char* group);

// The vehicle-order format version from the CBD of the current ECU (cdh.h,
// CDHSgName): the CBD is SGNAME "." CBD of the ECU's SGET entry; the version is
// the PSW keyword of the PARZUWEISUNG_PSW1 record right behind the
// PARZUWEISUNG_FSW record of the FSW keyword "VERSION". *version is emptied
// first and stays empty when the file has no such item. Without a current ECU
// a report of code 0 is made (step 1) and the result is 0. Otherwise 0, or:
// the SGET lookup's code at step 2 (4400 + code), 30 (4430/3) an entry without
// SGNAME or CBD, path steps 4..6, 32 (4432/7), 46 (4446/9); 4450 step 8 is
// reported and the walk goes on; a record without handler (4450/11) or a
// failing handler (its code at step 10) ends the walk with "RecordId: %02xh";
// 115 (4515: 12 an FSW, 13 the version PSW without keyword), 50 (4450/14)
// another record behind the VERSION item, 30 (4430/15) a record that cannot be
// read.
int GetFaVersion(std::string* version);
