// Fuzz target of the package descriptions: the bytes are parsed as a
// package.xml and, when it validates, linked into a small package list, given
// its modes and weights, sorted by priority and by dependencies and checked
// for cycles. Linking must keep the list whole, and a description that names
// no listed package must not stay linked.
#include <cstdint>
#include <string>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/engine/instpkg.h"
#include "installer/engine/pkgorder.h"
#include "installer/xml/xmldoc.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        VLogResetState();
        VLogSetThreshold(kLogVoid);
        VSetupDtds(false);
        return true;
    }();
    (void)ready;
    xmlDoc* doc = XmlParseMemory(std::string(reinterpret_cast<const char*>(data), size));
    if (!doc) return 0;
    if (WValidateDocument(doc) != 0) {
        XmlFreeDoc(doc);
        return 0;
    }
    InstPkg* list = nullptr;
    for (const char* name : {"A", "B", "C"}) {
        InstPkg* pkg = PNewInstPkg(name, 0, 0);
        pkg->description = XmlParseMemory(std::string("<package name=\"") + name + "\" priority=\"2\"/>");
        list = PAppendInstPkg(list, pkg);
    }
    InstPkg* linked = PAddDocToList(doc, list);
    Check(WCountPkgs(list) == 3);
    if (linked) {
        Check(linked->description == doc);
        linked->size = 3;
        Check(PDetUnits(linked) == linked && linked->units >= 0);
        linked->modes = WSetPkgModes(linked->description);
        Check((linked->modes & ~15) == 0);
    }
    WCheckDependencies(list);
    InstPkg* sorted = SortInstPkgList(list, true);
    if (sorted) list = sorted;
    list = SortForDeps(list);
    Check(WCountPkgs(list) == 3);
    VFreeInstPkgList(list);
    return 0;
}
