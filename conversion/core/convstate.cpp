// The conversion state, the entry of an action call, the conversion trace and
// the conversion of coding-API and runtime errors into events.
#include "conversion/core/convstate.h"

#include <cstdio>
#include <cstdlib>

#include "coding/base/coapieba.h"
#include "coding/base/direkt.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "conversion/convevent.h"
#include "conversion/core/convhost.h"
#include "conversion/ecu/ecutable.h"
#include "conversion/vehicle/series.h"
#include "conversion/vehicle/vehicledata.h"
#include "conversion/vehicle/zcskey.h"
#include "conversion/vmjobs/generator.h"
#include "platform/envtable.h"
#include "platform/path.h"

const char kConvFgNrLeer[] = "ZZ00000";

namespace {

const char kTraceDatei[] = "progbld.trc";
// Bound and pause of the wait for the runtime's reset job.
constexpr int kApiJobSekunden = 60;
constexpr int kApiPauseMillis = 1;

// Holds the bare file name, relative to the working directory, until setConvTracePath() puts a
// directory in front.
std::string& TraceName() {
    static std::string name = kTraceDatei;
    return name;
}

// The getter's return code is not looked at: a getter that fails without writing yields an empty
// text, the same as an unset host member.
std::string Text(int (*getter)(std::string*)) {
    std::string text;
    getter(&text);
    return text;
}

// Menu 6's items 1 to 4 stand for ECU menu numbers 85, 36, 83 and 11.
int ServiceSgMenNr(int item) {
    static const int kMenNr[] = {85, 36, 83, 11};
    // Item 2 gives 36, while an item outside 1 to 4, such as 7, is passed on unchanged as the menu
    // number.
    return item >= 1 && item <= 4 ? kMenNr[item - 1] : item;
}

// Reads s.menu, so the caller must have stored the menu first. Menus 4 and 5 both select 10, but
// only 4 records the menu item; a menu without a case leaves the active ECU as it was.
void WaehleAktivesSg() {
    ConvState& s = convState();
    switch (s.menu) {
        case 5:
            setactsg(10);
            break;
        case 4:
            setactsg(10);
            s.menuItem = int16_t(getMenuItem());
            break;
        case 6:
            s.menuItem = int16_t(getMenuItem());
            setactsg(ServiceSgMenNr(s.menuItem));
            break;
        case 1:
            s.menuItem = int16_t(getMenuItem());
            setactsg(s.menuItem);
            break;
        default:
            break;
    }
}

// Makes the vehicle's series current in the coding API; false on failure.
bool SetzeBaureihe() {
    convTrace("coapi-Version: ", coapiGetVersion(), "\n", 0);
    // Only this call decides the result. It has to come first, because the queries below ask the
    // coding API for the series it now holds.
    if (coapiSetBaureihe(getBrName().c_str()) != 0) return false;
    std::string br, coding_br, nael;
    coapiGetBaureihe(&br, &coding_br);
    if (!coding_br.empty()) coapiGetNaelNr(coding_br.c_str(), &nael);
    return true;
}

RetEvent NimmAuftrag() {
    ConvState& s = convState();
    // Set before any check, so getFaFzgEreignis() reports an order vehicle even when the order is
    // then rejected.
    s.isFa = 1;
    const std::string fa = Text(convHost().trelGetFA);
    // Checked before the state is written: an order of 2051 characters passes, one of 2052 leaves
    // faStream and savFaStream as they were.
    if (fa.size() > kConvFaMax) {
        convTrace("KMB: coapiReadAuftrag: ", "Auftrag zu lang", "\n", 0);
        return kEvFaRejected;
    }
    s.faStream = fa;
    convTrace("KMB: coapiReadAuftrag: ", s.faStream.c_str(), "\n", 0);
    // Saved before the coding API sees the order, so a refused order still stands in both fields.
    s.savFaStream = s.faStream;
    if (coapiSetAuftrag(s.faStream.c_str()) != 0) {
        convTrace("coapiSetAuftrag: ", "NOK", "\n", 0);
        return kEvFaRejected;
    }
    convTrace("coapiSetAuftrag: ", "OK", "\n", 0);
    s.menu = int16_t(getMenu());
    if (s.menu == 5) convTrace("SetSavFaStream: ", "OK", "\n", 0);
    if (coapiGetAswFromAuftrag() != 0) {
        convTrace("coapiGetAswFromAuftrag: ", "NOK", "\n", 0);
        return kEvFaRejected;
    }
    convTrace("coapiGetAswFromAuftrag: ", "OK", "\n", 0);
    return kEvFaTaken;
}

RetEvent NimmZcs() {
    ConvState& s = convState();
    // One part per line: the label, GM and SA with the line flag, then VN.
    convTrace("coapiReadZcs: ", s.gm.c_str(), s.sa.c_str(), 1);
    convTrace(s.vn.c_str(), "", "\n", 0);
    // The flag is only raised here; readZcsFa() clears it at the start of each read. The rejected
    // parts stay in the state.
    if (chkZcsTeile(s.gm.c_str(), s.sa.c_str(), s.vn.c_str()) != 0) s.abgelehnt = true;
    return s.abgelehnt ? kEvDataRejected : kEvZcsTaken;
}

// The coding-API code that tells the error: for 1000 and 1080 the code of the
// error list's last entry, when that is neither 0 nor 1000.
int GenauererCode(int code) {
    // Any other code is already specific enough and is returned as it is. With 1000 and a last
    // entry of 1084 the result is 1084, which coapiFehlerEreignis() turns into kEvDataRejected;
    // with 1080 and a last entry of 1000 it stays 1080.
    if (code != 1000 && code != 1080) return code;
    const int n = coapiCEMGetErrorCount();
    if (n <= 0) return code;
    // Entries count from 0, so n - 1 is the last one. The null arguments ask for none of its
    // details, and a result of -1 does not replace the code either.
    const int letzter =
        coapiCEMGetError(n - 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return letzter != 0 && letzter != 1000 && letzter != -1 ? letzter : code;
}

void TraceFehler(int code) {
    // The 13 characters of the label, at most 11 for a 32-bit number and the terminator make 25,
    // so the text is not cut.
    char text[32];
    std::snprintf(text, sizeof text, "COAPI-ERROR: %d", code);
    convTrace(text, "", "\n", 0);
}

}  // namespace

ConvState& convState() {
    static ConvState state;
    return state;
}

// Prepares the state for readZcsFa(). The order matters: brCode is stored before getFzgTyp() looks
// it up, and the menu is stored before WaehleAktivesSg() branches on it. The reference ZCS parts,
// savFaStream and the cluster flags are not reset here and outlive the action; the flags are
// cleared by resetConvSitzung().
void initAktion(int32_t br_code) {
    ConvState& s = convState();
    s.identVariante = 0;
    s.swDemand = 0;
    s.brCode = int16_t(br_code);
    s.navParam = 6;
    s.kmOffset = 1;
    s.fgNr = s.refFgNr = s.modulFgNr = kConvFgNrLeer;
    s.codierIndexText.clear();
    s.gm.assign(kConvGmLen, '0');
    s.sa.assign(kConvSaLen, '0');
    s.vn.assign(kConvVnLen, '0');
    s.faStream.clear();
    s.menu = 0;
    gprogCmd(2, 0, 0, nullptr, nullptr);
    // getFzgTyp() searches by the brCode set above and gives 0 for a code that is not in the
    // table.
    gprogCmd(7, getFzgTyp(), 0, nullptr, nullptr);
    api1Init();
    s.menu = int16_t(getMenu());
    if (s.menu == 5) s.isFa = 0;
    s.varNr = 0;
    s.vmPrgNr = 0;
    s.auswahlEreignis = 0;
    WaehleAktivesSg();
}

RetEvent readZcsFa() {
    ConvState& s = convState();
    s.abgelehnt = false;
    convTrace("ZCS lesen", "", "\n", 0);
    // A code missing from the series table skips this step and the read goes on. A known series
    // that the coding API refuses ends the read before the VIN and ZCS in the state are touched.
    if (seriesFind(s.brCode) && !SetzeBaureihe()) return kEvCoapiFailed;
    // Cut to seven characters, the width the state keeps, before it is handed to the generator.
    s.fgNr = Text(convHost().trelGetShortFgNr).substr(0, kConvFgNrLen);
    gprogCmd(11, 0, 0, s.fgNr.c_str(), nullptr);
    const int fa = convHost().trelIsFaVehicle();
    // The three ZCS parts are taken for order-based vehicles too, so the state holds them on both
    // paths.
    s.gm = Text(convHost().trelGetGM);
    s.sa = Text(convHost().trelGetSA);
    s.vn = Text(convHost().trelGetVN);
    // Only an answer of exactly 1 takes the order path; every other value is handled as ZCS.
    return fa == 1 ? NimmAuftrag() : NimmZcs();
}

int convSetzeBaureihe() {
    return SetzeBaureihe() ? 0 : -1;
}

void saveZcs() {
    ConvState& s = convState();
    // The generator's values overwrite the current parts first, and the reference copies are then
    // made from those. The VIN follows the same way through the output pointer of command 21.
    getZcs(&s.gm, &s.sa, &s.vn);
    s.refGm = s.gm;
    s.refSa = s.sa;
    s.refVn = s.vn;
    gprogCmd(21, 0, 0, nullptr, &s.fgNr);
    s.refFgNr = s.fgNr;
}

int resetConvSitzung() {
    ConvState& s = convState();
    // Only the base name counts: the trace is deleted in the write directory.
    rdi_dele(kTraceDatei);
    // With both flags at 0, tstZcsImKmb() answers kEvZcsToHolder until a step records a silent
    // cluster.
    s.kmbcCiGelesen = 0;
    s.kmbOhneAntwort = 0;
    return 0;
}

void readHaendlerKennung() {
    ConvState& s = convState();
    // This value stays when the variable is unset, the file cannot be opened or it holds fewer
    // than five bytes.
    s.haendlerKennung = "00000";
    std::string datei;
    if (!platform::EnvLookup("HAENDLERKE", &datei)) {
        std::printf("\nWarnung: Environment-Variable HAENDLERKE ist nicht belegt!\n");
        return;
    }
    if (FILE* f = platform::PathFopen(datei, "rb")) {
        char kennung[5];
        // Exactly five bytes are taken and anything after them is ignored. A shorter read is
        // reported and not used in part.
        if (std::fread(kennung, 1, sizeof kennung, f) == sizeof kennung) {
            s.haendlerKennung.assign(kennung, sizeof kennung);
        } else {
            std::printf("\nFehlerhafte Haendlerkennungsdatei !\n");
        }
        std::fclose(f);
    } else {
        std::printf("\nHaendlerkennungsdatei nicht gefunden!\n");
    }
    // The identification is cut after five characters, also when it holds a NUL.
    s.haendlerKennung = s.haendlerKennung.c_str();
    setEwsStatus(kEvEwsNotFitted);
}

int convSwitchFile(const char* name) {
    platform::PathDirEntry entry;
    if (platform::PathLookup(name, &entry) != 0) return -1;
    // Any kind of entry counts as present, so a directory of that name switches as well.
    return entry.kind == platform::kEntryNone ? 0 : 1;
}

// The file must be open in binary mode, as convTrace() does with "ab"; a Windows text mode would
// add a second CR. Texts should hold bare line feeds, since one that already has CR LF comes out
// as CR CR LF.
void convSchreibeText(FILE* f, const char* text) {
    for (const char* c = text; *c; ++c) {
        if (*c == '\n') std::fputc('\r', f);
        std::fputc(*c, f);
    }
}

int setConvTracePath(const char* dir) {
    // The parts are joined without a separator, so dir must end in one. The file name takes 11
    // characters, which leaves 248 for dir; a null dir gives the bare name.
    const std::string name = std::string(dir ? dir : "") + kTraceDatei;
    if (name.size() > kConvTraceNameMax) return -1;
    TraceName() = name;
    return 0;
}

const std::string& convTraceName() {
    return TraceName();
}

void convTrace(const char* label, const char* value, const char* tail, int line) {
    // Opened and closed on every call, so no handle stays open between entries while progbld
    // appends to the same file.
    FILE* f = platform::PathFopen(TraceName(), "ab");
    if (!f) return;
    convSchreibeText(f, label ? label : "");
    if (line) convSchreibeText(f, "\n");
    for (const char* teil : {value, tail}) {
        if (teil && *teil) convSchreibeText(f, teil);
        // Written even when the part is empty: with line set, an empty value leaves a blank line,
        // so each call gives three line ends.
        if (line) convSchreibeText(f, "\n");
    }
    std::fclose(f);
}

int16_t getFzgTyp() {
    const SeriesRow* r = seriesFind(convState().brCode);
    return r ? r->fzgTyp : 0;
}

std::string getBrName() {
    const SeriesRow* r = seriesFind(convState().brCode);
    // Only the first three characters of the table's name are used.
    return r ? r->name.substr(0, 3) : "QXX";
}

int isFaFzg() {
    // Asks the host at the time of the call, whereas getFaFzgEreignis() answers from the isFa
    // stored in the state.
    return convHost().trelIsFaVehicle();
}

RetEvent getFaFzgEreignis() {
    return convState().isFa ? kEvFaVehicle : kEvZcsVehicle;
}

void setAuswahlEreignis(RetEvent event) {
    convState().auswahlEreignis = int16_t(event);
}

void setIdentUebersprungen() {
    convState().identUebersprungen = 1;
}

RetEvent tstIdentVariante() {
    return convState().identVariante ? kEvAltProgram : kEvStdProgram;
}

RetEvent tstZcsImKmb() {
    const ConvState& s = convState();
    // The cluster counts as silent only if it gave no answer and kmbcCiGelesen is still 0; once
    // that is set, the missing answer no longer matters.
    return s.kmbOhneAntwort && !s.kmbcCiGelesen ? kEvClusterSilent : kEvZcsToHolder;
}

int getMenu() {
    return convHost().trelGetMenu();
}

int getMenuItem() {
    return convHost().trelGetMenuItem();
}

int endConv() {
    return 0;
}

void api1Init() {
    convTrace("api1Init: ", "", "\n", 0);
    coapiMorvaneApiJob("tmode", "SETZE_SG_PARAM_ZURUECK", "", "");
    convTrace("tmode: SETZE_SG_PARAM_ZURUECK", "", "\n", 0);
    // The job runs on after it is started, so the error code below means something only once this
    // wait has returned.
    coapiMorvaneApiWaitJob(kApiJobSekunden, kApiPauseMillis);
    convTrace(
        coapiMorvaneApiErrorCode() == 0 ? "api1Init: kein Fehler vorhanden" : "api1Init: Fehler vorhanden",
        "", "\n", 0);
    convTrace("api1Init: done", "", "\n", 0);
}

// Both the code passed in and the more exact one, if there is one, are traced before the mapping,
// so the trace shows what the event was derived from. The table is searched with the more exact
// code.
RetEvent coapiFehlerEreignis(int code, const char* call, const char* text) {
    TraceFehler(code);
    convTrace(call ? call : "", text ? text : "", "\n", 0);
    const int genauer = GenauererCode(code);
    if (genauer != code) {
        TraceFehler(genauer);
        code = genauer;
    }
    struct Bereich {
        int von, bis;
        RetEvent ereignis;
    };
    // Both bounds are inclusive and the ranges do not overlap, so the order of the rows does not
    // matter. 1085 gives kEvDataRejected while its neighbour 1086 gives kEvFailed. A new row must
    // keep clear of the others, because the first match wins.
    static const Bereich kTabelle[] = {
        {.von = 1047, .bis = 1047, .ereignis = kEvFailed},
        {.von = 1060, .bis = 1064, .ereignis = kEvFailed},
        {.von = 1086, .bis = 1086, .ereignis = kEvFailed},
        {.von = 1080, .bis = 1085, .ereignis = kEvDataRejected},
        {.von = 1100, .bis = 1100, .ereignis = kEvDataRejected},
        {.von = 1170, .bis = 1170, .ereignis = kEvEcuDisabled},
        {.von = 2020, .bis = 2020, .ereignis = kEvNoAnswer},
        {.von = 2021, .bis = 2023, .ereignis = kEvEcuSilent},
        {.von = 2040, .bis = 2040, .ereignis = kEvEcuSilent},
        {.von = 2041, .bis = 2043, .ereignis = kEvEcuUnsuitable},
        {.von = 2060, .bis = 2065, .ereignis = kEvEcuError},
    };
    for (const Bereich& b : kTabelle)
        if (code >= b.von && code <= b.bis) return b.ereignis;
    // For these codes the runtime's own error number decides: 2003 with runtime error 12 becomes
    // kEvEcuSilent. A code in neither the table nor this range, such as 1050, falls through to
    // kEvCoapiFailed.
    if (code >= 2000 && code <= 2005) return apiFehlerEreignis(coapiMorvaneApiErrorCode());
    return kEvCoapiFailed;
}

// Every number not listed, 0 included, gives kEvRuntimeFailed, so call it only once a failure is
// known.
RetEvent apiFehlerEreignis(int error) {
    switch (error) {
        case 12:
        case 13:
        case 17:
        case 18:
        case 20:
        case 25:
        case 26:
            return kEvEcuSilent;
        default:
            return kEvRuntimeFailed;
    }
}
