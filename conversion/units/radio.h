// The service measure that reprograms the radio module (description
// "cd53flsh") with the flash data of its radio generation: the module
// identified and its generation recognised by its part number ("ID_VALDRA_NR"),
// switched into programming mode when it cannot be identified (the action
// library then chooses the generation by the vehicle's series), programmed
// through data-set programming, and its new software number checked.
//
// The steps run the module's jobs through the runtime binding itself (apiJob,
// apiResultText, apiResultInt); events marked (m) pass through the runtime's
// error number (apiErrorCode) and may become 2008 or 2058.
//
// The measure writes its own trace "radio.trc", started anew by
// radioIdentLesen; it writes nothing to the conversion trace. The switch
// files "rfp.sim" (no programming) and "radio_p3.tst" (no software-number
// test) lie in the working directory. The chosen names stay from one measure
// to the next; one thread at a time; nothing throws.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/core/convstate.h"

// Widths of the chosen names, without the terminator.
constexpr size_t kRadioNameMax = 11;
// The software number a programmed module reports.
constexpr int kRadioSwNeu = 60;

// One radio generation: the event of its identification, the module's part
// number (7 characters) and the generation code (the lower-case code of the
// series it belongs to) that names its data: description "radio" + code,
// flash file code + "cd.0pa".
struct RadioGeneration {
    RetEvent identEreignis = 0;
    std::string sachNr;
    std::string code;
};

// Identifies the module: 2222, 2223, 2224 generation 1, 2, 3 recognised (its
// names chosen); 2221 part number in no row (the names stay); 2220 software
// number outside 0 to 59 (unless "radio_p3.tst" exists); 3043 (m) no answer,
// or "ID_SW_NR", "ID_HW_NR" or "ID_VALDRA_NR" missing. *text (when given) is
// left empty. Starts the trace anew.
RetEvent radioIdentLesen(std::string* text);
// Job "set_prog_mode": 3042, or 3043 (m).
RetEvent radioProgModeSetzen();
// Chooses the generation's names by a selection event: 2225 and 2227
// generation 1, 2226 generation 2, 2228 generation 3; another changes nothing.
void radioFlashDateiWaehlen(RetEvent auswahl);
// Checks the chosen flash file as radioFlashen would program it (data-set
// programming started, the file converted, expanded and read through, then
// data-set programming ended) without a job on the module: 3042 programmable;
// 2199 (m) it cannot be programmed; 2057 (m) data-set programming did not
// start. With "rfp.sim" nothing is checked (3042). For a measure that must
// change the module before it programs it.
RetEvent radioDatensatzPruefen();
// Programs the chosen flash file with the chosen description name: 3042; 2199
// (m) programming failed; 2057 (m) data-set programming did not start. With
// "rfp.sim" nothing is programmed (3042). Data-set programming is ended and
// direct-file mode switched on after every outcome.
RetEvent radioFlashen();
// Reads the software number back: 3042 for 60; 3043 another number (no trace,
// no mapping); 3043 (m) no answer or no "ID_SW_NR".
RetEvent radioFlashPruefen();

// The chosen description name and flash file (at start "radioxxx" and
// "xxxcd.0pa", which no data set matches).
const std::string& radioSgbdName();
const std::string& radioFlashDatei();

// The row of generation 1 to 3 (a setting of the installation; tests set
// their own): 0, or -1 for another generation, a part number that is not 7
// characters or a code of 0 or more than 5 characters (nothing changed).
// radioGenerationenReset restores the built-in rows.
int radioSetGeneration(int generation, const std::string& sach_nr, const std::string& code);
void radioGenerationenReset();
const RadioGeneration& radioGeneration(int generation);

// The trace becomes dir + "radio.trc": 0, or -1 when that name would exceed
// 259 characters (the previous name is kept).
int setRadioTracePath(const char* dir);
const std::string& radioTraceName();
// Appends label, value (when not empty) and tail (when not empty) to the trace
// (line feeds as CR LF); nothing when it cannot be opened.
void radioTrace(const char* label, const char* value, const char* tail);
