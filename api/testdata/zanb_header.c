/* zanb.h compiles alone as C99: it includes what it uses. */
#include "zanb.h"

int zanb_header_check_c(void) {
    ZANBCARDATA car;
    car.Type = ZANB_CARDATA_ZCS;
    return car.Type + ZANB_ERR_ARGUMENT;
}
