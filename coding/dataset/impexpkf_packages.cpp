// The development, tool-release and kmm data packages and a factory data
// package's export set: which files of the installation or of a package
// directory belong to each category, their copy between the two with
// progress, and the check whether an earlier export differs.
#include <initializer_list>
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
#include "platform/text.h"
#include "runtime/api.h"

namespace {

const char kModule[] = "IMPEXPKF";

// Ini files of an export may hold credentials: only their owner reads them.
const int kOwnerOnly = 0600;
const int kSourceMode = -1;

using platform::AsciiUpperText;

bool EndsWithOneOf(const std::string& name, std::initializer_list<const char*> exts) {
    for (const char* ext : exts)
        if (name.ends_with(ext)) return true;
    return false;
}

// --- Name rules (on the upper-case name) --------------------------------------------

bool IsDevelopDataSet(const std::string& name) {
    return EndsWithOneOf(name, {".0PA", ".0DA", ".0BA", ".PAF", ".DAF", ".BAF"});
}

// The common ECU data of "gdaten\": the fixed names, INFO with any
// four-character extension, and the KF configuration files.
bool IsCommonEcuData(const std::string& name) {
    if (name == "HISTORIE.BSU" || name == "SGIDC.AS2" || name == "SGIDD.AS2" || name == "HWNR.DA2")
        return true;
    if (name.size() >= 4 && name.compare(0, name.size() - 4, "INFO") == 0) return true;
    return name.starts_with("KFCONF") && name.ends_with(".DA2");
}

bool IsEcuDescription(const std::string& name) {
    return name.ends_with(kWdpPrgExt);
}

bool IsCodingScript(const std::string& name) {
    return EndsWithOneOf(name, {kWdpIpoExt, kWdpIpsExt});
}

bool IsIni(const std::string& name) {
    return name.ends_with(".INI");
}

bool IsIniOrDat(const std::string& name) {
    return EndsWithOneOf(name, {".INI", ".DAT"});
}

bool IsKfConfName(const std::string& name) {
    return name.starts_with("KFCONF");
}

// --- Listing, copying, comparing -----------------------------------------------------

// Lists dir: 0 with its entries (none when it does not exist), or 1022
// reported for function with dir when it cannot be listed, which must never
// pass for an empty or missing directory.
int ListSource(const std::string& dir, const char* function, std::vector<platform::PathDirEntry>* entries) {
    if (ListWdpDir(dir, entries) == 0) return 0;
    return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, function, 0, dir.c_str());
}

// Adds dir as the category's source directory and every regular file directly
// in it whose upper-case name takes accepts (a missing directory adds none).
// takes answers 1 (taken), 0 (not taken) or a negative reported code (the
// question failed). A name that is no plain name is passed over
// (IsCopyableWdpEntry, reported for function). 0, or the code of a listing
// or question that failed.
template <size_t N, typename Rule>
int Collect(CPackageSourceLists<N>* package, size_t k, const std::string& dir, Rule takes,
            const char* function) {
    package->sourceDirs[k].push_back(dir);
    std::vector<platform::PathDirEntry> entries;
    if (int r = ListSource(dir, function, &entries)) return r;
    for (const platform::PathDirEntry& e : entries) {
        if (e.kind != platform::kEntryFile || !IsCopyableWdpEntry(dir, e.name, function)) continue;
        const std::string name = AsciiUpperText(e.name);
        const int taken = int(takes(name));
        if (taken < 0) return -taken;
        if (taken) package->AddFile(k, name, uint32_t(e.size));
    }
    return 0;
}

// Where a failing copy is reported.
struct CopyReport {
    int code;
    const char* function;
    int step;
};

// Copies each file from from_dir into to_dir (the destination upper-cased as a
// whole) with the given permission bits (kSourceMode: the source's), with
// progress. 0, or the reported code of the first file not copied.
int CopyFiles(const std::vector<std::string>& names, const std::vector<uint32_t>& sizes,
              const std::string& from_dir, const std::string& to_dir, const CopyReport& report, int file_mode,
              PackageProgress progress) {
    const std::string from = WdpDirWithSeparator(from_dir);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string source = from + names[i];
        const std::string destination = AsciiUpperText(to_dir + names[i]);
        // A destination that would leave its folder is refused, never written
        // nor swept; what a killed copy of this file left beside it goes.
        const bool inside = platform::PathIsEntryOf(AsciiUpperText(to_dir), destination);
        if (inside) platform::PathRemoveAtomicLeftovers(destination);
        if (!inside || platform::PathCopyFile(source, destination, file_mode) != 0) {
            const std::string text = "   " + source + "  ->  " + destination;
            return CEMSetError1(report.code, CEM_ERROR, kModule, report.function, report.step, text.c_str());
        }
        impexpkfFileCopied(sizes[i], progress);
    }
    return 0;
}

// Empties the directory an export's category goes into (EmptyDirectory):
// false when a file is left that could not be removed, which would pass for
// part of the new export, or when the directory cannot be listed.
bool EmptyExportDirectory(const std::string& dir) {
    EmptyDirectory(dir, 0);
    std::vector<platform::PathDirEntry> entries;
    if (platform::PathListDir(dir, &entries) != 0) return false;
    for (const platform::PathDirEntry& e : entries)
        if (e.kind != platform::kEntryDir) return false;
    return true;
}

// 1 at the first file (not skipped) that differs from its copy in cmp_dir, 0
// when none does, -1 when a file cannot be looked up or read.
template <typename Skip>
int AnyFileDiffers(const std::vector<std::string>& names, const std::string& from_dir, const std::string& cmp_dir,
                   Skip skip) {
    const std::string from = WdpDirWithSeparator(from_dir);
    for (const std::string& name : names) {
        if (skip(name)) continue;
        const int compared = CompareWdpFiles(from + name, AsciiUpperText(cmp_dir + name));
        if (compared != 0) return compared;
    }
    return 0;
}

bool SkipNone(const std::string&) {
    return false;
}

// The first source directory of a category; empty when none was recorded.
std::string FirstDir(const std::vector<std::string>& dirs) {
    return dirs.empty() ? std::string() : dirs.front();
}

// The runtime's configuration value key + "\" into *dir; false when the
// runtime has none (not started, or the value not set).
bool RuntimeDir(const char* key, std::string* dir) {
    char value[API_CONFIG_MAX] = "";
    // An empty value would name the working directory (or the root).
    if (!coapiMorvaneApiGetConfig(key, value) || !*value) return false;
    *dir = std::string(value) + "\\";
    return true;
}

// Reports that the runtime has no value key: 2001 step 1.
int ReportNoRuntimeValue(const char* key, const char* function) {
    const std::string symbol = std::string(key) + "_not_found";
    const std::string fallback = std::string(key) + " not found";
    return CEMSetError1(kCoapiErrRuntimeNotReady, CEM_ERROR, kModule, function, 1,
                        CEMGetSymbolText(symbol.c_str(), fallback.c_str()).c_str());
}

// --- Category tables ----------------------------------------------------------------

using NameRule = bool (*)(const std::string&);

// A development category: its package subdirectory and its name rule.
struct DevelopCategory {
    const char* subdir;
    NameRule takes;
};

const DevelopCategory kDevelopCategories[4] = {
    {"DEVELOP", IsDevelopDataSet},
    {"GDATEN", IsCommonEcuData},
    {"ECU", IsEcuDescription},
    {"SGDAT", IsCodingScript},
};

// The installation directory of development category k; ecu_dir is the
// runtime's ECU path with its '\'.
std::string DevelopInstallDir(size_t k, const std::string& ecu_dir) {
    switch (k) {
        case 0:
            return getGeneralDataPath() + "\\develop\\";
        case 1:
            return getGeneralDataPath() + "\\gdaten\\";
        case 2:
            return ecu_dir;
        default:
            return getSgdatPath();
    }
}

// A tool-release category: its package subdirectory (two levels) and its name rule.
struct ToolrelCategory {
    const char* top;
    const char* sub;
    NameRule takes;
};

const ToolrelCategory kToolrelCategories[3] = {
    {.top = "TARN", .sub = "BIN", .takes = IsIni},
    {.top = "TARN", .sub = "CFGDAT", .takes = IsIniOrDat},
    {.top = "MORVANE", .sub = "BIN", .takes = IsIni},
};

// The installation directory of tool-release category k; ini_dir is the
// runtime's ini path with its '\'.
std::string ToolrelInstallDir(size_t k, const std::string& ini_dir) {
    switch (k) {
        case 0:
            return ".\\";
        case 1:
            return getCfgdatPath();
        default:
            return ini_dir;
    }
}

}  // namespace

// --- Development data ---------------------------------------------------------------

int AnalyseDevelopdaten(CDevelopdatenPaket* package, const std::string& dir, int source) {
    package->Clear();
    std::string ecu_dir;
    if (source == 1 && !RuntimeDir("ECUPATH", &ecu_dir))
        return ReportNoRuntimeValue("ECUPATH", "AnalyseDevelopdaten");
    for (size_t k = 0; k < 4; ++k) {
        const DevelopCategory& c = kDevelopCategories[k];
        const std::string from =
            source == 1 ? DevelopInstallDir(k, ecu_dir) : dir + "\\DATEN\\ENTWICKLUNG\\" + c.subdir + "\\";
        if (int r = Collect(package, k, from, c.takes, "AnalyseDevelopdaten")) return r;
    }
    return 0;
}

int CDevelopdatenPaket::CopyDaten(int k, const std::string& target, int mode, PackageProgress progress) {
    static const char kFunction[] = "CDevelopdatenPaket::CopyDaten";
    std::string to;
    if (mode == 1) {
        std::string base;
        if (MakeExportDir(&base, target, "DATEN", "ENTWICKLUNG", nullptr) != 0)
            return CEMSetError1(kCoapiErrDevelopCopy, CEM_ERROR, kModule, kFunction, 1,
                                (" - Directory:" + target).c_str());
        if (MakeExportDir(&to, base, kDevelopCategories[k].subdir, nullptr, nullptr) != 0)
            return CEMSetError1(kCoapiErrDevelopCopy, CEM_ERROR, kModule, kFunction, 2,
                                ("  -> Directory: " + base).c_str());
    } else {
        std::string ecu_dir;
        if (k == 2 && !RuntimeDir("ECUPATH", &ecu_dir)) return ReportNoRuntimeValue("ECUPATH", kFunction);
        to = DevelopInstallDir(size_t(k), ecu_dir);
    }
    to = WdpDirWithSeparator(to);
    if (mode == 1 && !EmptyExportDirectory(to))
        return CEMSetError1(kCoapiErrDevelopCopy, CEM_ERROR, kModule, kFunction, 2,
                            ("  -> Directory: " + to).c_str());
    return CopyFiles(fileNames[k], fileSizes[k], FirstDir(sourceDirs[k]), to,
                     {kCoapiErrDevelopCopy, kFunction, 3}, kSourceMode, progress);
}

// --- Tool-release data ---------------------------------------------------------------

int AnalyseToolreldaten(CToolreldatenPaket* package, const std::string& dir, int source) {
    package->Clear();
    std::string ini_dir;
    if (source == 1 && !RuntimeDir("MORVANEINIPATH", &ini_dir))
        return ReportNoRuntimeValue("MORVANEINIPATH", "AnalyseToolreldaten");
    for (size_t k = 0; k < 3; ++k) {
        const ToolrelCategory& c = kToolrelCategories[k];
        const std::string from =
            source == 1 ? ToolrelInstallDir(k, ini_dir) : dir + "\\" + c.top + "\\" + c.sub + "\\";
        if (int r = Collect(package, k, from, c.takes, "AnalyseToolreldaten")) return r;
    }
    return 0;
}

int CToolreldatenPaket::CopyDaten(int k, const std::string& target, int mode, PackageProgress progress) {
    static const char kFunction[] = "CToolreldatenPaket::CopyDaten";
    std::string to;
    if (mode == 1) {
        if (MakeExportDir(&to, target, kToolrelCategories[k].top, kToolrelCategories[k].sub, nullptr) != 0)
            return CEMSetError1(kCoapiErrToolReleaseCopy, CEM_ERROR, kModule, kFunction, 1,
                                ("  -> Directory: " + target).c_str());
    } else {
        std::string ini_dir;
        if (k == 2 && !RuntimeDir("MORVANEINIPATH", &ini_dir))
            return ReportNoRuntimeValue("MORVANEINIPATH", kFunction);
        to = ToolrelInstallDir(size_t(k), ini_dir);
    }
    to = WdpDirWithSeparator(to);
    if (mode == 1 && !EmptyExportDirectory(to))
        return CEMSetError1(kCoapiErrToolReleaseCopy, CEM_ERROR, kModule, kFunction, 1,
                            ("  -> Directory: " + to).c_str());
    return CopyFiles(fileNames[k], fileSizes[k], FirstDir(sourceDirs[k]), to,
                     {kCoapiErrToolReleaseCopy, kFunction, 2}, mode == 1 ? kOwnerOnly : kSourceMode,
                     progress);
}

int CToolreldatenPaket::CompareDaten(int k, const std::string& dir) const {
    const ToolrelCategory& c = kToolrelCategories[k];
    const std::string compared = dir + "\\" + c.top + "\\" + c.sub + "\\";
    return AnyFileDiffers(fileNames[k], FirstDir(sourceDirs[k]), compared, SkipNone);
}

bool CToolreldatenPaket::IsDatenChanged(int k, const std::string& dir) const {
    return CompareDaten(k, dir) != 0;
}

// --- A factory data package's export set -----------------------------------------------

namespace {

// Whether file belongs to family name (IsFileOfSgFam) in *belongs: 0 also when
// the KF configuration does not name the family or its row (recorded, not
// belonging); the code of a lookup that failed otherwise (recorded), since an
// unreadable configuration is no unknown family.
int FamilyFile(const std::string& name, const std::string& file, const std::string& ext, bool* belongs) {
    static const char kFunction[] = "IsFileOfSgFam";
    *belongs = false;
    auto failed = [](int r, int step, const char* text) {
        CEMSetError1(r, CEM_ERROR, kModule, kFunction, step, text);
        return r == kCoapiErrConfTableMember ? 0 : r;
    };
    std::string member;
    if (int r = coapiKfGetSgMemberFromLongName(name.c_str(), &member))
        return failed(r, 1, "cannot convert SgMember");
    uint16_t prios = 0;
    if (int r = coapiKfGetNrOfPriosFromSgMember(member.c_str(), &prios))
        return failed(r, 2, "reading number of prios failed");
    const std::string extension = AsciiUpperText(ext);
    const std::string upper = AsciiUpperText(file);
    const size_t dot = upper.find('.');
    // A name without '.' keeps nothing, and nothing matches an empty name.
    const std::string kept = dot == std::string::npos ? std::string() : upper.substr(0, dot);
    for (uint16_t i = 1; i <= prios; ++i) {
        // Each pass converts the member the pass before gave.
        std::string converted;
        if (int r = coapiKfConvertSgMemberWithNumber(member.c_str(), int16_t(i), &converted))
            return failed(r, 3, "cannot convert SgMember with Nr");
        member = converted;
        std::string cabd, csgbd;
        if (int r = coapiKfReadKfConfTabD2(member.c_str(), nullptr, &cabd, &csgbd, nullptr, nullptr, nullptr,
                                           nullptr, nullptr))
            return failed(r, 2, "SgFam not found");
        if (kept.empty()) continue;
        if ((extension == kWdpIpoExt && cabd == kept) || (extension == kWdpPrgExt && csgbd == kept)) {
            *belongs = true;
            return 0;
        }
    }
    return 0;
}

}  // namespace

bool IsFileOfSgFam(const std::string& name, const std::string& file, const std::string& ext) {
    bool belongs = false;
    return FamilyFile(name, file, ext, &belongs) == 0 && belongs;
}

int AnalyseExportWdp(const std::string& name, CExportWdp* set) {
    set->Clear();
    std::string ecu_dir;
    if (!RuntimeDir("ECUPATH", &ecu_dir)) return ReportNoRuntimeValue("ECUPATH", "AnalyseExportWdp");
    // 1 taken, 0 not, the negated code of a family lookup that failed.
    auto of_family = [&name](const char* ext) {
        return [&name, ext](const std::string& file) {
            if (!file.ends_with(ext)) return 0;
            bool belongs = false;
            const int r = FamilyFile(name, file, ext, &belongs);
            return r != 0 ? -r : int(belongs);
        };
    };
    static const char kFunction[] = "AnalyseExportWdp";
    if (int r = Collect(set, 0, getGeneralDataPath() + "\\gdaten\\", IsCommonEcuData, kFunction)) return r;
    if (int r = Collect(
            set, 1, getGeneralDataPath() + "\\" + name, [](const std::string&) { return true; }, kFunction))
        return r;
    if (int r = Collect(set, 2, ecu_dir, of_family(kWdpPrgExt), kFunction)) return r;
    return Collect(set, 3, getSgdatPath(), of_family(kWdpIpoExt), kFunction);
}

int CExportWdp::CopyDaten(int k, const std::string& target, const std::string& name,
                          PackageProgress progress) {
    static const char kFunction[] = "CExportWdp::CopyDaten";
    std::string to;
    if (MakeExportDir(&to, target, "DATEN", name.c_str(), nullptr) != 0)
        return CEMSetError1(kCoapiErrFactoryCopy, CEM_ERROR, kModule, kFunction, 1,
                            ("  -> Directory: " + target).c_str());
    to = WdpDirWithSeparator(to);
    if (k == 0 && !EmptyExportDirectory(to))
        return CEMSetError1(kCoapiErrFactoryCopy, CEM_ERROR, kModule, kFunction, 1,
                            ("  -> Directory: " + to).c_str());
    if (int r = CopyFiles(fileNames[k], fileSizes[k], FirstDir(sourceDirs[k]), to,
                          {kCoapiErrFactoryCopy, kFunction, 2}, kSourceMode, progress))
        return r;
    if (k != 0) return 0;
    // The common files' copies keep the general lines and the package's only;
    // a copy that cannot be cut down fails the export, which would otherwise
    // carry every package's lines.
    for (const std::string& file : fileNames[0]) {
        const bool hwnr = file == "HWNR.DA2";
        if (!hwnr && !IsKfConfName(file)) continue;
        const std::string destination = AsciiUpperText(to + file);
        if (CreateCommonFileForExport(destination, name, hwnr ? 1 : 0) != 0) {
            const std::string text = "   " + WdpDirWithSeparator(FirstDir(sourceDirs[0])) + file + "  ->  " +
                                     destination;
            return CEMSetError1(kCoapiErrFactoryCopy, CEM_ERROR, kModule, kFunction, 2, text.c_str());
        }
    }
    return 0;
}

int CExportWdp::CompareDaten(int k, const std::string& dir, const std::string& name) const {
    const std::string compared = dir + "\\DATEN\\" + name + "\\";
    auto always_cut = [k](const std::string& file) {
        return k == 0 && (file == "HWNR.DA2" || IsKfConfName(file));
    };
    return AnyFileDiffers(fileNames[k], FirstDir(sourceDirs[k]), compared, always_cut);
}

bool CExportWdp::IsDatenChanged(int k, const std::string& dir, const std::string& name) const {
    return CompareDaten(k, dir, name) != 0;
}

// --- Kmm data --------------------------------------------------------------------------

int AnalyseKmmdaten(const std::string& name, CKmmdatenPaket* package, int) {
    package->Clear();
    package->sourceDir = getKmmdatPath() + name + "\\";
    std::vector<platform::PathDirEntry> entries;
    if (int r = ListSource(package->sourceDir, "AnalyseKmmdaten", &entries)) return r;
    for (const platform::PathDirEntry& e : entries) {
        if (e.kind == platform::kEntryFile &&
            IsCopyableWdpEntry(package->sourceDir, e.name, "AnalyseKmmdaten"))
            package->AddFile(AsciiUpperText(e.name), uint32_t(e.size));
    }
    return 0;
}

int CKmmdatenPaket::CopyDaten(const std::string& target, int mode, PackageProgress progress) {
    static const char kFunction[] = "CKmmdatenPaket::CopyDaten";
    std::string to;
    if (MakeExportDir(&to, target, "KMM", nullptr, nullptr) != 0)
        return CEMSetError1(kCoapiErrKmmCopy, CEM_ERROR, kModule, kFunction, 1,
                            ("  -> Directory: " + target).c_str());
    to = WdpDirWithSeparator(to);
    if (mode == 1 && !EmptyExportDirectory(to))
        return CEMSetError1(kCoapiErrKmmCopy, CEM_ERROR, kModule, kFunction, 1, ("  -> Directory: " + to).c_str());
    return CopyFiles(fileNames, fileSizes, sourceDir, to, {kCoapiErrKmmCopy, kFunction, 2}, kSourceMode,
                     progress);
}

int CKmmdatenPaket::CompareDaten(const std::string& dir) const {
    return AnyFileDiffers(fileNames, sourceDir, dir + "\\KMM\\", SkipNone);
}

bool CKmmdatenPaket::IsDatenChanged(const std::string& dir) const {
    return CompareDaten(dir) != 0;
}
