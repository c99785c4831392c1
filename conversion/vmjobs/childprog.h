// Starting the child programs progbld and progrun and reading their result
// lines.
//
// A child starts through the platform launcher from the tool directory (the
// running program's own directory unless a test set another) with an argv
// vector, so an argument with blanks arrives whole, and with this process's
// environment plus its environment table (COD_READ_PATH, COD_WRITE_PATH,
// TRELLIB_TRACE_PATH ... as the action library set them, platform/envtable.h). The parent waits for its end
// and reads the exit code as a signed 16-bit value. Messages go to standard output.
//
// One thread at a time; nothing throws.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// progbld's command numbers.
enum GprogKommando {
    GPROG_CHK_FGNR = 1,
    GPROG_CHK_GM = 2,
    GPROG_CHK_SA = 3,
    GPROG_CHK_VN = 4,
    GPROG_CHK_AM = 5,
    GPROG_GEN_VMSNG = 6,
    GPROG_VN_UMSCHL = 8,
    GPROG_SG_ERMITL = 9,
    GPROG_CS_AENDERN = -1,
    GPROG_CS_OR = -2,
};

// The generator's program name.
extern const char kGprogProgramm[];  // "progbld"
// The generator's result file.
extern const char kGprogErg[];  // "PROGBLD.ERG"
// The longest command line the original could hand a child: every argv item
// followed by one blank.
constexpr size_t kChildZeileMax = 259;

// Sets the directory the children are started from (tests); empty restores the
// running program's own directory.
void childSetToolDir(const std::string& dir);
const std::string& childToolDir();

// Runs the program (a bare name in the tool directory) and waits for its end.
// For progbld, argv is "progbld", the command name of cmd, the series name of
// the vehicle type (the default check series for an unknown type with a check
// command or CS_OR), then args; for any other program, the name, then args.
// Returns the exit code as a signed 16-bit value, or -1 (with a message) for an
// unknown command or type, a command line over 259 characters, or a child that
// did not start or ended by a signal.
int run_gprog(const char* program, int cmd, int fzg_typ, const std::vector<std::string>& args);

// One field of a result line: its least and greatest width.
struct ErgFeld {
    size_t min;
    size_t max;
};
// Reads the one result line of a child ("COMMAND,f1,f2,...\n") from the file in
// the write directory (never from the read path, where a stale copy may lie).
// The fields are split at ","; the last field takes the rest of the line. 0 and
// the fields; -1 when the file cannot be opened or read; -2 when the line is not
// complete (no line end), names another command, or a field is outside its width.
int childLeseErgZeile(const char* file, const char* command, const std::vector<ErgFeld>& felder,
                      std::vector<std::string>* werte);
// Reads the first line of a result file that holds only fields, each separated
// from the next by one blank (immotool's "ewsabg.erg"; the line end may be
// missing), from the write directory. The last field ends at the line's end.
// 0 and the fields; -1 when the file cannot be opened or read; -2 when the line holds
// another number of fields or a field is outside its width.
int childLeseErgWorte(const char* file, const std::vector<ErgFeld>& felder, std::vector<std::string>* werte);
