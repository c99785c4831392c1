// Test fixture of the API's diagnosis tests: the fixture series X10 installed
// over a simulated vehicle (its ECU descriptions included), no runtime
// settings, the API trace at its lowest level in the tree's work folder, the
// last-error record cleared, and a test clock that tests may hook into; a
// helper that shows whether a call waits for the library lock.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "api/zanbconfig.h"
#include "api/zanberror.h"
#include "api/zanbinit.h"
#include "api/zanbtrace.h"
#include "coding/coapi/coapi_test_util.h"
#include "common/mt.h"
#include "platform/clock.h"

namespace zanbtest {

// Runs call on a thread of its own while this thread holds the library lock:
// once the call has begun, the lock is kept a while longer (time for the call
// to reach the lock), then change runs, still under the lock, and the lock is
// released. True when the call returned only after the release, that is when
// it waited for the lock before doing its work.
inline bool CallWaitsForTheLock(const std::function<void()>& call, const std::function<void()>& change = {}) {
    std::atomic<bool> calling{false}, done{false}, released{false}, returned_after_release{false};
    std::thread caller;
    {
        std::lock_guard<std::recursive_mutex> hold(MtLibraryLock());
        caller = std::thread([&] {
            calling = true;
            call();
            returned_after_release = released.load();
            done = true;
        });
        while (!calling) std::this_thread::yield();
        for (int i = 0; i < 20000 && !done; ++i) std::this_thread::yield();
        if (change) change();
        released = true;
    }
    caller.join();
    return returned_after_release;
}

// A test clock that calls a hook after every sleep with the sleep's length.
class HookClock : public platform::TestClock {
  public:
    void SleepMicros(int64_t micros) override {
        TestClock::SleepMicros(micros);
        if (hook) hook(micros);
    }
    std::function<void(int64_t)> hook;
};

class ZanbVehicleTest : public coapitest::VehicleTest {
  protected:
    void SetUp() override {
        VehicleTest::SetUp();
        zanbSetCoapiProcessId(-1);
        zanbFreeConfiguration(zanbMorvaneSettings());
        ASSERT_EQ(zanbInitTrace((env_ / "work/api.trc").c_str(), 9), 0);
        zanbResetErrorInfo();
    }
    void TearDown() override {
        zanbEndTrace();
        zanbResetErrorInfo();
        VehicleTest::TearDown();
    }
    std::string Trace() { return testutil::ReadFile(env_ / "work/api.trc"); }
    const ErrorInfo& LastError() { return *zanbLastErrorRecord(); }
    // The calls of `what` in the vehicle's call log since the last look.
    size_t Calls(const std::string& what) {
        const std::string log = car_.CallLog();
        car_.ClearCallLog();
        return testutil::CountOf(log, what);
    }

    HookClock clock_;
    platform::ScopedClock scoped_clock_{&clock_};
};

}  // namespace zanbtest
