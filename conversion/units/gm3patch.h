// The quiescent-current patch of the body module GM3 (description "zke3_gm1"):
// whether the module has it already (identification), whether the vehicle
// needs it (the type code in the immobiliser's long VIN), and the patch job.
//
// The measure writes its own trace "gm3patch.trc", started anew by gm3Ident;
// it writes nothing to the conversion trace. Events marked (m) pass through
// apiStatusEreignis and may become 2008 or 2058. One thread at a time;
// nothing throws.
#pragma once

#include <string>
#include <vector>

#include "conversion/core/convstate.h"

// Identifies the body module: 2000 patch not yet in it, 3100 already in it
// (bus index 0x9F or 0x9D), 2186 (m) software number not 21 or no bus index,
// 2001 (m) no answer. *mark becomes " F9", " F7" or " XX" once the bus index
// is read.
RetEvent gm3Ident(std::string* mark);
// The vehicle type from characters 4 to 7 of the immobiliser's VIN "FG_NR":
// 3102 update needed, 3104 estate body (gm3TypTouring prefix), 3103 security
// vehicle (gm3TypSicherheit), 3101 unreadable ("0000", "FFFF", "AAAA", a VIN
// shorter than 7 characters; (m) when it is missing), 2001 (m) no answer.
RetEvent ewsRdTypVonLangerFgnr();
// Runs the patch: 3042 when "PATCH_OK" is 1, 3105 (m) when 2 (no patch made),
// 3043 (m) otherwise or when the job fails.
RetEvent gm3Patchen();

// The settings of the type decision: three 2-character prefixes of the estate
// bodies and two 4-character security type codes. Empty lists restore the
// built-in ones.
void gm3SetTypTouring(const std::vector<std::string>& prefixes);
void gm3SetTypSicherheit(const std::vector<std::string>& types);

// The trace becomes dir + "gm3patch.trc": 0, or -1 when that name would exceed
// 259 characters (the previous name is kept).
int setGm3PatchTracePath(const char* dir);
const std::string& gm3PatchTraceName();
// Appends label, value (when not empty) and tail (when not empty) to the
// measure's trace (line feeds as CR LF); nothing when it cannot be opened.
void gm3Trace(const char* label, const char* value, const char* tail);

// Runs a job (empty parameters unless given) and waits for its end: true when
// its "JOB_STATUS" reads "OKAY".
bool patchJobOk(const char* sgbd, const char* job, const char* para = "");
// The same appending for another measure's trace file.
void patchTraceAnhaengen(const std::string& datei, const char* label, const char* value, const char* tail);
