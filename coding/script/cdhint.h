// The script host: the coding library's entry into the script interpreter. The
// coding API starts it once (CDHIntInit, or fitUltPathes2SearchPath when its
// search path changes), names one coding script per job (CDHIntSetScriptFile),
// lets the host compile or load it, and drives it to its end (CDHIntRun). The
// script's results are read afterwards from the coding library (return value,
// script parameters, binary buffers).
//
// Paths: the base directory is the general data directory below the coding
// search path ("data"), or the program's directory when the search path is
// empty or "..\"; the interpreter's configuration
// "ulte.ini" and the script list lie in base + "..\cfgdat\", scripts and their
// include files in base + "..\sgdat\". The script error file (default
// "vire.err") lies in the current directory and keeps the compiler's messages
// of a failed load.
//
// A script ends by calling exit (or a host function that requests the end), by
// a run-time error (CDHIntRun 1060), or by running through its start code, which
// acts as exit. Its end procedure runs in every case but the run-time error.
// CDHIntRun looks at the process-wide cancel flag (lftimer.h) before every
// 100th trigger and ends with -1 when it is set; the script stays loaded, and
// its end procedure runs when the host ends it (the next load, CDHIntEnd). A
// script that ends before that check after a request came (a CDHDelay cut short
// by it, then exit) runs its end procedure whole and the run answers -1 too. A
// request is used up by the run (or end procedure) it stops: the next load
// starts without it.
//
// Failures are recorded with module "CDHINT.CPP", level 2. Process-wide state;
// everything runs on the caller's thread (only the cancel flag may be set from
// another). No function throws.
#pragma once

#include <string>

// Starts the host: base directory from the search path, load mode 0, bit
// operators off, start and end procedures "cabimain" and "cabiexit", the script
// error file deleted, then UltInit. 0, or 1000 (step 1) when the configuration
// file is missing.
int CDHIntInit();
// Makes dir (a separator appended when missing) the base directory and starts
// the interpreter again as CDHIntInit does. Null: 0, nothing changed. 0 or 1000.
int fitUltPathes2SearchPath(const char* dir);
// The same function under the name the data-set programming part uses.
int fitVavPathes2SearchPath(const char* dir);

// Mode 1 compile and run sources (".ips"), 2 compile only: the source is
// compiled into its object file ".ipo" beside it, which a failed compilation
// does not leave behind, and nothing is armed; 3 load and run object files
// (".ipo", ultobj.h) without the compiler. 0; any other value records 1000 (step 1)
// and returns -1, the mode unchanged.
int CDHIntSetMode(int mode);
// A non-empty name replaces the script error file's name ("vire.err"), cut to
// 19 characters; null or empty changes nothing.
void CDHIntSetErrorFile(const char* name);
// The same for the start-up error file ("startup.err").
void CDHIntSetStartupErrorFile(const char* name);

// Loads a script: the return value is reset, the error file opened (1021, step
// 1, when it cannot be), the running script ended with its end procedure, a
// cancel request left from before dropped, the name cut at the first "." of its file part, given ".ipo" in load mode 2 and
// ".ips" otherwise, lower-cased and compiled or loaded (or, unchanged since its
// last load, copied from the kept scripts: ultcache.h). 0 (the error file
// deleted, the script armed unless compile-only), 1065 (step 2, argument the
// name given; the error file keeps the messages) or 1021 (step 3, unarmed)
// when the error file of a load that succeeded cannot be deleted.
int CDHIntSetScriptFile(const char* name);

// A function the run calls between triggers when no quit request waits.
using CDHIntCallback = void (*)();
// Triggers the armed script until it ends: 0 finished, -1 the cancel flag was
// seen (at a message check, or as the script ended), 2 nothing armed, else the
// error of CDHIntTrigger (1060).
int CDHIntRun(CDHIntCallback callback);
// One step: 0 keep going, 1 finished, 2 nothing armed, 1060 failed (recorded
// with step 2 for a run-time error, step 3 for a re-entered trigger). Any result
// but 0 disarms the host.
int CDHIntTrigger();
// Ends the interpreter (the script's end procedure runs, the runtime is ended
// unless the application owns it, the language texts are freed), forgets the
// kept scripts and deletes all binary buffers.
void CDHIntEnd();

// The version texts of the host's two library records, "3.2.0" (CDHLMAIN-LIB)
// and "2.0.1" (LULTBASE-LIB); the Vav names are the same functions.
const char* UltGetMainLibVersion();
const char* UltGetBaseLibVersion();
const char* VavGetMainLibVersion();
const char* VavGetBaseLibVersion();

// For host functions: requests the end of the script (run state 4).
void CDHIntRequestExit();
// Writes a message line into the open script error file (nothing when none is open).
void UltWriteErrorLine(const std::string& line);

// The interpreter's own routines the host is made of.
// Sets up the call record and timers, run state 0, reads the configuration and
// loads its language. 0, or -1 when the configuration file does not exist.
int UltInit();
// Ends a loaded or running script: with the end procedure when with_end (and
// not compile-only), then the value areas, the program object, the string
// arrays, the script's file and the diagnostic defaults are emptied; state 0.
// A cancel request that waits when it begins was meant for the run: it is
// taken first, so the end procedure runs whole; one that comes while the end
// procedure runs stops it and is taken too. True when a request was taken.
bool UltStop(bool with_end);
// Ends the interpreter: UltStop with the end procedure, the first window timer
// stopped, the runtime ended unless the application owns it, texts freed.
void UltExit();

// The host's state, for the coding API and tests.
const std::string& CDHIntGetBaseDirectory();
const std::string& CDHIntGetConfigFile();
const std::string& CDHIntGetScriptListFile();
const std::string& CDHIntGetDataDirectory();
const std::string& CDHIntGetScriptFile();
const std::string& CDHIntGetErrorFile();
const std::string& CDHIntGetStartupErrorFile();
int CDHIntGetLoadMode();
bool CDHIntIsArmed();
