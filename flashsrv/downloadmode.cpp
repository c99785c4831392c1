// Application flashing in the unit's download mode (see downloadmode.h).
#include "flashsrv/downloadmode.h"

#include <cstring>
#include <string>
#include <string_view>

#include "common/prglog.h"
#include "flashsrv/dasklog.h"
#include "flashsrv/daskstate.h"
#include "flashsrv/portutil.h"
#include "flashsrv/unitshell.h"
#include "platform/clock.h"

namespace {

const char kLogModule[] = "flashsrv/downloadmode";

constexpr int kAttempts = 3;
constexpr int kPercentEvery = 64;
constexpr int kProgramOverhead = 9;  // 'D' 'P' n address(4) checksum CR
constexpr char kBugImage[] = "rombug";

// Record number of CreateFlashCmd's messages, from 0 within the image.
int gRecordNumber = 0;

void LogState(const char* name) {
    LOG_STR(LOG_INFO, "State", name);
}

bool IsBugImage(const char* image) {
    return std::strcmp(image, kBugImage) == 0;
}

// A download-mode command with its status reply: status mode, no pause.
int SendStatusCommand(const std::vector<uint8_t>& command, ShellCmd kind, int attempts, int timeout_ms) {
    std::string_view bytes(reinterpret_cast<const char*>(command.data()), command.size());
    return SendCommand(bytes, ShellReply(kind), attempts, timeout_ms, 0, kMatchUntilQuiet);
}

// The catalogue command's bytes.
std::vector<uint8_t> CommandBytes(ShellCmd cmd) {
    std::string text = ShellCommandText(cmd);
    return std::vector<uint8_t>(text.begin(), text.end());
}

int SendCatalogue(ShellCmd cmd, std::string_view reply, int attempts, int timeout_ms, int pause_ms) {
    return SendCommand(ShellCommandText(cmd), reply, attempts, timeout_ms, pause_ms, kMatchFirst);
}

// The progress message that asks the operator to reset the unit: 10 (modes 5
// and 7) or 18 (mode 9); 0 for another mode.
int ResetRequest(int mode) {
    if (mode == 5 || mode == 7) return 10;
    if (mode == 9) return 18;
    return 0;
}

uint8_t NotOfSum(const uint8_t* bytes, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; i++)
        sum = uint8_t(sum + bytes[i]);
    return uint8_t(~sum);
}

void PutBe32(std::vector<uint8_t>* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(uint8_t(v >> shift));
}

// Builds the program command of a record of m bytes (type, count, address,
// data, checksum); -1 after logging when it has no data or a wrong checksum.
int BuildProgramCmd(const std::vector<uint8_t>& record, int number, std::vector<uint8_t>* command) {
    int m = int(record.size());
    int address_size = record[0] + 1;  // S1 2, S2 3, S3 4 bytes
    int data_bytes = m - 3 - address_size;
    if (data_bytes <= 0) {
        LOG_NUM(LOG_WARN, "Error - Line with address is empty ??? Line:", number);
        return -1;
    }
    if (NotOfSum(record.data() + 1, size_t(m - 2)) != record[size_t(m - 1)]) {
        LOG_NUM(LOG_WARN, "CRC Error in line", number);
        return -1;
    }
    uint32_t address = 0;
    for (int i = 0; i < address_size; i++)
        address = address << 8 | record[size_t(2 + i)];
    command->assign({'D', 'P', uint8_t(data_bytes)});
    PutBe32(command, address);
    command->insert(command->end(), record.begin() + 2 + address_size, record.end() - 1);
    command->push_back(NotOfSum(command->data() + 2, command->size() - 2));
    command->push_back('\r');
    return int(command->size());
}

int CreateCommand(uint32_t* remaining, std::vector<uint8_t>* command) {
    if (!remaining || !command || *remaining == 0) return 0;
    std::vector<uint8_t> record;
    int m = ReadDbRecord(&record);
    int number = gRecordNumber++;
    if (m < 3) {
        LOG_NUM(LOG_WARN, "Error - Invalid 1st byte of S19 file in Line ", number);
        return -1;
    }
    // A record reaching past the image's record bytes would run into the next
    // image: the image ends with a failure.
    if (uint32_t(m) > *remaining) {
        LOG_NUM(LOG_WARN, "Error - Record longer than the image's remaining bytes in Line ", number);
        return -1;
    }
    *remaining -= uint32_t(m);
    return BuildProgramCmd(record, number, command);
}

// An image without an erase range or without records has nothing to flash.
int CheckEntryFields(const FlashDbEntry& entry) {
    if (entry.length != 0 && entry.record_bytes != 0) return 0;
    LOG_STR(LOG_WARN, "Error - Image without length or records", entry.name);
    return -15;
}

int CheckImage(const FlashDbEntry& entry) {
    if (entry.record_bytes == 0) {
        LOG_STR(LOG_WARN, "Error - Image without records", entry.name);
        return -15;
    }
    if (SeekDbImage(gDask.flash_db, entry) != 0) return -15;
    ResetFlashRecordNumber();
    uint32_t remaining = entry.record_bytes;
    std::vector<uint8_t> command;
    for (;;) {
        int length = CreateFlashCmd(&remaining, &command);
        if (length == 0) return 0;
        if (length < 0) {
            LOG_STR(LOG_WARN, "Error - Creating Record Aborted!", entry.name);
            return -1;
        }
    }
}

int Flash(const FlashDbEntry& entry) {
    if (int rc = CheckEntryFields(entry); rc != 0) return rc;
    if (SeekDbImage(gDask.flash_db, entry) != 0) return -15;
    std::vector<uint8_t> command;
    BuildEraseCmd(&command, entry.address, entry.length);
    int rc = SendStatusCommand(command, kCmdDownloadErase, 1, 120000);
    if (rc != 0) {
        LOG_NUM(LOG_WARN, "Error - Unable to Erase", rc);
        return rc;
    }
    LOG_STR(LOG_INFO, "Erased OK", "");
    ResetFlashRecordNumber();
    uint32_t remaining = entry.record_bytes;
    uint64_t data_bytes = 0;
    for (int64_t sent = 1;; sent++) {
        int length = CreateFlashCmd(&remaining, &command);
        if (length == 0) return 0;
        if (length < 0) {
            LOG_STR(LOG_WARN, "Error - Creating Record Aborted!", "");
            return -1;
        }
        data_bytes += uint64_t(length - kProgramOverhead);
        rc = SendStatusCommand(command, kCmdDownloadProgram, 1, 5000);
        if (rc != 0) {
            LOG_NUM(LOG_WARN, "Error - Uploading Record Aborted!", rc);
            return rc;
        }
        if (sent % kPercentEvery == 0) {
            rc = LogProgressPercent(gDask.flash_message, int(data_bytes * 100 / entry.length));
            if (rc != 0) return rc;
        }
    }
}

// Switches the unit off by its keep-alive and the ignition line, and on again.
int PowerCycle() {
    int rc = SendCatalogue(kCmdKalOff, ShellReply(kCmdKalOff), 5, 5000, 0);
    if (rc != 0) return rc;
    platform::SleepMillis(1000);
    if ((rc = SetIgnitionPin(0)) != 0) return rc;
    platform::SleepMillis(2000);
    return SetIgnitionPin(1);
}

// Prepares an unforced run: diagnostic prompt, then the reset by mode.
int PrepareUnit(int mode) {
    LogState("PROGRAM_INIT_TCU");
    int rc = ReachDiagPrompt();
    if (rc != 0) {
        LOG_NUM(LOG_WARN, "Not able to switch in diag mode. Error:", rc);
        return rc;
    }
    if (mode == 5 || mode == 7) {
        LogState("PROGRAM_POWEROFF_TCU");
        return PowerCycle();
    }
    if (mode == 9) return LogProgressMessage(18);
    LOG_NUM(LOG_WARN, "iMode: Param data Error. Error:", -23);
    return -23;
}

// Step 5 of an attempt: flash, verify, leave the download mode. 0 when the
// image is flashed and verified.
int FlashVerifyExit(const FlashDbEntry& entry) {
    int rc = FlashTCU(entry);
    if (rc != 0) return rc;
    LOG_STR(LOG_INFO, "Programming Complete", "");
    int verified = SendStatusCommand(CommandBytes(kCmdDownloadVerify), kCmdDownloadVerify, 1, 5000);
    LOG_STR(verified == 0 ? LOG_INFO : LOG_WARN, verified == 0 ? "CRC Check Passed" : "CRC Check Failed", "");
    rc = SendStatusCommand(CommandBytes(kCmdDownloadExit), kCmdDownloadExit, 1, 5000);
    if (rc != 0) {
        LOG_NUM(LOG_WARN, "Unable to Exit Motorola Download Mode", rc);
        return rc;
    }
    LOG_STR(LOG_INFO, "Exit DASK mode", "");
    // An image the unit does not verify is not flashed, whatever the exit says.
    return verified;
}

// One attempt up to its flashing: "$$:", download mode, the attempt's progress
// line. 0 to flash; 1 the attempt failed before flashing; else a failed
// progress line's code.
int EnterAttempt(const char* image, int attempt) {
    int rc = DetectResponse(ShellReply(kCmdDownloadPrompt), int(gDask.operation_time_limit), kMatchFirst);
    if (rc == -13) LogProgressMessage(18);
    if (rc != 0) return 1;
    rc = SendStatusCommand(CommandBytes(kCmdDownloadEnter), kCmdDownloadEnter, 5, 5000);
    if (rc != 0) {
        LOG_NUM(LOG_WARN, "Unable to enter Motorola Download Mode", rc);
        return 1;
    }
    LOG_STR(LOG_INFO, "Prompt detected - DASK Mode", "");
    platform::SleepMillis(1000);
    gDask.flash_message = (IsBugImage(image) ? 24 : 3) + attempt - 1;
    return LogProgressMessage(gDask.flash_message);
}

// The attempts of PROGRAM_FLASH_TCU. 0 with *flashed set or not; -23 for a mode
// without a reset request.
int FlashAttempts(const char* image, int mode, const FlashDbEntry& entry, bool* flashed) {
    *flashed = false;
    for (int attempt = 1; attempt <= kAttempts && !*flashed; attempt++) {
        int rc = EnterAttempt(image, attempt);
        if (rc == 1) continue;
        if (rc != 0) return 0;  // a failed progress line ends the attempts
        if (FlashVerifyExit(entry) == 0) {
            *flashed = true;
            break;
        }
        if (attempt == kAttempts) break;
        if (!ResetRequest(mode)) return -23;
        if (LogProgressMessage(ResetRequest(mode)) != 0) return 0;
    }
    return 0;
}

// After the attempts: the failure report, or the success lines and the
// operator's reset.
int ReportAttempts(const char* image, int mode, bool flashed) {
    if (!flashed) {
        LogProgressMessage(IsBugImage(image) ? 41 : 11);
        return -20;
    }
    int rc = IsBugImage(image) ? LogProgressMessage(27) : 0;
    if (rc != 0) return rc;
    if (!ResetRequest(mode)) return -23;
    return LogProgressMessage(ResetRequest(mode));
}

// The unit restarted by the operator is back at its bug prompt.
int DetectPrompt() {
    LogState("PROGRAM_DETECT_PROMPT");
    int rc = SetDaskPin(1);
    if (rc != 0) return rc;
    rc = SendCatalogue(kCmdPrompt, kReplyBugPrompt, int(kDaskPromptWaitLimit / 5000), 5000, 200);
    if (rc != 0) {
        LOG_NUM(LOG_WARN, "DetectResponse returned:", rc);
        return rc;
    }
    rc = LogProgressMessage(1);
    if (rc != 0) LOG_NUM(LOG_WARN, "Log Progress returned", rc);
    return rc;
}

// Everything between opening and closing the database. 0 with *flashed telling
// whether the image went in, or a code that ends the operation.
int RunWithDatabase(FILE* db, const char* image, int forced, int mode, bool* flashed) {
    LogState("PROGRAM_GET_PARAMETERS");
    FlashDbEntry entry;
    int rc = GetDBParameters(db, image, &entry);
    if (rc != 0) return rc;
    // Everything that needs no unit is checked before the unit is touched.
    if ((rc = CheckEntryFields(entry)) != 0 || (rc = CheckFlashImage(entry)) != 0) return rc;
    if (!ResetRequest(mode)) {
        LOG_NUM(LOG_WARN, "iMode: Param data Error. Error:", -23);
        return -23;
    }
    if (!forced && (rc = PrepareUnit(mode)) != 0) return rc;
    LogState("PROGRAM_FLASH_TCU");
    return FlashAttempts(image, mode, entry, flashed);
}

int Program(const char* image, int forced, int mode) {
    if (!image || (forced != 0 && forced != 1)) return -23;
    LogState("PROGRAM_OPEN_DB");
    FILE* db = nullptr;
    int rc = OpenDB(gDask.flash_path.c_str(), &db);
    if (rc != 0) return rc;
    bool flashed = false;
    rc = RunWithDatabase(db, image, forced, mode, &flashed);
    // Closed on every way out, so repeated forced updates and engine runs do
    // not leave databases open.
    int closed = CloseDB(db);
    if (rc != 0) return rc;
    if (closed != 0) return closed;
    rc = ReportAttempts(image, mode, flashed);
    return rc != 0 ? rc : DetectPrompt();
}

}  // namespace

int TCUProgram(const char* image, int forced, int mode) {
    LOG_ENTER(image ? image : "");
    int rc = Program(image, forced, mode);
    LOG_EXIT(rc);
    return rc;
}

int FlashTCU(const FlashDbEntry& entry) {
    LOG_ENTER(entry.name);
    int rc = Flash(entry);
    LOG_EXIT(rc);
    return rc;
}

int CreateFlashCmd(uint32_t* remaining, std::vector<uint8_t>* command) {
    return CreateCommand(remaining, command);
}

int CheckFlashImage(const FlashDbEntry& entry) {
    LOG_ENTER(entry.name);
    int rc = CheckImage(entry);
    LOG_EXIT(rc);
    return rc;
}

int BuildEraseCmd(std::vector<uint8_t>* command, uint32_t address, uint32_t length) {
    command->assign({'D', 'E'});
    PutBe32(command, address);
    PutBe32(command, length);
    command->push_back(NotOfSum(command->data() + 2, 8));
    command->push_back('\r');
    return 12;
}

void ResetFlashRecordNumber() {
    gRecordNumber = 0;
}
