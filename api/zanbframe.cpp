// The call frame of the exported API.
#include "api/zanbframe.h"

#include "api/zanberror.h"
#include "api/zanbmorvane.h"
#include "api/zanbtrace.h"
#include "coding/base/coapieba.h"
#include "coding/coapi/coapi.h"
#include "common/mt.h"

// Frames one API call from its entry line to its leave line. The constructor takes the library
// lock before it clears the record or traces. The steps in between keep a failure in code_ and its
// text in error_text_; Leave turns both into a record, ends a runtime this call started and traces
// the code. The refusing methods end in Leave themselves. CoapiResult, InternalFailure and Fail
// leave the frame open, so the caller must still call Leave; destruction just releases the lock.
ZanbFrame::ZanbFrame(const char* function, const char* source, unsigned long line, const std::string& args,
                     int flags)
    : hold_(MtLibraryLock()), function_(function), source_(source), flags_(flags) {
    if (flags_ & kZanbFrameReset) zanbResetErrorInfo();
    if (flags_ & kZanbFrameEntry) zanbTraceEnter("ZANB", source_, function_, line, args.c_str());
}

// Leave reads code_ and error_text_, so both are set first. The text is copied, which lets callers
// pass a temporary string.
int ZanbFrame::Refuse(unsigned long line, const char* text, int code) {
    code_ = code;
    error_text_ = text;
    zanbTraceError("VALIDATE", source_, function_, line, code_, text);
    return Leave(line);
}

// A refusal has already left the frame, so the caller returns the code as it is; another Leave
// would write a second leave line and, with kZanbFrameRecord, a second record.
int ZanbFrame::RequireTexts(unsigned long line,
                            std::initializer_list<std::pair<const char*, const char*>> args) {
    for (const auto& [name, value] : args) {
        if (!value) return Refuse(line, (std::string("'") + name + "' is <NULL>.").c_str());
        if (!*value) return Refuse(line, (std::string("'") + name + "' is empty.").c_str());
    }
    return 0;
}

int ZanbFrame::RefuseTooLong(unsigned long line, const char* text) {
    code_ = ZANB_ERR_ARGUMENT;
    error_text_ = text;
    zanbTraceError("VALIDATE", source_, function_, line, ZANB_ERR_TOO_LONG, text);
    return Leave(line);
}

namespace {

// One text field of the vehicle identity with the names its refusals use.
struct CarField {
    std::string_view text;
    size_t size;             // the field's bytes, terminator included
    const char* path;        // "CarData->Br"
    const char* limit_name;  // "ZANB_MAX_BR_LEN"
};

}  // namespace

int ZanbFrame::CheckCarData(unsigned long line, const ZANBCARDATA* car) {
    if (!car) return Refuse(line, "'CarData' is <NULL>.");
    // Five slots hold the largest case: FgNr and Br plus the three ZCS texts. FA uses three slots.
    // Another ZCS field needs a larger array.
    CarField fields[5];
    int count = 0;
    fields[count++] = {zanbFieldText(car->FgNr), ZANB_MAX_FGNR_LEN, "CarData->FgNr", "ZANB_MAX_FGNR_LEN"};
    fields[count++] = {zanbFieldText(car->Br), ZANB_MAX_BR_LEN, "CarData->Br", "ZANB_MAX_BR_LEN"};
    // This is index 2: the fields before it, FgNr and Br, may be empty; those from here on may
    // not.
    const int first_required = count;
    if (car->Type == ZANB_CARDATA_FA) {
        fields[count++] = {zanbFieldText(car->Ident.Fa.FaStream), ZANB_MAX_FASTREAM_LEN,
                           "CarData->Ident.Fa.FaStream", "ZANB_MAX_FASTREAM_LEN"};
    } else if (car->Type == ZANB_CARDATA_ZCS) {
        fields[count++] = {zanbFieldText(car->Ident.Zcs.Gm), ZANB_MAX_GM_LEN, "CarData->Ident.Zcs.Gm",
                           "ZANB_MAX_GM_LEN"};
        fields[count++] = {zanbFieldText(car->Ident.Zcs.Sa), ZANB_MAX_SA_LEN, "CarData->Ident.Zcs.Sa",
                           "ZANB_MAX_SA_LEN"};
        fields[count++] = {zanbFieldText(car->Ident.Zcs.Vn), ZANB_MAX_VN_LEN, "CarData->Ident.Zcs.Vn",
                           "ZANB_MAX_VN_LEN"};
    }
    for (int i = 0; i < count; ++i) {
        const CarField& f = fields[i];
        // The size counts the terminator, so a field of 8 bytes takes 7 characters; a text of 8
        // means that no terminator was found.
        if (f.text.size() >= f.size) {
            // Read within the field's width: a caller left no terminator.
            const std::string text =
                std::string("'") + f.path + "' is too long (" + f.limit_name + " - 1 allowed only).";
            return RefuseTooLong(line, text.c_str());
        }
        if (i >= first_required && f.text.empty())
            return Refuse(line, (std::string("'") + f.path + "' is empty.").c_str());
    }
    // An unknown Type added no fields above, so an over-long FgNr or Br is reported before the
    // Type is.
    if (car->Type != ZANB_CARDATA_FA && car->Type != ZANB_CARDATA_ZCS)
        return Refuse(line, "'CarData->Type' is invalid.");
    return 0;
}

void ZanbFrame::CoapiCall(unsigned long line, const char* coapi_function, const std::string& args) {
    zanbTraceCoapiCall("COAPI", source_, function_, line, coapi_function, args.c_str());
    coapiCEMResetErrorList();
}

// Success does not clear code_: after two calls that gave 5 and then 0, Leave(line) still returns
// 5.
int ZanbFrame::CoapiResult(unsigned long line, const char* coapi_function, const char* call, int rc) {
    if (rc != 0) {
        code_ = rc;
        zanbTraceError("COAPI", source_, function_, line, rc,
                       (std::string("During call to '") + call + "'.").c_str());
    } else {
        zanbTrace(
            ZANB_TRACE_INFO, "COAPI",
            (std::string("\n\tCoAPI function '") + coapi_function + "()' returned successfully.").c_str(),
            source_, function_, line);
    }
    return rc;
}

void ZanbFrame::CoapiResultLine(unsigned long line, const char* coapi_function, const std::string& results) {
    zanbTraceCoapiResult("COAPI", source_, function_, line, coapi_function, results.c_str());
}

int ZanbFrame::CoapiPlain(unsigned long line, const char* coapi_function, int (*run)()) {
    zanbTrace(ZANB_TRACE_INFO, "COAPI",
              (std::string("\n\tCalling CoAPI function '") + coapi_function + "()'.").c_str(), source_,
              function_, line);
    coapiCEMResetErrorList();
    return CoapiResult(line, coapi_function, (std::string(coapi_function) + "()").c_str(), run());
}

int ZanbFrame::InternalFailure(unsigned long line, const char* call, int rc) {
    code_ = rc;
    zanbTraceError("ZANB", source_, function_, line, rc,
                   (std::string("During internal call to '") + call + "'.").c_str());
    return rc;
}

int ZanbFrame::StartMorvane(unsigned long line) {
    if (int rc = zanbInitializeMorvane(); rc != 0)
        return InternalFailure(line, "zanbInitializeMorvane()", rc);
    // Reached after a successful start alone, so that Leave does not end a runtime that failed to
    // start.
    RuntimeStarted();
    return 0;
}

// The reason goes to the trace alone; the text for the record has to be set with SetErrorText.
int ZanbFrame::Fail(unsigned long line, const char* category, int rc, const std::string& reason) {
    code_ = rc;
    zanbTraceError(category, source_, function_, line, rc, reason.c_str());
    return rc;
}

int ZanbFrame::RefuseQuietly(unsigned long line, const char* text, int code) {
    code_ = code;
    error_text_ = text;
    return Leave(line);
}

int ZanbFrame::LeaveRecorded(unsigned long line, int code) {
    // Without this flag Leave skips the record but still ends the runtime and writes the leave
    // line.
    flags_ &= ~kZanbFrameRecord;
    return Leave(line, code);
}

// Records even in a frame without kZanbFrameRecord. The context text is kept and goes with a later
// record too.
void ZanbFrame::RecordAndGoOn() {
    if (code_ != 0) zanbUpdateErrorInfo(function_, code_, error_text_.c_str(), context_text_.c_str());
    code_ = 0;
    error_text_.clear();
}

// Replaces the code kept so far, so a 0 passed here turns an earlier kept failure into success.
int ZanbFrame::Leave(unsigned long line, int code) {
    code_ = code;
    return Leave(line);
}

int ZanbFrame::Leave(unsigned long line) {
    if (code_ != 0 && (flags_ & kZanbFrameRecord))
        zanbUpdateErrorInfo(function_, code_, error_text_.c_str(), context_text_.c_str());
    if (runtime_started_) {
        coapiMorvaneApiEnd();  // after the record took the runtime's error
        runtime_started_ = false;
    }
    zanbTraceLeave(source_, function_, line, code_);
    return code_;
}
