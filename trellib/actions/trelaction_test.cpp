// Tests of the action table and the dispatch of context, read and run calls,
// over a table of recording functions and over the library's own table.
#include "trellib/actions/trelaction.h"

#include <gtest/gtest.h>

#include "api/zanberror.h"
#include "coding/base/sys_conf.h"
#include "trellib/core/trelcall.h"
#include "trellib/entry/trellib.h"

namespace {

// The table holds plain function pointers, which cannot carry a test object, so the recording
// functions share this global log. Its order is the dispatch order the tests compare against.
std::vector<std::string> g_calls;
std::map<uint32_t, int> g_codes;  // context results per action ID, default 0

// TrelContextFn takes no argument, so the action ID has to be part of the function itself: each
// instantiation is a separate function that logs its own ID.
template <uint32_t Id>
int16_t Context() {
    g_calls.push_back("context " + std::to_string(Id));
    // operator[] inserts 0 for an ID no test has set, so a context succeeds unless its code was
    // planted.
    return int16_t(g_codes[Id]);
}
template <uint32_t Id>
int16_t Run(int keyword, int16_t value) {
    g_calls.push_back("run " + std::to_string(Id) + " " + std::to_string(keyword) + " " +
                      std::to_string(value));
    return 0;
}
// Both arrays end with 0, and the loops rely on that since no length is passed. Keywords come
// first in the log, then values: {6, 0} and {8, 0} for action 201 give "runArrays 201 6 8".
template <uint32_t Id>
int16_t RunArrays(const int32_t* keywords, const int32_t* values) {
    std::string call = "runArrays " + std::to_string(Id);
    for (const int32_t* k = keywords; *k != 0; ++k)
        call += " " + std::to_string(*k);
    for (const int32_t* v = values; *v != 0; ++v)
        call += " " + std::to_string(*v);
    g_calls.push_back(call);
    return 0;
}

// Fills exactly one of the two run pointers and leaves the other null, the same rule the
// LibraryTable test demands of the library's own rows.
template <uint32_t Id>
TrelAction Row(bool arrays = false) {
    return {Id,
            "mod",
            "ctx()",
            "run()",
            Context<Id>,
            arrays ? nullptr : Run<Id>,
            arrays ? RunArrays<Id> : nullptr};
}

// Every action of the library's table, with recording functions.
std::vector<TrelAction> RecordingTable() {
    // The order matters: LibraryTable compares this table with the library's index by index. The
    // array form goes to 101, 201 and 301.
    return {Row<100>(), Row<101>(true), Row<102>(),     Row<103>(), Row<200>(), Row<201>(true),
            Row<202>(), Row<300>(),     Row<301>(true), Row<302>(), Row<303>(), Row<304>(),
            Row<305>(), Row<306>(),     Row<307>(),     Row<308>(), Row<309>(), Row<310>(),
            Row<400>(), Row<401>(),     Row<402>(),     Row<403>()};
}

// Rows count from 1 while the series array counts from 0, so Code(1) reads element 0.
int32_t Code(int row) {
    return kSysConfActionSeries[row - 1].code;
}

class TrelActionTest : public ::testing::Test {
  protected:
    // The run lists live in process-wide call data, so without the reset a test would start with
    // the IDs the previous one left there.
    void SetUp() override {
        g_calls.clear();
        g_codes.clear();
        trelCallReset();
    }
    std::vector<TrelAction> table_ = RecordingTable();
};

TEST_F(TrelActionTest, ContextOfEveryActionOfTheSeries) {
    // Two contexts in the middle of the sequence fail. The walk must still reach 306 and answer 0,
    // which shows that ID 0 drops the single codes.
    g_codes[200] = 8112;
    g_codes[303] = 8103;
    EXPECT_EQ(trelDispatchContext(0, Code(1), table_), 0);
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"context 100", "context 200", "context 300", "context 302",
                                        "context 303", "context 304", "context 305", "context 306"}));
    g_calls.clear();
    // Asked for by its own ID, the same context now hands its 8103 to the caller.
    EXPECT_EQ(trelDispatchContext(303, Code(1), table_), 8103);
    EXPECT_EQ(g_calls, std::vector<std::string>{"context 303"});
    EXPECT_EQ(trelDispatchContext(999, Code(1), table_), 8001);
}

TEST_F(TrelActionTest, ReadDispatch) {
    // This series offers all three replacement actions. 200 and 202 receive fixed pairs, 5 with 6
    // and 7 with 10, while 201 receives the arrays.
    EXPECT_EQ(trelDispatchRead(0, Code(7), table_), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"context 200", "run 200 5 6", "context 201",
                                                 "runArrays 201 6 8", "context 202", "run 202 7 10"}));
    g_calls.clear();
    g_codes[201] = 8104;  // a failing context skips the run; read 0 still gives 0
    EXPECT_EQ(trelDispatchRead(0, Code(2), table_), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"context 200", "run 200 5 6", "context 201"}));
    // With ID 0 the failure of 201 was swallowed; named directly, its context code becomes the
    // result.
    EXPECT_EQ(trelDispatchRead(201, Code(2), table_), 8104);
    g_calls.clear();
    // 300 has a row in the table but is no ECU-replacement action, so the read is refused before a
    // context or run function is called.
    EXPECT_EQ(trelDispatchRead(300, Code(2), table_), 8001);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(TrelActionTest, RunDispatch) {
    // Action 301 takes the whole lists, so both keywords and both values appear in the log. Action
    // 307 below takes only the front elements, 31 and 2153.
    trelLists().runCkwIds = {22, 25, 0};
    trelLists().runCvIds = {40, 65, 0};
    EXPECT_EQ(trelDispatchRun(301, table_), 0);
    trelLists().runCkwIds = {31, 0};
    trelLists().runCvIds = {2153, 0};
    EXPECT_EQ(trelDispatchRun(307, table_), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"runArrays 301 22 25 40 65", "run 307 31 2153"}));
    // Unlike context and read calls, a run has no "every action" form, so 0 is just an ID outside
    // the table.
    EXPECT_EQ(trelDispatchRun(0, table_), 8001);
    // The lists still hold {31, 0} and {2153, 0} here, so the checks also show that the old IDs
    // are replaced and not appended to.
    trelSetReadRunLists();
    EXPECT_EQ(trelLists().runCkwIds, (std::vector<int32_t>{6, 0}));
    EXPECT_EQ(trelLists().runCvIds, (std::vector<int32_t>{8, 0}));
}

TEST_F(TrelActionTest, LibraryTable) {
    const std::vector<TrelAction>& table = trelActionTable();
    ASSERT_EQ(table.size(), 22u);
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(table[i].id, table_[i].id);
    // Every module is built: each action has its context and one kind of run.
    for (const TrelAction& a : table) {
        EXPECT_NE(a.context, nullptr) << a.id;
        // The two null checks must differ, which holds only when exactly one of the run pointers
        // is set.
        EXPECT_NE(a.run == nullptr, a.runArrays == nullptr) << a.id;
    }
    // A module that is not built answers 8999 under its function's name, never success.
    std::vector<TrelAction> unbuilt = table;
    // The pointers are cleared in a copy, since the library's table is handed out as a const
    // reference and is examined again below.
    for (TrelAction& a : unbuilt)
        a.context = nullptr, a.run = nullptr, a.runArrays = nullptr;
    // Gives the run dispatch of 402 a first keyword and value ID to work with.
    trelLists().runCkwIds = {1, 0};
    trelLists().runCvIds = {1, 0};
    struct Case {
        int rc;
        const char* function;
    } cases[] = {
        {trelDispatchContext(403, Code(2), unbuilt), "trellibGetSMGmContext()"},
        {trelDispatchRead(201, Code(2), unbuilt), "trellibGetTAUKombiContext()"},
        {trelDispatchRun(402, unbuilt), "trellibRunSMShdAction()"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rc, TREL_ERR_NOT_AVAILABLE) << c.function;
    }
    // Braced initialisers are evaluated left to right, so the run of 402 was the last call to fail
    // and its name is the one left in the record. The names of the two earlier cases serve only as
    // failure messages.
    EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibRunSMShdAction()");
    // The coding actions: 101 takes the run's arrays.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NE(table[i].context, nullptr) << table[i].id;
        EXPECT_EQ(table[i].run == nullptr, table[i].id == 101) << table[i].id;
        EXPECT_EQ(table[i].runArrays != nullptr, table[i].id == 101) << table[i].id;
    }
    // Index 14 follows from the fixed order: four actions 100-103, three 200-202 and seven 300-306
    // come before 307.
    const TrelAction& gm = table[14];
    EXPECT_EQ(gm.id, 307u);
    EXPECT_NE(gm.context, nullptr);
    EXPECT_NE(gm.run, nullptr);
    // The airbag retrofit runs with the first IDs, the cluster retrofit with the arrays.
    EXPECT_NE(table[7].run, nullptr);
    EXPECT_EQ(table[8].id, 301u);
    EXPECT_NE(table[8].context, nullptr);
    EXPECT_NE(table[8].runArrays, nullptr);
    // The ECU-replacement modules: 201 takes the arrays.
    for (size_t i : {4, 5, 6}) {
        EXPECT_NE(table[i].context, nullptr) << table[i].id;
        EXPECT_EQ(table[i].run == nullptr, table[i].id == 201) << table[i].id;
        EXPECT_EQ(table[i].runArrays == nullptr, table[i].id != 201) << table[i].id;
    }
}

}  // namespace
