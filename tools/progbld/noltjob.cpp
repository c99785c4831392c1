// The coding-library bridge of progbld. The ECU determination, the re-keying and
// the coding data are not built into this progbld yet: each function records
// that and fails, so the commands that need them end with their failure code.
#include "tools/progbld/noltjob.h"

#include "coding/base/cem.h"

namespace {

const char kModule[] = "NOLTJOB";

int NotAvailable(const char* function, int code) {
    CEMSetError1(1000, CEM_TRACE, kModule, function, 0, "not available in this progbld");
    return code;
}

}  // namespace

int noltSgErmittlung(int, const char*, const char*, const char*, std::string* list) {
    list->clear();
    return NotAvailable("noltSgErmittlung", -53);
}

int noltZcsUmschluesseln(GprgDataRecord*) {
    return NotAvailable("noltZcsUmschluesseln", -35);
}

int noltCodierdatenBilden(GprgDataRecord*) {
    return NotAvailable("noltCodierdatenBilden", -40);
}
