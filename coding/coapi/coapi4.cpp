// The coding API core's vehicle order (also read from and written to an ECU)
// and the coding keyword files of a series.
#include "coding/coapi/coapi4.h"

#include <cstdio>

#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/cdh/at_proc.h"
#include "coding/cdh/bau_conf.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/direktvar.h"
#include "coding/cdh/select.h"
#include "coding/cdh/sgv_proc.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapipfd.h"
#include "platform/path.h"

namespace {

const char kModule[] = "COAPI4";
const char kDataKey[] = "QXX_PFAD_DATEN";
const int kNotValid = 114;  // the handler's code of an element the AT file does not know
const size_t kFaTraceChunk = 80;

// The keyword files: the name's stem, the table kind and the step of a failure.
struct SwtFile {
    const char* stem;
    int kind;
    int step;
};

const SwtFile kSwtFiles[] = {
    {.stem = "swtasw", .kind = DEF_ASW, .step = 2},
    {.stem = "swtfsw", .kind = DEF_FSW, .step = 3},
    {.stem = "swtpsw", .kind = DEF_PSW, .step = 4},
};

// Resolves a list file below QXX_PFAD_DATEN and reads it: 1000 at
// resolve_step, 1040 at read_step (reported under coapiReadSwtFiles).
int ReadListFile(const char* name, int (*reader)(const char*), int resolve_step, int read_step) {
    // Both list files report under the public function's name because this helper serves only
    // coapiReadSwtFiles; the step pair tells which file failed and whether resolving or reading
    // went wrong.
    static const char kFunction[] = "coapiReadSwtFiles";
    std::string path;
    if (coapiGetAbsPathInfo(kDataKey, name, &path) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, resolve_step, name);
    if (reader(path.c_str()) != 0)
        return CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, read_step, path.c_str());
    return 0;
}

// Writes the order's elements into fa.trc beside the ASW trace file: whenever
// the collected text has reached 80 characters before the next element, it is
// written out. Nothing when the trace file has no directory.
void WriteFaTrace() {
    int on = 0;
    std::string path;
    // The on value is fetched but not looked at, so fa.trc is written even while the ASW trace is
    // switched off; only the path matters.
    if (coapiGetTrace(0, &on, &path) != 0) return;
    const size_t slash = path.find_last_of('\\');
    if (path.empty() || slash == std::string::npos) return;
    // Keeps everything up to and including the last backslash: with the ASW trace at
    // "C:\trace\asw.trc" the elements go to "C:\trace\fa.trc".
    FILE* f = platform::PathFopen(path.substr(0, slash + 1) + "fa.trc", "wb");
    if (!f) return;  // the order is set; its trace is an aid only
    std::string text, element;
    // Passing first as 1 and then 0 restarts the handler's element walk, the same one
    // coapiGetFaElement uses, so a caller's walk does not carry on across coapiSetAuftrag. An
    // empty element ends the loop even though the code is still 0.
    for (int first = 1; getFaElement("", first, &element) == 0 && !element.empty(); first = 0) {
        // The size is tested before the next element is added, so 80 is a threshold and not an
        // upper limit. With elements of 4 characters, 20 of them make 80 and are written when the
        // 21st arrives; a text of 78 grows to 82 first.
        if (text.size() >= kFaTraceChunk) {
            std::fwrite(text.data(), 1, text.size(), f);
            text.clear();
        }
        text += element;
    }
    // Writes what is left since the last chunk; without this the final elements, or the whole of a
    // short order, would be missing from the file.
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

const char kFaStream[] = "FA_STREAM";

// Turns null into an empty text, so that !*Text(p) tests for null and empty at once and a
// std::string can be built from the result.
const char* Text(const char* s) {
    return s ? s : "";
}

// Records code at step with "prefix" + name as its argument.
int Report(int code, const char* function, int step, const std::string& text) {
    std::string& arg = coapiState().err_text;
    arg = text;
    return CEMSetError1(code, CEM_ERROR, kModule, function, step, arg.c_str());
}

// Looks the ECU up in the family file and makes its SGBD current; the
// family-file step's report on failure.
int SelectEcu(const char* function, int step, const char* br, const char* sg, std::string* cabd) {
    std::string coding_br, sgbd;
    // The result is not tested here because both callers have already rejected an unknown series
    // under a step of their own. coding_br only serves the error text; the family-file lookup gets
    // br itself.
    checkBaureihe(br, &coding_br);
    if (coapiGetSgFamData(br, sg, cabd, &sgbd) != 0)
        return Report(kCoapiErrFailed, function, step, coding_br + ": " + Text(sg));
    CDHSetSgbdName(sgbd.c_str());
    return 0;
}

}  // namespace

// The steps depend on their order: setting the order makes its series current, and
// coapiReadSwtFiles takes the keyword-table index from that series. Nothing here takes the order
// back when step 2 or 3 fails, so a failure does not mean that the previous order is still in
// force.
int coapiSetAuftrag(const char* order) {
    static const char kFunction[] = "coapiSetAuftrag";
    if (setAuftrag(order ? order : "") != 0)
        return CEMSetError(kCoapiErrOrder, CEM_ERROR, kModule, kFunction, 1);
    if (coapiReadSwtFiles() != 0) return CEMSetError(kCoapiErrOrder, CEM_ERROR, kModule, kFunction, 2);
    // Code 114 is kept apart as 1180 so that the caller knows to ask coapiGetNotValidMark for the
    // element; another nonzero code, say 5, becomes 1181.
    if (const int rc = isAuftragValid(); rc != 0)
        return CEMSetError(rc == kNotValid ? kCoapiErrOrderElement : kCoapiErrOrder, CEM_ERROR, kModule,
                           kFunction, 3);
    WriteFaTrace();
    return 0;
}

int coapiGetAuftrag(std::string* order) {
    std::string scratch;
    std::string* out = order ? order : &scratch;
    out->clear();
    if (getAuftrag(out) != 0) return CEMSetError(kCoapiErrOrder, CEM_ERROR, kModule, "coapiGetAuftrag", 1);
    return 0;
}

// Both texts go to the handler as they come; null is not replaced by an empty text here, unlike in
// coapiSetAuftrag.
int coapiChangeAuftragElement(const char* element, const char* new_element, int kind) {
    if (changeAuftragElement(element, new_element, kind) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, "coapiChangeAuftragElement", 1);
    return 0;
}

// The handler's code is passed on without an error being recorded, so a caller that wants a report
// has to make it.
int coapiGetFaElement(const char* selector, int first, std::string* element) {
    std::string scratch;
    return getFaElement(selector ? selector : "", first, element ? element : &scratch);
}

int coapiGetNotValidMark(std::string* mark) {
    // The handler fills a local string, which is what keeps *mark untouched when there is no mark.
    // Its 0 means "none found" and is also the answer here; other codes become 1.
    std::string found;
    if (getNotValidMark(&found) == 0) return 0;
    if (mark) *mark = found;
    return 1;
}

int coapiGetAswFromAuftrag() {
    static const char kFunction[] = "coapiGetAswFromAuftrag";
    if (const int rc = getAswFromAuftrag(); rc != 0)
        return CEMSetError(rc == kNotValid ? kCoapiErrOrderElement : kCoapiErrOrder, CEM_ERROR, kModule,
                           kFunction, 1);
    // By this point the ASW bits are already derived, so a failure at step 2 concerns the trace
    // file alone.
    if (coapiTraceAsw("", 1) != 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    return 0;
}

int coapiReadSwtFiles() {
    static const char kFunction[] = "coapiReadSwtFiles";
    // The mark carries no series: while it is set, the call returns at once without comparing the
    // current index with the one that was read.
    if (coapiGetSwtRead()) return 0;
    // These stores are emptied before anything is loaded. Since the mark is set only at the very
    // end, a run that failed halfway passes through here again and does not build on its
    // leftovers.
    coapiClearSystemDataKeys();
    InitVariableArrays();
    ResetSelectList();
    const std::string index = coapiGetSwtIndex();
    if (index.empty()) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    for (const SwtFile& s : kSwtFiles) {
        // With the index "07" the loop reads swtasw07.dat, swtfsw07.dat and swtpsw07.dat in that
        // order and stops at the first failure, so an unreadable swtfsw07.dat gives step 3 and
        // swtpsw07.dat is not tried.
        const std::string name = s.stem + index + ".dat";
        if (LeseDefinitionsdatei(name.c_str(), s.kind) != 0)
            return CEMSetError1(kCoapiErrKeywordFile, CEM_ERROR, kModule, kFunction, s.step, name.c_str());
    }
    if (coapiGetVariableFlag() == 1) {
        if (int rc = ReadListFile("VARIABLE.ASC", ReadVariableListFile, 5, 6)) return rc;
    }
    if (int rc = ReadListFile("SELECT.ASC", ReadSelectListFile, 7, 8)) return rc;
    // Step numbers name the call that failed, not its place in the sequence: 12 runs before 9 and
    // 10.
    if (coapiSetRealCodierDatum() != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 12);
    if (coapiReadIniFile2() != 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 9);
    if (coapiTraceSystemData("", 1) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 10);
    // Must stay last; set any earlier, a later failure would leave the mark on and the next call
    // would skip the files.
    coapiSetSwtRead();
    return 0;
}

std::string coapiGetSwtIndex() {
    return bauConfGetSwtIndex();
}

int coapiSetVariableListMode(int mode) {
    // Takes effect at the next real read; while the keyword files are marked read, a new mode
    // changes nothing until the mark is cleared.
    coapiState().variable_list_mode = mode;
    return 0;
}

int coapiGetSwtRead() {
    return coapiState().swt_read;
}

void coapiSetSwtRead() {
    coapiState().swt_read = 1;
}

void coapiClearSwtRead() {
    coapiState().swt_read = 0;
}

// Only hands the order over as text and does not make it the current one; that takes a separate
// coapiSetAuftrag. The output is emptied before the first check, so a failure before the parameter
// is fetched leaves it empty.
int coapiReadAuftrag(const char* br, const char* sg, std::string* fa) {
    static const char kFunction[] = "coapiReadAuftrag";
    std::string scratch;
    std::string* out = fa ? fa : &scratch;
    out->clear();
    if (!*Text(sg)) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    std::string coding_br;
    // Checked separately so that an unknown series gives step 2 and an ECU missing from the family
    // file step 3; SelectEcu relies on this check.
    if (checkBaureihe(br, &coding_br) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, Text(br));
    std::string cabd;
    if (int r = SelectEcu(kFunction, 3, br, sg, &cabd)) return r;
    if (int r = coapiRunCabd("FA_READ", cabd.c_str(), 1)) return Report(r, kFunction, 4, "FA_READ: " + cabd);
    int status = 0;
    CDHCheckCabdPar(kFaStream, &status);
    // The value is fetched only when the check found the parameter. Both calls share status, so a
    // failure of either one ends at step 5.
    if (status == 0) CDHGetCabdPar(kFaStream, out, &status);
    if (status != 0) return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 5, kFaStream);
    return 0;
}

// The text is sent as given: it is tested for being empty, but not checked against the AT file
// here.
int coapiWriteAuftrag(const char* br, const char* sg, const char* fa) {
    static const char kFunction[] = "coapiWriteAuftrag";
    if (!*Text(fa)) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    if (!*Text(sg)) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    std::string coding_br;
    if (checkBaureihe(br, &coding_br) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3, Text(br));
    std::string cabd;
    if (int r = SelectEcu(kFunction, 4, br, sg, &cabd)) return r;
    int status = 0;
    // The parameter has to be in place before FA_WRITE runs, because the script takes the order
    // from it.
    CDHSetCabdPar(kFaStream, fa, &status);
    if (status != 0) return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 5, kFaStream);
    if (int r = coapiRunCabd("FA_WRITE", cabd.c_str(), 0))
        return Report(r, kFunction, 6, "FA_WRITE: " + cabd);
    return 0;
}

// --- The ECU ident table ------------------------------------------------------------

namespace {

const char kScanIds[] = "SCANIDS";
const char kSgIdInfo[] = "SgIdInfo";

// The scan log: created at the first ECU that did not answer, with the heading
// of a scan of all ECUs or of one.
class ScanLog {
  public:
    explicit ScanLog(bool single) : single_(single) {}
    ~ScanLog() { Close(); }
    // Writes the ECU's name. False when the log could not be created.
    bool Add(const std::string& sg) {
        // Opening at the first entry means that a scan in which every ECU answers creates no log
        // at all. The heading is written once, together with the opening.
        if (!f_) {
            f_ = platform::PathFopen(coapiGetScanLogName(), "wb");
            if (!f_) return false;
            Write(single_ ? "Nicht gefundenes Steuergeraet:\r\n\r\n"
                          : "Nicht gefundene Steuergeraete:\r\n\r\n");
        }
        Write(sg + (single_ ? "" : "\r\n"));
        return true;
    }
    void Close() {
        if (f_) std::fclose(f_);
        // Resetting the pointer lets Close run twice, as it does when coapiScanAllSg closes the
        // log and the destructor follows.
        f_ = nullptr;
    }

  private:
    void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), f_); }
    bool single_;
    FILE* f_ = nullptr;
};

// Reads the coding index of sg into the ident table; a failing read goes to the
// log. 0; the read's failure when the log cannot take it; 1000 step 4 (*refused
// set) when the table refuses the entry.
int ScanEcu(const std::string& coding_br, const std::string& sg, ScanLog* log, bool* refused) {
    std::string index;
    const int r =
        coapiReadCodierIndexFromSg(coding_br.c_str(), sg.c_str(), &index, nullptr, nullptr, nullptr, 1);
    // A logged ECU counts as handled, so 0 lets the scan go on to the next one. If the log cannot
    // be created, the read's own code goes back and ends the loop.
    if (r != 0) return log->Add(sg) ? 0 : r;
    if (PutSgIdInfo(sg.c_str(), index.c_str()) != 0) {
        *refused = true;
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, "coapiScanAllSg", 4, kSgIdInfo);
    }
    return 0;
}

}  // namespace

// Leaves the CI-read mark alone; callers set it after a successful scan.
int coapiScanAllSg(const char* sg, int* count) {
    static const char kFunction[] = "coapiScanAllSg";
    if (count) *count = 0;
    ResetSgIdInfo();
    std::string series, coding_br;
    if (coapiGetBaureihe(&series, &coding_br) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    int n = 0;
    if (coapiReadSget(coding_br.c_str(), &n) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3);
    // This is the length of the SGET list even when sg names a single ECU: with 12 ECUs in the
    // list and one named, *count is 12 while one is read. It is set before the scan, so it also
    // stands when the scan fails.
    if (count) *count = n;
    // Removed up front because the log is created only on a failure; otherwise the log of an
    // earlier scan would pass for the result of this one.
    platform::PathRemove(coapiGetScanLogName());
    const std::string one = Text(sg);
    ScanLog log(!one.empty());
    // names is a copy, so the loop is not disturbed if the SGET list in the shared state changes
    // during the reads.
    const std::vector<std::string> names = one.empty() ? coapiState().sget_sg.items : std::vector{one};
    bool refused = false;
    int r = 0;
    for (size_t i = 0; i < names.size() && r == 0; ++i)
        r = ScanEcu(coding_br, names[i], &log, &refused);
    log.Close();
    // A refused entry was already reported at step 4 by ScanEcu and is returned as it is. Any
    // other nonzero r is a read failure that could not be logged, and gets its report below.
    if (r == 0 || refused) return r;
    return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 6);
}

int coapiGetAswFromSgvt(const char* sg) {
    static const char kFunction[] = "coapiGetAswFromSgvt";
    if (!coapiGetCILesenErfolgt()) {
        // Scans every ECU even when sg names one, since the mark set afterwards stands for the
        // whole table.
        if (coapiScanAllSg("", nullptr) != 0)
            return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, kScanIds);
        coapiSetCILesenErfolgt();
    }
    if (GetAswFromSgvtAll(Text(sg)) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3);
    if (coapiTraceAsw("", 1) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 4, "Trace-Asw");
    return 0;
}

int coapiCheckIdFromSgvt(const char* sg) {
    static const char kFunction[] = "coapiCheckIdFromSgvt";
    std::string index;
    if (!*Text(sg) || CheckSgIdInfo(sg, &index) == 1) return 0;
    std::string series, coding_br;
    if (coapiGetBaureihe(&series, &coding_br) != 0) {
        const std::string symbol = CEMGetSymbolText("BAUREIHE", "BAUREIHE");
        CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1, symbol.c_str());
        // The caller learns only that nothing was added; the cause stays in the recorded error.
        return 0;
    }
    if (coapiReadCodierIndexFromSg(coding_br.c_str(), sg, &index, nullptr, nullptr, nullptr, 1) != 0 ||
        index.empty())
        return 0;
    if (PutSgIdInfo(sg, index.c_str()) != 0) {
        CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, kSgIdInfo);
        return 0;
    }
    // After this single entry coapiGetAswFromSgvt takes the table as it stands and does not scan.
    coapiSetCILesenErfolgt();
    return 1;
}

void coapiSetCILesenErfolgt() {
    // The mark is kept twice, here and in the handler, and coapiGetCILesenErfolgt reads only this
    // one. Change it through this pair of functions so that the two stay in step.
    coapiState().ci_read = 1;
    SetCILesenErfolgt();
}

void coapiClearCILesenErfolgt() {
    coapiState().ci_read = 0;
    ClearCILesenErfolgt();
}

int coapiGetCILesenErfolgt() {
    return coapiState().ci_read;
}

int coapiGetSgIdInfo(int first, std::string* sg, std::string* codier_index) {
    std::string s1, s2;
    return GetNextSgIdInfo(first == 1 ? 1 : 0, sg ? sg : &s1, codier_index ? codier_index : &s2);
}

// A loop has to run until -1: 0 only passes over an entry that is not disabled. As the position is
// shared, mixing this with coapiGetSgIdInfo in one walk makes each of them skip entries.
int coapiGetDisabledSg(int first, std::string* sg, std::string* codier_index) {
    std::string s1, s2;
    return GetNextDisabledSgIdInfo(first == 1 ? 1 : 0, sg ? sg : &s1, codier_index ? codier_index : &s2);
}

int coapiPutSgIdInfo(const char* sg, const char* codier_index) {
    // Cutting comes first, so a long text is shortened and not refused for its length: the index
    // "ABCDEF" reaches the table as "ABCD".
    const std::string name = std::string(Text(sg)).substr(0, kSgIdMaxName);
    const std::string index = std::string(Text(codier_index)).substr(0, kSgIdMaxIndex);
    return PutSgIdInfo(name.c_str(), index.c_str()) == 0 ? 0 : 4513;
}

int coapiScanAllSgFromAuftrag(int* count) {
    // The switches are derived on every call, even when the mark makes the scan unnecessary. In
    // that case *count is not written.
    if (int r = coapiGetAswFromAuftrag()) return r;
    if (coapiGetCILesenErfolgt()) return 0;
    int n = 0;
    if (coapiScanAllSg("", &n) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, "coapiScanAllSgFromAuftrag", 1, kScanIds);
    if (count) *count = n;
    coapiSetCILesenErfolgt();
    return 0;
}

int coapiReadSgFromAuftrag(const char* /*br: not used*/, int* count) {
    static const char kFunction[] = "coapiReadSgFromAuftrag";
    int n = 0;
    if (count) *count = 0;
    if (int r = coapiScanAllSgFromAuftrag(&n)) return r;
    // When the scan was skipped because of the mark, n is still 0 and so is *count; 0 therefore
    // does not mean an empty SGET list.
    if (count) *count = n;
    if (coapiGetAswFromSgvt("") != 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    std::string series, coding_br;
    if (coapiGetBaureihe(&series, &coding_br) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    // Has to follow the SGVT step, because the list loaded during the scan was read before the
    // SGVT file added its switches. coapiGetSgFromAuftrag then walks this newer list.
    if (coapiReadSget(coding_br.c_str(), nullptr) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3);
    return 0;
}

// Call coapiReadSgFromAuftrag first to load the list, then pass first as 1 to begin; the end shows
// as an empty *sg, not as an error code.
int coapiGetSgFromAuftrag(int first, std::string* sg) {
    if (coapiGetSgetSg(first, sg) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, "coapiGetSgFromAuftrag", 1);
    return 0;
}
