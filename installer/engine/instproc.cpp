// Pieces the procedural engines share (see instproc.h).
#include "installer/engine/instproc.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/dialog/instprogress.h"
#include "installer/engine/instscript.h"
#include "installer/engine/instworker.h"
#include "installer/media/instextract.h"
#include "installer/xml/sysdesc.h"
#include "installer/xml/xmldoc.h"
#include "installer/xml/xmlstate.h"

// Formats in two passes: the first only measures, the second writes into a buffer of that size, so
// no line is cut off. A level that is switched off returns before any formatting. An empty result
// or a formatting error logs an empty line.
void VProcLog(int level, const char* fmt, ...) {
    if (!fmt || !WLogIsLevelOn(level)) return;
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy, taken beforehand.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    // The measured length leaves out the closing zero: "abc" gives 3 and needs 4 bytes.
    std::vector<char> text(n > 0 ? size_t(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size(), fmt, again);
    va_end(again);
    WLogMessage(text.data(), level);
}

bool WProcIsSuccessCode(int code) {
    return code == 0 || code == 10 || code == 16;
}

ProcFile ProcReadFile(xmlNode* file) {
    ProcFile f;
    f.name = GetXmlAttribute(file, "name");
    f.type = GetXmlAttribute(file, "type");
    f.md5 = GetXmlAttribute(file, "md5");
    f.aname = GetXmlAttribute(file, "aname");
    f.persist = GetXmlAttribute(file, "persist") == "true";
    f.origin = GetXmlChildText(file, "origin");
    f.target = GetXmlChildText(file, "target");
    // With origin "bin" and no target the file goes to "bin"; target stays empty only when both
    // are empty.
    if (f.target.empty()) f.target = f.origin;
    return f;
}

bool WProcExcluded(xmlNode* node, const char* context) {
    // The include test comes first; when it excludes the element, the os test and its log line are
    // skipped.
    return WIsExcludedByInclude(node, PchGetApplicationKind()) || WIsExcludedByOs(node, context);
}

int WProcExtract(const char* package, const ProcFile& file, const char* folder) {
    const int rc = PGetExtractHook()(package, file.name.c_str(), file.origin.c_str(), folder,
                                     file.type.empty() ? nullptr : file.type.c_str(), file.md5.c_str());
    // When the hook fails, its code is returned without waiting for the extracting thread.
    if (rc != 0) return rc;
    return LMExtractFile() ? 0 : -11;
}

ProcVersion WProcDecideVersion(const char* function, const std::string& name, double version,
                               xmlNode* system_root, int modes, int refused_level) {
    InstRun& run = InstRunState();
    // Cleared for each decision, so that a delta update of one package does not carry over to the
    // next.
    run.delta = false;
    const std::string f = function;
    switch (WComparePkgVerWithSysVer(version, name.c_str(), system_root)) {
        case 0:
            WLogMessage((f + "(): found same package on disk").c_str(), kLogInfo);
            run.pkg_installed = true;
            return kProcSameInstalled;
        case 1:
            run.pkg_installed = true;
            // Delta needs the modes to equal the update bit exactly; with any further bit set it
            // is a full update.
            run.delta = modes == kOpUpdate;
            WLogMessage((f + "(): older package on system - updating").c_str(), kLogInfo);
            return kProcOlderInstalled;
        case 3:
            // Returns before pkg_installed is set, so a refused package leaves that flag as it
            // was; a failed compare does the same.
            if (!(modes & kOpInstall)) {
                WLogMessage((f + "(): package cannot be installed (delta)").c_str(), refused_level);
                return kProcRefused;
            }
            run.pkg_installed = false;
            WLogMessage((f + "(): package not installed - installing").c_str(), kLogInfo);
            return kProcNotInstalled;
        default:
            WLogMessage((f + "(): an error occured on version compare").c_str(), kLogAlert);
            return kProcCompareFailed;
    }
}

void VProcStateStep(const char* package) {
    VUpdatePkgXmlState(package, WGetPackagePercent());
}
