// The conversion steps behind the action modules (see trelsteps.h).
#include "trellib/core/trelsteps.h"

#include "coding/base/codsgkomm.h"
#include "coding/coapi/coapi4.h"
#include "conversion/core/convstate.h"
#include "conversion/ecu/ecutable.h"
#include "conversion/ecu/sganspr.h"
#include "conversion/ecu/sgcod.h"
#include "conversion/units/abgfsw.h"
#include "conversion/units/abgzcs.h"
#include "conversion/units/airbag.h"
#include "conversion/units/gm3patch.h"
#include "conversion/units/navereignis.h"
#include "conversion/units/navgt.h"
#include "conversion/units/plipcode.h"
#include "conversion/units/radio.h"
#include "conversion/units/servicedata.h"
#include "conversion/units/shdpatch.h"
#include "conversion/units/video.h"
#include "conversion/vehicle/bkaendern.h"
#include "conversion/vehicle/sprache.h"
#include "conversion/vehicle/vehicledata.h"
#include "conversion/vehicle/zcskey.h"
#include "conversion/vehicle/zcsregel.h"
#include "conversion/vmjobs/generator.h"
#include "trellib/core/trelcall.h"

namespace {

// The language choice by step code. Code 1 adds the language of the menu item
// the module set for it (trelSetMenuItem); the conversion took the item over
// only when the action started, so the current one is handed on first.
RetEvent SprachAuswahl(int16_t code) {
    // The cast narrows the item to the 16 bits the conversion state holds. Other codes leave the
    // state's item as it was.
    if (code == 1) convState().menuItem = int16_t(trelGetMenuItem());
    return navSprachAuswahl(code);
}

// The option steps of the single-option retrofits.
void AddOptionSteps(TrelConvSteps* t) {
    // Each left side is a table field, each right side the library function of the same name. The
    // pointer types must match exactly, so a changed signature in the library stops the build here
    // instead of failing in a module.
    t->setAuswahlEreignis = setAuswahlEreignis;
    t->readGebStatus = readGebStatus;
    t->readUmlStatus = readUmlStatus;
    t->readUklStatus = readUklStatus;
    t->tstDwaInZcs = tstDwaInZcs;
    t->tstIdentVariante = tstIdentVariante;
    t->getFzgTyp = getFzgTyp;
    t->bkAendern = bkAendern;
    t->bkAendernIhka = bkAendernIhka;
}

// The ECU-replacement modules' own steps.
void AddReplacementSteps(TrelConvSteps* t) {
    // Only addresses are stored; no file is touched and no unit is addressed until a module calls
    // the step through the table.
    t->WriteABlockInFile = WriteABlockInFile;
    t->ReadABlockOfFile = ReadABlockOfFile;
    t->RemoveAbgStrFile = RemoveAbgStrFile;
    t->tstAbgBlockLaenge = tstAbgBlockLaenge;
    t->AktSiaString = AktSiaString;
    t->kmbTmpDatei = kmbTmpDatei;
    t->prepKmOffsetVm = prepKmOffsetVm;
    t->readZidTmpFile = readZidTmpFile;
    t->writeZidTmpFile = writeZidTmpFile;
    t->readBkSiaTyp = readBkSiaTyp;
    t->writeBkSiaTyp = writeBkSiaTyp;
    t->AktKmOffset = AktKmOffset;
    t->writeKmOffset = writeKmOffset;
    t->writeIkeTmpFile = writeIkeTmpFile;
    t->writeKmbTmpFile = writeKmbTmpFile;
    t->OilChngIntrvl = OilChngIntrvl;
    t->removeKmbTmpFiles = removeKmbTmpFiles;
    t->chkFgnrPlip = chkFgnrPlip;
    t->readPlipCode = readPlipCode;
    t->writePlipCode = writePlipCode;
    t->bc1Reset = bc1Reset;
    t->removePlipFile = removePlipFile;
}

// Filled during static initialisation, before main. Until then the pointers are null, so an
// initialiser in another source file must not call a step through trelSteps().
TrelConvSteps g_steps = trelDefaultSteps();

}  // namespace

TrelConvSteps trelDefaultSteps() {
    // Designated initialisers must follow the order of declaration in the struct. These are the
    // fields declared without a default; one left out here would still become null without an
    // error.
    TrelConvSteps t{
        .codLibInit = codLibInit,
        .readHaendlerKennung = readHaendlerKennung,
        .resetConvSitzung = resetConvSitzung,
        .initAktion = initAktion,
        .gprogCmd = gprogCmd,
        .readZcsFgNr = readZcsFgNr,
        .readZcsFa = readZcsFa,
        .saveZcs = saveZcs,
        .SgListe = SgListe,
        .readVerbauteSg = readVerbauteSg,
        .selectSgByMenue = selectSgByMenue,
        .chkZcsRegel = chkZcsRegel,
        .readFhaStatus = readFhaStatus,
        .setVmPrgNr = setVmPrgNr,
        .sg_cod = sg_cod,
        .cmpZcs = cmpZcs,
        .tstZcsImKmb = tstZcsImKmb,
        .writeFaZcs = writeFaZcs,
        .getEwsStatus = getEwsStatus,
        .ewsZcsEintragen = ewsZcsEintragen,
        .isFaFzg = isFaFzg,
        .getZcs = getZcs,
        .coapiGetAuftrag = coapiGetAuftrag,
    };
    // From here on the fields have a null default in the header. A step that is declared there but
    // assigned neither here nor in one of the helpers below compiles, and fails only when a module
    // calls through the null pointer.
    t.sg_anspr = sg_anspr;
    t.readSgIdent = readSgIdent;
    t.setIdentUebersprungen = setIdentUebersprungen;
    t.tstAktSgTyp = tstAktSgTyp;
    t.vnr_umschl = vnr_umschl;
    t.writeZcsSg = writeZcsSg;
    t.cmpZcsImSg = cmpZcsImSg;
    t.cmpZcsImEws = cmpZcsImEws;
    t.getFaFzgEreignis = getFaFzgEreignis;
    t.writeFa = writeFa;
    t.cmpFaMitSavFa = cmpFaMitSavFa;
    t.readFgNrGwsz = readFgNrGwsz;
    t.cmpFgNrModul = cmpFgNrModul;
    t.cmpFgNrGemerkt = cmpFgNrGemerkt;
    t.tstFgNrGesetzt = tstFgNrGesetzt;
    t.getKmbTauschEreignis = getKmbTauschEreignis;
    t.readZiDatum = readZiDatum;
    t.writeZiDatum = writeZiDatum;
    t.navEreignisAusfuehren = navEreignisAusfuehren;
    t.sg_anspr_2 = sg_anspr_2;
    t.tstAbgCodIndex = tstAbgCodIndex;
    t.setAbgAktionOk = setAbgAktionOk;
    t.clrAbgAktionOk = clrAbgAktionOk;
    t.tstAbgAktionOk = tstAbgAktionOk;
    t.CheckCiAbg = CheckCiAbg;
    t.readAbgVerriegelung = readAbgVerriegelung;
    t.ReadAusstattungFromAbg = ReadAusstattungFromAbg;
    t.ReadAbgAusstattungFromEws = ReadAbgAusstattungFromEws;
    t.WriteAusstattungToAbg = WriteAusstattungToAbg;
    t.WriteAbgAusstattungToEws = WriteAbgAusstattungToEws;
    t.ikeu_rcs = ikeu_rcs;
    t.ikeu_cfa = ikeu_cfa;
    t.zcsKmbBitAendern = zcsKmbBitAendern;
    t.setSprachCvAusNavi = setSprachCvAusNavi;
    t.navAntwortAuswerten = navAntwortAuswerten;
    // The one entry that doesn't point at the library function of its own name. With
    // navSprachAuswahl entered directly, code 1 would work with the menu item taken over at action
    // start instead of the one the module has set since.
    t.navSprachAuswahl = SprachAuswahl;
    t.tstKmbVarianteZcs = tstKmbVarianteZcs;
    t.navTstAwTesteAuswahl = navTstAwTesteAuswahl;
    t.setSwDemandNoetig = setSwDemandNoetig;
    t.tstSwDemandNoetig = tstSwDemandNoetig;
    // This step and SetSwDemandFlag on the next line have the same signature, so the compiler
    // would not notice if the two were swapped.
    t.setSwDemandFlagAndLanguages = setSwDemandFlagAndLanguages;
    t.SetSwDemandFlag = SetSwDemandFlag;
    t.configGtSg = configGtSg;
    t.abgCkwAnbieten = abgCkwAnbieten;
    t.InterpretAbgByFswPswList = InterpretAbgByFswPswList;
    t.setAbgCvAusZcs = setAbgCvAusZcs;
    t.zcsAbgBitLoeschen = zcsAbgBitLoeschen;
    t.InterpretAndCodeAbgByFswPswList = InterpretAndCodeAbgByFswPswList;
    t.zcsBitsSetzen = zcsBitsSetzen;
    // The three helpers fill separate groups of fields, so their order doesn't matter and none
    // overwrites an assignment above.
    AddOptionSteps(&t);
    AddReplacementSteps(&t);
    trelAddServiceMeasureSteps(&t);
    return t;
}

// The reference is to the live table, not a snapshot: after trelSetSteps it shows the new
// pointers. Whoever wants to change single steps copies the table first, edits the copy and
// installs that.
const TrelConvSteps& trelSteps() {
    return g_steps;
}

void trelSetSteps(const TrelConvSteps& steps) {
    // The whole table is copied, so the caller's may go out of scope afterwards. Nothing is
    // merged: a field that is null in the argument becomes null here too, which is why a
    // replacement should start from trelDefaultSteps() or a copy of trelSteps().
    g_steps = steps;
}

// Changes only the service measures' fields of the caller's table, which must not be null, and
// installs nothing. A scripted table can so get these real steps back while its other steps stay
// scripted: copy trelSteps(), pass the copy here, then hand it to trelSetSteps.
void trelAddServiceMeasureSteps(TrelConvSteps* t) {
    t->radioIdentLesen = radioIdentLesen;
    t->radioProgModeSetzen = radioProgModeSetzen;
    t->radioFlashDateiWaehlen = radioFlashDateiWaehlen;
    t->radioDatensatzPruefen = radioDatensatzPruefen;
    t->radioFlashen = radioFlashen;
    t->radioFlashPruefen = radioFlashPruefen;
    t->videoBkBlock0Lesen = videoBkBlock0Lesen;
    t->videoIdentLesen = videoIdentLesen;
    t->videoFlashen = videoFlashen;
    t->videoNettoCodieren = videoNettoCodieren;
    t->shdIdent = shdIdent;
    // The old-state and new-state tests share one signature as well, so only the names keep them
    // apart.
    t->tstOldPatch = tstOldPatch;
    t->tstNewPatch = tstNewPatch;
    t->shdPatchen = shdPatchen;
    t->shdNormieren = shdNormieren;
    t->gm3Ident = gm3Ident;
    t->ewsRdTypVonLangerFgnr = ewsRdTypVonLangerFgnr;
    t->gm3Patchen = gm3Patchen;
}
