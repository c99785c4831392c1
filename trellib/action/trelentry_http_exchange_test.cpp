// The ECU exchanges of the demo vehicle: demo/exchange puts a replacement unit
// in place of the fitted one and discards its state, "reset" brings the
// vehicle back; over HTTP on the demo installation the read half keeps the
// old unit's data in the ECU-replacement directory, the unit is exchanged and
// the write half puts the data into the new unit.
#include <gtest/gtest.h>

#include <filesystem>

#include "trellib/action/trelentry_http_test_util.h"

namespace {

using namespace demotest;

const std::string kExchange = TREL_SOURCE_DIR "/demo/exchange";

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// The demo tree laid out without a server, with the state of two variants as
// jobs would have left it.
class DemoExchangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = dir_ / "demo";
        ASSERT_EQ(testutil::RunProgram({TREL_SOURCE_DIR "/scripts/demo-layout", root_, TREL_BINARY_DIR}), 0);
        ecu_ = root_ + "/" + kSysConfActionSeries[1].name + "/ecu/";
        state_ = root_ + "/work/vehicle/";
        // Whatever the demo fits, the test's own fitted airbag unit, and no
        // cluster coding description fitted.
        testutil::WriteFile(ecu_ + "abgsgbd.prg", kFitted);
        std::filesystem::remove(ecu_ + "kmb_cs.prg");
        for (const char* file : {"abgsgbd.state", "abgsgbd.mem", "abgsgbd.flash", "d_0044.state"})
            testutil::WriteFile(state_ + file, "kept by earlier jobs\n");
    }
    int Exchange(const std::string& what) { return testutil::RunProgram({kExchange, "--root", root_, what}); }
    std::string Replacement(const std::string& file) const {
        return testutil::ReadFile(root_ + "/" + kSysConfActionSeries[1].name + "/ecu-new/" + file);
    }

    static constexpr const char* kFitted = "# the fitted unit\nvariant ABGSGBD\njob IDENT\n  text ID_COD_INDEX = 31\n";
    testutil::TempDir dir_;
    std::string root_, ecu_, state_;
};

TEST_F(DemoExchangeTest, ExchangeDiscardsTheUnitsStateAndResetBringsTheVehicleBack) {
    ASSERT_EQ(Exchange("airbag"), 0);
    EXPECT_EQ(testutil::ReadFile(ecu_ + "abgsgbd.prg"), Replacement("abgsgbd.prg"));
    EXPECT_NE(Replacement("abgsgbd.prg").find("variant ABGSGBD"), std::string::npos);
    for (const char* file : {"abgsgbd.state", "abgsgbd.mem", "abgsgbd.flash"})
        EXPECT_FALSE(Exists(state_ + file)) << file;
    EXPECT_TRUE(Exists(state_ + "d_0044.state")) << "another unit keeps its state";

    // A second exchange keeps the first fitted unit, not the replacement.
    testutil::WriteFile(state_ + "abgsgbd.mem", "written by the new unit's coding\n");
    ASSERT_EQ(Exchange("airbag"), 0);
    EXPECT_FALSE(Exists(state_ + "abgsgbd.mem"));
    // A unit where none was fitted.
    ASSERT_EQ(Exchange("cluster"), 0);
    EXPECT_EQ(testutil::ReadFile(ecu_ + "kmb_cs.prg"), Replacement("kmb_cs.prg"));

    ASSERT_EQ(Exchange("reset"), 0);
    EXPECT_EQ(testutil::ReadFile(ecu_ + "abgsgbd.prg"), kFitted);
    EXPECT_FALSE(Exists(ecu_ + "kmb_cs.prg"));
    for (const auto& entry : std::filesystem::directory_iterator(state_))
        EXPECT_EQ(entry.path().extension(), ".lock") << entry.path();
    // Reset twice is harmless, and the next exchange starts from the fitted unit again.
    ASSERT_EQ(Exchange("reset"), 0);
    ASSERT_EQ(Exchange("airbag"), 0);
    ASSERT_EQ(Exchange("reset"), 0);
    EXPECT_EQ(testutil::ReadFile(ecu_ + "abgsgbd.prg"), kFitted);
}

TEST_F(DemoExchangeTest, WrongCallsChangeNothing) {
    const std::string missing = root_ + "/" + kSysConfActionSeries[1].name + "/ecu-new/kmb_cs.prg";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"no unit", {kExchange, "--root", root_}, 2},
        {"unknown unit", {kExchange, "--root", root_, "radio"}, 2},
        {"two units", {kExchange, "--root", root_, "airbag", "cluster"}, 2},
        {"no demo installation", {kExchange, "--root", dir_ / "nothing", "airbag"}, 1},
        {"replacement missing", {kExchange, "--root", root_, "cluster"}, 1},
    };
    std::filesystem::remove(missing);
    for (const Case& c : cases) {
        EXPECT_EQ(testutil::RunProgram(c.args), c.status) << c.name;
        EXPECT_EQ(testutil::ReadFile(ecu_ + "abgsgbd.prg"), kFitted) << c.name;
        EXPECT_FALSE(Exists(ecu_ + "kmb_cs.prg")) << c.name;
        EXPECT_TRUE(Exists(state_ + "abgsgbd.mem")) << c.name;
    }
}

}  // namespace
