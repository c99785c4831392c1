// The coding library's path configuration (see sys_conf.h).
#include "coding/base/sys_conf.h"

#include <algorithm>

#include "coding/coapi/coapipfd.h"
#include "platform/path.h"

namespace {

std::string WithBackslash(std::string dir) {
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    return dir;
}

std::string ProgramParentDir() {
    std::string dir = platform::PathProgramDir();
    std::replace(dir.begin(), dir.end(), '/', '\\');
    size_t slash = dir.rfind('\\');
    return slash == std::string::npos ? dir : dir.substr(0, slash);
}

std::string& IniFile() {
    static std::string file = ProgramParentDir() + "\\cfgdat\\coapi.ini";
    return file;
}

}  // namespace

void coapiSetIniFileName(const char* dir) {
    std::string d = dir && *dir ? dir : ProgramParentDir() + "\\cfgdat";
    IniFile() = WithBackslash(d) + "coapi.ini";
}

std::string coapiGetIniFileName() {
    return IniFile();
}

std::string coapiGetErrorTextFileName() {
    std::string language = coapiGetLanguage();
    std::string dir = coapiSearchPathIsSet() ? WithBackslash(coapiGetSearchPath()) + "cfgdat\\"
                                             : ProgramParentDir() + "\\cfgdat\\";
    std::string name = dir + "coapierr." + language;
    if (language != "ger" || platform::PathIsReadableFile(name)) return name;
    std::string old = name.substr(0, name.size() - 3) + "txt";
    return platform::PathIsReadableFile(old) ? old : name;
}
