// Call handling: taking the call out of the request, special functions, bkExecute.
#include "server/bk.h"

#include <atomic>
#include <mutex>

#include "common/config.h"
#include "common/mt.h"
#include "common/prglog.h"
#include "common/wddxutil.h"
#include "server/bkfunctions.h"
#include "wddx/wddxpacket.h"

namespace {

const char kLogModule[] = "server/bk";

// Request threads read this pointer without a lock. Being atomic, it gives each reader either the
// old or the new dispatcher, even if one is installed while calls run.
std::atomic<WddxDispatcher> g_dispatcher{nullptr};

}  // namespace

// IsSpecialRequest and ProcessSpecial both walk this table, so an entry here is all that makes a
// name callable. bkExecute stays out because ProcessBraskoCall handles it before looking here.
const SpecialEntry kSpecialFunctions[] = {
    {"bkMirror", BkMirror},           {"bkTerminate", BkTerminate},   {"bkStatus", BkStatus},
    {"bkProcStatus", BkProcStatus},   {"bkIfStatus", BkIfStatus},     {"bkIdle", BkIdle},
    {"bkReconfigure", BkReconfigure}, {"bkGetVoltage", BkGetVoltage}, {"bkEnvironment", BkEnvironment},
};
// The header declares the table without a size, so other files need this count to walk it. It
// follows the table by itself when an entry is added.
const int kSpecialFunctionCount = int(sizeof kSpecialFunctions / sizeof kSpecialFunctions[0]);

void SetWddxDispatcher(WddxDispatcher dispatcher) {
    g_dispatcher = dispatcher;
}

WddxDispatcher GetWddxDispatcher() {
    return g_dispatcher;
}

// Sends the argument text back unparsed; a call without arguments gets an empty answer, not an
// error.
int BkMirror(const HttpRequest&, const CallData& call, CallResponse* response) {
    response->result = call.args.value_or(std::string());
    response->exec_status = 0;
    return 0;
}

// Only sets the mark. DoBraskoReq hands it to its caller together with the answer, so nothing is
// stopped in here.
int BkTerminate(const HttpRequest&, const CallData&, CallResponse* response) {
    response->result = "<HTML>Brasko shut down!</HTML>";
    response->exec_status = 0;
    response->terminate = true;
    return 0;
}

bool IsSpecialRequest(const std::string& name) {
    for (int i = 0; i < kSpecialFunctionCount; i++)
        if (name == kSpecialFunctions[i].name) return true;
    return false;
}

int ProcessSpecial(const HttpRequest& request, const CallData& call, CallResponse* response) {
    for (int i = 0; i < kSpecialFunctionCount; i++) {
        const SpecialEntry& entry = kSpecialFunctions[i];
        if (call.function_name != entry.name) continue;
        // An entry may have a null handler, so this check has to come before the call through the
        // pointer.
        if (!entry.handler) {
            LOG_STR(LOG_ERROR, "special function not available", call.function_name);
            return -1;
        }
        return entry.handler(request, call, response);
    }
    LOG_STR(LOG_ERROR, "invalid function call", call.function_name);
    return -2;
}

int TrimWddxArgs(std::string* text) {
    // The packet layer's trimming is this same algorithm; it logs its own failure.
    return TrimWddxStr(text);
}

// The packet is built in a local string first, so a failed serialization leaves the response as it
// was.
int AssignResult(CallResponse* response, const WddxValue* value) {
    std::string packet;
    if (!WddxSerializePacket(value, "result from Brasko", &packet)) {
        LOG_NUM(LOG_ERROR, "failed printing ZANB result", -3);
        return -3;
    }
    response->result = std::move(packet);
    response->exec_status = 0;
    response->terminate = false;
    return 0;
}

int ParseCallArgs(const CallData& call, WddxValuePtr* root) {
    if (!call.args || call.args->empty()) {
        LOG_NUM(LOG_ERROR, "missing arguments", -1);
        return -1;
    }
    // A packet without white space to remove is parsed where it lies; only one
    // that needs trimming is copied for it.
    std::string trimmed;
    // The view points into the call's arguments or into trimmed. That is why trimmed is declared
    // outside the branch: it must live until the parser has read the view.
    std::string_view packet = *call.args;
    if (WddxNeedsTrim(packet)) {
        trimmed = *call.args;
        if (TrimWddxArgs(&trimmed) != 0) {
            LOG_NUM(LOG_ERROR, "failed removing whitespace from WDDX arguments", -2);
            return -2;
        }
        packet = trimmed;
    }
    // 400 is the one positive code here and reaches DoBraskoReq's caller unchanged. The -2 and -3
    // of this function stay negative and so count as server failures.
    root->reset(WddxParsePacket(packet));
    if (!*root) {
        LOG_NUM(LOG_ERROR, "failed parsing argument data", 400);
        return 400;
    }
    if (WddxGetType(root->get()) != WDDX_TYPE_STRUCT) {
        LOG_NUM(LOG_ERROR, "invalid root structure type", WddxGetType(root->get()));
        return -3;
    }
    return 0;
}

int ProcessBkExecute(const CallData& call, CallResponse* response) {
    WddxValuePtr root;
    if (int rc = ParseCallArgs(call, &root); rc != 0) return rc;
    // Outside staged mode a struct without a CmdName string still goes through, and the dispatcher
    // decides what to do with it.
    if (IsStagedMode() && WddxGetType(WddxGetStructVar(root.get(), "CmdName")) != WDDX_TYPE_STRING) {
        LOG_STR(LOG_ERROR, "missing name of ZAN library function", "CmdName");
        return -4;
    }
    // Loaded once, so that the null check and the call below use the same pointer.
    WddxDispatcher dispatcher = g_dispatcher;
    if (!dispatcher) {
        LOG_NUM(LOG_ERROR, "no command dispatcher installed", -5);
        return -5;
    }
    // Declared outside the locked block so that the value outlives it. Parsing before and
    // serializing after run without the lock, and only the dispatcher call itself makes other
    // threads wait.
    WddxValuePtr result;
    {
        // The dispatcher and the libraries behind it allow one thread at a time.
        std::lock_guard<std::recursive_mutex> guard(MtLibraryLock());
        result.reset(dispatcher(root.get()));
    }
    if (!result) {
        LOG_NUM(LOG_ERROR, "call to 'zanbAction()' returned NULL pointer", -5);
        return -5;
    }
    // AssignResult's -3 is replaced by -6, because -3 from this function already means that the
    // root is not a struct.
    if (AssignResult(response, result.get()) != 0) {
        LOG_NUM(LOG_ERROR, "failed assigning result to server response", -6);
        return -6;
    }
    return 0;
}

int ProcessBraskoCall(const HttpRequest& request, const CallData& call, CallResponse* response) {
    // The common call first: bkExecute is none of the special functions.
    if (call.function_name == "bkExecute") {
        int r = ProcessBkExecute(call, response);
        if (r != 0) LOG_NUM(LOG_ERROR, "failed executing function from ZAN library", r);
        return r;
    }
    if (IsSpecialRequest(call.function_name)) {
        int r = ProcessSpecial(request, call, response);
        // Whatever code the handler gave is logged by name and folded into -1, which DoBraskoReq
        // turns into 400.
        if (r != 0) {
            LOG_STR(LOG_ERROR, "failed processing special request", call.function_name);
            return -1;
        }
        return 0;
    }
    LOG_STR(LOG_ERROR, "invalid function call", call.function_name);
    return -2;
}

// Writes *result and *terminate only on success; on every other return the caller's variables keep
// their values.
int DoBraskoReq(HttpRequest* request, std::string* result, bool* terminate) {
    CallData call;
    CallResponse response;
    // Request and response carry the same number, which ties the two stored records together.
    call.call_number = response.call_number = NextCallNumber();
    int r = request->multipart ? GetMultipartCallData(*request, &call) : GetStandardCallData(request, &call);
    if (r != 0) {
        LOG_NUM(LOG_ERROR, "failed getting function name and/or arguments", r);
        return r;
    }
    // The name is tested first, so StoreRequest is not called for bkStatus. A failed store only
    // gives a warning and the call still runs.
    if (call.function_name != "bkStatus" && StoreRequest(call) != 0)
        LOG_STR(LOG_WARN, "failed storing request", call.function_name);
    LOG_STR(LOG_INFO, "processing function call", call.function_name);
    // The voltage answer always ends its connection.
    if (call.function_name == "bkGetVoltage") request->keep_alive = false;
    r = ProcessBraskoCall(*request, call, &response);
    if (r != 0) {
        LOG_STR(LOG_ERROR, "failed processing call to Brasko function", call.function_name);
        // Missing arguments of bkExecute and failed special functions arrive as -1 and become 400.
        // An unknown name arrives as -2 and stays negative, and a 400 from the parser passes as it
        // is.
        return r == -1 ? 400 : r;
    }
    // Has to come before the result text is moved out of the response below.
    if (StoreResponse(response) != 0) LOG_STR(LOG_WARN, "failed storing response", call.function_name);
    // A handler that returned 0 must also have set the execution status to 0. Any other value ends
    // the call without an answer: -99 gives -4, the rest -5.
    if (response.exec_status == -99) {
        LOG_NUM(LOG_ERROR, "failed processing call to Brasko function", -4);
        return -4;
    }
    if (response.exec_status != 0) {
        LOG_NUM(LOG_ERROR, "unknown execution status", response.exec_status);
        return -5;
    }
    *result = std::move(response.result).value_or(std::string());
    *terminate = response.terminate;
    return 0;
}
