// The navigation steps by event number and the language choice.
#include "conversion/units/navereignis.h"

#include "conversion/convevent.h"
#include "conversion/units/navgt.h"
#include "conversion/vehicle/series.h"
#include "conversion/vmjobs/generator.h"
#include "platform/clock.h"

namespace {

// Maps event numbers to calls on the telegram functions and keeps the language choice in the
// shared ConvState. navSprachAuswahl gathers codes there; the third code, or a change of the voice
// bit, passes them to navAuswahlMerken, and step 5063 sends that selection. Step 5060 must come
// before 5061 to 5063 and 5065, because without its budget nothing is sent. Step 5050 must come
// before 5051 and 5052, because it starts the EML step counter.
constexpr int kEmlWarteSekunden = 15;
// Bit 7 lies above the language codes (0 to 10), so it can be set and masked off without loss: 6
// becomes 0x86 and back.
constexpr uint8_t kStimmeBit = 0x80;

bool IstBc1Serie() {
    return seriesRolle(convState().brCode) == BrRolle::kBc1;
}

// The language code of a menu item, or -1 for an item without one.
int SprachCode(int item) {
    switch (item) {
        case 1:
            // The BC1 series ignores sprachVariante here and reaches code 2 through item 7
            // instead.
            return IstBc1Serie() || !convState().sprachVariante ? 1 : 2;
        case 2:
            return 6;
        case 3:
            return 3;
        case 4:
            return 4;
        case 5:
            return 9;
        case 6:
            return 0;
        case 7:
            return IstBc1Serie() ? 2 : -1;
        case 8:
            return 10;
        default:
            return -1;
    }
}

// Step 1: adds the language of the current menu item.
RetEvent SpracheWaehlen() {
    ConvState& s = convState();
    const int code = SprachCode(s.menuItem);
    // The test is for negative values because 0 is a real code, that of item 6.
    if (code < 0) return kEvNotForModule;
    for (int i = 0; i < s.sprachAnzahl; ++i)
        if ((s.sprachen[i] & ~kStimmeBit) == code) return kEvNotOk;
    // Three languages are the most the unit takes; a fourth would overrun them.
    if (s.sprachAnzahl >= 3) return kEvNotOk;
    // Code 2 is recorded as position 7 even when it came from item 1 with sprachVariante set.
    if (s.sprachAnzahl == 0) s.ersteSprachePos = code == 2 ? 7 : s.menuItem;
    s.sprachen[s.sprachAnzahl++] = uint8_t(code);
    // The selection is handed over only when complete; with one or two languages it keeps its
    // former bytes.
    if (s.sprachAnzahl == 3) navAuswahlMerken(s.sprachen[0], s.sprachen[1], s.sprachen[2]);
    return kEvNavStored;
}

// Steps 6 and 7: the voice bit of the three codes, stored as the selection.
RetEvent StimmeSetzen(bool setzen) {
    ConvState& s = convState();
    // Covers the whole array, whatever sprachAnzahl says.
    for (uint8_t& c : s.sprachen)
        c = setzen ? uint8_t(c | kStimmeBit) : uint8_t(c & ~kStimmeBit);
    navAuswahlMerken(s.sprachen[0], s.sprachen[1], s.sprachen[2]);
    return kEvNavStored;
}

// Events 5051 and 5052: the EML telegram of step code a and its answer.
RetEvent EmlStufe(uint8_t a) {
    emlSenden(a);
    // The answer is fetched only after this wait; emlAntwort itself waits only after telegrams it
    // sends for further rounds.
    platform::SleepMillis(int64_t(kEmlWarteSekunden) * 1000);
    return emlAntwort(a);
}

// The language the ZCS implies for the cluster.
int ZcsSprache() {
    std::string gm, sa, vn;
    gprogCmd(17, 0, 0, nullptr, &gm);
    gprogCmd(18, 0, 0, nullptr, &sa);
    gprogCmd(19, 0, 0, nullptr, &vn);
    auto hat = [](const std::string& teil, size_t pos, const char* maske) {
        // The length test comes first so that a short part counts as no match and the pointer
        // stays inside the string.
        return pos < teil.size() && tstZcsMaske(teil.c_str() + pos, maske, 1) == 0;
    };
    const char gm0 = gm.empty() ? '\0' : gm[0];
    // Decided before GM[7]: GM "BA3000030" with SA "00001" gives 10, although its '3' alone would
    // give 1.
    if ((gm0 == 'B' && hat(sa, 4, "1")) || (gm0 == '8' && hat(vn, 3, "8"))) return 10;
    switch (gm.size() > 7 ? gm[7] : '\0') {
        case '0':
            return convState().sprachVariante ? 2 : 0;
        case '3':
            return 1;
        case '4':
            return 6;
        case '5':
            return 3;
        case '6':
            return 4;
        case '7':
            return 9;
        default:
            return 7;
    }
}

}  // namespace

RetEvent navEreignisAusfuehren(RetEvent e) {
    switch (e) {
        case 5050:
            return emlParamSetzen();
        case 5051:
            return EmlStufe(5);
        case 5052:
            return EmlStufe(12);
        case 5053:
            return emlFortschritt();
        case 5054:
        case 5064:
            return kEvOk;
        case 5055:
            emlIdent();
            return kEvOk;
        case 5060:
            return navParamSetzen(convState().navParam);
        case 5061:
        case 5065:
            navIdLesen(e == 5061 ? 0x7F : 0x3B);
            // On a busy answer navAntwortOk calls navEreignisAusfuehren again with the same e, so
            // e must stay the event that chose the address. Each repeat uses up budget, which ends
            // the recursion.
            return navAntwortOk(e) ? kEvDone : kEvEcuSilent;
        case 5062:
            navWerteLesen();
            if (!navAntwortOk(e)) return kEvEcuSilent;
            // Fetches the answer again, so it must follow navAntwortOk, which has checked that the
            // three values are present.
            navWerteMerken();
            return kEvOk;
        case 5063:
            navWerteSchreiben();
            // navAntwortOk accepts a repeated step only if it returns kEvNavStored, so a write
            // that was busy at first depends on this result.
            return navAntwortOk(e) ? kEvNavStored : kEvEcuSilent;
        default:
            return kEvFailed;
    }
}

RetEvent navSprachAuswahl(int16_t code) {
    ConvState& s = convState();
    switch (code) {
        case 0:
            // Only the count is reset; the old codes stay in sprachen until they are overwritten.
            s.sprachAnzahl = 0;
            return kEvNavStored;
        case 1:
            return SpracheWaehlen();
        case 2:
        case 3:
            s.sprachVariante = 0;
            return kEvNavStored;
        case 4:
            s.sprachVariante = 1;
            return kEvNavStored;
        case 5:
            // The result is a menu position carried in the event type, not an event number.
            return RetEvent(s.ersteSprachePos);
        case 6:
        case 7:
            return StimmeSetzen(code == 7);
        default:
            return kEvFailed;
    }
}

RetEvent tstKmbVarianteZcs() {
    return ZcsSprache() == (convState().sprachen[0] & ~kStimmeBit) ? kEvKmbVariantSame : kEvKmbVariantOther;
}

RetEvent tstSwDemandNoetig() {
    return convState().swDemand ? kEvSwDemandSet : kEvSwDemandClear;
}

RetEvent setSwDemandNoetig() {
    convState().swDemand = 1;
    return kEvOk;
}
