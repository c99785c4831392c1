// Test helper of VM program runs: the lines of VMERG.DAT as progrun writes them
// ("%02x " per byte), and VM program texts packed into a program container as the system's
// data deliver it: the index "vmprg.dir" (one 32-byte entry per member: member
// name and container name, 13 bytes each, then 16-bit offset, length and 0,
// least significant byte first) and the container "vmprg.con", in which each
// member's bytes follow a start byte 02 at its offset.
//
//     vmprgtest::Pack(env.read_dir(), {{"KMBHILO.VM", "V X 00\nV X 06\n"}});
//     ... progrun KMBHILO.VM VMPRG.DIR ...
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "coding/base/record_test_util.h"
#include "common/test_util.h"

namespace vmprgtest {

struct Member {
    std::string name;  // as progrun is asked for it (found without regard to case)
    std::string text;  // the program
};

// The bytes as a line of VMERG.DAT writes them, "%02x " each (without the line end).
template <class Bytes>
std::string HexBytes(const Bytes& bytes) {
    std::string out;
    char hex[4];
    for (auto b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x ", unsigned(uint8_t(b)));
        out += hex;
    }
    return out;
}

// The container's name as the index names it.
inline const char kContainer[] = "VMPRG.CON";

// Writes dir/vmprg.dir and dir/vmprg.con (dir ends in "/") with the members;
// each member must stay below 64 KiB, as the index's 16-bit fields demand.
inline void Pack(const std::string& dir, const std::vector<Member>& members) {
    std::string index, container = "VMPRG";
    for (const Member& m : members) {
        index += rectest::DirEntry(m.name, kContainer, uint16_t(container.size()), uint16_t(m.text.size()));
        container += '\x02' + m.text;
    }
    testutil::WriteFile(dir + "vmprg.dir", index);
    testutil::WriteFile(dir + "vmprg.con", container);
}

}  // namespace vmprgtest
