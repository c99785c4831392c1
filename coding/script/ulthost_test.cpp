/*
 * Pins the host function table as a fixed numbering: positions, versions and masks are compared
 * with literal values, so a moved or changed row among the samples fails here. Further tests look
 * names up, register the table and follow an index back to its function, and run a small program
 * that calls a coding-data row with and without a matching event flag. The program object is
 * process-wide, so the tests that register rows call ResetInterpreter first.
 */
#include "coding/script/ulthost.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "coding/script/ult_test_util.h"
#include "coding/script/ultbuiltin.h"

namespace {

using namespace ult_test;

// Checks sample rows at the borders between groups, where an inserted or lost row shows up as a
// shifted name.
TEST(UltHostTest, TheTableHasItsRowsInTheirFixedOrder) {
    const UltHostRow* rows = UltHostRows();
    int n = 0;
    while (rows[n].function)
        ++n;
    EXPECT_EQ(n, kUltHostRowCount);
    // The count has stopped on the end row, so n is a valid index here.
    EXPECT_STREQ(rows[n].name, "");
    struct {
        int index;
        const char* name;
        int minor;
        uint32_t mask;
    } fixed[] = {
        {0, "settimer", 2, 0x06},
        {2, "exit", 2, 0x06},
        {10, "simdigital", 2, 0x06},
        {11, "CDHapiInit", 2, 0x10},
        {32, "GetBinaryDataString", 2, 0x10},
        {33, "fileopen", 2, 0x06},
        {41, "StrArrayDelete", 2, 0x06},
        {42, "CDHGetFswPswFromZcs", 2, 0x76},
        {84, "CDHTestError", 2, 0x76},
        {90, "CDHDelay", 2, 0x06},
        {96, "CDHCheckIdent2", 2, 0x76},
        {97, "CDHBinBufAppend", 3, 0x76},
        {98, "CDHBinBufCopy", 3, 0x76},
        {99, "fileread", 4, 0x06},
        {100, "CDHGetVerificationMode", 4, 0x76},
    };
    for (auto& f : fixed) {
        SCOPED_TRACE(f.name);
        EXPECT_STREQ(rows[f.index].name, f.name);
        EXPECT_EQ(rows[f.index].major, 1);
        EXPECT_EQ(rows[f.index].minor, f.minor);
        EXPECT_EQ(rows[f.index].mask, f.mask);
    }
    // A set keeps one copy of equal names, so a duplicate would make it smaller than the table.
    std::set<std::string> names;
    for (int i = 0; i < n; ++i)
        names.insert(rows[i].name);
    EXPECT_EQ(names.size(), size_t(kUltHostRowCount));
}

TEST(UltHostTest, RowsAreFoundByTheirExactName) {
    EXPECT_EQ(UltHostRowIndex("midstr"), 8);
    EXPECT_EQ(UltHostRowIndex("MidStr"), -1);
    // The end row has this name, yet the search must not return its position.
    EXPECT_EQ(UltHostRowIndex(""), -1);
    ASSERT_NE(UltFindHostRow("fileread"), nullptr);
    EXPECT_EQ(UltFindHostRow("fileread")->minor, 4);
}

// Goes both ways, from name to index and from index to function, because the compiler needs the
// first and the executor the second.
TEST(UltHostTest, RegistrationGivesEachRowItsPositionAsCallOperand) {
    ResetInterpreter();
    EXPECT_EQ(UltRegisterHostRows(), 0);
    EXPECT_EQ(g_ult_program.host_functions.Count(), kUltHostRowCount);
    UltNameEntry e = UltFindName("hexconvert");
    EXPECT_EQ(e.kind, unsigned(ULT_ADR_HOST));
    EXPECT_EQ(e.index, 5);
    EXPECT_EQ(UltFindHostFunction("strcat"), UltBuiltinStrCat);
    EXPECT_EQ(UltHostFunctionAt(6), UltBuiltinStrCat);
    EXPECT_EQ(UltHostEntryOf(UltBuiltinStrCat).index, 6);
    // Every row has a function of its own: none lands on the second list, and
    // each function finds its row.
    EXPECT_TRUE(g_ult_program.second_entries.empty());
    for (int i = 0; i < kUltHostRowCount; ++i)
        EXPECT_EQ(UltHostEntryOf(UltHostRows()[i].function).index, i) << UltHostRows()[i].name;

    const UltCodeBlock* block = nullptr;
    UltHostFunction f = nullptr;
    // The result tells what was found: 2 a host function, 1 a procedure's code block, 0 nothing.
    EXPECT_EQ(UltFindForCall(ULT_ADR_HOST, 6, &block, &f), 2);
    EXPECT_EQ(f, UltBuiltinStrCat);
    // 101 is one past the last row's index.
    EXPECT_EQ(UltFindForCall(ULT_ADR_HOST, kUltHostRowCount, &block, &f), 0);
    EXPECT_EQ(UltFindForCall(ULT_ADR_PROCEDURE, 0, &block, &f), 0);
    UltAddProcedure("p");
    EXPECT_EQ(UltFindForCall(ULT_ADR_PROCEDURE, 0, &block, &f), 1);
    EXPECT_EQ(block, UltProcedureAt(0));
    g_ult_program.load_mode = ULT_LOAD_COMPILE_ONLY;  // compile only: calls find nothing
    EXPECT_EQ(UltFindForCall(ULT_ADR_PROCEDURE, 0, &block, &f), 0);
    EXPECT_EQ(UltFindForCall(ULT_ADR_HOST, 6, &block, &f), 0);
    // The mode lives in the shared program object, so it is set back for whatever runs next.
    g_ult_program.load_mode = ULT_LOAD_RUN;
}

TEST(UltHostTest, ACodingDataRowWhoseMaskFailsDoesNothing) {
    ResetInterpreter();
    UltRegisterHostRows();
    *UltCall()->event_flags = 0x08;
    // The 7 makes an untouched variable visible. The row's mask is 0x76, and 0x76 & 0x08 is 0, so
    // the call must leave it alone.
    int g = AddGlobal(UltMakeInt(7));
    RunStartup({W(ENTER), W(PUSHREF, GLOBAL, unsigned(g)),
                W(CALL, ULT_ADR_HOST, 48 /* CDHGetFswPswFromCvt */), W(NOP)});
    EXPECT_EQ(UltInt(Global(g)), 7);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    // With its bit the operation runs: no series is current, so the CVT fails.
    *UltCall()->event_flags = 0x40;
    RunStartup({W(ENTER), W(PUSHREF, GLOBAL, unsigned(g)),
                W(CALL, ULT_ADR_HOST, 48 /* CDHGetFswPswFromCvt */), W(NOP)});
    // 0x76 & 0x40 is not 0, so this time the operation ran and its error number replaced the 7.
    EXPECT_EQ(UltInt(Global(g)), 1042);
}

}  // namespace
