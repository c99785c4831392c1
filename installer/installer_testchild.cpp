// A child program for the installer's tests (built only for tests). The first
// argument says what it does:
//   record FILE ARGS...   writes each argument after FILE, one per line, into FILE
//   print CODE LINES...   prints each line on standard output, ends with CODE
//   fault DUMP KIND       installs the crash report into DUMP, prints the address
//                         of a made-up frame chain on its stack and faults with
//                         the frame pointer on it; KIND "lower" ends the chain
//                         with a frame that does not rise, "unmapped" with one
//                         whose successor lies outside the address space
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "installer/app/instcrash.h"
#include "platform/launch.h"

namespace {

int Record(int argc, char** argv) {
    std::ofstream out(argv[2], std::ios::binary);
    for (int i = 3; i < argc; ++i)
        out << argv[i] << "\n";
    return out ? 0 : 1;
}

int Print(int argc, char** argv) {
    for (int i = 3; i < argc; ++i)
        std::printf("%s\n", argv[i]);
    platform::LaunchChildExit(std::atoi(argv[2]));
}

// Frame records of six words: saved frame pointer, return address, four
// parameters. Record A at words[0] rises to B at words[6], whose next record
// is at words[9], so B shows one parameter; words[9] then ends the chain.
[[noreturn]] void Fault(const char* kind) {
    volatile uint64_t words[16];
    const uint64_t base = reinterpret_cast<uintptr_t>(&words[0]);
    for (int i = 0; i < 16; ++i)
        words[i] = 0xC0DE0000 + uint64_t(i);
    words[0] = base + 6 * 8;
    words[1] = 0x1111;
    words[6] = base + 9 * 8;
    words[7] = 0x2222;
    words[9] = std::strcmp(kind, "lower") == 0 ? base + 3 * 8 : 0x800000000000ULL;
    std::printf("%llx\n", static_cast<unsigned long long>(base));
    std::fflush(stdout);
    asm volatile(
        "movq %0, %%rbp\n\t"
        "xorl %%eax, %%eax\n\t"
        "movq (%%rax), %%rax\n\t"
        :
        : "r"(base)
        : "rax", "memory");
    __builtin_unreachable();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string what = argv[1];
    if (what == "record") return Record(argc, argv);
    if (what == "print") return Print(argc, argv);
    if (what == "fault" && argc == 4) {
        VInstallCrashFilter(argv[2]);
        Fault(argv[3]);
    }
    return 2;
}
