// Import of factory data packages: the packages of an import directory found
// by their ".HWH" files, and each package's files copied into the
// installation category by category, the common files and the package data
// file merged into the installed ones.
#include <errno.h>

#include <memory>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/dataset/impexpkf.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

const char kModule[] = "IMPEXPKF";

using platform::AsciiUpperText;

// True when the source's modification time is later than the destination's;
// false in *ok when either cannot be read.
bool IsNewer(const std::string& source, const std::string& destination, bool* ok) {
    int64_t from = 0, to = 0;
    platform::PathDirEntry entry;
    *ok = platform::PathLookup(source, &entry) == 0 && entry.kind == platform::kEntryFile &&
          platform::PathLastWriteTime(source, &from) == 0 &&
          platform::PathLastWriteTime(destination, &to) == 0;
    return *ok && from > to;
}

// AnalyseWerksdatenpaket without its report: 0, or -1 with errno set when the
// folder cannot be listed whole.
int AnalyseListed(const std::string& dir, CWerksdatenPaket* package) {
    static const char kFunction[] = "AnalyseWerksdatenpaket";
    package->Clear();
    package->packageDir = WdpDirWithSeparator(dir);
    std::vector<platform::PathDirEntry> entries;
    if (platform::PathListDir(package->packageDir, &entries) != 0) return -1;
    bool has_hwh = false;
    for (const platform::PathDirEntry& e : entries) {
        const int k = GetWdpFileCategory(e);
        // A backslash in a name would become a directory level of its path.
        if (k < 0 || !IsCopyableWdpEntry(package->packageDir, e.name, kFunction)) continue;
        if (k == 1) {
            package->AddFile1(e.name, uint32_t(e.size));
            has_hwh = has_hwh || AsciiUpperText(e.name).ends_with(".HWH");
        } else {
            package->AddFile(size_t(k), e.name, uint32_t(e.size));
        }
    }
    // A package without a name, or one that would name the data directory
    // itself, its parent or a reserved directory, has no data.
    if (!has_hwh || !IsWdpPackageName(package->hwhName)) package->Clear();
    return 0;
}

}  // namespace

int AnalyseWerksdatenpaket(const std::string& dir, CWerksdatenPaket* package) {
    static const char kFunction[] = "AnalyseWerksdatenpaket";
    if (AnalyseListed(dir, package) != 0)
        return CEMSetError1(kCoapiErrNoDirectory, CEM_ERROR, kModule, kFunction, 1,
                            package->packageDir.c_str());
    return 0;
}

int AnalyseImportDir(const std::string& dir, WdpList* list) {
    static const char kFunction[] = "AnalyseImportDir";
    list->clear();
    const std::string top = WdpDirWithSeparator(dir);
    auto own = std::make_unique<CWerksdatenPaket>();
    if (AnalyseWerksdatenpaket(top, own.get()) != 0)
        return CEMSetError1(kCoapiErrNoDirectory, CEM_ERROR, kModule, kFunction, 1, top.c_str());
    if (own->HasData()) list->push_back(std::move(own));
    std::vector<platform::PathDirEntry> entries;
    if (platform::PathListDir(top, &entries) != 0)
        return CEMSetError1(kCoapiErrNoDirectory, CEM_ERROR, kModule, kFunction, 2, top.c_str());
    // Every subdirectory is analysed; the first that cannot be is the result,
    // so that no import takes a part of what the directory holds for all of it.
    // A subdirectory whose permissions refuse this account (the root-owned
    // lost+found at the top of a medium) is no package the import was asked
    // for: it is passed over and named as a warning. The folder itself is
    // asked, so a refusal met inside a folder this account may read, and any
    // other failure (an I/O error, a listing cut short), still fails the import.
    int failed = 0;
    for (const platform::PathDirEntry& e : entries) {
        if (e.kind != platform::kEntryDir || !IsCopyableWdpEntry(top, e.name, kFunction)) continue;
        auto package = std::make_unique<CWerksdatenPaket>();
        const std::string sub = top + e.name + "\\";
        int r = AnalyseListed(sub, package.get());
        if (r != 0 && errno == EACCES && platform::PathRefusesThisAccount(sub)) {
            CEMSetError1(kCoapiErrNoDirectory, CEM_WARNING, kModule, kFunction, 3, sub.c_str());
            continue;
        }
        if (r != 0)
            r = CEMSetError1(kCoapiErrNoDirectory, CEM_ERROR, kModule, "AnalyseWerksdatenpaket", 1, sub.c_str());
        if (r == 0 && package->HasData()) list->push_back(std::move(package));
        if (failed == 0) failed = r;
    }
    return failed;
}

int CWerksdatenPaket::CopyDaten(int k, const std::string& target, int mode, PackageProgress progress) {
    static const char kFunction[] = "CWerksdatenPaket::CopyDaten";
    const std::string to = WdpDirWithSeparator(target);
    if (platform::PathCreateDir(to) != 0)
        return CEMSetError1(kCoapiErrNoDirectory, CEM_ERROR, kModule, kFunction, 1, to.c_str());
    // What whole-file writes of a killed operation left in the target goes first.
    platform::PathRemoveAtomicLeftoversIn(to);
    const std::string data_file = AsciiUpperText(hwhName) + ".DAT";
    for (size_t i = 0; i < fileNames[k].size(); ++i) {
        const std::string& name = fileNames[k][i];
        const std::string upper = AsciiUpperText(name);
        const std::string source = packageDir + name;
        const std::string destination = to + name;
        // A destination that cannot be looked up is never taken for a new one.
        platform::PathDirEntry found;
        bool ok = platform::PathLookup(destination, &found) == 0;
        const bool installed = found.kind != platform::kEntryNone;
        // A destination that would leave its folder is refused, never written.
        ok = ok && platform::PathIsEntryOf(to, destination);
        if (ok && k == 0 && upper.starts_with("KFCONF")) {
            ok = MergeCommonFile(destination, source, hwhName, 0) == 0;
        } else if (ok && k == 0 && upper.starts_with("HWNR.DA2")) {
            ok = MergeCommonFile(destination, source, hwhName, 1) == 0;
        } else if (ok && mode == 2 && installed && k == 1 && upper == data_file) {
            ok = MergeWdpDataFile(destination, source) == 0;
        } else if (ok && mode == 2 && installed) {
            if (IsNewer(source, destination, &ok)) ok = platform::PathCopyFile(source, destination) == 0;
        } else if (ok) {
            ok = platform::PathCopyFile(source, destination) == 0;
        }
        if (!ok) {
            const std::string text = "   " + source + "  ->  " + destination;
            return CEMSetError1(kCoapiErrFactoryCopy, CEM_ERROR, kModule, kFunction, 2, text.c_str());
        }
        impexpkfFileCopied(fileSizes[k][i], progress);
    }
    return 0;
}

int ImportOneWerksdatenpaket(const std::string& gdaten_dir, const std::string& data_dir,
                             const std::string& ecu_dir, const std::string& sgdat_dir,
                             CWerksdatenPaket* package, int mode, PackageProgress progress) {
    const struct {
        int category;
        std::string target;
    } order[] = {
        {1, data_dir + package->hwhName + "\\"},
        {0, gdaten_dir},
        {2, ecu_dir},
        {3, sgdat_dir},
    };
    for (int step = 1; step <= 4; ++step) {
        const auto& [category, target] = order[step - 1];
        if (package->CopyDaten(category, target, mode, progress) != 0)
            return CEMSetError1(kCoapiErrFactoryCopy, CEM_ERROR, kModule, "ImportOneWerksdatenpaket", step,
                                target.c_str());
    }
    return 0;
}

int ChooseWdpSelection(const std::vector<std::string>& installed, const WdpList& list, PackageSelect select,
                       int default_selection, bool ask_always) {
    std::vector<std::string> conflicts;
    for (const std::string& name : installed)
        for (const auto& package : list)
            if (AsciiUpperText(package->hwhName) == name) conflicts.push_back(name);
    if (!select || (conflicts.empty() && !ask_always)) return default_selection;
    // The callback gets its own copies; they are gone when it returns.
    std::vector<char*> array;
    for (std::string& name : conflicts)
        array.push_back(name.data());
    array.push_back(nullptr);
    return select(array.data());
}
