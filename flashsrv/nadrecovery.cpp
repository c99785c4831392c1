// The phone module's check, through mode, download and recovery (see nadrecovery.h).
#include "flashsrv/nadrecovery.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/prglog.h"
#include "flashsrv/dasklog.h"
#include "flashsrv/daskstate.h"
#include "flashsrv/flashdata.h"
#include "flashsrv/portutil.h"
#include "flashsrv/unitshell.h"
#include "platform/clock.h"

namespace {

const char kLogModule[] = "flashsrv/nadrecovery";

constexpr int kSendTries = 6;
constexpr int kDownloads = 5;
constexpr int kEnterTries = 5;
constexpr int kPercentEvery = 50;

void LogState(const char* name) {
    LOG_STR(LOG_INFO, "State", name);
}

// Logs a failed step at WARN and passes its code on.
int Failed(const char* text, int rc) {
    if (rc != 0) LOG_NUM(LOG_WARN, text, rc);
    return rc;
}

// What a module reply means (see nadrecovery.h): 0 taken, 1 taken and the image
// complete, 2 send again (*code -6 or -5 while retrying), else the failure code.
enum { kReplyTaken, kReplyComplete, kReplyAgain };
int EvaluateReply(const char* reply, int* code) {
    if (reply[0] != 'C') return -6;
    switch (reply[1]) {
        case 'D':
            return kReplyTaken;
        case 'E':
            return kReplyComplete;
        case '0':
            *code = -6;
            return kReplyAgain;
        case '4':
            *code = -5;
            return kReplyAgain;
        case '2':
        case '3':
        case '6':
            return -1;
        case '8':
            return -4;
        default:
            return -6;
    }
}

// Up to six transmissions of one block. kReplyTaken, kReplyComplete or the code.
int SendBlock(const std::string& send, int number) {
    int code = 0;
    for (int i = 0; i < kSendTries; i++) {
        EmptyBuffer();
        if (int rc = PortWrite(send.data(), int(send.size())); rc != 0) {
            LOG_NUM(LOG_WARN, "Error writing in record", number);
            return rc;
        }
        char reply[2];
        if (int rc = ReadNADResponse(reply, 2000); rc != 0) {
            LOG_NUM(LOG_WARN, "Error reading in record", number);
            return rc;
        }
        int verdict = EvaluateReply(reply, &code);
        if (verdict == kReplyTaken || verdict == kReplyComplete) return verdict;
        LOG_STR(LOG_WARN, "NAD returned", std::string(reply, 2).c_str());
        if (verdict != kReplyAgain) return verdict;
    }
    return -9;
}

// A part block would read into the next image, no block at all divides by zero.
int CheckEntryFields(const FlashDbEntry& entry) {
    if (entry.record_bytes != 0 && entry.record_bytes % kNadBlockBytes == 0) return 0;
    LOG_NUM(LOG_WARN, "Error - Image not made of whole blocks, record bytes:", int64_t(entry.record_bytes));
    return -15;
}

int CheckImage(const FlashDbEntry& entry) {
    FILE* db = gDask.flash_db;
    if (int rc = CheckEntryFields(entry); rc != 0) return rc;
    if (!db || SeekDbImage(db, entry) != 0) return -15;
    char block[kNadBlockBytes];
    for (uint32_t left = entry.record_bytes; left > 0; left -= kNadBlockBytes) {
        if (std::fread(block, 1, sizeof block, db) != sizeof block) {
            LOG_STR(LOG_WARN, "Error - Image ends before its record bytes", entry.name);
            return -15;
        }
    }
    return 0;
}

int Download(const FlashDbEntry& entry) {
    FILE* db = gDask.flash_db;
    if (!db) return -15;
    if (int rc = CheckEntryFields(entry); rc != 0) return rc;
    int blocks = int(entry.record_bytes / kNadBlockBytes);
    if (SeekDbImage(db, entry) != 0) return -15;
    LOG_NUM(LOG_INFO, "Records to be flashed:", blocks);
    std::string send(kNadBlockSend, 'B');
    for (int number = 0; number < blocks; number++) {
        if (std::fread(send.data() + 4, 1, kNadBlockBytes, db) != size_t(kNadBlockBytes)) return -15;
        int verdict = SendBlock(send, number);
        if (verdict < 0) {
            LOG_NUM(LOG_WARN, "Record download failed", number);
            return verdict;
        }
        if (number % kPercentEvery == 0) {
            LogProgressPercent(gDask.flash_message, int(int64_t(number) * 100 / blocks));
            LOG_NUM(LOG_INFO, "Successful download of record", number);
        }
        if (verdict == kReplyComplete) break;
    }
    return 0;
}

int ReadResponse(char* reply, int timeout_ms) {
    if (!reply) return -23;
    int64_t start = platform::NowMicros();
    for (int got = 0; got < 2;) {
        int rc = PortReadByte(&reply[got]);
        if (rc == 0) {
            got++;
            continue;
        }
        if (rc != -13) return -2;
        if ((platform::NowMicros() - start) / 1000 > timeout_ms) {
            LOG_STR(LOG_WARN, "Timeout", "");
            return -4;
        }
    }
    return 0;
}

// What an earlier step left unread is dropped before the command: the EFS
// application's answer ends in a through-mode banner of its own, which the
// wait below would take for the boot code's.
int EnterThrough() {
    LogState("NAD_TEST_THROUGHMODE");
    int rc = SetDaskPin(0);
    if (rc == 0) rc = EmptyBuffer();
    if (rc == 0) rc = SendShellCommand(kCmdNadReflash, kReplyLineEnd, 2, 5000, 200);
    if (rc != 0) return rc;
    LogState("NAD_TEST_CHANGE_BAUDRATE");
    if ((rc = PortConfigRate(115200)) != 0) return rc;
    return DetectResponse(kReplyMotDebug, 60000, kMatchFirst);
}

// Back to the diagnostic prompt. Rounds in which the bug prompt answers but
// "sd" does not bring "DIAG" count towards the limit as well, so the wait ends.
int ExitThrough() {
    LogState("NAD_TEST_CHANGE_BAUDRATE");
    int rc = PortConfigRate(38400);
    if (rc != 0) return rc;
    int rounds = std::max<int>(1, int(gDask.operation_time_limit / 4000));
    bool set_pin = true;
    for (int round = 1;; round++) {
        if (set_pin) {
            LogState("NAD_TEST_SET_DASK_PIN");
            if ((rc = SetDaskPin(1)) != 0) return rc;
        }
        LogState("NAD_TEST_WAIT_FOR_DIAG");
        if ((rc = SendShellCommand(kCmdPrompt, kReplyDiagPrompt, 1, 2000, 200)) == 0) return 0;
        set_pin = SendShellCommand(kCmdPrompt, kReplyBugPrompt, 1, 2000, 200) != 0;
        if (!set_pin && (rc = SendShellCommand(kCmdSwitchToDiag, kReplyDiagMode, 1, 2000, 0)) == 0) return 0;
        if (round >= rounds) return rc;
    }
}

int BootVersion(std::string* version) {
    if (!version) return -23;
    version->clear();
    int rc = SendShellCommand(kCmdPhoneBootVersion, ShellReply(kCmdPhoneBootVersion), 5, 10000, 200);
    if (rc == 0) rc = PortReadChars(6, version);
    return rc;
}

// The phone-on command of each version class.
struct PhoneOn {
    ShellCmd cmd;
    int attempts;
    int timeout_ms;
};
constexpr PhoneOn kPhoneOn[] = {{.cmd = kCmdPhoneUsphOn, .attempts = 3, .timeout_ms = 40000},
                                {.cmd = kCmdPhoneUsphOnNow, .attempts = 1, .timeout_ms = 60000},
                                {.cmd = kCmdPhoneOn, .attempts = 1, .timeout_ms = 60000}};

int Alive() {
    if (gDask.version_class < 0 || gDask.version_class > 2) return -23;
    const PhoneOn& on = kPhoneOn[gDask.version_class];
    int rc = SendShellCommand(on.cmd, ShellReply(on.cmd), on.attempts, on.timeout_ms, 200);
    if (rc != 0) return Failed("Failed to power ON", rc);
    if ((rc = SetDaskPin(0)) != 0) return Failed("Failed to turn pin off", rc);
    if ((rc = SendShellCommand(kCmdPhoneTestMode, kReplyMotDebug, 3, 10000, 1000)) != 0)
        return Failed("Failed to switch in through mode", rc);
    if ((rc = SendShellCommand(kCmdPhoneQuiet, ShellReply(kCmdPhoneQuiet), 2, 60000, 200)) != 0)
        return Failed("Failed to turn off unsolicited messages", rc);
    if ((rc = SendShellCommand(kCmdPhoneSerial, ShellReply(kCmdPhoneSerial), 2, 20000, 200)) != 0)
        return Failed("Failed to get serial number", rc);
    if ((rc = SendShellCommand(kCmdPhoneShutdown, ShellReply(kCmdPhoneShutdown), 2, 60000, 200)) != 0)
        return Failed("Failed to shutdown the phone", rc);
    return Failed("Failed to turn pin on", SetDaskPin(1));
}

int Check() {
    platform::SleepMillis(1000);
    EmptyBuffer();
    int rc = SendShellCommand(kCmdSwitchToDiag, kReplyDiagPrompt, 2, 5000, 200);
    if (rc != 0) Failed("Failed to switch to diag", rc);
    rc = CheckNADAlive();
    if (rc != 0) {
        LOG_STR(LOG_WARN, "Found dead NAD", "");
        Failed("Failed to turn pin on", SetDaskPin(1));
    }
    return rc;
}

int EfsResult() {
    int rc = SetDaskPin(0);
    if (rc != 0) return Failed("Error while trying to set DASK Pin OFF", rc);
    if ((rc = SendShellCommand(kCmdPhoneTestMode1, kReplyUplic, 1, 60000, 200)) != 0)
        return Failed("EFS upplication unable to recover phone", rc);
    return Failed("Error while trying to set DASK Pin ON", SetDaskPin(1));
}

// "nadf off" when the module bootloader is "R1B" or newer.
int PhoneOnAfterFlash(const std::string& boot_version) {
    if (boot_version < kNadBootNadfOff) return 0;
    int rc = SendShellCommand(kCmdPhoneOn, ShellReply(kCmdPhoneOn), 1, 60000, 200);
    if (rc != 0)
        LOG_NUM(LOG_WARN,
                (std::string("Not able to turn Phone On. ") + kUnitSeriesUpper + "nadf off failed").c_str(),
                rc);
    return rc;
}

// Leaves and enters the through mode again after a failed download: up to
// five tries to enter. 0 entered; 1 not entered; else a progress line's code.
int ReenterThrough() {
    if (int rc = LogProgressMessage(8); rc != 0) return rc;
    if (NAD_Exit_Through_Mode() != 0) {
        LOG_STR(LOG_WARN, "Not Able to Exit Through mode", "");
        return 1;
    }
    std::string nadf_off = ShellCommandText(kCmdPhoneOn);
    for (int i = 0; i < kEnterTries; i++) {
        if (int rc = LogProgressMessage(1); rc != 0) return rc;
        if (SendCommand(nadf_off, "", 1, 0, 0, kMatchFirst) != 0)
            LOG_STR(LOG_WARN, (std::string("Not Able to send ") + kUnitSeriesLower + "nadf off").c_str(), "");
        if (NAD_Enter_Through_Mode() == 0) return 0;
        LOG_STR(LOG_WARN, "Not Able to Enter Through mode", "");
    }
    return 1;
}

// NAD_DOWNLOAD: up to five downloads of the entry.
int Downloads(const FlashDbEntry& entry, const char* image) {
    bool efs = std::strcmp(image, kNadEfsImage) == 0;
    int rc = -1;
    for (int k = 0; k < kDownloads;) {
        if ((rc = EmptyBuffer()) != 0) return rc;
        if (k > 0) {
            gDask.flash_message = (efs ? 45 : 49) + k;
            if ((rc = LogProgressMessage(gDask.flash_message)) != 0) return rc;
        }
        if ((rc = NADDownload(entry)) == 0) return 0;
        while (++k < kDownloads) {
            int entered = ReenterThrough();
            if (entered < 0) return entered;
            if (entered == 0) break;
        }
    }
    return rc;
}

int Program(const char* path, const char* image) {
    if (!path || !image) return -23;
    LogState("NAD_OPEN_DB");
    FILE* db = nullptr;
    int rc = OpenDB(path, &db);
    if (rc != 0) return rc;
    gDask.flash_db = db;
    LogState(" NAD_GET_PARAMETERS");
    FlashDbEntry entry;
    rc = GetDBParameters(db, image, &entry);
    // Checked whole before the first download, so a damaged image is never
    // followed by leaving and entering the through mode again.
    if (rc == 0) rc = CheckNADImage(entry);
    if (rc == 0) {
        LogState("NAD_DOWNLOAD");
        rc = Downloads(entry, image);
    }
    gDask.flash_db = nullptr;
    if (CloseDB(db) != 0) LOG_STR(LOG_WARN, "NAD- CloseDB() ", "failed");
    std::string what = std::string("NAD- NAD_Program(") + image + ") ";
    LOG_STR(rc == 0 ? LOG_INFO : LOG_WARN, what.c_str(), rc == 0 ? "completed" : "failed");
    return rc;
}

// NAD_PROGRAM_EFS and NAD_PROGRAM: progress `before`, the image, progress
// before + 1; a failed download writes `failed`.
int ProgramStep(const char* path, const char* image, int before, int failed) {
    gDask.flash_message = before;
    int rc = LogProgressMessage(before);
    if (rc == 0) rc = NAD_Program(path, image);
    if (rc != 0) {
        LogProgressMessage(failed);
        return rc;
    }
    return LogProgressMessage(before + 1);
}

// NAD_POWER_CYCLE: leave the boot code, phone on, EFS result, back in.
int PowerCycle(const std::string& boot_version) {
    int rc = NAD_Exit_Through_Mode();
    if (rc == 0) rc = PhoneOnAfterFlash(boot_version);
    if (rc == 0 && (rc = CheckEFSResult()) != 0)
        LOG_STR(LOG_WARN, "EFS Recovery Application failed to recover NAD", "");
    if (rc != 0) return rc;
    platform::SleepMillis(1000);
    return NAD_Enter_Through_Mode();
}

// NAD_CHECK_APP: the new application answers in the through mode.
int CheckApp() {
    int rc = SetDaskPin(0);
    if (rc != 0) return Failed("NAD_CHECK_APP failed to turn pin off", rc);
    if ((rc = SendShellCommand(kCmdPhoneTestMode1, kReplyMotDebug, 10, 10000, 200)) != 0)
        return Failed("NAD_CHECK_APP failed to switch in through mode", rc);
    if ((rc = SendShellCommand(kCmdPhoneShutdown, ShellReply(kCmdPhoneShutdown), 10, 60000, 200)) != 0)
        return Failed("NAD_CHECK_APP failed to shutdown the phone", rc);
    if ((rc = SetDaskPin(1)) != 0) return Failed("NAD_CHECK_APP failed to turn pin on", rc);
    if ((rc = CheckNADAlive()) != 0) LOG_STR(LOG_WARN, "Found dead NAD", "");
    return rc;
}

// NAD_GET_SW_VERSION up to its first command: the application image is named
// by the matched row's version. 0 or -23.
int ChooseVersion(const char* path, std::string* version) {
    if (!path) return -23;
    LogState("NAD_GET_SW_VERSION");
    if (gDask.nad_row < 0 || gDask.nad_row >= int(gDask.nad_matrix.size())) return -23;
    *version = gDask.nad_matrix[size_t(gDask.nad_row)].version;
    return 0;
}

// Reads both images of the recovery whole. 0 or the first failing step's code.
int CheckImages(const char* path, const std::string& version) {
    FILE* db = nullptr;
    int rc = OpenDB(path, &db);
    if (rc != 0) return rc;
    for (const char* image : {kNadEfsImage, version.c_str()}) {
        FlashDbEntry entry;
        if ((rc = GetDBParameters(db, image, &entry)) != 0 || (rc = CheckNADImage(entry)) != 0) break;
    }
    int closed = CloseDB(db);
    return rc != 0 ? rc : closed;
}

// The states from the first command to the unit up to NAD_CHECK_APP; NAD_FAIL
// is the caller's.
int RecoverSteps(const char* path, const std::string& version) {
    EmptyBuffer();
    int rc = SendShellCommand(kCmdSwitchToDiag, kReplyDiagPrompt, 5, 5000, 0);
    if (rc != 0) return rc;
    LogState("NAD_THROUGH_MODE");
    if ((rc = NAD_Enter_Through_Mode()) != 0) return rc;
    LogState("NAD_GET_BOOTLOADER_VERSION");
    std::string boot_version;
    if ((rc = GetNADBootVer(&boot_version)) != 0) return Failed("Not able to retrieve NAD Bootloader: ", rc);
    LOG_STR(LOG_INFO, "NAD Bootloader: ", boot_version.c_str());
    LogState("NAD_PROGRAM_EFS");
    if ((rc = ProgramStep(path, kNadEfsImage, 28, 43)) != 0) return rc;
    LogState("NAD_POWER_CYCLE");
    if ((rc = PowerCycle(boot_version)) != 0) return rc;
    LogState("NAD_PROGRAM");
    if ((rc = ProgramStep(path, version.c_str(), 30, 44)) != 0) return rc;
    LogState("NAD_CLOSE");
    if ((rc = NAD_Exit_Through_Mode()) != 0 || (rc = PhoneOnAfterFlash(boot_version)) != 0) return rc;
    LogState("NAD_CHECK_APP");
    return CheckApp();
}

int Recover(const char* path) {
    std::string version;
    int rc = ChooseVersion(path, &version);
    if (rc == 0) {
        // Everything that needs no unit comes first: a damaged image is refused
        // with the unit untouched and no progress line.
        if ((rc = CheckImages(path, version)) != 0) return Failed("Phone-module image refused:", rc);
        rc = RecoverSteps(path, version);
    }
    if (rc != 0) {
        LogState("NAD_FAIL");
        NAD_Exit_Through_Mode();
        LogProgressMessage(42);
    }
    return rc;
}

}  // namespace

int NADRecover(const char* flash_path) {
    LOG_ENTER(flash_path ? flash_path : "");
    int rc = Recover(flash_path);
    LOG_EXIT(rc);
    return rc;
}

int NAD_Program(const char* flash_path, const char* image) {
    LOG_ENTER(image ? image : "");
    int rc = Program(flash_path, image);
    LOG_EXIT(rc);
    return rc;
}

int NADDownload(const FlashDbEntry& entry) {
    LOG_ENTER(entry.name);
    int rc = Download(entry);
    LOG_EXIT(rc);
    return rc;
}

int CheckNADImage(const FlashDbEntry& entry) {
    LOG_ENTER(entry.name);
    int rc = CheckImage(entry);
    LOG_EXIT(rc);
    return rc;
}

int ReadNADResponse(char* reply, int timeout_ms) {
    return ReadResponse(reply, timeout_ms);
}

int CheckNAD() {
    LOG_ENTER("");
    int rc = Check();
    LOG_EXIT(rc);
    return rc;
}

int CheckNADAlive() {
    LOG_ENTER("");
    int rc = Alive();
    LOG_EXIT(rc);
    return rc;
}

int GetNADBootVer(std::string* version) {
    LOG_ENTER("");
    int rc = BootVersion(version);
    LOG_EXIT(rc);
    return rc;
}

int NAD_Enter_Through_Mode() {
    LOG_ENTER("");
    int rc = EnterThrough();
    LOG_EXIT(rc);
    return rc;
}

int NAD_Exit_Through_Mode() {
    LOG_ENTER("");
    int rc = ExitThrough();
    LOG_EXIT(rc);
    return rc;
}

int CheckEFSResult() {
    LOG_ENTER("");
    int rc = EfsResult();
    LOG_EXIT(rc);
    return rc;
}
