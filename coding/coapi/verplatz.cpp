// The batch coding library's version record.
#include "coding/coapi/verplatz.h"

#include "coding/base/libvers.h"

namespace {

const LibVersRecord kVerplatzVersion = {{"@(#)", "VERPLATZ-LIB", " V", "3.2.0", "", "", ""}};

}  // namespace

const char* verplatzGetLibVersion() {
    return GetLibVers(kVerplatzVersion);
}
