// The keyword tables (module DEF_FILE): for each kind of switch word (0 ASW,
// 1 FSW, 2 PSW) the list of (index, keyword) read from a keyword definition
// file, a record file of SWT_EINTRAG records (KEYID word, KEYWORD text) in the
// series' table directory. Keywords compare exactly (case matters); the first
// entry that matches wins. Lookups go through indexes built at load that keep
// that first-match rule.
//
// Also the keyword spelling rules and the numbered keywords (NAME[1], NAME[2],
// ...) that the list readers share.
//
// Codes: 0, or the reported code minus 4400. Reports go to the error manager
// at level 0 with module "DEF_FILE". Process-wide state without a lock; one
// thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int kDefKinds = 3;              // ASW, FSW, PSW
constexpr size_t kDefMaxEntries = 11700;  // entries of one keyword table
constexpr size_t kDefMaxKeyword = 25;     // characters of a keyword

enum DefKind { DEF_ASW = 0, DEF_FSW = 1, DEF_PSW = 2 };

// One entry of a keyword table.
struct DefKeyEntry {
    uint16_t id = 0;
    std::string keyword;
};

// Empties the kind's table and fills it from the file, whose name is completed
// with the table directory (path slot 1). 0; 30 (4430) for a kind outside 0..2 or
// a bad slot; 32 (4432 step 2) when the file does not open; 43 (4443 step 3) for
// more than 11700 records, the table then stays empty; 34 (4434 step 4) for a
// damaged record or field, what was read before it stays.
int LeseDefinitionsdatei(const char* file, int kind);
// As LeseDefinitionsdatei, but keeps the kind's table when it holds what the
// last complete read of the same file gave and the file is unchanged since:
// the same resolved path, size and modification time. Any other change of the
// table (another file, DefFileSetEntries, DefFileClear, a failed read) makes
// the next call read the file again. A file that is gone fails as
// LeseDefinitionsdatei does.
int DefFileLoadIfChanged(const char* file, int kind);

// The index of the first entry with that keyword. 0; or 61 with *id 0, not
// reported, when none has it.
int GetKeyId(const char* keyword, uint16_t* id, int kind);
// The keyword of the first entry with that index. 0; or 62 with the output
// empty, reported as 4462 step 1 with the index in decimal.
int GetKeyWord(uint16_t id, std::string* keyword, int kind);

// The kind's table in file order (empty for another kind); for callers that walk it.
const std::vector<DefKeyEntry>& DefFileEntries(int kind);
// Empties the kind's table (and its indexes).
void DefFileClear(int kind);
// Replaces the kind's table by the entries, as a file read would leave it.
void DefFileSetEntries(int kind, std::vector<DefKeyEntry> entries);

// True for an FSW or ASW keyword: an upper-case letter, then upper-case letters,
// digits or characters allowed by IsKeywordSpecialChar. Empty is false.
bool DefIsUpperKeyword(std::string_view text);
// True for a PSW keyword: a lower-case letter or digit, then lower-case letters,
// digits or allowed special characters. Empty is false.
bool DefIsPswKeyword(std::string_view text);
// True for a coding-data group name: an upper-case letter, then letters, digits
// or allowed special characters. Empty is false.
bool DefIsGroupName(std::string_view text);

// Forms the numbered keyword "<name>[<position>]". False when it would have more
// than 25 characters (the output still holds it for the report).
bool DefNumberedKeyword(std::string_view name, int position, std::string* out);
