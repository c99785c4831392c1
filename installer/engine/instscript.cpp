// The package-script runner (see instscript.h).
#include "installer/engine/instscript.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "installer/app/instexec.h"
#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/engine/instresume.h"
#include "installer/media/instextract.h"
#include "installer/media/instfile.h"
#include "installer/media/instpath.h"
#include "installer/xml/sysdesc.h"
#include "installer/xml/xmldoc.h"
#include "platform/fileops.h"
#include "platform/path.h"

namespace {

// The first pass calls whatever function is stored here to place a file, so a replacement set
// through PSetExtractHook affects every later section of the process until it is set back.
InstExtractHook g_extract_hook = WExtractFileCallback;

// The node type is tested first because a section's children may also be text or comments, which
// the passes must step over. The name must match exactly, case included.
bool IsElement(xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// What the passes read of one `file` child.
struct ScriptFile {
    std::string name, origin, target, type, md5;
    // While this is false, name, origin and target stay empty, and both passes skip the file
    // without counting it as a failure.
    bool complete = false;  // name, origin and a target are there
};

ScriptFile ReadScriptFile(xmlNode* file) {
    ScriptFile f;
    auto name = PchGetPropXnd(file, "name");
    auto origin = PchGetChildElementContentXnd(file, "origin");
    auto target = PchGetChildElementContentXnd(file, "target");
    // A file without a target element goes to the folder its origin names, so only a missing name
    // or origin makes it incomplete.
    if (!target) target = origin;
    f.type = PchGetPropXnd(file, "type").value_or("");
    f.md5 = PchGetPropXnd(file, "md5").value_or("");
    f.complete = name && origin && target;
    if (f.complete) {
        f.name = *name;
        f.origin = *origin;
        f.target = *target;
    }
    return f;
}

// The file named name + suffix (prepared form) or name (installed form) in its
// target folder; the prepared file is renamed to its name. 0 or -2.
int FindPreparedFile(const ScriptFile& f, const char* suffix) {
    auto folder = PchNormalizeTargetPath(f.target.c_str());
    std::string path;
    // The path stays empty when the folder cannot be normalized or the name is not a plain one;
    // the existence check below then turns that into -2.
    if (folder && WIsPlainName(f.name)) SpliceFileName(folder->c_str(), f.name.c_str(), &path);
    const std::string found = path + (suffix ? suffix : "");
    // A killed activation already moved it to its name (and may have run it).
    if (suffix && *suffix && !path.empty() && WMovedBeforeKill(found, path)) {
        WLogFmtS("ScriptExtractAndExecute(): script %s has been found", f.name.c_str(), kLogDebug);
        return 0;
    }
    if (path.empty() || WFileExists(found.c_str()) == 0) {
        WLogFmtS("ScriptExtractAndExecute(): script %s does not exist", found.c_str(), kLogWarning);
        return -2;
    }
    if (suffix) {
        // The placed line must come before the move: a kill between the two then leaves a name
        // that a rollback can act on. If an open record cannot take the line, the process ends
        // here and the file is not moved.
        VRunRecordPlaced(path);
        if (const int err = platform::FileOpsCurrent()->Move(found, path)) {
            VLogFmtDS("ScriptExtractAndExecute(): rename of script failed, OS error (%d) [%s]", err,
                      found.c_str(), kLogWarning);
            return -2;
        }
    }
    WLogFmtS("ScriptExtractAndExecute(): script %s has been found", f.name.c_str(), kLogDebug);
    return 0;
}

// First pass: drops excluded files from the section and places or finds the
// others, each placed one copied into the record. 0 or -2.
int PrepareSectionFiles(xmlNode* section, const char* package, bool extract, const char* suffix,
                        xmlNode* record) {
    const std::string kind = PchGetApplicationKind();
    for (xmlNode* file = section->children; file;) {
        if (!IsElement(file, "file")) {
            file = file->next;
            continue;
        }
        if (WIsExcludedByInclude(file, kind) || WIsExcludedByOs(file, "ScriptExtractAndExecute(): file")) {
            // The loop goes on from the node the removal returns, since this one has left the
            // section. The second pass walks the same section and so never runs an excluded
            // script.
            file = PxndRemoveNode(file);
            continue;
        }
        xmlNode* placed = file;
        const ScriptFile f = ReadScriptFile(file);
        // The loop moves on before the file is handled, so the skips below can use a plain
        // continue; placed keeps the current node for the copy.
        file = file->next;
        if (!f.complete) continue;
        if (!extract) {
            // The first file that is not found ends the pass. The record then holds the files
            // found before it, but not this one.
            if (FindPreparedFile(f, suffix) != 0) return -2;
            if (record) xmlAddChild(record, PxndCopyNode(placed));
            continue;
        }
        const int rc = g_extract_hook(package, f.name.c_str(), f.origin.c_str(), f.target.c_str(),
                                      f.type.empty() ? nullptr : f.type.c_str(), f.md5.c_str());
        // A failed placing may have written part of the file: it is recorded too.
        if (record) xmlAddChild(record, PxndCopyNode(placed));
        if (rc != 0) {
            WLogFmtSD("ScriptExtractAndExecute(): script %s extract failed with code %d", f.name.c_str(), rc,
                      kLogAlert);
            return -2;
        }
        WLogFmtS("ScriptExtractAndExecute(): script %s extracted successfully", f.name.c_str(), kLogDebug);
    }
    return 0;
}

// Hands the record to the caller when it asked for one and a file was
// placed; frees it otherwise.
void HandOutRecord(xmlNode* rec, xmlNode** record) {
    // The caller owns the node it is given. When no file was copied, or no record was asked for,
    // the copy is freed and the caller's pointer is left as it was.
    if (record && rec && xmlFirstElementChild(rec)) {
        *record = rec;
    } else if (rec) {
        xmlFreeNode(rec);
    }
}

// The values index kClassLines, so both must keep the same order.
enum ScriptClass { kScriptSuccess, kScriptKnownError, kScriptNotCounted, kScriptError };

// The order of the tests matters for code 1: it is a success in a check section, even during a
// deinstallation; elsewhere it is not counted when deinstalling and is an error otherwise.
ScriptClass Classify(int code, bool check_section, bool deinstall) {
    if (code == 0 || code == 10 || code == 16 || (code == 1 && check_section)) return kScriptSuccess;
    if (code == -32 || code == -8) return kScriptKnownError;
    if (code == 1 && deinstall) return kScriptNotCounted;
    return kScriptError;
}

// The log line and level of each class, in the order of ScriptClass.
const struct {
    const char* text;
    int level;
} kClassLines[] = {
    {"ScriptExtractAndExecute(): execution of script '%s' returned known code %d (success).", kLogInfo},
    {"ScriptExtractAndExecute(): execution of script '%s' returned known error code %d.", kLogWarning},
    {"ScriptExtractAndExecute(): execution of script '%s' returned unknown code %d.", kLogDebug},
    {"ScriptExtractAndExecute(): execution of script '%s' returned unknown code %d (error).", kLogWarning},
};

}  // namespace

InstExtractHook PGetExtractHook() {
    return g_extract_hook;
}

// Returns the hook that was set before, so that a caller can put it back afterwards.
InstExtractHook PSetExtractHook(InstExtractHook hook) {
    InstExtractHook previous = g_extract_hook;
    g_extract_hook = hook;
    return previous;
}

// Works in two passes, so that every file of the section is in place before the first script runs.
// A negative result means the section was not carried through: -1 without children, -2 for a file
// not placed or found, -11 when LMExtractFile fails, -5 from a script call. Otherwise the result
// is the number of failed scripts.
int ScriptExtractAndExecute(xmlNode* section, const char* package, xmlNode** record, bool /*md5_flag*/,
                            bool extract, const char* suffix) {
    if (!section || !section->children) {
        WLogMessage("ScriptExtractAndExecute(): node has no child", kLogPanic);
        return -1;
    }
    // From here on each exit passes the copy to HandOutRecord exactly once, which either gives it
    // away or frees it.
    xmlNode* rec = PxndCopyPkgHeader(section);
    int rc = PrepareSectionFiles(section, package ? package : "", extract, suffix, rec);
    if (rc == 0 && !LMExtractFile()) rc = -11;
    if (rc != 0) {
        HandOutRecord(rec, record);
        return rc;
    }
    // Clears the exit code of an earlier section; shutdown_mode is not changed by a 0.
    VRecordScriptExitCode(0);
    const bool check_section = IsElement(section, "check");
    const bool deinstall = (WGetOpMode() & kOpDeinstall) != 0;
    int failures = 0, worst = 0;
    for (xmlNode* file = section->children; file; file = file->next) {
        // Files of other types are only placed, for instance as data for the scripts.
        if (!IsElement(file, "file") || PchGetPropXnd(file, "type").value_or("") != "exec") continue;
        const ScriptFile f = ReadScriptFile(file);
        if (!f.complete) continue;
        int code = WExecuteFile(f.name.c_str(), f.target.c_str());
        // Done before the classification, so -16 counts as a success and enters both the worst
        // code and the recorded one as 10.
        if (code == -16) code = 10;
        if (code == -5) {
            WLogFmtSD("PxndInstallPkg(): execution of script '%s' failed with code %d", f.name.c_str(), code,
                      kLogAlert);
            HandOutRecord(rec, record);
            return -5;
        }
        const ScriptClass c = Classify(code, check_section, deinstall);
        WLogFmtSD(kClassLines[c].text, f.name.c_str(), code, kClassLines[c].level);
        if (c == kScriptKnownError || c == kScriptError) ++failures;
        // Compares by size without sign, and the earlier code wins a tie: 1, -8, 0 gives -8.
        if (std::abs(code) > std::abs(worst)) worst = code;
        VRecordScriptExitCode(code);
        // A -32 is already counted and recorded at this point; it keeps the remaining scripts from
        // running, except in a deinstallation, which goes through them all.
        if (code == -32 && !deinstall) break;
    }
    // Replaces the last script's code with the worst one. After 16 and then 10, script_exit_code
    // becomes 16 while a shutdown_mode that started at 0 stays at 10.
    VRecordScriptExitCode(worst);
    HandOutRecord(rec, record);
    return failures;
}

int WExtractAndRunSection(xmlNode* section, const char* package, xmlNode** record, bool md5_flag) {
    return ScriptExtractAndExecute(section, package, record, md5_flag, true, nullptr);
}

// Extracts nothing: each complete file must already lie in its target folder, or the section ends
// with -2 before any script runs.
int WRunPreparedSection(xmlNode* section, const char* package, xmlNode** record, const char* suffix) {
    return ScriptExtractAndExecute(section, package, record, false, false, suffix ? suffix : "");
}

const char* PchModeOption(int mode) {
    static const struct {
        int mode;
        const char* option;
    } kOptions[] = {{kOpInstall, "-i"}, {kOpUpdate, "-u"}, {kOpRepair, "-r"}, {kOpDeinstall, "-d"}};
    // The mode is compared as a whole, not bit by bit, so a combination of modes falls through to
    // "-i".
    for (const auto& o : kOptions)
        if (o.mode == mode) return o.option;
    return "-i";
}

int WExecuteFile(const char* name, const char* folder) {
    auto norm = folder ? PchNormalizeTargetPath(folder) : std::nullopt;
    std::string path, host;
    if (norm && name && WIsPlainName(name)) SpliceFileName(norm->c_str(), name, &path);
    if (path.empty() || platform::PathResolve(path, &host) != platform::kPathOk) {
        WLogFmtS("WExecuteFile(): failed norm of %s", folder ? folder : "", kLogAlert);
        return -5;
    }
    const InstRun& run = InstRunState();
    const char* option = PchModeOption(run.op_mode);
    // For an installation or update the state of the package decides, not the mode: an update run
    // over a package that is not installed, without delta, passes "-i".
    if (run.op_mode & (kOpInstall | kOpUpdate)) option = run.pkg_installed || run.delta ? "-u" : "-i";
    // This text is for the log only; the call below receives the resolved host path and the option
    // as separate arguments.
    const std::string command = "\"" + path + "\" " + option;
    WLogFmtS("WExecuteFile(): executing %s", command.c_str(), kLogDebug);
    std::string target;
    if (!run.target_dir.empty()) platform::PathResolve(run.target_dir, &target);
    bool signalled = false;
    const int code =
        ExecuteWinCommandWithLog({host, option}, {"INSTALLER_TARGET_PATH=" + target}, &signalled);
    if (signalled) return code;  // 128 + signal: outside the 8-bit codes, an unknown code
    // Reads the low eight bits as a signed number, which is how a script can return the negative
    // codes: exit code 224 becomes -32, 248 becomes -8.
    return static_cast<int8_t>(code & 0xff);
}

// Keeps two values: script_exit_code is overwritten each time, while shutdown_mode gathers the
// code of greatest magnitude over all calls. Once shutdown_mode is 10 it stays so here, and a code
// of 1 never touches it.
void VRecordScriptExitCode(int code) {
    InstRun& run = InstRunState();
    const int was = run.shutdown_mode;
    if (was != 10 && code != 1) {
        if (std::abs(code) > std::abs(was)) run.shutdown_mode = code;
        // Lets 10 replace these three although they are larger in magnitude: -32 followed by 10
        // gives 10, whereas -20 followed by 10 stays -20.
        if ((was == 16 || was == -16 || was == -32) && code == 10) run.shutdown_mode = 10;
    }
    run.script_exit_code = code;
}

// After a section whose scripts ran through, this is its worst code, not that of its last script.
int WGetScriptExitCode() {
    return InstRunState().script_exit_code;
}
