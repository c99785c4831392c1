// Diagnostic runtime pass-through: running any job for a caller and handing its
// results back as a code, a WDDX packet or result-set records.
#include "api/zanbcall.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/zanb.h"
#include "api/zanberror.h"
#include "api/zanbframe.h"
#include "api/zanbmorvane.h"
#include "api/zanbtrace.h"
#include "coding/base/coapieba.h"
#include "platform/clock.h"
#include "runtime/api.h"
#include "wddx/wddxpacket.h"

namespace {

// The answer packet of zanbCallMorvaneExt around SGBD, job, code and results;
// kPacketFormatLength is the length of its format with the four placeholders.
constexpr size_t kPacketFormatLength = 283;
constexpr unsigned kRuntimeEndJobError = 108;
constexpr int kMaxBinaryResult = 65536;

std::string Packet(const std::string& sgbd, const std::string& job, int code, const std::string& results) {
    return "<?xml version='1.0'?><!DOCTYPE wddxPacket SYSTEM 'wddx_0100.dtd'><wddxPacket "
           "version='1.0'><header><comment>result from zanbCallMorvaneExt (" +
           sgbd + "," + job + ")</comment></header><data><struct><var name='Return'><number>" +
           std::to_string(code) + "</number></var><var name='ApiResults'>" + results +
           "</var></struct></data></wddxPacket>";
}

// A result text for markup: "&", "<" and ">" as entities, quotes as they are.
std::string EscapeText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// One result's value: numbers formatted, a text as it is, binary bytes with
// their "%02X" pairs separated by blanks.
struct JobValue {
    int format = 0;
    std::string text;
    std::vector<unsigned char> bytes;
};

// Reads result `name` of `set` in its format (0..8) with the format's getter.
bool ReadValue(const char* name, unsigned short set, int format, JobValue* v) {
    v->format = format;
    switch (format) {
        case APIFORMAT_CHAR: {
            char c = 0;
            return apiResultChar(&c, name, set) && (v->text = zanbFormat("%d", int(c)), true);
        }
        case APIFORMAT_BYTE: {
            unsigned char b = 0;
            return apiResultByte(&b, name, set) && (v->text = zanbFormat("%u", unsigned(b)), true);
        }
        case APIFORMAT_INTEGER: {
            int16_t i = 0;
            return apiResultInt(&i, name, set) && (v->text = zanbFormat("%d", int(i)), true);
        }
        case APIFORMAT_WORD: {
            uint16_t w = 0;
            return apiResultWord(&w, name, set) && (v->text = zanbFormat("%u", unsigned(w)), true);
        }
        case APIFORMAT_LONG: {
            int32_t l = 0;
            return apiResultLong(&l, name, set) && (v->text = zanbFormat("%ld", long(l)), true);
        }
        case APIFORMAT_DWORD: {
            uint32_t d = 0;
            return apiResultDWord(&d, name, set) && (v->text = zanbFormat("%lu", (unsigned long)d), true);
        }
        case APIFORMAT_TEXT: {
            char text[API_TEXT_MAX] = "";
            return apiResultText(text, name, set, "") && (v->text = text, true);
        }
        case APIFORMAT_BINARY: {
            v->bytes.assign(kMaxBinaryResult, 0);
            uint32_t length = 0;
            if (!apiResultBinaryExt(v->bytes.data(), &length, kMaxBinaryResult, name, set)) return false;
            v->bytes.resize(std::min<uint32_t>(length, kMaxBinaryResult));
            for (size_t i = 0; i < v->bytes.size(); ++i)
                v->text += zanbFormat(i ? " %02X" : "%02X", v->bytes[i]);
            return true;
        }
        case APIFORMAT_REAL: {
            double r = 0;
            return apiResultReal(&r, name, set) && (v->text = zanbFormat("%E", r), true);
        }
        default:
            return false;
    }
}

// The value of a result of the last job in its format, or false.
bool ReadResult(const char* name, unsigned short set, JobValue* v) {
    int format = -1;
    return apiResultFormat(&format, name, set) && format >= 0 && format <= APIFORMAT_REAL &&
           ReadValue(name, set, format, v);
}

// The value as a piece of the answer packet, and as the text of a result record.
std::string PacketPiece(const JobValue& v) {
    if (v.format == APIFORMAT_TEXT) return "<string>" + EscapeText(v.text) + "</string>";
    if (v.format == APIFORMAT_BINARY) return "<string>" + v.text + "</string>";
    return "<number>" + v.text + "</number>";
}
std::string RecordText(const JobValue& v) {
    return v.format == APIFORMAT_TEXT ? EscapeText(v.text) : v.text;
}

// Decodes a binary parameter text: two hex digits per byte, one separator after
// each byte but the last. 0; 10001 for a wrong length; 10002 for a wrong digit
// (*bad_index the byte).
int ParseBinaryParams(const char* text, std::vector<unsigned char>* bytes, int* bad_index) {
    const std::string params = text ? text : "";
    if (params.size() % 3 != 2) return ZANB_ERR_TOO_LONG;
    bytes->assign((params.size() + 1) / 3, 0);
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < bytes->size(); ++i) {
        const int high = digit(params[3 * i]), low = digit(params[3 * i + 1]);
        if (high < 0 || low < 0) {
            *bad_index = int(i);
            return ZANB_ERR_ARGUMENT;
        }
        (*bytes)[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return 0;
}

// One job as every call runs it: its names and texts, the decoded binary
// parameters, and the state and busy count it ended with.
struct JobCall {
    const char* sgbd;
    const char* job;
    const char* params;
    const char* results;
    bool binary;
    std::vector<unsigned char> bytes;
    int state = API_READY;
    int busy = 0;
};

// Decodes the binary parameters of a binary call: a failure gets its
// "ZANBLIBRARY" error line and becomes the frame's code and error text.
int DecodeParams(ZanbFrame& frame, unsigned long line, JobCall* call) {
    if (!call->binary) return 0;
    int bad = 0;
    const int rc = ParseBinaryParams(call->params, &call->bytes, &bad);
    if (rc == 0) return 0;
    const std::string text = rc == ZANB_ERR_TOO_LONG
                                 ? std::string("szParams has uncorrect size!")
                                 : zanbFormat("szParams contains wrong character at index %i", bad);
    frame.Fail(line, "ZANBLIBRARY", rc, text);
    frame.SetErrorText(text);
    return rc;
}

// Starts the job and waits for its end. 0; 10000 when it never ended (traced);
// the runtime's error code for a job ending in the error state, traced with the
// busy count under the label the caller's trace uses.
int RunJob(ZanbFrame& frame, unsigned long line, JobCall* call, const char* busy_label) {
    if (call->binary)
        apiJobData(call->sgbd, call->job, call->bytes.data(), int(call->bytes.size()), call->results);
    else
        apiJob(call->sgbd, call->job, call->params, call->results);
    if (zanbWaitForJob(&call->state, &call->busy) != 0)
        return frame.Fail(line, "MORVANE", ZANB_ERR_SYSTEM,
                          zanbFormat("Job '%s' of '%s' did not end within %lld minutes and was broken off.",
                                     call->job, call->sgbd, kZanbJobTimeoutMicros / 60000000));
    if (call->state != API_ERROR) return 0;
    // A job in the error state always fails, also when the runtime names no code.
    const int code = apiErrorCode() != 0 ? apiErrorCode() : ZANB_ERR_SYSTEM;
    const char* text = apiErrorText();
    return frame.Fail(line, "MORVANE", code,
                      zanbFormat("%s (State='%i', Sgbd='%s', %s=%i)", text ? text : "", call->state,
                                 call->sgbd, busy_label, call->busy));
}

// A runtime start that failed with 10007 gives the runtime's own code in the
// Ext functions (kept as 10007 when the runtime reports none).
int StartFailureCode(int rc) {
    if (rc != ZANB_ERR_MORVANE_START) return rc;
    const int runtime_code = apiErrorCode();
    return runtime_code != 0 ? runtime_code : rc;
}

// Starts the runtime for an Ext call with bDoApiInit. 0 or the failure's code.
int StartForCall(ZanbFrame& frame, unsigned long line) {
    const int rc = zanbInitializeMorvane();
    if (rc != 0) return frame.InternalFailure(line, "zanbInitializeMorvane()", rc);
    frame.RuntimeStarted();
    return 0;
}

// Appends pieces to the results text while it is shorter than the limit; a
// piece that starts below the limit goes in whole.
struct CappedText {
    std::string text;
    size_t limit;
    void Add(const std::string& piece) {
        if (text.size() < limit) text += piece;
    }
};

// The results of the last job as the "ApiResults" array of the answer packet.
std::string ResultsArray(size_t limit) {
    CappedText out{"", limit};
    unsigned short last = 0;
    if (!apiResultSets(&last)) return out.text;
    out.Add(zanbFormat("<array length=\"%u\">", unsigned(last) + 1));
    for (unsigned s = 0; s <= last && apiErrorCode() == 0; ++s) {
        out.Add(zanbFormat("<struct><var name=\"ResultSet_%u\">", s));
        unsigned short count = 0;
        if (apiResultNumber(&count, static_cast<unsigned short>(s))) {
            out.Add(zanbFormat("<array length=\"%u\">", unsigned(count)));
            for (unsigned r = 1; r <= count && apiErrorCode() == 0; ++r) {
                char name[API_NAME_MAX] = "";
                if (!apiResultName(name, static_cast<unsigned short>(r), static_cast<unsigned short>(s))) {
                    out.Add("<null/>");
                    continue;
                }
                out.Add("<struct><var name=\"" + WddxEncodeEntities(name) + "\">");
                JobValue v;
                if (ReadResult(name, static_cast<unsigned short>(s), &v)) out.Add(PacketPiece(v));
                out.Add("</var></struct>");
            }
            out.Add("</array>");
        } else {
            out.Add("<null/>");
        }
        out.Add("</var></struct>");
    }
    out.Add("</array>");
    return out.text;
}

// Copies the packet into the caller's buffer when it fits (terminator
// included); the buffer stays cleared otherwise. True when written.
bool PutPacket(char* buffer, uint32_t size, const std::string& packet) {
    if (packet.size() >= size) return false;
    std::memcpy(buffer, packet.c_str(), packet.size() + 1);
    return true;
}

// The result sets of the last job as records (NULL when their number cannot be
// read); *ok false when memory ran out (nothing is then kept).
MorvaneResultSet* ResultRecords(bool* ok) {
    *ok = true;
    unsigned short last = 0;
    MorvaneResultSet* head = nullptr;
    if (!apiResultSets(&last)) return head;
    MorvaneResultSet** set_tail = &head;
    for (unsigned s = 0; *ok && s <= last && apiErrorCode() == 0; ++s) {
        const auto set_number = static_cast<unsigned short>(s);
        auto* set = static_cast<MorvaneResultSet*>(std::calloc(1, sizeof(MorvaneResultSet)));
        if (!set) {
            *ok = false;
            break;
        }
        *set_tail = set;
        set_tail = &set->next;
        unsigned short count = 0;
        if (!apiResultNumber(&count, set_number)) continue;
        MorvaneResult** tail = &set->Results;
        for (unsigned r = 1; *ok && r <= count && apiErrorCode() == 0; ++r) {
            char name[API_NAME_MAX] = "";
            if (!apiResultName(name, static_cast<unsigned short>(r), set_number)) continue;
            auto* result = static_cast<MorvaneResult*>(std::calloc(1, sizeof(MorvaneResult)));
            if (!result) {
                *ok = false;
                break;
            }
            *tail = result;
            tail = &result->next;
            JobValue v;
            result->Name = strdup(name);
            const bool read = ReadResult(name, set_number, &v);
            if (read) result->Value = strdup(RecordText(v).c_str());
            if (!result->Name || (read && !result->Value)) *ok = false;
        }
    }
    if (!*ok && head) {
        zanbFreeMorvaneResultSets(head);
        head = nullptr;
    }
    return head;
}

}  // namespace

int zanbWaitForJob(int* state, int* busy_count) {
    platform::Clock* clock = platform::CurrentClock();
    const int64_t start = clock->NowMicros();
    *busy_count = 0;
    while (apiState() == API_BUSY) {
        if (clock->NowMicros() - start >= kZanbJobTimeoutMicros) {
            apiBreak();
            *state = API_ERROR;
            return ZANB_ERR_SYSTEM;
        }
        ++*busy_count;
        clock->SleepMicros(kZanbJobPollMicros);
    }
    *state = apiState();
    return 0;
}

int zanbCallMorvaneInternal(const char* Sgbd, const char* Job, const char* Params, const char* Results,
                            int binary) {
    ZanbFrame frame(
        "zanbCallMorvaneInternal()", __FILE__, __LINE__,
        zanbTraceFormatArgs(
            "ssssl",
            {{"Sgbd", Sgbd}, {"Job", Job}, {"Params", Params}, {"Results", Results}, {"dwApiMode", binary}}),
        kZanbTraced);
    JobCall call{Sgbd, Job, Params, Results, binary == 1, {}};
    if (frame.RequireTexts(__LINE__, {{"Sgbd", Sgbd}, {"Job", Job}})) return frame.code();
    if (call.binary && !Results) call.results = "";
    int rc = DecodeParams(frame, __LINE__, &call);
    if (rc == 0) rc = RunJob(frame, __LINE__, &call, "Busycount");
    if (rc == 25 || rc == 26) {
        frame.Fail(__LINE__, "MORVANE", rc, zanbFormat("Changing error code from '%i' to '%i' !", rc, 2022));
        frame.Leave(__LINE__, 2022);
    } else {
        frame.Leave(__LINE__);
    }
    if (frame.code() != 0) zanbSetErrorJob(Sgbd, Job, Params);
    return frame.code();
}

int zanbGetMorvaneResult(const char* Result, int ResultSet, std::string* Value) {
    const unsigned short set = static_cast<unsigned short>(ResultSet);
    ZanbFrame frame("zanbGetMorvaneResult()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("sip", {{"Result", Result},
                                                {"ResultSet", ResultSet},
                                                {"Value", static_cast<const void*>(Value)}}),
                    kZanbExported);
    if (!Result) return frame.Refuse(__LINE__, "'Result' is <NULL>.");
    if (!Value) return frame.Refuse(__LINE__, "'Value' is <NULL>.");
    int format = -1;
    if (!apiResultFormat(&format, Result, set)) {
        const char* text = apiErrorText();
        *Value = text ? text : "";
        return frame.Leave(__LINE__, ZANB_ERR_NO_RESULT);
    }
    if (format < 0 || format > APIFORMAT_REAL) return frame.Leave(__LINE__, ZANB_ERR_RANGE);
    JobValue v;
    if (ReadValue(Result, set, format, &v)) {
        if (format == APIFORMAT_BINARY)
            hexDump(Value, v.bytes.data(), v.bytes.size());
        else
            *Value = v.text;
        zanbTrace(ZANB_TRACE_NOTICE, "MORVANE",
                  zanbFormat("\n\t%s (%3u) = '%s'.", Result, unsigned(set), Value->c_str()).c_str(), __FILE__,
                  "zanbGetMorvaneResult()", __LINE__);
    }
    return frame.Leave(__LINE__);
}

extern "C" {

int32_t zanbCallMorvane(const char* Sgbd, const char* Job, const char* Params, const char* Results,
                        uint32_t dwApiMode) {
    ZanbFrame frame("zanbCallMorvane()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ssssl", {{"Sgbd", Sgbd},
                                                  {"Job", Job},
                                                  {"Params", Params},
                                                  {"Results", Results},
                                                  {"dwApiMode", dwApiMode}}),
                    kZanbExported);
    if (int rc = zanbInitializeMorvane(); rc != 0) {
        frame.InternalFailure(__LINE__, "zanbInitializeMorvane()", rc);
        return frame.Leave(__LINE__);
    }
    frame.RuntimeStarted();
    const int binary = dwApiMode == ZANB_API_MODE_BINARY ? 1 : 0;
    int rc = 0;
    for (int run = 0; run < 2; ++run) {
        rc = zanbCallMorvaneInternal(Sgbd, Job, Params, Results, binary);
        if (rc != 0) zanbTraceMorvaneResults("zanbCallMorvane()", __FILE__, __LINE__);
        if (rc != int(kRuntimeEndJobError) || run == 1) break;
        zanbTraceWarning("MORVANE", __FILE__, "zanbCallMorvane()", __LINE__,
                         "Repeating MORVANE call due to END JOB ERROR (SYS-0018)");
    }
    return frame.Leave(__LINE__, rc);
}

int32_t zanbCallMorvaneExt(const char* szSgbd, const char* szJob, const char* szParams, const char* szResults,
                           int32_t bDoApiInit, char* szWddxResultBuf, uint32_t dwBufSize,
                           uint32_t dwApiMode) {
    ZanbFrame frame(
        "zanbCallMorvaneExt()", __FILE__, __LINE__,
        zanbTraceFormatArgs("ssssbpll", {{"szSgbd", szSgbd},
                                         {"szJob", szJob},
                                         {"szParams", szParams},
                                         {"szResults", szResults},
                                         {"bDoApiInit", bDoApiInit},
                                         {"szWddxResultBuf", static_cast<const void*>(szWddxResultBuf)},
                                         {"dwBufSize", dwBufSize},
                                         {"dwApiMode", dwApiMode}}),
        kZanbExported);
    JobCall call{szSgbd, szJob, szParams, szResults ? szResults : "", dwApiMode == ZANB_API_MODE_BINARY, {}};
    if (frame.RequireTexts(__LINE__, {{"szSgbd", szSgbd}, {"szJob", szJob}})) return frame.code();
    if (!szWddxResultBuf) return frame.Refuse(__LINE__, "'szWddxResultBuf' is <NULL>.");
    // The names go into the packet's comment: coded so that it stays well-formed.
    const std::string sgbd = WddxEncodeEntities(szSgbd), job = WddxEncodeEntities(szJob);
    std::memset(szWddxResultBuf, 0, dwBufSize);
    int rc = DecodeParams(frame, __LINE__, &call);
    if (rc == 0 && bDoApiInit) rc = StartForCall(frame, __LINE__);
    if (rc == 0) rc = RunJob(frame, __LINE__, &call, "BusyCount");
    if (rc == 0) {
        const std::string results = ResultsArray(dwBufSize);
        if (results.size() + kPacketFormatLength + sgbd.size() + job.size() < dwBufSize) {
            PutPacket(szWddxResultBuf, dwBufSize,
                      Packet(sgbd, job, 0, results.empty() ? "<null/>" : results));
            return frame.Leave(__LINE__);
        }
        rc = ZANB_ERR_BUFFER;
    }
    rc = StartFailureCode(rc);
    // An error packet that does not fit leaves the buffer cleared; the code stays.
    if (rc != ZANB_ERR_BUFFER) PutPacket(szWddxResultBuf, dwBufSize, Packet(sgbd, job, rc, "<null/>"));
    frame.Leave(__LINE__, rc);
    zanbSetErrorJob(szSgbd, szJob, szParams);
    return rc;
}

int32_t zanbCallMorvaneExt2(const char* szSgbd, const char* szJob, const char* szParams,
                            const char* szResults, int32_t bDoApiInit, MorvaneResultSet** MorvaneResults,
                            uint32_t dwApiMode) {
    ZanbFrame frame("zanbCallMorvaneExt2()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ssssbl", {{"szSgbd", szSgbd},
                                                   {"szJob", szJob},
                                                   {"szParams", szParams},
                                                   {"szResults", szResults},
                                                   {"bDoApiInit", bDoApiInit},
                                                   {"dwApiMode", dwApiMode}}),
                    kZanbExported);
    JobCall call{szSgbd, szJob, szParams, szResults ? szResults : "", dwApiMode == ZANB_API_MODE_BINARY, {}};
    if (frame.RequireTexts(__LINE__, {{"szSgbd", szSgbd}, {"szJob", szJob}})) return frame.code();
    if (!MorvaneResults) return frame.Refuse(__LINE__, "'MorvaneResults' is <NULL>.");
    int rc = DecodeParams(frame, __LINE__, &call);
    if (rc == 0 && bDoApiInit) rc = StartForCall(frame, __LINE__);
    if (rc == 0) rc = RunJob(frame, __LINE__, &call, "BusyCount");
    if (rc == 0) {
        bool ok = true;
        MorvaneResultSet* sets = ResultRecords(&ok);
        if (ok) {
            if (sets) *MorvaneResults = sets;
            return frame.Leave(__LINE__);
        }
        rc = frame.Fail(__LINE__, "ZANB", ZANB_ERR_SYSTEM, "Out of memory while copying the results.");
    }
    rc = StartFailureCode(rc);
    frame.Leave(__LINE__, rc);
    zanbSetErrorJob(szSgbd, szJob, szParams);
    return rc;
}

}  // extern "C"

int zanbRunJobTraced(const char* function, const char* Sgbd, const char* Job, const std::string& Params) {
    const int rc = zanbCallMorvaneInternal(Sgbd, Job, Params.c_str(), "", 0);
    if (rc != 0) zanbTraceMorvaneResults(function, __FILE__, __LINE__);
    return rc;
}

bool zanbResultText(const char* Result, std::string* Value) {
    char text[API_TEXT_MAX] = "";
    if (!apiResultText(text, Result, 1, "")) return false;
    *Value = text;
    return true;
}
