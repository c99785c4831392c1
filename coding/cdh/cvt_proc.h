// The CVT file of a series (module CVT_PROC): for every coding group the FSW
// and PSW pairs that an order expression over the ASW bit array selects. A
// group is a GRUPPE (normal) or INDIVID (individual) record followed by blocks;
// a block is an AUFTRAGSAUSDRUCK record (with its continuations) followed by
// FSW_PSW and FSW records (FSW alone: PSW 0xFFFF, a value from the variable
// lists). cvtGetFswPswFromAsw fills the FSW/PSW array with the one holding
// block of every normal group; cvtGetIndividFswPsw builds the individual-
// coding list IndividCvt from the holding blocks of the individual groups.
//
// Codes: 0, or the reported code minus 4400; reports at level 0 with module
// "CVT_PROC". Expression errors come from ausdruck, store errors from sw_array
// and ind_per. A failure leaves what was stored before it. Process-wide state
// without a lock; one thread at a time.
#pragma once

#include <cstdint>
#include <string>

// Runs GetCvtFile on the series' CVT file (kind 1 of the series configuration).
int cvtGetFswPswFromAsw(int widened);
// Runs GetIndividCvtFile on the series' CVT file; *found becomes 1 when an
// individual group contributed an entry. The mode is accepted for the callers
// that pass one; expressions are evaluated without widening.
int cvtGetIndividFswPsw(int mode, int* found);

// Clears the FSW/PSW array and stores the pairs of the holding blocks of the
// normal groups (a later pair of an FSW overwrites it). Not widened, a normal
// group needs exactly one holding block: 106 (4506 step 10) for a second one
// (raised after its pairs are stored), 59 (4459 step 11, the group name) for
// none. Else: 32 (4432 step 1), 50 (4450 step 1), 46 (4446: step 2 DATEINAME,
// step 3 no first record), 55 (4455 step 4) no group record, 47 (4447: step 5
// NAME, step 9 indexes), 56 (4456: step 6 nothing after NAME, step 8 nothing
// after a block head or a record that cannot be read), 59 (4459 step 7) no
// block head after NAME.
int GetCvtFile(const std::string& path, const std::string& container, int widened);
// Starts a new IndividCvt and fills it in two passes: the first collects every
// PSW of every FSW of the normal groups (without evaluating), the second adds
// for each FSW_PSW record of a holding individual block its pair (kind 0) and
// for each FSW record every PSW collected for that FSW (kind 4), under the
// group's first FSW as reference. The FSW/PSW and multi-value arrays are
// cleared before and after. Codes as GetCvtFile with the steps of each pass
// (record types 36, 4436 step 2; a failed collection store 47, 4447 step 11).
int GetIndividCvtFile(const std::string& path, const std::string& container, int* found);

// 0 when the five record types are declared, else 50 (the callers report it).
int GetCvtRecIds();
// Reads FSWINDEX and, with with_psw, PSWINDEX of the current record (*psw 0
// otherwise). 0, or 53 (4453 step 1).
int GetFktParaSwFromRecord(uint16_t* fsw, uint16_t* psw, int with_psw);
