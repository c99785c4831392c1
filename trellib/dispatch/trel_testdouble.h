// A stateful stand-in for the workshop action library, for tests of the command
// dispatcher and of codesrv: it keeps an initialised flag, per-series action-ID
// lists and context lists, records every call, and its run rewrites GM, SA and VN
// (or the vehicle order) and sets the changed-mark the way the library does.
//
// Link the library trellib_testdouble in place of trellib_action. The state
// is process-wide; tests change it before they call, under MtLibraryLock() when
// other threads may be calling.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct TrelTestDoubleCall {
    std::string entry;  // "trelInitLib", "trelGetContext", ...
    std::string interface_name;
    uint32_t process_id = 0;
    uint32_t action_id = 0;
    std::string br, fgnr, gm, sa, vn, fa;
    std::vector<std::string> ckw, cv;
};

struct TrelTestDouble {
    bool initialised = false;
    std::string version = "1.0.8";
    // Answer of every call but trelInitLib while the double is not initialised.
    int not_initialised_code = 8150;
    // The action IDs per series; an unknown series answers 8000, an action the
    // series does not offer 8001.
    std::map<std::string, std::vector<uint32_t>> action_ids = {
        {"E46", {100, 101, 200, 300, 400}},
        {"E65", {100, 201, 202}},
    };
    // The lists that trelGetContext and trelReadEcuData hand out.
    std::vector<std::string> context_keywords = {"SPR", "EINH"};
    std::vector<std::string> context_values = {"SPR_DE", "EINH_KM"};
    std::vector<std::string> ecu_keywords = {"SG"};
    std::vector<std::string> ecu_values = {"SG_KMB"};
    // What a run writes back: the ZCS of a ZCS vehicle, the order of an
    // order-based one (empty FA), with the changed-mark set. run_result is
    // returned after the rewrite.
    bool run_changes = true;
    std::string new_gm = "GMNEW00001", new_sa = "SANEW0000000000001", new_vn = "VNNEW00000001";
    std::string new_fa = "#0904*E65#&NEWORDER";
    int run_result = 0;
    // Every call in order.
    std::vector<TrelTestDoubleCall> calls;
};

// The double's state (created on first use).
TrelTestDouble* trelTestDouble();

// Restores the state of a new process.
void trelTestDoubleReset();
