/*
 * Exercises the Cvt, Cbd and Trace lists through their put, walk, insert, delete and copy
 * functions, checking both list contents and the error record a failing call leaves. SetUp
 * discards any existing lists and starts all three empty before each test. A walk is a series of
 * calls: first = 1 restarts it, first = 0 continues it, and a count of 0 ends it. The position is
 * kept between calls, outside the arguments. Refs, Fsws and Psws turn such walks into vectors, so
 * one expectation covers nodes, order and values together.
 */
#include "coding/cdh/ind_per.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "coding/cdh/cdh_test_util.h"

namespace {

class IndPerTest : public cdhtest::CdhTest {
  protected:
    void SetUp() override {
        // The reset has to come first: InitIndividCbd keeps a list that already exists, so nodes
        // of an earlier test would otherwise survive.
        ResetIndividLists();
        ASSERT_EQ(InitIndividCvt(), 0);
        ASSERT_EQ(InitIndividCbd(), 0);
        ASSERT_EQ(InitIndividTrace(), 0);
    }
    using Ref = std::tuple<uint16_t, char>;
    using Node = std::tuple<uint16_t, char, uint16_t>;  // key, index, kind or value
    // The whole walks, with the counts they gave.
    static std::vector<Ref> Refs(bool trace, std::vector<int>* counts = nullptr) {
        std::vector<Ref> out;
        // A starting count of 1 only lets the loop make its first call; after that the walk
        // function sets it.
        int count = 1;
        for (int first = 1; count > 0; first = 0) {
            // An output the call failed to write would show up in the result as a 1.
            uint16_t ref = 1;
            char index = 1;
            (trace ? GetRefFromIndividTrace : GetRefFromIndividCvt)(&ref, &index, &count, first);
            // Recorded before the end check, so the closing 0 is kept as well.
            if (counts) counts->push_back(count);
            if (count > 0) out.emplace_back(ref, index);
        }
        return out;
    }
    // The return code is dropped. A failed start sets count to 0, so an error and an empty walk
    // both give an empty vector; tests that care about the difference call the walk function
    // directly.
    static std::vector<Node> Fsws(bool trace, uint16_t ref, char index) {
        std::vector<Node> out;
        int count = 1;
        for (int first = 1; count > 0; first = 0) {
            uint16_t fsw = 0, kind = 0;
            char fsw_index = 0;
            (trace ? GetFswFromIndividTrace : GetFswFromIndividCvt)(ref, index, &fsw, &kind, &fsw_index,
                                                                    &count, first);
            // The call returns kind before index, but the tuple holds index before kind: {100,
            // 'A', 4} is FSW 100 with index 'A' and kind 4.
            if (count > 0) out.emplace_back(fsw, fsw_index, kind);
        }
        return out;
    }
    static std::vector<Node> Psws(bool trace, uint16_t ref, char index, uint16_t fsw, char fsw_index) {
        std::vector<Node> out;
        int count = 1;
        for (int first = 1; count > 0; first = 0) {
            uint16_t psw = 0, value = 0;
            (trace ? GetPswFromIndividTrace : GetPswFromIndividCvt)(ref, index, fsw, fsw_index, &psw, &value,
                                                                    &count, first);
            // A PSW has no index of its own, so the middle element is a fixed 0: {1, 0, 6} is PSW
            // 1 with value 6.
            if (count > 0) out.emplace_back(psw, 0, value);
        }
        return out;
    }
};

TEST_F(IndPerTest, GroupWalkCountsDownAndEnds) {
    // The arguments are the group's reference and index, then FSW, kind, FSW index, PSW, value and
    // mode.
    for (uint16_t ref : {10, 20, 30})
        ASSERT_EQ(PutPswToIndividCvt(ref, 0, 100, 0, 0, 1, 0, 0), 0);
    std::vector<int> counts;
    EXPECT_EQ(Refs(false, &counts), (std::vector<Ref>{{10, 0}, {20, 0}, {30, 0}}));
    // The count includes the element just returned, so the last element comes with 1 and the call
    // after it gives 0.
    EXPECT_EQ(counts, (std::vector<int>{3, 2, 1, 0}));
    uint16_t ref = 5;
    char index = 'x';
    int count = 9;
    EXPECT_EQ(GetRefFromIndividCvt(&ref, &index, &count, 0), 0);  // used up: empty outputs
    EXPECT_EQ(ref, 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(count, 0);
}

// The empty first node is no element: a restarted walk of an empty list gives
// nothing, and for IndividTrace is an error.
TEST_F(IndPerTest, EmptyListsHaveNothingToWalk) {
    std::vector<int> counts;
    EXPECT_EQ(Refs(false, &counts), std::vector<Ref>{});
    EXPECT_EQ(counts, std::vector<int>{0});
    uint16_t ref = 5;
    char index = 1;
    int count = 9;
    EXPECT_EQ(GetRefFromIndividTrace(&ref, &index, &count, 1), 105);
    EXPECT_EQ(count, 0);
    // A result is the reported code less 4400, here 4505 for 105. The step tells apart the
    // failures of one function.
    EXPECT_TRUE(Reported(4505, "IND_PER", "GetRefFromIndividTrace", 2));
    std::string cbd = "x";
    EXPECT_EQ(GetCbdFromIndividCbd(&cbd, &count, 1), 0);
    EXPECT_EQ(cbd, "");
    EXPECT_EQ(count, 0);
    uint16_t fsw = 1, value = 1;
    // With an empty list, an unknown CBD name is no error: the result is 0 and the outputs are
    // cleared.
    EXPECT_EQ(GetFswFromIndividCbd("NONE.C01", &fsw, &index, &value, &count, 1), 0);
    EXPECT_EQ(fsw, 0);
    EXPECT_EQ(count, 0);
}

TEST_F(IndPerTest, PutKeepsOneNodePerKeyAndUnGivenValuesKeepTheStoredOnes) {
    ASSERT_EQ(PutPswToIndividCvt(10, 0, 100, 4, 0, 1, 5, 0), 0);
    // Same key as before, so the value 5 becomes 6 and no second PSW node appears.
    ASSERT_EQ(PutPswToIndividCvt(10, 0, 100, kIndNotGiven, 0, 1, 6, 0), 0);
    EXPECT_EQ(Psws(false, 10, 0, 100, 0), (std::vector<Node>{{1, 0, 6}}));
    // Now the value is the one not given and 6 stays. A kind of 0 counts as given and replaces the
    // stored one.
    ASSERT_EQ(PutPswToIndividCvt(10, 0, 100, 0, 0, 1, kIndNotGiven, 0), 0);
    EXPECT_EQ(Psws(false, 10, 0, 100, 0), (std::vector<Node>{{1, 0, 6}}));
    EXPECT_EQ(Fsws(false, 10, 0), (std::vector<Node>{{100, 0, 0}}));         // kind replaced
    ASSERT_EQ(PutPswToIndividCvt(10, 0, 101, 4, 0, kIndNotGiven, 0, 0), 0);  // an FSW without PSW
    ASSERT_EQ(PutPswToIndividCvt(10, 0, 100, 0, 0, 2, kIndNotGiven, 0), 0);  // a new PSW takes 0
    EXPECT_EQ(Psws(false, 10, 0, 100, 0), (std::vector<Node>{{1, 0, 6}, {2, 0, 0}}));
    EXPECT_EQ(Psws(false, 10, 0, 101, 0), std::vector<Node>{});

    // Modes: 0 needs the index; bit 0 takes an index of 0 too; another mode any group of the reference.
    ASSERT_EQ(PutPswToIndividCvt(10, 'A', 100, 0, 0, 3, 0, 0), 0);
    ASSERT_EQ(PutPswToIndividCvt(10, 'B', 100, 0, 0, 4, 0, 1), 0);
    ASSERT_EQ(PutPswToIndividCvt(10, 'C', 100, 0, 0, 5, 0, 2), 0);
    // Only the put with mode 0 made a group. PSWs 4 and 5 went into the group with index 0, which
    // now holds 1, 2, 4 and 5, while group 'A' holds 3 alone.
    EXPECT_EQ(Refs(false), (std::vector<Ref>{{10, 0}, {10, 'A'}}));
    EXPECT_EQ(Psws(false, 10, 0, 100, 0).size(), 4u);
    EXPECT_EQ(Psws(false, 10, 'A', 100, 0), (std::vector<Node>{{3, 0, 0}}));

    FreeIndividCvt();
    // A put does not create a missing list; it fails until the list is started again.
    EXPECT_EQ(PutPswToIndividCvt(10, 0, 100, 0, 0, 1, 0, 0), 105);
    EXPECT_TRUE(Reported(4505, "IND_PER", "PutPswToIndividCvt", 1));
}

// The step shows which level was missing: 2 for the group, 4 for the FSW within it, 1 for the list
// itself.
TEST_F(IndPerTest, WalkStartsFailForMissingNodes) {
    ASSERT_EQ(PutPswToIndividCvt(10, 'A', 100, 0, 'B', 1, 0, 0), 0);
    uint16_t fsw, kind, psw, value;
    char index;
    int count = 5;
    EXPECT_EQ(GetFswFromIndividCvt(10, 0, &fsw, &kind, &index, &count, 1), 105);  // index must match
    EXPECT_TRUE(Reported(4505, "IND_PER", "GetFswFromIndividCvt", 2));
    EXPECT_EQ(count, 0);
    // The FSW index is part of the key: FSW 100 is stored under 'B', so asking for index 0 finds
    // nothing.
    EXPECT_EQ(GetPswFromIndividCvt(10, 'A', 100, 0, &psw, &value, &count, 1), 105);
    EXPECT_TRUE(Reported(4505, "IND_PER", "GetPswFromIndividCvt", 4));
    EXPECT_EQ(GetPswFromIndividCvt(10, 'A', 100, 'B', &psw, &value, &count, 1), 0);
    EXPECT_EQ(count, 1);
    FreeIndividTrace();
    EXPECT_EQ(GetFswFromIndividTrace(10, 'A', &fsw, &kind, &index, &count, 1), 105);
    EXPECT_TRUE(Reported(4505, "IND_PER", "GetFswFromIndividTrace", 1));
}

TEST_F(IndPerTest, DeletingTheLastPswRemovesTheFswAndTheGroup) {
    ASSERT_EQ(PutPswToIndividCvt(10, 0, 100, 0, 0, 1, 0, 0), 0);
    ASSERT_EQ(PutPswToIndividCvt(10, 0, 100, 0, 0, 2, 0, 0), 0);
    ASSERT_EQ(PutPswToIndividCvt(20, 0, 200, 0, 0, 1, 0, 0), 0);
    // PSW 2 still holds FSW 100, and with it group 10, in place.
    EXPECT_EQ(DeletePswFromIndividCvt(10, 100, 1), 0);
    EXPECT_EQ(Refs(false).size(), 2u);
    // FSW 100 loses its last PSW and goes, and group 10 goes with its last FSW.
    EXPECT_EQ(DeletePswFromIndividCvt(10, 100, 2), 0);
    EXPECT_EQ(Refs(false), (std::vector<Ref>{{20, 0}}));

    // Each row misses one level deeper: the reference, then the FSW, then the PSW.
    struct Case {
        uint16_t ref, fsw, psw;
        int rc, code, step;
    } cases[] = {
        {30, 200, 1, 54, 4454, 2},
        {20, 201, 1, 54, 4454, 4},
        {20, 200, 9, 54, 4454, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(DeletePswFromIndividCvt(c.ref, c.fsw, c.psw), c.rc);
        EXPECT_TRUE(Reported(c.code, "IND_PER", "DeletePswFromIndividCvt", c.step));
    }
    ASSERT_EQ(PutPswToIndividCvt(20, 0, 201, 0, 0, kIndNotGiven, 0, 0), 0);
    EXPECT_EQ(DeleteFswFromIndividCvt(20, 201), 36);  // an FSW without PSW
    EXPECT_TRUE(Reported(4436, "IND_PER", "DeleteFswFromIndividCvt", 5));
    EXPECT_EQ(DeleteFswFromIndividCvt(20, 200), 0);
    // The refused delete left FSW 201 in place, while FSW 200 went together with its PSW.
    EXPECT_EQ(Fsws(false, 20, 0), (std::vector<Node>{{201, 0, 0}}));
    InitIndividCvt();
    EXPECT_EQ(DeleteFswFromIndividCvt(20, 200), 36);
    EXPECT_TRUE(Reported(4436, "IND_PER", "DeleteFswFromIndividCvt", 1));
}

TEST_F(IndPerTest, ANewClassIndexCopiesTheGroup) {
    ASSERT_EQ(PutPswToIndividCvt(10, 0, 100, 4, 0, 1, 7, 0), 0);
    ASSERT_EQ(PutPswToIndividCvt(10, 0, 101, 0, 0, 2, 8, 0), 0);
    ASSERT_EQ(PutPswToIndividCvt(20, 0, 200, 0, 0, 3, 0, 0), 0);
    EXPECT_EQ(InsertFswIxToIndividCvt(10, 100, 'A'), 0);  // the group and the FSW take it
    EXPECT_EQ(Fsws(false, 10, 'A'), (std::vector<Node>{{100, 'A', 4}, {101, 0, 0}}));
    EXPECT_EQ(InsertFswIxToIndividCvt(10, 101, 'B'), 0);  // a second group, a copy
    EXPECT_EQ(Refs(false), (std::vector<Ref>{{10, 'A'}, {10, 'B'}, {20, 0}}));
    // In the copy, FSW 100 is back at index 0 although the source has 'A'; the FSW named in the
    // call gets 'B'. Kinds and PSWs come along unchanged.
    EXPECT_EQ(Fsws(false, 10, 'B'), (std::vector<Node>{{100, 0, 4}, {101, 'B', 0}}));
    EXPECT_EQ(Psws(false, 10, 'B', 100, 0), (std::vector<Node>{{1, 0, 7}}));
    EXPECT_EQ(InsertFswIxToIndividCvt(10, 100, 'A'), 0);  // already so
    EXPECT_EQ(Fsws(false, 10, 'A').size(), 2u);
    // The group has its index; the FSW a copy of its node with the new one.
    EXPECT_EQ(InsertFswIxToIndividCvt(10, 100, 'B'), 0);
    EXPECT_EQ(Fsws(false, 10, 'A'), (std::vector<Node>{{100, 'A', 4}, {101, 0, 0}}));
    EXPECT_EQ(Fsws(false, 10, 'B'), (std::vector<Node>{{100, 'B', 4}, {101, 'B', 0}}));

    // The first two rows fail on a zero reference and a zero index, the third on a missing group,
    // the last on an FSW the group lacks.
    struct Case {
        uint16_t ref, fsw;
        char index;
        int step;
    } cases[] = {{0, 100, 'A', 1}, {10, 100, 0, 1}, {30, 100, 'A', 3}, {10, 999, 'A', 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(InsertFswIxToIndividCvt(c.ref, c.fsw, c.index), 105);
        EXPECT_TRUE(Reported(4505, "IND_PER", "InsertFswIxToIndividCvt", c.step));
    }
}

TEST_F(IndPerTest, CbdListAndItsCopyIntoTheTrace) {
    ASSERT_EQ(PutCbdToIndividCbd("EMPTY.C01"), 0);
    // The arguments are the CBD, FSW, FSW index, the FSW's value, PSW and the PSW's value.
    ASSERT_EQ(PutPswToIndividCbd("KMB.C10", 100, 0, 4, 1, 11), 0);
    // CBD names match regardless of case, and the spelling stored first is the one the walk
    // returns.
    ASSERT_EQ(PutPswToIndividCbd("kmb.c10", 100, 0, 5, 2, 12), 0);  // same CBD, value replaced
    ASSERT_EQ(PutPswToIndividCbd("LM.C05", 100, 'A', 0, 3, 13), 0);
    std::vector<std::string> cbds;
    std::string cbd;
    int count = 1;
    for (int first = 1; count > 0; first = 0) {
        GetCbdFromIndividCbd(&cbd, &count, first);
        if (count) cbds.push_back(cbd);
    }
    EXPECT_EQ(cbds, (std::vector<std::string>{"EMPTY.C01", "KMB.C10", "LM.C05"}));
    uint16_t fsw, value;
    char index;
    EXPECT_EQ(GetFswFromIndividCbd("Kmb.C10", &fsw, &index, &value, &count, 1), 0);
    EXPECT_EQ(std::make_tuple(fsw, index, value, count),
              std::make_tuple(uint16_t(100), char(0), uint16_t(5), 1));
    // A CBD that is present but has no FSW is an error, unlike the unknown name in an empty list.
    EXPECT_EQ(GetFswFromIndividCbd("EMPTY.C01", &fsw, &index, &value, &count, 1), 105);
    EXPECT_TRUE(Reported(4505, "IND_PER", "GetFswFromIndividCbd", 3));

    ASSERT_EQ(CopyToIndividTrace("cbd", ""), 0);
    // The group without index takes every index; the trace keeps a node per FSW index.
    EXPECT_EQ(Refs(true), (std::vector<Ref>{{0xFFFF, 0}}));
    EXPECT_EQ(Fsws(true, 0xFFFF, 0), (std::vector<Node>{{100, 0, 5}, {100, 'A', 0}}));
    EXPECT_EQ(Psws(true, 0xFFFF, 0, 100, 0), (std::vector<Node>{{1, 0, 11}, {2, 0, 12}}));
    EXPECT_EQ(Psws(true, 0xFFFF, 0, 100, 'A'), (std::vector<Node>{{3, 0, 13}}));
    // A copy replaces what the trace held: the earlier group with index 0 is gone. The new group
    // has the index 'A' of its FSW.
    ASSERT_EQ(CopyToIndividTrace("CBD", "lm.c05"), 0);
    EXPECT_EQ(Refs(true), (std::vector<Ref>{{0xFFFF, 'A'}}));
    EXPECT_EQ(CopyToIndividTrace("CBD", "NONE.C01"), 30);
    EXPECT_TRUE(Reported(4430, "IND_PER", "CopyToIndividTrace", 6, "NONE.C01"));
    EXPECT_EQ(CopyToIndividTrace("ZST", ""), 105);

    EXPECT_EQ(DeleteCbdFromIndividCbd("kmb.C10"), 0);
    // Deleting a name that is not in the list counts as success.
    EXPECT_EQ(DeleteCbdFromIndividCbd("NONE"), 0);
    GetCbdFromIndividCbd(&cbd, &count, 1);
    EXPECT_EQ(count, 2);

    // 35 characters is the longest name accepted; a longer one is refused, not cut.
    const std::string name35(35, 'N');
    EXPECT_EQ(PutCbdToIndividCbd(name35.c_str()), 0);
    EXPECT_EQ(PutCbdToIndividCbd((name35 + "X").c_str()), 105);
    EXPECT_EQ(PutPswToIndividCbd((name35 + "X").c_str(), 1, 0, 0, 1, 0), 105);
    EXPECT_TRUE(Reported(4505, "IND_PER", "PutPswToIndividCbd", 1));
    EXPECT_EQ(PutCbdToIndividCbd(""), 105);
    FreeIndividCbd();
    EXPECT_EQ(PutPswToIndividCbd("KMB.C10", 1, 0, 0, 1, 0), 105);
    EXPECT_TRUE(Reported(4505, "IND_PER", "PutPswToIndividCbd", 2));
}

TEST_F(IndPerTest, TheCvtCopyKeepsGroupsIndexesAndValues) {
    ASSERT_EQ(PutPswToIndividCvt(10, 'A', 100, 4, 'A', 1, 7, 0), 0);
    ASSERT_EQ(PutPswToIndividCvt(10, 'A', 101, 0, 0, kIndNotGiven, 0, 0), 0);
    ASSERT_EQ(PutPswToIndividCvt(20, 0, 200, 0, 0, 3, 9, 0), 0);
    ASSERT_EQ(CopyToIndividTrace("Cvt", nullptr), 0);
    // Unlike the CBD copy, this one keeps the references and group indexes instead of gathering
    // everything under 0xFFFF.
    EXPECT_EQ(Refs(true), Refs(false));
    EXPECT_EQ(Fsws(true, 10, 'A'), (std::vector<Node>{{100, 'A', 4}, {101, 0, 0}}));
    EXPECT_EQ(Psws(true, 20, 0, 200, 0), (std::vector<Node>{{3, 0, 9}}));
    FreeIndividCvt();
    EXPECT_EQ(CopyToIndividTrace("CVT", ""), 105);
    EXPECT_TRUE(Reported(4505, "IND_PER", "CopyToIndividTrace", 3));
}

// The lists are freed when they are forgotten (the sanitizer's leak check sees
// the rest); afterwards they do not exist until started.
TEST_F(IndPerTest, ResetFreesTheListsAndInitStartsThemEmpty) {
    // Puts nodes into all three lists, so the reset has something to free in each.
    ASSERT_EQ(PutPswToIndividCvt(10, 0, 100, 0, 0, 1, 0, 0), 0);
    ASSERT_EQ(PutPswToIndividCbd("KMB.C10", 100, 0, 4, 1, 11), 0);
    ASSERT_EQ(CopyToIndividTrace("CVT", ""), 0);
    ResetIndividLists();
    uint16_t ref;
    char index;
    int count;
    // A list that does not exist gives 105, whereas a started but empty one gives 0 with a count
    // of 0.
    EXPECT_EQ(GetRefFromIndividCvt(&ref, &index, &count, 1), 105);
    EXPECT_EQ(PutCbdToIndividCbd("KMB.C10"), 105);
    InitIndividCvt();
    InitIndividCbd();
    InitIndividTrace();
    EXPECT_EQ(Refs(false), std::vector<Ref>{});
    std::string cbd;
    EXPECT_EQ(GetCbdFromIndividCbd(&cbd, &count, 1), 0);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(PutCbdToIndividCbd("KMB.C10"), 0);
    InitIndividCbd();  // keeps an existing list
    EXPECT_EQ(GetCbdFromIndividCbd(&cbd, &count, 1), 0);
    EXPECT_EQ(cbd, "KMB.C10");
}

}  // namespace
