// The update engine (see unitengine.h).
#include "flashsrv/unitengine.h"

#include <string>
#include <string_view>

#include "common/prglog.h"
#include "flashsrv/bootloader.h"
#include "flashsrv/connection.h"
#include "flashsrv/dasklog.h"
#include "flashsrv/daskstate.h"
#include "flashsrv/downloadmode.h"
#include "flashsrv/flashdata.h"
#include "flashsrv/portutil.h"
#include "flashsrv/unitmemory.h"
#include "flashsrv/unitshell.h"
#include "platform/clock.h"

namespace {

const char kLogModule[] = "flashsrv/unitengine";

constexpr int kNvmReadTries = 10;
constexpr char kBugImage[] = "rombug";
// Versions are compared as text, character by character, which works only with a two-digit minor
// number: "2.09" sorts below "2.20", but "2.9" would sort above it. Version() pads the short form
// for this reason.
constexpr char kVersionClass1[] = "2.20";
constexpr char kVersionCurrent[] = "2.22C";

void LogState(const char* name) {
    LOG_STR(LOG_INFO, "State", name);
}

// The steps of a run, which may skip forward depending on mode and unit. kSuccess and kFailure end
// the loop in Update; helpers such as EnableBit also return them as a plain yes or no.
enum State {
    kReadDecisionMatrix,
    kTcuConnection,
    kRetrievePartNumber,
    kRetrieveSwIndex,
    kUpdateBootloader,
    kTcuVersionCheck1,
    kNadRecoveryCheck,
    kTcuGetSerialVin,
    kTcuVersionCheck,
    kRecoverNad,
    kSelectS19,
    kTcuNoFlashNecessary,
    kTcuFlash,
    kTcuSwitchToDiag,
    kTcuUpdatePartNumber,
    kTcuUpdateSwIndex,
    kTcuPowerCycle,
    kTcuEnableBtMasterBits,
    kTcuEnableEcallMasterBits,
    kSuccess,
    kFailure,
};

// One run's data.
struct Run {
    // Mode 9 skips reading the identity and the bootloader update. Mode 7 goes on to the unit's
    // package after the phone module; in other modes the run ends with the phone-module phase.
    int mode = 0;
    std::string part_number, sw_index, new_part_number, new_sw_index, package;
    // Both phases start at -1, so one that was not reached shows as 0xFF in its byte of the result
    // instead of passing for a success.
    int check = -1;  // the phone-module phase
    int unit = -1;   // the unit phase
    int forced = 1;  // a forced bug-application update is still allowed
};

// A progress line whose failure ends the run. Its code goes into the phase's
// result unless that already holds a failure: both phases may have succeeded
// so far, and a run that stopped must never end as a success.
State ProgressOr(int number, State next, int* result) {
    int rc = LogProgressMessage(number);
    if (rc == 0) return next;
    LOG_NUM(LOG_WARN, "LogProgress returned:", rc);
    if (*result == 0) *result = rc;
    return kFailure;
}

State ReadDecisionMatrix(Run* r) {
    // Both matrices are loaded before the unit is touched, because TcuGetSerialVin and SelectRow
    // search them later. A load failure counts as the phone-module phase's, and `unit` stays at
    // -1.
    r->check = NADMatrixLoad(kNadMatrixFile);
    if (r->check != 0) {
        LOG_NUM(LOG_ERROR, "NAD decision Matrix loading returned:", r->check);
        return kFailure;
    }
    r->check = MatrixLoad(kTcuMatrixFile);
    if (r->check != 0) {
        LOG_NUM(LOG_ERROR, "TCU decision Matrix loading returned:", r->check);
        return kFailure;
    }
    return kTcuConnection;
}

State TcuConnection(Run* r) {
    // The text is set ahead of each attempt, so that after the chain it names the step that
    // failed. Ignition is tried only once the first pin is set, and the connection only after
    // both.
    const char* failed = "SetDaskPin returned:";
    if ((r->check = SetDaskPin(1)) == 0) {
        failed = "SetIgnitionPin returned:";
        if ((r->check = SetIgnitionPin(1)) == 0) {
            r->check = CheckConnection(&r->forced, r->mode);
            failed = r->check == -20 ? "Not able to recover BUG application:" : "CheckConnection returned:";
        }
    }
    if (r->check != 0) {
        LOG_NUM(LOG_ERROR, failed, r->check);
        LOG_STR(LOG_ERROR, "Connections:", "FAILED");
        return kFailure;
    }
    LOG_STR(LOG_INFO, "Connections:", "OK");
    // In mode 9 part number and index stay empty, which is fine because only mode 7 gets as far as
    // selecting a package to flash.
    return r->mode == 9 ? kTcuVersionCheck1 : kRetrievePartNumber;
}

// Up to ten reads of the cell; each failure writes the progress line (its own
// failure does not stop the run).
int ReadCell(std::string* text, int cell, int length, int progress) {
    // The text is cleared before each try, so remains of a failed read cannot mix with the next
    // one. After ten failures the last code is returned and ten progress lines have been written.
    int rc = -1;
    for (int i = 0; i < kNvmReadTries; i++) {
        text->clear();
        if ((rc = RetrieveNVMData(text, cell, length)) == 0) return 0;
        LOG_NUM(LOG_WARN, "RetrieveNVMData returned: ", rc);
        LogProgressMessage(progress);
    }
    return rc;
}

State RetrievePartNumber(Run* r) {
    if ((r->unit = SetIgnitionPin(1)) != 0) return kFailure;
    // The unit gets ten seconds after ignition before the first cell is read; RetrieveSwIndex
    // follows directly and needs no wait of its own.
    platform::SleepMillis(10000);
    r->unit = ReadCell(&r->part_number, kCellPartNumber, 7, 9);
    if (r->unit != 0) {
        LOG_STR(LOG_ERROR, "Retrieve PartNumber: ", "FAIL");
        return kFailure;
    }
    LOG_STR(LOG_INFO, "Part Number Retrieved ", r->part_number.c_str());
    LOG_STR(LOG_INFO, "Retrieve PartNumber: ", "OK");
    return kRetrieveSwIndex;
}

State RetrieveSwIndex(Run* r) {
    r->unit = ReadCell(&r->sw_index, kCellSwIndex, 2, 16);
    if (r->unit != 0) {
        LOG_STR(LOG_ERROR, "Retrieve SW Index: ", "FAIL");
        return kFailure;
    }
    LOG_STR(LOG_INFO, "SW Index Retrieved ", r->sw_index.c_str());
    LOG_STR(LOG_INFO, "Retrieve SW Index: ", "OK");
    return kUpdateBootloader;
}

State UpdateBootloader(Run* r) {
    // This selection only serves to learn the package. Its code does not end the run, not even
    // -23; SelectPackage repeats the selection later and acts on the code. When no row matches,
    // the package stays empty and the bootloader is left alone.
    r->unit = SelectS19(r->part_number.c_str(), r->sw_index.c_str(), &r->new_part_number, &r->new_sw_index,
                        &r->package);
    if (r->package != "Pckg_03" && r->package != "Pckg_04") return kTcuVersionCheck1;
    LOG_STR(LOG_INFO, "Updating Bootloader:", kBootloaderImage);
    r->unit = ReflashBootloader(kBootloaderImage);
    if (r->unit == 0) LOG_STR(LOG_INFO, "Bootloader updated correctly", "");
    // -26 from the reflash is accepted like 0, so the run goes on to the version check in both
    // cases.
    if (r->unit == 0 || r->unit == -26) return kTcuVersionCheck1;
    LOG_NUM(LOG_ERROR, "Error while Updating Bootloader", r->unit);
    return kFailure;
}

State TcuVersionCheck1(Run* r) {
    std::string version;
    if ((r->check = RetrieveVersionNumber(&version)) != 0) {
        LOG_NUM(LOG_ERROR, "RetrieveVersionNumber returned:", r->check);
        return kFailure;
    }
    gDask.bug_version = version;
    // The comparison is textual: "2.09" gives class 0, "2.20" gives class 1 and exactly "2.22C"
    // gives class 2. The class is kept in gDask, outside the run's own data.
    if (version < kVersionClass1) {
        LOG_STR(LOG_INFO, "Bug Version less than:", kVersionClass1);
        gDask.version_class = 0;
    } else if (version != kVersionCurrent) {
        LOG_STR(LOG_INFO, "Bug Version bigger or equal than:", kVersionClass1);
        gDask.version_class = 1;
    } else {
        LOG_STR(LOG_INFO, "Bug Version equal to:", kVersionCurrent);
        gDask.version_class = 2;
    }
    return kNadRecoveryCheck;
}

State NadRecoveryCheck(Run* r) {
    r->check = CheckNAD();
    if (r->check == 0) {
        // kSuccess only stands for "line written" here; the real next state depends on the mode.
        if (ProgressOr(21, kSuccess, &r->check) == kFailure) return kFailure;
        if (r->mode == 7) return kSelectS19;
        // `unit` may still hold the code of UpdateBootloader's selection, or -1 in mode 9. No unit
        // phase follows, so it is set to 0; otherwise a good run would report a failure in the
        // upper byte.
        r->unit = 0;
        return kSuccess;
    }
    // Only -9 leads to recovery. Any other code means that the check itself failed, and the run
    // stops.
    if (r->check == -9) {
        LOG_STR(LOG_WARN, "CheckNAD returned:", "TOO_MANY_RETRIES");
        return ProgressOr(22, kTcuGetSerialVin, &r->check);
    }
    LOG_NUM(LOG_ERROR, "CheckNAD returned:", r->check);
    return kFailure;
}

State TcuGetSerialVin(Run* r) {
    std::string serial;
    if ((r->check = RetrieveNVMData(&serial, kCellSerialNumber, 17)) != 0) {
        LOG_NUM(LOG_ERROR, "Retrieve Serial Number returned:", r->check);
        return kFailure;
    }
    // The eighth to tenth characters select the matrix row: "ABCDEFG123HIJKLMN" gives "123". The
    // size test also keeps substr from throwing on a serial shorter than seven characters.
    std::string code = serial.size() >= 10 ? serial.substr(7, 3) : "";
    for (size_t i = 0; i < gDask.nad_matrix.size(); i++) {
        if (gDask.nad_matrix[i].code != code) continue;
        // The first row with the code wins, and its index is left in gDask for the steps that
        // follow.
        gDask.nad_row = int(i);
        LOG_STR(LOG_INFO, "Serial Number", code.c_str());
        r->check = 0;
        return kTcuVersionCheck;
    }
    LOG_STR(LOG_WARN, "Serial Number not matched with the decision Matrix", code.c_str());
    // This progress line's own failure is ignored, since the mode alone decides what happens next.
    LogProgressMessage(42);
    // Without a matching row there is no recovery. In mode 7 that is no error and the unit phase
    // still runs; in other modes the recovery was the whole job, so the run fails with -23.
    r->check = r->mode == 7 ? 0 : -23;
    return r->mode == 7 ? kSelectS19 : kFailure;
}

State TcuVersionCheck(Run* r) {
    std::string version;
    if ((r->check = RetrieveVersionNumber(&version)) != 0) {
        LOG_NUM(LOG_ERROR, "RetrieveVersionNumber returned:", r->check);
        return kFailure;
    }
    gDask.bug_version = version;
    // Recovery needs a bug application of at least "2.22C". An older one is updated first, and if
    // that fails the phone module is not attempted.
    if (version >= kVersionCurrent) {
        gDask.version_class = 2;
        return ProgressOr(23, kRecoverNad, &r->check);
    }
    LOG_STR(LOG_INFO, "Bug Version less than:", kVersionCurrent);
    SetDaskPin(1);
    if ((r->check = UpdateBugApplication(r->mode)) == 0) {
        gDask.version_class = 2;  // the updated bug application switches the phone on with "nadf off"
        return kRecoverNad;
    }
    LOG_NUM(LOG_ERROR, "UpdateBugApplication returned:", r->check);
    return kFailure;
}

State RecoverNad(Run* r) {
    r->check = NADRecover(gDask.flash_path.c_str());
    if (r->mode != 7) {
        if (r->check == 0) {
            r->unit = 0;
            return kSuccess;
        }
        LOG_NUM(LOG_ERROR, "NADRecover returned:", r->check);
        return kFailure;
    }
    if (ProgressOr(r->check == 0 ? 32 : 42, kSelectS19, &r->check) == kFailure) return kFailure;
    const int pin = SetDaskPin(1);
    // The pin's code is recorded only when no recovery failure is held already; either way `check`
    // is nonzero when the run stops here.
    if (pin != 0 && r->check == 0) r->check = pin;
    return pin == 0 ? kSelectS19 : kFailure;
}

State SelectPackage(Run* r) {
    // Part number and index are those read at the start of the run. 0 means flash the package, -31
    // write only the identity and master bits, -26 only the master bits; other codes end the run
    // before anything is flashed.
    r->unit = SelectS19(r->part_number.c_str(), r->sw_index.c_str(), &r->new_part_number, &r->new_sw_index,
                        &r->package);
    if (r->unit == 0) return kTcuFlash;
    if (r->unit == -26 || r->unit == -31) {
        LOG_STR(LOG_INFO,
                "From Decision Matrix:", r->unit == -26 ? "NO_FLASH_NECESSARY" : "ONLY_UPDATE_PN_SWI");
        // A failure of this line is only logged, because `unit` still holds -26 or -31 and so
        // already makes the result nonzero.
        int rc = LogProgressMessage(12);
        if (rc == 0) return r->unit == -26 ? kTcuNoFlashNecessary : kTcuSwitchToDiag;
        LOG_NUM(LOG_ERROR, "eProgress returned:", rc);
        return kFailure;
    }
    LOG_NUM(LOG_ERROR, "SelectS19 returned:", r->unit);
    return kFailure;
}

State TcuPowerCycle(Run* r) {
    // TcuNoFlashNecessary calls this as well, and looks only at whether it failed, not at the
    // state returned.
    if ((r->unit = GoToNormalMode()) == 0) return kTcuEnableBtMasterBits;
    LOG_NUM(LOG_ERROR, "GoToNormalMode returned:", r->unit);
    return kFailure;
}

State EnableBit(Run* r, int bit, const char* label) {
    if ((r->unit = EnableMasterBits(bit, label)) == 0) return kSuccess;
    LOG_NUM(LOG_ERROR, "EnableMasterBits returned:", r->unit);
    return kFailure;
}

// The unit holds the new software index already. The index is written before
// the master bits, the update's last step, and the bits cannot be read back:
// an update cut off between the two leaves a unit that only looks whole. So
// the bits are set here too, in normal mode (setting a bit that is on changes
// nothing), before the unit is switched off for the operator.
State TcuNoFlashNecessary(Run* r) {
    EmptyBuffer();
    if (TcuPowerCycle(r) == kFailure) return kFailure;
    // The same ten seconds that the kTcuEnableBtMasterBits state waits after the power cycle; that
    // state is not entered on this path.
    platform::SleepMillis(10000);
    if (EnableBit(r, kMasterBluetooth, "Bluetooth Master Bit") == kFailure) return kFailure;
    if (EnableBit(r, kMasterEcall, "ECall Master Bit") == kFailure) return kFailure;
    if ((r->unit = PowerOffTCU()) != 0) {
        LOG_NUM(LOG_WARN, "Error while powering off TCU:", r->unit);
        return kFailure;
    }
    // The first successful step above has already replaced the -26 in `unit`, so the run ends with
    // 0 once this line is written.
    if ((r->unit = LogProgressMessage(17)) != 0) return kFailure;
    return kSuccess;
}

State TcuFlash(Run* r) {
    if ((r->unit = TCUProgram(r->package.c_str(), 0, r->mode)) == 0) return kTcuSwitchToDiag;
    LOG_NUM(LOG_ERROR, "TCUProgram returned:", r->unit);
    return kFailure;
}

State TcuSwitchToDiag(Run* r) {
    // Reached after a flash, and directly from the selection for -31. The cells are written from
    // the diag prompt, so both ways pass through here.
    if ((r->unit = LogProgressMessage(13)) != 0) return kFailure;
    platform::SleepMillis(10000);
    if ((r->unit = SendShellCommand(kCmdSwitchToDiag, kReplyDiagPrompt, 10, 60000, 0)) == 0) return kTcuUpdatePartNumber;
    LOG_NUM(LOG_ERROR, "Unable to switch to Diag. SendCommand returned:", r->unit);
    return kFailure;
}

State UpdateCell(Run* r, const std::string& value, int cell, const char* label, State next) {
    // The caller's order matters: part number first, then index. SelectTargetRow relies on it to
    // recognise a unit with the new part number and the old index as an update that stopped in
    // between.
    r->unit = UpdateNVMData(value.c_str(), int(value.size()), cell, label);
    if (r->unit == 0) return next;
    LOG_NUM(LOG_ERROR, "UpdateNVMData returned:", r->unit);
    return kFailure;
}

State Step(State s, Run* r) {
    // Each handler leaves its code in `check` or `unit` and returns the next state, so the path is
    // decided in the handlers and not here. A new state needs a case of its own: the default turns
    // an unlisted one into a failure.
    switch (s) {
        case kReadDecisionMatrix:
            LogState("READ_DECISION_MATRIX");
            return ReadDecisionMatrix(r);
        case kTcuConnection:
            LogState("TCU_CONNECTION");
            return TcuConnection(r);
        case kRetrievePartNumber:
            LogState("RETRIEVE_PART_NUMBER");
            return RetrievePartNumber(r);
        case kRetrieveSwIndex:
            LogState("RETRIEVE_SW_INDEX");
            return RetrieveSwIndex(r);
        case kUpdateBootloader:
            LogState("UPDATE_BOOTLOADER");
            return UpdateBootloader(r);
        case kTcuVersionCheck1:
            LogState("TCU_VERSION_CHECK_1");
            return TcuVersionCheck1(r);
        case kNadRecoveryCheck:
            LogState("NAD_RECOVERY_CHECK");
            return NadRecoveryCheck(r);
        case kTcuGetSerialVin:
            LogState("TCU_GET_SERIAL_VIN");
            return TcuGetSerialVin(r);
        case kTcuVersionCheck:
            LogState("TCU_VERSION_CHECK");
            return TcuVersionCheck(r);
        case kRecoverNad:
            LogState("RECOVER_NAD");
            return RecoverNad(r);
        case kSelectS19:
            LogState("SELECT_S19");
            return SelectPackage(r);
        case kTcuNoFlashNecessary:
            LogState("TCU_NO_FLASH_NECESSARY");
            return TcuNoFlashNecessary(r);
        case kTcuFlash:
            LogState("TCU_FLASH");
            return TcuFlash(r);
        case kTcuSwitchToDiag:
            LogState("TCU_SWITCH_TO_DIAG");
            return TcuSwitchToDiag(r);
        case kTcuUpdatePartNumber:
            LogState("TCU_UPDATE_PART_NUMBER");
            return UpdateCell(r, r->new_part_number, kCellPartNumber, "Part Number", kTcuUpdateSwIndex);
        case kTcuUpdateSwIndex:
            LogState("TCU_UPDATE_SW_INDEX");
            return UpdateCell(r, r->new_sw_index, kCellSwIndex, "SW Index", kTcuPowerCycle);
        case kTcuPowerCycle:
            LogState("TCU_POWER_CYCLE");
            return TcuPowerCycle(r);
        case kTcuEnableBtMasterBits:
            LogState("TCU_ENABLE_BT_MASTER_BITS");
            platform::SleepMillis(10000);
            return EnableBit(r, kMasterBluetooth, "Bluetooth Master Bit") == kSuccess
                       ? kTcuEnableEcallMasterBits
                       : kFailure;
        case kTcuEnableEcallMasterBits: {
            LogState("TCU_ENABLE_ECALL_MASTER_BITS");
            if (EnableBit(r, kMasterEcall, "ECall Master Bit") != kSuccess) return kFailure;
            // The last progress line belongs to the update: if it cannot be written the run fails,
            // although the unit is finished.
            if ((r->unit = LogProgressMessage(6)) == 0) return kSuccess;
            LOG_NUM(LOG_ERROR, "eProgress returned:", r->unit);
            return kFailure;
        }
        default:
            return kFailure;
    }
}

uint16_t Update(const char* flash_path, int mode) {
    Run r;
    r.mode = mode;
    State s = kFailure;
    if (flash_path && std::string_view(flash_path).size() <= kDaskMaxFlashPath) {
        gDask.flash_path = flash_path;
        int rc = LogProgressMessage(1);
        if (rc == 0)
            s = kReadDecisionMatrix;
        else
            LOG_NUM(LOG_ERROR, "LogProgress returned:", rc);
    }
    while (s != kSuccess && s != kFailure)
        s = Step(s, &r);
    // Done after every outcome, refused arguments included. The return code is not looked at, so
    // it cannot change the result.
    if (mode == 9)
        GoToNormalModeMost();
    else
        GoToNormalMode();
    platform::SleepMillis(5000);
    // The unit phase goes in the upper byte and the phone-module phase in the lower, each as the
    // low eight bits of its code. With `unit` 0 and `check` -9 the result is 0x00F7; with `unit`
    // -23 and `check` 0 it is 0xE900.
    uint16_t result = uint16_t(((r.unit & 0xFF) << 8) | (r.check & 0xFF));
    LOG_NUM(result != 0 ? LOG_ERROR : LOG_INFO, "exiting function with value", result);
    return result;
}

// Copies a row's target (new part number, new index, package) to the outputs.
void TakeRowTarget(const TcuMatrixRow& row, std::string* new_part_number, std::string* new_sw_index,
                   std::string* package) {
    *new_part_number = row.new_part_number;
    *new_sw_index = row.new_sw_index;
    *package = row.package;
}

// The first row for the unit's own part number, as the matrix reads; 1 when
// none matches.
int SelectSourceRow(const std::string& part, const std::string& index, std::string* new_part_number,
                    std::string* new_sw_index, std::string* package) {
    for (const TcuMatrixRow& row : gDask.tcu_matrix) {
        if (row.part_number != part) continue;
        // A row fits when it names no index, or when the unit holds its starting or its new index.
        // For a row from "01" to "05", units at "01" and "05" fit, while "03" moves on to the next
        // row. The first fit wins, so a row for any index hides later rows of the same part
        // number.
        if (!row.sw_index.empty() && row.sw_index != index && index != row.new_sw_index) continue;
        TakeRowTarget(row, new_part_number, new_sw_index, package);
        // Tested ahead of the flash flag, so a unit already at the new index is not flashed again.
        if (index == row.new_sw_index) return -26;
        LOG_STR(LOG_INFO, "SWIndex = ", index.c_str());
        LOG_STR(LOG_INFO, "PartNumber = ", part.c_str());
        if (!row.flash) return -31;
        LOG_STR(LOG_INFO, "Part Number matched in the Decision Matrix", "");
        LOG_STR(LOG_INFO, "New Part Number ", row.new_part_number.c_str());
        LOG_STR(LOG_INFO, "New SW Index ", row.new_sw_index.c_str());
        return 0;
    }
    // 1 cannot be confused with a result, as the others are 0 or negative. SelectRow turns it into
    // a search by new part number, so callers don't see it.
    return 1;
}

// A unit that no row names by its own part number but that holds a row's new
// part number was updated by that row: the part number is written only after
// the package is flashed, whatever index the unit came from. At the row's new
// index it is whole but for the master bits, which cannot be read back (-26
// sets them again); at the index the row starts from (its own, or any index
// for a row for any index), its update stopped between the part number and
// the index, and only the identity and the master bits are left to write
// (-31). A unit at another index is none of the row's; when no row takes it:
// -23, and nothing is written.
int SelectTargetRow(const std::string& part, const std::string& index, std::string* new_part_number,
                    std::string* new_sw_index, std::string* package) {
    for (const TcuMatrixRow& row : gDask.tcu_matrix) {
        if (row.new_part_number != part) continue;
        // For a row ending at part B, index "05", from index "01": a unit B at "05" gives -26, at
        // "01" gives -31, and at "03" the search goes on.
        const bool updated = index == row.new_sw_index;
        const bool started_here = row.sw_index.empty() || row.sw_index == index;
        if (!updated && !started_here) continue;
        TakeRowTarget(row, new_part_number, new_sw_index, package);
        LOG_STR(LOG_INFO, "Part Number already updated by the Decision Matrix", row.part_number.c_str());
        return updated ? -26 : -31;
    }
    return -23;
}

int SelectRow(const char* part_number, const char* sw_index, std::string* new_part_number,
              std::string* new_sw_index, std::string* package) {
    if (!part_number || !sw_index || !new_part_number || !new_sw_index || !package) return -23;
    // Cut to the lengths of the two cells, 7 and 2 characters, because the rows are compared as
    // whole strings. Shorter input is kept as it is.
    std::string part = std::string(part_number).substr(0, 7);
    std::string index = std::string(sw_index).substr(0, 2);
    int rc = SelectSourceRow(part, index, new_part_number, new_sw_index, package);
    // The unit's own part number has priority over every row's new one. When neither search
    // matches, the outputs keep what the caller had in them.
    return rc != 1 ? rc : SelectTargetRow(part, index, new_part_number, new_sw_index, package);
}

int Version(std::string* version) {
    if (!version) return -23;
    version->clear();
    // Each step runs only if the one before returned 0, and the first failing code is returned.
    // The version command needs the diag prompt, so the switch comes first.
    int rc = SendShellCommand(kCmdSwitchToDiag, kReplyDiagPrompt, 5, 5000, 0);
    if (rc == 0) rc = SendShellCommand(kCmdVersion, ShellReply(kCmdVersion), 2, 5000, 200);
    if (rc == 0 && (rc = DetectResponse(kReplyVersionEnd, 1000, kMatchFirst)) != 0)
        LOG_NUM(LOG_WARN, "Retrieve Version Number failed", rc);
    if (rc == 0) rc = PortReadChars(5, version);
    if (rc != 0) return rc;
    // "2.9" CR: a one-digit minor number, read as "2.09".
    if ((*version)[3] == '\r') {
        (*version)[3] = (*version)[2];
        (*version)[2] = '0';
    }
    // "2.9" CR LF has become "2.09" LF by now and ends as "2.09". "2.22C" fills all five
    // characters and loses nothing.
    while (!version->empty() && (version->back() == '\r' || version->back() == '\n'))
        version->pop_back();
    LOG_STR(LOG_INFO, "Version Number retrieved", version->c_str());
    return 0;
}

int UpdateBug(int mode) {
    int rc = SendShellCommand(kCmdSwitchToDiag, kReplyDiagPrompt, 5, 5000, 0);
    if (rc != 0) return rc;
    if ((rc = TCUProgram(kBugImage, 0, mode)) != 0)
        LOG_NUM(LOG_ERROR, "Failure while programming the FTC", rc);
    // Sent whether or not the programming worked. Its result is dropped, so the caller gets the
    // code of TCUProgram.
    SendShellCommand(kCmdSwitchToDiag, kReplyDiagPrompt, 5, 5000, 0);
    return rc;
}

}  // namespace

uint16_t UpdateKorrt(const char* flash_path, int mode) {
    // A null path is logged as empty text; Update then refuses it without running a step.
    LOG_ENTER(flash_path ? flash_path : "");
    return Update(flash_path, mode);
}

int SelectS19(const char* part_number, const char* sw_index, std::string* new_part_number,
              std::string* new_sw_index, std::string* package) {
    // The engine itself calls this twice in a full run, first for the bootloader decision and
    // later for the package, with the same part number and index.
    LOG_ENTER(part_number ? part_number : "");
    int rc = SelectRow(part_number, sw_index, new_part_number, new_sw_index, package);
    LOG_EXIT(rc);
    return rc;
}

int RetrieveVersionNumber(std::string* version) {
    LOG_ENTER("");
    int rc = Version(version);
    LOG_EXIT(rc);
    return rc;
}

int UpdateBugApplication(int mode) {
    LOG_ENTER("");
    int rc = UpdateBug(mode);
    LOG_EXIT(rc);
    return rc;
}
