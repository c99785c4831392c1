// zanb.h compiles alone as C++: it includes what it uses.
#include "zanb.h"

int zanb_header_check_cxx() {
    ZANBCARDATA car{};
    return car.Type + ZANB_ERR_ARGUMENT;
}
