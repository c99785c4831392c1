// progbld's template conversion (see gprgkonv.h).
#include "tools/progbld/gprgkonv.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/progbld/gprgdat.h"
#include "tools/progbld/gprgsym.h"
#include "tools/progbld/vmasm.h"

const char kGprgNoLabel[] = "NO_LAB";

namespace {

constexpr int kLineSize = 251;  // 249 characters, the '\n' and the NUL
constexpr int kBlockLines = 9;
constexpr int kCopyLimit = 250;
constexpr int kInstructionLimit = 800;

// A line the conversion ends with: success or failure.
constexpr int kEnd = 1;

struct Conversion {
    std::string label;  // the section label, empty for a whole member
    bool stop = true;   // the stop flag of the repeat loop
};

Conversion g_conv;

void Message(const char* text, const char* name) {
    std::printf("%s %s\n", text, name);
}

bool StartsWith(const std::string& line, const char* prefix) {
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// Reads the next line; false at the end of the member. A line without its
// '\n' before the end is longer than the buffer.
bool ReadLine(GprgFile* input, std::string* line, bool* too_long) {
    char buffer[kLineSize];
    if (!gprg_fgets(buffer, sizeof buffer, input)) return false;
    *line = buffer;
    *too_long = line->empty() || line->back() != '\n';
    return true;
}

// An 'A' or 'V' line: assembles and writes it.
int Instruction(GprgFile* output, const std::string& line) {
    std::string text;
    const int result = vmAsmLine(line[0], line.c_str(), &text);
    if (line[0] == 'V') {
        if (result == VM_ASM_ERROR || result == VM_ASM_NO_DATA) return -1;
        return gprgWriteLine(output, text, kInstructionLimit);
    }
    if (result == VM_ASM_ERROR) return -1;
    if (result == VM_ASM_NO_DATA || result == VM_ASM_LAST_DATA) g_conv.stop = true;
    if (result == VM_ASM_NO_DATA) return 0;
    return gprgWriteLine(output, text, kInstructionLimit);
}

// The closing 'L' line of the section: kEnd when it closes the current label.
int Label(const std::string& line) {
    const std::vector<std::string> t = vmTokens(line.c_str());
    if (t.size() >= 3 && t[0] == "L" && t[1] == "END" && t[2] == g_conv.label) return kEnd;
    return -1;
}

// Processes one line by its kind: 0 go on, kEnd the section closed, or a
// negative code.
int Process(GprgFile* output, const std::string& line) {
    switch (line[0]) {
        case 'A':
        case 'V':
            return Instruction(output, line);
        case 'B':
            return vmAddressRange(line.c_str());
        case 'E':
            return vmDefineConstant(line.c_str());
        case 'D':
        case 'K':
        case 'S':
        case 'T':
            return gprgWriteLine(output, line, kCopyLimit);
        case 'L':
            return Label(line);
        default:
            return 0;
    }
}

// Replays the block's lines until one sets the stop flag. A round in which no
// data field delivered a chunk would repeat for ever and fails.
int Replay(GprgFile* output, const std::vector<std::string>& block) {
    for (;;) {
        const int served = gprgDatServed();
        for (const std::string& line : block) {
            const int result = Process(output, line);
            if (result != 0) return result;
            if (g_conv.stop) return 0;
        }
        if (gprgDatServed() == served) return -1;
    }
}

// Collects the lines of a repeat block up to its "A E" line and replays them.
// *ended: the member ended inside the block (which is then dropped).
int RepeatBlock(GprgFile* input, GprgFile* output, bool* ended) {
    std::vector<std::string> block;
    std::string line;
    bool too_long = false;
    while (ReadLine(input, &line, &too_long)) {
        if (too_long || line[0] != 'A') return -1;
        if (StartsWith(line, "A E")) {
            gprgDatBlockClosed();
            g_conv.stop = false;
            return Replay(output, block);
        }
        if (block.size() == size_t(kBlockLines)) return -1;
        block.push_back(line);
    }
    *ended = true;
    return gprg_ferror(input) ? -1 : 0;
}

}  // namespace

void gprgSetLabel(const char* label) {
    g_conv.label = std::strcmp(label, kGprgNoLabel) == 0 ? "" : std::string(label).substr(0, 6);
}

int gprgFindLabel(GprgFile* input) {
    std::string line;
    bool too_long = false;
    while (ReadLine(input, &line, &too_long)) {
        if (line[0] != 'L') continue;
        const std::vector<std::string> t = vmTokens(line.c_str());
        if (t.empty() || t[0] != "L" || t.size() < 2) return -1;
        if (t[1] != "BEGIN") continue;
        if (t.size() < 3) return -1;
        if (t[2] == g_conv.label) return 0;
    }
    return -1;
}

int gprgConvertOpenMember(GprgFile* input, GprgFile* output) {
    g_conv.stop = true;
    gprgDatSetRange(true, 0, 0);
    std::string line;
    bool too_long = false;
    for (;;) {
        if (!ReadLine(input, &line, &too_long)) return gprg_ferror(input) ? -1 : 0;
        if (too_long) return -1;
        if (StartsWith(line, "A B")) {
            bool ended = false;
            const int result = RepeatBlock(input, output, &ended);
            if (result != 0 || ended) return result;
            continue;
        }
        const int result = Process(output, line);
        if (result == kEnd) return 0;
        if (result != 0) return result;
    }
}

int gprgConvertTemplate(GprgFile* output, const char* name, const char* label) {
    gprgSymPrepare();
    GprgFile* input = gprg_open(name, "r");
    if (!input) {
        Message("Fehler : Datei nicht gefunden 10", name);
        return -1;
    }
    gprgSetLabel(label);
    if (std::strcmp(label, kGprgNoLabel) != 0 && gprgFindLabel(input) != 0) {
        Message("Fehler : Konvertierungsfehler 1, Label nicht vorhanden", name);
        gprg_close(input);
        return -1;
    }
    const int result = gprgConvertOpenMember(input, output);
    if (result != 0) {
        if (result == -1) Message("Fehler : Konvertierungsfehler 2", name);
        gprg_close(input);
        return result;
    }
    return gprg_close(input) == 0 ? 0 : -1;
}

int gprgWriteLine(GprgFile* output, const std::string& text, int limit) {
    const size_t end = text.find('\n');
    if (end == std::string::npos || end >= size_t(limit)) return -1;
    for (size_t i = 0; i <= end; ++i) {
        if (gprg_putc(uint8_t(text[i]), output) < 0) return -1;
    }
    return 0;
}
