// progbld's front end: start-up, the command line, the exit code and the result
// file "PROGBLD.ERG".
//
// progbld runs one command per start: "progbld COMMAND SERIES ARGS...". It takes
// its directories from COD_READ_PATH, COD_WRITE_PATH and TRELLIB_TRACE_PATH,
// empties PROGBLD.ERG in the write directory at start and, for the commands that
// return data (VN_UMSCHL, SG_ERMITL, CS_AENDERN, CS_OR), writes their one result
// line into it and prints it. The exit code is a signed 16-bit value.
#pragma once

// Exit codes of the front end (the commands' own codes come from gprg_main and
// csa_main).
enum ProgbldExit {
    PROGBLD_OK = 0,
    PROGBLD_USAGE = 1,           // too few arguments, unknown series
    PROGBLD_UNKNOWN_CMD = -101,  // unknown command
    PROGBLD_ERG_FAILED = -110,   // the result line could not be written
};

// The result file's name.
extern const char kProgbldErg[];

// Runs progbld with the command line (argv[0] the program); returns the exit code.
// Prints its messages on standard output.
int progbld_main(int argc, const char* const* argv);
