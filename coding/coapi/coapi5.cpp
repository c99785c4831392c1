// The coding API's setters of the current CBD and SGBD names and its helpers
// of the FSW/PSW list.
#include "coding/coapi/coapi5.h"

#include <string>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/direktvar.h"
#include "coding/cdh/sw_array.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapipfd.h"

namespace {

const char kModule[] = "COAPI5";

using NameSetter = void (*)(const char*);

// plain: only a plain name is taken (an ECU description name reaches the
// runtime as a file name).
int SetName(const char* function, NameSetter setter, const char* name, bool plain = false) {
    // The null test comes first because the later tests and the string below need a real text. The
    // plain test applies to the SGBD name alone.
    if (!name || !*name || (plain && !coapiIsPlainName(name)))
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, function, 1, name ? name : "");
    const std::string text = name;
    // The name is cut at its first dot, not its last: "AB.C05" and "AB.X.C05" both become "AB".
    // Without a dot, find gives npos and substr keeps the whole name.
    setter(text.substr(0, text.find('.')).c_str());
    return 0;
}

}  // namespace

int coapiSetCbdName(const char* name) {
    return SetName("coapiSetCbdName", CDHSetCbdName, name);
}

int coapiSetSgbdName(const char* name) {
    return SetName("coapiSetSgbdName", CDHSetSgbdName, name, true);
}

int coapiTraceFswMultiplePswWithUnknown(const char* file, int create) {
    static const char kFunction[] = "coapiTraceFswMultiplePswWithUnknown";
    if (!file || !*file)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1, file ? file : "");
    std::string path;
    if (coapiGetAbsPathInfo("WORKING_DIR", file, &path) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, file);
    // Steps 1 and 2 are used up here; the shared writer reports the remaining steps under the
    // module and function names handed to it.
    return coapiWriteFswPswFile(path, create, {kModule, kFunction, true, true});
}

namespace {

// Sets an FSW with several PSWs to the first of them when more follow. 0 or
// the reported code.
int KeepFirstPsw(uint16_t fsw, const std::string& fsw_keyword) {
    // Carries the name of the public function, so that a failure in this helper appears as that
    // function's step 3.
    static const char kFunction[] = "coapiConvertFswMultiplePswToFswPsw";
    uint16_t psw = 0;
    int more = 0;
    std::string psw_keyword;
    if (GetNextParaSwFromMultiArray(fsw, &psw, &more) != 0 || GetKeyWord(psw, &psw_keyword, DEF_PSW) != 0)
        return CEMSetError1(kCoapiErrPswKeyword, CEM_ERROR, kModule, kFunction, 3, fsw_keyword.c_str());
    // An FSW whose list holds a single PSW is left as it is; setting it again would change nothing
    // the caller asked for.
    return more ? coapiSetFswPswAscii(0, fsw_keyword.c_str(), psw_keyword.c_str()) : 0;
}

}  // namespace

int coapiConvertFswMultiplePswToFswPsw() {
    static const char kFunction[] = "coapiConvertFswMultiplePswToFswPsw";
    int result = 0;
    for (int id = 0; id < kSwFswCount; ++id) {
        uint16_t entry = 0;
        if (GetParaSwFromArray(uint16_t(id), &entry) != 0)
            return CEMSetError1(kCoapiErrPswKeyword, CEM_ERROR, kModule, kFunction, 1,
                                std::to_string(id).c_str());
        // An entry of 0 means no PSW for this FSW. It is skipped before the keyword lookup, so an
        // unused id without a keyword is not an error.
        if (entry == 0) continue;
        std::string fsw;
        int r = 0;
        if (GetKeyWord(uint16_t(id), &fsw, DEF_FSW) != 0)
            r = CEMSetError1(kCoapiErrFswKeyword, CEM_ERROR, kModule, kFunction, 2,
                             std::to_string(id).c_str());
        else if (entry == kSwSeveralPsw)
            r = KeepFirstPsw(uint16_t(id), fsw);
        // Keeps the first failure while the walk goes on: if ids 5 and 9 fail, the code of 5 is
        // returned and the FSWs after both are still reduced.
        if (r != 0 && result == 0) result = r;
    }
    return result;
}

int coapiSaveFswPswList() {
    // A reference into the shared state, indexed by FSW id, so it must hold kSwFswCount entries. A
    // read that fails midway leaves the earlier ids already overwritten and the variable store not
    // saved.
    std::vector<uint16_t>& saved = coapiState().fsw_psw_save;
    for (int id = 0; id < kSwFswCount; ++id)
        if (int r = GetParaSwFromArray(uint16_t(id), &saved[size_t(id)])) return r;
    SaveVariableArrays();
    return 0;
}

int coapiRestoreFswPswList() {
    const std::vector<uint16_t>& saved = coapiState().fsw_psw_save;
    // Selecting all FSWs and clearing the list come before the loop, so that the saved entries go
    // into an empty list with no FSW left out by an earlier selection.
    CDHActivateAllFsw();
    InitFktParaSwArray();
    for (int id = 0; id < kSwFswCount; ++id)
        if (int r = PutFktParaSwToArray(uint16_t(id), saved[size_t(id)])) return r;
    RestoreVariableArrays();
    return 0;
}
