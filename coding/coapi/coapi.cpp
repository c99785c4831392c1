// The coding API core's version, application name, process id and error-list
// access.
#include "coding/coapi/coapi.h"

#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/cemfci.h"
#include "coding/base/coding_settings.h"

namespace {

const char kModule[] = "COAPI";

}  // namespace

const char* coapiGetVersion() {
    return CodingVersion();
}

int coapiSetApplicationName(const char* name) {
    if (!name || !*name) return CEMSetError(1000, CEM_ERROR, kModule, "coapiSetApplicationName", 1);
    CodingSetApplicationName(std::string(name).substr(0, 12));
    int status = 0;
    CDHSetCabdPar("APPLIKATION", CodingApplicationName().c_str(),
                  &status);  // its result does not matter here
    return 0;
}

std::string coapiGetApplicationName() {
    return CodingApplicationName();
}

int coapiProcessId() {
    return CodingProcessId();
}

void coapiSetProcessId(int id) {
    CodingSetProcessId(id);
}

int coapiCEMResetErrorList() {
    CEMResetErrorList(0);
    return 0;
}

int coapiCEMGetErrorCount() {
    return CEMGetErrorCount();
}

int coapiCEMGetError(int i, int* code, int* level, std::string* module, std::string* function, int* step,
                     std::string* text1, std::string* text2, std::string* text3) {
    CEMGetError(i, code, level, module, function, step, text1, text2, text3);
    return CEMGetErrorCode(i);
}

std::string coapiCEMGetErrorText(int i) {
    return CEMGetErrorText(i).value_or("");
}

int coapiCEMInterpretErrorHistory(int* code, std::string* text, std::string* module, std::string* function,
                                  int* new_history, int* found) {
    return CEMInterpretErrorHistory(code, text, module, function, new_history, found);
}

int coapiCEMSetErrorFilePath(const char* dir) {
    std::string d = dir ? dir : "";
    while (!d.empty() && d.back() == '\\')
        d.pop_back();
    d += '\\';
    CEMSetErrorFilePath(d.c_str());
    CEMSetErrorFileName("");
    return 0;
}

int coapiCEMDelErrorFile() {
    CEMDeleteErrorFile();
    return 0;
}
