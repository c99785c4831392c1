// The dispatcher in-process: what the frame never hands it.
#include "flashsrv/daskaction.h"

#include <gtest/gtest.h>

#include "wddx/wddxrender.h"

namespace {

using wddxtest::Render;

TEST(DaskAction, NoStructAnswersNoValidWddx) {
    const std::string expected = "{Return:15000,ErrorText:'no valid WDDX detected'}";
    WddxValuePtr none(daskAction(nullptr));
    EXPECT_EQ(expected, Render(none.get()));
    // A bare string holding a command's name is still no struct, so it gets the same 15000 as a
    // null tree.
    WddxValuePtr text(WddxNewString("daskInit"));
    WddxValuePtr answer(daskAction(text.get()));
    EXPECT_EQ(expected, Render(answer.get()));
}

TEST(DaskAction, SignalDaskErrorGivenNothingGivesNothing) {
    EXPECT_EQ(nullptr, signalDaskError(nullptr, 15005));
    WddxValuePtr result(WddxNewStruct());
    // The call returns the struct that result already owns, so the return value is not wrapped
    // again. 15001 has no text, yet ErrorText is still added, empty.
    signalDaskError(result.get(), 15001);
    EXPECT_EQ("{Return:15001,ErrorText:''}", Render(result.get()));
}

}  // namespace
