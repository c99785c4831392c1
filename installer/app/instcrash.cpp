// The installer's crash report (see instcrash.h). The report's sections and
// texts are the ones the installer has always written; values are machine
// words of the 64-bit processor, printed with at least eight hex digits.
#include "installer/app/instcrash.h"

#include <cstring>

#include "installer/app/instreg.h"

namespace {

char dump_file[4096];

// Machine words per stack line and lines of the stack section.
const int kStackWordsPerLine = 8;
const int kStackLines = 4;
// Frame records are followed only this far, however the chain looks.
const int kMaxFrames = 4096;

// A line built in place: the report may not allocate.
struct Text {
    char buf[512];
    size_t len = 0;

    Text& Add(const char* s) {
        size_t n = std::strlen(s);
        if (len + n >= sizeof buf) n = sizeof buf - 1 - len;
        std::memcpy(buf + len, s, n);
        len += n;
        buf[len] = '\0';
        return *this;
    }
    Text& Hex(uint64_t value, int digits = 8) {
        char h[20];
        platform::CrashFormatHex(value, digits, h);
        return Add(h);
    }
    void Print() {
        buf[len] = '\0';
        VDumpPrintf(buf);
        len = 0;
    }
};

// One register line: four "NAME=value" items, the last followed by a line end.
void RegisterLine(const char* const names[4], const uint64_t values[4], const int digits[4]) {
    Text t;
    for (int i = 0; i < 4; ++i)
        t.Add(names[i]).Add("=").Hex(values[i], digits[i]).Add(i < 3 ? " " : "\n");
    t.Print();
}

void PrintHeader(const platform::CrashContext& c) {
    VDumpPrintf("\n\n==============================================");
    char when[32];
    platform::CrashFormatTime(std::time(nullptr), when);
    Text t;
    t.Add("\n").Add(when).Print();
    t.Add("\nException Nr. ")
        .Hex(uint64_t(c.signal))
        .Add(" an Adr. ")
        .Hex(c.rip)
        .Add(" aufgetreten!\n")
        .Print();
}

void PrintRegisters(const platform::CrashContext& c) {
    VDumpPrintf("\nCPU Register:\n");
    const int w[4] = {8, 8, 8, 8}, seg[4] = {8, 8, 8, 4};
    const char* const l1[4] = {"EAX", "CS ", "EIP", "EFLGS"};
    const uint64_t v1[4] = {c.rax, c.cs, c.rip, c.eflags};
    const char* const l2[4] = {"EBX", "SS ", "ESP", "EBP"};
    const uint64_t v2[4] = {c.rbx, c.ss, c.rsp, c.rbp};
    const char* const l3[4] = {"ECX", "DS ", "ESI", "FS "};
    const uint64_t v3[4] = {c.rcx, c.ds, c.rsi, c.fs};
    const char* const l4[4] = {"EDX", "ES ", "EDI", "GS "};
    const uint64_t v4[4] = {c.rdx, c.es, c.rdi, c.gs};
    RegisterLine(l1, v1, w);
    RegisterLine(l2, v2, w);
    RegisterLine(l3, v3, seg);
    RegisterLine(l4, v4, seg);
}

void PrintFpu(const platform::CrashContext& c) {
    VDumpPrintf("\nFPU:\n");
    const int w[4] = {8, 8, 8, 8};
    const char* const l1[4] = {"CW ", "SW ", "TW ", "CR0"};
    const uint64_t v1[4] = {c.fpu_control, c.fpu_status, c.fpu_tag, 0};
    const char* const l2[4] = {"EO ", "ES ", "DO ", "DS "};
    const uint64_t v2[4] = {c.fpu_error_offset, 0, c.fpu_data_offset, 0};  // no selectors in 64-bit mode
    RegisterLine(l1, v1, w);
    RegisterLine(l2, v2, w);
    VDumpPrintf("\nFPU Register-Area:\n");
    for (int line = 0; line < 5; ++line) {
        Text t;
        for (int i = 0; i < 16; ++i) {
            t.Hex(c.fpu_registers[line * 16 + i], 2);
            t.Add(i == 15 ? "\n" : i == 7 ? " - " : " ");
        }
        t.Print();
    }
}

void PrintStack(const platform::CrashContext& c) {
    VDumpPrintf("\nStapelwerte:\n");
    for (int line = 0; line < kStackLines; ++line) {
        uint64_t words[kStackWordsPerLine];
        if (!platform::CrashCopyMemory(c.rsp + line * sizeof words, words, sizeof words)) return;
        Text t;
        for (int i = 0; i < kStackWordsPerLine; ++i)
            t.Hex(words[i]).Add(i + 1 < kStackWordsPerLine ? " " : "\n");
        t.Print();
    }
}

// A frame record: the saved frame pointer, the return address and four
// parameter words.
struct FrameRecord {
    uint64_t next;
    uint64_t ret;
    uint64_t params[4];
};

void PrintFrames(const platform::CrashContext& c) {
    VDumpPrintf("\nCallstack:\n");
    VDumpPrintf("Frame    EIP      Param1   Param2   Param3   Param4\n");
    // The first record is the context's own: the frame pointer, then the
    // instruction pointer and the four context words that follow it.
    FrameRecord first = {c.rbp, c.rip, {c.cs, c.eflags, c.rsp, c.ss}};
    uintptr_t at = reinterpret_cast<uintptr_t>(&first);
    for (int n = 0; n < kMaxFrames; ++n) {
        FrameRecord r;
        uint64_t probe;
        if (!platform::CrashCopyMemory(at, &r, sizeof r)) return;
        if (!platform::CrashCopyMemory(r.next, &probe, sizeof probe) || at >= r.next) return;
        Text t;
        t.Hex(at).Add(" ").Hex(r.ret);
        for (int i = 0; i < 4; ++i) {
            if (at + offsetof(FrameRecord, params) + i * sizeof(uint64_t) < r.next)
                t.Add(" ").Hex(r.params[i]);
        }
        t.Add("\n").Print();
        at = r.next & ~uint64_t(3);
    }
}

void CrashHandler(const platform::CrashContext& context) {
    TopLevelExceptionFilter(context);
}

}  // namespace

void VInstallCrashFilter(const char* file) {
    if (!file) file = PchInstDefault(kDefDumpFile);
    size_t n = std::strlen(file);
    dump_file[0] = '\0';
    if (n < sizeof dump_file) std::memcpy(dump_file, file, n + 1);
    platform::CrashInstallHandler(CrashHandler);
}

int TopLevelExceptionFilter(const platform::CrashContext& context) {
    PrintHeader(context);
    PrintRegisters(context);
    PrintFpu(context);
    PrintStack(context);
    PrintFrames(context);
    return 0;
}

void VDumpPrintf(const char* text) {
    const size_t len = std::strlen(text);
    int fd = dump_file[0] ? platform::CrashOpenAppend(dump_file) : -1;
    if (fd >= 0) {
        platform::CrashWrite(fd, text, len);
        platform::CrashClose(fd);
    }
    platform::CrashWrite(2, text, len);
}
