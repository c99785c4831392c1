// The state file's updates during a run.
#include "installer/xml/xmlstate.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/xml/xmldoc.h"
#include "platform/clock.h"

namespace {

// libxml2 takes its strings as unsigned UTF-8 bytes. The cast converts and copies nothing, so the
// text must already be UTF-8 and outlive the call.
const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// The type is tested first because a root's children can also be comments or text, which are not
// packages.
bool IsPackage(xmlNode* node) {
    return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, X("package"));
}

// xmlSetProp replaces an attribute of that name or appends a new one, so repeated updates leave no
// duplicates and keep the attribute order. It copies the value, which lets callers pass
// temporaries.
void SetAttr(xmlNode* node, const char* name, const std::string& value) {
    xmlSetProp(node, X(name), X(value.c_str()));
}

// Clearing the flag is what stops the record: the update functions and WInitXmlState test it on
// entry, so one failure silences them until other code sets it again.
void Disable(const char* function, const char* what, const char* reason) {
    InstRunState().state_enabled = false;
    const std::string text =
        std::string(function) + "(): " + what + " 'State.xml' has been disabled (" + reason + ")";
    WLogMessage(text.c_str(), kLogWarning);
}

void LogFileAndFlag(const char* function) {
    const InstRun& run = InstRunState();
    // The function name becomes part of the format string and so must not contain a percent sign.
    const std::string fmt = std::string(function) + "(): File '%s', FLAG=(%d)";
    WLogFmtSD(fmt.c_str(), run.state_file.c_str(), run.state_enabled ? 1 : 0, kLogDebug);
}

// Reads the state file without blank text; null (and the record disabled)
// when it or its root cannot be read.
xmlDoc* LoadState(const char* function, const char* what, xmlNode** root) {
    // No tree is kept between calls; each update reads the file, changes it and writes it back.
    // Blank text is dropped because libxml2 does not indent around existing text nodes, so kept
    // blanks would spoil the layout of the next save.
    xmlDoc* doc = XmlParseFile(InstRunState().state_file, false);
    if (!doc) {
        Disable(function, what, "pxDoc");
        return nullptr;
    }
    *root = PxndGetRootElement(doc);
    if (!*root) {
        XmlFreeDoc(doc);
        Disable(function, what, "pxRootNode");
        return nullptr;
    }
    // The caller now owns the document and hands it to SaveState, which frees it.
    return doc;
}

// The document is freed whether or not the save succeeds, so root and node pointers are dead after
// this call.
void SaveState(xmlDoc* doc, const char* function, const char* what) {
    if (WXmlSaveDocument(doc, InstRunState().state_file) != 0) Disable(function, what, "xmlSaveFormatFile");
    XmlFreeDoc(doc);
}

std::string Format(const char* fmt, int a, int b, int c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

}  // namespace

int WInitXmlState(int package_count) {
    InstRun& run = InstRunState();
    if (!run.state_enabled) return -1;
    xmlDoc* doc = xmlNewDoc(X("1.0"));
    // A failed allocation of either object leaves root null, which skips the attributes and makes
    // saved false below. Once set as root, the node belongs to the document and is freed with it.
    xmlNode* root = doc ? xmlNewNode(nullptr, X("ZanInstaller")) : nullptr;
    if (root) {
        xmlDocSetRootElement(doc, root);
        SetAttr(root, "state", "running");
        SetAttr(root, "pkgCount", std::to_string(package_count));
        SetAttr(root, "pkgFinished", "0");
    }
    bool saved = root && WXmlSaveDocument(doc, run.state_file) == 0;
    XmlFreeDoc(doc);
    if (!saved) {
        run.state_enabled = false;
        WLogMessage("WInitXmlState(): File 'State.xml' has been disabled (nSave)", kLogWarning);
        return -1;
    }
    WLogMessage("WInitXmlState(): File 'State.xml' has been enabled (nSave)", kLogInfo);
    return 0;
}

void VUpdatePkgXmlState(const char* package_name, int progress) {
    static const char kFunction[] = "VUpdatePkgXmlState";
    if (!InstRunState().state_enabled || !package_name) return;
    if (progress == 0) progress = 1;
    WLogFmtSD("VUpdatePkgXmlState(): Package %s ,Progress = %d.", package_name, progress, kLogDebug);
    LogFileAndFlag(kFunction);
    xmlNode* root = nullptr;
    xmlDoc* doc = LoadState(kFunction, "File", &root);
    if (!doc) return;
    // finished_another tells whether another package exists, even one finished long ago. It
    // matters just for a new name: "base" first leaves pkgFinished at 0, "tools" next raises it to
    // 1, and further updates of "tools" leave it there.
    bool found = false, finished_another = false;
    for (xmlNode* node = root->children; node; node = node->next) {
        if (!IsPackage(node)) continue;
        // An absent name attribute compares unequal to any string, so a nameless package counts as
        // another one and is finished.
        if (PchGetPropXnd(node, "name") == std::string(package_name)) {
            SetAttr(node, "state", "running");
            SetAttr(node, "process", std::to_string(progress));
            found = true;
        } else {
            SetAttr(node, "state", "finished");
            SetAttr(node, "process", "100");
            finished_another = true;
        }
    }
    if (!found) {
        xmlNode* node = xmlNewChild(root, nullptr, X("package"), nullptr);
        SetAttr(node, "name", package_name);
        SetAttr(node, "state", "running");
        SetAttr(node, "process", std::to_string(progress));
        // Set on creation alone, so later progress updates keep an exit code recorded by
        // VAddErrorXmlState.
        SetAttr(node, "exitcode", "0");
        if (finished_another)
            SetAttr(root, "pkgFinished", std::to_string(WGetUIntAttr(root, "pkgFinished", 0) + 1));
    }
    SaveState(doc, kFunction, "File");
}

void VAddErrorXmlState(const char* package_name, int code, const char* message) {
    static const char kFunction[] = "VAddErrorXmlState";
    if (!InstRunState().state_enabled || !package_name) return;
    WLogFmtS("VAddErrorXmlState(): Package %s.", package_name, kLogDebug);
    LogFileAndFlag(kFunction);
    xmlNode* root = nullptr;
    xmlDoc* doc = LoadState(kFunction, "output in", &root);
    if (!doc) return;
    for (xmlNode* node = root->children; node; node = node->next) {
        // The first match ends the loop. With no match the document is saved with its content
        // unchanged.
        if (!IsPackage(node) || PchGetPropXnd(node, "name") != std::string(package_name)) continue;
        SetAttr(node, "exitcode", std::to_string(code));
        // Repeated errors of one package add up as children, while exitcode keeps the latest code.
        xmlNode* error = xmlNewChild(node, nullptr, X("error"), nullptr);
        SetAttr(error, "message", message ? message : "");
        break;
    }
    SaveState(doc, kFunction, "output in");
}

void VFinishXmlState(int code) {
    static const char kFunction[] = "VFinishXmlState";
    const InstRun& run = InstRunState();
    if (!run.state_enabled) return;
    LogFileAndFlag(kFunction);
    xmlNode* root = nullptr;
    xmlDoc* doc = LoadState(kFunction, "output in", &root);
    if (!doc) return;
    // On success the total is taken over even if fewer packages were reported: with pkgCount 3 and
    // one package seen, pkgFinished becomes 3. For other codes the count reached so far stays.
    if (code == 0) SetAttr(root, "pkgFinished", PchGetPropXnd(root, "pkgCount").value_or("0"));
    SetAttr(root, "state", "finished");
    // A rollback without both flags still sets every package to 100, although VFinishRunState
    // passes -1 for it.
    const bool keep_progress = run.has_errors && run.failed;
    for (xmlNode* node = root->children; node; node = node->next) {
        if (!IsPackage(node)) continue;
        SetAttr(node, "state", "finished");
        if (!keep_progress) SetAttr(node, "process", "100");
    }
    VAppendFinishedInstallation(root, code);
    SaveState(doc, kFunction, "output in");
}

void VAppendFinishedInstallation(xmlNode* root, int code) {
    // One clock reading feeds time, date and UTC, so they cannot straddle a second or midnight.
    std::time_t now = platform::WallTime();
    std::tm tm{};
    localtime_r(&now, &tm);
    xmlNode* end = xmlNewChild(root, nullptr, X("FinishedInstallation"), nullptr);
    SetAttr(end, "code", std::to_string(code));
    SetAttr(end, "time", Format("%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec));
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 become 2024-03.
    SetAttr(end, "date", Format("%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
    SetAttr(end, "UTC", std::to_string((long long)now));
}

void VFinishRunState() {
    const InstRun& run = InstRunState();
    // The conditional binds more loosely than ||, so -1 applies to the whole condition. Errors
    // without failed, and without a rollback, still finish with 0.
    VFinishXmlState((run.has_errors && run.failed) || run.rollback ? -1 : 0);
}
