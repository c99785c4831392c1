// The simulated vehicle's memory between processes: per ECU variant, the coding
// memory written by jobs and telegrams, the identity values, the fault memory and
// the progress of counted faults and telegram answer queues.
//
// A variant's small state (values, faults, counters) is the text file
// "<variant>.state"; its coding memory is the binary file "<variant>.mem", which
// a job reads and writes in place, so a job costs the same however much memory
// the vehicle holds. A job holds the variant's lock (flock on "<variant>.lock")
// from reading the state to writing it back, so two processes never interleave
// their changes; the text file is replaced by rename, so a reader never sees half
// a file. A variant without a state file starts from its description's values and
// faults, one without a memory file from its description's memory; a reset
// deletes the files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/ecudesc.h"

namespace apisim {

struct EcuState {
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

// A variant's coding memory, or its flash memory, while its lock is held. The
// memory file keeps two bytes per address at offset 2 × address: a written mark
// 01 and the value; the holes of the sparse file are memory never written (or
// erased), which reads as the fill byte. Until the variant's first write there
// is no file and the memory is the description's initial bytes.
//
// The coding memory ("<variant>.mem") starts from the description's `memory`
// lines and fills with `memory_fill`; the flash memory ("<variant>.flash")
// starts empty and fills with `flash_fill`.
struct MemoryFile {
    int fd = -1;  // the open memory file, -1 while there is none
    const std::map<uint32_t, uint8_t>* initial = nullptr;
    uint8_t fill = 0xFF;
    std::string path;
};

// Opens the variant's coding memory file when it exists (call under the
// variant's lock). 0 or -1.
int MemoryOpen(const std::string& dir, const EcuDesc& desc, MemoryFile* mem, std::string* error);
// The same for the variant's flash memory.
int FlashOpen(const std::string& dir, const EcuDesc& desc, MemoryFile* mem, std::string* error);

// Reads count bytes from address on. 0, or -1 when the file cannot be read or
// the range passes 4 GiB.
int MemoryRead(MemoryFile* mem, uint32_t address, size_t count, std::string* bytes, std::string* error);

// Writes the bytes from address on; the first write creates the file from the
// description's memory. 0, or -1 when the file cannot be written or the range
// passes 4 GiB (nothing is written then).
int MemoryWrite(MemoryFile* mem, uint32_t address, const std::string& bytes, std::string* error);

// Sets count bytes from address on to the fill byte (count up to the whole 4
// GiB); the cost follows the part of the file the range covers, not count.
// 0, or -1 when the file cannot be written or the range passes 4 GiB.
int MemoryErase(MemoryFile* mem, uint32_t address, uint64_t count, std::string* error);

void MemoryClose(MemoryFile* mem);

// Text escaping shared by the state file and the call log: printable ASCII stays
// (except '\\' and '"'), everything else becomes \xNN.
std::string StateEscape(const std::string& bytes);
bool StateUnescape(const std::string& text, std::string* bytes);

}  // namespace apisim
