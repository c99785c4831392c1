// The unit's identity cells, master bits, serial number and VIN against the
// simulated unit in virtual time.
#include "flashsrv/unitmemory.h"

#include <gtest/gtest.h>

#include "flashsrv/connection.h"
#include "flashsrv/tcu_test_env.h"
#include "flashsrv/unitshell.h"

namespace {

using tcutest::TcuEnv;

// A unit whose cells hold an identity; the two VIN cells differ.
const char kIdentity[] =
    "text 37F0216 7654321\n"
    "text 37F0232 01\n"
    "text 37F017B PZ12345\n"
    "text 37F0086 QX98765\n"
    "text 37F001A WBA0123456789ABCD\n";

// Runs the unit memory functions against a simulated unit and checks three things: the result
// code, the commands that reached the unit and the bytes left in its memory. StartUnit takes a
// scenario text, usually kIdentity, to which a test may append a fault line. Received counts how
// often a command arrived, which shows how many tries or rounds a function took. For replies that
// need exact bytes, DumpAnswers takes the unit off the line and puts a fixed answer in its place.
class UnitMemory : public TcuEnv {
  protected:
    // Reads the simulated memory directly, not through the dump command, so a stored value is
    // checked without relying on RetrieveNVMData.
    std::string Cell(uint32_t address, uint32_t length) { return SimTcuRead(&tcu_, address, length); }

    // A line without the unit that answers the dump command with `reply`.
    void DumpAnswers(const std::string& command, const std::string& reply) {
        line_.device = nullptr;
        // The assignment replaces the earlier rules, so a test can call this again for a new
        // answer.
        line_.rules = {{command, reply, 0}};
    }
};

TEST_F(UnitMemory, CellsAreDumpedAndDecoded) {
    StartUnit(kIdentity);
    struct Case {
        int cell;
        int length;
        const char* text;
    } cases[] = {
        {kCellPartNumber, 7, "7654321"},
        {kCellSwIndex, 2, "01"},
        {kCellVin, 7, "PZ12345"},
        {kCellVinMost, 7, "QX98765"},
        {kCellSerialNumber, 17, "WBA0123456789ABCD"},  // four separators dropped on the way
    };
    for (const Case& c : cases) {
        std::string text = "unchanged";
        EXPECT_EQ(0, RetrieveNVMData(&text, c.cell, c.length)) << c.cell;
        EXPECT_EQ(c.text, text) << c.cell;
    }
    EXPECT_EQ(1, Received("md 37F0232\r"));
}

TEST_F(UnitMemory, DumpRepliesAsTheUnitWritesThem) {
    StartUnit("");
    // The reply starts with an echo of the command. The address in the echo has no two blanks
    // behind it, so decoding starts at the second one: 30 and 31 give "01", and the FF bytes are
    // not read.
    DumpAnswers("md 37F0232\r", "md 37F0232\r\n37F0232  3031FFFF FFFFFFFF\r\n");
    std::string text;
    EXPECT_EQ(0, RetrieveNVMData(&text, kCellSwIndex, 2));
    EXPECT_EQ("01", text);

    DumpAnswers("md 37F0232\r", "37F0232  G1FFFFFF\r\n");
    text = "unchanged";
    // The first pair is "G1". G is no hex digit, so the read stops there and the caller's string
    // keeps its text.
    EXPECT_EQ(-1, RetrieveNVMData(&text, kCellSwIndex, 2));
    EXPECT_EQ("unchanged", text);

    // A dump that ends before the value: the read fails, nothing is taken.
    DumpAnswers("md 37F001A\r", "37F001A  30313233 3435");
    // Six bytes arrive: 30 to 33, the separator, then 34 and 35. The read of the seventh pair
    // finds nothing and its -13 is passed on.
    EXPECT_EQ(-13, RetrieveNVMData(&text, kCellSerialNumber, 17));
    EXPECT_EQ("unchanged", text);
}

TEST_F(UnitMemory, BadArgumentsSendNothing) {
    StartUnit(kIdentity);
    // Cleared after the start, so the check at the end sees only what the calls in between sent.
    line_.log.clear();
    std::string text;
    EXPECT_EQ(-23, RetrieveNVMData(nullptr, 0, 7));
    EXPECT_EQ(-23, RetrieveNVMData(&text, 5, 7));
    EXPECT_EQ(-23, RetrieveNVMData(&text, -1, 7));
    EXPECT_EQ(-23, RetrieveNVMData(&text, 0, 8));
    EXPECT_EQ(-23, SaveNVMData(nullptr, 0));
    EXPECT_EQ(-23, SaveNVMData("3031", 0));  // cell 0 takes 7 characters
    // 17 is the right length of this cell, but UpdateNVMData takes only 2 and 7.
    EXPECT_EQ(-23, UpdateNVMData("WBA0123456789ABCD", 17, kCellSerialNumber, "Serial"));
    EXPECT_EQ(-23, UpdateNVMData("01", 2, 5, "SW Index"));
    EXPECT_EQ(-23, UpdateNVMData("0", 2, kCellSwIndex, "SW Index"));        // shorter than its length
    EXPECT_EQ(-23, UpdateNVMData("1234567", 7, kCellSwIndex, "SW Index"));  // longer than the cell
    EXPECT_EQ(-23, UpdateNVMData(nullptr, 7, kCellPartNumber, "Part Number"));
    EXPECT_EQ(-23, EnableMasterBits(2, "Master Bit"));
    std::string log = LogOf([&] { EXPECT_EQ(-23, SetVINNumber("PZ1234", 5)); });
    EXPECT_NE(std::string::npos, log.find("Bad Input parameters")) << log;
    EXPECT_EQ(-23, SetVINNumber(nullptr, 5));
    EXPECT_EQ(-23, SetVINNumber("PZ123456", 5));
    EXPECT_EQ(-23, GetSerialVINNumber(nullptr, &text, 5));
    std::string vin;
    EXPECT_EQ(-23, GetSerialVINNumber(&text, &vin, 8));  // a mode without a VIN cell
    EXPECT_EQ(-23, SetVINNumber("PZ12345", 8));
    EXPECT_EQ(-23, RetrieveSerialVINNumber(nullptr, &vin));
    // One check for all the calls above: each must refuse its arguments before it switches to a
    // prompt or checks the connection.
    EXPECT_TRUE(line_.log.empty()) << line_.log.front();
}

TEST_F(UnitMemory, UpdateWritesInThreeStepsAndReadsBack) {
    StartUnit(kIdentity);
    EXPECT_EQ(0, UpdateNVMData("7654399", 7, kCellPartNumber, "Part Number"));
    EXPECT_EQ("7654399", Cell(0x037F0216, 7));
    EXPECT_EQ(1, Received("e65nvm2 write 32 37f0216 1 1\r"));
    // The value travels as the hex codes of its characters: '7' is 37, '6' is 36, and so on to '9'
    // as 39. The write commands spell the address with a small f, the dump command with a capital
    // one.
    EXPECT_EQ(1, Received("e65nvm2 write 7 37f0216 37363534333939 0\r"));
    EXPECT_EQ(1, Received("e65nvm2 write 1 1 1 2\r"));
    EXPECT_EQ(1, Received("md 37F0216\r"));
    EXPECT_EQ("01", Cell(0x037F0232, 2));  // the next cell is untouched

    // From the diagnostic prompt as well.
    EXPECT_EQ(0, UpdateNVMData("02", 2, kCellSwIndex, "SW Index"));
    EXPECT_EQ("02", Cell(0x037F0232, 2));
}

TEST_F(UnitMemory, AWriteThatSucceedsOnlyOnTheTenthTryIsVerified) {
    StartUnit(std::string(kIdentity) + "fault nvm_refuse 9\n");
    std::string log = LogOf([&] { EXPECT_EQ(0, UpdateNVMData("02", 2, kCellSwIndex, "SW Index")); });
    // Nine refused stores and the one that succeeds; the counter includes the refused ones.
    EXPECT_EQ(10, tcu_.nvm_stores);
    EXPECT_EQ("02", Cell(0x037F0232, 2));
    // Reading back starts only after a confirmed write, so the nine failures cause no dump.
    EXPECT_EQ(1, Received("md 37F0232\r"));
    EXPECT_NE(std::string::npos, log.find("Not Able to update  - [SW Index]")) << log;
}

TEST_F(UnitMemory, WritesThatNeverHoldEndAfterTenRounds) {
    struct Case {
        const char* fault;
        int stores;
        int dumps;
    } cases[] = {
        {"fault nvm_refuse 10\n", 10, 0},    // the write phase gives up
        {"fault nvm_store_lost\n", 10, 10},  // each round writes once and reads back the old value
    };
    for (const Case& c : cases) {
        StartUnit(std::string(kIdentity) + c.fault);
        line_.log.clear();
        // The same -9 comes about in two ways. With ten refusals it is the code of the last failed
        // write, passed on in the first round; with lost stores it is Update's own result after
        // ten rounds of mismatch.
        EXPECT_EQ(-9, UpdateNVMData("02", 2, kCellSwIndex, "SW Index")) << c.fault;
        EXPECT_EQ(c.stores, tcu_.nvm_stores) << c.fault;
        EXPECT_EQ(c.dumps, Received("md 37F0232\r")) << c.fault;
        EXPECT_EQ("01", Cell(0x037F0232, 2));
    }
}

TEST_F(UnitMemory, IdentityOfEachModesVinCell) {
    struct Case {
        int mode;
        const char* vin;
    } cases[] = {{5, "PZ12345"}, {7, "PZ12345"}, {9, "QX98765"}};
    for (const Case& c : cases) {
        StartUnit(kIdentity);
        std::string serial, vin;
        EXPECT_EQ(0, GetSerialVINNumber(&serial, &vin, c.mode)) << c.mode;
        EXPECT_EQ(c.vin, vin) << c.mode;
        EXPECT_EQ("WBA0123456789ABCD", serial) << c.mode;
    }
    // The mode is refused before anything is read, so the strings keep their old text.
    std::string serial = "old", vin = "old";
    EXPECT_EQ(-23, GetSerialVINNumber(&serial, &vin, 8));
    EXPECT_EQ("old", vin);
}

TEST_F(UnitMemory, SetVinWritesTheModesCell) {
    for (int mode : {7, 9}) {
        StartUnit(kIdentity);
        EXPECT_EQ(0, SetVINNumber("AB99887", mode)) << mode;
        // Modes 7 and 9 write different cells. The VIN cell of the other mode must still hold its
        // value from kIdentity.
        EXPECT_EQ(mode == 9 ? "PZ12345" : "AB99887", Cell(0x037F017B, 7)) << mode;
        EXPECT_EQ(mode == 9 ? "AB99887" : "QX98765", Cell(0x037F0086, 7)) << mode;
    }
}

TEST_F(UnitMemory, MasterBitsInNormalMode) {
    StartUnit(kIdentity);
    ASSERT_EQ(0, GoToNormalMode());
    EXPECT_EQ(0, EnableMasterBits(kMasterBluetooth, "Bluetooth Master Bit"));
    EXPECT_EQ(0, EnableMasterBits(kMasterEcall, "ECall Master Bit"));
    // Both bits are set, 1 and 2 together giving 3, so the second call did not clear the first.
    EXPECT_EQ(3, tcu_.master_bits);
    // The menu is opened once per call, even though the first call had already entered the
    // diagnostic mode.
    EXPECT_EQ(2, Received("\\normal\r\\diag\r"));

    // At the bug prompt there is no mode menu.
    StartUnit(kIdentity);
    // Writing the menu word succeeds here, but the reply to the diagnostic command does not come.
    // The master bit command is then not sent at all.
    std::string log = LogOf([&] { EXPECT_EQ(-9, EnableMasterBits(kMasterEcall, "ECall Master Bit")); });
    EXPECT_NE(std::string::npos, log.find("Switch to Diag:  - [FAIL]")) << log;
    EXPECT_EQ(0, tcu_.master_bits);
}

TEST_F(UnitMemory, SerialAndVinReadInNormalMode) {
    StartUnit(kIdentity);
    std::string serial, vin;
    EXPECT_EQ(0, RetrieveSerialVINNumber(&serial, &vin));
    EXPECT_EQ("WBA0123456789ABCD", serial);
    EXPECT_EQ("PZ12345", vin);
    EXPECT_EQ(1, Received("f5\r"));
    EXPECT_EQ(1, Received("f35\r"));
    EXPECT_EQ(1, Received("f14 0\r"));
    // Started again with the Dask pin on: back at the bug prompt.
    Wait(2000);
    EXPECT_EQ(kTcuBug, tcu_.state);
    EXPECT_TRUE(line_.rts);
}

}  // namespace
