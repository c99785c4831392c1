// Coding of the active ECU through the coding API or a VM program, the choice
// of the fixed VM program by the option event, the net-data trace and the
// option readers.
#include "conversion/ecu/sgcod.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "conversion/convevent.h"
#include "conversion/core/convhost.h"
#include "conversion/ecu/ecutable.h"
#include "conversion/ecu/sganspr.h"
#include "conversion/vehicle/series.h"
#include "conversion/vehicle/zcskey.h"
#include "conversion/vmjobs/generator.h"
#include "conversion/vmjobs/vmergebnis.h"

namespace {

// The two job numbers passed with command 23: the generated coding program of a table row, and
// below it the fixed one.
constexpr int kJobSgcode = 0;
constexpr int kJobSgcodeFest = 6;
// The run status with which readUmlStatus accepts the register words as an answer.
constexpr int kStatusGelaufen = 3;
// The menu number for which sg_cod falls back to the name EWS when no fitted name is found; other
// numbers are refused there.
constexpr int kSgMenNrEws = 16;

// Looked up from brCode at each call and not kept, so a change of the series takes effect at once.
BrRolle Rolle() {
    return seriesRolle(convState().brCode);
}
bool KmbZcs() {
    return Rolle() == BrRolle::kKmbZcs;
}
bool Lm() {
    return Rolle() == BrRolle::kLm;
}

// --- setVmPrgNr ----------------------------------------------------------------

// The events whose option is coded from the coding data.
constexpr int kAusCodierdaten[] = {2105, 2106, 2118, 2119, 2154, 2160, 2169, 2170, 2171, 2172, 2202, 2203,
                                   2204, 2205, 2206, 2207, 2216, 2217, 5910, 5913, 5927, 5933, 5934};

// A fixed program by series: for the cluster-ZCS series, the LM series, any other.
struct PrgNachBr {
    // An event stands in one row; setVmPrgNr stops at the first match and picks the column by the
    // series' role.
    int ereignis;
    int16_t zcs, lm, sonst;
};
// Where the three columns are equal the series makes no difference. Event 2116, by contrast, gives
// 91 for the cluster-ZCS series, 94 for the LM series and 97 for any other.
constexpr PrgNachBr kPrgNachBr[] = {
    {.ereignis = 2112, .zcs = 51, .lm = 54, .sonst = 54},
    {.ereignis = 2113, .zcs = 52, .lm = 55, .sonst = 55},
    {.ereignis = 2114, .zcs = 81, .lm = 81, .sonst = 81},
    {.ereignis = 2115, .zcs = 82, .lm = 82, .sonst = 82},
    {.ereignis = 2116, .zcs = 91, .lm = 94, .sonst = 97},
    {.ereignis = 2117, .zcs = 92, .lm = 95, .sonst = 98},
    {.ereignis = 2153, .zcs = 86, .lm = 86, .sonst = 86},
    {.ereignis = 2162, .zcs = 112, .lm = 112, .sonst = 112},
    {.ereignis = 2185, .zcs = 88, .lm = 88, .sonst = 88},
    {.ereignis = 2189, .zcs = 110, .lm = 110, .sonst = 110},
    {.ereignis = 2190, .zcs = 107, .lm = 107, .sonst = 107},
    {.ereignis = 2191, .zcs = 108, .lm = 108, .sonst = 108},
    {.ereignis = 2192, .zcs = 109, .lm = 109, .sonst = 109},
};

// The programs of 2109 and 2110 by menu item: item 3 (LM series, other),
// item 4 (cluster-ZCS series, LM series, other), item 5 (sgTyp 30, other).
struct PrgNachItem {
    int ereignis;
    int16_t item3_lm, item3, item4_zcs, item4_lm, item4, item5_30, item5;
};
// For example, 2109 with menu item 4 gives 62, 63 or 65 by series, and with item 5 it gives 60 for
// sgTyp 30 and 61 for other types.
constexpr PrgNachItem kPrgNachItem[] = {
    {.ereignis = 2109,
     .item3_lm = 64,
     .item3 = 66,
     .item4_zcs = 62,
     .item4_lm = 63,
     .item4 = 65,
     .item5_30 = 60,
     .item5 = 61},
    {.ereignis = 2110,
     .item3_lm = 74,
     .item3 = 76,
     .item4_zcs = 72,
     .item4_lm = 73,
     .item4 = 75,
     .item5_30 = 70,
     .item5 = 71},
};

// Menu items other than 3, 4 and 5 have no program and give -1. The cluster-ZCS series has a
// column of its own for item 4 alone; for item 3 it counts as other.
int16_t NachItem(const PrgNachItem& p) {
    const ConvState& s = convState();
    switch (s.menuItem) {
        case 3:
            return Lm() ? p.item3_lm : p.item3;
        case 4:
            return KmbZcs() ? p.item4_zcs : Lm() ? p.item4_lm : p.item4;
        case 5:
            return s.sgTyp == 30 ? p.item5_30 : p.item5;
        default:
            return -1;
    }
}

// 2122: by the GM's 4th to 6th characters and the coding index.
int16_t NachGm() {
    std::string gm;
    gprogCmd(17, 0, 0, nullptr, &gm);
    const bool ci21 = convState().codierIndex == 21;
    // The length is checked first because compare throws when its start lies beyond the end of the
    // string; a GM that is too short counts as one without 300. With 300 at that place, coding
    // index 21 gives 102 and any other 103.
    if (gm.size() >= 6 && gm.compare(3, 3, "300") == 0) return ci21 ? 102 : 103;
    return ci21 ? 104 : 105;
}

// --- Coding -----------------------------------------------------------------------

// The cluster-ZCS series' ECUs that are always coded by VM program.
const char* const kVmSgZcs[] = {"KMB", "GM4", "DWA", "ZVM", "BCV", "BCL", "CVM", "AS2", "ASC", "IHA", "IHR"};

// Names must match whole: in the cluster-ZCS series KMB goes to the VM program, while CKMB is not
// in the list and is coded through the coding API.
bool UeberCoapi(const std::string& name) {
    if (!KmbZcs()) return true;
    return std::none_of(std::begin(kVmSgZcs), std::end(kVmSgZcs), [&](const char* n) { return name == n; });
}

// The failure of a coding-API coding call as an event.
RetEvent CodierFehler(int rc, const char* call, bool auch_2055) {
    const RetEvent e = coapiFehlerEreignis(rc, call, "");
    // Reduces the event to those a coding step may return. No answer becomes kEvEcuSilent, the
    // listed ECU events pass unchanged, and everything else becomes kEvCoapiFailed. kEvFailed
    // passes just when auch_2055 is set, as ZcsSchreiben does and SgCodieren does not.
    switch (e) {
        case kEvNoAnswer:
            return kEvEcuSilent;
        case kEvEcuUnsuitable:
        case kEvDataRejected:
        case kEvEcuSilent:
        case kEvEcuError:
        case kEvRuntimeFailed:
        case kEvEcuDisabled:
            return e;
        case kEvFailed:
            return auch_2055 ? e : kEvCoapiFailed;
        default:
            return kEvCoapiFailed;
    }
}

// Writes the ZCS into the ECU through its coding script (job ZCS_SCHREIBEN).
RetEvent ZcsSchreiben(const std::string& name) {
    SgeNames sget;
    int rc = coapiGetSgetData(name.c_str(), &sget);
    // The script's name comes from the ECU's entry in the SGET list, so the job runs only if that
    // entry could be read. A failure of either call is reported under the job's name.
    if (rc == 0) rc = coapiRunCabd("ZCS_SCHREIBEN", sget.cabd.c_str(), 0);
    if (rc != 0) return CodierFehler(rc, "ZCS_SCHREIBEN", true);
    convTrace("ZcsSchreiben (s): ", name.c_str(), " ok\n\n", 0);
    return kEvCoded;
}

RetEvent CodiereUeberCoapi(const std::string& name) {
    const RetEvent e = SgCodieren(name);
    if (e != kEvCoded) return e;
    // The ZCS is written after a successful coding and for these ECUs only: EWS in every series,
    // CKMB in the cluster-ZCS series. The result of that write is then the result of the whole
    // coding.
    if (name == "EWS" || (KmbZcs() && name == "CKMB")) return ZcsSchreiben(name);
    return kEvCoded;
}

// Runs the coding program: the fixed SGCODE of the row, the fixed program
// vmPrgNr from the container in menu 4, else the generated SGCODE.
int VmLauf() {
    const ConvState& s = convState();
    // Tested before menu 4, so an ECU of type 14 gets its row's fixed program even when vmPrgNr
    // names another one.
    if (s.sgTyp == 14) return gprogCmd(23, s.sgTabPos, kJobSgcodeFest, nullptr, nullptr);
    if (s.menu == 4 && s.vmPrgNr != 0) return gprogCmd(9, s.vmPrgNr, 0, nullptr, nullptr);
    return gprogCmd(23, s.sgTabPos, kJobSgcode, nullptr, nullptr);
}

RetEvent CodiereUeberVm() {
    const ConvState& s = convState();
    if (s.vmPrgNr != 0) convTrace("Codierung ueber festes VM-Programm", "", "\n", 0);
    if (const int rc = VmLauf(); rc != 0) {
        const int status = gprogCmd(3, 0, 0, nullptr, nullptr);
        // The status tells which child program failed: with the progbld bit set, vnUmschlFehler
        // turns status and code into the event; otherwise the combined message is printed here.
        if (status & GEN_LAUF_PROGBLD) return vnUmschlFehler(status, rc);
        printGenFehler(status, rc);
        return kEvFailed;
    }
    // Mode 3 gives 1 or an event, but the kind of event is not passed on: a register word 4 would
    // give 2008 and ends as kEvEcuError like any other.
    const int erg = pruefeVmErg(s.sgTabPos, 3);
    // Sent after the run's result has been evaluated, and whether or not the ECU answered, in the
    // retrofit that identifies the variant by program 6.
    if (s.vmPrgNr != 0 && istVariantenNachruestung(7)) gprogCmd(7, getFzgTyp(), 0, nullptr, nullptr);
    return erg == 1 ? kEvCoded : kEvEcuError;
}

// True when a coding-API call succeeded; else traces its name and code.
bool Schritt(const char* call, int rc) {
    if (rc == 0) return true;
    // The text takes 14 characters, an int at most 11 more, and the terminating zero fits with
    // them in 32.
    char text[32];
    std::snprintf(text, sizeof text, ": Error code: %d", rc);
    convTrace(call, text, "\n", 0);
    return false;
}

// Steps of the coding-API coding of an order-based vehicle before the coding
// itself: the ASWs of the order and of the ECU's coding index, the SGET list.
// 0, or 2057 with the failing call traced.
RetEvent AswAusAuftrag(const std::string& br, const std::string& name) {
    convTrace("Codierung ueber FA \n", "", "", 0);
    int anzahl = 0;
    // The calls build on each other and stop at the first failure, since || does not evaluate the
    // later one. The SGET list is read a second time further down, after the ASWs of the ECU's
    // coding index have been fetched; the traced count is that of the first reading.
    if (!Schritt("coapiGetAswFromAuftrag", coapiGetAswFromAuftrag()) ||
        !Schritt("coapiReadSget", coapiReadSget(br.c_str(), &anzahl)))
        return kEvCoapiFailed;
    char text[16];
    std::snprintf(text, sizeof text, "%d", anzahl);
    convTrace("SG-Ermittlung Anzahl SG: ", text, "\n", 0);
    if (!Schritt("coapiGetAswFromSgvt", coapiGetAswFromSgvt(name.c_str())) ||
        !Schritt("coapiReadSget", coapiReadSget(br.c_str(), &anzahl)))
        return kEvCoapiFailed;
    return 0;
}

// --- Option readers -------------------------------------------------------------

// Runs fixed program nr from the container: true when it ran; else the
// combined message is printed.
bool FestesProgramm(int nr) {
    // The status is asked for with command 3 only after this run has failed, so that it belongs to
    // this program.
    const int rc = gprogCmd(9, int16_t(nr), 0, nullptr, nullptr);
    if (rc == 0) return true;
    printGenFehler(gprogCmd(3, 0, 0, nullptr, nullptr), rc);
    return false;
}

int DatenByte(int i) {
    // The cast keeps the low eight bits, so callers compare and mask a value from 0 to 255.
    return uint8_t(vmergCmd(4, int16_t(i)));
}
int RegWort(int pos) {
    // Kept as 0 to 65535, so that a word with its top bit set does not appear as a negative
    // number.
    return uint16_t(vmergCmd(3, int16_t(pos)));
}

void Biete(const char* keyword, const char* value) {
    convHost().trelAddCkwCv(keyword, value);
}

}  // namespace

RetEvent setVmPrgNr(RetEvent ereignis) {
    ConvState& s = convState();
    // Stored before the event is examined, so it is kept for refused events too;
    // istVariantenNachruestung later tests it for 2102.
    s.auswahlEreignis = int16_t(ereignis);
    const int e = ereignis;
    if (std::find(std::begin(kAusCodierdaten), std::end(kAusCodierdaten), e) != std::end(kAusCodierdaten)) {
        // 0 means no fixed program: sg_cod then looks up the ECU's name and may use the coding
        // API, while any other number leads straight to the VM program.
        s.vmPrgNr = 0;
        return kEvOk;
    }
    for (const PrgNachBr& p : kPrgNachBr) {
        if (p.ereignis != e) continue;
        s.vmPrgNr = KmbZcs() ? p.zcs : Lm() ? p.lm : p.sonst;
        return kEvOk;
    }
    for (const PrgNachItem& p : kPrgNachItem) {
        if (p.ereignis != e) continue;
        s.vmPrgNr = NachItem(p);
        return kEvOk;
    }
    switch (e) {
        case 2101:
            // The variant number found by pruefeSgVariante is added to the base: varNr 2 gives
            // program 12 here and 22 for event 2102.
            s.vmPrgNr = int16_t(10 + s.varNr);
            return kEvOk;
        case 2102:
            s.vmPrgNr = int16_t(20 + s.varNr);
            return kEvOk;
        case 2111:
            // Program 50 exists for the cluster-ZCS series alone; elsewhere the option is refused
            // before vmPrgNr is assigned.
            if (!KmbZcs()) return kEvOptionImpossible;
            s.vmPrgNr = 50;
            return kEvOk;
        case 2122:
            s.vmPrgNr = NachGm();
            return kEvOk;
        default:
            s.vmPrgNr = -1;
            return kEvFailed;
    }
}

RetEvent sg_cod() {
    const ConvState& s = convState();
    // Without a fixed program the name decides the way. In the cluster-ZCS series GM4, for
    // instance, is left to the VM program, so the code falls through to the call at the end with
    // vmPrgNr still 0.
    if (s.vmPrgNr == 0) {
        std::string name;
        if (getAktSgName(s.sgMenNr, &name) != 0) {
            convTrace("sg_cod: AktSgName ", "", "\n", 0);
            if (s.sgMenNr != kSgMenNrEws) return kEvDataRejected;
            name = "EWS";
        }
        convTrace("sg_cod: AktSgName ", name.c_str(), "\n", 0);
        if (UeberCoapi(name)) return CodiereUeberCoapi(name);
    }
    return CodiereUeberVm();
}

RetEvent SgCodieren(const std::string& name) {
    const ConvState& s = convState();
    convTrace("\nSgCodieren: ", name.c_str(), "\n", 0);
    coapiClearCILesenErfolgt();
    std::string vin;
    gprogCmd(21, 0, 0, nullptr, &vin);
    // The immobiliser names take vin18 from the generator state instead of the number that command
    // 21 returned.
    if (name == "EWS" || name == "AEWS") vin = genState().vin18;
    convTrace("coapiSetFgNr: ", vin.c_str(), "\n", 0);
    // The number has to be set before either coding call below, as neither is given it as an
    // argument.
    if (coapiSetFgNr(vin.c_str(), 1) != 0) return kEvCoapiFailed;
    const std::string br = getBrName();
    int rc;
    const char* call;
    if (s.isFa) {
        // An order-based vehicle is coded from the ASW list, which must be filled first; otherwise
        // the three ZCS parts are passed directly. Both ways leave rc and the call's name for the
        // common error handling.
        if (const RetEvent e = AswAusAuftrag(br, name); e != 0) return e;
        call = "coapiCodeSgByAswList";
        rc = coapiCodeSgByAswList(name.c_str(), br.c_str());
    } else {
        std::string gm, sa, vn;
        getZcs(&gm, &sa, &vn);
        convTrace("coapiCodeSgByZcs: ", gm.c_str(), sa.c_str(), 1);
        convTrace(vn.c_str(), "", "\n", 0);
        call = "coapiCodeSgByZcs";
        rc = coapiCodeSgByZcs(gm.c_str(), sa.c_str(), vn.c_str(), name.c_str());
    }
    if (rc != 0) return CodierFehler(rc, call, false);
    // Only traces what was coded. Its return value is not looked at, so a net-data trace that
    // fails does not turn a finished coding into an error.
    TraceNettoData(name);
    convTrace("SgCodieren: ", "ok", "\n\n", 0);
    return kEvCoded;
}

int TraceNettoData(const std::string& name) {
    // With the trace switched off this is a success and nothing is read. Otherwise -1 means that
    // the SGET list gave no entry for the ECU, and -2 that its net data could not be read.
    if (!coapiTestTrace(COAPI_TRACE_NETTO)) {
        convTrace("TraceNettoData: ", "off", "\n", 0);
        return 0;
    }
    SgeNames sget;
    if (coapiGetSgetData(name.c_str(), &sget) != 0) return -1;
    if (coapiGetNettoDataFromCbd((sget.sgname + "." + sget.cbd).c_str()) != 0) return -2;
    convTrace("TraceNettoData: ", "ok", "\n", 0);
    return 0;
}

RetEvent readGebStatus() {
    const bool zcs = KmbZcs();
    if (!FestesProgramm(zcs ? 53 : 56)) return kEvFailed;
    if (zcs) {
        // Beyond checking the answer, this makes ECU 130 the active one with sgTyp 26; the other
        // series keep their active row and just have it evaluated.
        if (pruefeSg130() != kEvDone) return kEvNoAnswer;
    } else if (pruefeVmErg(convState().sgTabPos, 2) != 1) {
        return kEvNoAnswer;
    }
    static const char* const kWerte[] = {"", "GEBa", "GEBe", "GEBm"};
    const int b0 = DatenByte(0);
    // Values 1 to 3 index the table, so 2 offers GEBe; 0 and anything above 3 offer an empty value
    // instead of reading past the table's end.
    Biete("GEB", b0 >= 1 && b0 <= 3 ? kWerte[b0] : "");
    return kEvDone;
}

RetEvent readUmlStatus() {
    ConvState& s = convState();
    const bool zcs = KmbZcs();
    const int typ = zcs ? 26 : 10;
    if (!FestesProgramm(zcs ? 90 : Lm() ? 93 : 96)) return kEvFailed;
    const int pos = sgTabPosVonTyp(typ);
    const int dummy = sgTabPosVonNr(kSgNrDummy);
    // pruefeVmErg is not used here because it accepts the DUMMY row in every series; for this
    // option that row counts only in the LM and first LCM series.
    const bool dummy_zaehlt = Lm() || Rolle() == BrRolle::kLcm1;
    // The test for dummy >= 0 keeps a table without a DUMMY row from being read at a negative
    // position.
    const bool beantwortet = vmergCmd(1, 0) == kStatusGelaufen &&
                             (RegWort(pos) == 1 || (dummy_zaehlt && dummy >= 0 && RegWort(dummy) == 1));
    if (!beantwortet) return kEvNoAnswer;
    const int b0 = DatenByte(0);
    if (zcs) {
        // Bit 16 decides here, bit 2 in the other series: a byte of 0x12 has both set and gives
        // UMLa either way, while 0x02 gives UMLd here. The ECU becomes the active one only after
        // it has answered.
        Biete("UML", b0 & 16 ? "UMLa" : "UMLd");
        s.sgTyp = int16_t(typ);
        s.sgTabPos = int16_t(pos);
        return kEvDone;
    }
    Biete("UML", b0 & 2 ? "UMLa" : "UMLd");
    // The option has been offered by now in both cases; the second byte just chooses the event, 5
    // still giving kEvOlderUnit and 6 kEvDone.
    return DatenByte(1) <= 5 ? kEvOlderUnit : kEvDone;
}

RetEvent readFhaStatus() {
    if (!FestesProgramm(85)) return kEvFailed;
    if (pruefeVmErg(sgTabPosVonTyp(2), 1) != 1) return kEvNoAnswer;
    // Only the lowest bit counts: 3 offers FHAu, 2 offers FHAe.
    Biete("FHA", DatenByte(0) & 1 ? "FHAu" : "FHAe");
    return kEvDone;
}

RetEvent readUklStatus() {
    if (!FestesProgramm(111)) return kEvFailed;
    if (pruefeVmErg(sgTabPosVonTyp(10), 2) != 1) return kEvNoAnswer;
    // No data byte is evaluated; the keyword is offered with an empty value as soon as the ECU of
    // type 10 has answered.
    Biete("UKL", "");
    return kEvDone;
}

RetEvent tstAktSgTyp(int sg_typ) {
    const int akt = convState().sgTyp;
    // Type 24 is also accepted when 35 is active, but not the other way round: asking for 35 while
    // 24 is active gives kEvEcuTypeOther.
    return sg_typ == akt || (sg_typ == 24 && akt == 35) ? kEvEcuTypeSame : kEvEcuTypeOther;
}
