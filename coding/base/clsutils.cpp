// Local ECU directory of the diagnostic runtime (see clsutils.h).
#include "coding/base/clsutils.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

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
    std::ifstream in(kIniFile, std::ios::binary);
    if (!in || key == nullptr || section == nullptr) return 0;
    bool in_section = false;
    std::string line;
    while (std::getline(in, line)) {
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
    if (!ReadLocalMorvaneIni("EcuPath", "Configuration", &path)) return 1;
    if (apiSetConfig("EcuPath", path.c_str())) return 1;
    TraceRuntimeError("setLocalMorvaneConfig");
    return 0;
}

int CopyClsSpecEcuFiles() {
    std::string local;
    if (!ReadLocalMorvaneIni("EcuPath", "Configuration", &local)) return 1;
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
    std::string from, to;
    if (source == nullptr || destination == nullptr ||
        platform::PathResolve(source, &from) != platform::kPathOk ||
        platform::PathResolve(destination, &to) != platform::kPathOk) {
        return 0;
    }
    FILE* in = fopen(from.c_str(), "rb");
    if (in == nullptr) return 0;
    std::string partial = to + ".part" + std::to_string(getpid());
    FILE* out = fopen(partial.c_str(), "wb");
    if (out == nullptr) {
        fclose(in);
        return 0;
    }
    char buf[8192];
    size_t n;
    bool ok = true;
    while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0)
        ok = fwrite(buf, 1, n, out) == n;
    ok = ok && !ferror(in);
    fclose(in);
    ok = fclose(out) == 0 && ok;
    if (ok && platform::PathRename(partial, to) == 0) return 1;
    remove(partial.c_str());
    return 0;
}
