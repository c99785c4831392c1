// progrun's executable: runs progrun_main and hands its 16-bit exit code to
// the starting program through the launcher's status pipe.
#include "platform/launch.h"
#include "tools/progrun/progrun.h"

int main(int argc, char** argv) {
    platform::LaunchChildExit(progrun_main(argc, argv));
}
