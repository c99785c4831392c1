// The diagnostic runtime's start and settings, the search path and the language.
#include "api/zanbmorvane.h"

#include <cstring>
#include <string>

#include "api/zanbconfig.h"
#include "api/zanbframe.h"
#include "api/zanbinit.h"
#include "api/zanbtrace.h"
#include "coding/base/coapieba.h"
#include "coding/coapi/coapipfd.h"
#include "platform/clock.h"
#include "platform/path.h"

// Starts the diagnostic runtime, hands it the stored settings, reads its configuration back, and
// passes the search path and language to the coding library. Two lists carry the data: the stored
// settings behind zanbMorvaneSettings() and g_read_back. Changing the stored settings here does
// not touch a running runtime; zanbInitializeMorvane starts it and then sends them through
// zanbSetApiConfig. A re-read in zanbGetMorvaneConfig runs that start first and then asks for the
// names in this table, in table order. Failures are noted in a ZanbFrame, whose Leave without a
// code returns what was noted.
const char* const kZanbMorvaneConfigNames[24] = {
    "MorvaneVersion",  "MorvaneIniPath", "MorvaneConfigCount", "MorvaneConfigName", "EcuPath",
    "RetryComm",       "UBattHandling",  "IgnitionHandling",   "TracePath",         "SystemTraceSys",
    "SystemTraceBip",  "SystemTraceIfh", "ApiTrace",           "IfhTrace",          "SimulationPath",
    "Simulation",      "BipDebugLevel",  "Interface",          "SystemResults",     "SystemTraceNet",
    "NetworkProtocol", "TaskPriority",   "CodeMapping",        "TraceSize"};

namespace {

// Counted without the terminator: 32 characters pass, 33 are refused.
constexpr size_t kMaxConfigName = 32;    // the runtime's longest item name
constexpr size_t kMaxConfigValue = 256;  // the runtime's longest item value
// With a pause of 100,000 us this window allows 50 retries after the first attempt, fewer when the
// attempts themselves take time.
constexpr int64_t kStartWindowMicros = 5000000;
constexpr int64_t kStartPauseMicros = 100000;

// Outlives the runtime it was read from. Modes 2 and 8 of zanbGetMorvaneConfig without bit 1 copy
// whatever the last re-read left here, which is nothing before the first one.
ConfigList g_read_back;      // values of the last re-read
// Empty means that no description was named, which is why the setter refuses an empty text.
std::string g_voltage_sgbd;  // ECU description of the voltage reading

// Fits zanbSetApiConfig to the callback form of zanbApplyConfiguration; the context pointer is
// unused and passed as nullptr.
int ApplySetting(const char* identifier, const char* value, void*) {
    return zanbSetApiConfig(identifier, value);
}

}  // namespace

// Judges by the success of the call alone, so an empty "ApiTrace" value still counts as
// initialized.
int zanbIsMorvaneInitialized() {
    char value[1024] = "";
    return coapiMorvaneApiGetConfig("ApiTrace", value) ? 1 : 0;
}

// The pointer stays the same between calls, but the next re-read empties and refills the list
// behind it.
const ConfigList* zanbMorvaneReadBack() {
    return &g_read_back;
}

// Settles the interface name, starts the runtime, then applies the settings. The order matters:
// the name is an argument of the start itself, while the other settings go to a runtime that is
// already up. Ending the runtime is left to the caller.
int zanbInitializeMorvane() {
    std::string ifh;
    {
        // The default "_" makes a missing setting look like a stored "_", so the single comparison
        // below covers both.
        int rc = zanbGetStringConfiguration(zanbMorvaneSettings(), "Interface", &ifh, "_");
        if (rc != 0) {
            // The function's regular frame opens further down, once the name is known, so a
            // failure here needs a frame of its own.
            ZanbFrame frame("zanbInitializeMorvane()", __FILE__, __LINE__, "", kZanbFrameRecord);
            frame.InternalFailure(__LINE__,
                                  "zanbGetStringConfiguration( zanbMorvaneSettings(), IFH_CFGNAME, szIFH, "
                                  "IFH_DEFNAME )",
                                  rc);
            return frame.Leave(__LINE__);
        }
    }
    if (ifh == "_") ifh = zanbInterfaceName();
    ZanbFrame frame("zanbInitializeMorvane()", __FILE__, __LINE__, "", kZanbFrameRecord);
    zanbTraceEnter("MORVANE - INIT", __FILE__, "zanbInitializeMorvane()", __LINE__,
                   zanbTraceFormatArgs("ssss", {{"IFH", ifh.c_str()},
                                                {"DeviceUnit", zanbDeviceUnit().c_str()},
                                                {"DeviceApplication", zanbDeviceApplication().c_str()},
                                                {"Configuration", zanbStartConfiguration().c_str()}})
                       .c_str());
    // Checked before the first attempt, so a name of 256 characters never reaches apiInitExt.
    if (ifh.size() > 255) {
        zanbTraceError("MORVANE - INIT", __FILE__, "zanbInitializeMorvane()", __LINE__,
                       ZANB_ERR_INTERFACE_NAME,
                       "The runtime setting 'Interface' is too long (255 allowed only).");
        return frame.Leave(__LINE__, ZANB_ERR_INTERFACE_NAME);
    }
    // The runtime may still be releasing the interface: retry for 5 s, with a
    // short pause so that the retries do not keep a processor busy.
    platform::Clock* clock = platform::CurrentClock();
    // Taken before the first attempt, so the time that attempt needs counts towards the five
    // seconds.
    const int64_t first = clock->NowMicros();
    bool started = apiInitExt(ifh.c_str(), zanbDeviceUnit().c_str(), zanbDeviceApplication().c_str(),
                              zanbStartConfiguration().c_str()) == 1;
    // The window is tested before the pause, so the last attempt can fall on or after its end:
    // with instant attempts, retries run at 0.1 s, 0.2 s and so on up to 5.0 s, which makes 51
    // attempts in all.
    while (!started && clock->NowMicros() - first < kStartWindowMicros) {
        clock->SleepMicros(kStartPauseMicros);
        started = apiInitExt(ifh.c_str(), zanbDeviceUnit().c_str(), zanbDeviceApplication().c_str(),
                             zanbStartConfiguration().c_str()) == 1;
    }
    if (!started) {
        // The runtime's own code and text go to the trace, while the caller gets the general start
        // error. A missing text is traced as an empty one.
        const char* text = apiErrorText();
        zanbTraceError("MORVANE - INIT", __FILE__, "zanbInitializeMorvane()", __LINE__, apiErrorCode(),
                       text ? text : "");
        return frame.Leave(__LINE__, ZANB_ERR_MORVANE_START);
    }
    // The list may still hold "Interface"; zanbSetApiConfig skips it with a warning and a 0, so it
    // does not make the start fail.
    int rc = zanbApplyConfiguration(zanbMorvaneSettings(), ApplySetting, nullptr);
    // A refused setting is noted in the frame and returned by the Leave below. The runtime is not
    // ended for it.
    if (rc != 0)
        frame.InternalFailure(__LINE__,
                              "zanbApplyConfiguration( zanbMorvaneSettings(), zanbSetApiConfig, NULL )", rc);
    return frame.Leave(__LINE__);
}

int zanbSetApiConfig(const char* Identifier, const char* Value) {
    ZanbFrame frame("zanbSetApiConfig()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ss", {{"Identifier", Identifier}, {"Value", Value}}), kZanbTraced);
    if (!Identifier) return frame.Refuse(__LINE__, "'Identifier' is <NULL>.");
    // The trace line of this refusal shows 10001, but the caller gets 10002.
    if (std::strlen(Identifier) > kMaxConfigName)
        return frame.RefuseTooLong(__LINE__, "'Identifier' is too long (MAXCFGNAME allowed only).");
    if (!Value) return frame.Refuse(__LINE__, "'Value' is <NULL>.");
    if (std::strlen(Value) > kMaxConfigValue)
        return frame.RefuseTooLong(__LINE__, "'Value' is too long (APIMAXCONFIG allowed only).");
    // The interface is chosen by apiInitExt at the start, so it is not sent as a setting. The
    // comparison is exact, including upper and lower case.
    if (std::strcmp(Identifier, "Interface") == 0) {
        zanbTraceWarning("ZANB", __FILE__, "zanbSetApiConfig()", __LINE__,
                         zanbFormat("\tIgnoring MORVANE setting with identifier '%s'", Identifier).c_str());
        return frame.Leave(__LINE__);
    }
    zanbTraceMorvaneCall("MORVANE", __FILE__, "zanbSetApiConfig()", __LINE__, "apiSetConfig",
                         zanbTraceFormatArgs("ss", {{"Identifier", Identifier}, {"Value", Value}}).c_str());
    // The runtime answers 1 for success; any other answer becomes ZANB_ERR_MORVANE_CONFIG.
    if (apiSetConfig(Identifier, Value) != 1) {
        frame.InternalFailure(__LINE__, "apiSetConfig( Identifier, Value )", ZANB_ERR_MORVANE_CONFIG);
        return frame.Leave(__LINE__);
    }
    zanbTrace(ZANB_TRACE_INFO, "MORVANE", "\n\tMORVANE function 'apiSetConfig()' returned successfully.",
              __FILE__, "zanbSetApiConfig()", __LINE__);
    return frame.Leave(__LINE__);
}

int zanbSetVoltageSgbd(const char* Sgbd) {
    ZanbFrame frame("zanbSetVoltageSgbd()", __FILE__, __LINE__, zanbTraceFormatArgs("s", {{"Sgbd", Sgbd}}),
                    kZanbTraced);
    if (!Sgbd) return frame.Refuse(__LINE__, "'Sgbd' is <NULL>.");
    if (!*Sgbd) return frame.Refuse(__LINE__, "'Sgbd' is empty.");
    g_voltage_sgbd = Sgbd;
    return frame.Leave(__LINE__);
}

// The way back to "none named", since zanbSetVoltageSgbd does not take an empty text.
int zanbClearVoltageSgbd() {
    ZanbFrame frame("zanbClearVoltageSgbd()", __FILE__, __LINE__, "", 0);
    g_voltage_sgbd.clear();
    return frame.Leave(__LINE__);
}

// The pointer belongs to the stored string and is good until the next set or clear.
const char* zanbVoltageSgbd() {
    return g_voltage_sgbd.c_str();
}

// A refused call leaves the destination as it was. With size 0 every text is refused, since even
// an empty one needs a byte for its terminator.
int validateString(const char* source, unsigned short size, const char* default_text, char* destination) {
    ZanbFrame frame("validateString()", __FILE__, __LINE__, "", kZanbFrameRecord);
    if (!destination) {
        zanbTraceError("VALIDATE", __FILE__, "validateString()", __LINE__, ZANB_ERR_ARGUMENT,
                       "'destinationString' is <NULL>.");
        return frame.Leave(__LINE__, ZANB_ERR_ARGUMENT);
    }
    // Captures the frame by reference, so leaving inside the lambda leaves the frame of
    // validateString itself.
    auto copy = [&](const char* text) {
        // Equal length is already too long because of the terminator: 22 bytes take 21 characters.
        // The null test matters for the default, as a null source never gets here.
        if (!text || std::strlen(text) >= size) {
            zanbTraceError("UTIL", __FILE__, "validateString()", __LINE__, ZANB_ERR_TOO_LONG, "");
            return frame.Leave(__LINE__, ZANB_ERR_TOO_LONG);
        }
        std::memcpy(destination, text, std::strlen(text) + 1);
        return frame.Leave(__LINE__);
    };
    // The default replaces a missing source, not an over-long one, which fails instead of being
    // cut or swapped.
    if (source && *source) return copy(source);
    return copy(default_text);
}

extern "C" {

// Resolves the "ecu" folder first, then tells the coding library, then stores "EcuPath". A refused
// path thus changes neither. The stored value is applied by the next zanbInitializeMorvane.
int32_t zanbSetSearchPath(const char* szSearchPath, int32_t iDataMode, int32_t bRefreshGdat) {
    ZanbFrame frame("zanbSetSearchPath()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("sib", {{"szSearchPath", szSearchPath},
                                                {"iDataMode", iDataMode},
                                                {"bRefreshGdat", bRefreshGdat}}),
                    kZanbExported);
    if (!szSearchPath) return frame.Refuse(__LINE__, "'szSearchPath' is <NULL>.");
    if (!*szSearchPath) return frame.Refuse(__LINE__, "'szSearchPath' is empty.");
    if (iDataMode != 1 && iDataMode != 2) return frame.Leave(__LINE__, ZANB_ERR_ARGUMENT);
    // The runtime is a program of this platform: it gets the host path of the
    // search path's "ecu" folder.
    std::string ecu_path, why;
    // The folder is appended with a backslash, and resolving turns the whole into a host path: a
    // root "/r" gives "/r/ecu".
    const int resolved = platform::PathResolve(std::string(szSearchPath) + "\\ecu", &ecu_path, &why);
    // A name too long for the system is a path too long, as is one too long
    // for the runtime.
    if (resolved != platform::kPathOk && resolved != platform::kPathNameTooLong)
        return frame.Refuse(__LINE__, why.c_str());
    // The limit applies to the resolved path with its folder. A search path of 253 characters
    // becomes 257 with "/ecu" and is refused.
    if (resolved == platform::kPathNameTooLong || ecu_path.size() > 255)
        return frame.Refuse(__LINE__,
                            "'szSearchPath' is too long for the runtime's EcuPath (255 allowed only).",
                            ZANB_ERR_TOO_LONG);
    frame.CoapiCall(__LINE__, "coapiSetSearchPath",
                    zanbTraceFormatArgs("sib", {{"szSearchPath", szSearchPath},
                                                {"iDataMode", iDataMode},
                                                {"bRefreshGdat", bRefreshGdat}}));
    int rc = coapiSetSearchPath(szSearchPath, iDataMode, bRefreshGdat);
    // True means failure. Leaving here keeps "EcuPath" from following a search path the coding
    // library did not accept.
    if (frame.CoapiResult(__LINE__, "coapiSetSearchPath",
                          "coapiSetSearchPath( szSearchPath, iDataMode, bRefreshGdat)", rc))
        return frame.Leave(__LINE__);
    rc = zanbSetStringConfiguration(zanbMorvaneSettings(), "EcuPath", ecu_path.c_str());
    if (rc != 0)
        frame.InternalFailure(
            __LINE__, "zanbSetStringConfiguration( zanbMorvaneSettings(), \"EcuPath\", szEcuPath )", rc);
    return frame.Leave(__LINE__);
}

// Bit 1 asks for a re-read; 2, 4 or 8 picks what is copied to the caller: the values read back,
// the stored settings, or the first overlaid with the second. Mode 3, for example, re-reads and
// then copies the fresh values.
int32_t zanbGetMorvaneConfig(int32_t CfgMode, ConfigList* Configuration) {
    ZanbFrame frame("zanbGetMorvaneConfig()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ip", {{"CfgMode", CfgMode},
                                               {"Configuration", static_cast<const void*>(Configuration)}}),
                    kZanbTraced);
    const bool reread = (CfgMode & 1) != 0;
    const int copy_mode = CfgMode & 0xE;
    // At most one copy bit may be set: mode 6 leaves 6 here and is refused.
    if (copy_mode != 0 && copy_mode != 2 && copy_mode != 4 && copy_mode != 8)
        return frame.Leave(__LINE__, ZANB_ERR_ARGUMENT);
    // Mode 1 alone needs no list. Both argument checks come before the runtime is touched.
    if ((copy_mode == 0 && !reread) || (copy_mode != 0 && !Configuration))
        return frame.Leave(__LINE__, ZANB_ERR_ARGUMENT);
    if (reread) {
        // The old values must go first: empty answers are skipped below, so an item that has
        // become empty would otherwise keep its former value.
        int rc = zanbFreeConfiguration(&g_read_back);
        if (rc != 0) {
            frame.InternalFailure(__LINE__, "zanbFreeConfiguration( &g_ZanApiStatic )", rc);
            return frame.Leave(__LINE__);
        }
        // This also applies the stored settings, so the values read back already reflect them.
        rc = zanbInitializeMorvane();
        if (rc != 0) {
            frame.InternalFailure(__LINE__, "zanbInitializeMorvane()", rc);
            return frame.Leave(__LINE__);
        }
        // Placed before the loop so that its early returns end the runtime too.
        frame.RuntimeStarted();  // ended on leaving, also when it ran before
        for (const char* name : kZanbMorvaneConfigNames) {
            // One byte more than the longest value, for the terminator.
            char value[kMaxConfigValue + 1] = "";
            zanbTraceMorvaneCall(
                "MORVANE", __FILE__, "zanbGetMorvaneConfig()", __LINE__, "apiGetConfig",
                zanbTraceFormatArgs(
                    "sp", {{"apiConfigNames[ i ]", name}, {"szConfigValue", static_cast<const void*>(value)}})
                    .c_str());
            if (apiGetConfig(name, value) != 1) {
                frame.InternalFailure(__LINE__, "apiGetConfig( apiConfigNames[ i ], szConfigValue )",
                                      ZANB_ERR_MORVANE_CONFIG);
                return frame.Leave(__LINE__);
            }
            zanbTrace(ZANB_TRACE_INFO, "MORVANE", zanbFormat("\n\t%s = '%s'", name, value).c_str(), __FILE__,
                      "zanbGetMorvaneConfig()", __LINE__);
            // Leaving the item out lets a later lookup fall back to its own default.
            if (!*value) continue;
            rc = zanbSetStringConfiguration(&g_read_back, name, value);
            if (rc != 0) {
                frame.InternalFailure(
                    __LINE__,
                    "zanbSetStringConfiguration( &g_ZanApiStatic, apiConfigNames[ i ], szConfigValue )", rc);
                return frame.Leave(__LINE__);
            }
        }
    }
    int rc = 0;
    if (copy_mode == 2 || copy_mode == 8) {
        rc = zanbCopyConfiguration(&g_read_back, Configuration);
        if (rc != 0)
            frame.InternalFailure(__LINE__, "zanbCopyConfiguration( &g_ZanApiStatic, Configuration )", rc);
    } else if (copy_mode == 4) {
        rc = zanbCopyConfiguration(zanbMorvaneSettings(), Configuration);
        if (rc != 0)
            frame.InternalFailure(__LINE__, "zanbCopyConfiguration( zanbMorvaneSettings(), Configuration )",
                                  rc);
    }
    // Merging after the copy lets a stored setting replace the value read back under the same
    // name.
    if (rc == 0 && copy_mode == 8) {
        rc = zanbMergeConfiguration(zanbMorvaneSettings(), Configuration);
        if (rc != 0)
            frame.InternalFailure(__LINE__, "zanbMergeConfiguration( zanbMorvaneSettings(), Configuration )",
                                  rc);
    }
    return frame.Leave(__LINE__);
}

// Bit 1 empties the stored settings, 2 replaces them and 4 merges into them, so 5 empties and then
// merges.
int32_t zanbSetMorvaneConfig(int32_t CfgMode, ConfigList* Configuration) {
    ZanbFrame frame("zanbSetMorvaneConfig()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ip", {{"CfgMode", CfgMode},
                                               {"Configuration", static_cast<const void*>(Configuration)}}),
                    kZanbTraced);
    // Copy and merge exclude each other, so 6 and 7 are refused, as is 8, which has none of the
    // three bits. A null list is accepted for mode 1 exactly, not for 3.
    if ((CfgMode & 7) == 0 || (CfgMode & 6) == 6 || (!Configuration && CfgMode != 1))
        return frame.Leave(__LINE__, ZANB_ERR_ARGUMENT);
    // Replacing needs an emptied list as well, hence the test for 1 or 2; mode 3 therefore does
    // the same as mode 2.
    if (CfgMode & 3) {
        int rc = zanbFreeConfiguration(zanbMorvaneSettings());
        if (rc != 0) {
            frame.InternalFailure(__LINE__, "zanbFreeConfiguration( zanbMorvaneSettings() )", rc);
            return frame.Leave(__LINE__);
        }
    }
    if (CfgMode & 2) {
        int rc = zanbCopyConfiguration(Configuration, zanbMorvaneSettings());
        if (rc != 0)
            frame.InternalFailure(__LINE__, "zanbCopyConfiguration( Configuration, zanbMorvaneSettings() )",
                                  rc);
    } else if (CfgMode & 4) {
        int rc = zanbMergeConfiguration(Configuration, zanbMorvaneSettings());
        if (rc != 0)
            frame.InternalFailure(__LINE__, "zanbMergeConfiguration( Configuration, zanbMorvaneSettings() )",
                                  rc);
    }
    return frame.Leave(__LINE__);
}

// There is no size argument: the coding library is told 4 bytes, so the caller's buffer must hold
// at least that many.
int32_t zanbGetLanguage(char* szLangSuffix) {
    ZanbFrame frame("zanbGetLanguage()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("p", {{"szLangSuffix", static_cast<const void*>(szLangSuffix)}}),
                    kZanbExported);
    if (!szLangSuffix) return frame.Refuse(__LINE__, "'szLangSuffix' is <NULL>.");
    frame.CoapiCall(__LINE__, "coapiGetLanguage",
                    zanbTraceFormatArgs("p", {{"szLangSuffix", static_cast<const void*>(szLangSuffix)}}));
    int rc = coapiGetLanguage(szLangSuffix, 4);
    frame.CoapiResult(__LINE__, "coapiGetLanguage", "coapiGetLanguage( szLangSuffix )", rc);
    return frame.Leave(__LINE__);
}

int32_t zanbSetLanguage(const char* szLangSuffix) {
    ZanbFrame frame("zanbSetLanguage()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("p", {{"szLangSuffix", static_cast<const void*>(szLangSuffix)}}),
                    kZanbExported);
    if (!szLangSuffix) return frame.Refuse(__LINE__, "'szLangSuffix' is <NULL>.");
    if (!*szLangSuffix) return frame.Refuse(__LINE__, "'szLangSuffix' is empty.");
    // The entry line shows just the pointer; the text itself is traced here, after the checks for
    // null and empty.
    frame.CoapiCall(__LINE__, "coapiSetLanguage", zanbTraceFormatArgs("s", {{"szLangSuffix", szLangSuffix}}));
    int rc = coapiSetLanguage(szLangSuffix);
    frame.CoapiResult(__LINE__, "coapiSetLanguage", "coapiSetLanguage( szLangSuffix )", rc);
    return frame.Leave(__LINE__);
}

}  // extern "C"
