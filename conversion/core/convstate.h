// The conversion library's per-vehicle state and the entry of an action call:
// the vehicle data of the current action taken over from the action library
// (initAktion, readZcsFa, saveZcs), the session reset, the dealer
// identification, the conversion trace "progbld.trc" that progbld appends to as
// well, and the conversion of coding-API and runtime errors into RetEvents.
//
// Every step returns a RetEvent, which the action library turns into its return
// code. One module-level ConvState per process, no lock: the action library
// calls the steps one after another; nothing throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The 16-bit event a step returns.
using RetEvent = uint16_t;

// Widths of ConvState's texts, without the terminator.
constexpr size_t kConvFgNrLen = 7;
constexpr size_t kConvGmLen = 9;
constexpr size_t kConvSaLen = 17;
constexpr size_t kConvVnLen = 11;
constexpr size_t kConvFaMax = 2051;
constexpr size_t kConvTraceNameMax = 259;
extern const char kConvFgNrLeer[];  // "ZZ00000"

struct ConvState {
    // Vehicle identity
    int16_t brCode = 0;
    std::string fgNr;
    std::string gm, sa, vn;
    int32_t isFa = 0;
    std::string faStream, savFaStream;
    std::string refGm, refSa, refVn, refFgNr;
    std::string modulFgNr;           // the VIN read from a module
    std::string gwsz1, gwsz2;        // total distance in km and in miles as read
    std::string siaString = "0000";  // the cluster's service-interval type
    std::string haendlerKennung;
    int16_t ewsStatus = 0;
    // Action
    int16_t menu = 0;
    int16_t menuItem = 0;
    int16_t auswahlEreignis = 0;
    int16_t vmPrgNr = 0;
    // Active ECU
    int16_t sgMenNr = 0;
    int16_t sgTabPos = 0;
    int16_t sgTyp = 0;
    int32_t sgVariante = 0;
    int16_t varNr = 0;
    uint8_t codierIndex = 0;
    std::string codierIndexText;
    int32_t identUebersprungen = 0;
    int32_t identVariante = 0;
    // Vehicle flags
    int32_t kmbOhneAntwort = 0;
    int32_t kmbcCiGelesen = 0;
    uint8_t kmOffset = 0;
    int16_t navParam = 0;
    int32_t swDemand = 0;
    int32_t mk60 = 0;
    int32_t vmErgWort = 0;
    // readZcsFa: a ZCS part was rejected by progbld's check
    bool abgelehnt = false;
    // Navigation languages chosen so far, in order (bit 7: the voice flag).
    uint8_t sprachen[3] = {};
    int16_t sprachAnzahl = 0;
    int16_t ersteSprachePos = 0;  // menu item of the first language (7 for code 2)
    int32_t sprachVariante = 0;   // menu item 1 chooses code 2 instead of 1
};

// The process's conversion state.
ConvState& convState();

// Starts one action for the vehicle of the series code: resets the vehicle
// texts and the action fields, chooses the ECU table, resets the runtime's ECU
// parameters and selects the active ECU from the menu.
void initAktion(int32_t br_code);
// Takes the vehicle data of the current call into the state: 2018 ZCS taken
// over, 2007 a part rejected (the parts are kept), 3407 order taken over, 3406
// order rejected (also an order over 2051 characters), 2057 the series could
// not be made current.
RetEvent readZcsFa();
// Makes the current series current in the coding API (series, coding series
// and its NAEL number): 0, or -1 when the coding API refuses it.
int convSetzeBaureihe();
// Copies the generator's ZCS and VIN into the state and its reference copies.
void saveZcs();
// Deletes the conversion trace by its base name in the write directory and
// clears the cluster flags; 0.
int resetConvSitzung();
// Reads the dealer identification from the file named by HAENDLERKE.
void readHaendlerKennung();

// Whether a switch file (a test or simulation switch such as "rfp.sim") lies
// in the working directory: 1 there, 0 not, -1 when the lookup failed (errno
// set), so a step the switch changes can fail rather than guess.
int convSwitchFile(const char* name);

// The trace becomes dir + "progbld.trc": 0, or -1 when that name would exceed 259
// characters (the previous name is kept).
int setConvTracePath(const char* dir);
const std::string& convTraceName();
// Appends label, value (when not empty) and tail (when not empty), each followed
// by a line end when line is set; line ends in the texts become CR LF. Nothing
// is written when the file cannot be opened.
void convTrace(const char* label, const char* value, const char* tail, int line);
// Writes text to an open trace file as a Windows text file holds it: every
// line feed as CR LF.
void convSchreibeText(FILE* f, const char* text);

// The vehicle-type number of brCode, 0 for an unknown code.
int16_t getFzgTyp();
// The series name of brCode, "QXX" for an unknown code.
std::string getBrName();
int isFaFzg();
RetEvent getFaFzgEreignis();
void setAuswahlEreignis(RetEvent event);
void setIdentUebersprungen();
RetEvent tstIdentVariante();
RetEvent tstZcsImKmb();
int getMenu();
int getMenuItem();
int endConv();
// Resets the ECU parameters of the diagnostic runtime (job SETZE_SG_PARAM_ZURUECK
// of "tmode"), waiting for the job's end; the result is only traced.
void api1Init();

// Converts a coding-API error (code, name of the failed call, error text) into a
// RetEvent; name and text are only traced.
RetEvent coapiFehlerEreignis(int code, const char* call, const char* text);
// Converts a diagnostic-runtime error number: 2008 (ECU does not answer) or 2058.
RetEvent apiFehlerEreignis(int error);
