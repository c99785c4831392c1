// Tests of package order and dependencies: the priority sort's tie order,
// the dependency sort, the relations, the dependency check against medium and
// installed packages, and the cycle test's answers and speed on shared
// requirement graphs.
#include "installer/engine/pkgorder.h"

#include <filesystem>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/inst_test_util.h"
#include "installer/xml/xmldoc.h"

namespace {

// Builds linked package lists from short tables of names, priorities and requirements, runs the
// sorts and checks on them, and compares the resulting names, return codes and user messages. The
// fixture owns the current list and frees it on the next Build and at the end of the test. A test
// that sorts must therefore store the returned head in list_ again. The run state points to a
// folder of the test, so the installed packages are those a test writes into its own system.xml.
struct PkgEntry {
    std::string name;
    int priority = 4;
    std::vector<std::string> requires_names = {};
};

class PkgOrderTest : public InstTestDir {
  protected:
    void SetUp() override {
        VLogResetState();
        InstRunState() = InstRun{};
        // Must come after the reset of the run state, which would otherwise wipe the folder again.
        InstRunState().sysconf_dir = Path("sys");
        VSetupDtds(false);
    }
    void TearDown() override { VFreeInstPkgList(list_); }

    // Builds the list with descriptions carrying the priorities; every
    // requirement asks for version 1.0 with "ge".
    InstPkg* Build(const std::vector<PkgEntry>& pkg_list) {
        VFreeInstPkgList(list_);
        list_ = nullptr;
        for (const PkgEntry& s : pkg_list) {
            InstPkg* pkg = PNewInstPkg(s.name.c_str(), 1000000, 0);
            // These bits include kOpInstall, so the packages need no installed base; the delta
            // case overrides them.
            pkg->modes = 15;
            pkg->description = XmlParseMemory("<package name=\"" + s.name + "\" priority=\"" +
                                              std::to_string(s.priority) + "\"/>");
            // A requirement's version equals the version Build gives each package, so "ge" is met
            // by any package of the same list.
            for (const std::string& r : s.requires_names)
                pkg->deps = PAppendInstPkgDep(pkg->deps, PNewInstPkgDep(r.c_str(), 1000000, "ge"));
            list_ = PAppendInstPkg(list_, pkg);
        }
        return list_;
    }
    static std::vector<std::string> Names(const InstPkg* list) {
        std::vector<std::string> names;
        for (; list; list = list->next)
            names.push_back(list->name);
        return names;
    }
    using Names_t = std::vector<std::string>;
    // Must be the head of the whole list: after a sort the old head may stand in the middle, and
    // freeing from there would miss the entries before it.
    InstPkg* list_ = nullptr;
};

// Four equal priorities show the recursion: A, B, C, D becomes C, B, A, D after the first swap,
// then C, D, A, B with the pivot placed, and sorting the right part swaps A and B to give C, D, B,
// A.
TEST_F(PkgOrderTest, PrioritySortKeepsItsTieOrder) {
    const struct {
        std::vector<PkgEntry> pkg_list;
        bool ascending;
        Names_t expect;
    } cases[] = {
        {{{"A"}, {"B"}, {"C"}}, true, {"B", "C", "A"}},
        {{{"A"}, {"B"}, {"C"}, {"D"}}, true, {"C", "D", "B", "A"}},
        {{{"P4", 4}, {"P0", 0}, {"P2", 2}}, true, {"P0", "P2", "P4"}},
        {{{"P4", 4}, {"P0", 0}, {"P2", 2}}, false, {"P4", "P2", "P0"}},
        {{{"A", 1}}, true, {"A"}},
    };
    for (const auto& c : cases) {
        Build(c.pkg_list);
        list_ = SortInstPkgList(list_, c.ascending);
        EXPECT_EQ(Names(list_), c.expect);
    }
}

TEST_F(PkgOrderTest, PrioritySortRefuses) {
    EXPECT_EQ(SortInstPkgList(nullptr, true), nullptr);
    std::vector<PkgEntry> pkg_list;
    // Exactly the limit, with priorities 0 to 4 repeating, so the largest accepted list also has
    // many ties.
    for (int i = 0; i < kMaxSortedPackages; ++i)
        pkg_list.push_back({"p" + std::to_string(i), i % 5});
    Build(pkg_list);
    list_ = SortInstPkgList(list_, true);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(WCountPkgs(list_), 320);
    pkg_list.push_back({"one-more"});
    InstPkg* head = Build(pkg_list);
    EXPECT_EQ(SortInstPkgList(head, true), nullptr);
    EXPECT_EQ(WCountPkgs(list_), 321);  // the caller's list is untouched
    // The cleared pointer keeps the freed description from being used again. The list still has
    // 321 entries, but the head is read first, so this NULL comes from the missing priority and
    // not from the limit.
    XmlFreeDoc(list_->description);
    list_->description = nullptr;
    EXPECT_EQ(SortInstPkgList(list_, true), nullptr);
    EXPECT_EQ(WGetPriority(nullptr), -1);
}

// The last row needs two moves: X, A, B, C becomes X, C, A, B because A requires C, then X, B, C,
// A because C requires B. "Installed" is not in its list, so nothing moves there.
TEST_F(PkgOrderTest, DependencySortMovesRequiredPackagesAhead) {
    const struct {
        std::vector<PkgEntry> pkg_list;
        Names_t expect;
    } cases[] = {
        {{{"A", 4, {"B"}}, {"B"}}, {"B", "A"}},
        {{{"A", 4, {"B"}}, {"B", 4, {"A"}}}, {"A", "B"}},  // each requirement moves once
        {{{"A", 4, {"A"}}}, {"A"}},
        {{{"A", 4, {"Installed"}}, {"B"}}, {"A", "B"}},
        {{{"X"}, {"A", 4, {"C"}}, {"B"}, {"C", 4, {"B"}}}, {"X", "B", "C", "A"}},
    };
    for (const auto& c : cases) {
        Build(c.pkg_list);
        list_ = SortForDeps(list_);
        EXPECT_EQ(Names(list_), c.expect);
    }
}

TEST_F(PkgOrderTest, Relations) {
    EXPECT_EQ(WCheckRelation(1000000, "ge", 1000000), 1);
    EXPECT_EQ(WCheckRelation(1000000, "gt", 1000000), 0);
    EXPECT_EQ(WCheckRelation(1, "eq", 1), 1);
    EXPECT_EQ(WCheckRelation(1, "le", 2), 1);
    EXPECT_EQ(WCheckRelation(2, "lt", 2), 0);
    // 2 is at least 1, so only the upper-case spelling makes this 0.
    EXPECT_EQ(WCheckRelation(2, "GE", 1), 0);
}

TEST_F(PkgOrderTest, DependencyCheckUsesMediumThenInstalled) {
    std::filesystem::create_directories(Path("sys"));
    Write(Path("sys/system.xml"),
          "<system application=\"ZANWS\" version=\"1.0\">\n"
          "<package name=\"B\" ver_major=\"2\" ver_minor=\"0\"/></system>");
    Build({{"A", 4, {"B"}}, {"B"}});
    list_->deps->relation = "gt";  // B 1.0 on the medium is not newer than 1.0; the installed 2.0 is
    EXPECT_EQ(WCheckDependencies(list_), 0);
    // Above both the 1000000 on the medium and the 2000000 installed, so neither lookup can meet
    // it.
    list_->deps->version = 3000000;
    EXPECT_EQ(WCheckDependencies(list_), 2);
    EXPECT_STREQ(PchGetUserMessage(),
                 "Package dependence \"B\" (3000000.000000) for the package \"A\" has not been found.");
    // The name is tested before any lookup, so the result changes from 2 to 1 although the version
    // is still unmet.
    list_->deps->name.clear();
    EXPECT_EQ(WCheckDependencies(list_), 1);
    EXPECT_STREQ(PchGetUserMessage(), "Invalid package description. Attribute \"Name\" is not defined");
    Build({{"Delta"}});
    // Drops the install bit, and system.xml lists only B, so Delta has no base to update.
    list_->modes = kOpUpdate;
    EXPECT_EQ(WCheckDependencies(list_), 4);
    EXPECT_EQ(WCheckDependencies(nullptr), -1);
}

TEST_F(PkgOrderTest, CyclesAndDepthBudget) {
    // Every requirement is met on the medium, so the check gets past code 2 and reaches the cycle
    // test. A is first in the list and is therefore the one named.
    Build({{"A", 4, {"B"}}, {"B", 4, {"C"}}, {"C", 4, {"D"}}, {"D", 4, {"E"}}, {"E", 4, {"A"}}});
    EXPECT_EQ(WCheckDependencies(list_), 5);
    EXPECT_STREQ(PchGetUserMessage(), "Circle dependence in the package \"A\"");
    // A chain: 1000 packages deep fits, one more counts as a cycle.
    for (int length : {1000, 1001}) {
        std::vector<PkgEntry> chain;
        // Each package requires the next and the last requires none. The walk starts at depth 0,
        // so c999 sits at depth 999 and passes, while c1000 reaches the limit of 1000.
        for (int i = 0; i < length; ++i)
            chain.push_back({"c" + std::to_string(i), 4,
                             i + 1 < length ? std::vector<std::string>{"c" + std::to_string(i + 1)}
                                            : std::vector<std::string>{}});
        Build(chain);
        EXPECT_EQ(WHasCircularDeps(list_, list_), length > 1000 ? 1 : 0) << length;
    }
}

TEST_F(PkgOrderTest, DiamondLatticeAnswersAtOnce) {
    // 20 layers of 3 packages, each requiring all 3 of the next layer: 3^20
    // paths, walked once each package.
    std::vector<PkgEntry> pkg_list;
    for (int layer = 0; layer < 20; ++layer) {
        for (int k = 0; k < 3; ++k) {
            PkgEntry s{"L" + std::to_string(layer) + "_" + std::to_string(k)};
            // The bottom layer gets no requirements, so the graph has no cycle yet.
            if (layer + 1 < 20)
                for (int n = 0; n < 3; ++n)
                    s.requires_names.push_back("L" + std::to_string(layer + 1) + "_" + std::to_string(n));
            pkg_list.push_back(s);
        }
    }
    Build(pkg_list);
    EXPECT_EQ(WCheckDependencies(list_), 0);
    // A back edge from the bottom to the top is found.
    InstPkg* last = list_;
    while (last->next)
        last = last->next;
    // Plain assignment loses nothing, as the bottom package had no requirements. The walk from
    // L0_0 goes down the layers to this package and finds L0_0 still on its path; the cycle test
    // looks only at the name, so version 0 does not matter.
    last->deps = PNewInstPkgDep("L0_0", 0, "ge");
    EXPECT_EQ(WHasCircularDeps(list_, list_), 1);
}

}  // namespace
