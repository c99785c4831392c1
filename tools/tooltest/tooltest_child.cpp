// A child program for the tool test helper's tests (built only for tests): it
// does what a tool does at its edges. Arguments: exit code, ECU address (hex),
// telegram (hex pairs, no blanks). It prints its working directory and the
// directory variables, sends the telegram to the simulated vehicle and prints
// the answer, writes "child.erg" into the write directory and ends through
// LaunchChildExit with the given code.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/launch.h"
#include "runtime/api.h"

namespace {

std::string Hex(const unsigned char* bytes, int count) {
    std::string out;
    char buf[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

std::string Unhex(const std::string& text) {
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += char(std::strtol(text.substr(i, 2).c_str(), nullptr, 16));
    return bytes;
}

void Job(unsigned int h, const char* job, const std::string& params) {
    __apiJobData(h, "TMODE", job, reinterpret_cast<const unsigned char*>(params.data()), int(params.size()),
                 "");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) platform::LaunchChildExit(-1);
    char cwd[4096];
    std::printf("cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    for (const char* name : {"COD_WRITE_PATH", "COD_READ_PATH", "TRELLIB_TRACE_PATH"}) {
        const char* value = std::getenv(name);
        std::printf("%s=%s\n", name, value ? value : "(unset)");
    }
    unsigned int h = 0;
    if (!__apiInit(&h)) platform::LaunchChildExit(-2);
    std::string block(20, '\0');
    block[0] = 6;
    block[4] = char(std::strtol(argv[2], nullptr, 16));
    Job(h, "SETZE_SG_PARAMETER_ALLG", block);
    Job(h, "SENDE_TELEGRAMM", Unhex(argv[3]));
    unsigned char answer[API_BINARY_MAX];
    unsigned short len = 0;
    if (__apiState(h) == API_READY && __apiResultBinary(h, answer, &len, "SG_ANTWORT", 1))
        std::printf("answer=%s\n", Hex(answer, len).c_str());
    __apiEnd(h);
    const char* write_dir = std::getenv("COD_WRITE_PATH");
    if (FILE* f = std::fopen((std::string(write_dir ? write_dir : "") + "child.erg").c_str(), "wb")) {
        std::fputs("done\n", f);
        std::fclose(f);
    }
    platform::LaunchChildExit(std::atoi(argv[1]));
}
