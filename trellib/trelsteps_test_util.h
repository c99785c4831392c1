// Scripted conversion steps for the tests of the action frame, the modules, the
// preparation and the dispatch: each step records its call and answers the next
// event of its script (the last one repeats), or a default event of a vehicle
// on which everything succeeds and the ZCS stays as it was.
//
//     trelstepstest::ScopedSteps steps;          // installed until the scope ends
//     steps.Script("cmpZcs", {2047});
//     ... run the module ...
//     EXPECT_EQ(steps.Calls(), (std::vector<std::string>{...}));
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "trellib/trelcall.h"
#include "trellib/trelsteps.h"

namespace trelstepstest {

struct StepScript {
    std::map<std::string, std::deque<int>> events;
    std::vector<std::string> calls;
    std::string gm = "GMNEW0001", sa = "SANEW000000000001", vn = "VNNEW000001", fa = "#0904*E53#&NEW";
    int isFa = 0;
};

inline StepScript& Script() {
    static StepScript script;
    return script;
}

// Records the call and answers its next scripted event, else def.
inline int Next(const std::string& call, int def) {
    StepScript& s = Script();
    s.calls.push_back(call);
    auto it = s.events.find(call);
    if (it == s.events.end() || it->second.empty()) return def;
    const int event = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    return event;
}

inline std::string WithArg(const char* name, int arg) {
    return std::string(name) + "(" + std::to_string(arg) + ")";
}

inline TrelConvSteps ScriptedSteps() {
    TrelConvSteps t = trelDefaultSteps();
    t.codLibInit = [] { return Next("codLibInit", 0); };
    t.readHaendlerKennung = [] { Next("readHaendlerKennung", 0); };
    t.resetConvSitzung = [] { return Next("resetConvSitzung", 0); };
    t.initAktion = [](int32_t) { Next("initAktion", 0); };
    t.gprogCmd = [](int cmd, int16_t, int16_t, const char*, std::string*) {
        return int32_t(Next(WithArg("gprogCmd", cmd), 0));
    };
    t.readZcsFgNr = [](int sg) { return RetEvent(Next(WithArg("readZcsFgNr", sg), 2018)); };
    t.readZcsFa = [] { return RetEvent(Next("readZcsFa", 2018)); };
    t.saveZcs = [] { Next("saveZcs", 0); };
    t.SgListe = [] { return RetEvent(Next("SgListe", 2074)); };
    t.readVerbauteSg = [](int nr) { return RetEvent(Next(WithArg("readVerbauteSg", nr), 2075)); };
    t.selectSgByMenue = [] { return RetEvent(Next("selectSgByMenue", 3042)); };
    t.chkZcsRegel = [](int16_t r) { return RetEvent(Next(WithArg("chkZcsRegel", r), 2090)); };
    t.readFhaStatus = [] {
        const int event = Next("readFhaStatus", 2000);
        if (event == 2000) trelAddCkwCv("FHA", "FHAe");
        return RetEvent(event);
    };
    t.setVmPrgNr = [](RetEvent e) { return RetEvent(Next(WithArg("setVmPrgNr", e), 3042)); };
    t.sg_cod = [] { return RetEvent(Next("sg_cod", 2015)); };
    t.cmpZcs = [] { return RetEvent(Next("cmpZcs", 2048)); };
    t.tstZcsImKmb = [] { return RetEvent(Next("tstZcsImKmb", 2060)); };
    t.writeFaZcs = [](int sg) { return RetEvent(Next(WithArg("writeFaZcs", sg), 2017)); };
    t.getEwsStatus = [] { return int16_t(Next("getEwsStatus", 1721)); };
    t.ewsZcsEintragen = [] { return RetEvent(Next("ewsZcsEintragen", 2020)); };
    t.isFaFzg = [] { return Script().isFa; };
    t.getZcs = [](std::string* gm, std::string* sa, std::string* vn) {
        *gm = Script().gm;
        *sa = Script().sa;
        *vn = Script().vn;
    };
    t.coapiGetAuftrag = [](std::string* order) {
        *order = Script().fa;
        return 0;
    };
    return t;
}

// Installs the scripted steps with an empty script and fresh call data, and
// puts the library's steps back at the end of the scope.
class ScopedSteps {
  public:
    ScopedSteps() {
        Script() = StepScript{};
        trelCallReset();
        trelSetSteps(ScriptedSteps());
    }
    ~ScopedSteps() { trelSetSteps(trelDefaultSteps()); }
    void Set(const std::string& call, std::deque<int> events) { Script().events[call] = std::move(events); }
    const std::vector<std::string>& Calls() const { return Script().calls; }
    // The calls that name a step of the vehicle (those with an event).
    bool Called(const std::string& call) const {
        for (const std::string& c : Calls())
            if (c == call) return true;
        return false;
    }
};

}  // namespace trelstepstest
