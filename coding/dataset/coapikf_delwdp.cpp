// Deleting installed factory data packages: their lines leave the common files,
// their coding scripts and ECU descriptions go where no other ECU family names
// them, their directories go, and the converted general data are rebuilt.
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/coapieba.h"
#include "coding/base/coding_settings.h"
#include "coding/base/kfdirs.h"
#include "coding/coapi/coapi2.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/impexpkf.h"
#include "runtime/api.h"

namespace {

const char kImpexp[] = "IMPEXPKF";

// Deletes one member's script and ECU description where no other family names
// them. 0 or the failing step's code.
int RemoveMemberFiles(const std::string& name, const std::string& member, const std::string& ecu_dir) {
    static const char kFunction[] = "removeOneWdp";
    std::string cabd, csgbd;
    if (int r = coapiKfReadKfConfTabD2(member.c_str(), nullptr, &cabd, &csgbd, nullptr, nullptr, nullptr,
                                       nullptr, nullptr))
        return CEMSetError2(r, CEM_ERROR, kImpexp, kFunction, 3, "cannot read SgMember from KFCONF",
                            member.c_str());
    uint8_t allowed = 0;
    if (int r = CheckDeletePermission(name, cabd + kWdpIpoExt, &allowed)) return r;
    // A name from the configuration row is used only as a plain file name.
    if (allowed && coapiIsPlainName(cabd)) {
        DeleteFileOrDir(getSgdatPath(), cabd + kWdpIpoExt);
        DeleteFileOrDir(getSgdatPath(), cabd + kWdpIpsExt);
    }
    if (int r = CheckDeletePermission(name, csgbd + kWdpPrgExt, &allowed)) return r;
    if (allowed && coapiIsPlainName(csgbd)) DeleteFileOrDir(ecu_dir, csgbd + kWdpPrgExt);
    return 0;
}

}  // namespace

int removeOneWdp(const std::string& name) {
    static const char kFunction[] = "removeOneWdp";
    char ecu_path[API_CONFIG_MAX] = "";
    if (!coapiMorvaneApiGetConfig("ECUPATH", ecu_path))
        return CEMSetError1(kCoapiErrRuntimeNotReady, CEM_ERROR, kImpexp, kFunction, 1,
                            CEMGetSymbolText("ECUPATH_not_found", "ECUPATH not found").c_str());
    const std::string ecu_dir = std::string(ecu_path) + "\\";
    std::string member;
    if (int r = coapiKfGetSgMemberFromLongName(name.c_str(), &member)) {
        CEMSetError1(r, CEM_ERROR, kImpexp, kFunction, 2, "cannot convert SgMember");
        return 0;
    }
    uint16_t prios = 0;
    if (int r = coapiKfGetNrOfPriosFromSgMember(member.c_str(), &prios)) {
        CEMSetError1(r, CEM_ERROR, kImpexp, kFunction, 2, "reading number of prios failed");
        return 0;
    }
    for (uint16_t i = 1; i <= prios; ++i) {
        // Each pass converts the member the pass before gave.
        std::string converted;
        if (int r = coapiKfConvertSgMemberWithNumber(member.c_str(), int16_t(i), &converted))
            return CEMSetError1(r, CEM_ERROR, kImpexp, kFunction, 3, "cannot convert SgMember with Nr");
        member = converted;
        if (int r = RemoveMemberFiles(name, member, ecu_dir)) return r;
    }
    DeleteFileOrDir(getGeneralDataPath() + "\\" + name, "");
    return 0;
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
    } else if (int r = GetInstalledWdpList(getGeneralDataPath(), &work, 0)) {
        return r;
    }
    for (const std::string& name : work) {
        if (int r = DownsizeCommonFile(name, 0)) return r;
        if (int r = DownsizeCommonFile(name, 1)) return r;
        if (int r = removeOneWdp(name)) return r;
    }
    if (!names) {
        if (int r = EmptyCommonFile(0)) return r;
        if (int r = EmptyCommonFile(1)) return r;
    }
    if (int r = coapiKfRefreshGdaten())
        return CEMSetError1(r, CEM_ERROR, "COAPIKF", kFunction, 1, "Refresh gdaten");
    return 0;
}
