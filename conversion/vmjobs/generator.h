// The generator interface: the conversion library's one command entry to the
// child programs progbld and progrun (gprogCmd), and the state it hands them:
// progbld's view of the vehicle (VIN and ZCS parts), the ECU table of the
// vehicle type with the fitted ECUs, the status of the last child run and the
// generation number. Also the check-character and mask helpers of the rule steps.
//
// One module-level record; steps run one at a time. None of the functions throws.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "conversion/ecu/ecutable.h"

// Widths of GenState's texts, without the terminator.
constexpr size_t kGenVinMax = 19;
constexpr size_t kGenVin17Max = 17;
constexpr size_t kGenGmMax = 9;
constexpr size_t kGenSaMax = 19;
constexpr size_t kGenVnMax = 11;
constexpr size_t kGenArgMax = 29;
// The fixed fourth order string handed to progbld.
extern const char kGenAm[];

// Bits of laufStatus: what went wrong in the last child run.
enum GenLaufBit : uint16_t {
    GEN_LAUF_UNGUELTIG = 1,  // invalid request
    GEN_LAUF_PROGBLD = 2,    // progbld failed
    GEN_LAUF_PROGRUN = 4,    // progrun failed
    GEN_LAUF_ERGEBNIS = 8,   // the run's result file could not be read
};

// An identification slot: the kind of value an ECU identified itself with
// ("$IDHWNR", "$IDSWNR", "$IDVNNR", "$IDGPNR", "$IDPNNR", "$IDCDNR", "NOT_SET"
// for an unused slot, empty after clearIdent) and the value.
struct GenIdent {
    std::string art;
    uint16_t wert = 0;
};

struct GenState {
    std::string vin;    // short VIN handed to progbld
    std::string vin17;  // 17-character VIN (immobiliser ECU names only)
    std::string vin18;  // vin17 with its check character
    std::string gm, sa, vn;
    int16_t fzgTyp = 0;                  // vehicle type of the current ECU table
    const SgTabelle* tabelle = nullptr;  // the current ECU table, null when none
    int16_t tabZeilen = 0;               // its row count
    SgFunde funde;                       // the fitted-ECU data
    std::array<GenIdent, 2> ident;       // the identification slots 1 and 2
    uint16_t laufStatus = 0;
    int16_t genNummer = 1;
    std::string argPuffer;  // string argument and result of the command
};

// The process's generator state.
GenState& genState();

// Runs command cmd (table of the generator interface) with the values a and b,
// the input text (null: empty) and, when out is given, hands the command's
// string result back in it. A text longer than 29 characters, or longer than
// the field the command stores it in, gives -1 and changes nothing. A command
// number without an action answers 0 and changes nothing.
int32_t gprogCmd(int cmd, int16_t a, int16_t b, const char* text, std::string* out);

// progbld's checks (vehicle type 0: the default check series): 0 valid, -1 not
// (any non-zero exit code, or no start).
int gprog_chk_fgnr(const char* vin);
int gprog_chk_gm(const char* gm);
int gprog_chk_sa(const char* sa);
int gprog_chk_vn(const char* vn);
// Stores and checks each given part with commands 12, 13, 14; -1 when any failed.
int chkZcsTeile(const char* gm, const char* sa, const char* vn);

// "0"-"9" -> 0-9, "A"-"Z" -> 10-35: 0 and *value, or -1.
int zeichenWert(char c, int* value);
// 0-35 -> its character: 0, or -1 with *c set to NUL.
int wertZeichen(int value, char* c);
// The check character over every character of text but the last (odd positions
// counted three times, the sum modulo 36): 0, or -1 for a character outside
// 0-9, A-Z or an empty text.
int calcPruefZeichen(const char* text, char* check);
// Writes the check character over prefix + text onto text's last character: 0 or -1.
int setPruefZeichen(const char* prefix, std::string* text);
// Tests the first count characters of data against mask: "?" matches anything,
// else every bit of the mask character's value must be set in the data
// character's value. 0 all match, 1 one does not, -1 a character without value
// (or a text shorter than count).
int tstZcsMaske(const char* data, const char* mask, int count);
