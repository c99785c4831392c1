// Individual coding: collecting the individual FSWs of the vehicle's ECUs,
// reading their values, listing, tracing, changing and coding them (see
// coapiiup.h).
//
// The handler's list walkers give one entry a call; this module reads a list
// whole into a plain tree (ReadTree, ReadCbd) and works on that, writing each
// change back through the handler's store functions. A change never disturbs
// a tree being worked on, and the walkers' failures keep their own steps.
#include "coding/coapi/coapiiup.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/cdh/cbd_proc.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/cvt_proc.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/ind_per.h"
#include "coding/cdh/sw_array.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapipfd.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

const char kModule[] = "COAPIIUP";
// Stands for a group without a reference FSW and, in the list getter, for a filter that names no
// FSW.
const uint16_t kNoRef = 0xFFFF;

// --- Trees read from the individual lists -------------------------------------------

struct IupPsw {
    uint16_t psw = 0;
    uint16_t flags = 0;
    // The walkers signal their end with position 0, so an entry kept in a tree has a position
    // other than 0. ChooseIn relies on this when it uses 0 for "nothing chosen yet".
    int position = 0;
};

struct IupFsw {
    uint16_t fsw = 0;
    // The digit as a character, '3' for class I3, or 0 for an FSW without a class. It is printed
    // with %c and compared as a character.
    char cls = 0;
    uint16_t flags = 0;
    int position = 0;
    // In the order of the walk. CodedPsw takes the first match, so this order decides between
    // several marked PSWs.
    std::vector<IupPsw> psws;
};

struct IupGroup {
    uint16_t ref = 0;
    char cls = 0;
    int position = 0;
    std::vector<IupFsw> fsws;
};

using Tree = std::vector<IupGroup>;

// Where reading a tree failed: the walk (0 groups, 1 FSWs, 2 PSWs) and the
// group and FSW it walked; code 0 when it did not fail.
struct TreeFailure {
    int code = 0;
    int level = 0;
    // Copies, because the group and FSW being read are locals of the readers and are gone once the
    // failure has been returned.
    IupGroup group;
    IupFsw fsw;
};

// The walkers of IndividCvt or IndividTrace.
struct Walkers {
    // The last argument of each walker is the first flag: 1 starts the walk and 0 goes on. Both
    // lists have walkers of the same shape, which lets one set of readers serve them.
    int (*ref)(uint16_t*, char*, int*, int);
    int (*fsw)(uint16_t, char, uint16_t*, uint16_t*, char*, int*, int);
    int (*psw)(uint16_t, char, uint16_t, char, uint16_t*, uint16_t*, int*, int);
};
const Walkers kCvtWalkers{GetRefFromIndividCvt, GetFswFromIndividCvt, GetPswFromIndividCvt};
const Walkers kTraceWalkers{GetRefFromIndividTrace, GetFswFromIndividTrace, GetPswFromIndividTrace};

// Appends PSWs until the walker gives position 0. On a failure the PSWs read so far stay in f, and
// ReadFsws copies them into the failure.
int ReadPsws(const Walkers& w, const IupGroup& g, IupFsw* f) {
    for (int first = 1;; first = 0) {
        IupPsw p;
        if (int rc = w.psw(g.ref, g.cls, f->fsw, f->cls, &p.psw, &p.flags, &p.position, first)) return rc;
        if (p.position == 0) return 0;
        f->psws.push_back(p);
    }
}

// Reads the PSWs of an FSW to their end before it asks for the next FSW. The walks are nested, so
// this relies on the handler keeping a separate place for each of them.
int ReadFsws(const Walkers& w, IupGroup* g, TreeFailure* fail) {
    for (int first = 1;; first = 0) {
        IupFsw f;
        if (int rc = w.fsw(g->ref, g->cls, &f.fsw, &f.flags, &f.cls, &f.position, first)) {
            *fail = {rc, 1, *g, {}};
            return rc;
        }
        if (f.position == 0) return 0;
        if (int rc = ReadPsws(w, *g, &f)) {
            *fail = {rc, 2, *g, f};
            return rc;
        }
        g->fsws.push_back(std::move(f));
    }
}

// Reads IndividCvt (trace false) or IndividTrace whole. 0 or the walker's code.
int ReadTree(bool trace, Tree* tree, TreeFailure* failure = nullptr) {
    const Walkers& w = trace ? kTraceWalkers : kCvtWalkers;
    TreeFailure scratch;
    TreeFailure* fail = failure ? failure : &scratch;
    *fail = TreeFailure{};
    // Cleared first, so a tree can be used for several reads. After a failure it holds just the
    // groups completed before it and must not be taken for the whole list.
    tree->clear();
    for (int first = 1;; first = 0) {
        IupGroup g;
        if (int rc = w.ref(&g.ref, &g.cls, &g.position, first)) {
            // The level stays 0 and the group empty here, since no group was reached that a
            // message could name.
            fail->code = rc;
            return rc;
        }
        if (g.position == 0) return 0;
        if (int rc = ReadFsws(w, &g, fail)) return rc;
        tree->push_back(std::move(g));
    }
}

// One individual FSW of a CBD with the PSWs it offers.
struct CbdFsw {
    uint16_t fsw = 0;
    char cls = 0;
    std::vector<uint16_t> psws;
};

// Reads the CBD's entries of IndividCbd (none for a CBD not listed). 0 or the code.
int ReadCbd(const std::string& cbd, std::vector<CbdFsw>* out) {
    out->clear();
    for (int first = 1;; first = 0) {
        CbdFsw f;
        uint16_t value = 0;
        int count = 0;
        if (int rc = GetFswFromIndividCbd(cbd.c_str(), &f.fsw, &f.cls, &value, &count, first)) return rc;
        // This walker has no position; a count of 0 marks its end. The PSW walk below ends in the
        // same way, and an FSW without PSWs is still kept.
        if (count == 0) return 0;
        for (int p_first = 1;; p_first = 0) {
            uint16_t psw = 0;
            int n = 0;
            if (int rc = GetPswFromIndividCbd(cbd.c_str(), f.fsw, f.cls, &psw, &value, &n, p_first))
                return rc;
            if (n == 0) break;
            f.psws.push_back(psw);
        }
        out->push_back(std::move(f));
    }
}

// Compares the FSW alone, not its class. The pointer goes into the caller's vector and holds as
// long as that vector is not changed; nullptr means that the CBD does not have the FSW.
const CbdFsw* FindCbdFsw(const std::vector<CbdFsw>& fsws, uint16_t fsw) {
    for (const CbdFsw& f : fsws)
        if (f.fsw == fsw) return &f;
    return nullptr;
}

bool Offers(const CbdFsw& f, uint16_t psw) {
    return std::find(f.psws.begin(), f.psws.end(), psw) != f.psws.end();
}

// Stores the flags of an FSW (0xFFFF keeps them) and of one of its PSWs
// (psw 0xFFFF: none) in IndividCvt. 0 or the code.
int Store(const IupGroup& g, const IupFsw& f, uint16_t fsw_flags, uint16_t psw, uint16_t psw_flags) {
    // Callers that want to keep marks pass the old flags with the bit added or removed, because
    // the value given here is the new value of the flags and not a difference.
    return PutPswToIndividCvt(g.ref, g.cls, f.fsw, fsw_flags, f.cls, psw, psw_flags, 0);
}

// --- Module state ---------------------------------------------------------------------

// One entry of a list walk: group, FSW and PSW by their places in the tree.
struct ListItem {
    // Indexes into ListWalk::tree. For an FSW without PSWs psw is 0 although there is nothing at
    // that place, so NextListEntry checks for an empty list before it uses the index.
    size_t group, fsw, psw;
};

// The entries are worked out when the walk starts and then handed out one a call. Changes made to
// the individual lists between two calls do not show in a running walk.
struct ListWalk {
    int type = 0;
    Tree tree;  // IndividTrace as the walk started
    std::vector<ListItem> items;
    size_t next = 0;
};

// One instance for the whole process, without a lock. Collecting fills sg and cbd, reading and
// coding use them, and coapiIndividEnd empties them.
struct IupState {
    bool started = false;               // coapiIndividInit ran once
    // Parallel lists: the same index means the same ECU. CollectEcu appends to both together and
    // they are cleared together; IndividIndex gives an index that is used in cbd as well.
    std::vector<std::string> sg, cbd;   // individual ECUs and their CBD files
    std::vector<std::string> error_sg;  // ECUs not read or coded
    size_t error_cursor = 0;
    // Empty means that no ECU is filtered out. coapiIndividInit and coapiIndividEnd clear it, so
    // it has to be set after the init and before the collecting.
    std::vector<std::string> filter;  // UMRSG names to collect
    CoapiIndividProgress progress = nullptr;
    ListWalk walk;  // coapiGetIndividFswPswList
};

// Created on first use, so it does not depend on the order in which global objects of other
// modules are set up.
IupState& State() {
    static IupState state;
    return state;
}

const char* Text(const char* s) {
    return s ? s : "";
}

// Callers return its result directly, so the return value of the CEM call becomes the result of
// the API function.
int Report(int code, const char* function, int step) {
    return CEMSetError(code, CEM_ERROR, kModule, function, step);
}

int Report(int code, const char* function, int step, const std::string& text) {
    return CEMSetError1(code, CEM_ERROR, kModule, function, step, text.c_str());
}

// Keeps the low 16 bits: 5 gives 0x0005 and -1 gives 0xFFFF.
std::string Hex4(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(value) & 0xFFFFu);
    return text;
}

void Progress(int done, int total) {
    if (State().progress) State().progress(done, total);
}

// Parses a class argument: *digit 0 for "", the digit of "I<digit>". False otherwise.
bool ParseClass(const std::string& cls, char* digit) {
    *digit = 0;
    if (cls.empty()) return true;
    // "I3" gives '3'. "I", "i3", "I12" and also "I?" are refused, so the list getter has to handle
    // "I?" before it comes here. *digit stays 0 after a refusal.
    if (cls.size() != 2 || cls[0] != 'I' || cls[1] < '0' || cls[1] > '9') return false;
    *digit = cls[1];
    return true;
}

bool Passes(const IupFsw& f, char digit) {
    // Digit 0 means no class filter. With a digit, an FSW that has no class does not pass.
    return digit == 0 || f.cls == digit;
}

// The class argument's check: 0 or 1003 reported at step 1.
int CheckClass(const char* function, const char* cls, char* digit) {
    if (!ParseClass(Text(cls), digit)) return Report(kCoapiErrBadArgument, function, 1, Text(cls));
    return 0;
}

// The index of sg in the individual ECU list (without regard to case), or -1.
int IndividIndex(const std::string& sg) {
    // The result is an index into State().cbd too. It holds until the next collecting or
    // coapiIndividEnd.
    const std::vector<std::string>& list = State().sg;
    for (size_t i = 0; i < list.size(); ++i)
        if (platform::EqualNoCase(list[i], sg)) return int(i);
    return -1;
}

// Copies IndividCvt into IndividTrace and traces it with the switch on.
// 0, 1000 reported at copy_step, or the trace's result.
int CopyAndTrace(const char* function, int copy_step) {
    // The list getter and the trace read IndividTrace, not IndividCvt. What they show is therefore
    // as new as the last copy, and a step that changes IndividCvt has to copy for its result to be
    // seen there.
    if (CopyToIndividTrace("CVT", "") != 0) return Report(kCoapiErrFailed, function, copy_step);
    // A failed trace is returned as the result, so with the trace switched on an unwritable trace
    // file makes the calling step fail.
    if (coapiTestTrace(COAPI_TRACE_INDIVID)) return coapiTraceIndividFswPsw("", 1);
    return 0;
}

// --- Collecting ---------------------------------------------------------------------------

// True when the ident table marks the ECU disabled.
bool Disabled(const std::string& sg) {
    std::string name, index;
    // -1 ends the walk. Results other than 1 are passed over and the walk goes on. The name is
    // compared exactly, unlike in IndividIndex.
    for (int first = 1, r; (r = coapiGetDisabledSg(first, &name, &index)) != -1; first = 0)
        if (r == 1 && name == sg) return true;
    return false;
}

bool Filtered(const std::string& umrsg) {
    const std::vector<std::string>& filter = State().filter;
    // True means that the ECU is skipped. With the filter {"KMB"} an UMRSG "kmb" is kept and "LM"
    // is skipped; without a filter nothing is skipped.
    if (filter.empty()) return false;
    return std::none_of(filter.begin(), filter.end(),
                        [&](const std::string& f) { return platform::EqualNoCase(f, umrsg); });
}

// Collects the CBD of one ECU of the SGET list. 0 or the report.
int CollectEcu(const std::string& sg) {
    static const char kFunction[] = "coapiGetIndividFswPsw";
    SgeNames data;
    if (coapiGetSgetData(sg.c_str(), &data) != 0) return Report(kCoapiErrFailed, kFunction, 5, sg);
    // The filter comes before the check of the names, so an ECU that was not asked for cannot stop
    // the collecting with an incomplete SGET entry. A disabled ECU, tested further down, still
    // needs a complete one.
    if (Filtered(data.umrsg)) return 0;
    if (data.sgname.empty() || data.cbd.empty()) return Report(kCoapiErrFailed, kFunction, 6, sg);
    // The name and the CBD index joined by a dot: A and C05 give A.C05.
    const std::string cbd_file = data.sgname + "." + data.cbd;
    if (Disabled(sg)) return 0;
    int found = 0;
    if (coapiGetIndividFswPswFromCbd(cbd_file.c_str(), &found) != 0)
        return Report(kCoapiErrFailed, kFunction, 7, cbd_file);
    // An ECU whose CBD has no individual FSW is not listed. It is later neither read nor coded,
    // and coapiIndividSgChanged refuses its name.
    if (found) {
        State().sg.push_back(sg);
        State().cbd.push_back(cbd_file);
    }
    return 0;
}

// The individual FSWs of every CBD collected. 0 or the code.
int ReadCollectedCbds(std::vector<std::vector<CbdFsw>>* cbds) {
    cbds->clear();
    for (const std::string& cbd : State().cbd) {
        // One element for each entry of State().cbd, in the same order, even when the CBD gives no
        // FSWs.
        cbds->emplace_back();
        if (int rc = ReadCbd(cbd, &cbds->back())) return rc;
    }
    return 0;
}

// Reconciliation pass a: an FSW that no CBD has goes.
int DropFswsOfNoCbd(const std::vector<std::vector<CbdFsw>>& cbds) {
    static const char kFunction[] = "coapiGetIndividFswPsw";
    Tree tree;
    // The tree is a snapshot, so deleting from IndividCvt in the loop does not disturb the walk.
    // The later passes work in the same way.
    if (ReadTree(false, &tree) != 0) return Report(kCoapiErrFailed, kFunction, 8);
    for (const IupGroup& g : tree) {
        for (const IupFsw& f : g.fsws) {
            // When no CBD was collected, any_of over the empty list is false and every FSW is
            // deleted.
            const bool had = std::any_of(cbds.begin(), cbds.end(),
                                         [&](const std::vector<CbdFsw>& c) { return FindCbdFsw(c, f.fsw); });
            if (!had && DeleteFswFromIndividCvt(g.ref, f.fsw) != 0)
                return Report(kCoapiErrFailed, kFunction, 10);
        }
    }
    return 0;
}

// Pass b: an FSW takes the class character of each CBD that has it.
int TakeCbdClasses(const std::vector<std::vector<CbdFsw>>& cbds) {
    static const char kFunction[] = "coapiGetIndividFswPsw";
    Tree tree;
    if (ReadTree(false, &tree) != 0) return Report(kCoapiErrFailed, kFunction, 11);
    for (const IupGroup& g : tree) {
        for (const IupFsw& f : g.fsws) {
            for (const std::vector<CbdFsw>& c : cbds) {
                const CbdFsw* cf = FindCbdFsw(c, f.fsw);
                // A CBD that gives no class leaves the FSW as it is. When several CBDs give one,
                // they are applied in the order in which the ECUs were collected.
                if (cf && cf->cls != 0 && InsertFswIxToIndividCvt(g.ref, f.fsw, cf->cls) != 0)
                    return Report(kCoapiErrFailed, kFunction, 12);
            }
        }
    }
    return 0;
}

// Pass c: an FSW that takes every PSW gets each PSW a CBD offers for it.
int AddOfferedPsws(const std::vector<std::vector<CbdFsw>>& cbds) {
    static const char kFunction[] = "coapiGetIndividFswPsw";
    Tree tree;
    if (ReadTree(false, &tree) != 0) return Report(kCoapiErrFailed, kFunction, 13);
    for (const IupGroup& g : tree) {
        for (const IupFsw& f : g.fsws) {
            if (!(f.flags & kIndivTakeAllPsw)) continue;
            // Grows with each PSW stored, so a PSW offered by two CBDs is added once. With {1}
            // present and the offers {1,2} and {2,3}, 2 and 3 are added.
            std::vector<uint16_t> have;
            for (const IupPsw& p : f.psws)
                have.push_back(p.psw);
            for (const std::vector<CbdFsw>& c : cbds) {
                const CbdFsw* cf = FindCbdFsw(c, f.fsw);
                for (uint16_t psw : cf ? cf->psws : std::vector<uint16_t>{}) {
                    if (std::find(have.begin(), have.end(), psw) != have.end()) continue;
                    // A new PSW starts without marks, and the flags of the FSW are kept, among
                    // them the one that made it take the offered PSWs.
                    if (Store(g, f, kIndNotGiven, psw, 0) != 0) return Report(kCoapiErrFailed, kFunction, 14);
                    have.push_back(psw);
                }
            }
        }
    }
    return 0;
}

// Pass d: a PSW goes when a CBD that has its FSW does not offer it.
int DropPswsNotOffered(const std::vector<std::vector<CbdFsw>>& cbds) {
    static const char kFunction[] = "coapiGetIndividFswPsw";
    Tree tree;
    if (ReadTree(false, &tree) != 0) return Report(kCoapiErrFailed, kFunction, 15);
    for (const IupGroup& g : tree) {
        for (const IupFsw& f : g.fsws) {
            for (const IupPsw& p : f.psws) {
                // A CBD without the FSW has no say; those that have it must all offer the PSW. If
                // one offers {1,2} and another {2,3}, 2 is left. This pass follows the adding
                // because pass c takes a PSW as soon as a single CBD offers it.
                const bool refused = std::any_of(cbds.begin(), cbds.end(), [&](const std::vector<CbdFsw>& c) {
                    const CbdFsw* cf = FindCbdFsw(c, f.fsw);
                    return cf && !Offers(*cf, p.psw);
                });
                if (refused && DeletePswFromIndividCvt(g.ref, f.fsw, p.psw) != 0)
                    return Report(kCoapiErrFailed, kFunction, 16);
            }
        }
    }
    return 0;
}

// Reconciles IndividCvt with the CBDs collected (passes a to d).
int Reconcile() {
    std::vector<std::vector<CbdFsw>> cbds;
    if (ReadCollectedCbds(&cbds) != 0) return Report(kCoapiErrFailed, "coapiGetIndividFswPsw", 9);
    // The order matters: foreign FSWs go first, and PSWs are added before those not offered
    // everywhere are removed. Each pass reads the tree anew, so it sees the changes of the one
    // before. The first failure ends the work, and the changes made until then stay.
    for (int (*pass)(const std::vector<std::vector<CbdFsw>>&) :
         {DropFswsOfNoCbd, TakeCbdClasses, AddOfferedPsws, DropPswsNotOffered}) {
        if (int rc = pass(cbds)) return rc;
    }
    return 0;
}

// Marks the computed PSW of every individual FSW (mode 1 of the CVT step).
int MarkComputed() {
    // Needs the FSW/PSW list that cvtGetFswPswFromAsw has derived just before; GetParaSwFromArray
    // looks the value of each FSW up there.
    static const char kFunction[] = "coapiGetIndividFswPswFromCvt";
    Tree tree;
    if (ReadTree(false, &tree) != 0) return Report(kCoapiErrFailed, kFunction, 4);
    for (const IupGroup& g : tree) {
        for (const IupFsw& f : g.fsws) {
            uint16_t derived = 0;
            // An identifier beyond the FSW/PSW list has no derived value.
            if (f.fsw >= kSwFswCount) continue;
            if (GetParaSwFromArray(f.fsw, &derived) != 0) return Report(kCoapiErrFailed, kFunction, 5);
            for (const IupPsw& p : f.psws) {
                // A derived value that is not among the PSWs of the FSW marks nothing and is not
                // reported.
                if (p.psw == derived && Store(g, f, kIndNotGiven, p.psw, kIndivComputed) != 0)
                    return Report(kCoapiErrFailed, kFunction, 6);
            }
        }
    }
    return 0;
}

// --- Reading the ECUs --------------------------------------------------------------------

// The FSW/PSW pairs of the list derived from an ECU.
int DerivedPairs(std::vector<std::pair<int, int>>* pairs) {
    pairs->clear();
    for (int first = 1;; first = 0) {
        int fsw = 0, psw = 0;
        if (int rc = coapiGetFswPswBinary(first, &fsw, &psw)) return rc;
        // The pair 0/0 is the end of the list. A pair in which just one side is 0 is taken as
        // data.
        if (fsw == 0 && psw == 0) return 0;
        pairs->push_back({fsw, psw});
    }
}

// Marks the PSWs that the ECU of the CBD holds as actual (step 3d of the read).
int MarkActual(const std::string& cbd) {
    // Works on the FSW/PSW list derived last, so it must run directly after
    // CDHGetFswPswFromNettoData for the same ECU. After another ECU's read it would mark that
    // ECU's values.
    static const char kFunction[] = "coapiGetIndividFswPswFromSg";
    std::vector<std::pair<int, int>> pairs;
    std::vector<CbdFsw> cbd_fsws;
    Tree tree;
    if (DerivedPairs(&pairs) != 0) return Report(kCoapiErrFailed, kFunction, 6, cbd);
    if (ReadCbd(cbd, &cbd_fsws) != 0) return Report(kCoapiErrFailed, kFunction, 7, cbd);
    if (ReadTree(false, &tree) != 0) return Report(kCoapiErrFailed, kFunction, 8, cbd);
    // An FSW without class character takes the CBD's.
    for (const IupGroup& g : tree) {
        for (const IupFsw& f : g.fsws) {
            const CbdFsw* cf = FindCbdFsw(cbd_fsws, f.fsw);
            // Just fills a missing class. A class that is already set stays, unlike in
            // TakeCbdClasses, where the CBD's class is taken whatever was there.
            if (cf && cf->cls != 0 && f.cls == 0 && InsertFswIxToIndividCvt(g.ref, f.fsw, cf->cls) != 0)
                return Report(kCoapiErrFailed, kFunction, 9, cbd);
        }
    }
    // Read again because the loop above may have set classes. Store passes the class of the FSW
    // along, and the old tree would still give it as 0.
    if (ReadTree(false, &tree) != 0) return Report(kCoapiErrFailed, kFunction, 10, cbd);
    for (const auto& [fsw, psw] : pairs) {
        // The list derived from the ECU can hold FSWs that are not individual ones of this CBD;
        // they are left out.
        if (!FindCbdFsw(cbd_fsws, uint16_t(fsw))) continue;
        for (const IupGroup& g : tree) {
            for (const IupFsw& f : g.fsws) {
                if (f.fsw != fsw) continue;
                for (const IupPsw& p : f.psws) {
                    // Adds the mark to those already there, so a PSW can be computed and actual at
                    // once. Marks also add up over the ECUs: if two of them hold different values
                    // for one FSW, both PSWs are marked actual.
                    if (p.psw == psw && Store(g, f, kIndNotGiven, p.psw, p.flags | kIndivActual) != 0)
                        return Report(kCoapiErrFailed, kFunction, 11, cbd);
                }
            }
        }
    }
    return 0;
}

// Changes the flags of every FSW of the class: fsw_keep and psw_keep are the
// flags kept. 0 or the report.
int KeepFlags(const char* function, const char* cls, uint16_t fsw_keep, uint16_t psw_keep) {
    char digit = 0;
    if (int rc = CheckClass(function, cls, &digit)) return rc;
    Tree tree;
    if (ReadTree(false, &tree) != 0) return Report(kCoapiErrFailed, function, 3);
    for (const IupGroup& g : tree) {
        for (const IupFsw& f : g.fsws) {
            if (!Passes(f, digit)) continue;
            // The masks are ANDed with the old flags. With a PSW mask of computed and actual, a
            // PSW marked computed and chosen is left with computed. The FSW and its PSWs are
            // stored by separate calls, so a failure can leave part of the list changed.
            if (Store(g, f, f.flags & fsw_keep, kIndNotGiven, 0) != 0)
                return Report(kCoapiErrFailed, function, 2);
            for (const IupPsw& p : f.psws)
                if (Store(g, f, kIndNotGiven, p.psw, p.flags & psw_keep) != 0)
                    return Report(kCoapiErrFailed, function, 2);
        }
    }
    return 0;
}

// --- Listing -----------------------------------------------------------------------------

// "REF: %d, I%c" and the like: the group (and FSW) a walk failed in.
std::string WalkText(const IupGroup& g, const IupFsw* f) {
    // The longest text, "REF: 65535, I9, FSW: 65535, I9", has 30 characters and fits. The class of
    // the group decides between the forms with and without classes.
    char text[64];
    const int ref = g.ref;
    if (!f)
        g.cls ? std::snprintf(text, sizeof text, "REF: %d, I%c", ref, g.cls)
              : std::snprintf(text, sizeof text, "REF: %d", ref);
    else
        g.cls
            ? std::snprintf(text, sizeof text, "REF: %d, I%c, FSW: %d, I%c", ref, g.cls, int(f->fsw), f->cls)
            : std::snprintf(text, sizeof text, "REF: %d, FSW: %d", ref, int(f->fsw));
    return text;
}

// The keyword of an identifier of the kind, or "" when it has none.
std::string Keyword(uint16_t id, int kind) {
    std::string keyword;
    // Clears the text on a failure, so callers test for "" alone and do not need the code.
    if (GetKeyWord(id, &keyword, kind) != 0) keyword.clear();
    return keyword;
}

// The outputs of the list getter.
struct ListOut {
    // None of these is null: coapiGetIndividFswPswList puts a local in place of each output the
    // caller does not want.
    std::string* name;
    std::string* psw;
    std::string* cls;
    int* flags;
    int* position;
};

// Starts a walk: the tree of IndividTrace and the entries that pass the filter.
int StartListWalk(int type, const std::string& filter, uint16_t fsw, char digit, ListOut out) {
    static const char kFunction[] = "coapiGetIndividFswPswList";
    ListWalk& w = State().walk;
    w = ListWalk{};
    w.type = type;
    TreeFailure fail;
    // On a failure no entries have been listed yet, so following calls find an empty walk and give
    // empty outputs. The level of the failure picks the code and the step.
    if (ReadTree(true, &w.tree, &fail) != 0) {
        if (fail.level == 0) return Report(kCoapiErrFailed, kFunction, filter == "I?" ? 3 : 4);
        return fail.level == 1 ? Report(kCoapiErrFswKeyword, kFunction, 6, WalkText(fail.group, nullptr))
                               : Report(kCoapiErrPswKeyword, kFunction, 8, WalkText(fail.group, &fail.fsw));
    }
    // This filter asks for the highest class in use, not for entries. Classes are digit
    // characters, so comparing them as char orders them, and 0 for no class lies below '0'. Groups
    // and FSWs both count.
    if (filter == "I?") {
        char highest = 0;
        for (const IupGroup& g : w.tree) {
            highest = std::max(highest, g.cls);
            for (const IupFsw& f : g.fsws)
                highest = std::max(highest, f.cls);
        }
        if (highest) *out.cls = std::string("I") + highest;
        // No items were listed, so the NextListEntry that follows returns 0 at once and leaves the
        // class just set in place.
        w.tree.clear();
        return 0;
    }
    for (size_t gi = 0; gi < w.tree.size(); ++gi) {
        for (size_t fi = 0; fi < w.tree[gi].fsws.size(); ++fi) {
            const IupFsw& f = w.tree[gi].fsws[fi];
            if (!Passes(f, digit) || (fsw != kNoRef && f.fsw != fsw)) continue;
            // Type 0 gives one entry for a group, the others one for each PSW. A group of two FSWs
            // with 2 and 3 PSWs gives 1 entry for type 0 and 5 for type 1. An FSW without PSWs
            // still gets one, so that NextListEntry can report it.
            const size_t count = type == 0 ? 1 : std::max<size_t>(f.psws.size(), 1);
            for (size_t pi = 0; pi < count; ++pi)
                w.items.push_back({gi, fi, pi});
            // The group is represented by its first FSW that passes the filter.
            if (type == 0) break;
        }
    }
    return 0;
}

// Hands out the next entry of the walk. 0 or the report.
int NextListEntry(ListOut out) {
    static const char kFunction[] = "coapiGetIndividFswPswList";
    ListWalk& w = State().walk;
    // The end is no error: the result is 0 and the outputs stay empty as the getter cleared them.
    // Callers recognise the end by the empty name.
    if (w.next >= w.items.size()) return 0;
    // The place moves on before the entry is looked at, so after a failed entry the next call
    // continues with the one behind it.
    const ListItem item = w.items[w.next++];
    const IupGroup* g = &w.tree[item.group];
    const IupFsw* f = &g->fsws[item.fsw];
    if (f->psws.empty()) return Report(kCoapiErrPswKeyword, kFunction, 9, WalkText(*g, f));
    const IupPsw& p = f->psws[item.psw];
    if (w.type == 1) {
        *out.name = Keyword(f->fsw, DEF_FSW);
        if (out.name->empty())
            return Report(kCoapiErrFswKeyword, kFunction, 10, "FSW: " + std::to_string(f->fsw));
    } else if (w.type == 0 && g->ref != kNoRef) {
        *out.name = Keyword(g->ref, DEF_FSW);
        if (out.name->empty())
            return Report(kCoapiErrFswKeyword, kFunction, 11, "REF: " + std::to_string(g->ref));
    } else {
        // A type 0 entry is named by the reference of its group, so a group without a reference
        // has no name to give and ends here.
        return Report(kCoapiErrBadArgument, kFunction, 12, Hex4(w.type));
    }
    // Without a PSW the entry has a name and perhaps a class, but an empty PSW, flags 0 and
    // position 0.
    if (p.psw != kIndNotGiven) {
        *out.psw = Keyword(p.psw, DEF_PSW);
        if (out.psw->empty()) {
            // The name was already filled in. It is cleared so that a failed entry does not look
            // half valid.
            out.name->clear();
            return Report(kCoapiErrPswKeyword, kFunction, 13, "PSW: " + std::to_string(p.psw));
        }
        *out.flags = p.flags;
        *out.position = p.position;
    }
    if (f->cls) *out.cls = std::string("I") + f->cls;
    return 0;
}

// --- Tracing -----------------------------------------------------------------------------

// Writes the tree as trace lines in CR LF. 0 or the report (argument path).
int WriteTraceLines(FILE* file, const Tree& tree, const std::string& path) {
    static const char kFunction[] = "coapiTraceIndividFswPsw";
    // The file is opened in binary mode, so the CR is written here; this keeps the line ends the
    // same on every platform.
    auto put = [file](const char* text) {
        for (const char* c = text; *c; ++c) {
            if (*c == '\n') std::fputc('\r', file);
            std::fputc(*c, file);
        }
    };
    char line[160];
    for (const IupGroup& g : tree) {
        // A group without a reference gets no line of its own; its FSW lines follow directly.
        if (g.ref != kNoRef) {
            const std::string ref = Keyword(g.ref, DEF_FSW);
            // Lines written before a missing keyword stay in the file, so a failed trace ends with
            // the last entry that could be named.
            if (ref.empty()) return Report(kCoapiErrFswKeyword, kFunction, 5, path);
            g.cls ? std::snprintf(line, sizeof line, "%s, I%c\n", ref.c_str(), g.cls)
                  : std::snprintf(line, sizeof line, "%s\n", ref.c_str());
            put(line);
        }
        for (const IupFsw& f : g.fsws) {
            const std::string fsw = Keyword(f.fsw, DEF_FSW);
            if (fsw.empty()) return Report(kCoapiErrFswKeyword, kFunction, 6, path);
            // An FSW of class 3 with flags 1 at position 2 gives a tab and "NAME, I3, 0x0001, 2".
            // Without a class the second field is left out, so the number of fields varies.
            f.cls ? std::snprintf(line, sizeof line, "\t%s, I%c, 0x%04X, %d\n", fsw.c_str(), f.cls,
                                  unsigned(f.flags), f.position)
                  : std::snprintf(line, sizeof line, "\t%s, 0x%04X, %d\n", fsw.c_str(), unsigned(f.flags),
                                  f.position);
            put(line);
            for (const IupPsw& p : f.psws) {
                const std::string psw = Keyword(p.psw, DEF_PSW);
                if (psw.empty()) return Report(kCoapiErrPswKeyword, kFunction, 7, path);
                std::snprintf(line, sizeof line, "\t\t%s, 0x%04X, %d\n", psw.c_str(), unsigned(p.flags),
                              p.position);
                put(line);
            }
        }
    }
    return 0;
}

// --- Changing ------------------------------------------------------------------------------

// The FSWs a change is made for: the one FSW (mode 1) or those of the groups
// of the reference (mode 0). 0 or the report.
int ChangeTargets(const std::string& name, int mode, std::vector<uint16_t>* fsws) {
    static const char kFunction[] = "coapiChangeIndividPsw";
    uint16_t id = 0;
    // In mode 1 the name is the FSW to change itself, so an unknown one is a bad argument (1003);
    // in mode 0 it is a reference, and the failure is reported as 1000.
    if (GetKeyId(name.c_str(), &id, DEF_FSW) != 0)
        return mode == 1 ? Report(kCoapiErrBadArgument, kFunction, 9, name)
                         : Report(kCoapiErrFailed, kFunction, 3, name);
    if (mode == 1) {
        fsws->push_back(id);
        return 0;
    }
    Tree tree;
    if (ReadTree(false, &tree) != 0) return Report(kCoapiErrFailed, kFunction, 4);
    // Takes the FSWs of every group with this reference, whatever their class. The class filter is
    // applied later by coapiChangeIndividPsw.
    for (const IupGroup& g : tree)
        if (g.ref == id)
            for (const IupFsw& f : g.fsws)
                fsws->push_back(f.fsw);
    return 0;
}

// Chooses the PSW in one FSW node: the given one until one was chosen, then
// the one at the remembered position; the FSW's other PSWs lose their
// chosen mark. 0 or the report.
int ChooseIn(const IupGroup& g, const IupFsw& f, uint16_t psw, int* position) {
    static const char kFunction[] = "coapiChangeIndividPsw";
    // Once a PSW was chosen, its position and not its identifier links the other FSWs. With x, y
    // in one FSW and u, v in the next, at positions 1 and 2, choosing y remembers 2 and so picks
    // v.
    const auto chosen = std::find_if(f.psws.begin(), f.psws.end(), [&](const IupPsw& p) {
        return *position == 0 ? p.psw == psw : p.position == *position;
    });
    // An FSW without a match is left untouched, and the position stays as it was. The caller
    // recognises by position 0 that no FSW matched.
    if (chosen == f.psws.end()) return 0;
    *position = chosen->position;
    for (const IupPsw& p : f.psws) {
        // The chosen PSW gains the mark and the others lose it, so one is chosen at most; the
        // computed and actual marks stay. Unchanged flags are not stored again.
        const uint16_t flags = &p == &*chosen ? p.flags | kIndivChosen : p.flags & ~kIndivChosen;
        if (flags != p.flags && Store(g, f, kIndNotGiven, p.psw, flags) != 0)
            return Report(kCoapiErrFailed, kFunction, 14);
    }
    // Set even when the PSW was already chosen. CodedPsw looks at the chosen mark just when this
    // flag is there.
    if (Store(g, f, f.flags | kIndivChanged, kIndNotGiven, 0) != 0)
        return Report(kCoapiErrFailed, kFunction, 14);
    return 0;
}

// The PSW an individual FSW is coded with: the first chosen one when the FSW
// is changed, else the first actual one; 0 when none.
uint16_t CodedPsw(const IupFsw& f) {
    // With 5 actual and 7 chosen, a changed FSW gives 7 and an unchanged one gives 5. The caller
    // reads 0 as "leave the derived value".
    const uint16_t mark = (f.flags & kIndivChanged) ? kIndivChosen : kIndivActual;
    for (const IupPsw& p : f.psws)
        if (p.flags & mark) return p.psw;
    return 0;
}

// One FSW of the walk over the old individual settings.
struct OldSetting {
    std::string fsw, psw;  // the FSW, the actual-only PSW remembered
    int actual = 0;        // actual-only PSWs counted
    bool settled = false;  // the computed value is held
};

// Notes a remark about the FSW in the error log and clears it from the list.
void Remark(int step, const std::string& fsw, int reset_code) {
    // The report goes through the normal error path first, so that it is noted, and the reset then
    // keeps it from standing as a failure of the coding.
    Report(kCoapiErrFailed, "coapiCodeSgByZcsWithOldIndividSettings", step, fsw);
    CEMResetErrorList(reset_code);
}

// Takes one PSW of the walk into the FSW's setting.
void TakeOldPsw(OldSetting* s, const std::string& psw, int flags) {
    // Sorts a PSW by its two marks: actual alone is an old value that differs from the computed
    // one; both together mean that the ECU already holds the computed value. A PSW that is not
    // actual counts for nothing.
    const bool actual = flags & kIndivActual, computed = flags & kIndivComputed;
    if (actual && !computed) {
        // A second old value, or one beside a held computed value, makes the FSW ambiguous. The
        // count then reaches 2 or settled is set, and ApplyOldSetting leaves the derived value
        // alone.
        if (s->actual > 0 || s->settled) Remark(14, s->fsw, 18);
        ++s->actual;
        s->psw = psw;
    } else if (actual && computed) {
        s->settled = true;
        if (s->actual > 0) Remark(13, s->fsw, 17);
    }
}

// Sets the FSW to its one old value when it has exactly one and not the
// computed one. 0 or the report.
int ApplyOldSetting(const OldSetting& s) {
    // The empty name covers the first call of the walk, before any FSW was read. With PSW 5 actual
    // and PSW 6 computed, actual is 1 and 5 is set; if one PSW has both marks, nothing is set.
    if (s.fsw.empty() || s.actual != 1 || s.settled) return 0;
    if (coapiSetFswPswAscii(0, s.fsw.c_str(), s.psw.c_str()) != 0) {
        Report(kCoapiErrFailed, "coapiCodeSgByZcsWithOldIndividSettings", 13, "SetFswPsw");
        // Ends the individual lists here because the caller returns this code as it is, without
        // its own fail step.
        coapiIndividEnd();
        return kCoapiErrFailed;
    }
    return 0;
}

// Walks the individual entries and sets the old values into the FSW/PSW list.
int KeepOldSettings() {
    // Gathers the PSWs of one FSW and applies them when the name changes or the walk ends. This
    // needs the entries of an FSW to follow one another, as the type 1 walk gives them.
    OldSetting s;
    for (int first = 1;; first = 0) {
        std::string fsw, psw, cls;
        int flags = 0, position = 0;
        if (coapiGetIndividFswPswList(first, 1, "", &fsw, &psw, &cls, &flags, &position) != 0) {
            Report(kCoapiErrFailed, "coapiCodeSgByZcsWithOldIndividSettings", 12, "GetIndFswPswList");
            coapiIndividEnd();
            return kCoapiErrFailed;
        }
        if (fsw.empty() || psw.empty() || fsw != s.fsw) {
            if (int rc = ApplyOldSetting(s)) return rc;
            s = OldSetting{};
            s.fsw = fsw;
        }
        // Tested after the last FSW has been applied above; tested earlier, its old value would be
        // lost.
        if (fsw.empty() || psw.empty()) return 0;
        TakeOldPsw(&s, psw, flags);
    }
}

}  // namespace

// --- Collecting and listing ----------------------------------------------------------------

int coapiIndividInit() {
    static const char kFunction[] = "coapiIndividInit";
    IupState& st = State();
    // The lists are reset once in the process. coapiIndividEnd does not clear the flag, so a later
    // init goes straight to the Init calls.
    if (!st.started) {
        ResetIndividLists();
        st.started = true;
    }
    if (InitIndividCvt() != 0) return Report(kCoapiErrFailed, kFunction, 1);
    if (InitIndividCbd() != 0) return Report(kCoapiErrFailed, kFunction, 2);
    if (InitIndividTrace() != 0) return Report(kCoapiErrFailed, kFunction, 3);
    // Call coapiSetIndividSgFilter after this function, or its names are lost.
    st.filter.clear();
    return 0;
}

int coapiIndividEnd() {
    static const char kFunction[] = "coapiIndividEnd";
    IupState& st = State();
    // The module's own state is emptied before the lists are freed, so it is clean even when a
    // Free call fails. The progress callback is kept.
    st.sg.clear();
    st.cbd.clear();
    st.error_sg.clear();
    st.error_cursor = 0;
    st.filter.clear();
    st.walk = ListWalk{};
    if (FreeIndividCvt() != 0) return Report(kCoapiErrFailed, kFunction, 1);
    if (FreeIndividCbd() != 0) return Report(kCoapiErrFailed, kFunction, 2);
    if (FreeIndividTrace() != 0) return Report(kCoapiErrFailed, kFunction, 3);
    return 0;
}

int coapiGetIndividFswPsw(const char* br, int mode) {
    static const char kFunction[] = "coapiGetIndividFswPsw";
    IupState& st = State();
    // Cleared before the first check, so after a failed collecting no ECUs of an earlier one are
    // left to be read or coded.
    st.sg.clear();
    st.cbd.clear();
    std::string coding_br;
    if (checkBaureihe(br, &coding_br) != 0) return Report(kCoapiErrFailed, kFunction, 1, Text(br));
    int found = 0;
    if (coapiGetIndividFswPswFromCvt(br, mode, &found) != 0) return Report(kCoapiErrFailed, kFunction, 2);
    // A vehicle without individual FSWs gets its own code and no entry in the error list, so
    // callers can tell it from a failure.
    if (!found) return kCoapiErrNoIndivid;
    int count = 0;
    if (coapiReadSget(coding_br.c_str(), &count) != 0) return Report(kCoapiErrFailed, kFunction, 3);
    for (int i = 0; i < count; ++i) {
        std::string sg;
        // The count came from coapiReadSget, so an empty name before it is reached means that the
        // list does not fit its count.
        if (coapiGetSgetSg(i == 0, &sg) != 0 || sg.empty()) return Report(kCoapiErrBadArgument, kFunction, 4);
        if (int rc = CollectEcu(sg)) return rc;
    }
    // Has to wait until every ECU is collected: pass a deletes what no CBD has, and with some CBDs
    // still unread it would delete too much.
    if (int rc = Reconcile()) return rc;
    // Reading the CBDs has put CBD entries into IndividTrace. This last copy brings the reconciled
    // IndividCvt back in front of the list getter.
    return CopyAndTrace(kFunction, 50);
}

int coapiGetIndividFswPswFromCvt(const char* br, int mode, int* found) {
    static const char kFunction[] = "coapiGetIndividFswPswFromCvt";
    int scratch = 0;
    int& out = found ? *found : scratch;
    out = 0;
    std::string coding_br;
    if (checkBaureihe(br, &coding_br) != 0) return Report(kCoapiErrFailed, kFunction, 1, Text(br));
    if (cvtGetIndividFswPsw(mode, &out) != 0) return Report(kCoapiErrCvt, kFunction, 2);
    // Fills the FSW/PSW list from the coding switches. MarkComputed below reads the derived values
    // from it, so the two cannot change places.
    if (cvtGetFswPswFromAsw(0) != 0) return Report(kCoapiErrFailed, kFunction, 3);
    if (mode == 1) {
        if (int rc = MarkComputed()) return rc;
    }
    return CopyAndTrace(kFunction, 12);
}

int coapiGetIndividFswPswFromCbd(const char* cbd_file, int* found) {
    static const char kFunction[] = "coapiGetIndividFswPswFromCbd";
    int scratch = 0;
    int& out = found ? *found : scratch;
    out = 0;
    const std::string name = Text(cbd_file);
    if (name.empty()) return Report(kCoapiErrBadArgument, kFunction, 1);
    CDHSetCbdName(name.c_str());
    CDHResetNettoData();
    InitIndividCbd();
    // Removes entries of an earlier read of the same CBD, so that collecting twice does not list
    // them twice.
    DeleteCbdFromIndividCbd(name.c_str());
    if (GetNettoFromCbd(name.c_str(), "DUMMY.000", CBD_MODE_INDIVID) != 0)
        return Report(kCoapiErrCbd, kFunction, 2, name);
    uint16_t fsw = 0, value = 0;
    char cls = 0;
    int count = 0;
    // Asks for the first entry alone, as it is enough to know whether the CBD has an individual
    // FSW. If not, the result is 0 with found 0, and IndividTrace is not touched.
    if (GetFswFromIndividCbd(name.c_str(), &fsw, &cls, &value, &count, 1) != 0)
        return Report(kCoapiErrFailed, kFunction, 3, name);
    if (count == 0) return 0;
    out = 1;
    if (CopyToIndividTrace("CBD", name.c_str()) != 0) return Report(kCoapiErrFailed, kFunction, 4, name);
    if (coapiTestTrace(COAPI_TRACE_INDIVID)) return coapiTraceIndividFswPsw("", 1);
    return 0;
}

int coapiGetIndividFswPswFromSg(int continue_on_error) {
    static const char kFunction[] = "coapiGetIndividFswPswFromSg";
    IupState& st = State();
    st.error_sg.clear();
    st.error_cursor = 0;
    // Copies, because the progress callback runs inside the loop and could collect again or end
    // the lists.
    const std::vector<std::string> sgs = st.sg, cbds = st.cbd;
    const int total = int(sgs.size());
    Progress(0, total);
    std::string coding_br;
    if (checkBaureihe("", &coding_br) != 0) return Report(kCoapiErrFailed, kFunction, 1);
    // Both resets are needed: MarkActual just adds marks, so the actual values of an earlier read
    // would otherwise remain beside the new ones.
    if (coapiResetIndividFswPswChanges("") != 0) return Report(kCoapiErrFailed, kFunction, 2);
    if (coapiResetIndividFswPswActual("") != 0) return Report(kCoapiErrFailed, kFunction, 3);
    for (int i = 0; i < total; ++i) {
        if (coapiReadNettoDataFromSg(cbds[i].c_str(), coding_br.c_str()) != 0) {
            st.error_sg.push_back(sgs[i]);
            if (!continue_on_error) return Report(kCoapiErrFailed, kFunction, 4, sgs[i]);
            // The ECU is skipped without a progress call, and the function can still return 0. A
            // caller that continues on errors has to ask coapiGetIndividErrorSg which ECUs are
            // missing.
            continue;
        }
        Progress(i + 1, total);
        // The values come from the net data this read has just filled, never
        // from a net-data trace file an earlier read may have left behind.
        CDHSetCbdName(cbds[i].c_str());
        int err = 0;
        // The outcome comes back through err, which starts at 0 so that an untouched value counts
        // as success.
        CDHGetFswPswFromNettoData("", &err);
        if (err != 0) return Report(kCoapiErrFailed, kFunction, 5, cbds[i]);
        if (int rc = MarkActual(cbds[i])) return rc;
    }
    if (total == 0) return 0;
    return CopyAndTrace(kFunction, 12);
}

int coapiResetIndividFswPswChanges(const char* cls) {
    // The FSW mask 0 clears the flags of the FSW completely, not just the changed flag. Of the PSW
    // marks, chosen goes.
    return KeepFlags("coapiResetIndividFswPswChanges", cls, 0, kIndivComputed | kIndivActual);
}

int coapiResetIndividFswPswActual(const char* cls) {
    // Keeps the flags of the FSW whole, so a pending change survives and just the actual marks go.
    return KeepFlags("coapiResetIndividFswPswActual", cls, 0xFFFF, kIndivComputed | kIndivChosen);
}

int coapiGetIndividFswPswList(int first, int type, const char* filter, std::string* name, std::string* psw,
                              std::string* cls, int* flags, int* position) {
    static const char kFunction[] = "coapiGetIndividFswPswList";
    // Locals for the outputs the caller passes as null, so the code behind can write through each
    // pointer.
    std::string s_name, s_psw, s_cls;
    int s_flags = 0, s_position = 0;
    const ListOut out{name ? name : &s_name, psw ? psw : &s_psw, cls ? cls : &s_cls, flags ? flags : &s_flags,
                      position ? position : &s_position};
    out.name->clear();
    out.psw->clear();
    out.cls->clear();
    *out.flags = *out.position = 0;
    // A following call uses neither type nor filter; the values given at the start of the walk
    // hold until the next call with first set.
    if (!first) return NextListEntry(out);
    // Reset before the arguments are checked, so a refused start does not leave the old walk to be
    // continued.
    State().walk = ListWalk{};
    const std::string text = Text(filter);
    char digit = 0;
    uint16_t fsw = kNoRef;
    // Tries the filter as "I?", then as a class, and last as an FSW keyword. An empty text counts
    // as a class without a digit, so it lists everything, and the keyword lookup is not reached.
    if (text != "I?" && !ParseClass(text, &digit) && GetKeyId(text.c_str(), &fsw, DEF_FSW) != 0)
        return Report(kCoapiErrBadArgument, kFunction, 1, text);
    if (type < 0 || type > 2) return Report(kCoapiErrBadArgument, kFunction, 2, Hex4(type));
    if (int rc = StartListWalk(type, text, fsw, digit, out)) return rc;
    return NextListEntry(out);
}

int coapiTraceIndividFswPsw(const char* file, int new_file) {
    static const char kFunction[] = "coapiTraceIndividFswPsw";
    std::string name = Text(file), path;
    const bool given = !name.empty();
    // Without a file argument the name set for this trace is used, and INDIVID.TRC when none is
    // set. The step tells in the report whether the name came from the caller.
    if (!given) name = coapiState().trace[COAPI_TRACE_INDIVID].file;
    if (name.empty()) name = "INDIVID.TRC";
    if (coapiGetAbsPathInfo("WORKING_DIR", name.c_str(), &path) != 0)
        return Report(kCoapiErrFailed, kFunction, given ? 2 : 1, name);
    // Binary mode, since WriteTraceLines writes CR LF itself. With new_file 0 the lines are
    // appended to an existing trace.
    FILE* f = platform::PathFopen(path, new_file ? "wb" : "ab");
    if (!f) return Report(kCoapiErrCreate, kFunction, 3, path);
    Tree tree;
    TreeFailure fail;
    int rc = 0;
    if (ReadTree(true, &tree, &fail) != 0) {
        // The group walk fails only at its start: an empty trace.
        const int step = fail.level == 2 ? 8 : fail.level == 1 ? 9 : 4;
        rc = Report(kCoapiErrFswKeyword, kFunction, step, path);
    } else {
        rc = WriteTraceLines(f, tree, path);
    }
    // Reached on every path after the file was opened, since failures are kept in rc instead of
    // being returned at once.
    std::fclose(f);
    return rc;
}

void coapiSetIndividProgressCallback(CoapiIndividProgress callback) {
    // Null switches the reports off. The callback is called on the caller's thread from within the
    // read and code loops.
    State().progress = callback;
}

void coapiGetIndividErrorSg(int first, std::string* sg, int* count) {
    IupState& st = State();
    // The place moves before the entry is read, so a walk has to start with first 1. With the
    // errors A and B, the calls 1, 0, 0 give A, B and "". The count is the whole number and not
    // what is left.
    if (first == 1)
        st.error_cursor = 0;
    else
        ++st.error_cursor;
    if (count) *count = int(st.error_sg.size());
    if (sg) *sg = st.error_cursor < st.error_sg.size() ? st.error_sg[st.error_cursor] : "";
}

void coapiSetIndividSgFilter(int first, const char* sg) {
    IupState& st = State();
    if (first == 1) st.filter.clear();
    // An empty or null name adds nothing, so a call with first 1 and no name removes the filter.
    if (*Text(sg)) st.filter.push_back(sg);
}

// --- Changing and coding ---------------------------------------------------------------------

int coapiChangeIndividPsw(const char* cls, const char* name, const char* psw, int mode) {
    // Works in three steps: find the FSWs meant, look up the PSW, then let ChooseIn mark it in
    // each FSW of the class. The change is made in IndividCvt alone; coding is a separate call.
    static const char kFunction[] = "coapiChangeIndividPsw";
    char digit = 0;
    if (int rc = CheckClass(kFunction, cls, &digit)) return rc;
    if (mode != 0 && mode != 1) return Report(kCoapiErrBadArgument, kFunction, 2, Hex4(mode));
    std::vector<uint16_t> fsws;
    if (int rc = ChangeTargets(Text(name), mode, &fsws)) return rc;
    uint16_t psw_id = 0;
    if (GetKeyId(Text(psw), &psw_id, DEF_PSW) != 0)
        return Report(kCoapiErrBadArgument, kFunction, 10, Text(psw));
    // Shared by all FSWs of the request: the first FSW that offers the PSW fixes the position, and
    // the FSWs after it follow. One that came earlier without offering it stays unchanged.
    int position = 0;
    bool visited = false;
    for (uint16_t fsw : fsws) {
        // Read anew for each FSW, because ChooseIn has changed flags and works from the ones in
        // the tree.
        Tree tree;
        if (ReadTree(false, &tree) != 0) return Report(kCoapiErrFailed, kFunction, 5);
        for (const IupGroup& g : tree) {
            for (const IupFsw& f : g.fsws) {
                if (f.fsw != fsw || !Passes(f, digit)) continue;
                visited = true;
                if (int rc = ChooseIn(g, f, psw_id, &position)) return rc;
            }
        }
    }
    // A request that changes nothing is no success.
    if (!visited) return Report(kCoapiErrBadArgument, kFunction, 9, Text(name));
    // No visited FSW offers this PSW. ChooseIn returned before storing anything, so the list is as
    // it was.
    if (position == 0) return Report(kCoapiErrBadArgument, kFunction, 10, Text(psw));
    return 0;
}

int coapiIndividPswChanged(const char* cls, int* changed) {
    static const char kFunction[] = "coapiIndividPswChanged";
    int scratch = 0;
    int& out = changed ? *changed : scratch;
    // Set before the checks, so the caller gets 0 and not an old value when the call fails.
    out = 0;
    char digit = 0;
    if (int rc = CheckClass(kFunction, cls, &digit)) return rc;
    Tree tree;
    if (ReadTree(false, &tree) != 0) return Report(kCoapiErrFailed, kFunction, 2);
    for (const IupGroup& g : tree)
        for (const IupFsw& f : g.fsws)
            if (Passes(f, digit) && (f.flags & kIndivChanged)) out = 1;
    return 0;
}

int coapiIndividSgChanged(const char* cls, const char* sg, int* changed) {
    static const char kFunction[] = "coapiIndividSgChanged";
    int scratch = 0;
    int& out = changed ? *changed : scratch;
    out = 0;
    char digit = 0;
    if (int rc = CheckClass(kFunction, cls, &digit)) return rc;
    const std::string name = Text(sg);
    if (name.empty()) return Report(kCoapiErrBadArgument, kFunction, 2);
    const int at = IndividIndex(name);
    if (at < 0) return Report(kCoapiErrBadArgument, kFunction, 3, name);
    std::vector<CbdFsw> cbd_fsws;
    Tree tree;
    // Changes are kept by FSW and not by ECU, so the ECU's CBD decides which ones concern it. A
    // changed FSW that two CBDs have counts for both ECUs.
    if (ReadCbd(State().cbd[size_t(at)], &cbd_fsws) != 0) return Report(kCoapiErrFailed, kFunction, 4, name);
    if (ReadTree(false, &tree) != 0) return Report(kCoapiErrFailed, kFunction, 5, name);
    for (const IupGroup& g : tree)
        for (const IupFsw& f : g.fsws)
            if (Passes(f, digit) && (f.flags & kIndivChanged) && FindCbdFsw(cbd_fsws, f.fsw)) out = 1;
    return 0;
}

int coapiSetIndividFswPswChangesToActual(const char* cls) {
    static const char kFunction[] = "coapiSetIndividFswPswChangesToActual";
    char digit = 0;
    if (int rc = CheckClass(kFunction, cls, &digit)) return rc;
    Tree tree;
    if (ReadTree(false, &tree) != 0) return Report(kCoapiErrFailed, kFunction, 3);
    bool taken = false;
    for (const IupGroup& g : tree) {
        if (g.fsws.empty() || !(g.fsws.front().flags & kIndivChanged)) continue;
        taken = true;
        for (const IupFsw& f : g.fsws) {
            if (!Passes(f, digit)) continue;
            // Clears the flags of the FSW, so it no longer counts as changed and CodedPsw uses the
            // actual mark set below.
            if (Store(g, f, 0, kIndNotGiven, 0) != 0) return Report(kCoapiErrFailed, kFunction, 2);
            for (const IupPsw& p : f.psws) {
                // The chosen PSW becomes the actual one and the former actual one loses its mark.
                // Chosen and computed turns into actual and computed; actual alone turns into 0.
                const uint16_t flags =
                    (p.flags & kIndivComputed) | ((p.flags & kIndivChosen) ? kIndivActual : 0);
                if (Store(g, f, kIndNotGiven, p.psw, flags) != 0)
                    return Report(kCoapiErrFailed, kFunction, 2);
            }
        }
    }
    // The copy is skipped when no group was taken over, as IndividCvt has not changed then.
    return taken ? CopyAndTrace(kFunction, 6) : 0;
}

int coapiCodeSgByIndividFswPswList(const char* sg) {
    static const char kFunction[] = "coapiCodeSgByIndividFswPswList";
    const std::string name = Text(sg);
    if (name.empty()) return Report(kCoapiErrBadArgument, kFunction, 1);
    if (IndividIndex(name) < 0) return Report(kCoapiErrFailed, kFunction, 2, name);
    // Derives the full list from the coding switches first. The individual values are then laid
    // over it; in the other order the derivation would replace them.
    if (cvtGetFswPswFromAsw(0) != 0) return Report(kCoapiErrFailed, kFunction, 3, name);
    Tree tree;
    if (ReadTree(false, &tree) != 0) return Report(kCoapiErrFailed, kFunction, 5, name);
    for (const IupGroup& g : tree) {
        for (const IupFsw& f : g.fsws) {
            const uint16_t psw = CodedPsw(f);
            // An unchanged FSW is given its actual value, so coding one change does not set the
            // other individual FSWs back to their computed values. Without a marked PSW the
            // derived value stays.
            if (psw != 0 && PutFktParaSwToArray(f.fsw, psw) != 0)
                return Report(kCoapiErrFailed, kFunction, 4, name);
        }
    }
    if (coapiCodeSgByFswPswList(name.c_str()) != 0) return Report(kCoapiErrFailed, kFunction, 8, name);
    return 0;
}

int coapiCodeChangedIndividPsw() {
    static const char kFunction[] = "coapiCodeChangedIndividPsw";
    IupState& st = State();
    st.error_sg.clear();
    st.error_cursor = 0;
    // A copy, as in the read, because the progress callback could change the list during the loop.
    const std::vector<std::string> sgs = st.sg;
    const int total = int(sgs.size());
    Progress(0, total);
    for (int i = 0; i < total; ++i) {
        int changed = 0;
        if (coapiIndividSgChanged("", sgs[i].c_str(), &changed) != 0)
            return Report(kCoapiErrFailed, kFunction, 1, sgs[i]);
        // Called before the ECU is coded, so the last report can come while the last ECU still has
        // its coding ahead.
        Progress(i + 1, total);
        if (!changed || coapiCodeSgByIndividFswPswList(sgs[i].c_str()) == 0) continue;
        st.error_sg.push_back(sgs[i]);
        // Coding stops at the first failure. The list then names the failed ECU and the changed
        // ones behind it: if A, B and D are changed and B fails, it holds B and D.
        for (int j = i + 1; j < total; ++j) {
            if (coapiIndividSgChanged("", sgs[j].c_str(), &changed) != 0)
                return Report(kCoapiErrFailed, kFunction, 2, sgs[j]);
            if (changed) st.error_sg.push_back(sgs[j]);
        }
        return Report(kCoapiErrFailed, kFunction, 3, sgs[i]);
    }
    return 0;
}

int coapiCodeSgByZcsWithOldIndividSettings(int keep_old, const char* gm, const char* sa, const char* vn,
                                           const char* sg) {
    static const char kFunction[] = "coapiCodeSgByZcsWithOldIndividSettings";
    const std::string name = Text(sg);
    if (name.empty()) return Report(kCoapiErrFailed, kFunction, 1);
    std::string coding_br, again;
    if (checkBaureihe("", &coding_br) != 0) return Report(kCoapiErrFailed, kFunction, 2);
    // Checks that the coding series found is itself accepted as a series, since the collecting
    // below is called with it. The second result is not used.
    if (checkBaureihe(coding_br.c_str(), &again) != 0) return Report(kCoapiErrFailed, kFunction, 3);
    if (coapiGetAswFromZcs(gm, sa, vn) != 0) return Report(kCoapiErrZcs, kFunction, 4);
    // Each failure from here on ends the individual lists.
    auto fail = [](int code, int step, const char* text) {
        CEMSetError1(code, CEM_ERROR, kModule, kFunction, step, text);
        coapiIndividEnd();
        return code;
    };
    // Gathers what the ECUs hold now: mode 0 collects, mode 1 collects again and marks the
    // computed PSWs, and the read adds the actual marks. KeepOldSettings needs both marks to tell
    // an old setting from a computed value.
    if (keep_old == 1) {
        if (coapiGetIndividFswPsw(coding_br.c_str(), 0) != 0) return fail(kCoapiErrFailed, 6, "GetIndFswPsw");
        if (coapiGetIndividFswPsw(coding_br.c_str(), 1) != 0) return fail(kCoapiErrFailed, 7, "GetIndFswPsw");
        // 0 stops at the first ECU that cannot be read, so coding does not go on with part of the
        // old settings unknown.
        if (coapiGetIndividFswPswFromSg(0) != 0) return fail(kCoapiErrFailed, 8, "GetIndFswPswSg");
        // The coding switches are derived again after the collecting, since the values to code are
        // built from them next.
        if (coapiGetAswFromZcs(gm, sa, vn) != 0) return fail(kCoapiErrZcs, 9, "AswFromZcs");
    }
    if (coapiReadSget(coding_br.c_str(), nullptr) != 0) return fail(kCoapiErrFailed, 10, nullptr);
    if (coapiGetFswPswFromAsw(coding_br.c_str()) != 0) return fail(kCoapiErrFailed, 11, nullptr);
    // Writes the old values over the FSW/PSW list just derived, so it has to stand between that
    // step and the coding. It runs whatever keep_old is and uses the entries that IndividTrace
    // holds.
    if (int rc = KeepOldSettings()) return rc;
    if (coapiCodeSgByFswPswList(name.c_str()) != 0) return Report(kCoapiErrFailed, kFunction, 16, name);
    return 0;
}
