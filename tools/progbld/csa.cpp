// progbld's coding-string edits CS_AENDERN and CS_OR (see csa.h).
#include "tools/progbld/csa.h"

#include <cstring>

#include "coding/base/sys_conf.h"
#include "coding/base/zcs_proc.h"
#include "tools/progbld/gprgchk.h"
#include "tools/progbld/gprgdir.h"
#include "tools/progbld/gprgtrc.h"

// Shared input and output of both edits. The caller fills it before csa_main: Option, GM, SA and
// VN for CSA_AENDERN, or CodingString, Mask and Prefix for CSA_OR. Results overwrite the same
// fields, and only once every step has succeeded.
CsaDataRecord CsaData = {};

namespace {

const char kOptionTable[] = "ZTRSCHL.H00";
const char kOptionTableStem[] = "ZTRSCHL.";
const char kVersionSuffix[] = "VERNR.H00";
constexpr int kLineSize = 200;  // lines of up to 199 characters
constexpr int kSeriesColumns = kSysConfSeriesCount;

// Columns of an option line of the option table.
constexpr size_t kGmMaskAt = 6, kGmMaskLen = 8;
constexpr size_t kSaMaskAt = 15, kSaMaskLen = 16;
constexpr size_t kFlagsAt = 32;  // ten flags at 32, 34, ... 50
constexpr size_t kVnMaskLen = 10;

bool IsAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool AllHex(const std::string& text) {
    for (char c : text) {
        if (gprgHexDigit(c) < 0) return false;
    }
    return true;
}

bool IsLineEnd(const std::string& text) {
    // Empty text counts as a line end, so a last line without a newline is still accepted.
    return text.find_first_not_of("\r\n") == std::string::npos;
}

bool StartsWith(const std::string& line, const char* prefix) {
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// The table's running check: the XOR of every line that is not a check line.
struct TableCheck {
    uint8_t value = 0;
    bool seen = false;

    void Add(const std::string& line) {
        // A check line never enters the sum, and the sum is not reset after one, so a later check
        // line must state the XOR from the start of the table. A first line holding just "AB"
        // gives 0x41 ^ 0x42, which "C 03" confirms.
        if (StartsWith(line, "C ")) return;
        for (char c : line)
            value ^= uint8_t(c);
    }
    // "C XX": two hex digits equal to the running value.
    bool Verify(const std::string& line) {
        uint8_t stated;
        // The length test must come first, because substr(4) throws on a line shorter than four
        // characters.
        if (!StartsWith(line, "C ") || line.size() < 4 || !gprgHexToByte(line.c_str() + 2, &stated) ||
            !IsLineEnd(line.substr(4)) || stated != value)
            return false;
        seen = true;
        return true;
    }
};

// The option name at the start of text: the characters up to the first blank,
// 4 or 5 of them.
bool NameToken(const std::string& text, std::string* name) {
    size_t blank = text.find(' ');
    if (blank == std::string::npos || blank < 4 || blank > 5) return false;
    *name = text.substr(0, blank);
    return true;
}

// Position of the series in kSysConfSeries, which is also the index into columns; -1 if unknown.
int SeriesIndex(int series) {
    for (int i = 0; i < kSysConfSeriesCount; ++i) {
        if (kSysConfSeries[i].number == series) return i;
    }
    return -1;
}

// "E " followed by up to ten series names separated by ','; every series must get
// a column. columns[series index] = column.
bool ParseColumns(const std::string& line, int columns[kSeriesColumns]) {
    // -1 marks a series without a column. The loop below uses it to refuse a series named twice,
    // and the last loop to refuse one left out.
    for (int i = 0; i < kSeriesColumns; ++i)
        columns[i] = -1;
    size_t pos = 2;
    for (int column = 0;; ++column) {
        // A trailing comma also ends here: either the columns are used up or too few characters
        // remain for another name.
        if (column >= kSeriesColumns || line.size() < pos + 3) return false;
        int index = SeriesIndex(sysConfSeriesNumber(line.substr(pos, 3).c_str()));
        if (index < 0 || columns[index] >= 0) return false;
        columns[index] = column;
        pos += 3;
        if (pos < line.size() && line[pos] == ',') {
            ++pos;
            continue;
        }
        if (!IsLineEnd(line.substr(pos))) return false;
        break;
    }
    for (int i = 0; i < kSeriesColumns; ++i) {
        if (columns[i] < 0) return false;
    }
    return true;
}

// Parses an option line whose name matched: masks and the ten flags.
bool ParseOptionLine(const std::string& line, const std::string& name, int column, CsaOptionRule* rule) {
    // The last flag must be readable: with ten columns that is offset 32 + 18 = 50, so the line
    // needs at least 51 characters.
    if (line.size() < kFlagsAt + 2 * (kSeriesColumns - 1) + 1) return false;
    std::string gm = line.substr(kGmMaskAt, kGmMaskLen);
    std::string sa = line.substr(kSaMaskAt, kSaMaskLen);
    if (!AllHex(gm) || !AllHex(sa)) return false;
    // The flags of all series are checked, not just the requested one, so a bad flag in another
    // column also rejects the line.
    for (int k = 0; k < kSeriesColumns; ++k) {
        char flag = line[kFlagsAt + 2 * size_t(k)];
        if (flag != 'S' && flag != '0' && flag != '1') return false;
    }
    *rule = CsaOptionRule{true, name, gm, sa, line[kFlagsAt + 2 * size_t(column)]};
    return true;
}

// One kind line of the option table. False on a format error.
bool OptionKindLine(const std::string& line, TableCheck* check, int columns[kSeriesColumns],
                    bool* have_columns) {
    // Expects a line that starts with ';' or has a blank as its second character. The 'V' case
    // relies on this, since compare throws if the line has fewer than two characters.
    switch (line[0]) {
        case ';':
        case 'I':
        case 'U':
            return true;
        case 'C':
            return check->Verify(line);
        case 'E':
            *have_columns = ParseColumns(line, columns);
            return *have_columns;
        case 'V':
            return line.compare(2, std::strlen(kOptionTableStem), kOptionTableStem) == 0;
        default:
            return false;
    }
}

// A 'S' line of the version table. False on a format error.
bool VersionLine(const std::string& line, const std::string& option, CsaVersionRule* rule) {
    std::string name;
    if (line.size() < 2 || line[1] != ' ' || !NameToken(line.substr(2), &name)) return false;
    // Lines of other options need only a well-formed name; their masks are not looked at.
    if (name != option) return true;
    if (rule->found) return false;  // listed twice
    // The mask has no fixed column here: it starts at the first non-blank after the name. Its
    // characters are not checked as digits until csaApplyMask uses them.
    size_t at = line.find_first_not_of(' ', 2 + name.size());
    if (at == std::string::npos || line.size() < at + kVnMaskLen) return false;
    std::string mask = line.substr(at, kVnMaskLen);
    if (mask.find_first_of("\r\n") != std::string::npos) return false;
    *rule = CsaVersionRule{true, name, mask};
    return true;
}

// Reads the member name of GPROG.DIR through scan. -1 when it is missing, the
// scan fails or the member's decoding reports an error.
int ScanMember(const char* name, const std::function<int(const CsaLineSource&)>& scan) {
    GprgFile* f = gprg_open(name, "r");
    if (!f) return -1;
    char buffer[kLineSize];
    // Refers to the local buffer and the open file, so scan must not keep it beyond its own call.
    CsaLineSource next = [&](std::string* line) {
        if (!gprg_fgets(buffer, kLineSize, f)) return false;
        *line = buffer;
        return true;
    };
    int rc = scan(next);
    // A read that stops on an error looks like the end of the table to scan, so success counts
    // only after this test, which has to precede the close.
    if (rc == 0 && gprg_ferror(f) != 0) rc = -1;
    gprg_close(f);
    return rc;
}

bool FitsBack(char* field, size_t size, const std::string& value) {
    // Strictly smaller, to leave room for the terminating NUL. A value that does not fit leaves
    // the field untouched.
    if (value.size() >= size) return false;
    std::memcpy(field, value.c_str(), value.size() + 1);
    return true;
}

// Applies the mask and renews the check character; false on any failure.
bool Edit(std::string* coding, const std::string& mask, bool set, const char* prefix) {
    // The mask goes first because the check character is computed from the changed string. If the
    // second step fails, coding has already changed, so callers pass a copy.
    return csaApplyMask(coding, mask, set) == 0 && csaUpdateCheck(prefix, coding) == 0;
}

// Returns 0 when the edit is done, 1 when the option is not listed or its flag is 'S', and -1 on
// failure. A leading 'X' asks for removal: "X123" looks up "0123" and clears its mask bits instead
// of setting them.
int ChangeOption(int series) {
    std::string option = CsaData.Option;
    bool set = true;
    if (!option.empty() && option[0] == 'X') {
        option[0] = '0';
        set = false;
    }
    CsaOptionRule rule;
    if (csaLookupOption(option.c_str(), series, &rule) != 0) return -1;
    if (!rule.found || rule.flag == 'S') return 1;
    CsaVersionRule version;
    if (csaLookupVersion(option.c_str(), series, &version) != 0) return -1;
    // Work on copies, so that a failure in any of the three edits leaves CsaData as it was.
    std::string gm = CsaData.GM, sa = CsaData.SA, vn = CsaData.VN;
    // Flag '0' skips GM and SA, but VN below is still edited if the version table lists the
    // option.
    if (rule.flag == '1') {
        if (rule.name != option || !Edit(&gm, rule.gm_mask, set, "C1") || !Edit(&sa, rule.sa_mask, set, "C2"))
            return -1;
    }
    if (version.found) {
        if (version.name != option || !Edit(&vn, version.vn_mask, set, "C3")) return -1;
    }
    FitsBack(CsaData.GM, sizeof CsaData.GM, gm);  // lengths are kept: the values fit
    FitsBack(CsaData.SA, sizeof CsaData.SA, sa);
    FitsBack(CsaData.VN, sizeof CsaData.VN, vn);
    return 0;
}

int OrMask() {
    std::string coding = CsaData.CodingString;
    if (!Edit(&coding, CsaData.Mask, true, CsaData.Prefix)) return -1;
    FitsBack(CsaData.CodingString, sizeof CsaData.CodingString, coding);
    return 0;
}

}  // namespace

// Returns 0 even if the option is not listed, so callers must test rule->found. After -1 the rule
// may be partly filled and must not be used.
int csaScanOptionTable(const CsaLineSource& next, const char* option, int series, CsaOptionRule* rule) {
    *rule = CsaOptionRule{};
    const int index = SeriesIndex(series);
    if (index < 0 || !option) return -1;
    TableCheck check;
    int columns[kSeriesColumns];
    bool have_columns = false;
    bool allowed_found = false;  // a matching line with '0' or '1' was taken
    std::string line;
    while (next(&line)) {
        if (line.empty()) return -1;
        check.Add(line);
        // An option name has at least four characters before its blank, so a blank in second place
        // can only mean a kind line.
        if (line[0] == ';' || (line.size() > 1 && line[1] == ' ')) {
            if (!OptionKindLine(line, &check, columns, &have_columns)) return -1;
            continue;
        }
        std::string name;
        if (!IsAlnum(line[0]) || !NameToken(line, &name)) return -1;
        // A match flagged 'S' does not end the search: a later match with '0' or '1' replaces it.
        // Once such a line is taken, further matches are skipped without parsing their masks.
        if (name != option || allowed_found) continue;
        // The 'E' line must come before the matching option line, since columns holds no values
        // until then.
        if (!have_columns || !ParseOptionLine(line, name, columns[index], rule)) return -1;
        if (rule->flag == '0' || rule->flag == '1') {
            allowed_found = true;
            gprgTrcAppend(line.substr(0, line.size() >= 3 ? line.size() - 3 : 0).c_str(), "", "", 1);
        }
    }
    // A table without a check line fails, and so does an empty one.
    return check.seen ? 0 : -1;
}

// Same scheme as the option scan, but a second line for the same option is an error here. An
// unlisted option still gives 0, with rule->found false.
int csaScanVersionTable(const CsaLineSource& next, const char* option, const char* expected,
                        CsaVersionRule* rule) {
    *rule = CsaVersionRule{};
    if (!option || !expected) return -1;
    TableCheck check;
    std::string line;
    while (next(&line)) {
        if (line.empty()) return -1;
        check.Add(line);
        bool ok = false;
        switch (line[0]) {
            case ';':
            case 'G':
            case 'I':
            case 'L':
            case 'M':
            case 'T':
            case 'U':
                ok = true;
                break;
            case 'C':
                ok = check.Verify(line);
                break;
            case 'S':
                ok = VersionLine(line, option, rule);
                break;
            case 'V':  // only the first character of the name is compared
                ok = line.size() > 2 && line[1] == ' ' && line[2] == expected[0];
                break;
            default:
                break;
        }
        if (!ok) return -1;
    }
    return check.seen ? 0 : -1;
}

// If the table cannot be opened, the scan never runs and rule keeps its old contents, so test the
// return value first.
int csaLookupOption(const char* option, int series, CsaOptionRule* rule) {
    return ScanMember(kOptionTable, [&](const CsaLineSource& next) {
        return csaScanOptionTable(next, option, series, rule);
    });
}

int csaLookupVersion(const char* option, int series, CsaVersionRule* rule) {
    *rule = CsaVersionRule{};
    const char* name = sysConfSeriesName(series);
    if (!name) return -1;
    // The member name is also passed on as the name that the table's 'V' line is compared with.
    const std::string member = std::string(name) + kVersionSuffix;
    return ScanMember(member.c_str(), [&](const CsaLineSource& next) {
        return csaScanVersionTable(next, option, member.c_str(), rule);
    });
}

// Treats each character as a base-36 digit and sets or clears the mask's bits in it: '5' with mask
// '2' set becomes '7', '5' with mask '4' cleared becomes '1'. The mask is one shorter than coding,
// whose last character is the check character. On failure coding is unchanged.
int csaApplyMask(std::string* coding, const std::string& mask, bool set) {
    if (coding->empty() || mask.size() + 1 != coding->size()) return -1;
    std::string result = *coding;
    for (size_t i = 0; i < mask.size(); ++i) {
        int m = Mod36Value(mask[i]);
        if (m < 0) return -1;
        // A zero mask digit leaves the character alone, whatever it is.
        if (m == 0) continue;
        int v = Mod36Value(result[i]);
        if (v < 0) return -1;
        int combined = set ? (v | m) : (v & ~m);
        // Setting bits can exceed the largest digit: 'W' (32) with mask '4' gives 36, which has no
        // character. Clearing cannot.
        if (combined > 35) return -1;
        result[i] = combined < 10 ? char('0' + combined) : char('A' + combined - 10);
    }
    *coding = result;
    return 0;
}

int csaUpdateCheck(const char* prefix, std::string* coding) {
    if (coding->empty()) return -1;
    // The prefix takes part in the calculation but is not stored; null counts as none.
    const std::string text = std::string(prefix ? prefix : "") + *coding;
    char check;
    if (!gprgCheckChar(text.data(), text.size(), &check)) return -1;
    coding->back() = check;
    return 0;
}

int csa_main(int kind, int series) {
    // Refused before any field is read, whatever the kind.
    if (CsaData.TooLong) return -1;
    switch (kind) {
        case CSA_AENDERN:
            return ChangeOption(series);
        case CSA_OR:
            return OrMask();
        default:
            return -1;
    }
}
