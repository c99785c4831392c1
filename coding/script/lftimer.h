// The four script timers of coding scripts (settimer, testtimer), the waits of
// CDHDelay and the message point of the interpreter's thread.
//
// Timers run in one of two modes. Counter mode (the default while the coding
// API has not chosen one) keeps a start and a duration per slot on the platform
// clock, so testtimer answers from the clock alone. Window-timer mode keeps a
// due time per slot, but a window timer runs out only when the thread's
// messages are dispatched: at UltDispatchMessages, which CDHIntRun calls before
// every 100th trigger and CDHDelay while it waits. Until then testtimer keeps
// answering 0.
//
// There are no window messages here. The one message that matters, the quit
// request, is a process-wide cancel flag that any thread may set
// (UltRequestCancel); the host takes it at its message check and ends its run
// with -1. CDHDelay ends its wait when it sees the flag and leaves it set for
// the host, which takes it at its next message check or, when the script ends
// before that, at the script's end (cdhint.h): either way the run answers -1.
//
// Process-wide state, used by the interpreter's thread (the cancel flag by any
// thread). No function throws.
#pragma once

#include "coding/script/ultprog.h"

// Timer modes: -1 not chosen (counts as the counter), 0 window timers, 1 counter.
enum UltTimerMode { ULT_TIMER_UNSET = -1, ULT_TIMER_WINDOW = 0, ULT_TIMER_COUNTER = 1 };

// The coding API's choice of timer mode (its setting Timer: "HP" gives 1, any
// other value 0). Any value but 0 and 1 makes it unset again.
void UltSetTimerMode(int mode);
// The choice as set (-1, 0 or 1).
int UltGetTimerMode();

// Timer start-up at UltInit: all four slots emptied. The counter of the platform
// clock needs no frequency reading, so the counter mode is always available.
void UltTimerInit();
// Stops the first slot (from 0) that holds a running window timer (UltExit).
void UltTimerStopFirst();

// settimer(int timer, int milliseconds): starts timer 0 to 3; another number
// does nothing. A negative time counts as 0 (the timer has run out at once).
void LfSetTimer(void* window, UltCallRecord* call);
// testtimer(int timer, out int expired): 1 when the timer has run out or was
// never started, else 0; nothing written for a timer number outside 0 to 3.
void LfTestTimer(void* window, UltCallRecord* call);

// The message point: window timers whose time has come run out (their slots are
// emptied). Returns true, and clears the flag, when the cancel flag was set.
bool UltDispatchMessages();
// As UltDispatchMessages, but leaves the cancel flag as it is; returns whether
// it is set.
bool UltPeekMessages();

// Sets the process-wide cancel flag (any thread): the running script's host
// ends its run with -1 at its next message check.
void UltRequestCancel();
// Clears the flag (a new job starts without an old request).
void UltClearCancel();
// Clears the flag and returns whether it was set.
bool UltTakeCancel();

// CDHDelay(int milliseconds): waits on the platform clock, dispatching messages:
// sleeps 10 ms while more than 10 remain, else 1 ms; ends early when the cancel
// flag is seen. 0 or less returns at once, and so does a CDHDelay started while
// one waits.
void LfCDHDelay(void* window, UltCallRecord* call);
