// Tests of the voltage reading and the wait on a simulated vehicle: the
// interface's description "larvo" (voltages and CAN mode from identity values
// that its job SIM_SETZEN stores) and SPGSGBD, which measures each voltage
// with a job of its own; every wait runs on the test clock.
#include "api/zanbvoltage.h"

#include <gtest/gtest.h>

#include <string>

#include "api/zanb.h"
#include "api/zanb_test_util.h"
#include "api/zanbmorvane.h"

namespace {

class ZanbVoltageTest : public zanbtest::ZanbVehicleTest {
  protected:
    // Sets battery and ignition millivolts, CAN mode and terminal 15 message.
    void SetInterface(const std::string& values) {
        ASSERT_EQ(zanbCallMorvane("LARVO", "SIM_SETZEN", values.c_str(), "", 0), 0) << Trace();
        car_.ClearCallLog();
    }
};

TEST_F(ZanbVoltageTest, InterfaceAnswersBothVoltagesWithOneJob) {
    car_.ClearCallLog();
    for (const char* job_file : {"", "LARVO"}) {  // the name is lower-cased
        double battery = 0, ignition = 0;
        ASSERT_EQ(zanbGetVoltageInternal(job_file, 1, &battery, &ignition), 0) << Trace();
        EXPECT_DOUBLE_EQ(battery, 12.48);
        EXPECT_DOUBLE_EQ(ignition, 12.216);
        EXPECT_EQ(Calls("__apiJob("), 1u) << job_file;
    }
    double battery = 0;
    ASSERT_EQ(zanbGetVoltage(&battery, nullptr), 0);
    EXPECT_DOUBLE_EQ(battery, 12.48);
    EXPECT_EQ(zanbGetVoltage(nullptr, nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "Battery and Ignition are both <NULL>");
}

TEST_F(ZanbVoltageTest, AnEcuDescriptionRunsOneJobPerVoltage) {
    struct Case {
        bool battery, ignition;
        size_t jobs;
    } cases[] = {{true, true, 2}, {true, false, 1}, {false, true, 1}};
    ASSERT_EQ(zanbSetVoltageSgbd("SPGSGBD"), 0);
    car_.ClearCallLog();
    for (const Case& c : cases) {
        double battery = -1, ignition = -1;
        ASSERT_EQ(zanbGetVoltage(c.battery ? &battery : nullptr, c.ignition ? &ignition : nullptr), 0)
            << Trace();
        EXPECT_DOUBLE_EQ(battery, c.battery ? 12.216 : -1);  // B8 2F
        EXPECT_DOUBLE_EQ(ignition, c.ignition ? 10.0 : -1);
        EXPECT_EQ(Calls("__apiJob("), c.jobs);
    }
    zanbClearVoltageSgbd();
}

TEST_F(ZanbVoltageTest, FailingOrUnreadableVoltages) {
    struct Case {
        const char* description;  // replaces larvo.prg
        int rc;
        double battery, ignition;  // afterwards; -1 unchanged
    } cases[] = {
        // The job succeeds but gives no ignition: 10070, that value unchanged.
        {"job STATUS_BATT_IGNITION\n  long STAT_BATTERIE = 12000\n", 10070, 12.0, -1},
        {"job STATUS_BATT_IGNITION\n  error 19 \"ECU does not answer\"\n", 10070, -1, -1},
        {"job STATUS_BATT_IGNITION\n  error 25 \"interface error\"\n", 2022, -1, -1},
    };
    for (const Case& c : cases) {
        car_.Describe("larvo.prg", c.description);
        double battery = -1, ignition = -1;
        EXPECT_EQ(zanbGetVoltage(&battery, &ignition), c.rc) << c.description;
        EXPECT_DOUBLE_EQ(battery, c.battery) << c.description;
        EXPECT_DOUBLE_EQ(ignition, c.ignition) << c.description;
    }
    // An ECU whose ignition job fails after the battery was read: its code, 0 V.
    car_.Describe("spgsgbd.prg",
                  "job LESE_SPANNUNG_KL30\n  binary SPANNUNG = B8 2F\n"
                  "job LESE_SPANNUNG_KL15\n  error 19 \"ECU does not answer\"\n");
    double battery = -1, ignition = -1;
    EXPECT_EQ(zanbGetVoltageInternal("SPGSGBD", 1, &battery, &ignition), 19);
    EXPECT_DOUBLE_EQ(ignition, 0.0);
    EXPECT_EQ(zanbGetVoltageInternal("SPGSGBD", 1, nullptr, &ignition), 10070);
}

TEST_F(ZanbVoltageTest, IgnitionSources) {
    struct Case {
        const char* values;    // SIM_SETZEN: mV battery; mV ignition; CAN mode; terminal 15
        const char* mode_job;  // replaces STATUS_CAN_MODE when not empty
        int kl30;
        int rc;
        int source;  // -1: not written
        double ignition;
    } cases[] = {
        {"12480;12216;K_LINE;VORHANDEN", "", 0, 0, 1, 12.216},
        {"12480;12216;K_LINE;VORHANDEN", "  error 98 \"no CAN\"\n", 0, 0, 1, 12.216},
        {"12480;12216;AUTO;VORHANDEN", "", 0, 0, 2, 12.216},
        {"12480;12216;AUTO;FEHLT", "", 1, 0, 3, 12.48},
        {"12480;12216;CAN;VORHANDEN", "", 1, 0, 3, 12.48},
        {"12480;12216;CAN;VORHANDEN", "", 0, 0, 4, 7.5},
        {"12480;12216;UNBEKANNT;VORHANDEN", "", 0, 0, -1, 12.216},
        {"12480;12216;K_LINE;VORHANDEN", "  error 19 \"ECU does not answer\"\n", 0, 19, 4, 7.5},
    };
    const std::string larvo = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/ecu/larvo.prg");
    for (const Case& c : cases) {
        std::string description = larvo;
        if (*c.mode_job) {
            const size_t at = description.find("job STATUS_CAN_MODE\n") + 20;
            description.replace(at, description.find("job", at) - at, c.mode_job);
        }
        car_.Describe("larvo.prg", description);
        SetInterface(c.values);
        double battery = 0, ignition = 0;
        int32_t source = -1;
        EXPECT_EQ(zanbGetVoltageExt(7.5, c.kl30, &battery, &ignition, &source), c.rc)
            << c.values << c.mode_job;
        EXPECT_EQ(source, c.source) << c.values << c.mode_job;
        EXPECT_DOUBLE_EQ(ignition, c.ignition) << c.values << c.mode_job;
        EXPECT_DOUBLE_EQ(battery, 12.48);
        // The mode jobs always go to the interface's own description.
        EXPECT_NE(car_.CallLog().find("\"larvo\", \"STATUS_CAN_MODE\""), std::string::npos);
    }
    double battery = 0;
    EXPECT_EQ(zanbGetVoltageExt(7.5, 0, &battery, nullptr, nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "Battery, Ignition or/and IgnitionSource is/are <NULL>");
}

TEST_F(ZanbVoltageTest, WaitRefusesOptionsThatCannotEnd) {
    struct Case {
        int options;
        double waiting_time;
        const char* text;
    } cases[] = {
        {0x1001, 0, "Waiting time is invalid"}, {0x3001, 1, "Options are invalid"},
        {0x0001, 1, "Options are invalid"},     {0x1030, 1, "Options are invalid"},
        {0x1101, 1, "Options are invalid"},     {0x2000, 1, "Options are invalid"},  // OR without a condition
    };
    for (const Case& c : cases) {
        const WaitActions actions{c.waiting_time, 12.0};
        int32_t reason = -1;
        EXPECT_EQ(zanbWait(c.options, &actions, &reason), 10002) << std::hex << c.options;
        EXPECT_STREQ(LastError().ErrorText, c.text) << std::hex << c.options;
        EXPECT_EQ(reason, -1);
    }
    EXPECT_EQ(zanbWait(0x1000, nullptr, nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'Actions' is <NULL>.");
    const WaitActions actions{0, 0};
    int32_t reason = -1;
    EXPECT_EQ(zanbWait(0x1000, &actions, &reason), 0);  // AND without a condition ends at once
    EXPECT_EQ(reason, 0);
}

TEST_F(ZanbVoltageTest, WaitEndsWithTheConditionThatHolds) {
    // The ignition falls to 9 V after the third pause of 100 ms.
    int pauses = 0;
    clock_.hook = [&](int64_t micros) {
        if (micros == kZanbWaitPassMicros && ++pauses == 3) {
            ASSERT_EQ(zanbCallMorvane("LARVO", "SIM_SETZEN", "12480;9000;K_LINE;VORHANDEN", "", 0), 0);
        }
    };
    struct Case {
        int options;
        double waiting_time, voltage;
        int reason, min_pauses, max_pauses;
    } cases[] = {
        {0x2011, 60, 10.0, 2, 3, 3},  // the ignition falls below 10 V first
        {0x2021, 60, 5.0, 3, 0, 0},   // it is above 5 V at once
        {0x2011, 2, 5.0, 1, 10, 20},  // it never falls below 5 V: two whole seconds pass first
        {0x1081, 2, 5.0, 0, 10, 20},  // AND: both, once the time has passed
        {0x1040, 0, 13.0, 0, 0, 0},   // the battery is below 13 V at once
    };
    for (const Case& c : cases) {
        SetInterface("12480;12216;K_LINE;VORHANDEN");
        pauses = 0;
        const WaitActions actions{c.waiting_time, c.voltage};
        int32_t reason = -1;
        ASSERT_EQ(zanbWait(c.options, &actions, &reason), 0) << std::hex << c.options << Trace();
        EXPECT_EQ(reason, c.reason) << std::hex << c.options;
        EXPECT_GE(pauses, c.min_pauses) << std::hex << c.options;
        EXPECT_LE(pauses, c.max_pauses) << std::hex << c.options;
    }
    clock_.hook = nullptr;
    // A voltage that cannot be read ends the wait with its code, Reason untouched.
    car_.Describe("larvo.prg", "job STATUS_BATT_IGNITION\n  error 19 \"ECU does not answer\"\n");
    const WaitActions actions{60, 10.0};
    int32_t reason = -1;
    EXPECT_EQ(zanbWait(0x2041, &actions, &reason), 10070);
    EXPECT_EQ(reason, -1);
    EXPECT_NE(Trace().find("During internal call to 'zanbGetVoltage( &BatteryVoltage, NULL )'."),
              std::string::npos);
}

TEST_F(ZanbVoltageTest, ATimeWaitLastsItsWholeTimeFromItsStartAtEveryPhaseOfTheSecond) {
    const double waiting_times[] = {0.3, 1, 1.5, 2};
    const int64_t phases[] = {0, 1, 250000, 500000, 900000, 999999};
    for (int options : {0x1001, 0x2001}) {
        for (double waiting_time : waiting_times) {
            for (int64_t phase : phases) {
                clock_.Advance(1000000 - clock_.WallMicros() % 1000000 + phase);
                const WaitActions actions{waiting_time, 0};
                int32_t reason = -1;
                const int64_t start = clock_.NowMicros();
                ASSERT_EQ(zanbWait(options, &actions, &reason), 0) << Trace();
                const int64_t waited = clock_.NowMicros() - start;
                const auto wanted = int64_t(waiting_time * 1e6);
                const std::string label = std::string(options == 0x1001 ? "AND " : "OR ") +
                                          std::to_string(waiting_time) + " s from " + std::to_string(phase) +
                                          " us into a second";
                EXPECT_GE(waited, wanted) << label;
                EXPECT_LE(waited, wanted + kZanbWaitPassMicros) << label;
                EXPECT_EQ(reason, options == 0x1001 ? 0 : 1) << label;
            }
        }
    }
}

TEST_F(ZanbVoltageTest, PrintIsNotSupported) {
    EXPECT_EQ(zanbPrint(), 10005);
    EXPECT_EQ(LastError().ApiErrorCode, 10005);
}

}  // namespace
