// The coding API's script parameters (see coapipar.h).
#include "coding/coapi/coapipar.h"

#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"

namespace {

// Wraps the CDH parameter calls, which answer through a status variable, in functions that return
// a code, with null names and values turned into empty texts first. Set and get also record a
// failure through CEM, while delete only hands its status back.
const char kModule[] = "COAPIPAR";

const char* Text(const char* s) {
    return s ? s : "";
}

}  // namespace

int coapiSetCabdPar(const char* name, const char* value) {
    int status = 0;
    CDHSetCabdPar(Text(name), Text(value), &status);
    if (status != 0)
        return CEMSetError1(kCoapiErrNoMemory, CEM_ERROR, kModule, "coapiSetCabdPar", 1, Text(name));
    return 0;
}

int coapiGetCabdPar(const char* name, std::string* value) {
    std::string scratch;
    // A null value still lets the caller test whether the name is set.
    std::string* out = value ? value : &scratch;
    out->clear();
    int status = 0;
    CDHCheckCabdPar(Text(name), &status);
    // Read only once the check has passed, so an unset name leaves the output cleared.
    if (status == 0) CDHGetCabdPar(Text(name), out, &status);
    if (status != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, "coapiGetCabdPar", 1, Text(name));
    return 0;
}

int coapiDeleteCabdPar(const char* name) {
    int status = 0;
    CDHDeleteCabdPar(Text(name), &status);
    return status;
}

int coapiDeleteAllCabdPar() {
    CDHDeleteAllCabdPar();
    return 0;
}

int coapiGetCabdParList(int first, std::string* name, std::string* value) {
    std::string n, v;
    int end = 1;
    if (first)
        CDHGetFirstCabdPar(&n, &v, &end);
    else
        CDHGetNextCabdPar(&n, &v, &end);
    if (name) *name = n;
    if (value) *value = v;
    // Folds any nonzero end mark into 1.
    return end ? 1 : 0;
}
