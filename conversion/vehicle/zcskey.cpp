// The ZCS as the generator interface holds it: re-keying through progbld
// (VN_UMSCHL), the comparison with the reference copies, the events of a
// failed re-keying, the ZCS entered into the immobiliser, and the writing of the ZCS or the vehicle order into the
// ECU that holds it.
#include "conversion/vehicle/zcskey.h"

#include <cstdio>
#include <vector>

#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapipar.h"
#include "conversion/convevent.h"
#include "conversion/ecu/ecutable.h"
#include "conversion/ecu/sganspr.h"
#include "conversion/ecu/sgcod.h"
#include "conversion/units/ewsstart.h"
#include "conversion/vehicle/fastream.h"
#include "conversion/vehicle/series.h"
#include "conversion/vmjobs/childprog.h"
#include "conversion/vmjobs/generator.h"
#include "conversion/vmjobs/vmergebnis.h"

void getZcs(std::string* gm, std::string* sa, std::string* vn) {
    const GenState& g = genState();
    if (gm) *gm = g.gm;
    if (sa) *sa = g.sa;
    if (vn) *vn = g.vn;
}

RetEvent vnUmschlFehler(int status, int code) {
    if (code == -70) return kEvZcsKeyRefused;
    if (code == -36) return kEvEcuUnsuitable;
    printGenFehler(status, code);
    return code == -80 || code == -40 || code == -35 || (code >= -6 && code <= -1) ? kEvDataRejected
                                                                                   : kEvFailed;
}

RetEvent ewsZcsEintragen() {
    const ConvState& s = convState();
    convTrace("ewsZcsEintragen: ", s.gm.c_str(), s.sa.c_str(), 1);
    convTrace(s.vn.c_str(), "", "\n", 0);
    return ewsZcsEintragenJob(s.gm.c_str(), s.sa.c_str(), s.vn.c_str());
}

namespace {

constexpr int kStatusGelaufen = 3;
constexpr int kJobSgcode = 0;
constexpr int kJobCswrit = 4;
constexpr int kJobBercod = 7;
constexpr int kSgMenNrKmb = 10;
constexpr int kSgNrAlsz = 49;

ConvState& S() {
    return convState();
}
BrRolle Rolle() {
    return seriesRolle(S().brCode);
}
// The cluster-ZCS series whose cluster's coding index was not read: the ZCS
// is written by a generated VM program instead of through the coding API.
bool UeberVm() {
    return Rolle() == BrRolle::kKmbZcs && !S().kmbcCiGelesen;
}

void TraceZcs(const char* label, const std::string& gm, const std::string& sa, const std::string& vn) {
    convTrace(label, gm.c_str(), sa.c_str(), 1);
    convTrace(vn.c_str(), "", "\n", 0);
}

// The failure of a write through the coding API as an event: 2001 becomes
// 2008; 2006, 2007, 2008, 2055, 2058 and 3014 stay; anything else is 2057.
RetEvent SchreibFehler(int rc, const char* call) {
    const RetEvent e = coapiFehlerEreignis(rc, call, "");
    switch (e) {
        case kEvNoAnswer:
            return kEvEcuSilent;
        case kEvEcuUnsuitable:
        case kEvDataRejected:
        case kEvEcuSilent:
        case kEvFailed:
        case kEvRuntimeFailed:
        case kEvEcuDisabled:
            return e;
        default:
            return kEvCoapiFailed;
    }
}

// A failed VM job run: the event of a failed progbld, else 2055 with the
// combined message printed.
RetEvent LaufFehler(int rc) {
    const int status = gprogCmd(3, 0, 0, nullptr, nullptr);
    if (status & GEN_LAUF_PROGBLD) return vnUmschlFehler(status, rc);
    printGenFehler(status, rc);
    return kEvFailed;
}

// The register word of the row after a run: taken only when the run's status is 3.
int RegWort(int pos) {
    return vmergCmd(1, 0) == kStatusGelaufen ? uint16_t(vmergCmd(3, int16_t(pos))) : 0;
}

std::string Baureihe() {
    std::string br, coding_br;
    coapiGetBaureihe(&br, &coding_br);
    return br;
}

// The coding-API steps before ZCS_SCHREIBEN: 0, 2007 or 2057.
RetEvent ZcsVorbereiten(const std::string& name, const std::string& br, SgeNames* sget) {
    int anzahl = 0;
    if (coapiGetAswFromZcs(S().gm.c_str(), S().sa.c_str(), S().vn.c_str()) != 0) return kEvDataRejected;
    coapiClearCILesenErfolgt();
    if (coapiGetAswFromSgvt(name.c_str()) != 0 || coapiGetFswPswFromAsw(br.c_str()) != 0 ||
        coapiReadSget(br.c_str(), &anzahl) != 0 || coapiGetSgetData(name.c_str(), sget) != 0)
        return kEvDataRejected;
    return coapiSetSgName(name.c_str()) == 0 ? 0 : kEvCoapiFailed;
}

RetEvent ZcsUeberCoapi() {
    ConvState& s = S();
    const int gemerkt = s.sgMenNr;
    setactsg(kSgMenNrKmb);
    std::string name;
    getKmbSgName(&name);
    getZcs(&s.gm, &s.sa, &s.vn);
    coapiClearCILesenErfolgt();
    TraceZcs("writeZcsSg: ", s.gm, s.sa, s.vn);
    if (coapiSetZcs(s.gm.c_str(), s.sa.c_str(), s.vn.c_str(), 0) != 0) return kEvCoapiFailed;
    const std::string br = Baureihe();
    if (br.empty()) return kEvCoapiFailed;
    SgeNames sget;
    if (const RetEvent e = ZcsVorbereiten(name, br, &sget); e != 0) return e;
    if (const int rc = coapiRunCabd("ZCS_SCHREIBEN", sget.cabd.c_str(), 0); rc != 0)
        return SchreibFehler(rc, "ZCS_SCHREIBEN");
    setactsg(gemerkt);
    convTrace("ZcsSchreiben (w): ", name.c_str(), " ok\n\n", 0);
    return kEvWritten;
}

RetEvent ZcsUeberVm(int sg_typ) {
    const int typ = sgTypMitKmbArt(sg_typ);
    const int gemerkt = S().sgMenNr;
    setactsg(kSgMenNrKmb);
    const int pos = sgTabPosVonTyp(typ);
    if (const int rc = gprogCmd(23, int16_t(pos), kJobCswrit, nullptr, nullptr); rc != 0)
        return LaufFehler(rc);
    const int wort = RegWort(pos);
    if (wort == 1) {
        setactsg(gemerkt);
        return kEvWritten;
    }
    return wort == 8 ? kEvEcuTypeOther : kEvEcuError;
}

// Writes the order or the ZCS into the coded cluster through the coding API.
RetEvent InsKmbSchreiben(const std::string& name) {
    if (S().isFa) {
        std::string fa;
        if (coapiGetAuftrag(&fa) != 0) return kEvCoapiFailed;
        const int rc = coapiWriteAuftrag(getBrName().c_str(), name.c_str(), fa.c_str());
        if (rc != 0) return SchreibFehler(rc, "coapiWriteAuftrag");
        convTrace("FA: ", fa.c_str(), "\n", 0);
        convTrace("FaSchreiben (t): ", name.c_str(), " ok\n\n", 0);
        return kEvWritten;
    }
    SgeNames sget;
    if (coapiGetSgetData(name.c_str(), &sget) != 0) return kEvCoapiFailed;
    if (const int rc = coapiRunCabd("ZCS_SCHREIBEN", sget.cabd.c_str(), 0); rc != 0)
        return SchreibFehler(rc, "ZCS_SCHREIBEN");
    convTrace("ZcsSchreiben (t): ", name.c_str(), " ok\n\n", 0);
    return kEvWritten;
}

RetEvent FaZcsUeberVm(int sg_typ) {
    const int pos = sgTabPosVonTyp(sgTypMitKmbArt(sg_typ));
    const int job = S().vmErgWort ? kJobBercod : kJobSgcode;
    if (const int rc = gprogCmd(23, int16_t(pos), int16_t(job), nullptr, nullptr); rc != 0)
        return LaufFehler(rc);
    const int wort = RegWort(pos);
    if (wort == 1) return kEvWritten;
    return wort == 8 ? kEvEcuTypeOther : regZuEreignis(wort);
}

}  // namespace

namespace {

// Runs VN_UMSCHL; *erg_fehler tells that progbld ended with 0 but left no
// complete result line.
int VnUmschlLauf(int fzg_typ, std::string* gm, std::string* sa, std::string* vn, const char* sg_name,
                 bool* erg_fehler) {
    *erg_fehler = false;
    const GenState& g = genState();
    char wert1[8], wert2[8];
    std::snprintf(wert1, sizeof wert1, "%02X", unsigned(g.ident[0].wert));
    std::snprintf(wert2, sizeof wert2, "%02X", unsigned(g.ident[1].wert));
    const int rc =
        run_gprog(kGprogProgramm, GPROG_VN_UMSCHL, fzg_typ,
                  {*gm, *sa, *vn, sg_name ? sg_name : "", g.ident[0].art, g.ident[1].art, wert1, wert2});
    if (rc != 0) return rc;
    std::vector<std::string> teile;
    const int gelesen = childLeseErgZeile(kGprogErg, "VN_UMSCHL", {{9, 9}, {17, 17}, {11, 11}}, &teile);
    if (gelesen == -1) std::printf("Fehler: PROGBLD.ERG nicht gefunden!\n");
    // An incomplete line is a failure too: the unchanged key must never pass
    // for a re-keyed one.
    if (gelesen != 0) {
        *erg_fehler = true;
        return -1;
    }
    *gm = teile[0];
    *sa = teile[1];
    *vn = teile[2];
    return 0;
}

}  // namespace

int gprog_vn_umschl(int fzg_typ, std::string* gm, std::string* sa, std::string* vn, const char* sg_name) {
    bool erg_fehler;
    return VnUmschlLauf(fzg_typ, gm, sa, vn, sg_name, &erg_fehler);
}

int vnUmschlMitName(const char* sg_name) {
    GenState& g = genState();
    g.laufStatus = 0;
    std::string gm = g.gm, sa = g.sa, vn = g.vn;
    bool erg_fehler;
    const int rc = VnUmschlLauf(g.fzgTyp, &gm, &sa, &vn, sg_name, &erg_fehler);
    if (rc != 0) {
        // A missing or incomplete result is the result file's fault, not a
        // refusal of progbld: it ends as a general failure (2055).
        g.laufStatus |= erg_fehler ? GEN_LAUF_ERGEBNIS : GEN_LAUF_PROGBLD;
        return rc;
    }
    chkZcsTeile(gm.c_str(), sa.c_str(), vn.c_str());
    return 0;
}

int vnUmschlZeile(int tab_pos) {
    GenState& g = genState();
    if (!g.tabelle || tab_pos < 0 || tab_pos >= g.tabZeilen || tab_pos >= kSgTabMaxZeilen) {
        g.laufStatus = GEN_LAUF_UNGUELTIG;
        return -1;
    }
    std::string& gefunden = g.funde.sgGefunden[size_t(tab_pos)];
    if (gefunden.empty()) gefunden = g.tabelle->zeilen[size_t(tab_pos)].name;
    const std::string name = gefunden;
    return vnUmschlMitName(name.c_str());
}

RetEvent vnr_umschl() {
    ConvState& s = S();
    if (s.isFa) return kEvZcsRekeyed;
    gprogCmd(7, getFzgTyp(), 0, nullptr, nullptr);
    if (s.sgTyp == 14 || Rolle() == BrRolle::kLcm2 || Rolle() == BrRolle::kLcm3) return kEvZcsRekeyed;
    int rc;
    if (s.mk60 && s.sgMenNr == 50) {
        std::string name;
        if (getAktSgName(50, &name) != 0) return kEvDataRejected;
        convTrace("vnr_umschl: AktSgName ", name.c_str(), "\n", 0);
        rc = vnUmschlMitName(name.c_str());
    } else {
        leseSgListe();
        if (Rolle() == BrRolle::kLcm1 && (s.sgTyp == 21 || s.sgTyp == 6) && s.menu == 1)
            setactsg(kSgMenNrKmb);
        rc = gprogCmd(22, s.sgTabPos, 0, nullptr, nullptr);
    }
    const int status = gprogCmd(3, 0, 0, nullptr, nullptr);
    getZcs(&s.gm, &s.sa, &s.vn);
    if (rc == 0) return kEvZcsRekeyed;
    if (status & GEN_LAUF_PROGBLD) return vnUmschlFehler(status, rc);
    printGenFehler(status, rc);
    return kEvFailed;
}

RetEvent cmpZcs() {
    ConvState& s = S();
    if (s.isFa) return kEvZcsUnchanged;
    if (s.menu == 4) getZcs(&s.gm, &s.sa, &s.vn);
    return s.gm != s.refGm || s.sa != s.refSa || s.vn != s.refVn ? kEvZcsChanged : kEvZcsUnchanged;
}

RetEvent writeZcsSg(int sg_typ) {
    return UeberVm() ? ZcsUeberVm(sg_typ) : ZcsUeberCoapi();
}

RetEvent writeFaZcs(int sg_typ) {
    if (UeberVm()) return FaZcsUeberVm(sg_typ);
    std::string name;
    getKmbSgName(&name);
    if (const RetEvent e = SgCodieren(name); e != kEvCoded) return e;
    return InsKmbSchreiben(name);
}

namespace {

constexpr int kJobZcsLesen = 2;

bool GleicherSchluessel(const std::string& gm, const std::string& sa, const std::string& vn) {
    const ConvState& s = S();
    return gm == s.gm && sa == s.sa && vn == s.vn;
}

// The key the cluster holds, by its script's ZCS_LESEN after the same
// preparation as the write (the state's key, the cluster's SGET entry). The
// read's parameters are taken out again: a script's ZCS_SCHREIBEN may take
// its key from them, and it must write the state's key, not the one read.
RetEvent ZcsImSgUeberCoapi(std::string* gm, std::string* sa, std::string* vn) {
    std::string name;
    getKmbSgName(&name);
    const std::string br = Baureihe();
    if (br.empty()) return kEvCoapiFailed;
    SgeNames sget;
    if (const RetEvent e = ZcsVorbereiten(name, br, &sget); e != 0) return e;
    const int rc = coapiRunCabd("ZCS_LESEN", sget.cabd.c_str(), 1);
    const bool gelesen = rc == 0 && coapiGetCabdPar("GM_SCHLUESSEL", gm) == 0 &&
                         coapiGetCabdPar("SA_SCHLUESSEL", sa) == 0 && coapiGetCabdPar("VN_SCHLUESSEL", vn) == 0;
    for (const char* teil : {"GM_SCHLUESSEL", "SA_SCHLUESSEL", "VN_SCHLUESSEL"})
        coapiDeleteCabdPar(teil);
    if (rc != 0) return SchreibFehler(rc, "ZCS_LESEN");
    return gelesen ? 0 : kEvCoapiFailed;
}

// The key the cluster holds, by the generated VM job that reads it; the
// generator's key and VIN, which the job's result replaces, are put back.
RetEvent ZcsImSgUeberVm(int sg_typ, std::string* gm, std::string* sa, std::string* vn) {
    GenState& g = genState();
    const GenState gemerkt = g;
    const int pos = sgTabPosVonTyp(sgTypMitKmbArt(sg_typ));
    RetEvent e = 0;
    if (const int rc = gprogCmd(23, int16_t(pos), kJobZcsLesen, nullptr, nullptr); rc != 0)
        e = LaufFehler(rc);
    else if (pruefeVmErg(pos, 0) != 1)
        e = kEvEcuSilent;
    else if (vmergCmd(6, S().brCode) != 0)
        e = kEvDataRejected;
    *gm = g.gm, *sa = g.sa, *vn = g.vn;
    g.vin = gemerkt.vin, g.vin17 = gemerkt.vin17, g.vin18 = gemerkt.vin18;
    g.gm = gemerkt.gm, g.sa = gemerkt.sa, g.vn = gemerkt.vn;
    return e;
}

}  // namespace

RetEvent cmpZcsImSg(int sg_typ) {
    if (S().isFa) return kEvZcsUnchanged;
    std::string gm, sa, vn;
    const RetEvent e = UeberVm() ? ZcsImSgUeberVm(sg_typ, &gm, &sa, &vn) : ZcsImSgUeberCoapi(&gm, &sa, &vn);
    if (e != 0) {
        coapiCEMResetErrorList();
        return e;
    }
    TraceZcs("cmpZcsImSg: ", gm, sa, vn);
    return GleicherSchluessel(gm, sa, vn) ? kEvZcsUnchanged : kEvZcsChanged;
}

RetEvent cmpZcsImEws() {
    if (S().isFa) return kEvZcsUnchanged;
    std::string gm, sa, vn;
    const int rc = ewsFgnrZcsAuslesen(nullptr, &gm, &sa, &vn);
    if (rc != 0) return rc == -1 ? kEvFailed : RetEvent(rc);
    TraceZcs("cmpZcsImEws: ", gm, sa, vn);
    return GleicherSchluessel(gm, sa, vn) ? kEvZcsUnchanged : kEvZcsChanged;
}

RetEvent writeFa(int sg_nr) {
    const std::string name = sg_nr == kSgNrAlsz ? "ALSZ" : "";
    const std::string br = Baureihe();
    if (br.empty()) return kEvCoapiFailed;
    std::string fa;
    if (coapiGetAuftrag(&fa) != 0) return kEvCoapiFailed;
    convTrace("FA: ", fa.c_str(), "\n", 0);
    const int rc = coapiWriteAuftrag(br.c_str(), name.c_str(), fa.c_str());
    if (rc == 0) {
        convTrace("FaSchreiben (w): ", name.c_str(), " ok\n\n", 0);
        return kEvWritten;
    }
    const RetEvent e = SchreibFehler(rc, "coapiWriteAuftrag");
    if (e == kEvCoapiFailed) coapiCEMResetErrorList();
    return e;
}

int getFaStream() {
    std::string fa;
    if (const int rc = coapiGetAuftrag(&fa); rc != 0) return rc;
    if (fa.size() > kConvFaMax) return -1;
    S().faStream = fa;
    return 0;
}

RetEvent cmpFaMitSavFa() {
    const ConvState& s = S();
    return cmpFaStream(s.faStream, s.savFaStream) == 0 ? kEvFaSame : kEvFaChanged;
}
