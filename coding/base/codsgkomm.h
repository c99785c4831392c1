// The ECU telegram layer (trace module "CodSGKomm"): raw telegrams to ECUs over
// the jobs of the runtime's interface description "TMODE", and the start and end
// of the ECU-communication library.
//
// Every step is a "TMODE" job run through the binding (coapieba.h) and waited
// for. A waiting step polls the runtime with a short pause between polls and
// gives up after kSwsJobTimeoutSeconds of the process clock: the job is then
// broken off and counts as failed. Results show in a status word of event bits
// that the caller polls (sws_status_lesen) and in the telegram state (0 repeated
// sending, 1 single telegram sent, 2 idle, 3 error). Nothing is reported to the
// error manager. Process-wide state, single-threaded use.
#pragma once

#include <cstdint>

// Status word bits.
enum SwsStatus : uint16_t {
    SWS_ANSWER = 0x0002,    // the running job ended ready: an answer is available
    SWS_IF_ERROR = 0x0004,  // runtime error 19, a failed interface setting, sending in the error state
    SWS_TIMER0 = 0x0008,
    SWS_JOB_ERROR = 0x0010,  // a job ended with break or error, or an answer could not be read
    SWS_TIMER1 = 0x0100,
    SWS_TIMER2 = 0x0200,
    SWS_TIMER3 = 0x0400,
    SWS_TIMER4 = 0x0800,
    SWS_ERROR_26 = 0x2000,     // with SWS_JOB_ERROR: runtime error 26
    SWS_ERROR_17_25 = 0x4000,  // with SWS_JOB_ERROR: runtime errors 17 and 25
};

// Telegram states.
enum SwsState : uint8_t { SWS_REPEATING = 0, SWS_SINGLE = 1, SWS_IDLE = 2, SWS_FAILED = 3 };

// Upper bound of one wait for a "TMODE" job, and the pause between two polls.
constexpr int kSwsJobTimeoutSeconds = 60;
constexpr int kSwsPollPauseMillis = 5;

// --- Library start and end ----------------------------------------------------

// Sets the trace switch when "treltrace.trc" exists in the working directory,
// sets up the file table (rdi_dateien_init), clears the status word, stops the
// timers and copies the interface-specific ECU descriptions
// (CopyClsSpecEcuFiles, whose result it returns).
int codLibInit();
// hoi_init, then closes every file still open in the file table.
void codLibExit();
// The library's trace line; this system writes no trace.
void codTrace(const char* module, const char* function, const char* text);
int codTraceSwitch();

// --- Interface ----------------------------------------------------------------

// Loads the runtime library by name (calling its "_enableServer@4" export with 0
// when it has one, apiEnableServer), starts the runtime and resets the interface parameters.
// Failures set SWS_JOB_ERROR. Ends idle with the parameters marked changed.
void dii_init();
void dii_init_ext(const char* iface);
// Starts the runtime again; its result.
int dii_reinit();
// Sets the runtime's "EcuPath". Non-zero when taken; otherwise *error_text (when
// given) is the runtime's error text, or null when it has none.
int dii_set_conf(const char* ecu_path, const char** error_text);
// Resets the interface parameters and ends the runtime. Returns 0.
int hoi_init();
// Ends the runtime. Returns 0.
int dii_end();

// --- Telegrams ----------------------------------------------------------------

// Sets the interface parameters (p1..p3 8-bit, p4..p16 16-bit) as the ten-word
// block of "SETZE_SG_PARAMETER_ALLG". Returns the job's final state; an error
// state fails the layer (SWS_FAILED, SWS_IF_ERROR).
int sws_sepa(uint8_t p1, uint8_t p2, uint8_t p3, uint16_t p4, uint16_t p5, uint16_t p6, uint16_t p7,
             uint16_t p8, uint16_t p9, uint16_t p10, uint16_t p11, uint16_t p12, uint16_t p13, uint16_t p14,
             uint16_t p15, uint16_t p16);
// Sends `length` bytes of `telegram`: once with the answer kept (mode not 0) or
// repeatedly (mode 0). The two answer values go to "SETZE_ANTWORTLAENGE" when
// they changed or after sws_sepa. With protocol 2 the length is the telegram's
// first byte, but never more than `length`.
void sws_aush(uint8_t mode, uint16_t length, uint16_t answer1, uint16_t answer2, const uint8_t* telegram);
// Stops repeated sending.
void sws_aust();
// Copies the answer into `buffer` (at most `size` bytes) and returns the count;
// 0 and SWS_JOB_ERROR when there is no answer.
uint16_t sws_erle(uint8_t* buffer, uint16_t size);
// As sws_erle for the ECU's key bytes.
uint16_t sws_kele(uint8_t* buffer, uint16_t size);

// Programming voltage on (the value last set) and off; dac_set takes the value
// in the runtime's units (value * 128 / 1.2); dac_reset switches off and zeroes it.
void dac_on();
void dac_off();
void dac_set(uint8_t value);
void dac_reset();

// --- Status -------------------------------------------------------------------

// Sets bits. A request holding any of the answer and error bits (0x0002,
// 0x0004, 0x0010) first clears those three and is then set only while the layer
// is not idle; other requests are simply set.
void sws_status_setzen(uint16_t bits);
void sws_status_loeschen(uint16_t bits);
// Expired timers' bits, then the runtime's job state (TesteAPIState); the word.
uint16_t sws_status_lesen();
uint16_t sws_status_testen(uint16_t mask);
// Turns the runtime's state into status bits; returns the bits it set.
uint16_t TesteAPIState();
uint8_t sws_zustand();
// Waits for the running job's end and returns the runtime's state; a state
// other than ready fails the layer (SWS_FAILED).
int sws_warte_jobende(const char* function);
// Clears the status word.
void sws_status_init();
