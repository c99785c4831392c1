// Backup export of installed factory data packages, with the kmm data of the
// export name and, on request, the tool-release data, into numbered index
// directories: a backup goes into the newest one as long as that loses
// nothing there, else into the next number, and is logged in
// "Backupexport.log" of its index directory.
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/impexpkf.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

const char kModule[] = "COAPIKF";
const char kFunction[] = "coapiKfExportWdpData";

using platform::AsciiUpperText;

// 1 when dir holds an entry that is no directory, not exempt, and whose name
// (in upper case) none of the lists holds: a copy that empties dir first
// would lose it. 0 when it holds none (or does not exist), -1 when it cannot
// be listed.
template <typename Exempt>
int HoldsOtherFile(const std::string& dir, const std::vector<const std::vector<std::string>*>& lists,
                   Exempt exempt) {
    std::vector<platform::PathDirEntry> entries;
    if (ListWdpDir(dir, &entries) != 0) return -1;
    for (const platform::PathDirEntry& e : entries) {
        const std::string upper = AsciiUpperText(e.name);
        if (e.kind == platform::kEntryDir || exempt(upper)) continue;
        bool written = false;
        for (const std::vector<std::string>* names : lists)
            for (const std::string& name : *names)
                written = written || AsciiUpperText(name) == upper;
        if (!written) return 1;
    }
    return 0;
}

bool NoneExempt(const std::string&) {
    return false;
}

// The cut-down common files of an export set are rewritten each time.
bool IsCutCommonFile(const std::string& upper) {
    return upper == "HWNR.DA2" || upper.starts_with("KFCONF");
}

// What one backup writes.
struct Backup {
    bool with_toolrel = false;
    CToolreldatenPaket toolrel;
    CKmmdatenPaket kmm;
    std::vector<KfExportSet> sets;
};

// 1 when writing the backup into target would replace a file whose content
// differs or lose a file of a directory the copies empty, 0 when it would
// not, -1 when a file or directory there cannot be read (nothing can be said).
int WouldChange(const Backup& b, const std::string& target) {
    if (b.with_toolrel && b.toolrel.totalSize > 0) {
        static const char* const subdirs[] = {"\\TARN\\BIN", "\\TARN\\CFGDAT", "\\MORVANE\\BIN"};
        for (int k = 0; k < 3; ++k) {
            if (int r = b.toolrel.CompareDaten(k, target)) return r;
            if (int r = HoldsOtherFile(target + subdirs[k], {&b.toolrel.fileNames[k]}, NoneExempt)) return r;
        }
    }
    if (b.kmm.totalSize > 0) {
        if (int r = b.kmm.CompareDaten(target)) return r;
        if (int r = HoldsOtherFile(target + "\\KMM", {&b.kmm.fileNames}, NoneExempt)) return r;
    }
    for (const KfExportSet& s : b.sets) {
        for (int k = 0; k < 4; ++k)
            if (int r = s.set->CompareDaten(k, target, s.name)) return r;
        const auto& names = s.set->fileNames;
        if (int r = HoldsOtherFile(target + "\\DATEN\\" + s.name, {&names[0], &names[1], &names[2], &names[3]},
                                   IsCutCommonFile))
            return r;
    }
    return 0;
}

// Copies the backup into target. 0 or the reported code.
int CopyBackup(Backup* b, const std::string& target, PackageProgress progress) {
    for (int k = 0; b->with_toolrel && b->toolrel.totalSize > 0 && k < 3; ++k)
        if (b->toolrel.CopyDaten(k, target, 1, progress) != 0)
            return CEMSetError1(kCoapiErrToolReleaseCopy, CEM_ERROR, kModule, kFunction, 9, "");
    if (b->kmm.totalSize > 0 && b->kmm.CopyDaten(target, 1, progress) != 0)
        return CEMSetError1(kCoapiErrKmmCopy, CEM_ERROR, kModule, kFunction, 7, "");
    for (const KfExportSet& s : b->sets)
        for (int k = 0; k < 4; ++k)
            if (s.set->CopyDaten(k, target, s.name, progress) != 0)
                return CEMSetError1(kCoapiErrFactoryCopy, CEM_ERROR, kModule, kFunction, 10, "");
    return 0;
}

}  // namespace

int coapiKfExportWdpData(const char* root, const char* name, const char* subdir, const char* const* packages,
                         int with_toolrel, const char* log_text, PackageProgress progress) {
    if (!root) return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 0, "RootDir == NULL");
    if (int r = coapiKfCheckExportNames(kFunction, packages, {name, subdir})) return r;
    // A backup killed before it was put in place left its stage beside its
    // index directory (and, where two directories cannot be exchanged, maybe
    // the index directory moved aside, which goes back before it is looked for).
    const std::string base_text = std::string(root) + "\\" + name + "\\" + subdir;
    RecoverExportStages(base_text);
    std::string base, target;
    if (int r = MakeExportDir(&base, root, name, subdir, nullptr))
        return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 1, "");
    // Another export into root\name at once (a backup, or a development
    // export of that name, which replaces the whole folder) is waited for,
    // from before the newest index directory is chosen: its commit would
    // otherwise be undone by this one's, staged from what it found.
    const std::string folder = std::string(root) + "\\" + name;
    const ExportFolderLock folder_lock(folder);
    if (int r = folder_lock.Check(kFunction, 1, kCoapiErrMakeDirectory)) return r;
    int newest = -1;
    std::string index;
    // An index directory that cannot be listed could be any but the newest.
    if (FindHighestIndexDir(base, &newest, &index) != 0)
        return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 2, base.c_str());
    bool open_new = newest < 0;
    if (!open_new) {
        if (int r = MakeExportDir(&target, base, index, nullptr, nullptr))
            return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 2, "");
    }
    impexpkfResetProgress();
    Backup b;
    b.with_toolrel = with_toolrel == 1;
    if (b.with_toolrel) {
        if (AnalyseToolreldaten(&b.toolrel, "", 1) != 0)
            return CEMSetError1(kCoapiErrToolRelease, CEM_ERROR, kModule, kFunction, 3, "");
        impexpkfAddTotalBytes(b.toolrel.totalSize);
    }
    if (int r = AnalyseKmmdaten(name, &b.kmm, 1)) return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 7, "");
    impexpkfAddTotalBytes(b.kmm.totalSize);
    std::vector<std::string> logged;
    if (int r = coapiKfAnalyseExportSets(packages, &logged, &b.sets, kFunction, 4)) return r;
    if (!open_new) {
        const int change = WouldChange(b, target);
        if (change < 0) return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 2, target.c_str());
        open_new = change == 1;
    }
    if (open_new) {
        if (int r = MakeNewIndexDir(base, newest, &index))
            return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 5, base.c_str());
        if (int r = MakeExportDir(&target, base, index, nullptr, nullptr))
            return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 6, "");
    }
    // The backup is written beside the index directory, which keeps its
    // earlier backups whole until the new one, its log entry last, takes its place.
    ExportStage stage;
    if (int r = stage.Begin(target))
        return CEMSetError1(r, CEM_ERROR, kModule, kFunction, open_new ? 6 : 2, "");
    if (int r = CopyBackup(&b, stage.path(), progress)) return r;
    b.sets.clear();
    if (WriteExportLogFileIn(stage.path(), 1, logged, nullptr, log_text ? log_text : "", root, name, subdir,
                             index.c_str()) ||
        stage.Commit())
        return CEMSetError1(kCoapiErrExportLog, CEM_ERROR, kModule, kFunction, 8, "");
    return 0;
}
