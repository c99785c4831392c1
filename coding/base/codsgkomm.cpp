// ECU telegram layer over the "TMODE" jobs of the diagnostic runtime (see codsgkomm.h).
#include "coding/base/codsgkomm.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "coding/base/clsutils.h"
#include "coding/base/coapieba.h"
#include "coding/base/codtimer.h"
#include "coding/base/direkt.h"
#include "runtime/api.h"

namespace {

const char kModule[] = "CodSGKomm";
const char kTmode[] = "TMODE";
// The outcomes of a job, of which the newest replaces the others: sws_status_setzen clears all
// three before it sets one.
const uint16_t kAnswerAndErrors = SWS_ANSWER | SWS_IF_ERROR | SWS_JOB_ERROR;
const size_t kAnswerMax = 1024;

struct Layer {
    uint8_t state = SWS_IDLE;
    // Makes the next sws_aush send the answer lengths even if they equal the cached ones. It
    // starts at 1 because the runtime has not been given the defaults below.
    int params_changed = 1;
    uint16_t answer_lengths[2] = {4096, 4096};
    // p1 of the last sws_sepa; the value 2 makes sws_aush take the length from the telegram
    // itself.
    uint16_t protocol = 0;
    uint8_t block[20] = {};
    // Kept by dac_set and sent by dac_on. dac_off sends 0 without touching it, so the same voltage
    // can be switched on again.
    int32_t voltage = 0;
    uint16_t status = 0;
    int trace = 0;
};

Layer g_layer;

void TraceRuntimeError(const char* function) {
    const char* text = coapiMorvaneApiErrorText();
    codTrace(kModule, function, text ? text : "");
}

// Only starts the job; the caller must wait for its end before using results or starting another.
void Run(const char* job, const uint8_t* params, int count, const char* filter) {
    coapiMorvaneApiJobData(kTmode, job, params, count, filter);
}

// Drops the job's final state; a failure remains visible only as SWS_FAILED in the layer.
void RunAndWait(const char* job, const uint8_t* params, int count, const char* function) {
    Run(job, params, count, "");
    sws_warte_jobende(function);
}

// Low byte first: 0x1234 is stored as 34 12.
void PutWord(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void SendVoltage(int32_t value) {
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    RunAndWait("SETZE_PROGRAMMIERSPANNUNG", bytes, 4, "dac_on");
}

// Reads a binary result of set 1 into the caller's buffer (at most `size`
// bytes, *count of them); false and the job error bit when it cannot be read.
bool ReadAnswer(const char* result, uint8_t* buffer, uint16_t size, uint16_t* count, const char* function) {
    unsigned char answer[kAnswerMax];
    unsigned short length = 0;
    *count = 0;
    if (!coapiMorvaneApiResultBinary(answer, &length, result, 1)) {
        sws_status_setzen(SWS_JOB_ERROR);
        TraceRuntimeError(function);
        return false;
    }
    // A runtime never answers more than its 1024-byte buffer; should one claim
    // more, only the buffer is copied.
    *count = std::min<uint16_t>(size, std::min<uint16_t>(length, uint16_t(kAnswerMax)));
    // With a null buffer nothing is copied, but the count is still returned.
    if (buffer && *count) memcpy(buffer, answer, *count);
    return true;
}

void InitWith(bool started, const char* function) {
    if (started) {
        RunAndWait("SETZE_SG_PARAM_ZURUECK", nullptr, 0, function);
    } else {
        sws_status_setzen(SWS_JOB_ERROR);
        g_layer.state = SWS_FAILED;
        TraceRuntimeError(function);
        // A runtime that started but could not take its local configuration
        // (morvane.ini unreadable, its ECU path refused) is ended: its
        // telegrams would go through other ECU descriptions than configured.
        // They now fail, as for a runtime that did not start.
        if (coapiMorvaneApiInitFailedByConfig()) coapiMorvaneApiEnd();
    }
    // Reached on both paths, so a SWS_FAILED left by the start or the reset job does not last. The
    // changed mark makes the next telegram send its answer lengths again.
    g_layer.state = SWS_IDLE;
    g_layer.params_changed = 1;
}

bool LibraryLoads() {
    if (apiEnableServer(0) == 0) return true;
    sws_status_setzen(SWS_JOB_ERROR);
    g_layer.state = SWS_IDLE;
    g_layer.params_changed = 1;
    codTrace(kModule, "dii_init", "API32.DLL konnte nicht geladen werden!\n");
    return false;
}

}  // namespace

int codLibInit() {
    g_layer.trace = access("treltrace.trc", F_OK) == 0;
    rdi_dateien_init();
    sws_status_init();
    sws_timer_init();
    return CopyClsSpecEcuFiles();
}

void codLibExit() {
    hoi_init();
    rdi_end();
}

void codTrace(const char*, const char*, const char*) {}

int codTraceSwitch() {
    return g_layer.trace;
}

void dii_init() {
    // The library must load before the binding starts the runtime; if it does not, LibraryLoads
    // has already set the layer's state.
    if (LibraryLoads()) InitWith(coapiMorvaneApiInit() != 0, "dii_init");
}

void dii_init_ext(const char* iface) {
    if (LibraryLoads()) InitWith(coapiMorvaneApiInitExt(iface, "", "", "") != 0, "dii_init_ext");
}

int dii_reinit() {
    // Unlike dii_init, this runs no reset job, leaves params_changed as it is, and does not end a
    // runtime whose local configuration was refused.
    int result = coapiMorvaneApiInit();
    if (!result) {
        sws_status_setzen(SWS_JOB_ERROR);
        TraceRuntimeError("dii_reinit");
    }
    g_layer.state = SWS_IDLE;
    return result;
}

int dii_set_conf(const char* ecu_path, const char** error_text) {
    int taken = coapiMorvaneApiSetConfig("EcuPath", ecu_path ? ecu_path : "");
    if (!taken) {
        TraceRuntimeError("dii_set_conf");
        // Written only on refusal; on success the caller's pointer keeps its old value.
        if (error_text) *error_text = coapiMorvaneApiErrorText();
    }
    return taken;
}

int hoi_init() {
    // The reset is a runtime job, so it has to come before the end.
    RunAndWait("SETZE_SG_PARAM_ZURUECK", nullptr, 0, "hoi_init");
    coapiMorvaneApiEnd();
    g_layer.state = SWS_IDLE;
    g_layer.params_changed = 1;
    return 0;
}

int dii_end() {
    coapiMorvaneApiEnd();
    g_layer.state = SWS_IDLE;
    return 0;
}

int sws_sepa(uint8_t p1, uint8_t p2, uint8_t p3, uint16_t p4, uint16_t p5, uint16_t p6, uint16_t p7, uint16_t,
             uint16_t, uint16_t p10, uint16_t p11, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) {
    // Repeated sending must stop before the parameters beneath it change.
    if (g_layer.state == SWS_REPEATING) RunAndWait("STOPPE_WIEDERH_ANFORDERUNG", nullptr, 0, "sws_sepa");
    g_layer.state = SWS_IDLE;
    g_layer.protocol = p1;
    // p8, p9 and p12 to p16 are not used. With p1 = 1, p3 = 1 and p5 = 0, word 3 is p10, word 6 is
    // 1 in place of 0, word 8 is 0 and word 9 is 3. With p1 = 2, word 6 is p6 and p5 is ignored.
    const uint16_t words[10] = {
        p1,
        p4,
        p2,
        uint16_t(p1 == 1 ? p10 : 0),
        p7,
        p11,
        uint16_t(p1 == 2 ? p6 : (p5 == 0 ? 1 : p5)),
        20,
        uint16_t(p1 == 6 ? p7 : 0),
        uint16_t(p3 == 1 ? 3 : 0),
    };
    for (int i = 0; i < 10; ++i)
        PutWord(g_layer.block + 2 * i, words[i]);
    Run("SETZE_SG_PARAMETER_ALLG", g_layer.block, sizeof g_layer.block, "");
    sws_status_loeschen(kAnswerAndErrors);
    // Waits directly because sws_warte_jobende would fail the layer on any state but ready. Here
    // only API_ERROR does; a break shows just in the return value.
    int state = coapiMorvaneApiWaitJob(kSwsJobTimeoutSeconds, kSwsPollPauseMillis);
    if (state == API_ERROR) {
        // Must come before the status bit is set, since sws_status_setzen drops error bits while
        // the layer is idle.
        g_layer.state = SWS_FAILED;
        TraceRuntimeError("sws_sepa");
        sws_status_setzen(SWS_IF_ERROR);
    }
    g_layer.params_changed = 1;
    return state;
}

void sws_aush(uint8_t mode, uint16_t length, uint16_t answer1, uint16_t answer2, const uint8_t* telegram) {
    // A failed layer sends nothing until a call such as sws_sepa or sws_aust makes it idle again.
    if (g_layer.state == SWS_FAILED) return sws_status_setzen(SWS_IF_ERROR);
    if (g_layer.state == SWS_REPEATING) RunAndWait("STOPPE_WIEDERH_ANFORDERUNG", nullptr, 0, "sws_aush");
    if (g_layer.params_changed || answer1 != g_layer.answer_lengths[0] ||
        answer2 != g_layer.answer_lengths[1]) {
        uint8_t lengths[4];
        PutWord(lengths, answer1);
        PutWord(lengths + 2, answer2);
        RunAndWait("SETZE_ANTWORTLAENGE", lengths, 4, "sws_aush");
        g_layer.params_changed = 0;
        g_layer.answer_lengths[0] = answer1;
        g_layer.answer_lengths[1] = answer2;
    }
    // Has to precede the protocol check, which reads telegram[0] whenever the length is above 0.
    if (telegram == nullptr) length = 0;
    // The telegram's own length byte may not reach beyond the bytes passed.
    if (g_layer.protocol == 2 && length > 0) length = std::min<uint16_t>(telegram[0], length);
    if (mode != 0) {
        Run("SENDE_TELEGRAMM", telegram, length, "SG_ANTWORT");
    } else {
        // No result is requested here; sws_erle fetches answers to repeated sending with a job of
        // its own.
        Run("SENDE_TELEGR_WIEDERHOLT", telegram, length, "");
    }
    sws_warte_jobende("sws_aush");
    // Replaces a SWS_FAILED from the wait. The layer must not be idle here, or TesteAPIState would
    // skip the runtime and the answer or error would never reach the status word.
    g_layer.state = mode != 0 ? SWS_SINGLE : SWS_REPEATING;
}

void sws_aust() {
    if (g_layer.state == SWS_REPEATING) RunAndWait("STOPPE_WIEDERH_ANFORDERUNG", nullptr, 0, "sws_aust");
    // Also leaves the failed state, and stops the polling for a single telegram's answer.
    g_layer.state = SWS_IDLE;
}

uint16_t sws_erle(uint8_t* buffer, uint16_t size) {
    // After a single telegram the answer already belongs to the job that sent it, so no fetch is
    // needed.
    if (g_layer.state == SWS_REPEATING) {
        Run("HOLE_ANTWORT_TELEGR", nullptr, 0, "SG_ANTWORT");
        sws_warte_jobende("sws_erle");
    }
    uint16_t count = 0;
    // Clearing the bit after a successful read lets the next poll signal a new answer.
    if (ReadAnswer("SG_ANTWORT", buffer, size, &count, "sws_erle")) sws_status_loeschen(SWS_ANSWER);
    return count;
}

uint16_t sws_kele(uint8_t* buffer, uint16_t size) {
    Run("HOLE_KEYBYTES", nullptr, 0, "KEYBYTES");
    sws_warte_jobende("sws_kele");
    uint16_t count = 0;
    // Unlike sws_erle, a successful read leaves SWS_ANSWER as it was.
    ReadAnswer("KEYBYTES", buffer, size, &count, "sws_kele");
    return count;
}

void dac_on() {
    SendVoltage(g_layer.voltage);
}

void dac_off() {
    SendVoltage(0);
}

void dac_set(uint8_t value) {
    // The fraction is cut off: 100 gives 12800 / 1.2 = 10666.
    g_layer.voltage = int32_t(value * 128 / 1.2);
}

void dac_reset() {
    dac_off();
    dac_set(0);
}

void sws_status_setzen(uint16_t bits) {
    // Only those three bits are replaced. SWS_ERROR_26 and SWS_ERROR_17_25 stay until cleared
    // explicitly, so a later answer can stand beside an old one of them.
    if (bits & kAnswerAndErrors) {
        // An answer or error replaces the previous one; while idle no job runs,
        // so the request (with whatever bits come with it) is dropped.
        g_layer.status &= uint16_t(~kAnswerAndErrors);
        if (g_layer.state != SWS_IDLE) g_layer.status |= bits;
    } else {
        g_layer.status |= bits;
    }
}

void sws_status_loeschen(uint16_t bits) {
    g_layer.status &= uint16_t(~bits);
}

uint16_t sws_status_lesen() {
    // The bits are not evenly spaced (0x0008, then 0x0100 onwards), so a table is used instead of
    // a shift.
    static const uint16_t kTimerBits[5] = {SWS_TIMER0, SWS_TIMER1, SWS_TIMER2, SWS_TIMER3, SWS_TIMER4};
    for (uint8_t t = 0; t < 5; ++t) {
        if (sws_timer_lesen(t)) g_layer.status |= kTimerBits[t];
    }
    TesteAPIState();
    return g_layer.status;
}

uint16_t sws_status_testen(uint16_t mask) {
    // Not a pure read: it polls timers and runtime, and can thereby turn the layer idle.
    return sws_status_lesen() & mask;
}

uint16_t TesteAPIState() {
    // Without this, a job already reported would be reported again on each poll.
    if (g_layer.state == SWS_IDLE) return 0;
    switch (coapiMorvaneApiState()) {
        case API_READY:
            sws_status_setzen(SWS_ANSWER);
            // Only after the bit is set, because an idle layer drops it. Repeated sending keeps
            // its state, as more answers follow.
            if (g_layer.state == SWS_SINGLE) g_layer.state = SWS_IDLE;
            return SWS_ANSWER;
        case API_BREAK:
        case API_ERROR: {
            TraceRuntimeError("TesteAPIState");
            uint16_t bits;
            switch (coapiMorvaneApiErrorCode()) {
                case 17:
                case 25:
                    bits = SWS_ERROR_17_25 | SWS_JOB_ERROR;
                    break;
                case 19:
                    // Error 19 sets this bit alone, without SWS_JOB_ERROR, so callers must test
                    // for both.
                    bits = SWS_IF_ERROR;
                    break;
                case 26:
                    bits = SWS_ERROR_26 | SWS_JOB_ERROR;
                    break;
                default:
                    bits = SWS_JOB_ERROR;
            }
            sws_status_setzen(bits);
            // Applies to a failed layer too: once the error has been polled, sws_aush accepts
            // telegrams again.
            g_layer.state = SWS_IDLE;
            return bits;
        }
        default:
            return 0;
    }
}

uint8_t sws_zustand() {
    return g_layer.state;
}

int sws_warte_jobende(const char* function) {
    int state = coapiMorvaneApiWaitJob(kSwsJobTimeoutSeconds, kSwsPollPauseMillis);
    if (state != API_READY) {
        TraceRuntimeError(function);
        // Sets no status bits; those follow when the caller next polls and TesteAPIState reads the
        // same runtime state.
        g_layer.state = SWS_FAILED;
    }
    return state;
}

void sws_status_init() {
    g_layer.status = 0;
}
