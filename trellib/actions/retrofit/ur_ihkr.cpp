// Retrofit module ur_ihkr (see ur_ihkr.h).
#include "trellib/actions/retrofit/ur_ihkr.h"

#include "trellib/actions/retrofit/trelretro.h"

namespace {

// Selects the retrofit entry that both functions look up and pass on; the lookup result is
// dereferenced unchecked, so it must exist.
constexpr int kAction = 308;

}  // namespace

int16_t trellibGetURIhkrContext() {
    return trelRetrofitContext(*trelRetrofitMember(kAction));
}

int16_t trellibRunURIhkrAction(int keywordId, int16_t valueId) {
    return trelRetrofitRun(*trelRetrofitMember(kAction), keywordId, valueId);
}
