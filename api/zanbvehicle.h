// Vehicle data read through single diagnostic jobs: the mileage shown by the
// instrument cluster, the integration levels of an ECU (read and written), the
// kind of diagnostic interface in use and the diagnosis groups of a vehicle
// order (api/zanb.h: zanbGetDistanceReading, zanbGetIntegrationLevel,
// zanbSetIntegrationLevel, zanbGetInterface, zanbGetDST). Each call starts the
// runtime and ends it before it returns.
#pragma once

#include <string>

// One distance job of an instrument cluster: its name and the names of its
// value and unit results (an empty unit name means "km").
struct ZanbDistanceJob {
    const char* job;
    const char* value;
    const char* unit;
};

// The distance jobs in the order they are preferred when names are compared.
extern const ZanbDistanceJob kZanbDistanceJobs[4];

// Finds the first job of Sgbd's job list (its job "_jobs", walked in the
// ECU's order) that is one of kZanbDistanceJobs, and hands out its names.
// 0; 10002 for a NULL output; 10012 when the list holds none of them (the
// context text of the last-error record lists the four, each followed by
// ", "). The runtime must be running. Keeps the last-error record it finds.
int getDistanceReadingData(const char* Sgbd, std::string* JobName, std::string* ResultNameValue,
                           std::string* ResultNameUnit);

// The size of zanbGetDST's dList, terminator included.
constexpr size_t kZanbDstListSize = 1000;
