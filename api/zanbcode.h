// Coding ECUs for programs outside the system: one ECU with the default coding
// of the vehicle's identity (vehicle order or ZCS) or with function and
// parameter words laid over it, a list of ECUs with a state per ECU and the
// coding report, and the check of which ECUs hold the vehicle's VIN. The
// exported functions are declared in api/zanb.h (zanbCodeSgWithDefaults,
// zanbCodeSg, zanbCodeSgListWithDefaults, zanbCheckCoding); this header holds
// the base-layer operations beneath them and the steps the coding and net-data
// functions share.
//
// The coding itself is computed and written by the coding library, which
// reaches the ECU through the diagnostic runtime: these functions fill the
// library's process-wide state (series, VIN, ASWs, coding indices, FSW/PSW
// settings) in a fixed order and then ask it to code. Calls must not overlap;
// the call frame serialises them.
#pragma once

#include <string>
#include <vector>

#include "api/zanb.h"
#include "api/zanbframe.h"

// Codes ECU Sg of series Br from the FSW/PSW settings the coding library holds
// now (the series' SGET read first). Does not start the runtime: its caller
// has. 0; 10002 for a NULL or empty argument; the coding library's code.
int zanbCodeSgWithCurrentSettings(const char* Br, const char* Sg);
// Lays Fsw with its parameter word Psw over the current settings (added, or
// replacing the parameter word of that function word). Sg is only checked.
// 0; 10002 for a NULL or empty argument; the coding library's code.
int zanbAddSgCoding(const char* Sg, const char* Fsw, const char* Psw);
// Empties the current FSW/PSW settings. 0 when they were cleared; another
// answer of the coding library is passed on. Sg is only traced.
int zanbClearSgCoding(const char* Sg);
// Prepares the coding library's FSW/PSW list of what ECU Sg of series Br holds
// (its coding data read from the ECU for the coding description of its coding
// index, the key GmPar/SaPar/VnPar adapted to the ECU first); the caller walks
// it with zanbGetFirstFswPswFromSg. Does not start the runtime. 0; 10002; the
// code of the failing step.
int zanbGetSgCurrentCoding(const char* Br, const char* Sg, const char* GmPar, const char* SaPar,
                           const char* VnPar);

// ---- Steps the coding and net-data functions share (each framed) ----------

// Starts the diagnostic runtime for the frame's call; the frame's Leave ends
// it. 0, or the start's code (traced as an internal-call failure).
int zanbStartRuntime(ZanbFrame& frame, unsigned long line);
// Makes series br current, sets the VIN (when fgnr is not NULL; with its
// check character appended when add_checksum) and reads the series' NAEL
// number (traced, and kept in *nael when given). br_name is how the calls
// show the series ("CarData->Br" or "Br"). 0, or the failing call's code.
int zanbSetSeriesSteps(ZanbFrame& frame, const char* br, const char* br_name, const char* fgnr,
                       int add_checksum, std::string* nael = nullptr);
// Makes the vehicle's order or ZCS current and derives its ASWs: for an order
// zanbSetFa and coapiGetAswFromAuftrag; for a ZCS zanbSetZcs with the check
// characters verified and coapiGetAswFromZcs over the completed key, which is
// left in gm, sa, vn. key_name names the completed key in the trace ("New" for
// GmNew, "" for Gm). 0, or the failing call's code.
int zanbSetVehicleAswSteps(ZanbFrame& frame, const ZANBCARDATA* car, const char* key_name, std::string* gm,
                           std::string* sa, std::string* vn);
// "coapiReadSget( <br_name>, &AnzahlSg )" with the count traced. 0 or its code.
int zanbReadSgetStep(ZanbFrame& frame, const char* br, const char* call);
// The ECU names split at each ",": no trimming, an empty item between two
// commas is an empty name, nothing follows a last comma.
std::vector<std::string> zanbSplitSgNames(const std::string& names);
// The code of the first entry of the coding library's error list, -1 when the
// list is empty; its message into *text when text is given.
int zanbFirstCoapiError(std::string* text);
