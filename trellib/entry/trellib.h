// Entry points of the workshop action library, one per WDDX command of codesrv.
//
// A client initialises the library, lists the action IDs of a vehicle series,
// gets an action's context (the keywords and values a user may choose), may let
// an ECU-replacement action read the old ECU's data, runs the action with the
// chosen keywords and values, and ends the library. Every entry point returns 0
// on success or the library's error code.
//
// The library keeps process-wide state without locks: callers serialise every
// call with the process-wide library lock MtLibraryLock() (common/mt.h). A program
// links one implementation of these functions: the action library itself
// (trelentry.cpp, library trellib_action) or the test double of
// trel_testdouble.h (library trellib_testdouble).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Answer of a call whose action module is not built (trelaction.h).
constexpr int TREL_ERR_NOT_AVAILABLE = 8999;

// Reads the library's configuration and starts the diagnostic runtime. 0 with
// the library's version text in *pszLibraryVersion. An empty interface name
// selects the default interface. A trelconf.ini that is there but cannot be
// read gives 8100 and starts nothing (a missing one gives every default).
int trelInitLib(const char* pszInterfaceName, uint32_t ulProcessID, std::string* pszLibraryVersion);

// The action IDs that the series offers (100-103 coding, 200-202 ECU replacement,
// 300-310 retrofit, 400-403 service measures). 0 with the IDs in *pulActionIDs;
// an error code also for a series the library does not know.
int trelGetActionIDs(const char* pszBr, std::vector<uint32_t>* pulActionIDs);

// The context of an action (0: every action of the series) for the vehicle given
// by series, VIN and either GM, SA, VN (ZCS vehicle) or FA (order-based vehicle);
// the form not used is passed as empty texts. 0 with the keyword list (texts of at
// most 4 characters) and the value list (texts of at most 10 characters).
int trelGetContext(uint32_t ulActionID, const char* pszBr, const char* pszFgNr, const char* pszGM,
                   const char* pszSA, const char* pszVN, const char* pszFA,
                   std::vector<std::string>* ppszCKWList, std::vector<std::string>* ppszCVList);

// Runs the action with the client's keywords and values. GM, SA, VN and FA are
// read and, when the action changed the ZCS or the vehicle order, rewritten with
// the new values; *pulZCSFAChanged then is 1 (else 0). 0 when the action ran.
int trelRunAction(uint32_t ulActionID, const char* pszBr, const char* pszFgNr, std::string* pszGM,
                  std::string* pszSA, std::string* pszVN, std::string* pszFA,
                  const std::vector<std::string>& ppszCKWList, const std::vector<std::string>& ppszCVList,
                  uint32_t* pulZCSFAChanged);

// Reads and saves the old ECU's data for an ECU-replacement action (200-202; 0
// means those of the series). 0 with the library's own keyword and value lists.
int trelReadEcuData(uint32_t ulActionID, const char* pszBr, const char* pszFgNr, const char* pszGM,
                    const char* pszSA, const char* pszVN, const char* pszFA,
                    std::vector<std::string>* ppszCKWList, std::vector<std::string>* ppszCVList);

// Frees the library's lists and ends the diagnostic runtime and the coding API.
int trelEndLib();
