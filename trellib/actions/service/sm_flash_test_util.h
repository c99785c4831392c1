// Test helper of the flashing measures sm_rad and sm_vm on the simulated
// vehicle: the conversion library's flashing installation (X10 with its
// data-set part, the video module c_video2 and the radio cd53flsh, see
// conversion/units/flash_test_util.h), the action's start scripted and the
// measure's own steps those of the conversion library, which reaches the
// action library through its real host (progress into the registered hook).
// The video module's flash data is kFlashBytes long; the radio and video
// traces lie in the tree's trace folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/zanberror.h"
#include "coding/base/sys_conf.h"
#include "conversion/units/flash_test_util.h"
#include "conversion/units/radio.h"
#include "conversion/units/video.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps_test_util.h"

namespace smflashtest {

using Texts = std::vector<std::string>;

// The size of the tests' flash data: more than one portion of the
// programming script (at most 1000 bytes), so each programming reports
// percentages below 100 before its 100 (the feed reports a percentage only
// when it differs from the last one it reported in the process).
constexpr size_t kFlashBytes = 2048;
// The portions it comes in: a block-form set reaches the programming script
// record by record, nine records of 224 bytes and one of 32.
constexpr size_t kFlashPortions = 10;

// The percentages the action library's progress hook received.
inline std::vector<int>& Progress() {
    static std::vector<int> progress;
    return progress;
}

class SmFlashTest : public flashtest::FlashTest {
  protected:
    void SetUp() override {
        FlashTest::SetUp();
        trelstepstest::UseLibraryServiceMeasureSteps();
        trelInstallConvHost();
        Progress().clear();
        previousHook_ = trelSetProgressCallback([](int percent) { return Progress().push_back(percent), 0; });
        ASSERT_EQ(setRadioTracePath(tool_.trace_dir().c_str()), 0);
        ASSERT_EQ(setVideoTracePath(tool_.trace_dir().c_str()), 0);
        videoSetBlock0Chksumme(0x4B1D);
        testutil::WriteFile(env_ / "data/develop/vid2swxx.0pa",
                            dstest::BlockFormSet(flashtest::Daten(0x40, kFlashBytes)));
    }
    void TearDown() override {
        trelSetProgressCallback(previousHook_);
        FlashTest::TearDown();
    }
    // The vehicle of the call belongs to the series of the table's row (1-based).
    static void SeriesRow(int row) { trelCallData().brCode = kSysConfActionSeries[row - 1].code; }
    // How often the module's job ran since the log was last cleared.
    size_t Jobs(const std::string& job) { return testutil::CountOf(car().CallLog(), "\"" + job + "\""); }
    std::string TreeTrace(const char* name) const { return tool_.ReadTreeFile(std::string("trace/") + name); }

    trelstepstest::ScopedSteps steps_;  // the action's start; the measure's steps follow in SetUp
    TrelProgressHook previousHook_ = nullptr;
};

}  // namespace smflashtest
