// Tests of the WDDX error answers and the WDDX trace file.
#include "api/wddxerror.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "common/test_util.h"
#include "platform/clock.h"
#include "wddx/wddxrender.h"

namespace {

using wddxtest::Render;

TEST(SignalError, CodesAndTexts) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {15000, "no valid WDDX detected"},
        {15002, "no give WDDX-command"},
        {15003, "no given WDDX-parameter"},
        {15004, "corrupt WDDX data"},
        {15005, "corrupt WDDX-parameter set"},
        {15006, "corrupt WDDX-encoded 'ZANBCARDATA'-parameter"},
        {15007, "missing a WDDX-parameter"},
        {15008, "missing WDDX-encoded 'ZANBCARDATA'-parameter"},
        {15009, ""},
        {15010, ""},
        {15100, "wrong number of argument, calling ZAN-B Brasko Proxy"},
        {15999, "internal WDDX decoding error"},
        {15001, ""},
    };
    // A fresh struct for each code makes the rendered text show just the two members, in the order
    // signalError sets them. A code with an empty text still gets an ErrorText member: 15009
    // renders as {Return:15009,ErrorText:''}.
    for (const Case& c : cases) {
        WddxValuePtr result(WddxNewStruct());
        EXPECT_EQ(result.get(), signalError(result.get(), c.code));
        EXPECT_EQ("{Return:" + std::to_string(c.code) + ",ErrorText:'" + c.text + "'}", Render(result.get()));
    }
}

TEST(SignalError, SecondCallReplacesAndNullStaysNull) {
    WddxValuePtr result(WddxNewStruct());
    WddxSetStructVar(result.get(), "Other", WddxNewInt(1));
    signalError(result.get(), 15005);
    signalError(result.get(), 15009);
    // The second call overwrites both members in place, so Other stays first and the text of 15005
    // gives way to an empty one.
    EXPECT_EQ("{Other:1,Return:15009,ErrorText:''}", Render(result.get()));
    EXPECT_EQ(nullptr, signalError(nullptr, 15005));
}

TEST(SignalError, ValueThatIsNoStructGetsNothing) {
    WddxValuePtr value(WddxNewInt(7));
    EXPECT_EQ(value.get(), signalError(value.get(), 15005));
    EXPECT_EQ("7", Render(value.get()));
}

class WddxTraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // The trace name and the switch are process-wide, so both go back to their start values here;
    // otherwise a later test would inherit them.
    void TearDown() override {
        setWddxTraceFilename(nullptr);
        wddxTraceOn();
    }
    testutil::TempDir dir_;
    platform::TestClock clock_{1700000000};  // 22:13:20 UTC
    // Declared after clock_, whose address it takes, so it is destroyed before the clock.
    platform::ScopedClock scoped_{&clock_};
};

TEST_F(WddxTraceTest, NoNameWritesNothing) {
    EXPECT_FALSE(setWddxTraceFilename(nullptr));
    EXPECT_EQ("", getWddxTraceFilename());
    EXPECT_FALSE(writeWddxTrace("f()", "m", "a.cpp", 1));
    WddxValuePtr result(WddxNewStruct());
    signalError(result.get(), 15005);
    // access() gives 0 for an existing file, so the comparison must be false (0): no trace file
    // was created.
    EXPECT_EQ(0, access((dir_ / "zanb-wddx.trc").c_str(), F_OK) == 0);
}

TEST_F(WddxTraceTest, LineFormatAndAppend) {
    std::string name = dir_ / "w.trc";
    ASSERT_TRUE(setWddxTraceFilename(name.c_str()));
    EXPECT_EQ(name, getWddxTraceFilename());
    EXPECT_TRUE(writeWddxTrace("carDataWddx2Zanb()", "Set CarData.Br = 'E46'", "/src/api/zanbwddx.cpp", 302));
    WddxValuePtr result(WddxNewStruct());
    signalError(result.get(), 15006);
    // A NULL message is refused before the file is opened, so nothing is appended.
    EXPECT_FALSE(writeWddxTrace("f()", nullptr, "a.cpp", 1));
    std::string text = testutil::ReadFile(name);
    // A trace line starts with a newline and ends without one. The last "\n" expected here is
    // therefore the start of signalError's first line, which also proves the append.
    EXPECT_EQ(0u,
              text.find("\n22:13:20 : carDataWddx2Zanb(), zanbwddx.cpp, Line=302 Set CarData.Br = 'E46'\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find(" : signalError(), wddxerror.cpp, Line="));
    EXPECT_NE(std::string::npos,
              text.find(" Error(15006) - 'corrupt WDDX-encoded 'ZANBCARDATA'-parameter' occured"));

    // The name stays set, so the refusal below comes from the switch alone.
    wddxTraceOff();
    EXPECT_FALSE(writeWddxTrace("f()", "off", "a.cpp", 1));
    EXPECT_EQ(std::string::npos, testutil::ReadFile(name).find("off"));
}

TEST_F(WddxTraceTest, UnopenableFileLosesTheLineOnly) {
    std::string bad = dir_ / "no/such/dir.trc";
    // Setting a name does not open the file, so this succeeds; the missing directory shows only
    // when a line is written.
    ASSERT_TRUE(setWddxTraceFilename(bad.c_str()));
    EXPECT_FALSE(writeWddxTrace("f()", "m", "a.cpp", 1));
}

}  // namespace
