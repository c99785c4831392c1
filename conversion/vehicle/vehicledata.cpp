// The VIN checks, the vehicle data read from the ECUs, the per-vehicle temp
// files and the km offset and service-interval steps.
#include "conversion/vehicle/vehicledata.h"

#include <strings.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "coding/base/direkt.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapipar.h"
#include "conversion/convevent.h"
#include "conversion/core/convhost.h"
#include "conversion/ecu/ecutable.h"
#include "conversion/ecu/sganspr.h"
#include "conversion/ecu/sgbdname.h"
#include "conversion/units/servicedata.h"
#include "conversion/vehicle/series.h"
#include "conversion/vmjobs/generator.h"
#include "conversion/vmjobs/vmergebnis.h"
#include "platform/path.h"

namespace {

const char kIkeVorlage[] = "iketmp_ZZ00000.dat";
const char kPlipVorlage[] = "plip_ZZ00000.dat";
const char kKmOffsetProgramm[] = "ikewroff.vm";
// The ECU type whose register word tells that the cluster answered a km program.
constexpr int kKmSgTyp = 21;

BrRolle Rolle() {
    return seriesRolle(convState().brCode);
}

std::string Dezimal(long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    return text;
}

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

std::string Klein(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

std::string GenVin() {
    std::string vin;
    gprogCmd(21, 0, 0, nullptr, &vin);
    return vin;
}

// Characters 11 to 17 of a full VIN (the short VIN); a shorter text whole.
std::string KurzFgNr(const std::string& vin) {
    return vin.size() > 10 ? vin.substr(10, kConvFgNrLen) : vin;
}

// The short VIN of the call: exactly 7 characters of 0-9 and A-Z.
bool GueltigeKurzFgNr(const std::string& vin) {
    if (vin.size() != kConvFgNrLen) return false;
    for (const char c : vin)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

// The temp files named after a series of a role: its name in lower case, then the suffix.
std::string SerienVorlage(BrRolle rolle, const char* suffix) {
    return Klein(seriesNameVonRolle(rolle)) + suffix;
}
std::string ZidVorlage() {
    return SerienVorlage(BrRolle::kLsz, "zid_ZZ00000.tmp");
}
std::string KmbVorlage() {
    return SerienVorlage(BrRolle::kBc1, "kmb_ZZ00000.tmp");
}

// The flag-clear half of AktSiaString and kmbTmpDatei: 3041 the file is
// there and readable, 2055 there is none, 3043 it could not be read.
RetEvent DateiDa(const char* vorlage) {
    std::string inhalt;
    switch (convTmpDateiLesen(vorlage, 1, &inhalt)) {
        case TmpLesen::kGelesen:
            return kEvTmpFileWritten;
        case TmpLesen::kKeine:
            return kEvFailed;
        case TmpLesen::kFehler:
            break;
    }
    return kEvNotOk;
}

// The coding-API event of a failed read: 2007, 2055, 2058 and 3014 as they
// are, 2001 for an ECU that did not answer, others 2057.
RetEvent LeseEreignis(int rc, const char* call) {
    const RetEvent e = coapiFehlerEreignis(rc, call, "");
    const bool kept = e == kEvNoAnswer || e == kEvDataRejected || e == kEvFailed || e == kEvRuntimeFailed ||
                      e == kEvEcuDisabled;
    return kept ? e : kEvCoapiFailed;
}

bool Platzhalter(const ConvState& s) {
    return strcasecmp(s.gm.c_str(), "FFFFFFFFP") == 0 && strcasecmp(s.sa.c_str(), "FFFFFFFFFFFFFFFFE") == 0 &&
           strcasecmp(s.vn.c_str(), "FFFFFFFFFFF") == 0;
}

RetEvent NichtBeantwortet() {
    ConvState& s = convState();
    if (Rolle() == BrRolle::kKmbZcs) s.kmbOhneAntwort = 1;
    return kEvIdentUnread;
}

// The order of an order-based vehicle from the cluster, else from the light
// switch centre (with its VIN), made current in the coding API.
RetEvent AuftragUebernehmen(const std::string& br) {
    ConvState& s = convState();
    s.isFa = 1;
    std::string fa;
    bool von_lsz = false;
    if (coapiReadAuftrag(br.c_str(), "AKMB", &fa) != 0) {
        coapiCEMResetErrorList();
        convTrace("KMB: Error: coapiReadAuftrag: ", "", "\n", 0);
        std::string vin;
        if (coapiReadFgNr(&vin, br.c_str(), "ALSZ") == 0) {
            convTrace("LSZ: coapiReadFgNr: ", vin.c_str(), "\n", 0);
            s.fgNr = KurzFgNr(vin);
            gprogCmd(11, 0, 0, s.fgNr.c_str(), nullptr);
        } else {
            coapiCEMResetErrorList();
            convTrace("LSZ: Error: coapiReadFgNr: ", "", "\n", 0);
        }
        if (coapiReadAuftrag(br.c_str(), "ALSZ", &fa) != 0) {
            convTrace("LSZ: Error: coapiReadAuftrag: ", "", "\n", 0);
            return kEvFaRejected;
        }
        convTrace("LSZ: coapiReadAuftrag: ", fa.c_str(), "\n", 0);
        von_lsz = true;
    } else {
        convTrace("KMB: coapiReadAuftrag: ", fa.c_str(), "\n", 0);
    }
    s.savFaStream = fa;
    if (coapiSetAuftrag(fa.c_str()) != 0) {
        convTrace("coapiSetAuftrag: ", "NOK", "\n", 0);
        return kEvFaRejected;
    }
    convTrace("coapiSetAuftrag: ", "OK", "\n", 0);
    if (s.menu == 5) convTrace("SetSavFaStream: ", "OK", "\n", 0);
    if (coapiGetAswFromAuftrag() != 0) {
        convTrace("coapiGetAswFromAuftrag: ", "NOK", "\n", 0);
        return kEvFaRejected;
    }
    return s.menu == 5 && von_lsz ? kEvFaTakenFromLsz : kEvFaTaken;
}

// The ZCS parts handed to the generator with progbld's checks.
RetEvent ZcsUebernehmen() {
    ConvState& s = convState();
    const struct {
        int cmd;
        const std::string& teil;
    } teile[] = {{12, s.gm}, {13, s.sa}, {14, s.vn}};
    for (const auto& t : teile)
        if (gprogCmd(t.cmd, 0, 0, t.teil.c_str(), nullptr) != 0) s.abgelehnt = true;
    return s.abgelehnt ? kEvDataRejected : kEvZcsTaken;
}

// VIN and ZCS or order from the cluster through the coding API.
RetEvent ZcsFgNrCoapi() {
    ConvState& s = convState();
    const bool kmb_zcs = Rolle() == BrRolle::kKmbZcs;
    const std::string br = getBrName();
    std::string sg;
    getKmbSgName(&sg);
    if (kmb_zcs) {
        std::string ci;
        if (coapiReadCodierIndexFromSg(br.c_str(), sg.c_str(), &ci, nullptr, nullptr, nullptr, 0) == 0) {
            s.kmbcCiGelesen = 1;
            convTrace("Codierindex KMBC: ", ci.c_str(), "\n", 0);
        }
        coapiCEMResetErrorList();
    }
    std::string vin;
    int rc = coapiReadFgNr(&vin, br.c_str(), sg.c_str());
    convTrace("coapiReadFgNr: ", Dezimal(rc).c_str(), "\n", 0);
    if (rc == 1085) {
        s.fgNr = kConvFgNrLeer;
        s.abgelehnt = true;
        gprogCmd(11, 0, 0, s.fgNr.c_str(), nullptr);
        coapiCEMResetErrorList();
        convTrace("Set FgNr: ", s.fgNr.c_str(), "\n", 0);
    } else if (rc != 0) {
        s.abgelehnt = true;
        const RetEvent e = LeseEreignis(rc, "coapiReadFgNr: ");
        return e == kEvNoAnswer || e == kEvEcuSilent ? NichtBeantwortet() : e;
    } else {
        if (kmb_zcs) s.kmbcCiGelesen = 1;
        s.fgNr = KurzFgNr(vin);
        gprogCmd(11, 0, 0, s.fgNr.c_str(), nullptr);
    }
    rc = coapiReadZcs(&s.gm, &s.sa, &s.vn, br.c_str(), sg.c_str());
    if (rc != 0) {
        s.abgelehnt = true;
        const RetEvent e = LeseEreignis(rc, "coapiReadZcs: ");
        coapiCEMResetErrorList();
        return e == kEvNoAnswer ? NichtBeantwortet() : e;
    }
    convTrace("coapiReadZcs: \n", s.gm.c_str(), "\n", 0);
    convTrace(s.sa.c_str(), s.vn.c_str(), "", 1);
    bool fa = false;
    if (Rolle() == BrRolle::kLsz) {
        std::string order;
        fa = Platzhalter(s);
        if (!fa && coapiReadAuftrag(br.c_str(), "ALSZ", &order) == 0) {
            convTrace("Fa-Fzg: FA nur im LSZ", "", "\n", 0);
            fa = true;
        } else if (!fa) {
            coapiCEMResetErrorList();
        }
    }
    return fa ? AuftragUebernehmen(br) : ZcsUebernehmen();
}

// VIN and ZCS decoded from the run of a VM program.
RetEvent ZcsFgNrVm(int sg_typ) {
    ConvState& s = convState();
    int pos, rc;
    if (sg_typ == 12) {
        pos = sgTabPosVonTyp(11);
        rc = gprogCmd(9, 3, 0, nullptr, nullptr);
    } else {
        pos = sgTabPosVonTyp(sg_typ);
        rc = gprogCmd(23, int16_t(pos), 2, nullptr, nullptr);
    }
    if (rc != 0) {
        printGenFehler(gprogCmd(3, 0, 0, nullptr, nullptr), rc);
        return kEvFailed;
    }
    if (pruefeVmErg(pos, 0) != 1) return NichtBeantwortet();
    if (vmergCmd(6, s.brCode) != 0) s.abgelehnt = true;
    s.vmErgWort = vmergCmd(8, 0);
    const GenState& g = genState();
    s.gm = g.gm;
    s.sa = g.sa;
    s.vn = g.vn;
    s.fgNr = g.vin;
    return s.abgelehnt ? kEvDataRejected : kEvZcsTaken;
}

bool CoapiSerie(BrRolle r) {
    return r == BrRolle::kLsz || r == BrRolle::kLcm2 || r == BrRolle::kLcm3 || r == BrRolle::kBc1;
}

// "%s%06s": the prefix, then six characters of text from its 2nd character
// on, a shorter piece padded with '0' on the left.
std::string Gwsz6(const char* prefix, const std::string& text) {
    std::string teil = text.size() > 1 ? text.substr(1, 6) : "";
    return prefix + std::string(6 - teil.size(), '0') + teil;
}

// The VIN and distance of the modules the coding API reaches.
RetEvent FgNrGwszCoapi(BrRolle r, std::string* km, std::string* mi) {
    ConvState& s = convState();
    const char* modul = r == BrRolle::kLsz ? (s.isFa ? "ALSZ" : "LSZ") : r == BrRolle::kBc1 ? "BC1" : "LCM";
    const std::string label = r == BrRolle::kLsz ? "LSZ" : r == BrRolle::kBc1 ? "BC1" : "LCM";
    const std::string br = getBrName();
    std::string vin;
    const int rc = coapiReadFgNr(&vin, br.c_str(), modul);
    if (rc == 1085) {
        s.modulFgNr = kConvFgNrLeer;
        coapiCEMResetErrorList();
        convTrace("COAPI_FG_KEY_ERROR", "", "\n", 0);
    } else if (rc != 0) {
        const RetEvent e = LeseEreignis(rc, "coapiReadFgNr: ");
        return e == kEvNoAnswer || e == kEvEcuError ? kEvVinUnconfirmed : e;
    } else {
        s.modulFgNr = KurzFgNr(vin);
        convTrace((label + "-FgNr: ").c_str(), s.modulFgNr.c_str(), "\n", 0);
    }
    std::string sgbd;
    getSgbdName(modul, br.c_str(), &sgbd);
    const int erg = r == BrRolle::kBc1 ? readSiaData(sgbd.c_str(), &s.gwsz1, &s.gwsz2)
                                       : siaLesen(sgbd.c_str(), &s.gwsz1, &s.gwsz2);
    *km = s.gwsz1;
    *mi = s.gwsz2;
    if (erg < 0) return kEvVinUnconfirmed;
    convTrace((label + "-GWSZ: ").c_str(), s.gwsz1.c_str(), "\n", 0);
    convTrace((label + "-GWSZ: ").c_str(), s.gwsz2.c_str(), "\n", 0);
    return kEvVinRead;
}

// The VIN and distance of the light module's cluster read by VM job 8.
RetEvent FgNrGwszVm(BrRolle r, std::string* km, std::string* mi) {
    ConvState& s = convState();
    const int typ = s.sgVariante ? (r == BrRolle::kLcm1 ? 33 : 35) : 24;
    const int pos = sgTabPosVonTyp(typ);
    const int rc = gprogCmd(23, int16_t(pos), 8, nullptr, nullptr);
    if (rc != 0) {
        printGenFehler(gprogCmd(3, 0, 0, nullptr, nullptr), rc);
        return kEvFailed;
    }
    if (pruefeVmErg(pos, 0) != 1) return kEvVinUnconfirmed;
    vmergCmd(5, 26);
    const VmErgebnis& e = vmErgebnis();
    s.modulFgNr = gprogCmd(10, 0, 0, e.vin.c_str(), nullptr) == 0 ? e.vin : kConvFgNrLeer;
    s.gwsz1 = e.kmText;
    s.gwsz2 = e.miText;
    convTrace("LM/LCM-FgNr: ", s.modulFgNr.c_str(), "\n", 0);
    convTrace("LM/LCM-GWSZ: ", s.gwsz1.c_str(), "\n", 0);
    convTrace("LM/LCM-GWSZ: ", s.gwsz2.c_str(), "\n", 0);
    *km = Gwsz6("KMW", s.gwsz1);
    *mi = Gwsz6("MIW", s.gwsz2);
    return kEvVinRead;
}

// The program made from the template, kmOffset in the third line, into
// *programm; false when the template is too short or its read fails.
bool KopiereKmVorlage(FILE* vorlage, std::string* programm) {
    const std::string offset = Hex2(convState().kmOffset);
    std::string zeile;
    int nr = 0;
    for (int c = 0; c != EOF;) {
        c = std::fgetc(vorlage);
        if (c != EOF) zeile += char(c);
        if (c != '\n' && c != EOF) continue;
        if (zeile.empty()) break;
        if (++nr == 3) {
            const size_t text = zeile.find_first_of("\r\n");
            if ((text == std::string::npos ? zeile.size() : text) < 18) return false;
            zeile.replace(16, 2, offset);
        }
        programm->append(zeile);
        zeile.clear();
    }
    return !std::ferror(vorlage);  // a read cut short is no template that ends there
}

}  // namespace

void setEwsStatus(int16_t status) {
    convState().ewsStatus = status;
}

int16_t getEwsStatus() {
    return convState().ewsStatus;
}

// --- VIN comparisons ---------------------------------------------------------------

RetEvent cmpFgNrModul() {
    ConvState& s = convState();
    s.fgNr = GenVin();
    if (s.modulFgNr == kConvFgNrLeer) return kEvVinPlaceholder;
    return s.modulFgNr == s.fgNr ? kEvModuleVinSame : kEvModuleVinOther;
}

RetEvent tstFgNrGesetzt() {
    return GenVin() == kConvFgNrLeer ? kEvVinPlaceholder : kEvVinSet;
}

RetEvent cmpFgNrGemerkt() {
    ConvState& s = convState();
    s.fgNr = GenVin();
    if (s.refFgNr == s.fgNr) return kEvKeptVinSame;
    return s.refFgNr == kConvFgNrLeer ? kEvVinPlaceholder : kEvKeptVinOther;
}

void TmpFgNr(std::string* fg_nr) {
    *fg_nr = GenVin();
    convTrace("TmpFgNr: ", "", "\n", 0);
    convTrace("FgNrStr: ", fg_nr->c_str(), "\n", 0);
}

// --- Temp files ------------------------------------------------------------------------

int convTmpDatei(const char* vorlage, std::string* pfad) {
    pfad->clear();
    std::string vin;
    convHost().trelGetShortFgNr(&vin);
    if (!GueltigeKurzFgNr(vin)) return -1;
    if (convHost().trelTmpFileName(vorlage, pfad) != 0 || pfad->empty()) return pfad->clear(), -1;
    return 0;
}

bool convTmpDateiSchreiben(const char* vorlage, std::initializer_list<std::string> teile) {
    std::string pfad;
    if (convTmpDatei(vorlage, &pfad) != 0) return false;
    std::string inhalt;
    for (const std::string& t : teile)
        inhalt += t;
    // Written beside and renamed into place: a write that fails (a full disk)
    // leaves no part of a file that a later run could take for the vehicle's
    // data, and the file saved before stays until the new one is whole. It may
    // hold the only copy of the old unit's data (a repeated read once the old
    // unit is out). What a write of the file killed before its rename left
    // beside it goes first, so a repeated run leaves none.
    platform::PathRemoveAtomicLeftovers(pfad);
    return platform::PathWriteFileAtomic(pfad, inhalt) == 0;
}

TmpLesen convTmpDateiLesen(const char* vorlage, size_t max, std::string* inhalt) {
    inhalt->clear();
    std::string pfad;
    if (convTmpDatei(vorlage, &pfad) != 0) return TmpLesen::kKeine;
    // Read whole (a saved file that may not be written still holds the
    // vehicle's data); a read that fails is an error, never a shorter file.
    if (platform::PathReadFile(pfad, inhalt) != 0) {
        if (errno == ENOENT) return TmpLesen::kKeine;
        convTrace("READ_FILE-ERROR: ", pfad.c_str(), "\n", 0);
        return TmpLesen::kFehler;
    }
    if (inhalt->size() > max) inhalt->resize(max);
    return TmpLesen::kGelesen;
}

bool convTmpDateiLoeschen(const char* vorlage, std::string* bleibt) {
    std::string pfad;
    if (convTmpDatei(vorlage, &pfad) == 0 && (platform::PathRemove(pfad) == 0 || errno == ENOENT)) return true;
    if (bleibt) *bleibt = pfad.empty() ? vorlage : pfad;
    convTrace("DELETE_FILE-ERROR: ", pfad.empty() ? vorlage : pfad.c_str(), "\n", 0);
    return false;
}

RetEvent writeZidTmpFile(const char* zid) {
    if (zid == nullptr || strnlen(zid, 4) != 4) return kEvFailed;
    return convTmpDateiSchreiben(ZidVorlage().c_str(), {std::string(zid, 4)}) ? kEvTmpFileWritten : kEvFailed;
}

RetEvent readZidTmpFile(std::string* zid) {
    std::string inhalt;
    const TmpLesen gelesen = convTmpDateiLesen(ZidVorlage().c_str(), 15, &inhalt);
    if (gelesen == TmpLesen::kFehler) return kEvNotOk;
    if (gelesen != TmpLesen::kGelesen || inhalt.size() != 4) return kEvFailed;
    char feld[5] = "";
    if (std::sscanf(inhalt.c_str(), "%4s", feld) != 1) return kEvFailed;
    *zid = feld;
    return kEvTmpFileWritten;
}

RetEvent removePlipFile() {
    if (!convTmpDateiLoeschen(kPlipVorlage)) {
        convTrace("removePlipFile: ", "DELETE_FILE-ERROR", "\n", 0);
        return kEvNotOk;
    }
    convTrace("removePlipFile: ", "PLIP File geloescht:", "\n", 0);
    return kEvOk;
}

RetEvent AktSiaString(int lesen) {
    if (!lesen) return DateiDa(kIkeVorlage);
    ConvState& s = convState();
    std::string inhalt;
    if (convTmpDateiLesen(kIkeVorlage, 15, &inhalt) != TmpLesen::kGelesen || inhalt.size() != 15) return kEvFailed;
    char vin[8] = "", art[5] = "";
    unsigned offset = 0;
    if (std::sscanf(inhalt.c_str(), "%7s %2x %4s", vin, &offset, art) != 3) return kEvFailed;
    s.kmOffset = uint8_t(offset);
    s.siaString = art;
    convTrace("AktSiaString: ", art, "\n", 0);
    return s.fgNr == vin ? kEvTmpFileSame : kEvVinUnconfirmed;
}

RetEvent kmbTmpDatei(int lesen) {
    const std::string vorlage = KmbVorlage();
    if (!lesen) return DateiDa(vorlage.c_str());
    std::string inhalt;
    if (convTmpDateiLesen(vorlage.c_str(), 15, &inhalt) != TmpLesen::kGelesen || inhalt.size() != kConvFgNrLen)
        return kEvFailed;
    char vin[8] = "";
    if (std::sscanf(inhalt.c_str(), "%7s", vin) != 1) return kEvFailed;
    return convState().fgNr == vin ? kEvTmpFileSame : kEvVinUnconfirmed;
}

RetEvent writeIkeTmpFile() {
    ConvState& s = convState();
    if (s.fgNr.size() != kConvFgNrLen) return kEvFailed;
    if (Rolle() == BrRolle::kLsz) s.siaString = "0000";
    const std::string rest = " " + Hex2(s.kmOffset) + " " + s.siaString + " ";
    return convTmpDateiSchreiben(kIkeVorlage, {s.fgNr, rest}) ? kEvTmpFileWritten : kEvFailed;
}

RetEvent writeKmbTmpFile() {
    const ConvState& s = convState();
    if (s.fgNr.size() != kConvFgNrLen) return kEvFailed;
    return convTmpDateiSchreiben(KmbVorlage().c_str(), {s.fgNr}) ? kEvTmpFileWritten : kEvFailed;
}

// --- Km offset and service interval ------------------------------------------------------

RetEvent AktKmOffset() {
    ConvState& s = convState();
    const BrRolle r = Rolle();
    if (r == BrRolle::kLsz) return sgbdReadKmOffset(&s.kmOffset);
    if (r == BrRolle::kLcm3 || r == BrRolle::kBc1) return kEvFailed;
    const int rc = gprogCmd(9, r == BrRolle::kLm ? 120 : 121, 0, nullptr, nullptr);
    if (rc != 0) {
        printGenFehler(gprogCmd(3, 0, 0, nullptr, nullptr), rc);
        return kEvFailed;
    }
    const bool beantwortet = pruefeVmErg(sgTabPosVonTyp(kKmSgTyp), 1) == 1;
    if (beantwortet) s.kmOffset = uint8_t(vmergCmd(4, 0));
    convTrace("Read Km-Offset by VMP: ", Hex2(s.kmOffset).c_str(), "\n", 0);
    convTrace("AktKmOffset: ", Hex2(s.kmOffset).c_str(), "\n", 0);
    return beantwortet ? kEvDone : kEvNoAnswer;
}

RetEvent prepKmOffsetVm() {
    if (Rolle() == BrRolle::kLsz) return kEvOk;
    const std::string programm = dasWritePath(kKmOffsetProgramm);
    platform::PathRemove(programm);
    platform::PathRemoveAtomicLeftovers(programm);  // of a run killed while writing it
    const SeriesRow* row = seriesFind(convState().brCode);
    FILE* vorlage =
        row && !row->kmSchreibVorlage.empty() ? das_fopen(row->kmSchreibVorlage.c_str(), "r") : nullptr;
    if (!vorlage) {
        printGenFehler(32, 200);
        return kEvNotOk;
    }
    // Made whole in memory and put in place whole: a run cut off while
    // writing leaves no cut program for a later run to pick up.
    std::string text;
    bool ok = KopiereKmVorlage(vorlage, &text);
    std::fclose(vorlage);
    ok = ok && platform::PathWriteFileAtomic(programm, text) == 0;
    if (!ok) {
        // No half-made program stays for a later run to pick up.
        platform::PathRemove(programm);
        printGenFehler(32, 201);
        return kEvNotOk;
    }
    return kEvOk;
}

RetEvent writeKmOffset() {
    const ConvState& s = convState();
    if (Rolle() == BrRolle::kLsz) return sgbdWriteKmOffset(s.kmOffset);
    const int rc = gprogCmd(31, 122, 0, nullptr, nullptr);
    RetEvent e = kEvFailed;
    if (rc != 0) {
        printGenFehler(gprogCmd(3, 0, 0, nullptr, nullptr), rc);
    } else if (pruefeVmErg(sgTabPosVonTyp(kKmSgTyp), 3) == 1) {
        convTrace("Write Km-Offset by VMP: ", "ok", "\n", 0);
        e = kEvDone;
    } else {
        e = kEvNoAnswer;
    }
    // The saved km offset is the only copy once the old cluster is out: it
    // stays until the whole write half has finished (removeKmbTmpFiles).
    return e;
}

RetEvent readBkSiaTyp() {
    ConvState& s = convState();
    s.siaString = "0000";
    return sgbdReadSiaArt(&s.siaString);
}

RetEvent writeBkSiaTyp() {
    return sgbdWriteSiaArt(convState().siaString.c_str());
}

RetEvent OilChngIntrvl() {
    if (Rolle() != BrRolle::kBc1) return kEvFailed;
    std::string sg;
    getKmbSgName(&sg);
    SgeNames sget;
    if (coapiGetSgetData(sg.c_str(), &sget) != 0) return kEvFailed;
    coapiDeleteAllCabdPar();
    const int rc = coapiRunCabd("SIA_DATEN_SCHREIBEN", sget.cabd.c_str(), 0);
    if (rc != 0)
        return coapiFehlerEreignis(rc, "SIA_DATEN_SCHREIBEN: ", "") == kEvRuntimeFailed ? kEvFailed
                                                                                        : kEvNoAnswer;
    convTrace("Write Oil Change Interval: ", "", "\n", 0);
    convTrace("OilChngIntrvl: ", "OK", "\n", 0);
    return kEvDone;
}

RetEvent removeKmbTmpFiles(std::string* bleibt) {
    const BrRolle r = Rolle();
    bool weg = true;
    if (r == BrRolle::kBc1)
        weg = convTmpDateiLoeschen(KmbVorlage().c_str(), bleibt);
    else if (r != BrRolle::kLsz)
        weg = convTmpDateiLoeschen(kIkeVorlage, bleibt);
    return weg ? kEvOk : kEvNotOk;
}

// --- Vehicle data read from the ECUs ---------------------------------------------------------

RetEvent readZcsFgNr(int sg_typ) {
    ConvState& s = convState();
    s.abgelehnt = false;
    convTrace("ZCS lesen", "", "\n", 0);
    if (seriesFind(s.brCode) && convSetzeBaureihe() != 0) return kEvCoapiFailed;
    const BrRolle r = Rolle();
    const bool kmb_coapi = r == BrRolle::kKmbZcs && (sg_typ == 52 || (sg_typ == 11 && s.kmbcCiGelesen));
    return CoapiSerie(r) || kmb_coapi ? ZcsFgNrCoapi() : ZcsFgNrVm(sg_typ);
}

RetEvent readFgNrGwsz(std::string* km, std::string* mi) {
    const BrRolle r = Rolle();
    return CoapiSerie(r) ? FgNrGwszCoapi(r, km, mi) : FgNrGwszVm(r, km, mi);
}
