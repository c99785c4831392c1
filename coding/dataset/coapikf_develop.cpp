// The development state of an installation carried through an export
// directory: development data, tool-release data and chosen factory data
// packages written out with a log entry in "configexport.log", and such an
// export brought back after the caller chose its parts. Also the error log's
// name for the caller.
#include <memory>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/coding_settings.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/impexpkf.h"

namespace {

// Export and re-import share one shape: check the arguments, analyse each wanted part so that its
// size joins the progress total, then copy the parts one numbered step at a time. The export
// builds its result in a stage and puts it in place at the end, while the re-import works under
// the installation lock and ends with a refresh. Failures are mostly recorded through CEMSetError1
// under this module name, where the function and step number tell how far the call got, and its
// result goes back to the caller.
const char kModule[] = "COAPIKF";

}  // namespace

// The check stops at the first bad name and puts that name in the error text. The names array must
// end with a null pointer; an array holding nothing else passes.
int coapiKfCheckExportNames(const char* function, const char* const* names,
                            std::initializer_list<const char*> dir_names) {
    if (!names)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, function, 0, "PackageNames == NULL");
    // A directory name may be null, so that is tested before the name is examined, and the error
    // text then says "NULL".
    for (const char* name : dir_names)
        if (!name || !IsPlainWdpDirName(name))
            return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, function, 0, name ? name : "NULL");
    for (const char* const* n = names; *n; ++n)
        if (!IsPlainWdpDirName(*n))
            return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, function, 0, *n);
    return 0;
}

// Callers must have checked the names first, as the array is walked without a null test. Every
// analysed name goes to the log list, but only packages with data are kept for copying: with A at
// 0 bytes and B at 500, logged is {A, B} and retained is {B}.
int coapiKfAnalyseExportSets(const char* const* names, std::vector<std::string>* logged,
                             std::vector<KfExportSet>* retained, const char* function, int step) {
    for (const char* const* n = names; *n; ++n) {
        logged->push_back(*n);
        auto set = std::make_unique<CExportWdp>();
        if (AnalyseExportWdp(*n, set.get()) != 0)
            return CEMSetError1(kCoapiErrFactoryPackage, CEM_ERROR, kModule, function, step, "");
        impexpkfAddTotalBytes(set->totalSize);
        // The size must be read before this point, because the move leaves set empty.
        if (set->totalSize > 0) retained->push_back({*n, std::move(set)});
    }
    return 0;
}

int coapiKfExportDevelopData(const char* root, const char* name, const char* const* packages,
                             int with_develop, const char* first_text, int with_toolrel,
                             const char* second_text, PackageProgress progress) {
    static const char kFunction[] = "coapiKfExportDevelopData";
    if (!root) return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 0, "RootDir == NULL");
    // The export's own name passes the same check as the packages, before a directory is made from
    // it.
    if (int r = coapiKfCheckExportNames(kFunction, packages, {name})) return r;
    // An export killed before it was put in place left its stage beside it.
    RecoverExportStages(root);
    std::string dir;
    if (int r = MakeExportDir(&dir, root, name, nullptr, nullptr))
        return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 1, "");
    // Another export into the folder at once is waited for: its commit would
    // otherwise be undone by this one's, staged from the folder as it was.
    const ExportFolderLock folder_lock(dir);
    // The lock object lives until the function returns, so it still covers the commit.
    if (int r = folder_lock.Check(kFunction, 1, kCoapiErrMakeDirectory)) return r;
    // The reset has to precede the analyses below, since each adds its bytes to the total.
    impexpkfResetProgress();
    CDevelopdatenPaket develop;
    if (with_develop == 1) {
        if (AnalyseDevelopdaten(&develop, "", 1) != 0)
            return CEMSetError1(kCoapiErrDevelopData, CEM_ERROR, kModule, kFunction, 2, "");
        impexpkfAddTotalBytes(develop.totalSize);
    }
    CToolreldatenPaket toolrel;
    if (with_toolrel == 1) {
        if (AnalyseToolreldaten(&toolrel, "", 1) != 0)
            return CEMSetError1(kCoapiErrToolRelease, CEM_ERROR, kModule, kFunction, 3, "");
        impexpkfAddTotalBytes(toolrel.totalSize);
    }
    std::vector<std::string> logged;
    std::vector<KfExportSet> sets;
    if (int r = coapiKfAnalyseExportSets(packages, &logged, &sets, kFunction, 4)) return r;
    // Everything is written beside the earlier export, which stays whole
    // until the new one, its log entry last, takes its place.
    ExportStage stage;
    if (int r = stage.Begin(dir)) return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 1, "");
    const std::string& to = stage.path();
    // The step number encodes the part: development data use 5 to 8, tool-release data 9 to 11 and
    // packages 12 to 15. A failure at k = 2 here is therefore reported as step 7.
    for (int k = 0; with_develop == 1 && develop.totalSize > 0 && k < 4; ++k)
        if (develop.CopyDaten(k, to, 1, progress) != 0)
            return CEMSetError1(kCoapiErrDevelopCopy, CEM_ERROR, kModule, kFunction, 5 + k, "");
    for (int k = 0; with_toolrel == 1 && toolrel.totalSize > 0 && k < 3; ++k)
        if (toolrel.CopyDaten(k, to, 1, progress) != 0)
            return CEMSetError1(kCoapiErrToolReleaseCopy, CEM_ERROR, kModule, kFunction, 9 + k, "");
    // The step names the part but not the package: part 1 failing gives step 13 for any of them.
    for (const KfExportSet& s : sets)
        for (int k = 0; k < 4; ++k)
            if (s.set->CopyDaten(k, to, s.name, progress) != 0)
                return CEMSetError1(kCoapiErrFactoryCopy, CEM_ERROR, kModule, kFunction, 12 + k, "");
    sets.clear();
    // The commit runs only if the log was written, because || stops at the first nonzero result.
    // Either failure is reported as step 16.
    if (WriteExportLogFileIn(to, 0, logged, first_text, second_text ? second_text : "", root, name, nullptr,
                             nullptr) ||
        stage.Commit())
        return CEMSetError1(kCoapiErrExportLog, CEM_ERROR, kModule, kFunction, 16, "");
    return 0;
}

// The selection is a bit set: 0x8 takes development data, 0x4 tool-release data, and the low two
// bits are the package import mode. A value of 13 (8 + 4 + 1) takes both and imports packages in
// mode 1.
int coapiKfReImportDevelopData(const char* export_dir, int16_t default_selection, PackageSelect select,
                               PackageProgress progress) {
    static const char kFunction[] = "coapiKfReImportDevelopData";
    if (!export_dir)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 0, "ExportDir == NULL");
    const WdpInstallationLock lock;
    if (int r = LockWdpInstallation(lock, kFunction)) return r;
    const std::string dir = export_dir;
    WdpList list;
    int selection = 0;
    if (int r = coapiKfStartReImport(dir, 0, default_selection, select, kFunction, &list, &selection)) return r;
    // With nothing selected the call succeeds without copying or refreshing.
    if (selection == 0) return 0;
    CDevelopdatenPaket develop;
    if (selection & 0x8) {
        if (AnalyseDevelopdaten(&develop, dir, 0) != 0)
            return CEMSetError1(kCoapiErrDevelopData, CEM_ERROR, kModule, kFunction, 2, "");
        impexpkfAddTotalBytes(develop.totalSize);
    }
    CToolreldatenPaket toolrel;
    if (selection & 0x4) {
        if (AnalyseToolreldaten(&toolrel, dir, 0) != 0)
            return CEMSetError1(kCoapiErrToolRelease, CEM_ERROR, kModule, kFunction, 3, "");
        impexpkfAddTotalBytes(toolrel.totalSize);
    }
    // The common ECU data (category 1) are not taken back.
    const int develop_steps[][2] = {{0, 4}, {2, 5}, {3, 6}};
    // Each pair holds a part and its error step, so part 2 failing is reported as step 5.
    for (const auto& [k, step] : develop_steps)
        if ((selection & 0x8) && develop.totalSize > 0 && develop.CopyDaten(k, "", 0, progress) != 0)
            return CEMSetError1(kCoapiErrDevelopCopy, CEM_ERROR, kModule, kFunction, step, "");
    for (int k = 0; (selection & 0x4) && toolrel.totalSize > 0 && k < 3; ++k)
        if (toolrel.CopyDaten(k, "", 0, progress) != 0)
            return CEMSetError1(kCoapiErrToolReleaseCopy, CEM_ERROR, kModule, kFunction, 7 + k, "");
    int result = 0;
    const int mode = selection & 3;
    // Modes 0 and 3 both skip the package import.
    if (mode == 1 || mode == 2) {
        result = coapiKfImportFoundWdps(&list, getGeneralDataPath(), mode, progress, kFunction, 10, 11);
        // Only this error returns at once; any other import result is handed to the refresh call
        // below, which decides what the caller gets.
        if (result == kCoapiErrRuntimeNotReady) return result;
    }
    list.clear();
    return coapiKfRefreshAfterImport(result, kFunction, 12);
}

std::string coapiKfGetErrorFileName() {
    return CEMGetErrorFileName();
}
