// What the coding API core's source files (coapi.cpp and coapi_<topic>.cpp)
// share among themselves (and coapi2.cpp, for its list readers): the module
// name they report under, the
// work-directory key, the trace-file and report helpers and the reader of
// FSW blocks. Not for use outside coding/coapi/.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <string>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/listfile.h"
#include "coding/coapi/coapi.h"

namespace coapi_local {

inline constexpr char kModule[] = "COAPI";
inline constexpr char kWorkDir[] = "WORKING_DIR";

// s, or "" for a null text.
const char* Text(const char* s);

// Empties the list and its read position.
void ClearList(CoapiList* list);

// Resolves a trace file (empty: the kind's file) below WORKING_DIR; reports
// 1000 at first_step (default name) or the step after it (given name) as
// function.
int ResolveTraceFile(const char* function, int kind, const char* file, std::string* path,
                     int first_step = 1);

// Opens a trace file for text writing: anew, or appended to an existing file.
// Null after reporting 1021 at step (argument the path) under module.
FILE* OpenTraceFile(const char* function, const std::string& path, int create, int step = 3,
                    const char* module = kModule);

// Writes text in text mode: each line feed becomes CR LF.
void WriteText(FILE* f, const std::string& text);

// Records code at step with text as its argument (kept in the state's scratch text).
int ReportText(int code, int level, const char* function, int step, const std::string& text);

// After a reader's last line: 0 when the stream met its end, else 1022 reported
// at step as function under module (argument the path), since a failed read
// is no end.
inline int ReadEnded(FILE* f, const char* function, int step, const std::string& path = "",
                     const char* module = kModule) {
    if (!std::ferror(f)) return 0;
    return CEMSetError1(kCoapiErrRead, CEM_ERROR, module, function, step, path.c_str());
}

// Opens a list file that may be missing (a filter file): its stream, or null
// with *r 0 when nothing has the name, or 1020 reported at step as function
// under module when it is there but does not open (its content is unknown,
// not empty).
FILE* OpenOptionalList(const char* function, const std::string& path, int step, int* r,
                       const char* module = kModule);

inline constexpr std::size_t kSwLineMax = 79;  // characters of a line of FSW_PSW.MAN and the filter files

inline constexpr std::size_t kCbdNameMax = 32;

// True when the first 32 characters of a CBD name hold its extension's ".".
inline bool HasExtension(const std::string& cbd_file) {
    return cbd_file.substr(0, kCbdNameMax).find('.') != std::string::npos;
}

// True for white space (by the C locale).
inline bool IsWhite(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// True for the first character of a comment line (";" or "/").
inline bool IsCommentStart(char c) {
    return c == ';' || c == '/';
}

// Where a reader of FSW blocks reports a bad line: its function and the steps
// of a bad FSW line (1141) and a bad PSW line (1142).
struct SwBlockSteps {
    const char* function;
    int fsw_step, psw_step;
};

// Reads the FSW blocks of an open file to its end, in the grammar of
// FSW_PSW.MAN: an FSW line, then its PSW lines (beginning with white space);
// comment and empty lines inside a block are passed over, any other line ends
// it; outside a block lines beginning with ";", "/" or white space are passed
// over. on_pair(fsw, psw) takes each PSW line's checked keywords. 0 or the
// report (argument the line; 1022 at the FSW step when a read failed).
template <class OnPair>
int ReadSwBlocks(FILE* f, const SwBlockSteps& steps, OnPair on_pair) {
    std::string line, fsw;
    bool in_block = false;
    while (ListFileReadHead(f, kSwLineMax, &line)) {
        const char c = line.empty() ? '\n' : line[0];
        if (in_block) {
            if (IsCommentStart(c) || c == '\n' || c == '\r') continue;
            if (IsWhite(c)) {
                std::string psw = line;
                if (coapiValidateSwStr(&psw, DEF_PSW) != 0)
                    return CEMSetError1(kCoapiErrPswKeyword, CEM_ERROR, kModule, steps.function,
                                        steps.psw_step, line.c_str());
                on_pair(fsw, psw);
                continue;
            }
            in_block = false;  // the next FSW line, or a line to pass over
        }
        if (IsCommentStart(c) || IsWhite(c)) continue;
        fsw = line;
        if (coapiValidateSwStr(&fsw, DEF_FSW) != 0)
            return CEMSetError1(kCoapiErrFswKeyword, CEM_ERROR, kModule, steps.function, steps.fsw_step,
                                line.c_str());
        fsw.resize(std::min(fsw.size(), kDefMaxKeyword));
        in_block = true;
    }
    return ReadEnded(f, steps.function, steps.fsw_step);
}

}  // namespace coapi_local
