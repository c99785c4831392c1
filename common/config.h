// The call server's settings: the ini-style configuration file (bkd.ini), its
// section readers, the settings record with its defaults, the configuration dump
// and the re-read that a running server makes on request (reconfiguration).
//
// The settings are process-wide. They are set to their defaults once at start-up,
// filled from the file, and changed afterwards only by Reconfig(). Every read and
// change happens under one lock, so request threads may read settings while a
// reconfiguration applies new ones. Settings that belong to the HTTP and
// allow-list layers (client addresses, credentials, realm, methods, entity
// terminator, local access) are handed to those layers as soon as they are read.
//
// File format: lines of at most 255 characters (a longer line is read as two),
// trimmed; empty lines and lines starting with ';' or '#' are skipped. A line that
// starts with '[' and contains the wanted section's name after it enters the
// section; inside it every other line is a key line "Key = value", the key
// matched by its beginning without regard to case. An unknown key line leaves the
// section (the next section's header does the same).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "common/http_base.h"

// The HTTP methods in the order of the HTTP layer's method identifiers.
inline constexpr const char* kHttpMethodNames[kHttpMethodCount] = {"GET",    "PUT",   "POST",    "HEAD",
                                                                   "DELETE", "TRACE", "OPTIONS", "CONNECT"};

// The settings record (section HTTP unless noted).
struct ServerSettings {
    std::string clients_accepted = "127.0.0.1";   // ClientsAccepted, at most 256 characters
    int protocol_version = 11;                    // ProtocolVersion: 10 or 11
    bool send_eot = false;                        // SendEOT
    std::string eot_string;                       // EOTString, at most 64
    std::string auth_info;                        // AuthInfo, at most 48; empty: no authentication
    std::string auth_realm = "Brasko";            // AuthRealm, at most 32
    bool methods_allowed[kHttpMethodCount] = {};  // MethodsAllowed (a read only adds methods)
    int log_level = 2;                            // LogLevel (LOG_WARN)
    std::string log_file;                         // LogFile, at most 256
    std::string service_port = "www";             // ServicePort, at most 12; "www" means 80
    std::string service_addr = "127.0.0.1";       // ServiceAddr, at most 16
    bool support_netscape_vm = false;             // SupportNetscapeVM
    std::string voltage_file;                     // VoltageFile (HTTP or RPC), at most 256
    unsigned voltage_max_age = 120;               // VoltageMaxAge in seconds
    bool voltage_from_car = false;                // VoltageFromCar (HTTP or RPC)
    bool local_access_allowed = false;            // LocalAccessAllowed
};

// Sets every setting to its default, clears the mark that the file set
// ServicePort, turns staged mode off, and hands the defaults of the terminator,
// credentials, realm, client addresses and methods (all off) to the HTTP layers.
void SetConfigDefaults();

// Reads one section ("HTTP", "RPC" or "TCP", chosen without regard to case) of
// the file over the current settings. 0 on success (also when the file lacks the
// section); -1 empty path, -2 empty section name, -3 unknown section, -4 file not
// opened, -5 read error (nothing of the file applied), or the first failing key
// reader's code (the keys before it stay applied). Every failure is logged.
int ReadIniFile(const std::string& path, const std::string& section);

// Key readers, given a trimmed key line. 0 or the key's failure code.
int ReadHttpKey(std::string_view line);
int ReadRpcKey(std::string_view line);
int ReadTcpKey(std::string_view line);

// Whether a read has set ServicePort since the defaults.
bool IsServicePortConfigured();

// Writes the configuration dump to the stream and flushes it; nothing for null.
// The credentials are never written, only whether they are set and their length.
void DumpConfiguration(FILE* stream);

// Re-reads section HTTP of the file over the current settings. On success sets
// the reconfiguration mark and adds 1 to the reconfiguration counter; 0, or -1
// after logging "failed reading configuration from file". Any thread may call it.
int Reconfig(const std::string& path);

// A copy of the current settings, taken under the settings lock.
ServerSettings GetServerSettings();

// The settings LogLevel and SupportNetscapeVM, which every connection reads:
// read without lock or copy. Any thread.
int GetConfiguredLogLevel();
bool GetSupportNetscapeVm();

// Sets the service port text (the serving loop's port choice).
void SetServicePort(const std::string& port);

// The remote host address that section TCP gave; never reset.
std::string GetRemoteHost();

// The reconfiguration mark: set by Reconfig(), read and cleared by the serving loop.
bool IsReconfigRequested();
void ClearReconfigRequest();

// The reconfiguration counter shown by the dump.
int GetReconfigCounter();
void SetReconfigCounter(int value);

// Staged mode (an admin server is named) and the admin server's address and
// credentials ("Basic " and the credential; never logged).
struct AdminServer {
    std::string host;
    int port = 0;
    std::string credentials;
};
void SetStagedMode(bool on);
bool IsStagedMode();
void SetAdminServer(const AdminServer& admin);
AdminServer GetAdminServer();

// Removes white space from both ends of the text.
void TrimString(std::string* text);
