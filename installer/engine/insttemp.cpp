// Registry of temporary files and folders and their removal.
#include "installer/engine/insttemp.h"

#include <cerrno>
#include <string>
#include <vector>

#include "installer/app/instlog.h"
#include "installer/engine/instresume.h"
#include "platform/fileops.h"

namespace {

// Keeps the paths of temporary files and folders in two lists shared by the whole process.
// Registering adds a path and notes it in the run's record; removing works through a list and
// empties it.
struct TempCleanupList {
    std::vector<std::string> files, dirs;
};

TempCleanupList& Temps() {
    static TempCleanupList list;
    return list;
}

bool RemoveAll(std::vector<std::string>* paths, bool dirs) {
    bool ok = true;
    platform::FileOps* ops = platform::FileOpsCurrent();
    for (const std::string& path : *paths) {
        const int err = dirs ? ops->RemoveDir(path) : ops->RemoveFile(path);
        if (err == 0 || err == ENOENT) continue;
        // A scheduled path counts as removed; if scheduling fails too, the path is reported like
        // any other failure.
        if (platform::FileOpsIsBusy(err) && platform::FileOpsScheduleDelete(path) == 0) continue;
        WLogFmtS("WRemoveTempFiles(): could not remove %s", path.c_str(), kLogWarning);
        ok = false;
    }
    // Failed paths are dropped as well, so a second call does not retry them and returns true.
    paths->clear();
    return ok;
}

}  // namespace

bool WRegisterTempFile(const char* path) {
    if (!path) return true;
    Temps().files.push_back(path);
    VRunRecordTemp(path, false);
    return true;
}

bool WRegisterTempDir(const char* path) {
    if (!path) return true;
    Temps().dirs.push_back(path);
    VRunRecordTemp(path, true);
    return true;
}

bool WRemoveTempFiles() {
    return RemoveAll(&Temps().files, false);
}

bool WRemoveTempDirs() {
    return RemoveAll(&Temps().dirs, true);
}
