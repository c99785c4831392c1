// Retrofit module ur_bc (see ur_bc.h).
#include "trellib/actions/retrofit/ur_bc.h"

#include "trellib/actions/retrofit/trelretro.h"

namespace {

// Delegates both calls to the shared retrofit functions, passing the member looked up for action
// 306, which must exist because it is dereferenced.
constexpr int kAction = 306;

}  // namespace

int16_t trellibGetURBcTContext() {
    return trelRetrofitContext(*trelRetrofitMember(kAction));
}

int16_t trellibRunURBcTAction(int keywordId, int16_t valueId) {
    return trelRetrofitRun(*trelRetrofitMember(kAction), keywordId, valueId);
}
