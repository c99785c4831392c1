// The numbered ZCS option rules, the order-option test and the alarm-system test.
#include "conversion/vehicle/zcsregel.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "coding/coapi/coapi.h"
#include "conversion/convevent.h"
#include "conversion/core/convhost.h"
#include "conversion/ecu/sganspr.h"
#include "conversion/vmjobs/generator.h"

namespace {

// The enumerators index Zcs::teile, and their values 0 to 2 follow the order of generator commands
// 17 to 19 in LeseZcs, so the two must change together.
enum Teil { GM, SA, VN };

// The three parts as the generator interface hands them out.
struct Zcs {
    std::string teile[3];
};

// Each call takes a fresh snapshot, so a rule sees one state of the key throughout. In an empty
// part every position lies beyond the end: Maske gives -1 and Zeichen gives NUL.
Zcs LeseZcs() {
    Zcs z;
    for (const int cmd : {17, 18, 19})
        gprogCmd(cmd, 0, 0, nullptr, &z.teile[cmd - 17]);
    return z;
}

// The mask test at a position: 0 has, 1 lacks, -1 neither (no digit, or the
// position beyond the part).
int Maske(const Zcs& z, Teil t, size_t pos, const char* maske) {
    const std::string& s = z.teile[t];
    // Must come before the pointer is advanced. A position equal to the size is refused too, so
    // tstZcsMaske is not handed an empty string.
    if (pos >= s.size()) return -1;
    return tstZcsMaske(s.c_str() + pos, maske, int(std::strlen(maske)));
}
// Folds "lacks" and "neither" into false. A rule that must tell them apart, as rule 14 does, has
// to call Maske itself.
bool Hat(const Zcs& z, Teil t, size_t pos, const char* maske) {
    return Maske(z, t, pos, maske) == 0;
}
// The character at a position; NUL beyond the part, which equals no character.
char Zeichen(const Zcs& z, Teil t, size_t pos) {
    const std::string& s = z.teile[t];
    return pos < s.size() ? s[pos] : '\0';
}
bool Ist(const Zcs& z, Teil t, size_t pos, char c) {
    return Zeichen(z, t, pos) == c;
}
char Variante(const Zcs& z) {
    return Zeichen(z, GM, 0);
}

// A mask test that applies to one variant character ('\0': every variant).
struct Bedingung {
    char gm0;
    Teil teil;
    size_t pos;
    const char* maske;
};
// The rows are alternatives, and the first hit decides. For variant '6' in kNavi, mask 8, 4 or 1
// at SA position 8 is enough.
template <size_t N>
bool EineTrifft(const Zcs& z, const Bedingung (&tabelle)[N]) {
    for (const Bedingung& b : tabelle)
        if ((b.gm0 == '\0' || b.gm0 == Variante(z)) && Hat(z, b.teil, b.pos, b.maske)) return true;
    return false;
}

// Rules 2 and 3: the ZCS tests of an airbag-capable vehicle; these variants
// are capable without a test.
constexpr Bedingung kAirbagZcs[] = {
    {.gm0 = '0', .teil = VN, .pos = 5, .maske = "271BA"},
    {.gm0 = '2', .teil = VN, .pos = 6, .maske = "4"},
    {.gm0 = '3', .teil = VN, .pos = 5, .maske = "2"},
    {.gm0 = '1', .teil = VN, .pos = 6, .maske = "2"},
};
constexpr char kAirbagVarianten[] = "45896B";

// Rule 8: a navigation system by the variant character ('9' is the one whose
// hit means none).
constexpr Bedingung kNavi[] = {
    {.gm0 = '6', .teil = SA, .pos = 8, .maske = "8"},  {.gm0 = '6', .teil = SA, .pos = 8, .maske = "4"},
    {.gm0 = '6', .teil = SA, .pos = 8, .maske = "1"},  {.gm0 = '8', .teil = SA, .pos = 11, .maske = "8"},
    {.gm0 = '8', .teil = SA, .pos = 10, .maske = "4"}, {.gm0 = '9', .teil = SA, .pos = 13, .maske = "2"},
    {.gm0 = 'B', .teil = SA, .pos = 11, .maske = "1"}, {.gm0 = 'B', .teil = SA, .pos = 12, .maske = "8"},
};
// Has to name each variant that has rows in kNavi. Regel8 sends a variant not listed here to
// kMonitor, and its kNavi rows would not be looked at.
constexpr char kNaviVarianten[] = "689B";

// Rule 19 (and the end of rule 18): the on-board monitor's equipment.
constexpr Bedingung kMonitor[] = {
    {.gm0 = '\0', .teil = SA, .pos = 8, .maske = "8"},
    {.gm0 = '5', .teil = SA, .pos = 8, .maske = "4"},
};

// The alarm system in the ZCS.
constexpr Bedingung kDwa[] = {
    {.gm0 = '0', .teil = SA, .pos = 15, .maske = "4"}, {.gm0 = '1', .teil = SA, .pos = 15, .maske = "1"},
    {.gm0 = '4', .teil = VN, .pos = 8, .maske = "1"},  {.gm0 = '4', .teil = VN, .pos = 7, .maske = "1"},
    {.gm0 = '5', .teil = SA, .pos = 12, .maske = "8"},
};

// Rule 23: the airbag keywords offered by variant, each under up to three mask
// tests and a coding-index condition.
enum CiRegel { CI_EGAL, CI_4_ODER_AB_6, CI_AB_7 };
// Unlike the rows of a Bedingung table, the tests of one offer must all hold. Unused slots are
// zero-initialised, and their null mask marks them as absent, so an offer with empty tests depends
// on variant and coding index alone.
struct Angebot {
    char gm0;
    const char* keyword;
    CiRegel ci;
    Bedingung tests[3];
};
constexpr Angebot kAirbagAngebote[] = {
    {.gm0 = '1', .keyword = "SAV", .ci = CI_EGAL, .tests = {{'1', VN, 4, "A"}, {'1', SA, 15, "8"}}},
    {.gm0 = '4', .keyword = "SAV", .ci = CI_4_ODER_AB_6, .tests = {{'4', SA, 14, "8"}}},
    {.gm0 = '4', .keyword = "SHM", .ci = CI_AB_7, .tests = {{'4', VN, 4, "2"}}},
    {.gm0 = '4',
     .keyword = "SHO",
     .ci = CI_EGAL,
     .tests = {{'4', SA, 13, "2"}, {'4', VN, 1, "1"}, {'4', VN, 9, "1"}}},
    {.gm0 = '5', .keyword = "SAV", .ci = CI_4_ODER_AB_6, .tests = {{'5', VN, 6, "2"}, {'5', VN, 8, "8"}}},
    {.gm0 = '5', .keyword = "SAH", .ci = CI_AB_7, .tests = {{'5', VN, 4, "1"}}},
    {.gm0 = '8', .keyword = "SAV", .ci = CI_EGAL, .tests = {}},
    {.gm0 = '8', .keyword = "SAH", .ci = CI_EGAL, .tests = {}},
    {.gm0 = '6', .keyword = "SAH", .ci = CI_AB_7, .tests = {}},
};
// Variants whose offer needs the airbag ECU's coding index.
constexpr char kMitIndex[] = "4586";

// CI_4_ODER_AB_6 leaves out index 5: 4, 6 and 7 pass, 3 and 5 do not.
bool CiPasst(CiRegel regel, uint8_t ci) {
    switch (regel) {
        case CI_4_ODER_AB_6:
            return ci == 4 || ci >= 6;
        case CI_AB_7:
            return ci >= 7;
        default:
            return true;
    }
}

// strchr also finds the terminating NUL, so without the first check the NUL that Variante returns
// for an empty GM would match every list.
bool IstEine(char c, const char* liste) {
    return c != '\0' && std::strchr(liste, c) != nullptr;
}

// BF and FA are handed to the host before anything is checked, so they are added even when the
// rule then ends with an error event.
RetEvent Regel23(const Zcs& z) {
    convHost().trelAddCkwCv("BF", "");
    convHost().trelAddCkwCv("FA", "");
    uint8_t ci = 0;
    // The status is only judged further down, because variant '1' gets its offers without a coding
    // index.
    const int status = gir_gtci(&ci);
    const char v = Variante(z);
    if (IstEine(v, "023")) return kEvNotOk;
    if (!IstEine(v, "1") && !IstEine(v, kMitIndex)) return kEvFailed;
    // Variant '8' also stops here when the index is unread, although both its offers are CI_EGAL.
    if (IstEine(v, kMitIndex) && status != 0) return kEvAbgIndexUnread;
    for (const Angebot& a : kAirbagAngebote) {
        // Several offers can apply to one key. Variant '5' with index 7 gets SAV if its two VN
        // tests hold and also SAH if VN position 4 has mask 1; with index 5 it gets neither, and
        // the result is still kEvOk.
        if (a.gm0 != v || !CiPasst(a.ci, ci)) continue;
        bool alle = true;
        for (const Bedingung& b : a.tests)
            if (b.maske && !Hat(z, b.teil, b.pos, b.maske)) alle = false;
        if (alle) convHost().trelAddCkwCv(a.keyword, "");
    }
    return kEvOk;
}

int Regel2Und3(const Zcs& z, int r) {
    if (isFaFzg() == 1) return 1;
    int p = EineTrifft(z, kAirbagZcs) || IstEine(Variante(z), kAirbagVarianten) ? 1 : 0;
    // Rule 3 narrows rule 2 to GM beginning 1B, 1C, 1D or 1E. A GM starting with '4' gives 1 for
    // rule 2 but 0 for rule 3.
    if (r == 3 && p == 1) p = Ist(z, GM, 0, '1') && IstEine(Zeichen(z, GM, 1), "CDBE");
    return p;
}

RetEvent Regel4(const Zcs& z) {
    if (isFaFzg() == 1) {
        if (isAswSet("US")) return kEvLanguageUs;
        return isAswSet("LL") ? kEvLanguageLl : kEvRuleSet;
    }
    // Here LL is tested first, while the order branch tests US first. A GM with '1' at position 3
    // and "38" at positions 4 and 5 therefore gives LL.
    if (Ist(z, GM, 3, '1')) return kEvLanguageLl;
    if (Ist(z, GM, 3, '3') || (Ist(z, GM, 4, '3') && Ist(z, GM, 5, '8'))) return kEvLanguageUs;
    return kEvRuleSet;
}

RetEvent Regel8(const Zcs& z) {
    if (isFaFzg() == 1)
        return isAswSet("LOW_NAVIGATION") || isAswSet("NAVIGATION") ? kEvClusterByNavi : kEvClusterByZcs;
    const char v = Variante(z);
    // The answer is inverted for this variant, so it must be handled before the general list,
    // which also contains '9'.
    if (v == '9') return EineTrifft(z, kNavi) ? kEvClusterByZcs : kEvClusterByNavi;
    if (IstEine(v, kNaviVarianten)) return EineTrifft(z, kNavi) ? kEvClusterByNavi : kEvClusterByZcs;
    return EineTrifft(z, kMonitor) ? kEvClusterByNavi : kEvClusterByZcs;
}

RetEvent Regel18(const Zcs& z) {
    // This and the next test are exceptions that set the rule whatever the monitor equipment says,
    // so they must precede the kMonitor test.
    if (Ist(z, GM, 4, '0') && Ist(z, GM, 5, '7')) return kEvRuleSet;
    if (Ist(z, GM, 3, '3') &&
        ((Hat(z, VN, 3, "4") && Ist(z, GM, 0, '4')) || (Hat(z, VN, 4, "1") && Ist(z, GM, 0, '5'))))
        return kEvRuleSet;
    return EineTrifft(z, kMonitor) ? kEvRuleClear : kEvRuleSet;
}

// The rules that decide the flag p (-1 undecided); the others answer directly.
int Flag(const Zcs& z, int r) {
    switch (r) {
        case 2:
        case 3:
            return Regel2Und3(z, r);
        case 9:
            return Ist(z, GM, 3, '3') || (Ist(z, GM, 4, '1') && (Ist(z, GM, 5, '2') || Hat(z, GM, 6, "1")));
        case 14:
            // Only a definite "lacks" clears the rule. A missing position or a non-digit (-1) sets
            // it, which !Hat would not do.
            return Maske(z, SA, 5, "8") == 1 ? 0 : 1;
        case 22:
            return Ist(z, GM, 3, '3') ? 0 : 1;
        case 25:
            if (isFaFzg() == 1) return isAswSet("US") ? 0 : 1;
            return Ist(z, GM, 3, '3') ? 0 : 1;
        default:
            return -1;
    }
}

RetEvent FlagEreignis(int p) {
    return p == 0 ? kEvRuleClear : p == 1 ? kEvRuleSet : kEvFailed;
}

}  // namespace

// A number without a case of its own goes through Flag; one unknown there too, such as 5, comes
// back as -1 and gives kEvFailed.
RetEvent chkZcsRegel(int16_t r) {
    const Zcs z = LeseZcs();
    switch (r) {
        case 1: {
            const bool p = Ist(z, GM, 0, '4') && Hat(z, VN, 9, "4");
            return p && !Ist(z, GM, 5, '4') ? kEvRuleSet : kEvRuleClear;
        }
        case 4:
            return Regel4(z);
        case 6:
            return Hat(z, SA, 5, "8") ? kEvClimateInZcs : kEvClimateZcsMustChange;
        case 7:
            return Hat(z, SA, 4, "8") ? kEvRule7Set : kEvRule7Clear;
        case 8:
            return Regel8(z);
        case 18:
            return Regel18(z);
        case 19:
            return EineTrifft(z, kMonitor) ? kEvRuleClear : kEvRuleSet;
        case 23:
            return Regel23(z);
        case 25:
            // Has to precede Flag, which would answer a GM starting 1E with a plain set or clear.
            if (isFaFzg() != 1 && Ist(z, GM, 0, '1') && Ist(z, GM, 1, 'E')) return kEvRuleSpecial;
            return FlagEreignis(Flag(z, r));
        default:
            return FlagEreignis(Flag(z, r));
    }
}

int isAswSet(const char* name) {
    const char* gesucht = name ? name : "";
    convTrace("isAswSet", ": BEGINN", "\n", 0);
    std::string asw;
    // The argument is 1 for the first call and 0 for the following ones. The walk ends at a
    // non-zero code or an empty name; names are compared without regard to case.
    for (int first = 1; coapiGetAswAscii(first, &asw) == 0 && !asw.empty(); first = 0) {
        if (strcasecmp(asw.c_str(), gesucht) == 0) {
            convTrace(gesucht, ": ASW_FOUND", "\n", 0);
            return 1;
        }
    }
    convTrace(gesucht, ": ASW_NOT_FOUND", "\n", 0);
    return 0;
}

RetEvent tstDwaInZcs(int16_t ews_status) {
    const Zcs z = LeseZcs();
    // Variants without a row in kDwa, such as '2' or '6', end here whatever the immobiliser
    // status.
    if (!EineTrifft(z, kDwa)) return kEvDwaNotFitted;
    // With the immobiliser fitted, "13" or "07" at GM positions 4 and 5 turns a hit into
    // kEvDwaToAdd.
    if (ews_status == kEvEwsFitted &&
        ((Ist(z, GM, 4, '1') && Ist(z, GM, 5, '3')) || (Ist(z, GM, 4, '0') && Ist(z, GM, 5, '7'))))
        return kEvDwaToAdd;
    return kEvDwaFitted;
}
