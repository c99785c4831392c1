// Tests of the ECU-replacement module tau_kmb, driven by scripted conversion
// events: the context's offer by what is saved, the read half per series row,
// the write half's checks before any ECU is written, the date it writes on
// the order-based series and its final check.
#include "trellib/actions/replacement/tau_kmb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "api/zanberror.h"
#include "api/zanbtrace.h"
#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/base/sys_conf.h"
#include "common/test_util.h"
#include "conversion/core/conv_test_util.h"
#include "conversion/units/servicedata.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelconf.h"
#include "trellib/core/trelsteps_test_util.h"

namespace {

using trelstepstest::ScopedReplacementSteps;
using Texts = std::vector<std::string>;
using Events = std::map<std::string, std::deque<int>>;

// The first two ids belong in the keyword array and the last two in the value array, where they
// stand at KTA's position.
constexpr int32_t kKTA = 6, kZID = 41, kKTAr = 8, kKTAw = 9;

using trelstepstest::SetSeriesRow;

// Runs with KTA's value and, when given, the client's ZID text before it.
int16_t RunKombi(int32_t kta, const char* zid = nullptr) {
    // Builds the three run lists as a client call would leave them, paired by position.
    // RunKombi(kKTAw, "ZID0305") gives the keyword ids 41, 6, 0, the value ids 0, 9, 0 and the
    // texts "ZID0305" and "KTAw". ZID has no value id of its own, so its date travels only in the
    // text list, and a 0 among the value ids does not end the call.
    TrelLists& l = trelLists();
    l.runCkwIds.clear();
    l.runCvIds.clear();
    l.runCv.clear();
    if (zid != nullptr) {
        l.runCkwIds.push_back(kZID);
        l.runCvIds.push_back(0);
        l.runCv.push_back(zid);
    }
    // Both id arrays need the closing 0, because the action gets bare pointers without a length.
    // The text list gets none.
    l.runCkwIds.insert(l.runCkwIds.end(), {kKTA, 0});
    l.runCvIds.insert(l.runCvIds.end(), {kta, 0});
    // Any value other than KTAr gets the text "KTAw", so a call with a wrong id still carries a
    // valid text. The id alone must then lead to the refusal.
    l.runCv.push_back(kta == kKTAr ? "KTAr" : "KTAw");
    return trellibRunTAUKombiAction(l.runCkwIds.data(), l.runCvIds.data());
}

TEST(TauKmbTest, ContextOffersByWhatIsSaved) {
    // An empty event map leaves the fixture's own answers, which on a served row stand for data
    // saved for this vehicle. The keyword and value texts are compared as whole lists, so their
    // order counts too.
    struct Case {
        const char* name;
        int row;
        Events events;
        int code;
        Texts ckw, cv;
    } cases[] = {
        {"series without cluster", 1, {}, 8000, {}, {}},
        {"nothing saved", 2, {{"AktSiaString(0)", {2055}}}, 0, {"KTA"}, {""}},
        {"nothing saved, row 7", 7, {{"kmbTmpDatei(0)", {2055}}}, 0, {"KTA"}, {""}},
        // A saved file that cannot be read is not "nothing saved".
        {"saved data unreadable", 2, {{"AktSiaString(0)", {3043}}}, 8100, {}, {}},
        {"saved data unreadable, row 7", 7, {{"kmbTmpDatei(0)", {3043}}}, 8100, {}, {}},
        {"row 4: the saved date unreadable", 4, {{"readZidTmpFile", {3043}}}, 8100, {}, {}},
        {"saved, same VIN in the new cluster",
         2,
         {},
         0,
         {"KMW", "MIW", "KTA"},
         {"KMW012300", "MIW007626", ""}},
        {"saved, placeholder VIN",
         3,
         {{"cmpFgNrGemerkt", {2064}}},
         0,
         {"KMW", "MIW", "KTA"},
         {"KMW012300", "MIW007626", ""}},
        {"saved, another VIN",
         5,
         {{"cmpFgNrGemerkt", {2071}}},
         0,
         {"KMW", "MIW", "KTA"},
         {"KMW012300", "MIW007626", ""}},
        {"saved, VIN not compared", 6, {{"cmpFgNrGemerkt", {2055}}}, 0, {"KTA"}, {""}},
        {"saved for another VIN", 2, {{"AktSiaString(1)", {2068}}}, 8136, {}, {}},
        {"cluster path not selectable", 2, {{"getKmbTauschEreignis(21)", {2070}}}, 8100, {}, {}},
        {"km-offset program not made", 2, {{"prepKmOffsetVm", {3043}}}, 8100, {}, {}},
        {"row 4: the saved date",
         4,
         {},
         0,
         {"ZID", "KMW", "MIW", "KTA"},
         {"ZID0406", "KMW012300", "MIW007626", ""}},
        {"row 4: the cluster's date",
         4,
         {{"readZidTmpFile", {2055}}},
         0,
         {"ZID", "KMW", "MIW", "KTA"},
         {"ZID0708", "KMW012300", "MIW007626", ""}},
        {"row 4: no date", 4, {{"readZidTmpFile", {2055}}, {"readZiDatum(11)", {3047}}}, 8132, {}, {}},
    };
    for (const Case& c : cases) {
        // Each case gets a fixture of its own, so that scripted events and recorded calls of one
        // case do not decide the next.
        ScopedReplacementSteps steps;
        SetSeriesRow(c.row);
        steps.SetEvents(c.events);
        EXPECT_EQ(trellibGetTAUKombiContext(), c.code) << c.name;
        EXPECT_EQ(trelLists().ckw, c.ckw) << c.name;
        EXPECT_EQ(trelLists().cv, c.cv) << c.name;
        // The menu and item are expected in the failing cases as well, even for the series that is
        // not served, so they have to be set before the first check that can end the context.
        EXPECT_EQ(trelGetMenu(), 1);
        EXPECT_EQ(trelGetMenuItem(), 10);
        // A series without a cluster must be refused before the first conversion step, initAktion
        // included.
        if (c.row == 1) {
            EXPECT_TRUE(steps.Calls().empty());
        }
        // Rows 4 and 7 have their cluster at address 11, the other served rows at 21.
        const int cluster = c.row == 4 || c.row == 7 ? 11 : 21;
        // More than KTA in the offer means that distances were read, and for that the new cluster
        // must have been addressed. The case whose VIN is not compared offers KTA alone and is
        // left out here.
        if (c.ckw.size() > 1) {
            EXPECT_TRUE(steps.Called("sg_anspr(" + std::to_string(cluster) + ")")) << c.name;
        }
    }
}

// Event 2071, another VIN in the new cluster, does not fail the context and gives the same offer
// as a matching VIN. The trace is therefore where the difference can be tested.
TEST(TauKmbTest, ContextWarnsOfANewClusterWithAnotherVin) {
    testutil::TempDir dir;
    ASSERT_EQ(zanbInitTrace((dir / "zanb.trc").c_str(), 9), 0);
    {
        ScopedReplacementSteps steps;
        SetSeriesRow(2);
        steps.Set("cmpFgNrGemerkt", {2071});
        EXPECT_EQ(trellibGetTAUKombiContext(), 0);
    }
    // The trace is ended before the file is read, so that its text is complete.
    zanbEndTrace();
    const std::string trace = testutil::ReadFile(dir / "zanb.trc");
    EXPECT_NE(trace.find("[WARNING]"), std::string::npos) << trace;
    // The warning must carry the event itself, since 2071 is what tells a foreign VIN from the
    // placeholder one, 2064.
    EXPECT_NE(trace.find("\n\tRetEvent = 2071"), std::string::npos) << trace;
}

TEST(TauKmbTest, ReadHalfKeepsWhatTheSeriesCarries) {
    // The two call lists fix both sides of the series split: what a row has to save, and what it
    // must leave alone because its cluster does not carry it or an earlier step failed.
    struct Case {
        const char* name;
        int row;
        Events events;
        int code;
        Texts called, notCalled;
    } cases[] = {
        {"row 2",
         2,
         {},
         0,
         {"readBkSiaTyp", "AktKmOffset", "writeIkeTmpFile"},
         {"writeKmbTmpFile", "readZiDatum(11)"}},
        {"row 7: only the cluster VIN file",
         7,
         {},
         0,
         {"writeKmbTmpFile"},
         {"readBkSiaTyp", "AktKmOffset", "writeIkeTmpFile", "readZiDatum(11)"}},
        {"row 4: km offset and date",
         4,
         {},
         0,
         {"AktKmOffset", "writeIkeTmpFile", "writeZidTmpFile(0708)"},
         {"readBkSiaTyp", "writeKmbTmpFile"}},
        {"row 4: date not read",
         4,
         {{"readZiDatum(11)", {3047}}},
         8132,
         {"writeIkeTmpFile"},
         {"writeZidTmpFile(0708)"}},
        {"row 4: date not kept", 4, {{"writeZidTmpFile(0708)", {2055}}}, 8101, {"writeZidTmpFile(0708)"}, {}},
        {"km offset not read", 3, {{"AktKmOffset", {2001}}}, 8104, {"readBkSiaTyp"}, {"writeIkeTmpFile"}},
        {"file not written", 5, {{"writeIkeTmpFile", {2055}}}, 8101, {"AktKmOffset"}, {}},
        {"series without cluster", 1, {}, 8000, {}, {"initAktion"}},
    };
    for (const Case& c : cases) {
        ScopedReplacementSteps steps;
        // On row 4 the offset file is written before the date is read. A date that cannot be read
        // therefore ends with 8132 while writeIkeTmpFile has already run, and a date that is read
        // but not kept ends with 8101.
        SetSeriesRow(c.row);
        steps.SetEvents(c.events);
        EXPECT_EQ(RunKombi(kKTAr), c.code) << c.name;
        for (const std::string& call : c.called)
            EXPECT_TRUE(steps.Called(call)) << c.name << ": " << call;
        for (const std::string& call : c.notCalled)
            EXPECT_FALSE(steps.Called(call)) << c.name << ": " << call;
        // The read half neither looks for saved data nor writes an ECU.
        EXPECT_FALSE(steps.Called("AktSiaString(0)") || steps.Called("kmbTmpDatei(0)")) << c.name;
        // vnr_umschl is the first of the writing steps, so its absence shows that the read half
        // never entered the write sequence.
        EXPECT_FALSE(steps.Called("vnr_umschl")) << c.name;
    }
}

TEST(TauKmbTest, KtaMissingOrAnotherValue) {
    ScopedReplacementSteps steps;
    SetSeriesRow(2);
    // A well-formed call that holds only ZID: the 0 at the first value position belongs to ZID,
    // and the second position ends the list.
    const int32_t onlyZid[] = {kZID, 0}, zidValue[] = {0, 0};
    EXPECT_EQ(trellibRunTAUKombiAction(onlyZid, zidValue), 8012);
    // Without KTA there is no half to choose, so the action ends before any step runs.
    EXPECT_TRUE(steps.Calls().empty());
    EXPECT_EQ(RunKombi(7), 8012);  // ATAw
    // A KTA with a wrong value is refused later than a missing one: saveZcs has run by then, but
    // the search for saved data has not begun.
    EXPECT_TRUE(steps.Called("saveZcs"));
    EXPECT_FALSE(steps.Called("AktSiaString(0)"));
}

// The steps that write into the new cluster, the immobiliser or the order's ECU.
const Texts kWrites = {"vnr_umschl",    "writeFaZcs(21)", "writeFaZcs(11)",  "writeBkSiaTyp",
                       "writeKmOffset", "OilChngIntrvl",  "ewsZcsEintragen", "writeFa(49)"};

TEST(TauKmbTest, WriteHalfEndsBeforeAnyEcuIsWrittenWithoutSavedData) {
    // Missing data and data of another vehicle give 8136, while a file that exists but cannot be
    // read gives 8100. A client can thus tell "run the read half first" from a fault.
    struct Case {
        const char* name;
        int row;
        Events events;
        int code;
    } cases[] = {
        {"nothing saved", 2, {{"AktSiaString(0)", {2055}}}, 8136},
        {"nothing saved, row 7", 7, {{"kmbTmpDatei(0)", {2055}}}, 8136},
        {"saved data unreadable", 2, {{"AktSiaString(0)", {3043}}}, 8100},
        {"saved data unreadable, row 7", 7, {{"kmbTmpDatei(0)", {3043}}}, 8100},
        {"row 4: the saved date unreadable", 4, {{"readZidTmpFile", {3043}}}, 8100},
        {"saved for another VIN", 3, {{"AktSiaString(1)", {2068}}}, 8136},
        {"cluster path not selectable", 2, {{"getKmbTauschEreignis(21)", {2070}}}, 8100},
        {"new cluster's data not read", 2, {{"readFgNrGwsz", {2068}}}, 8104},
    };
    for (const Case& c : cases) {
        ScopedReplacementSteps steps;
        SetSeriesRow(c.row);
        steps.SetEvents(c.events);
        // The comparison is scripted to report a changed ZCS. Should a run wrongly get as far as
        // the final check, the changed flag would become 1 and the test would fail.
        steps.Set("cmpZcs", {2047});
        EXPECT_EQ(RunKombi(kKTAw), c.code) << c.name;
        for (const std::string& write : kWrites)
            EXPECT_FALSE(steps.Called(write)) << c.name << ": " << write;
        // The early end must keep the files, as they may be the only copy of the old cluster's
        // values.
        EXPECT_FALSE(steps.Called("removeKmbTmpFiles")) << c.name;
        EXPECT_EQ(trelGetZcsFaChanged(), 0) << c.name;
        // The error record has to name the action itself, so that the failure is reported under
        // the function the client called.
        EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibRunTAUKombiAction()") << c.name;
    }
}

TEST(TauKmbTest, WriteHalfPutsTheSavedDataIntoTheNewCluster) {
    // The first list is a sequence, the second a set. Other calls may stand between those of the
    // sequence.
    struct Case {
        const char* name;
        int row;
        Texts writes;  // in this order
        Texts notCalled;
    } cases[] = {
        {"row 2",
         2,
         {"vnr_umschl", "writeFaZcs(21)", "writeBkSiaTyp", "writeKmOffset", "cmpZcs"},
         {"OilChngIntrvl", "writeZiDatum(11,04;06)"}},
        {"row 7",
         7,
         {"vnr_umschl", "writeFaZcs(11)", "OilChngIntrvl", "cmpZcs"},
         {"writeBkSiaTyp", "writeKmOffset"}},
        {"row 4 with the saved date",
         4,
         {"vnr_umschl", "writeFaZcs(11)", "writeZiDatum(11,04;06)", "writeKmOffset"},
         {"writeBkSiaTyp"}},
    };
    for (const Case& c : cases) {
        ScopedReplacementSteps steps;
        SetSeriesRow(c.row);
        EXPECT_EQ(RunKombi(kKTAw), 0) << c.name;
        // Starting at -1 lets the first expected call stand at index 0. After that each index has
        // to be greater than the one before.
        long last = -1;
        for (const std::string& call : c.writes) {
            // The search takes the first occurrence of a call, so a step that runs twice is placed
            // by its first run.
            auto it = std::find(steps.Calls().begin(), steps.Calls().end(), call);
            // A missing call has to stop the test here: the end position is greater than any
            // earlier index and would pass the order check below.
            ASSERT_NE(it, steps.Calls().end()) << c.name << ": " << call;
            EXPECT_GT(long(it - steps.Calls().begin()), last) << c.name << ": " << call;
            last = long(it - steps.Calls().begin());
        }
        for (const std::string& call : c.notCalled)
            EXPECT_FALSE(steps.Called(call)) << c.name << ": " << call;
        // The fixture's comparison finds no change by default, so a plain write half must leave
        // the flag at 0.
        EXPECT_EQ(trelGetZcsFaChanged(), 0) << c.name;
    }
}

TEST(TauKmbTest, WriteHalfDateOnRowFour) {
    // The date is taken from the client first, then from the saved file, then from the new
    // cluster. A client text that cannot be parsed, such as "ZIDxx05", falls through to the saved
    // "1112" instead of ending the run. Once a date is chosen, a failing write ends with 8132 and
    // no other source is tried.
    struct Case {
        const char* name;
        const char* zid;  // the client's value text, or null for none
        Events events;
        std::string zidFile, ziDatum;
        int code;
        const char* written;  // the date written, or null
    } cases[] = {
        {"client's date", "ZID0305", {}, "0406", "0708", 0, "03;05"},
        {"client's date, kept one unusable", "ZID0305", {}, "04x6", "0708", 0, "03;05"},
        {"no client date: the saved one", nullptr, {}, "0406", "0708", 0, "04;06"},
        {"unparsable client date: the saved one", "ZIDxx05", {}, "1112", "0708", 0, "11;12"},
        {"nothing saved: the cluster's", nullptr, {{"readZidTmpFile", {2055}}}, "0406", "0708", 0, "07;08"},
        {"unparsable client date and cluster date",
         "ZID3",
         {{"readZidTmpFile", {2055}}},
         "0406",
         "0a05",
         8132,
         nullptr},
        {"cluster date not read",
         nullptr,
         {{"readZidTmpFile", {2055}}, {"readZiDatum(11)", {3047}}},
         "",
         "",
         8132,
         nullptr},
        {"date not written", "ZID0305", {{"writeZiDatum(11,03;05)", {3047}}}, "0406", "0708", 8132, "03;05"},
    };
    for (const Case& c : cases) {
        ScopedReplacementSteps steps;
        SetSeriesRow(4);
        steps.SetEvents(c.events);
        // The saved and the cluster's dates differ in almost every case, so the written text shows
        // which source won: "0406" becomes "04;06" and "0708" becomes "07;08".
        trelstepstest::Script().zidFile = c.zidFile;
        trelstepstest::Script().ziDatum = c.ziDatum;
        EXPECT_EQ(RunKombi(kKTAw, c.zid), c.code) << c.name;
        // The search goes by the start of the call text and not by the full expected call, so that
        // a date written wrongly is found and reported, and in the cases without a date any write
        // at all is noticed.
        const auto written =
            std::find_if(steps.Calls().begin(), steps.Calls().end(),
                         [](const std::string& call) { return call.rfind("writeZiDatum", 0) == 0; });
        // Without a usable date the run must end before the ZCS goes into the new cluster, so the
        // date has to be settled ahead of the first write to it.
        if (c.written == nullptr) {
            EXPECT_EQ(written, steps.Calls().end()) << c.name;
            EXPECT_FALSE(steps.Called("writeFaZcs(11)")) << c.name;
        } else {
            // The iterator is dereferenced next, so a missing call must end the test here.
            ASSERT_NE(written, steps.Calls().end()) << c.name;
            EXPECT_EQ(*written, std::string("writeZiDatum(11,") + c.written + ")") << c.name;
        }
    }
}

TEST(TauKmbTest, WriteHalfFinalCheck) {
    // The changed flag is expected apart from the return code: a refused immobiliser entry gives
    // 8120 and still leaves the flag at 1, because the ZCS did change.
    struct Case {
        const char* name;
        int row, isFa;
        Events events;
        int code, changed;
    } cases[] = {
        {"ZCS changed, no immobiliser", 2, 0, {{"cmpZcs", {2047}}}, 0, 1},
        {"ZCS changed, entered", 3, 0, {{"cmpZcs", {2047}}, {"getEwsStatus", {1720}}}, 0, 1},
        {"ZCS changed, entry fails",
         2,
         0,
         {{"cmpZcs", {2047}}, {"getEwsStatus", {1720}}, {"ewsZcsEintragen", {2068}}},
         8120,
         1},
        {"order written, unchanged", 4, 1, {}, 0, 0},
        {"order written and changed", 4, 1, {{"cmpFaMitSavFa", {3404}}}, 0, 1},
        {"order write fails", 4, 1, {{"writeFa(49)", {2057}}}, 8131, 0},
        {"ZCS write fails", 2, 0, {{"writeFaZcs(21)", {2016}}}, 8125, 0},
        {"km offset not written", 5, 0, {{"writeKmOffset", {2001}}}, 8104, 0},
    };
    for (const Case& c : cases) {
        ScopedReplacementSteps steps;
        SetSeriesRow(c.row);
        // Chooses between the order and the ZCS branch of the final check. It is set per case and
        // does not follow from the series row.
        trelstepstest::Script().isFa = c.isFa;
        steps.SetEvents(c.events);
        EXPECT_EQ(RunKombi(kKTAw, c.row == 4 ? "ZID0305" : nullptr), c.code) << c.name;
        EXPECT_EQ(trelGetZcsFaChanged(), c.changed) << c.name;
        // The order is written whether or not it changed, and a failing write counts as called
        // too. On the ZCS branch the step must not appear at all.
        EXPECT_EQ(steps.Called("writeFa(49)"), c.isFa == 1) << c.name;
        // Only the failed order write sets this flag; the 8120, 8125 and 8104 cases leave it at 0.
        EXPECT_EQ(trelGetFaWriteFailed(), c.code == 8131 ? 1 : 0) << c.name;
        // The saved data go only when the whole write half has finished; a
        // run that fails after the cluster took them keeps them for its repeat.
        EXPECT_EQ(steps.Called("removeKmbTmpFiles"), c.code == 0) << c.name;
        // Removing the files has to be the very last step, since a step after it could still fail
        // with nothing left for a repeat.
        if (c.code == 0) {
            EXPECT_EQ(steps.Calls().back(), "removeKmbTmpFiles") << c.name;
        }
    }
}

// The cluster exchange on row 4 on the simulated vehicle: the module's
// addressing, ZCS and order steps scripted, the km offset, the
// time-inspection date and their per-VIN files those of the conversion
// library over the fixture series as the light switch centre series.
const char kClusterJobs[] =
    "job zeitinspektionsdatum_lesen\n  text JOB_STATUS = OKAY\n"
    "  int ZEITINSPEKTION_MONAT = ${ZI_MONAT}\n  int ZEITINSPEKTION_JAHR = ${ZI_JAHR}\n"
    "job zeitinspektionsdatum_schreiben\n  text JOB_STATUS = OKAY\n"
    "  store ZI_MONAT = $1\n  store ZI_JAHR = $2\n"
    "job gwsz_offset_lesen\n  text JOB_STATUS = OKAY\n  long GWSZ_OFFSET_WERT = ${KMOFF}\n"
    "job gwsz_offset_schreiben\n  text JOB_STATUS = OKAY\n  store KMOFF = $0\n";

// A cluster whose offset and date are kept as identity values.
std::string Cluster(int kmOffset, int month, int year) {
    // Cluster(4, 5, 9) answers offset 4 and a date that reads as "0509". The write jobs store into
    // the same values the read jobs answer from, so a later read shows what was really written.
    return "variant KMBSIA\nvalue ZI_MONAT = " + std::to_string(month) +
           "\nvalue ZI_JAHR = " + std::to_string(year) + "\nvalue KMOFF = " + std::to_string(kmOffset) +
           "\n" + kClusterJobs;
}

class TauKmbVehicleTest : public convtest::CodingConvTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cdhtest::InstallSeries(env_, tool_.car()));
        testutil::WriteFile(env_ / "cfgdat/edierror.ger", "[MORVANEFEHLER]\n");
        CEMSetLogging(0);
        ASSERT_EQ(coapiInit(2, nullptr), 0);
        ASSERT_EQ(coapiSetBaureihe("X10"), 0);
        seriesSetTable({{convtest::kX10, "X10", 36, BrRolle::kLsz, true, 0, KmbVinLayout::kSechsBit, true}});
        // Adds the ECU selection record that leads the conversion library to the KMBSIA variant,
        // the one the simulated cluster describes.
        ASSERT_TRUE(
            cdhtest::CompileInto(env_, "data/x10sget.dat",
                                 std::string(cdhtest::kSgetHead) +
                                     "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"KMB\" \"C05\" \"KMBCABD\" "
                                     "\"KMBSIA\" \"KMB\"\n"));
        CEMResetErrorList(0);
        convState().brCode = convtest::kX10;
        convState().isFa = 0;
        // This short VIN is the end of the long one set below and names the per-VIN files, so both
        // libraries have to speak of the same vehicle.
        convState().fgNr = "AB12345";
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        genState().gm = key.gm;
        genState().sa = key.sa;
        genState().vn = key.vn;
        // The files lie in the ECU-replacement directory of the action
        // library's settings, named by its short VIN.
        testutil::WriteFile("trelconf.ini",
                            "[Configuration]\nEcuReplacementTmpPath=" + tool_.root() + "/tau/\n");
        trelReadConfig("trelconf.ini", "Configuration");
        // The conversion library asks its host for file names and the short VIN. With the action
        // library's own functions here, the real file steps work in the directory configured
        // above.
        ConvHost host = convtest::TestHost();
        host.trelTmpFileName = trelTmpFileName;
        host.trelGetShortFgNr = trelGetShortFgNr;
        convSetHost(host);
        tool_.car().Describe("kmbsia.prg", Cluster(4, 5, 9));
        ASSERT_NE(coapiMorvaneApiInit(), 0);
        // Starts from the scripted steps and exchanges those for offset, date and their files.
        // removeKmbTmpFiles stays scripted, so a finished write half leaves the files on disk
        // unless a test puts the real step in.
        const TrelConvSteps real = trelDefaultSteps();
        TrelConvSteps tau = trelstepstest::ScriptedSteps();
        tau.AktSiaString = real.AktSiaString;
        tau.prepKmOffsetVm = real.prepKmOffsetVm;
        tau.AktKmOffset = real.AktKmOffset;
        tau.writeKmOffset = real.writeKmOffset;
        tau.writeIkeTmpFile = real.writeIkeTmpFile;
        tau.readZiDatum = real.readZiDatum;
        tau.writeZiDatum = real.writeZiDatum;
        tau.readZidTmpFile = real.readZidTmpFile;
        tau.writeZidTmpFile = real.writeZidTmpFile;
        trelSetSteps(tau);
        SetSeriesRow(4);
        trelSetFgNr("WBAXX00000AB12345");
    }
    std::string TmpFile(const std::string& name) const { return tool_.root() + "/tau/" + name; }
    // The new cluster's date and offset as it answers them.
    std::string ClusterData() {
        // Reads through the conversion library directly and not through the action, so the check
        // does not depend on the code under test. "unread" cannot equal any expected text.
        std::string date;
        uint8_t offset = 0;
        if (readZiDatum(11, &date) != 3046 || sgbdReadKmOffset(&offset) != 2000) return "unread";
        return date + " " + std::to_string(offset);
    }
    // As a member it is built before SetUp runs, which then replaces some of its steps, and it
    // lasts until the test has ended.
    trelstepstest::ScopedReplacementSteps steps_;
};

TEST_F(TauKmbVehicleTest, OffsetAndDateSurviveAClusterExchange) {
    ASSERT_EQ(trellibGetTAUKombiContext(), 0);
    EXPECT_EQ(trelLists().ckw, Texts{"KTA"}) << "nothing saved yet";
    ASSERT_EQ(RunKombi(kKTAr), 0) << Trace();
    // The offset 4 is kept as "04" behind the short VIN, by which a later run can tell whose data
    // these are.
    EXPECT_EQ(testutil::ReadFile(TmpFile("iketmp_AB12345.dat")), "AB12345 04 0000 ");
    EXPECT_EQ(testutil::ReadFile(TmpFile("x10zid_AB12345.tmp")), "0509");
    // The exchange: a new cluster with an offset and date of its own.
    tool_.car().ReplaceEcu("kmbsia.prg", Cluster(0, 1, 1));
    // The offer is compared as a whole next, so the KTA from before the exchange is cleared first.
    trelClearCkwCv();
    ASSERT_EQ(trellibGetTAUKombiContext(), 0) << Trace();
    EXPECT_EQ(trelLists().ckw, (Texts{"ZID", "KMW", "MIW", "KTA"}));
    // The date offered is the old cluster's saved one, not the "0101" the new cluster holds.
    EXPECT_EQ(trelLists().cv[0], "ZID0509");
    // The client sets a new date with the write.
    ASSERT_EQ(RunKombi(kKTAw, "ZID0305"), 0) << Trace();
    // Offset 4 comes from the saved file and the date from the client, which overrides the saved
    // "0509".
    EXPECT_EQ(ClusterData(), "0305 4");
    // Nothing saved (the files gone): the write half ends before any ECU is
    // written.
    std::filesystem::remove(TmpFile("iketmp_AB12345.dat"));
    // A fresh cluster with offset 0 and date "0101" makes any stray write visible in the values.
    tool_.car().ReplaceEcu("kmbsia.prg", Cluster(0, 1, 1));
    // The log still holds the write jobs of the successful run, and both write job names contain
    // the text searched for below.
    tool_.car().ClearCallLog();
    EXPECT_EQ(RunKombi(kKTAw, "ZID0305"), 8136);
    EXPECT_EQ(tool_.car().CallLog().find("schreiben"), std::string::npos) << tool_.car().CallLog();
    EXPECT_EQ(ClusterData(), "0101 0");
}

// A write half that fails after the new cluster took the km offset (the
// immobiliser entry, the order write) keeps the saved data of the vehicle, so
// the write half can be repeated: the repeat writes the same offset again and,
// having finished, removes the file. The light module series' cluster (row 2), whose
// offset goes in by the VM program (made and run by scripted steps here), on
// the real files.
TEST_F(TauKmbVehicleTest, AWriteHalfFailingAfterTheOffsetKeepsTheSavedData) {
    seriesSetTable({{convtest::kX10, "X10", 36, BrRolle::kLm, true}});
    // Works on a copy of the steps now in force: the real file removal goes in, while the offset
    // steps return to the script, as row 2 would otherwise need a real VM program.
    TrelConvSteps tau = trelSteps();
    tau.removeKmbTmpFiles = trelDefaultSteps().removeKmbTmpFiles;
    tau.prepKmOffsetVm = trelstepstest::ScriptedSteps().prepKmOffsetVm;
    tau.writeKmOffset = trelstepstest::ScriptedSteps().writeKmOffset;
    trelSetSteps(tau);
    SetSeriesRow(2);
    const std::string file = TmpFile("iketmp_AB12345.dat");
    // Three runs draw on each event list. The single 2047 of cmpZcs has to serve all of them,
    // while ewsZcsEintragen refuses with 2068 first and then passes with 2020.
    struct Case {
        const char* name;
        int isFa;
        Events events;  // the first event fails the run, the second lets the repeat pass
        int code;
    } cases[] = {
        {"immobiliser entry refused",
         0,
         {{"cmpZcs", {2047}}, {"getEwsStatus", {1720}}, {"ewsZcsEintragen", {2068, 2020}}},
         8120},
        {"order write refused", 1, {{"writeFa(49)", {2057, 2017}}}, 8131},
    };
    for (const Case& c : cases) {
        // Puts the file in place directly, as the read half would have left it, with this
        // vehicle's short VIN and offset 4.
        testutil::WriteFile(file, "AB12345 04 0000 ");
        steps_.SetEvents(c.events);
        trelstepstest::Script().isFa = c.isFa;
        trelSetEwsEntryFailed(0);
        trelSetFaWriteFailed(0);
        EXPECT_EQ(RunKombi(kKTAw), c.code) << c.name << Trace();
        // Proves that the run failed after the offset went in, which is the situation the test is
        // about.
        EXPECT_TRUE(steps_.Called("writeKmOffset")) << c.name;
        EXPECT_EQ(testutil::ReadFile(file), "AB12345 04 0000 ") << c.name << ": the saved data stay";
        // The repeat takes the same steps as a clean run on a vehicle that
        // had never failed, the immobiliser entry or the order write included.
        std::vector<std::string> runs[2];
        // The first pass is the repeat after the failure, the second a run with nothing failed
        // before it. Equal call lists show that the failure left nothing behind that changes the
        // steps.
        for (std::vector<std::string>& calls : runs) {
            // Clears only the recorded calls, so each list holds one run, while the scripted
            // events go on from where they are.
            trelstepstest::Script().calls.clear();
            // The failed run leaves its flag set, so both are reset as for a new call.
            trelSetEwsEntryFailed(0);
            trelSetFaWriteFailed(0);
            EXPECT_EQ(RunKombi(kKTAw), 0) << c.name << Trace();
            calls = steps_.Calls();
            EXPECT_FALSE(std::filesystem::exists(file)) << c.name << ": gone once the write half finished";
            // The finished run has removed the file, and the next pass needs saved data again.
            testutil::WriteFile(file, "AB12345 04 0000 ");
        }
        EXPECT_EQ(runs[0], runs[1]) << c.name;
        // Looks at the last run only. Two equal lists would also come from runs that both skipped
        // the entry or the order write, and this rules that out.
        EXPECT_TRUE(steps_.Called(c.isFa ? "writeFa(49)" : "ewsZcsEintragen")) << c.name;
    }
}

}  // namespace
