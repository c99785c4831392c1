// The simulated vehicle's memory between processes: per ECU variant, the coding
// memory written by jobs, the identity values, the fault memory and the progress
// of counted faults and telegram answer queues.
//
// Each variant's state is one text file "<variant>.state" in the state directory.
// A job holds the variant's lock (flock on "<variant>.lock") from reading the
// state to writing it back, so two processes never interleave their changes;
// the file is replaced by rename, so a reader never sees half a file. A variant
// without a state file starts from its description; a reset deletes the files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/ecudesc.h"

namespace apisim {

struct EcuState {
    std::map<uint32_t, uint8_t> memory;         // written coding memory bytes
    std::map<std::string, std::string> values;  // identity values by upper-case name
    std::vector<DescFault> faults;
    std::map<std::string, int> failures;  // upper-case job name -> failed runs so far
    std::map<int, int> answers_given;     // telegram rule index -> answers sent
};

// An exclusive hold of one variant's state; released by StateRelease.
struct StateLock {
    int fd = -1;
};

// Creates the state directory (and its parents) when missing. 0 or -1.
int StateMakeDir(const std::string& dir, std::string* error);

// Takes the variant's lock, waiting while another process holds it. 0 or -1.
int StateAcquire(const std::string& dir, const std::string& variant, StateLock* lock, std::string* error);
void StateRelease(StateLock* lock);

// Reads the variant's state, or the description's initial state when there is
// no state file. 0, or -1 when the file exists but cannot be read or parsed.
int StateLoad(const std::string& dir, const EcuDesc& desc, EcuState* state, std::string* error);

// Writes the variant's state (temporary file, then rename). 0 or -1.
int StateSave(const std::string& dir, const std::string& variant, const EcuState& state, std::string* error);

// Brings one variant (or every variant for an empty name) back to its description. 0 or -1.
int StateReset(const std::string& dir, const std::string& variant, std::string* error);

// Text escaping shared by the state file and the call log: printable ASCII stays
// (except '\\' and '"'), everything else becomes \xNN.
std::string StateEscape(const std::string& bytes);
bool StateUnescape(const std::string& text, std::string* bytes);

}  // namespace apisim
