// Tests of releasing and copying the API's lists. AddressSanitizer's leak check
// proves that each release frees every entry, text and sub-list it is given.
#include "api/zanbfree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "api/zanberror.h"
#include "api/zanbtrace.h"
#include "common/test_util.h"

namespace {

// Exercises the list releases and the two functions that build entries, newDiagSgListExtEntry and
// zanbCopyDiagSgList, on small lists made here with calloc and strdup. Blocks start zeroed, so a
// field that a test leaves unset is a NULL text, an empty sub-list or the end of a list. Results
// are judged by the return code, the last-error record and, in the traced fixture, the order of
// lines in the trace file. The record outlives a call, so a test that reads it either resets it
// first or makes the refused call just before reading.
template <typename T>
T* New() {
    return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// Building a std::string from a null pointer is undefined, so a NULL text becomes a marker that
// shows up as an ordinary mismatch in an EXPECT_EQ.
std::string Text(const char* s) {
    return s ? s : "<null>";
}

// The last error a caller would read.
struct LastError {
    int code;
    std::string function, text;
};
// Uses EXPECT_EQ because a failing ASSERT_EQ returns without a value and would not compile in a
// function that returns one.
LastError ReadLastError() {
    ErrorInfo info{};
    EXPECT_EQ(0, zanbGetLastErrorInfo(&info));
    // The texts are copied into strings before zanbFreeErrorInfo runs, so the result does not
    // depend on memory that info gives up.
    LastError e{info.ApiErrorCode, Text(info.FunctionName), Text(info.ErrorText)};
    zanbFreeErrorInfo(&info);
    return e;
}

// The API trace of the test's own directory at level 7.
class TracedTest : public ::testing::Test {
  protected:
    // The order matters: the directory changes first because the trace name is relative and
    // Trace() looks for it under dir_. The record is reset last, so a test starts without an error
    // left by an earlier one in the same process.
    void SetUp() override {
        ASSERT_EQ(0, chdir(dir_.path().c_str()));
        ASSERT_EQ(0, zanbInitTrace("free.trc", 7));
        zanbResetErrorInfo();
    }
    // Runs before the members are destroyed, so the trace ends while its directory still exists.
    void TearDown() override { zanbEndTrace(); }
    // Reads the file while the trace is still running, so the checks rely on a call's lines being
    // in the file by the time it returns.
    std::string Trace() { return testutil::ReadFile(dir_ / "free.trc"); }
    testutil::TempDir dir_;
};

TEST_F(TracedTest, RefusedReleaseIsTracedAndRecorded) {
    EXPECT_EQ(ZANB_ERR_ARGUMENT, zanbFreeSgList(nullptr));
    const std::string trace = Trace();
    // Offsets in the file stand for the order of events: entry, argument check, error text, leave.
    const size_t entry = trace.find("Enterring ZAN-B function 'zanbFreeSgList()'");
    const size_t check = trace.find("<VALIDATE> : zanbFreeSgList()");
    const size_t text = trace.find("\n\tError '10002' occured !\n\t\t=> 'SgList' is <NULL>.");
    const size_t leave = trace.find("Leaving ZAN-B function zanbFreeSgList() with return code '10002'");
    ASSERT_NE(std::string::npos, entry);
    EXPECT_LT(entry, check);
    EXPECT_LT(check, text);
    EXPECT_LT(text, leave);
    const LastError e = ReadLastError();
    EXPECT_EQ(10002, e.code);
    EXPECT_EQ("zanbFreeSgList()", e.function);
    EXPECT_EQ("'SgList' is <NULL>.", e.text);
}

TEST_F(TracedTest, SuccessfulReleaseKeepsAnEarlierFailure) {
    // Plants a failure under another function's name. The release below succeeds, and the record
    // must still hold this function and text, not those of the later call.
    EXPECT_EQ(ZANB_ERR_ARGUMENT, zanbFreeAswList(nullptr));
    FswPswList* list = New<FswPswList>();
    list->Fsw = strdup("F1");
    list->Psw = strdup("P1");
    EXPECT_EQ(0, zanbFreeFswPswList(list));
    const LastError e = ReadLastError();
    EXPECT_EQ(10002, e.code);
    EXPECT_EQ("zanbFreeAswList()", e.function);
    EXPECT_EQ("'AswList' is <NULL>.", e.text);
}

TEST_F(TracedTest, NettoDataListNestsOneItemReleasePerChunk) {
    // The chunks are one block of three, not a linked list, so the release is told the count. Each
    // chunk's DataList is a linked list of two items.
    auto* chunks = static_cast<NettoDataChunk*>(std::calloc(3, sizeof(NettoDataChunk)));
    for (int i = 0; i < 3; i++) {
        chunks[i].DataList = New<NettoDataItem>();
        chunks[i].DataList->next = New<NettoDataItem>();
    }
    EXPECT_EQ(0, zanbfreeNettoDataList(chunks, 3));
    const std::string trace = Trace();
    size_t at = trace.find("Enterring ZAN-B function 'zanbfreeNettoDataList()'");
    ASSERT_NE(std::string::npos, at);
    // Each search starts at the previous hit, so the three rounds need entry and leave lines in
    // alternation. A second entry before the first leave would be skipped and could not count for
    // a later round.
    for (int i = 0; i < 3; i++) {
        at = trace.find("Enterring ZAN-B function 'zanbfreeNettoDataItems()'", at);
        ASSERT_NE(std::string::npos, at) << i;
        at = trace.find("Leaving ZAN-B function zanbfreeNettoDataItems() with return code '0'", at);
        ASSERT_NE(std::string::npos, at) << i;
    }
    EXPECT_NE(std::string::npos,
              trace.find("Leaving ZAN-B function zanbfreeNettoDataList() with return code '0'", at));
    // No item release may follow the leave line of the outer call. The check above gives this one
    // its meaning: without that leave line the inner find would give npos, and a search from npos
    // finds nothing.
    EXPECT_EQ(std::string::npos,
              trace.find("zanbfreeNettoDataItems()", trace.find("zanbfreeNettoDataList() with")));
}

TEST(ZanbFree, EveryReleaseRefusesNullWithItsName) {
    // std::function lets releases with different parameters share one table, since each lambda
    // fixes its own arguments. Both name and text are compared because several releases report the
    // same text, for example 'SgList'.
    struct Case {
        std::function<int()> call;
        const char* function;
        const char* text;
    } cases[] = {
        {[] { return zanbFreeSgList(nullptr); }, "zanbFreeSgList()", "'SgList' is <NULL>."},
        {[] { return zanbFreeFswPswList(nullptr); }, "zanbFreeFswPswList()", "'FswPswList' is <NULL>."},
        {[] { return zanbFreeCkmList(nullptr); }, "zanbFreeCkmList()", "'CkmList' is <NULL>."},
        {[] { return zanbFreeSgReplacementList(nullptr); }, "zanbFreeSgReplacementList()",
         "'SgList' is <NULL>."},
        {[] { return zanbFreeDiagSgList(nullptr); }, "zanbFreeDiagSgList()", "'SgList' is <NULL>."},
        {[] { return zanbFreeCarDataSgList(nullptr); }, "zanbFreeCarDataSgList()", "'SgList' is <NULL>."},
        {[] { return zanbFreeSgStateList(nullptr); }, "zanbFreeSgStateList()", "'SgList' is <NULL>."},
        {[] { return zanbFreeZbNrList(nullptr, 3); }, "zanbFreeZbNrList()", "'ZbNrList' is <NULL>."},
        {[] { return zanbFreeVerBauOrtList(nullptr); }, "zanbFreeVerBauOrtList()",
         "'VerBauOrtList' is <NULL>."},
        {[] { return zanbFreeAswList(nullptr); }, "zanbFreeAswList()", "'AswList' is <NULL>."},
        {[] { return zanbFreeEcuErrorMemoryList(nullptr); }, "zanbFreeEcuErrorMemoryList()",
         "'eemList' is <NULL>."},
        {[] { return zanbFreeDiagSgListExt(nullptr); }, "zanbFreeDiagSgListExt()", "'lpSgList' is <NULL>."},
        {[] { return zanbfreeNettoDataItems(nullptr); }, "zanbfreeNettoDataItems()", "'ppstList' is <NULL>."},
        {[] { return zanbfreeNettoDataList(nullptr, 2); }, "zanbfreeNettoDataList()",
         "'ppstList' is <NULL>."},
        {[] { return zanbfreeJobList(nullptr); }, "zanbfreeJobList()", "'ppstList' is <NULL>."},
        {[] { return zanbfreeJobParamList(nullptr); }, "zanbfreeJobParamList()", "'ppstList' is <NULL>."},
        {[] { return zanbfreeCabdList(nullptr); }, "zanbfreeCabdList()", "'ppstList' is <NULL>."},
        {[] { return zanbFreeMorvaneResultSets(nullptr); }, "zanbFreeMorvaneResultSets()",
         "'MorvaneResults' is <NULL>."},
        {[] { return zanbCopyDiagSgList(nullptr, nullptr); }, "zanbCopyDiagSgList()",
         "'pSourceList' is <NULL>."},
    };
    // The last row passes two NULL arguments and expects the source to be named, which pins the
    // order of the checks in zanbCopyDiagSgList.
    for (const Case& c : cases) {
        // Clears the previous row's failure, so the record read below can only come from this
        // call.
        zanbResetErrorInfo();
        EXPECT_EQ(10002, c.call()) << c.function;
        const LastError e = ReadLastError();
        EXPECT_EQ(c.function, e.function);
        EXPECT_EQ(c.text, e.text) << c.function;
    }
}

TEST(ZanbFree, AddressReleasesClearThePointerAndAcceptAnEmptyList) {
    JobList* jobs = nullptr;
    // A valid address that holds a NULL list is a success, unlike a NULL address, which is refused
    // with 10002.
    EXPECT_EQ(0, zanbfreeJobList(&jobs));
    jobs = New<JobList>();
    jobs->JobName = strdup("CODIEREN");
    jobs->next = New<JobList>();
    jobs->next->JobName = strdup("LESEN");
    // The address is passed so that the release can clear the caller's variable. The releases that
    // take the list itself, such as zanbFreeSgList, cannot do that.
    EXPECT_EQ(0, zanbfreeJobList(&jobs));
    EXPECT_EQ(nullptr, jobs);

    JobParamList* params = New<JobParamList>();
    params->ParamName = strdup("NAME");
    params->ParamValue = strdup("VALUE");
    EXPECT_EQ(0, zanbfreeJobParamList(&params));
    EXPECT_EQ(nullptr, params);

    CabdList* cabd = New<CabdList>();
    cabd->next = New<CabdList>();
    EXPECT_EQ(0, zanbfreeCabdList(&cabd));
    EXPECT_EQ(nullptr, cabd);

    NettoDataItem* items = New<NettoDataItem>();
    EXPECT_EQ(0, zanbfreeNettoDataItems(&items));
    EXPECT_EQ(nullptr, items);
}

TEST(ZanbFree, ZbNrListReleasesCountTextsThenTheArray) {
    auto** empty = static_cast<char**>(std::calloc(2, sizeof(char*)));
    // With Count 0 no slot is looked at, but the array itself is still given up here, so the test
    // must not free it.
    EXPECT_EQ(0, zanbFreeZbNrList(empty, 0));
    auto** numbers = static_cast<char**>(std::calloc(2, sizeof(char*)));
    numbers[0] = strdup("1234567");
    numbers[1] = strdup("7654321");
    // The array carries no end mark; Count alone says how many texts belong to it, so it must
    // match what was filled in.
    EXPECT_EQ(0, zanbFreeZbNrList(numbers, 2));
}

TEST(ZanbFree, ListsWithSubListsAndNullTextsAreReleasedWhole) {
    CkmList* ckm = New<CkmList>();
    ckm->Fsw = strdup("FSW");
    ckm->PswList = New<CkmPswList>();
    ckm->PswList->Psw = strdup("P1");
    ckm->PswList->next = New<CkmPswList>();  // a NULL text is skipped
    // This second entry has neither a text nor a PswList, so the release must also accept an empty
    // sub-list.
    ckm->next = New<CkmList>();
    EXPECT_EQ(0, zanbFreeCkmList(ckm));

    EcuErrorMemoryList* eem = New<EcuErrorMemoryList>();
    eem->DiagName = strdup("DME");
    eem->ErrorMemoryList = New<ErrorMemoryEntry>();
    eem->ErrorMemoryList->next = New<ErrorMemoryEntry>();
    EXPECT_EQ(0, zanbFreeEcuErrorMemoryList(eem));

    MorvaneResultSet* sets = New<MorvaneResultSet>();
    sets->Results = New<MorvaneResult>();
    sets->Results->Name = strdup("JOB_STATUS");
    sets->Results->Value = strdup("OKAY");
    sets->next = New<MorvaneResultSet>();  // a set without results
    EXPECT_EQ(0, zanbFreeMorvaneResultSets(sets));

    VerBauOrtList* places = New<VerBauOrtList>();
    places->VerBauOrt = strdup("1");
    places->Bezeichnung = strdup("Motorraum");
    EXPECT_EQ(0, zanbFreeVerBauOrtList(places));

    SgList* sgs = New<SgList>();
    sgs->Sg = strdup("DME");
    sgs->CodierIndex = strdup("07");
    sgs->HwNr = strdup("123");
    EXPECT_EQ(0, zanbFreeSgList(sgs));

    // Only one of the fields is filled; the rest stay NULL from calloc and must be passed over.
    FswPswLists* lists = New<FswPswLists>();
    lists->FswPswList = New<FswPswList>();
    lists->FswPswList->Fsw = strdup("F");
    freeFswPswListsEntries(&lists);
    EXPECT_EQ(nullptr, lists);
    freeFswPswListsEntries(nullptr);  // a NULL address does nothing
}

TEST(ZanbFree, ExtendedEntryHasTwentyThreeZeroedBuffers) {
    // The return values run opposite to those of the releases: 0 means refused, and 1, as below,
    // means an entry was made.
    EXPECT_EQ(0, newDiagSgListExtEntry(nullptr));
    DiagSgListExt* e = nullptr;
    ASSERT_EQ(1, newDiagSgListExtEntry(&e));
    for (const DiagSgListExtText& t : kDiagSgListExtTexts) {
        ASSERT_NE(nullptr, e->*t.field) << t.name;
        // Both strings are built with an explicit length, so the comparison covers the whole
        // buffer and does not stop at the first zero byte.
        EXPECT_EQ(std::string(ZANB_DIAGSGEXT_TEXT_LEN, '\0'),
                  std::string(e->*t.field, ZANB_DIAGSGEXT_TEXT_LEN));
        // Writes up to the last byte but one and leaves the final zero in place. AddressSanitizer
        // would report a heap buffer shorter than this.
        std::memset(e->*t.field, 'x', ZANB_DIAGSGEXT_TEXT_LEN - 1);  // each buffer takes 1030 characters
    }
    EXPECT_EQ(0, e->State);
    EXPECT_EQ(nullptr, e->next);
    EXPECT_EQ(0, zanbFreeDiagSgListExt(e));
}

// Returns one entry that owns its four strdup texts. Its next is NULL from calloc, so the caller
// can link entries by hand and release the whole list with one call.
DiagSgList* Group(const char* group, const char* name, int address, int state, int prog) {
    DiagSgList* e = New<DiagSgList>();
    e->GroupName = strdup(group);
    e->DiagName = strdup(name);
    e->ZbNr = strdup("1234567");
    e->HwSNr = strdup("7654321");
    e->DiagAdress = address;
    e->State = state;
    e->ProgState = prog;
    return e;
}

TEST(ZanbCopyDiagSgList, CopiesEveryEntryIntoNewMemory) {
    DiagSgList* source = Group("D_MOTOR", "DME", 0x12, 1, 2);
    // The second entry differs from the first in names and numbers, so a copy that repeated the
    // first would be noticed; the address -1 must come through unchanged.
    source->next = Group("D_EGS", "EGS", -1, 3, 4);
    DiagSgList* copy = nullptr;
    ASSERT_EQ(0, zanbCopyDiagSgList(source, &copy));
    const DiagSgList* s = source;
    const DiagSgList* c = copy;
    // The loop ends with the shorter list. The two NULL checks after it then prove that both lists
    // have the same length.
    for (; s && c; s = s->next, c = c->next) {
        EXPECT_NE(s, c);
        EXPECT_NE(s->GroupName, c->GroupName);
        EXPECT_STREQ(s->GroupName, c->GroupName);
        EXPECT_STREQ(s->DiagName, c->DiagName);
        EXPECT_STREQ(s->ZbNr, c->ZbNr);
        EXPECT_STREQ(s->HwSNr, c->HwSNr);
        EXPECT_EQ(s->DiagAdress, c->DiagAdress);
        EXPECT_EQ(s->State, c->State);
        EXPECT_EQ(s->ProgState, c->ProgState);
    }
    EXPECT_EQ(nullptr, s);
    EXPECT_EQ(nullptr, c);
    // Both lists are released in full, so a text or entry shared between them would be freed twice
    // and reported.
    EXPECT_EQ(0, zanbFreeDiagSgList(source));
    EXPECT_EQ(0, zanbFreeDiagSgList(copy));
}

TEST(ZanbCopyDiagSgList, RefusedDestinationIsLeftAlone) {
    DiagSgList* source = Group("D_MOTOR", "DME", 1, 0, 0);
    EXPECT_EQ(10002, zanbCopyDiagSgList(source, nullptr));
    EXPECT_EQ("'ppDestinationList' is <NULL>.", ReadLastError().text);
    // The destination starts out pointing at the source, so a refused copy that wrote anything
    // there, even NULL, would be seen. It is a second pointer to the same list, which is therefore
    // released only once.
    DiagSgList* marker = source;
    EXPECT_EQ(10002, zanbCopyDiagSgList(nullptr, &marker));
    EXPECT_EQ(source, marker);
    EXPECT_EQ(0, zanbFreeDiagSgList(source));
}

}  // namespace
