// The installer program: start-up, the chosen run, shut-down; the process
// ends with the shut-down's exit code.
#include <string>
#include <vector>

#include "installer/app/instapp.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    InitInstance(args);
    // The exit code's low byte is what a parent sees (-1 ends as 255).
    return ExitInstance() & 0xff;
}
