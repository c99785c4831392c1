// Conversion-rule files, keyword tables and the conversion between ASCII tables
// and record files (see atbalgo.h).
#include "coding/dataset/atbalgo.h"

#include <strings.h>

#include <cstring>
#include <ctime>

#include "coding/base/cem.h"
#include "coding/base/dlowrt.h"
#include "coding/base/recread.h"
#include "coding/base/strpool.h"
#include "coding/dataset/atbsscan.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/kfcomp.h"
#include "platform/clock.h"
#include "platform/path.h"

namespace {

// Goes with each error that Fail reports here, beside the function name and a step number that
// narrows down the failing place.
const char kModule[] = "ATBALGO";

// The converter state; see the module comment.
struct Converter {
    // FIXED or SHORT. It steers the compiling of formats, the header and the form of data records,
    // so it must be set before a rule file is read.
    uint16_t kind = 0;
    // In SHORT rules this grows only when an N line completes a type, so types[typeCount] is the
    // one being built. FIXED sets it to 1 once the whole file has passed.
    uint16_t typeCount = 0;
    // The type AsciiLineToBin matched last. WriteDataRecord takes the record id from it, so the
    // two calls belong together, line by line.
    uint16_t current = 0;
    uint32_t fixedLength = 0;
    // Fields of the format compiled last. The names of the N line are counted against it.
    uint16_t fieldCount = 0;
    atbRecordType types[ATB_MAX_RECORD_TYPES];
    // Names, match strings, formats and type lists in types are bare pointers into this buffer.
    // Reusing the pool without clearing types would leave them pointing at other text.
    char poolBuffer[ATB_POOL_SIZE];
    StrPool pool;
    std::vector<std::string> comments;
    std::vector<atbKeyEntry> keys[ATB_KEY_TABLES];
    std::string keyDir;   // prefix of relative keyword-file names; no operation sets it
    char* cut = nullptr;  // where IsCommentLine cut the line, and what stood there
    char cutChar = 0;
};
// One converter for the whole process, so conversions cannot overlap. A rule file is read first
// and fills the types, comment marks and keyword tables; then the header is written from them, and
// then lines are turned into records or records into lines. Reading another rule file replaces the
// types and comment marks.
Converter g;

// Hands status back unchanged so that a caller can report and return in one expression. The status
// and the reported code are separate: KeywordFileLine reports 4213 with status 0 because reading
// goes on.
int Fail(int status, int code, const char* function, int step, const char* text1 = nullptr,
         const char* text2 = nullptr, int level = CEM_ERROR) {
    CEMSetError2(code, level, kModule, function, step, text1, text2);
    return status;
}

// ---------------------------------------------------------------- rule files

// The text between the first and the last '"' of the line; false when there
// are not two of them.
bool QuotedText(const std::string& line, std::string* text) {
    size_t first = line.find('"');
    size_t last = line.rfind('"');
    // A single quote is found by both searches at the same place. Quotes further inside stay in
    // the text: "a"b" gives a"b, and "" gives an empty text that counts as found.
    if (first == std::string::npos || first == last) return false;
    *text = line.substr(first + 1, last - first - 1);
    return true;
}

// Copies text into the pool; null when it is full.
const char* PoolText(const std::string& text) {
    // The size with its terminating zero must fit 16 bits: 65534 characters ask for 65535 bytes,
    // while 65535 would wrap the request to 0.
    if (text.size() >= 0xFFFF) return nullptr;
    char* p = atbPoolAlloc(&g.pool, uint16_t(text.size() + 1));
    if (p) std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

// The rule-file reader in progress.
struct RuleReader {
    const char* file = "";
    const char* function = "";
    bool fixed = false;
    int status = 0;
    std::string line;
    const char* text = nullptr;  // the quoted text in the pool
    std::string quoted;
    // FIXED: the last M, F, N lines; SHORT: the expected line letter.
    bool haveM = false, haveF = false, haveN = false;
    // FIXED: the names counted on the N line, kept until FixedEnd because the F line may still
    // follow.
    int nameCount = 0;
    // SHORT types come as R, M, F, N and then R again. A P line may stand where F is expected and
    // does not move this on.
    char expected = 'R';
};

// Counts commas plus one, so "A,B,C" gives 3 and an empty text still gives 1.
int NameCount(const std::string& names) {
    int n = 1;
    for (char c : names)
        n += c == ',';
    return n;
}

// Narrows the known checksum names to the two kinds a P line may ask for; another kind becomes 0
// and is refused like an unknown name.
int CheckKind(const std::string& name) {
    int kind = atbGetCheckKind(name.c_str());
    return kind == ATB_CHECK_MOD36 || kind == ATB_CHECK_INTELHEX ? kind : 0;
}

// D line: loads a keyword table; failures are reported but do not end reading.
void KeywordFileLine(RuleReader* r) {
    int base = r->fixed ? 0 : 8;  // SHORT steps are those of FIXED plus 8
    std::string tokens = r->quoted;
    std::vector<std::string> parts;
    // strtok overwrites the separators with zeros, so it works on a copy and r->quoted stays
    // whole. Spaces and commas separate alike, and runs of them count as one: "3, tab.def" gives
    // "3" and "tab.def".
    for (char* t = std::strtok(tokens.data(), " ,"); t; t = std::strtok(nullptr, " ,"))
        parts.push_back(t);
    if (parts.empty()) {
        atbPrint("%s :  ',' fehlt\n", r->line.c_str());
        Fail(0, 4213, r->function, 6 + base, r->file);
        return;
    }
    unsigned long index = std::strtoul(parts[0].c_str(), nullptr, 10);
    if (index > 9) {
        atbPrint("%s :   Definitionsindex zu gross\n", r->line.c_str());
        Fail(0, 4213, r->function, 7 + base, r->file);
        return;
    }
    if (parts.size() < 2) {
        atbPrint("%s :  ',' fehlt\n", r->line.c_str());
        Fail(0, 4213, r->function, 8 + base, r->file);
        return;
    }
    // A relative name is taken from the keyword-file directory, when one is set;
    // without one it stays relative to the working directory.
    std::string name = parts[1];
    // A name counts as relative unless its second character is a colon, as in C:\tab.def; a
    // leading backslash alone does not exempt it.
    if (name.size() < 2 || name[1] != ':') name = g.keyDir.empty() ? name : g.keyDir + "\\" + name;
    // A later D line with the same index replaces the table loaded before.
    if (atbalgo::LeseDefinitionsdatei(name.c_str(), uint16_t(index)) != 0) {
        atbPrint("%s\n", r->line.c_str());
        Fail(0, 4213, r->function, 9 + base, r->file);
    }
    // The pool keeps the texts of the lines before: D lines may stand anywhere.
}

// Takes its text from r->quoted, as P texts are not put into the pool. A type without a P line
// keeps checksum 0, and AsciiLineToBin then skips the check.
int Checksum(RuleReader* r, atbRecordType* type) {
    int kind = CheckKind(r->quoted);
    if (kind == 0)
        return r->fixed ? Fail(-15, 4215, r->function, 5, r->line.c_str())
                        : Fail(-17, 4217, r->function, 9, r->line.c_str());
    type->checksum = uint16_t(kind);
    return 0;
}

// F line: the format string and its compiled type list.
int FormatLine(RuleReader* r, atbRecordType* type) {
    std::string types;
    int rc = FormatStrToDataTypList(r->file, r->line.c_str(), r->text, &types);
    if (rc != 0) return rc;
    // The compiled list is a local string and needs a pool copy of its own; RuleLine has already
    // stored the format text. The type gets both pointers only when both copies exist.
    const char* stored = PoolText(types);
    if (!stored) return Fail(-15, 4215, r->function, r->fixed ? 4 : 11, r->file);
    type->format = r->text;
    type->types = stored;
    return 0;
}

// FIXED files describe a single type in slot 0. Its lines may come in any order and a repeated one
// replaces the former, which is why completeness is tested only in FixedEnd.
int FixedLine(RuleReader* r) {
    atbRecordType* type = &g.types[0];
    switch (r->line[0]) {
        case 'F':
            r->haveF = true;
            return FormatLine(r, type);
        case 'M':
            r->haveM = true;
            type->match = r->text;
            return 0;
        case 'N':
            r->haveN = true;
            type->names = r->text;
            r->nameCount = NameCount(r->quoted);
            return 0;
        case 'P':
            return Checksum(r, type);
        default:
            atbPrint("%s\n", r->line.c_str());
            atbPrint("^\n\n");
            return Fail(-12, 4212, r->function, 10, r->line.c_str());
    }
}

// Returns the status that makes ReadRules stop, so the first line out of order ends the reading.
int WrongPlace(RuleReader* r, const char* what, int step) {
    atbPrint(" Zeile: %s\n%s", r->line.c_str(), what);
    return Fail(-13, 4213, r->function, step, r->line.c_str());
}

const char kCountMismatch[] = "Formatanzahl in F-Zeile stimmt nicht mit Namensanzahl in N-Zeile überein!\n";

// Tests the letter first, then its place in the R, M, F, N order, then whether the table has room;
// the first test that fails decides the report.
int ShortLine(RuleReader* r) {
    uint16_t n = g.typeCount;
    // Null once the table is full. The pointer must not be used before the test that follows the
    // order checks.
    atbRecordType* type = n < ATB_MAX_RECORD_TYPES ? &g.types[n] : nullptr;
    char kind = r->line[0];
    // strchr would also find a terminating zero, but ReadRules replaces an empty line by a blank,
    // so the first character is a real one.
    bool known = std::strchr("RMPFN", kind) != nullptr;
    if (!known) {
        atbPrint("%s\n", r->line.c_str());
        atbPrint("^\n\n");
        return Fail(-12, 4212, r->function, 18, r->line.c_str());
    }
    if (kind == 'R' && r->expected != 'R') return WrongPlace(r, "Record-Namen Zeile 'R' erwartet!\n", 4);
    if (kind == 'M' && r->expected != 'M') return WrongPlace(r, "Match-String Zeile 'M' erwartet!\n", 6);
    if (kind == 'P' && r->expected != 'F')
        return WrongPlace(r, "Pruefsummen Zeile 'P' muss vor Format-String Zeile 'F' stehen!\n", 7);
    if (kind == 'F' && r->expected != 'F') return WrongPlace(r, "Format-String Zeile 'F' erwartet!\n", 10);
    if (kind == 'N' && r->expected != 'N') return WrongPlace(r, "Namenslisten Zeile 'N' erwartet!\n", 12);
    if (!type) return Fail(-16, 4216, r->function, 5, r->line.c_str());
    switch (kind) {
        case 'R':
            *type = atbRecordType{};
            type->name = r->text;
            // The id equals the slot. BinToAscii relies on this when it uses a record's id as
            // index into the types.
            type->id = n;
            r->expected = 'M';
            return 0;
        case 'M':
            type->match = r->text;
            r->expected = 'F';
            return 0;
        // The expected letter stays F, so the format line must still follow; of several P lines
        // the last one counts.
        case 'P':
            return Checksum(r, type);
        case 'F':
            r->expected = 'N';
            return FormatLine(r, type);
        default:  // 'N'
            // The order check guarantees that fieldCount comes from this type's own F line. A
            // format with three stored fields needs a list with exactly two commas.
            if (NameCount(r->quoted) != g.fieldCount) {
                atbPrint("%s", atbConsoleText(kCountMismatch).c_str());
                return Fail(-13, 4213, r->function, 13, r->line.c_str());
            }
            type->names = r->text;
            // Only now does the type become visible: until the count grows, the slot is outside
            // the range the converters search, so a half-read type is not used.
            type->defined = 1;
            ++g.typeCount;
            r->expected = 'R';
            return 0;
    }
}

// Lines whose quoted text goes into the pool.
bool StoresText(const RuleReader& r) {
    // C and P texts are used up at once, as a comment mark and a checksum kind, and need no pool
    // space. D texts are stored and take some.
    return std::strchr(r.fixed ? "MFND" : "RMFND", r.line[0]) != nullptr;
}

int RuleLine(RuleReader* r) {
    // Semicolon lines are the only ones that may lack quotes. An empty line fails the quote test
    // below and ends the reading with an error.
    if (r->line[0] == ';') return 0;
    if (!QuotedText(r->line, &r->quoted)) {
        atbPrint("Fehlerhafte Anführungszeichen in Zeile:\n%s\n", r->line.c_str());
        return Fail(-13, 4213, r->function, 2, r->line.c_str());
    }
    r->text = nullptr;
    if (StoresText(*r) && !(r->text = PoolText(r->quoted))) return Fail(-15, 4215, r->function, 3, r->file);
    // C and D lines are handled before the split into FIXED and SHORT, so they may stand between
    // the lines of a SHORT type without disturbing the expected order.
    if (r->line[0] == 'C') return DefineCommentLine(r->quoted.c_str());
    if (r->line[0] == 'D') {
        KeywordFileLine(r);
        return 0;
    }
    return r->fixed ? FixedLine(r) : ShortLine(r);
}

// Checks what FixedLine could not judge while lines were still coming. Until all of it holds,
// typeCount stays 0 and no line can match the type.
int FixedEnd(RuleReader* r) {
    struct Need {
        bool ok;
        const char* message;
        int step;
    };
    const Need needs[] = {
        {.ok = r->haveM, .message = "Match-String Zeile 'M' nicht vorhanden!\n", .step = 11},
        {.ok = r->haveF, .message = "Format-String Zeile 'F' nicht vorhanden!\n", .step = 12},
        {.ok = r->haveN, .message = "Namenslisten Zeile 'N' nicht vorhanden!\n", .step = 13},
        {.ok = r->nameCount == g.fieldCount, .message = kCountMismatch, .step = 14},
    };
    // Stops at the first unmet need. The count comparison stands last because it means something
    // only when both the F and the N line were there.
    for (const Need& need : needs) {
        if (need.ok) continue;
        atbPrint("%s", atbConsoleText(need.message).c_str());
        return Fail(-13, 4213, r->function, need.step, r->file);
    }
    g.types[0].defined = 1;
    g.types[0].id = 0;
    // FIXED has no R line and thus no type name; the header functions and atbPublishRecordTypes
    // turn the null into an empty text.
    g.types[0].name = nullptr;
    g.typeCount = 1;
    return 0;
}

int ReadRules(const char* file, bool fixed) {
    // Must come before the first line is stored, since it empties the pool and drops the pointers
    // into it together.
    InitRuleTables();
    RuleReader r;
    r.file = file;
    r.function = fixed ? "atbLeseFixKonvertiervorschrift" : "atbLeseShortKonvertiervorschrift";
    r.fixed = fixed;
    atbPrint("Lese Konvertiervorschrift %s\n", file);
    FILE* in = platform::PathFopen(file, "r");
    if (!in) return Fail(-4, 4204, r.function, 1, file);
    char buf[256];
    int lineNo = 0;
    // fgets delivers at most 255 characters including the line end; what follows in a longer line
    // is taken as a rule line of its own.
    while (r.status == 0 && std::fgets(buf, sizeof buf, in)) {
        atbCounterShow(++lineNo);
        r.line = buf;
        // The last line may have no line end. The search then gives npos, which erase would refuse
        // with an exception; the size as upper bound makes it erase nothing.
        r.line.erase(std::min(r.line.find_first_of("\r\n"), r.line.size()));
        if (r.line.empty()) r.line = " ";  // a line without text has no quotes
        r.status = RuleLine(&r);
    }
    atbCounterEnd();
    // A rule file that cannot be read to its end is no rule file.
    if (r.status == 0 && std::ferror(in)) r.status = Fail(-4, 4204, r.function, 1, file);
    std::fclose(in);
    if (r.status != 0) return r.status;
    if (fixed) return FixedEnd(&r);
    // The file ended inside a type, for example after its F line with N still due. A file without
    // any R line passes with no types.
    if (r.expected != 'R') {
        atbPrint(" Zeile: %s\n '%c' Zeile erwartet!\n", r.line.c_str(), r.expected);
        return Fail(-13, 4213, r.function, 19, file);
    }
    return 0;
}

// The bytes a text (S) or byte-array (A) item takes in a FIXED record. 0, or
// the step of the 4213 report: 3 / 1 no length, 4 / 2 a minimum length.
int FixedTextLength(const atbFormatItem& item, const char* line, uint32_t* bytes, bool array) {
    // Only ATB_KIND_A may come without a length; it goes on with the width the format scanner left
    // in the item.
    if (!item.widthGiven && (!array || item.kind != ATB_KIND_A)) {
        atbPrint("Zeile:\n%s\n%%S benötigt Längenangabe !!\n", line);
        return array ? 1 : 3;
    }
    if (item.widthMode == ATB_WIDTH_GT || item.widthMode == ATB_WIDTH_GE) {
        atbPrint("Zeile:\n%s\n", line);
        atbPrint("%%S benötigt folgende Längenangabe: %%10S oder %%<11S oder %%<=10S!!\n");
        atbPrint("Für maximale Stringlänge gleich 10 \n");
        return array ? 2 : 4;
    }
    uint32_t w = item.width;
    // A maximum of 10 can be written as 10, <=10 or <11. As text each gives 11 bytes: 10 + 1, or
    // 11 as it stands. As array, where two digits share a byte, each gives 6: (10 + 1) / 2 + 1 = 5
    // + 1, or (11 + 1) / 2.
    bool less = item.widthMode == ATB_WIDTH_LT;
    *bytes = array ? (less ? (w + 1) / 2 : (w + 1) / 2 + 1) : (less ? w : w + 1);
    return 0;
}

// Adds one item to the type list. 0, or the status.
int CompileItem(const atbFormatItem& item, const char* ruleFile, const char* line, std::string* types) {
    bool fixed = g.kind == ATB_FORMAT_FIXED;
    uint32_t bytes = 0;
    char letter = 0;
    switch (item.kind) {
        case ATB_KIND_B:
        case ATB_KIND_C:
        case ATB_KIND_EINHEIT:
            letter = 'B', bytes = 1;
            break;
        case ATB_KIND_W:
        case ATB_KIND_DEF:
            letter = 'W', bytes = 2;
            break;
        case ATB_KIND_L:
            letter = 'L', bytes = 4;
            break;
        case ATB_KIND_S:
        case ATB_KIND_SK:
        case ATB_KIND_SG:
        case ATB_KIND_A:
        case ATB_KIND_OPERATION:
        case ATB_KIND_AUSDRUCK: {
            bool array = !(item.kind == ATB_KIND_S || item.kind == ATB_KIND_SK || item.kind == ATB_KIND_SG);
            letter = array ? 'A' : 'S';
            // SHORT records have no common length, so there a text or array adds no bytes and may
            // lack a width.
            if (!fixed) break;
            if (int step = FixedTextLength(item, line, &bytes, array))
                return Fail(-13, 4213, "FormatStrToDataTypList", step, ruleFile, line);
            break;
        }
        default:
            atbPrint("ERROR: default-FormatStrToDataTypList\n");
            return -1;
    }
    *types += letter;
    // Capped so that the later casts to 16 bits do not wrap: a sum of 70000 stays at 65535 instead
    // of turning into 4464.
    g.fixedLength = std::min<uint32_t>(g.fixedLength + bytes, 0xFFFF);
    ++g.fieldCount;
    return 0;
}

// ---------------------------------------------------------------- keyword files

// One keyword-file entry line; false when it is bad.
bool KeywordEntry(const std::string& line, atbKeyEntry* entry) {
    // The columns are fixed: block letter at 0, marker at 1, value from 2 to the next space,
    // keyword from 16. "A_12", twelve spaces and "ZV" give value 12 and keyword ZV. Seventeen
    // characters are the least that reach the keyword column.
    if (line.size() < 17 || (line[1] != '_' && line[1] != 'x')) return false;
    entry->marker = line[1] == 'x';
    size_t end = line.find(' ', 2);
    std::string value = line.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    // Digits are tested first because strtoul would also take signs and leading blanks and would
    // stop quietly at a letter.
    if (value.empty() || value.size() > 10 || value.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long number = std::strtoul(value.c_str(), nullptr, 10);
    if (number > 0xFFFF) return false;  // a value that 16 bits cannot hold is refused, not cut
    entry->value = uint16_t(number);
    // The keyword ends at the next space and the rest of the line is ignored. A space in column 16
    // itself leaves the keyword empty, which makes the line bad.
    size_t kend = line.find(' ', 16);
    entry->keyword = line.substr(16, kend == std::string::npos ? std::string::npos : kend - 16);
    return !entry->keyword.empty() && entry->keyword.size() <= 25;
}

// ---------------------------------------------------------------- headers

int HeaderFailed(int rc) {
    // Looks at the last result and also at the error the record writer keeps, so a failure counts
    // even when the call at hand returned 0.
    return rc != 0 || dlGetErrorRc() != 0 ? -1 : 0;
}

// Header records carry their type number in both formats, even in FIXED files, whose data records
// are written without one.
int FlushHeader(FILE* out, uint16_t type) {
    return HeaderFailed(dlFlushWrtRecord(out, DL_MODE_HEADERED, type, 0));
}

// The header record of one text.
int TextHeader(FILE* out, uint16_t type, const char* text) {
    dlNewWrtRecord(0xFFFF);
    if (HeaderFailed(dlAddStrToRecord(text ? text : ""))) return -1;
    return FlushHeader(out, type);
}

// Keeps the separator, so folder part plus the rest gives the path again: "a\b\c.txt" gives
// "a\b\", and a bare "c.txt" gives an empty text.
std::string DirPart(const std::string& path) {
    size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? "" : path.substr(0, sep + 1);
}

// An unknown extension gives -1; otherwise the reader's own status comes back, which lets
// handle_atob tell an unreadable file (-4) from a wrong one.
int ReadRuleFile(const char* ruleFile) {
    uint16_t kind = 0;
    if (atbGetActFormat(ruleFile, &kind) != 0) return -1;
    return kind == ATB_FORMAT_FIXED ? atbLeseFixKonvertiervorschrift(ruleFile)
                                    : atbLeseShortKonvertiervorschrift(ruleFile);
}

// Needs a rule file read without error, since it writes straight from the types and lengths that
// reading left behind.
int WriteHeader(FILE* out) {
    if (g.kind == ATB_FORMAT_FIXED)
        return WriteFixHeader(out, ATB_HEADER_VERSION, uint16_t(g.fixedLength), g.types[0].types,
                              g.types[0].names);
    return WriteShortHeader(out);
}

// Reads one line whole (any length) without its line feed; false at the end.
bool ReadWholeLine(FILE* in, std::string* line) {
    line->clear();
    int c = 0;
    while ((c = std::fgetc(in)) != EOF) {
        if (c == '\n') return true;
        *line += char(c);
    }
    // A last line without a line feed still counts, while an empty line in the middle has already
    // returned true above. A read error looks like the end here, so the caller must ask ferror.
    return !line->empty();
}

}  // namespace

// ---------------------------------------------------------------- public

int atbGetActFormat(const char* ruleFile, uint16_t* kind) {
    const char* dot = std::strrchr(ruleFile, '.');
    // Four characters are compared, without regard to case, so .FIX and .fixed both count. With
    // neither extension, g.kind and *kind keep their former values.
    if (dot && strncasecmp(dot, ".fix", 4) == 0) {
        g.kind = *kind = ATB_FORMAT_FIXED;
        return 0;
    }
    if (dot && strncasecmp(dot, ".sho", 4) == 0) {
        g.kind = *kind = ATB_FORMAT_SHORT;
        return 0;
    }
    return Fail(-14, 4214, "atbGetActFormat", 1, ruleFile);
}

// The keyword tables are left alone, so tables from an earlier rule file stay usable until a D
// line replaces them.
void InitRuleTables() {
    for (atbRecordType& type : g.types)
        type = atbRecordType{};
    g.comments.clear();
    g.typeCount = 0;
    atbPoolInit(&g.pool, g.poolBuffer, ATB_POOL_SIZE);
}

// Does not clear the type slots, the pool or the keyword tables. With typeCount at 0,
// AsciiLineToBin and BinToAscii still find no type.
void atbResetConverter() {
    g.kind = g.typeCount = g.current = g.fieldCount = 0;
    g.fixedLength = 0;
    g.comments.clear();
}

int atbLeseFixKonvertiervorschrift(const char* ruleFile) {
    // Set here as well because this function can be called without atbGetActFormat, and compiling
    // the format depends on it.
    g.kind = ATB_FORMAT_FIXED;
    return ReadRules(ruleFile, true);
}

int atbLeseShortKonvertiervorschrift(const char* ruleFile) {
    g.kind = ATB_FORMAT_SHORT;
    return ReadRules(ruleFile, false);
}

int DefineCommentLine(const char* text) {
    size_t n = std::strlen(text);
    // The lower limit matters to IsCommentLine, which looks at the first character and would find
    // an empty mark in every line. The upper one just admits %LEERZEILE with its 10 characters.
    if (n < 1 || n > 10) {
        atbPrint("Kommentardefinition in Zeile:\nC \"%s\"\n hat falsche Länge!\n", text);
        return Fail(-13, 4213, "DefineCommentLine", 1, text);
    }
    if (g.comments.size() >= ATB_MAX_COMMENTS) {
        atbPrint("Maximale Anzahl Kommentardefinitionen (=%d) überschritten! Zeile\nC \"%s\"\n",
                 ATB_MAX_COMMENTS, text);
        return Fail(-13, 4213, "DefineCommentLine", 2, text);
    }
    g.comments.push_back(text);
    return 0;
}

// Returns 1 when the whole line is a comment. Otherwise it returns 0, and the line may have been
// shortened in place at a trailing comment: with the mark //, "AB // x" becomes "AB ". The caller
// must undo that with atbRestoreCommentCut while the buffer still exists.
int IsCommentLine(char* line) {
    g.cut = nullptr;
    for (const std::string& def : g.comments) {
        // An empty line counts as blank too, since both lengths are then 0.
        if (def == "%LEERZEILE" && std::strspn(line, " \t\r\n\v\f") == std::strlen(line)) return 1;
        // The caret ties the mark to the first column: "^*" matches "* text" but not " * text".
        if (def[0] == '^') {
            if (std::strncmp(line, def.c_str() + 1, def.size() - 1) == 0) return 1;
            continue;
        }
        char* at = std::strstr(line, def.c_str());
        if (!at) continue;
        // Only spaces stand before the mark, so nothing is left to convert; a tab before it does
        // not count as a space here.
        if (std::strspn(line, " ") >= size_t(at - line)) return 1;
        g.cut = at;
        g.cutChar = *at;
        *at = 0;
        // The first mark found in the order of the C lines decides; later definitions are not
        // tried on the shortened line.
        return 0;
    }
    return 0;
}

// Clearing the pointer makes a second call harmless and keeps a later one from writing into a
// buffer that is gone.
void atbRestoreCommentCut() {
    if (g.cut) *g.cut = g.cutChar;
    g.cut = nullptr;
}

int FormatStrToDataTypList(const char* ruleFile, const char* ruleLine, const char* format,
                           std::string* types) {
    // Both sums belong to one format and start anew with each F line; CompileItem adds to them.
    g.fixedLength = 0;
    g.fieldCount = 0;
    types->clear();
    bool fixed = g.kind == ATB_FORMAT_FIXED;
    bool escape = false;
    // Skips the line letter, the space and the opening quote, for the message only.
    const char* quoted = std::strlen(ruleLine) > 3 ? ruleLine + 3 : "";
    for (const char* p = format; *p;) {
        if (*p == '%') {
            atbFormatItem item;
            // The scan itself moves p past the item; nothing else in this branch does, so the loop
            // depends on it.
            if (SScanFormatType(&p, &item) != 0) {
                atbPrint("%s", quoted);
                return -1;
            }
            // A suppressed item gets no letter, no bytes and no field count, so the N line must
            // not name it.
            if (item.suppress) continue;
            if (int rc = CompileItem(item, ruleFile, ruleLine, types)) return rc;
        } else if (std::strchr("(){}", *p)) {
            if (fixed) {
                atbPrint("Zeile:\n%s\n", ruleLine);
                atbPrint("Keine Klammerangaben in FIXED-Format Konvertiervorschrift erlaubt!\n");
                return Fail(-13, 4213, "FormatStrToDataTypList", 5, ruleFile, ruleLine);
            }
            // Brackets pass into the type list, so a byte followed by a bracketed word gives B(W).
            // One right after a backslash is plain text and is left out.
            if (!escape) *types += *p;
            ++p;
        } else {
            escape = *p == '\\';
            ++p;
        }
    }
    return 0;
}

// Compares the whole keyword with regard to case, and the first of equal entries wins. An index
// beyond the tables ends in the same error as a missing keyword, and *entry is then unchanged.
int GetKeyIndex(uint16_t index, const char* keyword, atbKeyEntry* entry) {
    if (index < ATB_KEY_TABLES)
        for (const atbKeyEntry& e : g.keys[index])
            if (e.keyword == keyword) return *entry = e, 0;
    return Fail(-1, 4219, "GetKeyIndex", 1, keyword);
}

// The opposite lookup, from value to keyword; when several keywords share a value, the one that
// stands first in the file is returned.
int atbGetKeyWord(uint16_t index, uint16_t value, atbKeyEntry* entry) {
    if (index < ATB_KEY_TABLES)
        for (const atbKeyEntry& e : g.keys[index])
            if (e.value == value) return *entry = e, 0;
    return Fail(-1, 4219, "atbGetKeyWord", 1, std::to_string(value).c_str());
}

// Hands over every slot, undefined ones included, so that definitions published from an earlier
// rule file do not remain in the record reader.
void atbPublishRecordTypes() {
    for (uint16_t id = 0; id < ATB_MAX_RECORD_TYPES; ++id) {
        const atbRecordType& t = g.types[id];
        recDefineRecordType(id, t.defined, t.name ? t.name : "", t.types ? t.types : "",
                            t.names ? t.names : "");
    }
}

uint16_t atbGetFormatKind() {
    return g.kind;
}
uint16_t atbGetRecordTypeCount() {
    return g.typeCount;
}
uint16_t atbGetFixedRecordLength() {
    return uint16_t(g.fixedLength);
}
uint16_t atbGetFieldCount() {
    return g.fieldCount;
}
// An id out of range gives type 0 instead of an error. The texts it points to last only until the
// next rule file is read.
const atbRecordType& atbGetRecordType(uint16_t id) {
    return g.types[id < ATB_MAX_RECORD_TYPES ? id : 0];
}
const std::vector<atbKeyEntry>& atbGetKeyTable(uint16_t index) {
    return g.keys[index < ATB_KEY_TABLES ? index : 0];
}

int atbalgo::LeseDefinitionsdatei(const char* file, uint16_t index) {
    const char kFn[] = "LeseDefinitionsdatei";
    atbPrint("Lese Schluesselworttabelle %s\n", file);
    // A bad index is treated like a file that cannot be opened; leaving here also protects the
    // access to g.keys at the end.
    FILE* in = index < ATB_KEY_TABLES ? platform::PathFopen(file, "r") : nullptr;
    if (!in) return Fail(-4, 4204, kFn, 1, file);
    // Entries are gathered aside and replace the table at the end. An error while reading leaves
    // the table empty, whereas a file that does not open leaves the former table in place.
    std::vector<atbKeyEntry> entries;
    char buf[64];
    char block = 0;
    int status = 0;
    int lineNo = 0;
    while (status == 0 && std::fgets(buf, sizeof buf, in)) {
        atbCounterShow(++lineNo);
        if (buf[0] == '/' || std::strlen(buf) < 2) continue;
        std::string line = buf;
        line.erase(std::min(line.find_first_of("\r\n"), line.size()));
        bool bad = false;
        // A B line opens a block and names its letter in the third column: after "B F", lines
        // starting with F are entries until the next B line. Lines with other letters are passed
        // over without an error.
        if (line[0] == 'B') {
            block = line.size() > 2 && std::strchr("AFP", line[2]) && line[2] ? line[2] : 0;
            bad = block == 0;
        } else if (block && line[0] == block) {
            atbKeyEntry entry;
            bad = !KeywordEntry(line, &entry);
            if (!bad) entries.push_back(entry);
        }
        if (bad) {
            atbPrint("Fehler beim Einlesen der Datei %s\n", file);
            status = Fail(-18, 4218, kFn, 3, file);
        }
    }
    atbCounterEnd();
    if (status == 0 && std::ferror(in)) status = Fail(-4, 4204, kFn, 1, file);
    std::fclose(in);
    g.keys[index] = status == 0 ? std::move(entries) : std::vector<atbKeyEntry>{};
    return status;
}

// ---------------------------------------------------------------- headers

int WriteHeaderStart(FILE* out, uint16_t version, uint16_t kind, uint16_t fixedLength) {
    std::time_t now = platform::CurrentClock()->WallTime();
    // The date is taken in UTC, so the header does not depend on the local time zone.
    std::tm date{};
    gmtime_r(&now, &date);
    dlNewWrtRecord(0xFFFF);
    // Version word, header version, day, month, years since 1900.
    int rc = dlAddWordToRecord(0x0100);
    if (rc == 0) rc = dlAddWordToRecord(version);
    if (rc == 0) rc = dlAddByteToRecord(uint8_t(date.tm_mday));
    if (rc == 0) rc = dlAddByteToRecord(uint8_t(date.tm_mon + 1));
    if (rc == 0) rc = dlAddByteToRecord(uint8_t(date.tm_year));
    if (HeaderFailed(rc) || FlushHeader(out, 0x0100) != 0) return -1;
    dlNewWrtRecord(0xFFFF);
    rc = dlAddByteToRecord(uint8_t(kind));
    // Only FIXED adds the record length, so this header record holds 3 bytes there and 1 byte in
    // SHORT.
    if (rc == 0 && kind == ATB_FORMAT_FIXED) rc = dlAddWordToRecord(fixedLength);
    if (HeaderFailed(rc)) return -1;
    return FlushHeader(out, 0x0200);
}

// Writes three records for one type: id with name, type list, field names. FIXED files have just
// the last two, as their single type has neither name nor number to tell.
int WriteRecordTypeHeader(FILE* out, uint16_t id, const char* name, const char* types, const char* names) {
    dlNewWrtRecord(0xFFFF);
    int rc = dlAddWordToRecord(id);
    if (rc == 0) rc = dlAddStrToRecord(name ? name : "");
    if (HeaderFailed(rc) || FlushHeader(out, 0x0300) != 0) return -1;
    if (TextHeader(out, 0x0400, types) != 0) return -1;
    return TextHeader(out, 0x0500, names);
}

// A record without content closes the header.
int WriteHeaderEnd(FILE* out) {
    dlNewWrtRecord(0xFFFF);
    return FlushHeader(out, 0xFF00);
}

int WriteFixHeader(FILE* out, uint16_t version, uint16_t fixedLength, const char* types, const char* names) {
    if (WriteHeaderStart(out, version, ATB_FORMAT_FIXED, fixedLength) != 0) return -1;
    if (TextHeader(out, 0x0400, types) != 0 || TextHeader(out, 0x0500, names) != 0) return -1;
    return WriteHeaderEnd(out);
}

int WriteShortHeader(FILE* out) {
    if (WriteHeaderStart(out, ATB_HEADER_VERSION, ATB_FORMAT_SHORT, 0) != 0) return -1;
    if (g.typeCount > ATB_MAX_RECORD_TYPES) return Fail(-1, 4216, "WriteShortHeader", 1);
    for (uint16_t id = 0; id < g.typeCount; ++id) {
        const atbRecordType& t = g.types[id];
        if (WriteRecordTypeHeader(out, t.id, t.name, t.types, t.names) != 0) return -1;
    }
    return WriteHeaderEnd(out);
}

// ---------------------------------------------------------------- ASCII -> records

int AsciiToBinOutputOpen(FILE** out, const char* outputFile, uint16_t flags) {
    *out = dlOpenWrtFile(outputFile);
    if (!*out) return Fail(-5, 4205, "AsciiToBinOutputOpen", 1, outputFile);
    // On a header error the file stays open and *out is set, so the caller has to close it.
    if (!(flags & ATB_FLAG_HEADERLESS) && WriteHeader(*out) != 0) return -7;
    return 0;
}

// Drops the result of closing. AsciiToBin therefore calls dlCloseWrtFile itself where a failed
// close must count.
void AsciiToBinOutputClose(FILE* out) {
    dlCloseWrtFile(out);
}

// Gives 0 for a comment, 1 when a record is ready, 4209 for a wrong checksum and 4211 for no
// matching type or a failed conversion. The record is only built here; WriteDataRecord writes it,
// and only a result of 1 should lead there.
int AsciiLineToBin(char* line, uint16_t flags, uint16_t* id) {
    (void)flags;
    const char kFn[] = "AsciiLineToBin";
    if (IsCommentLine(line)) return 0;
    int found = -1;
    // The first type that matches wins, so in the rule file a narrow match string must stand
    // before a wider one.
    for (uint16_t i = 0; i < g.typeCount && found < 0; ++i)
        if (g.types[i].defined && g.types[i].match && atbSScan(line, g.types[i].match, ATB_MATCH) >= 0)
            found = i;
    int result = 1;
    if (found < 0) {
        atbPrint("\nMatchkriterium trifft auf diese Zeile nicht zu:\n%s\n", line);
        result = Fail(4211, 4211, kFn, 2, line);
    } else {
        g.current = uint16_t(found);
        const atbRecordType& type = g.types[found];
        dlNewWrtRecord(g.kind == ATB_FORMAT_FIXED ? uint16_t(g.fixedLength) : 0xFFFF);
        // The checksum is tested before the conversion, on the line without its trailing comment.
        if (type.checksum && atbCheckLine(type.checksum, line) != 0) {
            const char* name = atbCheckName(type.checksum);
            atbPrint("\n%s Pruefsumme fuer diese Zeile falsch:\n%s\nWert muss >%s< sein!\n", name, line,
                     atbGetExpectedCheck());
            result = Fail(4209, 4209, kFn, 1, name, line);
        } else if (atbSScan(line, type.format, ATB_WRITE) < 0) {
            atbPrint("\nFehler bei Konvertierung in Zeile:\n%s\n", line);
            result = Fail(4211, 4211, kFn, 2, line);
        }
        *id = type.id;
    }
    // The failures above set result instead of returning so that they all pass here and the caller
    // gets its line back whole.
    atbRestoreCommentCut();
    return result;
}

int WriteDataRecord(FILE* out) {
    if (g.kind == ATB_FORMAT_FIXED) return dlFlushWrtRecord(out, DL_MODE_HEADERLESS, 0, 1);
    return dlFlushWrtRecord(out, DL_MODE_HEADERED, g.types[g.current].id, 0);
}

int AsciiToBin(const char* asciiFile, const char* outputFile, uint16_t flags) {
    FILE* in = platform::PathFopen(asciiFile, "rb");
    // Reported as silent, unlike the other failures here; the caller learns of the missing input
    // from the -4.
    if (!in) return Fail(-4, 4204, "AsciiToBin", 1, asciiFile, nullptr, CEM_SILENT);
    FILE* out = nullptr;
    int rc = AsciiToBinOutputOpen(&out, outputFile, flags);
    if (rc != 0) {
        std::fclose(in);
        AsciiToBinOutputClose(out);
        return rc;
    }
    std::string line;
    int status = 0;
    long count = 0;
    while (status == 0 && ReadWholeLine(in, &line)) {
        atbCounterShow(++count);
        // The file is read in binary mode, so the carriage return of a CRLF line is still there
        // and is cut with whatever follows it.
        line.erase(std::min(line.find('\r'), line.size()));
        uint16_t id = 0;
        int result = AsciiLineToBin(line.data(), flags, &id);
        if (result == 1 && WriteDataRecord(out) != 0) {
            atbPrint("\nFehler bei Schreiben in Datei: %s\n", outputFile);
            status = -1;
        } else if (result == 4209 || result == 4211) {
            // The first bad line ends the conversion. The number reported with it counts comment
            // lines as well, so it is the line's place in the file.
            status = Fail(-1, 4206, "AsciiToBin", 1, asciiFile, std::to_string(count).c_str());
        }
    }
    atbCounterEnd();
    if (status == 0 && std::ferror(in)) status = -1;
    std::fclose(in);
    // Closing comes first in the condition so that it happens after an error too; its own failure
    // counts only if nothing failed before.
    if (dlCloseWrtFile(out) != 0 && status == 0) status = -1;
    return status;
}

// ---------------------------------------------------------------- records -> ASCII

int BinToAscii(const char* binaryFile, const char* asciiFile, const char* headerFile, uint16_t flags) {
    const char kFn[] = "BinToAscii";
    FILE* in = nullptr;
    if (flags & ATB_FLAG_HEADERLESS) {
        // The data file has no header of its own, so the separate header file is opened first and
        // closed at once; only what the record reader keeps from it is needed.
        FILE* header = recOpen(headerFile, 0);
        if (!header) return Fail(-4, 4204, kFn, 1, headerFile);
        recClose(header);
        if (!(in = recOpen(binaryFile, REC_OPEN_NO_HEADER))) return Fail(-4, 4204, kFn, 2, binaryFile);
    } else if (!(in = recOpen(binaryFile, 0))) {
        return Fail(-4, 4204, kFn, 3, binaryFile);
    }
    FILE* out = platform::PathFopen(asciiFile, "wb");
    if (!out) {
        recClose(in);
        return Fail(-5, 4205, kFn, 4, asciiFile);
    }
    int status = 0;
    long count = 0;
    while (status == 0) {
        if (recReadRecord(in, "") != 0) {
            if (!recAtEnd()) status = -1;  // a damaged record is no end of the data
            break;
        }
        atbCounterShow(++count);
        uint16_t id = recGetRecordId();
        // The id comes from the file and must be checked before it serves as index.
        if (id >= g.typeCount) {
            status = Fail(-6, 4206, kFn, 5, binaryFile, "?");
            break;
        }
        const atbRecordType& type = g.types[id];
        // In SHORT the name must agree as well, which catches a file whose header numbers its
        // types differently from the rule file.
        if (!type.defined || (g.kind == ATB_FORMAT_SHORT &&
                              std::strcmp(type.name ? type.name : "", recGetRecordName()) != 0)) {
            status = Fail(-6, 4206, kFn, 6, binaryFile, "?");
            break;
        }
        if (atbSPrint(out, type.format) < 0) {
            atbPrint("\nFehler bei Konvertierung !\n");
            status = -1;
        }
        std::fputs("\n", out);
    }
    atbCounterEnd();
    recClose(in);
    // Buffered text may reach the disk only on closing, so a failure here means an incomplete
    // output.
    if (std::fclose(out) != 0 && status == 0) status = -1;
    return status;
}

// ---------------------------------------------------------------- entry points

int handle_atob(const char* ruleFile, const char* asciiFile, const char* outputDir, uint16_t flags) {
    int rc = ReadRuleFile(ruleFile);
    // Keeps -4 for a rule or input file that could not be read and folds the other failures into
    // -1.
    if (rc != 0) return rc == -4 ? -4 : -1;
    std::string ascii = asciiFile;
    std::string base = ascii.substr(DirPart(ascii).size());
    // Conversion goes to a temporary file and reaches the target by copying, so a failed
    // conversion leaves an existing target as it was. The name is fixed, so two runs into one
    // folder would collide.
    std::string temp = std::string(outputDir) + "\\atb.tmp";
    std::string target = std::string(outputDir) + "\\" + base;
    rc = AsciiToBin((DirPart(ascii) + base).c_str(), temp.c_str(), flags);
    if (rc != 0) return rc == -4 ? -4 : -1;
    long copied = 0;
    if (CopyDatei(temp.c_str(), target.c_str(), &copied, flags & ATB_FLAG_PAD) != 0) return -1;
    platform::PathRemove(temp);
    return 0;
}

int handle_btoa(const char* ruleFile, const char* pattern, const char* outputDir, const char* headerFile,
                uint16_t flags) {
    if (ReadRuleFile(ruleFile) != 0) return -1;
    std::string dir;
    std::vector<std::string> names;
    // A result other than 0 is both the failure and the step number given in the report.
    if (int step = kfcompListMatches(pattern, &dir, &names))
        return Fail(-8, 4208, "handle_btoa", step, pattern);
    for (const std::string& name : names) {
        std::string temp = std::string(outputDir) + "\\atb.tmp";
        std::string input = dir + name;
        std::string target = std::string(outputDir) + "\\" + name;
        atbPrint("Konvertiere %s -> %s \n", input.c_str(), target.c_str());
        // The first file that fails ends the run; those converted before it keep their results in
        // the output folder.
        if (BinToAscii(input.c_str(), temp.c_str(), headerFile, flags) != 0) return -1;
        long copied = 0;
        if (CopyDatei(temp.c_str(), target.c_str(), &copied, 0) != 0) return -1;
        platform::PathRemove(temp);
        atbPrint("Fertig!\n%ld Bytes -> %ld Bytes\n", kfcompFileSize(input), copied);
    }
    return 0;
}

int handle_header(const char* ruleFile, const char* headerFile, uint16_t flags) {
    // Relative, so this temporary file lies in the working directory and not beside the header
    // file.
    const char kTemp[] = "atb.tmp";
    if (ReadRuleFile(ruleFile) != 0) return -1;
    atbPrint("Konvertiere %s -> %s... ", ruleFile, headerFile);
    FILE* out = dlOpenWrtFile(kTemp);
    if (!out) return Fail(-5, 4205, "handle_header", 1, kTemp);
    int rc = WriteHeader(out);
    // Closing stands on the left so that the file is closed even when writing the header failed.
    if (dlCloseWrtFile(out) != 0 || rc != 0) return -1;
    long copied = 0;
    if (CopyDatei(kTemp, headerFile, &copied, flags & ATB_FLAG_PAD) != 0) return -1;
    platform::PathRemove(kTemp);
    atbPrint("Fertig!\nHeaderdateigröße %ld Bytes\n\n", copied);
    return 0;
}
