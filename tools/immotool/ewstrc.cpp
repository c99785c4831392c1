// immotool's trace files (see ewstrc.h).
#include "tools/immotool/ewstrc.h"

#include <algorithm>
#include <cstdio>

#include "coding/base/direkt.h"

namespace {

const char kSwitchFile[] = "KFTRACE.INI";
const char kRule[] = "=================================================\n";

struct TraceState {
    bool on = false;
    CodDateiFcb* file = nullptr;
};

TraceState& State() {
    static TraceState state;
    return state;
}

void Write(const std::string& text) {
    TraceState& s = State();
    if (!s.on || !s.file) return;
    for (size_t at = 0; at < text.size();) {
        uint16_t chunk = uint16_t(std::min<size_t>(text.size() - at, 1024));
        if (rdi_writ(s.file, chunk, reinterpret_cast<const uint8_t*>(text.data() + at)) != chunk) return;
        at += chunk;
    }
}

// Creates the trace file with its header; a failure is printed.
void Create(const char* name, const char* header) {
    TraceState& s = State();
    s.file = rdi_crea(name, 0);
    if (!s.file) {
        std::printf("%s Create Error!\n", name);
        return;
    }
    Write(std::string(kRule) + header + kRule);
}

}  // namespace

void ewsTrcInit() {
    ewsTrcClose();
    CodDateiFcb* f = rdi_open(kSwitchFile);
    State().on = f != nullptr;
    if (f) rdi_clos(f);
}

bool ewsTrcOn() {
    return State().on;
}

void ewsTrcNew(const char* name) {
    ewsTrcClose();
    if (!State().on) return;
    rdi_dele(name);
    Create(name, "SG:               Ablauf OK: j/n   Datum __.__.__\n");
}

void ewsTrcAppend(const char* name) {
    ewsTrcClose();
    TraceState& s = State();
    if (!s.on) return;
    s.file = rdi_open(name);
    if (!s.file) {
        Create(name, "SG:              Ablauf OK: j/n   Datum: __.__.__\n");
        return;
    }
    rdi_seek(s.file, s.file->size);
    Write("\n***\n\n");
}

void ewsTrcClose() {
    TraceState& s = State();
    if (s.file) rdi_clos(s.file);
    s.file = nullptr;
}

void ewsTrcText(const std::string& text) {
    Write(text);
}

void ewsTrcLine(const char* label, const std::string& text) {
    Write(label + text + "\n");
}

void ewsTrcValue(const char* label, unsigned value) {
    char line[64];
    std::snprintf(line, sizeof line, "%s: %X \n", label, value);
    Write(line);
}

void ewsTrcBytes(const char* label, const uint8_t* bytes, size_t count, size_t hidden_from, size_t hidden) {
    if (!State().on) return;
    std::string line = std::string(label) + "\t";
    for (size_t i = 0; i < count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
        line += i >= hidden_from && i - hidden_from < hidden ? "** " : hex;
    }
    Write(line + "\n");
}
