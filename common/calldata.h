// One call to the call server: its number, function name and arguments as taken
// from the HTTP request (query string and body, or a multipart/form-data body),
// the call's response record, the process-wide call counter, and the store of
// the last call and its response that the status page shows.
//
// The counter changes atomically and the last-call store under its own lock, so
// request threads may call every function here at once.
#pragma once

#include <optional>
#include <string>

#include "common/http_base.h"

// Longest function name (characters).
inline constexpr size_t kMaxFunctionName = 32;

// The argument packet of a plain request without body.
extern const char kDefaultArgumentPacket[];

// The call as taken from the request.
struct CallData {
    int call_number = 0;
    std::string function_name;        // at most kMaxFunctionName characters
    std::optional<std::string> args;  // the argument text (a WDDX packet for bkExecute)
};

// The call's answer.
struct CallResponse {
    int call_number = 0;
    bool terminate = false;             // set by bkTerminate only
    int exec_status = -99;              // -99 before the call ran, 0 when it produced its answer
    std::optional<std::string> result;  // the answer body
};

// The last-call store keeps of each text (arguments, result) its first
// kLastCallTextMax bytes and its full size: what the status page shows. A large
// call's arguments are then not held a second time while it runs, nor after it.
inline constexpr size_t kLastCallTextMax = 65536;

// What the last-call store holds.
struct LastCall {
    int call_number = 0;
    std::string function_name;
    std::optional<std::string> args;  // at most kLastCallTextMax bytes of them
    size_t args_size = 0;             // their full size
    int response_call_number = 0;
    bool terminate = false;
    int exec_status = -99;
    std::optional<std::string> result;  // at most kLastCallTextMax bytes of it
    size_t result_size = 0;             // its full size
};

// Adds 1 to the call counter and returns the new value (the first call is 1).
int NextCallNumber();
// The call counter (number of calls so far).
int GetCallCounter();

// Function name from the query parameter "FunctionName", arguments from the whole
// body (the default packet without body); the body moves into the call data, so
// the request no longer holds it. 0; 400 without a function name.
int GetStandardCallData(HttpRequest* request, CallData* call);

// Function name and arguments from the parts "FunctionName" and "FunctionArgs"
// of a multipart/form-data body ("PostIt" is ignored). 0; -99 not multipart;
// -1 body does not start with the boundary; -2 invalid part header or name;
// -3 function name unreadable; 400 empty function name or arguments; -5 function
// name too long or arguments unreadable; -6 unknown part name; -7 missing
// boundary. On failure call->args is reset.
int GetMultipartCallData(const HttpRequest& request, CallData* call);

// Keeps a copy of the call (number, name, arguments up to kLastCallTextMax
// bytes) as the last call. 0.
int StoreRequest(const CallData& call);
// Keeps a copy of the response (its result up to kLastCallTextMax bytes) as the
// last response. 0.
int StoreResponse(const CallResponse& response);
// A copy of the last-call store.
LastCall GetLastCall();
