// Vehicle data jobs: mileage, integration levels, interface type and the
// diagnosis groups of a vehicle order.
#include "api/zanbvehicle.h"

#include <cstring>
#include <string>
#include <vector>

#include "api/zanbcall.h"
#include "api/zanberror.h"
#include "api/zanbframe.h"
#include "api/zanbmorvane.h"
#include "api/zanbsglist.h"
#include "api/zanbtrace.h"
#include "coding/base/coapieba.h"
#include "runtime/api.h"

// The jobs that can deliver the mileage, each with the names of its value and unit results. An
// empty unit name means that the job reports no unit, and zanbGetDistanceReading then answers
// "km".
const ZanbDistanceJob kZanbDistanceJobs[4] = {
    {.job = "STATUS_ANGEZEIGTER_GWSZ", .value = "STAT_GWSZ", .unit = ""},
    {.job = "STATUS_AIF_GWSZ_LESEN", .value = "STAT_GWSZ_WERT", .unit = "STAT_GWSZ_EINH"},
    {.job = "STATUS_GWSZ_ANZEIGE", .value = "STAT_GWSZ_ANZEIGE_WERT", .unit = "STAT_GWSZ_ANZEIGE_EINH"},
    {.job = "AIF_GWSZ_LESEN", .value = "STAT_GWSZ_WERT", .unit = "STAT_GWSZ_EINH"},
};

namespace {

constexpr int kInterfaceError = 2022;  // the runtime's interface failed; passed on unchanged
// Used by zanbGetDistanceReading when the caller names no ECU description; kInterfaceSgbd does the
// same for zanbGetInterface.
constexpr char kClusterSgbd[] = "d_kombi";
constexpr char kInterfaceSgbd[] = "larvo";
constexpr size_t kLevelSize = 30;  // integration-level buffers, terminator included
// Size the caller's Unit buffer must have, terminator included, so a unit keeps at most 9
// characters.
constexpr size_t kUnitSize = 10;
constexpr size_t kMostAnswerSize = 65536;

// The ECU description given, or the default one when it is NULL or empty.
const char* SgbdOr(const char* sgbd, const char* fallback) {
    return sgbd && *sgbd ? sgbd : fallback;
}

// Copies at most size - 1 characters of text into out (when given).
void PutText(char* out, size_t size, const std::string& text) {
    // A null out is accepted so that callers can hand optional outputs straight through. The size
    // must be at least 1, because size - 1 would wrap for 0.
    if (!out) return;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The code a failed vehicle-data job gives: the runtime's interface error as
// it is, any other as other_code.
int JobFailureCode(int rc, int other_code) {
    return rc == kInterfaceError ? rc : other_code;
}

// The MOST node answer "_TEL_ANTWORT" of set 1 of the last job; false when it
// cannot be read.
bool MostAnswer(std::vector<unsigned char>* bytes) {
    // The vector is first sized to the most the runtime may write and then cut to the length it
    // reports. On failure it keeps its full size of zeros, so the return value must be tested
    // before the bytes are used.
    bytes->assign(kMostAnswerSize, 0);
    uint32_t length = 0;
    if (!apiResultBinaryExt(bytes->data(), &length, uint32_t(bytes->size()), "_TEL_ANTWORT", 1)) return false;
    bytes->resize(length);
    return true;
}

// Interface types by the text "STAT_TYP".
struct InterfaceType {
    const char* name;
    int type;
};
// Two names share the type 16. The numbers are handed out in InterfaceInfo::Type and tested again
// in zanbGetInterface, so a changed value must be changed there too.
constexpr InterfaceType kInterfaceTypes[] = {
    {"TAMSEL", 1}, {"QUARRROUTE", 2}, {"QUARR", 4},   {"VORSK", 8},
    {"DREVO", 16}, {"LARVO", 16},     {"FENROW", 32},
};

// The match is exact, upper and lower case included. 0 means unknown, which also covers an empty
// name.
int InterfaceTypeOf(const std::string& name) {
    for (const auto& t : kInterfaceTypes)
        if (name == t.name) return t.type;
    return 0;
}

}  // namespace

// Finds out which mileage job an ECU offers. It runs "_jobs" to list the ECU's jobs and returns
// the names from the first one that also stands in kZanbDistanceJobs. The outputs are cleared
// first, so they are empty whenever no job is found.
int getDistanceReadingData(const char* Sgbd, std::string* JobName, std::string* ResultNameValue,
                           std::string* ResultNameUnit) {
    ZanbFrame frame(
        "getDistanceReadingData()", __FILE__, __LINE__,
        zanbTraceFormatArgs("sppp", {{"Sgbd", Sgbd},
                                     {"JobName", static_cast<const void*>(JobName)},
                                     {"ResultNameValue", static_cast<const void*>(ResultNameValue)},
                                     {"ResultNameUnit", static_cast<const void*>(ResultNameUnit)}}),
        kZanbTraced);
    if (!JobName) return frame.Refuse(__LINE__, "'JobName' is <NULL>.");
    if (!ResultNameValue) return frame.Refuse(__LINE__, "'ResultNameValue' is <NULL>.");
    if (!ResultNameUnit) return frame.Refuse(__LINE__, "'ResultNameUnit' is <NULL>.");
    JobName->clear();
    ResultNameValue->clear();
    ResultNameUnit->clear();
    zanbRunJobTraced("getDistanceReadingData()", Sgbd, "_jobs", "");
    unsigned short sets = 0;
    // With no readable count the loop does not run and the call ends with ZANB_ERR_NO_DISTANCE.
    if (!apiResultSets(&sets)) sets = 0;
    // Sets 1 .. N-1 name the jobs in the ECU's order; the last is the status.
    for (unsigned s = 1; s < sets; ++s) {
        std::string name;
        // One unreadable set is recorded and passed over, since a later one may still name a known
        // job.
        if (int rc = zanbGetMorvaneResult("JOBNAME", int(s), &name); rc != 0) {
            frame.InternalFailure(__LINE__, "zanbGetMorvaneResult( \"JOBNAME\", ResultSet, szValue )", rc);
            continue;
        }
        // The outer loop follows the ECU's list, so the ECU's order decides and not the table's.
        // If it lists AIF_GWSZ_LESEN before STATUS_GWSZ_ANZEIGE, the first of the two is taken,
        // with STAT_GWSZ_WERT as its value.
        for (const auto& d : kZanbDistanceJobs) {
            if (name != d.job) continue;
            *JobName = d.job;
            *ResultNameValue = d.value;
            *ResultNameUnit = d.unit;
            return frame.Leave(__LINE__, 0);
        }
    }
    // The error context lists all the job names that were looked for, each followed by ", ".
    std::string context;
    for (const auto& d : kZanbDistanceJobs)
        context += std::string(d.job) + ", ";
    frame.SetContext(context);
    const int rc = frame.Leave(__LINE__, ZANB_ERR_NO_DISTANCE);
    zanbSetErrorJob(Sgbd, "_jobs", "");
    return rc;
}

extern "C" {

// Reads the mileage in three jobs: IDENT to learn the ECU's variant, "_jobs" inside
// getDistanceReadingData to choose a mileage job, then that job itself. Distance and Unit may each
// be null and are written only after the value has been read.
int32_t zanbGetDistanceReading(const char* Sgbd, int32_t* Distance, char* Unit) {
    ZanbFrame frame("zanbGetDistanceReading()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("spp", {{"Sgbd", Sgbd},
                                                {"Distance", static_cast<const void*>(Distance)},
                                                {"Unit", static_cast<const void*>(Unit)}}),
                    kZanbExported);
    const char* sgbd = SgbdOr(Sgbd, kClusterSgbd);
    if (frame.StartMorvane(__LINE__)) return frame.Leave(__LINE__);
    // IDENT must come first: the variant name taken after it replaces sgbd in all later steps.
    if (int rc = zanbRunJobTraced("zanbGetDistanceReading()", sgbd, "IDENT", ""); rc != 0)
        return frame.Leave(__LINE__, JobFailureCode(rc, ZANB_ERR_IDENT));
    char variant[API_NAME_MAX] = "";
    apiResultVar(variant);
    std::string job, value_name, unit_name;
    // The three names belong together, because value_name and unit_name exist only in the results
    // of this job.
    if (int rc = getDistanceReadingData(variant, &job, &value_name, &unit_name); rc != 0) {
        frame.InternalFailure(__LINE__,
                              "getDistanceReadingData( szVariant, szJobName, szResultNameValue, "
                              "szResultNameUnit )",
                              rc);
        return frame.Leave(__LINE__);
    }
    if (int rc = zanbRunJobTraced("zanbGetDistanceReading()", variant, job.c_str(), ""); rc != 0)
        return frame.Leave(__LINE__, JobFailureCode(rc, ZANB_ERR_JOB));
    // A value that cannot be read fails the call and leaves both outputs alone.
    int32_t distance = 0;
    if (!apiResultLong(&distance, value_name.c_str(), 1)) {
        frame.Fail(__LINE__, "MORVANE", ZANB_ERR_JOB,
                   "Result '" + value_name + "' of job '" + job + "' cannot be read.");
        return frame.Leave(__LINE__);
    }
    if (Distance) *Distance = distance;
    if (Unit) {
        // Three cases: a job without a unit name gives "km", a readable unit is passed on, and an
        // unreadable one gives an empty text. The call succeeds in all three, as the distance
        // itself is known.
        std::string unit = "km";
        if (!unit_name.empty() && !zanbResultText(unit_name.c_str(), &unit)) unit.clear();
        PutText(Unit, kUnitSize, unit);
    }
    return frame.Leave(__LINE__, 0);
}

// Reads the three integration levels with one job. Each output may be null; otherwise it must hold
// kLevelSize (30) bytes, and longer levels are cut to 29 characters.
int32_t zanbGetIntegrationLevel(const char* Sgbd, char* LevelProduction, char* LevelCurrent,
                                char* LevelHistory) {
    // The outputs are traced as addresses, since their contents are not set yet. Without the casts
    // a char* would take the text constructor of ZanbTraceArg.
    ZanbFrame frame(
        "zanbGetIntegrationLevel()", __FILE__, __LINE__,
        zanbTraceFormatArgs("sppp", {{"Sgbd", Sgbd},
                                     {"LevelProduction", static_cast<const void*>(LevelProduction)},
                                     {"LevelCurrent", static_cast<const void*>(LevelCurrent)},
                                     {"LevelHistory", static_cast<const void*>(LevelHistory)}}),
        kZanbExported);
    if (frame.RequireTexts(__LINE__, {{"Sgbd", Sgbd}})) return frame.code();
    // Pairs each result name with its output, so that clearing and filling run over the same list
    // and cannot drift apart.
    struct Level {
        const char* result;
        char* out;
    } const levels[] = {
        {"I_STUFE_WERK", LevelProduction}, {"I_STUFE_HO", LevelCurrent}, {"I_STUFE_HO_BACKUP", LevelHistory}};
    // Cleared before the runtime starts, so a failed start or job leaves empty texts and not the
    // caller's old contents. A missing Sgbd returns earlier and leaves the buffers untouched.
    for (const Level& l : levels)
        PutText(l.out, kLevelSize, "");
    if (frame.StartMorvane(__LINE__)) return frame.Leave(__LINE__);
    if (int rc = zanbRunJobTraced("zanbGetIntegrationLevel()", Sgbd, "I_STUFE_LESEN", ""); rc != 0)
        return frame.Leave(__LINE__, JobFailureCode(rc, ZANB_ERR_JOB));
    // A level that cannot be read stays empty and does not fail the call. Callers must therefore
    // look at the texts as well as the return code.
    for (const Level& l : levels) {
        std::string text;
        if (l.out && zanbResultText(l.result, &text)) PutText(l.out, kLevelSize, text);
    }
    return frame.Leave(__LINE__, 0);
}

// Writes a new current level while keeping the other values. The job expects all of them in one
// parameter text, so the old ones are read first, and a failed read ends the call before anything
// is written.
int32_t zanbSetIntegrationLevel(const char* Sgbd, const char* NewLevelCurrent) {
    ZanbFrame frame("zanbSetIntegrationLevel()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ss", {{"Sgbd", Sgbd}, {"NewLevelCurrent", NewLevelCurrent}}),
                    kZanbExported);
    if (frame.RequireTexts(__LINE__, {{"Sgbd", Sgbd}, {"NewLevelCurrent", NewLevelCurrent}}))
        return frame.code();
    char production[kLevelSize] = "", current[kLevelSize] = "";
    // The history level is not needed, and null is allowed for it.
    if (int rc = zanbGetIntegrationLevel(Sgbd, production, current, nullptr); rc != 0) {
        frame.InternalFailure(
            __LINE__, "zanbGetIntegrationLevel( Sgbd, szOldLevelProduction, szOldLevelCurrent, NULL )", rc);
        return frame.Leave(__LINE__);
    }
    // The order is production, new current, old current. With production "A", current "B" and the
    // new level "C" the text is "A;C;B", so the replaced level is handed on in third place.
    const std::string params = std::string(production) + ";" + NewLevelCurrent + ";" + current;
    // This frame starts the runtime only now, after the nested call, which starts it under its own
    // frame, has returned.
    if (frame.StartMorvane(__LINE__)) return frame.Leave(__LINE__);
    if (int rc = zanbRunJobTraced("zanbSetIntegrationLevel()", Sgbd, "I_STUFE_SCHREIBEN", params); rc != 0)
        return frame.Leave(__LINE__, JobFailureCode(rc, ZANB_ERR_JOB));
    unsigned short sets = 0;
    if (!apiResultSets(&sets)) return frame.Leave(__LINE__, 0);
    // Here the last set is included, unlike in getDistanceReadingData, where the last one is only
    // the status.
    for (unsigned s = 1; s <= sets; ++s) {
        std::string status;
        if (int rc = zanbGetMorvaneResult("JOB_STATUS", int(s), &status); rc != 0) {
            frame.InternalFailure(__LINE__, "zanbGetMorvaneResult( \"JOB_STATUS\", ResultSet, szValue )", rc);
            continue;
        }
        // An empty status counts as success like "OKAY". The first other text ends the walk with
        // ZANB_ERR_LEVEL_NOT_OKAY. The write job has already run by then, so this code does not
        // mean that the ECU is unchanged.
        if (status.empty() || status == "OKAY") continue;
        zanbTrace(ZANB_TRACE_ERROR, "BASE",
                  zanbFormat("\n%s returned %s='%s' (!='%s'). Returning %d", "I_STUFE_SCHREIBEN",
                             "JOB_STATUS", status.c_str(), "OKAY", ZANB_ERR_LEVEL_NOT_OKAY)
                      .c_str(),
                  __FILE__, "zanbSetIntegrationLevel()", __LINE__);
        return frame.Leave(__LINE__, ZANB_ERR_LEVEL_NOT_OKAY);
    }
    return frame.Leave(__LINE__, 0);
}

// The record is both input and output: Sgbd, IniPath and IniPathSize are read, while Type,
// Features and the text behind IniPath are filled in. Type and Features are zeroed before the
// runtime starts, so a failed start leaves them at 0.
int32_t zanbGetInterface(InterfaceInfo* info) {
    ZanbFrame frame("zanbGetInterface()", __FILE__, __LINE__, "", kZanbFrameReset | kZanbFrameRecord);
    // Checked before the runtime starts: without a record there is nothing to fill.
    if (!info) return frame.Refuse(__LINE__, "'info' is <NULL>.");
    info->Type = 0;
    info->Features = 0;
    const char* sgbd = SgbdOr(info->Sgbd, kInterfaceSgbd);
    if (frame.StartMorvane(__LINE__)) return frame.Leave(__LINE__);
    // A size of 0 is kept away from PutText, which computes size - 1.
    if (info->IniPath && info->IniPathSize != 0) {
        char value[API_CONFIG_MAX] = "";
        // The added name has 12 characters. A value of 6 characters makes a path of 18, which
        // needs a buffer of 19 bytes. A path that does not fit is replaced by an empty text,
        // because a cut one could name another file.
        const std::string path =
            apiGetConfig("MorvaneIniPath", value) ? std::string(value) + "\\morvane.ini" : "";
        // The name and its terminator must fit: the value's length plus 13.
        PutText(info->IniPath, info->IniPathSize, path.size() < info->IniPathSize ? path : "");
    }
    std::string type_name;
    // A failure does not return at once. Type then stays 0, the warning below is written with an
    // empty identifier, and rc is still the result of the call.
    int rc = zanbRunJobTraced("zanbGetInterface()", sgbd, "STATUS_TYP_VER", "");
    if (rc == 0 && zanbResultText("STAT_TYP", &type_name)) info->Type = InterfaceTypeOf(type_name);
    if (info->Type == 0)
        zanbTraceWarning(
            "ZAN", __FILE__, "zanbGetInterface()", __LINE__,
            zanbFormat("\n\tDiagnostic head with identifier '%s' is unknown", type_name.c_str()).c_str());
    // Type is other than 0 only after the first job succeeded, so overwriting rc here loses no
    // error. From here on a failure of the node job becomes the result of the call, with Type
    // already filled in.
    if (info->Type == 2 || info->Type == 16 || info->Type == 32) {
        rc = zanbRunJobTraced("zanbGetInterface()", sgbd, "STATUS_MOST_NODES", "");
        // The feature bit needs at least three bytes: a 1, then 7 or more, then 0. An answer of 01
        // 07 00 sets it; 01 06 00 does not.
        std::vector<unsigned char> answer;
        // Only bytes that are there are tested.
        if (rc == 0 && MostAnswer(&answer) && answer.size() >= 3 && answer[0] == 1 && answer[1] >= 7 &&
            answer[2] == 0)
            info->Features |= 0x2;
    }
    return frame.Leave(__LINE__, rc);
}

// Gives the diagnosis groups of a vehicle order as text. dList must hold kZanbDstListSize bytes;
// it is emptied first, so it stays empty on a later failure.
int32_t zanbGetDST(const char* Br, const char* Fa, char* dList) {
    ZanbFrame frame(
        "zanbGetDST()", __FILE__, __LINE__,
        zanbTraceFormatArgs("ssp", {{"Br", Br}, {"Fa", Fa}, {"dList", static_cast<const void*>(dList)}}),
        kZanbExported);
    if (!dList) return frame.Refuse(__LINE__, "'dList' is <NULL>.");
    *dList = '\0';
    std::string groups;
    // The order comes before Br here, the reverse of this function's own parameters.
    if (zanbGetOrderGroups(frame, Fa, Br, &groups)) return frame.Leave(__LINE__);
    // A list that does not fit the caller's buffer is refused, not cut.
    if (groups.size() >= kZanbDstListSize) {
        // A length equal to the buffer size is refused too, since the terminator needs a byte.
        // PutText below therefore never cuts the list.
        frame.Fail(__LINE__, "ZANB", ZANB_ERR_TOO_LONG,
                   zanbFormat("The group list of %zu characters does not fit 'dList'.", groups.size()));
        return frame.Leave(__LINE__);
    }
    PutText(dList, kZanbDstListSize, groups);
    return frame.Leave(__LINE__, 0);
}

}  // extern "C"
