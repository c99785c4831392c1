// The record of an installation in progress (see instresume.h).
#include "installer/engine/instresume.h"

#include <cstdio>
#include <fstream>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/engine/instpkg.h"
#include "installer/media/instpath.h"
#include "installer/xml/xmldoc.h"
#include "platform/filelock.h"
#include "platform/path.h"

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

// Appends one line; a record that cannot be written is logged, and the run
// goes on as it would without one.
void AppendLine(const char* key, const std::string& value) {
    const std::string path = RecordPath();
    FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
    const std::string line = std::string(key) + "\t" + value + "\n";
    bool ok = f && std::fwrite(line.data(), 1, line.size(), f) == line.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) WLogFmtS("VRunRecord(): could not write %s", path.c_str(), kLogWarning);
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
    for (const char* name : {"system.xml", "InstallMessage.xml"})
        VRemoveKilledSaves(SysConfPath(name));
    if (!InstRunState().state_file.empty()) VRemoveKilledSaves(InstRunState().state_file);
}

}  // namespace

void VRunRecordBegin(bool first) {
    const InstRunRecord old = WReadRunRecord();
    // A load-only run before this one opened the record: it goes on.
    if (!old.present || old.target != InstRunState().target_dir || old.medium != MediumText()) {
        platform::PathRemove(RecordPath());
        AppendLine("target", InstRunState().target_dir);
        AppendLine("medium", MediumText());
        AppendLine("first", first ? "1" : "0");
    }
    AppendLine("begin", "");
    RecordOpen() = true;
}

void VRunRecordTemp(const std::string& path, bool dir) {
    if (RecordOpen()) AppendLine(dir ? "dir" : "file", path);
}

void VRunRecordPlaced(const std::string& path) {
    if (RecordOpen()) AppendLine("placed", path);
}

void VRunRecordMade(const std::string& path) {
    if (RecordOpen()) AppendLine("made", path);
}

void VRunRecordPause() {
    if (!RecordOpen()) return;
    AppendLine("pause", "");
    RecordOpen() = false;
}

void VRunRecordActivate() {
    if (RecordOpen()) AppendLine("activate", "");
}

void VRunRecordEnd() {
    RecordOpen() = false;
    const std::string path = RecordPath();
    if (!path.empty()) platform::PathRemove(path);
}

InstRunRecord WReadRunRecord() {
    InstRunRecord record;
    const std::string path = RecordPath();
    std::ifstream in(path);
    if (path.empty() || !in) return record;
    record.present = true;
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        // A line cut by the end of a killed process has no tab or is the last.
        if (tab == std::string::npos) continue;
        const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
        if (key == "target") record.target = value;
        else if (key == "medium") record.medium = value;
        else if (key == "first") record.first = value == "1";
        else if (key == "begin") record.interrupted = true;
        else if (key == "pause") record.interrupted = false;
        else if (key == "activate") record.activating = true;
        else if (key == "file" && !value.empty()) record.files.push_back(value);
        else if (key == "dir" && !value.empty()) record.dirs.push_back(value);
        else if (key == "placed" && !value.empty()) record.placed.push_back(value);
        else if (key == "made" && !value.empty()) record.made.push_back(value);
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
