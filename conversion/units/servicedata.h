// Service data of the instrument cluster and the on-board computer read and
// written through their diagnostic jobs: the total distance, the
// time-inspection date, the kilometre offset and the service-interval type kept
// in the cluster's coding block, and the interface type of the diagnostic head.
//
// Every job waits for its end through coapiMorvaneApiWaitJob. Failures are
// traced to the conversion trace. One thread at a time; nothing throws.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/core/convstate.h"

// The name of the cluster's coding description under which "c_s_lesen" and
// "c_s_auftrag" reach the coding block; a setting of the library, the same for
// every series. A null or empty name restores the built-in one.
void siaSetKmbCodierSgbd(const char* name);
const std::string& siaKmbCodierSgbd();

// Runs "sia_lesen" of description sgbd and writes "KMW" plus the distance times
// 100 and "MIW" plus it times 62 ("%06ld") into km and mi: 0, -2 no
// "JOB_STATUS", -3 not "OKAY", -4 no "GESAMTWEGSTRECKE_WERT" (texts untouched).
int siaLesen(const char* sgbd, std::string* km, std::string* mi);
// The same with job "read_sia_data" and the result "TOTAL_DISTANCE_WERT".
int readSiaData(const char* sgbd, std::string* km, std::string* mi);

// The cluster's time-inspection date as "%02d%02d" (month, year): 3046, or 3047
// when the cluster has no description or a job fails. The ECU number is
// accepted for the callers that pass one and not used.
RetEvent readZiDatum(int sg_nr, std::string* datum);
// Writes the date given as five characters, month, a separator and year (the
// separator is written as ';'), and reads it back: 3046 when the read-back
// equals it, else 3047. A date that is not five characters long gives 3047
// without a job. The ECU number is not used.
RetEvent writeZiDatum(int sg_nr, const char* datum);

// The cluster's kilometre offset (the low byte of "GWSZ_OFFSET_WERT"): 2000;
// 2055 when the description or job is unknown to the runtime (92, 95, 98),
// else 2001.
RetEvent sgbdReadKmOffset(uint8_t* offset);
// Writes the offset and reads it back: 2000 when equal; failures as above.
RetEvent sgbdWriteKmOffset(uint8_t offset);

// The service-interval type: bytes 21 and 22 of the cluster's 24-byte coding
// block as "%02X%02X": 3042; a block shorter than 23 bytes counts as missing;
// failures as for the offset.
RetEvent sgbdReadSiaArt(std::string* art);
// Writes the type given as exactly four hexadecimal digits into bytes 21 and
// 22 of the coding block: 3042; any other text gives 2055 without a job;
// failures as for the offset.
RetEvent sgbdWriteSiaArt(const char* art);

// Asks the diagnostic head for its interface type: 0 with *flag 0 ("Tamsel") or
// 1 ("Pelvex", "Quarr"); 2000 for another or no type, or a failed job whose
// runtime error is not 150 to 170; that error code otherwise.
int leseInterfaceTyp(int* flag);
