// The script text file of coding scripts.
#include "coding/script/ultfile.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "coding/script/ultexec.h"
#include "coding/script/ulttext.h"
#include "coding/script/ultvalue.h"
#include "platform/path.h"

namespace fs = std::filesystem;

namespace {

FILE* g_file = nullptr;
char g_mode = 0;  // 'w', 'a' or 'r' while a file is open
std::string g_root;

// Shows a file error box: the text alone, no caption (logged here).
void FileBox(unsigned text_number, const char* function) {
    UltLogErrorBox(text_number, function, UltFetchText(text_number));
}

fs::path Normal(const std::string& path) {
    std::string slashed = path;
    for (char& c : slashed)
        if (c == '\\') c = '/';
    return fs::path(slashed).lexically_normal();
}

// True when path lies in root or below it (both normal and absolute).
bool Inside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // the trailing "" of a root given with a slash
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace

void UltFileSetRoot(const std::string& root) {
    g_root = root;
}

bool UltFileNameAllowed(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\' || platform::PathHasDrive(name)) return false;
    if (name.find('\0') != std::string::npos) return false;
    std::string cwd = platform::PathCurrentDir();
    if (g_root.empty() || cwd.empty()) return platform::PathStaysInside(name);
    // Links are followed so that a name reaches no further than where it points.
    std::error_code ec;
    fs::path root = fs::weakly_canonical(fs::absolute(Normal(g_root), ec), ec);
    if (ec) return platform::PathStaysInside(name);
    fs::path here = fs::weakly_canonical(Normal(cwd), ec);
    if (ec || !Inside(here, root)) return platform::PathStaysInside(name);
    fs::path full = fs::weakly_canonical(here / Normal(name), ec);
    return !ec && Inside(full, root);
}

void LfFileOpen(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    const std::string* name = UltArgText(0);
    const std::string* mode = UltArgText(1);
    if (!name || !mode) return UltReportRuntimeError(ULT_ERR_OPERAND);
    if (*mode != "w" && *mode != "a" && *mode != "r") return FileBox(235, "fileopen");
    UltFileCloseAll();
    if (UltFileNameAllowed(*name)) g_file = platform::PathFopen(*name, mode->c_str());
    if (!g_file) return FileBox(234, "fileopen");
    g_mode = (*mode)[0];
}

void LfFileClose(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    UltFileCloseAll();
}

void LfFileWrite(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    const std::string* line = UltArgText(0);
    if (!line) return UltReportRuntimeError(ULT_ERR_OPERAND);
    if (!g_file) return FileBox(236, "filewrite");
    if (g_mode == 'r') return FileBox(446, "filewrite");
    fwrite(line->data(), 1, line->size(), g_file);
    fputc('\n', g_file);
}

void LfFileRead(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    std::string* line = UltArgText(0);
    if (!line || !UltArg(1)) return UltReportRuntimeError(ULT_ERR_OPERAND);
    if (!g_file || g_mode != 'r') {
        FileBox(g_file ? 448 : 447, "fileread");
        UltArgSetInt(1, 1);
        return;
    }
    std::string text;
    int c;
    while ((c = fgetc(g_file)) != EOF && c != '\n')
        if (c != '\r') text += char(c);
    // fgetc answers EOF on a failed read too: that is no end of the file, and
    // a script that took it for one would act on part of the file. The run
    // stops with a run-time error; the file is closed and end is 1.
    const bool failed = c == EOF && std::ferror(g_file);
    *line = failed ? std::string() : std::move(text);
    bool at_end = c == EOF;
    if (at_end) UltFileCloseAll();
    UltArgSetInt(1, at_end ? 1 : 0);
    if (failed) UltReportRuntimeError(ULT_ERR_FILE_READ);
}

void UltFileCloseAll() {
    if (g_file) fclose(g_file);
    g_file = nullptr;
    g_mode = 0;
}
