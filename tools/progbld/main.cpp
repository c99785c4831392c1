// progbld: the VM program builder that codesrv starts for one command at a time.
#include "platform/launch.h"
#include "tools/progbld/progbld.h"

int main(int argc, char** argv) {
    platform::LaunchChildExit(progbld_main(argc, argv));
}
