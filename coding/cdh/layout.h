// The function values read back from an ECU (module LAYOUT): the reverse of
// the net-data build. Given the net-data table filled with the coding data
// read from the ECU (cdhdata.h), the walk reads the ECU's CBD in file order
// and decides for every FSW which of its PSWs match the bytes found; the
// result goes into the FSW/PSW array (sw_array.h). An FSW that occurs in
// several data blocks keeps only the PSWs consistent with every occurrence
// (several of them as a multi-value list). Direct items (PARZUWEISUNG_DIR)
// become entries of the variable table: name, value and text. The array and
// the table can then be written as the FSW/PSW text listing. A PSW's value
// and a direct item's value are compared and read as the build writes them:
// one value per memory unit, placed at the lowest bit of the unit's mask, so
// that whatever the build codes reads back the same for any mask.
//
// Codes: 0, or the reported code minus 4400 (or a handler's result). Reports
// at level 0 with module "LAYOUT". Process-wide state without a lock; one
// thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Mode bits of the walk; mode 0 is the normal comparison.
enum LayoutMode {
    LAYOUT_MODE_MANUFACTURER = 1,  // manufacturer groups are evaluated as well
    LAYOUT_MODE_ALL = 2,           // no comparison: every PSW is selected and matches
};

constexpr size_t kLayoutMaxName = 28;
constexpr size_t kLayoutMaxText = 19;

// One value read back from direct items, named by the FSW keyword without its
// "[n]" suffix.
struct LayoutVariable {
    std::string name;                             // at most 28 characters
    uint32_t value = 0;                           // summed over the item's parts
    std::array<char, kLayoutMaxText + 1> text{};  // zero-filled; read up to the first zero
};

// The variable table of the last walk (empty after LayoutFreeVariables).
const std::vector<LayoutVariable>& LayoutVariables();
// The text of an entry.
std::string LayoutVariableText(const LayoutVariable& v);
// Stores an entry as the walk leaves it (for callers that bring values of
// their own, such as tests): the name cut to 28 characters, the text to 19.
void LayoutSetVariable(const std::string& name, uint32_t value, const std::string& text);
// Frees the variable table (the handler after each use, CDHResetAllData,
// CDHFreeAllData).
void LayoutFreeVariables();

// Derives the FSW/PSW array from the net-data table through the CBD: resolves
// its path and container (steps 1..3), resets the layout-line counters and
// refuses a mode with neither bit set other than 0 (105, 4505 step 4), then
// runs GetNettoLayout.
int GetLayoutFromCbd(const char* cbd, int mode);

// The walk on a resolved path and container (function "GetNettoLayout"): the
// FSW/PSW array, its multi-value array, the KENNUNG lists and the variable
// table start empty. 32 (4432/2 open), 50 (4450/3 record types: reported, the
// walk goes on), 46 (4446/4 file name), 50 (4450/6 a record id of 19 or
// above), a handler's result re-recorded at step 5, 30 (4430/16 a record that
// cannot be read), 104 (4504/7 a PSW byte, 4504/8 a direct byte whose net-data
// mask lacks a bit of the CBD mask), 42 (4442/9 unit), 105 (4505/10 "[0", 13
// a further part without entry), 63 (4463/12, 14 a text beyond 19
// characters), 45 (4445/15 coding index), the merge's and reverse
// operation's results; CDHSetDataOrg's result. A failure ends the walk; the
// array keeps what was stored. An FSW that the selection excludes stores
// nothing. The file is closed in every case.
int GetNettoLayout(const std::string& cbd, const std::string& path, const std::string& container, int mode);

// Merges the PSWs that matched one occurrence of an FSW into its slot, given
// the PSWs it held before (none at its first occurrence):
//   - none before: every match is added (none: the PSW "xxxxx" when the PSW
//     table has it, else the slot stays 0); a failing add at step 2;
//   - one before: it must be among the matches (59, 4459/1 no match; 40,
//     4440/8 "FSW: %s, PSW: %s");
//   - several before: those that matched stay, the others are removed (59,
//     4459/9 no match; 40, 4440/11 a single match not among them, 4440/12
//     "Keine Schnittmenge fuer PSW's gefunden" several without a common one;
//     a failing removal at step 10 or 13).
int setAndMergePsw(uint16_t fsw, const std::vector<uint16_t>& previous, const std::vector<uint16_t>& matches);

// Undoes the OPERATION entries of the direct item in the CBD work area on the
// unit value of its value bytes (most significant first), last operation
// first: "!" complement, "&" OR, "*" divide, "+" subtract, "-" add, "/"
// multiply, ">" shift left by the operand's low 5 bits, "^" exclusive OR, "|"
// AND (unsigned 32-bit). With keep_sums, "+" and "-" stay. The result is
// stored at every unit position below BYTEADR. 42 (4442/1, 3 unit), 43
// (4443/1 a position beyond the 128 value bytes), 37 (4437/2 another
// operator, or "*" by 0: "Operation: '%c'").
int GetDataFromReverseOperation(int keep_sums);

// The value as text by the work area's EINHEIT, into the work area's message:
// "A" 0..9 and A..Z (65, 4465/1 "Wert: %xh" otherwise), "a" the character,
// "b" binary digits most significant first, "d" decimal, "h" lower-case
// hexadecimal; 37 (4437/2 "Einheit: '%c'") for another letter.
int GetStringFromResult(uint32_t value);

// The FSW/PSW array as the text listing, lines ended by CR LF: per FSW with a
// PSW its keyword, then one tab-indented line per PSW; a variable value as
// the variable's name and its text, written once at the keyword without
// suffix or with "[1]". Codes: a slot (step 2) or keyword (3) that cannot be
// had, a kept PSW (4) or PSW (5) without keyword, 61 (4461/6) a variable
// value without variable entry.
int LayoutFswPswText(std::string* text);
// Writes the listing to the file, whole or not at all: 33 (4433/1) when it
// cannot be written, or the codes of LayoutFswPswText (the file then is
// untouched).
int WriteFswPswToFile(const char* file);
