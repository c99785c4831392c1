// Script timers, CDHDelay and the message point of the interpreter's thread.
#include "coding/script/lftimer.h"

#include <atomic>
#include <cstdint>

#include "coding/script/ultexec.h"
#include "coding/script/ultvalue.h"
#include "platform/clock.h"

namespace {

constexpr int kTimerCount = 4;

// One timer slot: in counter mode a start and a duration in microseconds; in
// window-timer mode the identifier of the running window timer (0: none) and
// the time it runs out.
struct TimerSlot {
    int64_t start = 0;
    int64_t duration = 0;
    int id = 0;
    int64_t due = 0;
};

TimerSlot g_slots[kTimerCount];
int g_mode = ULT_TIMER_UNSET;
int g_next_id = 1;
bool g_delaying = false;
std::atomic<bool> g_cancel{false};

bool CounterMode() {
    return g_mode != ULT_TIMER_WINDOW;
}

// The slot of a timer number, or null for a number outside 0 to 3.
TimerSlot* SlotOf(int32_t timer) {
    return timer >= 0 && timer < kTimerCount ? &g_slots[timer] : nullptr;
}

// Window timers whose time has come run out: every slot holding the identifier
// is emptied.
void RunOutWindowTimers() {
    int64_t now = platform::NowMicros();
    for (TimerSlot& slot : g_slots) {
        if (slot.id == 0 || now < slot.due) continue;
        int id = slot.id;
        for (TimerSlot& other : g_slots)
            if (other.id == id) other.id = 0;
    }
}

}  // namespace

void UltSetTimerMode(int mode) {
    g_mode = mode == ULT_TIMER_WINDOW || mode == ULT_TIMER_COUNTER ? mode : ULT_TIMER_UNSET;
}

int UltGetTimerMode() {
    return g_mode;
}

void UltTimerInit() {
    for (TimerSlot& slot : g_slots)
        slot = TimerSlot{};
}

void UltTimerStopFirst() {
    for (TimerSlot& slot : g_slots)
        if (slot.id != 0) {
            slot.id = 0;
            return;
        }
}

void LfSetTimer(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    int32_t timer, millis;
    if (!UltArgGetInt(0, &timer) || !UltArgGetInt(1, &millis)) return UltReportRuntimeError(ULT_ERR_OPERAND);
    TimerSlot* slot = SlotOf(timer);
    if (!slot) return;
    int64_t now = platform::NowMicros();
    if (CounterMode()) {
        slot->start = now;
        slot->duration = int64_t(millis) * 1000;
        return;
    }
    slot->id = g_next_id++;
    if (g_next_id <= 0) g_next_id = 1;
    slot->due = now + (millis > 0 ? int64_t(millis) * 1000 : 0);
}

void LfTestTimer(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    int32_t timer;
    if (!UltArgGetInt(0, &timer) || !UltArg(1)) return UltReportRuntimeError(ULT_ERR_OPERAND);
    const TimerSlot* slot = SlotOf(timer);
    if (!slot) return;
    int expired;
    if (CounterMode())
        expired = slot->duration == 0 || platform::NowMicros() - slot->start >= slot->duration;
    else
        expired = slot->id == 0;
    UltArgSetInt(1, expired);
}

bool UltPeekMessages() {
    RunOutWindowTimers();
    return g_cancel.load();
}

bool UltDispatchMessages() {
    RunOutWindowTimers();
    return UltTakeCancel();
}

void UltRequestCancel() {
    g_cancel.store(true);
}

void UltClearCancel() {
    g_cancel.store(false);
}

bool UltTakeCancel() {
    return g_cancel.exchange(false);
}

void LfCDHDelay(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin) || g_delaying) return;
    int32_t millis;
    if (!UltArgGetInt(0, &millis)) return UltReportRuntimeError(ULT_ERR_OPERAND);
    if (millis <= 0) return;
    g_delaying = true;
    const int64_t start = platform::NowMicros(), wait = int64_t(millis) * 1000;
    while (!UltPeekMessages()) {
        int64_t elapsed = platform::NowMicros() - start;
        if (elapsed >= wait) break;
        platform::SleepMillis(wait - elapsed <= 10000 ? 1 : 10);
    }
    g_delaying = false;
}
