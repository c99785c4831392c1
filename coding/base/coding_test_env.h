// Test helper: a temporary installation tree (data, cfgdat, sgdat, work) set as
// the coding library's search path, the error log placed in its work folder, a
// test clock and local time in UTC. Each test case runs in its own process, so
// the library's process-wide state starts fresh.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "coding/base/cem.h"
#include "coding/base/coding_settings.h"
#include "coding/base/sys_conf.h"
#include "common/test_util.h"
#include "platform/clock.h"

namespace testutil {

class CodingEnv {
  public:
    CodingEnv() : scoped_(&clock_) {
        setenv("TZ", "UTC", 1);
        tzset();
        for (const char* d : {"data", "cfgdat", "sgdat", "work"})
            mkdir((tmp_ / d).c_str(), 0755);
        // What a successful coapiSetSearchPath leaves behind.
        CodingSetSearchPath(tmp_.path());
        coapiSetIniFileName((tmp_.path() + "\\cfgdat").c_str());
        CEMSetErrorFilePath((tmp_.path() + "/work/").c_str());
        CEMSetErrorFileName("");
    }
    const std::string& root() const { return tmp_.path(); }
    std::string operator/(const std::string& name) const { return tmp_ / name; }
    std::string ErrorLog() const { return ReadFile(tmp_ / "work/error.log"); }
    platform::TestClock& clock() { return clock_; }

  private:
    TempDir tmp_;
    platform::TestClock clock_{1709294521};  // Fri Mar  1 12:02:01 2024 UTC
    platform::ScopedClock scoped_;
};

}  // namespace testutil
