// The coding-data handler's core (see cdh.h).
#include "coding/cdh/cdh.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "coding/base/cdhbuf.h"
#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/libvers.h"
#include "coding/base/recread.h"
#include "coding/base/sys_conf.h"
#include "coding/base/zcs_proc.h"
#include "coding/cdh/at_proc.h"
#include "coding/cdh/bau_conf.h"
#include "coding/cdh/cbd_proc.h"
#include "coding/cdh/cbd_read.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/cvt_proc.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/direktvar.h"
#include "coding/cdh/layout.h"
#include "coding/cdh/select.h"
#include "coding/cdh/sge_proc.h"
#include "coding/cdh/sgv_proc.h"
#include "coding/cdh/sw_array.h"
#include "coding/cdh/zst_proc.h"
#include "platform/text.h"

namespace {

const char kModule[] = "CDH";

// This lives outside HandlerState, so CDHResetAllData calls the hook but leaves it installed for
// the next reset.
CDHResetHook g_reset_hook = nullptr;

// "@(#)" is the marker the Unix "what" tool searches for in a binary; the pieces after it form the
// version text. CDHGetLibVersion passes the whole record to GetLibVers.
const LibVersRecord kCdhVersion = {{"@(#)", "CDH-LIB", " V", "3.2.0", "", "", ""}};

constexpr size_t kMaxFileName = 32;  // CBD, SGBD and CABD names
// A longer ECU name is refused by CDHSetSgName, whereas file names over kMaxFileName are
// shortened.
constexpr size_t kMaxEcuName = 23;

const char kCodierIndex[] = "CODIERINDEX";
const char kHardwareNummer[] = "HARDWARE_NUMMER";
const char kSoftwareNummer[] = "SOFTWARE_NUMMER";
// This is the name of a check on a pair of values, not of a stored list: FindList does not find
// it, and CheckNumbers reads the hardware and software lists instead.
const char kHwSwNummer[] = "HARDWARE_SOFTWARE_NUMMER";

// The keyword tables the handler loads, in the table directory.
const char kFswTable[] = "SWTFSW.DAT";
const char kPswTable[] = "SWTPSW.DAT";

// An ident list of the current CBD: comma-separated values and their count.
struct IdentList {
    const char* name;
    std::string text;
    // The caller supplies the count apart from the text and nothing compares the two, so it can
    // exceed the number of elements. CDHGetInfo reports that case as step 3.
    int count = 0;
};

// The handler's state: the current ECU and its file names, the current CBD's
// ident lists, the ident last checked and the saved FSW/PSW lists.
struct HandlerState {
    std::string ecu_name;
    int ecu_index = 0;
    std::string cbd_name, sgbd_name, cabd_name;
    IdentList lists[3] = {{kCodierIndex, "", 0}, {kHardwareNummer, "", 0}, {kSoftwareNummer, "", 0}};
    // A plain pointer is enough here because it is set to string constants with static lifetime;
    // pointing it at a caller's text would leave it dangling.
    const char* act_ident_name = "";
    std::string act_value1, act_value2;
    // These two lists are kept apart so that CDHGetFswPswDataFromCbd, which uses tmp, does not
    // overwrite what a caller stored with CDHSaveFswPswList. Both start with kSwFswCount zeros.
    std::vector<uint16_t> saved = std::vector<uint16_t>(kSwFswCount);
    std::vector<uint16_t> tmp = std::vector<uint16_t>(kSwFswCount);
};

HandlerState g_cdh;
// This is kept out of HandlerState because the reset replaces that whole object and would set the
// mode back to 0.
int g_verification_mode = 0;

// Building a std::string from a null pointer is undefined, so optional texts pass through here
// first. The result is the caller's own pointer, not a copy.
const char* Safe(const char* text) {
    return text ? text : "";
}

// *err receives what CEMSetError1 returns. The void result lets the void operations write "return
// Fail(...)" to record and leave in one statement.
void Fail(int* err, int code, const char* function, int step, const char* text = nullptr) {
    *err = CEMSetError1(code, CEM_ERROR, kModule, function, step, text);
}

// This overload serves composed messages. A plain const char* picks the overload above, which
// passes a null text on as null, as when CDHGetInfo is given a null name.
void Fail(int* err, int code, const char* function, int step, const std::string& text) {
    Fail(err, code, function, step, text.c_str());
}

// At most 32 characters of the name, cut at its first ".".
std::string WithoutExtension(const char* name) {
    const std::string text = Safe(name);
    // Without a dot, find gives npos and the minimum becomes 32; a dot beyond position 32 has the
    // same effect. "ABC.PRG" becomes "ABC", and a name that begins with a dot becomes empty.
    return text.substr(0, std::min(text.find('.'), kMaxFileName));
}

// Lookup ignores letter case, while CDHSetIdentList wants the exact name. A null or unknown name
// gives null, which callers must check.
const IdentList* FindList(const char* name) {
    for (const IdentList& l : g_cdh.lists) {
        if (name && platform::EqualNoCase(l.name, name)) return &l;
    }
    return nullptr;
}

// Opens br_ref.dat and checks its two record types. Null with *err set on failure.
FILE* OpenBrRef(const char* function, int* err) {
    // On success the caller owns the open file and must close it with recClose; on failure nothing
    // stays open.
    const std::string path = coapiGetBrRefDatFileName();
    FILE* f = recOpen(path.c_str(), 0);
    if (!f) {
        Fail(err, kCoapiErrOpen, function, 2, path.c_str());
        return nullptr;
    }
    // Both record types are demanded of the file, although each caller reads just one of them:
    // BR_ZEILE for the GM lookup, BR_ERSATZ for the coding series.
    if (recGetRecIdByName("BR_ZEILE") == 0xFFFF || recGetRecIdByName("BR_ERSATZ") == 0xFFFF) {
        recClose(f);
        Fail(err, kCoapiErrRead, function, 3);
        return nullptr;
    }
    return f;
}

// Reads a text field of at most 4 characters; empty when it cannot be read.
std::string ReadSeriesField(const char* field) {
    char buf[5];
    return recReadStr(field, buf, sizeof buf) == 0 ? buf : "";
}

// The value of a hexadecimal digit, -1 for another character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void CDHSetResetHook(CDHResetHook hook) {
    g_reset_hook = hook;
}

void CDHResetAllData(int* error) {
    if (error) *error = 0;
    CDHSetReturnVal(0);
    // Assigning a fresh object empties the names, ident lists and last checked ident together and
    // sets both saved lists back to zeros. A field added to HandlerState is thereby reset without
    // further code.
    g_cdh = HandlerState{};
    CEMResetErrorList(3);
    // The hook runs when the handler's own state is already empty but the tables reset below are
    // not yet, so a hook must not expect a current ECU or CBD here.
    if (g_reset_hook) g_reset_hook();
    bauConfReset();
    sgeResetSgetData();
    InitVariableArrays();
    ResetSelectList();
    CDHResetNettoData();
    CBDResetWorkArea();
    CDHFreeAllData();
}

// This is shared by the reset and the library end, so it must leave the three stores in a state
// from which a new run can start.
void CDHFreeAllData() {
    CDHBinBufDeleteAll();
    CDHDeleteAllCabdPar();
    LayoutFreeVariables();
}

void CDHSetBaureihe(const char* series, int* err) {
    static const char kFn[] = "CDHSetBaureihe";
    *err = 0;
    const std::string name = series ? series : "";
    // The name is checked before it is used any further, since the configuration is later read by
    // it.
    if (!bauConfIsSeriesName(name)) return Fail(err, kCoapiErrFailed, kFn, 1, name.c_str());
    std::string coding;
    int inner = 0;
    CDHGetCodierBaureihe(name.c_str(), &coding, &inner);
    // The mapping's own code is replaced here: a br_ref.dat that does not open is recorded first
    // as 1020/2 by the mapping, and the caller then gets 1000/2.
    if (inner != 0) return Fail(err, kCoapiErrFailed, kFn, 2, name.c_str());
    if (coding.empty()) coding = name;
    // Two names are in play from here. If "AB1" maps to "AB2", the data paths are set up for
    // "AB2", while the configuration below is read for "AB1". Swapping them would mix up the two
    // series.
    if (sysConfInit(coding.c_str(), 0) != 0) return Fail(err, kCoapiErrFailed, kFn, 3, coding.c_str());
    if (bauConfReadConfig(name.c_str()) != 0) return Fail(err, kCoapiErrFailed, kFn, 4, coding.c_str());
}

void CDHGetBaureiheFromZcs(const char* gm, const char*, const char*, std::string* series, int* err) {
    static const char kFn[] = "CDHGetBaureiheFromZcs";
    *err = 0;
    series->clear();
    if (!gm || !*gm) return Fail(err, kCoapiErrZcsGm, kFn, 1);
    FILE* f = OpenBrRef(kFn, err);
    if (!f) return;
    // For another character the digit is -1, which no GMZEICHEN byte (0 to 255) equals, so such a
    // key runs through the records and ends as "no match", 1081/3.
    const int digit = HexDigit(gm[0]);
    // The loop stops at the first series found, not at the first matching digit: a matching record
    // whose BAUREIHE is empty or unreadable is passed over. A GM that begins with "A" looks for
    // the value 10.
    while (series->empty() && recReadRecord(f, "BR_ZEILE") == 0) {
        uint8_t sign = 0;
        if (recReadByte("GMZEICHEN", &sign) == 0 && sign == digit) *series = ReadSeriesField("BAUREIHE");
    }
    // A read that failed part way says nothing of the records behind it.
    const bool read_failed = series->empty() && !recAtEnd();
    recClose(f);
    if (read_failed) return Fail(err, kCoapiErrRead, kFn, 3);
    if (series->empty()) Fail(err, kCoapiErrZcsGm, kFn, 3, gm);
}

void CDHGetBaureihe(std::string* series, int* err) {
    *err = 0;
    *series = bauConfGetCurrentBaureihe().substr(0, 4);
    if (series->empty()) Fail(err, kCoapiErrFailed, "CDHGetBaureihe", 1);
}

void CDHGetCodierBaureihe(const char* series, std::string* coding_series, int* err) {
    static const char kFn[] = "CDHGetCodierBaureihe";
    *err = 0;
    // The output is preset to the series itself, so it holds that name when there is no
    // replacement and also after each failure below.
    const std::string name = series ? series : "";
    *coding_series = name;
    if (name.empty()) return Fail(err, kCoapiErrFailed, kFn, 1);
    FILE* f = OpenBrRef(kFn, err);
    if (!f) return;
    std::string replacement;
    while (replacement.empty() && recReadRecord(f, "BR_ERSATZ") == 0) {
        // The comparison is exact, including letter case. A match with an empty BR2 leaves the
        // replacement empty, and the search goes on.
        if (ReadSeriesField("BR1") == name) replacement = ReadSeriesField("BR2");
    }
    const bool read_failed = replacement.empty() && !recAtEnd();
    // The end of the file is queried above, before this close, because it describes the read that
    // has just stopped the loop.
    recClose(f);
    if (read_failed) return Fail(err, kCoapiErrRead, kFn, 3);
    // Having no replacement is the normal case of a series that is its own coding series, not an
    // error.
    if (replacement.empty()) return;
    // The coding series becomes a file name and profile keys.
    if (!bauConfIsSeriesName(replacement)) return Fail(err, kCoapiErrFailed, kFn, 4, replacement.c_str());
    *coding_series = replacement;
}

void CDHSetCbdName(const char* name) {
    // Unlike the SGBD and CABD names, this one keeps its extension, as GetNettoFromCbd and
    // GetLayoutFromCbd are given the name as stored.
    g_cdh.cbd_name = std::string(Safe(name)).substr(0, kMaxFileName);
}

const std::string& CDHCbdName() {
    return g_cdh.cbd_name;
}

void CDHSetIdentList(const char* name, const char* text, int count) {
    const std::string list = text ? text : "";
    for (IdentList& l : g_cdh.lists) {
        // The match is exact here; a name in other letter case is ignored without an error,
        // although CDHGetInfo would accept it.
        if (name && std::strcmp(l.name, name) == 0) {
            // The limit allows three characters an element, two for the value and one for its
            // comma, plus one more: a count of 2 keeps 7 characters. A negative count is taken as
            // 0 for the length, so the conversion to size_t cannot turn it into a huge number.
            l.text = list.substr(0, size_t(std::max(count, 0)) * 3 + 1);
            l.count = count;
        }
    }
}

void CDHGetInfo(const char* name, int index, std::string* text, int* count, int* err) {
    static const char kFn[] = "CDHGetInfo";
    *err = 0;
    text->clear();
    *count = 0;
    // The outputs were emptied above, so an unknown name leaves an empty text and a count of 0.
    const IdentList* list = FindList(name);
    if (!list) return Fail(err, kCoapiErrFailed, kFn, 1, name);
    *count = list->count;
    if (index == 0) {
        *text = list->text;
        return;
    }
    // With an empty list the count is 0, so asking for element 1 ends here. The identity checks
    // rely on this to notice a CBD without idents.
    if (index < 0 || index > list->count) return Fail(err, kCoapiErrFailed, kFn, 2, name);
    size_t from = 0;
    // This skips index - 1 commas. For "01,02,03" and index 2, from becomes 3, the next comma is
    // at 5, and two characters, "02", are taken. For index 3 no comma follows; npos minus from is
    // still larger than the rest, so substr runs to the end and gives "03".
    for (int i = 1; i < index; ++i) {
        const size_t comma = list->text.find(',', from);
        if (comma == std::string::npos) return Fail(err, kCoapiErrFailed, kFn, 3, name);
        from = comma + 1;
    }
    *text = list->text.substr(from, list->text.find(',', from) - from);
}

namespace {

// Builds the net-data table from the current CBD in the mode.
void NettoFromCbd(int mode, const char* function, int* err) {
    *err = 0;
    // The table is emptied before the build, so no entries of an earlier CBD or mode can mix with
    // the new ones.
    CDHResetNettoData();
    if (GetNettoFromCbd(g_cdh.cbd_name.c_str(), "DUMMY.000", mode) != 0)
        Fail(err, kCoapiErrCbd, function, 1, g_cdh.cbd_name);
}

}  // namespace

void CDHGetNettoDataFromCbd(int* err) {
    NettoFromCbd(0, "CDHGetNettoDataFromCbd", err);
}

void CDHGetNettoMaskFromCbd(int* err) {
    NettoFromCbd(CBD_MODE_MANUFACTURER | CBD_MODE_MASK, "CDHGetNettoMaskFromCbd", err);
}

namespace {

// The FSW/PSW array from the net data through the current CBD in the mode,
// and the listing when a file is named.
void FswPswFromNetto(const char* file, int mode, const char* function, int* err) {
    *err = 0;
    // The walk reads the job data from the current position, so a second call without this rewind
    // would begin where the last one stopped.
    CDHResetApiJobData();
    if (GetLayoutFromCbd(g_cdh.cbd_name.c_str(), mode) != 0)
        Fail(err, kCoapiErrCbd, function, 1, g_cdh.cbd_name);
    else if (file && *file && WriteFswPswToFile(file) != 0)
        Fail(err, kCoapiErrCbd, function, 2, file);
    // The branches above record their error without returning, so that this release is reached
    // after success and after both failures. An early return there would leave the variable table
    // allocated.
    LayoutFreeVariables();
}

}  // namespace

void CDHGetFswPswFromNettoData(const char* file, int* err) {
    FswPswFromNetto(file, 0, "CDHGetFswPswFromNettoData", err);
}

void CDHGetAllFswPswFromCbd(const char* file, int flags, int* err) {
    // The bit is added to the caller's flags rather than replacing them, so a request for
    // manufacturer groups in bit 0 survives.
    FswPswFromNetto(file, flags | LAYOUT_MODE_ALL, "CDHGetAllFswPswFromCbd", err);
}

// --- The chain from the ZCS key -------------------------------------------------

namespace {

// One part of the key with its check character: its name, its length with the
// name, and its code.
struct KeyPart {
    // The name is put in front of the part before the check, so it belongs to the checked text.
    const char* name;
    // The added 3 stands for the two characters of the name and the one check character.
    uint16_t length;
    int code;
};

const KeyPart kKeyParts[3] = {
    {.name = "C1", .length = ZCS_GM_LEN + 3, .code = kCoapiErrZcsGm},
    {.name = "C2", .length = ZCS_SA_LEN + 3, .code = kCoapiErrZcsSa},
    {.name = "C3", .length = ZCS_VN_LEN + 3, .code = kCoapiErrZcsVn},
};

// Any kind other than DEF_FSW loads the PSW table. The result is 0 on success.
int LoadKeywordTable(int kind) {
    return DefFileLoadIfChanged(kind == DEF_FSW ? kFswTable : kPswTable, kind);
}

}  // namespace

void CDHGetFswPswFromZcs(const char* gm, const char* sa, const char* vn, int* err) {
    static const char kFn[] = "CDHGetFswPswFromZcs";
    // The reset also drops the current ECU, the ident lists, the selection and the saved lists, so
    // whatever a run needs of these must be set after this call, not before it.
    CDHResetAllData(err);
    if (*err != 0) return;
    const std::string parts[3] = {Safe(gm), Safe(sa), Safe(vn)};
    for (int i = 0; i < 3; ++i) {
        // For the first part the checked text is "C1" followed by GM. The loop index picks name,
        // length and error code from the same row, and the step is the index plus 1.
        const std::string key = kKeyParts[i].name + parts[i];
        if (ValidateZcsKey(key.c_str(), kKeyParts[i].length) != 0)
            return Fail(err, kKeyParts[i].code, kFn, i + 1, parts[i]);
    }
    std::string series;
    int inner = 0;
    CDHGetBaureiheFromZcs(parts[0].c_str(), parts[1].c_str(), parts[2].c_str(), &series, &inner);
    if (inner != 0) return Fail(err, inner, kFn, 9);
    // The series must be current before the steps below, because they work with that series' data
    // files.
    CDHSetBaureihe(series.c_str(), &inner);
    if (inner != 0) return Fail(err, inner, kFn, 10);
    if (ConvertZcs(parts[0].c_str(), parts[1].c_str(), parts[2].c_str()) != 0)
        return Fail(err, kCoapiErrZcs, kFn, 4, parts[0] + " " + parts[1] + " " + parts[2]);
    // The order is fixed: the stored key yields the ASW bits, and the ASW bits yield the FSW/PSW
    // array in the next step.
    if (zstGetAswFromZcs() != 0) return Fail(err, kCoapiErrZst, kFn, 5);
    if (cvtGetFswPswFromAsw(0) != 0) return Fail(err, kCoapiErrCvt, kFn, 6);
    // The keyword tables do not take part in filling the array, so they come last. If one of these
    // loads fails, the array is already filled.
    if (LoadKeywordTable(DEF_FSW) != 0) return Fail(err, kCoapiErrKeywordFile, kFn, 7);
    if (LoadKeywordTable(DEF_PSW) != 0) return Fail(err, kCoapiErrKeywordFile, kFn, 8);
}

void CDHGetFswPswFromCvt(int* err) {
    *err = 0;
    // This repeats just the last derivation of the chain, without a reset, so the ASW bits must
    // already be set, and the selection and the current ECU stay.
    if (cvtGetFswPswFromAsw(0) != 0) Fail(err, kCoapiErrCvt, "CDHGetFswPswFromCvt", 1);
}

// --- System data ------------------------------------------------------------------

void CDHSetSystemData(const char* name, const char* value, int* err) {
    *err = 0;
    if (SetVariableFswValue(Safe(name), Safe(value)) == 0) return;
    // Entries the failed call may have recorded are dropped first, together with older ones, so
    // the list then holds the single entry made below.
    CEMResetErrorList(4);
    Fail(err, kCoapiErrFailed, "CDHSetSystemData", 1, std::string(Safe(name)) + ", " + Safe(value));
}

void CDHGetSystemData(const char* name, std::string* value, int* err) {
    *err = 0;
    value->clear();
    if (GetVariableFswValue(Safe(name), value) == 0) return;
    CEMResetErrorList(5);
    Fail(err, kCoapiErrFailed, "CDHGetSystemData", 1, std::string(Safe(name)) + ", " + *value);
}

// --- The current ECU ---------------------------------------------------------------

namespace {

// Looks the ECU's line up (it becomes the current line) and checks that the
// line has a valid SGET entry. The line, or -1 with 1000/1 or 1100/2 recorded.
int FindEcuLine(const char* function, const std::string& ecu, int* err) {
    int line = -1;
    // A negative result means that no line exists; the line number itself comes back through the
    // pointer.
    if (sgeGetSgLineIndex(ecu.c_str(), &line) < 0) {
        Fail(err, kCoapiErrFailed, function, 1, ecu);
        return -1;
    }
    // The line is stored before its entry is checked, so it has already changed when 1100/2 is
    // reported. The current ECU's name is not touched here, which lets CDHGetVmGerName look up
    // another ECU.
    g_cdh.ecu_index = line;
    if (sgeGetSlotByLine(line) < 0) {
        Fail(err, kCoapiErrNoValidEcu, function, 2, ecu);
        return -1;
    }
    return line;
}

// The names an ECU's SGET entry gives: the SGET file kind, the setter and the
// step and text of its failure.
struct EcuFile {
    int kind;
    // Each name passes through its public setter, so it gets the same cutting as a name set by
    // hand: CBD with its extension, the other two without.
    void (*set)(const char*);
    int step;
    const char* what;
};

// The rows are worked in this order and the first failure stops, so a missing SGBD name leaves the
// new CBD name beside the former SGBD and CABD names. Kind 1, the VM file, is not set here;
// CDHGetVmGerName asks for it.
const EcuFile kEcuFiles[] = {
    {.kind = 2, .set = CDHSetCbdName, .step = 3, .what = "CBD"},
    {.kind = 3, .set = CDHSetSgbdName, .step = 4, .what = "SGBD"},
    {.kind = 4, .set = CDHSetCabdName, .step = 5, .what = "CABD"},
};

void GetName(const std::string& name, const char* function, std::string* out, int* err) {
    *err = 0;
    *out = name;
    if (out->empty()) Fail(err, kCoapiErrFailed, function, 1);
}

}  // namespace

void CDHReadSget(std::string* names, int* err) {
    *err = 0;
    names->clear();
    sgeResetSgetData();
    // The names are collected after a successful read; on failure the output stays empty.
    if (sgeReadSget() != 0) return Fail(err, kCoapiErrSget, "CDHReadSget", 1);
    sgeGetValidUmrsgList(names);
}

void CDHSetSgName(const char* name, int* err) {
    static const char kFn[] = "CDHSetSgName";
    *err = 0;
    const std::string ecu = Safe(name);
    // The name is kept in a field of 23 characters: a longer one is no ECU.
    if (ecu.size() > kMaxEcuName) return Fail(err, kCoapiErrFailed, kFn, 1, ecu);
    // The name is stored before the lookup, so after a failure in FindEcuLine it is current while
    // the three file names are still the earlier ones. Callers must check *err before using those.
    g_cdh.ecu_name = ecu;
    const int line = FindEcuLine(kFn, ecu, err);
    if (line < 0) return;
    for (const EcuFile& f : kEcuFiles) {
        std::string file;
        if (sgeGetDateiName(line, f.kind, &file) != 0) return Fail(err, kCoapiErrSget, kFn, f.step, f.what);
        f.set(file.c_str());
    }
}

const std::string& CDHSgName() {
    return g_cdh.ecu_name;
}

const std::string& CDHSgbdName() {
    return g_cdh.sgbd_name;
}

void CDHGetSgbdName(std::string* name, int* err) {
    GetName(g_cdh.sgbd_name, "CDHGetSgbdName", name, err);
}

void CDHGetCabdName(std::string* name, int* err) {
    GetName(g_cdh.cabd_name, "CDHGetCabdName", name, err);
}

void CDHGetCbdName(std::string* name, int* err) {
    GetName(g_cdh.cbd_name, "CDHGetCbdName", name, err);
}

void CDHSetCabdName(const char* name) {
    g_cdh.cabd_name = WithoutExtension(name);
}

void CDHSetSgbdName(const char* name) {
    g_cdh.sgbd_name = WithoutExtension(name);
}

void CDHGetVmGerName(const char* ecu, std::string* vm_name, int* err) {
    static const char kFn[] = "CDHGetVmGerName";
    *err = 0;
    vm_name->clear();
    // The lookup moves the current line to the given ECU even though the current ECU's name stays.
    const int line = FindEcuLine(kFn, Safe(ecu), err);
    if (line < 0) return;
    if (sgeGetDateiName(line, 1, vm_name) != 0) Fail(err, kCoapiErrSget, kFn, 5, "VMG");
}

void CDHGetVmZcsProgName(const char* ecu, std::string* prog_name, int* err) {
    static const char kFn[] = "CDHGetVmZcsProgName";
    *err = 0;
    prog_name->clear();
    std::string name;
    int inner = 0;
    CDHGetVmGerName(ecu, &name, &inner);
    if (inner != 0) return Fail(err, kCoapiErrFailed, kFn, 1, Safe(ecu));
    // For example, "VABC.C01" becomes "IABC.C01"; its dot is at 4, so the first five characters
    // and "000" give "IABC.000".
    if (!name.empty()) name[0] = 'I';
    // The dot must be among positions 0 to 11. An empty name has none either and ends in step 2.
    const size_t dot = name.substr(0, 12).find('.');
    if (dot == std::string::npos) return Fail(err, kCoapiErrFailed, kFn, 2, name);
    *prog_name = name.substr(0, dot + 1) + "000";
}

int CDHIdReady() {
    std::string index;
    // A missing ECU or ident entry is a plain "not ready": it returns 0 and this function records
    // nothing, in contrast to the unusable index below.
    if (g_cdh.ecu_name.empty() || CheckSgIdInfo(g_cdh.ecu_name.c_str(), &index) != 1) return 0;
    int status = 0;
    // The index is stored only when it has text; status stays 0 otherwise, which is why the next
    // test asks for both conditions.
    if (!index.empty()) CDHSetCabdPar(kCodierIndex, index.c_str(), &status);
    if (index.empty() || status != 0) {
        const std::string symbol = CEMGetSymbolText(kCodierIndex, kCodierIndex);
        CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, "CDHIdReady", 1, symbol.c_str());
        return 0;
    }
    return 1;
}

int CDHCheckSgDisabled() {
    if (g_cdh.ecu_name.empty()) return 0;
    std::string ecu, index;
    // The first call starts the scan and later ones, with 0, continue it. A negative result ends
    // it; a result of 0 or more that is not 1 is skipped, so the loop relies on the table to
    // report its end.
    for (int first = 1;; first = 0) {
        const int found = GetNextDisabledSgIdInfo(first, &ecu, &index);
        if (found < 0) return 0;
        if (found == 1 && ecu == g_cdh.ecu_name) return 1;
    }
}

// --- Selection, PSW changes and the saved FSW/PSW array ----------------------------

namespace {

// SelectFsw and SelectGruppe have the same signature, so one helper serves keywords and groups and
// turns their status into 1000/1.
void Select(int (*select)(const char*, int), const char* function, const char* name, int on, int* err) {
    *err = 0;
    if (select(Safe(name), on) != 0) Fail(err, kCoapiErrFailed, function, 1, Safe(name));
}

// The list is emptied first, so single switches set earlier cannot survive a change of all.
// Switching everything off and then one entry on is how the functions for one FSW or group narrow
// the net data.
void SelectAll(int on) {
    ResetSelectList();
    SelectAlleSchluesselworte(on);
}

void SaveList(std::vector<uint16_t>* list, const char* function, int* err) {
    *err = 0;
    list->assign(kSwFswCount, 0);
    for (int fsw = 0; fsw < kSwFswCount; ++fsw) {
        // Each slot is read straight into the list. After a failure the list is incomplete and
        // should not be restored.
        if (GetParaSwFromArray(uint16_t(fsw), &(*list)[fsw]) != 0)
            return Fail(err, kCoapiErrFailed, function, 1);
    }
}

void RestoreList(const std::vector<uint16_t>& list, const char* function, int* err) {
    *err = 0;
    // Clearing comes first, so PSWs set since the save do not remain. A restore without an earlier
    // save therefore writes back the zeros the list began with.
    InitFktParaSwArray();
    for (int fsw = 0; fsw < kSwFswCount && fsw < int(list.size()); ++fsw) {
        // A failure stops here with the array cleared and partly refilled.
        if (PutFktParaSwToArray(uint16_t(fsw), list[fsw]) != 0)
            return Fail(err, kCoapiErrFailed, function, 1);
    }
}

}  // namespace

void CDHActivateFsw(const char* fsw, int* err) {
    Select(SelectFsw, "CDHActivateFsw", fsw, 1, err);
}

void CDHInactivateFsw(const char* fsw, int* err) {
    Select(SelectFsw, "CDHInactivateFsw", fsw, 0, err);
}

void CDHActivateGrp(const char* group, int* err) {
    Select(SelectGruppe, "CDHActivateGrp", group, 1, err);
}

void CDHInactivateGrp(const char* group, int* err) {
    Select(SelectGruppe, "CDHInactivateGrp", group, 0, err);
}

void CDHActivateAllFsw() {
    SelectAll(1);
}

void CDHInactivateAllFsw() {
    SelectAll(0);
}

void CDHChangePsw(const char* fsw, const char* psw, int* err) {
    static const char kFn[] = "CDHChangePsw";
    *err = 0;
    const std::string names = std::string(Safe(fsw)) + " " + Safe(psw);
    uint16_t fsw_id = 0, psw_id = 0, slot = 0;
    // Names can be turned into numbers only with a table loaded, so each load precedes its lookup.
    // Both numbers are known before the array is touched, which means that an unknown name changes
    // nothing.
    if (LoadKeywordTable(DEF_FSW) != 0) return Fail(err, kCoapiErrKeywordFile, kFn, 1, names);
    if (GetKeyId(Safe(fsw), &fsw_id, DEF_FSW) != 0) return Fail(err, kCoapiErrFailed, kFn, 2, names);
    if (LoadKeywordTable(DEF_PSW) != 0) return Fail(err, kCoapiErrKeywordFile, kFn, 3, names);
    if (GetKeyId(Safe(psw), &psw_id, DEF_PSW) != 0) return Fail(err, kCoapiErrFailed, kFn, 4, names);
    // An FSW without PSW does not belong to this vehicle's coding.
    if (GetParaSwFromArray(fsw_id, &slot) != 0 || slot == 0) return Fail(err, kCoapiErrFailed, kFn, 5, names);
    // The slot is read back after writing, and the change counts as done only if the array now
    // holds the new PSW.
    if (PutFktParaSwToArray(fsw_id, psw_id) != 0 || GetParaSwFromArray(fsw_id, &slot) != 0 || slot != psw_id)
        return Fail(err, kCoapiErrFailed, kFn, 6, names);
}

void CDHSaveFswPswList(int* err) {
    SaveList(&g_cdh.saved, "CDHSaveFswPswList", err);
}

void CDHRestoreFswPswList(int* err) {
    RestoreList(g_cdh.saved, "CDHRestoreFswPswList", err);
}

void CDHSaveTmpFswPswList(int* err) {
    SaveList(&g_cdh.tmp, "CDHSaveTmpFswPswList", err);
}

void CDHRestoreTmpFswPswList(int* err) {
    RestoreList(g_cdh.tmp, "CDHRestoreTmpFswPswList", err);
}

// --- Identity checks -------------------------------------------------------------------

namespace {

// How a check reports: its function name and whether its messages begin with
// the CABD and CBD names.
struct IdentCheck {
    const char* function;
    bool with_files;
};

// Pads an ident value of 1 or 2 characters to 2; false for another length.
bool PadIdent(const char* value, std::string* out) {
    // A null value counts as empty and is refused. On refusal the output is left alone, which is
    // the empty text CheckIdent has just put there.
    const std::string text = Safe(value);
    if (text.empty() || text.size() > 2) return false;
    *out = text.size() == 1 ? "0" + text : text;
    return true;
}

// Element i (from 1) of an ident list; false when it cannot be read.
bool ListElement(const char* list, int i, std::string* element) {
    int count = 0, err = 0;
    // A failure here is already recorded under CDHGetInfo; the caller then adds its own entry with
    // the step of the check.
    CDHGetInfo(list, i, element, &count, &err);
    return err == 0;
}

int ListCount(const char* list) {
    const IdentList* l = FindList(list);
    return l ? l->count : 0;
}

// "file: " in front of a message when the check names its files.
std::string FilePrefix(const IdentCheck& check, const std::string& file) {
    return check.with_files ? file + ": " : "";
}

// "<cbd>: <list> = <its text>".
std::string ListMessage(const IdentCheck& check, const char* list) {
    const IdentList* l = FindList(list);
    return FilePrefix(check, g_cdh.cbd_name) + list + " = " + (l ? l->text : "");
}

void CheckCodingIndex(const IdentCheck& check, const std::string& ident, int* err) {
    g_cdh.act_ident_name = kCodierIndex;
    const int count = ListCount(kCodierIndex);
    // The first element is read even from an empty list: its failure tells
    // that the CBD gave none.
    for (int i = 1; i == 1 || i <= count; ++i) {
        std::string element;
        if (!ListElement(kCodierIndex, i, &element))
            return Fail(err, kCoapiErrFailed, check.function, 2, ident);
        // Only the value to be checked is padded, not the list element: "a" becomes "0a" and
        // matches "0A", but an element "A" would not match.
        if (platform::EqualNoCase(element, g_cdh.act_value1)) return;
    }
    // With the CABD name "X" and the value "0A" this reads "X: CODIERINDEX = 0Ah"; CDHSetIdValue
    // leaves "X: " out.
    const std::string value = FilePrefix(check, g_cdh.cabd_name) + ident + " = " + g_cdh.act_value1 + "h";
    const std::string list = ListMessage(check, kCodierIndex);
    *err =
        CEMSetError2(kCoapiErrZutNoMatch, CEM_ERROR, kModule, check.function, 3, value.c_str(), list.c_str());
}

void CheckNumbers(const IdentCheck& check, const std::string& ident, const char* value2, int* err) {
    g_cdh.act_ident_name = kHwSwNummer;
    // The second value is examined for this ident alone; a coding-index check ignores it, whatever
    // it holds.
    if (!PadIdent(value2, &g_cdh.act_value2)) return Fail(err, kCoapiErrFailed, check.function, 4, ident);
    // The hardware list sets the number of rounds. If the software list is shorter and no earlier
    // pair matched, reading its missing element ends in step 5 rather than in "no match".
    const int count = ListCount(kHardwareNummer);
    for (int i = 1; i == 1 || i <= count; ++i) {
        std::string hardware, software;
        if (!ListElement(kHardwareNummer, i, &hardware) || !ListElement(kSoftwareNummer, i, &software))
            return Fail(err, kCoapiErrFailed, check.function, 5, ident);
        // Both numbers must match at the same position. With hardware "01,02" and software
        // "10,20", the pair 02 and 20 passes, while 01 and 20 fails although each number is
        // listed.
        if (platform::EqualNoCase(hardware, g_cdh.act_value1) &&
            platform::EqualNoCase(software, g_cdh.act_value2))
            return;
    }
    const std::string values =
        FilePrefix(check, g_cdh.cabd_name) + ident + " = " + g_cdh.act_value1 + "h " + g_cdh.act_value2 + "h";
    const std::string hardware = ListMessage(check, kHardwareNummer);
    const std::string software = ListMessage(check, kSoftwareNummer);
    *err = CEMSetError3(kCoapiErrZutNoMatch, CEM_ERROR, kModule, check.function, 6, values.c_str(),
                        hardware.c_str(), software.c_str());
}

void CheckIdent(const IdentCheck& check, const char* name, const char* value1, const char* value2, int* err) {
    *err = 0;
    // The last ident is cleared before anything can fail, so CDHGetActIdent does not return values
    // of an earlier check.
    g_cdh.act_ident_name = "";
    g_cdh.act_value1.clear();
    g_cdh.act_value2.clear();
    const std::string ident = Safe(name);
    // Value 1 is tested before the name, so a bad value gives step 1 even with an unknown name. In
    // that case, and in step 7, the kept ident name stays empty and CDHGetActIdent reports 1000/1.
    if (!PadIdent(value1, &g_cdh.act_value1)) return Fail(err, kCoapiErrFailed, check.function, 1, ident);
    if (platform::EqualNoCase(ident, kCodierIndex)) return CheckCodingIndex(check, ident, err);
    if (platform::EqualNoCase(ident, kHwSwNummer)) return CheckNumbers(check, ident, value2, err);
    Fail(err, kCoapiErrFailed, check.function, 7, ident);
}

}  // namespace

void CDHCheckIdent(const char* name, const char* value1, const char* value2, int* err) {
    CheckIdent({"CDHCheckIdent", true}, name, value1, value2, err);
}

void CDHSetIdValue(const char* name, const char* value1, const char* value2, int* err) {
    CheckIdent({"CDHSetIdValue", false}, name, value1, value2, err);
}

void CDHCheckIdent2(const char* name, int value, int* err) {
    static const char kFn[] = "CDHCheckIdent2";
    *err = 0;
    const std::string ident = Safe(name);
    if (!platform::EqualNoCase(ident, kCodierIndex)) return Fail(err, kCoapiErrFailed, kFn, 7, ident);
    // The name is kept before the list is read, so it is known after a step 2 failure too; the two
    // values are then still those of the previous check.
    g_cdh.act_ident_name = kCodierIndex;
    std::string first;
    if (!ListElement(kCodierIndex, 1, &first)) return Fail(err, kCoapiErrFailed, kFn, 2, ident);
    char hex[16];
    // 10 gives "0A" and 255 gives "FF". 256 gives "100", which is too long for an ident, so the
    // check below fails with step 1 under the name "CDHCheckIdent". A negative number gives eight
    // digits and still fits the buffer.
    std::snprintf(hex, sizeof hex, "%02X", unsigned(value));
    // The first list element is passed as value 2 merely to fill the place; the coding-index check
    // does not look at it.
    CDHCheckIdent(name, hex, first.c_str(), err);
}

void CDHGetActIdent(std::string* name, std::string* value1, std::string* value2, int* err) {
    *err = 0;
    *name = g_cdh.act_ident_name;
    *value1 = g_cdh.act_value1;
    // Only this output may be null; the other two are written unconditionally.
    if (value2) *value2 = g_cdh.act_value2;
    if (name->empty()) Fail(err, kCoapiErrFailed, "CDHGetActIdent", 1);
}

// --- Net data of one FSW or group ---------------------------------------------------

void CDHGetFswDataFromCbd(const char* fsw, int* err) {
    static const char kFn[] = "CDHGetFswDataFromCbd";
    *err = 0;
    int inner = 0;
    // Everything is switched off first, so that the build covers this FSW alone. The earlier
    // selection is not brought back afterwards.
    CDHInactivateAllFsw();
    CDHActivateFsw(fsw, &inner);
    if (inner != 0) return Fail(err, inner, kFn, 1, Safe(fsw));
    CDHGetNettoDataFromCbd(&inner);
    if (inner != 0) Fail(err, inner, kFn, 2, Safe(fsw));
}

void CDHGetFswPswDataFromCbd(const char* fsw, const char* psw, int* err) {
    static const char kFn[] = "CDHGetFswPswDataFromCbd";
    *err = 0;
    int inner = 0;
    // The build uses the PSWs in the array, so the wanted PSW has to be placed there for its
    // duration; this copy allows the original to be put back.
    CDHSaveTmpFswPswList(&inner);
    if (inner != 0) return Fail(err, inner, kFn, 1);
    CDHInactivateAllFsw();
    CDHActivateFsw(fsw, &inner);
    if (inner != 0) return Fail(err, inner, kFn, 2);
    CDHChangePsw(fsw, psw, &inner);
    // The build runs only if the PSW was changed, and both failures share step 3; the code passed
    // on tells which of the two failed.
    if (inner == 0) CDHGetNettoDataFromCbd(&inner);
    if (inner != 0) return Fail(err, inner, kFn, 3);
    // This line is reached only after a successful build. A caller that gets an error from steps 2
    // or 3 can still call CDHRestoreTmpFswPswList itself, as the copy is complete by then.
    CDHRestoreTmpFswPswList(&inner);
    if (inner != 0) Fail(err, inner, kFn, 4);
}

void CDHGetGrpDataFromCbd(const char* group, int* err) {
    static const char kFn[] = "CDHGetGrpDataFromCbd";
    *err = 0;
    int inner = 0;
    // The group is built with the PSWs already in the array; unlike the function above, this one
    // changes none and needs no saved copy.
    CDHInactivateAllFsw();
    CDHActivateGrp(group, &inner);
    if (inner != 0) return Fail(err, inner, kFn, 1);
    CDHGetNettoDataFromCbd(&inner);
    if (inner != 0) Fail(err, inner, kFn, 2);
}

// --- Vehicle order -------------------------------------------------------------------

void CDHGetFaVersion(std::string* version, int* err) {
    *err = 0;
    version->clear();
    if (GetFaVersion(version) != 0) Fail(err, kCoapiErrFailed, "CDHGetFaVersion", 1);
}

int CDHGetAnzahlFaElemente() {
    // A negative count would mislead callers that loop up to it, so it is reported as 0.
    return std::max(getFaElementCount(), 0);
}

void CDHGetFaElement(const char* kind, int first, std::string* element) {
    element->clear();
    getFaElement(Safe(kind), first, element);
}

// --- Library --------------------------------------------------------------------------

const char* CDHGetLibVersion() {
    return GetLibVers(kCdhVersion);
}

void CDHSetVerificationMode(int mode) {
    // A mode outside 0 to 3 leaves the former one in force without recording an error; a caller
    // can find out by reading the mode back.
    if (mode >= 0 && mode <= 3) g_verification_mode = mode;
}

int CDHGetVerificationMode() {
    return g_verification_mode;
}
