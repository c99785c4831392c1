// Tests of the last-error record and the call frame: what a failing function
// leaves for its caller, the coding library's history and its interpretation,
// the runtime's error, the car-data check and the library lock.
#include "api/zanberror.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "api/zanb_test_util.h"
#include "api/zanbconfig.h"
#include "api/zanbframe.h"
#include "api/zanbtrace.h"
#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/base/coding_test_env.h"
#include "coding/coapi/coapi.h"
#include "runtime/simtest.h"

namespace {

using testutil::CodingEnv;
using testutil::ReadFile;
using testutil::WriteFile;

// Makes a null field comparable: building a std::string from null is undefined, and "<null>" keeps
// a missing text apart from an empty one.
std::string Text(const char* text) {
    return text ? text : "<null>";
}

// Counts the records behind the first, so a record without a chain gives 0.
int ChainLength(const ErrorInfo& info) {
    int n = 0;
    for (const ErrorInfo* e = info.next; e; e = e->next)
        ++n;
    return n;
}

class ZanbErrorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CEMSetLogging(0);
        // The record is global to the process, so without this an error left by an earlier test
        // would show up in the next one.
        zanbResetErrorInfo();
        ASSERT_EQ(zanbInitTrace((env_ / "work/api.trc").c_str(), 9), 0);
    }
    void TearDown() override {
        // The trace file lies in the directory of env_, so the trace is ended here, while that
        // member still exists.
        zanbEndTrace();
        zanbResetErrorInfo();
    }
    std::string Trace() { return ReadFile(env_ / "work/api.trc"); }
    // A history of codes reported by the coding library, oldest first.
    void History(std::initializer_list<int> codes) {
        int step = 1;
        for (int c : codes)
            CEMSetError1(c, CEM_ERROR, "MOD.CPP", "modFn", step++, ("a" + std::to_string(c)).c_str());
    }
    CodingEnv env_;
};

TEST_F(ZanbErrorTest, ARefusedArgumentIsTracedAndLeftForTheCaller) {
    EXPECT_EQ(zanbFreeConfiguration(nullptr), 10002);
    // The trace is read once and the positions compared, because the order is part of the check:
    // entry line, refused argument, leave line.
    const std::string trace = Trace();
    const size_t entry = trace.find("Enterring ZAN-B function 'zanbFreeConfiguration()'");
    const size_t check = trace.find("VALIDATE");
    const size_t leave = trace.find("Leaving ZAN-B function zanbFreeConfiguration() with return code '10002'");
    ASSERT_NE(entry, std::string::npos);
    EXPECT_LT(entry, check);
    EXPECT_LT(check, leave);
    EXPECT_NE(trace.find("=> 'CfgList' is <NULL>."), std::string::npos);
    for (int twice = 0; twice < 2; ++twice) {  // reading does not clear the record
        ErrorInfo info;
        ASSERT_EQ(zanbGetLastErrorInfo(&info), 0);
        EXPECT_EQ(info.ApiErrorCode, 10002);
        EXPECT_EQ(Text(info.ErrorText), "'CfgList' is <NULL>.");
        EXPECT_EQ(Text(info.FunctionName), "zanbFreeConfiguration()");
        EXPECT_EQ(info.next, nullptr);
        EXPECT_EQ(info.SpareText, nullptr);
        // Frees only this round's copies; the second round shows that the library's own texts are
        // still there.
        zanbFreeErrorInfo(&info);
    }
    zanbResetErrorInfo();
    ErrorInfo info;
    // Junk bytes prove that the zeros and nulls below are written by the getter and are not left
    // over from a fresh stack.
    std::memset(&info, 0x5a, sizeof info);
    ASSERT_EQ(zanbGetLastErrorInfo(&info), 0);
    EXPECT_EQ(info.ApiErrorCode, 0);
    EXPECT_EQ(info.ErrorLevel, 0);
    EXPECT_EQ(info.FunctionName, nullptr);
    EXPECT_EQ(info.next, nullptr);
    // With no record to fill, the getters can report the refusal only through their return code.
    EXPECT_EQ(zanbGetLastErrorInfo(nullptr), 10002);
    EXPECT_EQ(zanbGetErrorInfoList(nullptr), 10002);
}

TEST_F(ZanbErrorTest, TraceAndSettingsFailuresAreRecordedWithTheirNames) {
    EXPECT_EQ(zanbInitTrace(nullptr, 10), 10002);
    ErrorInfo info;
    zanbGetLastErrorInfo(&info);
    EXPECT_EQ(info.ApiErrorCode, 10002);
    EXPECT_EQ(Text(info.FunctionName), "zanbInitTrace()");
    zanbFreeErrorInfo(&info);

    ConfigList list{};
    // "abc" is not a number, so reading it back as an integer has to fail.
    zanbSetStringConfiguration(&list, "Count", "abc");
    int value = 0;
    // Clears the record so that what is read below can only come from the integer getter.
    zanbResetErrorInfo();
    EXPECT_EQ(zanbGetIntConfiguration(&list, "Count", &value, 5), 10652);
    zanbGetLastErrorInfo(&info);
    EXPECT_EQ(info.ApiErrorCode, 10652);
    EXPECT_EQ(Text(info.FunctionName), "zanbGetIntConfiguration()");
    zanbFreeErrorInfo(&info);
    zanbFreeConfiguration(&list);
}

TEST_F(ZanbErrorTest, HistoryEntriesGoIntoTheRecordAndItsChain) {
    History({1001, 1002, 1003});
    // The empty error text and the filled context text test the two sides of the rule that empty
    // texts are skipped.
    zanbUpdateErrorInfo("f()", 77, "", "ECU1 ECU2");
    const ErrorInfo* record = zanbLastErrorRecord();
    EXPECT_EQ(record->ApiErrorCode, 77);
    EXPECT_EQ(record->ErrorNr, 1001);
    EXPECT_EQ(record->LineNr, 1);
    EXPECT_EQ(record->ErrorLevel, CEM_ERROR);
    EXPECT_EQ(Text(record->ModuleName), "MOD.CPP");
    EXPECT_EQ(Text(record->ProcName), "modFn");
    EXPECT_EQ(Text(record->ErrorOrigin), "Modul: MOD.CPP, Proc: modFn, LineNr: 1, ErrorNr: 1001, ErrorLevel: 2");
    EXPECT_EQ(Text(record->ContextText), "ECU1 ECU2");
    EXPECT_EQ(record->ErrorText, nullptr);  // an empty error text replaces nothing
    // Of the three entries, the first fills the record itself and the other two are chained.
    EXPECT_EQ(ChainLength(*record), 2);
    EXPECT_EQ(record->next->ErrorNr, 1002);
    EXPECT_EQ(record->next->next->LineNr, 3);
    // The code and the function name belong to the failing call and are stored in the first record
    // only; chained records carry history fields.
    EXPECT_EQ(record->next->ApiErrorCode, 0);
    EXPECT_EQ(record->next->FunctionName, nullptr);

    zanbUpdateErrorInfo("g()", 78, "outer", "");  // a second update chains all three again
    // The two records chained before plus the three of the second update.
    EXPECT_EQ(ChainLength(*record), 5);
    EXPECT_EQ(record->ApiErrorCode, 78);
    EXPECT_EQ(Text(record->FunctionName), "g()");
    EXPECT_EQ(Text(record->ContextText), "ECU1 ECU2");  // untouched fields keep their values

    ErrorInfo list;
    ASSERT_EQ(zanbGetErrorInfoList(&list), 0);
    EXPECT_EQ(ChainLength(list), 5);
    EXPECT_EQ(list.ErrorLevel, CEM_ERROR);
    // The chain reads 1002, 1003, 1001, 1002, 1003, so the third link is the first entry of the
    // second update.
    EXPECT_EQ(list.next->next->next->ErrorNr, 1001);
    EXPECT_EQ(Text(list.next->next->next->ModuleName), "MOD.CPP");
    zanbFreeErrorInfo(&list);  // frees the chain (ASan watches)
    EXPECT_EQ(list.next, nullptr);
    EXPECT_EQ(list.FunctionName, nullptr);
    EXPECT_EQ(zanbFreeErrorInfo(nullptr), 0);
    FreeMem(nullptr);
}

TEST_F(ZanbErrorTest, OnlyAnInterpretationWithSixDigitsReplacesTheHistory) {
    // The values just below and just above the six-digit range, then the lowest one inside it.
    for (int interpreted : {99999, 1000000, 100000}) {
        // The rule file is rewritten in each round with the code under test; its %s is replaced by
        // the text of the reported error, which gives "Gedeutet a1234".
        WriteFile(env_ / "cfgdat/FciConfig.csv", "$FCI_HEAD;FCI;Version;3;11;0\n$FCI_PREC;" +
                                                     std::to_string(interpreted) + ";Gedeutet %s;1234;1->1\n");
        zanbResetErrorInfo();
        // The library's history is separate from the record and has to be emptied too, or the
        // entry of the round before would still come first.
        CEMResetErrorList(0);
        History({1234});
        zanbUpdateErrorInfo("f()", 1, "", "");
        const ErrorInfo* record = zanbLastErrorRecord();
        if (interpreted == 100000) {
            EXPECT_EQ(record->ErrorNr, 100000);
            EXPECT_EQ(Text(record->HistoryText), "Gedeutet a1234");
        } else {
            EXPECT_EQ(record->ErrorNr, 1234) << interpreted;
            EXPECT_NE(Text(record->HistoryText), "Gedeutet a1234");
        }
        // The same in all three rounds: the module name does not tell whether the interpretation
        // was taken.
        EXPECT_EQ(Text(record->ModuleName), "MOD.CPP");
    }
    EXPECT_NE(Trace().find("Calling CoAPI function 'coapiCEMInterpretErrorHistory()'."), std::string::npos);
}

TEST_F(ZanbErrorTest, TheRuntimesErrorAndTheFailingJobAreKept) {
    zanbSetErrorJob("D_MOTOR", "IDENT", "");
    EXPECT_EQ(zanbLastErrorRecord()->Sgbd, nullptr);  // no runtime error: nothing

    testutil::SimVehicle car;
    ASSERT_EQ(coapiMorvaneApiInit(), 1);
    coapiMorvaneApiJob("NO_SUCH_ECU", "IDENT", "", "");
    // State 0 means that the job is still running; the error code is read only once it has ended.
    while (coapiMorvaneApiState() == 0) {
    }
    ASSERT_NE(coapiMorvaneApiErrorCode(), 0);
    // Copies the runtime's code into the record. Only then does zanbSetErrorJob store the job,
    // which it refused to do at the start of the test.
    zanbUpdateErrorInfo("zanbIdent()", 10006, "", "");
    zanbSetErrorJob("NO_SUCH_ECU", "IDENT", "p1;p2");
    const ErrorInfo* record = zanbLastErrorRecord();
    EXPECT_EQ(record->MorvaneErrorCode, coapiMorvaneApiErrorCode());
    EXPECT_NE(Text(record->MorvaneErrorText), "<null>");
    EXPECT_EQ(Text(record->Sgbd), "NO_SUCH_ECU");
    EXPECT_EQ(Text(record->JobParams), "p1;p2");
    coapiMorvaneApiEnd();
}

// A framed function of the tests: the car-data check, then a coding-API call.
int CheckedCall(const ZANBCARDATA* car, const char* application) {
    ZanbFrame frame("zanbTestCall()", __FILE__, __LINE__, zanbTraceFormatArgs("@", {{"CarData", car}}),
                    kZanbExported);
    // A refused record ends the function here, before the coding library is called.
    if (int rc = frame.CheckCarData(__LINE__, car)) return rc;
    frame.CoapiCall(__LINE__, "coapiSetApplicationName", zanbTraceFormatArgs("s", {{"Name", application}}));
    frame.CoapiResult(__LINE__, "coapiSetApplicationName", "coapiSetApplicationName( Name )",
                      coapiSetApplicationName(application));
    // Hands back the code the frame kept from the coding call: 0 for a name that is accepted, 1000
    // for an empty one.
    return frame.Leave(__LINE__);
}

TEST_F(ZanbErrorTest, CarDataCheckTable) {
    // A record that passes the check. The cases each alter a copy of it, so a refusal can be
    // traced to that one change.
    ZANBCARDATA zcs{};
    zcs.Type = ZANB_CARDATA_ZCS;
    std::strcpy(zcs.Ident.Zcs.Gm, "GM");
    std::strcpy(zcs.Ident.Zcs.Sa, "SA");
    std::strcpy(zcs.Ident.Zcs.Vn, "VN");
    struct Case {
        std::function<void(ZANBCARDATA*)> change;
        // Kept apart from the return code because a text that is too long is traced as 10001 while
        // the function still returns 10002.
        int trace_code;
        const char* text;
    } cases[] = {
        {[](ZANBCARDATA* c) { c->Ident.Zcs.Gm[0] = 0; }, 10002, "'CarData->Ident.Zcs.Gm' is empty."},
        {[](ZANBCARDATA* c) { c->Ident.Zcs.Sa[0] = c->Ident.Zcs.Vn[0] = 0; }, 10002,
         "'CarData->Ident.Zcs.Sa' is empty."},
        {[](ZANBCARDATA* c) { c->Type = ZANB_CARDATA_FA; }, 10002, "'CarData->Ident.Fa.FaStream' is empty."},
        {[](ZANBCARDATA* c) { c->Type = 3; }, 10002, "'CarData->Type' is invalid."},
        {[](ZANBCARDATA* c) { std::memset(c->Br, 'X', sizeof c->Br); }, 10001,
         "'CarData->Br' is too long (ZANB_MAX_BR_LEN - 1 allowed only)."},
        {[](ZANBCARDATA* c) { std::memset(c->Ident.Zcs.Vn, '1', sizeof c->Ident.Zcs.Vn); }, 10001,
         "'CarData->Ident.Zcs.Vn' is too long (ZANB_MAX_VN_LEN - 1 allowed only)."},
    };
    // Filling a whole array leaves no terminator, which is how the too-long cases arise. Where Sa
    // and Vn are both empty, the message for Sa is expected, as it is checked first.
    for (const Case& c : cases) {
        ZANBCARDATA car = zcs;
        c.change(&car);
        EXPECT_EQ(CheckedCall(&car, "APP"), 10002) << c.text;
        EXPECT_EQ(Text(zanbLastErrorRecord()->ErrorText), c.text);
        EXPECT_NE(Trace().find("Error '" + std::to_string(c.trace_code) + "' occured !\n\t\t=> " + c.text),
                  std::string::npos)
            << c.text;
    }
    EXPECT_EQ(CheckedCall(nullptr, "APP"), 10002);
    EXPECT_EQ(Text(zanbLastErrorRecord()->ErrorText), "'CarData' is <NULL>.");
    // The unchanged record passes, and the errors recorded by the calls before are gone
    // afterwards.
    EXPECT_EQ(CheckedCall(&zcs, "APP"), 0);
    EXPECT_FALSE(zanbErrorRecorded());  // success leaves the record empty
    EXPECT_NE(Trace().find("CoAPI function 'coapiSetApplicationName()' returned successfully."), std::string::npos);
}

TEST_F(ZanbErrorTest, AFailingCodingCallLeavesItsHistory) {
    History({4711});  // an earlier error: cleared before the call
    ZANBCARDATA car{};
    car.Type = ZANB_CARDATA_FA;
    std::strcpy(car.Ident.Fa.FaStream, "FA");
    // The empty name is refused by the coding library. Its code 1000 becomes both the return code
    // and the number of the history entry.
    EXPECT_EQ(CheckedCall(&car, ""), 1000);
    const ErrorInfo* record = zanbLastErrorRecord();
    EXPECT_EQ(record->ApiErrorCode, 1000);
    EXPECT_EQ(record->ErrorNr, 1000);
    EXPECT_EQ(Text(record->ProcName), "coapiSetApplicationName");
    EXPECT_EQ(Text(record->FunctionName), "zanbTestCall()");
    // Had 4711 survived, it would have been entry 0 and the new error would hang on the chain.
    EXPECT_EQ(record->next, nullptr);
    EXPECT_NE(Trace().find("=> During call to 'coapiSetApplicationName( Name )'."), std::string::npos);
}

TEST_F(ZanbErrorTest, TheGetterWaitsForTheLibraryLock) {
    ErrorInfo info;
    // Without the lock a getter could copy texts that an update in another thread is just freeing.
    EXPECT_TRUE(zanbtest::CallWaitsForTheLock([&] { zanbGetLastErrorInfo(&info); }));
}

}  // namespace
