// The unit-handling engine's entry points, answering -1 until the engine exists.
#include "flashsrv/unitengine.h"

int UpdateKorrt(const char*, int) {
    return -1;
}

int CheckNAD() {
    return -1;
}
