// The immobiliser and the coding ECU that docs/runtime.md works through, run as
// written there: every immobiliser service of an EWS3 unit and of another unit,
// the replacement by a new unit, and VM-program telegrams that code the coding ECU.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "runtime/api.h"
#include "runtime/simtest.h"

namespace {

// The descriptions of the guide: each code block whose first line is
// "# <file>.prg: ..." under its file name.
std::map<std::string, std::string> GuideDescriptions() {
    std::ifstream in(TREL_DOCS "/runtime.md");
    std::map<std::string, std::string> found;
    std::string line, name, text;
    bool in_block = false;
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) {
            if (in_block && !name.empty()) found[name] = text;
            in_block = !in_block;
            name.clear();
            text.clear();
        } else if (in_block) {
            size_t colon = line.find(".prg:");
            if (text.empty() && line.rfind("# ", 0) == 0 && colon != std::string::npos)
                name = line.substr(2, colon + 4 - 2);
            text += line + "\n";
        }
    }
    return found;
}

// The same description without its memory lines: a new unit.
std::string NewUnit(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("memory ", 0) != 0) out += line + "\n";
    }
    return out;
}

std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += char(b);
    return s;
}

// The bytes followed by their XOR check byte.
std::string WithXor(const std::string& bytes) {
    char check = 0;
    for (char c : bytes)
        check ^= c;
    return bytes + check;
}

class GuideEcuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        guide_ = GuideDescriptions();
        ASSERT_EQ(guide_.count("ews3.prg") + guide_.count("ews2.prg") + guide_.count("codier.prg"), 3u);
    }
    void TearDown() override { __apiEnd(handle_); }

    void Connect(int address) {
        ASSERT_TRUE(__apiInit(&handle_));
        std::string block(20, '\0');
        block[0] = 6;
        block[4] = char(address);
        Job("SETZE_SG_PARAMETER_ALLG", block);
    }
    std::string Job(const char* job, const std::string& params, const char* ecu = "TMODE") {
        __apiJobData(handle_, ecu, job, reinterpret_cast<const unsigned char*>(params.data()),
                     int(params.size()), "");
        EXPECT_EQ(__apiState(handle_), API_READY) << job;
        unsigned char buf[API_BINARY_MAX];
        unsigned short len = 0;
        const char* result = std::string(job) == "SENDE_TELEGRAMM" ? "SG_ANTWORT" : "CODIER_DATEN";
        if (!__apiResultBinary(handle_, buf, &len, result, 1)) return "";
        return std::string(reinterpret_cast<char*>(buf), len);
    }
    // Sends an immobiliser telegram (the bytes before the interface's check
    // byte), checks the answer's address, length, status and check byte, and
    // returns its data (the bytes between status and check byte).
    std::string Service(const std::string& telegram) {
        std::string answer = Job("SENDE_TELEGRAMM", telegram);
        EXPECT_GE(answer.size(), 4u);
        if (answer.size() < 4) return "";
        char check = 0;
        for (char c : answer)
            check ^= c;
        EXPECT_EQ(answer[0], telegram[0]);
        EXPECT_EQ(uint8_t(answer[1]), answer.size()) << "length byte";
        EXPECT_EQ(uint8_t(answer[2]), 0xA0) << "status";
        EXPECT_EQ(check, 0) << "XOR check byte";
        return answer.substr(3, answer.size() - 4);
    }

    testutil::SimVehicle car_;
    std::map<std::string, std::string> guide_;
    unsigned int handle_ = 0;
};

TEST_F(GuideEcuTest, ImmobiliserAnswersEveryServiceInBothForms) {
    struct Unit {
        const char* file;
        bool ews3;
        size_t coding_bytes;
        std::string block_write;  // writes AA BB at the start of block 2
        std::string block_after;  // block 2 read back
        int virgin_bit;
    } units[] = {
        {"ews3.prg", true, 5, Bytes({0x44, 0x08, 0x6A, 0x02, 0x00, 0xAA, 0xBB}),
         Bytes({0xAA, 0xBB}) + std::string(14, '\xFF'), 0x80},
        {"ews2.prg", false, 4, Bytes({0x44, 0x15, 0x6A, 0x02, 0xAA, 0xBB}) + std::string(14, '\x11'),
         Bytes({0xAA, 0xBB}) + std::string(14, '\x11'), 0x10},
    };
    for (const auto& u : units) {
        SCOPED_TRACE(u.file);
        car_.ReplaceEcu(u.file, guide_[u.file]);
        Connect(0x44);
        std::string id = Service(Bytes({0x44, 0x04, 0x00}));
        ASSERT_EQ(id.size(), 12u);
        EXPECT_EQ((uint8_t(id[5]) & 0x80) != 0, u.ews3);  // answer byte 8
        EXPECT_EQ(Service(Bytes({0x44, 0x04, 0x08})).size(), u.coding_bytes);
        EXPECT_EQ(Service(Bytes({0x44, 0x04, 0x60})), Bytes({0x12, 0x34}));
        EXPECT_EQ(Service(Bytes({0x44, 0x06, 0x61, 0x56, 0x78})), "");
        EXPECT_EQ(Service(Bytes({0x44, 0x04, 0x60})), Bytes({0x56, 0x78}));
        std::string block1 = Service(Bytes({0x44, 0x05, 0x69, 0x01}));
        EXPECT_EQ(block1.substr(0, 4), Bytes({0x01, 0x0A, 0x9F, 0x4E}));  // n, then the VIN block
        EXPECT_EQ(Service(u.block_write), "");
        EXPECT_EQ(Service(Bytes({0x44, 0x05, 0x69, 0x02})), char(2) + u.block_after);
        EXPECT_EQ(Service(Bytes({0x44, 0x04, 0x6B})), std::string(1, '\0'));  // in use
        EXPECT_EQ(Service(Bytes({0x44, 0x04, 0x67})), "");
        EXPECT_EQ(Service(Bytes({0x44, 0x04, 0x9F})), "");
        __apiEnd(handle_);

        // A new unit in its place: blocks and header FF, and it tests virgin.
        car_.ReplaceEcu(u.file, NewUnit(guide_[u.file]));
        Connect(0x44);
        for (int n : {0, 1, 2, 11})
            EXPECT_EQ(Service(Bytes({0x44, 0x05, 0x69, n})), char(n) + std::string(16, '\xFF')) << n;
        EXPECT_EQ(Service(Bytes({0x44, 0x04, 0x60})), Bytes({0xFF, 0xFF}));
        EXPECT_TRUE(uint8_t(Service(Bytes({0x44, 0x04, 0x6B}))[0]) & u.virgin_bit);
        __apiEnd(handle_);
        unlink((car_.ecu() + "/" + u.file).c_str());
    }
}

TEST_F(GuideEcuTest, CodingEcuWrittenByTelegramsIsReadByTheCodingJob) {
    car_.Describe("codier.prg", guide_["codier.prg"]);
    Connect(0x60);
    std::string written = Job("SENDE_TELEGRAMM", Bytes({0x60, 0x08, 0x0A, 0x00, 0x02, 0x99, 0x98}));
    EXPECT_EQ(written, WithXor(Bytes({0x60, 0x04, 0xA0})));
    std::string read = Job("SENDE_TELEGRAMM", Bytes({0x60, 0x06, 0x08, 0x00, 0x00, 0x04}));
    EXPECT_EQ(read, WithXor(Bytes({0x60, 0x08, 0xA0, 0x11, 0x22, 0x99, 0x98})));
    // A job-data block of four bytes at address 0 (kind 1, unit 1).
    std::string block(21, '\0');
    block[0] = block[1] = 1;
    block[13] = 4;
    block[15] = 1;
    std::string data = Job("CODIERUNG_LESEN", block + std::string(4, '\0') + '\x03', "CODIER");
    EXPECT_EQ(data.substr(21), Bytes({0x11, 0x22, 0x99, 0x98, 0x03}));
}

}  // namespace
