// immotool: the immobiliser job tool that codesrv starts for one job at a time.
#include "platform/launch.h"
#include "tools/immotool/immotool.h"

int main(int argc, char** argv) {
    platform::LaunchChildExit(immotool_main(argc, argv));
}
