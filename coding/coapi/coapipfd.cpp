// The search path, the placing of work files and the language of the coding
// library.
#include "coding/coapi/coapipfd.h"

#include <cstring>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/coding_settings.h"
#include "coding/base/kfdirs.h"
#include "coding/base/sys_conf.h"
#include "coding/script/cdhint.h"
#include "platform/path.h"

namespace {

const char kModule[] = "COAPIPFD";

}  // namespace

int coapiSetSearchPath(const char* search_path, int data_mode, int refresh_gdat) {
    static const char kFunction[] = "coapiSetSearchPath";
    if (!search_path)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 1, "SearchPath == NULL");
    // A failed lookup refuses the path as a missing folder does: the same
    // harmless step (nothing is changed), reported with the path.
    if (!platform::PathIsDir(search_path))
        return CEMSetError1(kCoapiErrNoDirectory, CEM_ERROR, kModule, kFunction, 2, search_path);
    if (int r = checkGeneralPathes2SearchPath(search_path))
        return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 3, search_path);
    const std::string previous = CodingSearchPath();
    const bool previous_set = CodingSearchPathIsSet();
    const std::string previous_gdat = getGeneralDataPath();
    const std::string previous_ini = coapiGetIniFileName();
    const KfDirsState previous_dirs = kfdirsSave();
    if (int r = fitGeneralDataPath2SearchPath(search_path, data_mode, refresh_gdat)) {
        kfdirsRestore(previous_dirs);  // a data mode refused after the directory was placed
        return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 4, search_path);
    }
    CodingSetSearchPath(search_path);
    fitWorkPath2SearchPath(search_path);
    fitSgdatPath2SearchPath(search_path);
    fitCfgdatPath2SearchPath(search_path);
    fitKmmdatPath2SearchPath(search_path);
    const int r = fitVavPathes2SearchPath(getGeneralDataPath().c_str());
    if (r == 0) return 0;
    // The script host cannot work in the new tree: back to the previous one.
    // The data-set directories go back to what they were, also when no search
    // path was set before (placing them below an empty path would give "\data").
    kfdirsRestore(previous_dirs);
    CodingSetSearchPath(previous);
    if (previous_set)
        fitVavPathes2SearchPath(previous_gdat.c_str());
    else
        CDHIntInit();  // the program's directory is the base again
    coapiSetIniFileName(previous_ini.substr(0, previous_ini.find_last_of('\\')).c_str());
    return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 5, search_path);
}

std::string coapiGetSearchPath() {
    return CodingSearchPath();
}

bool coapiSearchPathIsSet() {
    return CodingSearchPathIsSet();
}

int coapiGetAbsPathInfo(const char* key, const char* file_name, std::string* abs_path) {
    return sysConfGetAbsPathInfo(key, file_name, abs_path);
}

int coapiSetLanguage(const char* language) {
    static const char kFunction[] = "coapiSetLanguage";
    std::string text = language ? language : "";
    if (text.size() != 3)
        return CEMSetError1(kCoapiErrBadLanguage, CEM_ERROR, kModule, kFunction, 1, text.c_str());
    for (char c : text) {
        if (c < 'a' || c > 'z')
            return CEMSetError1(kCoapiErrBadLanguage, CEM_ERROR, kModule, kFunction, 2, text.c_str());
    }
    std::string previous = CodingLanguage();
    CodingSetLanguage(text);
    int result = CEMCheck_COAPIERR_TXT_Version();
    if (result != 0 && result != kCoapiErrTextFileNoVersion && result != kCoapiErrTextFileVersion)
        CodingSetLanguage(previous);
    return result;
}

int coapiGetLanguage(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    size_t n = std::min(CodingLanguage().size(), size - 1);
    std::memcpy(buf, CodingLanguage().data(), n);
    buf[n] = '\0';
    return 0;
}

std::string coapiGetLanguage() {
    return CodingLanguage();
}
