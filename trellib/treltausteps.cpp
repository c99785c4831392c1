// The ECU-replacement modules' conversion steps (see treltausteps.h).
#include "trellib/treltausteps.h"

#include "conversion/airbag.h"
#include "conversion/plipcode.h"
#include "conversion/servicedata.h"
#include "conversion/sganspr.h"
#include "conversion/sgcod.h"
#include "conversion/sprache.h"
#include "conversion/vehicledata.h"
#include "conversion/zcskey.h"

namespace {

// Decides which functions the ECU-replacement modules end up calling. The table receives the
// library's functions when this object is initialized, modules reach it through trelTauSteps(),
// and trelSetTauSteps() replaces its contents in one go. A static initializer elsewhere that ran
// earlier could still find null pointers here.
TrelTauSteps g_tauSteps = trelDefaultTauSteps();

}  // namespace

TrelTauSteps trelDefaultTauSteps() {
    // The braces set every pointer to null and the fields are then assigned by name, so the order
    // of the lines does not matter. A field added to the struct without a line here would compile
    // and stay null.
    TrelTauSteps t{};
    t.sg_anspr = sg_anspr;
    t.readSgIdent = readSgIdent;
    t.setIdentUebersprungen = setIdentUebersprungen;
    t.tstAktSgTyp = tstAktSgTyp;
    t.vnr_umschl = vnr_umschl;
    t.writeZcsSg = writeZcsSg;
    t.sg_anspr_2 = sg_anspr_2;
    t.tstAbgCodIndex = tstAbgCodIndex;
    t.setAbgAktionOk = setAbgAktionOk;
    t.clrAbgAktionOk = clrAbgAktionOk;
    t.tstAbgAktionOk = tstAbgAktionOk;
    t.CheckCiAbg = CheckCiAbg;
    t.readAbgVerriegelung = readAbgVerriegelung;
    t.ReadAusstattungFromAbg = ReadAusstattungFromAbg;
    t.ReadAbgAusstattungFromEws = ReadAbgAusstattungFromEws;
    t.WriteABlockInFile = WriteABlockInFile;
    t.ReadABlockOfFile = ReadABlockOfFile;
    t.RemoveAbgStrFile = RemoveAbgStrFile;
    t.tstAbgBlockLaenge = tstAbgBlockLaenge;
    t.WriteAusstattungToAbg = WriteAusstattungToAbg;
    t.WriteAbgAusstattungToEws = WriteAbgAusstattungToEws;
    t.AktSiaString = AktSiaString;
    t.kmbTmpDatei = kmbTmpDatei;
    t.prepKmOffsetVm = prepKmOffsetVm;
    t.getKmbTauschEreignis = getKmbTauschEreignis;
    t.readFgNrGwsz = readFgNrGwsz;
    t.readZidTmpFile = readZidTmpFile;
    t.writeZidTmpFile = writeZidTmpFile;
    t.readZiDatum = readZiDatum;
    t.writeZiDatum = writeZiDatum;
    t.cmpFgNrGemerkt = cmpFgNrGemerkt;
    t.cmpFgNrModul = cmpFgNrModul;
    t.tstFgNrGesetzt = tstFgNrGesetzt;
    t.readBkSiaTyp = readBkSiaTyp;
    t.writeBkSiaTyp = writeBkSiaTyp;
    t.AktKmOffset = AktKmOffset;
    t.writeKmOffset = writeKmOffset;
    t.writeIkeTmpFile = writeIkeTmpFile;
    t.writeKmbTmpFile = writeKmbTmpFile;
    t.OilChngIntrvl = OilChngIntrvl;
    t.getFaFzgEreignis = getFaFzgEreignis;
    t.writeFa = writeFa;
    t.cmpFaMitSavFa = cmpFaMitSavFa;
    t.chkFgnrPlip = chkFgnrPlip;
    t.readPlipCode = readPlipCode;
    t.writePlipCode = writePlipCode;
    t.bc1Reset = bc1Reset;
    t.removePlipFile = removePlipFile;
    return t;
}

const TrelTauSteps& trelTauSteps() {
    // A reference obtained here stays valid across trelSetTauSteps() and then shows the new
    // pointers, since the object itself is never replaced.
    return g_tauSteps;
}

void trelSetTauSteps(const TrelTauSteps& steps) {
    // Copies the pointers, so the argument may be a temporary such as the result of
    // trelDefaultTauSteps().
    g_tauSteps = steps;
}
