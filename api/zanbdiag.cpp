// Completion of the diagnosis list, ECU ping, MOST nodes and MOST channel.
#include "api/zanbdiag.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/zanbcall.h"
#include "api/zanbcheck.h"
#include "api/zanbconfig.h"
#include "api/zanberror.h"
#include "api/zanbframe.h"
#include "api/zanbmorvane.h"
#include "api/zanbtrace.h"
#include "coding/base/coapieba.h"
#include "platform/clock.h"
#include "runtime/api.h"

namespace {

// Stands in when zanbGetECUListByInterface or zanbSetupDiagDeviceChannel gets a NULL or empty
// description name.
constexpr char kInterfaceSgbd[] = "larvo";
// Capacity for one binary answer. MostNodes reads a one-byte node count, so it needs at most 4 + 3
// * 255 = 769 bytes.
constexpr size_t kMostAnswerSize = 65536;

bool Empty(const char* text) {
    return !text || !*text;
}

// The check functions return 0 for a valid number. NULL is sorted out first, so they are not
// called with it.
bool NumberValid(const char* text, int (*check)(const char*)) {
    return text && check(text) == 0;
}

// A NULL entry counts as complete because there is nothing to fill in. Address 0 is a real
// address; a negative one means unknown.
bool IsComplete(const DiagSgList* e) {
    return !e || (!Empty(e->GroupName) && !Empty(e->DiagName) && e->DiagAdress >= 0 &&
                  NumberValid(e->HwSNr, zanbCheckHwSNr) && NumberValid(e->ZbNr, zanbCheckZbNr));
}

bool AnyIncomplete(const DiagSgList* list) {
    for (; list; list = list->next)
        if (!IsComplete(list)) return true;
    return false;
}

// Both bits are changed together because getGroupData may have marked the entry as not answering
// before a later broadcast reaches the ECU. Other bits of State stay as they are.
void MarkAnswered(DiagSgList* e) {
    e->State = (e->State | kZanbDiagAnswered) & ~kZanbDiagNoAnswer;
}

// Replaces a number field by the value read: a valid value as a heap copy
// (clearing invalid_bit), else NULL and invalid_bit set.
void ReplaceNumber(char** field, int32_t* state, const std::string& value, int (*check)(const char*),
                   int invalid_bit) {
    std::free(*field);
    *field = nullptr;
    if (check(value.c_str()) == 0) *field = strdup(value.c_str());
    // The bit follows the field and not the check, so a valid number whose copy failed for lack of
    // memory is also marked invalid. A NULL field and a set bit thus go together.
    if (*field)
        *state &= ~invalid_bit;
    else
        *state |= invalid_bit;
}

// Stores a copy of value in an empty text field and sets bit.
void TakeName(char** field, int32_t* state, const std::string& value, int bit) {
    // The copy is made before the old text is freed, so that running out of memory leaves field
    // and State unchanged.
    char* copy = strdup(value.c_str());
    if (!copy) return;
    std::free(*field);
    *field = copy;
    *state |= bit;
}

// Reads a result of a set of the last job; a failure is traced as an
// internal-call error. The read's code.
int ReadResult(ZanbFrame& frame, const char* name, int set, std::string* value) {
    // Callers reuse one string for several reads, so the text of the previous result is dropped
    // before the next read.
    value->clear();
    const int rc = zanbGetMorvaneResult(name, set, value);
    if (rc != 0)
        frame.InternalFailure(
            __LINE__, (std::string("zanbGetMorvaneResult( \"") + name + "\", ResultSet, szValue )").c_str(),
            rc);
    return rc;
}

// Runs a broadcast, and once more after the pause when the setting asks for it.
void RunBroadcast(const char* sgbd, const char* job, const char* repeat_setting) {
    // The job's code is not passed on; the caller judges the broadcast by the result sets it finds
    // afterwards.
    zanbRunJobTraced("addEcuBroadcastData()", sgbd, job, "");
    int repeat = 0;
    zanbGetBoolConfiguration(zanbZanSettings(), repeat_setting, &repeat, 0);
    if (!repeat) return;
    platform::CurrentClock()->SleepMicros(kZanbBroadcastRepeatMicros);
    // Results belong to the last job run, so after a repeat the caller reads the sets of this
    // second run.
    zanbRunJobTraced("addEcuBroadcastData()", sgbd, job, "");
}

// The entry a broadcast set answers for: the first with the address read, or
// (unless mode is 1) a new zeroed entry appended with it. nullptr to skip.
DiagSgList* EntryOfSet(ZanbFrame& frame, int set, int mode, DiagSgList* list, int added_bit) {
    std::string text;
    // The status is read first, so that an address is taken only from a set that reports success.
    if (ReadResult(frame, "JOB_STATUS", set, &text) != 0 || text != "OKAY") return nullptr;
    if (ReadResult(frame, "ID_SG_ADR", set, &text) != 0) return nullptr;
    const int32_t address = int32_t(std::strtol(text.c_str(), nullptr, 10));
    // Ends up at the tail when no address matches. The list must not be empty, as the tail is
    // dereferenced below; addEcuBroadcastData returns early for a NULL list.
    DiagSgList* last = nullptr;
    for (DiagSgList* e = list; e; e = e->next) {
        if (e->DiagAdress == address) return e;
        last = e;
    }
    // Mode 1 limits the completion to the ECUs the caller listed; other modes let the list grow.
    if (mode == 1) return nullptr;
    // Zeroed memory leaves names and numbers NULL, so the new entry counts as incomplete and the
    // Take functions fill it like one of the caller's.
    auto* entry = static_cast<DiagSgList*>(std::calloc(1, sizeof(DiagSgList)));
    if (!entry) return nullptr;
    entry->DiagAdress = address;
    entry->State = added_bit;
    // Appending at the tail keeps the caller's head pointer valid. It also lets a later set with
    // the same address find this entry: two sets for 18 give one new entry, not two.
    last->next = entry;
    return entry;
}

// The identification results of a set into the entry's missing fields.
void TakeIdentResults(ZanbFrame& frame, int set, DiagSgList* e) {
    std::string text;
    // Each field is tested before its result is read, so values that are already good are neither
    // fetched again nor overwritten.
    if (!NumberValid(e->HwSNr, zanbCheckHwSNr) && ReadResult(frame, "ID_VALDRA_NR", set, &text) == 0) {
        ReplaceNumber(&e->HwSNr, &e->State, text, zanbCheckHwSNr, kZanbDiagHwSNrInvalid);
        // Records that the read worked, whatever the number was worth. An ECU that reports an
        // invalid number leaves both kZanbDiagHwSNrRead and kZanbDiagHwSNrInvalid set, 0x100020
        // together.
        e->State |= kZanbDiagHwSNrRead;
    }
    if (Empty(e->DiagName) && ReadResult(frame, "ECU_SGBD", set, &text) == 0)
        TakeName(&e->DiagName, &e->State, text, kZanbDiagNameRead);
    if (Empty(e->GroupName) && ReadResult(frame, "ECU_GRUPPE", set, &text) == 0)
        TakeName(&e->GroupName, &e->State, text, kZanbDiagGroupRead);
}

void TakeAifResult(ZanbFrame& frame, int set, DiagSgList* e) {
    std::string text;
    // When the read fails the entry stays untouched, including its invalid bit.
    if (NumberValid(e->ZbNr, zanbCheckZbNr) || ReadResult(frame, "AIF_ZB_NR", set, &text) != 0) return;
    ReplaceNumber(&e->ZbNr, &e->State, text, zanbCheckZbNr, kZanbDiagZbNrInvalid);
    e->State |= kZanbDiagZbNrRead;
}

// Passing NULL for %s is undefined in printf-style formatting, and entries may still lack names or
// numbers when they are traced.
const char* Shown(const char* text) {
    return text ? text : "(null)";
}

// Searches the sets 1 .. N of an IDENT_FUNKTIONAL answer for the address;
// sets State bit 0x1 when found. The code of the job or the last read.
int SearchAddress(ZanbFrame& frame, const char* br_sgbd, const std::string& params, int address,
                  int32_t* state) {
    // Empty params address all ECUs, while a decimal address asks a single one; zanbPingEcu uses
    // both forms.
    int rc = zanbRunJobTraced("zanbPingEcu()", br_sgbd, "IDENT_FUNKTIONAL", params);
    unsigned short sets = 0;
    if (rc != 0 || !apiResultSets(&sets)) return rc;
    for (int s = 1; s <= sets; ++s) {
        std::string text;
        rc = ReadResult(frame, "ID_SG_ADR", s, &text);
        // The read's code is tested first because strtol returns 0 for text without digits, which
        // would otherwise pass for address 0.
        if (rc == 0 && std::strtol(text.c_str(), nullptr, 10) == address) {
            *state = (*state | kZanbDiagAnswered) & ~kZanbDiagNoAnswer;
            break;
        }
    }
    return rc;
}

// One row of the channel table: the name a caller passes and the job that is run for it.
struct Channel {
    const char* name;
    const char* job;
};
constexpr Channel kChannels[] = {{"MOST_CTRL", "STEUERN_MOST_ASYNCOFF"},
                                 {"MOST_ASYNC", "STEUERN_MOST_ASYNCON"}};

// The MOST nodes of an answer "_TEL_ANTWORT" as new entries in node order;
// nullptr when the answer fails its checks (also one too short for its node
// count) or memory runs out.
DiagSgList* MostNodes(const std::vector<unsigned char>& a) {
    // The size test has to come first, since the others index the four header bytes. Byte 3 is the
    // node count, and a count of 0 is rejected like a malformed header.
    if (a.size() < 4 || a[0] != 1 || a[1] < 7 || a[2] != 0 || a[3] == 0) return nullptr;
    const size_t nodes = a[3];
    // Each node takes three bytes after the header, so an answer for 2 nodes needs at least 10.
    // This test keeps the reads in the loop inside the buffer.
    if (a.size() < 4 + 3 * nodes) return nullptr;
    DiagSgList* head = nullptr;
    // Points at the link to be filled next, first head and then each entry's next, so the first
    // node needs no special case.
    DiagSgList** tail = &head;
    for (size_t i = 0; i < nodes; ++i) {
        auto* e = static_cast<DiagSgList*>(std::calloc(1, sizeof(DiagSgList)));
        if (!e) {
            // The entries linked so far form a properly ended list because calloc zeroed the last
            // next, so it can be freed as a whole.
            zanbFreeDiagSgList(head);
            return nullptr;
        }
        // Node i starts at byte 4 + 3 * i: for i = 1 the address is a[7] and the state a[8], while
        // a[9] is not read. State holds the raw byte of the answer here, not kZanbDiag* bits.
        e->DiagAdress = a[4 + 3 * i];
        e->State = a[5 + 3 * i];
        *tail = e;
        tail = &e->next;
    }
    return head;
}

}  // namespace

// Asks for the group's identification into local buffers and then copies over just what the entry
// lacks, so valid values supplied by the caller survive.
void getGroupData(const char* GroupName, DiagSgList* entry) {
    if (Empty(GroupName) || !entry) return;
    ZanbFrame frame(
        "getGroupData()", __FILE__, __LINE__,
        zanbTraceFormatArgs("sp", {{"GroupName", GroupName}, {"entry", static_cast<const void*>(entry)}}),
        kZanbFrameEntry);
    // An address of -1 means none was reported. The empty buffers likewise make a value that was
    // not delivered fail the tests below.
    int32_t address = -1, ecu_state = 0, prog_state = 0;
    char name[21] = "", hw[8] = "", zb[8] = "";
    if (int rc = zanbGetSgDiagInfo(GroupName, &address, name, hw, zb, nullptr, &ecu_state, &prog_state);
        rc != 0) {
        frame.InternalFailure(
            __LINE__,
            "zanbGetSgDiagInfo( GroupName, &DiagAddr, DiagName, HwSNr, ZbNr, NULL, &EcuState, "
            "&ProgState )",
            rc);
        // State is assigned here, not merged, so bits set earlier are dropped. A later answer to a
        // broadcast can still turn the mark round through MarkAnswered.
        if (ecu_state & ZANB_ECU_NO_ANSWER) entry->State = kZanbDiagNoAnswer;
        frame.Leave(__LINE__, 0);
        return;
    }
    MarkAnswered(entry);
    if (Empty(entry->DiagName) && *name) TakeName(&entry->DiagName, &entry->State, name, kZanbDiagNameRead);
    if (!NumberValid(entry->HwSNr, zanbCheckHwSNr)) {
        ReplaceNumber(&entry->HwSNr, &entry->State, hw, zanbCheckHwSNr, kZanbDiagHwSNrInvalid);
        // Here the read bit is set only for a number that passed its check, unlike in
        // TakeIdentResults.
        if (entry->HwSNr) entry->State |= kZanbDiagHwSNrRead;
    }
    if (!NumberValid(entry->ZbNr, zanbCheckZbNr)) {
        ReplaceNumber(&entry->ZbNr, &entry->State, zb, zanbCheckZbNr, kZanbDiagZbNrInvalid);
        if (entry->ZbNr) entry->State |= kZanbDiagZbNrRead;
    }
    // A known address is kept. With 18 reported, an entry at -1 becomes 18 and gets
    // kZanbDiagAddressFromGroup, while an entry at 16 stays at 16.
    if (address >= 0 && entry->DiagAdress < 0) {
        entry->DiagAdress = address;
        entry->State |= kZanbDiagAddressFromGroup;
    }
    entry->ProgState = prog_state;
    frame.Leave(__LINE__, 0);
}

// Runs two broadcasts and merges the sets of each into the list by address. The identification
// sets must be used up before the AIF broadcast starts, because the results read are those of the
// last job.
void addEcuBroadcastData(int Mode, const char* Sgbd, DiagSgList* list) {
    if (Empty(Sgbd) || !list) return;
    ZanbFrame frame("addEcuBroadcastData()", __FILE__, __LINE__,
                    zanbTraceFormatArgs(
                        "isp", {{"Mode", Mode}, {"Sgbd", Sgbd}, {"list", static_cast<const void*>(list)}}),
                    kZanbFrameEntry);
    RunBroadcast(Sgbd, "IDENT_FUNKTIONAL", "RepeatIdentBroadcast");
    unsigned short sets = 0;
    // Without result sets the first loop is skipped, but the AIF broadcast is still tried.
    if (!apiResultSets(&sets)) sets = 0;
    // Sets 1 .. N-1 answer for one ECU each; the last is the job's status.
    for (int s = 1; s < sets; ++s) {
        DiagSgList* e = EntryOfSet(frame, s, Mode, list, kZanbDiagAddedByIdent);
        if (!e) continue;
        MarkAnswered(e);
        TakeIdentResults(frame, s, e);
    }
    RunBroadcast(Sgbd, "AIF_LESEN_FUNKTIONAL", "RepeatAifBroadcast");
    if (!apiResultSets(&sets)) {
        frame.Leave(__LINE__, 0);
        return;
    }
    for (int s = 1; s < sets; ++s) {
        // An ECU added by the first broadcast is found again by its address, so
        // kZanbDiagAddedByAif marks just those that were first seen here.
        DiagSgList* e = EntryOfSet(frame, s, Mode, list, kZanbDiagAddedByAif);
        if (!e) continue;
        MarkAnswered(e);
        TakeAifResult(frame, s, e);
    }
    frame.Leave(__LINE__, 0);
}

void getIdentPhysical(const char* Sgbd, DiagSgList* entry) {
    // The address is the job's parameter, so an entry without one cannot be asked. The assembly
    // number is left out of this test because getAifPhysical takes care of it.
    if (Empty(Sgbd) || !entry || entry->DiagAdress < 0 ||
        (NumberValid(entry->HwSNr, zanbCheckHwSNr) && !Empty(entry->GroupName) && !Empty(entry->DiagName)))
        return;
    ZanbFrame frame("getIdentPhysical()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("sp", {{"Sgbd", Sgbd}, {"entry", static_cast<const void*>(entry)}}),
                    kZanbFrameEntry);
    if (zanbRunJobTraced("getIdentPhysical()", Sgbd, "IDENT_FUNKTIONAL", std::to_string(entry->DiagAdress)) ==
        0) {
        MarkAnswered(entry);
        // One ECU was addressed, so its answer is read from set 1.
        TakeIdentResults(frame, 1, entry);
    }
    frame.Leave(__LINE__, 0);
}

// Counterpart of getIdentPhysical for the assembly number. It leaves the answered and no-answer
// bits alone.
void getAifPhysical(const char* Sgbd, DiagSgList* entry) {
    if (Empty(Sgbd) || !entry || entry->DiagAdress < 0 || NumberValid(entry->ZbNr, zanbCheckZbNr)) return;
    ZanbFrame frame("getAifPhysical()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("sp", {{"Sgbd", Sgbd}, {"entry", static_cast<const void*>(entry)}}),
                    kZanbFrameEntry);
    zanbRunJobTraced("getAifPhysical()", Sgbd, "AIF_LESEN_FUNKTIONAL", std::to_string(entry->DiagAdress));
    TakeAifResult(frame, 1, entry);
    frame.Leave(__LINE__, 0);
}

extern "C" {

// Goes from the group query through the broadcasts to single ECUs, each stage working on what the
// one before left incomplete. Entries may be appended behind the caller's own, so the list can be
// longer on return.
int32_t zanbCompleteDiagSgList(int32_t Mode, const char* Sgbd, DiagSgList* SgList, int32_t* Count) {
    ZanbFrame frame("zanbCompleteDiagSgList()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ispp", {{"Mode", Mode},
                                                 {"Sgbd", Sgbd},
                                                 {"SgList", static_cast<const void*>(SgList)},
                                                 {"Count", static_cast<const void*>(Count)}}),
                    kZanbExported);
    if (!SgList) return frame.Refuse(__LINE__, "'SgList' is <NULL>.");
    // This stage comes before the runtime is started below, since getGroupData starts its own.
    for (DiagSgList* e = SgList; e; e = e->next)
        if (!IsComplete(e) && !Empty(e->GroupName)) getGroupData(e->GroupName, e);
    // A true result means the start failed; the frame already holds the code, so Leave is called
    // without one.
    if (frame.StartMorvane(__LINE__)) return frame.Leave(__LINE__);
    // When the group queries have completed every entry, no broadcast is sent and therefore no
    // further ECU is added, whatever Mode says.
    if (AnyIncomplete(SgList)) addEcuBroadcastData(Mode, Sgbd, SgList);
    // Tested again because the broadcasts may have filled the gaps, or may have added entries that
    // are themselves incomplete.
    if (AnyIncomplete(SgList)) {
        for (DiagSgList* e = SgList; e; e = e->next) {
            if (IsComplete(e)) continue;
            // Both calls check for themselves what is missing, so an entry that lacks just its
            // assembly number costs one job instead of two.
            getIdentPhysical(Sgbd, e);
            getAifPhysical(Sgbd, e);
        }
        // Gives each entry a definite outcome: one that no stage marked as answered now carries
        // kZanbDiagNoAnswer.
        for (DiagSgList* e = SgList; e; e = e->next)
            if (!(e->State & kZanbDiagAnswered)) e->State |= kZanbDiagNoAnswer;
    }
    // Counted over the final list, so appended entries are included.
    int count = 0;
    for (const DiagSgList* e = SgList; e; e = e->next) {
        ++count;
        zanbTrace(
            ZANB_TRACE_NOTICE, "BASE",
            zanbFormat("\nGot new ECU : '%s' (%s)\n\tDiagAddress      = %i (0x%X)\n\tHardware* number = "
                       "%s\n\tZusbau number    = %s\n\tState            = 0x%lX",
                       Shown(e->DiagName), Shown(e->GroupName), int(e->DiagAdress), unsigned(e->DiagAdress),
                       Shown(e->HwSNr), Shown(e->ZbNr), static_cast<unsigned long>(uint32_t(e->State)))
                .c_str(),
            __FILE__, "zanbCompleteDiagSgList()", __LINE__);
    }
    if (Count) *Count = count;
    return frame.Leave(__LINE__, 0);
}

// Mode is a bit mask: 0x2 asks the ECU through EcuSgbd, 0x1 searches the functional answers
// through BrSgbd, and 0x4 makes the first check its address and the second try DiagAddr on its own
// first.
int32_t zanbPingEcu(int32_t Mode, int32_t DiagAddr, const char* EcuSgbd, const char* BrSgbd, int32_t* State) {
    ZanbFrame frame("zanbPingEcu()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("iissp", {{"Mode", Mode},
                                                  {"DiagAddr", DiagAddr},
                                                  {"EcuSgbd", EcuSgbd},
                                                  {"BrSgbd", BrSgbd},
                                                  {"State", static_cast<const void*>(State)}}),
                    kZanbExported);
    if (!State) return frame.Refuse(__LINE__, "'State' is <NULL>.");
    *State = 0;
    if (!(Mode & 0x7)) return frame.RefuseQuietly(__LINE__, "Mode is invalid");
    if ((Mode & 0x1) && Empty(BrSgbd))
        return frame.RefuseQuietly(__LINE__, "BrSgbd is <NULL> or empty and Mode is not corresponding");
    if ((Mode & 0x2) && Empty(EcuSgbd))
        return frame.RefuseQuietly(__LINE__, "EcuSgbd is <NULL> or empty and Mode is not corresponding");
    // A failure here is traced but does not end the ping, so with 0x1 also set the functional
    // search still follows. With 0x4, an ECU reporting another address than DiagAddr adds 0x40 to
    // State.
    if (Mode & 0x2) {
        int32_t address = -1;
        const int rc =
            zanbGetSgDiagInfo(EcuSgbd, &address, nullptr, nullptr, nullptr, nullptr, State, nullptr);
        if (rc != 0)
            frame.InternalFailure(
                __LINE__, "zanbGetSgDiagInfo( EcuSgbd, &iDiagAddr, NULL, NULL, NULL, NULL, State, NULL )",
                rc);
        else if ((Mode & 0x4) && address != DiagAddr)
            *State |= 0x40;
    }
    if (frame.StartMorvane(__LINE__)) return frame.Leave(__LINE__);
    int rc = 0;
    // The search is skipped once the ECU has answered directly.
    if (!(*State & kZanbDiagAnswered) && (Mode & 0x1)) {
        if (Mode & 0x4) {
            *State = 0;
            // With Mode 0x5 and address 18 the job first runs with "18". If that does not find the
            // ECU, it runs again with empty params and the address is looked for among all
            // answers; rc is then that of the second run.
            rc = SearchAddress(frame, BrSgbd, std::to_string(DiagAddr), DiagAddr, State);
        }
        if (!(*State & kZanbDiagAnswered)) rc = SearchAddress(frame, BrSgbd, "", DiagAddr, State);
    }
    // Replaces just an empty State, so bits left by the direct query, such as 0x40, remain
    // visible.
    if (*State == 0) *State = kZanbDiagNoAnswer;
    return frame.Leave(__LINE__, rc);
}

int32_t zanbGetECUListByInterface(DiagSgList** SGDiagList, const char* Interface, const char* SGBD) {
    ZanbFrame frame("zanbGetECUListByInterface()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("pss", {{"SGDiagList", static_cast<const void*>(SGDiagList)},
                                                {"Interface", Interface},
                                                {"SGBD", SGBD}}),
                    kZanbExported);
    if (!SGDiagList) return frame.Refuse(__LINE__, "'SGDiagList' is <NULL>.");
    // The known bus interfaces, compared exactly: only the MOST bus.
    if (!Interface || std::strcmp(Interface, "MOST") != 0)
        return frame.RefuseQuietly(__LINE__, "Interface is unknown");
    const char* sgbd = Empty(SGBD) ? kInterfaceSgbd : SGBD;
    if (frame.StartMorvane(__LINE__)) return frame.Leave(__LINE__);
    if (int rc = zanbRunJobTraced("zanbGetECUListByInterface()", sgbd, "STATUS_MOST_NODES", ""); rc != 0)
        return frame.Leave(__LINE__, rc);
    std::vector<unsigned char> answer(kMostAnswerSize);
    uint32_t length = 0;
    if (apiResultBinaryExt(answer.data(), &length, uint32_t(answer.size()), "_TEL_ANTWORT", 1)) {
        // Cut to the length received, so that the size checks in MostNodes count real answer bytes
        // and not the zeroed rest of the buffer.
        answer.resize(length);
        // The output is written only when nodes were found; otherwise the caller's pointer keeps
        // its old value although the return is 0, so it should be set to NULL beforehand. The new
        // entries belong to the caller.
        if (DiagSgList* nodes = MostNodes(answer)) *SGDiagList = nodes;
    }
    return frame.Leave(__LINE__, 0);
}

int32_t zanbSetupDiagDeviceChannel(const char* szChannelName, const char* szSgbd,
                                   int32_t bDeviceIsConcurrent) {
    ZanbFrame frame("zanbSetupDiagDeviceChannel()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ssb", {{"szChannelName", szChannelName},
                                                {"szSgbd", szSgbd},
                                                {"bDeviceIsConcurrent", bDeviceIsConcurrent}}),
                    kZanbExported);
    // Stays NULL for a NULL or unlisted name, which is refused before the runtime is started.
    const Channel* channel = nullptr;
    for (const Channel& c : kChannels)
        if (szChannelName && std::strcmp(szChannelName, c.name) == 0) channel = &c;
    if (!channel) return frame.RefuseQuietly(__LINE__, "szChannelName is unknown");
    const char* sgbd = Empty(szSgbd) ? kInterfaceSgbd : szSgbd;
    // If the start fails the job is not run and the frame's code takes its place, so both outcomes
    // go through the same Leave.
    const int rc = frame.StartMorvane(__LINE__)
                       ? frame.code()
                       : zanbRunJobTraced("zanbSetupDiagDeviceChannel()", sgbd, channel->job, "");
    const int code = frame.Leave(__LINE__, rc);
    // Attaches the description and job to the error, decided by the code that Leave returned and
    // not by rc.
    if (code != 0) zanbSetErrorJob(sgbd, channel->job, "");
    return code;
}

}  // extern "C"
