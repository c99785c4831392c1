// Compiled coding scripts: the object file (".ipo", next to the source) that
// the compiler writes in compile-only mode and the loader reads back into the
// program object (ultprog.h) and the global and constant areas (ultvalue.h),
// so that a script runs without the compiler.
//
// Layout (binary, little-endian; text lines end with one line feed):
//   info:    required major (1), required minor (1), info text line
//   section: type (1), name line, AdrIndex (2), NumPar (2), StringPar1 line,
//            StringPar2 line, AttributFlag (1, always 0), CodeDataLength (2),
//            then the body: code words (4 each), logic-table rows (value,
//            mask, outputs: 12 each), global type bytes, or typed constants
//            (BOOL 1 byte, INT 2 bytes signed, REAL 8-byte double, STRING a
//            line, ULONG 4 bytes).
//
// Text lines cannot hold a line feed, and INT constants have two bytes: the
// writer refuses what it cannot write so that it reads back the same (error
// 302), and the compilation fails. The reader never reads past the file: a text
// longer than its room, a count beyond the bytes left, a section with no block
// to go to, a code word that names what was not loaded (segment, GLOBAL or
// CONST slot, CALL or EVALTABLE index, a jump beyond its block) are refused,
// and the loading ends at the first error.
//
// Errors are reported through compreport.h (counted, written to the script
// error output). Process-wide program object; one thread at a time. No
// exception leaves these functions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct ScriptCompileErrors;
struct ScriptCompileHost;
struct LogicTable;

// Section types.
enum ObjectSectionType {
    OBJ_SCREEN = 1,
    OBJ_MENU = 2,
    OBJ_STATEMACHINE = 3,
    OBJ_LOGTABLE = 4,
    OBJ_PROC = 5,
    OBJ_GLOBDATA = 17,
    OBJ_CONSTDATA = 18,
    OBJ_CYCLECODE = 33,
    OBJ_LINE = 34,
    OBJ_CONTROLLINE = 35,
    OBJ_ITEM = 36,
    OBJ_STATE = 37,
};

// Loader and writer errors.
enum ObjectFileError {
    kObjCannotOpen = 300,
    kObjDataRead = 301,
    kObjConstantType = 302,
    kObjCodeRead = 303,
    kObjCodeWrite = 304,
    kObjVersion = 305,
    kObjInfoMissing = 306,
    kObjGlobalsNotLoaded = 307,
    kObjConstantsNotLoaded = 308,
    kObjSectionType = 309,
    kObjHeaderRead = 310,
    kObjNoHost = 228,
};

// Rooms of the text lines, line feed not counted.
constexpr size_t kObjInfoRoom = 78;
constexpr size_t kObjNameRoom = 126;
constexpr size_t kObjTextRoom = 1022;
// The interpreter version a file may require at most.
constexpr int kObjMajorVersion = 1;
constexpr int kObjMinorVersion = 4;

struct ObjectSectionHeader {
    int type = 0;
    std::string name;
    uint16_t adrIndex = 0;
    uint16_t numPar = 0;
    std::string stringPar1;
    std::string stringPar2;
    uint8_t attribut = 0;
    uint16_t length = 0;
};

// `ObjectFile`: one object file being written (a FILE) or read (held whole in
// memory, read through a cursor). errors receives the reports (may be null).
struct ObjectFile {
    std::string path;
    FILE* out = nullptr;
    bool writeFailed = false;
    std::vector<uint8_t> data;
    size_t at = 0;
    ObjectSectionHeader header;
    ScriptCompileErrors* errors = nullptr;
};

// `Open`: mode "w" creates path for binary writing, "r" reads it whole; any
// other mode fails. The path is kept. 0, or -1 (nothing reported).
int ObjectFileOpen(ObjectFile* f, const std::string& path, const std::string& mode);
// `Close`: closes a file being written (a failed close counts as a failed
// write). 0, or -1 when any write failed.
int ObjectFileClose(ObjectFile* f);
// `RemoveFile`: closes and deletes the file (a failed compilation's).
void ObjectFileRemove(ObjectFile* f);

// Writer. Each reports what cannot be written as it is: 304 for a failed write,
// 302 for a text holding a line feed or longer than its room, an INT outside
// -32768..32767 or a constant of another type than 1-5.
void ObjectFileWriteInfo(ObjectFile* f, const std::string& text);
void ObjectFileSetHeader(ObjectFile* f, int type, const std::string& name, int adrIndex, int numPar,
                         const std::string& stringPar1, const std::string& stringPar2, int attribut);
void ObjectFileSetLength(ObjectFile* f, int length);
void ObjectFileWriteSectionHeader(ObjectFile* f);
// Sets the length to the number of words, writes the header and the words.
void ObjectFileWriteCode(ObjectFile* f, const std::vector<uint32_t>& words);
// Sets the length to the number of rows, writes the header and the rows.
void ObjectFileWriteRows(ObjectFile* f, const LogicTable& table);
// The GLOBDATA and CONSTDATA sections of the global and constant areas.
void ObjectFileWriteGlobals(ObjectFile* f);
void ObjectFileWriteConstants(ObjectFile* f);
// Goes back to offset 0 and stores the two version bytes.
void ObjectFileWriteRequiredVersion(ObjectFile* f, int major, int minor);

// Reader. Each returns 0, or the error it reported.
int ObjectFileReadInfo(ObjectFile* f, int* major, int* minor, std::string* text);
int ObjectFileReadSectionHeader(ObjectFile* f);
int ObjectFileReadCode(ObjectFile* f, int count, std::vector<uint32_t>* words);
int ObjectFileReadRows(ObjectFile* f, int count, LogicTable* table);
int ObjectFileReadGlobals(ObjectFile* f, int count);
int ObjectFileReadConstants(ObjectFile* f, int count);
bool ObjectFileAtEnd(const ObjectFile* f);

// `LoadObjectScript`: the load entry of the script host. The command text is
// read as the compile entry reads it (trailing blanks removed, options
// skipped, "hWE=" and "SCRIPT="); without host it is error 228. Returns the
// error count (0: loaded), 0 for an empty command text, -1 after a failure
// that is no load error (lack of memory). A loaded file becomes the source
// position run-time errors name (ulttext.h), with line 0.
int LoadObjectScript(void* hostWindow, const ScriptCompileHost* host, const std::string& commandText);
// The script host's entry: LoadObjectScript with the name taken whole (see
// CompileScriptFile).
int LoadObjectScriptFile(const ScriptCompileHost* host, const std::string& name);
// `LoadObjectFile`: empties the program object and the value areas, registers
// the host functions again and loads the object file of the script name
// (found as the compiler finds a source; extension "ipo"). Returns the error
// count; after an error the program object holds what was loaded before it.
int LoadObjectFile(const std::string& name, const ScriptCompileHost* host, ScriptCompileErrors* errors);
