// progrun's telegram layer: sets the interface parameters of an ECU record,
// sends one telegram with a bounded number of attempts, reads the answer,
// treats the ECU's busy answers (send again, or wait the time the ECU asks
// for), waits a given time, and writes every telegram and answer into the
// trace file "PROGRUN.TRC" when that file exists.
//
// It sits on the coding library's ECU-communication functions (codsgkomm.h,
// codtimer.h). The wait for an answer polls the status word with a pause
// between reads through the platform clock and ends after a bound: a send whose
// end the runtime never reports counts as not answered. A timed wait sleeps until
// timer 1 has run its whole interval.
//
// A telegram header is 6 bytes, three 16-bit little-endian words: telegram
// length (at most 300), answer mode, third word. The answer mode gives the
// position p = 1 - mode of the answer's status byte, which must lie in 1..253.
//
// Module-level state, single-threaded use.
#pragma once

#include <cstdint>

// Longest telegram; bounds of the status polls.
constexpr int kVmMaxTelegram = 300;
constexpr int kVmSendPollSeconds = 60;
constexpr int kVmPollPauseMillis = 5;

// Stores the ECU record's parameters and hands them to sws_sepa (protocol 4
// is handled as 2 for the busy byte). Always 0.
int vm_set_ecu_params(uint8_t protocol, uint8_t address, uint8_t third, uint8_t fourth, uint8_t fifth,
                      uint16_t word1, uint16_t word2);

// One exchange: sends the telegram (header[0..5], then `telegram`, which must
// hold the header's length in bytes), reads the answer into `answer` (256
// bytes, zero after the answer's end) and treats busy answers. -1 when the
// length is above 300 or the answer mode's status position lies outside 1..253
// (nothing sent); 0 no answer, an answer that ends before its status byte (or a
// busy answer before the time it asks for), a negative answer, ten busy answers
// or a busy answer of another kind; 1 answer.
int vm_exchange(const uint8_t header[6], const uint8_t* telegram, uint8_t answer[256]);

// The length of the answer the last vm_exchange read (0 when none came): the
// bytes of the receive buffer an instruction may take as the ECU's.
int vm_answer_count();

// Sends the telegram up to the repeat count times until the runtime reports
// an answer; traces every attempt. Returns the last status word read (0 when
// nothing was sent); vm_received() tells whether an answer arrived.
uint16_t vm_send_telegram(uint16_t length, uint16_t mode, uint16_t third, const uint8_t* telegram);
int vm_received();

// Waits at least `millis` milliseconds (0 to 65535): timer 1 runs for
// millis / 200 + 2 units of 200 ms, which it counts in whole seconds rounded
// up, re-armed for times beyond its 255 units. Returns 1.
int vm_wait(uint16_t millis);

// The number of send attempts per telegram (0 at start).
void vm_set_repeat(uint8_t count);
uint8_t vm_repeat();

// The byte that marks a busy answer: 0xA1 for protocols 5 and 6, else 0x0B.
uint8_t vm_busy_byte(uint8_t protocol);

// Trace. vm_trace_open opens "PROGRUN.TRC" through the file table and appends;
// without the file every trace call does nothing. vm_trace_line writes a text
// and CR LF; vm_trace_bytes the prefix, each byte as "%02X ", CR LF.
void vm_trace_open();
void vm_trace_line(const char* text);
void vm_trace_bytes(const char* prefix, int count, const uint8_t* bytes);
void vm_trace_close();
