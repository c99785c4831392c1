// progbld's trace file (see gprgtrc.h).
#include "tools/progbld/gprgtrc.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/path.h"

namespace {

constexpr int kMaxDepth = 10;
constexpr size_t kMaxField = 40;

struct TraceState {
    std::string path = "progbld.trc";
    FILE* block = nullptr;  // the block writer's file; null: entries are skipped
    int depth = 0;
};

// Created at the first call, so the trace can be used at any time without a separate setup.
TraceState& State() {
    static TraceState state;
    return state;
}

// One entry of the block writer: one write of the whole line.
void WriteEntry(const std::string& line) {
    FILE* f = State().block;
    if (!f) return;
    std::fwrite(line.data(), 1, line.size(), f);
}

// Reads at most n characters, so a longer text is cut; null gives an empty text.
std::string Cut(const char* text, size_t n) {
    return std::string(text ? text : "", text ? strnlen(text, n) : 0);
}

}  // namespace

// Closes the current file; entries of the block writer are skipped until gprgTrcOpen is called for
// the new path.
void gprgTrcSetPath(const char* dir) {
    gprgTrcClose();
    TraceState& s = State();
    s.depth = 0;
    std::string d = dir ? dir : "";
    if (!d.empty() && d.back() != '/' && d.back() != '\\') d += '/';
    s.path = d + "progbld.trc";
}

const std::string& gprgTrcPath() {
    return State().path;
}

void gprgTrcOpen() {
    TraceState& s = State();
    gprgTrcClose();
    if (!platform::PathIsReadableFile(s.path)) return;  // never created here
    s.block = platform::PathFopen(s.path, "ab");
    // Without buffering, entries written before a crash are already handed to the system.
    if (s.block) std::setvbuf(s.block, nullptr, _IONBF, 0);
}

void gprgTrcClose() {
    TraceState& s = State();
    if (s.block) std::fclose(s.block);
    s.block = nullptr;
}

void gprgTrcHeader(const char* text) {
    TraceState& s = State();
    // The depth rises before the header is written and falls after the trailer, so up to the limit
    // both lines of a pair carry the same number of marks.
    if (s.depth < kMaxDepth) ++s.depth;
    WriteEntry(std::string(size_t(s.depth), '>') + (text ? text : "") + "\n");
}

void gprgTrcTrailer(const char* text) {
    TraceState& s = State();
    WriteEntry(std::string(size_t(s.depth), '<') + (text ? text : "") + "\n");
    if (s.depth > 0) --s.depth;
}

void gprgTrcItem(const char* label, const char* text) {
    WriteEntry(std::string(size_t(State().depth), ' ') + Cut(label, kMaxField) + " " + Cut(text, kMaxField) +
               "\n");
}

void gprgTrcWord(int value) {
    char word[24];
    // Padded to at least four hex digits: 18 gives WORD 0012H.
    std::snprintf(word, sizeof word, "WORD %4.4XH", unsigned(int(int16_t(value))));
    WriteEntry(std::string(size_t(State().depth), ' ') + word + "\n");
}

// Opens and closes the file itself, so it works without gprgTrcOpen and creates a missing file.
// Null or empty parts are left out together with their line feed.
void gprgTrcAppend(const char* text, const char* value, const char* tail, int line) {
    FILE* f = platform::PathFopen(State().path, "ab");
    if (!f) return;
    for (const char* part : {text, value, tail}) {
        if (!part || !*part) continue;
        std::fputs(part, f);
        if (line) std::fputc('\n', f);
    }
    std::fclose(f);
}
