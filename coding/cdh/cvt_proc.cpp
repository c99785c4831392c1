// The CVT file of a series (see cvt_proc.h).
#include "coding/cdh/cvt_proc.h"

#include "coding/base/cem.h"
#include "coding/base/nck_util.h"
#include "coding/base/recread.h"
#include "coding/cdh/ausdruck.h"
#include "coding/cdh/bau_conf.h"
#include "coding/cdh/ind_per.h"
#include "coding/cdh/sw_array.h"

namespace {

// Walks a file of typed records one record ahead and hands its FSW/PSW pairs to callbacks, so one
// reader serves both normal and individual coding. WalkFile opens the file, resolves the record
// types and loops over WalkGroup, which evaluates block heads and lets WalkPairs read the pairs
// behind them. A Walk value supplies the callbacks and the code and step of each failure. Results
// go into the arrays behind sw_array and ind_per, while g_ids, g_widened and g_individ carry state
// between calls. A non-zero return from a callback ends the walk.
const char kModule[] = "CVT_PROC";

// The order must match kTypeNames, since both index g_ids. OTHER shares the value of kTypeCount,
// so loops over the real types never reach it.
enum Type { GRUPPE, INDIVID, HEAD, FSW_PSW, FSW, kTypeCount, OTHER = kTypeCount };
const char* const kTypeNames[kTypeCount] = {"GRUPPE", "INDIVID", "AUFTRAGSAUSDRUCK", "FSW_PSW", "FSW"};

uint16_t g_ids[kTypeCount];

// A failure's code and step.
struct Failure {
    int code;
    int step;
};

// One walk over the file: its failures and what it does with each pair and at
// the end of each block and group.
struct Walk {
    const char* function;
    // The walks in GetCvtFile and GetIndividCvtFile fill these by position, so a reordering here
    // must be repeated there.
    Failure open, ids, name_check, first, group, group_name, after_name, head, after_head, indexes;
    bool evaluate;
    int widened;
    int (*on_pair)(bool normal, bool holds, uint16_t fsw, uint16_t psw, bool fsw_only);
    int (*on_block_end)(bool normal, bool holds, int holding, const char* name);
    int (*on_group_end)(bool normal, int holding, const char* name);
};

// What the individual pass keeps between pairs.
struct IndividState {
    // WalkGroup clears has_reference at the start of a group; found lasts for the whole call of
    // GetIndividCvtFile.
    bool has_reference = false;
    uint16_t reference = 0;
    int found = 0;
};

IndividState g_individ;

int Report(const char* function, Failure f, const char* text = nullptr) {
    return CEMSetError1(f.code, CEM_TRACE, kModule, function, f.step, text) - 4400;
}

Type CurrentType() {
    const uint16_t id = recGetRecordId();
    for (int t = 0; t < kTypeCount; ++t) {
        if (g_ids[t] == id) return Type(t);
    }
    return OTHER;
}

// Reads the next record: 0, 1 at the end of the file, -1 for a record that
// cannot be read.
int Next(FILE* f) {
    // A return of 0 from recReadRecord means a record was read; only otherwise does recAtEnd
    // separate the end of the file from an error.
    if (recReadRecord(f, "") == 0) return 0;
    return recAtEnd() ? 1 : -1;
}

// Reads the FSW_PSW and FSW records after a block head. 0 (*eof at the end of
// the file) or the code.
int WalkPairs(const Walk& w, FILE* f, bool normal, bool holds, bool* eof) {
    // The loop stops with the first record of another type still current, so WalkGroup can test it
    // as the next block head and WalkFile can pass it on as the next group.
    for (Type t = CurrentType(); t == FSW_PSW || t == FSW; t = CurrentType()) {
        uint16_t fsw = 0, psw = 0;
        if (GetFktParaSwFromRecord(&fsw, &psw, t == FSW_PSW) != 0) return Report(w.function, w.indexes);
        if (t == FSW) psw = kSwVariablePsw;
        if (int rc = w.on_pair(normal, holds, fsw, psw, t == FSW); rc != 0) return rc;
        const int next = Next(f);
        if (next < 0) return Report(w.function, w.after_head);
        if (next > 0) {
            *eof = true;
            return 0;
        }
    }
    return 0;
}

// Walks one group from its group record on. 0 (*eof at the end of the file) or the code.
int WalkGroup(const Walk& w, FILE* f, bool* eof) {
    const Type type = CurrentType();
    if (type != GRUPPE && type != INDIVID) return Report(w.function, w.group);
    const bool normal = type == GRUPPE;
    char name[64] = {};
    // The name is copied now because the reads below move on to other records, while the callbacks
    // still need it at the end of the blocks and the group.
    if (CheckRc(int16_t(recReadStr("NAME", name, sizeof name))) != 0) return Report(w.function, w.group_name);
    // The end of the file is a failure here too, because a group needs at least one block head.
    if (Next(f) != 0) return Report(w.function, w.after_name);
    if (CurrentType() != HEAD) return Report(w.function, w.head, name);
    g_individ.has_reference = false;
    int holding = 0;
    do {
        // Without evaluation this stays 1, so the collecting pass treats every block as holding.
        int32_t holds = 1;
        uint16_t continuations = 0;
        if (w.evaluate) {
            if (int rc = ausdruckCheckAuftrag(f, &holds, &continuations, w.widened); rc != 0) return rc;
        }
        if (Next(f) != 0) return Report(w.function, w.after_head);
        // Counted before the pairs are read, so on_block_end sees the current block included: the
        // second holding block arrives there with holding == 2.
        if (holds) ++holding;
        // The pairs of a block that does not hold are read as well, to move the file on to the
        // next head; the callbacks decide what to drop.
        if (int rc = WalkPairs(w, f, normal, holds != 0, eof); rc != 0) return rc;
        if (int rc = w.on_block_end(normal, holds != 0, holding, name); rc != 0) return rc;
    } while (!*eof && CurrentType() == HEAD);
    return w.on_group_end(normal, holding, name);
}

int WalkFile(const Walk& w, const std::string& path, const std::string& container) {
    FILE* f = bauConfOpenDataFile(path, container);
    if (!f) return Report(w.function, w.open, path.c_str());
    int rc = 0;
    if (GetCvtRecIds() != 0) {
        rc = Report(w.function, w.ids);
    } else if (CheckFileName(path.c_str(), f) != 0) {
        rc = Report(w.function, w.name_check, path.c_str());
    } else if (Next(f) != 0) {
        rc = Report(w.function, w.first);
    }
    // A record that starts no group, left over after the previous one, is caught by the type test
    // at the top of WalkGroup. Once the file is open, every outcome reaches recClose.
    for (bool eof = false; rc == 0 && !eof;)
        rc = WalkGroup(w, f, &eof);
    recClose(f);
    return rc;
}

// ---- Normal coding ----

int g_widened = 0;

int StorePair(bool normal, bool holds, uint16_t fsw, uint16_t psw, bool) {
    return normal && holds ? PutFktParaSwToArray(fsw, psw) : 0;
}

// Testing for exactly 2 is enough, as the error ends the walk before a third block can be counted.
int CheckSecondBlock(bool normal, bool holds, int holding, const char*) {
    if (normal && holds && !g_widened && holding == 2)
        return CEMSetError(4506, CEM_TRACE, kModule, "GetCvtFile", 10) - 4400;
    return 0;
}

int CheckNoBlock(bool normal, int holding, const char* name) {
    if (normal && !g_widened && holding == 0)
        return CEMSetError1(4459, CEM_TRACE, kModule, "GetCvtFile", 11, name) - 4400;
    return 0;
}

// ---- Individual coding ----

int CollectPair(bool normal, bool, uint16_t fsw, uint16_t psw, bool) {
    // Whether the block holds is ignored, and the store's own code is replaced by 47 (4447 -
    // 4400).
    if (normal && PutFktParaSwToMultiArray(fsw, psw) != 0)
        return CEMSetError(4447, CEM_TRACE, kModule, "GetIndividCvtFile", 11) - 4400;
    return 0;
}

int AddIndivid(uint16_t fsw, uint16_t kind, uint16_t psw) {
    // Set before the store, so found is 1 even when PutPswToIndividCvt fails.
    g_individ.found = 1;
    return PutPswToIndividCvt(g_individ.reference, 0, fsw, kind, 0, psw, 0, 0);
}

// An FSW of an individual group takes every PSW the normal groups gave it.
int AddCollected(uint16_t fsw) {
    uint16_t psw = 0;
    // An FSW without a collected PSW adds nothing and is no error.
    if (GetParaSwFromArray(fsw, &psw) != 0 || psw == 0) return 0;
    // kSwSeveralPsw is a marker, not a PSW to store: it sends the FSW to the multi-value array. A
    // single PSW is added directly.
    if (psw != kSwSeveralPsw) return AddIndivid(fsw, 4, psw);
    psw = 0;
    // The PSW is added before more is tested again, so the value delivered together with more == 0
    // is still stored.
    for (int more = 1; more;) {
        if (GetNextParaSwFromMultiArray(fsw, &psw, &more) != 0 || psw == 0) return 0;
        if (int rc = AddIndivid(fsw, 4, psw); rc != 0) return rc;
    }
    return 0;
}

int IndividPair(bool normal, bool holds, uint16_t fsw, uint16_t psw, bool fsw_only) {
    if (normal || !holds) return 0;
    // The first FSW of a holding block becomes the reference even if AddCollected then finds
    // nothing for it. Blocks that do not hold returned above and cannot set it.
    if (!g_individ.has_reference) {
        g_individ.has_reference = true;
        g_individ.reference = fsw;
    }
    return fsw_only ? AddCollected(fsw) : AddIndivid(fsw, 0, psw);
}

int NoCheck(bool, bool, int, const char*) {
    return 0;
}

int NoGroupCheck(bool, int, const char*) {
    return 0;
}

}  // namespace

int GetCvtRecIds() {
    for (int t = 0; t < kTypeCount; ++t) {
        g_ids[t] = recGetRecIdByName(kTypeNames[t]);
        // 0xFFFF marks a name without a record type. The ids after it keep their earlier values,
        // so the walk must not go on after a 50.
        if (g_ids[t] == 0xFFFF) return 50;
    }
    return 0;
}

int GetFktParaSwFromRecord(uint16_t* fsw, uint16_t* psw, int with_psw) {
    *psw = 0;
    if (CheckRc(int16_t(recReadWord("FSWINDEX", fsw))) != 0 ||
        (with_psw && CheckRc(int16_t(recReadWord("PSWINDEX", psw))) != 0))
        return CEMSetError(4453, CEM_TRACE, kModule, "GetFktParaSwFromRecord", 1) - 4400;
    return 0;
}

int GetCvtFile(const std::string& path, const std::string& container, int widened) {
    // Cleared before the file is opened, so a failed open leaves an empty array rather than the
    // pairs of an earlier call.
    InitFktParaSwArray();
    // StorePair's companions at block and group end do not receive the Walk, so they read the flag
    // here; the copy in the Walk goes to the expression check.
    g_widened = widened;
    const Walk walk = {"GetCvtFile", {4432, 1}, {4450, 1},        {4446, 2},   {4446, 3}, {4455, 4},
                       {4447, 5},    {4456, 6}, {4459, 7},        {4456, 8},   {4447, 9}, true,
                       widened,      StorePair, CheckSecondBlock, CheckNoBlock};
    return WalkFile(walk, path, container);
}

int GetIndividCvtFile(const std::string& path, const std::string& container, int* found) {
    InitFktParaSwArray();
    InitFktParaSwMultiArray();
    InitIndividCvt();
    g_individ = IndividState{};
    // Collecting takes a pass of its own because an individual group may stand before the normal
    // groups whose PSWs it needs.
    const Walk collect = {"GetIndividCvtFile", {4432, 1}, {4436, 2}, {4446, 3},   {4456, 4},
                          {4455, 5},           {4447, 6}, {4447, 7}, {4459, 8},   {4456, 9},
                          {4447, 10},          false,     0,         CollectPair, NoCheck,
                          NoGroupCheck};
    // Apart from the record types, the steps differ from the first pass, so a report tells which
    // pass failed: a failed open is step 1 there and step 13 here.
    const Walk evaluate = {"GetIndividCvtFile", {4432, 13}, {4436, 2},  {4446, 14},  {4456, 15},
                           {4455, 16},          {4447, 17}, {4456, 18}, {4459, 19},  {4456, 20},
                           {4447, 21},          true,       0,          IndividPair, NoCheck,
                           NoGroupCheck};
    int rc = WalkFile(collect, path, container);
    if (rc == 0) rc = WalkFile(evaluate, path, container);
    *found = g_individ.found;
    // Runs after a failure as well, so the collected values do not outlast the call; IndividCvt
    // keeps what was added.
    InitFktParaSwArray();
    InitFktParaSwMultiArray();
    return rc;
}

int cvtGetFswPswFromAsw(int widened) {
    std::string path, container;
    if (int rc = bauConfGetDataFile(1, &path, &container); rc != 0) return rc;
    return GetCvtFile(path, container, widened);
}

int cvtGetIndividFswPsw(int /*mode*/, int* found) {
    *found = 0;
    std::string path, container;
    if (int rc = bauConfGetDataFile(1, &path, &container); rc != 0) return rc;
    return GetIndividCvtFile(path, container, found);
}
