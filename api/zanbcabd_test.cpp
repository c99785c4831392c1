// Tests of the coding-script jobs and parameters and of the ECU table entry on
// the fixture series X10: the coding script X10CABD lists its jobs as the ECU
// description X10JOBS tells them and hands the parameters A, B, C of its job
// PARAMETER_MERKEN to the current ECU description.
#include "api/zanbcabd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "api/zanb.h"
#include "api/zanb_test_util.h"
#include "api/zanbfree.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapi5.h"
#include "coding/coapi/coapipar.h"

namespace {

// Gives the tests three helpers: DescribeJobs rewrites the ECU description the script takes its
// job list from, ParamNames copies out the names of the parameters now held, and Params builds the
// linked list a job run takes. The parameters belong to the process and not to a fixture object,
// so a test that counts them has to set its own starting point.
class ZanbCabdTest : public zanbtest::ZanbVehicleTest {
  protected:
    // X10JOBS answering the job count and the three names (empty: not answered).
    void DescribeJobs(const std::string& count, const std::string& job2 = "FA_READ") {
        // The count goes in as quoted text, so a test can also answer something that is no number,
        // such as "keine".
        car_.Describe("x10jobs.prg", "variant X10JOBS\njob JOB_ERMITTELN\n  text JOB_ANZAHL = \"" + count +
                                         "\"\n  text JOB_1 = ZCS_LESEN\n  text JOB_2 = \"" + job2 +
                                         "\"\n  text JOB_3 = PARAMETER_MERKEN\n");
    }
    // The names of the script parameters; the list freed.
    std::vector<std::string> ParamNames() {
        CabdList* list = nullptr;
        // A count of -1 can't equal a list size, so a call that leaves it unwritten fails the
        // comparison below.
        int32_t count = -1;
        EXPECT_EQ(zanbGetCabdParList(&list, &count), 0) << Trace();
        std::vector<std::string> names;
        for (const CabdList* e = list; e; e = e->next)
            names.push_back(e->ParamName);
        // Here the count equals the number of entries, unlike zanbGetCabdJobs, which reports one
        // more than it lists.
        EXPECT_EQ(count, static_cast<int32_t>(names.size()));
        zanbfreeCabdList(&list);
        return names;
    }
    // A parameter list of name=value texts.
    struct Params {
        Params(std::initializer_list<std::pair<std::string, std::string>> p) : texts(p) {
            // Sized once before any address is taken: growing the vector later could move the
            // entries and leave the next pointers dangling.
            entries.resize(texts.size());
            for (size_t i = 0; i < texts.size(); ++i) {
                // The entries point into the strings of texts, so a Params must outlive the call
                // it is passed to, and a copy would still point into the original.
                entries[i].ParamName = texts[i].first.data();
                entries[i].ParamValue = texts[i].second.data();
                entries[i].next = i + 1 < texts.size() ? &entries[i + 1] : nullptr;
            }
        }
        std::vector<std::pair<std::string, std::string>> texts;
        std::vector<JobParamList> entries;
    };
};

TEST(ZanbCabdCount, TheJobCountIsReadAsADecimalNumber) {
    struct Case {
        const char* text;
        bool ok;
        int count;
    } cases[] = {{"3", true, 3},     {" +12abc", true, 12}, {"keine", true, 0},
                 {"", true, 0},      {"-0", true, 0},       {"1024", true, 1024},
                 {"1025", false, 0}, {"-1", false, 0},      {"99999999999999999999", false, 0}};
    // The rows sit on both sides of each limit: 1024 passes and 1025 fails, "-0" is 0 while "-1"
    // fails, and " +12abc" stops at the "a" with 12. The last row has twenty digits, too many even
    // for 64 bits.
    for (const Case& c : cases) {
        int count = -7;
        EXPECT_EQ(zanbParseJobCount(c.text, &count), c.ok) << c.text;
        // The count is compared for accepted texts only; what a refused text leaves in it is not
        // fixed here.
        if (c.ok) {
            EXPECT_EQ(count, c.count) << c.text;
        }
    }
}

TEST_F(ZanbCabdTest, TheScriptNamesItsJobs) {
    JobList* jobs = nullptr;
    int32_t count = -1;
    ASSERT_EQ(zanbGetCabdJobs("X10", "X10CABD", &jobs, &count), 0) << Trace();
    EXPECT_EQ(count, 4);  // one more than the jobs
    std::vector<std::string> names;
    int32_t id = 0;
    for (const JobList* e = jobs; e; e = e->next) {
        // Job IDs start at 1 and follow the list order without gaps.
        EXPECT_EQ(e->JobID, ++id);
        names.push_back(e->JobName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ZCS_LESEN", "FA_READ", "PARAMETER_MERKEN"}));
    EXPECT_EQ(zanbfreeJobList(&jobs), 0);

    struct Case {
        const char* count_text;
        const char* job2;
        int rc;
        int32_t list_count;
    } cases[] = {
        {"0", "FA_READ", 0, 1},       {"keine", "FA_READ", 0, 1}, {"1025", "FA_READ", 10010, -9},
        {"-1", "FA_READ", 10010, -9}, {"3", "", 1000, -9},
    };
    // A count of 0 or a text without digits succeeds with an empty list and a reported count of 1,
    // that is 0 + 1. In the last row only the second of three names is missing, yet the whole call
    // fails with 1000 and no partial list.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.count_text) + " " + c.job2);
        DescribeJobs(c.count_text, c.job2);
        // A non-null marker that is never dereferenced: it shows that the call itself sets the
        // list to null. The -9 expected in the failing rows shows that the count, by contrast,
        // stays untouched on failure.
        jobs = reinterpret_cast<JobList*>(0x1);
        count = -9;
        EXPECT_EQ(zanbGetCabdJobs("X10", "X10CABD", &jobs, &count), c.rc) << Trace();
        EXPECT_EQ(jobs, nullptr);
        EXPECT_EQ(count, c.list_count);
        EXPECT_EQ(LastError().ApiErrorCode, c.rc);
    }
    EXPECT_EQ(zanbGetCabdJobs("X10", "", &jobs, &count), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'CABD' is empty.");
    EXPECT_EQ(zanbGetCabdJobs("X10", "X10CABD", &jobs, nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'ListCount' is <NULL>.");
}

TEST_F(ZanbCabdTest, AJobRunsWithExactlyTheGivenParameters) {
    // Leaves C behind on purpose, so that the next run, which gives only A and B, has something to
    // drop.
    const Params earlier{{"C", "3"}};
    ASSERT_EQ(zanbExecuteCabdJob("X10", "X10CABD", "X10JOBS", "PARAMETER_MERKEN", earlier.entries.data()), 0)
        << Trace();
    car_.ClearCallLog();
    const Params params{{"A", "1"}, {"B", "2"}};
    ASSERT_EQ(zanbExecuteCabdJob("X10", "X10CABD", "X10JOBS", "PARAMETER_MERKEN", params.entries.data()), 0)
        << Trace();
    // The job gets A, B and C joined by semicolons. The empty place after "2;" shows that the 3 of
    // the earlier run did not carry over.
    EXPECT_EQ(Calls("\"X10JOBS\", \"PARAMETER_MERKEN\", \"1;2;\""), 1u);

    const std::vector<std::string> names = ParamNames();
    // JOBNAME is expected although the caller's list does not contain it, so the names held after
    // a run can exceed those given.
    for (const char* name : {"A", "B", "JOBNAME"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_EQ(std::find(names.begin(), names.end(), "C"), names.end());
    char value[ZANB_MAX_CABDPAR_LEN] = "old";
    ASSERT_EQ(zanbGetCabdPar("B", value), 0);
    EXPECT_STREQ(value, "2");
    // Refilled so that the empty text below proves a failed read clears the buffer and does not
    // leave the old value standing.
    std::strcpy(value, "old");
    EXPECT_EQ(zanbGetCabdPar("C", value), 1000);
    EXPECT_STREQ(value, "");

    // Without a list, and without an ECU description the current one stays.
    for (const char* sgbd : {static_cast<const char*>(nullptr), ""}) {
        ASSERT_EQ(zanbExecuteCabdJob("X10", "X10CABD", sgbd, "PARAMETER_MERKEN", nullptr), 0) << Trace();
        // With no list all three places are empty, so the 1 and 2 of the preceding run are gone
        // too.
        EXPECT_EQ(Calls("\"X10JOBS\", \"PARAMETER_MERKEN\", \";;\""), 1u);
    }
    EXPECT_EQ(zanbExecuteCabdJob("X10", "X10CABD", "", "", nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'JobName' is empty.");
}

TEST_F(ZanbCabdTest, ParameterValuesAndNamesWithinTheirBuffers) {
    coapiDeleteAllCabdPar();
    CabdList* list = reinterpret_cast<CabdList*>(0x1);
    int32_t count = 5;
    ASSERT_EQ(zanbGetCabdParList(&list, &count), 0);
    // Names still held after the deletion serve as the baseline, so the later count does not
    // depend on the list being empty.
    std::vector<std::string> held;
    for (const CabdList* e = list; e; e = e->next)
        held.push_back(e->ParamName);
    zanbfreeCabdList(&list);
    EXPECT_EQ(count, static_cast<int32_t>(held.size()));

    char value[ZANB_MAX_CABDPAR_LEN];
    // The buffer length includes the terminator: a value one character shorter is the longest that
    // fits, and one of the full length gives 10001 and an empty text.
    ASSERT_EQ(coapiSetCabdPar("LANG", std::string(ZANB_MAX_CABDPAR_LEN - 1, 'v').c_str()), 0);
    ASSERT_EQ(zanbGetCabdPar("LANG", value), 0);
    EXPECT_EQ(std::strlen(value), size_t(ZANB_MAX_CABDPAR_LEN - 1));
    ASSERT_EQ(coapiSetCabdPar("LANG", std::string(ZANB_MAX_CABDPAR_LEN, 'v').c_str()), 0);
    EXPECT_EQ(zanbGetCabdPar("LANG", value), 10001);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(zanbGetCabdPar("LANG", nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'ParamValue' is <NULL>.");

    ASSERT_EQ(coapiSetCabdPar(std::string(ZANB_CABD_PARAM_LEN - 1, 'N').c_str(), "x"), 0);
    // The two additions are LANG, which was set twice but counts once, and the longest name that
    // fits.
    EXPECT_EQ(ParamNames().size(), held.size() + 2);
    ASSERT_EQ(coapiSetCabdPar(std::string(ZANB_CABD_PARAM_LEN, 'N').c_str(), "x"), 0);
    list = reinterpret_cast<CabdList*>(0x1);
    count = 5;
    // One name too long fails the whole list, even though the other entries would fit; here the
    // count is reset to 0 as well.
    EXPECT_EQ(zanbGetCabdParList(&list, &count), 10001);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(zanbGetCabdParList(nullptr, &count), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'ParamList' is <NULL>.");
}

TEST_F(ZanbCabdTest, TheEntryOfAnEcuInTheSeriesTable) {
    char out[6][ZANB_SGET_TEXT_LEN];
    auto texts = [&] {
        std::vector<std::string> t;
        for (const auto& o : out)
            t.push_back(o);
        return t;
    };
    // The vehicle's ASWs fit KMB_E89.
    ASSERT_EQ(coapiSetAswAscii(1, "ZEIT_0399"), 0);
    for (auto& o : out)
        std::strcpy(o, "old");
    // The name is given in lower case and comes back as "KMB_E89", so the lookup ignores case.
    ASSERT_EQ(zanbGetSgetData("X10", "kmb_e89", out[0], out[1], out[2], out[3], out[4], out[5]), 0)
        << Trace();
    EXPECT_EQ(texts(), (std::vector<std::string>{"ABC", "C05", "KMBCABD", "KMBSGBD", "KMB_E89", "P01"}));
    EXPECT_NE(Trace().find("NaelNr"), std::string::npos);

    EXPECT_EQ(zanbGetSgetData("X10", "GIBT_ES_NICHT", out[0], out[1], out[2], out[3], out[4], out[5]), 1000);
    // An unknown ECU clears all six buffers, which still held the entry found before.
    EXPECT_EQ(texts(), std::vector<std::string>(6, ""));

    for (auto& o : out)
        std::strcpy(o, "old");
    EXPECT_NE(zanbGetSgetData("X77", "KMB_E89", out[0], out[1], out[2], out[3], out[4], out[5]), 0);
    // An unknown series fails earlier, while the series is being set, so the buffers keep their
    // previous texts.
    EXPECT_EQ(texts(), std::vector<std::string>(6, "old"));
    EXPECT_NE(Trace().find("During call to 'coapiSetBaureihe( Baureihe )'."), std::string::npos);

    EXPECT_EQ(zanbGetSgetData("X10", "KMB_E89", out[0], out[1], out[2], out[3], out[4], nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'VmgPar' is <NULL>.");
}

}  // namespace
