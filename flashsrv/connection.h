// The unit's connection and modes: finding out that the unit answers on the
// serial line, bringing it to a prompt of its bug application ("TCU-Bug>" or
// "TCU-Diag>"), forcing the bug application back onto a unit that answers
// nothing, and returning the unit to normal mode after the work.
//
// Modes 5 and 7 reset the unit by software (PMT mode, diagnostic power-down,
// ignition line); mode 9 asks the operator through the progress file to press
// the reset button for at least five seconds. Any other mode is refused with
// -23 where the mode decides.
//
// Results are the device API's codes (daskstate.h). Every function logs its
// entry and exit. Not thread-safe: one command at a time works on the unit.
#pragma once

// Makes sure the unit answers and stands at a bug-application prompt. With
// *forced 1 a unit that does not answer, or that answers in normal mode but
// shows no bug prompt after its reset (its bug application broken), gets the
// bug application "rombug" flashed in download mode once (then *forced
// becomes 0). 0 (the unit at its
// bug or diagnostic prompt, the Dask pin on); -23 *forced neither 0 nor 1 (or
// no flag), or a mode other than 5, 7 and 9 where it matters; -20 the forced
// flash failed; else the failing check's code.
int CheckConnection(int* forced, int mode);

// Waits for the echo of the mode-change word; a unit that keeps silent gets
// progress 8 (modes 5, 7) or 18 (mode 9) and (operation time limit / 5000 - 1)
// more attempts, then progress 1. 0; -23 another mode; else the failing step's
// code (-9 all attempts used up).
int CheckRS232Connection(int mode);

// Brings a unit that answers to a bug-application prompt: the bug prompt as it
// is; the diagnostic prompt after "sd"; from normal mode by a software reset
// (modes 5, 7) or the operator's long reset (mode 9). 0; -3 a probe could not
// be written; -23 another mode once both prompts failed; else the failing
// step's code.
int CheckTCUState(int mode);

// Switches the unit off from normal mode: mode menu, PMT mode, diagnostic
// power-down, ignition off, 8 s. 0 or the failing step's code.
int PowerOffTCU();

// Modes 5 and 7: from the diagnostic prompt (reached with "sd" from the bug
// prompt) switches the unit off and on with the Dask pin off and waits for its
// "NORMAL" (10 waits of 60 s). A unit at neither prompt gets nothing switched.
// 0; else the last step's code (-9 no prompt answered).
int GoToNormalMode();

// Mode 9: Dask pin off, progress 18, and the mode-change word every 5 s until
// the unit, reset by the operator, answers "NORMAL" (up to 4320 times). 0 or
// the failing step's code.
int GoToNormalModeMost();
