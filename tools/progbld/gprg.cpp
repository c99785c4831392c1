// gprg_main: progbld's checking, determination, re-keying and generation commands
// (see gprg.h).
#include "tools/progbld/gprg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "tools/progbld/gprgchk.h"
#include "tools/progbld/gprggen.h"
#include "tools/progbld/gprgtrc.h"
#include "tools/progbld/noltjob.h"

// Zero-initialised, so before any argument is copied in, every text is empty and no TooLong bit is
// set.
GprgDataRecord GprgData = {};
std::string GprgSgListe;
const char kGprgVinPrefix[] = "VLD0000000";

namespace {

constexpr int kVinLength = 17;
// The one result of noltZcsUmschluesseln that ReKey reports as -36; other failures become -35.
constexpr int kReKeyTableError = 107;

// An order string of the record with its field bit and failure code.
struct OrderField {
    GprgOrderKind kind;
    GprgField bit;
    // Returned unchanged as the command's result, for the single checks as well as for the
    // combined ones.
    int failure;
};

// The order of the rows matters: gprg_main indexes them with the command kind minus GPRG_CHK_GM,
// and CheckOrders takes the first rows. CHK_VN, for example, gives 4 - 2 = 2, the VN row with code
// -4.
const OrderField kOrderFields[] = {
    {.kind = GPRG_ORDER_GM, .bit = GPRG_F_GM, .failure = -2},
    {.kind = GPRG_ORDER_SA, .bit = GPRG_F_SA, .failure = -3},
    {.kind = GPRG_ORDER_VN, .bit = GPRG_F_VN, .failure = -4},
    {.kind = GPRG_ORDER_AM, .bit = GPRG_F_AM, .failure = -5},
};

// Relies on the order kinds being numbered from 0 in the sequence GM, SA, VN, AM; a new kind needs
// its entry here at the same position.
char* OrderText(GprgOrderKind kind) {
    char* fields[] = {GprgData.GM, GprgData.SA, GprgData.VN, GprgData.AM};
    return fields[kind];
}

// Checks the order strings from GM on, count of them, stopping at the first failure.
int CheckOrders(int count) {
    for (int i = 0; i < count; ++i) {
        const OrderField& f = kOrderFields[i];
        // The TooLong bit is tested first because gprgCopyField empties a field that overflowed,
        // so the text no longer shows what was given.
        if ((GprgData.TooLong & f.bit) || !gprgCheckOrder(OrderText(f.kind), f.kind)) return f.failure;
    }
    return 0;
}

// A 7-character VIN becomes the prefix followed by it.
void CompleteVin() {
    // Any other length is left as it is for VinValid to judge.
    if (std::strlen(GprgData.FG) != 7) return;
    // Built in a separate string because FG is both source and destination; with the NUL it takes
    // 18 of the field's 19 bytes.
    const std::string vin = std::string(kGprgVinPrefix) + GprgData.FG;  // 17 characters: fits
    std::memcpy(GprgData.FG, vin.c_str(), vin.size() + 1);
}

// The VIN check on the first `checked` characters of FG (the rest stays in FG).
bool VinValid(bool allow_18th) {
    if (GprgData.TooLong & GPRG_F_FG) return false;
    size_t length = std::strlen(GprgData.FG);
    if (length > size_t(kVinLength) && !(allow_18th && length == size_t(kVinLength) + 1)) return false;
    // One byte longer than the VIN and zeroed, so the copy is terminated even at the full 17
    // characters.
    char vin[kVinLength + 1] = {};
    std::memcpy(vin, GprgData.FG, std::min(length, size_t(kVinLength)));
    return gprgCheckVin(vin);
}

// Both bounds are inclusive; equal bounds, as for TgBez with 6 and 6, demand an exact length.
bool LengthIn(const char* field, GprgField bit, size_t min, size_t max) {
    size_t n = std::strlen(field);
    return !(GprgData.TooLong & bit) && n >= min && n <= max;
}

// VmErgName names a file of the write directory: no directory part.
bool PlainFileName(const char* name) {
    return std::strpbrk(name, "/\\") == nullptr;
}

void TraceWord(const char* label, int value) {
    gprgTrcItem(label, ":");
    gprgTrcWord(value);
}

void TraceKindAndSeries() {
    TraceWord("Kommando", GprgData.Kommando);
    TraceWord("Baureihe", GprgData.Baureihe);
}

// Holds pointers into GprgData, not copies, so the fields must be traced before the record
// changes.
struct TraceField {
    const char* label;
    const char* text;
};

void TraceFields(std::initializer_list<TraceField> fields) {
    for (const TraceField& f : fields)
        gprgTrcItem(f.label, f.text);
}

void TraceZcs() {
    TraceFields({{"GM:", GprgData.GM}, {"SA:", GprgData.SA}, {"VN:", GprgData.VN}});
}

// Only GM, SA and VN are checked, as AM takes no part in re-keying. The input block is closed
// before the table name is checked and the re-keying runs, so a failure there leaves a trace with
// a header but no trailer.
int ReKey() {
    if (int rc = CheckOrders(3)) return rc;
    gprgTrcOpen();
    gprgTrcHeader("gprg_main VN_UMSCHL");
    TraceKindAndSeries();
    TraceZcs();
    TraceFields(
        {{"TabSgBez:", GprgData.TabSgBez}, {"IdStr1:", GprgData.IdStr1}, {"IdStr2:", GprgData.IdStr2}});
    TraceWord("IdNr1", GprgData.IdNr1);
    TraceWord("IdNr2", GprgData.IdNr2);
    gprgTrcClose();
    if (!LengthIn(GprgData.TabSgBez, GPRG_F_TABSGBEZ, 1, 20)) return -7;
    int rc = noltZcsUmschluesseln(&GprgData);
    if (rc == kReKeyTableError) return -36;
    if (rc != 0) return -35;
    gprgTrcOpen();
    TraceWord("ZcsGeaendert", GprgData.ZcsGeaendert);
    // The strings appear a second time only after a change, which puts old and new values in the
    // same trace block.
    if (GprgData.ZcsGeaendert) TraceZcs();
    TraceWord("Retwert(0=OK)", rc);
    gprgTrcTrailer("gprg_main VN_UMSCHL");
    gprgTrcClose();
    return 0;
}

int DetermineEcus() {
    // Emptied before the checks, so a failing command cannot leave the list of an earlier one.
    GprgSgListe.clear();
    int rc = CheckOrders(3);
    if (rc == 0 &&
        noltSgErmittlung(GprgData.Baureihe, GprgData.GM, GprgData.SA, GprgData.VN, &GprgSgListe) != 0)
        rc = -37;
    if (rc == 0) {
        gprgTrcOpen();
        gprgTrcHeader("gprg_main SG_ERMITL");
        TraceZcs();
        // The list as label (its first 40 characters) and text (the rest).
        const std::string rest = GprgSgListe.size() > 40 ? GprgSgListe.substr(40) : "";
        // A list of 50 characters passes its last 10 as text; one of up to 40 passes an empty
        // text.
        gprgTrcItem(GprgSgListe.c_str(), rest.c_str());
        TraceWord("Retwert(0=OK)", 0);
        gprgTrcTrailer("gprg_main SG_ERMITL");
    }
    // Also reached on failure, when this function has not opened the trace.
    gprgTrcClose();
    return rc;
}

// The checks run in a fixed order and the first failure decides the code, so with several bad
// arguments only the earliest is reported. Nothing is traced here until noltCodierdatenBilden has
// succeeded.
int Generate() {
    // Must come before the check, which sees the completed number; the record keeps it, so the
    // trace shows it too.
    CompleteVin();
    if (!VinValid(true)) return -1;
    if (int rc = CheckOrders(4)) return rc;
    if (!LengthIn(GprgData.VmErgName, GPRG_F_VMERGNAME, 1, 12) || !PlainFileName(GprgData.VmErgName))
        return -6;
    if (!LengthIn(GprgData.TabSgBez, GPRG_F_TABSGBEZ, 1, 20)) return -7;
    if (!LengthIn(GprgData.TgBez, GPRG_F_TGBEZ, 6, 6)) return -8;
    if (!LengthIn(GprgData.HOKenStr, GPRG_F_HOKENSTR, 5, 5)) return -10;
    if (int rc = noltCodierdatenBilden(&GprgData)) return rc;
    gprgTrcOpen();  // stays open until the program ends
    gprgTrcHeader("gprg_main GEN_VM");
    TraceKindAndSeries();
    TraceZcs();
    TraceFields({{"FG:", GprgData.FG},
                 {"VmErgName:", GprgData.VmErgName},
                 {"TabSgBez:", GprgData.TabSgBez},
                 {"TgBez:", GprgData.TgBez},
                 {"DatumStr:", GprgData.DatumStr},
                 {"HOKenStr:", GprgData.HOKenStr}});
    int rc = gprgGenerate();
    TraceWord("Retwert(0=OK)", rc);
    gprgTrcTrailer("gprg_main GEN_VM");
    // The detailed result goes only to the trace; the caller sees -100 for every generation
    // failure.
    return rc != 0 ? -100 : 0;
}

}  // namespace

// The NUL needs a byte of its own, so a field of size 10 takes at most 9 characters. A null arg
// counts as empty text and succeeds. The size must be at least 1, since the failure path writes
// the first byte.
bool gprgCopyField(char* field, size_t size, const char* arg) {
    size_t n = arg ? std::strlen(arg) : 0;
    if (n >= size) {
        field[0] = 0;
        return false;
    }
    std::memcpy(field, arg ? arg : "", n);
    field[n] = 0;
    return true;
}

// Any n other than 1 selects the second name; a null name gives false.
bool gprgIdStrIs(int n, const char* name) {
    const char* field = n == 1 ? GprgData.IdStr1 : GprgData.IdStr2;
    GprgField bit = n == 1 ? GPRG_F_IDSTR1 : GPRG_F_IDSTR2;
    return !(GprgData.TooLong & bit) && name && std::strcmp(field, name) == 0;
}

int gprg_main(int kind, int series) {
    GprgData.Kommando = int16_t(kind);
    GprgData.Baureihe = int16_t(series);
    switch (kind) {
        case GPRG_CHK_FGNR:
            CompleteVin();
            return VinValid(false) ? 0 : -1;
        case GPRG_CHK_GM:
        case GPRG_CHK_SA:
        case GPRG_CHK_VN:
        case GPRG_CHK_AM: {
            const OrderField& f = kOrderFields[kind - GPRG_CHK_GM];
            bool ok = !(GprgData.TooLong & f.bit) && gprgCheckOrder(OrderText(f.kind), f.kind);
            return ok ? 0 : f.failure;
        }
        case GPRG_VN_UMSCHL:
            return ReKey();
        case GPRG_SG_ERMITL:
            return DetermineEcus();
        case GPRG_GEN_VMSNG:
            return Generate();
        // Number 7 has no command and ends here, like any other unlisted kind.
        default:
            return -101;
    }
}
