// The process's table of environment variables for its child programs: the
// read and write paths, the trace directory, the interface name and ECU path
// that the action library sets for each call's series, and what a client sets
// through bkEnvironment.
//
// setenv is not safe while other threads read the environment (getenv hands
// out pointers into it), and the server's request threads do read it. So these
// variables are never put into the process environment: they live in this
// table, readers ask EnvLookup (the table first, then the process environment,
// so variables set before the start still count), and a child is started with
// an explicit environment from EnvChildEnvironment.
//
//     platform::EnvTableSet("COD_WRITE_PATH", ".\\");
//     std::string dir = platform::EnvValue("COD_WRITE_PATH");
//     request.env = platform::EnvChildEnvironment();
//
// Every function may be called from any thread; the table has its own lock and
// hands out copies, never pointers into itself.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

// Sets name to value in the table. False (nothing changes) for an empty name
// or one holding '=' or a zero byte, or a value holding a zero byte.
bool EnvTableSet(const std::string& name, const std::string& value);

// The table's value of name into *value; false when the table has none.
bool EnvTableGet(const std::string& name, std::string* value);

// Removes name from the table (the process environment is not touched).
void EnvTableUnset(const std::string& name);

// Removes every entry (tests).
void EnvTableClear();

// A copy of the table's entries, ordered by name.
std::vector<std::pair<std::string, std::string>> EnvTableSnapshot();

// The value a reader of the variable sees: the table's, else the process
// environment's. False (value empty) when neither has it.
bool EnvLookup(const char* name, std::string* value);

// EnvLookup's value, empty when the variable is set nowhere.
std::string EnvValue(const char* name);

// The environment of a child program: the process environment as "NAME=value"
// items, each entry of the table replacing the item of its name or, when the
// environment has none, following it.
std::vector<std::string> EnvChildEnvironment();

}  // namespace platform
