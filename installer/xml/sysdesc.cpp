// The system description (see sysdesc.h).
#include "installer/xml/sysdesc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/engine/instpkg.h"
#include "installer/media/instpath.h"
#include "installer/xml/xmldoc.h"
#include "platform/path.h"

namespace {

// Accepts a null node and gives false for it, so callers can pass child pointers and failed copies
// unchecked. Text and comment nodes fail the type test before their name is looked at. The name
// comparison is case sensitive.
bool IsElement(xmlNode* n, const char* name) {
    return n && n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST name) == 0;
}

// Local calendar date as text. tm_year counts from 1900 and tm_mon from 0, so 124 and 0 with day 5
// give "2024-01-05".
std::string Today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return text;
}

std::string SysDescPath() {
    std::string path;
    SpliceFileName(InstRunState().sysconf_dir.c_str(), "system.xml", &path);
    return path;
}

// libxml2 overwrites an attribute that exists and creates one that does not, and it copies the
// value, so passing a temporary string is fine.
void SetProp(xmlNode* node, const char* name, const std::string& value) {
    xmlSetProp(node, BAD_CAST name, BAD_CAST value.c_str());
}

// Writes the same "major.minor" form that ReadInstalledBuild splits again on a later run: 4 and 12
// become "4.12". Keep the two in step.
std::string MediumBuild() {
    const InstMedium& m = InstMediumState();
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d", m.build_major, m.build_minor);
    return text;
}

std::string MediumApplication() {
    const std::string& kind = InstRunState().application_kind;
    return kind.empty() ? "none" : kind;
}

std::string MediumVersion() {
    const std::string& text = InstMediumState().version_text;
    return text.empty() ? "none" : text;
}

// The installed build's major and minor number; a major part of five or more
// characters reads as 0.
void ReadInstalledBuild(xmlNode* root, InstInstalled& inst) {
    // Both numbers are cleared first, so a root without a build attribute reads as 0.0 and not as
    // the values of an earlier read.
    inst.build_major = inst.build_minor = 0;
    auto build = PchGetPropXnd(root, "build");
    if (!build) return;
    const size_t dot = build->find('.');
    // Without a dot, find gives npos and substr takes the whole text: "7" reads as major 7, minor
    // 0. "4.12" reads as 4 and 12.
    const std::string major = build->substr(0, dot);
    if (major.size() < 5) {
        inst.build_major = std::atoi(major.c_str());
    } else {
        WLogMessage("WValidateSysDesc(): Build number is too large", kLogWarning);
    }
    // The minor part is read even when the major part was refused, so "12345.7" gives 0 and 7.
    if (dot != std::string::npos) inst.build_minor = std::atoi(build->c_str() + dot + 1);
}

// Delta merge helpers.
std::string ComponentName(xmlNode* component) {
    // A component without a name reads as "none", so nameless components match each other and also
    // match one that is really named "none".
    return PchGetPropXnd(component, "name").value_or("none");
}

// Takes the first target child only. A file without one gives "", which SameFile treats as a
// target like any other.
std::string TargetText(xmlNode* file) {
    for (xmlNode* c = file->children; c; c = c->next)
        if (IsElement(c, "target")) return PchGetContentXnd(c);
    return "";
}

// Name and target together identify a file: the same name under two targets is two entries. Names
// are compared as optionals, so two entries that both lack a name count as equal there, while a
// missing name differs from an empty one.
bool SameFile(xmlNode* a, xmlNode* b) {
    return PchGetPropXnd(a, "name") == PchGetPropXnd(b, "name") && TargetText(a) == TargetText(b);
}

// Tests the node's include condition against the application kind of this run. The delta merge
// leaves out nodes that fail it on both sides, in the delta and in the installed package.
bool Included(xmlNode* node) {
    return !WIsExcludedByInclude(node, InstRunState().application_kind);
}

// Places one delta file into the installed package: true when it was placed
// (replaced or added), false when no component took part.
bool MergeFile(xmlNode* file, const std::string& component_name, xmlNode* installed) {
    const bool removal = WHasAttrValue(file, "type", "remove", 0) == 1;
    const std::string name = PchGetPropXnd(file, "name").value_or("");
    bool found = false;
    for (xmlNode* k = installed->children; k; k = k->next) {
        if (!IsElement(k, "component") || !Included(k)) continue;
        // A delta component named "remove" is not tied to one installed component: its files are
        // matched against each included component of the package.
        if (component_name != ComponentName(k) && component_name != "remove") continue;
        if (!removal) found = true;
        bool placed = false;
        // The loop has no step of its own because entries are unlinked on the way: it continues
        // either with e->next or with the node that PxndRemoveNode returns.
        for (xmlNode* e = k->children; e;) {
            if (!IsElement(e, "file") || !Included(e) || !SameFile(e, file)) {
                e = e->next;
                continue;
            }
            if (removal) {
                WLogFmtS("WModPkgDescOfSysDesc(): remove file entry\"%s\"", name.c_str(), kLogInfo);
                e = PxndRemoveNode(e);
                // A removal goes on through the remaining entries and components, so duplicates of
                // the entry disappear too. A replacement stops at its first match.
                continue;
            }
            WLogFmtS("WModPkgDescOfSysDesc(): replacing file entry \"%s\"", name.c_str(), kLogInfo);
            PxndRemoveNode(e);
            // The new entry is a copy made for the installed document, because the delta tree is
            // freed after the merge. It is appended, so a replaced file moves to the end of its
            // component.
            xmlAddChild(k, xmlDocCopyNode(file, k->doc, 1));
            placed = true;
            break;
        }
        if (!removal && !placed) {
            WLogFmtS("WModPkgDescOfSysDesc(): adding file entry \"%s\"", name.c_str(), kLogInfo);
            xmlAddChild(k, xmlDocCopyNode(file, k->doc, 1));
        }
        // A file that is not a removal goes into the first matching component only. For a removal
        // the function runs through all components and ends with false, even when entries were
        // removed, so the caller must check for removals itself.
        if (!removal) return true;
    }
    return found;
}

void MergeVersion(xmlNode* delta, xmlNode* installed) {
    for (const char* attr : {"ver_major", "ver_minor"}) {
        if (auto v = PchGetPropXnd(delta, attr)) SetProp(installed, attr, *v);
    }
    for (const char* attr : {"ver_submaj", "ver_submin", "priority"}) {
        if (auto v = PchGetPropXnd(delta, attr)) {
            SetProp(installed, attr, *v);
        } else {
            xmlUnsetProp(installed, BAD_CAST attr);
        }
    }
}

void AddNumberAttr(xmlNode* node, const char* name, int value) {
    SetProp(node, name, std::to_string(value));
}

}  // namespace

InstInstalled& InstInstalledState() {
    static InstInstalled installed;
    return installed;
}

// The caller owns the returned document and frees it. NULL with *exists true means the file was
// read without an error code but gave no valid document. NULL with both flags false means there is
// no such file, since ENOENT is the one error not counted as unreadable.
xmlDoc* PReadValidSysDesc(bool* exists, bool* unreadable) {
    const std::string path = SysDescPath();
    int err = 0;
    xmlDoc* doc = XmlParseFile(path, true, &err);
    *exists = err == 0;
    *unreadable = err != 0 && err != ENOENT;
    if (*unreadable) VNoteUnreadable("the system description", path);
    // An invalid document is freed here, so callers see either a validated one or NULL.
    if (doc && WValidateDocument(doc) != 0) {
        XmlFreeDoc(doc);
        doc = nullptr;
    }
    return doc;
}

xmlDoc* PInitSysDesc() {
    const std::string today = Today();
    bool exists = false, unreadable = false;
    xmlDoc* doc = PReadValidSysDesc(&exists, &unreadable);
    if (doc) {
        WLogMessage("PInitSysDesc(): DOM is valid", kLogNotice);
        return doc;
    }
    // This must come before the creation below: a new document built here could later be saved
    // over a description that exists but could not be read.
    if (unreadable) return nullptr;
    const std::string path = SysDescPath();
    WLogFmtS(exists ? "PInitSysDesc(): %s is invalid" : "PInitSysDesc(): %s does not exist", path.c_str(),
             kLogNotice);
    // Without a usable record there is nothing to deinstall from. Only a positive mode is changed;
    // zero or a negative value stays as it is.
    if (WGetOpMode() > 0) VSetOpMode(WGetOpMode() & ~kOpDeinstall);
    WLogMessage("PInitSysDesc(): creating new DOM", kLogNotice);
    doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNode* root = xmlNewDocNode(doc, nullptr, BAD_CAST "system", nullptr);
    xmlDocSetRootElement(doc, root);
    SetProp(root, "application", MediumApplication());
    SetProp(root, "version", MediumVersion());
    SetProp(root, "build", MediumBuild());
    SetProp(root, "date", today);
    // The target path is recorded only when the document is created. WUpdateSysDesc renews the
    // other header attributes but not this one.
    SetProp(root, "targetpath", InstRunState().target_dir);
    return doc;
}

int WWriteSysDesc(xmlDoc* doc) {
    const std::string path = SysDescPath();
    const char* failure = nullptr;
    // The steps run in order and the first failure skips the rest: the folder has to exist before
    // the document can be saved. Besides naming the problem, failure marks that one happened, so
    // each new branch that fails must set it.
    if (!doc) {
        WLogMessage(failure = "VWriteSysDesc(): dom is empty", kLogAlert);
    } else if (WCreatePath(InstRunState().sysconf_dir.c_str()) != 0) {
        WLogMessage(failure = "VWriteSysDesc(): could not create target path", kLogAlert);
    } else if (WXmlSaveDocument(doc, path, false) != 0) {
        WLogFmtS(failure = "VWriteSysDesc(): could not save %s", path.c_str(), kLogCritical);
    }
    if (failure) {
        WCountError();
        // What is installed now differs from the record: the run must say so.
        VNoteUnfinished("Could not save the system description", path);
        return -1;
    }
    // The document is turned into text a second time just to get its length for the log, with the
    // same false argument as the save.
    VLogFmtD("VWriteSysDesc(): wrote %d bytes to disk", int(XmlDocumentText(doc, false).size()), kLogInfo);
    return 0;
}

void VWriteSysDesc(xmlDoc* doc) {
    WWriteSysDesc(doc);
}

int WValidateSysDesc() {
    InstInstalled& inst = InstInstalledState();
    bool exists = false, unreadable = false;
    xmlDoc* doc = PReadValidSysDesc(&exists, &unreadable);
    // On this return the installed state is left exactly as it was before the call.
    if (unreadable) return -1;
    // The document may be NULL here. This relies on PxndGetRootElement giving NULL for it, so that
    // a missing description, an invalid one and one without a root share the branch below.
    xmlNode* root = PxndGetRootElement(doc);
    if (!root) {
        XmlFreeDoc(doc);
        VSetInstalledVersion("0.0.0.0");
        // With nothing installed, no medium can be older. Only the version and this flag are set
        // here; the other fields keep their values, which on a first call are the defaults.
        inst.build_not_older = true;
        return 1;
    }
    VSetInstalledVersion(PchGetPropXnd(root, "version").value_or("").c_str());
    auto date = PchGetPropXnd(root, "date");
    inst.has_date = date.has_value();
    inst.date = date.value_or("");
    inst.same_application = PchGetPropXnd(root, "application").value_or("") == InstMediumState().application;
    ReadInstalledBuild(root, inst);
    const InstMedium& m = InstMediumState();
    // The minor numbers count only when the major numbers are equal. Medium 4.2 against installed
    // 4.3 gives false, 5.0 against 4.9 gives true, and equal builds give true.
    inst.build_not_older = !(m.build_major < inst.build_major ||
                             (m.build_major == inst.build_major && m.build_minor < inst.build_minor));
    XmlFreeDoc(doc);
    return 0;
}

// Points at the four numbers inside the shared state, not at a copy: a later VSetInstalledVersion
// changes what the caller sees. The caller must not free it.
const int* PGetInstalledVersion() {
    return InstInstalledState().version;
}

void VSetInstalledVersion(const char* text) {
    ConvertStringToNumbers(text, InstInstalledState().version);
}

int WUpdateSysDesc(xmlDoc* doc) {
    const std::string today = Today();
    if (!doc) {
        WLogMessage("WUpdateSysDesc(): DOM is empty", kLogAlert);
        return 1;
    }
    xmlNode* root = PxndGetRootElement(doc);
    if (!IsElement(root, "system")) {
        WLogMessage("WUpdateSysDesc(): DOM has no valid root node name", kLogAlert);
        return 1;
    }
    if (root->properties) {
        WLogMessage("WUpdateSysDesc(): props are present - updating", kLogNotice);
        // An automatic run keeps the recorded application and version and renews only build and
        // date. A root with no attributes at all gets them in either case, since there is nothing
        // to keep.
        if (!InstRunState().automatic) {
            SetProp(root, "application", MediumApplication());
            SetProp(root, "version", MediumVersion());
        }
    } else {
        WLogMessage("WUpdateSysDesc(): props are missing - creating", kLogWarning);
        SetProp(root, "application", MediumApplication());
        SetProp(root, "version", MediumVersion());
    }
    SetProp(root, "build", MediumBuild());
    SetProp(root, "date", today);
    return 0;
}

// Does not look for a package of the same name, so calling it for one that is installed gives two
// entries. WMergePkgDescIntoSysDesc looks the name up first, and WReplacePkgDescInSysDesc takes
// the old entry out before it.
int WAddPkgDescToSysDesc(xmlNode* pkg, xmlDoc* doc) {
    if (!pkg || !doc) {
        WLogMessage("WAddPkgDescToSysDesc(): 1st or 2nd parameter is empty", kLogPanic);
        return -1;
    }
    xmlNode* root = PxndGetRootElement(doc);
    if (!root) {
        WLogMessage("WAddPkgDescToSysDesc(): DOM has no root element", kLogAlert);
        return -6;
    }
    // The tree gets a deep copy bound to its document, and pkg stays with the caller.
    xmlNode* copy = xmlDocCopyNode(pkg, doc, 1);
    if (!copy || !xmlAddChild(root, copy)) {
        // A copy that could not be linked belongs to nobody and is freed here; xmlFreeNode accepts
        // NULL, which covers a failed copy.
        xmlFreeNode(copy);
        WLogMessage("WAddPkgDescToSysDesc(): could not add node", kLogAlert);
        return -2;
    }
    return 0;
}

int WReplacePkgDescInSysDesc(xmlNode* pkg, xmlDoc* doc, bool delta) {
    xmlNode* root = PxndGetRootElement(doc);
    if (!root) {
        WLogMessage("WReplacePkgDescInSysDesc(): SysDesc has no root node", kLogCritical);
        return -6;
    }
    auto name = pkg ? PchGetPropXnd(pkg, "name") : std::nullopt;
    if (!name) {
        WLogMessage("WReplacePkgDescInSysDesc(): node has no name", kLogCritical);
        return -3;
    }
    xmlNode* installed = PxndFindSysPkg(name->c_str(), root);
    // Leaves before any edit, so the caller can still choose to add the package.
    if (!installed) return -2;
    if (delta) {
        WLogMessage("WReplacePkgDescInSysDesc(): modify node entry", kLogNotice);
        // The merge frees the delta it is given, so it gets a copy and pkg remains the caller's.
        return WModPkgDescOfSysDesc(PxndCopyNode(pkg), installed);
    }
    WLogMessage("WReplacePkgDescInSysDesc(): dropping node entry", kLogNotice);
    // The old entry goes before the new one is added, so the package moves to the end of the root.
    // For the same reason pkg must not be the installed element itself.
    PxndRemoveNode(installed);
    return WAddPkgDescToSysDesc(pkg, doc);
}

int WModPkgDescOfSysDesc(xmlNode* delta, xmlNode* installed) {
    if (!delta || !installed) {
        // The delta is owned by this function from the call on, so it is freed even when there is
        // nothing to merge into.
        if (delta) xmlFreeNode(delta);
        return 0;
    }
    MergeVersion(delta, installed);
    for (xmlNode* c = delta->children; c; c = c->next) {
        if (!IsElement(c, "component") || !Included(c)) continue;
        const std::string component_name = ComponentName(c);
        for (xmlNode* f = c->children; f; f = f->next) {
            if (!IsElement(f, "file") || !Included(f)) continue;
            if (MergeFile(f, component_name, installed)) continue;
            // MergeFile returns false for a removal as well. Without this test, removing a file
            // would lead to the whole delta component being added.
            if (WHasAttrValue(f, "type", "remove", 0) == 1) continue;
            WLogMessage("WModPkgDescOfSysDesc(): adding whole component", kLogInfo);
            xmlAddChild(installed, xmlDocCopyNode(c, installed->doc, 1));
            // The copied component already holds the remaining files; going on would place them a
            // second time.
            break;
        }
    }
    xmlFreeNode(delta);
    return 0;
}

namespace {

// The place of an element in a package: sections first, then components;
// -1 for the header elements before them.
int PackageOrder(xmlNode* node) {
    // The position in this list is the rank, so check, pre, post and component are 0 to 3.
    // PxndAddSection depends on both the order and the numbers.
    static const char* const kOrder[] = {"check", "pre", "post", "component"};
    for (int i = 0; i < 4; ++i)
        if (IsElement(node, kOrder[i])) return i;
    return -1;
}

// True when both are the same file (name and target) or the same folder.
bool SameEntry(xmlNode* a, xmlNode* b) {
    // A file and a folder are never the same entry. Folders are compared by their text content,
    // files by name and target.
    if (IsElement(a, "file") && IsElement(b, "file")) return SameFile(a, b);
    return IsElement(a, "directory") && IsElement(b, "directory") && PchGetContentXnd(a) == PchGetContentXnd(b);
}

// The entries of the placed component replace the installed entries of the
// same file or folder, in whichever component, and join the installed
// component of its name (made when there is none).
void MergeComponent(xmlNode* placed, xmlNode* installed) {
    const std::string name = ComponentName(placed);
    xmlNode* into = nullptr;
    for (xmlNode* k = installed->children; k && !into; k = k->next)
        if (IsElement(k, "component") && ComponentName(k) == name) into = k;
    if (!into) {
        // Mode 2 copies the element with its attributes but without children; the entries are then
        // added one by one below, so none is taken over twice.
        into = xmlDocCopyNode(placed, installed->doc, 2);
        if (!into || !xmlAddChild(installed, into)) {
            xmlFreeNode(into);
            WLogMessage("WMergePkgDescIntoSysDesc(): could not add node", kLogAlert);
            return;
        }
    }
    for (xmlNode* e = placed->children; e; e = e->next) {
        if (!IsElement(e, "file") && !IsElement(e, "directory")) continue;
        for (xmlNode* k = installed->children; k; k = k->next) {
            if (!IsElement(k, "component")) continue;
            // Old entries are removed from each component, not just from the one of this name, so
            // a file that changed component does not stay recorded in both. Unlike the delta
            // merge, no include condition is tested here.
            for (xmlNode* old = k->children; old;)
                old = SameEntry(old, e) ? PxndRemoveNode(old) : old->next;
        }
        // Appending after the removal keeps one record per entry. If the placed component lists an
        // entry twice, the second pass removes the first copy and the later one stays.
        xmlAddChild(into, xmlDocCopyNode(e, installed->doc, 1));
    }
}

}  // namespace

int PxndAddSection(xmlNode* pkg, xmlNode* section) {
    const int order = PackageOrder(section);
    // Only ranks 0 to 2 are accepted. A component has rank 3 and a header element or NULL has -1,
    // so both are refused.
    if (!pkg || order < 0 || order > 2) {
        WLogMessage("PxndAddSection(): could not add node", kLogAlert);
        if (section) xmlFreeNode(section);
        return -1;
    }
    for (xmlNode* c = pkg->children; c; c = c->next) {
        if (!IsElement(c, reinterpret_cast<const char*>(section->name))) continue;
        for (xmlNode* f = section->children; f; f = f->next) {
            if (!IsElement(f, "file")) continue;
            bool recorded = false;
            for (xmlNode* g = c->children; g && !recorded; g = g->next)
                recorded = IsElement(g, "file") && SameFile(f, g);
            // Copies are added because the section itself is freed below. Each copy is seen by the
            // next comparison, so a file listed twice in the section is added once.
            if (!recorded) xmlAddChild(c, xmlDocCopyNode(f, c->doc, 1));
        }
        xmlFreeNode(section);
        return 0;
    }
    // Finds the first child that ranks after the new section. Header elements and text rank -1 and
    // are passed over: when a post section (2) meets a header, a check (0) and a component (3), it
    // goes in before the component. If nothing ranks higher, it is appended.
    xmlNode* next = pkg->children;
    while (next && PackageOrder(next) <= order)
        next = next->next;
    if (next ? xmlAddPrevSibling(next, section) : xmlAddChild(pkg, section)) return 0;
    WLogMessage("PxndAddSection(): could not add node", kLogAlert);
    xmlFreeNode(section);
    return -1;
}

int WMergePkgDescIntoSysDesc(xmlNode* placed, xmlDoc* doc) {
    xmlNode* root = PxndGetRootElement(doc);
    if (!root) {
        WLogMessage("WMergePkgDescIntoSysDesc(): SysDesc has no root node", kLogCritical);
        return -6;
    }
    auto name = placed ? PchGetPropXnd(placed, "name") : std::nullopt;
    if (!name) {
        WLogMessage("WMergePkgDescIntoSysDesc(): node has no name", kLogCritical);
        return -3;
    }
    xmlNode* installed = PxndFindSysPkg(name->c_str(), root);
    // With no installed entry there is no version to preserve, so the whole element is added, its
    // version included.
    if (!installed) return WAddPkgDescToSysDesc(placed, doc);
    WLogFmtS("WMergePkgDescIntoSysDesc(): recording what was placed for %s, its version stays", name->c_str(),
             kLogNotice);
    for (xmlNode* c = placed->children; c; c = c->next) {
        if (IsElement(c, "component"))
            MergeComponent(c, installed);
        else if (PackageOrder(c) >= 0)
            PxndAddSection(installed, xmlDocCopyNode(c, doc, 1));
    }
    return 0;
}

// *version is written only when the result is 0.
int WGetSysPkgVersion(const char* name, xmlNode* root, double* version) {
    if (!name || !root || !version) {
        WLogMessage("WGetSysPkgVersion(): 1nd or 2rd parameter is empty", kLogAlert);
        return 2;
    }
    xmlNode* pkg = PxndFindSysPkg(name, root);
    if (!pkg) {
        WLogFmtS("WGetSysPkgVersion(): pkg %s is not installed", name, kLogDebug);
        return 1;
    }
    *version = DGetPkgVersion(pkg);
    return 0;
}

// The codes differ from those of WGetSysPkgVersion: "not installed" is 3 here and 1 there, while 1
// here means that the given version is newer.
int WComparePkgVerWithSysVer(double version, const char* name, xmlNode* root) {
    if (!name || !root) {
        WLogMessage("WComparePkgVerWithSysVer(): 2nd or 3rd parameter is empty", kLogAlert);
        return 2;
    }
    xmlNode* pkg = PxndFindSysPkg(name, root);
    if (!pkg) {
        WLogFmtS("WComparePkgVerWithSysVer(): pkg %s is not installed", name, kLogDebug);
        return 3;
    }
    return version > DGetPkgVersion(pkg) ? 1 : 0;
}

// Looks at direct children of the root only and returns the first match. A package without a name
// attribute never matches, not even for "". The result points into the tree and is no longer valid
// once that package is removed.
xmlNode* PxndFindSysPkg(const char* name, xmlNode* root) {
    if (!name || !root) return nullptr;
    for (xmlNode* c = root->children; c; c = c->next)
        if (IsElement(c, "package") && PchGetPropXnd(c, "name") == std::string(name)) return c;
    return nullptr;
}

// Same lookup starting from a document. It logs a missing root or name, whereas PxndFindSysPkg
// returns NULL silently; a package that is not installed is not logged by either.
xmlNode* WFindPackageNode(const char* name, xmlDoc* doc) {
    xmlNode* root = PxndGetRootElement(doc);
    if (!root) {
        WLogMessage("WFindPackageNode(): SysDesc has no root node", kLogCritical);
        return nullptr;
    }
    if (!name) {
        WLogMessage("WFindPackageNode(): node has no name", kLogCritical);
        return nullptr;
    }
    return PxndFindSysPkg(name, root);
}

// Success is 1 and failure 0, the reverse of the functions here that return 0 for success. Only
// the document in memory changes; it still has to be saved.
int WSetPackageVersion(const char* name, xmlDoc* doc, int major, int minor, int submajor, int subminor) {
    if (!doc) {
        WLogMessage("WSetPackageVersion(): SysDesc is NULL", kLogCritical);
        return 0;
    }
    if (!name) {
        WLogMessage("WSetPackageVersion(): node has no name", kLogCritical);
        return 0;
    }
    xmlNode* pkg = PxndFindSysPkg(name, PxndGetRootElement(doc));
    if (!pkg) {
        WLogFmtS("WSetPackageVersion(): package %s not found", name, kLogCritical);
        return 0;
    }
    AddNumberAttr(pkg, "ver_major", major);
    AddNumberAttr(pkg, "ver_minor", minor);
    AddNumberAttr(pkg, "ver_submaj", submajor);
    AddNumberAttr(pkg, "ver_submin", subminor);
    return 1;
}

xmlNode* PxndCopyPkgHeader(xmlNode* pkg) {
    if (!pkg) return nullptr;
    // The children are dropped from the copy, so pkg stays whole. The caller owns the result.
    xmlNode* copy = PxndCopyNode(pkg);
    static const char* const kDropped[] = {"check", "pre", "component", "post", "directory", "file"};
    for (xmlNode* c = copy->children; c;) {
        bool drop = false;
        for (const char* name : kDropped)
            drop = drop || IsElement(c, name);
        if (!drop) {
            c = c->next;
            continue;
        }
        c = PxndRemoveNode(c);
        // The text after a removed child is usually its line break and indentation, which would
        // otherwise pile up as blank lines. One text node is dropped per removed child; text after
        // a kept child stays.
        if (c && c->type == XML_TEXT_NODE) c = PxndRemoveNode(c);
    }
    return copy;
}

// After 0 the child belongs to the parent; after -1 it is still the caller's. libxml2 may merge a
// text node into a neighbouring one and free it, so a text child must not be used afterwards.
int PxndAddChildNode(xmlNode* parent, xmlNode* child) {
    if (!parent || !child || !xmlAddChild(parent, child)) {
        WLogMessage("PxndAddChildNode(): could not add node", kLogAlert);
        return -1;
    }
    return 0;
}

// Differs from PxndAddSection in three ways: the post element stays with the caller on failure, a
// package without a component is refused, and an existing post section is not looked for, so a
// second one can result.
int PxndAddChildNode_Post(xmlNode* pkg, xmlNode* post) {
    if (!IsElement(post, "post")) {
        WLogMessage("PxndAddChildNode_Post(): could not add node, it is no 'post' node", kLogAlert);
        return -1;
    }
    if (!pkg) {
        WLogMessage("PxndAddChildNode_Post(): could not add node, package node is NULL", kLogAlert);
        return -1;
    }
    xmlNode* component = pkg->children;
    while (component && !IsElement(component, "component"))
        component = component->next;
    if (!component) {
        WLogMessage("PxndAddChildNode_Post(): could not find 'component' node", kLogAlert);
        return -1;
    }
    if (!xmlAddPrevSibling(component, post)) {
        WLogMessage("PxndAddChildNode_Post(): could not add node", kLogAlert);
        return -1;
    }
    return 0;
}

// No check for files already in target, so repeated calls add duplicates. The two elements must
// differ, because copies appended to the list being walked would be visited in turn.
void PxndAddFiles(xmlNode* target, xmlNode* source) {
    if (!target || !source) return;
    for (xmlNode* c = source->children; c; c = c->next)
        if (IsElement(c, "file")) xmlAddChild(target, xmlDocCopyNode(c, target->doc, 1));
}

xmlNode* PxndCopySysPackages(xmlNode* root) {
    if (!root) return nullptr;
    // Mode 2 keeps the root's attributes and leaves out its children. The result is a separate
    // tree that the caller has to free.
    xmlNode* copy = xmlCopyNode(root, 2);
    for (xmlNode* c = root->children; c; c = c->next)
        if (IsElement(c, "package")) xmlAddChild(copy, xmlCopyNode(c, 1));
    return copy;
}

void VWriteVersionsFile(const char* path) {
    if (!path) return;
    xmlDoc* doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNode* root = xmlNewDocNode(doc, nullptr, BAD_CAST "versions", nullptr);
    xmlDocSetRootElement(doc, root);
    const InstMedium& m = InstMediumState();
    const InstInstalled& inst = InstInstalledState();
    struct {
        const char* name;
        const int* numbers;
        // Held by value because the fallback "0" is not a string in either state, so a reference
        // would have nothing lasting to refer to.
        std::string date;
    } rows[] = {{"medium", m.version, m.has_date ? m.date : "0"},
                {"system", inst.version, inst.has_date ? inst.date : "0"}};
    for (const auto& row : rows) {
        xmlNode* node = xmlNewChild(root, nullptr, BAD_CAST row.name, nullptr);
        const char* names[] = {"major", "minor", "submajor", "subminor"};
        for (int i = 0; i < 4; ++i)
            AddNumberAttr(node, names[i], row.numbers[i]);
        SetProp(node, "date", row.date);
    }
    WXmlSaveDocument(doc, path);
    XmlFreeDoc(doc);
}
