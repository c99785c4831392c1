// Addressing and identification of the active ECU or an ECU of a given type:
// the identification VM job and the evaluation of its result, the variant
// checks, the identification through the coding API and the identification
// slots of the generator interface.
#include "conversion/ecu/sganspr.h"

#include <cctype>
#include <cstdio>
#include <iterator>
#include <string>

#include "coding/cdh/cdh.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "conversion/convevent.h"
#include "conversion/ecu/ecutable.h"
#include "conversion/vehicle/series.h"
#include "conversion/vehicle/zcskey.h"
#include "conversion/vmjobs/generator.h"
#include "conversion/vmjobs/vmergebnis.h"

namespace {

// Job number handed to command 23 together with the table position.
constexpr int kIdentJob = 1;
constexpr int kStatusGelaufen = 3;
// The fixed identification program of the special retrofit case.
constexpr int kVariantenProgramm = 6;

const char kNichtGesetzt[] = "NOT_SET";
// The kind names of the identification codes 0 to 5.
const char* const kIdentArten[] = {"$IDHWNR", "$IDSWNR", "$IDVNNR", "$IDGPNR", "$IDPNNR", "$IDCDNR"};
// Kind code of an unused value; leseIdentWerte skips it instead of rejecting it as out of range.
constexpr int kIdentUnbenutzt = 255;

BrRolle Rolle() {
    return seriesRolle(convState().brCode);
}

int Status() {
    return vmergCmd(1, 0);
}
int RegWort(int tab_pos) {
    // The cast keeps the word between 0 and 65535. A negative command result such as -1 becomes
    // 65535, which is neither the answer 1 nor a code regZuEreignis lists.
    return uint16_t(vmergCmd(3, int16_t(tab_pos)));
}
int DatenByte(int i) {
    return uint8_t(vmergCmd(4, int16_t(i)));
}

// The case text when the ECU of the designation is identified through the
// coding API, else null.
const char* CoapiFall(int sg_bez) {
    const ConvState& s = convState();
    const BrRolle r = Rolle();
    const bool aktiv = sg_bez == kSgBezAktiv;
    const bool lm_lcm_lsz = r == BrRolle::kLm || r == BrRolle::kLcm1 || r == BrRolle::kLsz;
    const int m = s.sgMenNr;
    if (aktiv && (m >= 60 || m == 26) && lm_lcm_lsz) return "Fall LM/LCM/LSZ MenNr";
    if (aktiv && r == BrRolle::kLcm1 && m == 54) return "Fall LCM MenNr 54";
    if (aktiv && r == BrRolle::kLsz && (m == 36 || m == 50)) return "Fall LSZ MenNr 36/50";
    if (aktiv && s.menu == 4 && (r == BrRolle::kLsz || r == BrRolle::kLcm1) && m == 28)
        return "Fall Nachruestung MenNr 28";
    if (r == BrRolle::kLcm2 || r == BrRolle::kLcm3 || r == BrRolle::kBc1) return "Fall Baureihe";
    if (aktiv && r == BrRolle::kKmbZcs && m >= 80) return "Fall KMB-ZCS MenNr";
    if (aktiv && s.mk60 && m == 50) return "Fall MK60";
    return nullptr;
}

// Runs the identification for the designation; 0 and the row's position, or
// the run's failure (the combined message printed).
int IdentLauf(int sg_bez, int* pos) {
    const ConvState& s = convState();
    int rc;
    // The special case switches to the ECU table of the cluster-ZCS vehicle type before running
    // its fixed program. The table is not switched back here, and pruefeSgVariante later looks up
    // its rows in the current one.
    if (istVariantenNachruestung(sg_bez)) {
        gprogCmd(7, seriesKmbZcsTyp(), 0, nullptr, nullptr);
        rc = gprogCmd(9, kVariantenProgramm, 0, nullptr, nullptr);
        *pos = s.sgTabPos;
    } else {
        *pos = sg_bez == kSgBezAktiv ? s.sgTabPos : sgTabPosVonTyp(sg_bez);
        rc = gprogCmd(23, int16_t(*pos), kIdentJob, nullptr, nullptr);
    }
    if (rc != 0) printGenFehler(gprogCmd(3, 0, 0, nullptr, nullptr), rc);
    return rc;
}

RetEvent Beantwortet(int sg_bez, int pos) {
    ConvState& s = convState();
    const BrRolle r = Rolle();
    const bool aktiv = sg_bez == kSgBezAktiv;
    // The word of the row itself is tested again because pruefeVmErg also accepts an answer of the
    // dummy row, which must not set navParam.
    if (r == BrRolle::kLm && s.sgTyp != 36 && s.sgTyp != 37 && RegWort(pos) == 1) s.navParam = 5;
    // For this retrofit item an answer of the type 10 ECU is reported as no answer.
    if (r == BrRolle::kKmbZcs && aktiv && s.sgTyp == 10 && s.menu == 4 && s.menuItem == 4) return kEvNoAnswer;
    if (istVariantenNachruestung(sg_bez)) return pruefeSgVariante();
    if (s.sgTyp == 43) {
        const int b6 = DatenByte(6), b7 = DatenByte(7);
        // The bounds are exclusive: with byte 7 at 150, byte 6 must be at least 37, and with 151
        // at most 23. The flag is only set here, never cleared.
        if ((b7 == 150 && b6 > 36) || (b7 == 151 && b6 < 24)) s.identVariante = 1;
    }
    if (r == BrRolle::kLcm1)
        convTrace("sg_anspr: IHKA-Variante ", aktiv && (s.sgTyp == 10 || s.sgTyp == 20) ? "TRUE" : "FALSE",
                  "\n", 0);
    return kEvDone;
}

// The checks run from the combinations that end in failure to those where another row of the same
// run may have answered instead; what is left counts as no answer.
RetEvent NichtBeantwortet(int sg_bez) {
    ConvState& s = convState();
    const BrRolle r = Rolle();
    const bool aktiv = sg_bez == kSgBezAktiv;
    const bool zcs = r == BrRolle::kKmbZcs;
    if ((zcs && aktiv && ((s.sgTyp == 8 && (s.menu == 1 || s.auswahlEreignis == 2104)) || s.sgTyp == 16)) ||
        (r == BrRolle::kLcm1 && aktiv && (s.sgTyp == 10 || s.sgTyp == 20)))
        return kEvFailed;
    if (zcs && aktiv && s.sgTyp == 9) return pruefeSg115();
    if (zcs && aktiv && s.sgTyp == 10 && (s.menu == 1 || (s.menu == 4 && s.menuItem == 4)))
        return pruefeSg130();
    if (istVariantenNachruestung(sg_bez)) return pruefeSgVariante();
    // Remembered for sg_anspr, which in menu 1 then returns no answer for designation 11 without
    // another run, as long as kmbcCiGelesen is not set.
    if (zcs && sg_bez == 11) s.kmbOhneAntwort = 1;
    return kEvNoAnswer;
}

// Makes the row of the ECU number active when it answered (by the mode).
RetEvent PruefeSgNr(int sg_nr, int mode, int16_t sg_typ) {
    ConvState& s = convState();
    const int pos = sgTabPosVonNr(sg_nr);
    if (pruefeVmErg(pos, mode) != 1) return kEvNoAnswer;
    s.sgTyp = sg_typ;
    s.sgTabPos = int16_t(pos);
    return kEvDone;
}

// Stricter than pruefeVmErg: an answer of the dummy row does not stand in for the row asked for.
bool Beantwortet3(int pos) {
    return Status() == kStatusGelaufen && RegWort(pos) == 1;
}

// A text of the coding API's identification read as hexadecimal, whole; a
// text that does not read so counts as absent.
bool HexWert(const std::string& text, unsigned max, uint16_t* wert) {
    // At most four digits keep the value within 16 bits. "1F" gives 1 * 16 + 15 = 31, while "100"
    // is 256 and fails against a limit of 0xFF. On failure wert stays untouched.
    if (text.empty() || text.size() > 4) return false;
    unsigned v = 0;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        v = v * 16 +
            unsigned(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10);
    }
    if (v > max) return false;
    *wert = uint16_t(v);
    return true;
}

// The ECU menu number of the designation and the fitted name there (the
// cluster's or "EWS" for their numbers): 0, or -1 when none is known.
int SgName(int sg_bez, std::string* name) {
    ConvState& s = convState();
    int men_nr = 10;
    if (sg_bez == kSgBezAktiv) {
        men_nr = s.sgMenNr;
    } else if (sg_bez == 29) {
        men_nr = 16;
    } else {
        // The fitted names are evaluated afresh for this branch, which looks up the cluster under
        // menu number 10.
        leseSgListe();
    }
    if (getAktSgName(men_nr, name) != 0) {
        convTrace("SgAnsprechen: AktSgName ", "", "\n", 0);
        if (men_nr == 10) {
            getKmbSgName(name);
        } else if (men_nr == 16) {
            *name = "EWS";
        } else {
            // Only 10 and 16 have a substitute name. An active ECU with menu number 30 and no
            // fitted name ends here, and SgAnsprechen reports failure.
            return -1;
        }
    }
    convTrace("SgAnsprechen: AktSgName ", name->c_str(), "\n", 0);
    // The result is the menu number itself, which SgAnsprechen compares with 64 and 65.
    return men_nr;
}

// Derives the coding data of the ECU first (ECU menu numbers 64 and 65): 0
// or the failing call's code.
int LeiteCodierdatenAb(const std::string& br, const std::string& name) {
    int rc;
    if (convState().isFa) {
        rc = coapiGetAswFromAuftrag();
    } else {
        std::string gm, sa, vn;
        getZcs(&gm, &sa, &vn);
        // The derivation needs all three parts of the key; one empty part ends it before the
        // coding API is called.
        if (gm.empty() || sa.empty() || vn.empty()) return -1;
        rc = coapiGetAswFromZcs(gm.c_str(), sa.c_str(), vn.c_str());
    }
    if (rc != 0) return rc;
    coapiClearCILesenErfolgt();
    SgeNames sget;
    // The chain stops at the first failing call with its code in rc. The last call fills sget,
    // from which the CBD name is built before the final derivation.
    if ((rc = coapiGetAswFromSgvt(name.c_str())) != 0 || (rc = coapiReadSget(br.c_str(), nullptr)) != 0 ||
        (rc = coapiGetSgetData(name.c_str(), &sget)) != 0)
        return rc;
    CDHSetCbdName((sget.sgname + "." + sget.cbd).c_str());
    return coapiGetFswPswFromAsw(br.c_str());
}

// Stores the first identification the texts hold; false when none does.
bool NimmIdent(const std::string& ci, const std::string& hw, const std::string& sw, const std::string& vn) {
    uint16_t a, b;
    // Hardware and software number count only as a pair. If one is missing or unreadable, the
    // version is tried, then the coding index, whose limit of 0xFF matches the 8-bit field it is
    // stored in.
    if (HexWert(hw, 0xFFFF, &a) && HexWert(sw, 0xFFFF, &b)) {
        convTrace("HardwareNummer: ", hw.c_str(), "\n", 0);
        convTrace("SoftwareNummer: ", sw.c_str(), "\n", 0);
        setIdentHwSw(a, b);
        return true;
    }
    if (HexWert(vn, 0xFFFF, &a)) {
        convTrace("Versionsnummer: ", vn.c_str(), "\n", 0);
        setIdentVersion(a);
        return true;
    }
    if (HexWert(ci, 0xFF, &a)) {
        convTrace("Codierindex: ", ci.c_str(), "\n", 0);
        convState().codierIndex = uint8_t(a);
        setIdentCi(a);
        return true;
    }
    return false;
}

}  // namespace

// IdentLauf and the evaluation after it each ask this again, so menu, item and selection event
// must not change between the run and its evaluation.
bool istVariantenNachruestung(int sg_bez) {
    const ConvState& s = convState();
    return s.menu == 4 && sg_bez == 7 && s.menuItem == 1 && s.auswahlEreignis == 2102;
}

int pruefeVmErg(int tab_pos, int mode) {
    const int dummy_pos = sgTabPosVonNr(kSgNrDummy);
    const int wort = RegWort(tab_pos);
    // A table without the dummy row counts as a dummy that did not answer.
    const int dummy = dummy_pos >= 0 ? RegWort(dummy_pos) : 0;
    if (Status() == kStatusGelaufen && (wort == 1 || dummy == 1)) return 1;
    // Mode 3 turns the word into an event; with any other mode the caller gets the raw word.
    return mode == 3 ? int(regZuEreignis(wort)) : wort;
}

RetEvent regZuEreignis(int wort) {
    // The words are compared whole and not bit by bit, so a combination such as 260 (256 + 4)
    // falls to the default.
    switch (wort) {
        case 4:
        case 256:
            return kEvEcuSilent;
        case 64:
        case 128:
        case 16384:
            return kEvEcuUnsuitable;
        default:
            return kEvEcuError;
    }
}

void printGenFehler(int status, int code) {
    char text[64];
    // Negative codes show all eight digits: status 3 with code -2 prints as "03 FFFFFFFE (-2D)".
    std::snprintf(text, sizeof text, "%02X %04X (%dD)", unsigned(status), unsigned(code), code);
    std::printf("PROGBLD/PROGRUN-Return-Error: %s \n", text);
    std::fflush(stdout);
}

RetEvent pruefeSg130() {
    return PruefeSgNr(130, 2, 26);
}

RetEvent pruefeSg115() {
    return PruefeSgNr(115, 1, 30);
}

// The first two data bytes of the fixed program's result choose the variant. varNr keeps the
// chosen number even when neither the row nor the dummy row answered, and sgTabPos then stays at
// the dummy's position.
RetEvent pruefeSgVariante() {
    ConvState& s = convState();
    const int b0 = DatenByte(0), b1 = DatenByte(1);
    int sg_nr;
    if (b0 == 'E' && b1 == 4) {
        sg_nr = 18;
        s.varNr = 1;
    } else if (b0 == 0 && b1 == 4) {
        sg_nr = 111;
        s.varNr = 2;
    } else if (b0 == 0 && b1 == 3) {
        sg_nr = 111;
        s.varNr = 3;
    } else {
        return kEvNoAnswer;
    }
    s.sgTabPos = int16_t(sgTabPosVonNr(sg_nr));
    if (Beantwortet3(s.sgTabPos)) return kEvDone;
    s.sgTabPos = int16_t(sgTabPosVonNr(kSgNrDummy));
    return Beantwortet3(s.sgTabPos) ? kEvDone : kEvNoAnswer;
}

RetEvent sg_anspr(int sg_bez) {
    ConvState& s = convState();
    // Cleared at the start because only the coding API path sets it again; readSgIdent uses it to
    // tell which path ran last.
    s.identUebersprungen = 0;
    char text[64];
    std::snprintf(text, sizeof text, "MenNr:%d SgBez:%d\n", s.sgMenNr, sg_bez);
    convTrace("sg_anspr: ", text, "", 0);
    convTrace("sg_anspr: Baureihe ", getBrName().c_str(), "\n", 0);
    if (const char* fall = CoapiFall(sg_bez)) {
        convTrace("sg_anspr: ", fall, "\n", 0);
        return SgAnsprechen(sg_bez);
    }
    // Has to come before IdentLauf, since its purpose is to skip the run.
    if (Rolle() == BrRolle::kKmbZcs && sg_bez == 11 && s.menu == 1 && s.kmbOhneAntwort && !s.kmbcCiGelesen)
        return kEvNoAnswer;
    int pos = -1;
    if (IdentLauf(sg_bez, &pos) != 0) return kEvFailed;
    return pruefeVmErg(pos, 0) == 1 ? Beantwortet(sg_bez, pos) : NichtBeantwortet(sg_bez);
}

RetEvent SgAnsprechen(int sg_bez) {
    ConvState& s = convState();
    // From here on readSgIdent leaves the slots alone, as NimmIdent has filled them and no VM
    // result belongs to this identification.
    s.identUebersprungen = 1;
    if (s.menu == 4) leseSgListe();
    const std::string br = getBrName();
    std::string name;
    const int men_nr = SgName(sg_bez, &name);
    if (men_nr < 0) return kEvFailed;
    int rc = 0;
    if (men_nr == 64 || men_nr == 65) rc = LeiteCodierdatenAb(br, name);
    std::string hw, sw, vn;
    if (rc == 0)
        rc = coapiReadCodierIndexFromSg(br.c_str(), name.c_str(), &s.codierIndexText, &hw, &sw, &vn, 0);
    // Reading without an error is not enough: if none of the four texts yields a value, the ECU
    // counts as not answering.
    if (rc == 0 && NimmIdent(s.codierIndexText, hw, sw, vn)) return kEvDone;
    coapiCEMResetErrorList();
    convTrace("Fehler SgAnsprechen()", "", "\n", 0);
    return kEvNoAnswer;
}

RetEvent readSgIdent() {
    if (!convState().identUebersprungen) {
        const int rc = leseIdentWerte();
        if (rc != 0) {
            printGenFehler(0, rc);
            return kEvFailed;
        }
    }
    return kEvIdentRead;
}

void setIdentHwSw(uint16_t hw, uint16_t sw) {
    genState().ident = {GenIdent{kIdentArten[0], hw}, GenIdent{kIdentArten[1], sw}};
}

void setIdentVersion(uint16_t version) {
    genState().ident = {GenIdent{kIdentArten[2], version}, GenIdent{kNichtGesetzt, 0}};
}

void setIdentCi(uint16_t ci) {
    genState().ident = {GenIdent{kIdentArten[5], ci}, GenIdent{kNichtGesetzt, 0}};
}

void clearIdent() {
    genState().ident = {};
}

int leseIdentWerte() {
    auto& ident = genState().ident;
    // Emptied first, so a failed reading does not leave the values of an earlier ECU in place.
    ident = {};
    size_t gefuellt = 0;
    for (int i = 0; i < 3; ++i) {
        // Bytes 3 to 5 hold the kind codes of the values in bytes 0 to 2. With values 18, 52, 0
        // and codes 0, 1, 255 the slots become $IDHWNR 18 and $IDSWNR 52.
        const int code = DatenByte(3 + i);
        if (code == kIdentUnbenutzt) continue;
        if (code < 0 || code >= int(std::size(kIdentArten))) return -2;
        if (gefuellt == ident.size()) return -3;
        ident[gefuellt++] = {kIdentArten[code], uint16_t(DatenByte(i))};
    }
    if (gefuellt == 0) return -4;
    if (gefuellt == 1) ident[1] = {kNichtGesetzt, 0};
    // Two values of the same kind are rejected, but the slots keep them.
    return gefuellt == 2 && ident[0].art == ident[1].art ? -5 : 0;
}

int gir_gtci(uint8_t* ci) {
    const GenIdent& slot = genState().ident[0];
    // Only the first slot is examined, where setIdentCi puts the coding index. With any other kind
    // there, ci is not written.
    if (slot.art != kIdentArten[5]) return -1;
    *ci = uint8_t(slot.wert);
    char text[8];
    std::snprintf(text, sizeof text, "%02X", unsigned(*ci));
    convTrace("gir_gtci: ", text, "\n", 0);
    return 0;
}
