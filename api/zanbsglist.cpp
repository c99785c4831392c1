// ECU lists of a vehicle from its ZCS, series or vehicle order, their
// identification, the diagnosis groups of a vehicle order and the
// identification of one group.
#include "api/zanbsglist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/zanbcall.h"
#include "api/zanbcheck.h"
#include "api/zanbframe.h"
#include "api/zanbident.h"
#include "api/zanbmorvane.h"
#include "api/zanbtrace.h"
#include "coding/base/coapieba.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapidg.h"
#include "platform/clock.h"
#include "runtime/api.h"

namespace {

// Lists the ECUs of a vehicle in two ways. For ECU lists, a Create function has the coding library
// read or scan a list, GetFirst and GetNext step through it, and BuildSgList turns that walk into
// a C-heap list, identifying each ECU when asked. For diagnosis groups, a comma-separated text is
// split and zanbGetSgDiagInfo identifies each group. The list and its cursor are held by the
// library, so Create must come before the Get calls, with a matching mode. The exports check the
// vehicle data and pick the path by its Type.
constexpr int kRuntimeEndJobError = 108;
constexpr int kNoProgramming = 98;  // the programming-state job's answer of an ECU never programmed
// The one identification code that ends a diagnosis list: zanbGetDiagSgListFromFa then drops the
// whole list, while other codes leave the group in it.
constexpr int kInterfaceError = 2022;

// --- List walks -------------------------------------------------------------

enum class Family { kZcs, kBr, kFa };

// One iterator of the coding library: its name, its call as the error line
// writes it, the call (the second value may be ignored), and whether a
// non-empty second value is appended to the name after a ".".
struct Walk {
    const char* name;
    const char* call;
    int (*next)(int first, std::string* sg, std::string* second);
    bool append_second;
};

// This and the adapters below give the library's iterators one signature, so that GetSg can call
// each through Walk::next. Those without a second value ignore the parameter, and GetSg's second
// text then stays empty.
int ZcsNext(int first, std::string* sg, std::string*) {
    return coapiGetSgFromZcs(first, sg);
}
int ScanNext(int first, std::string* sg, std::string* codier_index) {
    return coapiGetAllSgFromScan(first, sg, codier_index);
}
int FamilyNext(int first, std::string* sg, std::string*) {
    return coapiGetAllSgFromBr(first, sg);
}
int BrSgetNext(int first, std::string* sg, std::string* cbd) {
    return coapiGetSgFromBr(first, sg, cbd);
}
int OrderNext(int first, std::string* sg, std::string*) {
    return coapiGetSgFromAuftrag(first, sg);
}

constexpr Walk kZcsWalk{"coapiGetSgFromZcs", "coapiGetSgFromZcs( FirstEntry, Sg )", ZcsNext, false};
constexpr Walk kScanWalk{"coapiGetAllSgFromScan", "coapiGetAllSgFromScan( FirstEntry, Sg, CodierIndex )",
                         ScanNext, false};
// Same iterator as kScanWalk, but the coding index becomes part of the name. The series list uses
// this one, the ZCS list the plain one.
constexpr Walk kScanWalkNamed{"coapiGetAllSgFromScan", "coapiGetAllSgFromScan( FirstEntry, Sg, CodierIndex )",
                              ScanNext, true};
constexpr Walk kFamilyWalk{"coapiGetAllSgFromBr", "coapiGetAllSgFromBr( FirstEntry, Sg )", FamilyNext, false};
constexpr Walk kBrSgetWalk{"coapiGetSgFromBr", "coapiGetSgFromBr( FirstEntry, Sg, Cbd )", BrSgetNext, true};
constexpr Walk kOrderWalk{"coapiGetSgFromAuftrag", "coapiGetSgFromAuftrag( FirstEntry, Sg )", OrderNext,
                          false};

// The walk of a family's list in a mode; nullptr for a mode the family refuses.
// Mode 4 of the vehicle order walks the SGET list its Create has just read.
const Walk* WalkOf(Family family, int mode) {
    struct Row {
        Family family;
        int mode;
        const Walk* walk;
    };
    // A mode without a row is refused by Create, GetFirst and GetNext alike, as each asks WalkOf.
    // ZCS has no mode 3 or 4, the series no 4, the order no 2 or 3. A new mode needs its row here
    // and its read in the matching Create.
    static const Row kRows[] = {
        {.family = Family::kZcs, .mode = 1, .walk = &kZcsWalk},
        {.family = Family::kZcs, .mode = 2, .walk = &kScanWalk},
        {.family = Family::kBr, .mode = 1, .walk = &kFamilyWalk},
        {.family = Family::kBr, .mode = 2, .walk = &kScanWalkNamed},
        {.family = Family::kBr, .mode = 3, .walk = &kBrSgetWalk},
        {.family = Family::kFa, .mode = 1, .walk = &kOrderWalk},
        {.family = Family::kFa, .mode = 4, .walk = &kOrderWalk},
    };
    for (const Row& row : kRows)
        if (row.family == family && row.mode == mode) return row.walk;
    return nullptr;
}

// Shared body of the GetFirst and GetNext functions: first is 1 to start the walk over and 0 to go
// on from the library's cursor. The mode selects the iterator but cannot show which list was read
// last, so it has to match the one given to Create. BuildSgList takes success with an empty Sg as
// the end of the list.
int GetSg(const char* function, Family family, int first, int Mode, std::string* Sg) {
    ZanbFrame frame(function, __FILE__, __LINE__,
                    zanbTraceFormatArgs("ip", {{"Mode", Mode}, {"Sg", static_cast<const void*>(Sg)}}),
                    kZanbTraced);
    const Walk* walk = WalkOf(family, Mode);
    if (!walk) return frame.RefuseQuietly(__LINE__, "Mode is invalid");
    if (!Sg) return frame.Refuse(__LINE__, "'Sg' is <NULL>.");
    Sg->clear();
    std::string second;
    if (frame.Coapi(__LINE__, walk->name, zanbTraceFormatArgs("i", {{"FirstEntry", first}}), walk->call,
                    [&] { return walk->next(first, Sg, &second); }))
        return frame.Leave(__LINE__);
    // For example, Sg "DME" with the second value "03" is handed out as "DME.03"; an empty second
    // value leaves "DME" without the dot.
    if (walk->append_second && !second.empty()) *Sg += "." + second;
    return frame.Leave(__LINE__);
}

// After a Create of the ZCS, scan or SGET list the cursor stands on the first
// entry, so that a GetNext without GetFirst hands out the second one: the
// list's iterator is asked once for its first entry.
void StandOnFirst(const Walk& walk) {
    std::string sg, second;
    walk.next(1, &sg, &second);
}

// The end of a Create: on success the cursor placed on the first entry (when
// the list has a walk that needs it) and the count handed out.
int CreateDone(ZanbFrame& frame, int rc, const Walk* walk, int local_count, int* Count) {
    // rc is the code of the library read; after a failure neither the cursor nor *Count is
    // touched. local_count starts at -1 in the callers, so a successful read that set no count
    // would hand out -1.
    if (rc == 0 && walk) StandOnFirst(*walk);
    if (rc == 0 && Count) *Count = local_count;
    return frame.Leave(__LINE__);
}

// A heap copy of a text for a list record (nullptr when memory ran out).
char* HeapText(const std::string& text) {
    // strdup takes the copy from the C heap, like the calloc of the records. An empty text still
    // gives an allocated one-byte string, so NULL means lack of memory and nothing else.
    return strdup(text.c_str());
}

// --- Identification of one ECU of a list --------------------------------------

struct Identity {
    std::string codier_index, hw_nr;
    int state = 0;  // IdentState
};

// Identifies ECU sg with the job "IDENT" of the ECU description its SGET entry
// names, in a runtime connection of its own. A failing job gives the failure
// texts (with report_failure: an error line with the runtime's error and the
// pause). 0, or the code of the SGET data or the runtime start.
int Identify(ZanbFrame& frame, const char* function, const std::string& sg, bool report_failure,
             Identity* id) {
    SgeNames names;
    if (frame.Coapi(__LINE__, "coapiGetSgetData", zanbTraceFormatArgs("s", {{"Sg", sg.c_str()}}),
                    "coapiGetSgetData( Sg, CbdName, CbdPar, CabdFile, SgbdFile, UmrPar, VmgPar )",
                    [&] { return coapiGetSgetData(sg.c_str(), &names); }))
        return frame.code();
    // After this start the paths below all run to coapiMorvaneApiEnd(), which ends the connection;
    // a return added in between would skip it.
    if (int rc = zanbInitializeMorvane(); rc != 0)
        return frame.InternalFailure(__LINE__, "zanbInitializeMorvane()", rc);
    apiJob(names.sgbd.c_str(), "IDENT", "", "");
    int state = API_READY, busy = 0;
    zanbWaitForJob(&state, &busy);
    // A failed job is not a failure of Identify: question marks go into the record, the state
    // becomes 2 and 0 is returned, so one silent ECU does not end the list.
    if (state == API_ERROR) {
        id->hw_nr = "???????";
        id->codier_index = "??";
        if (report_failure) {
            const char* text = apiErrorText();
            zanbTraceError("MORVANE", __FILE__, function, __LINE__, apiErrorCode(),
                           zanbFormat("%s (State='%i', Sg='%s', Busycount=%i)", text ? text : "", state,
                                      sg.c_str(), busy)
                               .c_str());
            platform::CurrentClock()->SleepMicros(kZanbIdentFailurePauseMicros);
        }
    } else {
        char number[API_TEXT_MAX] = "";
        int16_t index = 0;
        apiResultText(number, "ID_VALDRA_NR", 1, "");
        apiResultInt(&index, "ID_COD_INDEX", 1);
        // A number of up to 7 characters such as "1234567" is stored; one of 8 or more is left out
        // whole rather than cut, and hw_nr stays empty.
        if (std::strlen(number) < 8) id->hw_nr = number;
        // "%.2i" prints at least two digits: 3 gives "03" and 115 gives "115".
        id->codier_index = zanbFormat("%.2i", int(index));
    }
    coapiMorvaneApiEnd();
    id->state = state == API_READY ? 1 : 2;
    return 0;
}

// A list family's GetFirst and GetNext with the texts of their internal calls.
struct ListFamily {
    // Pointers to the public GetFirst and GetNext, so that BuildSgList serves both kinds of
    // vehicle data. Each step then has a frame of its own, and its code is passed on through
    // InternalFailure with these texts.
    int (*first)(int, std::string*);
    int (*next)(int, std::string*);
    const char* first_call;
    const char* next_call;
};
constexpr ListFamily kZcsFamily{zanbGetFirstSgFromZcs, zanbGetNextSgFromZcs,
                                "zanbGetFirstSgFromZcs( LocalMode, Sg )",
                                "zanbGetNextSgFromZcs( LocalMode, Sg )"};
constexpr ListFamily kFaFamily{zanbGetFirstSgFromFa, zanbGetNextSgFromFa,
                               "zanbGetFirstSgFromFa( LocalMode, Sg )",
                               "zanbGetNextSgFromFa( LocalMode, Sg )"};

// Walks the list just created into records, identifying each ECU when asked.
// The list is handed out whole or not at all: a failing step frees it and
// sets *SgList NULL and *Count -1. Returns the frame's Leave.
int BuildSgList(ZanbFrame& frame, const char* function, const ListFamily& family, int local_mode,
                bool identify, bool report_failures, ::SgList** out, int* Count) {
    // The walk and the identification alternate: Identify runs between two steps of the library's
    // cursor, so what it calls must leave the list and the cursor as they are. sg carries the
    // current name from step to step.
    std::string sg;
    if (int rc = family.first(local_mode, &sg); rc != 0) {
        frame.InternalFailure(__LINE__, family.first_call, rc);
        return frame.Leave(__LINE__);
    }
    ::SgList* head = nullptr;
    ::SgList** tail = &head;
    int rc = 0;
    // An empty list skips this loop and is handed out as NULL with success.
    while (!sg.empty()) {
        Identity id;
        if (identify && (rc = Identify(frame, function, sg, report_failures, &id)) != 0) break;
        auto* entry = static_cast<::SgList*>(std::calloc(1, sizeof(::SgList)));
        // The record is linked before its texts are made, so the cleanup below reaches it through
        // head when one of them fails; calloc has left the texts not yet set NULL.
        if (entry) *tail = entry;
        if (!entry || !(entry->Sg = HeapText(sg)) || !(entry->CodierIndex = HeapText(id.codier_index)) ||
            !(entry->HwNr = HeapText(id.hw_nr))) {
            rc = frame.Fail(__LINE__, "ZANB", ZANB_ERR_SYSTEM, "Out of memory while building the ECU list.");
            break;
        }
        entry->IdentState = id.state;
        tail = &entry->next;
        if ((rc = family.next(local_mode, &sg)) != 0) {
            frame.InternalFailure(__LINE__, family.next_call, rc);
            break;
        }
    }
    // Reached after a failed identification, lack of memory and a failed next step alike. head is
    // NULL when the first ECU's identification failed, as that runs before the record is made.
    if (rc != 0) {
        if (head) zanbFreeSgList(head);
        *out = nullptr;
        // Overwrites the count that the list builders have already handed out, so that no count
        // stands beside a missing list.
        if (Count) *Count = -1;
        return frame.Leave(__LINE__);
    }
    *out = head;
    return frame.Leave(__LINE__);
}

// The argument checks of the vehicle-order functions: FaStream (and Br when
// check_br) not NULL or empty and within their limits. 0 or the refusal's code.
int CheckOrder(ZanbFrame& frame, unsigned long line, const char* FaStream, const char* Br, bool check_br) {
    // The NULL check has to precede strlen. The limits count the terminator, so a text as long as
    // the limit is refused and one character less passes. Without check_br, Br is not looked at
    // and may be NULL. line is the caller's, so the refusal carries the place of the call.
    if (frame.RequireTexts(line, {{"FaStream", FaStream}})) return frame.code();
    if (std::strlen(FaStream) >= ZANB_MAX_FASTREAM_LEN)
        return frame.RefuseTooLong(line, "'FaStream' is too long (ZANB_MAX_FASTREAM_LEN - 1 allowed only).");
    if (!check_br) return 0;
    if (frame.RequireTexts(line, {{"Br", Br}})) return frame.code();
    if (std::strlen(Br) >= ZANB_MAX_BR_LEN)
        return frame.RefuseTooLong(line, "'Br' is too long (ZANB_MAX_BR_LEN - 1 allowed only).");
    return 0;
}

}  // namespace

// --- Create, GetFirst and GetNext ---------------------------------------------

int zanbCreateSgListFromZcs(const char* GmPar, const char* SaPar, const char* VnPar, int Mode, int* Count) {
    ZanbFrame frame("zanbCreateSgListFromZcs()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("sssip", {{"GmPar", GmPar},
                                                  {"SaPar", SaPar},
                                                  {"VnPar", VnPar},
                                                  {"Mode", Mode},
                                                  {"Count", static_cast<const void*>(Count)}}),
                    kZanbTraced);
    if (!WalkOf(Family::kZcs, Mode)) return frame.RefuseQuietly(__LINE__, "Mode is invalid");
    if (frame.RequireTexts(__LINE__, {{"GmPar", GmPar}, {"SaPar", SaPar}, {"VnPar", VnPar}}))
        return frame.code();
    // zanbSetZcs fills these, and they, not the caller's texts, go to the library and into the
    // trace of the call.
    char gm[ZANB_MAX_GM_LEN] = "", sa[ZANB_MAX_SA_LEN] = "", vn[ZANB_MAX_VN_LEN] = "";
    if (int rc = zanbSetZcs(GmPar, SaPar, VnPar, 1, gm, sa, vn); rc != 0) {
        frame.InternalFailure(__LINE__, "zanbSetZcs( GmPar, SaPar, VnPar, TRUE, Gm, Sa, Vn )", rc);
        return frame.Leave(__LINE__);
    }
    int local_count = -1;
    const std::string args = zanbTraceFormatArgs("sss", {{"Gm", static_cast<const char*>(gm)},
                                                         {"Sa", static_cast<const char*>(sa)},
                                                         {"Vn", static_cast<const char*>(vn)}});
    // WalkOf has let only modes 1 and 2 through, so the second branch is mode 2. The read made
    // here must go with the iterator WalkOf gives for the mode: coapiReadSgFromZcs with
    // coapiGetSgFromZcs, the scan with coapiGetAllSgFromScan.
    const int rc = Mode == 1 ? frame.Coapi(__LINE__, "coapiReadSgFromZcs", args,
                                           "coapiReadSgFromZcs( Gm, Sa, Vn, &LocalCount )",
                                           [&] { return coapiReadSgFromZcs(gm, sa, vn, &local_count); })
                             : frame.Coapi(__LINE__, "coapiScanAllSgFromZcs", args,
                                           "coapiScanAllSgFromZcs( Gm, Sa, Vn, &LocalCount )",
                                           [&] { return coapiScanAllSgFromZcs(gm, sa, vn, &local_count); });
    return CreateDone(frame, rc, WalkOf(Family::kZcs, Mode), local_count, Count);
}

int zanbGetFirstSgFromZcs(int Mode, std::string* Sg) {
    return GetSg("zanbGetFirstSgFromZcs()", Family::kZcs, 1, Mode, Sg);
}
int zanbGetNextSgFromZcs(int Mode, std::string* Sg) {
    return GetSg("zanbGetNextSgFromZcs()", Family::kZcs, 0, Mode, Sg);
}

int zanbCreateSgListFromBr(const char* Br, int Mode, int* Count) {
    ZanbFrame frame(
        "zanbCreateSgListFromBr()", __FILE__, __LINE__,
        zanbTraceFormatArgs("sip", {{"Br", Br}, {"Mode", Mode}, {"Count", static_cast<const void*>(Count)}}),
        kZanbTraced);
    if (!WalkOf(Family::kBr, Mode)) return frame.RefuseQuietly(__LINE__, "Mode is invalid");
    if (frame.RequireTexts(__LINE__, {{"Br", Br}})) return frame.code();
    struct Read {
        const char* name;
        const char* call;
        int (*run)(const char*, int*);
    };
    static const Read kReads[] = {
        {.name = "coapiReadAllSgFromBr",
         .call = "coapiReadAllSgFromBr( Br, &LocalCount )",
         .run = coapiReadAllSgFromBr},
        {.name = "coapiScanAllSgFromBr",
         .call = "coapiScanAllSgFromBr( Br, &LocalCount )",
         .run = coapiScanAllSgFromBr},
        {.name = "coapiReadSgFromBr",
         .call = "coapiReadSgFromBr( Br, &LocalCount )",
         .run = coapiReadSgFromBr},
    };
    // The rows stand in mode order, 1 to 3, and WalkOf has refused other modes, so Mode - 1 stays
    // inside the table: mode 2 takes index 1, the scan. A mode added to WalkOf needs a row at its
    // place here.
    const Read& read = kReads[Mode - 1];
    int local_count = -1;
    const int rc = frame.Coapi(__LINE__, read.name, zanbTraceFormatArgs("s", {{"Br", Br}}), read.call,
                               [&] { return read.run(Br, &local_count); });
    return CreateDone(frame, rc, Mode == 2 ? &kScanWalk : nullptr, local_count, Count);
}

int zanbGetFirstSgFromBr(int Mode, std::string* Sg) {
    return GetSg("zanbGetFirstSgFromBr()", Family::kBr, 1, Mode, Sg);
}
int zanbGetNextSgFromBr(int Mode, std::string* Sg) {
    return GetSg("zanbGetNextSgFromBr()", Family::kBr, 0, Mode, Sg);
}

int zanbCreateSgListFromFa(const char* FaStream, const char* Br, int Mode, int* Count) {
    ZanbFrame frame(
        "zanbCreateSgListFromFa()", __FILE__, __LINE__,
        zanbTraceFormatArgs(
            "sip", {{"FaStream", FaStream}, {"Mode", Mode}, {"Count", static_cast<const void*>(Count)}}),
        kZanbTraced);
    if (!WalkOf(Family::kFa, Mode)) return frame.RefuseQuietly(__LINE__, "Mode is invalid");
    if (CheckOrder(frame, __LINE__, FaStream, Br, false)) return frame.code();
    // Comes before the reads, because coapiGetAswFromAuftrag() takes no argument and coapiReadSget
    // gets just the series: the order reaches them through what is set here.
    if (int rc = zanbSetFa(FaStream); rc != 0) {
        frame.InternalFailure(__LINE__, "zanbSetFa( FaStream )", rc);
        return frame.Leave(__LINE__);
    }
    // Br is optional in this function, unlike in zanbGetSgListFromFa; the library gets an empty
    // text in its place.
    const char* br = Br ? Br : "";
    int local_count = -1;
    int rc = 0;
    if (Mode == 1) {
        zanbTrace(ZANB_TRACE_INFO, "COAPI", "\n\tCalling CoAPI function 'coapiGetAswFromAuftrag()'.",
                  __FILE__, "zanbCreateSgListFromFa()", __LINE__);
        // CoapiResult gets a code, not a call to run: coapiGetAswFromAuftrag() is evaluated as its
        // argument. The trace line and the reset of the error list therefore have to come before
        // it as steps of their own.
        coapiCEMResetErrorList();
        rc = frame.CoapiResult(__LINE__, "coapiGetAswFromAuftrag", "coapiGetAswFromAuftrag()",
                               coapiGetAswFromAuftrag());
        if (rc == 0)
            rc = frame.Coapi(__LINE__, "coapiReadSget", zanbTraceFormatArgs("s", {{"Br", br}}),
                             "coapiReadSget( Br, &LocalCount )",
                             [&] { return coapiReadSget(br, &local_count); });
    } else {
        rc = frame.Coapi(__LINE__, "coapiReadSgFromAuftrag",
                         zanbTraceFormatArgs("s", {{"FaStream", FaStream}}),
                         "coapiReadSgFromAuftrag( FaStream, &LocalCount )",
                         [&] { return coapiReadSgFromAuftrag(br, &local_count); });
    }
    return CreateDone(frame, rc, &kOrderWalk, local_count, Count);
}

int zanbGetFirstSgFromFa(int Mode, std::string* Sg) {
    return GetSg("zanbGetFirstSgFromFa()", Family::kFa, 1, Mode, Sg);
}
int zanbGetNextSgFromFa(int Mode, std::string* Sg) {
    return GetSg("zanbGetNextSgFromFa()", Family::kFa, 0, Mode, Sg);
}

int zanbGetCodierIndexFromSg(const char* Br, const char* Sg, std::string* CodierIndex) {
    ZanbFrame frame(
        "zanbGetCodierIndexFromSg()", __FILE__, __LINE__,
        zanbTraceFormatArgs("ssp",
                            {{"Br", Br}, {"Sg", Sg}, {"CodierIndex", static_cast<const void*>(CodierIndex)}}),
        kZanbTraced);
    if (frame.RequireTexts(__LINE__, {{"Br", Br}, {"Sg", Sg}})) return frame.code();
    if (!CodierIndex) return frame.Refuse(__LINE__, "'CodierIndex' is <NULL>.");
    CodierIndex->clear();
    std::string hw, sw, version;
    // The code is not tested here because the frame keeps it for Leave. hw, sw and version are
    // there because the call wants them, and are then dropped.
    frame.Coapi(__LINE__, "coapiReadCodierIndexFromSg", zanbTraceFormatArgs("ss", {{"Br", Br}, {"Sg", Sg}}),
                "coapiReadCodierIndexFromSg( Br, Sg, CodierIndex, HardwareNummer, SoftwareNummer, "
                "VersionsNummer, SgFromSget )",
                [&] { return coapiReadCodierIndexFromSg(Br, Sg, CodierIndex, &hw, &sw, &version, 0); });
    return frame.Leave(__LINE__);
}

// --- The list builders -----------------------------------------------------------

int zanbGetSgListFromZcs(const char* Gm, const char* Sa, const char* Vn, const char* Br, int Mode,
                         SgList** SgList, int* Count) {
    ZanbFrame frame("zanbGetSgListFromZcs()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ssssipp", {{"Gm", Gm},
                                                    {"Sa", Sa},
                                                    {"Vn", Vn},
                                                    {"Br", Br},
                                                    {"Mode", Mode},
                                                    {"SgList", static_cast<const void*>(SgList)},
                                                    {"Count", static_cast<const void*>(Count)}}),
                    kZanbTraced);
    // Mode 4 is the list of mode 1 with identification, so Create and the walk run in mode 1. Mode
    // 1 lists the names, 2 scans and identifies, 4 lists and identifies; 3 is refused by Create.
    const int local_mode = Mode == 4 ? 1 : Mode;
    if (frame.RequireTexts(__LINE__, {{"Gm", Gm}, {"Sa", Sa}, {"Vn", Vn}, {"Br", Br}})) return frame.code();
    int local_count = -1;
    if (int rc = zanbCreateSgListFromZcs(Gm, Sa, Vn, local_mode, &local_count); rc != 0) {
        frame.InternalFailure(__LINE__, "zanbCreateSgListFromZcs( Gm, Sa, Vn, LocalMode, &LocalCount )", rc);
        return frame.Leave(__LINE__);
    }
    if (Count) *Count = local_count;
    // Without SgList the caller gets the count alone, and neither the walk nor an identification
    // runs.
    if (!SgList) return frame.Leave(__LINE__);
    return BuildSgList(frame, "zanbGetSgListFromZcs()", kZcsFamily, local_mode, Mode == 2 || Mode == 4, false,
                       SgList, Count);
}

int zanbGetSgListFromFa(const char* FaStream, const char* Br, int Mode, SgList** SgList, int* Count) {
    ZanbFrame frame("zanbGetSgListFromFa()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ssipp", {{"FaStream", FaStream},
                                                  {"Br", Br},
                                                  {"Mode", Mode},
                                                  {"SgList", static_cast<const void*>(SgList)},
                                                  {"Count", static_cast<const void*>(Count)}}),
                    kZanbTraced);
    // As 4 becomes 1, Create's own mode 4 is not reached from here; modes 2 and 3 are refused by
    // Create.
    const int local_mode = Mode == 4 ? 1 : Mode;
    if (CheckOrder(frame, __LINE__, FaStream, Br, true)) return frame.code();
    int local_count = -1;
    if (int rc = zanbCreateSgListFromFa(FaStream, Br, local_mode, &local_count); rc != 0) {
        frame.InternalFailure(__LINE__, "zanbCreateSgListFromFa( FaStream, Br, LocalMode, &LocalCount )", rc);
        return frame.Leave(__LINE__);
    }
    if (Count) *Count = local_count;
    if (!SgList) return frame.Leave(__LINE__);
    // Passing true for report_failures makes an ECU whose job fails write an error line and cost
    // the pause; the ZCS builder leaves both out.
    return BuildSgList(frame, "zanbGetSgListFromFa()", kFaFamily, local_mode, Mode == 4, true, SgList, Count);
}

namespace {

// One group's entry of the diagnosis list: identified (Mode 4) or named only.
// 0, or the identification's code (kept by the frame when it failed).
int FillGroup(ZanbFrame& frame, DiagSgList* entry, bool identify) {
    // These are the values of a group that is only named: address -1, states 0, empty texts. The
    // buffer sizes below are the ones zanbGetSgDiagInfo writes up to, 20 characters and a
    // terminator for the name, 7 and a terminator for the numbers, and must change together with
    // it.
    int32_t address = -1, state = 0, prog_state = 0;
    char diag_name[21] = "", hw[8] = "", zb[8] = "";
    int rc = 0;
    if (identify) {
        rc = zanbGetSgDiagInfo(entry->GroupName, &address, diag_name, hw, zb, nullptr, &state, &prog_state);
        if (rc != 0)
            frame.InternalFailure(__LINE__,
                                  "zanbGetSgDiagInfo( GroupName, &DiagAddr, DiagName, HwSNr, ZbNr, NULL, "
                                  "&EcuState, &ProgState )",
                                  rc);
    }
    // Filled also after a failed identification, with what zanbGetSgDiagInfo had set by then. The
    // copies are not checked here: the caller looks for NULL and frees the list.
    entry->DiagName = HeapText(diag_name);
    entry->HwSNr = HeapText(hw);
    entry->ZbNr = HeapText(zb);
    entry->DiagAdress = address;
    entry->State = state;
    entry->ProgState = prog_state;
    zanbTrace(
        ZANB_TRACE_NOTICE, "BASE",
        zanbFormat("\nGot new ECU : '%s' (%s)\n\tDiagAddress      = %i\n\tHardware* number = %s\n\tZusbau "
                   "number    = %s\n\tState            = %li",
                   diag_name, entry->GroupName, int(address), hw, zb, long(state))
            .c_str(),
        __FILE__, "zanbGetDiagSgListFromFa()", __LINE__);
    return rc;
}

}  // namespace

int zanbGetOrderGroups(ZanbFrame& frame, const char* FaStream, const char* Br, std::string* groups) {
    // coapiDgGetDsgList below is not given FaStream; the order reaches it through this call, so
    // this step must come first.
    if (int rc = zanbSetFa(FaStream); rc != 0)
        return frame.InternalFailure(__LINE__, "zanbSetFa( FaStream )", rc);
    const char* br = Br ? Br : "";
    return frame.Coapi(
        __LINE__, "coapiDgGetDsgList",
        zanbTraceFormatArgs(
            "sis", {{"Br", br}, {"Ablaufsteuerung", COAPIDG_ORDER_AS_SET}, {"GrpFileName", nullptr}}),
        "coapiDgGetDsgList( Grp_list, Br, Ablaufsteuerung, GrpFileName )",
        [&] { return coapiDgGetDsgList(groups, br, COAPIDG_ORDER_AS_SET, nullptr); });
}

int zanbGetDiagSgListFromFa(const char* FaStream, const char* Br, int Mode, DiagSgList** SgList, int* Count) {
    ZanbFrame frame("zanbGetDiagSgListFromFa()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ssipp", {{"FaStream", FaStream},
                                                  {"Br", Br},
                                                  {"Mode", Mode},
                                                  {"SgList", static_cast<const void*>(SgList)},
                                                  {"Count", static_cast<const void*>(Count)}}),
                    kZanbTraced);
    std::string groups;
    if (zanbGetOrderGroups(frame, FaStream, Br, &groups)) return frame.Leave(__LINE__);
    DiagSgList* head = nullptr;
    DiagSgList** tail = &head;
    int count = 0;
    // Splits at the commas and skips empty names. "AB,,C" gives "AB" (start 0, comma 2), an empty
    // piece (start 3) and "C" (start 4, comma taken as the size 5); start is then 6 and ends the
    // loop. An empty text makes one empty piece and no entry.
    for (size_t start = 0; start <= groups.size();) {
        size_t comma = groups.find(',', start);
        if (comma == std::string::npos) comma = groups.size();
        const std::string name = groups.substr(start, comma - start);
        start = comma + 1;
        if (name.empty()) continue;
        auto* entry = static_cast<DiagSgList*>(std::calloc(1, sizeof(DiagSgList)));
        char* copy = HeapText(name);
        // Both are allocated before the test, and free(NULL) does nothing, so whichever one
        // succeeded is given back. The entry is not linked yet and must be freed apart from the
        // list.
        if (!entry || !copy) {
            std::free(entry);
            std::free(copy);
            if (head) zanbFreeDiagSgList(head);
            if (Count) *Count = -1;
            return frame.Leave(__LINE__, ZANB_ERR_SYSTEM);
        }
        ++count;
        // GroupName is set and the entry linked before FillGroup, which asks for the group by that
        // name; from then on freeing head covers this entry too.
        entry->GroupName = copy;
        *tail = entry;
        tail = &entry->next;
        const int rc = FillGroup(frame, entry, Mode == 4);
        // Two cases drop the whole list: a text copy that failed and code 2022. With another code
        // the group stays and the loop goes on, so the count includes groups that did not answer.
        if (!entry->DiagName || !entry->HwSNr || !entry->ZbNr || rc == kInterfaceError) {
            zanbFreeDiagSgList(head);
            if (Count) *Count = -1;
            return frame.Leave(__LINE__, rc == kInterfaceError ? rc : ZANB_ERR_SYSTEM);
        }
        frame.RecordAndGoOn();  // a group that did not answer is listed with its state
    }
    if (SgList)
        *SgList = head;
    else if (head)
        zanbFreeDiagSgList(head);
    if (Count) *Count = count;
    return frame.Leave(__LINE__, 0);
}

// --- The identification of one diagnosis group -------------------------------------

namespace {

// Copies the first size - 1 characters of text into a caller's buffer of size
// bytes (when given).
void PutText(char* out, size_t size, const std::string& text) {
    // size must be at least 1, since size - 1 would wrap for 0; the calls pass 8 and 21. A text of
    // 9 characters put into 8 bytes keeps 7 and the terminator.
    if (!out) return;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A checked number of the last job's set 1 into a caller's buffer of 8 bytes,
// or the state bit when it cannot be read or is not valid.
int TakeNumber(const char* result, int (*check)(const char*), char* field, int invalid_bit) {
    std::string number;
    // check returns 0 for a valid number and runs only on a text that was read. The number is
    // judged even when field is NULL, so the state bit does not depend on what the caller asked
    // for. An invalid number leaves the buffer as it was.
    if (!zanbResultText(result, &number) || check(number.c_str()) != 0) return invalid_bit;
    PutText(field, 8, number);
    return 0;
}

}  // namespace

extern "C" int32_t zanbGetSgDiagInfo(const char* GroupName, int32_t* DiagAddr, char* DiagName, char* HwSNr,
                                     char* ZbNr, int32_t* FreeAif, int32_t* EcuState, int32_t* ProgState) {
    ZanbFrame frame("zanbGetSgDiagInfo()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("sppppppp", {{"GroupName", GroupName},
                                                     {"DiagAddr", static_cast<const void*>(DiagAddr)},
                                                     {"DiagName", static_cast<const void*>(DiagName)},
                                                     {"HwSNr", static_cast<const void*>(HwSNr)},
                                                     {"ZbNr", static_cast<const void*>(ZbNr)},
                                                     {"FreeAif", static_cast<const void*>(FreeAif)},
                                                     {"EcuState", static_cast<const void*>(EcuState)},
                                                     {"ProgState", static_cast<const void*>(ProgState)}}),
                    kZanbExported);
    if (frame.RequireTexts(__LINE__, {{"GroupName", GroupName}})) return frame.code();
    // Each output is optional and gets its default before the runtime is started, so a later
    // failure leaves the caller defined values. -1 marks an address or count that was not read.
    if (DiagAddr) *DiagAddr = -1;
    for (char* text : {DiagName, HwSNr, ZbNr})
        if (text) *text = '\0';
    if (FreeAif) *FreeAif = -1;
    if (EcuState) *EcuState = 0;
    if (ProgState) *ProgState = 0;
    if (int rc = zanbInitializeMorvane(); rc != 0) {
        frame.InternalFailure(__LINE__, "zanbInitializeMorvane()", rc);
        return frame.Leave(__LINE__);
    }
    frame.RuntimeStarted();
    int rc = zanbCallMorvaneInternal(GroupName, "IDENT", "", "", 0);
    // Only this code is tried again, and just once: the second call's code stands, whatever it is.
    if (rc == kRuntimeEndJobError) {
        zanbTraceWarning("MORVANE", __FILE__, "zanbGetSgDiagInfo()", __LINE__,
                         "Repeating MORVANE call due to END JOB ERROR (SYS-0018)");
        rc = zanbCallMorvaneInternal(GroupName, "IDENT", "", "", 0);
    }
    if (rc != 0) {
        zanbTraceMorvaneResults("zanbGetSgDiagInfo()", __FILE__, __LINE__);
        if (EcuState) *EcuState = ZANB_ECU_NO_ANSWER;
        frame.InternalFailure(__LINE__, "zanbCallMorvaneInternal( GroupName, \"IDENT\", \"\", \"\", 0 )", rc);
        return frame.Leave(__LINE__);
    }
    int state = ZANB_ECU_ANSWERED;
    // state gathers bits: a failed number adds its own to ZANB_ECU_ANSWERED. The number, the
    // address and the variant come from the IDENT results and must be taken before the next job
    // runs, as the result calls read the last job.
    state |= TakeNumber("ID_VALDRA_NR", zanbCheckHwSNr, HwSNr, ZANB_ECU_HWSNR_INVALID);
    int32_t address = 0;
    if (DiagAddr && apiResultLong(&address, "ID_SG_ADR", 1)) *DiagAddr = address;
    char variant[API_NAME_MAX] = "";
    const bool has_variant = apiResultVar(variant) != 0;
    // Cut to 20 characters to fit the 21 bytes of DiagName; the same cut name then selects the ECU
    // description for the jobs below.
    const std::string ecu = std::string(variant).substr(0, 20);
    if (has_variant) PutText(DiagName, 21, ecu);
    // The job runs only when one of its two values is wanted. With FreeAif alone, AIF_ZB_NR is
    // still checked and an invalid one sets its bit. A failed job sets that bit too and leaves
    // *FreeAif at -1, but does not fail the function.
    if (has_variant && (ZbNr || FreeAif)) {
        if (zanbCallMorvaneInternal(ecu.c_str(), "AIF_LESEN", "", "", 0) != 0) {
            state |= ZANB_ECU_ZBNR_INVALID;
        } else {
            state |= TakeNumber("AIF_ZB_NR", zanbCheckZbNr, ZbNr, ZANB_ECU_ZBNR_INVALID);
            int32_t free_count = 0;
            if (FreeAif && apiResultLong(&free_count, "AIF_ANZ_FREI", 1)) *FreeAif = free_count;
        }
    }
    if (has_variant && ProgState) {
        const int prog = zanbCallMorvaneInternal(ecu.c_str(), "FLASH_PROGRAMMIER_STATUS_LESEN", "", "", 0);
        int32_t value = 0;
        // This code counts as an answer and gives 1. Another nonzero code or an unreadable result
        // leaves the 0 set at the start.
        if (prog == kNoProgramming)
            *ProgState = 1;
        else if (prog == 0 && apiResultLong(&value, "FLASH_PROGRAMMIER_STATUS", 1))
            *ProgState = value;
    }
    if (EcuState) *EcuState = state;
    // Once IDENT has succeeded the function returns 0; trouble with the later values shows in the
    // state bits and in the defaults left in place.
    return frame.Leave(__LINE__, 0);
}

// --- Exports ------------------------------------------------------------------------

extern "C" {

int32_t zanbGetSgList(const ZANBCARDATA* CarData, int32_t Mode, SgList** SgList, int32_t* Count) {
    ZanbFrame frame("zanbGetSgList()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("@ipp", {{"CarData", CarData},
                                                 {"Mode", Mode},
                                                 {"SgList", static_cast<const void*>(SgList)},
                                                 {"Count", static_cast<const void*>(Count)}}),
                    kZanbExported);
    if (frame.CheckCarData(__LINE__, CarData)) return frame.code();
    int rc = 0;
    // Whatever is not a vehicle order goes the ZCS way. CheckCarData has to come first, as CarData
    // is read from here on. The chosen builder's code is noted in this frame and returned.
    if (CarData->Type == ZANB_CARDATA_FA) {
        rc = zanbGetSgListFromFa(CarData->Ident.Fa.FaStream, CarData->Br, Mode, SgList, Count);
        if (rc != 0)
            frame.InternalFailure(
                __LINE__,
                "zanbGetSgListFromFa( CarData->Ident.Fa.FaStream, CarData->Br, Mode, SgList, Count )", rc);
    } else {
        const auto& zcs = CarData->Ident.Zcs;
        rc = zanbGetSgListFromZcs(zcs.Gm, zcs.Sa, zcs.Vn, CarData->Br, Mode, SgList, Count);
        if (rc != 0)
            frame.InternalFailure(__LINE__,
                                  "zanbGetSgListFromZcs( CarData->Ident.Zcs.Gm, CarData->Ident.Zcs.Sa, "
                                  "CarData->Ident.Zcs.Vn, CarData->Br, Mode, SgList, Count )",
                                  rc);
    }
    return frame.Leave(__LINE__, rc);
}

int32_t zanbGetDiagSgList(const ZANBCARDATA* CarData, int32_t Mode, DiagSgList** SgList, int32_t* Count) {
    ZanbFrame frame("zanbGetDiagSgList()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("@ipp", {{"CarData", CarData},
                                                 {"Mode", Mode},
                                                 {"SgList", static_cast<const void*>(SgList)},
                                                 {"Count", static_cast<const void*>(Count)}}),
                    kZanbExported);
    if (frame.CheckCarData(__LINE__, CarData)) return frame.code();
    // The mode is tested before the Type, so a bad mode is refused as such even for ZCS data. Mode
    // 1 names the groups, mode 4 also identifies them.
    if (Mode != 1 && Mode != 4) return frame.RefuseQuietly(__LINE__, "Mode is invalid");
    // The groups are derived from a vehicle order, so other data ends here, with *SgList and
    // *Count untouched.
    if (CarData->Type != ZANB_CARDATA_FA) return frame.Leave(__LINE__, ZANB_ERR_NOT_SUPPORTED);
    const int rc = zanbGetDiagSgListFromFa(CarData->Ident.Fa.FaStream, CarData->Br, Mode, SgList, Count);
    if (rc != 0)
        frame.InternalFailure(
            __LINE__,
            "zanbGetDiagSgListFromFa( CarData->Ident.Fa.FaStream, CarData->Br, Mode, SgList, Count )", rc);
    return frame.Leave(__LINE__, rc);
}

}  // extern "C"
