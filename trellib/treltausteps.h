// The conversion steps the ECU-replacement modules (tau_abg, tau_kmb, tau_bc1)
// call beyond the shared ones of trelsteps.h: addressing and identification,
// the airbag equipment block, the cluster's distance, service and VIN data
// with their per-VIN files, and the BC1's radio-key codes. One table of
// function pointers that points at the conversion library, so that a test can
// put scripted events in place of the vehicle (treltausteps_test_util.h).
//
// Process-wide; callers hold the process-wide library lock.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/convstate.h"

struct TrelTauSteps {
    // Addressing, identification and the new unit's coding.
    RetEvent (*sg_anspr)(int sgBez);
    RetEvent (*readSgIdent)();
    void (*setIdentUebersprungen)();
    RetEvent (*tstAktSgTyp)(int sgTyp);
    RetEvent (*vnr_umschl)();
    RetEvent (*writeZcsSg)(int sgTyp);
    // The airbag unit and its equipment block.
    RetEvent (*sg_anspr_2)();
    RetEvent (*tstAbgCodIndex)();
    void (*setAbgAktionOk)();
    void (*clrAbgAktionOk)();
    RetEvent (*tstAbgAktionOk)();
    RetEvent (*CheckCiAbg)();
    RetEvent (*readAbgVerriegelung)();
    RetEvent (*ReadAusstattungFromAbg)();
    RetEvent (*ReadAbgAusstattungFromEws)();
    RetEvent (*WriteABlockInFile)();
    RetEvent (*ReadABlockOfFile)();
    void (*RemoveAbgStrFile)();
    RetEvent (*tstAbgBlockLaenge)();
    RetEvent (*WriteAusstattungToAbg)();
    RetEvent (*WriteAbgAusstattungToEws)();
    // The instrument cluster's data and the VINs the modules hold.
    RetEvent (*AktSiaString)(int lesen);
    RetEvent (*kmbTmpDatei)(int lesen);
    RetEvent (*prepKmOffsetVm)();
    RetEvent (*getKmbTauschEreignis)(int32_t brCode, int16_t sgMenNr);
    RetEvent (*readFgNrGwsz)(std::string* km, std::string* mi);
    RetEvent (*readZidTmpFile)(std::string* zid);
    RetEvent (*writeZidTmpFile)(const char* zid);
    RetEvent (*readZiDatum)(int sgNr, std::string* datum);
    RetEvent (*writeZiDatum)(int sgNr, const char* datum);
    RetEvent (*cmpFgNrGemerkt)();
    RetEvent (*cmpFgNrModul)();
    RetEvent (*tstFgNrGesetzt)();
    RetEvent (*readBkSiaTyp)();
    RetEvent (*writeBkSiaTyp)();
    RetEvent (*AktKmOffset)();
    RetEvent (*writeKmOffset)();
    RetEvent (*writeIkeTmpFile)();
    RetEvent (*writeKmbTmpFile)();
    RetEvent (*OilChngIntrvl)();
    // The vehicle order of an order-based vehicle.
    RetEvent (*getFaFzgEreignis)();
    RetEvent (*writeFa)(int sgNr);
    RetEvent (*cmpFaMitSavFa)();
    // The BC1's radio-key codes.
    RetEvent (*chkFgnrPlip)();
    RetEvent (*readPlipCode)();
    RetEvent (*writePlipCode)();
    RetEvent (*bc1Reset)();
    RetEvent (*removePlipFile)();
};

// The table that points at the conversion library.
TrelTauSteps trelDefaultTauSteps();
// The steps in use (the default table until trelSetTauSteps).
const TrelTauSteps& trelTauSteps();
// Puts a table in place; trelSetTauSteps(trelDefaultTauSteps()) restores the library.
void trelSetTauSteps(const TrelTauSteps& steps);
