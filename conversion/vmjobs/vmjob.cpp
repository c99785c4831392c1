// The VM job table, the generation of a job's program with progbld and its
// run with progrun.
#include "conversion/vmjobs/vmjob.h"

#include <cstdio>

#include "conversion/core/convhost.h"
#include "conversion/core/convstate.h"
#include "conversion/vehicle/series.h"
#include "conversion/vmjobs/childprog.h"
#include "conversion/vmjobs/generator.h"
#include "conversion/vmjobs/vmergebnis.h"

// Turns a job number and an ECU-table row into a program name, has progbld build the program where
// the job's entry says so, then runs it under progrun and loads the result record. run_vmjob and
// run_vmprog_nr clear genState().laufStatus first; their failures leave through Lauf, which marks
// the stage and passes the code on, because a code such as -1 can come from several stages. A job
// number is an index into kVmJobs, so the order of its rows must stay.
const VmJobEntry kVmJobs[kVmJobAnzahl] = {
    {.name = "SGCODE", .suffix = "ERG.VM", .art = VMJOB_GENERIERT, .kommando = GPROG_GEN_VMSNG},
    {.name = "SGANSP", .suffix = "SGAN.VM", .art = VMJOB_FEST, .kommando = GPROG_GEN_VMSNG},
    {.name = "CSREAD", .suffix = "CSRD.VM", .art = VMJOB_FEST, .kommando = GPROG_GEN_VMSNG},
    {.name = "GBREAD", .suffix = "GBRD.VM", .art = VMJOB_FEST, .kommando = GPROG_GEN_VMSNG},
    {.name = "CSWRIT", .suffix = "ERG.VM", .art = VMJOB_GENERIERT, .kommando = GPROG_GEN_VMSNG},
    {.name = "CMPCOD", .suffix = "ERG.VM", .art = VMJOB_GENERIERT, .kommando = GPROG_GEN_VMSNG},
    {.name = "SGCODE", .suffix = "CODE.VM", .art = VMJOB_FEST, .kommando = GPROG_GEN_VMSNG},
    {.name = "BERCOD", .suffix = "ERG.VM", .art = VMJOB_GENERIERT, .kommando = GPROG_GEN_VMSNG},
    {.name = "FGNRLS", .suffix = "FGRD.VM", .art = VMJOB_FEST, .kommando = GPROG_GEN_VMSNG},
};
const char kVmprgDir[] = "VMPRG.DIR";
const char kProgrunProgramm[] = "progrun";
const char kVmIdentPrefix[] = "IDP";

namespace {

// Index of the SGANSP row, whose program name is built from kVmIdentPrefix; that row's suffix is
// not used.
constexpr int kIdentJob = 1;

// Marks what went wrong in laufStatus and returns the failure value.
int Lauf(uint16_t bit, int rc) {
    // The bit is ORed in, so one from an earlier run would survive if the entry points did not
    // clear laufStatus.
    genState().laufStatus |= bit;
    return rc;
}

// Runs the program and evaluates progrun's exit code: 3 and 4 mean the program
// ran, and its result file is read.
int Ausfuehren(const std::string& program, const char* container) {
    const int rc = run_vmprog(program.c_str(), container);
    if (rc != 3 && rc != 4) return Lauf(GEN_LAUF_PROGRUN, rc);
    const int gelesen = vmergCmd(2, 0);
    return gelesen == 0 ? 0 : Lauf(GEN_LAUF_ERGEBNIS, gelesen);
}

// The series' program code, 0 when it has none.
char ProgCode() {
    const SeriesRow* r = seriesFind(convState().brCode);
    return r ? r->progCode : 0;
}

}  // namespace

int run_vmprog(const char* program, const char* container) {
    convHost().trelApiEnd();
    // The code is held until the runtime is open again; a return between the two host calls would
    // leave the host without it.
    const int rc = run_gprog(kProgrunProgramm, 0, 0, {program ? program : "", container ? container : ""});
    convHost().trelApiReInit();
    return rc;
}

int gen_vmprog(const VmJobEntry& job, const SgTabEntry& row, const char* program) {
    const GenState& g = genState();
    char nummer[8];
    std::snprintf(nummer, sizeof nummer, "%d", g.genNummer);
    // The texts are positional: a null program goes in as an empty text so that the later ones
    // keep their places.
    return run_gprog(kGprogProgramm, job.kommando, g.fzgTyp,
                     {row.name == "EWS" ? g.vin18 : g.vin, g.gm, g.sa, g.vn, kGenAm, program ? program : "",
                      row.name, job.name, convState().haendlerKennung, nummer});
}

int vmjobProgName(int job_nr, const SgTabEntry& row, std::string* name) {
    const VmJobEntry& job = kVmJobs[job_nr];
    // Emptied first, so a refused name leaves no stale text behind.
    name->clear();
    if (job.art == VMJOB_GENERIERT) {
        *name = job.suffix;
        return 0;
    }
    const int fehler = job_nr == kIdentJob ? -5 : -3;
    const char code = ProgCode();
    if (!code || row.name.size() < 2 || row.name.size() > 4) return fehler;
    // With program code '6', job 1 turns "IHKA" into "IDP6IHKA.000", exactly 12 characters, while
    // job 2 cuts it to "IHK6CSRD.VM".
    const std::string text = job_nr == kIdentJob ? kVmIdentPrefix + std::string(1, code) + row.name + ".000"
                                                 : row.name.substr(0, 3) + code + job.suffix;
    // No current prefix or suffix exceeds the limit; this guards against longer ones being added.
    if (text.size() > kVmProgNameMax) return fehler;
    *name = text;
    return 0;
}

int run_vmjob(int tab_pos, int job_nr, int container) {
    GenState& g = genState();
    g.laufStatus = 0;
    // Checked before the cast to size_t below, which would turn -1 into a huge index.
    if (!g.tabelle || tab_pos < 0 || tab_pos >= g.tabZeilen) return Lauf(GEN_LAUF_UNGUELTIG, -1);
    if (job_nr < 0 || job_nr >= kVmJobAnzahl) return Lauf(GEN_LAUF_UNGUELTIG, -2);
    const SgTabEntry& row = g.tabelle->zeilen[size_t(tab_pos)];
    const VmJobEntry& job = kVmJobs[job_nr];
    std::string program;
    if (const int rc = vmjobProgName(job_nr, row, &program); rc != 0) return Lauf(GEN_LAUF_UNGUELTIG, rc);
    switch (job.art) {
        case VMJOB_GENERIERT:
            if (const int rc = gen_vmprog(job, row, program.c_str()); rc != 0)
                return Lauf(GEN_LAUF_PROGBLD, rc);
            // A generated program is run as a plain file, whatever container says.
            return Ausfuehren(program, "");
        case VMJOB_FEST:
            return Ausfuehren(program, container == 1 ? kVmprgDir : "");
        default:
            return Lauf(GEN_LAUF_UNGUELTIG, -4);
    }
}

int run_vmprog_nr(int nr, int container) {
    genState().laufStatus = 0;
    std::string program;
    // Returns before run_vmprog, so an unknown number never ends the host's runtime.
    if (vmprogCmd(1, nr, &program) != 0) return Lauf(GEN_LAUF_UNGUELTIG, -1);
    return Ausfuehren(program, container == 1 ? kVmprgDir : "");
}
