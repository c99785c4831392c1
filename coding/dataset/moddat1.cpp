// The programming-table layer: ECU members, the configuration line of one
// member, the number tables and data-set file names, and the state the
// data-set initialisation sets up.
#include "coding/dataset/moddat1.h"

#include <cstring>
#include <utility>

#include "coding/base/cem.h"
#include "coding/base/coding_settings.h"
#include "coding/base/dloread.h"
#include "coding/base/kfdirs.h"
#include "coding/base/recio.h"
#include "coding/base/recread.h"

namespace {

const char kModule[] = "MODDAT1";
const int16_t kRecModule = 100;  // this module in the record library's error state
const size_t kPrefSgNameMax = 27;
// Limits the combined length of directory and list file name in datSetTmpFileNames; the two fixed
// KFCO names appended to the same directory are not counted.
const size_t kTmpPathMax = 256;
const size_t kTextMax = 256;  // texts of a configuration line and table names
// Names that agree in their first 20 characters are therefore the same ECU name to the lookups
// here.
const size_t kSgBezMax = 20;  // significant characters of an ECU name
// Bounds both the list built from one history record and the shared list, so the 1-based start (at
// most 200) and the count that datGetHwhNrListe returns fit in a byte.
const size_t kHwhListMax = 199;

// Process-wide state without a lock. The setters fill the paths; confGetSgZeile replaces line,
// which the hardware-history and data-set-name functions then read without looking the member up
// again. hwh_list grows from call to call until datClearHwhNrList empties it.
struct Moddat1 {
    std::string conf_file;
    std::string pref_sg_name;
    std::string tmp_file = kDatTmpFileDefault;
    std::string list_path = kDatTmpFileDefault;
    std::string co_path = "KFCOABGL.DAT";
    std::string co2_path = "KFCOABG2.DAT";
    DatConfLine line;
    std::vector<uint32_t> hwh_list;
};

// The state is built on first use and lives as long as the process, so references handed out by
// the getters stay valid, but what they refer to changes with the next setter or lookup.
Moddat1& State() {
    static Moddat1 state;
    return state;
}

}  // namespace

// The data path is kept by kfdirs, not in the state of this module; getter and setter only pass
// through.
int16_t datSetDataPath(const char* path) {
    return kfdirsSetTablePath(path);
}

const std::string& datGetDataPath() {
    return kfdirsGetTablePath();
}

void datSetConfFileName(const char* name) {
    State().conf_file = name ? name : "";
}

const std::string& datGetConfFileName() {
    return State().conf_file;
}

void datSetPrefSgName(const char* name) {
    // A longer name is cut to 27 characters without an error, and null counts as empty.
    State().pref_sg_name = std::string(name ? name : "").substr(0, kPrefSgNameMax);
}

void datGetPrefSgName(std::string* name) {
    *name = State().pref_sg_name;
}

// Null restores the default name. This name is independent of list_path, which only
// datSetTmpFileNames changes, although both start with the same default.
void datSetTmpFileName(const char* name) {
    State().tmp_file = name ? name : kDatTmpFileDefault;
}

// The pointer is good only until the next datSetTmpFileName; a caller that needs the name longer
// must copy it.
const char* datGetTmpFileName() {
    return State().tmp_file.c_str();
}

// Derives three paths from one directory. The parts are joined as they are, so directory must
// bring its own trailing separator. On -1 all three paths keep their old values.
int16_t datSetTmpFileNames(const char* directory, const char* name) {
    const std::string dir = directory ? directory : "";
    const std::string file = name ? name : "";
    if (dir.size() + file.size() == 0 || dir.size() + file.size() > kTmpPathMax) return -1;
    Moddat1& st = State();
    st.list_path = dir + file;
    st.co_path = dir + "KFCOABGL.DAT";
    st.co2_path = dir + "KFCOABG2.DAT";
    return 0;
}

const std::string& datGetTmpListPath() {
    return State().list_path;
}

// Every selector other than 2 gives the first path; there is no error for an unknown one.
const std::string& datGetCoWertePath(int selector) {
    return selector == 2 ? State().co2_path : State().co_path;
}

// ---------------------------------------------------------------- helpers

namespace {

const char* Text(const char* s) {
    return s ? s : "";
}

// Reports a failure to the error manager and to the record library's error
// state (the first stored error wins there); returns status.
int16_t Fail(int code, const char* function, int16_t fnum, int step, int16_t status,
             const char* text1 = nullptr, const char* text2 = nullptr) {
    CEMSetError2(code, CEM_ERROR, kModule, function, step, text1, text2);
    dlSetError(kRecModule, fnum, int16_t(step), status);
    return status;
}

// Reads text field of at most max characters into *out. 0, or the reader's
// non-zero result (a longer text, a missing or absent field).
int ReadText(const char* field, size_t max, std::string* out) {
    // One character more than max leaves room for the terminating 0, and the reader is told the
    // full buffer size.
    std::vector<char> buffer(max + 1, 0);
    const int r = recReadStr(field, buffer.data(), uint16_t(buffer.size()));
    // On failure *out keeps its old content, so callers must test the result before they use the
    // text.
    if (r != 0) return r;
    *out = buffer.data();
    return 0;
}

int ReadLong(const char* field, uint32_t* value) {
    return recReadLong(field, value) == 0 ? 0 : -1;
}

int ReadByte(const char* field, uint8_t* value) {
    return recReadByte(field, value) == 0 ? 0 : -1;
}

uint8_t Upper(uint8_t c) {
    return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c;
}

uint8_t Lower(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? uint8_t(c - 'A' + 'a') : c;
}

// Each byte is converted on its own: 0x6137 (\"a7\") becomes 0x4137 (\"A7\"), and a 0 byte stays
// 0.
uint16_t UpperPart(uint16_t part) {
    return uint16_t(Upper(uint8_t(part >> 8)) << 8 | Upper(uint8_t(part & 0xFF)));
}

// A 0 byte is outside the range, so an index of which only one character is present is refused by
// datCreateSgMember.
bool IndexChar(uint8_t c) {
    return c >= 32 && c <= 127;
}

// The two characters of text at offset at (first in the high byte); characters
// beyond the end of text count as 0, and nothing behind its end is read.
uint16_t PartAt(const char* text, size_t at) {
    // The length is bounded to the two characters wanted. For \"01A7\" offset 2 gives 0x4137; for
    // \"0\" offset 2 gives 0, because the end lies before it.
    const size_t length = strnlen(text, at + 2);
    const uint8_t high = length > at ? uint8_t(text[at]) : 0;
    const uint8_t low = length > at + 1 ? uint8_t(text[at + 1]) : 0;
    return uint16_t(high << 8 | low);
}

// Characters of a value from its highest byte down, upper-cased; a 0 byte ends
// the text.
std::string UpperText(uint32_t value, int bytes) {
    std::string out;
    // With 4 bytes, 0x30314137 gives \"01A7\". Because the loop stops at the first 0 byte,
    // characters below it are dropped even when they are set.
    for (int i = bytes - 1; i >= 0; --i) {
        const uint8_t c = uint8_t(value >> (8 * i));
        if (c == 0) break;
        out += char(Upper(c));
    }
    return out;
}

// An ECU name as the tables hold it: its first 20 characters up to the first blank.
std::string SgBezName(const std::string& text) {
    // The cut to 20 characters comes first, so a blank further back has no effect; without a blank
    // the whole cut name is kept.
    const std::string name = text.substr(0, kSgBezMax);
    return name.substr(0, name.find(' '));
}

// The base name of a file name: after its last '\' or '/', before its last '.',
// lower-cased for a comparison without regard to case.
std::string BaseName(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    // The dot is searched only after the directory has been removed, so a dot in a directory name
    // does not count: \"C:\\a.b\\KF07.DAT\" gives \"kf07\".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    for (char& c : name)
        c = char(Lower(uint8_t(c)));
    return name;
}

}  // namespace

// ---------------------------------------------------------------- ECU members

SgMember datCreateSgMember(uint16_t index, uint16_t address) {
    // Both halves are upper-cased and checked separately, and a bad half becomes 0 instead of
    // failing the call. Callers therefore test the address for 0. The index may hold characters
    // from 32 to 127, the address only hex digits.
    index = UpperPart(index);
    if (!IndexChar(uint8_t(index >> 8)) || !IndexChar(uint8_t(index & 0xFF))) {
        // A half that is already 0 means \"not given\" and stays 0 silently; only a half with
        // content that fails the check is reported.
        if (index != 0) Fail(4001, "datCreateSgMember", 1000, 1, 4001);
        index = 0;
    }
    address = UpperPart(address);
    if (!datIsHexChar(char(address >> 8)) || !datIsHexChar(char(address & 0xFF))) {
        if (address != 0) Fail(4001, "datCreateSgMember", 1000, 2, 4001);
        address = 0;
    }
    // The index goes into the low half and the address into the high half: \"01\" and \"A7\" give
    // 0x41373031. The long form has the halves the other way round, so the two must not be mixed.
    return SgMember(index) | SgMember(address) << 16;
}

// Takes the first two characters unchecked and in their own case; datCreateSgMember does the
// upper-casing and checking. Null is reported and gives 0, which reads as \"not given\" there.
uint16_t ScanSgIndex(const char* text) {
    if (!text) {
        Fail(4000, "ScanSgIndex", 1006, 1, 4000);
        return 0;
    }
    return PartAt(text, 0);
}

uint16_t ScanSgAddress(const char* text) {
    if (!text) {
        Fail(4000, "ScanSgAddress", 1007, 1, 4000);
        return 0;
    }
    return PartAt(text, 0);
}

int16_t datScanSgMember(const char* text, SgMember* member) {
    if (!text || !member) return Fail(4000, "datScanSgMember", 1004, 1, 4000);
    // Characters 1 and 2 are the index, 3 and 4 the address; anything behind them is ignored. Only
    // the address decides the result, and *member is written only on success.
    const SgMember m = datCreateSgMember(PartAt(text, 0), PartAt(text, 2));
    if (datSgMemberAddress(m) == 0) return Fail(4001, "datScanSgMember", 1004, 2, 4001, text);
    *member = m;
    return 0;
}

int16_t datPrintSgMember(std::string* text, SgMember member) {
    if (!text) return Fail(4000, "datPrintSgMember", 1005, 1, 4000);
    text->clear();
    // The rebuilt member serves only as a check of the address. The text is made from the given
    // member, with the index moved to the high half so that it is printed first.
    const SgMember checked = datCreateSgMember(datSgMemberIndex(member), datSgMemberAddress(member));
    if (datSgMemberAddress(checked) == 0) return Fail(4001, "datPrintSgMember", 1005, 2, 4001);
    *text = UpperText(uint32_t(datSgMemberIndex(member)) << 16 | datSgMemberAddress(member), 4);
    return 0;
}

int16_t datPrintSgIndex(std::string* text, uint16_t part) {
    if (!text) return Fail(4000, "datPrintSgIndex", 1009, 1, 4000);
    *text = UpperText(part, 2);
    return 0;
}

int16_t datPrintSgAddress(std::string* text, uint16_t part) {
    if (!text) return Fail(4000, "datPrintSgAddress", 1008, 1, 4000);
    *text = UpperText(part, 2);
    return 0;
}

int16_t datCompareSgMember(SgMember a, SgMember b) {
    // Compares without regard to case, byte by byte, so members that did not pass through
    // datCreateSgMember can be compared too. Two members of value 0 count as equal.
    for (int i = 0; i < 4; ++i) {
        if (Upper(uint8_t(a >> (8 * i))) != Upper(uint8_t(b >> (8 * i)))) return 0;
    }
    return 1;
}

uint16_t datSgMemberIndex(SgMember member) {
    return uint16_t(member & 0xFFFF);
}

uint16_t datSgMemberAddress(SgMember member) {
    return uint16_t(member >> 16);
}

bool datIsHexChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Swaps the halves so that the characters stand in reading order: member 0x41373031 becomes
// 0x30314137. Like the other long-form functions it returns the code 4000 directly for null and
// reports nothing to the error manager.
int16_t datSgMemberToLong(const SgMember* member, uint32_t* long_form) {
    if (!member || !long_form) return 4000;
    *long_form = uint32_t(datSgMemberIndex(*member)) << 16 | datSgMemberAddress(*member);
    return 0;
}

// The reverse swap goes through datCreateSgMember, so lower case is raised and a bad half becomes
// 0 with a reported error, while this function still returns 0.
int16_t datLongToSgMember(SgMember* member, uint32_t long_form) {
    if (!member) return 4000;
    *member = datCreateSgMember(uint16_t(long_form >> 16), uint16_t(long_form & 0xFFFF));
    return 0;
}

int16_t datPrintSgLong(std::string* text, uint32_t long_form) {
    if (!text) return 4000;
    *text = UpperText(long_form, 4);
    return 0;
}

// Unlike datLongToSgMember this checks nothing and keeps the case: \"01a7\" gives 0x30316137.
// Characters missing from a short text become 0 bytes.
int16_t datScanSgLong(uint32_t* long_form, const char* text) {
    if (!long_form || !text) return 4000;
    *long_form = uint32_t(PartAt(text, 0)) << 16 | PartAt(text, 2);
    return 0;
}

int16_t datGetSgAddressText(std::string* out, const char* member) {
    if (!out || !member) return 4000;
    // Four characters are required before the text is split. The address text is everything behind
    // the index, so a longer member text yields more than two characters.
    if (std::strlen(member) < 4) return 4001;
    *out = member + 2;
    return 0;
}

int16_t datGetSgIndexText(std::string* out, const char* member) {
    if (!out || !member) return 4000;
    if (std::strlen(member) < 4) return 4001;
    out->assign(member, 2);
    return 0;
}

int16_t datGetSgMemberFromSgName(const char* conf_file, const char* name, SgMember* member) {
    static const char kFunction[] = "datGetSgMemberFromSgName";
    // The error state must be empty at the start, because after the search dlGetErrorRc decides
    // whether the match was read without a fault.
    dlResetError();
    SgMember found = 0;
    if (member) *member = 0;
    FILE* f = recOpen(Text(conf_file), 0);
    if (!f) return Fail(4002, kFunction, 1007, 1, -2, Text(conf_file));
    const std::string wanted = std::string(Text(name)).substr(0, kSgBezMax);
    bool matched = false, unreadable = false;
    // The first line whose shortened SGBEZ equals the wanted name wins. An unreadable field ends
    // the search rather than skipping the line, and leads to the -4 below.
    while (!matched && !unreadable && recReadRecord(f, "ME") == 0) {
        std::string sgnr, sgaddr, sgprio, sgbez;
        unreadable = ReadText("SGNR", 2, &sgnr) || ReadText("SGADDR", 2, &sgaddr) ||
                     ReadText("SGPRIO", 2, &sgprio) || ReadText("SGBEZ", kTextMax, &sgbez);
        if (unreadable || SgBezName(sgbez) != wanted) continue;
        found = datCreateSgMember(ScanSgIndex(sgnr.c_str()), ScanSgAddress(sgaddr.c_str()));
        matched = true;
    }
    // A record read failing before the table's end is no name the table lacks.
    const bool read_fault = !matched && !unreadable && !recAtEnd();
    recClose(f);
    if (read_fault) return Fail(4100, kFunction, 1007, 1, -100, Text(conf_file));
    if (!matched) return Fail(4004, kFunction, 1007, 1, -4, Text(name));
    // A name was found, but an error was stored on the way, for example by datCreateSgMember
    // refusing a half of the pair. *member then stays 0.
    if (dlGetErrorRc() != 0) return Fail(4004, kFunction, 1007, 2, -4, Text(name));
    if (member) *member = found;
    return 0;
}

// ---------------------------------------------------------------- number texts

int16_t datScanNumber(const char* text, uint32_t* value) {
    // At least one leading digit is needed; the scan stops at the first other character, so \"4711
    // x\" gives 4711. *value is left alone on -1.
    if (!text || !value || text[0] < '0' || text[0] > '9') return -1;
    // Checked after each digit, the 64-bit sum cannot overflow itself: 4294967295 is accepted,
    // 4294967296 refused.
    uint64_t number = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        number = number * 10 + uint64_t(*p - '0');
        // A longer run is a text without number, never wrapped into another one.
        if (number > UINT32_MAX) return -1;
    }
    *value = uint32_t(number);
    return 0;
}

void datPrintNumber(uint32_t value, std::string* text) {
    char digits[16];
    // Pads to at least seven digits, so 4711 becomes \"0004711\"; larger numbers are not cut, and
    // the ten digits of the largest fit the buffer.
    std::snprintf(digits, sizeof digits, "%07lu", static_cast<unsigned long>(value));
    *text = digits;
}

// ---------------------------------------------------------------- configuration line

namespace {

// Compared in upper case and as whole texts by IndexFlag; for other modes ReadZbFields also reads
// the INDEX field.
const char* const kPrgModesWithoutIndex[] = {"RB16K2", "RB32D2", "SIXXD2", "SIXXK2"};

// Reads the fields of the found ME line after SGNR and SGADDR. 0 or -1.
int ReadConfFields(DatConfLine* line) {
    uint8_t datkenn = 0;
    // The chain stops at the first field that fails, leaving *line partly filled; the caller
    // therefore passes a copy and not the shared line.
    if (ReadText("SGBEZ", kTextMax, &line->sgbez) || ReadText("CABD", kTextMax, &line->cabd) ||
        ReadText("CSGBD", kTextMax, &line->csgbd) || ReadText("PRGMODE", kTextMax, &line->prgmode) ||
        ReadText("HISNAME", kTextMax, &line->hisname) || ReadText("ZUSBNAME", kTextMax, &line->zusbname) ||
        ReadByte("DATKENN", &datkenn) || ReadText("DATDIR", kTextMax, &line->datdir) ||
        ReadText("HWHNAME", kTextMax, &line->hwhname))
        return -1;
    line->datkenn = char(datkenn);
    // An error stored since the reset in confGetSgZeile fails the line as well, even when each
    // reader here returned 0.
    return dlGetErrorRc() == 0 ? 0 : -1;
}

bool IndexFlag(const std::string& prgmode) {
    std::string upper = prgmode;
    for (char& c : upper)
        c = char(Upper(uint8_t(c)));
    for (const char* mode : kPrgModesWithoutIndex) {
        if (upper == mode) return false;
    }
    return true;
}

}  // namespace

const DatConfLine& datGetConfLine() {
    return State().line;
}

// Looks the member up in the ME records and makes its line the current one in the shared state.
// Later calls such as datGetHwhNrListe, datGetDsFileName and datGetPrgDsFileName work on that
// line, so this must run first and its result must be tested.
int16_t confGetSgZeile(const char* conf_file, SgMember member) {
    static const char kFunction[] = "confGetSgZeile";
    DatConfLine& line = State().line;
    dlResetError();
    // DATKENN and DATDIR keep their values until a line is read.
    DatConfLine fresh;
    fresh.datkenn = line.datkenn;
    fresh.datdir = line.datdir;
    // The old line is gone from here on, also when the search fails; a caller cannot fall back on
    // the previous member's table names.
    line = fresh;
    FILE* f = recOpen(Text(conf_file), 0);
    if (!f) return Fail(4002, kFunction, 21, 1, -2, Text(conf_file));
    bool matched = false, unreadable = false;
    SgMember found = 0;
    while (!matched && !unreadable && recReadRecord(f, "ME") == 0) {
        std::string sgnr, sgaddr;
        unreadable = ReadText("SGNR", 2, &sgnr) || ReadText("SGADDR", 2, &sgaddr);
        if (unreadable) continue;
        found = datCreateSgMember(ScanSgIndex(sgnr.c_str()), ScanSgAddress(sgaddr.c_str()));
        // The pair from the table has been normalised, the wanted member perhaps not; the
        // comparison ignores case for that reason.
        matched = datCompareSgMember(found, member) == 1;
    }
    if (!matched) {
        // A record read failing before the table's end is no missing line.
        const bool read_fault = !unreadable && !recAtEnd();
        recClose(f);
        if (read_fault) return Fail(4100, kFunction, 21, 2, -100, Text(conf_file));
        return Fail(4004, kFunction, 21, 2, -4, Text(conf_file));
    }
    // The fields are read into a copy, so a line that turns out unreadable halfway never reaches
    // the shared state.
    DatConfLine read = fresh;
    read.member = found;
    const int r = ReadConfFields(&read);
    recClose(f);
    if (r != 0) return Fail(4004, kFunction, 21, 3, -4, Text(conf_file));
    read.index_flag = IndexFlag(read.prgmode);
    // The line is stored before its names are prefixed. If a prefixed name exceeds 256 characters,
    // the -1 comes without a reported error and the stored line stays, with the names before it
    // already prefixed.
    line = read;
    // The table names lie in the data directory; each is prefixed in turn.
    for (std::string* name : {&line.hisname, &line.zusbname, &line.hwhname}) {
        const std::string prefixed = datGetDataPath() + *name;
        if (prefixed.size() > kTextMax) return -1;
        *name = prefixed;
    }
    return 0;
}

// Uses the name set by datSetConfFileName, which must have been called before.
int16_t confGetSgZeileOfConf(SgMember member) {
    return confGetSgZeile(datGetConfFileName().c_str(), member);
}

int16_t confGetSgZeileFields(const char* conf_file, SgMember member, std::string* sgbez, std::string* cabd,
                             std::string* csgbd, std::string* hisname, std::string* zusbname, char* datkenn,
                             std::string* datdir, std::string* hwhname) {
    // On failure none of the outputs is touched. On success they receive copies, which stay as
    // they are when a later lookup replaces the shared line; null outputs are skipped.
    if (int16_t r = confGetSgZeile(conf_file, member)) return r;
    const DatConfLine& line = State().line;
    const std::pair<std::string*, const std::string*> texts[] = {
        {sgbez, &line.sgbez},       {cabd, &line.cabd},     {csgbd, &line.csgbd},    {hisname, &line.hisname},
        {zusbname, &line.zusbname}, {datdir, &line.datdir}, {hwhname, &line.hwhname}};
    for (const auto& [out, value] : texts) {
        if (out) *out = *value;
    }
    if (datkenn) *datkenn = line.datkenn;
    return 0;
}

// ---------------------------------------------------------------- hardware numbers

namespace {

// The matching line of a hardware-number lookup.
struct HwMatch {
    bool found = false;
    // True when the number asked for matched the line's ATNR and not its HWNR; when both are equal
    // it counts as a match on HWNR.
    bool on_atnr = false;
    uint32_t atnr = 0, epnr = 0;
    std::string sgbez;
};

// Reads the rest of the matching line: EPNR and SGBEZ.
void TakeMatch(uint32_t hwnr, uint32_t atnr, uint32_t number, HwMatch* match) {
    // Works on the record just read, so it must be called before the next recReadRecord moves on.
    match->found = true;
    match->on_atnr = hwnr != number;
    match->atnr = atnr;
    ReadLong("EPNR", &match->epnr);
    std::string sgbez;
    ReadText("SGBEZ", kTextMax, &sgbez);
    match->sgbez = SgBezName(sgbez);
}

}  // namespace

// Goes from a hardware number to the ECU member in two steps: hwnr.da2 gives the ECU name of the
// wanted match, then the ME records of conf_file give the member of that name. Matches are
// numbered from 1.
int16_t datGetSgMember(const char* conf_file, std::string* hw_number, int16_t match_number, SgMember* member,
                       std::string* sgbez, std::string* atnr, std::string* epnr, int16_t* match_count) {
    static const char kFunction[] = "datGetSgMember";
    for (std::string* out : {sgbez, atnr, epnr}) {
        if (out) out->clear();
    }
    if (match_count) *match_count = 0;
    dlResetError();
    const std::string given = hw_number ? *hw_number : "";
    uint32_t number = 0;
    if (datScanNumber(given.c_str(), &number) != 0) return Fail(4101, kFunction, 1, 1, -101, given.c_str());
    if (number == 0) return Fail(4102, kFunction, 1, 2, -102, given.c_str(), "hwnr.da2");
    const std::string path = datGetDataPath() + "hwnr.da2";
    FILE* f = recOpen(path.c_str(), 0);
    if (!f) return Fail(4002, kFunction, 1, 3, -2, path.c_str());
    HwMatch match;
    int16_t count = 0;
    bool hwnr_failed = false;
    while (recReadRecord(f, "") == 0) {
        uint32_t hwnr = 0, line_atnr = 0;
        if (ReadLong("HWNR", &hwnr) != 0) {
            hwnr_failed = true;
            break;
        }
        if (ReadLong("ATNR", &line_atnr) != 0) break;
        if (hwnr != number && line_atnr != number) continue;
        // The loop goes on after the wanted match so that count covers the later ones too. With
        // match_number 2 and three matching lines, the second is taken and count ends at 3.
        if (++count == match_number) TakeMatch(hwnr, line_atnr, number, &match);
    }
    const bool at_end = recAtEnd();
    if (match_count) *match_count = count;
    recClose(f);
    // The failures are told apart only when the wanted match is missing: an unreadable HWNR, a
    // read that stopped before the end, or a table without that many matches. Once a match is
    // taken, a later read failure does not undo it.
    if (!match.found) {
        if (hwnr_failed) return Fail(4004, kFunction, 1, 4, -4, path.c_str());
        if (!at_end) return Fail(4100, kFunction, 1, 5, -100, path.c_str());
        return Fail(4102, kFunction, 1, 6, -102, given.c_str(), path.c_str());
    }
    if (atnr) datPrintNumber(match.atnr, atnr);
    if (epnr) datPrintNumber(match.epnr, epnr);
    // hw_number is input and output: a number that matched on ATNR comes back in the padded form,
    // one that matched on HWNR stays as the caller wrote it.
    if (match.on_atnr && hw_number) datPrintNumber(match.atnr, hw_number);
    if (sgbez) *sgbez = match.sgbez;
    SgMember scratch = 0;
    // The result of the second step is the result of the call, so the texts and the count are
    // already filled when the name has no ME line.
    return datGetSgMemberFromSgName(conf_file, match.sgbez.c_str(), member ? member : &scratch);
}

// ---------------------------------------------------------------- assembly numbers

int16_t datPruefeZusbVersion(FILE* table) {
    static const char kFunction[] = "datPruefeZusbVersion";
    // INIT and VER are optional here. Each is tried in turn, and when it is missing the file goes
    // back to the remembered position so that no data record is lost; the reset keeps the failed
    // try from counting as an error later.
    long position = recFtell(table);
    if (recReadRecord(table, "INIT") != 0) {
        recFseek(table, position, SEEK_SET);
        dlResetError();
    }
    position = recFtell(table);
    if (recReadRecord(table, "VER") != 0) {
        recFseek(table, position, SEEK_SET);
        dlResetError();
        // A table without a VER record is accepted.
        return 0;
    }
    std::string kfname;
    if (ReadText("KFNAME", kTextMax, &kfname) != 0) return Fail(4004, kFunction, 45, 1, -104);
    // Compares the names as text, character by character: \"kf08\" in the table against \"kf07\"
    // configured gives -104, the reverse gives 0. The configured name comes from
    // datSetConfFileName, not from the caller's conf_file.
    return BaseName(kfname) > BaseName(datGetConfFileName()) ? -104 : 0;
}

namespace {

// Reads the fields of the found assembly-number line into out. 0 or -1.
int ReadZbFields(bool direct, bool index_flag, DatZbZeile* out) {
    uint32_t typnr = 0, hwnr = 0;
    // HWNR must be readable in both modes, but in direct mode it is not stored, and hwnr, pin and
    // anzsg of *out stay as they were.
    if (ReadLong("TYPNR", &typnr) || ReadLong("HWNR", &hwnr)) return -1;
    datPrintNumber(typnr, &out->typnr);
    out->index = 0;
    if (index_flag && ReadByte("INDEX", &out->index)) return -1;
    if (ReadText("SWNR", 9, &out->swnr) || ReadText("AM", 11, &out->am)) return -1;
    if (direct) return 0;
    if (ReadByte("PIN", &out->pin) || ReadByte("ANZSG", &out->anzsg)) return -1;
    datPrintNumber(hwnr, &out->hwnr);
    return 0;
}

}  // namespace

int16_t datZbNrZeileErmittelnD2(const char* conf_file, SgMember member, const char* zb_number,
                                DatZbZeile* out) {
    static const char kFunction[] = "datZbNrZeileErmittelnD2";
    // This also makes the member's line current; it supplies the table's path and tells whether
    // the lines carry an index.
    if (int16_t r = confGetSgZeile(conf_file, member)) return r;
    const DatConfLine& line = State().line;
    uint32_t number = 0;
    if (datScanNumber(zb_number, &number) != 0) return Fail(4101, kFunction, 3, 1, -101, Text(zb_number));
    FILE* f = recOpen(line.zusbname.c_str(), 0);
    if (!f) return Fail(4002, kFunction, 3, 2, -2, line.zusbname.c_str());
    DatZbZeile scratch;
    if (!out) out = &scratch;
    const bool direct = datGetDirectFileMode() == 1;
    if (direct) {
        // On success the check leaves the file behind the version records, where the search for
        // the number starts.
        if (int16_t r = datPruefeZusbVersion(f)) {
            recClose(f);
            // The error code follows from the status: -104 gives 4000 + 104 = 4104.
            return Fail(4000 - r, kFunction, 3, 3, r, line.zusbname.c_str());
        }
    } else {
        std::string kfname;
        // Outside direct mode the VER record is required, and its file name goes to the caller,
        // cut to 12 characters. A failure here returns the record library's own status if it has
        // one.
        if (recReadRecord(f, "VER") != 0 || ReadText("KFNAME", kTextMax, &kfname) != 0) {
            const int16_t rc = dlGetErrorRc();
            recClose(f);
            return rc != 0 ? rc : -1;
        }
        out->kfname = kfname.substr(0, 12);
    }
    while (recReadRecord(f, "") == 0) {
        uint32_t zbnr = 0;
        if (ReadLong("ZBNR", &zbnr) != 0) break;
        if (zbnr != number) continue;
        const int r = ReadZbFields(direct, line.index_flag, out);
        recClose(f);
        return r == 0 ? 0 : Fail(4004, kFunction, 3, 6, -4, line.zusbname.c_str());
    }
    const bool at_end = recAtEnd();
    recClose(f);
    if (!at_end) return Fail(4100, kFunction, 3, 5, -100, line.zusbname.c_str());
    return Fail(4102, kFunction, 3, 4, -102, "", line.zusbname.c_str());
}

// ---------------------------------------------------------------- hardware history

namespace {

// One entry of a hardware-history record: the pair it matches, else a number for
// the local list. False when the local list would exceed its 199 numbers.
bool TakeHwhEntry(uint32_t number, uint8_t ix, uint32_t hw_number, uint8_t index, bool* matched,
                  std::vector<uint32_t>* local) {
    // The matching pair itself is not put on the list; only the other numbers of its record are.
    // Entries (100,1), (200,1), (300,2) asked for 200 with index 1 leave 100 and 300.
    if (number == hw_number && ix == index) {
        *matched = true;
        return true;
    }
    if (local->size() >= kHwhListMax) return false;
    local->push_back(number);
    return true;
}

}  // namespace

const std::vector<uint32_t>& datGetHwhNrList() {
    return State().hwh_list;
}

void datClearHwhNrList() {
    State().hwh_list.clear();
}

// Searches the history table of the current configuration line, so confGetSgZeile must have
// succeeded before. The numbers of the first record holding the pair are appended to the shared
// list, and *start and *count tell the caller which part is its own.
int16_t datGetHwhNrListe(const char* /*conf_file*/, uint32_t hw_number, uint8_t index, uint8_t* start,
                         uint8_t* count) {
    static const char kFunction[] = "datGetHwhNrListe";
    uint8_t scratch_start = 0, scratch_count = 0;
    if (!start) start = &scratch_start;
    if (!count) count = &scratch_count;
    *start = *count = 0;
    dlResetError();
    const std::string& path = State().line.hwhname;
    FILE* f = recOpen(path.c_str(), 0);
    if (!f) return Fail(4002, kFunction, 7, 1, -2, path.c_str());
    std::vector<uint32_t> local;
    while (recReadRecord(f, "") == 0) {
        uint32_t number = 0;
        uint8_t ix = 0, fg = 0;
        if (ReadLong("HWHNR1", &number) != 0) {
            recClose(f);
            return Fail(4004, kFunction, 7, 2, -4, path.c_str());
        }
        bool matched = false;
        // Each record starts afresh, since its numbers are wanted only if the pair turns up
        // somewhere in it, possibly in the last entry.
        local.clear();
        bool fits = ReadByte("IX1", &ix) == 0 && ReadByte("FG1", &fg) == 0 &&
                    TakeHwhEntry(number, ix, hw_number, index, &matched, &local);
        // The first entry has its own field names; the repeat count read after it says how many
        // further entries follow.
        const uint16_t repeat = fits ? recReadRepeatCount() : 0;
        for (uint16_t i = 0; fits && i < repeat; ++i) {
            fits = ReadLong("HWHNR2", &number) == 0 && ReadByte("IX2", &ix) == 0 &&
                   ReadByte("FG2", &fg) == 0 && TakeHwhEntry(number, ix, hw_number, index, &matched, &local);
        }
        // Tested before the size check, so that a stored read error goes to the end-of-table test
        // below and is not taken for a full list.
        if (dlGetErrorRc() != 0) break;
        // The shared list holds at most 199 numbers: with 150 present, 49 more fit and 50 give -1.
        // Nothing is appended in that case.
        if (!fits || (matched && State().hwh_list.size() + local.size() >= kHwhListMax + 1)) {
            recClose(f);
            return -1;
        }
        if (!matched) continue;
        // *start counts from 1 and must be taken before the insert: with three numbers present and
        // two added, it is 4 and *count is 2.
        std::vector<uint32_t>& list = State().hwh_list;
        *start = uint8_t(list.size() + 1);
        *count = uint8_t(local.size());
        list.insert(list.end(), local.begin(), local.end());
        recClose(f);
        return 0;
    }
    const bool at_end = recAtEnd();
    recClose(f);
    // A pair that no record holds is no error: the result is 0 with *start and *count both 0.
    return at_end ? 0 : Fail(4100, kFunction, 7, 3, -100, path.c_str());
}

// ---------------------------------------------------------------- measures

int16_t datMassnahmeErmittelnD2(int16_t occurrence, const char* old_zb, std::string* new_zb,
                                std::string* swnr, std::string* am, uint8_t* mnr) {
    static const char kFunction[] = "datMassnahmeErmittelnD2";
    std::string scratch_new, scratch_sw, scratch_am;
    uint8_t scratch_mnr = 0;
    if (!new_zb) new_zb = &scratch_new;
    if (!swnr) swnr = &scratch_sw;
    if (!am) am = &scratch_am;
    if (!mnr) mnr = &scratch_mnr;
    new_zb->clear();
    swnr->clear();
    am->clear();
    *mnr = 0;
    FILE* f = recOpen("npv.dat", 0);
    if (!f) return Fail(4002, kFunction, 6, 1, -2, "npv.dat");
    uint32_t number = 0;
    if (datScanNumber(old_zb, &number) != 0) {
        recClose(f);
        return Fail(4101, kFunction, 6, 2, -101, Text(old_zb));
    }
    // Starts as true only to let the first pass run. Each pass goes on from where the last one
    // stopped, so occurrence 2 steps over the first match; a pass without a match ends the loop.
    bool found = occurrence > 0, unreadable = false;
    dlResetError();
    for (int16_t pass = 0; found && pass < occurrence; ++pass) {
        found = false;
        uint32_t zbanr = 0;
        while (!found && !unreadable && recReadRecord(f, "") == 0) {
            unreadable = ReadLong("ZBANR", &zbanr) != 0;
            found = !unreadable && zbanr == number;
        }
    }
    // A record read failing before the table's end is no missing measure.
    if (!found && !unreadable && !recAtEnd()) {
        recClose(f);
        return Fail(4100, kFunction, 6, 3, -100, "npv.dat");
    }
    uint32_t zbnnr = 0;
    // Reads from the record at which the last pass stopped. A field that cannot be read gives the
    // same result 1 as a missing measure, and new_zb then stays empty.
    found = found && ReadLong("ZBNNR", &zbnnr) == 0 && ReadText("SWNR", 9, swnr) == 0 &&
            ReadText("AM", 11, am) == 0 && ReadByte("MNR", mnr) == 0;
    recClose(f);
    if (!found) return 1;
    datPrintNumber(zbnnr, new_zb);
    // A software number of nine X is told apart by result 2; any other gives 3. Both mean that the
    // outputs are filled.
    return *swnr == "XXXXXXXXX" ? 2 : 3;
}

// ---------------------------------------------------------------- data-set file names

int16_t datGetDsFileName(const char* sw_number, std::string* name, std::string* directory) {
    const std::string sw = Text(sw_number);
    // Seven characters go before the dot and two behind it, so nine are needed; further ones are
    // ignored. With DATKENN 'A', \"1234567BC\" gives \"A1234567.0BC\".
    if (sw.size() < 9) return -1;
    const DatConfLine& line = State().line;
    if (name) *name = std::string(1, line.datkenn) + sw.substr(0, 7) + ".0" + sw.substr(7, 2);
    if (directory) *directory = line.datdir;
    return 0;
}

int16_t datGetPrgDsFileName(const char* base, char kind, std::string* name, std::string* dir_index) {
    const std::string text = Text(base);
    // A row without an index character gives kind '\0': refused, since the
    // name would carry a NUL byte that no file name can hold.
    if (text.size() < 7 || kind == '\0') return -1;
    // Only the first seven characters of base count: \"1234567\" with kind 'B' gives
    // \"1234567B.0PA\".
    if (name) *name = text.substr(0, 7) + kind + ".0PA";
    // Built from the ECU name of the current configuration line, so confGetSgZeile must have run
    // for the same member.
    if (dir_index) *dir_index = State().line.sgbez + "P.DIR";
    return 0;
}
