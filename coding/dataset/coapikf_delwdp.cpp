// Deleting installed factory data packages: their lines leave the common files,
// their coding scripts and ECU descriptions go where no other ECU family names
// them, their directories go, and the converted general data are rebuilt.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/coapieba.h"
#include "coding/base/coding_settings.h"
#include "coding/base/kfdirs.h"
#include "coding/coapi/coapi2.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/impexpkf.h"
#include "platform/path.h"
#include "platform/text.h"
#include "runtime/api.h"

namespace {

const char kImpexp[] = "IMPEXPKF";
const char kRemoveOne[] = "removeOneWdp";

// What deleting one package removes besides its common-file lines, looked up
// before anything is removed: the files (directory and name) that no other
// family names, and whether its family is known (else nothing of it goes).
struct WdpRemoval {
    bool family_known = false;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<platform::PathDirEntry> package_entries;  // of the package directory
    std::string data_file, data_text;                     // its package data file, read
};

// Looks up one member's script and ECU description and adds those no other
// family names to *removal. 0 or the failing step's code.
int PlanMemberFiles(const std::string& name, const std::string& member, const std::string& ecu_dir,
                    WdpRemoval* removal) {
    std::string cabd, csgbd;
    if (int r = coapiKfReadKfConfTabD2(member.c_str(), nullptr, &cabd, &csgbd, nullptr, nullptr, nullptr,
                                       nullptr, nullptr))
        return CEMSetError2(r, CEM_ERROR, kImpexp, kRemoveOne, 3, "cannot read SgMember from KFCONF",
                            member.c_str());
    uint8_t allowed = 0;
    if (int r = CheckDeletePermission(name, cabd + kWdpIpoExt, &allowed)) return r;
    // A name from the configuration row is used only as a plain file name.
    if (allowed && coapiIsPlainName(cabd)) {
        removal->files.emplace_back(getSgdatPath(), cabd + kWdpIpoExt);
        removal->files.emplace_back(getSgdatPath(), cabd + kWdpIpsExt);
    }
    if (int r = CheckDeletePermission(name, csgbd + kWdpPrgExt, &allowed)) return r;
    if (allowed && coapiIsPlainName(csgbd)) removal->files.emplace_back(ecu_dir, csgbd + kWdpPrgExt);
    return 0;
}

// Everything removeOneWdp needs, from the runtime's ECU path and the KF
// configuration: for each member of the family (priorities 1 to n) its files.
// A name the KF configuration does not name as a family is reported and gives
// 0 with nothing to remove. A lookup that fails (the configuration cannot be
// read) is no unknown family: its code, before anything is removed, so that
// the deletion can be run again. 0 or the failing step's code.
int PlanWdpRemoval(const std::string& name, WdpRemoval* removal) {
    char ecu_path[API_CONFIG_MAX] = "";
    if (!coapiMorvaneApiGetConfig("ECUPATH", ecu_path) || !*ecu_path)
        return CEMSetError1(kCoapiErrRuntimeNotReady, CEM_ERROR, kImpexp, kRemoveOne, 1,
                            CEMGetSymbolText("ECUPATH_not_found", "ECUPATH not found").c_str());
    const std::string ecu_dir = std::string(ecu_path) + "\\";
    std::string member;
    if (int r = coapiKfGetSgMemberFromLongName(name.c_str(), &member)) {
        CEMSetError1(r, CEM_ERROR, kImpexp, kRemoveOne, 2, "cannot convert SgMember");
        return r == kCoapiErrConfTableMember ? 0 : r;
    }
    uint16_t prios = 0;
    if (int r = coapiKfGetNrOfPriosFromSgMember(member.c_str(), &prios)) {
        CEMSetError1(r, CEM_ERROR, kImpexp, kRemoveOne, 2, "reading number of prios failed");
        return r == kCoapiErrConfTableMember ? 0 : r;
    }
    for (uint16_t i = 1; i <= prios; ++i) {
        // Each pass converts the member the pass before gave.
        std::string converted;
        if (int r = coapiKfConvertSgMemberWithNumber(member.c_str(), int16_t(i), &converted))
            return CEMSetError1(r, CEM_ERROR, kImpexp, kRemoveOne, 3, "cannot convert SgMember with Nr");
        member = converted;
        if (int r = PlanMemberFiles(name, member, ecu_dir, removal)) return r;
    }
    // A package directory that cannot be listed ends the deletion here.
    const std::string dir = getGeneralDataPath() + "\\" + name;
    if (ListWdpDir(dir, &removal->package_entries) != 0)
        return CEMSetError1(kCoapiErrRead, CEM_ERROR, kImpexp, kRemoveOne, 4, dir.c_str());
    for (const platform::PathDirEntry& e : removal->package_entries) {
        if (e.kind == platform::kEntryDir || !platform::EqualNoCase(e.name, name + ".DAT")) continue;
        removal->data_file = dir + "\\" + e.name;
        if (platform::PathReadFile(removal->data_file, &removal->data_text) != 0)
            return CEMSetError1(kCoapiErrRead, CEM_ERROR, kImpexp, kRemoveOne, 4, removal->data_file.c_str());
    }
    removal->family_known = true;
    return 0;
}

// Removes the entry at path when there is one; false when it is there and
// stays, or cannot be looked up.
bool RemoveIfThere(const std::string& path) {
    platform::PathDirEntry entry;
    if (platform::PathLookup(path, &entry) != 0) return false;
    return entry.kind == platform::kEntryNone || platform::PathRemove(path) == 0;
}

// Removes what the plan names, then the package directory's files and the
// directory (it stays when subdirectories, or names that are no plain names,
// remain). Its package data file goes last, and only when everything else
// went, since it keeps the package in the list of installed packages. A file
// that is there and stays: 1000 step 4 with its path (the others still go).
int CarryOutWdpRemoval(const std::string& name, const WdpRemoval& removal) {
    if (!removal.family_known) return 0;
    const std::string dir = getGeneralDataPath() + "\\" + name;
    std::vector<platform::PathDirEntry> entries = removal.package_entries;
    std::string stayed;
    auto remove = [&stayed](const std::string& path) {
        if (!RemoveIfThere(path) && stayed.empty()) stayed = path;
    };
    for (const auto& [dir, file] : removal.files)
        remove(dir + file);
    const std::string& data_file = removal.data_file;
    for (const platform::PathDirEntry& e : entries) {
        if (e.kind == platform::kEntryDir || !IsCopyableWdpEntry(dir, e.name, kRemoveOne)) continue;
        if (!platform::EqualNoCase(e.name, name + ".DAT")) remove(dir + "\\" + e.name);
    }
    if (stayed.empty() && !data_file.empty()) remove(data_file);
    if (!stayed.empty())
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kImpexp, kRemoveOne, 4, stayed.c_str());
    // A directory that stays without a subdirectory in it is reported, so
    // that the family stays and the deletion run again finishes it; its
    // package data file is put back, since the deletion of all packages
    // finds the packages by it.
    platform::PathDirEntry left;
    if (platform::PathRemoveDir(dir) != 0 &&
        (platform::PathLookup(dir, &left) != 0 || left.kind == platform::kEntryDir)) {
        const bool listed = platform::PathListDir(dir, &entries) == 0;
        if (!listed || std::none_of(entries.begin(), entries.end(),
                                    [](const platform::PathDirEntry& e) { return e.kind == platform::kEntryDir; })) {
            if (!data_file.empty()) platform::PathWriteFileAtomic(data_file, removal.data_text);
            return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kImpexp, kRemoveOne, 4, dir.c_str());
        }
    }
    return 0;
}

// Deletes one package so that a call ended part-way (a failure or a kill) is
// finished by the next call: everything the deletion needs is looked up
// first, while the KF configuration still names the family; then its
// HWNR.DA2 lines, its files and directory go, and its lines in the KF
// configuration file, which identify it as a family, go last. A lookup that
// fails (no ECU path in the runtime's configuration: 2001) ends the call
// before anything of the package is removed.
int DeleteOneWdp(const std::string& name) {
    WdpRemoval removal;
    if (int r = PlanWdpRemoval(name, &removal)) return r;
    if (int r = DownsizeCommonFile(name, 1)) return r;
    if (int r = CarryOutWdpRemoval(name, removal)) return r;
    return DownsizeCommonFile(name, 0);
}

// Removes the empty directories of known families in the data directory:
// what a deletion killed between a package's last file and its directory
// left. The deletion of all packages finds packages by their data files, so
// it would pass such a directory over for good; an empty directory holds
// nothing, and one that is not empty stays. 0, or 1022 when the data
// directory cannot be listed (nothing else is changed then).
int RemoveEmptyFamilyDirs() {
    const std::string data = getGeneralDataPath() + "\\";
    std::vector<platform::PathDirEntry> entries, inside;
    if (ListWdpDir(getGeneralDataPath(), &entries) != 0)
        return CEMSetError1(kCoapiErrRead, CEM_ERROR, "COAPIKF", "coapiKfDeleteWdp", 3,
                            getGeneralDataPath().c_str());
    for (const platform::PathDirEntry& e : entries) {
        if (e.kind != platform::kEntryDir || !IsWdpPackageName(e.name)) continue;
        if (platform::PathListDir(data + e.name, &inside) != 0 || !inside.empty()) continue;
        std::string member;
        if (coapiKfGetSgMemberFromLongName(platform::AsciiUpperText(e.name).c_str(), &member) == 0)
            platform::PathRemoveDir(data + e.name);
    }
    return 0;
}

}  // namespace

int removeOneWdp(const std::string& name) {
    WdpRemoval removal;
    if (int r = PlanWdpRemoval(name, &removal)) return r;
    return CarryOutWdpRemoval(name, removal);
}

int coapiKfDeleteWdp(const char* const* names) {
    static const char kFunction[] = "coapiKfDeleteWdp";
    std::vector<std::string> work;
    if (names) {
        for (const char* const* n = names; *n; ++n) {
            // An empty name would match most common-file lines and name the
            // data directory itself.
            if (!IsWdpPackageName(*n))
                return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, "COAPIKF", kFunction, 2, *n);
            work.push_back(*n);
        }
    }
    // Names are checked before the wait for another run's operation.
    const WdpInstallationLock lock;
    if (int r = LockWdpInstallation(lock, kFunction)) return r;
    if (!names) {
        if (int r = GetInstalledWdpList(getGeneralDataPath(), &work, 0)) return r;
    }
    // What whole-file rewrites of a killed call left beside the common files goes.
    platform::PathRemoveAtomicLeftoversIn(getGeneralDataPath() + "\\" + getGdatenDir());
    for (const std::string& name : work)
        if (int r = DeleteOneWdp(name)) return r;
    if (!names) {
        if (int r = RemoveEmptyFamilyDirs()) return r;
        if (int r = EmptyCommonFile(0)) return r;
        if (int r = EmptyCommonFile(1)) return r;
    }
    if (int r = coapiKfRefreshGdaten())
        return CEMSetError1(r, CEM_ERROR, "COAPIKF", kFunction, 1, "Refresh gdaten");
    return 0;
}
