// The entry and exit lines that flashsrv's device API and engine functions
// write to the server log (common/prglog.h) at level INFO, naming the function.
// Use inside a file that defines kLogModule.
#pragma once

#include "common/prglog.h"

#define LOG_ENTER(arg) LOG_STR(LOG_INFO, "entering function", (arg))
#define LOG_EXIT(rc) LOG_NUM(LOG_INFO, "exiting function with value", (rc))
