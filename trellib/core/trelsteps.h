// The conversion library's steps as the action modules and the per-call
// preparation call them: one table of function pointers that points at the
// conversion library, so that a test can put scripted events in place of the
// vehicle (trelSetSteps) and drive a module's decisions event by event.
//
//     TrelConvSteps steps = trelDefaultSteps();
//     steps.getEwsStatus = [] { return int16_t(1721); };
//     trelSetSteps(steps);
//
// Process-wide; callers hold the process-wide library lock.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/core/convstate.h"

struct TrelConvSteps {
    // Action start and the vehicle data of the call.
    int (*codLibInit)();
    void (*readHaendlerKennung)();
    int (*resetConvSitzung)();
    void (*initAktion)(int32_t brCode);
    int32_t (*gprogCmd)(int cmd, int16_t a, int16_t b, const char* text, std::string* out);
    RetEvent (*readZcsFgNr)(int sgTyp);
    RetEvent (*readZcsFa)();
    void (*saveZcs)();
    RetEvent (*SgListe)();
    RetEvent (*readVerbauteSg)(int sgNr);
    // ECU choice, rules and coding.
    RetEvent (*selectSgByMenue)();
    RetEvent (*chkZcsRegel)(int16_t rule);
    RetEvent (*readFhaStatus)();
    RetEvent (*setVmPrgNr)(RetEvent optionEvent);
    RetEvent (*sg_cod)();
    // The ZCS after the coding: comparison, write-back, immobiliser.
    RetEvent (*cmpZcs)();
    RetEvent (*tstZcsImKmb)();
    RetEvent (*writeFaZcs)(int sgTyp);
    int16_t (*getEwsStatus)();
    RetEvent (*ewsZcsEintragen)();
    // The changed vehicle data for the copy-back.
    int (*isFaFzg)();
    void (*getZcs)(std::string* gm, std::string* sa, std::string* vn);
    int (*coapiGetAuftrag)(std::string* order);
    // Steps of the coding actions: addressing and identification, re-keying,
    // the ZCS or order into its ECU, VIN and service data of the cluster and
    // the light module, the throttle module's telegram steps.
    RetEvent (*sg_anspr)(int sgBez) = nullptr;
    RetEvent (*readSgIdent)() = nullptr;
    void (*setIdentUebersprungen)() = nullptr;
    RetEvent (*tstAktSgTyp)(int sgTyp) = nullptr;
    RetEvent (*vnr_umschl)() = nullptr;
    RetEvent (*writeZcsSg)(int sgTyp) = nullptr;
    // What the ZCS-holding ECU and the immobiliser hold, read from the units.
    RetEvent (*cmpZcsImSg)(int sgTyp) = nullptr;
    RetEvent (*cmpZcsImEws)() = nullptr;
    RetEvent (*getFaFzgEreignis)() = nullptr;
    RetEvent (*writeFa)(int sgNr) = nullptr;
    RetEvent (*cmpFaMitSavFa)() = nullptr;
    RetEvent (*readFgNrGwsz)(std::string* km, std::string* mi) = nullptr;
    RetEvent (*cmpFgNrModul)() = nullptr;
    RetEvent (*cmpFgNrGemerkt)() = nullptr;
    RetEvent (*tstFgNrGesetzt)() = nullptr;
    RetEvent (*getKmbTauschEreignis)(int32_t brCode, int16_t sgMenNr) = nullptr;
    RetEvent (*readZiDatum)(int sgNr, std::string* datum) = nullptr;
    RetEvent (*writeZiDatum)(int sgNr, const char* datum) = nullptr;
    RetEvent (*navEreignisAusfuehren)(RetEvent e) = nullptr;
    // The airbag unit and its equipment block.
    RetEvent (*sg_anspr_2)() = nullptr;
    RetEvent (*tstAbgCodIndex)() = nullptr;
    void (*setAbgAktionOk)() = nullptr;
    void (*clrAbgAktionOk)() = nullptr;
    RetEvent (*tstAbgAktionOk)() = nullptr;
    RetEvent (*CheckCiAbg)() = nullptr;
    RetEvent (*readAbgVerriegelung)() = nullptr;
    RetEvent (*ReadAusstattungFromAbg)() = nullptr;
    RetEvent (*ReadAbgAusstattungFromEws)() = nullptr;
    RetEvent (*WriteAusstattungToAbg)() = nullptr;
    RetEvent (*WriteAbgAusstattungToEws)() = nullptr;
    // The cluster-language retrofit: languages in the ZCS, the order or the
    // navigation unit, the unit's software demand and configuration.
    RetEvent (*ikeu_rcs)() = nullptr;
    RetEvent (*ikeu_cfa)(int16_t option) = nullptr;
    RetEvent (*zcsKmbBitAendern)(int16_t code) = nullptr;
    RetEvent (*setSprachCvAusNavi)(int16_t voice) = nullptr;
    RetEvent (*navAntwortAuswerten)(int k) = nullptr;
    RetEvent (*navSprachAuswahl)(int16_t code) = nullptr;
    RetEvent (*tstKmbVarianteZcs)() = nullptr;
    RetEvent (*navTstAwTesteAuswahl)() = nullptr;
    RetEvent (*setSwDemandNoetig)() = nullptr;
    RetEvent (*tstSwDemandNoetig)() = nullptr;
    RetEvent (*setSwDemandFlagAndLanguages)() = nullptr;
    RetEvent (*SetSwDemandFlag)() = nullptr;
    RetEvent (*configGtSg)() = nullptr;
    // The airbag option retrofit: options offered, read and set through the
    // unit's function switches or the ZCS bits.
    RetEvent (*abgCkwAnbieten)() = nullptr;
    RetEvent (*InterpretAbgByFswPswList)() = nullptr;
    RetEvent (*setAbgCvAusZcs)() = nullptr;
    RetEvent (*zcsAbgBitLoeschen)(uint16_t keywordId) = nullptr;
    RetEvent (*InterpretAndCodeAbgByFswPswList)(uint16_t keywordId, uint16_t valueId) = nullptr;
    RetEvent (*zcsBitsSetzen)(uint16_t optionEvent) = nullptr;
    // The option steps of the single-option retrofits: the chosen option
    // event, the ECU's answer, the option state reads, the ZCS tests and
    // changes through the generator and the write of the ZCS itself.
    void (*setAuswahlEreignis)(RetEvent event) = nullptr;
    RetEvent (*readGebStatus)() = nullptr;
    RetEvent (*readUmlStatus)() = nullptr;
    RetEvent (*readUklStatus)() = nullptr;
    RetEvent (*tstDwaInZcs)(int16_t ewsStatus) = nullptr;
    RetEvent (*tstIdentVariante)() = nullptr;
    int16_t (*getFzgTyp)() = nullptr;
    RetEvent (*bkAendern)(int16_t fzgTyp, uint16_t option, int16_t setzen) = nullptr;
    RetEvent (*bkAendernIhka)(int16_t item) = nullptr;
    // The ECU-replacement modules: the airbag block's per-VIN file.
    RetEvent (*WriteABlockInFile)() = nullptr;
    RetEvent (*ReadABlockOfFile)() = nullptr;
    RetEvent (*RemoveAbgStrFile)(std::string* stays) = nullptr;
    RetEvent (*tstAbgBlockLaenge)() = nullptr;
    // The cluster's distance and service data and their per-VIN files.
    RetEvent (*AktSiaString)(int lesen) = nullptr;
    RetEvent (*kmbTmpDatei)(int lesen) = nullptr;
    RetEvent (*prepKmOffsetVm)() = nullptr;
    RetEvent (*readZidTmpFile)(std::string* zid) = nullptr;
    RetEvent (*writeZidTmpFile)(const char* zid) = nullptr;
    RetEvent (*readBkSiaTyp)() = nullptr;
    RetEvent (*writeBkSiaTyp)() = nullptr;
    RetEvent (*AktKmOffset)() = nullptr;
    RetEvent (*writeKmOffset)() = nullptr;
    RetEvent (*writeIkeTmpFile)() = nullptr;
    RetEvent (*writeKmbTmpFile)() = nullptr;
    RetEvent (*OilChngIntrvl)() = nullptr;
    RetEvent (*removeKmbTmpFiles)(std::string* stays) = nullptr;
    // The BC1's radio-key codes.
    RetEvent (*chkFgnrPlip)() = nullptr;
    RetEvent (*readPlipCode)() = nullptr;
    RetEvent (*writePlipCode)() = nullptr;
    RetEvent (*bc1Reset)() = nullptr;
    RetEvent (*removePlipFile)() = nullptr;
    // The service measures: radio flashing.
    RetEvent (*radioIdentLesen)(std::string* text) = nullptr;
    RetEvent (*radioProgModeSetzen)() = nullptr;
    void (*radioFlashDateiWaehlen)(RetEvent auswahl) = nullptr;
    RetEvent (*radioDatensatzPruefen)() = nullptr;
    RetEvent (*radioFlashen)() = nullptr;
    RetEvent (*radioFlashPruefen)() = nullptr;
    // Video module flashing and coding.
    RetEvent (*videoBkBlock0Lesen)(uint16_t block) = nullptr;
    RetEvent (*videoIdentLesen)(std::string* iniSw, std::string* sgSw) = nullptr;
    RetEvent (*videoFlashen)() = nullptr;
    RetEvent (*videoNettoCodieren)() = nullptr;
    // Sliding-roof module patch.
    RetEvent (*shdIdent)() = nullptr;
    RetEvent (*tstOldPatch)() = nullptr;
    RetEvent (*tstNewPatch)() = nullptr;
    RetEvent (*shdPatchen)() = nullptr;
    RetEvent (*shdNormieren)() = nullptr;
    // Body-module patch.
    RetEvent (*gm3Ident)(std::string* mark) = nullptr;
    RetEvent (*ewsRdTypVonLangerFgnr)() = nullptr;
    RetEvent (*gm3Patchen)() = nullptr;
};

// The table that points at the conversion library and the coding API.
TrelConvSteps trelDefaultSteps();
// The steps in use (the default table until trelSetSteps).
const TrelConvSteps& trelSteps();
// Puts a table in place; trelSetSteps(trelDefaultSteps()) restores the library.
void trelSetSteps(const TrelConvSteps& steps);
// Points the service measures' steps of a table at the library.
void trelAddServiceMeasureSteps(TrelConvSteps* t);
