// Tests of the vehicle order and the coding keyword files of a series.
#include "coding/coapi/coapi4.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "coding/base/coapieba.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/direktvar.h"
#include "coding/cdh/select.h"
#include "coding/cdh/sw_array.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi_test_util.h"
#include "runtime/simtest.h"

namespace {

using coapitest::LastReport;

// An order of X10 that the AT file accepts, 100 characters with elements of
// every kind. The text reaches 80 characters before the last two options: it
// goes out in two writes.
const char kLongOrder[] =
    "X10_#0399&A123%B123|ABCDEFG|BCDEFGH|CDEFGHI$205+430*999*S1A$410$423$441$522"
    "$S2AA$S2AB$S2AC$S2AD$S2AE";

// Adds one helper to the series fixture: taking away the three keyword files lets a test tell a
// skipped read from a fresh one, since only the fresh one can fail.
class Coapi4Test : public coapitest::SeriesTest {
  protected:
    void RemoveKeywordFiles() {
        // A file that is already gone is no error for std::filesystem::remove, so the helper works
        // on a tree that holds only some of the three.
        for (const char* f : {"tab/swtasw07.dat", "tab/swtfsw07.dat", "tab/swtpsw07.dat"})
            std::filesystem::remove(env_ / f);
    }
};

TEST_F(Coapi4Test, AValidOrderIsTracedWithoutSeparators) {
    const std::string order = kLongOrder;
    ASSERT_EQ(order.size(), 100u);
    ASSERT_EQ(coapiSetAuftrag(order.c_str()), 0);
    // The comparison is exact: a separator or line end between the two writes would fail it, as
    // would a lost character at the seam.
    EXPECT_EQ(Tree("work/fa.trc"), order);
    EXPECT_EQ(coapiGetSwtRead(), 1);
    std::string text;
    ASSERT_EQ(coapiGetAuftrag(&text), 0);
    EXPECT_EQ(text, order);
    // Read once per initialisation: the files are gone, nothing is read.
    RemoveKeywordFiles();
    // The second order must succeed without the files and must replace the trace, not append to
    // it: the file then holds the short order alone.
    ASSERT_EQ(coapiSetAuftrag("X10_#0399$205"), 0);
    EXPECT_EQ(Tree("work/fa.trc"), "X10_#0399$205");
    // The initialisation clears the read mark, so the same order that was just accepted now needs
    // the files again. The order reports 1181 at step 2, while the cause, 1045 for the missing
    // file, stands in the error list under coapiReadSwtFiles.
    ASSERT_EQ(coapiInit(0, nullptr), 0);
    EXPECT_EQ(coapiSetAuftrag("X10_#0399$205"), 1181);
    EXPECT_EQ(LastReport(), std::make_pair(1181, 2));
    EXPECT_TRUE(cdhtest::InErrorList(1045, "COAPI4", "coapiReadSwtFiles", 2, "swtasw07.dat"));
}

TEST_F(Coapi4Test, AnElementTheAtFileDoesNotKnowIsMarked) {
    std::string mark = "old";
    // Without a rejected element the result is 0 and the output keeps its old text; only a result
    // of 1 says that the text is a mark.
    EXPECT_EQ(coapiGetNotValidMark(&mark), 0);
    EXPECT_EQ(mark, "old");
    // The text has the form of an order but holds an unknown element: 1180 at step 3. A text that
    // is no order at all, or null, gives 1181 at step 1 further down.
    EXPECT_EQ(coapiSetAuftrag("X10_#0399$205$777+430"), 1180);
    EXPECT_EQ(LastReport(), std::make_pair(1180, 3));
    EXPECT_EQ(coapiGetNotValidMark(&mark), 1);
    // The mark carries the element with its leading sign, and the valid elements around it are not
    // named.
    EXPECT_EQ(mark, "$777");
    // A rejected order leaves no trace file, so the trace is written only after the elements have
    // been checked.
    EXPECT_FALSE(Exists("work/fa.trc"));
    EXPECT_EQ(coapiSetAuftrag("X10 #0399"), 1181);  // not an order
    EXPECT_EQ(LastReport(), std::make_pair(1181, 1));
    EXPECT_EQ(coapiSetAuftrag(nullptr), 1181);
    EXPECT_EQ(LastReport(), std::make_pair(1181, 1));
}

TEST_F(Coapi4Test, TheOrderIsWalkedChangedAndGivesTheSwitches) {
    std::string text = "old";
    // With no order set the call fails and also empties the output, unlike coapiGetNotValidMark,
    // which leaves it alone.
    EXPECT_EQ(coapiGetAuftrag(&text), 1181);
    EXPECT_EQ(LastReport(), std::make_pair(1181, 1));
    EXPECT_EQ(text, "");
    ASSERT_EQ(coapiSetAuftrag("X10_#0399$205+430*S1A"), 0);
    std::vector<std::string> elements;
    std::string element;
    // The end of the walk is a success with an empty element, so the loop has to test both the
    // result and the text. The empty first argument lets elements of every kind through; first = 1
    // starts the walk over.
    for (int first = 1; coapiGetFaElement("", first, &element) == 0 && !element.empty(); first = 0)
        elements.push_back(element);
    EXPECT_EQ(elements, (std::vector<std::string>{"X10_", "#0399", "$205", "+430", "*S1A"}));
    // A sign as the first argument narrows the walk to elements that begin with it, here the
    // fourth of the five.
    ASSERT_EQ(coapiGetFaElement("+", 1, &element), 0);
    EXPECT_EQ(element, "+430");

    ASSERT_EQ(coapiSetTrace(COAPI_TRACE_ASW, 0, ""), 0);  // written all the same
    ASSERT_EQ(coapiGetAswFromAuftrag(), 0);
    EXPECT_EQ(Tree("work/ASW.TRC"), "ZEIT_0399\r\nNAVI\r\nNAVI_PROF\r\nXENON\r\nS1A_AB_0599\r\nHIST_430\r\n");

    // Kind 2 removes an element and kind 1 appends one at the end. From X10_#0399$205+430*S1A the
    // three changes lead to X10_#0399$205*S1B$999: the replacement keeps its place and the new
    // option comes last.
    ASSERT_EQ(coapiChangeAuftragElement("+430", "", 2), 0);
    ASSERT_EQ(coapiChangeAuftragElement("$999", "", 1), 0);
    ASSERT_EQ(coapiChangeAuftragElement("*S1A", "*S1B", 3), 0);  // kind 3 replaces
    ASSERT_EQ(coapiGetAuftrag(&text), 0);
    EXPECT_EQ(text, "X10_#0399$205*S1B$999");
    // Only kinds 1 to 3 are used for changes here; 4 is refused at step 1.
    EXPECT_EQ(coapiChangeAuftragElement("$205", "", 4), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 1));
    // A change does not derive the switches again; the next derivation does.
    EXPECT_EQ(Tree("work/ASW.TRC"), "ZEIT_0399\r\nNAVI\r\nNAVI_PROF\r\nXENON\r\nS1A_AB_0599\r\nHIST_430\r\n");
    ASSERT_EQ(coapiGetAswFromAuftrag(), 0);
    // The derivation starts from an empty set, so switches of elements that have gone do not
    // linger: HIST_430 gives way to OHNE_430, S1A_AB_0599 is gone with *S1A, and $999 brings
    // SONDER_999.
    EXPECT_EQ(Tree("work/ASW.TRC"), "ZEIT_0399\r\nNAVI\r\nNAVI_PROF\r\nSONDER_999\r\nOHNE_430\r\n");
    ASSERT_EQ(coapiChangeAuftragElement("*S1B", "*S1A", 3), 0);
    ASSERT_EQ(coapiChangeAuftragElement("#0399", "#0699", 3), 0);
    EXPECT_EQ(coapiGetAswFromAuftrag(), 1181);  // S1A's one dated record does not hold for 06/99
    EXPECT_EQ(LastReport(), std::make_pair(1181, 1));
}

TEST_F(Coapi4Test, KeywordFilesBringTheirListsAndSettings) {
    // The mode has to be set before the series, because setting the series reads the keyword files
    // and the mode decides whether VARIABLE.ASC is among them.
    ASSERT_EQ(coapiSetVariableListMode(1), 0);
    EXPECT_EQ(coapiGetVariableFlag(), 1);
    ASSERT_EQ(coapiSetBaureihe("X10"), 0);
    std::string value;
    ASSERT_EQ(GetVariableFswValue("FGNR", &value), 0);  // VARIABLE.ASC
    EXPECT_EQ(value, "12");
    uint16_t id = 0;
    ASSERT_EQ(GetKeyId("SPRACHE", &id, DEF_FSW), 0);
    // Starts at -1 so that the expected 0 can only come from the call.
    int selected = -1;
    ASSERT_EQ(GetSelectFsw("", id, &selected), 0);  // SELECT.ASC
    EXPECT_EQ(selected, 0);
    ASSERT_EQ(GetSelectGruppe("GRUPPE_A", &selected), 0);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(coapiState().asw_filter, "NONE");  // the setup part was read
    ASSERT_EQ(coapiGetSystemData("WERK", &value), 0);
    EXPECT_EQ(value, "0815");
    EXPECT_EQ(coapiState().sys_data_names, (std::vector<std::string>{"CODIERDATUM", "WERK"}));
}

TEST_F(Coapi4Test, AFailedReadLeavesTheMarkClearForTheNextTry) {
    ASSERT_EQ(coapiSetVariableListMode(1), 0);
    // Each case takes one file away. The step in the report tells which file failed, so the two
    // cases differ in step and text but share the code.
    struct Case {
        const char* missing;
        int code, step;
        const char* text;
    } cases[] = {
        {"tab/swtpsw07.dat", 1045, 4, "swtpsw07.dat"},
        {"tab/swtfsw07.dat", 1045, 3, "swtfsw07.dat"},
    };
    for (const Case& c : cases) {
        // The content is kept and written back at the end of the round, so that the next case and
        // the checks after the loop start from a complete set of files.
        const std::string saved = Tree(c.missing);
        std::filesystem::remove(env_ / c.missing);
        // Clears the read mark; with the mark still set, the missing file would go unnoticed.
        ASSERT_EQ(coapiInit(0, nullptr), 0);
        EXPECT_EQ(coapiSetBaureihe("X10"), 1181);
        EXPECT_TRUE(cdhtest::InErrorList(c.code, "COAPI4", "coapiReadSwtFiles", c.step, c.text));
        EXPECT_EQ(coapiGetSwtRead(), 0);
        testutil::WriteFile(env_ / c.missing, saved);
    }
    // A malformed line in VARIABLE.ASC. The mark is still clear from the last case, so the direct
    // call below does read and fails at step 6.
    testutil::WriteFile(env_ / "data/VARIABLE.ASC", "FGNR 1-\n");
    EXPECT_EQ(coapiReadSwtFiles(), 1040);
    EXPECT_EQ(LastReport(), std::make_pair(1040, 6));
    EXPECT_EQ(coapiGetSwtRead(), 0);
    // The broken VARIABLE.ASC is still on disk. The read succeeds because mode 0 passes it over.
    ASSERT_EQ(coapiSetVariableListMode(0), 0);  // the variable list is left alone
    ASSERT_EQ(coapiReadSwtFiles(), 0);
    EXPECT_EQ(coapiGetSwtRead(), 1);
    // Takes back the mark of the successful read, so that the next call reads again and meets the
    // broken SELECT.ASC.
    coapiClearSwtRead();
    testutil::WriteFile(env_ / "data/SELECT.ASC", "LICHT = ON\n");  // before any section
    EXPECT_EQ(coapiReadSwtFiles(), 1040);
    EXPECT_EQ(LastReport(), std::make_pair(1040, 8));
}

// --- The ECU ident table ------------------------------------------------------------

class Coapi4IdentTest : public coapitest::VehicleTest {
  protected:
    // The fixture vehicle's key set: ASWs 100, 200, 301, 302.
    void SetKey() {
        // A failed ASSERT in here leaves only this helper; the calling test goes on.
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        ASSERT_EQ(coapiGetAswFromZcs(key.gm.c_str(), key.sa.c_str(), key.vn.c_str()), 0);
    }
    // Lists the table as "ECU/index" in table order. The result 1 means that an entry was handed
    // over, and anything else ends the walk.
    static std::vector<std::string> Table() {
        std::vector<std::string> list;
        std::string sg, index;
        for (int first = 1; coapiGetSgIdInfo(first, &sg, &index) == 1; first = 0)
            list.push_back(sg + "/" + index);
        return list;
    }
    // The scan logs lie in the bin directory of the test vehicle, not in the work directory of the
    // traces.
    std::string ScanLog(const std::string& name) const { return testutil::ReadFile(car_.bin() + "/" + name); }
    // Counts the coding index jobs sent so far. The quotes are part of the search text, so a
    // longer job name containing this one is not counted. Tests compare the number before and
    // after a call to see whether the vehicle was asked.
    int IndexReads() const { return testutil::CountOf(car_.CallLog(), "\"CODIERINDEX_LESEN\""); }
    static bool AswSet(int asw) {
        int on = 0;
        // The result of the check is not looked at: on starts at 0, so a switch counts as set only
        // when the call says so.
        CheckAswInArray(uint16_t(asw), &on);
        return on != 0;
    }
};

TEST_F(Coapi4IdentTest, ScanListsTheEcusThatDoNotAnswer) {
    ASSERT_TRUE(FiveEcuSget());
    SetKey();
    // An older log is laid down to show that a scan replaces it and does not append.
    testutil::WriteFile(car_.bin() + "/scanid.log", "old\n");
    int count = -1;
    EXPECT_EQ(coapiScanAllSg("", &count), 0);
    // The count covers the ECUs scanned, not those that answered: three are in the table and two
    // in the log, which makes five.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(Table(), (std::vector<std::string>{"KMB_E89/05", "KM_E89/02", "LM_E89/10"}));
    EXPECT_EQ(ScanLog("scanid.log"), "Nicht gefundene Steuergeraete:\r\n\r\nEWS_E89\r\nDME_E89\r\n");

    // One named ECU that does not answer: the singular heading, still a success.
    EXPECT_EQ(coapiScanAllSg("EWS_E89", &count), 0);
    // Besides the heading, the form for one named ECU differs in having no line end after the
    // name.
    EXPECT_EQ(ScanLog("scanid.log"), "Nicht gefundenes Steuergeraet:\r\n\r\nEWS_E89");
    // Each scan starts the table anew: the three entries of the full scan are gone although the
    // named ECU gave none.
    EXPECT_EQ(Table(), std::vector<std::string>{});
    EXPECT_EQ(coapiScanAllSg("KM_E89", &count), 0);
    EXPECT_FALSE(std::filesystem::exists(car_.bin() + "/scanid.log"));  // all answered: no log
    EXPECT_EQ(Table(), std::vector<std::string>{"KM_E89/02"});
}

TEST_F(Coapi4IdentTest, ScanLogOfACooperatingProcess) {
    // The process number 7 becomes part of the log's name, scanid7.log, so that processes sharing
    // a bin directory do not overwrite each other's log.
    ASSERT_EQ(coapiInitMultipleProcess(0, nullptr, 7), 0);
    ASSERT_EQ(coapiMorvaneApiInit(), 1);  // a cooperating process owns the runtime's connection
    ASSERT_EQ(coapiSetBaureihe("X10"), 0);
    ASSERT_TRUE(FiveEcuSget());
    SetKey();
    EXPECT_EQ(coapiScanAllSg("", nullptr), 0);
    coapiMorvaneApiEnd();
    EXPECT_EQ(ScanLog("scanid7.log"), "Nicht gefundene Steuergeraete:\r\n\r\nEWS_E89\r\nDME_E89\r\n");
    EXPECT_FALSE(std::filesystem::exists(car_.bin() + "/scanid.log"));
}

TEST_F(Coapi4IdentTest, ScanFailsWhenTheTableRefusesAnEcu) {
    // EWSSGBD answers with a version number only: no coding index for the table.
    ASSERT_TRUE(FiveEcuSget("EWSSGBD"));
    SetKey();
    // An ECU that stays silent is listed and the scan still returns 0. An answer the table cannot
    // take is different: it ends the scan with 1000 at step 4.
    EXPECT_EQ(coapiScanAllSg("", nullptr), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 4));
    EXPECT_EQ(coapitest::LastEntry(), "COAPI4 coapiScanAllSg SgIdInfo");
    EXPECT_EQ(IndexReads(), 1);  // the scan ended there
}

TEST_F(Coapi4IdentTest, SgvtStepScansOnceAndAddsTheSwitchesOfTheEcus) {
    SetKey();
    coapiSetTrace(COAPI_TRACE_ASW, 0, "");
    // The mark decides whether the step scans, so it is cleared to force the first scan.
    coapiClearCILesenErfolgt();
    EXPECT_EQ(coapiGetAswFromSgvt(""), 0);
    // KMB_E89 and LM_E89 answer through their SGET scripts; KM_E89 has none.
    EXPECT_EQ(Table(), (std::vector<std::string>{"KMB_E89/05", "LM_E89/10"}));
    EXPECT_EQ(ScanLog("scanid.log"), "Nicht gefundene Steuergeraete:\r\n\r\nKM_E89\r\n");
    EXPECT_TRUE(AswSet(620));   // KMB_E89 05
    EXPECT_FALSE(AswSet(621));  // LM_E89 10 is disabled
    EXPECT_EQ(coapiGetCILesenErfolgt(), 1);
    EXPECT_NE(testutil::ReadFile(env_ / "work/ASW.TRC").find("DME_VERBAUT"),
              std::string::npos);  // written with the trace off
    const int reads = IndexReads();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(coapiGetAswFromSgvt(""), 0);
    EXPECT_EQ(IndexReads(), reads);  // marked read: no second scan
    ASSERT_EQ(coapiInit(0, nullptr), 0);
    EXPECT_EQ(coapiGetCILesenErfolgt(), 1);  // a re-initialisation keeps the mark
    // After the initialisation the series and the key are set again before the step is run a
    // second time.
    ASSERT_EQ(coapiSetBaureihe("X10"), 0);
    SetKey();
    coapiClearCILesenErfolgt();
    EXPECT_EQ(Table(), std::vector<std::string>{});
    EXPECT_EQ(coapiGetAswFromSgvt("KMB_E89"), 0);
    // Naming one ECU does not shorten the scan: the second round adds two reads like the first, 2
    // + 2 = 4.
    EXPECT_EQ(IndexReads(), 2 * reads);
}

TEST_F(Coapi4IdentTest, DisabledEntriesOfTheTable) {
    SetKey();
    ASSERT_EQ(coapiReadSget("X10", nullptr), 0);
    ASSERT_EQ(coapiPutSgIdInfo("KMB_E89", "05"), 0);
    ASSERT_EQ(coapiPutSgIdInfo("LM_E89", "10"), 0);
    ASSERT_EQ(coapiPutSgIdInfo("KM_E89", "02"), 0);
    // The table was filled by hand. Setting the mark makes the step work on these entries without
    // asking the vehicle, which the count of 0 reads confirms.
    coapiSetCILesenErfolgt();
    ASSERT_EQ(coapiGetAswFromSgvt(""), 0);
    EXPECT_EQ(IndexReads(), 0);
    std::vector<std::string> walk;
    std::string sg, index;
    // The walk ends at -1, since 0 only means an entry that is not disabled. The limit of 10 turns
    // a walk without an end into a failed comparison, and the "-" shows when the name was left
    // untouched.
    for (int first = 1, rc = 0; rc != -1 && walk.size() < 10; first = 0) {
        sg = "-";
        rc = coapiGetDisabledSg(first, &sg, &index);
        walk.push_back(std::to_string(rc) + ":" + sg);
    }
    // One item for each of the three entries in the order they were put, then the end: only LM_E89
    // is disabled and named.
    EXPECT_EQ(walk, (std::vector<std::string>{"0:-", "1:LM_E89", "0:-", "-1:-"}));

    // Walks past the end leave the outputs; texts are cut to their fields.
    sg = "keep";
    EXPECT_EQ(coapiGetSgIdInfo(0, &sg, &index), 0);
    EXPECT_EQ(sg, "keep");
    // The name has 24 characters and 22 are kept; of the index 123456 the first four stay. The cut
    // is not an error, the call still returns 0.
    EXPECT_EQ(coapiPutSgIdInfo((std::string(22, 'A') + "BC").c_str(), "123456"), 0);
    EXPECT_EQ(Table().back(), std::string(22, 'A') + "/1234");
    EXPECT_EQ(coapiPutSgIdInfo("", "01"), 4513);
}

TEST_F(Coapi4IdentTest, CheckIdReadsAnEcuNotInTheTable) {
    SetKey();
    ASSERT_EQ(coapiReadSget("X10", nullptr), 0);
    // The result 1 means that the call has read the ECU and added it. An empty name, an ECU
    // already in the table and one without a script all give 0.
    EXPECT_EQ(coapiCheckIdFromSgvt(""), 0);
    EXPECT_EQ(coapiCheckIdFromSgvt("KMB_E89"), 1);
    EXPECT_EQ(coapiGetCILesenErfolgt(), 1);
    EXPECT_EQ(Table(), std::vector<std::string>{"KMB_E89/05"});
    EXPECT_EQ(coapiCheckIdFromSgvt("KMB_E89"), 0);  // there already
    EXPECT_EQ(coapiCheckIdFromSgvt("KM_E89"), 0);   // no script: nothing read
    EXPECT_EQ(IndexReads(), 1);
}

TEST_F(Coapi4IdentTest, EcusOfTheOrderWithTheSwitchesOfTheSgvtFile) {
    ASSERT_EQ(coapiSetAuftrag("X10_#0399$205"), 0);
    coapiClearCILesenErfolgt();
    int count = -1;
    EXPECT_EQ(coapiReadSgFromAuftrag("", &count), 0);
    // The count is not the length of the list walked below, which has four names.
    EXPECT_EQ(count, 3);
    std::vector<std::string> ecus;
    std::string sg;
    // This walk ends with a success and an empty name, unlike coapiGetSgIdInfo, whose 0 is the
    // end.
    for (int first = 1; coapiGetSgFromAuftrag(first, &sg) == 0 && !sg.empty(); first = 0)
        ecus.push_back(sg);
    // DME_E89 is fitted through the switch that KMB_E89's coding index adds.
    EXPECT_EQ(ecus, (std::vector<std::string>{"KMB_E89", "LM_E89", "KM_E89", "DME_E89"}));
    // Marked read: the order's switches only, no scan.
    const int reads = IndexReads();
    // Reset to -1 to show that the count is left alone when no scan takes place.
    count = -1;
    EXPECT_EQ(coapiScanAllSgFromAuftrag(&count), 0);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(IndexReads(), reads);
}

}  // namespace
