// Supply voltages and the wait for a time or voltage condition.
#include "api/zanbvoltage.h"

#include <string>
#include <vector>

#include "api/zanb.h"
#include "api/zanbcall.h"
#include "api/zanbframe.h"
#include "api/zanbmorvane.h"
#include "api/zanbtrace.h"
#include "coding/base/coapieba.h"
#include "platform/clock.h"

const char kZanbVoltageSgbd[] = "larvo";

namespace {

constexpr int kKLineAnswer = 98;        // the mode job's error on an interface without CAN
constexpr size_t kModeTextLength = 29;  // the part of a mode text that counts
constexpr uint32_t kSpannungSize = 65536;

// Runs one voltage job of the description in text mode without parameters.
int RunVoltageJob(const std::string& sgbd, const char* job) {
    int rc = zanbCallMorvaneInternal(sgbd.c_str(), job, "", "", 0);
    if (rc != 0) zanbTraceMorvaneResults("zanbGetVoltageInternal()", __FILE__, __LINE__);
    return rc;
}

// The code of a failed voltage job: the interface error 2022 as it is, else 10070.
int VoltageJobCode(int rc) {
    return rc == 2022 ? rc : ZANB_ERR_VOLTAGE;
}

// A voltage the job delivered but that cannot be read: 10070, the caller's
// variable unchanged.
int Unreadable(ZanbFrame& frame, unsigned long line, const std::string& sgbd, const char* result) {
    return frame.Fail(line, "MORVANE", ZANB_ERR_VOLTAGE,
                      zanbFormat("The result '%s' of '%s' cannot be read.", result, sgbd.c_str()));
}

// "larvo": both voltages from one job, as long millivolts of set 1.
int ReadFromInterface(ZanbFrame& frame, const std::string& sgbd, double* Battery, double* Ignition) {
    if (int rc = RunVoltageJob(sgbd, "STATUS_BATT_IGNITION"); rc != 0) return VoltageJobCode(rc);
    const std::pair<double*, const char*> wanted[] = {{Battery, "STAT_BATTERIE"},
                                                      {Ignition, "STAT_IGNITION"}};
    int result = 0;
    for (const auto& [out, name] : wanted) {
        int32_t millivolts = 0;
        if (!out) continue;
        if (apiResultLong(&millivolts, name, 1))
            *out = millivolts / 1000.0;
        else if (result == 0)
            result = Unreadable(frame, __LINE__, sgbd, name);
    }
    return result;
}

// The binary result "SPANNUNG" of set 1: unsigned millivolts, least
// significant byte first. False when it cannot be read.
bool ReadSpannung(double* volts) {
    std::vector<unsigned char> bytes(kSpannungSize);
    uint32_t length = 0;
    if (!apiResultBinaryExt(bytes.data(), &length, kSpannungSize, "SPANNUNG", 1) || length < 2) return false;
    *volts = (bytes[0] | bytes[1] << 8) / 1000.0;
    return true;
}

// Any other description: one job per voltage.
int ReadFromEcu(ZanbFrame& frame, const std::string& sgbd, double* Battery, double* Ignition) {
    if (Battery) {
        if (int rc = RunVoltageJob(sgbd, "LESE_SPANNUNG_KL30"); rc != 0) return VoltageJobCode(rc);
        if (!ReadSpannung(Battery)) return Unreadable(frame, __LINE__, sgbd, "SPANNUNG");
    }
    if (Ignition) {
        if (int rc = RunVoltageJob(sgbd, "LESE_SPANNUNG_KL15"); rc != 0) {
            if (!Battery) return ZANB_ERR_VOLTAGE;
            *Ignition = 0.0;
            return rc;
        }
        if (!ReadSpannung(Ignition)) return Unreadable(frame, __LINE__, sgbd, "SPANNUNG");
    }
    return 0;
}

// Starts the runtime for the call when it does not run (the frame ends it).
// 0; the start's code; 10070 when it still does not run.
int EnsureRuntime(ZanbFrame& frame, unsigned long line, bool start) {
    if (start && !zanbIsMorvaneInitialized()) {
        if (int rc = zanbInitializeMorvane(); rc != 0)
            return frame.InternalFailure(line, "zanbInitializeMorvane()", rc);
        frame.RuntimeStarted();
    }
    return zanbIsMorvaneInitialized() ? 0 : ZANB_ERR_VOLTAGE;
}

// A text result of set 1 of the interface's last job, at most the characters
// that count. False when it cannot be read.
bool ModeText(const char* name, std::string* text) {
    char buffer[1024] = "";
    if (!apiResultText(buffer, name, 1, "")) return false;
    *text = std::string(buffer).substr(0, kModeTextLength);
    return true;
}

// Where the ignition value comes from when the interface does not measure it.
void Fallback(double IgnitionDefault, int IgnitionKl30, const double* Battery, double* Ignition,
              int32_t* IgnitionSource) {
    if (IgnitionKl30 == 1) {
        *Ignition = *Battery;
        *IgnitionSource = ZANB_IGNITION_KL30;
    } else {
        *Ignition = IgnitionDefault;
        *IgnitionSource = ZANB_IGNITION_DEFAULT;
    }
}

// The ignition source by the interface's CAN mode. 0; 10000 when a status text
// cannot be read; the mode job's failure (after the fallback).
int IgnitionSourceByMode(double IgnitionDefault, int IgnitionKl30, double* Battery, double* Ignition,
                         int32_t* IgnitionSource) {
    int rc = zanbCallMorvaneInternal(kZanbVoltageSgbd, "STATUS_CAN_MODE", "", "", 0);
    if (rc == kKLineAnswer) {
        *IgnitionSource = ZANB_IGNITION_MEASURED;
        return 0;
    }
    if (rc != 0) {
        zanbTraceMorvaneResults("zanbGetVoltageExt()", __FILE__, __LINE__);
        Fallback(IgnitionDefault, IgnitionKl30, Battery, Ignition, IgnitionSource);
        return rc;
    }
    std::string mode, message;
    if (!ModeText("STAT_CAN_MODE", &mode)) return ZANB_ERR_SYSTEM;
    if (mode == "K_LINE") {
        *IgnitionSource = ZANB_IGNITION_MEASURED;
    } else if (mode == "CAN") {
        Fallback(IgnitionDefault, IgnitionKl30, Battery, Ignition, IgnitionSource);
    } else if (mode == "AUTO") {
        if (zanbCallMorvaneInternal(kZanbVoltageSgbd, "STATUS_CAN_KL_15", "", "", 0) != 0) {
            zanbTraceMorvaneResults("zanbGetVoltageExt()", __FILE__, __LINE__);
            Fallback(IgnitionDefault, IgnitionKl30, Battery, Ignition, IgnitionSource);
            return 0;
        }
        if (!ModeText("STAT_BOTSCHAFT", &message)) return ZANB_ERR_SYSTEM;
        if (message == "VORHANDEN")
            *IgnitionSource = ZANB_IGNITION_CAN;
        else
            Fallback(IgnitionDefault, IgnitionKl30, Battery, Ignition, IgnitionSource);
    }
    return 0;  // any other mode: the measured value stands, the source is not written
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// One voltage condition of zanbWait: its option bit, the voltage it reads,
// whether it holds below (else above) the threshold, and its reason.
struct VoltageCondition {
    int option;
    bool battery;
    bool below;
    int reason;
};
constexpr VoltageCondition kVoltageConditions[] = {
    {.option = ZANB_WAIT_IGNITION_BELOW, .battery = false, .below = true, .reason = 2},
    {.option = ZANB_WAIT_IGNITION_ABOVE, .battery = false, .below = false, .reason = 3},
    {.option = ZANB_WAIT_BATTERY_BELOW, .battery = true, .below = true, .reason = 4},
    {.option = ZANB_WAIT_BATTERY_ABOVE, .battery = true, .below = false, .reason = 5},
};
constexpr int kVoltageMask = 0x00F0;
constexpr int kKnownOptions = 0x30F1;

// The refusal text of zanbWait's options, or NULL when they are valid.
const char* RefuseOptions(int Options, const WaitActions& Actions) {
    const bool by_and = Options & ZANB_WAIT_AND, by_or = Options & ZANB_WAIT_OR;
    if ((Options & ~kKnownOptions) || by_and == by_or) return "Options are invalid";
    if ((Options & ZANB_WAIT_TIME) && !(Actions.WaitingTime > 0)) return "Waiting time is invalid";
    const int voltage = Options & kVoltageMask;
    if (voltage != 0 && voltage != 0x10 && voltage != 0x20 && voltage != 0x40 && voltage != 0x80)
        return "Options are invalid";
    // OR without any condition would never end.
    if (by_or && !(Options & ZANB_WAIT_TIME) && voltage == 0) return "Options are invalid";
    return nullptr;
}

}  // namespace

int zanbGetVoltageInternal(const char* JobFile, int WithMorvaneInit, double* Battery, double* Ignition) {
    ZanbFrame frame("zanbGetVoltageInternal()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("sbpp", {{"JobFile", JobFile},
                                                 {"WithMorvaneInit", WithMorvaneInit},
                                                 {"Battery", static_cast<const void*>(Battery)},
                                                 {"Ignition", static_cast<const void*>(Ignition)}}),
                    kZanbTraced);
    if (!Battery && !Ignition) return frame.RefuseQuietly(__LINE__, "Battery and Ignition are both <NULL>");
    const std::string sgbd = JobFile && *JobFile  ? Lower(JobFile)
                             : *zanbVoltageSgbd() ? std::string(zanbVoltageSgbd())
                                                  : std::string(kZanbVoltageSgbd);
    int rc = EnsureRuntime(frame, __LINE__, WithMorvaneInit != 0);
    if (rc == 0)
        rc = sgbd == kZanbVoltageSgbd ? ReadFromInterface(frame, sgbd, Battery, Ignition)
                                      : ReadFromEcu(frame, sgbd, Battery, Ignition);
    return frame.Leave(__LINE__, rc);
}

int zanbPrint() {
    ZanbFrame frame("zanbPrint()", __FILE__, __LINE__, "", kZanbFrameRecord);
    return frame.Leave(__LINE__, ZANB_ERR_NOT_SUPPORTED);
}

extern "C" {

int32_t zanbGetVoltage(double* Battery, double* Ignition) {
    ZanbFrame frame("zanbGetVoltage()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("pp", {{"Battery", static_cast<const void*>(Battery)},
                                               {"Ignition", static_cast<const void*>(Ignition)}}),
                    kZanbExported);
    if (int rc = zanbGetVoltageInternal("", 1, Battery, Ignition); rc != 0)
        frame.InternalFailure(__LINE__, "zanbGetVoltageInternal( \"\", TRUE, Battery, Ignition )", rc);
    return frame.Leave(__LINE__);
}

int32_t zanbGetVoltageExt(double IgnitionDefault, int32_t IgnitionKl30, double* Battery, double* Ignition,
                          int32_t* IgnitionSource) {
    ZanbFrame frame(
        "zanbGetVoltageExt()", __FILE__, __LINE__,
        zanbTraceFormatArgs("dbppp", {{"IgnitionDefault", IgnitionDefault},
                                      {"IgnitionKl30", IgnitionKl30},
                                      {"Battery", static_cast<const void*>(Battery)},
                                      {"Ignition", static_cast<const void*>(Ignition)},
                                      {"IgnitionSource", static_cast<const void*>(IgnitionSource)}}),
        kZanbExported);
    if (!Battery || !Ignition || !IgnitionSource)
        return frame.RefuseQuietly(__LINE__, "Battery, Ignition or/and IgnitionSource is/are <NULL>");
    if (int rc = EnsureRuntime(frame, __LINE__, true); rc != 0) return frame.Leave(__LINE__, rc);
    if (int rc = zanbGetVoltageInternal("", 0, Battery, Ignition); rc != 0) {
        frame.InternalFailure(__LINE__, "zanbGetVoltageInternal( \"\", FALSE, Battery, Ignition )", rc);
        return frame.Leave(__LINE__);
    }
    return frame.Leave(
        __LINE__, IgnitionSourceByMode(IgnitionDefault, IgnitionKl30, Battery, Ignition, IgnitionSource));
}

int32_t zanbWait(int32_t Options, const WaitActions* Actions, int32_t* Reason) {
    ZanbFrame frame("zanbWait()", __FILE__, __LINE__,
                    Actions ? zanbTraceFormatArgs("iddp", {{"Options", Options},
                                                           {"Actions->WaitingTime", Actions->WaitingTime},
                                                           {"Actions->Voltage", Actions->Voltage},
                                                           {"Reason", static_cast<const void*>(Reason)}})
                            : std::string(),
                    Actions ? kZanbExported : kZanbFrameReset | kZanbFrameRecord);
    if (!Actions) return frame.Refuse(__LINE__, "'Actions' is <NULL>.");
    if (const char* refusal = RefuseOptions(Options, *Actions)) return frame.RefuseQuietly(__LINE__, refusal);
    const VoltageCondition* condition = nullptr;
    for (const VoltageCondition& c : kVoltageConditions)
        if (Options & c.option) condition = &c;
    // The time runs from the microsecond the wait starts: whole seconds of the
    // wall clock would end a wait started late in a second up to a second early.
    platform::Clock* clock = platform::CurrentClock();
    const int64_t start = clock->NowMicros();
    for (;;) {
        const bool time_held = (Options & ZANB_WAIT_TIME) &&
                               double(clock->NowMicros() - start) >= Actions->WaitingTime * 1e6;
        bool voltage_held = false;
        if (condition) {
            double volts = 0;
            const int rc =
                condition->battery ? zanbGetVoltage(&volts, nullptr) : zanbGetVoltage(nullptr, &volts);
            if (rc != 0) {
                frame.InternalFailure(__LINE__,
                                      condition->battery ? "zanbGetVoltage( &BatteryVoltage, NULL )"
                                                         : "zanbGetVoltage( NULL, &IgnitionVoltage )",
                                      rc);
                return frame.Leave(__LINE__);
            }
            voltage_held = condition->below ? volts < Actions->Voltage : volts > Actions->Voltage;
        }
        const bool ended = (Options & ZANB_WAIT_AND)
                               ? ((time_held || !(Options & ZANB_WAIT_TIME)) && (voltage_held || !condition))
                               : (time_held || voltage_held);
        if (ended) {
            if (Reason) *Reason = (Options & ZANB_WAIT_AND) ? 0 : voltage_held ? condition->reason : 1;
            return frame.Leave(__LINE__);
        }
        clock->SleepMicros(kZanbWaitPassMicros);
    }
}

}  // extern "C"
