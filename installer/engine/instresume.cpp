// The record of an installation in progress (see instresume.h).
#include "installer/engine/instresume.h"

#include <cstdio>
#include <fstream>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/engine/instpkg.h"
#include "installer/media/instpath.h"
#include "platform/path.h"

namespace {

const char kRecordName[] = "InstallRun.txt";

// The record's host path; empty when the folder cannot be resolved.
std::string RecordPath() {
    std::string path, host;
    SpliceFileName(InstRunState().sysconf_dir.c_str(), kRecordName, &path);
    if (platform::PathResolve(path, &host) != platform::kPathOk) return "";
    return host;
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

void VRunRecordPause() {
    if (!RecordOpen()) return;
    AppendLine("pause", "");
    RecordOpen() = false;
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
        else if (key == "file" && !value.empty()) record.files.push_back(value);
        else if (key == "dir" && !value.empty()) record.dirs.push_back(value);
        else if (key == "placed" && !value.empty()) record.placed.push_back(value);
    }
    return record;
}
