// Tests of the vehicle data jobs on the fixture vehicle of series X10: the
// cluster D_KOMBI identified as KOMBI_X10 (STATUS_AIF_GWSZ_LESEN listed before
// AIF_GWSZ_LESEN), KMBDIAG's integration levels, the interface "larvo" (type
// LARVO, two MOST nodes) and the diagnosis groups of the order X10_#0399$205.
#include "api/zanbvehicle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/zanb.h"
#include "api/zanb_test_util.h"
#include "coding/cdh/cdh_test_util.h"

namespace {

// Runs the exported vehicle data calls against a simulated vehicle whose ECU descriptions are
// plain text that a test can replace. A test rewrites a description, makes the call, then compares
// the return code, the outputs and, where it matters, the last-error record, the trace or the log
// of jobs run. A replaced description stays in force until the test replaces it again, so the
// order of the steps and of the table rows counts. GoogleTest builds a new fixture object per
// test, so members do not carry over from one test to the next.
class ZanbVehicleDataTest : public zanbtest::ZanbVehicleTest {
  protected:
    // Replaces the cluster's own description.
    void Cluster(const std::string& jobs) {
        // The jobs text is appended behind the fixed IDENT job, so it must begin with its own
        // "job" line. Its order becomes the order of the cluster's job list.
        car_.Describe("kombi_x10.prg",
                      "variant KOMBI_X10\njob IDENT\n  text ID_VALDRA_NR = 6912377\n" + jobs);
    }
    std::string LastContext() {
        // A std::string must not be built from a null pointer, so a record without context text
        // reads as empty.
        const char* text = LastError().ContextText;
        return text ? text : "";
    }
};

// The context is compared whole, so the separator after the last name belongs to the expected
// text.
constexpr char kAllDistanceJobs[] =
    "STATUS_ANGEZEIGTER_GWSZ, STATUS_AIF_GWSZ_LESEN, STATUS_GWSZ_ANZEIGE, AIF_GWSZ_LESEN, ";

// The second case separates the two possible orders: AIF_GWSZ_LESEN is last among the known jobs
// but first in this cluster, so 99 km must win over 12345 miles.
TEST_F(ZanbVehicleDataTest, TheClustersJobOrderChoosesTheDistanceJob) {
    struct Case {
        const char* jobs;  // "" keeps the fixture's cluster
        // The one distance job that may be chosen; the log must show it exactly once.
        const char* job_run;
        int distance;
        const char* unit;
    } const cases[] = {
        {"", "STATUS_AIF_GWSZ_LESEN", 12345, "miles"},
        {"job AIF_GWSZ_LESEN\n  long STAT_GWSZ_WERT = 99\n  text STAT_GWSZ_EINH = km\n"
         "job STATUS_AIF_GWSZ_LESEN\n  long STAT_GWSZ_WERT = 12345\n  text STAT_GWSZ_EINH = miles\n",
         "AIF_GWSZ_LESEN", 99, "km"},
        // A value result alone gives "km".
        {"job STATUS_ANGEZEIGTER_GWSZ\n  long STAT_GWSZ = 4711\n", "STATUS_ANGEZEIGTER_GWSZ", 4711, "km"},
        // A unit longer than the buffer is cut to 9 characters.
        {"job STATUS_GWSZ_ANZEIGE\n  long STAT_GWSZ_ANZEIGE_WERT = 0\n"
         "  text STAT_GWSZ_ANZEIGE_EINH = kilometres\n",
         "STATUS_GWSZ_ANZEIGE", 0, "kilometre"},
    };
    for (const Case& c : cases) {
        // The row with the empty text has to come first, because a cluster replaced by an earlier
        // row would still be in force.
        if (*c.jobs) Cluster(c.jobs);
        Calls("");
        // Starts at -1 because the last case expects a reading of 0, which an untouched variable
        // must not imitate.
        int32_t distance = -1;
        // Ten bytes hold nine characters and the terminator, so the ten letters of "kilometres"
        // lose their last one.
        char unit[10] = "?";
        ASSERT_EQ(zanbGetDistanceReading(nullptr, &distance, unit), 0) << c.job_run << Trace();
        EXPECT_EQ(distance, c.distance) << c.job_run;
        EXPECT_STREQ(unit, c.unit);
        const std::string log = car_.CallLog();
        // The group description d_kombi is identified first; the job list is then asked of the
        // variant it names, KOMBI_X10.
        EXPECT_NE(log.find("(\"d_kombi\", \"IDENT\""), std::string::npos) << log;
        EXPECT_NE(log.find("(\"KOMBI_X10\", \"_jobs\""), std::string::npos) << log;
        // The quotes on both sides make the match exact: a search for AIF_GWSZ_LESEN does not
        // count STATUS_AIF_GWSZ_LESEN.
        EXPECT_EQ(testutil::CountOf(log, std::string("\"KOMBI_X10\", \"") + c.job_run + "\""), 1u) << log;
    }
    // Both outputs may be left out.
    EXPECT_EQ(zanbGetDistanceReading("", nullptr, nullptr), 0);
}

TEST_F(ZanbVehicleDataTest, ClusterWithoutDistanceJobNamesTheFour) {
    Cluster("job STATUS_LESEN\n  text X = 1\n");
    // Both outputs start with recognisable values, so the checks below show that a failure leaves
    // them alone.
    int32_t distance = 5;
    char unit[10] = "mi";
    EXPECT_EQ(zanbGetDistanceReading("D_KOMBI", &distance, unit), ZANB_ERR_NO_DISTANCE);
    EXPECT_EQ(distance, 5);
    EXPECT_STREQ(unit, "mi");
    EXPECT_EQ(LastContext(), kAllDistanceJobs);
    EXPECT_STREQ(LastError().FunctionName, "zanbGetDistanceReading()");
    // The finder on its own, with its refused outputs.
    std::string job, value, unit_name;
    // The call above has already ended the runtime, so the refusal must come from the argument
    // check and not from a job.
    EXPECT_EQ(getDistanceReadingData("KOMBI_X10", nullptr, &value, &unit_name), ZANB_ERR_ARGUMENT);
    EXPECT_STREQ(LastError().ErrorText, "'JobName' is <NULL>.");
    EXPECT_EQ(getDistanceReadingData("KOMBI_X10", &job, &value, nullptr), ZANB_ERR_ARGUMENT);
    EXPECT_STREQ(LastError().ErrorText, "'ResultNameUnit' is <NULL>.");
}

// A good reading comes first so that a stale 12345 exists. The replaced job still matches by name
// and has a readable unit but no value, and even that unit must not reach the caller.
TEST_F(ZanbVehicleDataTest, UnreadableDistanceFailsAndKeepsTheOutputs) {
    int32_t distance = 0;
    char unit[10] = "";
    ASSERT_EQ(zanbGetDistanceReading(nullptr, &distance, unit), 0);
    ASSERT_EQ(distance, 12345);
    // The next cluster's job gives no value: the earlier reading must not come back.
    Cluster("job STATUS_AIF_GWSZ_LESEN\n  text STAT_GWSZ_EINH = km\n");
    // Differs from the earlier reading and from 0, so either of them coming back would be noticed.
    distance = -3;
    std::strcpy(unit, "old");
    EXPECT_EQ(zanbGetDistanceReading(nullptr, &distance, unit), ZANB_ERR_JOB);
    EXPECT_EQ(distance, -3);
    EXPECT_STREQ(unit, "old");
}

// An ECU that does not answer gets a code that depends on the step, identification or distance
// job, while an interface error gives 2022 at both steps.
TEST_F(ZanbVehicleDataTest, FailingJobsGiveTheirCodes) {
    struct Case {
        const char* d_kombi;  // "" keeps the fixture's
        const char* cluster;
        int code;
    } const cases[] = {
        {"job IDENT\n  noanswer\n", "", ZANB_ERR_IDENT},
        {"job IDENT\n  error 25 \"interface\"\n", "", 2022},
        {"", "job STATUS_AIF_GWSZ_LESEN\n  noanswer\n", ZANB_ERR_JOB},
        {"", "job STATUS_AIF_GWSZ_LESEN\n  error 26 \"interface\"\n", 2022},
    };
    // Read before the loop overwrites the file, so that later rows can put the original
    // identification back.
    const std::string fixture = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/ecu/d_kombi.prg");
    for (const Case& c : cases) {
        car_.Describe("d_kombi.prg", *c.d_kombi ? "variant KOMBI_X10\n" + std::string(c.d_kombi) : fixture);
        // Rows without a cluster text stand before those with one; only there does an empty text
        // still mean the fixture's cluster.
        if (*c.cluster) Cluster(c.cluster);
        int32_t distance = 1;
        EXPECT_EQ(zanbGetDistanceReading(nullptr, &distance, nullptr), c.code) << c.d_kombi << c.cluster;
        EXPECT_EQ(distance, 1);
    }
}

TEST_F(ZanbVehicleDataTest, IntegrationLevelsReadAndWritten) {
    char production[30] = "x", current[30] = "x", history[30] = "x";
    ASSERT_EQ(zanbGetIntegrationLevel("KMBDIAG", production, current, history), 0) << Trace();
    EXPECT_STREQ(production, "X10-0399-A");
    EXPECT_STREQ(current, "X10-0305-B");
    EXPECT_STREQ(history, "X10-0301-C");
    EXPECT_EQ(zanbGetIntegrationLevel("KMBDIAG", nullptr, current, nullptr), 0);
    // The old production level, the new level and the old current level, in this order.
    Calls("");
    // Writing first reads the old levels, since the job's argument carries two of them beside the
    // new one.
    ASSERT_EQ(zanbSetIntegrationLevel("KMBDIAG", "X10-0500-N"), 0) << Trace();
    EXPECT_NE(
        car_.CallLog().find("(\"KMBDIAG\", \"I_STUFE_SCHREIBEN\", \"X10-0399-A;X10-0500-N;X10-0305-B\""),
        std::string::npos)
        << car_.CallLog();
    // The write has shifted the levels: the former current level X10-0305-B is now the history.
    ASSERT_EQ(zanbGetIntegrationLevel("KMBDIAG", production, current, history), 0);
    EXPECT_STREQ(current, "X10-0500-N");
    EXPECT_STREQ(history, "X10-0305-B");
    // Refusals and a level longer than the buffer.
    EXPECT_EQ(zanbGetIntegrationLevel("", production, nullptr, nullptr), ZANB_ERR_ARGUMENT);
    EXPECT_EQ(zanbSetIntegrationLevel("KMBDIAG", nullptr), ZANB_ERR_ARGUMENT);
    EXPECT_STREQ(LastError().ErrorText, "'NewLevelCurrent' is <NULL>.");
    // This description has a production level only. Its 40 characters are cut to 29 for the
    // 30-byte buffer, and the missing current level comes back as an empty string, not as a
    // failure.
    car_.Describe("long.prg", "job I_STUFE_LESEN\n  text I_STUFE_WERK = " + std::string(40, 'W') + "\n");
    ASSERT_EQ(zanbGetIntegrationLevel("LONG", production, current, history), 0);
    EXPECT_EQ(std::string(production), std::string(29, 'W'));
    EXPECT_STREQ(current, "");
}

// The second case has OKAY in set 1 and ERROR_WRITE in set 2, so checking the first set alone
// would let it pass.
TEST_F(ZanbVehicleDataTest, WritingChecksTheStatusOfEverySet) {
    struct Case {
        const char* answer;  // the result sets of I_STUFE_SCHREIBEN
        int code;
    } const cases[] = {
        {"  text JOB_STATUS = OKAY\nset 2\n  text JOB_STATUS = OKAY\n", 0},
        {"  text JOB_STATUS = OKAY\nset 2\n  text JOB_STATUS = ERROR_WRITE\n", ZANB_ERR_LEVEL_NOT_OKAY},
        {"  text JOB_STATUS = \"\"\nset 2\n  text OTHER = 1\n", 0},  // empty or missing passes
        {"  error 19 \"no answer\"\n", ZANB_ERR_JOB},
        {"  error 25 \"interface\"\n", 2022},
    };
    for (const Case& c : cases) {
        // The reading job must be described too, because the write fails before its own job if the
        // old levels cannot be read.
        car_.Describe("wr.prg",
                      "job I_STUFE_LESEN\n  text I_STUFE_WERK = A\n  text I_STUFE_HO = B\n"
                      "job I_STUFE_SCHREIBEN\n" +
                          std::string(c.answer));
        EXPECT_EQ(zanbSetIntegrationLevel("WR", "C"), c.code) << c.answer;
    }
    EXPECT_NE(
        Trace().find("\nI_STUFE_SCHREIBEN returned JOB_STATUS='ERROR_WRITE' (!='OKAY'). Returning 10035"),
        std::string::npos);
    // A failing read of the old levels is the write's failure.
    car_.Describe("wr.prg", "job I_STUFE_LESEN\n  noanswer\n");
    Calls("");
    EXPECT_EQ(zanbSetIntegrationLevel("WR", "C"), ZANB_ERR_JOB);
    // Zero although the loop above has run this job, so the Calls("") before the write has to
    // start a new count.
    EXPECT_EQ(Calls("I_STUFE_SCHREIBEN"), 0u);
}

TEST_F(ZanbVehicleDataTest, InterfaceTypeMostFeatureAndConfigurationFile) {
    // The runtime's configuration directory is the vehicle's root.
    const std::string ini = car_.root() + "\\morvane.ini";
    char path[512];
    InterfaceInfo info{};
    info.IniPath = path;
    // The backslash and "morvane.ini" take 12 characters and the terminator one more, so root size
    // plus 13 fits exactly.
    info.IniPathSize = uint16_t(car_.root().size() + 13);
    ASSERT_EQ(zanbGetInterface(&info), 0) << Trace();
    EXPECT_EQ(info.Type, 16);
    EXPECT_EQ(info.Features, 0x2);
    EXPECT_EQ(std::string(path), ini);
    // One byte less and the path is not cut: it comes back empty while the call still returns 0.
    info.IniPathSize = uint16_t(car_.root().size() + 12);
    ASSERT_EQ(zanbGetInterface(&info), 0);
    EXPECT_STREQ(path, "");

    // The LARVO row fails in the MOST job with 19 yet still reports type 16, so the type is handed
    // out before that failure ends the call. The lower-case "larvo" matches no type and gives 0
    // without an error.
    struct Case {
        const char* type;
        const char* most;  // the bytes of _TEL_ANTWORT, or nullptr for a failing job
        int want_type;
        int want_features;
        int code;
    } const cases[] = {
        {"DREVO", "01 07 00 00", 16, 2, 0},  {"TAMSEL", "01 07 00 02", 1, 0, 0},
        {"FENROW", "01 06 00 01", 32, 0, 0}, {"QUARRROUTE", "02 07 00 01", 2, 0, 0},
        {"QUARRROUTE", "01 07", 2, 0, 0},    {"QUARR", "01 07 00 01", 4, 0, 0},
        {"VORSK", "01 07 00", 8, 0, 0},      {"LARVO", nullptr, 16, 0, 19},
        {"larvo", "01 07 00 01", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string most =
            c.most ? std::string("  binary _TEL_ANTWORT = ") + c.most + "\n" : "  noanswer\n";
        car_.Describe("head.prg", std::string("job STATUS_TYP_VER\n  text STAT_TYP = ") + c.type +
                                      "\njob STATUS_MOST_NODES\n" + most);
        InterfaceInfo head{};
        head.Sgbd = const_cast<char*>("HEAD");
        // A preset of 7 shows that the features are overwritten in every row, even when the MOST
        // job fails.
        head.Features = 7;
        EXPECT_EQ(zanbGetInterface(&head), c.code) << c.type;
        EXPECT_EQ(head.Type, c.want_type) << c.type;
        EXPECT_EQ(head.Features, c.want_features) << c.type << " " << (c.most ? c.most : "");
    }
    EXPECT_NE(Trace().find("\n\tDiagnostic head with identifier 'larvo' is unknown"), std::string::npos);
}

TEST_F(ZanbVehicleDataTest, InterfaceWithoutRecordStartsNothing) {
    // Opens a new count, so the check below covers the refused call alone: the null check must
    // come before the runtime starts.
    Calls("");
    EXPECT_EQ(zanbGetInterface(nullptr), ZANB_ERR_ARGUMENT);
    EXPECT_EQ(Calls("__apiInit"), 0u);
}

TEST_F(ZanbVehicleDataTest, DiagnosisGroupsOfAnOrder) {
    char groups[kZanbDstListSize];
    ASSERT_EQ(zanbGetDST("X10", "X10_#0399$205", groups), 0) << Trace();
    EXPECT_STREQ(groups, "GRP1,GRP3");
    EXPECT_EQ(zanbGetDST("X10", "X10_#0399$205", nullptr), ZANB_ERR_ARGUMENT);
    EXPECT_STREQ(LastError().ErrorText, "'dList' is <NULL>.");
    // Another series than the order's is the coding library's refusal.
    EXPECT_EQ(zanbGetDST("X12", "X10_#0399$205", groups), 5002);
    // A list of 1000 characters or more does not fit the buffer: refused whole.
    for (int n : {66, 67}) {
        std::string table =
            "short\ntype 0 DATEINAME S NAME\ntype 1 SGFAM SS GRP,SGFAM\ntype 2 ASW SA GRP,AUFTRAGSAUSDRUCK\n"
            "type 3 ASW2 A AUFTRAGSAUSDRUCK\nrecord DATEINAME \"X10DST.000\"\n";
        // Counting from 100 keeps each name at 14 characters, 15 with its comma. 66 groups make 66
        // * 15 - 1 = 989 characters, which fit; 67 make 1004, which do not.
        for (int i = 0; i < n; ++i)
            table += "record SGFAM \"GROUP_NAME_" + std::to_string(100 + i) + "\" \"KMB_E89\"\n";
        ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10dst.000", table));
        // Filled with x so that the empty string expected after a refusal can only come from the
        // call itself.
        std::memset(groups, 'x', sizeof groups);
        const int rc = zanbGetDST("X10", "X10_#0399$205", groups);
        // 15 characters per group and a comma between them.
        if (n * 15 - 1 < int(kZanbDstListSize)) {
            EXPECT_EQ(rc, 0) << n;
            EXPECT_EQ(std::strlen(groups), size_t(n * 15 - 1));
        } else {
            EXPECT_EQ(rc, ZANB_ERR_TOO_LONG) << n;
            EXPECT_STREQ(groups, "");
        }
    }
}

}  // namespace
