// immotool's jobs: sequences of immobiliser telegrams (ewssg.h) over the unit's
// twelve 16-byte memory blocks, its 16-bit header (the serial number job 4
// enters) and its identification, coding data and virgin mark, and the
// customer-data file "EWSTMP.DAT" that carries the old unit's data to its
// replacement across separate runs.
//
// Services (telegram bytes; the length counts the check byte the interface adds):
//   44 04 00 identification   44 04 08 coding data     44 04 60 read header
//   44 06 61 hi lo write header                        44 05 69 n read block n
//   44 (k+6) 6A n 00 + k bytes write block n (EWS3 unit)
//   44 15 6A n + 16 bytes      write block n (other units)
//   44 04 6B virgin test       44 04 67 code synchronisation
//   44 04 9F end of communication
// Every job accepts only the status 0xA0; any other is a refusal (-10).
//
// "EWSTMP.DAT" (write directory, 194 bytes): bytes 0-1 the header, low byte
// first (FFFF when the unit is not of EWS type 2), then blocks 0 to 11. It is
// created readable by its owner only and always written whole: a temporary file
// renamed over it, so a failed write never loses the only copy of the old
// unit's data. Nothing deletes it except job 2 before it reads a unit.
//
// Failures are recorded in the first-error record (ewserr.h) as module 4 (the
// command-line checks of job 5 that find nothing to do as module 1) with the
// procedure and line of the failing step. Process-wide state, one thread.
#pragma once

#include <cstdint>
#include <string>

// Job codes.
enum EwsJobCode {
    EWS_JOB_READ_VIN_ZCS = 1,       // "AUSLESEN_FGNR_ZCS"
    EWS_JOB_SAVE_CUSTOMER = 2,      // "AUSLESEN_EWS_KUNDENDIENSTDATEN"
    EWS_JOB_RESTORE_CUSTOMER = 3,   // "EINTRAGEN_EWS_KUNDENDIENSTDATEN"
    EWS_JOB_ENTER_ISN = 4,          // "EINTRAGEN_ISN"
    EWS_JOB_PATCH_FILE = 5,         // "PATCH_FGNR_ZCS"
    EWS_JOB_CHECK_FILE_VIN = 6,     // "UEBERPRUEFE_FGNR"
    EWS_JOB_VIRGIN_TEST = 7,        // "PRUEFE_JUNGFRAEULICHK"
    EWS_JOB_IDENT = 8,              // "ID_LESEN"
    EWS_JOB_END_COMMUNICATION = 9,  // no command name
    EWS_JOB_ENTER_ZCS = 10,         // "EINTRAGEN_ZCS"
    EWS_JOB_READ_CODING = 11,       // "AUSLESEN_CODIERDATEN"
    EWS_JOB_CHECK_ECU_VIN = 12,     // "UEBERPRUEFE_SG_FGNR"
    EWS_JOB_CODE_SYNC = 13,         // "WECHSELCODE_DME_SYNC"
};

// The customer-data file and its layout.
extern const char kEwsCustomerFile[];
constexpr uint16_t kEwsCustomerSize = 194;
constexpr uint16_t kEwsBlockCount = 12;
constexpr uint16_t kEwsBlockSize = 16;

// The job's arguments (from the command line) and what the jobs found.
struct EwsJobData {
    std::string param_file;  // the ECU parameter file's name
    std::string vin, gm, sa, vn;
    int b = 0;
    int c = 0;

    uint8_t result[12] = {};  // coding data (0-4), identification (0-11) or virgin flag (0); EWS type at 10
    int virgin = 1;
    bool ews3 = false;                                // the identification marks an EWS3 unit
    uint8_t ews_type = 2;                             // 2 or 3, from the coding data
    std::string read_vin, read_gm, read_sa, read_vn;  // job 1's reading of the unit
};
extern EwsJobData EwsData;

// Clears what the jobs found (virgin flag 1, result area 0); keeps the arguments.
void ewsJobReset();

// Starts the job's trace file and runs the job. 0, or the negative code of its
// first failure (also recorded). A code outside 1-13 is recorded as M1 P20 L4
// with -9.
int ewsRunJob(int code);
