// The medium's package list (see instpkg.h).
#include "installer/engine/instpkg.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "installer/app/instlog.h"
#include "installer/app/instreg.h"
#include "installer/app/instrun.h"
#include "installer/engine/instmulti.h"
#include "installer/media/instpath.h"
#include "installer/media/instzip.h"
#include "installer/xml/xmldoc.h"
#include "platform/path.h"

namespace {

// A name's position is its numeric log level, since ApplyLogLevel() passes the matching index to
// VLogSetThreshold(). Reordering the names would change which messages get logged, and the loop
// there counts nine entries by hand, so a new name needs that bound changed too.
const char* const kLevelNames[] = {"VOID",    "SYSTEM", "PANIC", "ALERT", "CRITICAL",
                                   "WARNING", "NOTICE", "INFO",  "DEBUG"};
const int kDefaultThreshold = kLogCritical;

// Rebuilt from the run's package folder on each call, so a change of that folder takes effect at
// the next read.
std::string InstallXmlPath() {
    std::string path;
    SpliceFileName(InstRunState().package_dir.c_str(), "install.xml", &path);
    return path;
}

// install.xml parsed, or NULL. One that is there but cannot be read is
// noted (the run stops): it is no medium without install.xml.
xmlDoc* ParseInstallXml() {
    // The caller owns the returned document. It has been parsed but not validated, which is enough
    // for WCheckRunas(); PScanForInstFile() validates it itself.
    const std::string path = InstallXmlPath();
    int err = 0;
    xmlDoc* doc = XmlParseFile(path, true, &err);
    if (err != 0 && err != ENOENT && err != EISDIR) VNoteUnreadable("the medium's install.xml", path);
    return doc;
}

// install.xml parsed and validated, or NULL.
xmlDoc* ReadValidInstallXml() {
    xmlDoc* doc = ParseInstallXml();
    // An invalid document is freed here because the caller receives NULL and would have no pointer
    // left to release.
    if (doc && WValidateDocument(doc) != 0) {
        XmlFreeDoc(doc);
        doc = nullptr;
    }
    return doc;
}

// The type is checked before the name so that text and comment nodes between the elements are
// passed over by the child loops. A NULL node is simply no match.
bool IsElement(xmlNode* n, const char* name) {
    return n && n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST name) == 0;
}

// The build text's major and minor number: before and after the first ".".
void SplitBuild(const std::string& text, int* major, int* minor) {
    *major = std::atoi(text.c_str());
    // atoi() stops at the first non-digit, so "12.7.3" gives major 12 and minor 7. Without a dot
    // the minor number is 0.
    size_t dot = text.find('.');
    *minor = dot == std::string::npos ? 0 : std::atoi(text.c_str() + dot + 1);
}

// Leaves a failed header read with zeros instead of the numbers of an earlier medium. Clearing
// header_read matters most, because PScanForInstFile() refuses to build a list without it.
void ClearMediumNumbers(InstMedium& m) {
    for (int& v : m.version)
        v = 0;
    m.build_text = "0";
    m.build_major = m.build_minor = 0;
    m.header_read = false;
    m.has_date = false;
    m.date.clear();
}

// The comparison covers the length of the attribute text, so an abbreviation is accepted: "WARN"
// matches "WARNING" and gives level 5. The first match in table order wins, and case counts. A
// missing or unmatched attribute falls back to kDefaultThreshold, so the threshold is set on each
// scan.
void ApplyLogLevel(xmlNode* root) {
    auto text = PchGetPropXnd(root, "loglevel");
    int level = kDefaultThreshold;
    if (text) {
        for (int i = 0; i < 9; ++i) {
            if (std::strncmp(kLevelNames[i], text->c_str(), text->size()) == 0) {
                level = i;
                break;
            }
        }
    }
    VLogSetThreshold(level);
}

// `targetpath`: a rooted folder other than the file-system root, else the
// install.xml is refused as broken.
bool TakeTargetPath(xmlNode* node) {
    InstRun& run = InstRunState();
    // A target given on the command line wins; the element is then accepted without its content
    // being looked at.
    if (run.target_from_cmdline) return true;
    std::string text = PchGetContentXnd(node);
    auto norm = PchNormalizePath(text.c_str(), nullptr);
    if (!norm || !WIsRootedNonRootPath(*norm)) {
        WLogFmtS("PScanForInstFile(): targetpath %s is not an absolute folder", text.c_str(), kLogAlert);
        return false;
    }
    WSetTargetPath(norm->c_str());
    // A deinstall run takes over the path but does not create the folder, as it has nothing to put
    // there.
    if (run.op_mode != kOpDeinstall) WCreatePath(norm->c_str());
    return true;
}

// `ac`: its folder must lie inside the target or the system-description
// folder, else the install.xml is refused as broken.
bool TakeAppComps(xmlNode* node) {
    InstMedium& m = InstMediumState();
    const std::string path = PchGetPropXnd(node, "path").value_or("");
    const InstRun& run = InstRunState();
    // The check uses the target folder as it stands at this moment. PScanForInstFile() handles the
    // elements in document order, so a `targetpath` has to come before `ac` to count here;
    // otherwise the current folder or the command line's target is compared.
    if (path.empty() || !(WPathIsInside(path, run.target_dir) || WPathIsInside(path, run.sysconf_dir))) {
        WLogFmtS("PScanForInstFile(): ac path %s is outside the target", path.c_str(), kLogAlert);
        return false;
    }
    m.ac_path = path;
    WCreatePath(path.c_str());
    // The node is copied because PScanForInstFile() frees the whole document at its end. The
    // earlier copy is released first, so with several `ac` elements the last one stays and none
    // leaks.
    if (m.ac) xmlFreeNode(m.ac);
    m.ac = PxndCopyNode(node);
    WLogMessage("PScanForInstFile(): path to appcomps set", kLogNotice);
    return true;
}

// Appends one package to the list, with version 0 until PAddDocToList() finds its description. A
// package that is skipped or refused here does not end the scan, unlike a bad `targetpath` or
// `ac`.
void TakePackage(xmlNode* node, InstPkg** list) {
    const std::string name = PchGetContentXnd(node);
    const bool appcomp = WHasAttrValue(node, "appcomp", "true", 0) == 1;
    // An automatic run takes over only packages marked appcomp="true".
    if (InstRunState().automatic && !appcomp) {
        WLogMessage("PScanForInstFile(): package was skipped or had no content", kLogNotice);
        return;
    }
    // A name that is no plain file name would become a path outside the
    // package folder: refused like a missing one.
    if (!WIsPlainName(name)) {
        WLogMessage("PScanForInstFile(): <package> has no content", kLogWarning);
        return;
    }
    *list = PAppendInstPkg(*list, PNewInstPkg(name.c_str(), 0, appcomp ? 1 : 0));
}

// The requires list of a description root.
InstPkgDep* ReadRequires(xmlNode* root) {
    // Builds the list in document order and hands it to the caller, who must free it. A `pkg`
    // without a name is logged and left out while the rest are still read. A missing relation
    // counts as "ge".
    InstPkgDep* deps = nullptr;
    for (xmlNode* r = root->children; r; r = r->next) {
        if (!IsElement(r, "requires")) continue;
        for (xmlNode* p = r->children; p; p = p->next) {
            if (!IsElement(p, "pkg")) continue;
            auto name = PchGetPropXnd(p, "name");
            if (!name) {
                WLogMessage("PAddDocToList(): attr. are broken", kLogCritical);
                continue;
            }
            const std::string relation = PchGetPropXnd(p, "relation").value_or("ge");
            deps =
                PAppendInstPkgDep(deps, PNewInstPkgDep(name->c_str(), DGetPkgVersion(p), relation.c_str()));
        }
    }
    return deps;
}

// Reads one package folder entry's description text, or none.
std::optional<std::string> ReadDescription(const std::string& entry, const std::string& base, bool is_zip) {
    const std::string& dir = InstRunState().package_dir;
    std::string path;
    // An archive is opened under its full entry name, while the other branch looks for package.xml
    // below the base name. Both report an unreadable source apart from a missing description,
    // since the result is empty in either case.
    if (is_zip) {
        SpliceFileName(dir.c_str(), entry.c_str(), &path);
        bool unreadable = false;
        auto text = readingPackageFile(path, "package.xml", &unreadable);
        if (!text) WLogFmtS("VSearchArchives(): could not extract %s", path.c_str(), kLogWarning);
        // A package that cannot be read is no package missing from the medium.
        if (unreadable) VNoteUnreadable("the package", path);
        return text;
    }
    SpliceFileName(dir.c_str(), base.c_str(), &path);
    bool unreadable = false;
    auto text = PchReadZippedFile(path + "/package.xml", kMaxPackageFileBytes, &unreadable);
    if (unreadable) VNoteUnreadable("the package", path);
    return text;
}

// Turns one folder entry into data on a listed package: sort out its kind, read and validate the
// description, link it to the package of that name, then work out size, units and modes. Each
// early return leaves the list as it was, so an unrelated entry does no harm to the scan.
void ExamineEntry(const std::string& entry, InstPkg* list) {
    const std::string& dir = InstRunState().package_dir;
    std::string full;
    SpliceFileName(dir.c_str(), entry.c_str(), &full);
    // An entry whose kind cannot be looked up may be a package folder.
    const int folder = WIsDirectory(full.c_str());
    if (folder < 0) {
        VNoteUnreadable("the package", full);
        return;
    }
    const bool is_folder = folder == 1;
    const size_t zip = entry.find(".zip");
    // Without ".zip" in its name an entry must be a real subfolder; plain files and the two dot
    // entries are ignored.
    if (zip == std::string::npos && (!is_folder || entry == "." || entry == "..")) return;
    WLogFmtS("VSearchArchives(): found %s", entry.c_str(), kLogDebug);
    const bool is_zip = zip != std::string::npos && !is_folder;
    // The base is the part before the first ".zip", so "core.zip" becomes "core". It also forms
    // package_path below, which therefore carries no archive suffix; the full name is kept in
    // entry_name.
    const std::string base = zip == std::string::npos ? entry : entry.substr(0, zip);
    if (!WIsPlainName(base)) return;
    auto text = ReadDescription(entry, base, is_zip);
    if (!text) return;
    xmlDoc* doc = XmlParseMemory(*text);
    if (!doc || WValidateDocument(doc) != 0) {
        WLogFmtS("VSearchArchives(): %s is not a valid XML", entry.c_str(), kLogAlert);
        XmlFreeDoc(doc);
        WCountError();
        return;
    }
    // PAddDocToList() takes over the document whether or not it finds a package, so it must not be
    // freed after this call.
    InstPkg* pkg = PAddDocToList(doc, list);
    if (!pkg) return;
    SpliceFileName(dir.c_str(), base.c_str(), &pkg->package_path);
    pkg->entry_name = entry;
    if (is_zip) {
        bool unreadable = false;
        const int64_t bytes = UnCompressedSizeOfTheArchive(full, &unreadable);
        // An archive that cannot be read has no size to offer: the run names it.
        if (unreadable) VNoteUnreadable("the package", full);
        // A failed size query is stored as 0 rather than as a negative number. On a medium without
        // multi-medium descriptions, WIsInstPkgListComplete() then reports the package.
        pkg->size = bytes < 0 ? 0 : long(UlBytesToMB(uint64_t(bytes)));
    } else {
        pkg->size = long(UlGetUncompressedSizeInMB(pkg->package_path));
    }
    // Must follow both the linking and the size, because PDetUnits() counts files in
    // pkg->description and spreads pkg->size over them.
    PDetUnits(pkg);
    pkg->modes = WSetPkgModes(pkg->description);
}

}  // namespace

// The single medium state that the functions here share. It is created at the first call and lives
// until the program ends, so references to it stay valid across VResetMedium(), which assigns to
// the same object.
InstMedium& InstMediumState() {
    static InstMedium medium;
    return medium;
}

void VResetMedium() {
    InstMedium& m = InstMediumState();
    // The copied `ac` node has to go before the assignment, which overwrites the pointer to it.
    if (m.ac) xmlFreeNode(m.ac);
    m = InstMedium{};
}

// Fills in only paths that are still empty, so values set earlier are kept and repeated calls
// change nothing.
void VSetDefaultPaths() {
    InstRun& run = InstRunState();
    if (run.package_dir.empty()) run.package_dir = ".";
    if (run.sysconf_dir.empty()) run.sysconf_dir = PchInstDefault(kDefSysConf);
    if (run.state_file_path.empty()) run.state_file_path = PchInstDefault(kDefStateFile);
}

// Reads up to four dotted parts into out and sets the missing ones to 0: "5.2.1" gives 5, 2, 1, 0.
// Anything after a part's digits is skipped up to the next dot, so "6.1beta.3" gives 6, 1, 3, 0,
// and a part without digits counts as 0. NULL gives four zeros.
void ConvertStringToNumbers(const char* text, int out[4]) {
    for (int i = 0; i < 4; ++i)
        out[i] = 0;
    if (!text) return;
    int part = 0;
    const char* p = text;
    while (true) {
        // Reached after a fourth dot, even a trailing one. The parts already stored are wiped, so
        // "1.2.3.4.5" yields all zeros and not a shortened version.
        if (part > 3) {
            WLogMessage("ConvertStringToNumbers(): max. three dotted version allowed", kLogAlert);
            for (int i = 0; i < 4; ++i)
                out[i] = 0;
            return;
        }
        long value = 0;
        // Once the value has reached 100000000 further digits are dropped, so it stays at or below
        // 999999999 and fits an int. "12345678901" ends as 123456789.
        for (; *p >= '0' && *p <= '9'; ++p)
            value = value < 100000000 ? value * 10 + (*p - '0') : value;
        // Only a warning: the large part is stored as it is, although WCompareVersions() gives
        // each part room for three digits.
        if (value >= 1000)
            WLogMessage("ConvertStringToNumbers(): one ver. has more than 3 digits", kLogWarning);
        out[part] = int(value);
        p = std::strchr(p, '.');
        if (!p) return;
        ++p;
        ++part;
    }
}

int WCompareVersions(int a1, int a2, int a3, int a4, int b1, int b2, int b3, int b4) {
    const double a = a1 * 1e6 + a2 * 1e3 + a3 + a4 * 0.001;
    const double b = b1 * 1e6 + b2 * 1e3 + b3 + b4 * 0.001;
    return b > a ? 1 : b < a ? -1 : 0;
}

// Loads the header attributes into the medium state, with defaults for missing ones. It has to
// succeed before PScanForInstFile(), which checks header_read, and it sets the application kind
// that PDetUnits() filters by. Returns 0, or -1 when install.xml is missing, invalid or has no
// root.
int WReadMediumHeader() {
    InstMedium& m = InstMediumState();
    xmlDoc* doc = ReadValidInstallXml();
    xmlNode* root = PxndGetRootElement(doc);
    if (!root) {
        XmlFreeDoc(doc);
        ClearMediumNumbers(m);
        return -1;
    }
    m.version_text = PchGetPropXnd(root, "version").value_or("");
    ConvertStringToNumbers(m.version_text.c_str(), m.version);
    auto date = PchGetPropXnd(root, "date");
    m.has_date = date.has_value();
    m.date = date.value_or("");
    m.repairable = PchGetPropXnd(root, "repairable").value_or("false");
    m.build_text = PchGetPropXnd(root, "build").value_or("0");
    SplitBuild(m.build_text, &m.build_major, &m.build_minor);
    m.application = PchGetPropXnd(root, "application").value_or("missing");
    InstRunState().application_kind = m.application;
    // The sibling edition has its own system-description folder and state file, so both paths are
    // switched as soon as the application is known.
    if (m.application == kSiblingEdition) {
        VSetSysConfDir(PchInstDefault(kDefSiblingSysConf));
        VSetStateFilePath(PchInstDefault(kDefSiblingStateFile));
    }
    m.header_read = true;
    XmlFreeDoc(doc);
    return 0;
}

// Points into the shared state, so the four numbers change with the next header read or reset.
const int* PGetMediumVersion() {
    return InstMediumState().version;
}

// Builds the package list in install.xml order and gives it to the caller, who frees it with
// VFreeInstPkgList(). NULL stands for a failed scan but also for an install.xml that yields no
// package; the log tells them apart. Target folder, log threshold and space factor are set on the
// way and are not rolled back on failure.
InstPkg* PScanForInstFile() {
    InstRun& run = InstRunState();
    xmlDoc* doc = ParseInstallXml();
    // The current folder serves as the target until a `targetpath` element replaces it. It must be
    // set before the element loop, since TakeAppComps() compares against it.
    if (!run.target_from_cmdline) {
        const std::string cwd = platform::PathCurrentDir();
        auto norm = cwd.empty() ? std::nullopt : PchNormalizePath(cwd.c_str(), nullptr);
        if (!norm) {
            WLogMessage("PScanForInstFile(): getting current directory failed", kLogPanic);
            XmlFreeDoc(doc);
            return nullptr;
        }
        WSetTargetPath(norm->c_str());
    }
    if (!doc || WValidateDocument(doc) != 0) {
        if (doc && !PxndGetRootElement(doc)) WLogMessage("PScanForInstFile(): DOM is empty", kLogAlert);
        WLogMessage("PScanForInstFile(): scanning install.xml failed", kLogWarning);
        XmlFreeDoc(doc);
        return nullptr;
    }
    xmlNode* root = PxndGetRootElement(doc);
    ApplyLogLevel(root);
    if (auto factor = PchGetPropXnd(root, "instspacefactor"))
        VSetInstSpaceFactor(float(std::atof(factor->c_str())));
    const InstMedium& m = InstMediumState();
    // A header without a version attribute passes WReadMediumHeader() with 0 but is stopped here.
    if (!m.header_read || m.version_text.empty()) {
        WLogMessage("PScanForInstFile(): header attribut error", kLogAlert);
        XmlFreeDoc(doc);
        return nullptr;
    }
    VLogFmtSS("PScanForInstFile(): found %s - %s on media", m.application.c_str(), m.version_text.c_str(),
              kLogSystem);
    InstPkg* list = nullptr;
    bool ok = true;
    // The first refused element ends the loop; the packages gathered so far are then freed, so no
    // partial list gets out.
    for (xmlNode* c = root->children; c && ok; c = c->next) {
        if (IsElement(c, "targetpath"))
            ok = TakeTargetPath(c);
        else if (IsElement(c, "ac"))
            ok = TakeAppComps(c);
        else if (IsElement(c, "package"))
            TakePackage(c, &list);
    }
    XmlFreeDoc(doc);
    if (!ok) {
        VFreeInstPkgList(list);
        return nullptr;
    }
    return list;
}

// Returns 0 for "admin", 3 for any other value, 2 if the attribute is not set, 1 if the document
// has no root and 4 if it could not be parsed. The document is not validated, so the answer is
// available even for an install.xml that PScanForInstFile() would refuse.
int WCheckRunas() {
    xmlDoc* doc = ParseInstallXml();
    if (!doc) {
        WLogMessage("WCheckRunas(): scanning install.xml for (runas) failed", kLogWarning);
        return 4;
    }
    xmlNode* root = PxndGetRootElement(doc);
    int result;
    if (!root) {
        WLogMessage("WCheckRunas(): DOM is empty", kLogWarning);
        result = 1;
    } else if (auto runas = PchGetPropXnd(root, "runas")) {
        result = *runas == "admin" ? 0 : 3;
        WLogMessage(result == 0 ? "WCheckRunas(): attribute (runas) is admin"
                                : "WCheckRunas(): attribute (runas) is user",
                    kLogDebug);
    } else {
        WLogMessage("WCheckRunas(): attribute (runas) not set", kLogInfo);
        result = 2;
    }
    XmlFreeDoc(doc);
    return result;
}

// Completes the packages already in the list and adds none, so PScanForInstFile() has to run
// first. Packages are matched by the name in their description, so the order of the folder entries
// matters only if two describe the same package: the later one then replaces the earlier
// description.
void VSearchArchives(InstPkg* list) {
    InstDir* dir = OpenDir(InstRunState().package_dir);
    if (!dir) {
        // A medium folder that cannot be listed is no medium without
        // packages: the run stops and names it.
        if (errno != ENOENT && errno != ENOTDIR && errno != EINVAL)
            VNoteUnreadable("the medium folder", InstRunState().package_dir);
        return;
    }
    while (const char* name = ReadDir(dir))
        ExamineEntry(name, list);
    CloseDir(dir);
    // Packages on other media of a set are described in its description folder.
    LMReadPkgDescFromAdditionalDir(list, InstRunState().package_dir.c_str());
}

// Links a description to the listed package named by its root element and returns that package, or
// NULL if install.xml did not ask for it. The document belongs to this function from the call on:
// it is freed on each failure and otherwise becomes pkg->description.
InstPkg* PAddDocToList(xmlDoc* doc, InstPkg* list) {
    xmlNode* root = PxndGetRootElement(doc);
    if (!root) {
        WLogMessage("PAddDocToList(): DOM has no root element", kLogAlert);
        XmlFreeDoc(doc);
        return nullptr;
    }
    auto name = PchGetPropXnd(root, "name");
    InstPkg* pkg = name && WIsPlainName(*name) ? PFindInstPkg(list, name->c_str()) : nullptr;
    if (!pkg) {
        if (name && WIsPlainName(*name))
            WLogFmtS("PAddDocToList(): DOM/Pkg %s is useless (not required)", name->c_str(), kLogNotice);
        else
            WLogMessage("PAddDocToList(): DOM/Pkg is useless (not required)", kLogWarning);
        XmlFreeDoc(doc);
        return nullptr;
    }
    pkg->version = DGetPkgVersion(root);
    // A package may be described more than once, for example by two entries in the folder. The old
    // requirements and, below, the old document are released before they are replaced.
    VFreeInstPkgDepList(pkg->deps);
    pkg->deps = ReadRequires(root);
    XmlFreeDoc(pkg->description);
    pkg->description = doc;
    WLogMessage("PAddDocToList(): successfully linked DOM into InstPkg struct", kLogInfo);
    return pkg;
}

// Starts with all four modes and removes what the description turns off. install="false" takes
// away deinstalling as well, while update and repair each stand alone. Without a document or root
// the result is 0, which allows nothing.
int WSetPkgModes(xmlDoc* doc) {
    if (!doc) return 0;
    xmlNode* root = PxndGetRootElement(doc);
    if (!root) {
        WLogMessage("WSetPkgModes(): DOM has no root element", kLogAlert);
        return 0;
    }
    int modes = kOpInstall | kOpUpdate | kOpRepair | kOpDeinstall;
    if (WHasAttrValue(root, "install", "false", 0) == 1) modes &= ~(kOpInstall | kOpDeinstall);
    if (WHasAttrValue(root, "update", "false", 0) == 1) modes &= ~kOpUpdate;
    if (WHasAttrValue(root, "repair", "false", 0) == 1) modes &= ~kOpRepair;
    return modes;
}

// Keeps the modes that each package supports: lists with 13 and 7 give 15 & 13 & 7 = 5. One
// package with modes 0 blocks everything, and an empty list leaves the starting value 15.
int WGetListModes(const InstPkg* list) {
    int modes = 15;
    for (; list; list = list->next)
        modes &= list->modes;
    return modes;
}

// Despite the name, 0 means complete and 1 means incomplete or an empty list. The check ends at
// the first package that fails and puts its name in the user message, so further gaps show up only
// in a later run.
int WIsInstPkgListComplete(const InstPkg* list) {
    if (!list) {
        WLogMessage("WIsInstPkgListComplete(): bad input", kLogPanic);
        return 1;
    }
    const bool multi = InstMediumState().multi_medium_descriptions;
    for (; list; list = list->next) {
        // With multi-medium descriptions a package may lie on another medium, so its description
        // is enough. Otherwise it needs a path and a size above 0, which rules out archives whose
        // size could not be found.
        const bool ok = multi ? list->description != nullptr : !list->package_path.empty() && list->size > 0;
        if (ok) continue;
        const char* fmt = multi ? "A package \"%s\" or its description could not be found or is corrupted. "
                                : "A package \"%s\" or its description could not be found or are corrupted. ";
        char message[400];
        std::snprintf(message, sizeof message, fmt, list->name.c_str());
        VSetUserMessage(message);
        WLogFmtS("WIsInstPkgListComplete(): %s", message, kLogAlert);
        return 1;
    }
    return 0;
}

// An empty list counts as fully described and gives 1, unlike in WIsInstPkgListComplete(), where
// it is an error.
int WAllPkgsHaveDesc(const InstPkg* list) {
    for (; list; list = list->next)
        if (!list->description) return 0;
    return 1;
}

// Adds up the plain package sizes; the space factor comes in later, in
// LIsFreeDiskSpaceAvailableInMB(). An empty list gives 0 and is counted as an error.
unsigned long UlGetRequiredDiskSpaceInMB(const InstPkg* list) {
    if (!list) {
        WLogMessage("UlGetRequiredDiskSpaceInMB(): InstPkg list is empty", kLogCritical);
        WCountError();
        return 0;
    }
    unsigned long sum = 0;
    for (; list; list = list->next)
        sum += static_cast<unsigned long>(list->size);
    return sum;
}

// Returns what would be left over in MB, not a yes or no; a negative result is the shortfall. With
// 300 MB required and a factor of 1.5 the need is 450, so 500 free gives 50 and 400 free gives
// -50. A NULL folder or a failed query counts as no free space.
int64_t LIsFreeDiskSpaceAvailableInMB(const char* folder, unsigned long required_mb) {
    int64_t bytes = folder ? LlFreeBytesAt(folder) : -1;
    const int64_t free_mb = bytes < 0 ? 0 : int64_t(UlBytesToMB(uint64_t(bytes)));
    const double needed = double(required_mb) * DGetInstSpaceFactor();
    VLogFmtDD("LIsFreeDiskSpaceAvailableInMB(): free/required (MB) = %u/%u", int(free_mb), int(needed),
              kLogInfo);
    // A huge space factor must not overflow the conversion: the shortfall is
    // then simply as large as a count can be.
    const double rest = double(free_mb) - needed;
    if (rest <= double(INT64_MIN)) return INT64_MIN;
    return int64_t(rest);
}

// Works out the package's units from its size, file count and scripts. The size and description
// must already be set. Returns NULL and counts an error if the package or its document root is
// missing.
InstPkg* PDetUnits(InstPkg* pkg) {
    if (!pkg) {
        WLogMessage("PDetUnits(): list is empty", kLogPanic);
        WCountError();
        return nullptr;
    }
    xmlNode* root = PxndGetRootElement(pkg->description);
    if (!root) {
        WLogMessage("PDetUnits(): dom is empty", kLogCritical);
        WCountError();
        return nullptr;
    }
    const std::string& app = InstRunState().application_kind;
    long files = 0, dirs = 0, scripts = 0;
    for (xmlNode* c = root->children; c; c = c->next) {
        // Scripts are counted as direct children of the root, whatever the application; files and
        // directories count only inside components that apply to it.
        if (IsElement(c, "check") || IsElement(c, "pre") || IsElement(c, "post")) ++scripts;
        if (!IsElement(c, "component") || WIsExcludedByInclude(c, app)) continue;
        for (xmlNode* f = c->children; f; f = f->next) {
            if (!(IsElement(f, "file") || IsElement(f, "directory"))) continue;
            if (WIsExcludedByInclude(f, app) || WIsExcludedByOs(f, nullptr)) continue;
            // The directory count goes into the debug line below and has no part in the units.
            ++(IsElement(f, "file") ? files : dirs);
        }
    }
    const long script_weight = InstMediumState().script_weight;
    // Without files the division is skipped and the value is 0, which leaves only the scripts'
    // share. A size of 10 with 50 files gives 104850 / 50 = 2097 per file.
    pkg->units_per_file = files ? int(pkg->size * 10485 / files) : 0;
    long units = long(pkg->units_per_file) * files / 100 + script_weight * scripts / 100;
    // Adds a fifth on top, in whole numbers. With 2097 per file, 50 files and no scripts, units is
    // 104850 / 100 = 1048, and 1048 + 209 gives 1257.
    pkg->units = int(units + units / 5);
    if (WLogIsLevelOn(kLogDebug)) {
        char line[400];
        std::snprintf(line, sizeof line, "PDetUnits(): Pkg:%s F:%ld D:%ld S:%ld Un:%d Fw:%d",
                      pkg->name.c_str(), files, dirs, scripts, pkg->units, pkg->units_per_file);
        WLogMessage(line, kLogDebug);
    }
    return pkg;
}

// The new package stands alone until PAppendInstPkg() links it; from then on VFreeInstPkgList()
// releases it with the list. A NULL name becomes an empty one.
InstPkg* PNewInstPkg(const char* name, double version, int appcomp) {
    InstPkg* pkg = new InstPkg;
    pkg->name = name ? name : "";
    pkg->version = version;
    pkg->appcomp = appcomp;
    return pkg;
}

// Walks to the end so that install.xml order is kept. For an empty list the new package becomes
// the head, so the caller must store the return value.
InstPkg* PAppendInstPkg(InstPkg* list, InstPkg* pkg) {
    if (!list) return pkg;
    InstPkg* last = list;
    while (last->next)
        last = last->next;
    last->next = pkg;
    return list;
}

// Compares names exactly, including case. If a name occurs twice the first one is returned, so a
// second package of that name gets no description through PAddDocToList().
InstPkg* PFindInstPkg(InstPkg* list, const char* name) {
    for (; list && name; list = list->next)
        if (list->name == name) return list;
    return nullptr;
}

// The returned text belongs to the package and is valid only as long as the package lives and its
// path is unchanged. NULL covers both an unknown name and a package not yet found on the medium.
const char* PchGetPkgPath(const char* name, InstPkg* list) {
    InstPkg* pkg = PFindInstPkg(list, name);
    return pkg && !pkg->package_path.empty() ? pkg->package_path.c_str() : nullptr;
}

int WCountPkgs(const InstPkg* list) {
    int n = 0;
    for (; list; list = list->next)
        ++n;
    return n;
}

// A NULL relation becomes "ge", the same default that ReadRequires() uses.
InstPkgDep* PNewInstPkgDep(const char* name, double version, const char* relation) {
    InstPkgDep* dep = new InstPkgDep;
    dep->name = name ? name : "";
    dep->version = version;
    dep->relation = relation ? relation : "ge";
    return dep;
}

// Works like PAppendInstPkg(): the returned head must be stored, since it changes when the list
// was empty.
InstPkgDep* PAppendInstPkgDep(InstPkgDep* list, InstPkgDep* dep) {
    if (!list) return dep;
    InstPkgDep* last = list;
    while (last->next)
        last = last->next;
    last->next = dep;
    return list;
}

InstPkgDep* PFindInstPkgDep(InstPkgDep* list, const char* name) {
    for (; list && name; list = list->next)
        if (list->name == name) return list;
    return nullptr;
}

// Frees each package with its requirements and its description document, so pointers taken from
// any of them are invalid afterwards. The next pointer is read before the delete, as the node is
// gone after it.
void VFreeInstPkgList(InstPkg* list) {
    while (list) {
        InstPkg* next = list->next;
        VFreeInstPkgDepList(list->deps);
        XmlFreeDoc(list->description);
        delete list;
        list = next;
    }
}

void VFreeInstPkgDepList(InstPkgDep* list) {
    while (list) {
        InstPkgDep* next = list->next;
        delete list;
        list = next;
    }
}

// Writes to standard output and not to the log, and does nothing unless verbose is set.
void VPrintInstPkgList(const InstPkg* list, bool verbose) {
    if (!verbose) return;
    for (; list; list = list->next) {
        std::printf("---------- pkg %s ----------\n", list->name.c_str());
        std::printf("ZIP File:     %s\n", list->entry_name.c_str());
        std::printf("Uncomp. Size (MB): %ld\n", list->size);
        std::printf("Version:      %f\n", list->version);
        std::printf("Modes:        %d\n", list->modes);
        for (const InstPkgDep* d = list->deps; d; d = d->next)
            std::printf("Req:          %s %s %f\n", d->name.c_str(), d->relation.c_str(), d->version);
        std::printf("---------- end of %s -------\n", list->name.c_str());
    }
}
