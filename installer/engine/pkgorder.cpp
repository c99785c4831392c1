// Package order and dependencies (see pkgorder.h).
#include "installer/engine/pkgorder.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/xml/sysdesc.h"
#include "installer/xml/xmldoc.h"

namespace {

// Orders and checks the linked list of packages. The priority sort puts the entries into an array
// of slots, sorts that and writes the next links back, while the dependency sort relinks the list
// in place, one move per pass. The check takes the packages in list order, looks for each
// requirement on the medium, then among the installed packages, and only when all are met walks
// the requirements for a cycle. Both sorts can change the head, so a caller must go on with the
// returned one. The visited marks stay set, so a second SortForDeps on the same list moves
// nothing.
struct Slot {
    int priority;
    InstPkg* pkg;
};

// The quicksort whose tie order the installer has always had: packages of
// equal priority come out in the order this exact procedure leaves them.
void QuickSort(std::vector<Slot>& s, int l, int r) {
    if (r <= l) return;
    // The last slot is the pivot. With A, B, C all at priority 4, i stops at 0 and j at 1 and they
    // swap to B, A, C; then i is 1 and j is 0, the loop ends, and the pivot swaps into index 1: B,
    // C, A.
    const int v = s[size_t(r)].priority;
    int i = l - 1;
    int j = r;
    while (true) {
        ++i;
        // Needs no bound, because the pivot at r stops it at the latest; the scan from the right
        // has no such stop, hence its test against l. Both comparisons are strict, so equal
        // priorities stop the scans and get swapped, which is what shapes the tie order.
        while (s[size_t(i)].priority < v)
            ++i;
        --j;
        while (s[size_t(j)].priority > v && j != l)
            --j;
        if (i >= j) break;
        std::swap(s[size_t(i)], s[size_t(j)]);
    }
    std::swap(s[size_t(i)], s[size_t(r)]);
    QuickSort(s, l, i - 1);
    QuickSort(s, i + 1, r);
}

// The cycle test's state for one tested package: the current path and the
// longest requirement chain (in packages) below every package already found
// free of cycles, so a shared sub-graph is walked once.
struct CycleWalk {
    InstPkg* list;
    // Points at the names inside the packages, so the list must stay alive and unchanged during
    // the walk.
    std::vector<const std::string*> path;
    std::unordered_map<const InstPkg*, int> height;
};

bool OnPath(const CycleWalk& w, const std::string& name) {
    for (const std::string* p : w.path)
        if (*p == name) return true;
    return false;
}

// 1 cycle (or the depth budget reached), else 0 with the height recorded.
int HasCycle(CycleWalk& w, int depth, InstPkg* pkg) {
    auto known = w.height.find(pkg);
    // The stored height counts the package itself, so its deepest requirement sits at depth +
    // height - 1. Height 3 met at depth 998 reaches 1000 and fails, just as a full walk would.
    if (known != w.height.end()) return depth + known->second - 1 >= kMaxDependencyDepth ? 1 : 0;
    if (depth >= kMaxDependencyDepth) return 1;
    w.path.resize(size_t(depth));
    w.path.push_back(&pkg->name);
    int height = 1;
    for (InstPkgDep* dep = pkg->deps; dep; dep = dep->next) {
        // Cuts off what the previous requirement's walk left behind; otherwise a package shared by
        // two siblings would look like one already on the path.
        w.path.resize(size_t(depth) + 1);
        // The path already holds pkg itself, so a package that requires itself is a cycle too.
        if (OnPath(w, dep->name)) {
            WLogFmtS("PkgList_PkgHasBoughCircleDependencies(): circle dependence \"%s\"", dep->name.c_str(),
                     kLogDebug);
            return 1;
        }
        InstPkg* next = PFindInstPkg(w.list, dep->name.c_str());
        // A requirement that is not in the list, such as one met by an installed package, has no
        // entry to walk on to and cannot close a cycle.
        if (!next) continue;
        if (HasCycle(w, depth + 1, next)) return 1;
        // The call above returned 0, so next has its height recorded and the lookup does not
        // insert a zero.
        height = std::max(height, 1 + w.height[next]);
    }
    w.height[pkg] = height;
    return 0;
}

// The format must take a string, a double and a string in that order; longer texts are cut to fit
// the buffer.
void SetUserMessage(const char* fmt, const char* s1, double d, const char* s2) {
    char text[600];
    std::snprintf(text, sizeof text, fmt, s1, d, s2);
    VSetUserMessage(text);
}

// Checks one package's requirements against the medium and the installed list.
int CheckRequirements(InstPkg* list, InstPkg* installed, InstPkg* pkg) {
    char line[600];
    for (InstPkgDep* dep = pkg->deps; dep; dep = dep->next) {
        if (dep->name.empty()) {
            WLogMessage("WCheckDependencies(): invalid package description", kLogAlert);
            VSetUserMessage("Invalid package description. Attribute \"Name\" is not defined");
            return 1;
        }
        InstPkg* medium = PFindInstPkg(list, dep->name.c_str());
        // A package on the medium whose version fails the relation does not end the check: the
        // installed one may still satisfy it.
        if (medium && WCheckRelation(medium->version, dep->relation.c_str(), dep->version)) {
            std::snprintf(line, sizeof line,
                          "WCheckDependencies(): pkg dep %s (%f) found, was provided with this installation.",
                          dep->name.c_str(), dep->version);
            WLogMessage(line, kLogInfo);
            continue;
        }
        InstPkg* have = PFindInstPkg(installed, dep->name.c_str());
        if (have && WCheckRelation(have->version, dep->relation.c_str(), dep->version)) {
            std::snprintf(line, sizeof line,
                          "WCheckDependencies(): pkg dep %s (%f) found already installed in the system",
                          dep->name.c_str(), dep->version);
            WLogMessage(line, kLogInfo);
            continue;
        }
        std::snprintf(line, sizeof line, "WCheckDependencies(): pkg dep %s (%f) not found", dep->name.c_str(),
                      dep->version);
        WLogMessage(line, kLogAlert);
        SetUserMessage("Package dependence \"%s\" (%f) for the package \"%s\" has not been found.",
                       dep->name.c_str(), dep->version, pkg->name.c_str());
        return 2;
    }
    return 0;
}

int CheckPackage(InstPkg* list, InstPkg* installed, InstPkg* pkg) {
    // Without the kOpInstall bit the package needs an installed base. This is tested first, so it
    // is reported even when requirements are missing as well.
    if (!(pkg->modes & kOpInstall) && !PFindInstPkg(installed, pkg->name.c_str())) {
        WLogFmtS("WCheckDependencies(): package \"%s\" is not installed,. Delta Update is impossible",
                 pkg->name.c_str(), kLogPanic);
        return 4;
    }
    if (!pkg->deps) {
        WLogFmtS("-WCheckDependencies(): package %s has no dependencies", pkg->name.c_str(), kLogInfo);
        return 0;
    }
    WLogFmtS("-WCheckDependencies(): package %s has dependencies", pkg->name.c_str(), kLogInfo);
    if (int rc = CheckRequirements(list, installed, pkg)) return rc;
    // The message names the package the walk started from, which need not be on the cycle: if X
    // requires A, and A and B require each other, X is named when it comes first.
    if (WHasCircularDeps(list, pkg)) {
        WLogFmtS("WCheckDependencies(): circle dependence in the package \"%s\"", pkg->name.c_str(),
                 kLogAlert);
        char text[400];
        std::snprintf(text, sizeof text, "Circle dependence in the package \"%s\"", pkg->name.c_str());
        VSetUserMessage(text);
        return 5;
    }
    return 0;
}

// One pass of the dependency sort; true when it moved (or tried to move) a
// package, which starts the next pass.
bool DependencyPass(InstPkg** head) {
    std::vector<std::string> seen;
    for (InstPkg* pkg = *head; pkg; pkg = pkg->next) {
        // Added before its own requirements are looked at, so a package requiring itself counts as
        // found and is not moved.
        seen.push_back(pkg->name);
        for (InstPkgDep* dep = pkg->deps; dep; dep = dep->next) {
            if (dep->visited) continue;
            // Marked before the move, which makes the sort end: with A and B requiring each other,
            // B moves ahead of A, then A ahead of B, and then no unmarked requirement is left.
            dep->visited = 1;
            if (std::find(seen.begin(), seen.end(), dep->name) != seen.end()) {
                WLogMessage("SortForDeps(): found pkg above", kLogDebug);
                continue;
            }
            WLogMessage("SortForDeps(): pkg not found - move ahead", kLogDebug);
            *head = PMovePkgAhead(*head, pkg->name.c_str(), dep->name.c_str());
            // The links have changed, so the names seen so far no longer describe the list; the
            // next pass collects them again from the new head.
            return true;
        }
    }
    return false;
}

// NULL means that entry is the head or not in the list; PMovePkgAhead relies on this to notice a
// change of head.
InstPkg* Predecessor(InstPkg* list, InstPkg* entry) {
    for (InstPkg* p = list; p; p = p->next)
        if (p->next == entry) return p;
    return nullptr;
}

InstPkg* FindLast(InstPkg* list, const char* name) {
    InstPkg* last = nullptr;
    for (; list; list = list->next)
        if (list->name == name) last = list;
    return last;
}

}  // namespace

int WGetPriority(xmlDoc* description) {
    if (!description) {
        WLogMessage("WGetPriority(): dom is empty", kLogPanic);
        return -1;
    }
    xmlNode* root = PxndGetRootElement(description);
    if (!root) {
        WLogMessage("WGetPriority(): node is empty", kLogPanic);
        return -1;
    }
    const int priority = int(WGetUIntAttr(root, "priority", 4));
    VLogFmtD("WGetPriority(): priority %d found", priority, kLogDebug);
    return priority;
}

InstPkg* SortInstPkgList(InstPkg* list, bool ascending) {
    if (!list) {
        WLogMessage("SortInstPkgList(): list is empty", kLogWarning);
        return nullptr;
    }
    std::vector<Slot> slots;
    for (InstPkg* pkg = list; pkg; pkg = pkg->next) {
        // All priorities are read before a link is changed, so each failure return leaves the
        // caller's list as it was.
        const int priority = WGetPriority(pkg->description);
        if (priority == -1) {
            WLogFmtS("SortInstPkgList(): %s has a priority problem", pkg->name.c_str(), kLogAlert);
            return nullptr;
        }
        if (slots.size() >= size_t(kMaxSortedPackages)) {
            WLogMessage("SortInstPkgList(): number of packages exceed maximum allowed array elements",
                        kLogWarning);
            return nullptr;
        }
        slots.push_back({priority, pkg});
    }
    QuickSort(slots, 0, int(slots.size()) - 1);
    // Ties are reversed as well: A, B, C of equal priority come out as B, C, A ascending and A, C,
    // B descending.
    if (!ascending) std::reverse(slots.begin(), slots.end());
    for (size_t i = 0; i + 1 < slots.size(); ++i)
        slots[i].pkg->next = slots[i + 1].pkg;
    // The last entry still has its old link; in B, C, A it would lead from A back to B and make
    // the list endless.
    slots.back().pkg->next = nullptr;
    WLogMessage("SortInstPkgList(): sorted with success", kLogInfo);
    return slots.front().pkg;
}

// Versions are compared as exact doubles. A NULL, unknown or upper-case relation gives 0, so such
// a requirement counts as not met.
int WCheckRelation(double available, const char* relation, double required) {
    const std::string r = relation ? relation : "";
    if (r == "eq") return available == required;
    if (r == "ge") return available >= required;
    if (r == "gt") return available > required;
    if (r == "le") return available <= required;
    if (r == "lt") return available < required;
    return 0;
}

InstPkg* PGetInstalledPkgList(bool* unreadable) {
    bool exists = false, failed = false;
    xmlDoc* doc = PReadValidSysDesc(&exists, &failed);
    if (unreadable) *unreadable = failed;
    InstPkg* list = nullptr;
    if (doc) {
        for (xmlNode* c = PxndGetRootElement(doc)->children; c; c = c->next) {
            // Indented XML has text nodes between the elements; these and other elements are
            // skipped.
            if (c->type != XML_ELEMENT_NODE || xmlStrcmp(c->name, BAD_CAST "package") != 0) continue;
            const std::string name = PchGetPropXnd(c, "name").value_or("");
            list = PAppendInstPkg(list, PNewInstPkg(name.c_str(), DGetPkgVersion(c), 0));
        }
    }
    XmlFreeDoc(doc);
    return list;
}

int WCheckDependencies(InstPkg* list) {
    if (!list) {
        WLogMessage("WCheckDependencies(): list is empty", kLogPanic);
        return -1;
    }
    bool unreadable = false;
    InstPkg* installed = PGetInstalledPkgList(&unreadable);
    // Without the installed packages nothing can be judged: the run stops on
    // the note before it changes anything.
    if (unreadable) return 0;
    int result = 0;
    // Stops at the first package with a problem, so the result and the user message belong to that
    // one.
    for (InstPkg* pkg = list; pkg && result == 0; pkg = pkg->next)
        result = CheckPackage(list, installed, pkg);
    VFreeInstPkgList(installed);
    return result;
}

int WHasCircularDeps(InstPkg* list, InstPkg* pkg) {
    if (!pkg) return 0;
    // The heights live for one call only and are not carried over to the next tested package.
    CycleWalk walk{list, {}, {}};
    return HasCycle(walk, 0, pkg);
}

InstPkg* SortForDeps(InstPkg* list) {
    while (DependencyPass(&list)) {
    }
    return list;
}

InstPkg* PMovePkgAhead(InstPkg* list, const char* name, const char* required) {
    InstPkg* named = FindLast(list, name);
    InstPkg* req = FindLast(list, required);
    if (!req) {
        WLogMessage("PMovePkgAhead(): sorted list seems to be empty", kLogDebug);
        return list;
    }
    // Moving an entry in front of itself would link it to itself.
    if (!named || named == req) return list;
    // Unlinks req while its next link still leads to the rest of the list. In X, A, B, C with C
    // required by A, this leaves X, A, B; then C is linked to A and X to C, giving X, C, A, B.
    if (InstPkg* before = Predecessor(list, req)) {
        before->next = req->next;
    } else {
        list = req->next;
    }
    req->next = named;
    if (InstPkg* before = Predecessor(list, named)) {
        before->next = req;
        WLogMessage("PMovePkgAhead(): head unchanged", kLogDebug);
        return list;
    }
    // Reached when nothing stands before named, so req becomes the new head.
    WLogMessage("PMovePkgAhead(): requires was the head", kLogDebug);
    return req;
}
