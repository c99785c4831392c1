// Tests of the programming of a replacement ECU on the fixture series with its
// data-set part (data mode 2): the programming order from the engine ECU's
// status job, the programming of member PRG's data sets (from the containers
// "prg" and "PRGP.DIR" the tests lay into the tree) with the AIF symbols and
// the AIF written, development programming of files of the konv directory, and
// the data sets' references checked against the ECU.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/coapieba.h"
#include "coding/base/coding_settings.h"
#include "faultinject/readfault.h"
#include "coding/base/record_test_util.h"
#include "coding/coapi/coapipar.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/kfcomp.h"
#include "coding/dataset/kfseries_test_util.h"
#include "coding/dataset/modsym.h"
#include "coding/script/cdhint.h"
#include "common/test_util.h"
#include "faultinject/faultsweep.h"
#include "platform/clock.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A program set of one block (no reference), in text form without check values.
const Lines kProgramSet = {
    "$BLOCKANZAHL 001",
    "$BLOCK 000",
    "$CRC16 398D",
    ":020000021000EC",
    ":020000040001F9",
    ":10001000303132333435363738393A3B3C3D3E3F68",
    ":10002000404142434445464748494A4B4C4D4E4F58",
    ":040030105051525376",
};

// A data set in reference form with the given reference; its AIF lies at
// 0x2020, not at the ECU's AIF address.
Lines ReferenceSet(const std::string& reference) {
    return {
        "$REFERENZ " + reference,
        ":020000040000FA",
        ":020000021000EC",
        ":10200000202122232425262728292A2B2C2D2E2F58",
        ":10201000404142434445464748494A4B4C4D4E4F48",
        ":00202010B0",
        ":00000001FF",
    };
}

const char kRef17[] = "DMED7X2B01ABCDEFG";
const char kRefShort[] = "dmed7x2b01";

// The data sets of member PRG: the assembly numbers 6000001 to 6000003 name
// the data sets D6300001.0DA .. D6300003.0DA and the program sets
// 6100001A.0PA .. 6100001C.0PA.
const std::map<std::string, Lines> kPrgSets = {
    {"D6300001.0DA", ReferenceSet(kRef17)},
    {"6100001A.0PA", ReferenceSet(kRef17)},
    {"D6300002.0DA", ReferenceSet(kRefShort)},
    {"6100001B.0PA", ReferenceSet(kRefShort)},
    {"D6300003.0DA", kProgramSet},
    {"6100001C.0PA", kProgramSet},
};

// The wall time of the tests and the date text it gives.
const std::time_t kNow = 1765700000;
std::string Today() {
    std::tm t{};
    const std::time_t now = kNow;
    localtime_r(&now, &t);
    char text[40];
    std::snprintf(text, sizeof text, "%02d%02d%02d", t.tm_mday, t.tm_mon + 1, t.tm_year % 100);
    return text;
}

// The entries of module COAPIKF as "code function step" lines.
Lines Ours() {
    Lines out;
    for (int i = 0; i < CEMGetErrorCount(); ++i) {
        const CEMError* e = CEMGetErrorEntry(i);
        if (e->module == "COAPIKF")
            out.push_back(std::to_string(e->code) + " " + e->function + " " + std::to_string(e->step));
    }
    return out;
}

std::string Word(const char* name) {
    uint16_t value = 0;
    int status = 0;
    CDHGetCabdWordPar(name, &value, &status);
    return status == 0 ? std::to_string(value) : "-";
}

std::string Par(const char* name) {
    std::string value;
    return coapiGetCabdPar(name, &value) == 0 ? value : "-";
}

// The series with PRG's data sets in their containers, the global names
// X10PABD and DMEKFSGBD, the test clock at kNow and the symbol texts empty.
class ProgTest : public kfseries::KfSeriesTest {
  protected:
    void SetUp() override {
        KfSeriesTest::SetUp();
        if (HasFatalFailure()) return;
        FILE* null = std::fopen("/dev/null", "w");
        atbSetConsoleStreams(null, null);
        console_ = null;
        Container("prg", kPrgSets);
        Container("prgp", {{"6100001A.0PA", kPrgSets.at("6100001A.0PA")},
                           {"6100001C.0PA", kPrgSets.at("6100001C.0PA")}});
        ASSERT_EQ(coapiKfSetGlobalPabdSgbdEcuAddr("X10PABD", "DMEKFSGBD", ""), 0);
        datSetDirectFileMode(0);
        coapiKfDeleteAllCabdPar();
        datSymReset();
        datSymClearTexts();
        CEMResetErrorList(0);
        car_.ClearCallLog();
    }
    void TearDown() override {
        KfSeriesTest::TearDown();
        atbSetConsoleStreams(nullptr, nullptr);
        if (console_) std::fclose(console_);
    }

    // The record form of a data set given in text form without check values.
    std::string RecordForm(const Lines& lines) {
        const std::string text = dstest::WithLineChecks(lines);
        const std::string source = car_.bin() + "/set.txt", binary = car_.bin() + "/set.bin";
        testutil::WriteFile(source, text);
        EXPECT_EQ(DsFileToBin(source.c_str(), binary.c_str()), 0);
        return testutil::ReadFile(binary);
    }
    // Puts the data sets as members into the container bin/<index>.con, listed
    // in data/konv/<index>.dir, each behind its header record.
    void Container(const std::string& index, const std::map<std::string, Lines>& sets) {
        std::string content, dir;
        uint32_t at = 4;
        for (const auto& [name, lines] : sets) {
            const std::string set = HeaderRecord() + RecordForm(lines);
            content += "\x02" + set;
            dir += rectest::DirEntry(name, index + ".con", uint16_t(at), uint16_t(set.size()));
            at += uint32_t(set.size()) + 1;
        }
        testutil::WriteFile(car_.bin() + "/" + index + ".con", "HEAD" + content);
        testutil::WriteFile(env_ / ("data/konv/" + index + ".dir"), dir);
    }
    // The header record of a member: the group files' base name.
    std::string HeaderRecord() {
        if (header_.empty()) {
            testutil::WriteFile(car_.bin() + "/head.rec", "raw 0x100 \"prg\" 00\n");
            EXPECT_EQ(rectest::RunReccomp(car_.bin() + "/head.rec", car_.bin() + "/head.bin"), 0);
            header_ = testutil::ReadFile(car_.bin() + "/head.bin");
        }
        return header_;
    }
    // A data set of its own in the konv dir (what "develop\" names in data mode 2).
    void KonvSet(const std::string& name, const Lines& lines) {
        testutil::WriteFile(env_ / ("data/konv/" + name), RecordForm(lines));
    }
    // Puts the engine ECU in again with other identity values.
    void EcuValues(const std::map<std::string, std::string>& values) {
        std::string text = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/ecu/dmekfsgbd.prg");
        for (const auto& [name, value] : values)
            text = std::regex_replace(text, std::regex("value " + name + " = [^\n]*"),
                                      "value " + name + " = " + value);
        car_.ReplaceEcu("dmekfsgbd.prg", text);
        car_.ClearCallLog();
    }
    size_t Runs(const std::string& job) const { return testutil::CountOf(car_.CallLog(), "\"" + job + "\""); }
    // The parameter text of the last AIF_SCHREIBEN, "" when none ran.
    std::string AifWritten() const {
        const std::string log = car_.CallLog();
        const std::string key = "\"AIF_SCHREIBEN\", \"";
        const size_t at = log.rfind(key);
        if (at == std::string::npos) return "";
        const size_t from = at + key.size();
        return log.substr(from, log.find('"', from) - from);
    }

    platform::TestClock clock_{kNow};
    platform::ScopedClock scoped_clock_{&clock_};
    FILE* console_ = nullptr;
    std::string header_;
};

// ---------------------------------------------------------------- programming order

TEST_F(ProgTest, TheProgrammingOrderFollowsTypeOrderAndBsuFlag) {
    struct Case {
        int type, order, flags;
        std::vector<uint16_t> steps;
    };
    const Case cases[] = {
        {1, 1, 0, {1, 0}},
        {1, 2, 2, {4, 2, 1, 0}},
        {2, 1, 0, {2, 0}},
        {2, 2, 2, {4, 2, 0}},
        {3, 2, 0, {2, 1, 0}},
        {3, 2, 2, {4, 2, 1, 0}},
        {3, 1, 0, {1, 2, 1, 0}},
        {3, 1, 2, {1, 4, 2, 1, 0}},
        {5, 1, 2, {0}},
        // Another flag bit marks the hardware new but adds no BSU step.
        {1, 1, 1, {1, 0}},
    };
    for (const Case& c : cases) {
        EcuValues({{"PROG_TYP", std::to_string(c.type)}, {"PROG_ORDER", std::to_string(c.order)}});
        uint16_t order[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(coapiKfGetProgOrderBsuD2(uint16_t(c.flags), order, 6), 0) << c.type << c.order << c.flags;
        EXPECT_EQ(std::vector<uint16_t>(order, order + c.steps.size()), c.steps)
            << c.type << c.order << c.flags;
        // HWNR_IS_NEW goes to the ECU as the status job's parameter.
        EXPECT_EQ(testutil::CountOf(car_.CallLog(),
                                    c.flags ? "\"STATUS_LESEN\", \"1\"" : "\"STATUS_LESEN\", \"0\""),
                  1u);
    }
    EXPECT_EQ(Ours(), Lines{});
}

TEST_F(ProgTest, TheProgrammingOrderRefusesASmallArrayAndAnEmptyAnswer) {
    uint16_t order[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(coapiKfGetProgOrderBsuD2(2, order, 4), 1004);
    EXPECT_EQ(order[0], 9);
    EXPECT_EQ(car_.CallLog(), "");
    EXPECT_EQ(Ours(), Lines{});
    // An order of 0 is no answer.
    EcuValues({{"PROG_ORDER", "0"}});
    EXPECT_EQ(coapiKfGetProgOrderBsuD2(2, order, 5), 1060);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(Ours(), Lines{"1060 coapiKfGetProgOrderBsuD2 2"});
}

TEST_F(ProgTest, TheProgrammingTypeAndOrderOfAHardwareNumber) {
    EcuValues({{"PROG_TYP", "3"}, {"PROG_ORDER", "2"}});
    uint16_t type = 9, order = 9;
    ASSERT_EQ(coapiKfGetProgOrderD2("6100001", 0, 1, &type, &order), 0);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(order, 2);
    EXPECT_EQ(Runs("STATUS_LESEN"), 1u);
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"STATUS_LESEN\", \"1\""), 1u);
    // A number the table lacks: its lookup's failure, no job.
    car_.ClearCallLog();
    EXPECT_NE(coapiKfGetProgOrderD2("9999999", 0, 0, &type, &order), 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(car_.CallLog(), "");
    // Without global names: their code at step 1.
    CEMResetErrorList(0);
    coapiKfSetGlobalPabdSgbdEcuAddr("", "", "");
    EXPECT_EQ(coapiKfGetProgOrderD2("6100001", 0, 0, &type, &order), 3022);
    EXPECT_EQ(Ours(), Lines{"3022 coapiKfGetProgOrderD2 1"});
}

// ---------------------------------------------------------------- replacement programming

TEST_F(ProgTest, AReplacementIsProgrammedWithItsAifInBothModes) {
    const std::string today = Today();
    struct Case {
        int16_t mode;
        const char* prog_mode;
        const char* prog_hwnr;
    };
    for (const Case& c : {Case{1, "1", "-"}, Case{2, "2", "6100001"}}) {
        coapiKfDeleteAllCabdPar();
        car_.ClearCallLog();
        ASSERT_EQ(coapiKfProgSgD2("6100001", "6000003", 0, "1234567", "", c.mode, 1), 0)
            << testing::PrintToString(Errors());
        EXPECT_GT(Runs("FLASH_SCHREIBEN"), 0u) << c.mode;
        EXPECT_EQ(Word("PROG_MODE"), c.prog_mode);
        EXPECT_EQ(Par("PROG_HWNR"), c.prog_hwnr);
        EXPECT_EQ(Word("PROG_WITH_AIF"), "1");
        EXPECT_EQ(Par("SCHNELLE_BAUDRATE"), "OFF");
        // The AIF: vehicle number grown to 17, date, change index, software,
        // type and assembly number, the defaults, km, program number, address.
        const std::string aif =
            "TRL00000001234567;" + today + ";DA;6300003;6200003;6000003;12345;11111;0;;70196";
        EXPECT_EQ(AifWritten(), aif) << c.mode;
        EXPECT_EQ(Par("AIF_FG_NR"), "TRL00000001234567");
        // The symbol texts of the data set as they were set.
        const std::map<int, std::string> texts = {
            {0, "AM000000003"}, {7, "TRL00000001234567"}, {9, "6000003"}, {6, today},
            {4, "6300003DA"},   {8, "6200003"},           {10, "12345"},  {3, "11111"},
            {5, "0"},
        };
        for (const auto& [number, text] : texts) {
            EXPECT_EQ(datSymGetText(number), text) << number;
            EXPECT_EQ(datSymGetValue(number), datSymGetCoded(number)) << number;
        }
        EXPECT_EQ(datSymGetValue(1), datSymGetCoded(1));
    }
    EXPECT_EQ(Ours(), Lines{});
}

TEST_F(ProgTest, AifAusSwitchesTheAifOff) {
    testutil::WriteFile(car_.bin() + "/AIF_AUS.DAT", "");
    ASSERT_EQ(coapiKfProgSgD2("6100001", "6000003", 0, "1234567", "100", 1, 1), 0)
        << testing::PrintToString(Errors());
    EXPECT_GT(Runs("FLASH_SCHREIBEN"), 0u);
    EXPECT_EQ(Runs("AIF_SCHREIBEN"), 0u);
    EXPECT_EQ(Word("PROG_WITH_AIF"), "0");
    EXPECT_EQ(Par("AIF_DATUM"), "-");
    for (int number = 0; number < kDatSymTexts; ++number)
        EXPECT_EQ(datSymGetText(number), "") << number;
}

TEST_F(ProgTest, AReplacementFailsBeforeProgramming) {
    struct Case {
        const char* hw;
        const char* zb;
        const char* vehicle;
        const char* km;
        int16_t mode;
        const char* free;
        int code;
        Lines errors;
        std::string text;
        bool aif_read;
    };
    const Case cases[] = {
        {"6100001", "6000003", "1234567", "", 3, "3", 1003, {"1003 coapiKfProgSgD2 5"}, "", false},
        // KOMBI's history table is "-": no "." in its name.
        {"4444444", "5000001", "1234567", "", 1, "3", 1000, {"1000 coapiKfProgSgD2 1"}, "", false},
        {"6100001", "6000003", "1234567", "", 1, "0", 1060, {"1060 coapiKfProgSgD2 4"}, "No free AIF", true},
        // The symbols in their order: the vehicle number before the km.
        {"6100001",
         "6000003",
         "12345-7",
         "1234567",
         1,
         "3",
         1003,
         {"1003 coapiKfProgSgD2 8"},
         "Setting of AIF symbol: SY_FGNR = 'TRL000000012345-7'",
         true},
        {"6100001",
         "6000004",
         "1234567",
         "",
         1,
         "3",
         1003,
         {"1003 coapiKfProgSgD2 7"},
         "Setting of AIF symbol: SY_AM, SY_AM_CHK = 'AM4'",
         true},
        {"6100001",
         "6000003",
         "WVLD0000000000089",
         "1234567",
         1,
         "3",
         1003,
         {"1003 coapiKfProgSgD2 15"},
         "Setting of AIF symbol: SY_KM = '1234567'",
         true},
    };
    for (const Case& c : cases) {
        EcuValues({{"AIF_FREI", c.free}});
        CEMResetErrorList(0);
        EXPECT_EQ(coapiKfProgSgD2(c.hw, c.zb, 0, c.vehicle, c.km, c.mode, 1), c.code) << c.zb << c.km;
        EXPECT_EQ(Ours(), c.errors) << c.zb << c.km;
        if (!c.text.empty()) {
            EXPECT_EQ(dstest::FirstErrorText(CEMGetErrorCount() - 1), c.text);
        }
        EXPECT_EQ(Runs("AIF_LESEN"), c.aif_read ? 1u : 0u) << c.zb << c.km;
        EXPECT_EQ(Runs("FLASH_SCHREIBEN"), 0u);
        EXPECT_EQ(Runs("AIF_SCHREIBEN"), 0u);
    }
}

TEST_F(ProgTest, AFailedAifWriteLeavesTheEcuProgrammed) {
    std::string text = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/ecu/dmekfsgbd.prg");
    text = std::regex_replace(text, std::regex("store AIF = \\$0\n  text JOB_STATUS = OKAY"),
                              "store AIF = $$0\n  text JOB_STATUS = ERROR_AIF");
    car_.ReplaceEcu("dmekfsgbd.prg", text);
    car_.ClearCallLog();
    const int r = coapiKfProgSgD2("6100001", "6000003", 0, "1234567", "", 1, 1);
    EXPECT_NE(r, 0);
    EXPECT_EQ(Ours(), Lines{std::to_string(r) + " coapiKfProgSgD2 20"});
    EXPECT_GT(Runs("FLASH_SCHREIBEN"), 0u);
    EXPECT_EQ(Runs("AIF_SCHREIBEN"), 1u);
}

// ---------------------------------------------------------------- development programming

TEST_F(ProgTest, DevelopmentProgrammingOfANamedFile) {
    KonvSet("DEV.0PA", kProgramSet);
    ASSERT_EQ(coapiKfProgSgDevelopDefault("DEV.0PA", "X10PABD", "DMEKFSGBD"), 0)
        << testing::PrintToString(Errors());
    EXPECT_EQ(Runs("AIF_LESEN"), 1u);
    EXPECT_GT(Runs("FLASH_SCHREIBEN"), 0u);
    EXPECT_EQ(Runs("AIF_SCHREIBEN"), 0u);
    EXPECT_EQ(Word("PROG_WITH_AIF"), "0");
    EXPECT_EQ(Word("PROG_MODE"), "2");
    // PROG_HWNR: the 7 characters before the index character ahead of the dot;
    // here as far as the name has them.
    EXPECT_EQ(Par("PROG_HWNR"), "DE");
    // A member's data directory: PRG's in data mode 2 is the konv dir as well.
    car_.ClearCallLog();
    ASSERT_EQ(coapiKfProgSgDevelopForSgMember("0780", "DEV.0PA", "X10PABD", "DMEKFSGBD"), 0)
        << testing::PrintToString(Errors());
    EXPECT_GT(Runs("FLASH_SCHREIBEN"), 0u);
    // A missing file: MakeBinFromDsFile leaves it to the expansion.
    EXPECT_EQ(coapiKfProgSgDevelopDefault("NONE.0PA", "X10PABD", "DMEKFSGBD"), 1000);
    EXPECT_EQ(Ours().back(), "1000 coapiKfProgSgDevelop 2");
}

TEST_F(ProgTest, ALongFileNameIsRefusedNeverCut) {
    const std::string name = std::string(284, 'A') + ".0PA";  // 288 characters
    KonvSet(name.substr(0, 283) + ".0PA", kProgramSet);
    car_.ClearCallLog();
    EXPECT_EQ(coapiKfProgSgDevelop("develop\\", name.c_str(), "X10PABD", "DMEKFSGBD"), 1003);
    EXPECT_EQ(coapiKfProgSgDevelopWithAif("", "", "WVLD0000000000089", "", "", name.c_str(), "X10PABD",
                                          "DMEKFSGBD"),
              1003);
    EXPECT_EQ(Ours(), (Lines{"1003 coapiKfProgSgDevelop 1", "1003 coapiKfProgSgDevelopWithAif 1"}));
    EXPECT_EQ(car_.CallLog(), "");
}

TEST_F(ProgTest, DevelopmentProgrammingWithTheAif) {
    // A reference-form data set whose AIF is not placed expands only with the
    // end-record flag of a program set's extension.
    KonvSet("R1234567.PAF", ReferenceSet(kRef17));
    KonvSet("R1234567.0DA", ReferenceSet(kRef17));
    ASSERT_EQ(coapiKfProgSgDevelopWithAif("", "6200009", "WVLD0000000000089", "250", "", "R1234567.PAF",
                                          "X10PABD", "DMEKFSGBD"),
              0)
        << testing::PrintToString(Errors());
    EXPECT_GT(Runs("FLASH_SCHREIBEN"), 0u);
    // The AIF's software number: the file name's characters 2 to 8; its
    // program number: the reference's first 12 characters, which the
    // expansion put into symbol 11.
    EXPECT_EQ(AifWritten(), "WVLD0000000000089;" + Today() +
                                ";00;1234567;6200009;0000000;12345;11111;250;DMED7X2B01AB;70196");
    EXPECT_EQ(Word("PROG_WITH_AIF"), "1");
    EXPECT_EQ(coapiKfProgSgDevelopWithAif("", "", "WVLD0000000000089", "", "", "R1234567.0DA", "X10PABD",
                                          "DMEKFSGBD"),
              1000);
    EXPECT_EQ(Ours().back(), "1000 coapiKfProgSgDevelopWithAif 3");

    // No free AIF entry: nothing is expanded.
    EcuValues({{"AIF_FREI", "0"}});
    fs::remove(car_.bin() + "/KFSGLAY.DAT");
    CEMResetErrorList(0);
    EXPECT_EQ(coapiKfProgSgDevelopWithAif("", "", "WVLD0000000000089", "", "", "R1234567.PAF", "X10PABD",
                                          "DMEKFSGBD"),
              1060);
    EXPECT_EQ(Ours(), Lines{"1060 coapiKfProgSgDevelopWithAif 1"});
    EXPECT_FALSE(fs::exists(car_.bin() + "/KFSGLAY.DAT"));
    EXPECT_EQ(Runs("FLASH_SCHREIBEN"), 0u);
}

// ---------------------------------------------------------------- reference checks

TEST_F(ProgTest, TheReferenceOfADataSetAgainstTheEcu) {
    struct Case {
        const char* zb;
        int16_t mode, type, order;
        std::map<std::string, std::string> ecu;
        int code;
        Lines errors;
        const char* job;  // a reference job that must have run ("" none)
    };
    const Case cases[] = {
        {"6000003", 1, 1, 1, {}, 3015, {"3015 coapiKfCheckReferenzD2 4"}, ""},
        {"6000001",
         1,
         1,
         1,
         {{"ZIF_KENNUNG", "***"}, {"HW_KENNUNG", "***"}},
         3019,
         {"3019 coapiKfCheckReferenzD2 10"},
         "ZIF"},
        // Mode 2, type 3, order 1 asks the data reference, which holds none.
        {"6000001", 2, 3, 1, {}, 3019, {"3019 coapiKfCheckReferenzD2 10"}, "DATEN_REFERENZ"},
        // Case is ignored; type 1 compares the program state.
        {"6000002", 1, 1, 1, {}, 0, {}, "ZIF"},
        {"6000002", 1, 1, 1, {{"ZIF_STAND", "02"}}, 3013, {"3013 coapiKfCheckReferenzD2 14"}, "ZIF"},
        {"6000002", 1, 2, 1, {{"ZIF_STAND", "02"}}, 0, {}, "ZIF"},
        {"6000001", 2, 3, 2, {{"ZIF_STAND", "02"}}, 0, {}, "ZIF"},
        // The version character of a 17-character reference counts exactly.
        {"6000001", 1, 1, 1, {}, 0, {}, "ZIF"},
        {"6000001", 1, 1, 1, {{"ZIF_PROJEKT", "D7X2b"}}, 3014, {"3014 coapiKfCheckReferenzD2 13"}, "ZIF"},
        {"6000002", 1, 1, 1, {{"ZIF_PROJEKT", "D7X2b"}}, 0, {}, "ZIF"},
        // A shorter code or project differs from a longer one.
        {"6000001",
         1,
         1,
         1,
         {{"ZIF_KENNUNG", "DM"}, {"HW_KENNUNG", "DM"}},
         3011,
         {"3011 coapiKfCheckReferenzD2 11"},
         "ZIF"},
        {"6000001", 1, 1, 1, {{"ZIF_PROJEKT", "D7"}}, 3012, {"3012 coapiKfCheckReferenzD2 12"}, "ZIF"},
        // ZIF's code is not the hardware reference's: the backup reference counts.
        {"6000001",
         1,
         1,
         1,
         {{"ZIF_KENNUNG", "XYZ"}},
         3011,
         {"3011 coapiKfCheckReferenzD2 11"},
         "ZIF_BACKUP"},
        {"6000001", 3, 1, 1, {}, 1003, {"1003 coapiKfCheckReferenzD2 2"}, ""},
    };
    for (const Case& c : cases) {
        EcuValues(c.ecu);
        CEMResetErrorList(0);
        const std::string label = std::string(c.zb) + " mode " + std::to_string(c.mode) + " type " +
                                  std::to_string(c.type) + " order " + std::to_string(c.order);
        EXPECT_EQ(coapiKfCheckReferenzD2("6100001", c.zb, 0, c.mode, c.type, c.order), c.code) << label;
        EXPECT_EQ(Ours(), c.errors) << label;
        if (*c.job) {
            EXPECT_EQ(Runs(c.job), 1u) << label;
        } else {
            EXPECT_EQ(car_.CallLog(), "") << label;
        }
    }
}

TEST_F(ProgTest, TheReferenceOfADataSetAgainstTheHardwareReference) {
    KonvSet("ABCXYZ.0DA", ReferenceSet("ABCXYZ1234"));
    KonvSet("NOREF.0DA", kProgramSet);
    struct Case {
        const char* hw;
        const char* zb;
        const char* member;
        const char* file;
        const char* sgbd;
        std::map<std::string, std::string> ecu;
        int code;
        Lines errors;
        std::string text;
    };
    const std::string sgbd68(68, 'S');
    const Case cases[] = {
        // By numbers: 6100001 with the index A of 6000001 looks for 6100001A.0PA.
        {"6100001", "6000001", nullptr, nullptr, nullptr, {}, 0, {}, ""},
        {"6100001",
         "6000001",
         nullptr,
         nullptr,
         nullptr,
         {{"HW_PROJEKT", "D8X2B"}},
         3012,
         {"3012 coapiKfCheckReferenzFromBRIF 11"},
         "PPP from SG = D8X;  PPP from file = D7X"},
        // By name without member: "develop\"; case is ignored.
        {nullptr,
         nullptr,
         nullptr,
         "ABCXYZ.0DA",
         "DMEKFSGBD",
         {{"HW_KENNUNG", "abc"}, {"HW_PROJEKT", "xyz"}},
         0,
         {},
         ""},
        {nullptr,
         nullptr,
         nullptr,
         "NOREF.0DA",
         "DMEKFSGBD",
         {{"HW_KENNUNG", "***"}},
         3019,
         {"3019 coapiKfCheckReferenzFromBRIF 10"},
         "Referenz aus SG lesen"},
        {nullptr,
         nullptr,
         nullptr,
         "NOREF.0DA",
         "DMEKFSGBD",
         {},
         3011,
         {"3011 coapiKfCheckReferenzFromBRIF 10"},
         "ZZZ from SG = DME;  ZZZ from file = "},
        // By name with member: its container.
        {nullptr, nullptr, "0780", "D6300002.0DA", "DMEKFSGBD", {}, 0, {}, ""},
        {nullptr,
         nullptr,
         nullptr,
         "GONE.0DA",
         "DMEKFSGBD",
         {},
         1020,
         {"1020 coapiKfCheckReferenzFromBRIF 8"},
         ""},
        // Refused before any table is read.
        {"6100001",
         nullptr,
         nullptr,
         nullptr,
         nullptr,
         {},
         1003,
         {"1003 coapiKfCheckReferenzFromBRIF 3"},
         ""},
        {nullptr,
         "6000001",
         nullptr,
         nullptr,
         nullptr,
         {},
         1003,
         {"1003 coapiKfCheckReferenzFromBRIF 3"},
         ""},
        {nullptr,
         nullptr,
         nullptr,
         "ABCXYZ.0DA",
         nullptr,
         {},
         1003,
         {"1003 coapiKfCheckReferenzFromBRIF 1"},
         ""},
        {nullptr,
         nullptr,
         nullptr,
         "ABCXYZ.0DA",
         sgbd68.c_str(),
         {},
         1003,
         {"1003 coapiKfCheckReferenzFromBRIF 1"},
         ""},
    };
    for (const Case& c : cases) {
        EcuValues(c.ecu);
        CEMResetErrorList(0);
        const std::string label = std::string(c.file ? c.file : "-") + " " + (c.hw ? c.hw : "-");
        EXPECT_EQ(coapiKfCheckReferenzFromBRIF(c.hw, c.zb, c.member, c.file, "X10PABD", c.sgbd), c.code)
            << label;
        EXPECT_EQ(Ours(), c.errors) << label;
        if (!c.text.empty()) {
            EXPECT_EQ(dstest::FirstErrorText(CEMGetErrorCount() - 1), c.text) << label;
        }
        if (c.code == 1003 || c.code == 1020) {
            EXPECT_EQ(car_.CallLog(), "") << label;
        }
    }
}

// ---------------------------------------------------------------- fault sweeps

// The programming calls swept, each on the vehicle's tree (the working
// directory with the expansion file, the ECU's state files): a failed file call
// or a killed process anywhere in the call, the simulated runtime's own state
// writes included, and an ECU job that fails. The ECU's flash memory is
// reprogrammed by every call and written in place by the simulated ECU, as a
// real ECU's is: a failure may leave it part-programmed, but a call that
// answers 0 must leave it, and every unit memory, as a clean run does, and so
// must the call run again.
class ProgSweepTest : public ProgTest {
  protected:
    struct Row {
        std::string name;
        std::function<int()> call;
    };

    void SetUp() override {
        ProgTest::SetUp();
        if (HasFatalFailure()) return;
        KonvSet("DEV.0PA", kProgramSet);
        KonvSet("R1234567.PAF", ReferenceSet(kRef17));
    }

    const std::vector<Row>& Rows() {
        static const std::vector<Row> rows = {
            {"coapiKfProgSgD2 data set with AIF",
             [] { return coapiKfProgSgD2("6100001", "6000003", 0, "1234567", "", 1, 1); }},
            {"coapiKfProgSgD2 program set with AIF",
             [] { return coapiKfProgSgD2("6100001", "6000003", 0, "1234567", "", 2, 1); }},
            {"coapiKfProgSgDevelopDefault",
             [] { return coapiKfProgSgDevelopDefault("DEV.0PA", "X10PABD", "DMEKFSGBD"); }},
            {"coapiKfProgSgDevelopWithAif",
             [] {
                 return coapiKfProgSgDevelopWithAif("", "6200009", "WVLD0000000000089", "250", "",
                                                    "R1234567.PAF", "X10PABD", "DMEKFSGBD");
             }},
            {"coapiFlashProgSg", [] { return coapiFlashProgSg("DEV.0PA", "X10PABD", "DMEKFSGBD"); }},
        };
        return rows;
    }

    std::string Flash() const { return testutil::ReadFile(car_.root() + "/state/dmekf.flash"); }
    std::string Aif() const {
        const std::string state = testutil::ReadFile(car_.root() + "/state/dmekf.state");
        const size_t at = state.find("value AIF ");
        return at == std::string::npos ? "" : state.substr(at, state.find('\n', at) - at);
    }

    // Runs the call in a forked child with the items in its environment:
    // success is status 0 (a parameter the script lacks leaves an error entry
    // of a successful call).
    static faultsweep::Outcome RunCall(const std::vector<std::string>& env,
                                       const std::function<int()>& call) {
        const int code = faultsweep::RunForked(env, [&] { return call() == 0 ? 0 : 1; });
        return {code == 0, code < 0 ? "killed" : "exit " + std::to_string(code)};
    }

    static faultsweep::Operation Operation(const Row& row) {
        faultsweep::Operation op;
        op.name = row.name;
        op.run = [row](const std::vector<std::string>& env) { return RunCall(env, row.call); };
        // vire.err: the script error file, created empty at each script load
        // and removed after it. KFSGLAY.DAT: the expansion, a work file that
        // is rewritten in place for speed and read only by the call that has
        // just expanded and checked it; a killed expansion leaves it partial,
        // and the next call expands it anew before any job.
        op.volatile_paths = {"calls.log", "bin/vire.err", "bin/KFSGLAY.DAT"};
        // The flash memory a failed programming may leave part-written; a
        // run that answers 0, and the run again, are compared with a clean
        // run's like every unit memory (the state folder).
        op.stepwise = {"state/dmekf.flash"};
        op.reads = true;
        return op;
    }

    // The row's call counted in a forked child with the injector's trace, the
    // tree first kept in scratch/orig: the trace, or empty when the call fails.
    std::string TracedRun(const Row& row, const std::string& scratch, faultsweep::Injector& injector) {
        faultsweep::CopyTree(car_.root(), scratch + "/orig");
        std::vector<std::string> counting = injector.Env();
        counting.push_back("TREL_FAULT_TRACE=" + scratch + "/trace");
        if (!RunCall(counting, row.call).success) return "";
        return testutil::ReadFile(scratch + "/trace");
    }

    // Sweeps the rows from..to; a forked run costs tenths of a second, so the
    // suite's sample is small and the full sweep takes every point.
    void Sweep(size_t from, size_t to) {
        setenv("TREL_SWEEP_SAMPLE", "3", 0);
        const faultsweep::Tree installation = faultsweep::Snapshot(env_.root());
        for (size_t i = from; i < to; ++i) {
            const faultsweep::Report report = faultsweep::Run(Operation(Rows()[i]), car_.root());
            EXPECT_TRUE(report.faults.empty()) << report.Text();
            EXPECT_GT(report.points, 0u) << Rows()[i].name;
        }
        // The installation is only read.
        EXPECT_EQ(faultsweep::Snapshot(env_.root()), installation);
    }
};

TEST_F(ProgSweepTest, ReplacementDataSetFaultSweep) {
    Sweep(0, 1);
}

TEST_F(ProgSweepTest, ReplacementProgramSetFaultSweep) {
    Sweep(1, 2);
}

TEST_F(ProgSweepTest, DevelopmentFaultSweep) {
    Sweep(2, 3);
}

TEST_F(ProgSweepTest, DevelopmentWithAifFaultSweep) {
    Sweep(3, 4);
}

TEST_F(ProgSweepTest, FlashProgSgFaultSweep) {
    Sweep(4, 5);
}

// A read of the data set or of the expansion file that fails (or a data set
// of 0 bytes) is no end of the data: the call fails instead of passing with
// nothing programmed, and the call run again programs as a clean run does.
TEST_F(ProgSweepTest, AReadThatFailsIsNoEndOfTheData) {
    const Row& row = Rows()[4];  // coapiFlashProgSg of DEV.0PA
    const testutil::TempDir scratch;
    faultsweep::Injector injector(scratch / "counters");
    const std::string trace = TracedRun(row, scratch.path(), injector);
    ASSERT_FALSE(trace.empty());
    const std::string clean_flash = Flash();
    // "<kind>:<n>" of the occurrence-th call of kind on a path ending in ending.
    auto point = [&trace](const std::string& kind, const std::string& ending, int occurrence) {
        const std::vector<std::string> points = readfault::TracedPoints(trace, kind, ending + "$");
        return size_t(occurrence) <= points.size() ? points[occurrence - 1] : std::string();
    };
    const struct {
        const char* kind;
        const char* ending;
        int occurrence;
    } cases[] = {
        {"read", "/data/konv/DEV.0PA", 1},  // the data set's records
        {"read", "/data/konv/DEV.0PA", 2},  // where its end would be read
        {"read", "/bin/KFSGLAY.DAT", 1},    // the expansion handed to the ECU
        {"read", "/bin/KFSGLAY.DAT", 2},
        {"openr", "KFSGLAY.DAT", 1},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.kind) + " " + c.ending + " " + std::to_string(c.occurrence);
        faultsweep::Restore(scratch / "orig", car_.root());
        const std::string at = point(c.kind, c.ending, c.occurrence);
        ASSERT_FALSE(at.empty()) << what;
        injector.Reset();
        EXPECT_FALSE(RunCall(injector.Env(at, "EIO"), row.call).success) << what;
        EXPECT_GT(injector.Read().fired, 0u) << what;
        EXPECT_TRUE(RunCall({}, row.call).success) << what;
        EXPECT_EQ(Flash(), clean_flash) << what;
    }
    faultsweep::Restore(scratch / "orig", car_.root());
    // A data set of 0 bytes holds no block: nothing is programmed.
    testutil::WriteFile(env_ / "data/konv/EMPTY.0PA", "");
    car_.ClearCallLog();
    EXPECT_NE(coapiFlashProgSg("EMPTY.0PA", "X10PABD", "DMEKFSGBD"), 0);
    EXPECT_EQ(Runs("FLASH_SCHREIBEN"), 0u);
}

// The lookup of the file that switches the AIF off fails (each of its calls
// before each AIF stage in turn): no answer is taken for a missing file; the call fails with
// 1022, and the call run again programs and writes the AIF as a clean run does.
TEST_F(ProgSweepTest, AnAifSwitchThatCannotBeLookedUpFails) {
    const Row& row = Rows()[0];  // coapiKfProgSgD2 with the AIF
    const testutil::TempDir scratch;
    faultsweep::Injector injector(scratch / "counters");
    const std::string trace = TracedRun(row, scratch.path(), injector);
    ASSERT_FALSE(trace.empty());
    const std::string clean_flash = Flash(), clean_aif = Aif();
    const std::vector<std::string> points = readfault::TracedPoints(trace, "stat", " AIF_AUS.DAT$");
    // Each lookup's calls; the path resolver's first look at a path only
    // chooses its way of looking, so a failure there is absorbed and the
    // call programs as a clean run does.
    ASSERT_GE(points.size(), 3u);
    int failed = 0;
    for (const std::string& at : points) {
        faultsweep::Restore(scratch / "orig", car_.root());
        injector.Reset();
        const int code = faultsweep::RunForked(injector.Env(at, "EIO"), [&] {
            const int r = row.call();
            const std::vector<std::string> errors = dstest::ErrorLines();
            if (r == 0) return 2;
            return r == 1022 && !errors.empty() && errors.back() == "1022 COAPIKF coapiKfProgSgD2 21" ? 0 : 1;
        });
        EXPECT_NE(code, 1) << at;
        failed += code == 0;
        if (code == 2) {
            EXPECT_EQ(Flash(), clean_flash) << at;
            EXPECT_EQ(Aif(), clean_aif) << at;
            continue;
        }
        EXPECT_TRUE(RunCall({}, row.call).success) << at;
        EXPECT_EQ(Flash(), clean_flash) << at;
        EXPECT_EQ(Aif(), clean_aif) << at;
    }
    EXPECT_GE(failed, 3);  // one lookup before each AIF stage
    faultsweep::Restore(scratch / "orig", car_.root());
}

// An ECU job of the programming fails (once, always, or the ECU does not
// answer): the call reports it, no AIF entry is written for an ECU whose
// programming failed, and the call run again with the ECU sound ends as a
// clean run does.
TEST_F(ProgSweepTest, ProgrammingEcuFaultSweep) {
    const std::string description = testutil::ReadFile(car_.ecu() + "/dmekfsgbd.prg");
    struct Fault {
        const char* job;
        const char* line;
    };
    const Fault faults[] = {
        {"AIF_LESEN", "fails 1 25 Kommunikation gestoert"},
        {"FLASH_SCHREIBEN", "fails 1 25 Kommunikation gestoert"},
        {"FLASH_SCHREIBEN", "noanswer"},
        {"AIF_SCHREIBEN", "error 25 Kommunikation gestoert"},
    };
    const testutil::TempDir scratch;
    const std::string orig = scratch / "orig";
    faultsweep::CopyTree(car_.root(), orig);
    for (const size_t i : {size_t(0), size_t(3)}) {  // with the AIF: from the tables and by name
        const Row& row = Rows()[i];
        faultsweep::Restore(orig, car_.root());
        ASSERT_TRUE(RunCall({}, row.call).success) << row.name;
        const std::string clean_flash = Flash(), clean_aif = Aif();
        for (const Fault& f : faults) {
            const std::string label = row.name + ", " + f.job + " " + f.line;
            faultsweep::Restore(orig, car_.root());
            const std::string before_aif = Aif();
            std::string faulty = description;
            const std::string head = "job " + std::string(f.job) + "\n";
            faulty.replace(faulty.find(head), head.size(), head + "  " + f.line + "\n");
            car_.Describe("dmekfsgbd.prg", faulty);
            const faultsweep::Outcome out = RunCall({}, row.call);
            const bool ran = testutil::CountOf(car_.CallLog(), "\"" + std::string(f.job) + "\"") > 0;
            if (ran) {
                EXPECT_FALSE(out.success) << label;
            }
            EXPECT_TRUE(Aif() == before_aif || (Aif() == clean_aif && Flash() == clean_flash))
                << label << ": AIF " << Aif() << ", before " << before_aif << ", clean " << clean_aif;
            car_.Describe("dmekfsgbd.prg", description);
            EXPECT_TRUE(RunCall({}, row.call).success) << label;
            EXPECT_EQ(Flash(), clean_flash) << label;
            EXPECT_EQ(Aif(), clean_aif) << label;
        }
    }
    faultsweep::Restore(orig, car_.root());
}

// ---------------------------------------------------------------- data mode 1

// The data-set fixture installation in data mode 1 with the programming
// script "prog" and the simulated ECU PROG.
class ProgModeOneTest : public dstest::KfTreeModeOneFixture {
  protected:
    void SetUp() override {
        KfTreeModeOneFixture::SetUp();
        if (HasFatalFailure()) return;
        car_.Describe("prog.prg", testutil::ReadFile(std::string(TREL_TESTDATA) + "/flash/prog.prg"));
        CDHIntSetMode(1);  // the tree's coapi.ini asks for object files: run the sources
        datSetDirectFileMode(0);
    }
    void TearDown() override {
        KfTreeModeOneFixture::TearDown();
        datSetDirectFileMode(1);
        // Back into the vehicle's folder while it still exists.
        cwd_.reset();
    }
    // Data sets MYSET (bytes 0x5A) and MYSET2 (0xA5) in the development
    // folder, and a second ECU of the program ECU's description, PROG2.
    void LayTwoDataSets() {
        testutil::WriteFile(tmp_ / "data/develop/MYSET.0PA", dstest::BlockFormSet(std::string(32, '\x5A')));
        testutil::WriteFile(tmp_ / "data/develop/MYSET2.0PA", dstest::BlockFormSet(std::string(32, '\xA5')));
        std::string prog2 = testutil::ReadFile(std::string(TREL_TESTDATA) + "/flash/prog.prg");
        prog2.replace(prog2.find("variant PROG"), 12, "variant PROG2");
        car_.Describe("prog2.prg", prog2);
    }
    testutil::SimVehicle car_;
};

TEST_F(ProgModeOneTest, AMembersDataDirectoryIsFoundThroughThePathResolver) {
    // DME's history table his01.dat names the data directory "his01", which
    // lies in the tree in upper case.
    fs::create_directories(tmp_ / "data/HIS01");
    fs::copy_file(tmp_ / "data/develop/X1234567.0PA", tmp_ / "data/HIS01/X1234567.0PA");
    ASSERT_EQ(coapiKfProgSgDevelopForSgMember("0112", "X1234567.0PA", "prog", "PROG"), 0)
        << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"FLASH_SCHREIBEN\""), 1u);
    // The binary copy in the conversion directory is gone again.
    EXPECT_FALSE(fs::exists(tmp_ / "data/konv.tmp/X1234567.0PA"));
    // A member without history table programs from the data directory itself.
    EXPECT_EQ(coapiKfProgSgDevelopForSgMember("0240", "X1234567.0PA", "prog", "PROG"), 1040);
    EXPECT_EQ(dstest::ErrorLines().back(), "1040 COAPIKF MakeBinFromDsFile 1");
}

// Two programming runs of one process id at once, of two data sets into two
// ECUs, the first held as it reads its expansion back: the second is refused
// while the first holds the expansion file, and each ECU holds its own data
// set or, refused, none. (Before, the second rewrote the shared expansion file
// in that moment and both answered 0 with ECU PROG flashed with MYSET2.)
TEST_F(ProgModeOneTest, TwoRunsOfOneProcessIdNeverFlashTheOthersDataSet) {
    LayTwoDataSets();
    auto first = [] { return coapiFlashProgSg("MYSET.0PA", "prog", "PROG") == 0 ? 0 : 1; };
    auto second = [] { return coapiFlashProgSg("MYSET2.0PA", "prog", "PROG2") == 0 ? 0 : 1; };
    testutil::TempDir scratch;
    const faultsweep::HeldPair pair =
        readfault::RaceAtCallOf(scratch.path(), car_.root(), "openr", "KFSGLAY.DAT$", false, first, second);
    ASSERT_TRUE(pair.reached && pair.met);
    // What the flash memory of a variant holds: set's byte, never the other's.
    auto holds = [&](const char* variant, char byte) {
        const std::string path = car_.root() + "/state/" + variant + ".flash";
        const std::string flash = fs::exists(path) ? testutil::ReadFile(path) : "";
        return flash.find(byte) != std::string::npos && flash.find(char(0x5A ^ 0xA5 ^ byte)) == std::string::npos;
    };
    EXPECT_EQ(pair.first, 0);
    EXPECT_TRUE(holds("prog", '\x5A'));
    if (pair.second == 0)
        EXPECT_TRUE(holds("prog2", '\xA5'));
    else
        EXPECT_FALSE(fs::exists(car_.root() + "/state/prog2.flash"));
}

// A start of the library beside a programming run of its process id, the
// programming held as it reads its data set into the konv dir: the start,
// which empties that directory, is refused while the run holds its data set's
// copy there, and the run programs its ECU. (Before, the start removed the
// copy in the making and the programming failed with 1040.)
TEST_F(ProgModeOneTest, AStartBesideAProgrammingRunOfItsIdLeavesItsDataSetAlone) {
    testutil::WriteFile(tmp_ / "data/develop/MYSET.0PA", dstest::BlockFormSet(std::string(32, '\x5A')));
    auto programming = [] { return coapiFlashProgSg("MYSET.0PA", "prog", "PROG") == 0 ? 0 : 1; };
    auto start = [] {
        coapiKfEnd();
        const int rc = coapiKfInit(1);
        return rc == 0 ? 0 : rc == kCoapiErrInUse ? 2 : 1;
    };
    testutil::TempDir scratch;
    const faultsweep::HeldPair pair =
        readfault::RaceAtCallOf(scratch.path(), car_.root(), "read", "develop/MYSET.0PA", false, programming, start);
    ASSERT_TRUE(pair.reached && pair.met);
    EXPECT_EQ(pair.first, 0);
    EXPECT_EQ(pair.second, 2);
    EXPECT_NE(testutil::ReadFile(car_.root() + "/state/prog.flash").find('\x5A'), std::string::npos);
}

// Two programming runs at once, of two data sets into two ECUs, the first
// held at each call in turn: each answers as a run alone would or is refused
// while the other holds the expansion file, and the tree ends as the two runs
// in a row, in either order, leave it (each ECU with its own data set). Each
// run starts the library anew in its forked child, with the simulated units'
// memories inside the swept tree.
TEST_F(ProgModeOneTest, TwoDataSetsTwoAtOnceFaultSweep) {
    LayTwoDataSets();
    testutil::WriteFile(car_.root() + "/api32.ini", "[Configuration]\nEcuPath=" + car_.ecu() + "\nStateDir=" +
                                                        (tmp_ / "state") + "\nCallLog=" + (tmp_ / "calls.log") +
                                                        "\n");
    faultsweep::Operation op;
    op.name = "programming MYSET into PROG beside MYSET2 into PROG2";
    op.run = [](const std::vector<std::string>& env) {
        const bool second = faultsweep::IsSecondRun(env);
        std::string text;
        const int code = faultsweep::RunForkedText(
            env,
            [&](std::string* status) {
                coapiKfEnd();
                coapiMorvaneApiEnd();
                int rc = coapiKfInit(1);
                CDHIntSetMode(1);
                datSetDirectFileMode(0);
                if (rc == 0)
                    rc = second ? coapiFlashProgSg("MYSET2.0PA", "prog", "PROG2")
                                : coapiFlashProgSg("MYSET.0PA", "prog", "PROG");
                *status = "status " + std::to_string(rc);
                return rc == 0 ? 0 : 1;
            },
            &text);
        return faultsweep::Outcome{code == 0, text.empty() ? "killed" : text};
    };
    // Refused while the other run of the process id holds its expansion file.
    op.busy = "status 1024";
    op.second_differs = true;
    // The runtime's call log and the script error file; the expansion file and
    // its lock, work files of the id.
    op.volatile_paths = {"calls.log", "bin/vire.err", "bin/KFSGLAY.DAT"};
    op.names_without_case = true;
    op.reads = true;
    setenv("TREL_SWEEP_PAIRS", "3", 0);
    const faultsweep::Report report = faultsweep::RunPair(op, tmp_.path());
    EXPECT_GT(report.points, 0u);
    EXPECT_TRUE(report.faults.empty()) << report.Text();
}

// A data set whose name has 255 characters, the longest a name may have,
// programs as one of a short name: its working files beside it take names
// within that limit.
TEST_F(ProgModeOneTest, ADataSetOfTheLongestNameProgramsAsAShortOne) {
    const std::string name = std::string(251, 'X') + ".0PA";
    fs::copy_file(tmp_ / "data/develop/X1234567.0PA", tmp_ / ("data/develop/" + name));
    std::string flashed[2];
    int i = 0;
    for (const std::string& file : {std::string("X1234567.0PA"), name}) {
        fs::remove(car_.root() + "/state/prog.flash");
        EXPECT_EQ(coapiFlashProgSg(file.c_str(), "prog", "PROG"), 0) << testing::PrintToString(dstest::ErrorLines());
        flashed[i++] = testutil::ReadFile(car_.root() + "/state/prog.flash");
    }
    EXPECT_FALSE(flashed[0].empty());
    EXPECT_EQ(flashed[1], flashed[0]);
}

}  // namespace
