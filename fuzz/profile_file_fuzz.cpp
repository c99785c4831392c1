// Feeds arbitrary profile files to the reader and the writer. After a write the
// written value must read back, and a second write of it must leave the file
// unchanged.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/profile.h"

namespace {

// Empty until the first input has made the temporary directory; later inputs reuse the path and
// overwrite the file.
std::string g_file;

// Traps instead of using assert, so a failed check also stops the fuzzer in builds with NDEBUG.
void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_file.empty()) {
        char dir[] = "/tmp/trel-fuzz-profile-XXXXXX";
        // g_file stays empty on failure, so the next input tries again.
        if (!mkdtemp(dir)) return 0;
        g_file = std::string(dir) + "/fuzz.ini";
    }
    const std::string content(reinterpret_cast<const char*>(data), size);
    Check(platform::ProfileWriteFile(g_file, content) == 1);
    // The values are dropped: this loop only exercises lookups with whatever section and key names
    // the content yields.
    for (const std::string& section : platform::ProfileGetSections(g_file)) {
        for (const std::string& key : platform::ProfileGetKeys(section, g_file)) {
            platform::ProfileGetString(section, key, "", g_file);
        }
    }
    // Kept small so that longer results meet the buffer limit.
    char buf[16];
    platform::GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, g_file.c_str());
    platform::GetPrivateProfileInt("Trace", "Number", 1, g_file.c_str());

    // A write may fail on some contents; the checks below apply only after it reports 1.
    if (platform::WritePrivateProfileString("Fuzz", "Key", "value", g_file.c_str()) == 1) {
        // Looks up Fuzz/Key in different case; the empty default makes a missing key fail too.
        Check(platform::ProfileGetString("fuzz", "KEY", "", g_file) == "value");
        std::string before, after;
        platform::ProfileReadFile(g_file, &before);
        Check(platform::WritePrivateProfileString("Fuzz", "Key", "value", g_file.c_str()) == 1);
        platform::ProfileReadFile(g_file, &after);
        Check(before == after);
        // A null value, which in the Windows call deletes the key, must also be accepted.
        Check(platform::WritePrivateProfileString("Fuzz", "Key", nullptr, g_file.c_str()) == 1);
    }
    return 0;
}
