// Calls to the call server: a request on the path /Brasko names a function
// (FunctionName) and carries its arguments. DoBraskoReq takes the call out of the
// request, numbers it, keeps it for the status page and runs it: the special
// functions are answered by the server itself from a table of handlers; bkExecute
// parses its argument packet into a WDDX value tree and hands the root to the
// one command dispatcher, whose result goes back as a one-line WDDX packet with
// the header comment "result from Brasko".
//
// Calls of several request threads run at once; every call into the dispatcher
// holds the process-wide library lock (common/mt.h), since the libraries behind
// it allow one thread at a time.
#pragma once

#include <string>

#include "common/calldata.h"
#include "common/http_base.h"
#include "wddx/wddx.h"

// Takes a call's argument packet apart: trims it, parses it and checks that its
// root is a struct. 0 with *root set; -1 no arguments, -2 trimming failed,
// 400 not a WDDX packet, -3 the root is not a struct (each logged).
int ParseCallArgs(const CallData& call, WddxValuePtr* root);

// The command dispatcher: given the parsed root struct (still owned by the
// caller), returns a new result value that the caller owns, or nullptr.
using WddxDispatcher = WddxValue* (*)(WddxValue* root);

// Installs the dispatcher (nullptr: none, every bkExecute then fails with 500
// after logging that no dispatcher is installed). Set at start-up, before the
// first call.
void SetWddxDispatcher(WddxDispatcher dispatcher);
WddxDispatcher GetWddxDispatcher();

// Installs the program's command dispatcher at start-up. Each executable links
// its own definition (codesrv: server/dispatcher.cpp).
void InstallCommandDispatcher();

// Whether the configured LogLevel also sets the threshold of the log on standard
// error, the log of a configuration without LogFile. Each executable links its
// own definition beside InstallCommandDispatcher: codesrv keeps that log at
// LOG_ERROR; flashsrv applies the level, so that what the serial adapter warns
// about is seen in an installation that logs to standard error.
bool LogLevelHoldsWithoutLogFile();

// A special function: reads what it needs from the request and the call and
// fills the response (result text, execution status 0, terminate mark). 0 or a
// negative code, which the caller folds into -1 (status 400).
using SpecialFunction = int (*)(const HttpRequest& request, const CallData& call, CallResponse* response);

// The table of special functions, in the order of their names; an entry without
// handler names a function that this build does not offer (status 400).
struct SpecialEntry {
    const char* name;
    SpecialFunction handler;
};
extern const SpecialEntry kSpecialFunctions[];
extern const int kSpecialFunctionCount;

// Runs the call of a request whose path begins with /Brasko. 0 with the answer in
// *result and the bkTerminate mark in *terminate; above 0 a bad request (400);
// below 0 a server failure (500).
int DoBraskoReq(HttpRequest* request, std::string* result, bool* terminate);

// Dispatches by function name. 0; -1 a special function failed; -2 unknown
// name; else ProcessBkExecute's code.
int ProcessBraskoCall(const HttpRequest& request, const CallData& call, CallResponse* response);

// True for the nine special function names (compared exactly).
bool IsSpecialRequest(const std::string& name);

// Runs a special function by name. 0 or its negative code.
int ProcessSpecial(const HttpRequest& request, const CallData& call, CallResponse* response);

// Parses the arguments, calls the dispatcher and answers its result. 0; -1 no
// or empty arguments; -2 unterminated tag; 400 not a packet; -3 root not a
// struct; -4 staged mode and no CmdName string; -5 dispatcher gave no value or
// none is installed; -6 result not written.
int ProcessBkExecute(const CallData& call, CallResponse* response);

// Removes, in place, carriage returns, line feeds, tabs and spaces outside tags,
// except in the text after a tag whose inner text is "string" or a beginning of
// it. 0; -1 a '<' without a following '>' (the text is then unchanged).
int TrimWddxArgs(std::string* text);

// Writes the value as the response's packet with the comment "result from
// Brasko"; execution status 0, terminate mark clear. 0; -3 not written.
int AssignResult(CallResponse* response, const WddxValue* value);

// The special functions of this module.
int BkMirror(const HttpRequest& request, const CallData& call, CallResponse* response);
int BkTerminate(const HttpRequest& request, const CallData& call, CallResponse* response);
