// The installer's settings in the settings store (see instreg.h).
#include "installer/app/instreg.h"

#include <atomic>
#include <cstring>

#include "platform/text.h"

// Reads and writes the installer's values in the settings store, which has a user level and a
// system level. Text reads go through WRegReadKeyValue, which picks one level by where the key
// exists and then stays with it. The working flag goes to the user level, while the last operation
// is read from the system level and used up there. Negative results tell which step failed; the
// default paths are only handed out, so applying them is up to the caller.
const char kInstRegKey[] = "Software\\Zan-Installer";
const char kInstSiblingRegKey[] = "Software\\Orvel\\Zan-AM";

namespace {

// The Linux places of what the installer kept under C:\ on Windows. No entry
// lies in a folder that other users share.
const char* const kDefaults[] = {
    "/var/lib/trel/install",                            // kDefSysConf
    "/var/lib/trel/temp/state.xml",                     // kDefStateFile
    "/var/lib/trel/temp/versions.xml",                  // kDefVersionFile
    "/opt/orvel/zan-am/Applikation/Kestle/restart.sh",  // kDefRestartCommand
    "/sbin/shutdown -r now",                            // kDefRebootCommand
    "/var/lib/trel/dump.log",                           // kDefDumpFile
    "/opt/orvel/zan-am",                                // kDefSiblingSysConf
    "/opt/orvel/zan-am/state.xml",                      // kDefSiblingStateFile
};

// The operations a `LastOperation` text names.
const struct {
    // Compared exactly, including case. The modes are separate bits.
    const char* name;
    int mode;
} kLastOperations[] = {{"Install", 1}, {"Update", 2}, {"Repair", 4}, {"Deinstall", 8}};

}  // namespace

const char* PchInstDefault(InstDefault which) {
    // The enum value is the index, so a new default must take the same place in InstDefault and in
    // the table.
    return kDefaults[which];
}

int WRegWriteString(platform::RegLevel level, const char* key, const char* name, const char* text) {
    // The null checks stand first, so the key is not created for a call that could not write its
    // value.
    if (!key || !name || !text || platform::RegCreateKey(level, key) != 0) return -1;
    return platform::RegWriteValue(level, key, name, text) == 0 ? 0 : -2;
}

int WRegReadKeyValue(const char* key, std::string* value, const char* name, std::string* unreadable) {
    if (!key || !value || !name) return -2;
    auto unread = [unreadable](platform::RegLevel level) {
        if (unreadable) *unreadable = platform::RegLevelFile(level);
        return -3;
    };
    platform::RegLevel level = platform::kRegUser;
    int found = platform::RegKeyLookup(level, key);
    // Stops here instead of going on to the system level, whose value would otherwise silently
    // stand in for a user setting that could not be read.
    if (found < 0) return unread(level);
    if (found == 0) {
        level = platform::kRegSystem;
        found = platform::RegKeyLookup(level, key);
        if (found < 0) return unread(level);
        if (found == 0) return -1;
    }
    const int rc = platform::RegReadValue(level, key, name, value);
    // Only -3 is passed on with the file's path; other failures become -2. A value missing from an
    // existing user key gives -2 even if the system level has it.
    return rc == -3 ? unread(level) : rc == 0 ? 0 : -2;
}

int WRegReadValue(std::string* value, const char* name, std::string* unreadable) {
    return WRegReadKeyValue(kInstRegKey, value, name, unreadable);
}

namespace {

int SystemLevelWritable() {
    return platform::RegLevelWritable(platform::kRegSystem) ? 0 : -1;
}

// Atomic, so that swapping the probe and asking it from different threads do not race on the
// pointer.
std::atomic<InstAdminProbe> g_admin_probe{SystemLevelWritable};

}  // namespace

int WIsAdministrator() {
    return g_admin_probe.load()();
}

InstAdminProbe PSetAdminProbe(InstAdminProbe probe) {
    // Null is replaced by the default, so WIsAdministrator always has a function to call. The old
    // probe comes back in the same step, ready to be restored.
    return g_admin_probe.exchange(probe ? probe : SystemLevelWritable);
}

int WSetWorkingFlag(int value) {
    return platform::RegWriteNumber(platform::kRegUser, kInstRegKey, "working", value);
}

int WReadLastOperation(int* mode) {
    const platform::RegLevel level = platform::kRegSystem;
    // Set before the first return, so a key or value that cannot be read leaves 0. Results -3 and
    // -4 come after the text was matched, so *mode may then already name an operation.
    if (mode) *mode = 0;
    if (!platform::RegKeyExists(level, kInstRegKey)) return -1;
    std::string text;
    if (platform::RegReadValue(level, kInstRegKey, "LastOperation", &text) != 0) return -2;
    for (const auto& op : kLastOperations) {
        if (mode && text == op.name) *mode = op.mode;
    }
    // Deleted after reading, so the same operation is not reported again at the next start. If
    // this fails, the sub-key stays too.
    if (platform::RegDeleteValue(level, kInstRegKey, "LastOperation") != 0) return -3;
    const std::string subkey = std::string(kInstRegKey) + "\\0001";
    if (platform::RegDeleteKey(level, subkey) != 0) return -4;
    return 0;
}
