// The airbag option tables over GM, SA and VN and the steps that offer, read
// and change the options.
#include "conversion/units/abgzcs.h"

#include <cstring>
#include <string>

#include "conversion/convevent.h"
#include "conversion/core/convhost.h"
#include "conversion/units/airbag.h"
#include "conversion/vehicle/zcskey.h"
#include "conversion/vmjobs/generator.h"

namespace {

// The enumerators are the indices into Zcs::teile, and loops over the parts rely on GM being first
// and VN last.
enum Teil : uint8_t { GM, SA, VN };

struct Zcs {
    std::string teile[3];
};

// Gives a working copy; changes to it take effect when Speichern hands SA and VN back to the
// generator.
Zcs LeseZcs() {
    Zcs z;
    getZcs(&z.teile[GM], &z.teile[SA], &z.teile[VN]);
    return z;
}

// One option bit: the mask digit m (1, 2, 4, 8 or a sum of them) of a part's
// character. mask 0 marks an unused slot.
struct Bit {
    Teil teil = SA;
    uint8_t pos = 0;
    uint8_t maske = 0;
};

// The value of the bit's character, or -1 when it has none (no base-36 digit,
// or beyond the part).
int ZeichenWert(const Zcs& z, Bit b) {
    // The position is tested before the character is read, so a short or empty part gives -1.
    const std::string& s = z.teile[b.teil];
    int v = 0;
    if (b.pos >= s.size() || zeichenWert(s[b.pos], &v) != 0) return -1;
    return v;
}
// 1 has every bit of the mask, 0 lacks one, -1 no value.
int Hat(const Zcs& z, Bit b) {
    const int v = ZeichenWert(z, b);
    // The mask may be a sum, and then its bits must be set together: for 0xA the character 'A'
    // (10) gives 1, while '8' gives 0.
    return v < 0 ? -1 : (v & b.maske) == b.maske ? 1 : 0;
}
// Takes an unreadable character as a bit that is not set, which suits conditions; the change steps
// use Hat itself to tell the two apart.
bool HatSicher(const Zcs& z, Bit b) {
    return Hat(z, b) == 1;
}
// Sets or clears the bit: false when its character has no value.
bool Schreibe(Zcs* z, Bit b, bool setzen) {
    // The character is turned into its value, changed and turned back, so its other bits are kept:
    // setting 2 in '5' gives '7', clearing 4 in '5' gives '1'. The part is written after both
    // conversions have worked.
    const int v = ZeichenWert(*z, b);
    char c = 0;
    if (v < 0 || wertZeichen(setzen ? (v | b.maske) : (v & ~b.maske), &c) != 0) return false;
    z->teile[b.teil][b.pos] = c;
    return true;
}

// The first GM character selects the row or column in the tables. An empty GM gives '\0', which
// none of them contains.
char Variante(const Zcs& z) {
    return z.teile[GM].empty() ? '\0' : z.teile[GM][0];
}

// --- The offer -------------------------------------------------------------------

using Bedingung = bool (*)(const Zcs&);

bool Immer(const Zcs&) {
    return true;
}
// Short form for the conditions below; a position beyond the part counts as not set.
bool H(const Zcs& z, Teil t, uint8_t pos, uint8_t m) {
    return HatSicher(z, {t, pos, m});
}

// Keywords offered for a variant when the condition holds, rows in offer order.
struct Angebot {
    char gm0;
    // Unused slots are null. A row may fill the eight slots, so Biete must stop at the array size
    // as well as at a null.
    const char* keywords[8];
    Bedingung wenn;
};
// Several rows can apply to one variant, and their keywords are offered one row after the other.
// For '4' and '5' the condition for VLK and VRK implies the one for SVL and SVR, and the condition
// for HLK and HRK implies the one for SHL and SHR. A new condition should be checked against this
// nesting.
const Angebot kAngebote[] = {
    {.gm0 = '1', .keywords = {"BF", "FA"}, .wenn = Immer},
    {.gm0 = '1', .keywords = {"SVL", "SVR"}, .wenn = [](const Zcs& z) { return H(z, VN, 4, 0xA); }},
    {.gm0 = '4', .keywords = {"BF", "FA"}, .wenn = Immer},
    {.gm0 = '4',
     .keywords = {"SVL", "SVR"},
     .wenn = [](const Zcs& z) { return H(z, VN, 1, 1) || H(z, SA, 14, 8); }},
    {.gm0 = '4',
     .keywords = {"VLK", "VRK"},
     .wenn = [](const Zcs& z) { return H(z, VN, 1, 1) || (H(z, SA, 14, 8) && H(z, SA, 12, 2)); }},
    {.gm0 = '4', .keywords = {"SHL", "SHR"}, .wenn = [](const Zcs& z) { return H(z, VN, 4, 2); }},
    {.gm0 = '4',
     .keywords = {"HLK", "HRK"},
     .wenn = [](const Zcs& z) { return H(z, VN, 4, 2) && H(z, VN, 1, 1) && H(z, VN, 9, 1); }},
    {.gm0 = '5', .keywords = {"BF", "FA"}, .wenn = Immer},
    {.gm0 = '5',
     .keywords = {"SVL", "SVR"},
     .wenn = [](const Zcs& z) { return (H(z, VN, 6, 2) && H(z, VN, 8, 8)) || H(z, VN, 2, 1); }},
    {.gm0 = '5',
     .keywords = {"VLK", "VRK"},
     .wenn =
         [](const Zcs& z) { return (H(z, VN, 6, 2) && H(z, VN, 8, 8) && H(z, VN, 4, 1)) || H(z, VN, 2, 1); }},
    {.gm0 = '5',
     .keywords = {"SHL", "SHR"},
     .wenn = [](const Zcs& z) { return H(z, VN, 4, 1) || H(z, VN, 2, 1); }},
    {.gm0 = '5',
     .keywords = {"HLK", "HRK"},
     .wenn = [](const Zcs& z) { return (H(z, VN, 4, 1) || H(z, VN, 2, 1)) && H(z, VN, 0, 1); }},
    {.gm0 = '6', .keywords = {"BF", "FA", "SVL", "SVR", "SHL", "SHR"}, .wenn = Immer},
    {.gm0 = '8', .keywords = {"BF", "SVL", "SVR", "FA", "VLK", "VRK", "SHL", "SHR"}, .wenn = Immer},
    {.gm0 = '8', .keywords = {"HLK", "HRK"}, .wenn = [](const Zcs& z) { return H(z, VN, 9, 2); }},
    {.gm0 = '9', .keywords = {"BF", "FA", "SVL", "SVR"}, .wenn = Immer},
    {.gm0 = 'B',
     .keywords = {"BF"},
     .wenn =
         [](const Zcs& z) {
             // The GM must have three characters before its second and third are read. With '2' at
             // VN position 8, a GM starting "B33" loses BF while "B43" keeps it; with '4' there,
             // BF is left out for either.
             const std::string& gm = z.teile[GM];
             const bool gm12 = gm.size() > 2 && std::strchr("135", gm[1]) != nullptr && gm[2] == '3';
             return !(H(z, VN, 8, 4) || (H(z, VN, 8, 2) && gm12));
         }},
    {.gm0 = 'B', .keywords = {"FA", "SVL", "SVR"}, .wenn = Immer},
    {.gm0 = 'B', .keywords = {"VLK", "VRK"}, .wenn = [](const Zcs& z) { return H(z, SA, 15, 8); }},
};
// Offered to order-based vehicles, for which abgCkwAnbieten does not look at GM, SA or VN.
constexpr const char* kFaAngebot[] = {"BF", "FA", "SVL", "SVR", "SHL", "SHR"};

void Biete(const char* const* keywords, size_t n) {
    for (size_t i = 0; i < n && keywords[i] != nullptr; ++i)
        convHost().trelAddCkwCv(keywords[i], "");
}

// --- The current values --------------------------------------------------------------

// Keyword k of the variant takes "d" when the bit is set ("a" when inverse);
// a row with a condition bit applies only when that bit is set.
struct Wert {
    char gm0;
    const char* keyword;
    Bit bit;
    bool invers;
    Bit nurWenn;
};
// For variant '4', a '4' at SA position 15 gives BFd and a '0' there BFa. For '5', SAV is inverse,
// so the same '4' gives SAVa. A nurWenn of {} has mask 0 and puts no condition on the row.
constexpr Wert kWerte[] = {
    {.gm0 = '4', .keyword = "BF", .bit = {SA, 15, 4}, .invers = false, .nurWenn = {}},
    {.gm0 = '4', .keyword = "FA", .bit = {SA, 10, 2}, .invers = false, .nurWenn = {}},
    {.gm0 = '4', .keyword = "SAV", .bit = {SA, 10, 4}, .invers = false, .nurWenn = {SA, 14, 8}},
    {.gm0 = '4', .keyword = "SHM", .bit = {SA, 13, 2}, .invers = true, .nurWenn = {SA, 14, 8}},
    {.gm0 = '4', .keyword = "SHO", .bit = {SA, 2, 8}, .invers = false, .nurWenn = {}},
    {.gm0 = '5', .keyword = "BF", .bit = {SA, 15, 2}, .invers = false, .nurWenn = {}},
    {.gm0 = '5', .keyword = "FA", .bit = {SA, 6, 2}, .invers = false, .nurWenn = {}},
    {.gm0 = '5', .keyword = "SAV", .bit = {SA, 15, 4}, .invers = true, .nurWenn = {}},
    {.gm0 = '5', .keyword = "SAH", .bit = {SA, 10, 4}, .invers = true, .nurWenn = {}},
    {.gm0 = '8', .keyword = "BF", .bit = {SA, 14, 4}, .invers = false, .nurWenn = {}},
    {.gm0 = '8', .keyword = "FA", .bit = {SA, 14, 2}, .invers = false, .nurWenn = {}},
    {.gm0 = '8', .keyword = "SAV", .bit = {SA, 14, 8}, .invers = false, .nurWenn = {}},
    {.gm0 = '8', .keyword = "SAH", .bit = {SA, 6, 2}, .invers = false, .nurWenn = {}},
    {.gm0 = '6', .keyword = "BF", .bit = {SA, 15, 2}, .invers = false, .nurWenn = {}},
    {.gm0 = '6', .keyword = "FA", .bit = {SA, 10, 4}, .invers = false, .nurWenn = {}},
    {.gm0 = '6', .keyword = "SAV", .bit = {SA, 13, 8}, .invers = false, .nurWenn = {}},
    {.gm0 = '6', .keyword = "SAH", .bit = {SA, 14, 8}, .invers = true, .nurWenn = {}},
    {.gm0 = '1', .keyword = "BF", .bit = {SA, 5, 1}, .invers = false, .nurWenn = {SA, 6, 2}},
    {.gm0 = '1', .keyword = "FA", .bit = {SA, 6, 1}, .invers = false, .nurWenn = {SA, 4, 4}},
    {.gm0 = '1', .keyword = "SAV", .bit = {SA, 7, 1}, .invers = false, .nurWenn = {SA, 15, 8}},
};

// --- Setting bits ------------------------------------------------------------------

// The columns of the change tables: the variants with their own column.
constexpr char kSpaltenSetzen[] = "4586031";
// Equal to the number of characters above, so it is both the search limit in Spalte and the index
// of the last cell.
constexpr size_t kAndere = 7;  // the column of every other variant

// For "4586031", '8' gives column 2, and '9' falls through to column 7. An empty GM goes to the
// last column too.
size_t Spalte(char gm0, const char* spalten, size_t andere) {
    for (size_t i = 0; i < andere; ++i)
        if (gm0 != '\0' && spalten[i] == gm0) return i;
    return andere;
}

// A mask of 0 marks an unused operation, which lets a cell hold one or two.
struct Op {
    bool setzen = false;
    Bit bit;
};
enum class SetzArt : uint8_t {
    kOps,    // apply the operations unless all are in effect
    kFlag1,  // nothing to do for the variant
    kFlag0,  // store the unchanged parts again
};
struct SetzZelle {
    SetzArt art = SetzArt::kOps;
    Op ops[2];
};
constexpr SetzZelle F1{.art = SetzArt::kFlag1, .ops = {}};
constexpr SetzZelle F0{.art = SetzArt::kFlag0, .ops = {}};
// The second operation is left at its default, whose mask 0 makes Anwenden skip it.
constexpr SetzZelle S(Teil t, uint8_t p, uint8_t m) {
    return {.art = SetzArt::kOps, .ops = {{.setzen = true, .bit = {t, p, m}}}};
}
constexpr SetzZelle C(Teil t, uint8_t p, uint8_t m) {
    return {.art = SetzArt::kOps, .ops = {{.setzen = false, .bit = {t, p, m}}}};
}
// Two operations: each given as +m (set) or -m (clear) at an SA position.
constexpr SetzZelle S2(uint8_t p1, int m1, uint8_t p2, int m2) {
    return {.art = SetzArt::kOps,
            .ops = {{.setzen = m1 > 0, .bit = {SA, p1, uint8_t(m1 > 0 ? m1 : -m1)}},
                    {.setzen = m2 > 0, .bit = {SA, p2, uint8_t(m2 > 0 ? m2 : -m2)}}}};
}

// Columns "4", "5", "8", "6", "0", "3", "1", others.
struct SetzZeile {
    uint16_t event;
    SetzZelle zellen[8];
};
// The events come in pairs that write the same bit in opposite directions. Where kWerte has a row
// for the bit, the first event of the pair leads to "d" and the second to "a". In several
// two-operation cells the second bit is set both ways: it is the nurWenn bit that setAbgCvAusZcs
// needs before it reads the first. For '1', events 2105 and 2106 both set bit 2 at SA position 6
// and differ in bit 1 at position 5.
constexpr SetzZeile kSetzen[] = {
    {2105,
     {S(SA, 15, 4), S(SA, 15, 2), S(SA, 14, 4), S(SA, 15, 2), S2(5, 4, 6, 2), S2(6, 2, 15, 4), S2(5, 1, 6, 2),
      F1}},
    {2106,
     {C(SA, 15, 4), C(SA, 15, 2), C(SA, 14, 4), C(SA, 15, 2), S2(5, -4, 6, 2), S2(6, 2, 15, -4),
      S2(5, -1, 6, 2), F1}},
    {2202,
     {S(SA, 10, 2), S(SA, 6, 2), S(SA, 14, 2), S(SA, 10, 4), S2(4, 4, 13, 8), S2(4, 4, 15, 2), S2(4, 4, 6, 1),
      F1}},
    {2203,
     {C(SA, 10, 2), C(SA, 6, 2), C(SA, 14, 2), C(SA, 10, 4), S2(4, 4, 13, -8), S2(4, 4, 15, -2),
      S2(4, 4, 6, -1), F1}},
    {2204, {S2(10, 4, 14, 8), C(SA, 15, 4), S(SA, 14, 8), S(SA, 13, 8), F1, F1, S2(7, 1, 15, 8), F1}},
    {2205, {S2(10, -4, 14, 8), S(SA, 15, 4), C(SA, 14, 8), C(SA, 13, 8), F1, F1, S2(7, -1, 15, 8), F1}},
    {2206,
     {S2(13, -2, 14, 8), C(SA, 10, 4), S(SA, 6, 2), C(SA, 14, 8), C(SA, 14, 8), C(SA, 14, 8), C(SA, 14, 8),
      C(SA, 14, 8)}},
    {2207,
     {S2(13, 2, 14, 8), S(SA, 10, 4), C(SA, 6, 2), S(SA, 14, 8), S(SA, 14, 8), S(SA, 14, 8), S(SA, 14, 8),
      S(SA, 14, 8)}},
    {2216, {S(SA, 2, 8), F0, F0, F0, F0, F0, F0, F0}},
    {2217, {C(SA, 2, 8), F0, F0, F0, F0, F0, F0, F0}},
    {2118, {F1, F1, F1, F1, F1, C(VN, 5, 8), C(VN, 6, 8), F1}},
    {2119, {F1, F1, F1, F1, F1, S(VN, 5, 8), S(VN, 6, 8), F1}},
};

// The result flag of the change steps: 0 store, 1 nothing to do, -1 failure.
int Anwenden(const SetzZelle& zelle, Zcs* z) {
    if (zelle.art == SetzArt::kFlag1) return 1;
    if (zelle.art == SetzArt::kFlag0) return 0;
    // The first pass changes nothing: it finds unreadable characters and sees whether the wanted
    // state is already there. With '1' at SA position 5 and '0' at 6, event 2105 for variant '1'
    // still has work to do, and the second pass turns the '0' into '2'.
    bool alle = true;
    for (const Op& op : zelle.ops) {
        if (op.bit.maske == 0) continue;
        const int hat = Hat(*z, op.bit);
        // Ends before the first write, so z is unchanged.
        if (hat < 0) return -1;
        if ((hat == 1) != op.setzen) alle = false;
    }
    if (alle) return 1;
    // Operations already in effect are written again, which does not alter their character.
    for (const Op& op : zelle.ops)
        if (op.bit.maske != 0 && !Schreibe(z, op.bit, op.setzen)) return -1;
    return 0;
}

// Steps 3 to 5 of a change: check characters, then SA and VN to the generator.
// 2031 for flag 1, 2034 for flag -1 or a failure, 2033 stored.
RetEvent Speichern(int flag, Zcs* z) {
    // The check characters depend on the edited text, so they are set after the bits and before
    // the hand-over. A failure turns the flag into -1 and nothing is sent.
    if (flag == 0 && (setPruefZeichen("C2", &z->teile[SA]) != 0 || setPruefZeichen("C3", &z->teile[VN]) != 0))
        flag = -1;
    if (flag == 1) return kEvOptionImpossible;
    if (flag != 0) return kEvZcsEditFailed;
    // SA goes out as command 13 and VN as command 14. GM is not sent, as neither change table
    // holds a GM bit.
    if (gprogCmd(13, 0, 0, z->teile[SA].c_str(), nullptr) != 0) return kEvZcsEditFailed;
    if (gprogCmd(14, 0, 0, z->teile[VN].c_str(), nullptr) != 0) return kEvZcsEditFailed;
    return kEvZcsEdited;
}

// --- Clearing an option --------------------------------------------------------------

enum class LoeschArt : uint8_t {
    kFlag1,        // not possible for the variant
    kKeine,        // nothing to change; stored again
    kClear,        // clear a (when set, and when every needed bit is set)
    kSetWennLeer,  // set a when it is clear
    kPaar,         // a and b set: clear a; both clear: set b
};
// a is the bit to change, b the second bit of a kPaar cell, and braucht the bits a kClear cell
// needs. A mask of 0 leaves a slot unused.
struct LoeschZelle {
    LoeschArt art = LoeschArt::kKeine;
    Bit a, b;
    Bit braucht[3];
};
constexpr LoeschZelle L1{.art = LoeschArt::kFlag1, .a = {}, .b = {}, .braucht = {}};
constexpr LoeschZelle LK{.art = LoeschArt::kKeine, .a = {}, .b = {}, .braucht = {}};
constexpr LoeschZelle LC(uint8_t p, uint8_t m) {
    return {.art = LoeschArt::kClear, .a = {SA, p, m}, .b = {}, .braucht = {}};
}
// For two bits whose wanted end state is a clear and b set.
constexpr LoeschZelle LP(uint8_t pa, uint8_t ma, uint8_t pb, uint8_t mb) {
    return {.art = LoeschArt::kPaar, .a = {SA, pa, ma}, .b = {SA, pb, mb}, .braucht = {}};
}
// The "1" column: clear a, needs the listed bits.
constexpr LoeschZelle LN(uint8_t p, uint8_t m, Bit n1, Bit n2, Bit n3 = {}) {
    return {.art = LoeschArt::kClear, .a = {SA, p, m}, .b = {}, .braucht = {n1, n2, n3}};
}
// Shared by four rows, since SVL, SVR, VLK and VRK depend on the same bit in variant '1'. It
// clears bit 1 at SA position 7 when that bit, bit 4 at position 4 and bit 8 at position 15 are
// set.
constexpr LoeschZelle kSvlVlk1 = LN(7, 1, {SA, 7, 1}, {SA, 4, 4}, {SA, 15, 8});

// Columns "4", "5", "8", "9", "6", "1", others; one row per keyword ID.
constexpr char kSpaltenLoeschen[] = "458961";
constexpr size_t kAndereLoeschen = 6;
struct LoeschZeile {
    uint16_t kw;
    LoeschZelle zellen[7];
};
// The bit has the inverse sense in variant '5', as in the SAV row of kWerte, so the option is
// cleared by setting it.
constexpr LoeschZelle kSvl5{.art = LoeschArt::kSetWennLeer, .a = {SA, 15, 4}, .b = {}, .braucht = {}};
// The rows for left and right are alike, because one bit stands for both sides: clearing SVL
// changes the same SA character as clearing SVR.
constexpr LoeschZeile kLoeschen[] = {
    {ABG_KW_BF,
     {LC(15, 4), LC(15, 2), LC(14, 4), LC(14, 2), LC(15, 2), LN(5, 1, {SA, 4, 4}, {SA, 5, 1}, {SA, 6, 2}),
      L1}},
    {ABG_KW_FA, {LC(10, 2), LC(6, 2), LC(14, 2), LC(14, 1), LC(10, 4), LN(6, 1, {SA, 4, 4}, {SA, 6, 1}), L1}},
    {ABG_KW_SVL, {LC(10, 4), kSvl5, LC(14, 8), LC(14, 4), LC(13, 8), kSvlVlk1, L1}},
    {ABG_KW_SVR, {LC(10, 4), kSvl5, LC(14, 8), LC(14, 4), LC(13, 8), kSvlVlk1, L1}},
    {ABG_KW_VLK, {LC(10, 4), LP(2, 1, 15, 4), LC(14, 8), LC(14, 4), LC(13, 8), kSvlVlk1, L1}},
    {ABG_KW_VRK, {LC(10, 4), LP(2, 1, 15, 4), LC(14, 8), LC(14, 4), LC(13, 8), kSvlVlk1, L1}},
    {ABG_KW_SHL, {LP(2, 8, 13, 2), LP(0, 8, 10, 4), LC(6, 2), LK, LP(2, 4, 14, 8), LK, LK}},
    {ABG_KW_SHR, {LP(2, 8, 13, 2), LP(0, 8, 10, 4), LC(6, 2), LK, LP(2, 4, 14, 8), LK, LK}},
    {ABG_KW_HLK, {LP(2, 8, 13, 2), LK, LK, LK, LK, LK, LK}},
    {ABG_KW_HRK, {LP(2, 8, 13, 2), LK, LK, LK, LK, LK, LK}},
};

int Loeschen(const LoeschZelle& zelle, Zcs* z) {
    // Both bits are read before the action is chosen, so an unreadable character gives -1 with z
    // unchanged. An unused bit counts as 0.
    const int a = zelle.a.maske ? Hat(*z, zelle.a) : 0;
    const int b = zelle.b.maske ? Hat(*z, zelle.b) : 0;
    if (a < 0 || b < 0) return -1;
    switch (zelle.art) {
        case LoeschArt::kFlag1:
            return 1;
        case LoeschArt::kKeine:
            return 0;
        case LoeschArt::kSetWennLeer:
            if (a == 1) return 1;
            return Schreibe(z, zelle.a, true) ? 0 : -1;
        case LoeschArt::kPaar:
            // Both branches end with a clear and b set. For SHL in variant '4', '8' at SA position
            // 2 with '2' at 13 becomes '0' and '2'; '0' and '0' also becomes '0' and '2'. The two
            // mixed states give 1 and change nothing.
            if (a == 1 && b == 1) return Schreibe(z, zelle.a, false) ? 0 : -1;
            if (a == 0 && b == 0) return Schreibe(z, zelle.b, true) ? 0 : -1;
            return 1;
        case LoeschArt::kClear:
            break;
    }
    // An unreadable needed character counts as a missing bit and gives 1, unlike the -1 for a and
    // b.
    for (const Bit& n : zelle.braucht)
        if (n.maske != 0 && Hat(*z, n) != 1) return 1;
    if (a == 0) return 1;
    return Schreibe(z, zelle.a, false) ? 0 : -1;
}

void TraceZcs(const char* label, const Zcs& z) {
    abgTrace(label, "", "\n");
    for (const std::string& teil : z.teile)
        abgTrace("   ", teil.c_str(), "\n");
}

}  // namespace

RetEvent abgCkwAnbieten() {
    // An order-based vehicle gets the fixed list and 3042; the others get the offer for their
    // variant and kEvOfferBuilt.
    if (isFaFzg() == 1) {
        Biete(kFaAngebot, std::size(kFaAngebot));
        return kEvOk;
    }
    const Zcs z = LeseZcs();
    const char v = Variante(z);
    bool bekannt = false;
    for (const Angebot& a : kAngebote) {
        if (a.gm0 != v) continue;
        // Set before the condition is tested: a variant with rows is known even if a condition
        // rules some keywords out.
        bekannt = true;
        if (a.wenn(z)) Biete(a.keywords, std::size(a.keywords));
    }
    return bekannt ? kEvOfferBuilt : kEvNotOk;
}

RetEvent setAbgCvAusZcs() {
    const Zcs z = LeseZcs();
    const char v = Variante(z);
    bool bekannt = false;
    for (const Wert& w : kWerte) {
        if (w.gm0 != v) continue;
        bekannt = true;
        // A keyword whose condition bit is missing or unreadable gets no current value; the step
        // goes on with the next row.
        if (w.nurWenn.maske != 0 && !HatSicher(z, w.nurWenn)) continue;
        const int hat = Hat(z, w.bit);
        if (hat < 0) continue;
        // The comparison flips the letter for inverse rows: bit set and invers true gives "a", bit
        // clear and invers true gives "d".
        const std::string wert = std::string(w.keyword) + ((hat == 1) != w.invers ? "d" : "a");
        convHost().trelSetCv(w.keyword, wert.c_str());
    }
    return bekannt ? kEvOk : kEvNotOk;
}

RetEvent zcsBitsSetzen(uint16_t e) {
    Zcs z = LeseZcs();
    // Stays -1 when no row has the event, so an unknown event ends as kEvZcsEditFailed and nothing
    // is stored.
    int flag = -1;
    for (const SetzZeile& zeile : kSetzen)
        if (zeile.event == e) flag = Anwenden(zeile.zellen[Spalte(Variante(z), kSpaltenSetzen, kAndere)], &z);
    return Speichern(flag, &z);
}

RetEvent zcsAbgBitLoeschen(uint16_t k) {
    Zcs z = LeseZcs();
    // Kept for the comparison at the end. A cell of kind kKeine is stored and reported as edited
    // without a bit having changed.
    const Zcs vorher = z;
    TraceZcs("ZCS vor Clear: ", z);
    int flag = -1;
    for (const LoeschZeile& zeile : kLoeschen)
        if (zeile.kw == k)
            flag = Loeschen(zeile.zellen[Spalte(Variante(z), kSpaltenLoeschen, kAndereLoeschen)], &z);
    const RetEvent event = Speichern(flag, &z);
    if (event == kEvOptionImpossible) abgTrace("ZCS nicht geaendert ", "", "\n");
    if (event != kEvZcsEdited) return event;
    bool anders = false;
    // Compares whole parts, so a check character altered by Speichern counts as a change too.
    for (int t = GM; t <= VN; ++t)
        anders = anders || z.teile[t] != vorher.teile[t];
    if (anders)
        TraceZcs("ZCS nach Clear: ", z);
    else
        abgTrace("ZCS nicht geaendert ", "", "\n");
    return kEvZcsEdited;
}
