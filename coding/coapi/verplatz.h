// The batch coding library (coding from a control file): its version record.
#pragma once

// The version number text of the batch coding library ("VERPLATZ-LIB", "3.2.0").
const char* verplatzGetLibVersion();
