// immotool's front end and job engine: one immobiliser (EWS) job per run,
// started by codesrv as
//
//     immotool JOB PARAMFILE b c [further arguments]
//
// JOB is one of the command names below, PARAMFILE the ECU parameter file
// (codesrv passes "ews.sg"), b and c two decimal numbers (non-numbers give 0).
// Further arguments: PATCH_FGNR_ZCS takes the VIN with b = 1 (argument 5) and
// GM, SA, VN with c = 1 (arguments 6 to 8); EINTRAGEN_ZCS takes GM, SA, VN
// (arguments 5 to 7); UEBERPRUEFE_FGNR and UEBERPRUEFE_SG_FGNR the VIN
// (argument 5); EINTRAGEN_ISN enters b as the unit's serial number.
//
// Files are found through COD_READ_PATH and COD_WRITE_PATH, the interface
// through TRELLIB_MORVANE_INTERFACE_NAME. The exit code (its low 16 bits, read
// as a signed number) is 0, -102 for too few arguments, -101 for an unknown job,
// or the code of the run's first error (ewserr.h). Only a job that succeeded
// leaves the result file "ewsabg.erg" in the write directory (no line end):
//   1          "VIN GM SA VN" as read from the unit
//   2, 3, 12   "%02X" the EWS type
//   7          "%d" the virgin flag
//   8          the 12 identification bytes as "%02X" separated by blanks
//   11         the 5 coding-data bytes as "%02X" separated by blanks
//   4, 5, 6, 10, 13 an empty file
#pragma once

// The result file's name.
extern const char kEwsResultFile[];

// The job code of a command name (exact, case-sensitive), or 0 when unknown.
int ewsJobByName(const char* name);

// The job engine: frames the job with its trace, the ECU parameter file and the
// interface, runs it (ewsjob.h) and returns the first error's code (0: none).
// The arguments are those in EwsData.
int ewsJobEngine(int code);

// Runs immotool with the command line (argv[0] the program); returns the exit
// code. Prints its messages on standard output.
int immotool_main(int argc, const char* const* argv);
