// progrun's run control: the console program that codesrv starts to execute one
// VM program against the vehicle's ECUs.
//
//     progrun <program> [<container>]
//
// With a container ("VMPRG.DIR") the member named by <program> is copied out
// into "TMP.VM", which is then run; a container argument of blanks only counts
// as absent. The program is loaded (vmload.h), executed on the VM machine
// (vmmachine.h), and after a run that reached END the results go into
// "VMERG.DAT" (vmerg.h). Settings come from the environment: COD_READ_PATH and
// COD_WRITE_PATH (the file table), TRELLIB_TRACE_PATH (directory of the error
// log "error-progrun.log"), TRELLIB_MORVANE_INTERFACE_NAME (the diagnostic
// interface; the runtime's default when unset).
//
// Exit code (16 bits): detail * 256 + run status; the detail is the load error
// for status 10 and the write error for status 11. A missing or bad program
// name gives 65535.
#pragma once

#include <string>

// The exit code of a missing or bad program name.
constexpr int kProgrunBadCall = 65535;

// The program's entry: start-up, run, the printed status lines. Returns the
// exit code (0 to 65535).
int progrun_main(int argc, char** argv);

// One run of a program file, or of a container member when `container` has 1
// to 256 characters. Returns detail * 256 + run status; -1 for a program name
// that is empty or longer than 256 characters; 10 when the member cannot be
// copied out. The diagnostic interface is opened for the run and released
// before it returns.
int vmprog_run(const std::string& program, const std::string& container);

// Copies the container member `member` (looked up in the container's ".dir",
// then ".di2" index) into `target`, created in the write directory. 0; -1 the
// target cannot be created, -2 no such member, -3 the copy is not the member's
// whole length.
int vmprog_extract(const std::string& member, const std::string& container, const std::string& target);
