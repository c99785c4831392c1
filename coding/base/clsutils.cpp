// Local ECU directory of the diagnostic runtime (see clsutils.h).
#include "coding/base/clsutils.h"

#include <errno.h>

#include <string>
#include <vector>

#include "coding/base/coapieba.h"
#include "coding/base/codsgkomm.h"
#include "platform/path.h"
#include "runtime/api.h"

namespace {

const char kModule[] = "ClsUtils.c";
const char kIniFile[] = "morvane.ini";

// Blanks and control characters (codes up to 32) at either end go; bytes from
// 0x80 on are kept, as they may belong to a directory name.
std::string TrimControls(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return s.substr(b, e - b);
}

void TraceRuntimeError(const char* function) {
    const char* text = apiErrorText();
    codTrace(kModule, function, text ? text : "");
}

}  // namespace

int ReadLocalMorvaneIni(const char* key, const char* section, std::string* value) {
    if (key == nullptr || section == nullptr) return 0;
    std::vector<std::string> lines;
    if (platform::PathReadLines(kIniFile, &lines) != 0) return errno == ENOENT ? 0 : -1;
    bool in_section = false;
    for (std::string line : lines) {
        line = line.substr(0, line.find(';'));
        if (!in_section) {
            in_section = line.find(section) != std::string::npos;
            continue;
        }
        size_t eq = line.find('=');
        if (eq != std::string::npos && line.find(key) != std::string::npos) {
            *value = TrimControls(line.substr(eq + 1));
            return 1;
        }
    }
    return 0;
}

int setLocalMorvaneConfig() {
    std::string path;
    const int found = ReadLocalMorvaneIni("EcuPath", "Configuration", &path);
    if (found <= 0) return found == 0 ? 1 : 0;  // a file that cannot be read is no default
    if (apiSetConfig("EcuPath", path.c_str())) return 1;
    TraceRuntimeError("setLocalMorvaneConfig");
    return 0;
}

int CopyClsSpecEcuFiles() {
    std::string local;
    const int found = ReadLocalMorvaneIni("EcuPath", "Configuration", &local);
    if (found <= 0) return found == 0 ? 1 : 0;
    if (!apiInit()) {
        TraceRuntimeError("CopyClsSpecEcuFiles");
        return 0;
    }
    char runtime_dir[API_CONFIG_MAX] = {};
    if (!apiGetConfig("EcuPath", runtime_dir)) {
        TraceRuntimeError("CopyClsSpecEcuFiles");
        apiEnd();
        return 0;
    }
    apiEnd();
    for (const char* name : {"tmode.prg", "tamsel.prg"}) {
        std::string from = std::string(runtime_dir) + "\\" + name;
        std::string to = local + "\\" + name;
        CopyBinaryFile(from.c_str(), to.c_str());  // a missing file is no failure
    }
    return 1;
}

int CopyBinaryFile(const char* source, const char* destination) {
    if (source == nullptr || destination == nullptr) return 0;
    // A copy killed before its rename left its temporary file beside the
    // destination; it goes first, so no run leaves one for good.
    platform::PathRemoveAtomicLeftovers(destination);
    return platform::PathCopyFile(source, destination) == 0 ? 1 : 0;
}
