// The coding-script compiler: turns one ".ips" source into the interpreter's
// program object (ultprog.h) and its global and constant value areas, so that
// UltStartProgram can run it. It fills the parser's actions (scriptparse.h)
// with symbol tables (scriptsym.h), a compile-time stack that mirrors the run
// time's (the type of every operand and the slot of every local are known while
// compiling) and the code emitter (ultinstr.h).
//
// Every script gets two generated entries: "__ulte_startup__" runs the global
// initialisers in source order, then calls the start procedure; and
// "__ulte_shutdown__" calls the end procedure. Both procedures must be defined
// (error 14 otherwise); their names are a setting (ScriptInit and ScriptExit
// until the host sets its own).
//
// Values and conditions: an expression statement's value is dropped (POP 1);
// an out or inout parameter handed to an in parameter passes its value; an if
// or while condition that ends in no comparison or logical operator (a
// variable, "!", a number) is compared with zero before the jump, since the
// jump tests the flag only those operators set.
//
// Errors are reported through compreport.h to the host's error output, one line
// each, and counted; a compilation's result is its error count. The 50th error,
// and a second definition of a statemachine, state, screen or menu, end the
// compilation at once: error 312 follows and the result is -1.
//
// Include files: "#include" names a file in the host's include directory (or,
// without one, the main script's directory). Only one level: an include inside
// an include file is error 16. A name that is absolute or climbs out of that
// directory is error 227 and is not opened.
//
// Screens have no block in the program object: a SCREEN is compiled and
// checked, and its code dropped. Menus keep their INIT code; every ITEM is
// error 20 (there is no user interface to add it to).
//
// Process-wide state (the compile state, the program object, the value areas),
// used by one thread at a time. No exception leaves these functions.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ScriptFileStamp;  // scriptscan.h

// What the compiler needs of its host (the script host supplies the real one).
struct ScriptCompileHost {
    // The directory the host's other paths derive from; a script named without
    // a directory (or starting with ".") is looked up in its "..\sgdat\".
    std::string baseDirectory;
    // Where include files are found; empty: the main script's directory.
    std::string includeDirectory;
    // The editor setting: "WIN" sources are used as they are, any other
    // (default "DOS") has its string literals converted from the DOS code page.
    std::string editor = "DOS";
    // Receives each error line (the script error file); may be empty.
    std::function<void(const std::string& line)> errorOutput;
};

// Compile errors of the compiler itself (the parser's are in scriptparse.h).
enum ScriptCompileError {
    kCompileInternal = 1,  // a limit of the instruction set exceeded (slot, block or jump above 65535)
    kCompileNameDefined = 2,
    kCompileUndefined = 3,
    kCompileUnknownProcedure = 4,
    kCompileDuplicateParameter = 5,
    kCompileMismatch = 6,
    kCompileParameterNotAllowed = 7,
    kCompileOperandType = 8,
    kCompileInitialiserType = 10,
    kCompileTooManyNames = 11,
    kCompileRowConstants = 12,
    kCompileTooFewArguments = 13,
    kCompileNeverDefined = 14,
    kCompileStateNeverDefined = 15,
    kCompileNestedInclude = 16,
    kCompileHostName = 17,
    kCompileRowNotStored = 18,
    kCompileItemNumber = 19,
    kCompileItemNotAdded = 20,
    kCompileCannotOpen = 227,
    kCompileBitOperations = 230,
    kCompileAborted = 312,
    kCompileReturn = 1000,
};

// `CompileScript`: the entry the script host loads a source with. commandText
// is split at blanks: words starting with "-" or "/" are options (skipped); a
// word "hWE=<digits>" gives the host window's handle, and from then on a word
// "SCRIPT=<name>" the script name; without "hWE=" the last word is the name.
// Returns the error count (0: loaded), 0 for an empty command text, -1 when the
// compilation was aborted (50 errors, a redefinition that stops it, lack of
// memory) or there is no host (then the error box hook, when set, shows texts
// 233 and 397). hostWindow is kept for the host (CompileHostWindowHandle).
int CompileScript(void* hostWindow, const ScriptCompileHost* host, const std::string& commandText);
// The script host's entry: CompileScript of a command text that names only the
// script, with the name taken whole (no options, no window), so that a host
// path starting with "/" or holding blanks names its file.
int CompileScriptFile(const ScriptCompileHost* host, const std::string& name);

// `CompileFile`: compiles the file at path into the program object, which is
// emptied first (host functions registered again from the host table). Returns
// the error count, or -1 when the compilation was aborted (error 312 reported).
int CompileFile(const std::string& path, const ScriptCompileHost* host);

// Object mode: in the program object's load mode 1 (compile only) the
// compilation also writes the object file (ultobj.h) beside the source: the
// script's directory and base name with extension "ipo". The sections are
// written as each construct completes; the start-up and shut-down entries, the
// global types and the constants at the end, then the required version at
// offset 0. A file that cannot be created is error 300 and ends the
// compilation; an aborted compilation deletes its file, any other failed one
// leaves it for the host to abandon (CompileObjectFileName).

// The path of the object file the last compilation wrote (empty: none).
const std::string& CompileObjectFileName();
// Where a script named name is found: a name without a directory, or starting
// with ".", below "..\sgdat\" of the host's base directory; else name itself.
std::string CompileScriptPath(const std::string& name, const ScriptCompileHost* host);
// The object file of a source's host path: extension replaced by "ipo".
std::string CompileObjectFileOf(const std::string& path);
// Reads a command text as the compile entry does (options skipped, "hWE=" and
// "SCRIPT="): the script name into *script, the window handle kept for
// CompileHostWindowHandle. False for an empty command text.
bool CompileCommandScript(const std::string& commandText, std::string* script);
// The same for a name taken whole: *script is name, the window handle 0. False
// for an empty name.
bool CompileNameScript(const std::string& name, std::string* script);

// Settings of the compiler. The start and end procedure names (defaults
// "ScriptInit", "ScriptExit"); bit operators "&", "|", "^" (off by default:
// error 230 at each use).
void CompileSetProcedureNames(const std::string& start, const std::string& end);
void CompileSetBitOperations(bool enabled);
// The message box of a compile entry without host (title, text); may be empty.
void CompileSetErrorBox(std::function<void(const std::string& title, const std::string& text)> box);

// Results of the last compilation: the highest interpreter version among the
// host functions it calls (0, 0 for none), the names of its globals by slot,
// the profile-file name (script directory and base name, extension "ini"), the
// host window handle of the last command text ("hWE=", 0 without), and the
// number of symbols left in the tables (0 after every compilation).
void CompileRequiredVersion(int* major, int* minor);
const std::vector<std::string>& CompileGlobalNames();
// The files the last compilation read, stamped as read (host path, length,
// hash of the bytes): the script, then each included file in the order of
// their "#include" lines.
const std::vector<ScriptFileStamp>& CompileSourceFiles();
const std::string& CompileProfileFileName();
long CompileHostWindowHandle();
size_t CompileSymbolCount();
