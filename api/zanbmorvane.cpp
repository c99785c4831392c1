// The exported API's runtime state test.
#include "api/zanbmorvane.h"

#include "coding/base/coapieba.h"

int zanbIsMorvaneInitialized() {
    char value[1024] = "";
    return coapiMorvaneApiGetConfig("ApiTrace", value) ? 1 : 0;
}
