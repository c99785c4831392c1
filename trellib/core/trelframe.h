// The frame every action module's context and run function runs in: the reset
// of the last-error record, the evaluation of each conversion step (event kept
// as the last event, mapped to a code, an error line where it fails), the
// last-error record and leave line at the end; and the ZCS write-back tail that
// the retrofit runs share.
//
//     TrelFrame f = trelFrameBegin("trellibRunURGmAction()", "ur_gm.cpp");
//     if (trelFrameKeyword(&f, keywordId, 31, __LINE__) &&
//         trelFrameStep(&f, trelSteps().sg_cod(), __LINE__))
//         trelZcsWriteBack(&f, keptEvent, __LINE__);
//     return trelFrameEnd(&f, __LINE__);
//
// Every function runs on the caller's thread under the process-wide library
// lock; nothing throws.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/core/convstate.h"

constexpr int TREL_ERR_NOT_SERVED = 8000;
constexpr int TREL_ERR_STEP_FAILED = 8100;
constexpr int TREL_ERR_NO_ZCS_ECU = 8101;
constexpr int TREL_ERR_RULE_FORBIDS = 8103;
constexpr int TREL_ERR_WRONG_KEYWORD = 8012;
constexpr int TREL_ERR_EWS_ENTRY = 8120;
constexpr int TREL_ERR_FA_WRITE = 8131;

// One module function's locals: its traced name, its source name, the result
// and the last event; context names what a failure left behind (a saved file
// that stays) and goes into the last-error record with the result.
struct TrelFrame {
    const char* function;
    const char* source;
    int16_t result = 0;
    int lastEvent = 0;
    std::string context;
};

// Clears the last-error record and starts a frame for function (the traced
// name with "()") of module source.
TrelFrame trelFrameBegin(const char* function, const char* source);
// Evaluates a step: keeps event as the last event and maps it; a non-zero code
// becomes the result with an error line at line. True when the function goes
// on (the code is 0), false when it must end.
bool trelFrameStep(TrelFrame* f, int event, int line);
// Ends with a code of the module's own: the error line (with the last event)
// at line, code as the result. Returns false, for use in conditions.
bool trelFrameFail(TrelFrame* f, int code, int line);
// A warning (level 5) or notice (level 6) line with the last event where a
// module accepts an unusual event and goes on; the result is unchanged.
void trelFrameNotice(const TrelFrame& f, int level, int line);
// The run's keyword check: false with 8012 (error line, last event as it is)
// when keywordId is not expected.
bool trelFrameKeyword(TrelFrame* f, int keywordId, int expected, int line);
// Records a non-zero result in the last-error record under the function's
// name (with the frame's context text), writes the leave line and returns
// the result.
int16_t trelFrameEnd(TrelFrame* f, int line);

// The last step of a write half that used saved data: remove (the step that
// removes the saved file, 3042 when it is gone) evaluated; a file that stays
// ends the run with its code, the file's path as the frame's context. True
// when the file is gone.
bool trelFrameSavedFileRemoved(TrelFrame* f, RetEvent (*remove)(std::string* stays), int line);

// The ECU that holds the ZCS on vehicles of the series: 11 (rows 1, 4, 7), 21
// (rows 2, 3, 5, 6), 0 for a code outside the table.
int trelZcsEcuOfSeries(int32_t brCode);

// The step that writes a changed ZCS into its ECU: writeFaZcs, or writeZcsSg
// for a run that changed the ZCS itself through the generator.
enum class TrelZcsWrite { kFaZcs, kZcsSg };

// The ZCS write-back tail of a run, after cmpZcs gave keptEvent (already
// evaluated by the caller as the last event): a changed ZCS (2047) sets the
// ZCS-changed flag and goes to the series' ECU (trelZcsToEcu), then into the
// immobiliser (trelEwsEntry); an unchanged one (2048) goes only into the
// units that do not hold it (trelZcsToEcuWhereMissing,
// trelEwsEntryWhereMissing); the run ends with trelRunFinalCheck. Returns
// true when the result is 0. The runs whose order of steps differs compose
// the pieces themselves.
bool trelZcsWriteBack(TrelFrame* f, int keptEvent, int line, TrelZcsWrite write = TrelZcsWrite::kFaZcs);
// tstZcsImKmb (its event becomes the last event); on 2060 writeFaZcs (or the
// step write names) with the series' ZCS-holding ECU, evaluated (no such ECU:
// 8101). False when the run must end.
bool trelZcsToEcu(TrelFrame* f, int line, TrelZcsWrite write = TrelZcsWrite::kFaZcs);
// When getEwsStatus gives 1720: ewsZcsEintragen, its event the last event,
// anything but 2020 setting the immobiliser-entry flag. A vehicle without
// immobiliser (1721) leaves the last event as it was, so a ZCS written back
// on it gives 0 and reaches the client.
void trelEwsEntry(TrelFrame* f);
// The same two places for a run that left the key unchanged (2048). The key
// may still be missing from a unit: a run that failed part way handed the
// new key back with the ZCS-changed flag while the ECU or the immobiliser
// kept the old one, and its repeat with that key finds nothing to change.
// So what each unit holds is read from the unit (not taken from what a step
// before did) and the key is written only where it is missing; on a vehicle
// whose units hold it nothing is written and the last event stays. The
// ZCS-changed flag stays as it is: the key is the one the client gave.
//
// tstZcsImKmb; on 2060 cmpZcsImSg with ecu (0: the series' ZCS-holding ECU;
// a series without one is passed over); when the unit holds another key
// writeFaZcs or writeZcsSg with ecu, evaluated. A read that fails ends the
// run with its code (8100 for an event that maps to 0) and writes nothing: a
// key that cannot be read is not a missing key. False when the run must end.
bool trelZcsToEcuWhereMissing(TrelFrame* f, int line, TrelZcsWrite write = TrelZcsWrite::kFaZcs, int ecu = 0);
// When getEwsStatus gives 1720 and cmpZcsImEws finds another key:
// ewsZcsEintragen as in trelEwsEntry. A key read that fails ends the run with
// its code and enters nothing, as for the ECUs. False when the run must end.
bool trelEwsEntryWhereMissing(TrelFrame* f);
// The run's final check: the immobiliser-entry flag gives 8120, else the
// order-write flag 8131, else the last event is evaluated. True for 0.
bool trelRunFinalCheck(TrelFrame* f, int line);
// The warning line (level 5, category "TRELlib", the last event) where a
// module accepts an unusual event and goes on or ends with 0.
void trelFrameWarning(const TrelFrame& f, int line);
