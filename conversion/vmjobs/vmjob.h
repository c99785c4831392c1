// VM jobs: a program of ECU-communication instructions that progbld generates
// for an ECU-table row (GEN_VMSNG) or that the program container "VMPRG.DIR"
// holds, run by progrun with the diagnostic runtime handed over, its result
// read from VMERG.DAT (vmergebnis.h).
//
// progrun opens its own connection on the same interface, so the runtime is
// ended (the host's trelApiEnd) before it starts and opened again
// (trelApiReInit) after it has ended, also when it did not start; nothing in
// between touches the runtime. The outcome of a run is in genState().laufStatus
// (GenLaufBit) until the next run clears it.
//
// One thread at a time; the library is blocked while a child runs. Nothing throws.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/ecu/ecutable.h"

// How a job's program comes about.
enum VmJobArt : char {
    VMJOB_GENERIERT = 'C',  // progbld generates it
    VMJOB_FEST = 'F',       // a fixed program, from the container or a plain file
};

// A row of the VM job table.
struct VmJobEntry {
    const char* name;    // job designation handed to progbld (6 characters)
    const char* suffix;  // program-name suffix
    char art;            // VmJobArt
    int kommando;        // progbld's command (GEN_VMSNG)
};

constexpr int kVmJobAnzahl = 9;
extern const VmJobEntry kVmJobs[kVmJobAnzahl];
// The program container and the program runner.
extern const char kVmprgDir[];         // "VMPRG.DIR"
extern const char kProgrunProgramm[];  // "progrun"
// The prefix of the identification programs' names (job 1).
extern const char kVmIdentPrefix[];
// The longest fixed program name.
constexpr size_t kVmProgNameMax = 12;

// Runs progrun with the program and the container (empty: the program is a
// plain file; passed as an empty argument) between the host's trelApiEnd and
// trelApiReInit. progrun's exit code, or -1 when it did not start.
int run_vmprog(const char* program, const char* container);

// Generates the program for the job and the ECU-table row with progbld
// (GEN_VMSNG for the current vehicle type): the VIN (vin18 for the row "EWS"),
// GM, SA, VN, the fixed AM, the program name, the row's name, the job name, the
// dealer identification and genNummer. progbld's exit code, or -1.
int gen_vmprog(const VmJobEntry& job, const SgTabEntry& row, const char* program);

// The program name of a job for an ECU-table row of the current series: the
// suffix for generated jobs; the identification prefix, program code, row name
// and ".000" for job 1; else the row name cut to 3, program code and suffix.
// 0, or -5 (job 1) / -3 (other fixed jobs) when the series has no program code
// or the row's name is not 2 to 4 characters.
int vmjobProgName(int job_nr, const SgTabEntry& row, std::string* name);

// Runs job job_nr (0-8) for the row at tab_pos of the current ECU table; a
// fixed program comes from "VMPRG.DIR" when container is 1, else from a plain
// file. 0 when progrun ran (exit code 3 or 4) and VMERG.DAT was read; else,
// with laufStatus: bit 1 and -1 (position), -2 (job), -3/-5 (name); bit 2 and
// progbld's exit code; bit 4 and progrun's exit code; bit 8 and -1 (result).
int run_vmjob(int tab_pos, int job_nr, int container);

// Runs fixed program nr (vmprog_name) from "VMPRG.DIR" when container is 1,
// else as a plain file; 0 or a failure as run_vmjob (bit 1, -1: no such program).
int run_vmprog_nr(int nr, int container);
