// The variable lists (see direktvar.h).
#include "coding/cdh/direktvar.h"

#include <array>
#include <cctype>

#include "coding/base/cem.h"
#include "coding/base/recio.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/listfile.h"

namespace {

const char kModule[] = "DIREKT";

// An unused entry has FSW 0 and an empty value, which FindAny can see.
struct VarEntry {
    uint16_t fsw = 0;
    std::string value;
};

// The entries in use are the first single_count or text_count of their array. The struct holds
// plain values, so one assignment copies or resets both arrays with their counts.
struct VarArrays {
    std::array<VarEntry, kVarSingleEntries> single;
    uint16_t single_count = 0;
    std::array<VarEntry, kVarTextEntries> text;
    uint16_t text_count = 0;
};

VarArrays g_vars;
// The one saved copy, empty until the first SaveVariableArrays.
VarArrays g_saved;

// Replaces the value of the used entry with that FSW, or appends one. False
// when the array is full.
template <size_t N>
bool Store(std::array<VarEntry, N>& entries, uint16_t* count, uint16_t fsw, const std::string& value) {
    // Looking for the FSW comes before the check for room, so a value can still be replaced when
    // the array is full.
    for (uint16_t i = 0; i < *count; ++i) {
        if (entries[i].fsw == fsw) {
            entries[i].value = value;
            return true;
        }
    }
    if (*count >= N) return false;
    entries[(*count)++] = {fsw, value};
    return true;
}

// The used entry with that FSW, or null.
template <size_t N>
const VarEntry* Find(const std::array<VarEntry, N>& entries, uint16_t count, uint16_t fsw) {
    // Stops at the count, so FSW 0 does not match an unused entry.
    for (uint16_t i = 0; i < count; ++i) {
        if (entries[i].fsw == fsw) return &entries[i];
    }
    return nullptr;
}

// Searches all entries, used or not.
template <size_t N>
int FindAny(const std::array<VarEntry, N>& entries, uint16_t fsw, std::string* value) {
    value->clear();
    // While an entry is unused, FSW 0 is found here: it gives 0 with an empty value unless a value
    // was stored for it, not 62.
    for (const VarEntry& e : entries) {
        if (e.fsw == fsw) {
            *value = e.value;
            return 0;
        }
    }
    return 62;
}

// Depends on the FSW table being loaded: with an empty table no name is a keyword, and *fsw is set
// to 0.
bool IsFswKeyword(const std::string& keyword, uint16_t* fsw) {
    return GetKeyId(keyword.c_str(), fsw, DEF_FSW) == 0;
}

// Spreads the characters of the value over NAME[1], NAME[2], ...
int SetNumbered(const std::string& name, std::string value) {
    static const char kFn[] = "SetVariableFswValue";
    CEMResetErrorList(1);
    // Cuts at the first white space; without any, find_first_of gives npos and the size stays. "AB
    // 12" becomes "AB", and a value that starts with a blank stores nothing and returns 0.
    value.resize(std::min(value.size(), value.find_first_of(" \t\r\n\v\f")));
    // "A7" for NAME puts A under NAME[1] and 7 under NAME[2]. Characters stored before a failure
    // stay.
    for (size_t p = 1; p <= value.size(); ++p) {
        std::string numbered;
        uint16_t fsw;
        if (!DefNumberedKeyword(name, int(p), &numbered))
            return CEMSetError1(4463, CEM_TRACE, kModule, kFn, 3, numbered.c_str()) - 4400;
        if (!IsFswKeyword(numbered, &fsw))
            return CEMSetError1(4461, CEM_TRACE, kModule, kFn, 4, numbered.c_str()) - 4400;
        if (!Store(g_vars.single, &g_vars.single_count, fsw, value.substr(p - 1, 1)))
            return CEMSetError1(4443, CEM_TRACE, kModule, kFn, 5, numbered.c_str()) - 4400;
    }
    return 0;
}

// Collects the characters of NAME[1], NAME[2], ...
int GetNumbered(const std::string& name, std::string* value) {
    static const char kFn[] = "GetVariableFswValue";
    CEMResetErrorList(2);
    for (int p = 1;; ++p) {
        std::string numbered;
        uint16_t fsw;
        if (!DefNumberedKeyword(name, p, &numbered))
            return CEMSetError1(4463, CEM_TRACE, kModule, kFn, 2, numbered.c_str()) - 4400;
        if (!IsFswKeyword(numbered, &fsw)) {
            // Here p is the first number without a keyword, so at least two must exist: with
            // NAME[1] and NAME[2] the walk ends well at p = 3, with NAME[1] alone it fails at p =
            // 2.
            if (p > 2) return 0;
            value->clear();
            return CEMSetError1(4461, CEM_TRACE, kModule, kFn, 3, numbered.c_str()) - 4400;
        }
        const VarEntry* e = Find(g_vars.single, g_vars.single_count, fsw);
        // Each numbered keyword in the table needs a value; a gap empties what was collected so
        // far.
        if (!e) {
            value->clear();
            return CEMSetError1(4439, CEM_TRACE, kModule, kFn, 4, numbered.c_str()) - 4400;
        }
        *value += e->value.substr(0, 1);
    }
}

bool IsValueChar(char c) {
    // The cast keeps the argument in range: isalnum is undefined for a negative char.
    return std::isalnum(uint8_t(c)) || ListFileIsBlank(c);
}

// Checks and stores one value line. 0 or the code.
int ReadValueLine(const std::string& line) {
    static const char kFn[] = "ReadVariableListFile";
    const size_t end = std::min(line.size(), line.find_first_of(" \t"));
    const std::string keyword = line.substr(0, end);
    if (keyword.size() > kDefMaxKeyword)
        return CEMSetError1(4463, CEM_TRACE, kModule, kFn, 14, line.c_str()) - 4400;
    if (!DefIsUpperKeyword(keyword))
        return CEMSetError1(4439, CEM_TRACE, kModule, kFn, 15, keyword.c_str()) - 4400;
    size_t start = end;
    // Skips whatever separates keyword and value: "FARBE = ROT 2" gives the keyword "FARBE" and
    // the value "ROT 2".
    while (start < line.size() && !std::isalnum(uint8_t(line[start])))
        ++start;
    const std::string value = line.substr(start);
    if (value.empty()) return CEMSetError1(4463, CEM_TRACE, kModule, kFn, 16, keyword.c_str()) - 4400;
    for (char c : value) {
        if (!IsValueChar(c)) return CEMSetError1(4505, CEM_TRACE, kModule, kFn, 17, line.c_str()) - 4400;
    }
    return SetVariableFswValue(keyword.c_str(), value.c_str());
}

}  // namespace

void InitVariableArrays() {
    // Resets the entries too, not just the counts, because FindAny also reads past the counts.
    g_vars = VarArrays{};
}

void SaveVariableArrays() {
    // There is a single slot, so a second save overwrites the first and saves cannot be nested.
    g_saved = g_vars;
}

void RestoreVariableArrays() {
    g_vars = g_saved;
}

int ReadVariableListFile(const char* file) {
    // Done before the open, so a file that does not open leaves the arrays empty.
    InitVariableArrays();
    FILE* f = recFopen(file, "r");
    if (!f) return CEMSetError1(4432, CEM_TRACE, kModule, "ReadVariableListFile", 12, file) - 4400;
    std::string line;
    int rc = 0;
    // The first bad line ends the read; values from the lines before it stay stored.
    while (rc == 0 && ListFileReadLine(f, &line)) {
        // A line that starts with white space is skipped whole, even if a keyword follows.
        if (line.empty() || line.compare(0, 2, "//") == 0 || std::isspace(uint8_t(line[0]))) continue;
        rc = ReadValueLine(line);
    }
    // The line loop also ends on a read error, so this tells it from the end of the file. It must
    // come before the close, and an earlier code is kept.
    if (rc == 0 && recFerror(f)) rc = CEMSetError1(4434, CEM_TRACE, kModule, "ReadVariableListFile", 18, file) - 4400;
    recFclose(f);
    return rc;
}

int SetVariableFswValue(const char* keyword, const char* value) {
    static const char kFn[] = "SetVariableFswValue";
    const std::string name = keyword ? keyword : "";
    const std::string text = value ? value : "";
    // A longer name is refused rather than cut, which could make it another keyword.
    if (name.size() > kDefMaxKeyword)
        return CEMSetError1(4463, CEM_TRACE, kModule, kFn, 3, name.c_str()) - 4400;
    if (text.size() > kVarMaxValue)
        return CEMSetError1(4463, CEM_TRACE, kModule, kFn, 7, name.c_str()) - 4400;
    uint16_t fsw;
    // The name itself being a keyword decides: then the value goes whole into the text array, even
    // if it is one character; otherwise it is spread over the numbered keywords.
    if (!IsFswKeyword(name, &fsw)) return SetNumbered(name, text);
    if (!Store(g_vars.text, &g_vars.text_count, fsw, text))
        return CEMSetError1(4443, CEM_TRACE, kModule, kFn, 1, name.c_str()) - 4400;
    return 0;
}

int SetVariableFswIndexValue(uint16_t fsw, const char* value) {
    static const char kFn[] = "SetVariableFswIndexValue";
    const std::string text = value ? value : "";
    const std::string id = std::to_string(fsw);
    if (text.size() > kVarMaxValue) return CEMSetError1(4463, CEM_TRACE, kModule, kFn, 7, id.c_str()) - 4400;
    // Here the length decides instead: one character goes to the single array, anything else, an
    // empty value included, to the text array.
    const bool single = text.size() == 1;
    const bool stored = single ? Store(g_vars.single, &g_vars.single_count, fsw, text)
                               : Store(g_vars.text, &g_vars.text_count, fsw, text);
    if (!stored) return CEMSetError1(4443, CEM_TRACE, kModule, kFn, single ? 5 : 1, id.c_str()) - 4400;
    return 0;
}

int GetVariableFswValue(const char* keyword, std::string* value) {
    // Needed before GetNumbered, which appends to the string.
    value->clear();
    const std::string name = keyword ? keyword : "";
    uint16_t fsw;
    if (!IsFswKeyword(name, &fsw)) return GetNumbered(name, value);
    const VarEntry* e = Find(g_vars.text, g_vars.text_count, fsw);
    if (!e) return CEMSetError1(4439, CEM_TRACE, kModule, "GetVariableFswValue", 1, name.c_str()) - 4400;
    *value = e->value;
    return 0;
}

int GetSingleVarValue(uint16_t fsw, std::string* value) {
    // Takes the index directly and, unlike GetVariableFswValue, reports nothing on a miss.
    return FindAny(g_vars.single, fsw, value);
}

int GetTextVarValue(uint16_t fsw, std::string* value) {
    return FindAny(g_vars.text, fsw, value);
}
