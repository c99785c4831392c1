// ECU description names by family and series.
#include "conversion/ecu/sgbdname.h"

#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "conversion/core/convstate.h"
#include "conversion/vehicle/series.h"
#include "conversion/vehicle/zcskey.h"

namespace {

// A failing coding-API call: traced as its event, the error list emptied.
// Always false, so that callers can return through it.
bool Fehler(int code, const char* call) {
    coapiFehlerEreignis(code, call, "");
    coapiCEMResetErrorList();
    return false;
}

// Steps 1 to 4 of both lookups: the options, the coding switches of the
// family, the series check and the SGET list with the family's mark. False
// when the lookup ends here.
bool Vorbereiten(const char* sg, const std::string& br, int* in_sget) {
    int rc;
    if (convState().isFa) {
        if ((rc = coapiGetAswFromAuftrag()) != 0) return Fehler(rc, "coapiGetAswFromAuftrag");
    } else {
        std::string gm, sa, vn;
        getZcs(&gm, &sa, &vn);
        if (gm.empty() || sa.empty() || vn.empty()) return false;
        if ((rc = coapiGetAswFromZcs(gm.c_str(), sa.c_str(), vn.c_str())) != 0)
            return Fehler(rc, "coapiGetAswFromZcs");
    }
    coapiClearCILesenErfolgt();
    if ((rc = coapiGetAswFromSgvt(sg)) != 0) return Fehler(rc, "coapiGetAswFromSgvt");
    const std::string current = getBrName();
    if (current.empty() || current != br) return false;
    int count = 0;
    if ((rc = coapiReadSget(br.c_str(), &count)) != 0) return Fehler(rc, "coapiReadSget");
    if ((rc = coapiTestSgInSget(sg, in_sget)) != 0) return Fehler(rc, "coapiTestSgInSget");
    return true;
}

// The description of sg in the SGET list (empty when the entry names none).
bool AusSget(const char* sg, std::string* sgbd) {
    SgeNames names;
    if (const int rc = coapiGetSgetData(sg, &names); rc != 0) return Fehler(rc, "coapiGetSgetData");
    *sgbd = names.sgbd;
    return true;
}

bool AusFamilie(const char* sg, const std::string& br, std::string* sgbd) {
    std::string cabd;
    if (const int rc = coapiGetSgFamData(br.c_str(), sg, &cabd, sgbd); rc != 0)
        return Fehler(rc, "coapiGetSgFamData");
    return true;
}

}  // namespace

int getSgbdName(const char* sg, const char* br, std::string* sgbd) {
    sgbd->clear();
    const std::string family = sg ? sg : "", series = br ? br : "";
    int in_sget = 0;
    std::string name;
    if (!Vorbereiten(family.c_str(), series, &in_sget)) return -1;
    if (in_sget && !AusSget(family.c_str(), &name)) return -1;
    if (name.empty() && !AusFamilie(family.c_str(), series, &name)) return -1;
    *sgbd = name;
    return 0;
}

int getKmbSgbd(std::string* sgbd) {
    sgbd->clear();
    const char* family = convState().isFa ? "AKMB" : "KMB";
    int in_sget = 0;
    std::string name;
    if (!Vorbereiten(family, seriesKmbSuche(), &in_sget) || !in_sget) return 0;
    if (!AusSget(family, &name) || name.empty()) return 0;
    *sgbd = name;
    return 1;
}
