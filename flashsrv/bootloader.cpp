// Bootloader reload through the unit's monitor commands (see bootloader.h).
#include "flashsrv/bootloader.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/prglog.h"
#include "flashsrv/dasklog.h"
#include "flashsrv/daskstate.h"
#include "flashsrv/downloadmode.h"
#include "flashsrv/flashdata.h"
#include "flashsrv/portutil.h"
#include "flashsrv/unitshell.h"
#include "platform/clock.h"

namespace {

const char kLogModule[] = "flashsrv/bootloader";

constexpr int kProgressBootloader = 13;
constexpr int kPercentEvery = 5;

void LogState(const char* name) {
    LOG_STR(LOG_INFO, "State", name);
}

// Logs the failure of a step at WARN and passes its code on.
int Failed(const char* text, int rc) {
    if (rc != 0) LOG_NUM(LOG_WARN, text, rc);
    return rc;
}

// The diagnostic prompt: "TCU-Diag>", else "TCU-Bug>" and "sd".
int ReachDiagPrompt() {
    int rc = SendShellCommand(kCmdPrompt, kReplyDiagPrompt, 1, 2000, 200);
    if (rc == 0 || rc == -3) return rc;
    rc = SendShellCommand(kCmdPrompt, kReplyBugPrompt, 1, 5000, 200);
    if (rc == 0) rc = SendShellCommand(kCmdSwitchToDiag, kReplyDiagPrompt, 5, 5000, 0);
    return rc;
}

// The record as its S-record text line: "S", the type digit, every byte after
// the type byte as two upper-case hex digits, CR.
std::string SrecLine(const std::vector<uint8_t>& record) {
    std::string line = "S";
    line += std::to_string(record[0]);
    char hex[3];
    for (size_t i = 1; i < record.size(); i++) {
        std::snprintf(hex, sizeof hex, "%02X", record[i]);
        line += hex;
    }
    return line + "\r";
}

// BOOT_FLASH_START: every record of the image as a text line, 100 ms apart.
int SendRecords(const FlashDbEntry& entry) {
    platform::SleepMillis(5000);
    uint32_t remaining = entry.record_bytes;
    uint64_t sent_bytes = 0;
    std::vector<uint8_t> record;
    // The image ends at its termination record or at its record bytes, so a
    // damaged image never reads on into the next one.
    for (int sent = 1; remaining > 0; sent++) {
        int m = ReadDbRecord(&record);
        // An image that ends before its record bytes is incomplete: it must
        // never reach the programming command.
        if (m < 0) {
            LOG_NUM(LOG_WARN, "Image ends before its record bytes in record", sent - 1);
            return -1;
        }
        if (uint32_t(m) > remaining) {
            LOG_NUM(LOG_WARN, "Record longer than the image's remaining bytes:", sent - 1);
            return -1;
        }
        remaining -= uint32_t(m);
        std::string line = SrecLine(record);
        int rc = PortWrite(line.data(), int(line.size()));
        if (rc != 0) return rc;
        platform::SleepMillis(100);
        sent_bytes += uint32_t(m);
        if (sent % kPercentEvery == 0) {
            rc = LogProgressPercent(kProgressBootloader, int(sent_bytes * 100 / entry.record_bytes));
            if (rc != 0) return rc;
        }
    }
    return 0;
}

// BOOT_CRC: program the load area into flash and check the CRC.
int ProgramAndCheck() {
    int rc = SetDaskPin(1);
    if (rc != 0) return Failed("Not able to set DASK PIN ON", rc);
    if ((rc = SendShellCommand(kCmdPrompt, kReplyDiagPrompt, 1, 2000, 200)) != 0)
        return Failed("Not able to switch in diag mode.", rc);
    if ((rc = SendShellCommand(kCmdBootProgram, ShellReply(kCmdBootProgram), 1, 10000, 0)) != 0)
        return Failed("pflash command failed", rc);
    if ((rc = SendShellCommand(kCmdBootConfirm, ShellReply(kCmdBootConfirm), 1, 300000, 0)) != 0)
        return Failed("Not able to get answer from tcu while answering yes", rc);
    if ((rc = SendShellCommand(kCmdPrompt, kReplyDiagPrompt, 1, 2000, 200)) != 0) return rc;
    rc = SendShellCommand(kCmdBootCrc, kBootloaderCrc, 1, 30000, 0);
    if (rc == 0) {
        LOG_STR(LOG_ERROR, "CRC check OK", "");
    } else if (rc == -9) {
        LOG_STR(LOG_WARN, "CRC check failed", "");
    }
    return rc;
}

// Finds the image in the open database and checks every record of it. 0 or
// the failing step's code.
int FindAndCheck(FILE* db, const char* image, FlashDbEntry* entry) {
    int rc = GetDBParameters(db, image, entry);
    return rc != 0 ? rc : CheckFlashImage(*entry);
}

// Checks the image in the flash database before anything is sent to the unit.
int CheckBeforeTheUnit(const char* image) {
    FILE* db = nullptr;
    int rc = OpenDB(gDask.flash_path.c_str(), &db);
    if (rc != 0) return rc;
    FlashDbEntry entry;
    rc = FindAndCheck(db, image, &entry);
    int closed = CloseDB(db);
    return rc != 0 ? rc : closed;
}

// The states after BOOT_OPEN_DB, up to the closing.
int DownloadWithDatabase(FILE* db, const char* image) {
    LogState("BOOT_GET_PARAMETERS");
    FlashDbEntry entry;
    int rc = FindAndCheck(db, image, &entry);
    if (rc != 0) return rc;
    if (SeekDbImage(db, entry) != 0) return -15;
    LogState("BOOT_FLASH_START");
    if ((rc = SendRecords(entry)) != 0) return rc;
    LogState("BOOT_CRC");
    return ProgramAndCheck();
}

int Download(const char* image) {
    if (!image) return -23;
    LogState("BOOT_OPEN_DB");
    FILE* db = nullptr;
    int rc = OpenDB(gDask.flash_path.c_str(), &db);
    if (rc != 0) {
        LogState("BOOT_FAIL");
        return rc;
    }
    rc = DownloadWithDatabase(db, image);
    LogState(rc == 0 ? "BOOT_FLASH_FINISH" : "BOOT_FAIL");
    int closed = CloseDB(db);
    return rc != 0 ? rc : closed;
}

// Steps 5 to 10: fill, load, program, switch off and on.
int Reload(const char* image) {
    int rc = LogProgressMessage(kProgressBootloader);
    if (rc != 0) return Failed("LogProgress returned:", rc);
    if ((rc = SendShellCommand(kCmdBootFill, ShellReply(kCmdBootFill), 1, 10000, 0)) != 0)
        return Failed("bf command failed", rc);
    if ((rc = SetDaskPin(0)) != 0) return Failed("Dask Pin failed", rc);
    if ((rc = SendShellCommand(kCmdBootLoad, ShellReply(kCmdBootLoad), 1, 3000, 0)) != 0)
        return Failed("lo command failed", rc);
    if ((rc = ReflashBootloaderDownload(image)) != 0) {
        LOG_NUM(LOG_ERROR, "Download of Bootloader failed", rc);
        return rc;
    }
    if ((rc = SendShellCommand(kCmdKalOff, ShellReply(kCmdKalOff), 5, 5000, 0)) != 0)
        return Failed("Power off failed", rc);
    platform::SleepMillis(1000);
    if ((rc = SetIgnitionPin(0)) != 0) return Failed("Ignition Pin failed", rc);
    platform::SleepMillis(2000);
    if ((rc = SetIgnitionPin(1)) != 0) return Failed("Ignition Pin failed", rc);
    platform::SleepMillis(2000);
    return 0;
}

int Reflash(const char* image) {
    if (!image) return -23;
    int rc = CheckBeforeTheUnit(image);
    if (rc != 0) return Failed("Bootloader image refused:", rc);
    rc = ReachDiagPrompt();
    if (rc != 0) return Failed("Not able to switch in diag mode. Error:", rc);
    rc = SendShellCommand(kCmdBootCrc, kBootloaderCrc, 1, 10000, 0);
    if (rc == 0) {
        LOG_STR(LOG_INFO, "State:", "BootLoader already updated");
        return -26;
    }
    if (rc != -9) return Failed("Not able to check bootloader version:", rc);
    return Reload(image);
}

}  // namespace

int ReflashBootloader(const char* image) {
    LOG_ENTER(image ? image : "");
    int rc = Reflash(image);
    LOG_EXIT(rc);
    return rc;
}

int ReflashBootloaderDownload(const char* image) {
    LOG_ENTER(image ? image : "");
    int rc = Download(image);
    LOG_EXIT(rc);
    return rc;
}
