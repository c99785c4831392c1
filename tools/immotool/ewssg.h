// immotool's ECU parameter file and telegram layer: the interface parameters and
// the number of send attempts come from a small text file (codesrv passes
// "ews.sg"); telegrams go to the immobiliser through the coding library's raw
// telegram layer (coding/base/codsgkomm.h), and an answer is waited for with
// repeats and busy handling.
//
// Parameter file (found through the coding file layer: write directory first,
// then the read directories). Lines end with CR LF (LF alone and Ctrl-Z end a
// line too; bytes after the last line end are no line) and hold fewer than 255
// characters; lines starting with ';' are comments. In order:
//   "P" line: 'P', one further character, then 13 numbers separated by blanks:
//             Konzept ReizAdr LpbFlag BdRateF ErhZeit BlkPsZt IdlZeit Weck_Zt
//             SndPsZ BreakZt TmOutZt SyTmOZt BlTmOZt (16-bit each);
//   "W" line: 'W', one further character, then the send attempts (1 to 65535);
//   "X" line: starts with 'X' (end marker).
//
// Telegram: byte 0 the address 0x44, byte 1 the length counting a check byte
// that the interface appends, byte 2 the service, then the data. Answer: byte 0
// the address, byte 1 its length, byte 2 the status (0xA0 accepted, 0xA1 busy),
// then the data and a check byte. Process-wide state, one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The 13 values of the "P" line in file order.
enum EwsSgValue {
    EWS_KONZEPT = 0,
    EWS_REIZADR,
    EWS_LPBFLAG,
    EWS_BDRATEF,
    EWS_ERHZEIT,
    EWS_BLKPSZT,
    EWS_IDLZEIT,
    EWS_WECK_ZT,
    EWS_SNDPSZ,
    EWS_BREAKZT,
    EWS_TMOUTZT,
    EWS_SYTMOZT,
    EWS_BLTMOZT,
    EWS_SG_VALUES,
};

struct EwsSgParam {
    uint16_t value[EWS_SG_VALUES] = {};
    uint16_t attempts = 0;
};

constexpr uint8_t kEwsAddress = 0x44;
constexpr uint8_t kEwsAccepted = 0xA0;
constexpr uint8_t kEwsBusy = 0xA1;
// A status poll ends after this long without an answer or error bit.
constexpr int kEwsPollMillis = 5000;
constexpr int kEwsPollPauseMillis = 5;
// With Konzept 6, at most this many busy answers in a row are repeated without
// using an attempt; each further one uses one.
constexpr int kEwsFreeBusyAnswers = 10;

// The telegram's bytes as sent (without the check byte).
using EwsTelegram = std::vector<uint8_t>;

struct EwsAnswer {
    uint8_t bytes[1024] = {};  // bytes beyond count are 0
    uint16_t count = 0;
    // The status byte, or 0 when the answer is too short to have one.
    uint8_t status() const { return count > 2 ? bytes[2] : 0; }
    // True when the answer's data reach up to (not including) byte `end`: the
    // answer holds those bytes and its check byte after them.
    bool Holds(size_t end) const { return count > end; }
};

// Reads the parameter file. 0; -6 (recorded as M2 P1 L1) when it is missing;
// -2 when a line is missing or malformed (recorded as M2 P1 L2..L7: L2/L3 the
// "P" line missing/malformed, L4/L5 the "W" line, L6/L7 the "X" line, L8 a
// read of the file that failed), the values read so far kept and the others 0. The caller must not open the
// interface after -2: no telegram goes out with half-read parameters.
int readSgParamDatei(const char* name);
const EwsSgParam& ewsSgParam();

// Opens the diagnostic interface (on TRELLIB_MORVANE_INTERFACE_NAME when set,
// else the default one; a failure shows as failing telegrams) and sets the
// telegram parameters. Returns 0.
int openInterface();

// Sends the telegram once: byte 0 becomes 0x44 and length - 1 bytes (at most
// the bytes given) go out.
void sendeTelegramm(EwsTelegram& telegram);

// Waits for the answer to the telegram just sent, sending it again while
// attempts remain. 0 when an answer came (the caller judges its status byte);
// otherwise, after the last attempt, -4 when the last status was a time-out,
// -3 a transmission error, -20 anything else (no answer, or busy answers).
int warteAntwort(EwsTelegram& telegram, EwsAnswer* answer);
