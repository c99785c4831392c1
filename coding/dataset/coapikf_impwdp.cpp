// Import of factory data packages into the installation: from an import
// directory (a medium or a share), or again from a backup export together with
// its tool-release data. The caller chooses what happens to packages that are
// installed already; the converted general data are rebuilt at the end.
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/coapieba.h"
#include "coding/base/coding_settings.h"
#include "coding/base/kfdirs.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/impexpkf.h"
#include "platform/path.h"
#include "runtime/api.h"

namespace {

const char kModule[] = "COAPIKF";

}  // namespace

int coapiKfStartImport(const std::string& dir, bool may_be_missing, std::vector<std::string>* installed,
                       WdpList* list, int* analysis) {
    list->clear();
    *analysis = 0;
    if (int r = GetInstalledWdpList(getGeneralDataPath(), installed, 0)) return r;
    const bool missing = may_be_missing && platform::PathIsMissing(dir);
    if (!missing) *analysis = AnalyseImportDir(dir, list);
    impexpkfResetProgress();
    for (const auto& package : *list)
        impexpkfAddTotalBytes(package->totalSize);
    return 0;
}

int coapiKfStartReImport(const std::string& dir, int log_kind, int16_t default_selection, PackageSelect select,
                         const char* function, WdpList* list, int* selection) {
    *selection = 0;
    // An export killed between moving the earlier one aside and putting its
    // own in place left the earlier one under another name: it returns first.
    RecoverExportStagesBeside(dir);
    if (int r = CheckExportLogFile(log_kind, dir)) return r;
    std::vector<std::string> installed;
    int analysis = 0;
    if (int r = coapiKfStartImport(WdpDirWithSeparator(dir) + "DATEN", true, &installed, list, &analysis))
        return r;
    *selection = ChooseWdpSelection(installed, *list, select, default_selection, true);
    // An export without factory data packages has no DATEN; one whose
    // packages cannot be read would be brought back in part.
    if (*selection != 0 && analysis != 0)
        return CEMSetError1(kCoapiErrFactoryPackage, CEM_ERROR, kModule, function, 1, "");
    return 0;
}

int coapiKfImportFoundWdps(WdpList* list, const std::string& data_dir, int mode, PackageProgress progress,
                           const char* function, int ecu_step, int import_step) {
    char ecu_path[API_CONFIG_MAX] = "";
    // An empty ECU path would name the working directory.
    if (!coapiMorvaneApiGetConfig("ECUPATH", ecu_path) || !*ecu_path)
        return CEMSetError1(kCoapiErrRuntimeNotReady, CEM_ERROR, kModule, function, ecu_step,
                            "ECUPATH not found");
    const std::string gdaten = data_dir + "\\" + getGdatenDir();
    const std::string ecu_dir = std::string(ecu_path) + "\\";
    for (const auto& package : *list) {
        if (ImportOneWerksdatenpaket(gdaten, data_dir + "\\", ecu_dir, getSgdatPath(), package.get(), mode,
                                     progress) != 0)
            return CEMSetError1(kCoapiErrFactoryCopy, CEM_ERROR, kModule, function, import_step, "");
    }
    return 0;
}

int coapiKfRefreshAfterImport(int import_result, const char* function, int step) {
    if (int r = coapiKfRefreshGdaten()) {
        const int reported = CEMSetError1(r, CEM_ERROR, kModule, function, step, "Refresh gdaten");
        if (import_result == 0) return reported;
    }
    return import_result;
}

int coapiKfImportWdp(const char* import_dir, int16_t default_selection, PackageSelect select,
                     PackageProgress progress) {
    static const char kFunction[] = "coapiKfImportWdp";
    if (!import_dir)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 0, "ImportDir == NULL");
    const WdpInstallationLock lock;
    if (int r = LockWdpInstallation(lock, kFunction)) return r;
    std::vector<std::string> installed;
    WdpList list;
    int analysis = 0;
    if (int r = coapiKfStartImport(import_dir, false, &installed, &list, &analysis)) return r;
    const int selection = ChooseWdpSelection(installed, list, select, default_selection, false);
    if (selection == 0) return 0;
    if (analysis != 0) return CEMSetError1(kCoapiErrFactoryPackage, CEM_ERROR, kModule, kFunction, 1, "");
    int result = 0;
    if (selection == 1 || selection == 2) {
        result = coapiKfImportFoundWdps(&list, getGeneralDataPath(), selection, progress, kFunction, 2, 3);
        // 2001 is the missing ECU path: the call ends before anything changed.
        if (result == kCoapiErrRuntimeNotReady) return result;
    }
    list.clear();
    return coapiKfRefreshAfterImport(result, kFunction, 4);
}

int coapiKfReImportWdpData(const char* backup_dir, int16_t default_selection, PackageSelect select,
                           PackageProgress progress) {
    static const char kFunction[] = "coapiKfReImportWdpData";
    if (!backup_dir)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 0, "BackupDir == NULL");
    const WdpInstallationLock lock;
    if (int r = LockWdpInstallation(lock, kFunction)) return r;
    const std::string dir = backup_dir;
    WdpList list;
    int selection = 0;
    if (int r = coapiKfStartReImport(dir, 1, default_selection, select, kFunction, &list, &selection)) return r;
    if (selection == 0) return 0;
    if (selection & 4) {
        CToolreldatenPaket tool;
        if (AnalyseToolreldaten(&tool, dir, 0) != 0)
            return CEMSetError1(kCoapiErrToolRelease, CEM_ERROR, kModule, kFunction, 2, "");
        impexpkfAddTotalBytes(tool.totalSize);
        for (int k = 0; tool.totalSize != 0 && k < 3; ++k) {
            if (tool.CopyDaten(k, "", 0, progress) != 0)
                return CEMSetError1(kCoapiErrToolReleaseCopy, CEM_ERROR, kModule, kFunction, 3 + k, "");
        }
    }
    int result = 0;
    const int mode = selection & 3;
    if (mode == 1 || mode == 2) {
        // The backup's packages go to the fixed data directory beside the
        // working directory, whatever the configured one is.
        result = coapiKfImportFoundWdps(&list, "..\\data", mode, progress, kFunction, 6, 7);
        if (result == kCoapiErrRuntimeNotReady) return result;
    }
    list.clear();
    return coapiKfRefreshAfterImport(result, kFunction, 8);
}
