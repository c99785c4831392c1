// Deinstallation of the installed packages (see instdeinst.h).
#include "installer/engine/instdeinst.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/dialog/instprogress.h"
#include "installer/engine/instloader.h"
#include "installer/engine/instpkg.h"
#include "installer/engine/instproc.h"
#include "installer/engine/instscript.h"
#include "installer/engine/instworker.h"
#include "installer/media/instfile.h"
#include "installer/media/instpath.h"
#include "installer/xml/sysdesc.h"
#include "installer/xml/xmldoc.h"
#include "installer/xml/xmlstate.h"

namespace {

// The texts of a section's outcome, for `pre` and `post`.
struct SectionTexts {
    const char* returned;
    const char* return_code;
    const char* known_error;
};
const SectionTexts kPre = {
    "WDeinstallAllPkgs(): 'pre' execution returned with value %d (EC:%d) (ShutDownMode:%d)",
    "WDeinstallAllPkgs(): return code of 'pre' is %d", "pre script returned with error!"};
const SectionTexts kPost = {
    "WDeinstallAllPkgs(): 'post' execution returned with value %d (EC:%d) (ShutDownMode:%d)",
    "WDeinstallAllPkgs(): return code of 'post' is %d", "post script returned with fatal error!"};

// Runs a section in its installed form and books its outcome.
void RunSection(xmlNode* section, const char* package_path, const std::string& name, const SectionTexts& t,
                bool is_post) {
    const char* record_name = name.empty() ? "none" : name.c_str();
    if (!is_post) {
        VProgressStep(kStepScript);
        VProcStateStep(record_name);
        WStartProgressTimer(InstMediumState().script_weight);
    }
    const int value = ScriptExtractAndExecute(section, package_path, nullptr, false, false, nullptr);
    if (!is_post) WStopProgressTimer(1);
    const int ec = WGetScriptExitCode();
    VProcLog(value < 0 ? kLogWarning : kLogDebug, t.returned, value, ec, WGetShutDownMode());
    if (value < 0) {
        VAddErrorXmlState(record_name, value, "execution of script failed. ");
        WCountError();
        return;
    }
    if (value == 0) return;
    if (ec == -32 || ec == -8) {
        if (is_post && GetXmlAttribute(section, "continue") == "true") return;
        WAddErrorCount(value);
        VAddErrorXmlState(record_name, ec, t.known_error);
        VProcLog(kLogWarning, t.return_code, ec);
    } else if (!WProcIsSuccessCode(ec)) {
        WAddErrorCount(value);
        if (is_post)
            VProcLog(kLogWarning, "WDeinstallAllPkgs(): 'post' script returned with unknown error %d", ec);
        VAddErrorXmlState(
            record_name, ec,
            is_post ? "post script returned with unknown error!" : "pre script returned with unknown error!");
    }
}

// What a package leaves behind: the files that could not be removed, and the
// record that takes the package's place in the system description (its
// header and, in components of the names they came from, the entries that
// left them: a file, an archive whose folder kept members, a folder cleared
// only in part), so that the next removal finds them.
struct Remainder {
    xmlNode* pkg;
    xmlNode* record = nullptr;
    std::vector<std::string>* left;
    std::set<xmlNode*> kept;

    void Keep(const std::vector<std::string>& paths, xmlNode* entry, const std::string& component) {
        if (paths.empty()) return;
        left->insert(left->end(), paths.begin(), paths.end());
        if (!kept.insert(entry).second) return;
        if (!record) record = PxndCopyPkgHeader(pkg);
        xmlNode* into = nullptr;
        for (xmlNode* c : ChildElements(record, "component"))
            if (GetXmlAttribute(c, "name") == component) into = c;
        if (!into) {
            into = xmlNewChild(record, nullptr, BAD_CAST "component", nullptr);
            SetXmlAttribute(into, "name", component);
        }
        xmlAddChild(into, xmlCopyNode(entry, 1));
    }
    void Keep(const std::string& path, xmlNode* entry, const std::string& component) {
        Keep(std::vector<std::string>{path}, entry, component);
    }
};

// The folder (with its tree when asked) and each empty parent go; what could
// not be removed (a file or folder of the tree, an emptied folder) is logged,
// counted and handed back. A
// rollback removes no folder here: once its packages are gone it removes the
// folders its installation made, and no other (instctrl.h).
std::vector<std::string> RemoveFolder(const std::string& folder, bool tree) {
    std::vector<std::string> stayed;
    if (WGetRollbackFlag()) return stayed;
    WRemovePath(folder.c_str(), tree, true, &stayed);
    for (const std::string& path : stayed) {
        WLogFmtS("WDeinstallAllPkgs(): could not remove %s", path.c_str(), kLogAlert);
        WCountError();
    }
    return stayed;
}

void RemoveDirectory(xmlNode* dir, const std::string& component, Remainder* rest) {
    const std::string text = PchGetContentXnd(dir);
    auto folder = text.empty() ? std::nullopt : PchNormalizeTargetPath(text.c_str());
    if (!folder) {
        WLogMessage("WDeinstallAllPkgs(): malformed dir entry", kLogAlert);
        WCountError();
        return;
    }
    rest->Keep(RemoveFolder(*folder, GetXmlAttribute(dir, "clear") == "true"), dir, component);
}

// Removes the file; false when it is still there (logged with its name and
// counted).
bool RemovedOrGone(const std::string& path) {
    const int rc = WRemoveFile(path.c_str());
    if (rc == 0) return true;
    VProcLog(kLogAlert, "WDeinstallAllPkgs(): file removal failed with code %d", rc);
    WLogFmtS("WDeinstallAllPkgs(): could not remove %s", path.c_str(), kLogAlert);
    WCountError();
    return false;
}

void RemoveFile(xmlNode* file, const std::string& name, const std::string& component, Remainder* rest) {
    const ProcFile f = ProcReadFile(file);
    auto folder =
        f.target.empty() || f.name.empty() ? std::nullopt : PchNormalizeTargetPath(f.target.c_str());
    if (!folder || !WIsPlainName(f.name)) {
        WLogMessage("WDeinstallAllPkgs(): file node incomplete", kLogAlert);
        WCountError();
        return;
    }
    if (f.persist) return;
    std::string path;
    SpliceFileName(folder->c_str(), f.name.c_str(), &path);
    VProcStateStep(name.c_str());
    if (RemovedOrGone(path))
        WLogFmtS("WDeinstallAllPkgs(): %s rem with success", path.c_str(), kLogDebug);
    else
        rest->Keep(path, file, component);
    // An archive was expanded into its folder: the folder goes as a whole,
    // and the archive's entry stays while a member stays.
    rest->Keep(RemoveFolder(*folder, f.type.rfind("archive", 0) == 0), file, component);
}

void RemoveComponent(xmlNode* component, const std::string& name, Remainder* rest) {
    const std::string component_name = GetXmlAttribute(component, "name");
    for (xmlNode* child = component->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (xmlStrEqual(child->name, BAD_CAST "directory") &&
            !WProcExcluded(child, "WDeinstallAllPkgs(): directory"))
            RemoveDirectory(child, component_name, rest);
        else if (xmlStrEqual(child->name, BAD_CAST "file") &&
                 !WProcExcluded(child, "WDeinstallAllPkgs(): file"))
            RemoveFile(child, name, component_name, rest);
    }
}

// A script file a package's section records: its path ("folder" "\" "name",
// normalised), its entry and the section's name.
struct ScriptFile {
    std::string path;
    xmlNode* entry;
    const char* section;
};

// Every script file the package's sections record; none for an incomplete
// entry.
std::vector<ScriptFile> ScriptFiles(xmlNode* pkg) {
    std::vector<ScriptFile> scripts;
    for (const char* section : {"check", "pre", "post"})
        for (xmlNode* sec : ChildElements(pkg, section))
            for (xmlNode* file : ChildElements(sec, "file")) {
                const ProcFile f = ProcReadFile(file);
                auto folder = f.target.empty() || !WIsPlainName(f.name) ? std::nullopt
                                                                        : PchNormalizeTargetPath(f.target.c_str());
                if (!folder) continue;
                std::string path;
                SpliceFileName(folder->c_str(), f.name.c_str(), &path);
                scripts.push_back({path, file, section});
            }
    return scripts;
}

// The installation put the package's scripts into the target: they go once
// they have run, unless a package still to be removed runs the same file. A
// script that cannot be removed is kept in a component named after its
// section: the next removal takes it without running it.
void RemoveScripts(xmlNode* pkg, Remainder* rest) {
    std::set<std::string> later;
    for (xmlNode* next = pkg->next; next; next = next->next)
        if (next->type == XML_ELEMENT_NODE && xmlStrEqual(next->name, BAD_CAST "package"))
            for (const ScriptFile& script : ScriptFiles(next))
                later.insert(script.path);
    for (const ScriptFile& script : ScriptFiles(pkg)) {
        if (later.count(script.path)) continue;
        if (!RemovedOrGone(script.path)) {
            rest->Keep(script.path, script.entry, script.section);
            continue;
        }
        const size_t slash = script.path.rfind('\\');
        if (slash != std::string::npos)
            rest->Keep(RemoveFolder(script.path.substr(0, slash), false), script.entry, script.section);
    }
}

// The package's entry in the live system description goes; what it left
// takes its place.
void ReplaceRecord(const std::string& name, xmlDoc* sysdesc, xmlNode* remainder) {
    xmlNode* live = name.empty() ? nullptr : PxndFindSysPkg(name.c_str(), PxndGetRootElement(sysdesc));
    if (live && remainder) {
        xmlReplaceNode(live, remainder);
        xmlFreeNode(live);
        return;
    }
    if (live) PxndRemoveNode(live);
    if (remainder) xmlFreeNode(remainder);
}

void DeinstallPackage(xmlNode* pkg, InstPkg* list, xmlDoc* sysdesc, float share,
                      std::vector<std::string>* left) {
    const std::string name = GetXmlAttribute(pkg, "name");
    InstPkg* entry = name.empty() ? nullptr : PFindInstPkg(list, name.c_str());
    const char* path = entry ? entry->package_path.c_str() : "";
    if (entry)
        VProgressStart(entry, nullptr, nullptr);
    else
        WSetPackageText(name.c_str());
    VUpdatePkgXmlState(name.empty() ? "none" : name.c_str(), 0);
    WSetCurrentPackage(name.c_str());
    WLogFmtS("----->WDeinstallAllPkgs(): starting deinstallation of %s",
             name.empty() ? "no name" : name.c_str(), kLogInfo);
    Remainder rest{pkg, nullptr, left, {}};
    for (xmlNode* child = pkg->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (entry && xmlStrEqual(child->name, BAD_CAST "pre"))
            RunSection(child, path, name, kPre, false);
        else if (xmlStrEqual(child->name, BAD_CAST "component") &&
                 !WIsExcludedByInclude(child, PchGetApplicationKind()))
            RemoveComponent(child, name, &rest);
    }
    if (entry)
        for (xmlNode* post : ChildElements(pkg, "post"))
            RunSection(post, path, name, kPost, true);
    RemoveScripts(pkg, &rest);
    ReplaceRecord(name, sysdesc, rest.record);
    VWriteSysDesc(sysdesc);
    WProgressAddMain(share);
}

}  // namespace

int WDeinstallAllPkgs(xmlDoc* sysdesc, InstPkg* list, std::vector<std::string>* left) {
    if (!sysdesc || !list) {
        WLogMessage("WDeinstallAllPkgs(): 1st or 2nd parameter is empty", kLogPanic);
        WCountError();
        return -1;
    }
    const float share = 100.0f / float(WCountPkgs(list));
    xmlNode* root = PxndGetRootElement(sysdesc);
    if (!root) {
        WLogMessage("WDeinstallAllPkgs(): SysDesc has no root node", kLogCritical);
        WCountError();
        return -6;
    }
    xmlNode* packages = PxndCopySysPackages(root);
    VWriteSysDesc(sysdesc);
    VLogMediumLineFor("Deinstall");
    std::vector<std::string> not_removed;
    if (!left) left = &not_removed;
    for (xmlNode* pkg : ChildElements(packages, "package"))
        DeinstallPackage(pkg, list, sysdesc, share, left);
    xmlFreeNode(packages);
    WSetCurrentPackage("");
    // system.xml goes with the last package; while it records what is left it stays.
    if (ChildElements(root, "package").empty()) {
        std::string system_xml;
        SpliceFileName(PchGetSysConfDir(), "system.xml", &system_xml);
        if (!RemovedOrGone(system_xml)) left->push_back(system_xml);
    }
    XmlFreeDoc(sysdesc);
    if (InstRunState().error_count <= 0)
        WLogMessage("WDeinstallAllPkgs(): Deinstallation has been successfully complete", kLogSystem);
    else
        VProcLog(kLogWarning, "WDeinstallAllPkgs(): Deinstallation has been finished with %d error(s)",
                 InstRunState().error_count);
    return 0;
}
