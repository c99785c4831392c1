// The immobiliser (EWS) jobs run through the child program immotool, and the
// coding-string edit CS_AENDERN run through progbld.
//
// An immotool job hands the diagnostic runtime over: the action library's
// connection is ended (host trelApiEnd) so that immotool can open the
// interface, immotool runs as
//
//     immotool JOB ews.sg b c [VIN | GM SA VN | VIN GM SA VN]
//
// through the child launcher (childprog.h), and the runtime is opened again
// (host trelApiReInit), also when the job failed or never started. The exit
// code becomes a RetEvent. The wrappers that read a result take it from
// immotool's "ewsabg.erg" in the write directory.
//
// Module-level job arguments and status byte; one thread at a time; nothing
// throws.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/core/convstate.h"

// immotool's job numbers (those with a name).
enum EwsJob {
    EWS_AUSLESEN_FGNR_ZCS = 1,
    EWS_AUSLESEN_KD = 2,
    EWS_EINTRAGEN_KD = 3,
    EWS_PATCH_FGNR_ZCS = 5,
    EWS_UEBERPRUEFE_FGNR = 6,
    EWS_EINTRAGEN_ZCS = 10,
    EWS_UEBERPRUEFE_SG_FGNR = 12,
    EWS_WECHSELCODE_DME_SYNC = 13,
};

// Starts immotool for job j with the numbers b and c and the job's arguments
// (5: VIN, GM, SA, VN; 6 and 12: VIN; 10: GM, SA, VN; empty ones at the end
// are left out, inner empty ones kept in place) and waits for its end.
// immotool's exit code as a signed 16-bit value, or -1: a job number without a
// name (prints "immotool: Falsches Kommando!"), a command line over 259
// characters, or a child that did not start (nothing is started then).
int ewsJobStarten(int16_t j, int16_t b, int16_t c);

// Runs the job between trelApiEnd and trelApiReInit. j = 13: immotool's exit
// code itself. Otherwise 0 -> 2020; -10 and -3 -> 2008; -7 -> 2068; -5 ->
// 2009; -4 -> 2001; every other code (also -1) -> 2055.
RetEvent ewsJobAusfuehren(int16_t j, int16_t b, int16_t c);

// Empties the job arguments VIN, GM, SA and VN.
void ewsArgsLoeschen();

// Job 10: enters GM, SA and VN into the immobiliser; its event.
RetEvent ewsZcsEintragenJob(const char* gm, const char* sa, const char* vn);
// Job 2: saves the immobiliser's customer data; its event.
RetEvent ewsKdAuslesen();
// Job 3: restores the customer data; the status byte from the result.
void ewsKdEintragen();
// Job 5 with b and c as the two flags: patches the VIN (b = 1) and the ZCS
// (c = 1; GM, SA and VN are passed only then); its event.
RetEvent ewsFgnrZcsPatchen(int16_t b, int16_t c, const char* vin, const char* gm, const char* sa,
                           const char* vn);
// Job 1: 0 with the VIN, GM, SA and VN read from the immobiliser in the given
// buffers (null ones are skipped); the job's event when it failed; -1 when its
// result file is missing or its line does not read whole (buffers unchanged).
int ewsFgnrZcsAuslesen(std::string* vin, std::string* gm, std::string* sa, std::string* vn);
// Job 6: checks the VIN against the immobiliser's; its event.
RetEvent ewsFgnrPruefen(const char* vin);
// Job 12: checks the VIN against the ECU's; the status byte from the result.
void ewsSgFgnrPruefen(const char* vin);
// Job 13 with b = c = 0: immotool's exit code (0 on success).
int ewsWechselcodeSync();

// The status byte the last reading wrapper (jobs 3 and 12) left: the low byte
// of the hexadecimal value of the result, 0 when the job or the read failed.
uint8_t ewsStatusByte();

// Lets progbld set or clear an option in GM, SA and VN (command CS_AENDERN for
// the series number, with the generator's AM; option "%04d" sets, "X%03d"
// clears). 0 with the changed parts in the buffers; progbld's non-zero exit
// code unchanged (the result file then not read); -1 when the result file is
// missing ("Fehler: PROGBLD.ERG nicht gefunden!") or holds no complete
// CS_AENDERN line. The buffers are changed only on 0.
int gprog_cs_aendern(std::string* gm, std::string* sa, std::string* vn, const char* option, int16_t series);
