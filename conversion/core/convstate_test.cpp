// The conversion state: the start of an action, the vehicle data of the call,
// the dealer identification, the conversion trace and the error conversion.
#include "conversion/core/convstate.h"

#include <gtest/gtest.h>

#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/coapi/coapi4.h"
#include "conversion/core/conv_test_util.h"
#include "conversion/vehicle/vehicledata.h"
#include "conversion/vehicle/zcskey.h"

namespace {

using convtest::Call;
using convtest::kX10;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Opens the API runtime before each test and closes it afterwards, because the tests here start
// jobs in it. When apiInit returns 0, the ASSERT in SetUp makes the framework skip the test body,
// but TearDown still runs.
class ConvStateTest : public convtest::ConvTest {
  protected:
    void SetUp() override { ASSERT_NE(apiInit(), 0); }
    void TearDown() override { apiEnd(); }
};

// Each row gives a menu and an item of the call, then the ECU menu number and ECU type expected
// from them. The types agree with AuswahlRegel for the cluster-ZCS role: number 10 gives 11, 14
// gives 3, 11 gives 8, and 5 has no rule and gives 0.
TEST_F(ConvStateTest, AnActionStartsFromItsMenuAndItem) {
    struct Case {
        int menu, item;
        int men_nr, typ;
    } cases[] = {
        {5, 9, 10, 11}, {4, 7, 10, 11}, {1, 14, 14, 3}, {1, 85, 85, 51}, {6, 1, 85, 51},
        {6, 2, 36, 36}, {6, 3, 83, 47}, {6, 4, 11, 8},  {6, 5, 5, 0},
    };
    for (const Case& c : cases) {
        Call().menu = c.menu;
        Call().item = c.item;
        // The order mark and the gm text are set again for every row, so that the checks below can
        // tell a value that was reset from one that was simply never filled.
        convState().isFa = 1;
        convState().gm = "G";
        initAktion(4601);  // row 1: the cluster-ZCS series E46
        const ConvState& s = convState();
        EXPECT_EQ(s.sgMenNr, c.men_nr) << c.menu << "/" << c.item;
        EXPECT_EQ(s.sgTyp, c.typ) << c.menu << "/" << c.item;
        // For menu 5 the field is compared with itself, so the item is left open there; the other
        // menus must store the item of the call.
        EXPECT_EQ(s.menuItem, c.menu == 5 ? s.menuItem : c.item);
        EXPECT_EQ(s.isFa, c.menu == 5 ? 0 : 1) << "only the preparation forgets the order-based mark";
        EXPECT_EQ(s.menu, c.menu);
        EXPECT_EQ(s.fgNr + s.refFgNr + s.modulFgNr, "ZZ00000ZZ00000ZZ00000");
        // The separators keep the three lengths apart, so a zero missing in one part and surplus
        // in the next would still be noticed.
        EXPECT_EQ(s.gm + "|" + s.sa + "|" + s.vn, "000000000|00000000000000000|00000000000");
        EXPECT_EQ(s.navParam, 6);
        EXPECT_EQ(s.kmOffset, 1);
        EXPECT_EQ(genState().fzgTyp, 46);
    }
    EXPECT_EQ(getBrName(), "E46");
}

// The same menu number 14 leads to two rows of the series E39. With the flag 0 the type is 24 and
// the row is that of 14; with the flag 1 the type is 35 and the row is that of 114. The second
// start also shows that initAktion keeps sgVariante.
TEST_F(ConvStateTest, TheLightModuleSeriesSelectsByTheVariantFlag) {
    Call().menu = 1;
    Call().item = 14;
    initAktion(3901);  // row 2: the light module series E39
    EXPECT_EQ(convState().sgTyp, 24);
    EXPECT_EQ(convState().sgTabPos, sgTabPosVonNr(14));
    convState().sgVariante = 1;  // kept from an earlier selection
    initAktion(3901);
    EXPECT_EQ(convState().sgTyp, 35);
    EXPECT_EQ(convState().sgTabPos, sgTabPosVonNr(114));
    // A number without a row gives -1, and two such results would be equal. This check makes sure
    // that the row of 114 was really found.
    EXPECT_GE(convState().sgTabPos, 0);
}

// A code outside the series table must leave no table of an earlier selection behind. With no
// table every search for a row ends at -1, and the cluster name falls to the default branch of
// getKmbSgName.
TEST_F(ConvStateTest, AnUnknownSeriesHasNoTypeNameOrTable) {
    Call().menu = 5;
    initAktion(1234);
    EXPECT_EQ(getFzgTyp(), 0);
    EXPECT_EQ(getBrName(), "QXX");
    EXPECT_EQ(genState().tabelle, nullptr);
    EXPECT_EQ(convState().sgTabPos, -1);
    std::string name;
    getKmbSgName(&name);
    EXPECT_EQ(name, "XXX");
}

TEST_F(ConvStateTest, TheRuntimeResetIsAwaitedAndTraced) {
    api1Init();
    EXPECT_EQ(Trace(),
              "api1Init: \r\ntmode: SETZE_SG_PARAM_ZURUECK\r\napi1Init: kein Fehler vorhanden\r\napi1Init: "
              "done\r\n");
    EXPECT_EQ(testutil::CountOf(tool_.car().CallLog(), "SETZE_SG_PARAM_ZURUECK"), 1u)
        << tool_.car().CallLog();
    // The job is described anew so that it stays busy for three polls and then ends with error 20.
    // The trace is emptied as well, so the last comparison sees the second reset alone.
    tool_.car().Describe("tmode.prg", "job SETZE_SG_PARAM_ZURUECK\nbusy 3\nerror 20 \"no answer\"\n");
    tool_.WriteTreeFile("trace/progbld.trc", "");
    const int64_t start = clock_.NowMicros();
    api1Init();
    EXPECT_EQ(clock_.NowMicros() - start, 3000) << "three polls while busy, a millisecond apart";
    EXPECT_EQ(
        Trace(),
        "api1Init: \r\ntmode: SETZE_SG_PARAM_ZURUECK\r\napi1Init: Fehler vorhanden\r\napi1Init: done\r\n");
}

// A million busy polls, a millisecond apart, would last 1000 seconds. The wait has to end after 60
// seconds of the test clock, less than one second late, and has to break the job in the runtime.
TEST_F(ConvStateTest, AJobThatStaysBusyIsBrokenOff) {
    tool_.car().Describe("tmode.prg", "job SETZE_SG_PARAM_ZURUECK\nbusy 1000000\n");
    const int64_t start = clock_.NowMicros();
    api1Init();
    EXPECT_GE(clock_.NowMicros() - start, 60 * 1000000);
    EXPECT_LT(clock_.NowMicros() - start, 61 * 1000000);
    EXPECT_NE(tool_.car().CallLog().find("__apiBreak"), std::string::npos);
}

// These functions only read or set single marks, so the state is written directly and no action is
// started first.
TEST_F(ConvStateTest, SimpleSteps) {
    ConvState& s = convState();
    s.isFa = 0;
    EXPECT_EQ(getFaFzgEreignis(), 3401);
    s.isFa = 1;
    EXPECT_EQ(getFaFzgEreignis(), 3400);
    EXPECT_EQ(tstIdentVariante(), 2181);
    s.identVariante = 1;
    EXPECT_EQ(tstIdentVariante(), 2180);
    s.kmbOhneAntwort = 1;
    EXPECT_EQ(tstZcsImKmb(), 2061);
    // The mark for no answer is still 1 here, yet the event changes from 2061 to 2060:
    // kmbcCiGelesen takes precedence over kmbOhneAntwort.
    s.kmbcCiGelesen = 1;
    EXPECT_EQ(tstZcsImKmb(), 2060);
    setAuswahlEreignis(2102);
    EXPECT_EQ(s.auswahlEreignis, 2102);
    setIdentUebersprungen();
    EXPECT_EQ(s.identUebersprungen, 1);
    Call().isFa = 1;
    EXPECT_EQ(isFaFzg(), 1);
    EXPECT_EQ(endConv(), 0);
}

class TraceTest : public convtest::ConvTest {};

// With the last argument 0 the three texts are joined as they are, and a line feed inside them
// becomes CR LF. With 1 each of the three texts gets its own line end, so two empty texts still
// give two empty lines. The final entry has no line end of its own, which is why the expected text
// stops at "b".
TEST_F(TraceTest, EntriesAreTextLinesWithCrLf) {
    convTrace("Label: ", "Wert", "\n", 0);
    convTrace("Zeilen", "eins", "zwei", 1);
    convTrace("Leer", "", "", 1);
    convTrace("a\nb", "", "", 0);
    EXPECT_EQ(Trace(), "Label: Wert\r\nZeilen\r\neins\r\nzwei\r\nLeer\r\n\r\n\r\na\r\nb");
}

TEST_F(TraceTest, TheTraceNameStaysWithin259Characters) {
    EXPECT_EQ(convTraceName(), tool_.trace_dir() + "progbld.trc");
    const std::string dir248(248, 'd');  // + "progbld.trc" = 259
    EXPECT_EQ(setConvTracePath(dir248.c_str()), 0);
    EXPECT_EQ(convTraceName(), dir248 + "progbld.trc");
    // One more character would make 260. The call is refused with -1 and the earlier name stays in
    // use.
    EXPECT_EQ(setConvTracePath((dir248 + "d").c_str()), -1);
    EXPECT_EQ(convTraceName(), dir248 + "progbld.trc");
    // A name that cannot be opened writes nothing and harms nothing.
    convTrace("x", "y", "\n", 0);
    EXPECT_EQ(setConvTracePath(nullptr), 0);
    EXPECT_EQ(convTraceName(), "progbld.trc");
}

// Two files of the same name lie in two directories, and only the one in the write directory may
// go. The check for existence is needed because an empty text alone would not tell a deleted file
// from an emptied one.
TEST_F(TraceTest, TheSessionResetDeletesTheTraceInTheWriteDirectoryOnly) {
    tool_.WriteTreeFile("work/progbld.trc", "old");
    tool_.WriteTreeFile("trace/progbld.trc", "kept");
    convState().kmbcCiGelesen = 1;
    convState().kmbOhneAntwort = 1;
    EXPECT_EQ(resetConvSitzung(), 0);
    EXPECT_EQ(tool_.ReadTreeFile("work/progbld.trc"), "");
    EXPECT_FALSE(std::filesystem::exists(tool_.write_dir() + "progbld.trc"));
    EXPECT_EQ(Trace(), "kept");
    EXPECT_EQ(convState().kmbcCiGelesen + convState().kmbOhneAntwort, 0);
}

// The variable HAENDLERKE holds the path of the file, and five characters of the file count:
// "1234567" gives "12345", while "123" is too short and leaves "00000". The status 1721 is
// expected as soon as the variable is set, even when the file is missing or too short. In the last
// row the literal is split because "\045" would be read as one octal character, and the explicit
// length 5 keeps the NUL inside the string.
TEST_F(TraceTest, TheDealerIdentificationFile) {
    struct Case {
        bool variable, datei;
        std::string inhalt;
        const char* kennung;
        const char* printed;
        int16_t ews;
    } cases[] = {
        {false, false, "", "00000", "\nWarnung: Environment-Variable HAENDLERKE ist nicht belegt!\n", 0},
        {true, false, "", "00000", "\nHaendlerkennungsdatei nicht gefunden!\n", 1721},
        {true, true, "123", "00000", "\nFehlerhafte Haendlerkennungsdatei !\n", 1721},
        {true, true, "1234567", "12345", "", 1721},
        {true, true,
         std::string("12\0"
                     "45",
                     5),
         "12", "", 1721},  // the text ends at the NUL
    };
    const std::string datei = tool_.root() + "/haendler.dat";
    for (const Case& c : cases) {
        std::filesystem::remove(datei);
        if (c.datei) testutil::WriteFile(datei, c.inhalt);
        if (c.variable)
            setenv("HAENDLERKE", datei.c_str(), 1);
        else
            unsetenv("HAENDLERKE");
        // Cleared in every round, so that 1721 can only come from the read that follows.
        setEwsStatus(0);
        CaptureStdout();
        readHaendlerKennung();
        EXPECT_EQ(GetCapturedStdout(), c.printed);
        EXPECT_EQ(convState().haendlerKennung, c.kennung);
        EXPECT_EQ(getEwsStatus(), c.ews);
    }
}

// The codes sit mostly at the edges of ranges: 2021 and 2040 give 2008, 2041 and 2043 give 2006,
// 2060 and 2065 give 2009. Their neighbours 2006 and 2066 already fall back to the general event
// 2057.
TEST_F(TraceTest, CodingApiErrorsBecomeEvents) {
    const int cases[][2] = {
        {1047, 2055}, {1060, 2055}, {1064, 2055}, {1086, 2055}, {1080, 2007}, {1085, 2007}, {1100, 2007},
        {1170, 3014}, {1000, 2057}, {1999, 2057}, {2020, 2001}, {2021, 2008}, {2023, 2008}, {2040, 2008},
        {2041, 2006}, {2043, 2006}, {2060, 2009}, {2065, 2009}, {2006, 2057}, {2066, 2057}, {3000, 2057},
    };
    for (const auto& c : cases)
        EXPECT_EQ(coapiFehlerEreignis(c[0], "coapiX", "text"), c[1]) << c[0];
    // 2000 to 2005: by the runtime's own error number.
    EXPECT_EQ(coapiFehlerEreignis(2003, "", ""), apiFehlerEreignis(coapiMorvaneApiErrorCode()));
    // Seven error numbers of the runtime give 2008. The others tried here give 2058, and so does
    // 0.
    const int api[][2] = {{12, 2008}, {13, 2008}, {17, 2008}, {18, 2008}, {20, 2008},
                          {25, 2008}, {26, 2008}, {19, 2058}, {0, 2058},  {14, 2058}};
    for (const auto& a : api)
        EXPECT_EQ(apiFehlerEreignis(a[0]), a[1]) << a[0];
}

TEST_F(TraceTest, AGeneralErrorTakesTheLastEntryOfTheErrorList) {
    // The error list outlives a single call, so it is emptied first; an entry left over would be
    // taken in place of the 1000.
    coapiCEMResetErrorList();
    EXPECT_EQ(coapiFehlerEreignis(1000, "coapiSetZcs", "leer"), 2057) << "empty list: stays 1000";
    CEMSetError(1085, CEM_ERROR, "COAPI", "coapiSetFgNr", 1);
    tool_.WriteTreeFile("trace/progbld.trc", "");
    EXPECT_EQ(coapiFehlerEreignis(1000, "coapiSetFgNr", "VIN"), 2007);
    EXPECT_EQ(Trace(), "COAPI-ERROR: 1000\r\ncoapiSetFgNrVIN\r\nCOAPI-ERROR: 1085\r\n");
    // The list is not emptied between these steps. The newest entry counts, so 1170 now decides
    // although 1085 is still in the list.
    CEMSetError(1170, CEM_ERROR, "COAPI", "x", 1);
    EXPECT_EQ(coapiFehlerEreignis(1080, "", ""), 3014);
    EXPECT_EQ(coapiFehlerEreignis(1085, "", ""), 2007) << "only 1000 and 1080 look at the list";
    CEMSetError(1000, CEM_ERROR, "COAPI", "x", 1);
    EXPECT_EQ(coapiFehlerEreignis(1080, "", ""), 2007) << "a last 1000 does not replace the code";
}

// The vehicle data of the call over the coding library's fixture series X10
// and the real progbld.
class ReadZcsFaTest : public convtest::CodingConvTest {
  protected:
    // The call gets a valid key and chassis number before initAktion runs, because initAktion
    // takes menu and item from the call.
    void SetUp() override {
        CodingConvTest::SetUp();
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        Call() = {kX10, "", key.gm, key.sa, key.vn, "PK12345", 1, 10, 0};
        initAktion(kX10);
    }
};

TEST_F(ReadZcsFaTest, AValidZcsIsTakenOver) {
    tool_.WriteTreeFile("trace/progbld.trc", "");
    EXPECT_EQ(readZcsFa(), 2018);
    const cdhtest::KeyParts key = cdhtest::VehicleKey();
    const std::string trace = Trace();
    EXPECT_NE(trace.find("ZCS lesen\r\ncoapi-Version: 3.11.00\r\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("coapiReadZcs: \r\n" + key.gm + "\r\n" + key.sa + "\r\n" + key.vn + "\r\n"),
              std::string::npos)
        << trace;
    std::string br, coding_br;
    EXPECT_EQ(coapiGetBaureihe(&br, &coding_br), 0);
    EXPECT_EQ(br, "X10");
    EXPECT_EQ(convState().fgNr, "PK12345");
    // The reference fields are compared only after saveZcs, which copies the key and the chassis
    // number just read into them.
    saveZcs();
    const ConvState& s = convState();
    EXPECT_EQ(s.gm + s.sa + s.vn, key.gm + key.sa + key.vn);
    EXPECT_EQ(s.refGm + s.refSa + s.refVn, key.gm + key.sa + key.vn);
    EXPECT_EQ(s.fgNr + s.refFgNr, "PK12345PK12345");
    std::string gm, vn;
    // A part that is not wanted may be passed as nullptr.
    getZcs(&gm, nullptr, &vn);
    EXPECT_EQ(gm + vn, key.gm + key.vn);
}

TEST_F(ReadZcsFaTest, AWrongCheckCharacterIsRejectedAndKept) {
    std::string sa = Call().sa;
    // Choosing between '0' and '1' guarantees a character that differs from the right one,
    // whatever the key ends with.
    sa.back() = sa.back() == '0' ? '1' : '0';
    Call().sa = sa;
    Call().fgNr = "XPK12345678";  // cut to 7 characters
    EXPECT_EQ(readZcsFa(), 2007);
    EXPECT_EQ(convState().sa, sa);
    EXPECT_EQ(genState().sa, sa);
    EXPECT_EQ(convState().fgNr, "XPK1234");
    EXPECT_EQ(genState().vin, "XPK1234");
    EXPECT_TRUE(convState().abgelehnt);
    Call().sa = cdhtest::VehicleKey().sa;
    EXPECT_EQ(readZcsFa(), 2018) << "the mark is cleared at every read";
}

TEST_F(ReadZcsFaTest, AnOrderBasedVehicleSetsItsOrder) {
    Call().isFa = 1;
    // This text is no valid key. The read still succeeds, which shows that the ZCS parts are left
    // alone for an order-based vehicle.
    Call().gm = "not checked";
    Call().fa = "X10_#0399$205";
    Call().menu = 5;
    tool_.WriteTreeFile("trace/progbld.trc", "");
    EXPECT_EQ(readZcsFa(), 3407);
    EXPECT_EQ(convState().isFa, 1);
    EXPECT_EQ(convState().faStream, "X10_#0399$205");
    EXPECT_EQ(convState().savFaStream, "X10_#0399$205");
    EXPECT_EQ(Trace().substr(Trace().find("KMB:")),
              "KMB: coapiReadAuftrag: X10_#0399$205\r\ncoapiSetAuftrag: OK\r\nSetSavFaStream: OK\r\n"
              "coapiGetAswFromAuftrag: OK\r\n");
    std::string order;
    EXPECT_EQ(coapiGetAuftrag(&order), 0);
    EXPECT_EQ(order, "X10_#0399$205");
    // A blank in place of the underscore makes the coding library refuse the order. The trace is
    // not emptied before, but the first read wrote only OK lines, so the NOK must come from this
    // one.
    Call().fa = "X10 #0399";
    EXPECT_EQ(readZcsFa(), 3406);
    EXPECT_NE(Trace().find("coapiSetAuftrag: NOK\r\n"), std::string::npos);
}

TEST_F(ReadZcsFaTest, AnOrderOver2051CharactersIsRejected) {
    Call().isFa = 1;
    Call().fa = "X10_#0399" + std::string(2051 - 9, '1');
    ASSERT_EQ(Call().fa.size(), 2051u);
    readZcsFa();
    EXPECT_EQ(convState().faStream.size(), 2051u) << "2051 characters still fit";
    // A marker text: the refused order of 2052 characters must not reach the stored stream, not
    // even cut off.
    convState().faStream = "kept";
    Call().fa += "$";
    EXPECT_EQ(readZcsFa(), 3406);
    EXPECT_EQ(convState().faStream, "kept");
}

TEST_F(ReadZcsFaTest, ASeriesTheCodingLibraryCannotSetGives2057) {
    // The row maps the code to the coding series X77, which the coding library does not know, so
    // the read ends before the key is judged.
    seriesSetTable({{kX10, "X77", 36, BrRolle::kKmbZcs, true}});
    EXPECT_EQ(readZcsFa(), 2057);
    // A code outside the table skips the series; the ZCS is still checked.
    initAktion(4711);
    EXPECT_EQ(readZcsFa(), 2018);
    // The first and the last place of the text are the same, so two reads asked for the version a
    // single time.
    EXPECT_EQ(Trace().rfind("coapi-Version"), Trace().find("coapi-Version")) << "asked once";
}

}  // namespace
