// The dialogue with the telematics unit's shell over the one serial port of the
// device state (daskstate.h), and the progress file its client reads while a
// command runs.
//
// A dialogue step writes a command and waits for a reply pattern. A pattern is
// a byte sequence; a 0x00 byte in it is a status slot that takes any one
// received byte and remembers whether that byte was 0x00. A pattern ends at its
// last byte or at a 0xFF byte, whichever comes first. Matching works on single
// bytes read with the port's 10 ms read time-out: a byte that breaks a partial
// match restarts the pattern and is not compared again, so "TCU-Diag>" is found
// in "xTCU-Diag>" but not in "TTCU-Diag>".
//
// Every wait is measured in milliseconds on the monotonic clock of
// platform/clock.h, so tests run the dialogue in virtual time.
//
// Progress lines look like "12,10:31:05,3,I,1,progress:number:40" and end with
// CR LF (the client reads the file as a Windows text file); each is written
// whole and flushed.
//
// Not thread-safe: one command at a time works on the device state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The unit's vehicle series code (a letter and two digits), written in front of
// some shell commands in upper or in lower case.
inline constexpr char kUnitSeriesUpper[] = "E65";
inline constexpr char kUnitSeriesLower[] = "e65";

// How a series code goes in front of a catalogue command.
enum ShellSeries { kSeriesNone, kSeriesUpper, kSeriesLower };

// The commands of the unit's shell, its phone module and its download mode.
enum ShellCmd {
    kCmdPrompt,            // which prompt is active
    kCmdSwitchToDiag,      // bug prompt -> diagnostic prompt
    kCmdModeMenu,          // the shell's mode menu
    kCmdPmtMode,           // switch to PMT mode
    kCmdDiagMode,          // switch to diagnostic mode
    kCmdPowerDown,         // diagnostic power-down
    kCmdKalOff,            // switch the unit off from the diagnostic prompt
    kCmdVersion,           // bug-application version ("=", then kReplyVersionEnd)
    kCmdSerialNumber,      // serial number (normal shell)
    kCmdVin,               // VIN (normal shell)
    kCmdBluetoothMaster,   // set the Bluetooth master bit
    kCmdEcallMaster,       // set the emergency-call master bit
    kCmdMemoryDump,        // "md " + cell address + CR; reply: the address and two blanks
    kCmdNvmWrite,          // "nvm2 write" + arguments; replies kReplyNvm*
    kCmdPhoneOn,           // phone module on
    kCmdNadReflash,        // through mode to the phone module
    kCmdPhoneUsphOn,       // phone on
    kCmdPhoneUsphOnNow,    // phone on at once
    kCmdPhoneTestMode,     // phone test mode
    kCmdPhoneTestMode1,    // phone test mode 1 (reply kReplyUplic after an EFS recovery)
    kCmdPhoneShutdown,     // shut the phone module down
    kCmdPhoneSerial,       // the phone module's serial number
    kCmdPhoneQuiet,        // stop unsolicited phone messages
    kCmdPhoneBootVersion,  // the phone module's bootloader version
    kCmdDownloadEnter,     // enter the download mode
    kCmdDownloadErase,     // binary erase command (arguments follow)
    kCmdDownloadProgram,   // binary program command (a record follows)
    kCmdDownloadVerify,    // verify the programmed image
    kCmdDownloadExit,      // leave the download mode
    kCmdDownloadPrompt,    // nothing written: the prompt after a reset
    kCmdBootCrc,           // check the bootloader (reply: the bootloader image's CRC)
    kCmdBootFill,          // fill the load area
    kCmdBootLoad,          // start loading S-record text
    kCmdBootProgram,       // program the bootloader from the load area
    kCmdBootConfirm,       // confirm programming
    kShellCmdCount
};

// A catalogue row: what is written and the reply waited for (empty: the caller
// supplies it, or nothing is waited for).
struct ShellCommand {
    ShellCmd cmd;
    ShellSeries series;
    std::string_view text;
    std::string_view reply;
};

// Replies waited for besides the catalogue rows' own.
inline constexpr std::string_view kReplyBugPrompt = "TCU-Bug>";
inline constexpr std::string_view kReplyDiagPrompt = "TCU-Diag>";
inline constexpr std::string_view kReplyDiagMode = "DIAG";
inline constexpr std::string_view kReplyNormalMode = "NORMAL";
inline constexpr std::string_view kReplyLineEnd = "\r";
inline constexpr std::string_view kReplyVersionEnd = "/";
inline constexpr std::string_view kReplyMotDebug = "MOT_DEBUG !\n\r";
inline constexpr std::string_view kReplyUplic = "uplic";
inline constexpr std::string_view kReplyNvmInit = "Complete Ram Initlized!";
inline constexpr std::string_view kReplyNvmLoad = "Complete Load to RAM";
inline constexpr std::string_view kReplyNvmStore = "Complete Load from RAM to ROM";

// The catalogue, indexed by ShellCmd. The first row's reply may also be kReplyDiagPrompt.
inline constexpr ShellCommand kShellCatalogue[] = {
    {.cmd = kCmdPrompt, .series = kSeriesNone, .text = "\r\r", .reply = kReplyBugPrompt},
    {.cmd = kCmdSwitchToDiag, .series = kSeriesNone, .text = "sd\r", .reply = kReplyDiagPrompt},
    {.cmd = kCmdModeMenu, .series = kSeriesNone, .text = "Tolvin\r", .reply = kReplyNormalMode},
    {.cmd = kCmdPmtMode, .series = kSeriesNone, .text = "\\normal\r\\pmt\r", .reply = "PMT"},
    {.cmd = kCmdDiagMode, .series = kSeriesNone, .text = "\\normal\r\\diag\r", .reply = kReplyDiagMode},
    {.cmd = kCmdPowerDown, .series = kSeriesNone, .text = "f14 0\r", .reply = "Doing a diagnostic powerdown"},
    {.cmd = kCmdKalOff, .series = kSeriesUpper, .text = "KAL OFF\r", .reply = kReplyDiagPrompt},
    {.cmd = kCmdVersion, .series = kSeriesNone, .text = "VER\r", .reply = "="},
    {.cmd = kCmdSerialNumber, .series = kSeriesNone, .text = "f5\r", .reply = "System Serial Number: "},
    {.cmd = kCmdVin, .series = kSeriesNone, .text = "f35\r", .reply = "VIN number = "},
    {.cmd = kCmdBluetoothMaster,
     .series = kSeriesNone,
     .text = "f47\r",
     .reply = "Enable Bluetooth Master bit is executed"},
    {.cmd = kCmdEcallMaster,
     .series = kSeriesNone,
     .text = "f50\r",
     .reply = "Enable Ecall Master bit is executed"},
    {.cmd = kCmdMemoryDump, .series = kSeriesNone, .text = "md ", .reply = ""},
    {.cmd = kCmdNvmWrite, .series = kSeriesLower, .text = "nvm2 write ", .reply = ""},
    {.cmd = kCmdPhoneOn, .series = kSeriesLower, .text = "nadf off\r", .reply = "PHONE ON"},
    {.cmd = kCmdNadReflash, .series = kSeriesLower, .text = "nadf reflash\r", .reply = kReplyLineEnd},
    {.cmd = kCmdPhoneUsphOn, .series = kSeriesLower, .text = "usph on\r", .reply = "Phone On"},
    {.cmd = kCmdPhoneUsphOnNow, .series = kSeriesLower, .text = "usph onnow\r", .reply = "Phone On"},
    {.cmd = kCmdPhoneTestMode, .series = kSeriesLower, .text = "usph tm\r", .reply = kReplyMotDebug},
    {.cmd = kCmdPhoneTestMode1, .series = kSeriesLower, .text = "usph tm1\r", .reply = kReplyMotDebug},
    {.cmd = kCmdPhoneShutdown, .series = kSeriesNone, .text = "AT+CFUN=0\r", .reply = "SHUT"},
    {.cmd = kCmdPhoneSerial, .series = kSeriesNone, .text = "AT*EDSN?\r", .reply = "*EDSN:"},
    {.cmd = kCmdPhoneQuiet, .series = kSeriesNone, .text = "AT*EUNSOL=0\r", .reply = "OK"},
    {.cmd = kCmdPhoneBootVersion, .series = kSeriesNone, .text = "?\r", .reply = "CM-4X Bootloader "},
    {.cmd = kCmdDownloadEnter,
     .series = kSeriesNone,
     .text = "\4\4\4\4DM\r",
     .reply = std::string_view("dm\0\r", 4)},
    {.cmd = kCmdDownloadErase, .series = kSeriesNone, .text = "DE", .reply = std::string_view("de\0\r", 4)},
    {.cmd = kCmdDownloadProgram, .series = kSeriesNone, .text = "DP", .reply = std::string_view("dp\0\r", 4)},
    {.cmd = kCmdDownloadVerify,
     .series = kSeriesNone,
     .text = "DV\r",
     .reply = std::string_view("dv\0\r", 4)},
    {.cmd = kCmdDownloadExit, .series = kSeriesNone, .text = "DX\r", .reply = std::string_view("dx\0\r", 4)},
    {.cmd = kCmdDownloadPrompt, .series = kSeriesNone, .text = "", .reply = "$$:"},
    {.cmd = kCmdBootCrc, .series = kSeriesNone, .text = "crc 02800000 0280726E\r", .reply = ""},
    {.cmd = kCmdBootFill, .series = kSeriesNone, .text = "bf 80000:1C0000 FFFFFFFF\r", .reply = "TCU"},
    {.cmd = kCmdBootLoad, .series = kSeriesNone, .text = "lo 0 FD880000\r", .reply = "lo"},
    {.cmd = kCmdBootProgram,
     .series = kSeriesNone,
     .text = "pflash 80000:726F 02800000;b\r",
     .reply = "(Y/N)?"},
    {.cmd = kCmdBootConfirm, .series = kSeriesNone, .text = "y\r", .reply = "TCU"},
};

// Each row stands at its command's index.
constexpr bool ShellCatalogueInOrder() {
    if (sizeof kShellCatalogue / sizeof kShellCatalogue[0] != kShellCmdCount) return false;
    for (int i = 0; i < kShellCmdCount; i++)
        if (kShellCatalogue[i].cmd != i) return false;
    return true;
}
static_assert(ShellCatalogueInOrder());

// The command's bytes as written: the series code in its case, then the text.
std::string ShellCommandText(ShellCmd cmd);

// The reply pattern of the catalogue row (may be empty, see ShellCommand).
std::string_view ShellReply(ShellCmd cmd);

// Match modes of DetectResponse and SendCommand.
enum ShellMatch {
    kMatchUntilQuiet = 0,  // read on after a match until the line is quiet; 0 when the
                           // last match's status slot held 0x00, else -1
    kMatchFirst = 1,       // the first complete match ends the wait with 0
};

// Writes the command and waits for the reply: up to `attempts` times the
// command is written, `pause_ms` waited and DetectResponse run. An empty reply
// only writes the command. 0; -23 no command, attempts below 1 or a bad mode;
// -3 write failed; -9 no attempt got its reply.
int SendCommand(std::string_view command, std::string_view reply, int attempts, int timeout_ms, int pause_ms,
                int mode);

// SendCommand of a catalogue command, matching the first occurrence of the reply.
int SendShellCommand(ShellCmd cmd, std::string_view reply, int attempts, int timeout_ms, int pause_ms);

// Waits up to timeout_ms for the reply pattern (see the file comment). 0
// matched; -1 matched in kMatchUntilQuiet with a non-zero status byte; -13 no
// byte arrived in the whole wait; -2 time-out after a read failure (the wait
// pauses one read time-out after each); -4 time-out, also when the unit never
// goes quiet: then the wait ends 60 s past its time-out at the latest; -23 an
// empty pattern, a negative time-out or a bad mode.
int DetectResponse(std::string_view reply, int timeout_ms, int mode);

// Brings the unit to its diagnostic prompt: CR CR for "TCU-Bug>" and then "sd"
// for "TCU-Diag>" (5 attempts), or, when the bug prompt did not answer and the
// write did not fail, CR CR for "TCU-Diag>". 0 or the last step's code.
int ReachDiagPrompt();

// Reads and discards what the unit has sent until the line is quiet. 0; -2 read
// failed; -4 the unit kept sending for more than 60 s.
int EmptyBuffer();

// A parameter of a progress line.
enum ProgressKind { kProgressNumber = 0, kProgressText = 1 };
struct ProgressParam {
    std::string name;  // up to 15 characters
    int kind = kProgressNumber;
    int32_t number = 0;
    std::string text;
};

// Writes a progress line. Every call, also a rejected one, uses the next
// sequence number. 0; -16 no progress file; -7 message number above 90; -8 type
// neither 'I' nor 'P'; -24 negative parameter count, -23 parameters missing
// (nothing written for these); -25 a parameter of an unknown kind (the line is
// written up to it); -21 the line could not be written or flushed.
int LogProgress(int number, int count, const ProgressParam* params, char type, const char* text);

// The progress message's type ('I' or 'P') and text; type 0 and "" when the
// number is not a progress message.
struct ProgressMessage {
    int number;
    char type;
    const char* text;
};
ProgressMessage ProgressMessageOf(int number);

// Writes the progress message with its type and text (LogProgress's results;
// -8 for a number that is no progress message).
int LogProgressMessage(int number);

// Writes a percent line of the flash step `number`: type 'I', one "progress"
// number parameter, no text.
int LogProgressPercent(int number, int percent);

// True when the text begins as a progress line does: a sequence number, the
// time, then a message number, the type 'I' or 'P' and a parameter count, all
// comma-separated (the time text itself may hold anything but a line break).
bool IsProgressLine(std::string_view text);

// The byte of two hexadecimal digits (either case); any other character counts 0.
uint8_t HexPairToByte(char high, char low);
