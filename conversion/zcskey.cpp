// The ZCS as the generator interface holds it.
#include "conversion/zcskey.h"

#include "conversion/generator.h"

void getZcs(std::string* gm, std::string* sa, std::string* vn) {
    const GenState& g = genState();
    if (gm) *gm = g.gm;
    if (sa) *sa = g.sa;
    if (vn) *vn = g.vn;
}
