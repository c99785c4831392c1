// Feeds arbitrary bytes as State.xml to the check whether a single-phase run
// fits it (with and without a package list, for both phases), to the reader
// of its extracted packages, and to the load and activate documents that
// continue an existing file.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "installer/app/instlog.h"
#include "installer/engine/instpkg.h"
#include "installer/xml/statexml.h"
#include "platform/path.h"

namespace {

void WriteState(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every change of a document is saved and flushed: a memory file system
    // keeps the runs fast where there is one.
    static const std::string path = [] {
        static char folder[] = "/dev/shm/state_xml_fuzz.XXXXXX";
        if (!mkdtemp(folder)) return platform::PathPrivateTempDir() + "/State.xml";
        std::atexit([] { rmdir(folder); });
        return std::string(folder) + "/State.xml";
    }();
    static InstPkg* list = [] {
        VLogSetThreshold(kLogVoid);
        InstPkg* l = PAppendInstPkg(nullptr, PNewInstPkg("a", 0, 0));
        return PAppendInstPkg(l, PNewInstPkg("b", 0, 0));
    }();
    for (const InstPkg* l : {static_cast<const InstPkg*>(list), static_cast<const InstPkg*>(nullptr)}) {
        for (bool load : {true, false}) {
            WriteState(path, data, size);
            CStateXml::Validate(path, l, load);
        }
    }
    WriteState(path, data, size);
    std::vector<std::string> names;
    LMReadExtractedPackages(path, &names);
    {
        CLoadStateXml doc(path, 2);
        doc.UpdatePackage("a", 10);
        doc.SetPackageError("a", 3, "x");
        doc.RequestNextMedium();
        doc.FinishLoad(0, false);
    }
    WriteState(path, data, size);
    {
        CActivateStateXml doc(path, 2);
        doc.UpdatePackage("b", 50);
        doc.UpdatePackage("", 0);
        doc.FinishActivation(0, true);
    }
    platform::PathRemove(path);
    return 0;
}
