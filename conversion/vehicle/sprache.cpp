// The cluster and navigation language options.
#include "conversion/vehicle/sprache.h"

#include <string>

#include "coding/coapi/coapi4.h"
#include "conversion/convevent.h"
#include "conversion/core/convhost.h"
#include "conversion/units/navgt.h"
#include "conversion/vehicle/bkaendern.h"
#include "conversion/vehicle/series.h"
#include "conversion/vehicle/zcskey.h"
#include "conversion/vmjobs/generator.h"

namespace {

// Sets or clears the bits of mask in the character at pos of a ZCS part and
// gives the part its check character: false when the character or the check
// character cannot be computed.
bool BitAendern(std::string* teil, size_t pos, int maske, bool setzen, const char* praefix) {
    // The position is tested before the character is read, so a part that is too short fails
    // instead of being indexed past its end.
    int wert = 0;
    if (pos >= teil->size() || zeichenWert((*teil)[pos], &wert) != 0) return false;
    // Only the bits of maske change; the character's other bits keep their value. Clearing mask 8
    // in 'C' (12) leaves 4, so a VN of "000C0000000" becomes "00040000000" before its check
    // character is renewed.
    wert = setzen ? wert | maske : wert & ~maske;
    // The check character comes last because it is computed over the changed part. On failure teil
    // may already be altered, which is harmless only because the caller works on a local copy and
    // does not store it.
    return wertZeichen(wert, &(*teil)[pos]) == 0 && setPruefZeichen(praefix, teil) == 0;
}

// The Russian mark of the variant: the part (13 SA, 14 VN), position and bit.
struct RussischMarke {
    // The first GM character a row applies to. The rows differ in it, so at most one part is
    // changed per call.
    char gm0;
    int cmd;
    size_t pos;
    int maske;
    const char* praefix;
};
constexpr RussischMarke kRussisch[] = {
    {.gm0 = 'B', .cmd = 13, .pos = 4, .maske = 1, .praefix = "C2"},
    {.gm0 = '8', .cmd = 14, .pos = 3, .maske = 8, .praefix = "C3"},
};

// The order's language options with their trace names and the letter
// ikeu_rcs offers: in the order ikeu_cfa deletes them, and in the order
// ikeu_rcs tests them (a later one found overrides an earlier one).
struct FaSprache {
    const char* option;
    const char* name;
    char buchstabe;
};
// This list also holds Dutch and Russian, which the list for reading lacks: ikeu_cfa removes them,
// but an order holding only "$868" or "$6UD" makes ikeu_rcs offer nothing.
constexpr FaSprache kFaSprachen[] = {
    {.option = "$853", .name = "Englisch:", .buchstabe = 'e'},
    {.option = "$854", .name = "Franzoesisch:", .buchstabe = 'f'},
    {.option = "$855", .name = "Italienisch:", .buchstabe = 'i'},
    {.option = "$856", .name = "Spanisch:", .buchstabe = 's'},
    {.option = "$851", .name = "Deutsch:", .buchstabe = 'd'},
    {.option = "$868", .name = "Hollaendisch:", .buchstabe = 'h'},
    {.option = "$6UD", .name = "Russisch:", .buchstabe = 'r'},
};
constexpr FaSprache kFaSprachenGelesen[] = {
    {.option = "$851", .name = "Deutsch:", .buchstabe = 'd'},
    {.option = "$853", .name = "Englisch:", .buchstabe = 'e'},
    {.option = "$854", .name = "Franzoesisch:", .buchstabe = 'f'},
    {.option = "$855", .name = "Italienisch:", .buchstabe = 'i'},
    {.option = "$856", .name = "Spanisch:", .buchstabe = 's'},
};

void SetzeCv(const char* keyword, char buchstabe) {
    // The value repeats its keyword, so "SP1" with 'd' is passed on as "SP1d".
    const std::string wert = std::string(keyword) + buchstabe;
    convHost().trelSetCv(keyword, wert.c_str());
}

// The letter and trace name of a navigation language byte (its low 7 bits);
// false for a byte without one.
bool NaviSprache(uint8_t byte, bool us, char* buchstabe, const char** name) {
    struct Sprache {
        int code;
        char buchstabe;
        const char* name;
    };
    // Code 2 is missing here because its letter depends on the series; it is handled before the
    // search.
    static const Sprache kSprachen[] = {
        {.code = 0, .buchstabe = 'd', .name = "Deutsch:"},
        {.code = 1, .buchstabe = 'e', .name = "GB-Englisch:"},
        {.code = 3, .buchstabe = 'i', .name = "Italienisch:"},
        {.code = 4, .buchstabe = 's', .name = "Spanisch:"},
        {.code = 6, .buchstabe = 'f', .name = "Franzoesisch:"},
        {.code = 9, .buchstabe = 'h', .name = "Hollaendisch:"},
        {.code = 10, .buchstabe = 'r', .name = "Russisch:"},
    };
    // Bit 7 carries the voice, not the language, and must be masked off first: 0x82 gives code 2,
    // 0x8A gives code 10.
    const int code = byte & 0x7F;
    if (code == 2) {
        *buchstabe = us ? 'u' : 'e';
        *name = us ? "US-Englisch:" : "GB-Englisch:";
        return true;
    }
    for (const Sprache& s : kSprachen) {
        if (s.code != code) continue;
        *buchstabe = s.buchstabe;
        *name = s.name;
        return true;
    }
    return false;
}

}  // namespace

// Works on local copies: commands 17 to 19 fetch GM, SA and VN, and only the matching commands 12
// to 14 put a changed part back.
RetEvent zcsKmbBitAendern(int16_t v) {
    std::string gm, sa, vn;
    gprogCmd(17, 0, 0, nullptr, &gm);
    gprogCmd(18, 0, 0, nullptr, &sa);
    gprogCmd(19, 0, 0, nullptr, &vn);
    const char gm0 = gm.empty() ? '\0' : gm[0];
    if (v == 7 && gm0 != 'B' && gm0 != '8') return kEvZcsEdited;
    for (const RussischMarke& m : kRussisch) {
        if (m.gm0 != gm0) continue;
        std::string& teil = m.cmd == 13 ? sa : vn;
        // Every value other than 100 clears the mark, so changing from Russian to another language
        // leaves no Russian bit behind.
        if (!BitAendern(&teil, m.pos, m.maske, v == 100, m.praefix)) return kEvZcsEditFailed;
        if (gprogCmd(m.cmd, 0, 0, teil.c_str(), nullptr) != 0) return kEvZcsEditFailed;
    }
    // Russian is expressed by the mark alone; GM[7] keeps its previous digit.
    if (v == 100) return kEvZcsEdited;
    // The order of these tests matters: the length guards the access to gm[7], and the check
    // character must follow the new digit. With v = 4, "4A3000000" becomes "4A3000040" before its
    // check character is set; 36 has no base-36 digit and fails.
    if (gm.size() <= 7 || v < 0 || wertZeichen(v, &gm[7]) != 0 || setPruefZeichen("C1", &gm) != 0)
        return kEvZcsEditFailed;
    return gprogCmd(12, 0, 0, gm.c_str(), nullptr) == 0 ? kEvZcsEdited : kEvZcsEditFailed;
}

RetEvent ikeu_cfa(int16_t c) {
    convTrace("\nikeu_cfa:", "BEGINN", "\n", 0);
    for (const FaSprache& s : kFaSprachen) {
        // Mode 2 deletes and mode 1 below adds. Only options the order holds are deleted, and a
        // failed delete ends the step before anything is added.
        if (tstFaElement("$", s.option) && coapiChangeAuftragElement(s.option, "", 2) != 0) {
            convTrace(s.name, "DELETE", "\n", 0);
            return kEvZcsEditFailed;
        }
    }
    // 854 becomes "$854"; Russian needs its own case because its option is not a number.
    const std::string option = c == 100 ? "$6UD" : "$" + std::to_string(c);
    if (coapiChangeAuftragElement(option.c_str(), "", 1) != 0) {
        convTrace("SET Sprache", "ERROR", "\n", 0);
        return kEvZcsEditFailed;
    }
    convTrace("SET Sprache: ", option.c_str(), "\n", 0);
    // Runs after the add so that faStream matches the changed order. If it fails, the step reports
    // failure although the new option was already added.
    if (getFaStream() != 0) return kEvZcsEditFailed;
    convTrace("ikeu_cfa:", "END", "\n", 0);
    return kEvZcsEdited;
}

RetEvent ikeu_rcs() {
    convTrace("ikeu_rcs:", "BEGINN", "\n", 0);
    if (convState().isFa) {
        for (const FaSprache& s : kFaSprachenGelesen) {
            if (!tstFaElement("$", s.option)) continue;
            // The loop goes on after a hit, so SP1 may be set more than once and the last setting
            // counts: an order with "$855$853" sets "SP1e", then "SP1i".
            SetzeCv("SP1", s.buchstabe);
            convTrace(s.name, "READ from FA", "\n", 0);
        }
    } else {
        std::string gm;
        gprogCmd(17, 0, 0, nullptr, &gm);
        // Positions beyond the end read as '\0', which matches no case, so a short GM offers no
        // language.
        auto an = [&gm](size_t pos) { return pos < gm.size() ? gm[pos] : '\0'; };
        char buchstabe = 0;
        const char* name = "";
        switch (an(7)) {
            case '0':
                // Digit '0' is shared by German and English, and GM[3] decides: "5A3000000" gives
                // 'd', "5A3300000" gives 'e', and "BA3300000" gives 'u' because of its leading
                // 'B'.
                buchstabe = an(3) != '3' ? 'd' : an(0) == 'B' ? 'u' : 'e';
                name = an(3) != '3' ? "Deutsch:" : "US-Englisch:";
                break;
            case '3':
                buchstabe = 'e', name = "Englisch:";
                break;
            case '4':
                buchstabe = 'f', name = "Franzoesisch:";
                break;
            case '5':
                buchstabe = 'i', name = "Italienisch:";
                break;
            case '6':
                buchstabe = 's', name = "Spanisch:";
                break;
        }
        // A digit without a case, such as '7', sets no option; the step still returns kEvOk.
        if (buchstabe != 0) {
            SetzeCv("SP1", buchstabe);
            convTrace(name, "READ from ZCS", "\n", 0);
        }
    }
    convTrace("ikeu_rcs:", "", "\n", 0);
    return kEvOk;
}

RetEvent setSprachCvAusNavi(int16_t voice) {
    uint8_t r[3];
    navGemerkteWerte(r);
    // Taken from the current series code, so brCode must be set before this step; a code without a
    // row counts as not telling US English apart.
    const bool us = seriesUsEnglischNavi(convState().brCode);
    static const char* const kKeywords[] = {"SP1", "SP2", "SP3"};
    for (int i = 0; i < 3; ++i) {
        char buchstabe = 0;
        const char* name = "";
        // A byte without a language skips only its own keyword. Bytes 00 82 05 offer SP1 and SP2
        // but set no SP3.
        if (!NaviSprache(r[i], us, &buchstabe, &name)) continue;
        SetzeCv(kKeywords[i], buchstabe);
        convTrace(name, (std::string("READ from NAVIGATION ") + kKeywords[i]).c_str(), "\n", 0);
    }
    if (voice) {
        // Each shift yields 0 or 1, so the sum counts the set voice bits. Bytes 81 03 84 give 2, a
        // mixed result for which no voice is offered.
        const int gesetzt = (r[0] >> 7) + (r[1] >> 7) + (r[2] >> 7);
        if (gesetzt == 3) {
            convHost().trelSetCv("STM", "STMw");
            convTrace("Weiblich:", "", "\n", 0);
        } else if (gesetzt == 0) {
            convHost().trelSetCv("STM", "STMm");
            convTrace("Maennlich:", "", "\n", 0);
        }
    }
    return kEvOk;
}

RetEvent getKmbTauschEreignis(int32_t br_code, int16_t n) {
    // The same menu number can lead to different paths: 6 takes the cluster path in group 3 but
    // not in group 2.
    switch (seriesKmbTauschGruppe(br_code)) {
        case 1:
            return n == 1 ? kEvClusterGroup1Path : kEvClusterGroup1Other;
        case 2:
            return n == 21 ? kEvClusterPath : kEvClusterPathOther;
        case 3:
            return n == 21 || n == 6 ? kEvClusterPath : kEvClusterPathOther;
        case 4:
            return n == 11 ? kEvClusterPath : kEvClusterPathOther;
        // Reached by group 0 and also by series codes without a row, since both report group 0.
        default:
            return n == 11 ? kEvClusterUngroupedPath : kEvClusterUngroupedOther;
    }
}
