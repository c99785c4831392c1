// The unit's identity cells, master bits, serial number and VIN (see
// unitmemory.h).
#include "flashsrv/unitmemory.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/prglog.h"
#include "flashsrv/connection.h"
#include "flashsrv/dasklog.h"
#include "flashsrv/portutil.h"
#include "flashsrv/unitshell.h"
#include "platform/clock.h"

namespace {

// Reads and writes the unit's identity cells and master bits by sending shell commands over the
// port and matching the replies. The functions after the anonymous namespace log entry and exit
// around a helper that does the work and returns 0 or an error code. A cell write runs from Update
// through WriteTries to the three steps of Save, then ReadBackTries dumps the cell and Update
// compares. The normal-mode functions open that shell's diagnostic mode first, on each call.
// Values are read from the stream right behind the matched reply, so nothing else may read the
// port between the match and the value.
const char kLogModule[] = "flashsrv/unitmemory";

constexpr int kWriteTries = 10;
constexpr int kReadTries = 10;
// Write-and-verify rounds of a value that keeps reading back different.
constexpr int kUpdateRounds = 10;

// The command and reply of a master bit, indexed by MasterBit.
constexpr ShellCmd kMasterCommands[] = {kCmdBluetoothMaster, kCmdEcallMaster};

// Logs the failure of a step at WARN and passes its code on.
int Failed(const char* text, int rc) {
    if (rc != 0) LOG_NUM(LOG_WARN, text, rc);
    return rc;
}

// kMatchFirst returns at the last byte of the reply and leaves what follows unread. Retrieve and
// RetrieveNormal depend on this, because the value comes right behind the reply; waiting for quiet
// would swallow it.
int Send(std::string_view command, std::string_view reply, int attempts, int timeout_ms, int pause_ms) {
    return SendCommand(command, reply, attempts, timeout_ms, pause_ms, kMatchFirst);
}

int SendCatalogue(ShellCmd cmd, int attempts, int timeout_ms, int pause_ms) {
    return Send(ShellCommandText(cmd), ShellReply(cmd), attempts, timeout_ms, pause_ms);
}

bool ValidCell(int cell) {
    return cell >= 0 && cell < kNvmCellCount;
}

// The VIN cell of the mode; -1 for another mode.
int VinCellOf(int mode) {
    if (mode == 5 || mode == 7) return kCellVin;
    return mode == 9 ? kCellVinMost : -1;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value is collected in a local string and handed over only when complete, so a failure leaves
// the caller's *text as it was.
int Retrieve(std::string* text, int cell, int length) {
    if (!text || !ValidCell(cell) || (length != 2 && length != 7 && length != 17)) return -23;
    const NvmCellInfo& info = kNvmCells[cell];
    std::string address = info.dump_address;
    // The two blanks belong to the pattern. If the unit echoes "md 37F0232" first, the address in
    // the echo is followed by a line end and does not match, so the match ends directly before the
    // first hex digit of the dump.
    int rc = Send(ShellCommandText(kCmdMemoryDump) + address + "\r", address + "  ", 10, 5000, 200);
    if (rc != 0) return Failed("Detect Response failed while reading NVM Data", rc);
    std::string value;
    for (int i = 0; i < length; i++) {
        std::string pair, separator;
        // The separator is read before bytes 4, 8, 12 and 16. A 17-character value therefore skips
        // four of them, a 7-character value one and a 2-character value none.
        if (i > 0 && i % 4 == 0 && (rc = PortReadChars(1, &separator)) != 0) return rc;
        if ((rc = PortReadChars(2, &pair)) != 0) return rc;
        // This test has to come before the conversion, since HexPairToByte turns a character that
        // is not a hex digit into 0 and would give a plausible wrong byte.
        if (!IsHexDigit(pair[0]) || !IsHexDigit(pair[1])) {
            LOG_STR(LOG_WARN, "NVM Data not hexadecimal", pair);
            return -1;
        }
        value.push_back(char(HexPairToByte(pair[0], pair[1])));
    }
    LOG_STR(LOG_INFO, "NVM Data read:", value);
    *text = value;
    return 0;
}

// One step of "nvm2 write": the arguments after the command word, the reply.
int NvmStep(const std::string& arguments, std::string_view reply, int timeout_ms, const char* failed,
            const char* done) {
    // One attempt only: a step is not repeated alone. WriteTries starts the whole sequence again
    // from the prepare step instead.
    int rc = Send(ShellCommandText(kCmdNvmWrite) + arguments + "\r", reply, 1, timeout_ms, 200);
    LOG_STR(rc == 0 ? LOG_INFO : LOG_WARN, rc == 0 ? done : failed, "");
    return rc;
}

int Save(const char* hex, int cell) {
    if (!hex || !ValidCell(cell)) return -23;
    const NvmCellInfo& info = kNvmCells[cell];
    // Exactly two digits per character, so a 7-character cell takes 14 digits and "3031" is
    // refused for it.
    if (std::strlen(hex) != size_t(2 * info.length)) return -23;
    std::string address = info.write_address;
    // Each step is sent only after the unit confirmed the one before, so a value whose load was
    // not confirmed is never stored. For the part number "7654399" the arguments are "32 37f0216 1
    // 1", then "7 37f0216 37363534333939 0", then "1 1 1 2".
    int rc = NvmStep("32 " + address + " 1 1", kReplyNvmInit, 5000,
                     "SaveNVMData: NVM Initialization failure!!", "SaveNVMData: NVM Initialized");
    if (rc != 0) return rc;
    rc = NvmStep(std::to_string(info.length) + " " + address + " " + hex + " 0", kReplyNvmLoad, 5000,
                 "SaveNVMData: Load to RAM failed!!", "SaveNVMData: Load to RAM");
    if (rc != 0) return rc;
    rc = NvmStep("1 1 1 2", kReplyNvmStore, 10000, "SaveNVMData: Load from RAM to ROM failed!!",
                 "SaveNVMData: Load from RAM to ROM");
    if (rc == 0) platform::SleepMillis(3000);
    return rc;
}

// The write phase: up to 10 tries, each from the diagnostic prompt.
int WriteTries(const std::string& hex, int cell, const char* label) {
    int rc = 0;
    for (int attempt = 1; attempt <= kWriteTries; attempt++) {
        // A prompt that cannot be reached uses up one of the ten tries, just as a refused write
        // does. The code returned in the end is that of the last try.
        if ((rc = ReachDiagPrompt()) != 0) {
            LOG_NUM(LOG_WARN, "Not able to switch in diag mode. Error:", rc);
            continue;
        }
        if ((rc = SaveNVMData(hex.c_str(), cell)) == 0) return 0;
        LOG_STR(LOG_WARN, "Not Able to update ", label);
    }
    return rc;
}

// The verify phase: up to 10 tries to read the cell back.
int ReadBackTries(int cell, int length, const char* label, std::string* back) {
    int rc = 0;
    for (int attempt = 1; attempt <= kReadTries; attempt++) {
        if ((rc = RetrieveNVMData(back, cell, length)) == 0) return 0;
        LOG_STR(LOG_WARN, "Not Able to Retrieve  ", label);
    }
    return rc;
}

// Length 17 is not accepted, so the serial number cell cannot be written through this function.
int Update(const char* value, int length, int cell, const char* label) {
    if (!value || !ValidCell(cell) || (length != 2 && length != 7)) return -23;
    // The value fills the cell whole: a shorter one would be padded with
    // whatever follows it, another length would write past the cell.
    if (std::strlen(value) < size_t(length) || kNvmCells[cell].length != length) return -23;
    label = label ? label : "";
    std::string hex;
    char pair[3];
    for (int i = 0; i < length; i++) {
        // The cast to uint8_t stops a character above 0x7F from being sign-extended. With a signed
        // char, 0xE9 would print as FFFFFFE9 and the three-byte buffer would keep just "FF".
        std::snprintf(pair, sizeof pair, "%02X", unsigned(uint8_t(value[i])));
        hex += pair;
    }
    // Only a value that reads back different starts another round. Ten failed writes or ten failed
    // reads end the update at once with their code. A unit that confirms each store but keeps the
    // old value gets one store and one dump per round, and -9 after the tenth.
    for (int round = 1; round <= kUpdateRounds; round++) {
        int rc = WriteTries(hex, cell, label);
        std::string back;
        if (rc == 0) rc = ReadBackTries(cell, length, label, &back);
        if (rc != 0) return rc;
        // Only the first `length` characters count, because the caller's value may be longer than
        // that.
        if (back.compare(0, size_t(length), value, size_t(length)) == 0) return 0;
        LOG_STR(LOG_WARN, "NVM Data read back differs: ", label);
    }
    return -9;
}

// Opens the normal-mode shell's diagnostic mode.
int SwitchToNormalDiag() {
    std::string word = ShellCommandText(kCmdModeMenu);
    // Written without waiting for a reply. The unit gets this word and the diagnostic command
    // directly behind each other, and only the second one's reply is checked.
    int rc = PortWrite(word.data(), int(word.size()));
    if (rc != 0) return rc;
    rc = SendCatalogue(kCmdDiagMode, 1, 2000, 0);
    LOG_STR(rc == 0 ? LOG_INFO : LOG_WARN, "Switch to Diag: ", rc == 0 ? "SUCCESS" : "FAIL");
    return rc;
}

int MasterBits(int bit, const char* label) {
    // The bit indexes kMasterCommands below, so other values must be refused before that.
    if (bit != kMasterBluetooth && bit != kMasterEcall) return -23;
    label = label ? label : "";
    int rc = SwitchToNormalDiag();
    if (rc != 0) return rc;
    rc = SendCatalogue(kMasterCommands[bit], 1, 5000, 0);
    if (rc != 0)
        LOG_STR(LOG_ERROR, "NVM Update failure! :", label);
    else
        LOG_STR(LOG_INFO, "NVM Update success! :", label);
    return rc;
}

// Pins on and the connection checked without a forced update.
int Connect(int mode) {
    int rc = SetDaskPin(1);
    if (rc != 0) return Failed("SetDaskPin returned:", rc);
    if ((rc = SetIgnitionPin(1)) != 0) return Failed("SetIgnitionPin returned:", rc);
    // Passed by pointer with 0 in it; what CheckConnection leaves there is not looked at.
    int forced = 0;
    return Failed("CheckConnection returned:", CheckConnection(&forced, mode));
}

int GetIdentity(std::string* serial_number, std::string* vin, int mode) {
    if (!serial_number || !vin) {
        LOG_STR(LOG_ERROR, "Bad Input parameters", "");
        return -23;
    }
    // The mode is resolved before Connect, so an unsupported one is refused without touching the
    // pins.
    int cell = VinCellOf(mode);
    if (cell < 0) return -23;
    int rc = Connect(mode);
    if (rc != 0) return rc;
    // The VIN is read first. If the serial number then fails, *vin already holds the new value
    // while *serial_number is unchanged.
    if ((rc = RetrieveNVMData(vin, cell, 7)) != 0) return rc;
    return RetrieveNVMData(serial_number, kCellSerialNumber, 17);
}

int SetVin(const char* vin, int mode) {
    if (!vin || std::strlen(vin) != 7) {
        LOG_STR(LOG_ERROR, "Bad Input parameters", "");
        return -23;
    }
    int cell = VinCellOf(mode);
    if (cell < 0) return -23;
    int rc = Connect(mode);
    // Leftover input is discarded first, so that old text cannot be taken for the reply to the
    // switch command.
    if (rc == 0) rc = EmptyBuffer();
    if (rc == 0) rc = SendCatalogue(kCmdSwitchToDiag, 5, 5000, 0);
    if (rc != 0) return rc;
    return UpdateNVMData(vin, 7, cell, "VIN Number");
}

// "f5" or "f35" in the normal-mode shell's diagnostic mode, then the value.
int RetrieveNormal(ShellCmd cmd, int length, const char* what, std::string* text) {
    if (!text) return -23;
    int rc = SwitchToNormalDiag();
    if (rc != 0) return rc;
    rc = SendCatalogue(cmd, 1, 5000, 200);
    LOG_STR(rc == 0 ? LOG_INFO : LOG_WARN, what, rc == 0 ? "SUCCESS" : "FAIL");
    if (rc != 0) return rc;
    std::string value;
    if ((rc = PortReadChars(length, &value)) != 0) return rc;
    *text = value;
    return 0;
}

// Each step needs the one before it, and the first failure returns. The power cycle at the end is
// therefore reached only when both values were read.
int GetIdentityNormal(std::string* serial_number, std::string* vin) {
    if (!serial_number || !vin) return -23;
    int rc = GoToNormalMode();
    if (rc != 0) return rc;
    platform::SleepMillis(5000);
    // Both retrieve functions open the diagnostic mode themselves, so neither relies on the other
    // having run.
    if ((rc = RetrieveSerialNumber(serial_number)) != 0) return rc;
    if ((rc = RetrieveVINNumber(vin)) != 0) return rc;
    if ((rc = PowerOffTCU()) != 0) return rc;
    if ((rc = SetDaskPin(1)) != 0) return rc;
    if ((rc = SetIgnitionPin(1)) != 0) return rc;
    platform::SleepMillis(5000);
    return 0;
}

}  // namespace

int RetrieveNVMData(std::string* text, int cell, int length) {
    LOG_ENTER("");
    int rc = Retrieve(text, cell, length);
    LOG_EXIT(rc);
    return rc;
}

int SaveNVMData(const char* hex, int cell) {
    // The argument is logged before Save has checked it, hence the replacement of a null pointer
    // here.
    LOG_ENTER(hex ? hex : "");
    int rc = Save(hex, cell);
    LOG_EXIT(rc);
    return rc;
}

int UpdateNVMData(const char* value, int length, int cell, const char* label) {
    LOG_ENTER(label ? label : "");
    int rc = Update(value, length, cell, label);
    LOG_EXIT(rc);
    return rc;
}

int EnableMasterBits(int bit, const char* label) {
    LOG_ENTER(label ? label : "");
    int rc = MasterBits(bit, label);
    LOG_EXIT(rc);
    return rc;
}

int GetSerialVINNumber(std::string* serial_number, std::string* vin, int mode) {
    LOG_ENTER("");
    int rc = GetIdentity(serial_number, vin, mode);
    LOG_EXIT(rc);
    return rc;
}

int SetVINNumber(const char* vin, int mode) {
    LOG_ENTER(vin ? vin : "");
    int rc = SetVin(vin, mode);
    LOG_EXIT(rc);
    return rc;
}

int RetrieveSerialNumber(std::string* serial_number) {
    LOG_ENTER("");
    int rc = RetrieveNormal(kCmdSerialNumber, 17, "Retrieve Serial Number :", serial_number);
    LOG_EXIT(rc);
    return rc;
}

int RetrieveVINNumber(std::string* vin) {
    LOG_ENTER("");
    int rc = RetrieveNormal(kCmdVin, 7, "Retrieve VIN Number :", vin);
    LOG_EXIT(rc);
    return rc;
}

int RetrieveSerialVINNumber(std::string* serial_number, std::string* vin) {
    LOG_ENTER("");
    int rc = GetIdentityNormal(serial_number, vin);
    LOG_EXIT(rc);
    return rc;
}
