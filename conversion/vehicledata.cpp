// The immobiliser status of the vehicle.
#include "conversion/vehicledata.h"

#include "conversion/convstate.h"

void setEwsStatus(int16_t status) {
    convState().ewsStatus = status;
}

int16_t getEwsStatus() {
    return convState().ewsStatus;
}
