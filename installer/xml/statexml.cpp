// The state document State.xml: its two phase variants, the check whether a
// single-phase run fits it, the extracted packages it records, and the
// notifier that feeds it.
#include "installer/xml/statexml.h"

#include <algorithm>
#include <cerrno>

#include "installer/app/instlog.h"
#include "installer/engine/instpkg.h"
#include "installer/engine/instworker.h"
#include "installer/xml/xmldoc.h"
#include "installer/xml/xmlstate.h"
#include "platform/path.h"

namespace {

// The root of a load in progress over the media of one set.
bool RecordsLoadInProgress(xmlNode* root) {
    const std::string state = GetXmlAttribute(root, "state");
    return state == "extracting" || state == "waiting";
}

void SetInt(xmlNode* node, const char* name, unsigned long value) {
    SetXmlAttribute(node, name, std::to_string(value));
}

unsigned long GetInt(xmlNode* node, const char* name) {
    return WGetUIntAttr(node, name, 0);
}

void MarkPackage(xmlNode* package, const char* state, int percent) {
    SetXmlAttribute(package, "state", state);
    SetXmlAttribute(package, "process", std::to_string(percent));
}

// Appends a package element (exitcode 0) to the root.
xmlNode* NewPackage(xmlNode* root, const std::string& name, const char* state, int percent) {
    xmlNode* package = xmlNewChild(root, nullptr, BAD_CAST "package", nullptr);
    if (!package) return nullptr;
    SetXmlAttribute(package, "name", name);
    MarkPackage(package, state, percent);
    SetXmlAttribute(package, "exitcode", "0");
    return package;
}

// The package element of that name a load left "extracting" when it could
// not record its end (its last good save), or null.
xmlNode* UnfinishedLoadOf(xmlNode* root, const std::string& name) {
    for (xmlNode* package : ChildElements(root, "package"))
        if (GetXmlAttribute(package, "name") == name && GetXmlAttribute(package, "state") == "extracting")
            return package;
    return nullptr;
}

// Starts the load phase's element of the package: a new one appended, or one
// in the place of the element an earlier load of the set left unfinished, so
// that the set counts each package once.
xmlNode* StartLoadOf(xmlNode* root, const std::string& name, int percent) {
    xmlNode* stale = UnfinishedLoadOf(root, name);
    xmlNode* package = NewPackage(root, name, "extracting", percent);
    if (stale && package) {
        xmlReplaceNode(stale, package);
        xmlFreeNode(stale);
    }
    return package;
}

// The state file parsed with blank text dropped, or null; *unreadable (when
// given) when the file is there but cannot be read (never taken for a
// missing file).
xmlDoc* ParseState(const std::string& path, bool* unreadable = nullptr) {
    int err = 0;
    xmlDoc* doc = XmlParseFile(path, false, &err);
    const bool failed = err != 0 && err != ENOENT;
    if (failed) WLogFmtS("CStateXml: could not read %s", path.c_str(), kLogWarning);
    if (unreadable) *unreadable = failed;
    return doc;
}

// The package-element check of Validate: false (WARNING) at the first
// element with an empty name or state or an "extracted" one not in the list.
bool PackagesFit(xmlNode* root, const InstPkg* list) {
    for (xmlNode* package : ChildElements(root, "package")) {
        const std::string name = GetXmlAttribute(package, "name");
        const std::string state = GetXmlAttribute(package, "state");
        if (name.empty() || state.empty()) {
            WLogMessage("CStateXml::Validate: File 'State.xml' is corrupted", kLogWarning);
            return false;
        }
        if (state == "extracted" && list && !PFindInstPkg(const_cast<InstPkg*>(list), name.c_str())) {
            WLogMessage("CStateXml::Validate: a package extracted has not been found in the package list",
                        kLogWarning);
            return false;
        }
    }
    return true;
}

}  // namespace

CStateXml::CStateXml(const std::string& path, int package_count) : path_(path) {
    bool unreadable = false;
    doc_ = ParseState(path, &unreadable);
    if (unreadable) {
        // A file that cannot be read is never replaced: the object is disabled.
    } else if (doc_) {
        root_ = PxndGetRootElement(doc_);
    } else {
        BeginDocument(package_count);
    }
    if (!root_) Disable();
}

void CStateXml::BeginDocument(int package_count) {
    XmlFreeDoc(doc_);
    current_ = nullptr;
    doc_ = xmlNewDoc(BAD_CAST "1.0");
    root_ = doc_ ? xmlNewNode(nullptr, BAD_CAST "ZanInstaller") : nullptr;
    if (!root_) return;
    xmlDocSetRootElement(doc_, root_);
    SetInt(root_, "pkgCount", static_cast<unsigned long>(std::max(package_count, 0)));
    SetInt(root_, "pkgFinished", 0);
    Save();
}

void CStateXml::Disable() {
    disabled_ = true;
    WLogMessage("CStateXml::CStateXml: File 'State.xml' has been disabled (m_xmlRoot)", kLogWarning);
}

CStateXml::~CStateXml() {
    if (!saved_) Save();  // every change was saved at once unless that failed
    XmlFreeDoc(doc_);
}

bool CStateXml::Save() {
    if (disabled_ || !doc_) return false;
    saved_ = WXmlSaveDocument(doc_, path_) == 0;
    if (!saved_) WLogMessage("CStateXml::Save: File 'State.xml' cannot be written", kLogWarning);
    return saved_;
}

void CStateXml::SetPackageError(const std::string& name, int code, const std::string& text) {
    if (disabled_) return;
    for (xmlNode* package : ChildElements(root_, "package")) {
        if (GetXmlAttribute(package, "name") != name) continue;
        xmlNode* error = xmlNewChild(package, nullptr, BAD_CAST "error", nullptr);
        if (error) SetXmlAttribute(error, "message", text);
        SetXmlAttribute(package, "exitcode", std::to_string(code));
        break;
    }
    Save();
}

bool CStateXml::ReadRootState(const std::string& path, std::string* state) {
    bool unreadable = false;
    xmlDoc* doc = ParseState(path, &unreadable);
    *state = GetXmlAttribute(PxndGetRootElement(doc), "state");
    XmlFreeDoc(doc);
    return !unreadable;
}

bool CStateXml::HoldsOpenSet(const std::string& path) {
    std::string state;
    return !ReadRootState(path, &state) || state == "extracting" || state == "waiting" ||
           state == "extracted" || state == "running";
}

bool CStateXml::Validate(const std::string& path, const InstPkg* list, bool load_selected, bool* unreadable) {
    bool failed = false;
    xmlDoc* doc = ParseState(path, &failed);
    if (unreadable) *unreadable = failed;
    if (failed) return false;
    xmlNode* root = PxndGetRootElement(doc);
    if (!root) {
        XmlFreeDoc(doc);
        return load_selected;
    }
    const std::string state = GetXmlAttribute(root, "state");
    bool result = true;
    if (state.empty()) {
        WLogMessage("CStateXml::Validate: File 'State.xml' is corrupted, Attribute 'state'", kLogWarning);
        result = false;
    } else if (state == "extracted") {
        result = !load_selected;
    } else if (state == "finished") {
        WLogMessage("CStateXml::Validate: STATE = \"finished\" trying to delete the file 'State.xml'",
                    kLogDebug);
        XmlFreeDoc(doc);
        if (platform::PathRemove(path) != 0) {
            WLogMessage("CStateXml::Validate: could not delete the file 'State.xml'", kLogWarning);
            return false;
        }
        return load_selected;
    } else if (state == "extracting" || state == "waiting") {
        result = load_selected;
    }
    if (result) result = PackagesFit(root, list);
    XmlFreeDoc(doc);
    return result;
}

CLoadStateXml::CLoadStateXml(const std::string& path, int package_count) : CStateXml(path, package_count) {
    if (disabled_) return;
    // Only a load in progress is gone on with: any other state (an
    // activation or a removal that could not record its end) is an earlier
    // operation's, whose package elements count nothing of this set.
    if (!GetXmlAttribute(root_, "state").empty() && !RecordsLoadInProgress(root_)) {
        WLogMessage("CLoadStateXml: State.xml records an earlier operation: a new document is begun",
                    kLogWarning);
        BeginDocument(package_count);
        if (!root_) {
            Disable();
            return;
        }
    }
    SetXmlAttribute(root_, "state", "extracting");
    Save();
}

void CLoadStateXml::UpdatePackage(const std::string& name, int percent) {
    if (disabled_ || name.empty()) return;
    const unsigned long extracted = GetInt(root_, "pkgExtracted");
    bool completed = false;
    if (current_) {
        if (GetXmlAttribute(current_, "name") != name) {
            MarkPackage(current_, "extracted", 100);
            current_ = nullptr;
            completed = true;
        } else {
            SetXmlAttribute(current_, "process", std::to_string(percent));
        }
    }
    if (!current_) {
        current_ = StartLoadOf(root_, name, percent);
        if (completed) SetInt(root_, "pkgExtracted", extracted + 1);
    }
    Save();
}

void CLoadStateXml::FinishLoad(int code, bool complete) {
    if (disabled_) return;
    if (code != 0) {
        SetXmlAttribute(root_, "state", "finished");
        VAppendFinishedInstallation(root_, code);
    } else {
        const std::vector<xmlNode*> packages = ChildElements(root_, "package");
        for (xmlNode* package : packages)
            MarkPackage(package, "extracted", 100);
        SetInt(root_, "pkgExtracted", packages.size());
        if (complete) SetXmlAttribute(root_, "state", "extracted");
    }
    if (complete) xmlUnsetProp(root_, BAD_CAST "ChangeMediaID");
    Save();
}

void CLoadStateXml::RequestNextMedium() {
    if (disabled_) return;
    SetInt(root_, "ChangeMediaID", GetInt(root_, "ChangeMediaID") + 1);
    SetXmlAttribute(root_, "state", "waiting");
    Save();
}

CActivateStateXml::CActivateStateXml(const std::string& path, int package_count)
    : CStateXml(path, package_count) {
    if (disabled_) return;
    SetXmlAttribute(root_, "state", "running");
    Save();
}

void CActivateStateXml::UpdatePackage(const std::string& name, int percent) {
    if (disabled_) return;
    if (current_ && GetXmlAttribute(current_, "name") != name) {
        MarkPackage(current_, "finished", 100);
        current_ = nullptr;
        SetInt(root_, "pkgFinished", GetInt(root_, "pkgFinished") + 1);
    }
    if (current_)
        SetXmlAttribute(current_, "process", std::to_string(percent));
    else if (!name.empty())
        current_ = NewPackage(root_, name, "running", percent);
    Save();
}

void CActivateStateXml::FinishActivation(int code, bool package_completed) {
    if (disabled_) return;
    const unsigned long count = GetInt(root_, "pkgCount");
    SetXmlAttribute(root_, "state", "finished");
    if (code == 0) {
        SetInt(root_, "pkgFinished", count);
        if (current_ && package_completed) {
            MarkPackage(current_, "finished", 100);
            current_ = nullptr;
        }
    }
    VAppendFinishedInstallation(root_, code);
    Save();
}

namespace {

// Ends every package element a killed run left "extracting" or "running":
// "finished", with 100 after a good end (code 0), else with the code as its
// exitcode. The number ended.
int EndOpenElements(xmlNode* root, int code) {
    int ended = 0;
    for (xmlNode* package : ChildElements(root, "package")) {
        const std::string state = GetXmlAttribute(package, "state");
        if (state != "extracting" && state != "running") continue;
        SetXmlAttribute(package, "state", "finished");
        if (code == 0)
            SetXmlAttribute(package, "process", "100");
        else
            SetXmlAttribute(package, "exitcode", std::to_string(code));
        ++ended;
    }
    return ended;
}

}  // namespace

void CActivateStateXml::FinishInterrupted(int code) {
    if (disabled_) return;
    EndOpenElements(root_, code);
    current_ = nullptr;
    FinishActivation(code, false);
}

void CActivateStateXml::EndOpenPackages(const std::string& path, int code) {
    xmlDoc* doc = ParseState(path);
    xmlNode* root = PxndGetRootElement(doc);
    if (root && EndOpenElements(root, code) > 0 && WXmlSaveDocument(doc, path) != 0)
        WLogMessage("CStateXml::Save: File 'State.xml' cannot be written", kLogWarning);
    XmlFreeDoc(doc);
}

bool LMReadExtractedPackages(const std::string& path, std::vector<std::string>* names) {
    xmlDoc* doc = ParseState(path);
    xmlNode* root = PxndGetRootElement(doc);
    if (root && names) {
        for (xmlNode* package : ChildElements(root, "package"))
            if (GetXmlAttribute(package, "state") == "extracted")
                names->push_back(GetXmlAttribute(package, "name"));
    }
    XmlFreeDoc(doc);
    return root != nullptr;
}

void LMSkipExtractedPackages(const std::string& path, std::vector<InstPkg*>* work) {
    // Packages count as loaded only in a load in progress (a document an
    // earlier operation left is begun anew by the load).
    xmlDoc* doc = ParseState(path);
    const bool loading = RecordsLoadInProgress(PxndGetRootElement(doc));
    XmlFreeDoc(doc);
    std::vector<std::string> names;
    if (!work || !loading || !LMReadExtractedPackages(path, &names)) return;
    std::vector<InstPkg*> kept;
    for (InstPkg* pkg : *work) {
        if (std::find(names.begin(), names.end(), pkg->name) == names.end()) {
            kept.push_back(pkg);
            continue;
        }
        WLogFmtS(
            "CLoader::PreRun(): package \"%s\" is extracted und will be removed from the installation list.",
            pkg->name.c_str(), kLogInfo);
    }
    *work = kept;
}

CStateXmlNotifier::CStateXmlNotifier(int package_count, CStateXml* doc, bool split, bool second_phase,
                                     const char* name)
    : CProgressNotifier(package_count, split, second_phase, name), doc_(doc) {}

void CStateXmlNotifier::Update(const std::string& name) {
    if (doc_) doc_->UpdatePackage(name, WGetPackagePercent());
}

void CStateXmlNotifier::OnError(int code, const std::string& text) {
    CProgressNotifier::OnError(code, text);
    if (doc_) doc_->SetPackageError(current_name_, code, text);
}

void CStateXmlNotifier::OnFileDone(const std::string& name) {
    CProgressNotifier::OnFileDone(name);
    Update(current_name_);
}

void CStateXmlNotifier::OnDirectoryDone(const std::string& path) {
    CProgressNotifier::OnDirectoryDone(path);
    Update(current_name_);
}

void CStateXmlNotifier::OnScriptEnd() {
    CProgressNotifier::OnScriptEnd();
    Update(current_name_);
}

void CStateXmlNotifier::OnMemberDone(const std::string& package) {
    CProgressNotifier::OnMemberDone(package);
    Update(package);
}

void CStateXmlNotifier::OnPackageEnd(bool error) {
    CProgressNotifier::OnPackageEnd(error);
    if (!error && doc_) doc_->UpdatePackage("", 0);
}
