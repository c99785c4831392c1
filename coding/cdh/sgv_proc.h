// The ECU ident table and the SGVT file of a series (module SGV_PROC).
//   - SgIdInfo: the ECUs of the vehicle with the coding index each one
//     reported and a disabled mark; filled by the coding API when it reads the
//     coding indexes, walked by it and by the coding-data handler. At most 100
//     entries of an ECU name (at most 22 characters, compared exactly) and a
//     coding index (at most 4 characters), appended in call order.
//   - The SGVT file assigns ASW indexes to an ECU family and coding index under
//     an order expression: a group is an AUFTRAGSAUSDRUCK record (SG_FAM, CBD:
//     a letter and the coding index, the expression) followed by VERSIONS_ASW
//     records. GetAswFromSgvtAll sets the ASW bits of the group of the wanted
//     ECU when its expression holds, and marks the ECU disabled when it does not.
//
// Codes: 0, or the reported code minus 4400; reports at level 0 with module
// "SGV_PROC". Process-wide state without a lock; one thread at a time.
#pragma once

#include <string>

constexpr int kSgIdMaxEntries = 100;
constexpr size_t kSgIdMaxName = 22;
constexpr size_t kSgIdMaxIndex = 4;

// Empties the table: no entries, every mark clear.
void ResetSgIdInfo();
// Appends an entry. 113 (4513): step 1 an empty name or index, a name of more
// than 22 or an index of more than 4 characters; step 2 a full table. Nothing
// is appended on failure.
int PutSgIdInfo(const char* ecu, const char* index);
// 1 with *index set when the first entry of the name has a coding index; 0
// when the name is not in the table or the table is empty. An empty name is
// reported (4513 step 1) and gives 0.
int CheckSgIdInfo(const char* ecu, std::string* index);
// As CheckSgIdInfo (*index unchanged when the name is not found), and the
// entry found becomes the current entry. An entry without index gives 113
// (4513 step 1).
int SearchSgIdInfo(const char* ecu, std::string* index);
// Walks the table (first 1 starts, else the next): 1 with the entry, 0 past the end.
int GetNextSgIdInfo(int first, std::string* ecu, std::string* index);
// The same walk over the same cursor: -1 past the end, 0 for an entry that is
// not disabled (outputs unchanged), 1 with a disabled entry.
int GetNextDisabledSgIdInfo(int first, std::string* ecu, std::string* index);
// The mark that the coding indexes of all ECUs were read. Clearing it also
// empties the table.
void SetCILesenErfolgt();
void ClearCILesenErfolgt();
int GetCILesenErfolgt();

// Runs the SGVT pass for the named ECU when it is in the table, or for every
// entry in table order when the name is empty (each becoming the current
// entry); nothing for an empty table or an unknown name. 113 (4513): step 4
// the lookup failed, step 2 the pass of the named ECU failed, step 1 the pass
// of an entry of the walk failed (the walk stops).
int GetAswFromSgvtAll(const char* ecu);
// Runs GetSgvtFile on the series' SGVT file (kind 4 of the series configuration).
int GetAswFromSgvt(const char* ecu, const char* index);
// The SGVT pass: sets the ASW bits of the group whose SG_FAM is the ECU name
// and whose CBD without its first character is the coding index, when its
// expression holds; when it does not, the current entry is marked disabled
// (noted as 4512 step 2, still a success) and the pass ends. Other groups are
// evaluated and change nothing. 32 (4432 step 1), 50 (4450 step 1), 46 (4446
// step 2), 112 (4512: step 1 the group's fields or expression, step 4 a
// continuation record on its own), 111 (4511 step 5) the ASW list, 55 (4455
// step 6) another record type, 34 (4434 step 7) a damaged record.
int GetSgvtFile(const std::string& path, const std::string& container, const char* ecu, const char* index);
