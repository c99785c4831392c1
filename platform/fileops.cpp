// Real file operations and the next-start list in the settings store's folder.
#include "platform/fileops.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/path.h"
#include "platform/regstore.h"

namespace platform {

namespace {

// Runs file operations through a replaceable FileOps object and keeps a list on disk of deletes
// and moves for later. Scheduling appends a line; FileOpsRunPending takes the list away, runs its
// lines through the current object and appends busy ones again. One mutex guards both the object
// pointer and the list file. It is not recursive, so code holding it must not call FileOpsCurrent
// or AppendLine.
std::mutex g_mu;
FileOps g_real;
FileOps* g_current = &g_real;

// A failure with errno 0 becomes EIO, so it can't pass for success. Callers clear errno first to
// keep a stale value out.
int ErrnoOf(int rc) {
    return rc == 0 ? 0 : errno ? errno : EIO;
}

// Tabs separate the fields and line breaks the entries, so a path holding one would be read back
// as something else.
bool Appendable(std::string_view text) {
    return text.find_first_of("\t\r\n") == std::string_view::npos;
}

int AppendLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_mu);
    const std::string file = FileOpsPendingFile();
    PathCreateDirs(std::filesystem::path(file).parent_path().string());
    FILE* f = std::fopen(file.c_str(), "ab");
    if (!f) return -1;
    const bool ok = std::fputs(line.c_str(), f) >= 0;
    // Buffered text may fail to reach the file only at fclose, so its result counts, and it runs
    // even when fputs failed.
    return std::fclose(f) == 0 && ok ? 0 : -1;
}

}  // namespace

int FileOps::RemoveFile(std::string_view path) {
    errno = 0;
    return ErrnoOf(PathRemove(path));
}

int FileOps::RemoveDir(std::string_view path) {
    std::string host;
    const int resolved = PathResolve(path, &host);
    if (resolved == kPathUnreadable) return ErrnoOf(-1);
    if (resolved != kPathOk) return EINVAL;
    // Only a folder that is not there is gone; one whose lookup fails is not.
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(host, ec);
    // Tested before ec, which may be set for a missing name as well.
    if (st.type() == std::filesystem::file_type::not_found) return ENOENT;
    if (ec) return ec.value();
    // Without this check the remove below would delete a plain file.
    if (!std::filesystem::is_directory(st)) return ENOENT;
    std::filesystem::remove(host, ec);
    return ec ? ec.value() : 0;
}

int FileOps::Move(std::string_view from, std::string_view to) {
    errno = 0;
    return ErrnoOf(PathRename(from, to));
}

int FileOps::Link(std::string_view from, std::string_view to) {
    std::string host_from, host_to;
    if (PathResolve(from, &host_from) != kPathOk || PathResolve(to, &host_to) != kPathOk) return EINVAL;
    return link(host_from.c_str(), host_to.c_str()) == 0 ? 0 : errno;
}

int64_t FileOps::FreeBytes(std::string_view path) {
    std::string host;
    if (PathResolve(path, &host) != kPathOk) return -1;
    std::error_code ec;
    const std::filesystem::space_info info = std::filesystem::space(host, ec);
    return ec ? -1 : static_cast<int64_t>(info.available);
}

FileOps* FileOpsCurrent() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_current;
}

void FileOpsSet(FileOps* ops) {
    std::lock_guard<std::mutex> lock(g_mu);
    // The pointer is not owned: ops must outlive its use here.
    g_current = ops ? ops : &g_real;
}

bool FileOpsIsBusy(int err) {
    return err == EACCES || err == EPERM || err == EBUSY || err == ETXTBSY;
}

std::string FileOpsPendingFile() {
    return std::filesystem::path(RegLevelFile(kRegSystem)).parent_path().string() + "/pending-file-ops";
}

int FileOpsScheduleDelete(std::string_view path) {
    if (!Appendable(path)) return -1;
    return AppendLine("D\t" + std::string(path) + "\n");
}

int FileOpsScheduleMove(std::string_view from, std::string_view to) {
    if (!Appendable(from) || !Appendable(to)) return -1;
    return AppendLine("M\t" + std::string(from) + "\t" + std::string(to) + "\n");
}

int FileOpsRunPending() {
    std::vector<std::string> lines;
    {
        // Reading and removing under one lock keeps a line appended in between from being lost.
        // The lock ends before the operations run, as they need it again.
        std::lock_guard<std::mutex> lock(g_mu);
        const std::string file = FileOpsPendingFile();
        // A list that cannot be read is not an empty one: it stays whole for
        // the next start.
        if (PathReadLines(file, &lines) != 0) return errno == ENOENT ? 0 : -1;
        std::remove(file.c_str());
    }
    int failed = 0;
    for (const std::string& line : lines) {
        // "M\t/a\t/b" gives kind "M", a "/a" and b "/b"; a "D" line leaves b empty.
        std::istringstream fields(line);
        std::string kind, a, b;
        std::getline(fields, kind, '\t');
        std::getline(fields, a, '\t');
        std::getline(fields, b, '\t');
        // Stays for an unknown kind, which then counts as failed.
        int err = EINVAL;
        if (kind == "D") err = FileOpsCurrent()->RemoveFile(a);
        if (kind == "D" && err == EISDIR) err = FileOpsCurrent()->RemoveDir(a);
        if (kind == "M") err = FileOpsCurrent()->Move(a, b);
        // A delete whose target is already gone has reached its goal; a move without its source
        // has not.
        if (err == 0 || (kind == "D" && err == ENOENT)) continue;
        // A busy line that can't be written back counts as failed.
        if (FileOpsIsBusy(err) && AppendLine(line + "\n") == 0) continue;
        ++failed;
    }
    return failed;
}

}  // namespace platform
