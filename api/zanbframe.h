// The call frame of the exported API's functions and of the traced functions
// beneath them. A frame holds the process-wide library lock (common/mt.h) for
// its whole life, clears the last-error record when it starts (exported
// functions), writes the entry line with the formatted arguments, reports each
// refused argument in category "VALIDATE", frames each call into the coding
// API, records a failure in the last-error record, ends the diagnostic runtime
// when the call started it, and writes the leave line with the code:
//
//     int zanbDoSomething(const char* Sg) {
//         ZanbFrame frame("zanbDoSomething()", __FILE__, __LINE__,
//                         zanbTraceFormatArgs("s", {{"Sg", Sg}}), kZanbExported);
//         if (!Sg) return frame.Refuse(__LINE__, "'Sg' is <NULL>.");
//         frame.CoapiCall(__LINE__, "coapiSetSgName", zanbTraceFormatArgs("s", {{"Sg", Sg}}));
//         int rc = coapiSetSgName(Sg);
//         if (frame.CoapiResult(__LINE__, "coapiSetSgName", "coapiSetSgName( Sg )", rc)) return
//         frame.Leave(__LINE__); return frame.Leave(__LINE__);
//     }
#pragma once

#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>

#include "api/zanbrec.h"

// What a frame does besides its entry and leave lines.
enum ZanbFrameFlags {
    kZanbFrameReset = 1,   // clear the last-error record at the start
    kZanbFrameRecord = 2,  // record a failure in the last-error record
    kZanbFrameEntry = 4,   // write the entry line
};
// An exported function; a traced function that keeps the record it finds.
constexpr int kZanbExported = kZanbFrameReset | kZanbFrameRecord | kZanbFrameEntry;
constexpr int kZanbTraced = kZanbFrameRecord | kZanbFrameEntry;

class ZanbFrame {
  public:
    // function is the name with "()"; source the caller's __FILE__; args the
    // formatted arguments of the entry line (unused without kZanbFrameEntry).
    ZanbFrame(const char* function, const char* source, unsigned long line, const std::string& args,
              int flags);
    ZanbFrame(const ZanbFrame&) = delete;
    ZanbFrame& operator=(const ZanbFrame&) = delete;

    // Refuses an argument: the "VALIDATE" error line with the text, the text as
    // the error text, the code (10002 unless given), then Leave. Returns the code.
    int Refuse(unsigned long line, const char* text, int code = ZANB_ERR_ARGUMENT);
    // Refuses the first text argument that is NULL ("'<name>' is <NULL>.") or
    // empty ("'<name>' is empty."), in the order given. 0, or the refusal's code.
    int RequireTexts(unsigned long line, std::initializer_list<std::pair<const char*, const char*>> args);

    // Refuses an over-long argument: the "VALIDATE" error line shows 10001, the
    // result is 10002 with the text. Returns 10002.
    int RefuseTooLong(unsigned long line, const char* text);

    // The car-data check of the functions that take a vehicle identity: NULL,
    // a text field that fills its array without a terminator ("VALIDATE" line
    // with 10001, result 10002), the identification of its Type empty, or
    // another Type. 0, or the refusal's code (the frame is then left).
    int CheckCarData(unsigned long line, const ZANBCARDATA* car);

    // Before a call into the coding API: the "COAPI" call line, and the coding
    // library's error list cleared so that a failure leaves only this call's
    // errors.
    void CoapiCall(unsigned long line, const char* coapi_function, const std::string& args);
    // After it: for a non-zero rc the "COAPI" error line "During call to '<call>'."
    // and rc kept as the code; else the level-7 success line. Returns rc.
    int CoapiResult(unsigned long line, const char* coapi_function, const char* call, int rc);

    // One framed call into the coding API: CoapiCall, the call, CoapiResult.
    // Returns the call's code.
    template <typename Call>
    int Coapi(unsigned long line, const char* coapi_function, const std::string& args, const char* call,
              Call run) {
        CoapiCall(line, coapi_function, args);
        return CoapiResult(line, coapi_function, call, run());
    }

    // The "COAPI" result line of a successful call with its named results.
    void CoapiResultLine(unsigned long line, const char* coapi_function, const std::string& results);

    // A call into the coding API without arguments, traced by its two plain
    // lines ("Calling CoAPI function '<name>()'." and the success line) or the
    // error line. Returns the call's code.
    int CoapiPlain(unsigned long line, const char* coapi_function, int (*run)());

    // A failing internal call: the "ZANB" error line "During internal call to
    // '<call>'." and rc kept as the code. Returns rc.
    int InternalFailure(unsigned long line, const char* call, int rc);

    // A failure of this function's own step: the error line in the category with
    // the reason, rc kept as the code. Returns rc.
    int Fail(unsigned long line, const char* category, int rc, const std::string& reason);

    // Refuses an argument without an error line: the text as the error text,
    // the code, then Leave. Returns the code.
    int RefuseQuietly(unsigned long line, const char* text, int code = ZANB_ERR_ARGUMENT);
    // Leaves with a code whose failures are in the last-error record already.
    int LeaveRecorded(unsigned long line, int code);

    // A failure that does not decide the result: records the code kept so far
    // in the last-error record and goes on with 0.
    void RecordAndGoOn();

    // The error text of the last-error record for the code kept.
    void SetErrorText(const std::string& text) { error_text_ = text; }
    // Names of the items that failed, for the last-error record.
    void SetContext(const std::string& text) { context_text_ = text; }
    // This call started the diagnostic runtime: Leave ends it.
    void RuntimeStarted() { runtime_started_ = true; }
    // Starts the diagnostic runtime for this call (zanbInitializeMorvane);
    // Leave ends it. 0, or the start's code, traced as an internal-call failure.
    int StartMorvane(unsigned long line);

    int code() const { return code_; }
    // The framed function's name with "()".
    const char* function() const { return function_; }

    // Records a failure (kZanbFrameRecord), ends the runtime when this call
    // started it, writes the leave line. Returns the code.
    int Leave(unsigned long line);
    int Leave(unsigned long line, int code);

  private:
    std::lock_guard<std::recursive_mutex> hold_;
    const char* function_;
    const char* source_;
    int flags_;
    int code_ = 0;
    std::string error_text_;
    std::string context_text_;
    bool runtime_started_ = false;
};
