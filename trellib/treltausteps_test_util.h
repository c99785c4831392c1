// Scripted ECU-replacement steps for the tests of tau_abg, tau_kmb and tau_bc1:
// each step records its call in the shared script of trelsteps_test_util.h and
// answers its next scripted event, or the event of a vehicle on which
// everything succeeds (saved data of this VIN present, new unit answering).
//
//     trelstepstest::ScopedTauSteps steps;       // both tables until the scope ends
//     steps.Set("ReadABlockOfFile", {3043});
//     steps.Texts().zidFile = "0305";
#pragma once

#include <string>

#include "trellib/trelsteps_test_util.h"
#include "trellib/treltausteps.h"

namespace trelstepstest {

// Texts the reading steps hand out.
struct TauTexts {
    // Both texts are handed out by readFgNrGwsz, whatever event it answers.
    std::string km = "KMW012300", mi = "MIW007626";
    std::string zidFile = "0406";  // readZidTmpFile
    std::string ziDatum = "0708";  // readZiDatum
};

// The step table holds plain function pointers, so its lambdas cannot capture anything; they reach
// the texts through this single static object instead. It outlives each scope, which is why
// ScopedTauSteps resets it.
inline TauTexts& TauScriptTexts() {
    static TauTexts texts;
    return texts;
}

// The result is both the recorded call and the key under which events are looked up: name
// writeZidTmpFile with text 0406 gives "writeZidTmpFile(0406)", and a script must be set under
// exactly that string.
inline std::string WithText(const char* name, const std::string& text) {
    return std::string(name) + "(" + text + ")";
}

// Starts from the library's table, so a step added to the struct but not replaced here would run
// the real function in a test. The number passed to Next is the answer only while no events are
// scripted for that call.
inline TrelTauSteps ScriptedTauSteps() {
    TrelTauSteps t = trelDefaultTauSteps();
    // The argument is part of the key: a call with 5 looks up "sg_anspr(5)", and events set under
    // plain "sg_anspr" are not found.
    t.sg_anspr = [](int nr) { return RetEvent(Next(WithArg("sg_anspr", nr), 2000)); };
    t.readSgIdent = [] { return RetEvent(Next("readSgIdent", 2049)); };
    // A step without a result is only recorded; the event that Next returns is dropped.
    t.setIdentUebersprungen = [] { Next("setIdentUebersprungen", 0); };
    t.tstAktSgTyp = [](int typ) { return RetEvent(Next(WithArg("tstAktSgTyp", typ), 2015)); };
    t.vnr_umschl = [] { return RetEvent(Next("vnr_umschl", 2046)); };
    t.writeZcsSg = [](int sg) { return RetEvent(Next(WithArg("writeZcsSg", sg), 2017)); };
    t.sg_anspr_2 = [] { return RetEvent(Next("sg_anspr_2", 2000)); };
    t.tstAbgCodIndex = [] { return RetEvent(Next("tstAbgCodIndex", 3207)); };
    t.setAbgAktionOk = [] { Next("setAbgAktionOk", 0); };
    t.clrAbgAktionOk = [] { Next("clrAbgAktionOk", 0); };
    t.tstAbgAktionOk = [] { return RetEvent(Next("tstAbgAktionOk", 3207)); };
    t.CheckCiAbg = [] { return RetEvent(Next("CheckCiAbg", 2175)); };
    t.readAbgVerriegelung = [] { return RetEvent(Next("readAbgVerriegelung", 3042)); };
    t.ReadAusstattungFromAbg = [] { return RetEvent(Next("ReadAusstattungFromAbg", 3042)); };
    t.ReadAbgAusstattungFromEws = [] { return RetEvent(Next("ReadAbgAusstattungFromEws", 3042)); };
    t.WriteABlockInFile = [] { return RetEvent(Next("WriteABlockInFile", 3042)); };
    t.ReadABlockOfFile = [] { return RetEvent(Next("ReadABlockOfFile", 3042)); };
    t.RemoveAbgStrFile = [] { Next("RemoveAbgStrFile", 0); };
    t.tstAbgBlockLaenge = [] { return RetEvent(Next("tstAbgBlockLaenge", 3042)); };
    t.WriteAusstattungToAbg = [] { return RetEvent(Next("WriteAusstattungToAbg", 3042)); };
    t.WriteAbgAusstattungToEws = [] { return RetEvent(Next("WriteAbgAusstattungToEws", 3042)); };
    t.AktSiaString = [](int lesen) {
        // The default depends on the direction: a nonzero lesen answers 3040, zero answers 3041.
        // The two directions also have separate scripts, such as "AktSiaString(1)" and
        // "AktSiaString(0)".
        return RetEvent(Next(WithArg("AktSiaString", lesen), lesen ? 3040 : 3041));
    };
    t.kmbTmpDatei = [](int lesen) {
        return RetEvent(Next(WithArg("kmbTmpDatei", lesen), lesen ? 3040 : 3041));
    };
    t.prepKmOffsetVm = [] { return RetEvent(Next("prepKmOffsetVm", 3042)); };
    // The first argument is left out of the record, so a test can check only the second one.
    t.getKmbTauschEreignis = [](int32_t, int16_t nr) {
        return RetEvent(Next(WithArg("getKmbTauschEreignis", nr), 2069));
    };
    t.readFgNrGwsz = [](std::string* km, std::string* mi) {
        *km = TauScriptTexts().km;
        *mi = TauScriptTexts().mi;
        // The texts are already written at this point, so even a scripted failure event leaves
        // both strings filled, unlike in readZidTmpFile.
        return RetEvent(Next("readFgNrGwsz", 2067));
    };
    t.readZidTmpFile = [](std::string* zid) {
        const int event = Next("readZidTmpFile", 3041);
        // The text is delivered only with event 3041; on any other event the caller's string keeps
        // what it held before.
        if (event == 3041) *zid = TauScriptTexts().zidFile;
        return RetEvent(event);
    };
    t.writeZidTmpFile = [](const char* zid) {
        return RetEvent(Next(WithText("writeZidTmpFile", zid), 3041));
    };
    t.readZiDatum = [](int nr, std::string* datum) {
        const int event = Next(WithArg("readZiDatum", nr), 3046);
        // Event 3046 is the one that comes with a date; any other leaves the output untouched. All
        // numbers share the one text, though each has its own script key.
        if (event == 3046) *datum = TauScriptTexts().ziDatum;
        return RetEvent(event);
    };
    t.writeZiDatum = [](int nr, const char* datum) {
        // Number and date are joined by a comma without a space: 3 and "0708" are recorded as
        // "writeZiDatum(3,0708)".
        return RetEvent(Next(WithText("writeZiDatum", std::to_string(nr) + "," + datum), 3046));
    };
    t.cmpFgNrGemerkt = [] { return RetEvent(Next("cmpFgNrGemerkt", 2072)); };
    t.cmpFgNrModul = [] { return RetEvent(Next("cmpFgNrModul", 2062)); };
    t.tstFgNrGesetzt = [] { return RetEvent(Next("tstFgNrGesetzt", 2065)); };
    t.readBkSiaTyp = [] { return RetEvent(Next("readBkSiaTyp", 3042)); };
    t.writeBkSiaTyp = [] { return RetEvent(Next("writeBkSiaTyp", 3042)); };
    t.AktKmOffset = [] { return RetEvent(Next("AktKmOffset", 2000)); };
    t.writeKmOffset = [] { return RetEvent(Next("writeKmOffset", 2000)); };
    t.writeIkeTmpFile = [] { return RetEvent(Next("writeIkeTmpFile", 3041)); };
    t.writeKmbTmpFile = [] { return RetEvent(Next("writeKmbTmpFile", 3041)); };
    t.OilChngIntrvl = [] { return RetEvent(Next("OilChngIntrvl", 2000)); };
    // The default follows the same isFa field that the scripted isFaFzg returns, so setting it
    // once keeps both answers consistent: 3400 when nonzero, 3401 when zero. Scripted events
    // override it for this step alone.
    t.getFaFzgEreignis = [] { return RetEvent(Next("getFaFzgEreignis", Script().isFa ? 3400 : 3401)); };
    t.writeFa = [](int nr) { return RetEvent(Next(WithArg("writeFa", nr), 2017)); };
    t.cmpFaMitSavFa = [] { return RetEvent(Next("cmpFaMitSavFa", 3405)); };
    t.chkFgnrPlip = [] { return RetEvent(Next("chkFgnrPlip", 3042)); };
    t.readPlipCode = [] { return RetEvent(Next("readPlipCode", 3042)); };
    t.writePlipCode = [] { return RetEvent(Next("writePlipCode", 3042)); };
    t.bc1Reset = [] { return RetEvent(Next("bc1Reset", 3042)); };
    t.removePlipFile = [] { return RetEvent(Next("removePlipFile", 3042)); };
    return t;
}

// The shared scripted steps plus the ECU-replacement ones, fresh texts; the
// library's tables come back at the end of the scope.
class ScopedTauSteps : public ScopedSteps {
  public:
    // The base constructor has already emptied the script and installed the shared steps; the
    // texts are reset here so that changes from an earlier scope do not carry over.
    ScopedTauSteps() {
        TauScriptTexts() = TauTexts{};
        trelSetTauSteps(ScriptedTauSteps());
    }
    // Runs before the base destructor, which then restores the shared table. Both put back the
    // library's tables, not the ones found on entry, so the end of a nested scope would also end
    // the scripting of the outer one.
    ~ScopedTauSteps() { trelSetTauSteps(trelDefaultTauSteps()); }
    // The lambdas read the texts at the time of the call, so a change takes effect from the next
    // reading step on.
    TauTexts& Texts() const { return TauScriptTexts(); }
};

}  // namespace trelstepstest
