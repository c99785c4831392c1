// Coding-script jobs and parameters, and the ECU table entry of one ECU.
#include "api/zanbcabd.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "api/zanb.h"
#include "api/zanbcode.h"
#include "api/zanbframe.h"
#include "api/zanbfree.h"
#include "api/zanbrec.h"
#include "api/zanbtrace.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi5.h"
#include "coding/coapi/coapipar.h"

namespace {

// The script run for this job leaves its answer in script parameters: the count in kJobCountParam,
// the names in "JOB[1]", "JOB[2]" and so on, from which zanbGetCabdJobs builds its list.
constexpr char kJobListJob[] = "JOB_ERMITTELN";
constexpr char kJobCountParam[] = "JOB_ANZAHL";

// Frees a parameter-name list built here.
void FreeCabdEntries(CabdList** list) {
    // The successor is read before its entry is freed, and the head moves along, so the caller's
    // pointer ends as null. An empty list is left as it is.
    while (*list) {
        CabdList* next = (*list)->next;
        std::free(*list);
        *list = next;
    }
}

// Fetches script parameter name into *value within the frame; call is how a
// failure names the call. 0 or the coding library's code.
int GetParam(ZanbFrame& frame, const char* name, const char* call, std::string* value) {
    // The line handed on is this one for every caller, so only the call text tells the callers
    // apart in a failure.
    return frame.Coapi(__LINE__, "coapiGetCabdPar", zanbTraceFormatArgs("s", {{"ParamName", name}}), call,
                       [&] { return coapiGetCabdPar(name, value); });
}

// Appends the jobs 1 to n named by the parameters "JOB[i]". 0 or the first
// failing fetch's code.
int CollectJobs(ZanbFrame& frame, int n, ZanbListBuilder<JobList>* jobs) {
    // The script numbers its jobs from 1. With n = 2 this fetches "JOB[1]" and "JOB[2]"; with n =
    // 0 nothing is fetched and the result is 0.
    for (int i = 1; i <= n; ++i) {
        const std::string name = zanbFormat("JOB[%i]", i);
        std::string value;
        if (GetParam(frame, name.c_str(), "coapiGetCabdPar ( param_name, param_val)", &value))
            return frame.code();
        // The entry joins the list before its name is copied, so a failure here or in a later
        // round leaves a partial list. It is not freed here: the caller does that.
        JobList* entry = jobs->Append();
        if (!entry || !(entry->JobName = strdup(value.c_str())))
            return frame.Fail(__LINE__, "ZANB", ZANB_ERR_SYSTEM, "Out of memory.");
        entry->JobID = i;
    }
    return 0;
}

}  // namespace

// Reads the count leniently: leading white space, one optional sign, then digits up to the first
// other character, the rest being ignored. " +2x" gives 2, and a text without digits gives 0 and
// still counts as read. When the result is false, *count is left untouched.
bool zanbParseJobCount(const std::string& text, int* count) {
    size_t at = 0;
    // The cast matters: isspace and isdigit are undefined for a negative char, which a byte above
    // 127 can be.
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    // Steps over one sign at most; in "+-3" the digit loop stops at the minus at once and the
    // count is 0.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + (text[at] - '0');
        // Tested after each digit, so value is within the limit before the next multiplication.
        // Any number of leading zeros is accepted.
        if (value > kZanbMaxCabdJobs) return false;  // also what would overflow
    }
    // "-0" passes as 0, while "-3" is refused.
    if (negative && value > 0) return false;
    *count = static_cast<int>(value);
    return true;
}

// Runs the script's list job, reads the count and then the names, and hands the list over only
// when it is complete. *ListCount is written on success alone and is one above the number of
// entries: three jobs give 4, so the list must be walked by its next pointers, not by this count.
int32_t zanbGetCabdJobs(const char* Br, const char* CABD, JobList** List, int32_t* ListCount) {
    ZanbFrame frame("zanbGetCabdJobs()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("sspp", {{"Br", Br},
                                                 {"CABD", CABD},
                                                 {"JobList", static_cast<const void*>(List)},
                                                 {"ListCount", static_cast<const void*>(ListCount)}}),
                    kZanbExported);
    // Cleared ahead of the checks, so that each refusal and failure below leaves the caller with a
    // null list.
    if (List) *List = nullptr;
    if (frame.RequireTexts(__LINE__, {{"Br", Br}, {"CABD", CABD}})) return frame.code();
    if (!List) return frame.Refuse(__LINE__, "'JobList' is <NULL>.");
    if (!ListCount) return frame.Refuse(__LINE__, "'ListCount' is <NULL>.");
    std::string text;
    // The count is fetched only if the script ran without a failure, as || stops at the first code
    // that is not 0.
    if (frame.Coapi(__LINE__, "coapiRunCabd",
                    zanbTraceFormatArgs("ssb", {{"Job", kJobListJob}, {"CabdFile", CABD}, {"DelSwitch", 1}}),
                    "coapiRunCabd( get_jobs_command , CABD , ZANBTRUE )",
                    [&] { return coapiRunCabd(kJobListJob, CABD, 1); }) ||
        GetParam(frame, kJobCountParam, "coapiGetCabdPar( job_count_param, param_val )", &text))
        return frame.Leave(__LINE__);
    int n = 0;
    if (!zanbParseJobCount(text, &n)) {
        // At most 256 characters of the script's text are quoted, which bounds the message
        // whatever the script returned.
        const std::string reason = zanbFormat("The job count '%s' is out of range (0 to %i).",
                                              text.substr(0, 256).c_str(), kZanbMaxCabdJobs);
        frame.Fail(__LINE__, "ZANB", ZANB_ERR_RANGE, reason);
        frame.SetErrorText(reason);
        return frame.Leave(__LINE__);
    }
    // The list grows outside *List, so a failure halfway can free it without the caller having
    // seen an entry.
    ZanbListBuilder<JobList> jobs;
    if (CollectJobs(frame, n, &jobs) != 0) {
        freeJobEntries(&jobs.first);
        return frame.Leave(__LINE__);
    }
    *List = jobs.first;
    *ListCount = n + 1;  // one more than the jobs, as callers of this interface count
    return frame.Leave(__LINE__);
}

// Prepares the script's parameters, names the SGBD if one is given and runs the job. The order
// counts: old parameters are deleted first, then the caller's are set, then the script runs.
// JobParam may be null for a job without parameters.
int32_t zanbExecuteCabdJob(const char* Br, const char* CABD, const char* SGBD, const char* JobName,
                           const JobParamList* JobParam) {
    ZanbFrame frame("zanbExecuteCabdJob()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ssssp", {{"Br", Br},
                                                  {"CABD", CABD},
                                                  {"SGBD", SGBD},
                                                  {"JobName", JobName},
                                                  {"JobParam", static_cast<const void*>(JobParam)}}),
                    kZanbExported);
    // SGBD is not among the required texts; null or empty is allowed and handled below.
    if (frame.RequireTexts(__LINE__, {{"Br", Br}, {"CABD", CABD}, {"JobName", JobName}})) return frame.code();
    // Deleting must come before the loop that sets parameters: left out, those of an earlier call
    // would stay; placed later, it would remove the new ones.
    if (frame.StartMorvane(__LINE__) ||
        frame.CoapiPlain(__LINE__, "coapiDeleteAllCabdPar", coapiDeleteAllCabdPar))
        return frame.Leave(__LINE__);
    // Ends the call at the first parameter that cannot be set; the script is then not run.
    for (const JobParamList* p = JobParam; p; p = p->next) {
        // A missing name or value goes on as an empty text, so no null pointer reaches the trace
        // or the coding library.
        const char* name = p->ParamName ? p->ParamName : "";
        const char* value = p->ParamValue ? p->ParamValue : "";
        if (frame.Coapi(__LINE__, "coapiSetCabdPar",
                        zanbTraceFormatArgs("ss", {{"ParamName", name}, {"ParamValue", value}}),
                        "coapiSetCabdPar( JobParam->ParamName , JobParam->ParamValue )",
                        [&] { return coapiSetCabdPar(name, value); }))
            return frame.Leave(__LINE__);
    }
    if (SGBD && *SGBD &&
        frame.Coapi(__LINE__, "coapiSetSgbdName", zanbTraceFormatArgs("s", {{"SGBD", SGBD}}),
                    "coapiSetSgbdName( SGBD )", [&] { return coapiSetSgbdName(SGBD); }))
        return frame.Leave(__LINE__);
    // The result is not tested because the frame keeps a failure's code for Leave. The switch is 0
    // here, unlike the 1 in zanbGetCabdJobs, which sets no parameters before its run.
    frame.Coapi(__LINE__, "coapiRunCabd",
                zanbTraceFormatArgs("ssb", {{"Job", JobName}, {"CabdFile", CABD}, {"DelSwitch", 0}}),
                "coapiRunCabd( JobName, CABD, ZANBFALSE )", [&] { return coapiRunCabd(JobName, CABD, 0); });
    return frame.Leave(__LINE__);
}

int32_t zanbGetCabdPar(const char* ParamName, char* ParamValue) {
    ZanbFrame frame("zanbGetCabdPar()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("sp", {{"ParamName", ParamName},
                                               {"ParamValue", static_cast<const void*>(ParamValue)}}),
                    kZanbExported);
    if (frame.RequireTexts(__LINE__, {{"ParamName", ParamName}})) return frame.code();
    if (!ParamValue) return frame.Refuse(__LINE__, "'ParamValue' is <NULL>.");
    // Emptied before the fetch, so a failed fetch or a value that is too long leaves an empty text
    // and not the buffer's old content.
    ParamValue[0] = '\0';
    std::string value;
    if (GetParam(frame, ParamName, "coapiGetCabdPar(ParamName, ParamValue)", &value))
        return frame.Leave(__LINE__);
    // The caller's buffer holds ZANB_MAX_CABDPAR_LEN characters: a longer value
    // is refused, never cut.
    if (value.size() >= ZANB_MAX_CABDPAR_LEN) {
        static const char kTooLong[] = "'ParamValue' is too long (ZANB_MAX_CABDPAR_LEN - 1 allowed only).";
        frame.Fail(__LINE__, "ZANB", ZANB_ERR_TOO_LONG, kTooLong);
        frame.SetErrorText(kTooLong);
        return frame.Leave(__LINE__);
    }
    // The added 1 copies the terminating null; the longest accepted value, ZANB_MAX_CABDPAR_LEN -
    // 1 characters, fills the buffer exactly.
    std::memcpy(ParamValue, value.c_str(), value.size() + 1);
    return frame.Leave(__LINE__);
}

// Walks the coding library's script parameters and returns their names; the values are dropped.
// Here *ListCount is the exact number of entries, unlike in zanbGetCabdJobs.
int32_t zanbGetCabdParList(CabdList** ParamList, int32_t* ListCount) {
    ZanbFrame frame("zanbGetCabdParList()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("pp", {{"ParamList", static_cast<const void*>(ParamList)},
                                               {"ListCount", static_cast<const void*>(ListCount)}}),
                    kZanbExported);
    // Both outputs are reset before either is checked, so a null in one still leaves the other
    // cleared.
    if (ParamList) *ParamList = nullptr;
    if (ListCount) *ListCount = 0;
    if (!ParamList) return frame.Refuse(__LINE__, "'ParamList' is <NULL>.");
    if (!ListCount) return frame.Refuse(__LINE__, "'ListCount' is <NULL>.");
    ZanbListBuilder<CabdList> names;
    int32_t n = 0;
    // first is 1 for the opening round, which starts the walk, and 0 for each later one, which
    // continues it.
    for (int first = 1;; first = 0) {
        std::string name, value;
        // Call and result are traced separately instead of through frame.Coapi, since the name has
        // to be looked at before the code may count as a failure.
        frame.CoapiCall(__LINE__, "coapiGetCabdParList", zanbTraceFormatArgs("b", {{"FirstEntry", first}}));
        const int rc = coapiGetCabdParList(first, &name, &value);
        if (name.empty()) break;  // the walk's end, whatever its code
        if (frame.CoapiResult(__LINE__, "coapiGetCabdParList",
                              "coapiGetCabdParList( FirstEntry, Bezeichner, Wert )", rc))
            break;
        CabdList* entry = names.Append();
        if (!entry) {
            frame.Fail(__LINE__, "ZANB", ZANB_ERR_SYSTEM, "Out of memory.");
            break;
        }
        // The entry is already in the list when the copy is refused; it is freed with the others
        // after the loop.
        if (!zanbCopyField(entry->ParamName, name)) {
            // The record's field holds 63 characters: a longer name is refused, never cut.
            static const char kTooLong[] =
                "A script parameter name is too long (ZANB_CABD_PARAM_LEN - 1 allowed only).";
            frame.Fail(__LINE__, "ZANB", ZANB_ERR_TOO_LONG, kTooLong);
            frame.SetErrorText(kTooLong);
            frame.SetContext(name);
            break;
        }
        ++n;
    }
    // The normal end and the failures all leave the loop by break; only the frame's code tells
    // them apart. A walk that finds nothing succeeds with a count of 0.
    if (frame.code() != 0) {
        FreeCabdEntries(&names.first);
        return frame.Leave(__LINE__);
    }
    *ParamList = names.first;
    *ListCount = n;
    return frame.Leave(__LINE__);
}

// ---- The ECU table entry of one ECU ------------------------------------------------

int32_t zanbGetSgetData(const char* Baureihe, const char* SgName, char* CbdName, char* CbdPar, char* CabdPar,
                        char* SbdPar, char* UmrPar, char* VmgPar) {
    // Selects the series, reads its ECU table and copies the six texts of one ECU out. All buffers
    // are required, and they are filled together or not at all.
    ZanbFrame frame("zanbGetSgetData()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ss", {{"Baureihe", Baureihe}, {"SgName", SgName}}), kZanbExported);
    if (frame.RequireTexts(__LINE__, {{"Baureihe", Baureihe}, {"SgName", SgName}})) return frame.code();
    // Pairs each buffer with the SgeNames member that fills it, so the checks and the copying
    // below share one table. The names differ between the sides: CbdName takes sgname, and SbdPar
    // takes sgbd.
    struct Output {
        const char* name;
        char* buffer;
        std::string SgeNames::*text;
    } outputs[] = {{"CbdName", CbdName, &SgeNames::sgname}, {"CbdPar", CbdPar, &SgeNames::cbd},
                   {"CabdPar", CabdPar, &SgeNames::cabd},   {"SbdPar", SbdPar, &SgeNames::sgbd},
                   {"UmrPar", UmrPar, &SgeNames::umrsg},    {"VmgPar", VmgPar, &SgeNames::vm_extension}};
    for (const Output& o : outputs)
        if (!o.buffer) return frame.Refuse(__LINE__, (std::string("'") + o.name + "' is <NULL>.").c_str());
    std::string nael;
    if (frame.Coapi(__LINE__, "coapiSetBaureihe", zanbTraceFormatArgs("s", {{"Baureihe", Baureihe}}),
                    "coapiSetBaureihe( Baureihe )", [&] { return coapiSetBaureihe(Baureihe); }) ||
        frame.Coapi(__LINE__, "coapiGetNaelNr", zanbTraceFormatArgs("s", {{"Baureihe", Baureihe}}),
                    "coapiGetNaelNr( Baureihe, NaelNr )", [&] { return coapiGetNaelNr(Baureihe, &nael); }))
        return frame.Leave(__LINE__);
    // The number fetched is used for this trace line only, yet a failure to get it has already
    // ended the call above.
    frame.CoapiResultLine(__LINE__, "coapiGetNaelNr", zanbTraceFormatArgs("s", {{"NaelNr", nael.c_str()}}));
    if (zanbReadSgetStep(frame, Baureihe, "coapiReadSget( Baureihe, &AnzahlSg )"))
        return frame.Leave(__LINE__);
    // Up to here the buffers keep the caller's content; a failure from here on leaves them all
    // empty.
    for (const Output& o : outputs)
        o.buffer[0] = '\0';
    SgeNames names;
    if (frame.Coapi(__LINE__, "coapiGetSgetData", zanbTraceFormatArgs("s", {{"SgName", SgName}}),
                    "coapiGetSgetData(SgName,CbdName, CbdPar, CabdPar , SbdPar, UmrPar, VmgPar)",
                    [&] { return coapiGetSgetData(SgName, &names); }))
        return frame.Leave(__LINE__);
    // Each buffer holds ZANB_SGET_TEXT_LEN characters: an entry with a longer
    // text is refused as a whole, never cut.
    for (const Output& o : outputs) {
        // Every length is checked before the first copy, so one long text keeps the other five
        // from being written too.
        if ((names.*o.text).size() < ZANB_SGET_TEXT_LEN) continue;
        const std::string text =
            std::string("'") + o.name + "' is too long (ZANB_SGET_TEXT_LEN - 1 allowed only).";
        frame.Fail(__LINE__, "ZANB", ZANB_ERR_TOO_LONG, text);
        frame.SetErrorText(text);
        return frame.Leave(__LINE__);
    }
    std::string traced;
    for (const Output& o : outputs) {
        const std::string& text = names.*o.text;
        std::memcpy(o.buffer, text.c_str(), text.size() + 1);
        // Collects the six texts so that the trace shows them as one result line.
        traced += zanbTraceFormatArgs("s", {{o.name, text.c_str()}});
    }
    frame.CoapiResultLine(__LINE__, "coapiGetSgetData", traced);
    return frame.Leave(__LINE__);
}
