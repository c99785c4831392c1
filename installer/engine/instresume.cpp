// The record of an installation in progress (see instresume.h).
#include "installer/engine/instresume.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>

#include <unistd.h>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/engine/instpkg.h"
#include "installer/media/instpath.h"
#include "installer/xml/xmldoc.h"
#include "platform/filelock.h"
#include "platform/path.h"

namespace fs = std::filesystem;

namespace {

const char kRecordName[] = "InstallRun.txt";
const char kLockName[] = "InstallRun.lock";

// The host path of a file of the system-description folder; empty when the
// folder cannot be resolved.
std::string SysConfPath(const char* name) {
    std::string path, host;
    SpliceFileName(InstRunState().sysconf_dir.c_str(), name, &path);
    if (platform::PathResolve(path, &host) != platform::kPathOk) return "";
    return host;
}

std::string RecordPath() {
    return SysConfPath(kRecordName);
}

// The lock this process holds, and the file it holds it on.
struct HeldLock {
    platform::FileLock lock;
    std::string path;
};
HeldLock& Held() {
    static HeldLock held;
    return held;
}

// Set while this process keeps a record open: temporary registrations go to it.
bool& RecordOpen() {
    static bool open = false;
    return open;
}

// The record's writes. Each is one named step over explicit system calls
// whose failure is logged with its reason and handed back, so that a run
// knows whether its record holds what it is about to do.

void LogUnwritten(const std::string& path, const char* step) {
    const std::string what = std::string(step) + " " + (path.empty() ? kRecordName : path.c_str());
    VLogFmtSS("VRunRecord(): could not write %s (%s)", what.c_str(), std::strerror(errno), kLogWarning);
}

// A new record holding only its head: written whole beside the record's name
// and flushed to disk, renamed into place, and the folder flushed, so that a
// record on disk, also after a kill or a power cut, either holds its whole
// head or is not there. Any record before it is replaced.
bool WriteHead(const std::string& head) {
    const std::string path = RecordPath();
    if (path.empty() || platform::PathWriteFileAtomic(path, head) != 0) {
        LogUnwritten(path, "the head of");
        return false;
    }
    // A record named without a folder (the system-description folder given
    // as ".") lies in the current folder.
    const std::string folder = fs::path(path).parent_path().string();
    if (platform::PathSyncDir(folder.empty() ? "." : folder) != 0) {
        LogUnwritten(path, "the folder of");
        // The record is in place but not known to stay: it goes again, since
        // the run changes nothing without it and a record left would tell
        // the next run that this one was killed.
        VRunRecordEnd();
        return false;
    }
    return true;
}

// Appends one whole line to the existing record with one write; durable lines
// are flushed to disk before the call returns. A record that is gone is not
// made again (it would have no head).
bool AppendLine(const char* key, const std::string& value, bool durable = false) {
    const std::string path = RecordPath();
    const std::string line = std::string(key) + "\t" + value + "\n";
    if (path.empty() || platform::PathAppendExisting(path, line, durable) != 0) {
        LogUnwritten(path, key);
        return false;
    }
    return true;
}

// A line of an open record that cannot be written: the step it names must not
// be taken, since a kill after it would leave a change that no record names.
// The run stops here as a killed run would, saying so; the next run ends it
// from the record, which names everything done so far. (The line may come
// from the extracting thread: the process ends without unwinding.)
[[noreturn]] void StopUnrecorded(const char* key) {
    const std::string path = RecordPath();
    WLogFmtS("VRunRecord(): the %s line cannot be written: the run stops before its step, the next run ends it",
             key, kLogAlert);
    std::printf("Could not write the run record %s\n", (path.empty() ? kRecordName : path.c_str()));
    std::fflush(nullptr);
    _exit(9);
}

// Appends a line to the open record before the step it names is taken.
void RecordStep(const char* key, const std::string& value) {
    if (RecordOpen() && !AppendLine(key, value)) StopUnrecorded(key);
}

std::string MediumText() {
    const InstMedium& m = InstMediumState();
    return m.application + " " + m.version_text;
}

// Removes the save files that runs killed while saving a document of the
// target (system.xml, the message repository, the state file) left beside
// it. Only the lock's holder may: another live run's save would lose its
// file.
void RemoveSavesOfKilledRuns() {
    for (const char* name : {"system.xml", "InstallMessage.xml", kRecordName})
        VRemoveKilledSaves(SysConfPath(name));
    if (!InstRunState().state_file.empty()) VRemoveKilledSaves(InstRunState().state_file);
}

// A name of the record as the removal of a rollback or completion acts on
// it (PchInstallationName); none, with a log line, when it lies outside the
// installation's folders or, for a folder (dir, made), is a link now. The
// record is a file beside the target that anyone who may write there can
// change: its names are judged by where they really lie.
std::optional<std::string> RemovableName(const std::string& name, bool folder) {
    std::error_code ec;
    bool outside = false;
    std::optional<std::string> path = PchInstallationName(name, &outside);
    if (path && folder && fs::is_symlink(*path, ec)) {
        path.reset();
        outside = true;
    }
    if (outside)
        WLogFmtS("WReadRunRecord(): %s lies outside the target (or is a link to a folder), passed over",
                 name.c_str(), kLogWarning);
    return path;
}

// Appends the name to the list when a removal may act on it.
void AddRemovable(std::vector<std::string>* names, const std::string& name, bool folder) {
    if (name.empty()) return;
    if (std::optional<std::string> path = RemovableName(name, folder)) names->push_back(*path);
}

// The record's whole lines: a last line without its line end was cut by the
// end of a killed process and is not part of the record.
std::string WholeLines(const std::string& text) {
    const size_t end = text.rfind('\n');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// True when the record's whole lines begin with the head a run writes before
// it changes anything: its target, medium, first and begin lines.
bool HasWholeHead(const std::string& whole) {
    std::istringstream in(whole);
    std::string line;
    for (const char* key : {"target\t", "medium\t", "first\t", "begin\t"})
        if (!std::getline(in, line) || line.rfind(key, 0) != 0) return false;
    return true;
}

// Drops a cut last line from the record before lines are appended to it: it
// would join the next line.
// False when the record cannot be read (nothing is cut then).
bool DropCutLine() {
    const std::string path = RecordPath();
    std::string text;
    if (platform::PathReadFile(path, &text) != 0) return false;
    const std::string whole = WholeLines(text);
    std::error_code ec;
    if (whole.size() != text.size()) fs::resize_file(path, whole.size(), ec);
    return true;
}

}  // namespace

bool VRunRecordBegin(bool first, bool repair) {
    const InstRunRecord old = WReadRunRecord();
    RecordOpen() = false;
    // A record that cannot be read is never written over.
    if (old.unreadable) return false;
    // A repair leaves the record of a load-only run waiting for its
    // activation as it is, and keeps none of its own then.
    if (repair && old.present && !old.headless) return true;
    // A load-only run before this one opened the record: it goes on.
    const bool continued = old.present && !old.headless && !old.repair &&
                           old.target == InstRunState().target_dir && old.medium == MediumText();
    bool written;
    if (continued) {
        written = DropCutLine() && AppendLine("begin", "", true);
    } else {
        written = WriteHead("target\t" + InstRunState().target_dir + "\nmedium\t" + MediumText() +
                            "\nfirst\t" + (first ? "1" : "0") + "\nbegin\t\n" + (repair ? "repair\t\n" : ""));
    }
    RecordOpen() = written;
    return written;
}

bool WRunRecordOpen() {
    return RecordOpen();
}

void VRunRecordTemp(const std::string& path, bool dir) {
    RecordStep(dir ? "dir" : "file", path);
}

void VRunRecordPlaced(const std::string& path) {
    RecordStep("placed", path);
}

void VRunRecordMade(const std::string& path) {
    RecordStep("made", path);
}

void VRunRecordPause() {
    RecordStep("pause", "");
    RecordOpen() = false;
}

void VRunRecordActivate() {
    RecordStep("activate", "");
}

bool VRunRecordEnd() {
    RecordOpen() = false;
    const std::string path = RecordPath();
    // A folder that cannot be looked up may still hold the record: it is
    // not known to be gone, and cannot be cut either.
    if (path.empty()) {
        LogUnwritten(path, "the end of");
        return false;
    }
    if (platform::PathRemove(path) == 0 || errno == ENOENT) return true;
    VLogFmtSS("VRunRecord(): could not remove %s (%s): it is cut to nothing, which names no change",
              path.c_str(), std::strerror(errno), kLogAlert);
    std::error_code ec;
    fs::resize_file(path, 0, ec);
    if (ec)
        VLogFmtSS("VRunRecord(): could not cut %s (%s) either", path.c_str(), ec.message().c_str(), kLogAlert);
    return false;
}

InstRunRecord WReadRunRecord() {
    InstRunRecord record;
    const std::string path = RecordPath();
    std::string text;
    // A record whose folder cannot be looked up may be there: it is
    // unreadable, never none.
    if (path.empty()) {
        record.present = record.unreadable = true;
        return record;
    }
    if (platform::PathReadFile(path, &text) != 0) {
        // Only a record that is not there is none; one that cannot be read
        // is never taken for a record without a head.
        record.present = record.unreadable = errno != ENOENT;
        return record;
    }
    record.present = true;
    const std::string whole = WholeLines(text);
    if (!HasWholeHead(whole)) {
        record.headless = true;
        return record;
    }
    std::istringstream in(whole);
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
        if (key == "target") record.target = value;
        else if (key == "medium") record.medium = value;
        else if (key == "first") record.first = value == "1";
        else if (key == "begin") record.interrupted = true;
        else if (key == "pause") record.interrupted = false;
        else if (key == "activate") record.activating = true;
        else if (key == "repair") record.repair = true;
        else if (key == "file") AddRemovable(&record.files, value, false);
        else if (key == "dir") AddRemovable(&record.dirs, value, true);
        else if (key == "placed") AddRemovable(&record.placed, value, false);
        else if (key == "made") AddRemovable(&record.made, value, true);
    }
    return record;
}

InstRunLock WLockRun() {
    HeldLock& held = Held();
    // On a new machine the folder is made first: without it there would be no
    // lock, and a second run could take a live first one for a killed one.
    if (!InstRunState().sysconf_dir.empty()) platform::PathCreateDirs(InstRunState().sysconf_dir);
    const std::string path = SysConfPath(kLockName);
    if (held.lock.fd >= 0 && held.path == path) return kRunLockHeld;
    VUnlockRun();
    if (path.empty()) return kRunLockUnavailable;
    switch (platform::FileLockTry(path, &held.lock)) {
        case platform::FileLockResult::kHeld:
            held.path = path;
            RemoveSavesOfKilledRuns();
            return kRunLockHeld;
        case platform::FileLockResult::kBusy:
            WLogFmtS("WLockRun(): another installer holds %s", path.c_str(), kLogWarning);
            return kRunLockBusy;
        case platform::FileLockResult::kFailed:
            break;
    }
    WLogFmtS("WLockRun(): could not lock %s", path.c_str(), kLogWarning);
    return kRunLockUnavailable;
}

void VUnlockRun() {
    platform::FileLockRelease(&Held().lock);
    Held().path.clear();
}
