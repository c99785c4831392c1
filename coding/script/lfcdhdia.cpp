// The scripts' diagnostic functions and their library side.
#include "coding/script/lfcdhdia.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "coding/base/cdhbuf.h"
#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/coapieba.h"
#include "coding/base/coding_settings.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/cdh.h"
#include "coding/script/cdhint.h"
#include "coding/script/lfargs.h"
#include "platform/path.h"
#include "platform/profile.h"
#include "runtime/cindrel.h"

using lfargs::Args;
using lfargs::PutText;
using lfargs::Refuse;

namespace {

const char kModule[] = "LFCDHDIA.CPP";
// Trace levels are cut to this many characters in SetTrace, so a 40-character level keeps its
// first 31.
constexpr size_t kTraceMax = 31;
constexpr size_t kErrorTextMax = 163;
// Serves two limits: the largest job-data block BlockFits accepts, and the bytes
// CDHapiResultBinary has room for. GetBinaryDataString derives its text room from it.
constexpr int kBinaryMax = 1024;
// The job-data block: its data count (16 bits, least significant byte first)
// and where its data begin.
constexpr size_t kBlockCountAt = 13;
// Header length of the block. A block of 3 data bytes has 03 00 at offsets 13 and 14, its data at
// 21 to 23, and may carry further bytes after them.
constexpr size_t kBlockDataAt = 21;

// Nonzero means the runtime is started and ended elsewhere: CDHapiInit and CDHScriptApiInit then
// do not start it, and EndRuntime neither ends it nor clears g_ready.
int g_external_init = 0;
// The runtime's own error number, before MapRuntimeError turns it into a coding error. The init
// and job functions set it back to 0; a report fills it again.
int g_last_error = 0;
std::string g_api_trace;
std::string g_ifh_trace;
CDHapiDefaults g_defaults;

// What the last start of the runtime returned, or 1 when CDHapiInit found the external flag set.
// The CDHapi functions that run jobs or fetch results ask for it through Ready.
int g_ready = 0;
int g_error_file_found = 0;
std::string g_error_file;
// Hex digits of the last binary result fetched by CDHapiResultBinary, kept for
// GetBinaryDataString. A failed fetch leaves the earlier digits in place.
std::string g_binary_text;

// A null level empties the slot, and CDHapiInit then sends no setting for that trace.
void SetTrace(std::string* slot, const char* level) {
    *slot = level ? std::string(level).substr(0, kTraceMax) : std::string();
}

}  // namespace

void CDHapiSetExternalInit(int flag) {
    g_external_init = flag;
}
int CDHapiGetExternalInit() {
    return g_external_init;
}

void CDHapiResetLastError() {
    g_last_error = 0;
}
int CDHapiGetLastError() {
    return g_last_error;
}
void CDHapiSetLastError(int error) {
    g_last_error = error;
}

// Storing the level does not reach the runtime by itself; CDHapiInit passes it on, so it has to be
// set before that call to have an effect.
void CDHapiSetApiTrace(const char* level) {
    SetTrace(&g_api_trace, level);
}
void CDHapiSetIfhTrace(const char* level) {
    SetTrace(&g_ifh_trace, level);
}
const std::string& CDHapiGetApiTrace() {
    return g_api_trace;
}
const std::string& CDHapiGetIfhTrace() {
    return g_ifh_trace;
}

void CDHapiResetDefaults() {
    g_defaults = CDHapiDefaults{};
}
const CDHapiDefaults& CDHapiGetDefaults() {
    return g_defaults;
}

// ---- The diagnostic functions ----

namespace {

// Asked first by each host function here. When it fails, the function returns before reading
// arguments, so out arguments and module state stay as they were.
bool Passes(UltCallRecord* call) {
    return UltMaskPasses(call, kUltMaskDiagnostic);
}

// The error-text file's name and the directory it is placed in.
std::string ErrorTextFileName() {
    // For the language "ger" this gives ..\cfgdat\edierror.ger, taken relative to the general data
    // path when a search path is set and to the program directory otherwise.
    const std::string name = "..\\cfgdat\\edierror." + CodingLanguage();
    if (CodingSearchPathIsSet()) return getGeneralDataPath() + "\\" + name;
    return platform::PathProgramDir() + "\\" + name;
}

// Looks for the error-text file; for German "edierror.txt" stands in.
void FindErrorTextFile() {
    const std::string first = ErrorTextFileName();
    g_error_file = first;
    // Set ahead of the checks so that both successful returns below leave it at 1; falling through
    // to the end takes it back to 0.
    g_error_file_found = 1;
    if (platform::PathIsReadableFile(first)) return;
    // The old name stands in only where the new one is missing: one that is
    // there but cannot be looked up or read is reported, never passed over.
    if (platform::PathIsMissing(first) && CodingLanguage() == "ger") {
        // Swaps the three letters of the language for the old ending: edierror.ger becomes
        // edierror.txt. The language test above guarantees that the name ends in "ger".
        g_error_file = first.substr(0, first.size() - 3) + "txt";
        if (platform::PathIsReadableFile(g_error_file)) return;
    }
    // A missing text file is recorded but does not stop the start: CDHapiGetErrorText then uses
    // the runtime's own text. The entry names the first file tried, even when the old name was
    // tried too.
    g_error_file_found = 0;
    CEMSetError1(kCoapiErrRuntimeTexts, CEM_ERROR, kModule, "CDHApiInit", 1, first.c_str());
}

// The runtime is not ready for a job: 2001, the return value and the script's end.
void ReportNotInit(const char* function) {
    CDHSetReturnVal(kCoapiErrRuntimeNotReady);
    g_last_error = coapiMorvaneApiErrorCode();
    CEMSetError(kCoapiErrRuntimeNotReady, CEM_ERROR, kModule, function, 1);
    CDHIntRequestExit();
}

// Checks readiness for a CDHapi function; false after the report.
bool Ready(const char* function) {
    // Exactly 1 counts as ready. On false the report is already made and the script's exit
    // requested, so callers just return.
    if (g_ready == 1) return true;
    ReportNotInit(function);
    return false;
}

// A failed runtime call of a CDHapi function: the report and the script's end.
void RuntimeFailed(const char* function) {
    // Requests the exit but returns to its caller, which must itself return or finish its out
    // arguments, as CDHapiResultBinary does.
    CDHapiReportError(function);
    CDHIntRequestExit();
}

// Runtime errors 19 and 20 have a coding error each, 25 and 26 share one, and the remaining codes
// fall together into the general runtime error.
int MapRuntimeError(int code) {
    switch (code) {
        case 19:
            return kCoapiErrEcuSilent;
        case 20:
            return kCoapiErrRuntime20;
        case 25:
        case 26:
            return kCoapiErrRuntime25;
        default:
            return kCoapiErrRuntime;
    }
}

// The runtime's text result of up to 1023 characters; 0 when the call fails.
int ResultText(std::string* text, const std::string& name, int32_t set, const std::string& format) {
    // Zero-filled, so the text is terminated even if the runtime writes fewer characters than the
    // room holds. The script's text is touched only after a successful call. The set number is
    // narrowed to 16 bits: 65537 asks for set 1.
    std::vector<char> room(lfargs::kTextRoom + 2, '\0');
    int ok = coapiMorvaneApiResultText(room.data(), name.c_str(), uint16_t(set), format.c_str());
    if (ok) PutText(text, std::string(room.data(), room.size()));
    return ok;
}

void EndRuntime() {
    // An external runtime outlives the script, so g_ready must stay as well; otherwise the next
    // CDHapi call would report it as not ready.
    if (g_external_init) return;
    coapiMorvaneApiEnd();
    g_ready = 0;
}

}  // namespace

std::string CDHapiGetErrorText() {
    // Takes the runtime's current error, not g_last_error, so it must be called before another
    // runtime call can change that error.
    const int code = coapiMorvaneApiErrorCode();
    if (g_error_file_found) {
        std::string text =
            platform::ProfileGetString("MORVANEFEHLER", std::to_string(code), "", g_error_file);
        text = text.substr(0, kErrorTextMax);
        // A code without an entry in the file gives an empty text and falls through to the
        // runtime's own text, which is not cut to 163 characters.
        if (!text.empty()) return text;
    }
    const char* own = coapiMorvaneApiErrorText();
    return own ? own : "";
}

int CDHapiReportError(const char* function) {
    // The runtime's number is saved before anything else is called; the script's return value and
    // the error list get the mapped code instead.
    g_last_error = coapiMorvaneApiErrorCode();
    const int code = MapRuntimeError(g_last_error);
    CDHSetReturnVal(code);
    std::string script, ecu;
    int err = 0;
    CDHGetCabdName(&script, &err);
    // Names the running script in the entry: for a script ABC the module reads "LFCDHDIA.CPP
    // (ABC.IPS/IPO)".
    const std::string module = std::string(kModule) + " (" + script + ".IPS/IPO)";
    const std::string text = CDHapiGetErrorText();
    CDHGetSgbdName(&ecu, &err);
    // The name from CDHGetSgbdName is added as a second text only when err is 0 after that call;
    // otherwise the entry carries the error text alone.
    if (err == 0)
        CEMSetError2(code, CEM_ERROR, module.c_str(), function, 1, text.c_str(), ecu.c_str());
    else
        CEMSetError1(code, CEM_ERROR, module.c_str(), function, 1, text.c_str());
    return code;
}

int CDHapiGetReady() {
    return g_ready;
}

const std::string& CDHapiGetErrorTextFile() {
    return g_error_file;
}

int CDHapiGetErrorTextFileFound() {
    return g_error_file_found;
}

void CDHapiInit(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    // Comes before the start of the runtime, so that a failed start can already be reported with a
    // text from the file.
    FindErrorTextFile();
    g_last_error = 0;
    g_ready = g_external_init ? 1 : coapiMorvaneApiInit();
    if (g_ready == 0) RuntimeFailed("CDHapiInit");
    if (!g_api_trace.empty()) coapiMorvaneApiSetConfig("APITRACE", g_api_trace.c_str());
    if (!g_ifh_trace.empty()) coapiMorvaneApiSetConfig("IFHTRACE", g_ifh_trace.c_str());
}

void CDHapiEnd(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    EndRuntime();
}

void CDHapiJob(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    const std::string ecu = a.Text(0), job = a.Text(1), para = a.Text(2), results = a.Text(3);
    if (!a.ok) return Refuse();
    g_last_error = 0;
    if (!Ready("CDHapiJob")) return;
    // The exact name CINDREL goes to the built-in job function instead of the runtime. The outcome
    // of either call is not looked at here; scripts ask for it with CDHapiCheckJobStatus or a
    // result function.
    if (ecu == "CINDREL")
        cindrelApiJob(ecu.c_str(), job.c_str(), para.c_str(), results.c_str());
    else
        coapiMorvaneApiJob(ecu.c_str(), job.c_str(), para.c_str(), results.c_str());
}

namespace {

// The number of data bytes a job-data block names (the block holds its header).
size_t BlockCount(const std::vector<uint8_t>& block) {
    // Bytes 03 00 give 3, bytes 00 01 give 256. Needs a block of at least 15 bytes, so BlockFits
    // must check the size before calling it.
    return block[kBlockCountAt] | size_t(block[kBlockCountAt + 1]) << 8;
}

// A job-data block the runtime can take: at most 1024 bytes, the header, and
// the data its count names inside it.
bool BlockFits(const std::vector<uint8_t>& block) {
    // The size test comes first because BlockCount reads inside the header. A block of 25 bytes
    // with count 3 fits, as 21 + 3 = 24; with count 5 it does not. A bare header of 21 bytes is
    // refused.
    if (block.size() > size_t(kBinaryMax) || block.size() <= kBlockDataAt) return false;
    return kBlockDataAt + BlockCount(block) <= block.size();
}

// The data bytes of a block that fits.
std::vector<uint8_t> BlockData(const std::vector<uint8_t>& block) {
    auto data = block.begin() + kBlockDataAt;
    return std::vector<uint8_t>(data, data + ptrdiff_t(BlockCount(block)));
}

bool AllFF(const std::vector<uint8_t>& data) {
    // Empty data count as all FF, so a block with count 0 is skipped in modes 2 and 3.
    for (uint8_t b : data)
        if (b != 0xFF) return false;
    return true;
}

void TraceFailed(int step) {
    // Steps 1 and 2 tell a path that could not be formed from a file that could not be opened.
    // Neither changes the return value nor ends the script.
    CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, "CDHapiJobData", step, "Sgdata.trc");
}

// Appends the data bytes as one line of hex digits to Sgdata.trc of WORKING_DIR.
void TraceJobData(const std::vector<uint8_t>& data) {
    std::string path;
    if (sysConfGetAbsPathInfo("WORKING_DIR", "Sgdata.trc", &path) != 0) return TraceFailed(1);
    // Append mode keeps the lines of earlier jobs; data A1 A2 A3 add the line "A1A2A3".
    FILE* f = platform::PathFopen(path, "a");
    if (!f) return TraceFailed(2);
    for (uint8_t b : data)
        fprintf(f, "%02X", b);
    fputc('\n', f);
    fclose(f);
}

}  // namespace

void CDHapiJobData(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    const std::string ecu = a.Text(0), job = a.Text(1);
    const int32_t handle = a.Int(2);
    // Read so that a bad argument is refused like the others; its value is not used, since the
    // length sent is that of the block itself.
    a.Int(3);
    const std::string results = a.Text(4);
    if (!a.ok) return Refuse();
    g_last_error = 0;
    std::vector<uint8_t> block;
    int status = 0;
    CDHBinBufRead(handle, &block, &status);
    // An unreadable buffer is treated as an empty block, which BlockFits refuses below with size
    // "0". That check follows Ready, so a runtime that is not ready is reported first.
    if (status != 0) block.clear();
    if (!Ready("CDHapiJobData")) return;
    if (!BlockFits(block)) {
        CDHSetReturnVal(kCoapiErrFailed);
        CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, "CDHapiJobData", 3,
                     std::to_string(block.size()).c_str());
        CDHIntRequestExit();
        return;
    }
    const std::vector<uint8_t> data = BlockData(block);
    const int mode = CDHGetVerificationMode();
    // Modes 1 and 3 write the data to the trace file and send nothing to the ECU; 3 also leaves
    // out data that are all FF. Mode 2 sends, but skips all-FF data; other modes send each block.
    if (mode == 1 || mode == 3) {
        if (mode == 3 && AllFF(data)) return;
        return TraceJobData(data);
    }
    if (mode == 2 && AllFF(data)) return;
    // The runtime gets the whole block with its header and any bytes after the data, not the
    // extracted data used for the checks above.
    coapiMorvaneApiJobData(ecu.c_str(), job.c_str(), block.data(), int(block.size()), results.c_str());
}

void CDHapiResultText(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    std::string* text = a.OutText(0);
    const std::string name = a.Text(1);
    const int32_t set = a.Int(2);
    const std::string format = a.Text(3);
    if (!a.ok) return Refuse();
    if (!Ready("CDHapiResultText")) return;
    if (!ResultText(text, name, set, format)) RuntimeFailed("CDHapiResultText");
}

namespace {

// The 16-bit integer result of a CDHapi function into argument 0, or the report.
void ResultInt(const char* function, bool digital) {
    Args a;
    a.Out(0);
    const std::string name = a.Text(1);
    const int32_t set = a.Int(2);
    if (!a.ok) return Refuse();
    if (!Ready(function)) return;
    int16_t value = 0;
    if (!coapiMorvaneApiResultInt(&value, name.c_str(), uint16_t(set))) return RuntimeFailed(function);
    // A digital result is reduced to 0 or 1, so 5 becomes 1; an integer result keeps its sign.
    UltArgSetInt(0, digital ? value != 0 : value);
}

}  // namespace

void CDHapiResultInt(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    ResultInt("CDHapiResultInt", false);
}

void CDHapiResultDigital(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    ResultInt("CDHapiResultDigital", true);
}

void CDHapiResultSets(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    a.Out(0);
    if (!a.ok) return Refuse();
    if (!Ready("CDHapiResultSets")) return;
    unsigned short count = 0;
    if (!coapiMorvaneApiResultSets(&count)) return RuntimeFailed("CDHapiResultSets");
    UltArgSetInt(0, count);
}

void CDHapiResultAnalog(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    a.Out(0);
    const std::string name = a.Text(1);
    const int32_t set = a.Int(2);
    if (!a.ok) return Refuse();
    if (!Ready("CDHapiResultAnalog")) return;
    double value = 0;
    if (!coapiMorvaneApiResultReal(&value, name.c_str(), uint16_t(set)))
        return RuntimeFailed("CDHapiResultAnalog");
    UltArgSetReal(0, value);
}

void CDHapiResultBinary(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    const int32_t handle = a.Int(0);
    const std::string name = a.Text(1);
    const int32_t set = a.Int(2);
    a.Out(3);
    if (!a.ok) return Refuse();
    if (!Ready("CDHapiResultBinary")) return;
    unsigned char bytes[kBinaryMax];
    unsigned short count = 0;
    if (coapiMorvaneApiResultBinary(bytes, &count, name.c_str(), uint16_t(set)) != 1) {
        RuntimeFailed("CDHapiResultBinary");
        // Besides the report and the requested exit, the script's err argument gets -1; the buffer
        // is not written.
        UltArgSetInt(3, -1);
        return;
    }
    // Keeps the loop and the buffer write inside bytes if the runtime names a larger count.
    count = std::min<unsigned short>(count, kBinaryMax);
    g_binary_text.clear();
    for (int i = 0; i < count; ++i) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02X", bytes[i]);
        // Two digits per byte, so 0A FF becomes "0AFF". The text is built before the buffer write
        // and is therefore available even when that write fails.
        g_binary_text += hex;
    }
    int status = 0;
    CDHBinBufWrite(handle, bytes, count, &status);
    UltArgSetInt(3, status);
}

void CDHapiCheckJobStatus(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    const std::string expected = a.Text(0);
    if (!a.ok) return Refuse();
    if (!Ready("CDHapiCheckJobStatus")) return;
    std::string status;
    // Reads JOB_STATUS from result set 1 and with an empty format. If it cannot be fetched, the
    // runtime's error is reported rather than a wrong status.
    if (!ResultText(&status, "JOB_STATUS", 1, "")) return RuntimeFailed("CDHapiCheckJobStatus");
    // The comparison is exact, including case. With BUSY for an expected OKAY, the entry reads
    // "Result BUSY != OKAY" and the script is asked to end.
    if (status == expected) return;
    const std::string text = "Result " + status + " != " + expected;
    CEMSetError1(kCoapiErrJobStatus, CEM_ERROR, kModule, "CDHapiCheckJobStatus", 2, text.c_str());
    CDHSetReturnVal(kCoapiErrJobStatus);
    CDHIntRequestExit();
}

void CDHScriptApiInit(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    a.Out(0);
    if (!a.ok) return Refuse();
    g_last_error = 0;
    // Failure is only handed back as 0 in the argument: no error entry and no exit, so the script
    // must test it. With an external runtime, g_ready is reported as it stands.
    if (!g_external_init) g_ready = coapiMorvaneApiInit();
    UltArgSetInt(0, g_ready != 0);
}

void CDHScriptApiEnd(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    EndRuntime();
}

void CDHScriptApiJob(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    const std::string ecu = a.Text(0), job = a.Text(1), para = a.Text(2), results = a.Text(3);
    if (!a.ok) return Refuse();
    g_last_error = 0;
    // Goes straight to the runtime, without the readiness check or the CINDREL case of CDHapiJob;
    // the script learns the outcome from CDHScriptApiState.
    coapiMorvaneApiJob(ecu.c_str(), job.c_str(), para.c_str(), results.c_str());
}

void CDHScriptApiState(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    a.Out(0);
    if (!a.ok) return Refuse();
    UltArgSetInt(0, coapiMorvaneApiState());
}

void CDHScriptApiResultText(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    a.Out(0);
    std::string* text = a.OutText(1);
    const std::string name = a.Text(2);
    const int32_t set = a.Int(3);
    const std::string format = a.Text(4);
    if (!a.ok) return Refuse();
    // A failed fetch gives flag 0 and leaves the text argument unchanged; unlike CDHapiResultText,
    // it adds no error and lets the script go on.
    UltArgSetInt(0, ResultText(text, name, set, format) != 0);
}

namespace {

// An api result getter: argument 0 the flag, argument 1 the value (written by
// read only when the runtime has it), then the result name and set.
template <typename Read>
void ApiResult(Read read) {
    Args a;
    a.Out(0);
    a.Out(1);
    const std::string name = a.Text(2);
    const int32_t set = a.Int(3);
    if (!a.ok) return Refuse();
    // Both out arguments were checked above, so read may write argument 1 itself. It does so
    // before the flag is set, and on flag 0 the value keeps its old content.
    UltArgSetInt(0, read(name.c_str(), uint16_t(set)));
}

}  // namespace

void CDHScriptApiResultInt(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    ApiResult([](const char* name, uint16_t set) {
        int16_t value = 0;
        if (!coapiMorvaneApiResultInt(&value, name, set)) return 0;
        UltArgSetInt(1, value);
        return 1;
    });
}

void CDHScriptApiResultSets(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    a.Out(0);
    a.Out(1);
    if (!a.ok) return Refuse();
    unsigned short count = 0;
    const int ok = coapiMorvaneApiResultSets(&count) != 0;
    if (ok) UltArgSetInt(1, count);
    UltArgSetInt(0, ok);
}

void CDHScriptApiResultReal(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    ApiResult([](const char* name, uint16_t set) {
        double value = 0;
        if (!coapiMorvaneApiResultReal(&value, name, set)) return 0;
        UltArgSetReal(1, value);
        return 1;
    });
}

void CDHScriptApiErrorCode(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    a.Out(0);
    if (!a.ok) return Refuse();
    // The runtime's current error, which can differ from the g_last_error kept by the CDHapi
    // functions.
    UltArgSetInt(0, coapiMorvaneApiErrorCode());
}

void CDHScriptApiErrorText(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    std::string* text = a.OutText(0);
    if (!a.ok) return Refuse();
    PutText(text, CDHapiGetErrorText());
}

void GetBinaryDataString(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    std::string* text = a.OutText(0);
    a.Out(1);
    if (!a.ok) return Refuse();
    // The room of 2048 characters holds two digits for each of the 1024 possible bytes. The length
    // is taken from the script's text after the copy, so it matches what the script holds and
    // counts digits, not bytes.
    PutText(text, g_binary_text, 2 * kBinaryMax);
    UltArgSetInt(1, int32_t(text->size()));
}
