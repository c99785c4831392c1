// Tests of the WDDX command dispatcher against the action library's test double.
#include "trellib/dispatch/trellib_zanbaction.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "api/wddxerror.h"
#include "api/zanbconfig.h"
#include "api/zanbtrace.h"
#include "common/test_util.h"
#include "faultinject/readfault.h"
#include "trellib/dispatch/trel_testdouble.h"
#include "wddx/wddxrender.h"

namespace {

using namespace wddxtest;

// Identifies the car by a nested Zcs struct and has no Fa, so the library must get the three parts
// and an empty order string.
const std::string kZcsCar =
    Var("CarData", Struct(Str("Br", "E46") + Str("FgNr", "WBAAL31029PZ12345") +
                          Var("Zcs", Struct(Str("Gm", "GM1") + Str("Sa", "SA1") + Str("Vn", "VN1")))));
// The counterpart with an Fa order string in place of Zcs. The ampersand is written as an XML
// entity because the text goes into the packet as markup; the library must receive
// '#0904*E65#&AB$123'.
const std::string kFaCar = Var("CarData", Struct(Str("Br", "E65") + Str("FgNr", "WBAGL81060DE12345") +
                                                 Str("Fa", "#0904*E65#&amp;AB$123")));

// param_members is finished member markup and ends up inside the CmdParam struct. Packets with a
// missing or mistyped CmdName or CmdParam cannot be made this way and are built with Struct
// directly.
std::string Command(const std::string& name, const std::string& param_members) {
    return Struct(Str("CmdName", name) + Var("CmdParam", Struct(param_members)));
}

// Repeats one text n times, so that a list can be put exactly on a limit or one past it. The
// length attribute comes from the same n and agrees with the items; 0 gives an empty array.
std::string StringArray(int n, const std::string& text) {
    std::string items;
    for (int i = 0; i < n; i++)
        items += "<string>" + text + "</string>";
    return "<array length='" + std::to_string(n) + "'>" + items + "</array>";
}

// Counts and texts are separate for the two lists, so a test can break one list's limit while the
// other list stays valid.
std::string Lists(int keywords, const std::string& keyword, int values, const std::string& value) {
    return Var("ppszCKWList", StringArray(keywords, keyword)) + Var("ppszCVList", StringArray(values, value));
}

// Each test runs in its own temporary working directory with a fresh double, an
// initialised library and the traces off.
class ZanbActionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Settings and trace files are opened by names relative to the working directory, so this
        // has to come before any command. A failed assertion here keeps the test body from running
        // in some other directory.
        ASSERT_EQ(0, chdir(dir_.path().c_str()));
        // The double is shared by all tests of the process. Without the reset, recorded calls and
        // changed answers would carry over, and the check for an empty call list in BadPackets
        // would depend on test order.
        trelTestDoubleReset();
        // Lets a test begin with any command; with the flag false, trelGetContext answers 8150.
        trelTestDouble()->initialised = true;
        zanbEndTrace();
    }
    // Ends a trace started by the test or by trelInitLib while its directory still exists, as dir_
    // is destroyed only after TearDown.
    void TearDown() override { zanbEndTrace(); }

    // Runs one packet's data through the dispatcher and renders the answer.
    std::string Run(const std::string& data) {
        // The packet stays owned here and is lent to the dispatcher as a raw pointer. The answer
        // comes back as a raw pointer that the caller owns, hence the wrapping below.
        WddxValuePtr root = Parse(data);
        EXPECT_TRUE(root) << data;
        WddxValuePtr answer(zanbAction(root.get()));
        return Render(answer.get());
    }
    // Needs at least one command that has reached the library since the reset, as back() on an
    // empty list is undefined. A packet turned down by the parameter checks adds no entry.
    const TrelTestDoubleCall& LastCall() { return trelTestDouble()->calls.back(); }

    testutil::TempDir dir_;
};

TEST_F(ZanbActionTest, InitLibRereadsSettingsAndStartsTheApiTrace) {
    // Mixes the forms the settings reader has to accept: a comment line, blanks around the equals
    // sign, an empty line and a key without blanks.
    testutil::WriteFile(dir_ / "zanb.ini",
                        "; library settings\nTraceFilename = api.trc\n\nWddxTraceFilename=w.trc\n");
    // Undoes the flag from SetUp, so that finding it true afterwards proves the command started
    // the library.
    trelTestDouble()->initialised = false;
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}",
              Run(Command("trelInitLib", Str("pszInterfaceName", "OMITEC") + Num("ulProcessID", 4711))));
    EXPECT_TRUE(trelTestDouble()->initialised);
    EXPECT_EQ("OMITEC", LastCall().interface_name);
    EXPECT_EQ(4711u, LastCall().process_id);
    std::string value;
    // The default passed here is empty, so 'w.trc' can only come from the settings the command
    // read.
    zanbGetStringConfigurationNoTrace(zanbZanSettings(), "WddxTraceFilename", &value, "");
    EXPECT_EQ("w.trc", value);
    // SetUp ended the trace, so this level must have been set by the command itself.
    EXPECT_EQ(ZANB_TRACE_INFO, zanbGetTraceLevel());
    EXPECT_NE(std::string::npos, testutil::ReadFile(dir_ / "api.trc").find("\nZAN-B version = "));
}

// Library settings that are there but cannot be read (each lookup, open and
// read of the file failing in turn) answer the read's code and leave the
// library unstarted: never a session on the defaults in their place.
TEST_F(ZanbActionTest, InitLibOnSettingsThatCannotBeReadAnswersTheReadsCode) {
    const std::string command =
        Command("trelInitLib", Str("pszInterfaceName", "OMITEC") + Num("ulProcessID", 4711));
    // The last lambda returns 0 for an acceptable round; 1 marks a success reported without the
    // library started or the file's value loaded, and 2 a failure with the wrong answer or with
    // something left behind.
    readfault::EachReadFailed(
        dir_ / "faults", [this] { testutil::WriteFile(dir_ / "zanb.ini", "WddxTraceFilename=w.trc\n"); },
        [&] {
            // Cleared in every round, because a round that succeeds sets the flag and would make a
            // later failing round look started.
            trelTestDouble()->initialised = false;
            const std::string answer = Run(command);
            std::string value;
            zanbGetStringConfigurationNoTrace(zanbZanSettings(), "WddxTraceFilename", &value, "");
            if (answer == "{Return:0,pszLibraryVersion:'1.0.8'}")
                return trelTestDouble()->initialised && value == "w.trc" ? 0 : 1;
            // The settings must be empty as well: a value loaded by an earlier, successful round
            // may not survive a failed read.
            return answer == "{Return:10651}" && !trelTestDouble()->initialised && value.empty() ? 0 : 2;
        },
        readfault::Answers0);
}

TEST_F(ZanbActionTest, EachCommandWithGoodParameters) {
    // Whole rendered answers are compared, so member order counts too. A run returns Br and FgNr
    // as sent, with the new identity in the form the car came in: Zcs for the first, Fa for the
    // second. The trelEndLib and trelGetVersion rows show parameters being ignored: one gets an
    // unknown member, the other a string as CmdParam.
    struct Case {
        const char* what;
        std::string data;
        std::string answer;
    } cases[] = {
        {"action ids", Command("trelGetActionIDs", Str("pszBr", "E46")),
         "{Return:0,pulActionIDCount:5u,pulActionIDs:[100u,101u,200u,300u,400u]}"},
        {"context", Command("trelGetContext", Num("ulActionID", 101) + kZcsCar),
         "{Return:0,ppszCKWList:['SPR','EINH'],ppszCVList:['SPR_DE','EINH_KM']}"},
        {"run, ZCS vehicle",
         Command("trelRunAction", Num("ulActionID", 101) + Lists(2, "SPR", 2, "SPR_DE") + kZcsCar),
         "{Return:0,plZCSFAChanged:1,CarData:{Br:'E46',FgNr:'WBAAL31029PZ12345',Zcs:{Gm:'GMNEW00001',"
         "Sa:'SANEW0000000000001',Vn:'VNNEW00000001'}}}"},
        {"run, order vehicle",
         Command("trelRunAction", Num("ulActionID", 201) + Lists(1, "SG", 1, "SG_KMB") + kFaCar),
         "{Return:0,plZCSFAChanged:1,CarData:{Br:'E65',FgNr:'WBAGL81060DE12345',Fa:'#0904*E65#&NEWORDER'}}"},
        {"read ECU data",
         Command("trelReadEcuData", Num("ulActionID", 200) + Lists(1, "SG", 1, "SG_KMB") + kZcsCar),
         "{Return:0}"},
        {"end", Command("trelEndLib", Str("x", "ignored")), "{Return:0}"},
        {"version", Struct(Str("CmdName", "trelGetVersion") + Str("CmdParam", "anything")),
         "{Return:0,verTrel:'<15.0.0.11><07-10-09><14:14:35><zanblib><build 332.492>',verTrelMajor:15,"
         "verTrelMinor:0,verTrelSubmajor:0,verTrelSubminor:11}"},
    };
    for (const Case& c : cases) {
        // The table contains trelEndLib, so the flag is set again for each row and the rows do not
        // depend on their order.
        trelTestDouble()->initialised = true;
        EXPECT_EQ(c.answer, Run(c.data)) << c.what;
    }
}

TEST_F(ZanbActionTest, LibraryGetsTheConvertedParameters) {
    Run(Command("trelGetContext", kZcsCar));
    EXPECT_EQ("trelGetContext", LastCall().entry);
    EXPECT_EQ(0u, LastCall().action_id);  // ulActionID is optional
    EXPECT_EQ("E46", LastCall().br);
    EXPECT_EQ("GM1", LastCall().gm);
    EXPECT_EQ("", LastCall().fa);

    // The largest input accepted: 49 keywords of 4 characters and 99 values of 10. In BadPackets
    // one more item gives 15009 and one more character 15010.
    Run(Command("trelRunAction", Num("ulActionID", 201) + Lists(49, "ABCD", 99, "0123456789") + kFaCar));
    EXPECT_EQ("trelRunAction", LastCall().entry);
    EXPECT_EQ(49u, LastCall().ckw.size());
    EXPECT_EQ(99u, LastCall().cv.size());
    EXPECT_EQ("#0904*E65#&AB$123", LastCall().fa);
    // The command before sent GM1, so the empty string shows that nothing of that car is carried
    // over.
    EXPECT_EQ("", LastCall().gm);
}

TEST_F(ZanbActionTest, LibraryFailuresAnswerOnlyReturn) {
    // These packets pass the dispatcher's own checks. The code is therefore the library's, and it
    // comes without the ErrorText that accompanies a rejected packet.
    EXPECT_EQ("{Return:8000}", Run(Command("trelGetActionIDs", Str("pszBr", "X99"))));
    EXPECT_EQ("{Return:8001}",
              Run(Command("trelRunAction", Num("ulActionID", 999) + Lists(1, "SPR", 1, "SPR_DE") + kZcsCar)));
    // The same action and car succeed in EachCommandWithGoodParameters, so the cleared flag alone
    // accounts for 8150.
    trelTestDouble()->initialised = false;
    EXPECT_EQ("{Return:8150}", Run(Command("trelGetContext", Num("ulActionID", 101) + kZcsCar)));
}

TEST_F(ZanbActionTest, BadPackets) {
    // An absent Zcs part answers 15006, while a part or an order that is present but empty answers
    // 15005.
    const std::string vn_missing = Var(
        "CarData",
        Struct(Str("Br", "E46") + Str("FgNr", "W") + Var("Zcs", Struct(Str("Gm", "G") + Str("Sa", "S")))));
    const std::string empty_fa = Var("CarData", Struct(Str("Br", "E65") + Str("FgNr", "W") + Str("Fa", "")));
    const std::string empty_vn =
        Var("CarData", Struct(Str("Br", "E46") + Str("FgNr", "W") +
                              Var("Zcs", Struct(Str("Gm", "G") + Str("Sa", "S") + Str("Vn", "")))));
    // Given in the rows meant to fail on something else, since trelRunAction without an id already
    // answers 15005.
    const std::string id = Num("ulActionID", 101);
    // A missing CmdParam (15003) is told apart from one of the wrong type (15005), whereas CmdName
    // answers 15002 in both cases.
    struct Case {
        const char* what;
        std::string data;
        int code;
    } cases[] = {
        {"root not a struct", "<string>trelGetVersion</string>", 15000},
        {"no CmdName", Struct(Var("CmdParam", Struct(Str("pszBr", "E46")))), 15002},
        {"CmdName a number", Struct(Num("CmdName", 1)), 15002},
        {"no CmdParam", Struct(Str("CmdName", "trelGetActionIDs")), 15003},
        {"CmdParam a string", Struct(Str("CmdName", "trelGetActionIDs") + Str("CmdParam", "E46")), 15005},
        {"pszBr missing", Command("trelGetActionIDs", Str("Br", "E46")), 15005},
        {"pszBr a number", Command("trelGetActionIDs", Num("pszBr", 46)), 15005},
        {"ulProcessID a string",
         Command("trelInitLib", Str("pszInterfaceName", "") + Str("ulProcessID", "1")), 15005},
        {"ulActionID a string", Command("trelGetContext", Str("ulActionID", "101") + kZcsCar), 15005},
        {"CarData missing", Command("trelGetContext", id), 15008},
        {"Zcs lacks Vn", Command("trelGetContext", id + vn_missing), 15006},
        {"order empty", Command("trelGetContext", id + empty_fa), 15005},
        {"ZCS part empty", Command("trelRunAction", id + Lists(1, "SPR", 1, "V") + empty_vn), 15005},
        {"run without ulActionID", Command("trelRunAction", Lists(1, "SPR", 1, "V") + kZcsCar), 15005},
        {"run without value list",
         Command("trelRunAction", id + Var("ppszCKWList", StringArray(1, "SPR")) + kZcsCar), 15005},
        {"keyword list not an array",
         Command("trelRunAction",
                 id + Str("ppszCKWList", "SPR") + Var("ppszCVList", StringArray(1, "V")) + kZcsCar),
         15005},
        {"50 keywords", Command("trelRunAction", id + Lists(50, "SPR", 1, "V") + kZcsCar), 15009},
        {"100 values", Command("trelRunAction", id + Lists(1, "SPR", 100, "V") + kZcsCar), 15009},
        {"keyword of 5 characters", Command("trelRunAction", id + Lists(1, "SPRAC", 1, "V") + kZcsCar),
         15010},
        {"value of 11 characters",
         Command("trelReadEcuData", id + Lists(1, "SPR", 1, "01234567890") + kZcsCar), 15010},
        {"keyword a number",
         Command("trelRunAction", id + Var("ppszCKWList", "<array length='1'><number>1</number></array>") +
                                      Var("ppszCVList", StringArray(1, "V")) + kZcsCar),
         15005},
    };
    for (const Case& c : cases) {
        // The text is looked up by code, so only the number is fixed by the table and the wording
        // may change in wddxErrorText.
        EXPECT_EQ("{Return:" + std::to_string(c.code) + ",ErrorText:'" + wddxErrorText(c.code) + "'}",
                  Run(c.data))
            << c.what;
    }
    // None of them reached the library.
    EXPECT_TRUE(trelTestDouble()->calls.empty());
}

TEST_F(ZanbActionTest, TooLongContextFromTheLibraryReplacesReturn) {
    // Here the library, not the packet, supplies the 50 keywords. The limit is the same as for
    // incoming lists, but ErrorText stays empty.
    trelTestDouble()->context_keywords.assign(50, "K");
    EXPECT_EQ("{Return:15009,ErrorText:''}", Run(Command("trelGetContext", kZcsCar)));
    // 49 keywords fit, so the second 15009 can only be due to the 100 values.
    trelTestDouble()->context_keywords.assign(49, "K");
    trelTestDouble()->context_values.assign(100, "V");
    EXPECT_EQ("{Return:15009,ErrorText:''}", Run(Command("trelGetContext", kZcsCar)));
    // Empty lists are a valid context and are answered as empty arrays, not left out.
    trelTestDouble()->context_values.clear();
    trelTestDouble()->context_keywords.clear();
    EXPECT_EQ("{Return:0,ppszCKWList:[],ppszCVList:[]}", Run(Command("trelGetContext", kZcsCar)));
}

TEST_F(ZanbActionTest, RunThatChangesNothingKeepsTheIdentity) {
    // A successful run answers CarData even when nothing changed: the packet's own parts come back
    // with plZCSFAChanged 0.
    trelTestDouble()->run_changes = false;
    EXPECT_EQ(
        "{Return:0,plZCSFAChanged:0,CarData:{Br:'E46',FgNr:'WBAAL31029PZ12345',Zcs:{Gm:'GM1',Sa:'SA1',"
        "Vn:'VN1'}}}",
        Run(Command("trelRunAction", Num("ulActionID", 400) + Lists(1, "SPR", 1, "SPR_DE") + kZcsCar)));
    // A library answer that no longer fits the record is not cut.
    trelTestDouble()->run_changes = true;
    // One character more than the 13 of 'VNNEW00000001', which other tests see come through whole.
    // The entire answer becomes the error, with no CarData in it.
    trelTestDouble()->new_vn = std::string(14, 'V');
    EXPECT_EQ("{Return:15999,ErrorText:'internal WDDX decoding error'}",
              Run(Command("trelRunAction", Num("ulActionID", 400) + Lists(1, "SPR", 1, "SPR_DE") + kZcsCar)));
}

TEST_F(ZanbActionTest, FailingRunThatChangedTheZcsStillAnswersIt) {
    const std::string run =
        Command("trelRunAction", Num("ulActionID", 400) + Lists(1, "SPR", 1, "SPR_DE") + kZcsCar);
    // The run fails after changing the identity, so the answer has to carry both the library's
    // code and the new parts.
    trelTestDouble()->run_result = 8120;
    EXPECT_EQ(
        "{Return:8120,plZCSFAChanged:1,CarData:{Br:'E46',FgNr:'WBAAL31029PZ12345',Zcs:{Gm:'GMNEW00001',"
        "Sa:'SANEW0000000000001',Vn:'VNNEW00000001'}}}",
        Run(run));
    // With the same code but no change, Return stands alone: the change decides whether a failed
    // run answers CarData.
    trelTestDouble()->run_changes = false;
    EXPECT_EQ("{Return:8120}", Run(run));
}

TEST_F(ZanbActionTest, UnknownCommandGivesNoAnswer) {
    // Names must match exactly: other case, a trailing blank and an empty string all count as
    // unknown. The empty name is still a string, so it does not lead to 15002.
    for (const char* name : {"trelgetversion", "TRELGETVERSION", "trelGetVersion ", "bkExecute", ""}) {
        WddxValuePtr root = Parse(Struct(Str("CmdName", name) + Var("CmdParam", Struct(Str("a", "b")))));
        ASSERT_TRUE(root);
        // Calls the dispatcher directly because the null pointer itself is the expected result; an
        // unknown command is not answered with an error struct.
        EXPECT_EQ(nullptr, zanbAction(root.get())) << name;
    }
}

TEST_F(ZanbActionTest, WddxTraceWhileTheApiTraceIsOn) {
    // Off: no trace file at all.
    Run(Command("trelGetActionIDs", Str("pszBr", "E46")));
    // A non-zero result means the file does not exist, so what is read from it below was written
    // after the trace was turned on.
    EXPECT_NE(0, access((dir_ / "zanb-wddx.trc").c_str(), F_OK));

    ASSERT_EQ(0, zanbInitTrace("api.trc", 7));
    Run(Command("trelGetActionIDs", Str("pszBr", "E46")));
    // A root that is not a struct fails before any command is looked up, and its error must reach
    // the trace all the same.
    Run("<string>x</string>");
    EXPECT_EQ("", getWddxTraceFilename());  // cleared after each command
    std::string text = testutil::ReadFile(dir_ / "zanb-wddx.trc");
    // Each text may occur anywhere, so order is not checked. The entries stop at 'Line=' to stay
    // independent of source positions, and index 4 is the last of the five action ids.
    const char* expected[] = {
        " : zanbAction(), trellib_zanbaction.cpp, Line=",
        " CmdName = 'trelGetActionIDs'",
        " CmdParam fetched",
        " Lookup sucessfull",
        " : trellib_getActionIDs(), trellib_zanbaction.cpp, Line=",
        " Found WDDX-var pszBr",
        " parameter check done",
        " Returned = '0'",
        " pulActionIDs[4] = 400",
        " : signalError(), wddxerror.cpp, Line=",
        " Error(15000) - 'no valid WDDX detected' occured",
    };
    for (const char* e : expected)
        EXPECT_NE(std::string::npos, text.find(e)) << e << "\n---\n" << text;

    // The file name comes from the library settings.
    zanbSetStringConfiguration(zanbZanSettings(), "WddxTraceFilename", "other.trc");
    // The API trace is still on, and a name changed between two commands takes effect with the
    // next one.
    Run(Command("trelEndLib", Str("a", "b")));
    EXPECT_NE(std::string::npos, testutil::ReadFile(dir_ / "other.trc").find("trellib_EndLib()"));
}

}  // namespace
