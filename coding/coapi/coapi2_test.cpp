// Tests of the coding API's ECU lists and script jobs over the fixture series
// X10 (coding/cdh/testdata/series) on a simulated vehicle, the series argument
// check, the coding date and the net data as job-data pieces.
#include "coding/coapi/coapi2.h"

#include <gtest/gtest.h>

#include <ctime>

#include <string>
#include <vector>

#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/cdh_test_util.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/sge_proc.h"
#include "coding/cdh/sw_array.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapi5.h"
#include "coding/coapi/coapi_test_util.h"
#include "coding/coapi/coapipar.h"
#include "coding/script/cdhint.h"
#include "runtime/simtest.h"

namespace {

using cdhtest::InErrorList;

// One entry of the error list, as the tests compare it.
struct Entry {
    // An empty Entry has code 0, step 0 and empty strings. Last() returns that when nothing was
    // reported, so a missing report fails a comparison instead of reading past the list.
    int code;
    std::string module, function;
    int step;
    std::string text;
    bool operator==(const Entry&) const = default;
};

// Makes a failed comparison print readable fields; the text stands in brackets so that an empty
// one still shows.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << e.code << " " << e.module << " " << e.function << " " << e.step << " [" << e.text << "]";
}

// Copies the error list in the order it was recorded, taking only the first text of each entry.
// Module, function and text become strings of their own, so the result can still be compared after
// the list is reset.
std::vector<Entry> Errors() {
    std::vector<Entry> list;
    for (int i = 0; i < CEMGetErrorCount(); ++i) {
        const CEMError* e = CEMGetErrorEntry(i);
        list.push_back({e->code, e->module, e->function, e->step, e->text[0]});
    }
    return list;
}

Entry Last() {
    std::vector<Entry> list = Errors();
    return list.empty() ? Entry{} : list.back();
}

// A getter walked from the start until it gives an empty name, then once more.
using Getter = int (*)(int first, std::string* sg);
// Passes 1 on the first call to start at the head of the list and 0 to go on. A list of two names
// takes three calls in the loop, the third giving the empty name, and then the extra call after
// it. The loop also stops on a non-zero result, so the extra call's check for 0 matters too.
std::vector<std::string> Walk(Getter get) {
    std::vector<std::string> names;
    std::string sg;
    for (int first = 1; get(first, &sg) == 0 && !sg.empty(); first = 0)
        names.push_back(sg);
    EXPECT_EQ(get(0, &sg), 0);
    EXPECT_EQ(sg, "");  // a walk past the end stays empty
    return names;
}

// The fixture series over a simulated vehicle, with script and parameter helpers.
class CoapiSeriesTest : public coapitest::VehicleTest {
  protected:
    // Writes a script into sgdat under the given name plus ".ips". The body must supply cabimain()
    // and may use the four declared functions and the global err, since these are put in front of
    // it; an empty cabiexit() is added behind, so a body must not define its own.
    void Script(const std::string& name, const std::string& body) {
        testutil::WriteFile(env_ / ("sgdat/" + name + ".ips"),
                            "extern exit();\n"
                            "extern CDHSetReturnVal(in: int value);\n"
                            "extern CDHSetCabdPar(in: string name, in: string value, out: int err);\n"
                            "extern CDHGetCabdPar(in: string name, out: string value, out: int err);\n"
                            "int err;\n" +
                                body + "\ncabiexit() { }\n");
    }
    // Asks first whether the parameter exists and fetches it only then. "<unset>" keeps a
    // parameter that is missing apart from one that is set to an empty string.
    std::string Par(const char* name) {
        std::string value;
        int status = 0;
        CDHCheckCabdPar(name, &status);
        if (status == 0) CDHGetCabdPar(name, &value, &status);
        return status == 0 ? value : "<unset>";
    }
};

// --- The ECU family file ---------------------------------------------------------

TEST_F(CoapiSeriesTest, FamilyFileLines) {
    // The 14 characters of "S LONG X Y 0 0" plus 65 blanks make 79, so whatever a case appends
    // begins at column 80. LONG must keep its two zero marks and turn up only in the unmarked
    // list, and TAIL in none.
    const std::string long_head = "S LONG X Y 0 0" + std::string(65, ' ');  // 79 characters
    struct Case {
        const char* what;
        std::string text;
        // One read, coapiReadZcsSgFromBr, fills both the zcs and the fa list, so they share this
        // result. The list of all ECUs comes from a second read with its own result: an invalid
        // name without a mark passes the first read but stops the second with 1143.
        int zcs_result;
        std::vector<std::string> zcs, fa;
        int all_result;
        std::vector<std::string> all;
        std::string kind;
    };
    // The fields of an S line are the name, two file names, the ZCS mark and the order mark.
    // Expected names are in upper case and sorted, not in file order: "abc" before "AB" in the
    // file comes back as AB, ABC. The last case has to follow the LONGKIND one, because it shows
    // that a new read replaces the kind of the read before.
    const Case cases[] = {
        {"ZCS mark only", "S ABC X Y 1\n", 0, {"ABC"}, {}, 0, {"ABC"}, ""},
        {"order mark only", "S ABC X Y 0 1\n", 0, {}, {"ABC"}, 0, {"ABC"}, ""},
        {"both marks, CR LF, lower case",
         "s abc x y 1 1\r\nS AB X Y 1 1\r\n",
         0,
         {"AB", "ABC"},
         {"AB", "ABC"},
         0,
         {"AB", "ABC"},
         ""},
        {"no marks: an invalid name is not tested", "S 1ABC X Y 0 0\n", 0, {}, {}, 1143, {}, ""},
        {"invalid name with a mark", "S 1ABC X Y 1\n", 1143, {}, {}, 1143, {}, ""},
        {"missing fields count as empty", "S ABC\nS\n", 0, {}, {}, 0, {"ABC"}, ""},
        {"comments and a leading blank", ";S A X Y 1\n/S B X Y 1\n S C X Y 1\nX D\n", 0, {}, {}, 0, {}, ""},
        {"a long line: its tail is dropped, never a line",
         long_head + "1 1 S TAIL X Y 1 1\nS ABC X Y 1\n",
         0,
         {"ABC"},
         {},
         0,
         {"ABC", "LONG"},
         ""},
        {"each name once", "S ABC X Y 1\nS ABC Z Z 1 1\n", 0, {"ABC"}, {"ABC"}, 0, {"ABC"}, ""},
        {"the A line's kind is kept whole",
         "A LONGKIND\nS ABC X Y 1\n",
         0,
         {"ABC"},
         {},
         0,
         {"ABC"},
         "LONGKIND"},
        {"a later A line replaces it", "a c\n", 0, {}, {}, 0, {}, "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Family(c.text);
        int count = -1;
        EXPECT_EQ(coapiReadZcsSgFromBr("X10", &count), c.zcs_result);
        if (c.zcs_result == 0) {
            // The count covers the ZCS list alone: with only the order mark set it is 0, although
            // the fa list holds ABC.
            EXPECT_EQ(count, int(c.zcs.size()));
            EXPECT_EQ(Walk(coapiGetZcsSgFromBr), c.zcs);
            EXPECT_EQ(Walk(coapiGetFaSgFromBr), c.fa);
            EXPECT_EQ(coapiGetCodingKind(), c.kind);
        } else {
            EXPECT_EQ(Last(), (Entry{1143, "COAPI2", "coapiReadZcsSgFromBr", 3, "1ABC"}));
        }
        EXPECT_EQ(coapiReadAllSgFromBr("X10", &count), c.all_result);
        if (c.all_result == 0) {
            EXPECT_EQ(Walk(coapiGetAllSgFromBr), c.all);
        }
    }
}

TEST_F(CoapiSeriesTest, FamilyDataOfAnEcu) {
    std::string cabd, sgbd;
    EXPECT_EQ(coapiGetSgFamData("X10", "km_e89", &cabd, &sgbd), 0);  // any letter case
    EXPECT_EQ(cabd + "|" + sgbd, "X10CABD|KMSGBD");
    // Each line but the last breaks one rule: ABC has no fourth field, PATH holds a backslash,
    // SLASH a slash, LONGER a name of 33 characters and DRIVE a colon. OK shows that an extension
    // is allowed and handed back unchanged. NONE, asked for below, has no line at all.
    Family("S ABC CABD\nS PATH ..\\X SGBD\nS SLASH CABD A/B\nS LONGER " + std::string(33, 'C') +
           " SGBD\nS DRIVE C:X SGBD\nS OK C.IPS SGBD.PRG\n");
    for (const char* sg : {"ABC", "PATH", "SLASH", "LONGER", "DRIVE", "NONE"}) {
        // Both outputs start out filled so that the check for empty strings shows a refusal clears
        // them.
        cabd = sgbd = "x";
        EXPECT_EQ(coapiGetSgFamData("X10", sg, &cabd, &sgbd), 1000) << sg;
        EXPECT_EQ(Last(), (Entry{1000, "COAPI2", "coapiGetSgFamData", 3, sg}));
        EXPECT_EQ(cabd + sgbd, "");
    }
    EXPECT_EQ(coapiGetSgFamData("X10", "OK", &cabd, &sgbd), 0);
    EXPECT_EQ(cabd + "|" + sgbd, "C.IPS|SGBD.PRG");
    EXPECT_EQ(coapiGetSgFamData("X1000", "OK", &cabd, &sgbd), 1000);
    EXPECT_EQ(Last(), (Entry{1000, "COAPI2", "coapiGetSgFamData", 1, "X1000"}));
    // Removed only now, since the calls above need the file. A missing file has its own code,
    // 1020, apart from the 1000 for an unusable entry.
    std::filesystem::remove(env_ / "data/x10sgfam.dat");
    EXPECT_EQ(coapiGetSgFamData("X10", "OK", &cabd, &sgbd), 1020);
    EXPECT_EQ(Last().step, 2);
    EXPECT_NE(Last().text.find("x10sgfam.dat"), std::string::npos);
}

// --- SGET lists ------------------------------------------------------------------

TEST_F(CoapiSeriesTest, SgetListsOfTheVehicleAndTheSeries) {
    // The two numbers must be in the array before the read, as the SGET list depends on them:
    // three ECUs are fitted here, against five entries in the walk over the whole series further
    // down.
    PutAswToArray(100);
    PutAswToArray(200);
    int count = -1;
    ASSERT_EQ(coapiReadSget("X10", &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Walk(coapiGetSgetSg), (std::vector<std::string>{"KMB_E89", "LM_E89", "KM_E89"}));

    int in = -1;
    EXPECT_EQ(coapiTestSgInSget("kmb_e89", &in), 0);
    EXPECT_EQ(in, 1);
    // Three outcomes have to be told apart: fitted gives 0 and in = 1, known to the series but not
    // fitted gives 0 and in = 0, and an ECU unknown to the series gives 1143. The result alone
    // therefore does not say whether an ECU is fitted.
    EXPECT_EQ(coapiTestSgInSget("KM_ALT", &in), 0);  // not fitted, but the series knows KM
    EXPECT_EQ(in, 0);
    EXPECT_EQ(coapiTestSgInSget("XY_E89", &in), 1143);
    EXPECT_EQ(Last(), (Entry{1143, "COAPI2", "coapiTestSgInSget", 1, "XY_E89"}));

    // Every entry of the series, whether its expression holds or not.
    ASSERT_EQ(coapiReadSgFromBr("X10", &count), 0);
    // The count is 3 although the walk below gives five pairs, so it must not be used as the
    // length of that walk.
    EXPECT_EQ(count, 3);
    std::vector<std::string> pairs;
    std::string sg, cbd;
    // Written out because this getter fills two strings and does not fit Walk; the order of calls
    // is the same.
    for (int first = 1; coapiGetSgFromBr(first, &sg, &cbd) == 0 && !sg.empty(); first = 0)
        pairs.push_back(sg + "|" + cbd);
    EXPECT_EQ(pairs, (std::vector<std::string>{"KMB_E89|C05", "KM_ALT|C01", "LM_E89|C10", "KM_E89|C02",
                                               "DME_E89|C01"}));
    ASSERT_EQ(coapiReadCbdFromBr("X10", &count), 0);
    EXPECT_EQ(Walk(coapiGetCbdFromBr),
              (std::vector<std::string>{"ABC.C05", "KMX.C01", "LMS.C10", "KMV.C02", "DME.C01"}));
    // Clearing the CBD list also empties the SGE table, as the failed index lookup two lines down
    // shows. Code that still needs the SGET data afterwards has to read it again.
    EXPECT_EQ(coapiClearCbdFromBr(), 0);
    EXPECT_EQ(Walk(coapiGetCbdFromBr), (std::vector<std::string>{}));
    EXPECT_EQ(sgeGetSgIndex("KMB_E89"), -1);

    // A refused series leaves two reports, first the 1086 of checkBaureihe and then the caller's
    // own 1000, and the caller returns the second.
    EXPECT_EQ(coapiReadSget("X10000", &count), 1000);
    EXPECT_TRUE(InErrorList(1086, "COAPI2", "checkBaureihe", 1, "X10000"));
    EXPECT_EQ(Last(), (Entry{1000, "COAPI2", "coapiReadSget", 1, "X10000"}));
}

TEST_F(CoapiSeriesTest, SgetDataAndTheCbdSearch) {
    PutAswToArray(100);
    PutAswToArray(200);
    // An empty series and a null count are both accepted.
    ASSERT_EQ(coapiReadSget("", nullptr), 0);
    SgeNames n;
    EXPECT_EQ(coapiGetSgetData("LM_E89", &n), 0);
    EXPECT_EQ(n.sgname + "|" + n.cbd + "|" + n.cabd + "|" + n.sgbd, "LMS|C10|LMCABD|LMSGBD");
    // KM_ALT is in the series but not fitted, so it fails at the lookup, step 2. The empty name
    // below already fails at step 1.
    EXPECT_EQ(coapiGetSgetData("KM_ALT", &n), 1000);
    EXPECT_EQ(Last(), (Entry{1000, "COAPI2", "coapiGetSgetData", 2, "KM_ALT"}));
    EXPECT_EQ(coapiGetSgetData("", &n), 1000);
    EXPECT_EQ(Last().step, 1);

    EXPECT_EQ(coapiSetSgetData("XY_NEU", "XYZ", "C01", "XCABD", "XSGBD", "XY_NEU", "P09"), 1000);  // no line
    EXPECT_EQ(Last(), (Entry{1000, "COAPI2", "coapiSetSgetData", 2, "XY_NEU"}));
    EXPECT_EQ(coapiSetSgetData("KM_NEU", "KMN", "C07", "KMCABD", "KMSGBD", "KM_NEU", "P09"), 0);
    EXPECT_EQ(coapiGetSgetData("KM_NEU", &n), 0);
    EXPECT_EQ(n.vm_extension, "P09");

    std::string br;
    // The CBD file name is split at its dot and compared in any letter case: "lms.c10" finds the
    // entry with sgname LMS and cbd C10.
    EXPECT_EQ(coapiScanCbdInAllSgets("lms.c10", "X10", &br, &n), 0);
    EXPECT_EQ(br + "|" + n.umrsg + "|" + n.cabd + "|" + n.sgbd, "X10|LM_E89|LMCABD|LMSGBD");
    // KM_ALT is found although it is not fitted in this vehicle, so the search goes over the
    // series' entries and not over the current SGET list.
    EXPECT_EQ(coapiScanCbdInAllSgets("KMX.C01", "", &br, &n), 0);  // the series list: X10 first
    EXPECT_EQ(br + "|" + n.umrsg, "X10|KM_ALT");
    // Without a dot the name cannot be split, which fails at step 4 before any search. A
    // well-formed name that no entry has gets as far as step 8.
    EXPECT_EQ(coapiScanCbdInAllSgets("LMSC10", "X10", &br, &n), 1000);
    EXPECT_EQ(Last(), (Entry{1000, "COAPI2", "coapiScanCbdInAllSgets", 4, "LMSC10"}));
    EXPECT_EQ(coapiScanCbdInAllSgets("NONE.C01", "X10", &br, &n), 1000);
    EXPECT_EQ(Last().step, 8);
    // The code of the series check is passed on as it is here, whereas coapiReadSget turns it into
    // 1000.
    EXPECT_EQ(coapiScanCbdInAllSgets("LMS.C10", "X10000", &br, &n), 1086);
}

TEST_F(CoapiSeriesTest, FilterFile) {
    PutAswToArray(100);
    PutAswToArray(200);
    int count = -1;
    // The first argument is 1 only for KMB_E89, whose second and third letters are M and B, and 0
    // for the other two. It marks the first name of a new list, as in the getters.
    for (const char* sg : {"KMB_E89", "LM_E89", "KM_E89"})
        coapiAddSgToFilter(sg[1] == 'M' && sg[2] == 'B', sg);
    EXPECT_EQ(coapiFilterSg("X10", &count), 0);  // no filter file: nothing removed
    // Three names are still in the list, so a count of 0 does not mean that the filter left
    // nothing.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Walk(coapiGetSgFromFilter), (std::vector<std::string>{"KMB_E89", "LM_E89", "KM_E89"}));

    // The K line removes KM_E89 and the C line removes LM_E89 through its CBD file. The lower-case
    // k line names an ECU that is not in the list and changes nothing, and the S line leaves
    // KMB_E89 in place.
    testutil::WriteFile(env_ / "work/X10SG.FIL",
                        "; filter\r\nK KM_E89\r\nk XY_E89\r\nC LMS.C10\r\nS KMB_E89\r\n");
    EXPECT_EQ(coapiFilterSg("X10", &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Walk(coapiGetSgFromFilter), (std::vector<std::string>{"KMB_E89"}));

    testutil::WriteFile(env_ / "work/X10SG.FIL", "C LMSC10\n");
    EXPECT_EQ(coapiFilterSg("X10", &count), 1000);
    EXPECT_EQ(Last(), (Entry{1000, "COAPI2", "coapiFilterSg", 4, "LMSC10"}));
}

TEST_F(CoapiSeriesTest, EcusOfAZcsKeyAfterTheFilter) {
    // PutAswToArray is not called in this test: reading with the key parts is enough to make the
    // same three ECUs fitted.
    const cdhtest::KeyParts key = cdhtest::VehicleKey();
    int count = -1;
    // Without a filter file: every fitted SGET ECU.
    ASSERT_EQ(coapiReadSgFromZcs(key.gm.c_str(), key.sa.c_str(), key.vn.c_str(), &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Walk(coapiGetSgFromZcs), (std::vector<std::string>{"KMB_E89", "LM_E89", "KM_E89"}));
    // "K" removes by name (an unknown name removes nothing), "C" by the CBD file.
    testutil::WriteFile(env_ / "work/X10SG.FIL", "K KM_E89\nK XY_E89\nc lms.c10\n");
    ASSERT_EQ(coapiReadSgFromZcs(key.gm.c_str(), key.sa.c_str(), key.vn.c_str(), &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Walk(coapiGetSgFromZcs), (std::vector<std::string>{"KMB_E89"}));

    // A refused key must not leave the ECUs of the previous vehicle behind, so the count and the
    // list are checked to be empty after the failure.
    EXPECT_EQ(coapiReadSgFromZcs("5A3000011", key.sa.c_str(), key.vn.c_str(), &count), 1080);
    EXPECT_EQ(Last(), (Entry{1080, "COAPI2", "coapiReadSgFromZcs", 1, ""}));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Walk(coapiGetSgFromZcs), (std::vector<std::string>{}));
}

// --- The job runner ---------------------------------------------------------------

TEST_F(CoapiSeriesTest, RunCabdDeletesParametersButApplicationAndSetsTheJob) {
    // The script copies JOBNAME into SEEN, which shows that the runner sets the job name before
    // cabimain() starts and not merely by the time it returns.
    Script("job",
           "cabimain() {\n  string s;\n  CDHGetCabdPar(\"JOBNAME\", s, err);\n"
           "  CDHSetCabdPar(\"SEEN\", s, err);\n  exit();\n}\n");
    ASSERT_EQ(coapiSetApplicationName("WERKSTATT"), 0);
    ASSERT_EQ(coapiSetCabdPar("ALT", "1"), 0);
    // "JOB.IPS" reaches the file job.ips, so the extension is optional and the letter case does
    // not matter. The second run below names the same script as "job".
    EXPECT_EQ(coapiRunCabd("MEIN_JOB", "JOB.IPS", 0), 0);
    EXPECT_EQ(Par("ALT"), "1");  // DelSwitch 0 keeps the parameters
    EXPECT_EQ(Par("SEEN"), "MEIN_JOB");
    EXPECT_EQ(coapiRunCabd("JOB2", "job", 1), 0);
    std::vector<std::string> names;
    std::string name, value;
    // This getter signals its end by a non-zero result and not by an empty name, so the loop tests
    // only the result.
    for (int first = 1; coapiGetCabdParList(first, &name, &value) == 0; first = 0)
        names.push_back(name + "=" + value);
    EXPECT_EQ(names, (std::vector<std::string>{"APPLIKATION=WERKSTATT", "JOBNAME=JOB2", "SEEN=JOB2"}));
    std::string cabd;
    int err = -1;
    CDHGetCabdName(&cabd, &err);
    EXPECT_EQ(cabd, "job");
    EXPECT_EQ(Errors(), std::vector<Entry>{});
}

TEST_F(CoapiSeriesTest, RunCabdVerificationModeDeletesTheTrace) {
    Script("job", "cabimain() { exit(); }\n");
    for (int mode : {0, 1, 2, 3}) {
        // Written anew for each mode, because a run in mode 1 or 3 deletes it and the next mode
        // needs a trace to keep or delete.
        testutil::WriteFile(env_ / "work/sgdata.trc", "old\n");
        CDHSetVerificationMode(mode);
        EXPECT_EQ(coapiRunCabd("JOB", "job", 1), 0);
        EXPECT_EQ(std::filesystem::exists(env_ / "work/sgdata.trc"), mode == 0 || mode == 2) << mode;
    }
}

TEST_F(CoapiSeriesTest, RunCabdPassesTheScriptsReturnValue) {
    // The script itself runs without a fault; the code it sets is enough for the runner to return
    // it and to record it at step 6 with the job's name.
    Script("stumm", "cabimain() {\n  CDHSetReturnVal(2020);\n  exit();\n}\n");
    EXPECT_EQ(coapiRunCabd("ZCS_LESEN", "stumm", 1), 2020);
    EXPECT_EQ(Errors(), (std::vector<Entry>{{2020, "COAPI2", "coapiRunCabd", 6, "ZCS_LESEN"}}));
}

TEST_F(CoapiSeriesTest, RunCabdRefusals) {
    Script("broken", "cabimain() {\n  undefined_call();\n}\n");
    // A script that does not compile gives two reports: the 1065 of the script loader and, last,
    // the runner's 1000, which is also what the caller gets.
    EXPECT_EQ(coapiRunCabd("JOB", "broken", 1), 1000);
    EXPECT_EQ(Last(), (Entry{1000, "COAPI2", "coapiRunCabd", 2, "broken"}));
    EXPECT_TRUE(InErrorList(1065, "CDHINT.CPP", "CDHIntSetScriptFile", 2, "broken"));
    EXPECT_NE(testutil::ReadFile(car_.bin() + "/vire.err"), "");  // the compiler's messages stay

    struct Case {
        const char* job;
        const char* cabd;
        const char* sgbd;
        int step;
        const char* text;
    };
    // An empty job or script name fails at step 1 with an empty text. Names with a path, a drive
    // or too many characters (33 before the extension in the last case) fail at step 2, and the
    // text is the name that was refused, be it the script's or the SGBD's.
    const Case cases[] = {
        {"", "job", "", 1, ""},
        {"JOB", "", "", 1, ""},
        {"JOB", "..\\cfgdat\\job", "", 2, "..\\cfgdat\\job"},
        {"JOB", "sub/job", "", 2, "sub/job"},
        {"JOB", "c:job", "", 2, "c:job"},
        {"JOB", "job", "a/b", 2, "a/b"},
        {"JOB", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456.ips", "", 2, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456.ips"},
    };
    for (const Case& c : cases) {
        // Set in each round because the SGBD name is shared state that would otherwise carry over
        // from the case before. CDHSetSgbdName takes "a/b" here, which leaves the refusal to the
        // runner.
        CDHSetSgbdName(c.sgbd);
        EXPECT_EQ(coapiRunCabd(c.job, c.cabd, 1), 1000) << c.cabd;
        EXPECT_EQ(Last(), (Entry{1000, "COAPI2", "coapiRunCabd", c.step, c.text}));
    }
    // The SGBD setter refuses what the runner would refuse.
    EXPECT_EQ(coapiSetSgbdName("..\\ecu\\x"), 1000);
    EXPECT_EQ(Last(), (Entry{1000, "COAPI5", "coapiSetSgbdName", 1, "..\\ecu\\x"}));
    // The extension is cut off before the name is stored, unlike in coapiGetSgFamData, which
    // returns "SGBD.PRG" whole.
    EXPECT_EQ(coapiSetSgbdName("KMSGBD.prg"), 0);
    EXPECT_EQ(CDHSgbdName(), "KMSGBD");
}

TEST_F(CoapiSeriesTest, DisabledEcuRunsNoJob) {
    Script("job", "cabimain() {\n  CDHSetCabdPar(\"RAN\", \"yes\", err);\n  exit();\n}\n");
    // With no ECU current the job runs as under coapiRunCabd; the parameter RAN shows that
    // cabimain() was really entered.
    EXPECT_EQ(coapiRunCabdZcsWithCheckOfDisabledSg("JOB", "job", 1), 0);  // no current ECU
    EXPECT_EQ(Par("RAN"), "yes");
}

// --- Jobs on the simulated vehicle -------------------------------------------------

TEST_F(CoapiSeriesTest, OrderWrittenToAnEcuIsReadBack) {
    std::string fa = "x";
    EXPECT_EQ(coapiReadAuftrag("X10", "LM_E89", &fa), 0);
    EXPECT_EQ(fa, "X10_0399#205*430");
    // Writing replaces the whole order: the "*430" read before is gone afterwards and is not
    // merged with the new text. The ECU name is given in lower case to show that it is matched in
    // any case.
    EXPECT_EQ(coapiWriteAuftrag("X10", "lm_e89", "X10_0199#205"), 0);
    EXPECT_EQ(coapiReadAuftrag("X10", "LM_E89", &fa), 0);
    EXPECT_EQ(fa, "X10_0199#205");
    EXPECT_EQ(coapiReadAuftrag("X10", "KM_E89", &fa), 0);  // another ECU keeps its own
    EXPECT_EQ(fa, "X10_0399#205");
    // Reading back alone would also succeed if the order were only kept on this side, so the call
    // log is checked for the job that went to the ECU.
    EXPECT_NE(car_.CallLog().find("\"LMSGBD\", \"FA_WRITE\", \"X10_0199#205\""), std::string::npos)
        << car_.CallLog();
    EXPECT_EQ(Errors(), std::vector<Entry>{});
}

TEST_F(CoapiSeriesTest, OrderJobRefusals) {
    std::string fa;
    // Both the order and the series are bad here, which fixes the order of the checks: the empty
    // order is reported at step 1. coapiReadAuftrag below has no order to check, so its steps for
    // the ECU and the series are 1 and 2.
    EXPECT_EQ(coapiWriteAuftrag("X10000", "", ""), 1000);  // the empty order first
    EXPECT_EQ(Last(), (Entry{1000, "COAPI4", "coapiWriteAuftrag", 1, ""}));
    EXPECT_EQ(coapiWriteAuftrag("X10", "", "X"), 1000);
    EXPECT_EQ(Last().step, 2);
    EXPECT_EQ(coapiWriteAuftrag("X10", "XY_E89", "X"), 1000);
    EXPECT_EQ(Last(), (Entry{1000, "COAPI4", "coapiWriteAuftrag", 4, "X10: XY_E89"}));
    EXPECT_EQ(coapiReadAuftrag("X10", "", &fa), 1000);
    EXPECT_EQ(Last(), (Entry{1000, "COAPI4", "coapiReadAuftrag", 1, ""}));
    EXPECT_EQ(coapiReadAuftrag("X10000", "LM_E89", &fa), 1000);
    EXPECT_EQ(Last(), (Entry{1000, "COAPI4", "coapiReadAuftrag", 2, "X10000"}));
    CEMResetErrorList(0);
    // A failure inside the job keeps its own code, 2020, instead of becoming 1000, and the text
    // names the job and the script.
    EXPECT_EQ(coapiReadAuftrag("X10", "STUMM", &fa), 2020);
    EXPECT_EQ(Last(), (Entry{2020, "COAPI4", "coapiReadAuftrag", 4, "FA_READ: X10CABD"}));
}

// Each job of the series' coding script that the ECU refuses or leaves
// unanswered ends the script with the runtime's code, also a write whose
// answer the script takes nothing from; a JOB_STATUS other than OKAY is a
// refusal (2002); a job the script does not know is an error.
TEST_F(CoapiSeriesTest, SeriesScriptEndsWithTheFailureOfEachJob) {
    struct Job {
        const char* name;  // the script's job
        // The ECU job that is made to fail. It differs from the script's job in one row:
        // NETTODATEN_CODIEREN calls DATENORGANISATION on the ECU.
        const char* ecu_job;
        const char* ecu;  // the description the script addresses, and its file
        const char* file;
    } jobs[] = {
        {"ZCS_LESEN", "ZCS_LESEN", "PRUEF", "pruef.prg"},
        {"ZCS_SCHREIBEN", "ZCS_SCHREIBEN", "PRUEF", "pruef.prg"},
        {"FA_READ", "FA_READ", "PRUEF", "pruef.prg"},
        {"FA_WRITE", "FA_WRITE", "PRUEF", "pruef.prg"},
        {"CODIERINDEX_LESEN", "CODIERINDEX_LESEN", "PRUEF", "pruef.prg"},
        {"FGNR_LESEN", "FGNR_LESEN", "PRUEF", "pruef.prg"},
        {"SIA_DATEN_SCHREIBEN", "SIA_DATEN_SCHREIBEN", "PRUEF", "pruef.prg"},
        {"PARAMETER_MERKEN", "PARAMETER_MERKEN", "PRUEF", "pruef.prg"},
        {"NETTODATEN_CODIEREN", "DATENORGANISATION", "PRUEF", "pruef.prg"},
        {"JOB_ERMITTELN", "JOB_ERMITTELN", "X10JOBS", "x10jobs.prg"},
    };
    const struct {
        const char* line;
        int code;
    } faults[] = {{"noanswer", 2020}, {"error 25 \"refused\"", 2022}, {"text JOB_STATUS = ERROR", 2002}};
    CDHSetSgbdName("PRUEF");
    for (const Job& j : jobs) {
        for (const auto& f : faults) {
            // Each description holds just the one job with one fault, so the code returned can
            // only come from that job. The ten jobs with three faults each make 30 runs.
            car_.ReplaceEcu(j.file, "variant " + std::string(j.ecu) + "\njob " + j.ecu_job + "\n  " + f.line + "\n");
            EXPECT_EQ(coapiRunCabd(j.name, "X10CABD", 1), f.code) << j.name << ": " << f.line;
        }
    }
    EXPECT_EQ(coapiRunCabd("KEIN_JOB", "X10CABD", 1), 1000);
    EXPECT_EQ(Last(), (Entry{1000, "COAPI2", "coapiRunCabd", 6, "KEIN_JOB"}));
}

TEST_F(CoapiSeriesTest, ZcsReadFromAnEcu) {
    std::string gm, sa, vn;
    EXPECT_EQ(coapiReadZcs(&gm, &sa, &vn, "X10", "KMB_E89"), 0);
    const cdhtest::KeyParts key = cdhtest::VehicleKey();
    EXPECT_EQ(gm + " " + sa + " " + vn, key.gm + " " + key.sa + " " + key.vn);
    EXPECT_EQ(Errors(), std::vector<Entry>{});

    // An ECU that does not answer: the diagnostic function's report, the
    // runner's and the reader's, each 2020.
    EXPECT_EQ(coapiReadZcs(&gm, &sa, &vn, "X10", "STUMM"), 2020);
    EXPECT_EQ(gm + sa + vn, "");
    std::vector<Entry> errors = Errors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].code, 2020);
    // Only the start of the module text is compared, as more may follow the file name.
    EXPECT_EQ(errors[0].module.rfind("LFCDHDIA.CPP", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1], (Entry{2020, "COAPI2", "coapiRunCabd", 6, "ZCS_LESEN"}));
    EXPECT_EQ(errors[2], (Entry{2020, "COAPI2", "coapiReadZcs", 4, "ZCS_LESEN: X10CABD"}));

    CEMResetErrorList(0);
    EXPECT_EQ(coapiReadZcs(&gm, &sa, &vn, "X10", "LM_E89"), 2000);  // no such job: the runtime's error
    EXPECT_EQ(Last().function, "coapiReadZcs");
    EXPECT_EQ(coapiReadZcs(&gm, &sa, &vn, "X10", ""), 1000);
    EXPECT_EQ(Last(), (Entry{1000, "COAPI2", "coapiReadZcs", 1, ""}));
    // SG_ALT has a family entry, so the job is started and fails in the runtime with 2000. NICHT
    // has no entry and is refused with 1000 before any job runs.
    EXPECT_EQ(coapiReadZcs(&gm, &sa, &vn, "X10", "SG_ALT"), 2000);  // described nowhere
    EXPECT_EQ(coapiReadZcs(&gm, &sa, &vn, "X10", "NICHT"), 1000);
    EXPECT_EQ(Last(), (Entry{1000, "COAPI2", "coapiReadZcs", 3, "X10: NICHT"}));
}

TEST_F(CoapiSeriesTest, ZcsParameterMissing) {
    Family("S ABC LEER KMBSGBD 1\n");
    // The script ends without an error but sets only the first of the key parts, so the failure
    // comes from the reader at step 6, and its text names the first parameter that is missing.
    Script("leer", "cabimain() {\n  CDHSetCabdPar(\"GM_SCHLUESSEL\", \"1\", err);\n  exit();\n}\n");
    std::string gm, sa, vn;
    EXPECT_EQ(coapiReadZcs(&gm, &sa, &vn, "X10", "ABC"), 1000);
    EXPECT_EQ(Last(), (Entry{1000, "COAPI2", "coapiReadZcs", 6, "SA_SCHLUESSEL"}));
}

// --- NAEL number ---------------------------------------------------------------------

TEST_F(CoapiSeriesTest, NaelNumberOfTheSeriesDocument) {
    std::string nael;
    EXPECT_EQ(coapiGetNaelNr("X10", &nael), 0);
    EXPECT_EQ(nael, "10000002");  // the last NAEL line counts
    std::string index;
    // The change index of the same NAEL line is not an output of coapiGetNaelNr; it is stored as
    // the system data AEND_INDEX.
    EXPECT_EQ(coapiGetSystemData("AEND_INDEX", &index), 0);
    EXPECT_EQ(index, "B07");

    struct Case {
        std::string text;
        int code, step;
    };
    // "NAEL " and eight digits need 13 characters. "NAEL 1234567" has 12, and a carriage return
    // counted as a character would bring it to 13 and let it pass. The lookup does not fall back
    // on an earlier good line when the last NAEL line is short. The 300 extra characters in the
    // last case must not disturb the number in front of them.
    const Case cases[] = {
        {"NAEL 12345678 C01\nNAEL 1234567\n", 1022, 4},    // the last NAEL line is short
        {"NAEL 1234567\n", 1022, 4},                       // 12 characters: no number
        {"NAEL 12345678\n", 1022, 5},                      // no change index
        {"INFO\n", 1022, 4},                               // no NAEL line
        {"NAEL 12345678 C01\nNAEL 1234567\r\n", 1022, 4},  // CR LF does not lengthen it
        {"NAEL 87654321 D02 " + std::string(300, 'x') + "\n", 0, 0},
    };
    for (const Case& c : cases) {
        testutil::WriteFile(env_ / "data/x10aedoc.000", c.text);
        EXPECT_EQ(coapiGetNaelNr("X10", &nael), c.code) << c.text;
        if (c.code == 0) {
            EXPECT_EQ(nael, "87654321");
            continue;
        }
        // Step 5 means that the number was found and only the index is missing, so nothing is
        // asserted about nael there.
        if (c.step == 4) {
            EXPECT_EQ(nael, "");
        }
        EXPECT_EQ(Last().step, c.step);
        EXPECT_NE(Last().text.find("X10AEDOC.000"), std::string::npos) << Last();
    }
    std::filesystem::remove(env_ / "data/x10aedoc.000");
    EXPECT_EQ(coapiGetNaelNr("X10", &nael), 1020);
    EXPECT_EQ(Last().step, 3);
    EXPECT_EQ(coapiGetNaelNr("X10000", &nael), 1086);
    EXPECT_EQ(Last(), (Entry{1086, "COAPI2", "coapiGetNaelNr", 1, "X10000"}));
}

// --- Parameters -------------------------------------------------------------------------

TEST_F(CoapiSeriesTest, Parameters) {
    std::string name = "x", value = "y";
    CDHDeleteAllCabdPar();
    EXPECT_EQ(coapiGetCabdParList(1, &name, &value), 1);  // an empty map ends at once
    EXPECT_EQ(name + value, "");
    EXPECT_EQ(coapiGetCabdPar("FEHLT", &value), 1000);
    EXPECT_EQ(Last(), (Entry{1000, "COAPIPAR", "coapiGetCabdPar", 1, "FEHLT"}));
    EXPECT_EQ(coapiSetCabdPar("A", "1"), 0);
    EXPECT_EQ(coapiGetCabdPar("A", &value), 0);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(coapiGetCabdPar("a", &value), 1000);  // names keep their case
    EXPECT_EQ(coapiDeleteCabdPar("A"), 0);
    // The count is taken just before the call, since the refused lookups above have already left
    // entries in the list.
    int before = CEMGetErrorCount();
    EXPECT_EQ(coapiDeleteCabdPar("A"), 1001);
    EXPECT_EQ(CEMGetErrorCount(), before);  // nothing recorded
}

// --- Series list and identifiers ------------------------------------------------------

TEST_F(CoapiSeriesTest, SeriesListAndVmNames) {
    int count = -1;
    EXPECT_EQ(coapiReadBaureihenListe(&count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Walk(coapiGetBaureiheFromListe), (std::vector<std::string>{"X10", "X12"}));
    std::string vm;
    EXPECT_EQ(coapiGetVmSgName("X10", "KMB_E89", &vm), 0);
    EXPECT_EQ(vm, "KMBVM");
    EXPECT_EQ(coapiGetVmSgName("X10", "XY_E89", &vm), 1143);
    EXPECT_EQ(Last(), (Entry{1143, "COAPI2", "coapiGetVmSgName", 2, "XY_E89"}));
    // The three outputs are optional: null pointers are accepted when only the existence of the
    // name matters.
    EXPECT_EQ(coapiGetVmIdent("LMVM", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(coapiGetVmIdent("lmvm", nullptr, nullptr, nullptr), 1143);  // compared exactly
    EXPECT_EQ(Last().step, 2);
    EXPECT_EQ(coapiRestoreSwitchDevice(), 1);  // nothing stored

    // Identifiers of the current CBD: none read yet.
    std::string value;
    EXPECT_EQ(coapiGetCbdIdent("FEHLT", 0, &value, &count), 1000);
    EXPECT_EQ(Last(), (Entry{1000, "COAPI2", "coapiGetCbdIdent", 1, "FEHLT"}));
    EXPECT_EQ(coapiGetFswFromCbd("KMB_E89.C05", ""), 1000);
    EXPECT_EQ(Last(), (Entry{1000, "COAPI2", "coapiGetFswFromCbd", 1, ""}));
}

// --- Series argument and coding date -----------------------------------------------

using coapitest::LastReport;

class Coapi2Test : public coapitest::SeriesTest {};

TEST_F(Coapi2Test, CodingDateIsTheLocalDateInSixDigits) {
    // Reading the series' keyword files is what makes CODIERDATUM storable; without this call the
    // setter fails, as the next test shows.
    ASSERT_EQ(coapiSetBaureihe("X10"), 0);  // the keyword files name CODIERDATUM
    struct Case {
        std::time_t when;
        // Year, month and day in two digits each. The second time is the last second of the year
        // in UTC, so a local zone ahead of UTC would give 000101 instead. The third falls on 1
        // March 2024, the day after a leap day.
        const char* date;
    } cases[] = {
        {1236247200, "090305"},  // 5 March 2009, 10:00
        {946684799, "991231"},   // 31 December 1999, 23:59:59
        {1709294521, "240301"},
    };
    for (const Case& c : cases) {
        env_.clock().SetWallTime(c.when);
        ASSERT_EQ(coapiSetRealCodierDatum(), 0);
        std::string value;
        ASSERT_EQ(coapiGetSystemData("CODIERDATUM", &value), 0);
        EXPECT_EQ(value, c.date);
    }
}

TEST_F(Coapi2Test, CodingDateThatCannotBeStoredIsReported) {
    // No keyword files read: CODIERDATUM is no keyword yet.
    env_.clock().SetWallTime(1236247200);
    // The date is worked out before the attempt to store it, so the report can name both the
    // keyword and the value.
    EXPECT_EQ(coapiSetRealCodierDatum(), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 1));
    EXPECT_EQ(coapitest::LastEntry(), "COAPI2 coapiSetRealCodierDatum CODIERDATUM: 090305");
}

TEST_F(Coapi2Test, SeriesArgumentsOfMoreThanFourCharactersAreRefused) {
    std::string coding_br = "old";
    EXPECT_EQ(checkBaureihe("X10", &coding_br), 0);  // none current yet
    EXPECT_EQ(coding_br, "");
    // X12 is made current, yet the coding series comes back as X10. The loop shows that this
    // output follows the current series and not the argument: an empty one, X12 and the unknown
    // ABCD give the same answer, as only the length is checked.
    ASSERT_EQ(coapiSetBaureihe("X12"), 0);
    for (const char* br : {"", "X12", "ABCD"}) {
        EXPECT_EQ(checkBaureihe(br, &coding_br), 0);
        EXPECT_EQ(coding_br, "X10");
    }
    EXPECT_EQ(checkBaureihe("ABCDE", &coding_br), 1086);
    EXPECT_EQ(LastReport(), std::make_pair(1086, 1));
    EXPECT_EQ(coding_br, "");
}

// --- Net data as job-data pieces -------------------------------------------------------

// One piece as coapiGetNettoData hands it out.
struct Piece {
    // The address counts units and not bytes. The low bits of mode give the unit size of 1, 2 or 4
    // bytes, and data must hold count times that many bytes.
    uint32_t address = 0, mask = 0;
    std::vector<uint8_t> data;
    int count = 0, mode = 0;
    bool operator==(const Piece&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Piece& p) {
    os << std::hex << "{0x" << p.address << ", mask 0x" << p.mask << ", [";
    for (uint8_t b : p.data)
        os << " " << int(b);
    return os << " ], count " << std::dec << p.count << ", mode 0x" << std::hex << p.mode << std::dec << "}";
}

// The outputs start with non-zero values, so a call that fails or reaches the end without clearing
// them does not compare equal to an empty Piece.
Piece NextPiece(int largest, int* result) {
    Piece p{1, 1, {9}, 9, 9};
    *result = coapiGetNettoData(&p.address, &p.mask, &p.data, &p.count, &p.mode, largest);
    return p;
}

TEST_F(Coapi2Test, APieceSetComesBackUnchanged) {
    const Piece cases[] = {
        {0x10, 0xFF, {1, 2, 3}, 3, 0x01},
        {0x80, 0xFFFF, {1, 2, 3, 4}, 2, 0x02 | kCoapiNettoByteOrder},
        {0x21, 0xFFFFFFFF, {1, 2, 3, 4, 5, 6, 7, 8}, 2, 0x04 | kCoapiNettoAlign},
        {0x94, 0x1234, {0x12, 0x30}, 1, 0x02 | kCoapiNettoByteOrder | kCoapiNettoMasked},
        {0x94, 0x1234, {0x12, 0x30}, 1, 0x02 | kCoapiNettoMasked},
        {0x7, 0x00FF0F01, {1, 2, 3, 4}, 1, 0x04 | kCoapiNettoByteOrder | kCoapiNettoMasked},
        {0x7, 0x0F, {0x0A}, 1, 0x01 | kCoapiNettoMasked},
    };
    for (const Piece& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c));
        ASSERT_EQ(coapiSetNettoData(c.address, c.mask, c.data, c.count, c.mode), 0);
        int result = -1;
        EXPECT_EQ(NextPiece(kCoapiNettoMaxCount, &result), c);
        EXPECT_EQ(result, 0);
        // The end is not an error: the result stays 0 and only the count of 0 tells the caller to
        // stop. It also shows that setting a piece replaced the table of the case before.
        EXPECT_EQ(NextPiece(kCoapiNettoMaxCount, &result), Piece{});  // the end: all outputs 0
        EXPECT_EQ(result, 0);
    }
}

TEST_F(Coapi2Test, TheMaskOfAMaskedUnitIsTracedInTheByteOrder) {
    // The same mask bytes 12 34 in the table: high byte first "1234", else "3412".
    const struct {
        // With the high byte first 0x1234 is stored as 12 34; with the low byte first it takes
        // 0x3412 to store the same two bytes.
        uint32_t mask;
        int flags;
        const char* line;
    } cases[] = {
        {0x1234, 0x02 | kCoapiNettoByteOrder | kCoapiNettoMasked, "M 00000094,0001,1234,1230\r\n"},
        {0x3412, 0x02 | kCoapiNettoMasked, "M 00000094,0001,3412,1230\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(coapiSetNettoData(0x94, c.mask, {0x12, 0x30}, 1, c.flags), 0);
        uint32_t address = 0;
        uint8_t data = 0, mask = 0;
        ASSERT_TRUE(CDHGetNettoEntry(0, &address, &data, &mask));
        EXPECT_EQ(mask, 0x12);
        ASSERT_TRUE(CDHGetNettoEntry(1, &address, &data, &mask));
        // Table entries are addressed by byte: unit 0x94 of two bytes starts at 0x128, so its
        // second byte is at 0x129.
        EXPECT_EQ(address, 0x129u);
        EXPECT_EQ(mask, 0x34);
        ASSERT_EQ(coapiTraceNettoData("MASK.TRC", 1), 0);
        EXPECT_EQ(Tree("work/MASK.TRC"), c.line);
    }
}

TEST_F(Coapi2Test, LargestCountAndBadPieces) {
    std::vector<uint8_t> words(2 * 20);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint8_t(i);
    // Twenty words in one run. The refused calls in the loop must not use up any of them: the
    // reads after it give 8 and then 12, which together make the 20.
    ASSERT_EQ(coapiSetNettoData(0x80, 0, words, 20, 0x02), 0);
    int result = 0;
    for (int largest : {0, -1, kCoapiNettoMaxCount + 1}) {
        EXPECT_EQ(NextPiece(largest, &result), Piece{});
        EXPECT_EQ(result, 1000);
        EXPECT_EQ(LastReport(), std::make_pair(1000, 1));
    }
    EXPECT_EQ(NextPiece(8, &result).count, 8);
    EXPECT_EQ(NextPiece(kCoapiNettoMaxCount, &result).count, 12);
    EXPECT_EQ(result, 0);

    struct Case {
        const char* what;
        uint32_t address;
        size_t bytes;
        int count, flags, result, step;
    };
    // Each case breaks one rule. A count of 1003 is refused at once, although its 2006 bytes fit
    // it; 1002 words pass the checks and fail only at step 5, when the table is full. Address
    // 0x40000000 in units of four bytes is byte 0x100000000, just past 32 bits. The case that
    // fills the table has to stay last for the check after the loop.
    const Case cases[] = {
        {"flags 0", 0, 2, 1, 0, 1000, 1},
        {"count 0", 0, 0, 0, 0x02, 1000, 1},
        {"count 1003", 0, 2006, 1003, 0x02, 1000, 1},
        {"no unit size", 0, 2, 1, kCoapiNettoMasked, 1000, 2},
        {"data not count x unit", 0, 3, 1, 0x02, 1000, 4},
        {"a masked piece of two units", 0, 4, 2, 0x02 | kCoapiNettoMasked, 1000, 4},
        {"beyond the address range", 0x40000000, 4, 1, 0x04, 1000, 4},
        {"more bytes than the table holds", 0, 2004, 1002, 0x02, 1002, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(coapiSetNettoData(c.address, 0, std::vector<uint8_t>(c.bytes, 1), c.count, c.flags),
                  c.result);
        EXPECT_EQ(LastReport(), std::make_pair(c.result, c.step));
    }
    // A failure at step 5 is not undone, so after it the table holds part of the piece and must
    // not be taken for unchanged.
    EXPECT_EQ(CDHGetNettoCount(), kCDHNettoEntries);  // the bytes before the full table stay
}

}  // namespace
