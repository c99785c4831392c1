// The airbag coding-switch steps over the coding API.
#include "conversion/units/abgfsw.h"

#include <cctype>
#include <cstring>

#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "conversion/convevent.h"
#include "conversion/core/convhost.h"
#include "conversion/units/abgzcs.h"
#include "conversion/units/airbag.h"
#include "conversion/vehicle/series.h"
#include "conversion/vehicle/zcskey.h"
#include "conversion/vehicle/zcsregel.h"
#include "conversion/vmjobs/generator.h"

namespace {

using Flags = std::vector<std::pair<std::string, std::string>>;

// The table outlives a step so that abgAusstattungsFlags can show it afterwards. Gemeinsam empties
// it, VorDemLesen adds the names with empty values, and LeseSg fills in the values.
Flags& FlagTabelle() {
    static Flags flags;
    return flags;
}

constexpr char kAbg[] = "ABG";
constexpr char kGruppe[] = "Ausstattungsflags";
constexpr char kAktiv[] = "aktiv";
constexpr char kNichtAktiv[] = "nicht_aktiv";

// The switches of one option, in the order they are set. Slot 2 is the third
// stage (left out in a series without it), slots 3 and 4 the stage-2 pair.
struct Option {
    uint16_t event;
    const char* keyword;  // null: no keyword
    const char* schalter[5];
    bool front;  // a front airbag: third stage and stage-2 pair
};
// A switch name occurs once among the rows with a keyword, which lets OptionVonSchalter stop at
// its first hit. The rows 2118 and 2119 name the same three switches and differ in the value
// written for them. Unused slots are null.
constexpr Option kOptionen[] = {
    {.event = ABG_KW_BF,
     .keyword = "BF",
     .schalter = {"AIRBAG_BEIFAHRER_1", "AIRBAG_BEIFAHRER_2", "AIRBAG_BEIFAHRER_3", "BEIFAHRERBAG_STUFE2_1",
                  "BEIFAHRERBAG_STUFE2_2"},
     .front = true},
    {.event = ABG_KW_FA,
     .keyword = "FA",
     .schalter = {"AIRBAG_FAHRER_1", "AIRBAG_FAHRER_2", "AIRBAG_FAHRER_3", "FAHRERBAG_STUFE2_1",
                  "FAHRERBAG_STUFE2_2"},
     .front = true},
    {.event = ABG_KW_SVL,
     .keyword = "SVL",
     .schalter = {"SIDEBAG_LINKS_1", "SIDEBAG_LINKS_2"},
     .front = false},
    {.event = ABG_KW_VLK, .keyword = "VLK", .schalter = {"ITS_LINKS_1", "ITS_LINKS_2"}, .front = false},
    {.event = ABG_KW_SVR,
     .keyword = "SVR",
     .schalter = {"SIDEBAG_RECHTS_1", "SIDEBAG_RECHTS_2"},
     .front = false},
    {.event = ABG_KW_VRK, .keyword = "VRK", .schalter = {"ITS_RECHTS_1", "ITS_RECHTS_2"}, .front = false},
    {.event = ABG_KW_SHL,
     .keyword = "SHL",
     .schalter = {"SIDEBAG_FOND_LINKS_1", "SIDEBAG_FOND_LINKS_2"},
     .front = false},
    {.event = ABG_KW_HLK,
     .keyword = "HLK",
     .schalter = {"KOPFBAG_FOND_LINKS_1", "KOPFBAG_FOND_LINKS_2"},
     .front = false},
    {.event = ABG_KW_SHR,
     .keyword = "SHR",
     .schalter = {"SIDEBAG_FOND_RECHTS_1", "SIDEBAG_FOND_RECHTS_2"},
     .front = false},
    {.event = ABG_KW_HRK,
     .keyword = "HRK",
     .schalter = {"KOPFBAG_FOND_RECHTS_1", "KOPFBAG_FOND_RECHTS_2"},
     .front = false},
    {.event = 2118,
     .keyword = nullptr,
     .schalter = {"ERKENNUNG_SITZBELEGUNG_1", "ERKENNUNG_SITZBELEGUNG_2", "ERKENNUNG_SITZBELEGUNG_3"},
     .front = false},
    {.event = 2119,
     .keyword = nullptr,
     .schalter = {"ERKENNUNG_SITZBELEGUNG_1", "ERKENNUNG_SITZBELEGUNG_2", "ERKENNUNG_SITZBELEGUNG_3"},
     .front = false},
};
constexpr size_t kStufe3 = 2;
constexpr size_t kStufe2Paar = 3;

const Option* FindeOption(uint16_t event) {
    for (const Option& o : kOptionen)
        if (o.event == event) return &o;
    return nullptr;
}

// What the common part hands on: the event (0: go on), the series, the
// vehicle's VN and the coding description file.
struct Kontext {
    RetEvent event = 0;
    std::string br, vn, cbdDatei;
};

// A failing coding-API call ends the step: the coding library's errors are
// dropped and the step gives 2057.
bool Ok(int rc, Kontext* k) {
    if (rc == 0) return true;
    coapiCEMResetErrorList();
    k->event = kEvCoapiFailed;
    return false;
}

bool Passt(const std::string& text) {
    return text.size() <= kAbgFlagTextMax;
}

// Steps 1 to 7: equipment list, series, SGET entry, the description's flags.
bool VorDemLesen(const char* name, Kontext* k) {
    abgTrace(name, "", "\n");
    // The equipment comes from the order for an order-based vehicle, otherwise from GM, SA and VN.
    // In the first case k->vn stays empty, so the VN tests in tstAbgZweistufig give 0 later on.
    if (isFaFzg() == 1) {
        if (!Ok(coapiGetAswFromAuftrag(), k)) return false;
    } else {
        std::string gm, sa;
        getZcs(&gm, &sa, &k->vn);
        // The comma expression stores the event and then returns false. One missing key part is
        // enough to end the step.
        if (gm.empty() || sa.empty() || k->vn.empty()) return k->event = kEvNotOk, false;
        if (!Ok(coapiGetAswFromZcs(gm.c_str(), sa.c_str(), k->vn.c_str()), k)) return false;
    }
    coapiClearCILesenErfolgt();
    if (!Ok(coapiGetAswFromSgvt(kAbg), k)) return false;
    k->br = getBrName();
    // An empty name and "QXX" are both taken as no series.
    if (k->br.empty() || k->br == "QXX") return k->event = kEvNotOk, false;
    int anzahl = 0, in_sget = 0;
    if (!Ok(coapiReadSget(k->br.c_str(), &anzahl), k) || !Ok(coapiTestSgInSget(kAbg, &in_sget), k))
        return false;
    // Ok looks at return codes alone, so a successful query that does not find the unit has to set
    // 2057 here.
    if (in_sget != 1) return k->event = kEvCoapiFailed, false;
    SgeNames sget;
    if (!Ok(coapiGetSgetData(kAbg, &sget), k)) return false;
    if (sget.sgname.empty() || sget.cbd.empty()) return k->event = kEvNotOk, false;
    // For example, sgname "ABG" and cbd "C31" give "ABG.C31".
    k->cbdDatei = sget.sgname + "." + sget.cbd;
    if (!Ok(coapiGetFswFromCbd(k->cbdDatei.c_str(), kGruppe), k)) return false;
    std::string fsw, psw;
    // first is 1 for the first call and 0 from then on, which steps through the list; an empty
    // switch name marks its end.
    for (int first = 1;; first = 0) {
        if (!Ok(coapiGetFswPswAscii(first, &fsw, &psw), k)) return false;
        if (fsw.empty()) break;
        // The size is tested before the flag is added, so 300 flags fit and a further one ends the
        // step with 3043.
        if (psw != kAktiv || !Passt(fsw) || FlagTabelle().size() == kAbgFlagsMax)
            return k->event = kEvNotOk, false;
        FlagTabelle().push_back({fsw, ""});
    }
    return true;
}

// Steps 8 to 10: the VIN, the unit's coding and the flags' values in it.
bool LeseSg(Kontext* k) {
    std::string vin;
    gprogCmd(21, 0, 0, nullptr, &vin);
    abgTrace("Fahrgestellnummer:", vin.c_str(), "\n");
    if (!Ok(coapiSetFgNr(vin.c_str(), 1), k)) return false;
    if (!Ok(coapiReadSgGetFswPsw(k->cbdDatei.c_str(), k->br.c_str()), k)) return false;
    // wert refers into the table, so the assignment below fills the entry itself. The list is
    // walked from its start again for each flag, so the two lists need not have the same order. It
    // holds switches with a single value: one whose coding fits two values is not found and gives
    // 3203.
    for (auto& [name, wert] : FlagTabelle()) {
        std::string fsw, psw;
        for (int first = 1;; first = 0) {
            if (!Ok(coapiGetFswSinglePswAscii(first, &fsw, &psw), k)) return false;
            if (fsw.empty()) return k->event = kEvSwitchMissing, false;
            if (fsw == name) break;
        }
        if (!Passt(psw)) return k->event = kEvNotOk, false;
        wert = psw;
    }
    return true;
}

// The unit is read only after the preparation has succeeded. Callers must test event before they
// use the other fields or the flag table, which can be partly filled after a failure.
Kontext Gemeinsam(const char* name) {
    FlagTabelle().clear();
    Kontext k;
    if (VorDemLesen(name, &k)) LeseSg(&k);
    return k;
}

// Whether slot i of option o is set with value wert (the third stage and the
// stage-2 pair of a front airbag have their own conditions).
bool WirdGesetzt(const Option& o, size_t i, const std::string& wert, const Kontext& k) {
    if (!o.front) return true;
    if (i == kStufe3) return !seriesAbgOhneStufe3(convState().brCode);
    // "nicht_aktiv" reaches the stage-2 pair of a one-stage airbag too, so that no "aktiv" stays
    // behind there. In a series with the third stage, a one-stage airbag gets slots 0 to 2 for
    // "aktiv" and slots 0 to 4 for "nicht_aktiv".
    if (i >= kStufe2Paar)
        return wert == kNichtAktiv || tstAbgZweistufig(k.br.c_str(), o.event, k.vn.c_str()) == 1;
    return true;
}

// The state of a keyword group while the flags are walked.
enum class Gruppe { kOffen, kVerbaut, kNichtVerbaut };

// A contradicting value takes the group back to open, and the value after it decides anew. So
// aktiv, nicht_aktiv, aktiv ends as kVerbaut, while aktiv, aktiv, nicht_aktiv ends as kOffen. A
// value that is neither of the two also opens the group.
Gruppe Weiter(Gruppe g, const std::string& wert) {
    if (wert == kAktiv) return g == Gruppe::kNichtVerbaut ? Gruppe::kOffen : Gruppe::kVerbaut;
    if (wert == kNichtAktiv) return g == Gruppe::kVerbaut ? Gruppe::kOffen : Gruppe::kNichtVerbaut;
    return Gruppe::kOffen;
}

// The keyword option whose switches hold name (the stage-2 pair only when the
// airbag is two-stage), or null.
const Option* OptionVonSchalter(const std::string& name, const Kontext& k) {
    for (const Option& o : kOptionen) {
        if (o.keyword == nullptr) continue;
        for (size_t i = 0; i < std::size(o.schalter); ++i) {
            if (o.schalter[i] == nullptr || name != o.schalter[i]) continue;
            // The pair of a one-stage airbag must not vote, since its "nicht_aktiv" would
            // contradict a fitted airbag.
            if (o.front && i >= kStufe2Paar && tstAbgZweistufig(k.br.c_str(), o.event, k.vn.c_str()) != 1)
                return nullptr;
            return &o;
        }
    }
    return nullptr;
}

// The hexadecimal digit of vn at offset has every bit of mask.
bool VnBits(const char* vn, size_t offset, const char* maske) {
    // The length is tested before the digit is read, so an offset beyond the VN means the bit is
    // not set. The same holds for a null VN and for a character such as 'G'.
    if (vn == nullptr || std::strlen(vn) <= offset || !std::isxdigit(static_cast<unsigned char>(vn[offset])))
        return false;
    return tstZcsMaske(vn + offset, maske, 1) == 0;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& abgAusstattungsFlags() {
    return FlagTabelle();
}

// The coding is built up in layers, and a later layer overwrites an earlier one: first the values
// from the vehicle's equipment, then the unit's own flags, then the switches of the option. The
// option must come last because its switches can be among the flags. The unit is written by the
// last API call, so an earlier return leaves it as it was.
RetEvent InterpretAndCodeAbgByFswPswList(uint16_t option, uint16_t wert) {
    static const char kName[] = "InterpretAndCodeAbgByFswPswList: ";
    Kontext k = Gemeinsam(kName);
    if (k.event != 0) return k.event;
    if (!Ok(coapiGetFswPswFromAsw(k.br.c_str()), &k)) return k.event;
    for (const auto& [name, flag] : FlagTabelle()) {
        if (name.empty() || flag.empty()) return kEvNotOk;
        if (!Ok(coapiSetFswPswAscii(0, name.c_str(), flag.c_str()), &k)) return k.event;
    }
    const Option* o = FindeOption(option);
    const bool sitz = option == 2118 || option == 2119;
    // The seat-occupancy events carry their value in the event itself, so wert is checked for the
    // other options alone.
    if (o == nullptr || (!sitz && wert != kAbgWertA && wert != kAbgWertD)) return kEvNotOk;
    const std::string psw =
        sitz ? (option == 2119 ? kAktiv : kNichtAktiv) : (wert == kAbgWertD ? kNichtAktiv : kAktiv);
    for (size_t i = 0; i < std::size(o->schalter); ++i) {
        // The null test must come first, as the rows without a third stage or a stage-2 pair leave
        // those slots empty.
        if (o->schalter[i] == nullptr || !WirdGesetzt(*o, i, psw, k)) continue;
        if (!Ok(coapiSetFswPswAscii(0, o->schalter[i], psw.c_str()), &k)) return k.event;
        abgTrace((std::string(o->schalter[i]) + ": ").c_str(), psw.c_str(), "\n");
    }
    if (!Ok(coapiTraceFswPsw("", 1), &k) || !Ok(coapiCodeSgByFswPswList(kAbg), &k)) return k.event;
    abgTrace(kName, "OK", "\n");
    return kEvOk;
}

RetEvent InterpretAbgByFswPswList() {
    static const char kName[] = "InterpretAbgByFswPswList: ";
    const Kontext k = Gemeinsam(kName);
    if (k.event != 0) return k.event;
    // Zero initialisation gives kOffen, the first enumerator, so a group without a matching switch
    // stays undecided.
    Gruppe gruppen[std::size(kOptionen)] = {};
    for (const auto& [name, wert] : FlagTabelle()) {
        if (name.empty() || wert.empty()) return kEvNotOk;
        if (const Option* o = OptionVonSchalter(name, k)) {
            // The distance from the start of kOptionen is the row index, which keeps gruppen
            // parallel to the table.
            Gruppe& g = gruppen[o - kOptionen];
            g = Weiter(g, wert);
        }
    }
    for (size_t i = 0; i < std::size(kOptionen); ++i) {
        // An undecided group leaves its keyword without a current value, and the step still gives
        // 3042.
        if (kOptionen[i].keyword == nullptr || gruppen[i] == Gruppe::kOffen) continue;
        const std::string cv =
            std::string(kOptionen[i].keyword) + (gruppen[i] == Gruppe::kVerbaut ? "a" : "d");
        convHost().trelSetCv(kOptionen[i].keyword, cv.c_str());
    }
    abgTrace(kName, "OK", "\n");
    return kEvOk;
}

int tstAbgZweistufig(const char* br, uint16_t option, const char* vn) {
    const bool bf = option == ABG_KW_BF, fa = option == ABG_KW_FA;
    switch (seriesAbgZweistufenRegel(br ? br : "")) {
        case AbgZweistufenRegel::kImmer:
            // This rule does not look at the option, so an event that is no front airbag gets 1 as
            // well.
            return 1;
        case AbgZweistufenRegel::kA:
            // The passenger needs bit 1 in the digit at offset 1, the driver also bit 1 at offset
            // 9. "0100000000" is therefore two-stage for the passenger but not for the driver, and
            // "0100000001" is so for both.
            return (bf && VnBits(vn, 1, "1")) || (fa && VnBits(vn, 1, "1") && VnBits(vn, 9, "1"));
        case AbgZweistufenRegel::kB:
            // Either bit is enough. At offset 2 the driver is tested for 4 or 1, so '5' fits and
            // '2' does not; the passenger is tested for 4 at offset 3 or 1 at offset 2.
            return (bf && (VnBits(vn, 3, "4") || VnBits(vn, 2, "1"))) ||
                   (fa && (VnBits(vn, 2, "4") || VnBits(vn, 2, "1")));
        case AbgZweistufenRegel::kC:
            // The passenger goes by the unit's coding index, the driver by the equipment: the
            // order option for an order-based vehicle, otherwise bit 2 at VN offset 4.
            if (bf) return getAbgCodIndex() >= 0x31;
            if (fa) return isFaFzg() == 1 ? isAswSet("FAHRER_2_STUFIG") : VnBits(vn, 4, "2");
            return 0;
        case AbgZweistufenRegel::kNie:
            break;
    }
    return 0;
}
