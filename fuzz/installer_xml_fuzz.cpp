// Feeds arbitrary bytes to the installer's XML parser and validator: as a
// whole document, and as the content of each of the four root elements, so
// every DTD sees arbitrary children.
#include <cstddef>
#include <cstdint>
#include <string>

#include "installer/app/instlog.h"
#include "installer/xml/xmldoc.h"

namespace {

void ParseAndValidate(const std::string& text) {
    xmlDoc* doc = XmlParseMemory(text);
    WValidateDocument(doc);
    if (xmlNode* root = PxndGetRootElement(doc)) {
        DGetPkgVersion(root);
        PchGetChildElementContentXnd(root, "package");
        PchGetContentXnd(root);
    }
    XmlFreeDoc(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        VLogSetThreshold(kLogVoid);
        VSetupDtds(false);
        return true;
    }();
    (void)ready;
    const std::string body(reinterpret_cast<const char*>(data), size);
    ParseAndValidate(body);
    for (const char* root : {"install version='1' build='1'", "package name='p' ver_major='1' ver_minor='0'",
                             "system version='1' build='1'", "Repository"}) {
        std::string name(root);
        name = name.substr(0, name.find(' '));
        ParseAndValidate("<" + std::string(root) + ">" + body + "</" + name + ">");
    }
    return 0;
}
