// Retrofit module ur_vm (see ur_vm.h).
#include "trellib/actions/retrofit/ur_vm.h"

#include "trellib/actions/retrofit/trelretro.h"

namespace {

// Both functions look up their member record by this number and dereference the result directly,
// so an entry for 310 must exist.
constexpr int kAction = 310;

}  // namespace

int16_t trellibGetURVmContext() {
    return trelRetrofitContext(*trelRetrofitMember(kAction));
}

int16_t trellibRunURVmAction(int keywordId, int16_t valueId) {
    return trelRetrofitRun(*trelRetrofitMember(kAction), keywordId, valueId);
}
