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

#include "coding/base/sys_conf.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps.h"

namespace trelstepstest {

struct StepScript {
    std::map<std::string, std::deque<int>> events;
    std::vector<std::string> calls;
    std::string gm = "GMNEW0001", sa = "SANEW000000000001", vn = "VNNEW000001", fa = "#0904*E53#&NEW";
    int isFa = 0;
    // The coding actions' vehicle: distance texts, the cluster's date, the
    // date last written and the airbag action mark.
    std::string km = "KMW012300", mi = "MIW007626", ziDatum = "0726", ziGeschrieben;
    // The cluster date the ECU replacement saved in its per-VIN file.
    std::string zidFile = "0406";
    bool abgAktionOk = false;
    // The retrofits' vehicle: the cluster language in the ZCS or order, the
    // navigation unit's three languages and voice, the languages chosen so far
    // (menu items) and the airbag options' current values.
    std::string kmbLanguage = "SP1d";
    std::vector<std::string> naviLanguages = {"SP1d", "SP2e", "SP3f"};
    std::string naviVoice = "STMw";
    std::vector<int> chosen;
    std::vector<std::pair<std::string, std::string>> airbagValues = {{"BF", "BFa"}, {"FA", "FAd"}};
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

inline std::string WithText(const char* name, const std::string& text) {
    return std::string(name) + "(" + text + ")";
}

// The steps of the coding actions on a vehicle where all succeeds: a
// newer airbag unit whose block reads from the unit, a module and cluster
// holding the vehicle's VIN, the throttle module's last stage done at once.
inline void AddCodingSteps(TrelConvSteps* t) {
    t->sg_anspr = [](int sg) { return RetEvent(Next(WithArg("sg_anspr", sg), 2000)); };
    t->readSgIdent = [] { return RetEvent(Next("readSgIdent", 2049)); };
    t->setIdentUebersprungen = [] { Next("setIdentUebersprungen", 0); };
    t->tstAktSgTyp = [](int typ) { return RetEvent(Next(WithArg("tstAktSgTyp", typ), 2015)); };
    t->vnr_umschl = [] { return RetEvent(Next("vnr_umschl", 2046)); };
    t->writeZcsSg = [](int sg) { return RetEvent(Next(WithArg("writeZcsSg", sg), 2017)); };
    t->cmpZcsImSg = [](int sg) { return RetEvent(Next(WithArg("cmpZcsImSg", sg), 2048)); };
    t->cmpZcsImEws = [] { return RetEvent(Next("cmpZcsImEws", 2048)); };
    t->getFaFzgEreignis = [] { return RetEvent(Next("getFaFzgEreignis", Script().isFa ? 3400 : 3401)); };
    t->writeFa = [](int sg) { return RetEvent(Next(WithArg("writeFa", sg), 2017)); };
    t->cmpFaMitSavFa = [] { return RetEvent(Next("cmpFaMitSavFa", 3405)); };
    t->readFgNrGwsz = [](std::string* km, std::string* mi) {
        *km = Script().km;
        *mi = Script().mi;
        return RetEvent(Next("readFgNrGwsz", 2067));
    };
    t->cmpFgNrModul = [] { return RetEvent(Next("cmpFgNrModul", 2062)); };
    t->cmpFgNrGemerkt = [] { return RetEvent(Next("cmpFgNrGemerkt", 2072)); };
    t->tstFgNrGesetzt = [] { return RetEvent(Next("tstFgNrGesetzt", 2065)); };
    t->getKmbTauschEreignis = [](int32_t, int16_t sg) {
        return RetEvent(Next(WithArg("getKmbTauschEreignis", sg), 2069));
    };
    t->readZiDatum = [](int sg, std::string* datum) {
        *datum = Script().ziDatum;
        return RetEvent(Next(WithArg("readZiDatum", sg), 3046));
    };
    t->writeZiDatum = [](int sg, const char* datum) {
        Script().ziGeschrieben = datum;
        return RetEvent(Next(WithText("writeZiDatum", std::to_string(sg) + "," + datum), 3046));
    };
    t->navEreignisAusfuehren = [](RetEvent e) {
        return RetEvent(Next(WithArg("nav", e), e == 5051 ? 2004 : 3042));
    };
    t->sg_anspr_2 = [] { return RetEvent(Next("sg_anspr_2", 2000)); };
    t->tstAbgCodIndex = [] { return RetEvent(Next("tstAbgCodIndex", 3207)); };
    t->setAbgAktionOk = [] {
        Next("setAbgAktionOk", 0);
        Script().abgAktionOk = true;
    };
    t->clrAbgAktionOk = [] {
        Next("clrAbgAktionOk", 0);
        Script().abgAktionOk = false;
    };
    t->tstAbgAktionOk = [] { return RetEvent(Next("tstAbgAktionOk", Script().abgAktionOk ? 3207 : 3206)); };
    t->CheckCiAbg = [] { return RetEvent(Next("CheckCiAbg", 2175)); };
    t->readAbgVerriegelung = [] { return RetEvent(Next("readAbgVerriegelung", 3042)); };
    t->ReadAusstattungFromAbg = [] { return RetEvent(Next("ReadAusstattungFromAbg", 3042)); };
    t->ReadAbgAusstattungFromEws = [] { return RetEvent(Next("ReadAbgAusstattungFromEws", 3042)); };
    t->WriteAusstattungToAbg = [] { return RetEvent(Next("WriteAusstattungToAbg", 3042)); };
    t->WriteAbgAusstattungToEws = [] { return RetEvent(Next("WriteAbgAusstattungToEws", 3042)); };
}

// The ECU-replacement steps on a vehicle where all succeeds: the saved data of
// this VIN present, the new unit answering.
inline void AddReplacementSteps(TrelConvSteps* t) {
    t->WriteABlockInFile = [] { return RetEvent(Next("WriteABlockInFile", 3042)); };
    t->ReadABlockOfFile = [] { return RetEvent(Next("ReadABlockOfFile", 3042)); };
    t->RemoveAbgStrFile = [](std::string*) { return RetEvent(Next("RemoveAbgStrFile", 3042)); };
    t->tstAbgBlockLaenge = [] { return RetEvent(Next("tstAbgBlockLaenge", 3042)); };
    t->AktSiaString = [](int lesen) {
        return RetEvent(Next(WithArg("AktSiaString", lesen), lesen ? 3040 : 3041));
    };
    t->kmbTmpDatei = [](int lesen) {
        return RetEvent(Next(WithArg("kmbTmpDatei", lesen), lesen ? 3040 : 3041));
    };
    t->prepKmOffsetVm = [] { return RetEvent(Next("prepKmOffsetVm", 3042)); };
    t->readZidTmpFile = [](std::string* zid) {
        const int event = Next("readZidTmpFile", 3041);
        if (event == 3041) *zid = Script().zidFile;
        return RetEvent(event);
    };
    t->writeZidTmpFile = [](const char* zid) {
        return RetEvent(Next(WithText("writeZidTmpFile", zid), 3041));
    };
    t->readBkSiaTyp = [] { return RetEvent(Next("readBkSiaTyp", 3042)); };
    t->writeBkSiaTyp = [] { return RetEvent(Next("writeBkSiaTyp", 3042)); };
    t->AktKmOffset = [] { return RetEvent(Next("AktKmOffset", 2000)); };
    t->writeKmOffset = [] { return RetEvent(Next("writeKmOffset", 2000)); };
    t->writeIkeTmpFile = [] { return RetEvent(Next("writeIkeTmpFile", 3041)); };
    t->writeKmbTmpFile = [] { return RetEvent(Next("writeKmbTmpFile", 3041)); };
    t->OilChngIntrvl = [] { return RetEvent(Next("OilChngIntrvl", 2000)); };
    t->removeKmbTmpFiles = [](std::string*) { return RetEvent(Next("removeKmbTmpFiles", 3042)); };
    t->chkFgnrPlip = [] { return RetEvent(Next("chkFgnrPlip", 3042)); };
    t->readPlipCode = [] { return RetEvent(Next("readPlipCode", 3042)); };
    t->writePlipCode = [] { return RetEvent(Next("writePlipCode", 3042)); };
    t->bc1Reset = [] { return RetEvent(Next("bc1Reset", 3042)); };
    t->removePlipFile = [] { return RetEvent(Next("removePlipFile", 3042)); };
}

// The service measures' steps on a vehicle where the measure is due and
// succeeds: radio of kind 2222, video module with older software, sliding
// roof in the old state, body module without the patch on a standard vehicle.
inline void AddServiceMeasureSteps(TrelConvSteps* t) {
    t->radioIdentLesen = [](std::string*) { return RetEvent(Next("radioIdentLesen", 2222)); };
    t->radioProgModeSetzen = [] { return RetEvent(Next("radioProgModeSetzen", 3042)); };
    t->radioFlashDateiWaehlen = [](RetEvent e) { Next(WithArg("radioFlashDateiWaehlen", e), 0); };
    t->radioDatensatzPruefen = [] { return RetEvent(Next("radioDatensatzPruefen", 3042)); };
    t->radioFlashen = [] { return RetEvent(Next("radioFlashen", 3042)); };
    t->radioFlashPruefen = [] { return RetEvent(Next("radioFlashPruefen", 3042)); };
    t->videoBkBlock0Lesen = [](uint16_t b) { return RetEvent(Next(WithArg("videoBkBlock0Lesen", b), 3042)); };
    t->videoIdentLesen = [](std::string*, std::string*) { return RetEvent(Next("videoIdentLesen", 3042)); };
    t->videoFlashen = [] { return RetEvent(Next("videoFlashen", 3042)); };
    t->videoNettoCodieren = [] { return RetEvent(Next("videoNettoCodieren", 3042)); };
    t->shdIdent = [] { return RetEvent(Next("shdIdent", 2000)); };
    t->tstOldPatch = [] { return RetEvent(Next("tstOldPatch", 3042)); };
    t->tstNewPatch = [] { return RetEvent(Next("tstNewPatch", 3042)); };
    t->shdPatchen = [] { return RetEvent(Next("shdPatchen", 3042)); };
    t->shdNormieren = [] { return RetEvent(Next("shdNormieren", 3042)); };
    t->gm3Ident = [](std::string*) { return RetEvent(Next("gm3Ident", 2000)); };
    t->ewsRdTypVonLangerFgnr = [] { return RetEvent(Next("ewsRdTypVonLangerFgnr", 3102)); };
    t->gm3Patchen = [] { return RetEvent(Next("gm3Patchen", 3042)); };
}

// The airbag options' current values as the unit's switches or the ZCS show them.
inline void SetAirbagValues() {
    for (const auto& [keyword, value] : Script().airbagValues)
        trelSetCv(keyword.c_str(), value.c_str());
}

// The retrofits' steps on a vehicle where all succeeds: languages changed and
// chosen, a navigation unit of coding index 5 or more without the mode, an
// airbag unit offering BF and FA.
inline void AddRetrofitSteps(TrelConvSteps* t) {
    t->ikeu_rcs = [] {
        trelSetCv("SP1", Script().kmbLanguage.c_str());
        return RetEvent(Next("ikeu_rcs", 3042));
    };
    t->ikeu_cfa = [](int16_t c) { return RetEvent(Next(WithArg("ikeu_cfa", c), 2033)); };
    t->zcsKmbBitAendern = [](int16_t v) { return RetEvent(Next(WithArg("zcsKmbBitAendern", v), 2033)); };
    t->setSprachCvAusNavi = [](int16_t voice) {
        const std::vector<std::string>& l = Script().naviLanguages;
        for (size_t i = 0; i < l.size(); ++i)
            trelSetCv(("SP" + std::to_string(i + 1)).c_str(), l[i].c_str());
        if (voice != 0) trelSetCv("STM", Script().naviVoice.c_str());
        return RetEvent(Next(WithArg("setSprachCvAusNavi", voice), 3042));
    };
    t->navAntwortAuswerten = [](int k) { return RetEvent(Next(WithArg("navAntwortAuswerten", k), 2179)); };
    // Code 1 takes the menu item's language (3043 when chosen before), 5
    // answers the first one, 0 starts anew.
    t->navSprachAuswahl = [](int16_t code) {
        std::vector<int>& chosen = Script().chosen;
        if (code == 0) chosen.clear();
        if (code == 5) {
            Next(WithArg("navSprachAuswahl", code), 0);
            return RetEvent(chosen.empty() ? 0 : chosen.front());
        }
        int def = 2152;
        if (code == 1) {
            const int item = trelGetMenuItem();
            for (int c : chosen)
                if (c == item) def = 3043;
            if (def == 2152) chosen.push_back(item);
        }
        return RetEvent(Next(WithArg("navSprachAuswahl", code), def));
    };
    t->tstKmbVarianteZcs = [] { return RetEvent(Next("tstKmbVarianteZcs", 2150)); };
    t->navTstAwTesteAuswahl = [] { return RetEvent(Next("navTstAwTesteAuswahl", 2150)); };
    t->setSwDemandNoetig = [] { return RetEvent(Next("setSwDemandNoetig", 3042)); };
    t->tstSwDemandNoetig = [] { return RetEvent(Next("tstSwDemandNoetig", 2143)); };
    t->setSwDemandFlagAndLanguages = [] { return RetEvent(Next("setSwDemandFlagAndLanguages", 3042)); };
    t->SetSwDemandFlag = [] { return RetEvent(Next("SetSwDemandFlag", 3042)); };
    t->configGtSg = [] { return RetEvent(Next("configGtSg", 3042)); };
    t->abgCkwAnbieten = [] {
        const int event = Next("abgCkwAnbieten", 1724);
        if (event != 3043)
            for (const auto& kv : Script().airbagValues)
                trelAddCkwCv(kv.first.c_str(), "");
        return RetEvent(event);
    };
    t->InterpretAbgByFswPswList = [] {
        SetAirbagValues();
        return RetEvent(Next("InterpretAbgByFswPswList", 3042));
    };
    t->setAbgCvAusZcs = [] {
        SetAirbagValues();
        return RetEvent(Next("setAbgCvAusZcs", 3042));
    };
    t->zcsAbgBitLoeschen = [](uint16_t k) { return RetEvent(Next(WithArg("zcsAbgBitLoeschen", k), 2033)); };
    t->InterpretAndCodeAbgByFswPswList = [](uint16_t k, uint16_t v) {
        return RetEvent(Next(
            "InterpretAndCodeAbgByFswPswList(" + std::to_string(k) + "," + std::to_string(v) + ")", 3042));
    };
    t->zcsBitsSetzen = [](uint16_t e) { return RetEvent(Next(WithArg("zcsBitsSetzen", e), 2033)); };
}

// A read step that offers its keyword with value when it succeeds (2000, or
// 2134 of an older unit).
inline RetEvent ReadStatus(const char* call, const char* keyword, const char* value) {
    const int event = Next(call, 2000);
    if (event == 2000 || event == 2134) trelAddCkwCv(keyword, value);
    return RetEvent(event);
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
    t.setAuswahlEreignis = [](RetEvent e) { Next(WithArg("setAuswahlEreignis", e), 0); };
    t.readGebStatus = [] { return ReadStatus("readGebStatus", "GEB", "GEBe"); };
    t.readUmlStatus = [] { return ReadStatus("readUmlStatus", "UML", "UMLd"); };
    t.readUklStatus = [] { return ReadStatus("readUklStatus", "UKL", ""); };
    t.tstDwaInZcs = [](int16_t ews) { return RetEvent(Next(WithArg("tstDwaInZcs", ews), 2102)); };
    t.tstIdentVariante = [] { return RetEvent(Next("tstIdentVariante", 2181)); };
    t.getFzgTyp = [] { return int16_t(Next("getFzgTyp", 46)); };
    t.bkAendern = [](int16_t typ, uint16_t option, int16_t setzen) {
        return RetEvent(Next("bkAendern(" + std::to_string(typ) + "," + std::to_string(option) + "," +
                                 std::to_string(setzen) + ")",
                             2033));
    };
    t.bkAendernIhka = [](int16_t item) { return RetEvent(Next(WithArg("bkAendernIhka", item), 2033)); };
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
    AddCodingSteps(&t);
    AddRetrofitSteps(&t);
    AddReplacementSteps(&t);
    AddServiceMeasureSteps(&t);
    return t;
}

// Makes the call's series that of a row of the series table (1 to 7; 0 for a
// series code outside the table).
inline void SetSeriesRow(int row) {
    trelCallData().brCode = row == 0 ? 0 : kSysConfActionSeries[row - 1].code;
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
    // Scripts the events of several steps at once.
    void SetEvents(const std::map<std::string, std::deque<int>>& events) {
        for (const auto& [call, list] : events)
            Set(call, list);
    }
    // Position of the first such call, or -1.
    long IndexOf(const std::string& call) const {
        const std::vector<std::string>& calls = Calls();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i] == call) return long(i);
        return -1;
    }
};

// Puts the library's service-measure steps into the installed table, for the
// tests that run the measures on the simulated runtime.
inline void UseLibraryServiceMeasureSteps() {
    TrelConvSteps t = trelSteps();
    trelAddServiceMeasureSteps(&t);
    trelSetSteps(t);
}

// The scripted steps on the ECU-replacement tests' vehicle: the airbag action
// allowed whatever was marked before, the new cluster dated 0708.
class ScopedReplacementSteps : public ScopedSteps {
  public:
    ScopedReplacementSteps() {
        Set("tstAbgAktionOk", {3207});
        Script().ziDatum = "0708";
    }
};

}  // namespace trelstepstest
