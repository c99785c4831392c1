// What the four coding actions (cod_abg, cod_kmb, cod_lm, cod_eml) share: the
// series numbers by row in one table (the light module's ECU type and menu
// item, the ECU that holds the ZCS, the instrument cluster), the start of each
// of their functions, and the ZCS written into its ECU after the coding
// changed it.
//
// Called by the coding modules inside their frame (trelframe.h); callers hold
// the process-wide library lock.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "conversion/core/convstate.h"
#include "trellib/core/trelframe.h"

// The numbers of one series row that the light-module and cluster coding serve.
struct TrelCodSeries {
    int row;
    int lmType;  // the light module's ECU type (tstAktSgTyp)
    int lmItem;  // menu item of the light-module coding
    int zcsEcu;  // the ECU that holds the ZCS (writeZcsSg, writeFaZcs)
    int kmbEcu;  // the instrument cluster's ECU
};

// The row of the series code, or null for a series the coding of light module
// and cluster does not serve (row 1, unknown codes).
const TrelCodSeries* trelCodSeries(int32_t brCode);
// The ZCS-holding ECU of cod_kmb, cod_lm and cod_eml: 21 or 11 by row, 0 for
// a series without one (the write-back then ends with 8101).
int trelCodZcsEcu(int32_t brCode);
// The series code of the call.
int32_t trelCodBrCode();
// The start of every coding function: menu and item set, initAktion with the
// series code, the generator reset (gprogCmd command 1).
void trelCodStart(int menu, int item);
// writeZcsSg with ecu, evaluated; ecu 0 ends with 8101. True to go on.
bool trelCodZcsToEcu(TrelFrame* f, int ecu, int line);
// After cmpZcs gave keptEvent: on 2047 the ZCS-changed flag, the immobiliser
// entry (trelEwsEntry) and trelCodZcsToEcu; on 2048 the key only into the
// unit that does not hold it (trelEwsEntryWhereMissing,
// trelZcsToEcuWhereMissing). True to go on.
bool trelCodZcsChanged(TrelFrame* f, int keptEvent, int ecu, int line);
// Evaluates each step in turn; true when all gave a success event.
bool trelCodSteps(TrelFrame* f, std::initializer_list<RetEvent (*)()> steps, int line);
