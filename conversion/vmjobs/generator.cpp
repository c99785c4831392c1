// The generator interface's state and command entry, progbld's vehicle-data
// checks and the check-character and mask helpers.
#include "conversion/vmjobs/generator.h"

#include <cstring>

#include "coding/base/zcs_proc.h"
#include "conversion/ecu/sganspr.h"
#include "conversion/vehicle/zcskey.h"
#include "conversion/vmjobs/childprog.h"
#include "conversion/vmjobs/vmjob.h"

// The extern declaration in the header gives this constant external linkage; without it a const at
// namespace scope would be local to this file.
const char kGenAm[] = "FFFFFFFFFFG";

// The record is built on the first call and lives until the process ends, so references to it stay
// valid. Every caller shares the same object.
GenState& genState() {
    static GenState state;
    return state;
}

namespace {

// All non-zero results, whether a refusal by progbld or a failed start, fold into -1. A null text
// is sent as an empty argument, so the number of arguments stays the same.
int Pruefe(int cmd, const char* text) {
    return run_gprog(kGprogProgramm, cmd, 0, {text ? text : ""}) == 0 ? 0 : -1;
}

// Command 24: the 17-character VIN, its form with check character and its short form.
int32_t SetzeVin17(const std::string& text) {
    GenState& g = genState();
    g.vin17 = text;
    // The X only holds the place that setPruefZeichen overwrites. It stays there when the VIN
    // contains a character without a value, since that result is not looked at.
    g.vin18 = text + "X";
    setPruefZeichen("FP", &g.vin18);
    // The short form is the last seven characters: WBAAL31060PK12345 gives PK12345. A text of
    // seven or fewer is taken whole.
    g.vin = text.size() > 7 ? text.substr(text.size() - 7) : text;
    // The check comes last, so all three forms are already stored when it fails.
    return gprog_chk_fgnr(g.vin17.c_str());
}

// Only the run status, vehicle texts and generation number are reset. The ECU table, the
// fitted-ECU data, the identification slots and the argument buffer keep their contents.
void Reset() {
    GenState& g = genState();
    g.laufStatus = 0;
    g.vin.clear();
    g.vin17.clear();
    g.vin18.clear();
    g.gm.clear();
    g.sa.clear();
    g.vn.clear();
    g.genNummer = 1;
}

GenState& G() {
    return genState();
}
std::string& Arg() {
    return genState().argPuffer;
}

// One command of the entry: its number, the width of the field its text goes
// to (the argument buffer's for commands that store none) and its action on the
// argument buffer and the value a.
struct Befehl {
    int cmd;
    size_t breite;
    int32_t (*aktion)(int16_t a, int16_t b);
};

// The actions use the comma operator: the left side changes the state, the right side is the
// result. Commands 11 to 14 therefore store their text before progbld judges it, and 17 to 21
// replace the argument buffer, which gprogCmd then hands out. Numbers 15, 27, 29 and 30 have no
// entry.
constexpr Befehl kBefehle[] = {
    {.cmd = 1, .breite = kGenArgMax, .aktion = [](int16_t, int16_t) { return Reset(), int32_t(0); }},
    {.cmd = 2, .breite = kGenArgMax, .aktion = [](int16_t, int16_t) { return clearIdent(), int32_t(0); }},
    {.cmd = 3, .breite = kGenArgMax, .aktion = [](int16_t, int16_t) { return int32_t(G().laufStatus); }},
    {.cmd = 4, .breite = kGenArgMax, .aktion = [](int16_t, int16_t) { return int32_t(gprog_sg_ermitl()); }},
    {.cmd = 5, .breite = kGenArgMax, .aktion = [](int16_t, int16_t) { return int32_t(leseSgListe()); }},
    {.cmd = 6, .breite = kGenArgMax, .aktion = [](int16_t, int16_t) { return int32_t(leseIdentWerte()); }},
    {.cmd = 7,
     .breite = kGenArgMax,
     .aktion = [](int16_t a, int16_t) { return int32_t(waehleSgTabelle(a)); }},
    {.cmd = 8, .breite = kGenArgMax, .aktion = [](int16_t a, int16_t) { return int32_t(sgTabPosVonNr(a)); }},
    {.cmd = 9,
     .breite = kGenArgMax,
     .aktion = [](int16_t a, int16_t) { return int32_t(run_vmprog_nr(a, 1)); }},
    {.cmd = 10,
     .breite = kGenArgMax,
     .aktion = [](int16_t, int16_t) { return int32_t(gprog_chk_fgnr(Arg().c_str())); }},
    {.cmd = 11,
     .breite = kGenVinMax,
     .aktion = [](int16_t, int16_t) { return G().vin = Arg(), int32_t(gprog_chk_fgnr(Arg().c_str())); }},
    {.cmd = 12,
     .breite = kGenGmMax,
     .aktion = [](int16_t, int16_t) { return G().gm = Arg(), int32_t(gprog_chk_gm(Arg().c_str())); }},
    {.cmd = 13,
     .breite = kGenSaMax,
     .aktion = [](int16_t, int16_t) { return G().sa = Arg(), int32_t(gprog_chk_sa(Arg().c_str())); }},
    {.cmd = 14,
     .breite = kGenVnMax,
     .aktion = [](int16_t, int16_t) { return G().vn = Arg(), int32_t(gprog_chk_vn(Arg().c_str())); }},
    {.cmd = 16,
     .breite = kGenArgMax,
     .aktion = [](int16_t, int16_t) { return int32_t(sgTabPosVonName(Arg().c_str())); }},
    {.cmd = 17, .breite = kGenArgMax, .aktion = [](int16_t, int16_t) { return Arg() = G().gm, int32_t(0); }},
    {.cmd = 18, .breite = kGenArgMax, .aktion = [](int16_t, int16_t) { return Arg() = G().sa, int32_t(0); }},
    {.cmd = 19, .breite = kGenArgMax, .aktion = [](int16_t, int16_t) { return Arg() = G().vn, int32_t(0); }},
    {.cmd = 20, .breite = kGenArgMax, .aktion = [](int16_t, int16_t) { return Arg() = kGenAm, int32_t(0); }},
    {.cmd = 21, .breite = kGenArgMax, .aktion = [](int16_t, int16_t) { return Arg() = G().vin, int32_t(0); }},
    {.cmd = 22, .breite = kGenArgMax, .aktion = [](int16_t a, int16_t) { return int32_t(vnUmschlZeile(a)); }},
    {.cmd = 23,
     .breite = kGenArgMax,
     .aktion = [](int16_t a, int16_t b) { return int32_t(run_vmjob(a, b, 1)); }},
    {.cmd = 24, .breite = kGenVin17Max, .aktion = [](int16_t, int16_t) { return SetzeVin17(Arg()); }},
    {.cmd = 25,
     .breite = kGenArgMax,
     .aktion = [](int16_t a, int16_t) { return G().genNummer = a, int32_t(0); }},
    {.cmd = 26, .breite = kGenArgMax, .aktion = [](int16_t, int16_t) { return int32_t(G().funde.kmbArt); }},
    {.cmd = 28, .breite = kGenArgMax, .aktion = [](int16_t a, int16_t) { return int32_t(tstSgVerbaut(a)); }},
    {.cmd = 31,
     .breite = kGenArgMax,
     .aktion = [](int16_t a, int16_t) { return int32_t(run_vmprog_nr(a, 0)); }},
};

}  // namespace

int32_t gprogCmd(int cmd, int16_t a, int16_t b, const char* text, std::string* out) {
    for (const Befehl& befehl : kBefehle) {
        if (befehl.cmd != cmd) continue;
        // Copying first keeps the text intact even if the caller's pointer leads into the argument
        // buffer, which is overwritten below.
        const std::string t = text ? text : "";
        // The width is tested before anything is written: ten characters for command 12, whose
        // field holds nine, leave both buffer and field as they were.
        if (t.size() > befehl.breite) return -1;
        // The buffer is replaced for every listed command, also for those that ignore the text.
        // Reading the VM result file does this too, through command 16, so a caller should take
        // its string from out and not from the buffer later.
        Arg() = t;
        const int32_t result = befehl.aktion(a, b);
        if (out) *out = Arg();
        return result;
    }
    return 0;
}

// Unlike command 11, this checks the VIN without storing it.
int gprog_chk_fgnr(const char* vin) {
    return Pruefe(GPROG_CHK_FGNR, vin);
}
int gprog_chk_gm(const char* gm) {
    return Pruefe(GPROG_CHK_GM, gm);
}
int gprog_chk_sa(const char* sa) {
    return Pruefe(GPROG_CHK_SA, sa);
}
int gprog_chk_vn(const char* vn) {
    return Pruefe(GPROG_CHK_VN, vn);
}

// The loop goes on after a failure, so later parts are still stored and checked. A null part is
// skipped and keeps its stored value; an overlong one counts as failed and is not stored.
int chkZcsTeile(const char* gm, const char* sa, const char* vn) {
    int result = 0;
    const struct {
        int cmd;
        const char* text;
    } teile[] = {{12, gm}, {13, sa}, {14, vn}};
    for (const auto& t : teile)
        if (t.text && gprogCmd(t.cmd, 0, 0, t.text, nullptr) != 0) result = -1;
    return result;
}

int zeichenWert(char c, int* value) {
    const int v = Mod36Value(c);
    if (v < 0) return -1;
    *value = v;
    return 0;
}

int wertZeichen(int value, char* c) {
    if (value < 0 || value > 35) {
        *c = '\0';
        return -1;
    }
    *c = value < 10 ? char('0' + value) : char('A' + value - 10);
    return 0;
}

// The last character is never evaluated, so any placeholder may stand there. A text of one
// character leaves nothing to sum and yields '0'.
int calcPruefZeichen(const char* text, char* check) {
    const size_t n = text ? std::strlen(text) : 0;
    if (n == 0) return -1;
    return Mod36CheckChar(text, n - 1, check) ? 0 : -1;
}

// The prefix counts in the sum but is not written to text. With "FP" and "ABX" the sum over FPAB
// is 15 x 3 + 25 + 10 x 3 + 11 = 111, modulo 36 is 3, and the text becomes "AB3". On failure text
// is unchanged.
int setPruefZeichen(const char* prefix, std::string* text) {
    if (text->empty()) return -1;
    char check;
    if (calcPruefZeichen((std::string(prefix ? prefix : "") + *text).c_str(), &check) != 0) return -1;
    text->back() = check;
    return 0;
}

int tstZcsMaske(const char* data, const char* mask, int count) {
    // This keeps the loop inside both strings. A count of zero or less skips the test and the
    // loop, and the answer is 0.
    if (count > 0 && (std::strlen(data) < size_t(count) || std::strlen(mask) < size_t(count))) return -1;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        if (mask[i] == '?') continue;
        int d, m;
        if (zeichenWert(data[i], &d) != 0 || zeichenWert(mask[i], &m) != 0) return -1;
        // With mask A (10, binary 1010), E (14, 1110) passes but D (13, 1101) lacks the bit of
        // value 2. The mismatch is noted instead of returned, because a later character without a
        // value must still turn the answer into -1.
        if ((d & m) != m) result = 1;
    }
    return result;
}
