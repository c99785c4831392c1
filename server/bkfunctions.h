// The call server's special functions that answer from the server itself rather
// than from the command dispatcher: the HTML status page (bkStatus), the process
// id (bkProcStatus), the reachability of the diagnostic head (bkIfStatus), an
// idle wait (bkIdle), a re-read of the settings while running (bkReconfigure),
// the vehicle's voltages from a measurement file (bkGetVoltage), and environment
// entries for the child programs (bkEnvironment).
//
// Each Bk* function has the special-function signature of server/bk.h: it reads
// its query parameters from the request and fills the call response (result
// text, execution status 0). A negative result is logged in "server/bk" and
// answered 400 by the caller. Every function may run on any request thread.
//
// Files named by a client (bkReconfigure's IniFile, bkGetVoltage's VoltageFile,
// bkIfStatus's CfgFile) must be plain file names; they are looked up in the
// directory of the server's own configuration file, never anywhere else. Every
// text that a page or a hand-written packet shows is entity-encoded.
#pragma once

#include <string>
#include <string_view>

#include "common/calldata.h"
#include "common/http_base.h"

// The special functions.
int BkStatus(const HttpRequest& request, const CallData& call, CallResponse* response);
int BkProcStatus(const HttpRequest& request, const CallData& call, CallResponse* response);
int BkIfStatus(const HttpRequest& request, const CallData& call, CallResponse* response);
int BkIdle(const HttpRequest& request, const CallData& call, CallResponse* response);
int BkReconfigure(const HttpRequest& request, const CallData& call, CallResponse* response);
int BkGetVoltage(const HttpRequest& request, const CallData& call, CallResponse* response);
int BkEnvironment(const HttpRequest& request, const CallData& call, CallResponse* response);

// Names the server's configuration file; files that clients name are looked up
// in its directory. Until it is called, that is the working directory. Set at
// start-up, before the first call.
void BkSetConfigFile(const std::string& config_path);

// Turns a client's file name into the path of that file in the configuration
// file's directory. 0; -1 when the name is not a plain file name (empty, longer
// than 254 characters, holding a character other than letters, digits, '.', '_'
// and '-', or beginning with '.').
int BkClientFilePath(std::string_view name, std::string* path);

// Entity-encodes the text for an HTML page ('&', '<', '>' and '"').
std::string Wddx2Html(std::string_view text);

// Writes the status page: process id, call counter, last call and result, the
// request threads, and the process environment, every text escaped. The stored
// arguments and result are shown up to 64 KiB each, then a note of their length
// (the page is itself stored as the last result). 0.
int DumpStatus(std::string* page);

// Sets the environment entries of the packet's member Environment (an array of
// structs with the strings Identifier and Value) in the process's environment
// table (platform/envtable.h: what the libraries read and the child programs
// get; the process environment itself is not written) and answers a struct with
// Return 0. Names that could change what a child program runs are refused.
// 0; -1 no arguments; -2 unterminated tag; 400 not a packet; -3 root not a
// struct; -5 a pair without string members; -6 a refused name; -4 answer not
// written. Entries before a failing one stay set.
int ProcessBkEnvironment(const CallData& call, CallResponse* response);

// True when the name may be set by bkEnvironment: a plain identifier (a letter
// or '_', then letters, digits and '_') that is none of the names through which
// an environment changes which program or library runs (LD_*, PATH, IFS, ...).
bool BkEnvironmentNameAllowed(std::string_view name);

// Probes the address (empty: the search for the diagnostic head) and answers the
// interface-status packet. 0.
int ProcessBkIfStatus(const std::string& address, CallResponse* response);

// Waits the seconds on the platform clock and answers the idle packet with the
// local times before and after. 0.
int ProcessBkIdle(int seconds, CallResponse* response);

// Reads the voltage file and answers the voltage packet (Return 10070 when the
// measurement is older than max_age seconds). 0; -1 not opened; -2 read error;
// -3 no time stamp; -4 no battery value; -5 no ignition value; -6 no progress
// value; -7 time stamp unreadable or in the future. Values that are not decimal
// numbers of at most 7 characters are skipped as invalid entries.
int GetVoltageFromFile(int call_number, const std::string& path, unsigned max_age, CallResponse* response);
