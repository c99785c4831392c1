// The ZCS of the conversion steps: re-keying through progbld, comparison with
// the copies taken at the start of the action, and writing the ZCS or the
// vehicle order back into the vehicle.
//
// One thread at a time; nothing throws.
#pragma once

#include <string>

#include "conversion/core/convstate.h"

// Copies the generator's GM, SA and VN into the given buffers (null ones are skipped).
void getZcs(std::string* gm, std::string* sa, std::string* vn);

// The event of a failed re-keying or generated run whose progbld failed, by
// progbld's exit code: -80, -40, -35 and -6 to -1 give 2007, -70 2135, -36
// 2006, every other code 2055. Except for -70 and -36 the combined
// child-program message (printGenFehler) is printed first.
RetEvent vnUmschlFehler(int status, int code);

// Enters the state's gm, sa and vn into the immobiliser through immotool's
// EINTRAGEN_ZCS (the parts are traced first); the job's event: 2020 entered,
// 2008, 2068, 2009, 2001 or 2055 as ewsJobAusfuehren maps immotool's code.
RetEvent ewsZcsEintragen();

// Runs progbld's VN_UMSCHL for the vehicle type with GM, SA, VN (also the
// result buffers), the ECU name and the two identification slots (kind names,
// values as "%02X"). 0 with the re-keyed parts from the result line
// "VN_UMSCHL,GM,SA,VN" (9, 17 and 11 characters); progbld's exit code when it
// is not 0; -1 when progbld did not start, or ended with 0 without a complete
// result line (missing file: "Fehler: PROGBLD.ERG nicht gefunden!" printed).
// The parts change only on success.
int gprog_vn_umschl(int fzg_typ, std::string* gm, std::string* sa, std::string* vn, const char* sg_name);
// Re-keys the generator's ZCS for the ECU name: clears the run status, runs
// gprog_vn_umschl with the current vehicle type and, on success, hands the new
// parts to the generator (commands 12 to 14, their checks ignored). A non-zero
// result is returned with run-status bit 2 (GEN_LAUF_PROGBLD), or bit 8
// (GEN_LAUF_ERGEBNIS) when progbld ended with 0 without a complete result line.
int vnUmschlMitName(const char* sg_name);
// As vnUmschlMitName for the row at tab_pos of the current ECU table, by its
// fitted name or, without one, the row's name, which then becomes its fitted
// name. A position outside the table: run-status bit 1 and -1. (Command 22.)
int vnUmschlZeile(int tab_pos);

// Step: re-keys the ZCS for the active ECU and copies the generator's parts
// into the state's gm, sa, vn. 2046 done, or nothing to do (an order-based
// vehicle, sgTyp 14, the second or third light control module series); 2007
// no fitted name for the mk60 case; a failed progbld by vnUmschlFehler; any
// other failure 2055 with the combined message printed.
RetEvent vnr_umschl();
// Step: 2047 when gm, sa or vn differs from its reference copy, else 2048
// (also for an order-based vehicle). In menu 4 the parts are taken from the
// generator first.
RetEvent cmpZcs();

// Step: writes the generator's ZCS into the ECU that holds it (ECU type
// sg_typ, 11 or 21): through the coding API and the ECU's ZCS_SCHREIBEN, or,
// for the cluster-ZCS series without a coding index read from the cluster,
// by the generated VM job CSWRIT. 2017 written, the remembered ECU active
// again; else 2057, 2007, 2016, 2009 or the converted failure, ECU menu
// number 10 staying active.
RetEvent writeZcsSg(int sg_typ);
// Step: codes the cluster ECU, then writes the order (order-based vehicle)
// or the ZCS into it; for the cluster-ZCS series without a read coding index
// by the generated VM job BERCOD (vmErgWort set) or SGCODE. 2017 written;
// else the coding's event, 2057, or the converted failure.
RetEvent writeFaZcs(int sg_typ);
// Step: whether the ECU that holds the ZCS (ECU type sg_typ, 11 or 21) holds
// the state's key (gm, sa, vn), read from the unit itself: through the coding
// API's ZCS_LESEN of the cluster, or, for the cluster-ZCS series without a
// coding index read from the cluster, by the generated VM job that reads it
// (the generator's key and VIN are kept). 2048 it holds the key, 2047 it holds
// another; a read that fails gives its event (2008 not answered, 2055, 2057,
// ...). An order-based vehicle: 2048, its key is not checked. A repeated run
// uses it to finish what a failed run left half written.
RetEvent cmpZcsImSg(int sg_typ);
// Step: whether the immobiliser holds the state's key, read by immotool's
// AUSLESEN_FGNR_ZCS: 2048 it does, 2047 another key, else the job's event
// (2055 when its result cannot be read). An order-based vehicle: 2048.
RetEvent cmpZcsImEws();
// Step: writes the coding API's order into the ECU of the number (49: the
// light switch centre variant "ALSZ"; any other: no name). 2017 written; 2057
// no series, no order or a failure outside the kept events (the coding
// library's error list is then emptied).
RetEvent writeFa(int sg_nr);
// Copies the coding API's current order into faStream: 0, the coding API's
// code, or -1 for an order over 2051 characters (faStream kept).
int getFaStream();
// Step: 3405 when faStream and savFaStream describe the same order, else 3404.
RetEvent cmpFaMitSavFa();
