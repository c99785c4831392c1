// The installer's run record and its accessors.
#include "installer/app/instrun.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "installer/app/instlog.h"
#include "platform/path.h"

namespace {

// Holds the process's single run record in a function-local static and gives the other modules
// plain functions to read and change it. Odd input such as a null text, a factor of zero or an
// overlong message is dealt with when it is set, so the readers return the stored value with
// little checking. Nothing here takes a lock. The path helpers at the end keep no state; their
// answers separate "not there" from "could not be looked up", because callers act differently on
// the two.
const size_t kUserMessageMax = 299;

}  // namespace

InstRun& InstRunState() {
    static InstRun run;
    return run;
}

int WGetOpMode() {
    return InstRunState().op_mode;
}

void VSetOpMode(int mode) {
    InstRunState().op_mode = mode;
}

// Clearing 4 from mode 5 leaves 1. The refusal value -1 does not turn into a valid mode this way:
// clearing 4 from it gives -5.
void VClearOpModes(int bits) {
    InstRunState().op_mode &= ~bits;
}

// Reads the command-line flag and not op_mode, so setting a mode later does not change the answer;
// the overload with a bit looks at op_mode.
int WModeNotRequested() {
    return InstRunState().mode_requested ? 0 : 1;
}

bool WModeNotRequested(int bit) {
    return (InstRunState().op_mode & bit) == 0;
}

bool VSetNoReboot(bool on) {
    const bool previous = InstRunState().no_reboot;
    InstRunState().no_reboot = on;
    return previous;
}

bool WGetNoReboot() {
    return InstRunState().no_reboot;
}

int WGetShutDownMode() {
    return InstRunState().shutdown_mode;
}

void VSetShutDownMode(int mode) {
    InstRunState().shutdown_mode = mode;
}

int WSetExitCode(int code) {
    int previous = InstRunState().exit_code;
    InstRunState().exit_code = code;
    return previous;
}

int WGetExitCode() {
    return InstRunState().exit_code;
}

int WCountError() {
    return WAddErrorCount(1);
}

int WAddErrorCount(int n) {
    InstRun& run = InstRunState();
    run.error_count += n;
    // The flag is only ever raised here: a negative n can bring the count back to 0, but
    // has_errors stays set.
    if (run.error_count > 0) run.has_errors = true;
    return run.error_count;
}

void VNoteUnfinished(const char* text, const std::string& path) {
    std::string host;
    // A path that cannot be resolved is noted as it was given, so the note is not lost.
    if (platform::PathResolve(path, &host) != platform::kPathOk) host = path;
    const std::string sentence = std::string(text) + " " + host;
    std::vector<std::string>& notes = InstRunState().unfinished;
    // The finished sentences are compared, so two spellings of a path that resolve to the same
    // host path give one note.
    if (std::find(notes.begin(), notes.end(), sentence) == notes.end()) notes.push_back(sentence);
}

void VNoteUnreadable(const char* what, const std::string& path) {
    const std::string text = std::string("Could not read ") + what;
    // The text before the path becomes part of the format string, so what must not contain a
    // percent sign; the path is passed as an argument and may.
    WLogFmtS((text + " %s").c_str(), path.c_str(), kLogAlert);
    VNoteUnfinished(text.c_str(), path);
    InstRunState().read_failed = true;
}

void VSetSysConfDir(const char* dir) {
    InstRunState().sysconf_dir = dir ? dir : "";
}

// The pointer leads into the record's own string and is good only until the folder is set again.
const char* PchGetSysConfDir() {
    return InstRunState().sysconf_dir.c_str();
}

int WSetTargetPath(const char* path) {
    if (!path) return -1;
    InstRunState().target_dir = path;
    return 0;
}

void VSetStateFilePath(const char* path) {
    InstRunState().state_file_path = path ? path : "";
}

const char* PchGetStateFilePath() {
    return InstRunState().state_file_path.c_str();
}

void VSetStateXmlOn(int on) {
    InstRunState().state_enabled = on != 0;
}

void VSetAutomatic(int on) {
    InstRunState().automatic = on != 0;
}

int WSetCurrentPackage(const char* name) {
    InstRunState().current_package = name ? name : "";
    return 0;
}

const char* PchGetCurrentPackage() {
    return InstRunState().current_package.c_str();
}

void VSetUserMessage(const char* text) {
    std::string message = text ? text : "";
    // The limit counts bytes: a text of 400 is cut to its first 299.
    if (message.size() > kUserMessageMax) message.resize(kUserMessageMax);
    InstRunState().user_message = message;
}

const char* PchGetUserMessage() {
    const std::string& message = InstRunState().user_message;
    return message.empty() ? nullptr : message.c_str();
}

void VSetInstSpaceFactor(float factor) {
    // NaN fails this comparison too, so it also leaves the earlier factor in place.
    if (factor > 0) InstRunState().space_factor = factor;
}

double DGetInstSpaceFactor() {
    return InstRunState().space_factor;
}

void VSetRollbackFlag(int on) {
    InstRunState().rollback = on != 0;
}

int WGetRollbackFlag() {
    return InstRunState().rollback ? 1 : 0;
}

const char* PchGetApplicationKind() {
    return InstRunState().application_kind.c_str();
}

const char* SpliceFileName(const char* dir, const char* name, std::string* out) {
    if (!dir || !name || !out) {
        WLogMessage("SpliceFileName(): a param is NULL", kLogPanic);
        return nullptr;
    }
    *out = dir;
    // An empty dir also gets the separator: "" and "a" give "\a". Only a backslash counts as an
    // ending, not a slash.
    if (out->empty() || out->back() != '\\') *out += '\\';
    *out += name;
    return out->c_str();
}

namespace {

// 1 when path, links followed, names an entry of the type, 0 when it names
// another or nothing (a dangling link too), -1 when a lookup failed: a link
// whose target cannot be looked up is never taken for nothing.
int NamesA(const char* path, std::filesystem::file_type type) {
    platform::PathDirEntry entry;
    if (platform::PathLookup(path, &entry) != 0) return -1;
    // A plain folder or file is settled by this one lookup; the other kinds, links among them, are
    // resolved and followed below.
    if (entry.kind == platform::kEntryDir) return type == std::filesystem::file_type::directory ? 1 : 0;
    if (entry.kind == platform::kEntryFile) return type == std::filesystem::file_type::regular ? 1 : 0;
    if (entry.kind == platform::kEntryNone) return 0;
    std::string host;
    if (platform::PathResolve(path, &host) != platform::kPathOk) return -1;
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(host, ec);
    // Tested before ec, because status may set the error code for a missing target as well, and
    // that must give 0, not -1.
    if (st.type() == std::filesystem::file_type::not_found) return 0;
    if (ec) return -1;
    return st.type() == type ? 1 : 0;
}

}  // namespace

int WIsDirectory(const char* path) {
    return path ? NamesA(path, std::filesystem::file_type::directory) : 0;
}

int WIsPlainFile(const char* path) {
    return path ? NamesA(path, std::filesystem::file_type::regular) : 0;
}

// A null path gives -1 here, whereas WIsDirectory and WIsPlainFile answer 0 for it.
int WFileStatus(const char* path) {
    std::string host;
    if (!path || platform::PathResolve(path, &host) != platform::kPathOk) return -1;
    std::error_code ec;
    std::filesystem::file_status st = std::filesystem::status(host, ec);
    if (st.type() == std::filesystem::file_type::not_found) return 0;
    return ec ? -1 : 1;
}

uint64_t UlBytesToMB(uint64_t bytes) {
    const uint64_t mib = 1048576;
    // Dividing before rounding up avoids the overflow that adding to a very large count could
    // cause. 1048577 bytes give 1 with a remainder of 1, so 2.
    return bytes / mib + (bytes % mib != 0 ? 1 : 0);
}
