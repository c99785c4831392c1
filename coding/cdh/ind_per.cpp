// The individual-coding lists (see ind_per.h).
#include "coding/cdh/ind_per.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "coding/base/cem.h"
#include "platform/text.h"

namespace {

const char kModule[] = "IND_PER";

struct IndPsw {
    uint16_t psw = 0;
    uint16_t value = 0;
};

// The same node serves all three lists. A missing PSW chain differs from a present one: the
// deletes refuse such a node, and CopyGroup carries it over as a node without PSW.
struct IndFsw {
    uint16_t fsw = 0;
    char index = 0;
    uint16_t kind = 0;                        // the value in IndividCbd
    std::optional<std::vector<IndPsw>> psws;  // none: an FSW without PSW chain
};

// IndividCvt and IndividTrace identify a group by ref and ref_index and leave cbd empty;
// IndividCbd identifies it by cbd and leaves the other two 0.
struct IndGroup {
    uint16_t ref = 0;
    char ref_index = 0;
    std::string cbd;  // IndividCbd
    std::vector<IndFsw> fsws;
};

// One element handed out by a walk, whichever the level.
struct WalkItem {
    uint16_t key = 0;  // reference, FSW or PSW
    char index = 0;
    uint16_t attr = 0;  // kind or value
    std::string cbd;
};

// A walk over a copy of the chain taken at its start.
struct Walk {
    std::vector<WalkItem> items;
    size_t next = 0;
};

// A list (none: it does not exist) and its three walks.
struct IndList {
    std::optional<std::vector<IndGroup>> groups;
    // The walks are independent, so a caller can restart the FSW walk for each group, and the PSW
    // walk for each FSW, without losing its place in the outer walk.
    Walk top, fsw, psw;
};

// None of the lists exists until its Init function has run; before that, adding a setting is
// reported as 4505.
IndList g_cvt, g_cbd, g_trace;

using Groups = std::vector<IndGroup>;
using Fsws = std::vector<IndFsw>;

int Report(int code, const char* function, int step) {
    // The subtraction relies on CEMSetError returning the code it was given: 4505 becomes 105.
    return CEMSetError(code, CEM_TRACE, kModule, function, step) - 4400;
}

void Start(IndList* list) {
    // emplace destroys the old groups and leaves an existing, empty list, so pointers into the
    // former groups are dead afterwards.
    list->groups.emplace();
    list->top = list->fsw = list->psw = Walk{};
}

void Free(IndList* list) {
    list->groups.reset();
    // Clearing the walks too means that a continuing call after the list is freed gives empty
    // outputs and count 0 instead of the rest of the old copy.
    list->top = list->fsw = list->psw = Walk{};
}

bool SameCbd(const std::string& a, const char* b) {
    // A null name counts as empty and so matches no CBD group, since both functions that add one
    // refuse an empty name.
    return platform::EqualNoCase(a, b ? b : "");
}

IndGroup* FindCbd(IndList* list, const char* cbd) {
    // Accepts a list that does not exist, because the IndividCbd walks look up the name before
    // they test for the list. The pointer returned is good only until the groups change.
    if (!list->groups) return nullptr;
    for (IndGroup& g : *list->groups) {
        if (SameCbd(g.cbd, cbd)) return &g;
    }
    return nullptr;
}

IndGroup* FindGroupExact(IndList* list, uint16_t ref, char ref_index) {
    // The list must exist: the caller tests groups first, as there is no check here. The same
    // holds for FindFirstGroup and GroupFor.
    for (IndGroup& g : *list->groups) {
        if (g.ref == ref && g.ref_index == ref_index) return &g;
    }
    return nullptr;
}

IndGroup* FindFirstGroup(IndList* list, uint16_t ref) {
    // Takes the first group in list order whatever its index, so with groups 7/A and 7/B,
    // reference 7 gives 7/A.
    for (IndGroup& g : *list->groups) {
        if (g.ref == ref) return &g;
    }
    return nullptr;
}

IndFsw* FindFswExact(Fsws& fsws, uint16_t fsw, char index) {
    for (IndFsw& f : fsws) {
        if (f.fsw == fsw && f.index == index) return &f;
    }
    return nullptr;
}

IndFsw* FindFirstFsw(Fsws& fsws, uint16_t fsw) {
    for (IndFsw& f : fsws) {
        if (f.fsw == fsw) return &f;
    }
    return nullptr;
}

// The position behind the last node of the FSW, or the end.
Fsws::iterator BehindLastOf(Fsws& fsws, uint16_t fsw) {
    // Searches from the back and returns a position fit for insert. For the chain 5, 7, 5, 9 and
    // FSW 5 it is the position of 9; an FSW not in the chain gives the end, so the insert appends.
    for (auto it = fsws.end(); it != fsws.begin(); --it) {
        if ((it - 1)->fsw == fsw) return it;
    }
    return fsws.end();
}

// Sets or adds a PSW node; a value of 0xFFFF keeps the stored one (0 for a new node).
void PutPsw(IndFsw* f, uint16_t psw, uint16_t value) {
    // A node stored without PSW gets its chain here, with the first PSW put on it.
    if (!f->psws) f->psws.emplace();
    // The search before adding keeps a PSW from appearing twice in a chain filled through this
    // function.
    for (IndPsw& p : *f->psws) {
        if (p.psw == psw) {
            if (value != kIndNotGiven) p.value = value;
            return;
        }
    }
    f->psws->push_back({psw, value == kIndNotGiven ? uint16_t(0) : value});
}

// The group a setting goes to (see PutPswToIndividCvt), appended when none fits.
IndGroup* GroupFor(IndList* list, uint16_t ref, char ref_index, int mode) {
    for (IndGroup& g : *list->groups) {
        if (g.ref != ref) continue;
        // The first fitting group wins, even if one of equal index follows. With groups 7/A and
        // 7/0 and a setting for 7/B, mode 0 fits neither and adds 7/B, mode 1 takes 7/0, and mode
        // 2 takes 7/A.
        if (mode == 0 ? g.ref_index == ref_index
                      : !(mode & 1) || g.ref_index == ref_index || g.ref_index == 0)
            return &g;
    }
    // Appending can move the groups in memory, so the pointer is taken afterwards and older group
    // pointers must not be used again.
    list->groups->push_back({ref, ref_index, {}, {}});
    return &list->groups->back();
}

// Adds a setting to IndividCvt or IndividTrace. The trace keeps a node per FSW
// index, a new one behind the other nodes of the same FSW.
void PutSetting(IndList* list, bool trace, uint16_t ref, char ref_index, uint16_t fsw, uint16_t kind,
                char fsw_index, uint16_t psw, uint16_t value, int mode) {
    // The trace ignores the mode passed in and looks for its group by the rule of mode 1.
    IndGroup* g = GroupFor(list, ref, ref_index, trace ? 1 : mode);
    IndFsw* f = nullptr;
    for (IndFsw& node : g->fsws) {
        // In IndividCvt a node with index 0 accepts a setting for any index and keeps its 0: a
        // setting for FSW 12 index A lands on node 12/0 if that comes first. The trace requires
        // the exact index.
        if (node.fsw == fsw && (node.index == fsw_index || (!trace && node.index == 0))) {
            f = &node;
            break;
        }
    }
    if (!f) {
        // A new node takes the kind as given, 0xFFFF included; only an existing node treats that
        // as a request to keep its kind.
        IndFsw node{fsw, fsw_index, kind, {}};
        if (psw != kIndNotGiven) node.psws.emplace();
        // The trace keeps the nodes of one FSW together, while IndividCvt appends, so there they
        // may be apart.
        auto at = trace ? BehindLastOf(g->fsws, fsw) : g->fsws.end();
        f = &*g->fsws.insert(at, std::move(node));
    } else if (kind != kIndNotGiven) {
        f->kind = kind;
    }
    // Without a PSW the value argument has no effect.
    if (psw != kIndNotGiven) PutPsw(f, psw, value);
}

// ---- Walks ----

// Gives the next element of the walk and the number left including it; empty
// outputs and 0 when it is used up.
WalkItem Step(Walk* w, int* count) {
    // The count must not be null, as it is written in both branches. It is taken before the
    // position moves on, so three elements give 3, 2, 1 and then 0 with an item of zeros.
    if (w->next >= w->items.size()) {
        *count = 0;
        return WalkItem{};
    }
    *count = int(w->items.size() - w->next);
    return w->items[w->next++];
}

std::vector<WalkItem> GroupItems(const Groups& groups) {
    std::vector<WalkItem> items;
    for (const IndGroup& g : groups)
        items.push_back({g.ref, g.ref_index, 0, g.cbd});
    return items;
}

std::vector<WalkItem> FswItems(const Fsws& fsws) {
    std::vector<WalkItem> items;
    for (const IndFsw& f : fsws)
        items.push_back({f.fsw, f.index, f.kind, {}});
    return items;
}

std::vector<WalkItem> PswItems(const IndFsw& f) {
    std::vector<WalkItem> items;
    // A node without a chain yields no items, so its walk ends at once without an error.
    if (f.psws) {
        for (const IndPsw& p : *f.psws)
            items.push_back({p.psw, 0, p.value, {}});
    }
    return items;
}

// Starts a walk over the items; a failed start (code non-zero) leaves it empty.
int StartWalk(Walk* w, int code, std::vector<WalkItem> items) {
    // A failed start also discards the previous walk, so a later continuing call cannot hand out
    // elements of an unrelated group.
    w->items = code == 0 ? std::move(items) : std::vector<WalkItem>{};
    w->next = 0;
    return code;
}

int WalkGroups(IndList* list, const char* fn, bool empty_fails, WalkItem* item, int* count, int first) {
    int rc = 0;
    // Only the value 1 starts a walk; any other value goes on with the copy taken earlier and does
    // not look at the list.
    if (first == 1) {
        if (!list->groups) {
            rc = Report(4505, fn, 1);
        } else if (empty_fails && list->groups->empty()) {
            rc = Report(4505, fn, 2);
        }
        // The groups may be read only with rc 0, since after step 1 there are none.
        StartWalk(&list->top, rc, rc == 0 ? GroupItems(*list->groups) : std::vector<WalkItem>{});
    }
    *item = Step(&list->top, count);
    return rc;
}

// Finds the group of a ref walk start. 0 or the code.
int StartGroup(IndList* list, const char* fn, uint16_t ref, char ref_index, IndGroup** g) {
    // On this return the group pointer is not written, so callers preset it to null and use it
    // only when the result is 0.
    if (!list->groups) return Report(4505, fn, 1);
    *g = FindGroupExact(list, ref, ref_index);
    if (!*g) return Report(4505, fn, 2);
    if ((*g)->fsws.empty()) return Report(4505, fn, 3);
    return 0;
}

int WalkFsws(IndList* list, const char* fn, uint16_t ref, char ref_index, WalkItem* item, int* count,
             int first) {
    int rc = 0;
    // Reference and index matter only in the starting call; a continuing call ignores them and
    // stays in the group chosen then.
    if (first == 1) {
        IndGroup* g = nullptr;
        rc = StartGroup(list, fn, ref, ref_index, &g);
        StartWalk(&list->fsw, rc, rc == 0 ? FswItems(g->fsws) : std::vector<WalkItem>{});
    }
    *item = Step(&list->fsw, count);
    return rc;
}

int WalkPsws(IndList* list, const char* fn, uint16_t ref, char ref_index, uint16_t fsw, char fsw_index,
             WalkItem* item, int* count, int first) {
    int rc = 0;
    if (first == 1) {
        IndGroup* g = nullptr;
        IndFsw* f = nullptr;
        rc = StartGroup(list, fn, ref, ref_index, &g);
        // The test of rc comes first because the group pointer may be null after a failed
        // StartGroup.
        if (rc == 0 && !(f = FindFswExact(g->fsws, fsw, fsw_index))) rc = Report(4505, fn, 4);
        StartWalk(&list->psw, rc, rc == 0 ? PswItems(*f) : std::vector<WalkItem>{});
    }
    *item = Step(&list->psw, count);
    return rc;
}

void SetOut(const WalkItem& item, uint16_t* key, char* index, uint16_t* attr) {
    // Unlike the count, each of these outputs may be null when the caller has no use for it.
    if (key) *key = item.key;
    if (index) *index = item.index;
    if (attr) *attr = item.attr;
}

int GetRef(IndList* list, const char* fn, bool empty_fails, uint16_t* ref, char* ref_index, int* count,
           int first) {
    WalkItem item;
    int rc = WalkGroups(list, fn, empty_fails, &item, count, first);
    SetOut(item, ref, ref_index, nullptr);
    return rc;
}

int GetFsw(IndList* list, const char* fn, uint16_t ref, char ref_index, uint16_t* fsw, uint16_t* kind,
           char* fsw_index, int* count, int first) {
    WalkItem item;
    // The item is filled on failure as well, so after a failed start the outputs hold zeros and
    // not the values of an earlier call.
    int rc = WalkFsws(list, fn, ref, ref_index, &item, count, first);
    SetOut(item, fsw, fsw_index, kind);
    return rc;
}

int GetPsw(IndList* list, const char* fn, uint16_t ref, char ref_index, uint16_t fsw, char fsw_index,
           uint16_t* psw, uint16_t* value, int* count, int first) {
    WalkItem item;
    int rc = WalkPsws(list, fn, ref, ref_index, fsw, fsw_index, &item, count, first);
    SetOut(item, psw, nullptr, value);
    return rc;
}

// ---- Changes of IndividCvt ----

// Finds the group and the FSW node a delete works on. 0 or the code.
int FindForDelete(const char* fn, uint16_t ref, uint16_t fsw, IndGroup** g, Fsws::iterator* f) {
    // Checks from the outside in and hands back a pointer and an iterator into the live chains;
    // both are valid only until the first erase or insert. They may be partly set when a code is
    // returned.
    if (!g_cvt.groups || g_cvt.groups->empty()) return CEMSetError(4436, CEM_TRACE, kModule, fn, 1) - 4400;
    *g = FindFirstGroup(&g_cvt, ref);
    if (!*g) return Report(4454, fn, 2);
    if ((*g)->fsws.empty()) return Report(4436, fn, 3);
    Fsws& fsws = (*g)->fsws;
    *f = std::find_if(fsws.begin(), fsws.end(), [fsw](const IndFsw& n) { return n.fsw == fsw; });
    if (*f == fsws.end()) return Report(4454, fn, 4);
    // Applies to deleting the whole FSW as well: a node stored without PSW is reported and stays
    // in the list.
    if (!(*f)->psws || (*f)->psws->empty()) return Report(4436, fn, 5);
    return 0;
}

// Removes the FSW node, and the group when it is left without FSW.
void EraseFsw(IndGroup* g, Fsws::iterator f) {
    // The group pointer must point into IndividCvt, because its offset from the start of the
    // vector selects the group to erase. Afterwards the pointer and iterator are dead, and both
    // callers return at once.
    g->fsws.erase(f);
    if (!g->fsws.empty()) return;
    Groups& groups = *g_cvt.groups;
    groups.erase(groups.begin() + (g - groups.data()));
}

// A copy of the group's FSW chain for a new class index: the FSW takes the
// index, the others none.
Fsws CopyForIndex(const Fsws& fsws, uint16_t fsw, char index) {
    // The copy includes the PSW chains, so later changes in one group do not reach the other.
    Fsws copy = fsws;
    for (IndFsw& f : copy)
        f.index = f.fsw == fsw ? index : 0;
    return copy;
}

// Gives the FSW of the group the index (step 2 of InsertFswIxToIndividCvt).
int InsertIndexInGroup(IndGroup* g, uint16_t fsw, char index) {
    static const char kFn[] = "InsertFswIxToIndividCvt";
    if (g->fsws.empty()) return Report(4505, kFn, 7);
    IndFsw* first = FindFirstFsw(g->fsws, fsw);
    if (!first) return Report(4505, kFn, 8);
    // A node without index is claimed and not copied, so the first index given to an FSW adds no
    // node.
    if (first->index == 0) {
        first->index = index;
        return 0;
    }
    if (FindFswExact(g->fsws, fsw, index)) return 0;
    auto behind = BehindLastOf(g->fsws, fsw);
    // The step back is valid because the FSW was found above. With nodes 12/A, 12/B, 30/0 and
    // index C, the PSWs of 12/B are copied to a new 12/C placed before 30.
    IndFsw copy = *(behind - 1);
    copy.index = index;
    g->fsws.insert(behind, std::move(copy));
    return 0;
}

// ---- Copies into IndividTrace ----

// Adds every FSW node and PSW of the group to the trace under the reference.
void CopyGroup(const IndGroup& g, bool from_cbd) {
    for (const IndFsw& f : g.fsws) {
        const uint16_t ref = from_cbd ? 0xFFFF : g.ref;
        // Entries of one CBD with different FSW indexes can thus fall into different trace groups.
        // By the rule of mode 1, a trace group with index 0 that comes first takes the other
        // indexes as well.
        const char ref_index = from_cbd ? f.index : g.ref_index;
        if (!f.psws || f.psws->empty()) {
            // With no PSW to loop over, this one call is what brings the FSW into the trace.
            PutSetting(&g_trace, true, ref, ref_index, f.fsw, f.kind, f.index, kIndNotGiven, kIndNotGiven, 1);
            continue;
        }
        // The first PSW creates the FSW node and the following ones find it again by its exact
        // index and extend its chain.
        for (const IndPsw& p : *f.psws)
            PutSetting(&g_trace, true, ref, ref_index, f.fsw, f.kind, f.index, p.psw, p.value, 1);
    }
}

}  // namespace

int InitIndividCvt() {
    Start(&g_cvt);
    return 0;
}

int InitIndividCbd() {
    // An existing list keeps its settings and running walks, so repeated calls do no harm to
    // settings already gathered.
    if (!g_cbd.groups) Start(&g_cbd);
    return 0;
}

int InitIndividTrace() {
    Start(&g_trace);
    return 0;
}

int FreeIndividCvt() {
    Free(&g_cvt);
    return 0;
}

int FreeIndividCbd() {
    Free(&g_cbd);
    return 0;
}

int FreeIndividTrace() {
    Free(&g_trace);
    return 0;
}

void ResetIndividLists() {
    Free(&g_cvt);
    Free(&g_cbd);
    Free(&g_trace);
}

int PutPswToIndividCvt(uint16_t ref, char ref_index, uint16_t fsw, uint16_t kind, char fsw_index,
                       uint16_t psw, uint16_t value, int mode) {
    if (!g_cvt.groups) return Report(4505, "PutPswToIndividCvt", 1);
    PutSetting(&g_cvt, false, ref, ref_index, fsw, kind, fsw_index, psw, value, mode);
    return 0;
}

int InsertFswIxToIndividCvt(uint16_t ref, uint16_t fsw, char index) {
    static const char kFn[] = "InsertFswIxToIndividCvt";
    if (ref == 0 || fsw == 0 || index == 0) return Report(4505, kFn, 1);
    if (!g_cvt.groups || g_cvt.groups->empty()) return Report(4505, kFn, 2);
    IndGroup* g = FindFirstGroup(&g_cvt, ref);
    if (!g) return Report(4505, kFn, 3);
    // Three cases follow: a first group without index takes the new one, a first group that has it
    // is used as it is, and otherwise the group of that index is sought or created.
    if (g->ref_index == 0) {
        g->ref_index = index;
    } else if (g->ref_index != index) {
        IndGroup* same = FindGroupExact(&g_cvt, ref, index);
        if (!same) {
            if (g->fsws.empty()) return Report(4505, kFn, 4);
            Groups& groups = *g_cvt.groups;
            // The reverse search always finds a group, since g has this reference. base() is the
            // position behind the match: with groups 7/A, 7/B, 9/0 and index C, the new 7/C goes
            // before 9/0.
            auto last = std::find_if(groups.rbegin(), groups.rend(),
                                     [ref](const IndGroup& x) { return x.ref == ref; });
            // The copy is complete before the insert, which may move the groups and leave g
            // invalid. It already carries the index on the FSW, hence the return without
            // InsertIndexInGroup.
            IndGroup copy{ref, index, {}, CopyForIndex(g->fsws, fsw, index)};
            groups.insert(last.base(), std::move(copy));
            return 0;
        }
        g = same;
    }
    return InsertIndexInGroup(g, fsw, index);
}

int DeleteFswFromIndividCvt(uint16_t ref, uint16_t fsw) {
    IndGroup* g = nullptr;
    Fsws::iterator f;
    if (int rc = FindForDelete("DeleteFswFromIndividCvt", ref, fsw, &g, &f); rc != 0) return rc;
    EraseFsw(g, f);
    return 0;
}

int DeletePswFromIndividCvt(uint16_t ref, uint16_t fsw, uint16_t psw) {
    static const char kFn[] = "DeletePswFromIndividCvt";
    IndGroup* g = nullptr;
    Fsws::iterator f;
    if (int rc = FindForDelete(kFn, ref, fsw, &g, &f); rc != 0) return rc;
    std::vector<IndPsw>& psws = *f->psws;
    auto p = std::find_if(psws.begin(), psws.end(), [psw](const IndPsw& n) { return n.psw == psw; });
    if (p == psws.end()) return Report(4454, kFn, 6);
    psws.erase(p);
    // Removing the emptied node here means a delete never leaves an empty chain behind. The
    // reference psws is dead after this call.
    if (psws.empty()) EraseFsw(g, f);
    return 0;
}

int GetRefFromIndividCvt(uint16_t* ref, char* ref_index, int* count, int first) {
    return GetRef(&g_cvt, "GetRefFromIndividCvt", false, ref, ref_index, count, first);
}

int GetFswFromIndividCvt(uint16_t ref, char ref_index, uint16_t* fsw, uint16_t* kind, char* fsw_index,
                         int* count, int first) {
    return GetFsw(&g_cvt, "GetFswFromIndividCvt", ref, ref_index, fsw, kind, fsw_index, count, first);
}

int GetPswFromIndividCvt(uint16_t ref, char ref_index, uint16_t fsw, char fsw_index, uint16_t* psw,
                         uint16_t* value, int* count, int first) {
    return GetPsw(&g_cvt, "GetPswFromIndividCvt", ref, ref_index, fsw, fsw_index, psw, value, count, first);
}

int GetRefFromIndividTrace(uint16_t* ref, char* ref_index, int* count, int first) {
    // The true argument makes an empty trace an error at the start of the walk; the other two
    // lists pass false.
    return GetRef(&g_trace, "GetRefFromIndividTrace", true, ref, ref_index, count, first);
}

int GetFswFromIndividTrace(uint16_t ref, char ref_index, uint16_t* fsw, uint16_t* kind, char* fsw_index,
                           int* count, int first) {
    return GetFsw(&g_trace, "GetFswFromIndividTrace", ref, ref_index, fsw, kind, fsw_index, count, first);
}

int GetPswFromIndividTrace(uint16_t ref, char ref_index, uint16_t fsw, char fsw_index, uint16_t* psw,
                           uint16_t* value, int* count, int first) {
    return GetPsw(&g_trace, "GetPswFromIndividTrace", ref, ref_index, fsw, fsw_index, psw, value, count,
                  first);
}

int PutCbdToIndividCbd(const char* cbd) {
    const std::string name = cbd ? cbd : "";
    // A null name is treated as empty. A missing list shares step 1 with a bad name here, whereas
    // PutPswToIndividCbd reports it as step 2.
    if (name.empty() || name.size() > kIndMaxCbdName || !g_cbd.groups)
        return Report(4505, "PutCbdToIndividCbd", 1);
    // The name keeps the letter case of its first entry; adding it again in another case changes
    // nothing.
    if (!FindCbd(&g_cbd, cbd)) g_cbd.groups->push_back({0, 0, name, {}});
    return 0;
}

int PutPswToIndividCbd(const char* cbd, uint16_t fsw, char fsw_index, uint16_t value, uint16_t psw,
                       uint16_t psw_value) {
    static const char kFn[] = "PutPswToIndividCbd";
    const std::string name = cbd ? cbd : "";
    if (name.empty() || name.size() > kIndMaxCbdName) return Report(4505, kFn, 1);
    if (!g_cbd.groups) return Report(4505, kFn, 2);
    IndGroup* g = FindCbd(&g_cbd, cbd);
    // The CBD need not have been added by PutCbdToIndividCbd beforehand.
    if (!g) {
        g_cbd.groups->push_back({0, 0, name, {}});
        g = &g_cbd.groups->back();
    }
    IndFsw* f = FindFswExact(g->fsws, fsw, fsw_index);
    if (!f)
        f = &*g->fsws.insert(BehindLastOf(g->fsws, fsw), IndFsw{fsw, fsw_index, 0, std::vector<IndPsw>{}});
    f->kind = value;
    if (!f->psws) f->psws.emplace();
    auto p = std::find_if(f->psws->begin(), f->psws->end(), [psw](const IndPsw& n) { return n.psw == psw; });
    // insert returns the position of the new node, so the assignment below works for a found and
    // for an added PSW; a repeated setting overwrites the old value.
    if (p == f->psws->end()) p = f->psws->insert(p, IndPsw{psw, 0});
    p->value = psw_value;
    return 0;
}

int DeleteCbdFromIndividCbd(const char* cbd) {
    if (!g_cbd.groups) return 0;
    Groups& groups = *g_cbd.groups;
    auto it =
        std::find_if(groups.begin(), groups.end(), [cbd](const IndGroup& g) { return SameCbd(g.cbd, cbd); });
    // Erasing one match is enough, because names are looked up before they are added and so occur
    // once. A walk already started still gives the removed CBD from its copy.
    if (it != groups.end()) groups.erase(it);
    return 0;
}

int GetCbdFromIndividCbd(std::string* cbd, int* count, int first) {
    WalkItem item;
    int rc = WalkGroups(&g_cbd, "GetCbdFromIndividCbd", false, &item, count, first);
    *cbd = item.cbd;
    return rc;
}

int GetFswFromIndividCbd(const char* cbd, uint16_t* fsw, char* fsw_index, uint16_t* value, int* count,
                         int first) {
    static const char kFn[] = "GetFswFromIndividCbd";
    int rc = 0;
    if (first == 1) {
        // The lookup gives null both for a missing list and for an unknown name; the test that
        // follows turns only the first into an error.
        IndGroup* g = FindCbd(&g_cbd, cbd);
        if (!g_cbd.groups) {
            rc = Report(4505, kFn, 1);
        } else if (g && g->fsws.empty()) {
            rc = Report(4505, kFn, 3);
        }
        // With an unknown name rc stays 0 and the walk is empty, so the caller sees count 0 and no
        // error.
        StartWalk(&g_cbd.fsw, rc, g && rc == 0 ? FswItems(g->fsws) : std::vector<WalkItem>{});
    }
    SetOut(Step(&g_cbd.fsw, count), fsw, fsw_index, value);
    return rc;
}

int GetPswFromIndividCbd(const char* cbd, uint16_t fsw, char fsw_index, uint16_t* psw, uint16_t* value,
                         int* count, int first) {
    static const char kFn[] = "GetPswFromIndividCbd";
    int rc = 0;
    if (first == 1) {
        IndGroup* g = FindCbd(&g_cbd, cbd);
        IndFsw* f = nullptr;
        if (!g_cbd.groups) {
            rc = Report(4505, kFn, 1);
        } else if (g && g->fsws.empty()) {
            rc = Report(4505, kFn, 3);
        } else if (g && !(f = FindFswExact(g->fsws, fsw, fsw_index))) {
            // The node is looked up inside the condition, so f stays null for an unknown CBD, and
            // the walk below then starts empty with rc 0.
            rc = Report(4505, kFn, 4);
        } else if (f && !f->psws) {
            rc = Report(4505, kFn, 5);
        }
        StartWalk(&g_cbd.psw, rc, f && rc == 0 ? PswItems(*f) : std::vector<WalkItem>{});
    }
    SetOut(Step(&g_cbd.psw, count), psw, nullptr, value);
    return rc;
}

int CopyToIndividTrace(const char* source, const char* cbd) {
    static const char kFn[] = "CopyToIndividTrace";
    const std::string src = source ? source : "";
    const bool from_cvt = platform::EqualNoCase(src, "CVT");
    if (!from_cvt && !platform::EqualNoCase(src, "CBD")) return Report(4505, kFn, 1);
    // The old trace is dropped once the source is accepted, so a failure at step 3 or 6 leaves an
    // empty trace, while a bad source at step 1 leaves the old one untouched.
    InitIndividTrace();
    if (from_cvt) {
        if (!g_cvt.groups) return Report(4505, kFn, 3);
        for (const IndGroup& g : *g_cvt.groups)
            CopyGroup(g, false);
        return 0;
    }
    if (cbd && *cbd) {
        // A missing IndividCbd also ends in the 4430 report, as FindCbd gives null for it.
        const IndGroup* g = FindCbd(&g_cbd, cbd);
        if (!g) return CEMSetError1(4430, CEM_TRACE, kModule, kFn, 6, cbd) - 4400;
        CopyGroup(*g, true);
        return 0;
    }
    if (g_cbd.groups) {
        // The CBDs share reference 0xFFFF, so where two of them set the same FSW, index and PSW,
        // the later one replaces the value, unless its value is 0xFFFF.
        for (const IndGroup& g : *g_cbd.groups)
            CopyGroup(g, true);
    }
    return 0;
}
