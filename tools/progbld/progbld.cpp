// progbld's front end (see progbld.h).
#include "tools/progbld/progbld.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coding/base/cem.h"
#include "coding/base/coding_settings.h"
#include "coding/base/codsgkomm.h"
#include "coding/base/direkt.h"
#include "coding/base/libvers.h"
#include "coding/base/recio.h"
#include "coding/base/sys_conf.h"
#include "platform/envtable.h"
#include "tools/progbld/csa.h"
#include "tools/progbld/gprg.h"
#include "tools/progbld/gprgchk.h"
#include "tools/progbld/gprgtrc.h"

// Turns one command line into one run. StartUp prepares the library and empties the result file,
// progbld_main finds the series and the entry in kCommands, and Run lets Store copy the arguments
// into the global records GprgData and CsaData. gprg_main or csa_main then works on these records;
// after success ResultLine reads the answer back out of them and Answer writes and prints it.
// Since the records are global and the flags for overlong text are not cleared here, the code
// relies on one command per process.
const char kProgbldErg[] = "PROGBLD.ERG";

namespace {

// The parts are joined into the banner that StartUp prints first, "PROGBLD V1.0.0 Valdra VM
// program builder"; the tests compare the output with it character by character.
const LibVersRecord kProgbldVersion = {
    {"@(#)", "PROGBLD", " V", "1.0.0", " Valdra VM program builder", "", ""}};

// Where an argument goes.
enum Target {
    // The same kind of key has two targets because the two runners keep separate records: T_GM
    // goes to GprgData, T_CS_GM to CsaData.
    T_FG,
    T_GM,
    T_SA,
    T_VN,
    T_AM,
    T_VMERGNAME,
    T_TABSGBEZ,
    T_TGBEZ,
    T_HOKENSTR,
    T_CHKCOMPL,
    T_IDSTR1,
    T_IDSTR2,
    T_IDNR1,
    T_IDNR2,
    T_CS_GM,
    T_CS_SA,
    T_CS_VN,
    T_CS_AM,
    T_CS_OPTION,
    T_CS_STRING,
    T_CS_MASK,
    T_CS_PREFIX,
    T_END,
};

// Selects the function that runs the command, and with it the record its arguments go to.
enum Runner { RUN_GPRG, RUN_CSA };

// One row describes a command completely; Run and progbld_main need no code of their own for a
// command unless it returns a result line.
struct Command {
    const char* name;
    // Three fixed items (program, command, series) plus one per target: GEN_VMSNG has 10 targets
    // and so needs 13.
    int min_items;  // with the program name
    Runner runner;
    int kind;            // gprg_main's or csa_main's kind
    // GEN_VMSNG fills all 11 places with its 10 targets and T_END. A command with more arguments
    // needs a larger array, as the loop in Run looks for T_END.
    Target targets[11];  // argv[3] on, ended by T_END
};

// In the order in which the names are compared.
const Command kCommands[] = {
    {.name = "CHK_FGNR", .min_items = 4, .runner = RUN_GPRG, .kind = GPRG_CHK_FGNR, .targets = {T_FG, T_END}},
    {.name = "CHK_GM", .min_items = 4, .runner = RUN_GPRG, .kind = GPRG_CHK_GM, .targets = {T_GM, T_END}},
    {.name = "CHK_SA", .min_items = 4, .runner = RUN_GPRG, .kind = GPRG_CHK_SA, .targets = {T_SA, T_END}},
    {.name = "CHK_VN", .min_items = 4, .runner = RUN_GPRG, .kind = GPRG_CHK_VN, .targets = {T_VN, T_END}},
    {.name = "CHK_AM", .min_items = 4, .runner = RUN_GPRG, .kind = GPRG_CHK_AM, .targets = {T_AM, T_END}},
    {.name = "GEN_VMSNG",
     .min_items = 13,
     .runner = RUN_GPRG,
     .kind = GPRG_GEN_VMSNG,
     .targets = {T_FG, T_GM, T_SA, T_VN, T_AM, T_VMERGNAME, T_TABSGBEZ, T_TGBEZ, T_HOKENSTR, T_CHKCOMPL,
                 T_END}},
    {.name = "SG_ERMITL",
     .min_items = 6,
     .runner = RUN_GPRG,
     .kind = GPRG_SG_ERMITL,
     .targets = {T_GM, T_SA, T_VN, T_END}},
    {.name = "VN_UMSCHL",
     .min_items = 11,
     .runner = RUN_GPRG,
     .kind = GPRG_VN_UMSCHL,
     .targets = {T_GM, T_SA, T_VN, T_TABSGBEZ, T_IDSTR1, T_IDSTR2, T_IDNR1, T_IDNR2, T_END}},
    {.name = "CS_AENDERN",
     .min_items = 8,
     .runner = RUN_CSA,
     .kind = CSA_AENDERN,
     .targets = {T_CS_GM, T_CS_SA, T_CS_VN, T_CS_AM, T_CS_OPTION, T_END}},
    {.name = "CS_OR",
     .min_items = 6,
     .runner = RUN_CSA,
     .kind = CSA_OR,
     .targets = {T_CS_STRING, T_CS_MASK, T_CS_PREFIX, T_END}},
};

// ChkCompl: the decimal number of the leading digits (none: 0), kept in 16 bits.
int16_t LeadingNumber(const char* arg) {
    // Clamping at each digit keeps the product far from overflow however long the number is:
    // "40000" gives 32767, and a further 9 gives 327679 before it is clamped again. "12x" gives 12
    // and "-1" gives 0.
    int value = 0;
    for (; *arg >= '0' && *arg <= '9'; ++arg)
        value = std::min(value * 10 + (*arg - '0'), 32767);
    return int16_t(value);
}

// IdNr: two hex digits; a bad digit keeps what was read before it and is reported.
uint16_t IdNumber(const char* arg, int n) {
    // The second digit is looked at only after a valid first one, so an empty argument is not read
    // past its end. "A1" gives 0xA1, "1x" and "1" give 0x10, "G1" gives 0; characters after the
    // second are ignored. The message does not stop the command.
    int hi = gprgHexDigit(arg[0]);
    int lo = hi < 0 ? -1 : gprgHexDigit(arg[1]);
    if (hi < 0 || lo < 0) std::printf("ID-Parameter %d fehlerhaft !\n", n);
    if (hi < 0) return 0;
    return uint16_t(lo < 0 ? hi * 16 : hi * 16 + lo);
}

// A text argument's field: in GprgData (with its TooLong bit) or, bit 0, in the
// edit record.
struct TextField {
    // Ties a target to its place in a global record, so Store can treat text arguments alike.
    Target target;
    char* field;
    size_t size;
    uint32_t bit;
};

// Takes address and size from the same member, so the limit follows when a field in the record
// changes its length.
#define GPRG_FIELD(t, name, flag) \
    { .target = t, .field = GprgData.name, .size = sizeof GprgData.name, .bit = flag }
#define CSA_FIELD(t, name) \
    { .target = t, .field = CsaData.name, .size = sizeof CsaData.name, .bit = 0 }
const TextField kTextFields[] = {
    GPRG_FIELD(T_FG, FG, GPRG_F_FG),
    GPRG_FIELD(T_GM, GM, GPRG_F_GM),
    GPRG_FIELD(T_SA, SA, GPRG_F_SA),
    GPRG_FIELD(T_VN, VN, GPRG_F_VN),
    GPRG_FIELD(T_AM, AM, GPRG_F_AM),
    GPRG_FIELD(T_VMERGNAME, VmErgName, GPRG_F_VMERGNAME),
    GPRG_FIELD(T_TABSGBEZ, TabSgBez, GPRG_F_TABSGBEZ),
    GPRG_FIELD(T_TGBEZ, TgBez, GPRG_F_TGBEZ),
    GPRG_FIELD(T_HOKENSTR, HOKenStr, GPRG_F_HOKENSTR),
    GPRG_FIELD(T_IDSTR1, IdStr1, GPRG_F_IDSTR1),
    GPRG_FIELD(T_IDSTR2, IdStr2, GPRG_F_IDSTR2),
    CSA_FIELD(T_CS_GM, GM),
    CSA_FIELD(T_CS_SA, SA),
    CSA_FIELD(T_CS_VN, VN),
    CSA_FIELD(T_CS_AM, AM),
    CSA_FIELD(T_CS_OPTION, Option),
    CSA_FIELD(T_CS_STRING, CodingString),
    CSA_FIELD(T_CS_MASK, Mask),
    CSA_FIELD(T_CS_PREFIX, Prefix),
};
#undef GPRG_FIELD
#undef CSA_FIELD

// The three numeric targets are converted here; text targets are looked up in kTextFields.
void Store(Target target, const char* arg) {
    switch (target) {
        case T_CHKCOMPL:
            GprgData.ChkCompl = LeadingNumber(arg);
            return;
        case T_IDNR1:
            GprgData.IdNr1 = IdNumber(arg, 1);
            return;
        case T_IDNR2:
            GprgData.IdNr2 = IdNumber(arg, 2);
            return;
        default:
            break;
    }
    for (const TextField& f : kTextFields) {
        // Goes on to the next entry when the target differs or the copy succeeded, so the lines
        // below run just for a text that did not fit. The flag does not end the run here; the
        // command fails on it later, as CHK_GM does with -2.
        if (f.target != target || gprgCopyField(f.field, f.size, arg)) continue;
        if (f.bit)
            GprgData.TooLong |= f.bit;
        else
            CsaData.TooLong = true;  // fails the edit
    }
}

// Deletes PROGBLD.ERG in the write directory and creates it anew with the text.
// False when it cannot be created or written whole; a part written is removed.
// A run at once waits for the write directory, so neither removes the other's
// result while it is written.
bool WriteErg(const std::string& text) {
    // Taken before the delete and held until the function returns, so deleting, writing and a
    // clean-up form one step for other runs.
    const DasWriteLock lock;
    if (!lock.held()) return false;
    rdi_dele(kProgbldErg);
    CodDateiFcb* f = rdi_crea(kProgbldErg, 0);
    if (!f) return false;
    bool ok = true;
    // Writes pieces of at most 1024 bytes, which fit the 16-bit length: 2500 bytes go out as 1024,
    // 1024 and 452. A short write ends the loop.
    for (size_t at = 0; ok && at < text.size();) {
        uint16_t chunk = uint16_t(std::min<size_t>(text.size() - at, 1024));
        ok = rdi_writ(f, chunk, reinterpret_cast<const uint8_t*>(text.data() + at)) == chunk;
        at += chunk;
    }
    // The close comes first in the condition so that it also happens after a failed write; the
    // file is then closed before it is deleted.
    ok = rdi_clos(f) == 0 && ok;
    if (!ok) rdi_dele(kProgbldErg);
    return ok;
}

// Writes and prints the result line; PROGBLD_ERG_FAILED when it cannot be written.
int Answer(const std::string& line) {
    // Prints after the file is complete, so a line on standard output implies the same line in the
    // file.
    if (!WriteErg(line)) {
        std::printf("Fehler: %s nicht geschrieben!\n", kProgbldErg);
        return PROGBLD_ERG_FAILED;
    }
    std::fputs(line.c_str(), stdout);
    return PROGBLD_OK;
}

// Must run after the command succeeded, as it reads the fields the command changed. An empty
// string means that the command has no result line.
std::string ResultLine(const Command& cmd) {
    // The runner is tested first because a kind has its meaning only within its own runner's
    // numbering.
    if (cmd.runner == RUN_CSA) {
        if (cmd.kind == CSA_OR) return std::string("CS_OR,") + CsaData.CodingString + "\n";
        return std::string("CS_AENDERN,") + CsaData.GM + "," + CsaData.SA + "," + CsaData.VN + "," +
               CsaData.AM + "\n";
    }
    if (cmd.kind == GPRG_VN_UMSCHL)
        return std::string("VN_UMSCHL,") + GprgData.GM + "," + GprgData.SA + "," + GprgData.VN + "\n";
    if (cmd.kind == GPRG_SG_ERMITL) return "SG_ERMITL," + GprgSgListe + "\n";
    return "";
}

void StartUp() {
    recSetCodPathMode(1);
    datSetDirectFileMode(1);
    std::printf("%s\n", GetLibVersBanner(kProgbldVersion).c_str());
    rdi_dateien_init();
    {
        const DasWriteLock lock;  // never while another run writes its result
        rdi_dele(kProgbldErg);    // an old result never outlives the run
        if (CodDateiFcb* f = rdi_crea(kProgbldErg, 0)) rdi_clos(f);
    }
    codLibInit();
    // Log records then begin at the start of a line, as the tests expect them.
    CEMSetLogTimePrefix(0);
    std::string trace_dir;
    bool trace_set = platform::EnvLookup("TRELLIB_TRACE_PATH", &trace_dir);
    if (trace_set) {
        std::string dir = trace_dir;
        // The error log's path is joined with the file name, so it needs a closing separator:
        // "/tmp/trc" becomes "/tmp/trc/". An empty value stays empty, and the trace gets the value
        // unchanged.
        if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
        CEMSetErrorFilePath(dir.c_str());
    }
    CEMSetErrorFileName("error-progbld.log");
    gprgTrcSetPath(trace_set ? trace_dir.c_str() : nullptr);
}

int Run(const Command& cmd, int series, int argc, const char* const* argv) {
    GprgData.ZcsGeaendert = 0;
    // Extra arguments after the last target are ignored.
    for (int i = 0; cmd.targets[i] != T_END && 3 + i < argc; ++i)
        Store(cmd.targets[i], argv[3 + i]);
    if (cmd.runner == RUN_CSA) {
        int rc = csa_main(cmd.kind, series);
        if (rc != 0) {
            std::printf("PROGBLD-Fehler (csa): %d\n", rc);
            return rc;
        }
        return Answer(ResultLine(cmd));
    }
    int rc = gprg_main(cmd.kind, series);
    if (rc != 0) {
        std::printf("PROGBLD-Fehler (gprg): %d\n", rc);
        return rc;
    }
    const std::string line = ResultLine(cmd);
    // The checks and GEN_VMSNG end here with the result file still empty from StartUp.
    return line.empty() ? PROGBLD_OK : Answer(line);
}

}  // namespace

int progbld_main(int argc, const char* const* argv) {
    // Comes before the argument checks, so even a wrong command line leaves an empty result file
    // and not the previous answer.
    StartUp();
    if (argc < 4) {
        std::printf("Zu wenig Parameter !\n");
        return PROGBLD_USAGE;
    }
    // The series is checked before the command: with both unknown, the message names the series
    // and the exit code is 1, not -101.
    const int series = sysConfSeriesNumber(argv[2]);
    if (series < 0) {
        std::printf("Unbekannte Baureihe %s !\n", argv[2]);
        return PROGBLD_USAGE;
    }
    for (const Command& cmd : kCommands) {
        // The comparison is exact, so "chk_gm" is an unknown command.
        if (std::strcmp(argv[1], cmd.name) != 0) continue;
        if (argc < cmd.min_items) {
            std::printf("Zu wenig Parameter !\n");
            return PROGBLD_USAGE;
        }
        return Run(cmd, series, argc, argv);
    }
    std::printf("Unbekanntes Kommando %s !\n", argv[1]);
    return PROGBLD_UNKNOWN_CMD;
}
