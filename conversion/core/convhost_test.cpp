// The calls up into the action library: installed ones are used, unset ones
// answer empty or 0.
#include "conversion/core/convhost.h"

#include <gtest/gtest.h>

namespace {

TEST(ConvHostTest, UnsetCallsAnswerEmptyOrZero) {
    // The host is process-wide, so the test installs an all-null one first and does not depend on
    // what an earlier test left behind.
    convSetHost(ConvHost{});
    const ConvHost& h = convHost();
    // Starts nonzero so that the check below proves the default wrote the 0.
    int32_t code = 77;
    EXPECT_EQ(h.trelGetBrCode(&code), 0);
    EXPECT_EQ(code, 0);
    std::string text = "stale";
    // These five members share one function-pointer type, which lets a braced list hold them.
    for (auto getter : {h.trelGetFA, h.trelGetGM, h.trelGetSA, h.trelGetVN, h.trelGetShortFgNr}) {
        text = "stale";
        EXPECT_EQ(getter(&text), 0);
        EXPECT_EQ(text, "");
    }
    text = "stale";
    EXPECT_EQ(h.trelTmpFileName("ZZ00000.DAT", &text), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(h.trelGetMenu() + h.trelGetMenuItem() + h.trelGetProcessID() + h.trelIsFaVehicle(), 0);
    EXPECT_EQ(h.trelAddCkwCv("FA", "FAa") + h.trelSetCv("FA", "FAd") + h.trelReportProgress(50), 0);
    EXPECT_EQ(h.trelApiEnd() + h.trelApiReInit(), 0);
}

TEST(ConvHostTest, InstalledCallsAreUsedAndOthersStayEmpty) {
    ConvHost host;
    host.trelGetMenu = [] { return 4; };
    // The comma operator assigns the text first and then returns 0 as the call's result.
    host.trelGetGM = [](std::string* gm) { return *gm = "5A3000012", 0; };
    convSetHost(host);
    EXPECT_EQ(convHost().trelGetMenu(), 4);
    std::string gm;
    convHost().trelGetGM(&gm);
    EXPECT_EQ(gm, "5A3000012");
    EXPECT_EQ(convHost().trelGetMenuItem(), 0);
    // A later host replaces the whole set.
    convSetHost(ConvHost{});
    // The 4 from the first host is gone, and the process is left with the defaults.
    EXPECT_EQ(convHost().trelGetMenu(), 0);
}

}  // namespace
