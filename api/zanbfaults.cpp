// Clearing the fault memories of a list of ECUs and reading back what remains.
#include "api/zanbfaults.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/zanbcall.h"
#include "api/zanbframe.h"
#include "api/zanbmorvane.h"
#include "api/zanbtrace.h"
#include "coding/base/coapieba.h"
#include "platform/clock.h"

namespace {

constexpr int kNothingStored = 98;  // the runtime's answer of an ECU with nothing to clear or read

// An empty results text marks a clearing job and anything else a reading job, which picks the
// function name in the trace. The answer kNothingStored is traced as well, although the callers
// count it as success.
int RunFaultJob(const char* DiagName, const char* Job, const char* results) {
    const int rc = zanbCallMorvaneInternal(DiagName, Job, "", results, 0);
    if (rc != 0)
        zanbTraceMorvaneResults(results[0] ? "readEcuMemory()" : "clearEcuMemory()", __FILE__, __LINE__);
    return rc;
}

// The decimal number at the start of a fault location text, 0 when none.
int32_t LocationOf(const std::string& text) {
    // strtol stops at the first character that is no digit, so "12 abc" gives 12 and "abc" gives
    // 0. The clamp matters where long has 64 bits: "5000000000" becomes 2147483647 instead of
    // wrapping.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return int32_t(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

// One job of the clearing, with its internal-call line on failure. Its code.
int Step(ZanbFrame& frame, unsigned long line, int rc, const char* call) {
    // The job has already run when this is entered, as rc is an evaluated argument; the code is
    // passed through unchanged.
    if (rc != 0) frame.InternalFailure(line, call, rc);
    return rc;
}

}  // namespace

// Runs the job at most twice. 0 and kNothingStored both count as cleared and return 0; after two
// failures the caller gets ZANB_ERR_SECOND_TRY, and the runtime's own code is found only in the
// trace.
int clearEcuMemory(const char* DiagName, const char* Job) {
    ZanbFrame frame("clearEcuMemory()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ss", {{"DiagName", DiagName}, {"Job", Job}}), kZanbFrameEntry);
    if (frame.RequireTexts(__LINE__, {{"DiagName", DiagName}, {"Job", Job}})) return frame.code();
    int rc = RunFaultJob(DiagName, Job, "");
    if (rc == 0 || rc == kNothingStored) return frame.Leave(__LINE__, 0);
    zanbTraceWarning("MORVANE", __FILE__, "clearEcuMemory()", __LINE__,
                     zanbFormat("%s first try for %s failed", Job, DiagName).c_str());
    // Gives the ECU time before the second try. The wait goes through the platform clock, not a
    // direct sleep.
    platform::CurrentClock()->SleepMicros(kZanbClearRetryMicros);
    rc = RunFaultJob(DiagName, Job, "");
    if (rc == 0 || rc == kNothingStored) return frame.Leave(__LINE__, 0);
    zanbTraceWarning("MORVANE", __FILE__, "clearEcuMemory()", __LINE__,
                     zanbFormat("%s second try for %s failed", Job, DiagName).c_str());
    return frame.Leave(__LINE__, ZANB_ERR_SECOND_TRY);
}

// Appends to the caller's list, so *ErrorMemoryList must be null or a valid chain on entry. The
// caller owns the entries, including those added before a failure.
int readEcuMemory(const char* DiagName, const char* Job, ErrorMemoryEntry** ErrorMemoryList) {
    ZanbFrame frame(
        "readEcuMemory()", __FILE__, __LINE__,
        zanbTraceFormatArgs("ssp", {{"DiagName", DiagName},
                                    {"Job", Job},
                                    {"ErrorMemoryList", static_cast<const void*>(ErrorMemoryList)}}),
        kZanbFrameEntry);
    if (frame.RequireTexts(__LINE__, {{"DiagName", DiagName}, {"Job", Job}})) return frame.code();
    if (!ErrorMemoryList) return frame.Refuse(__LINE__, "'ErrorMemoryList' is <NULL>.");
    int rc = RunFaultJob(DiagName, Job, "F_ORT_NR");
    // An ECU without stored faults is a success that leaves the list as it was.
    if (rc == kNothingStored) return frame.Leave(__LINE__, 0);
    if (rc != 0) return frame.Leave(__LINE__, rc);
    unsigned short sets = 0;
    if (!apiResultSets(&sets)) return frame.Leave(__LINE__, 0);
    ErrorMemoryEntry** tail = ErrorMemoryList;
    while (*tail)
        tail = &(*tail)->next;
    // Sets 1 .. N-1 hold the faults; the last one is the job's status.
    for (unsigned s = 1; s < sets; ++s) {
        std::string location;
        // With sets = 4 this reads sets 1, 2 and 3; with 0 or 1 the loop body does not run and
        // nothing is appended.
        rc = zanbGetMorvaneResult("F_ORT_NR", int(s), &location);
        if (rc != 0) {
            frame.InternalFailure(__LINE__, "zanbGetMorvaneResult( \"F_ORT_NR\", ResultSet, Value )", rc);
            continue;
        }
        // Zeroed memory gives the entry a null next, which keeps the list terminated.
        auto* entry = static_cast<ErrorMemoryEntry*>(std::calloc(1, sizeof(ErrorMemoryEntry)));
        if (!entry) return frame.Leave(__LINE__, ZANB_ERR_SYSTEM);
        entry->ErrorLocation = LocationOf(location);
        *tail = entry;
        tail = &entry->next;
    }
    return frame.Leave(__LINE__, rc);
}

// For each ECU in SgList this clears two memories and reads back the first. The list it hands out
// belongs to the caller and is released with zanbFreeEcuErrorMemoryList.
extern "C" int32_t zanbClearErrorMemory(const DiagSgList* SgList, int32_t Options,
                                        EcuErrorMemoryList** EcuErrorMemoryList) {
    // The frame gets no kZanbFrameEntry here; the entry line is written by hand below, once the
    // runtime is up.
    ZanbFrame frame("zanbClearErrorMemory()", __FILE__, __LINE__, "", kZanbFrameReset | kZanbFrameRecord);
    if (int rc = zanbInitializeMorvane(); rc != 0) {
        frame.InternalFailure(__LINE__, "zanbInitializeMorvane()", rc);
        return frame.Leave(__LINE__);
    }
    frame.RuntimeStarted();
    zanbTraceEnter(
        "ZANB", __FILE__, "zanbClearErrorMemory()", __LINE__,
        zanbTraceFormatArgs("pip", {{"SgList", static_cast<const void*>(SgList)},
                                    {"Options", Options},
                                    {"EcuErrorMemoryList", static_cast<const void*>(EcuErrorMemoryList)}})
            .c_str());
    if (!SgList) return frame.Refuse(__LINE__, "'SgList' is <NULL>.");
    if (!EcuErrorMemoryList) return frame.Refuse(__LINE__, "'EcuErrorMemoryList' is <NULL>.");
    ::EcuErrorMemoryList* head = nullptr;
    ::EcuErrorMemoryList** tail = &head;
    int first_failure = 0;
    for (const DiagSgList* sgl = SgList; sgl; sgl = sgl->next) {
        // Names are checked as the loop reaches them, so ECUs earlier in the list have already
        // been cleared when this refuses. The caller's pointer is not written.
        if (!sgl->DiagName || !*sgl->DiagName) {
            zanbFreeEcuErrorMemoryList(head);  // built entries are not handed out
            return frame.Refuse(__LINE__,
                                sgl->DiagName ? "'sgl->DiagName' is empty." : "'sgl->DiagName' is <NULL>.");
        }
        auto* entry = static_cast<::EcuErrorMemoryList*>(std::calloc(1, sizeof(::EcuErrorMemoryList)));
        // A copy, so the returned list stays valid after the caller frees SgList.
        char* name = strdup(sgl->DiagName);
        // One test covers both allocations, since free accepts the null of the one that failed.
        if (!entry || !name) {
            std::free(entry);
            std::free(name);
            zanbFreeEcuErrorMemoryList(head);
            return frame.Leave(__LINE__, ZANB_ERR_SYSTEM);
        }
        entry->DiagName = name;
        *tail = entry;
        // The entry is linked before its jobs run, so an ECU whose jobs fail still appears in the
        // result.
        tail = &entry->next;
        // Every step runs for every ECU; the first failure decides the result.
        const int codes[] = {
            Step(frame, __LINE__, clearEcuMemory(sgl->DiagName, "FS_LOESCHEN"),
                 "clearEcuMemory( sgl->DiagName, ZANB_MORVANE_JOB_FS_LOESCHEN )"),
            Step(frame, __LINE__, clearEcuMemory(sgl->DiagName, "IS_LOESCHEN"),
                 "clearEcuMemory( sgl->DiagName, ZANB_MORVANE_JOB_IS_LOESCHEN )"),
            Step(frame, __LINE__, readEcuMemory(sgl->DiagName, "FS_LESEN", &entry->ErrorMemoryList),
                 "readEcuMemory( sgl->DiagName, ZANB_MORVANE_JOB_FS_LESEN, &((*el)->ErrorMemoryList) )"),
        };
        // Braced initialisers run in written order, so both clearings come before the reading,
        // which thus shows what remains. Codes 0, ZANB_ERR_SECOND_TRY, 0 give ZANB_ERR_SECOND_TRY.
        for (int code : codes)
            if (first_failure == 0) first_failure = code;
    }
    *EcuErrorMemoryList = head;
    // The list has been handed over even when a step failed, so the caller must free it whatever
    // code comes back from here.
    return frame.Leave(__LINE__, first_failure);
}
