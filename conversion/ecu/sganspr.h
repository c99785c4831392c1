// Addressing and identification of an ECU: before an ECU is coded or changed
// the action checks that it answers and learns its identification. Mostly the
// identification VM job (job 1, progbld and progrun) runs for the ECU's table
// row and its result is evaluated; for some series and ECUs the coding API
// reads the identification instead (SgAnsprechen). The values found (hardware,
// software or version number, coding index) go into the generator interface's
// two identification slots, from where progbld receives them later.
//
// Works on the conversion state (convstate.h), the generator state
// (generator.h) and the last VM run's result (vmergebnis.h). One thread at a
// time; nothing throws.
#pragma once

#include <cstdint>

#include "conversion/core/convstate.h"

// The designation that names the active ECU instead of an ECU type.
constexpr int kSgBezAktiv = 100;
// The ECU number of the table row whose register word also tells that an ECU answered.
constexpr int kSgNrDummy = 99;

// 1 when the last run's status is 3 and the register word of the row at
// tab_pos or of the DUMMY row (ECU number 99) is 1. Otherwise mode 3 gives
// regZuEreignis of the row's register word, every other mode the word itself.
int pruefeVmErg(int tab_pos, int mode);
// The event of a register word: 4 and 256 give 2008; 64, 128 and 16384 give
// 2006; every other word 2009.
RetEvent regZuEreignis(int wort);
// Prints "PROGBLD/PROGRUN-Return-Error: " with status and code as
// "%02X %04X (%dD)" on standard output.
void printGenFehler(int status, int code);

// Make a variant ECU active when the last run shows that it answered: ECU
// number 130 (mode 2, sgTyp 26) or 115 (mode 1, sgTyp 30): 2000, else 2001.
RetEvent pruefeSg130();
RetEvent pruefeSg115();
// Chooses the variant by data bytes 0 and 1 ("E" 4: ECU 18 varNr 1; 0 4: ECU
// 111 varNr 2; 0 3: ECU 111 varNr 3; else 2001 with sgTabPos kept) and makes
// its row active; 2000 when it or, failing that, the DUMMY row answered
// (sgTabPos then the DUMMY row's), else 2001.
RetEvent pruefeSgVariante();

// True in the retrofit that identifies a variant ECU by the fixed program 6:
// menu 4, menu item 1, option event 2102 and the designation 7.
bool istVariantenNachruestung(int sg_bez);

// Checks that the ECU of the designation (kSgBezAktiv or an ECU type)
// answers: through the coding API for the series and ECUs that ask for it,
// else by the identification VM job. 2000 answered, 2001 not, 2055 the child
// programs failed (the combined message printed), or the event of a variant
// check.
RetEvent sg_anspr(int sg_bez);
// Identifies the ECU of the designation through the coding API (its job
// CODIERINDEX_LESEN) and stores the values in the identification slots:
// 2000; 2001 when no value came back or a coding-API call failed (the coding
// library's error list is then emptied); 2055 when no ECU name is known.
RetEvent SgAnsprechen(int sg_bez);
// After an identification run (unless the coding API identified the ECU):
// the identification values from the run's data bytes. 2049, or 2055 with
// the combined message printed.
RetEvent readSgIdent();

// The identification slots (generator state).
void setIdentHwSw(uint16_t hw, uint16_t sw);
void setIdentVersion(uint16_t version);
void setIdentCi(uint16_t ci);
void clearIdent();
// Fills the slots from data bytes 3 to 5 (kind codes, 255 unused) with the
// values of bytes 0 to 2: 0, -2 an unknown kind code, -3 a third kind, -4 no
// kind, -5 two slots of the same kind. (Command 6.)
int leseIdentWerte();
// 0 and the coding index of slot 1, or -1 when slot 1 holds none.
int gir_gtci(uint8_t* ci);
