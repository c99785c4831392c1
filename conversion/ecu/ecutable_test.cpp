// ECU tables, the fitted-ECU list and its evaluation, and the active ECU.
#include "conversion/ecu/ecutable.h"

#include <gtest/gtest.h>

#include "conversion/core/conv_test_util.h"
#include "conversion/vehicle/vehicledata.h"

namespace {

using convtest::Row;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A table with the names the matching rules turn on, in an order that matters.
SgTabelle TestTabelle() {
    // Row order decides the matches: KMB stands before KMBI and IHK before IHKA, so the shorter
    // name takes a longer fitted one. The row with -1 ends the table at 15 rows, which leaves the
    // row 99 behind it unreachable.
    return {36,
            {{10, "KMB", "KOMBI"},
             {110, "KMBI", "KOMB2"},
             {16, "EWS", "EWS.."},
             {116, "AEWS", "AEWS."},
             {30, "IHK", "IHK.."},
             {132, "IHKA", "IHKA."},
             {113, "ALSZ", "ALSZ."},
             {14, "LSZ", "LSZ.."},
             {109, "AKMB", "AKMB."},
             {153, "MK60", "MK60."},
             {152, "DSC", "DSC.."},
             {114, "LCM", "LCM.."},
             {131, "IHKR", "IHKR."},
             {130, "IHR", "IHR.."},
             {50, "ASC", "ASC.."},
             {-1, "", ""},
             {99, "DUMMY", "DUMMY"}}};
}

// The tables, the list and the marks are global state. Liste only stores the text; the marks
// change when a later call evaluates it, so a test sets the series first, then the list, then
// makes the call under test.
class EcuTableTest : public convtest::ConvTest {
  protected:
    // Makes the series with the role current, with the test table.
    void Serie(BrRolle rolle) {
        // The series row has code 1 and vehicle type 36, which is why brCode becomes 1 below and
        // table 36 is selected. The tables must be installed before waehleSgTabelle searches them.
        seriesSetTable({Row(1, "E36", 36, rolle)});
        ecuTabSetTables({TestTabelle()});
        convState().brCode = 1;
        ASSERT_EQ(waehleSgTabelle(36), 0);
    }
    void Liste(const std::string& text) { genState().funde.sgListeText = text; }
    // Collects the marks in ascending ECU number, so expected lists are sorted by number and not
    // by the order of the names in the text.
    std::vector<int> Verbaut() const {
        std::vector<int> nr;
        for (int i = 0; i <= kSgNrMax; ++i)
            if (genState().funde.sgVerbaut[size_t(i)]) nr.push_back(i);
        return nr;
    }
};

TEST_F(EcuTableTest, TablesAreChosenByVehicleType) {
    EXPECT_EQ(ecuTabTables().size(), 10u);
    for (const SgTabelle& t : ecuTabTables()) {
        ASSERT_EQ(waehleSgTabelle(t.fzgTyp), 0) << t.fzgTyp;
        EXPECT_GE(genState().tabZeilen, 5);
        EXPECT_EQ(genState().fzgTyp, t.fzgTyp);
        for (const SgTabEntry& e : t.zeilen)
            EXPECT_EQ(e.sgName.size(), 5u) << e.sgName;
    }
    // Type 0 has no table. The failed selection must also drop the table chosen last in the loop,
    // otherwise the lookup of ECU 10 below would still find a row of it.
    EXPECT_EQ(waehleSgTabelle(0), -1);
    EXPECT_EQ(genState().tabelle, nullptr);
    EXPECT_EQ(genState().tabZeilen, 0);
    EXPECT_EQ(sgTabPosVonNr(10), -1);
    Serie(BrRolle::kKeine);
    EXPECT_EQ(genState().tabZeilen, 15) << "the table ends at the negative number";
    EXPECT_EQ(sgTabPosVonNr(30), 4);
    EXPECT_EQ(sgTabPosVonNr(99), -1);
    // A description must be equal within the compared length, not merely begin alike: "IHKA.xyz"
    // differs from "IHKA." at the sixth character, so no row is found.
    EXPECT_EQ(sgTabPosVonName("IHKA.xyz"), -1);
    EXPECT_EQ(sgTabPosVonName("IHKA."), 5);
    // The command interface must give the same positions as the direct calls: command 16 takes the
    // text argument, command 8 the number, and both lead to the AEWS row at position 3.
    EXPECT_EQ(gprogCmd(16, 0, 0, "AEWS.", nullptr), 3);
    EXPECT_EQ(gprogCmd(8, 116, 0, nullptr, nullptr), 3);
}

TEST_F(EcuTableTest, TheFittedListIsReadNameByName) {
    Serie(BrRolle::kKeine);
    struct Case {
        const char* liste;
        std::vector<int> verbaut;
    } cases[] = {
        {"KMB,EWS", {10}},          // a last name without "," is not used
        {"IHKA,", {30}},            // the first row whose name is a prefix wins
        {"CKMB,", {10}},            // CKMB matches KMB without its first character
        {"KMBI_LANG_1234,", {10}},  // cut after 10 characters ("KMB" comes first); "1234" fits no row
        {"XYZ,,MK60,", {153}},      // unknown and empty names are dropped
        {"EWSEWSEWSEEWS,", {16}},   // "EWSEWSEWSE" then "EWS"
        {"", {}},
    };
    for (const Case& c : cases) {
        // For "IHKA," the search meets IHK at position 4 before IHKA at position 5, so 30 is
        // marked and not 132. "KMBI_LANG_1234," is split into "KMBI_LANG_", which KMB at position
        // 0 takes, and "1234", which no row takes.
        Liste(c.liste);
        EXPECT_EQ(gprogCmd(5, 0, 0, nullptr, nullptr), 0);
        EXPECT_EQ(Verbaut(), c.verbaut) << c.liste;
    }
    // The stored name is the one from the list, suffix included, and not the short name of the
    // table row. Number 116 of that row gives menu number 16, under which getAktSgName finds it.
    Liste("AEWS_X,KMB,ASC,");
    leseSgListe();
    EXPECT_EQ(genState().funde.sgGefunden[3], "AEWS_X");
    EXPECT_EQ(genState().funde.sgMenNrTab[3], 16);
    std::string name;
    EXPECT_EQ(getAktSgName(16, &name), 0);
    EXPECT_EQ(name, "AEWS_X");
    // No row with menu number 14 is fitted. The call must clear name, which still holds "AEWS_X"
    // from the lookup before.
    EXPECT_EQ(getAktSgName(14, &name), -1);
    EXPECT_EQ(name, "");
    EXPECT_EQ(tstSgVerbaut(50), 1);
    EXPECT_EQ(gprogCmd(28, 16, 0, nullptr, nullptr), 0) << "116 is not yet renumbered";
    // At most 40 names.
    std::string viele;
    // The 40 unknown names use up the name limit, so KMB as the 41st is not read. The text has
    // only 124 characters, so the 199-character limit plays no part.
    for (int i = 0; i < 40; ++i)
        viele += "XX,";
    Liste(viele + "KMB,");
    EXPECT_EQ(tstSgVerbaut(10), 0);
}

TEST_F(EcuTableTest, TheClusterKindFollowsTheSeriesRole) {
    struct Case {
        BrRolle rolle;
        const char* liste;
        int kmb_art;
    } cases[] = {
        {BrRolle::kLcm2, "KMBI,", 10},      {BrRolle::kLcm2, "KMB,", 110},
        {BrRolle::kLcm1, "KMBI,", 110},     {BrRolle::kLcm1, "IKE,", 10},
        {BrRolle::kKmbZcs, "CKMB,", 110},   {BrRolle::kKmbZcs, "KMB,EWS,", 16},
        {BrRolle::kKmbZcs, "EWS,KMB,", 10},  // later names override earlier ones
        {BrRolle::kLm, "KMB,", 0},
    };
    // The last case expects 0 directly after one that gave 10, so a cluster kind must not carry
    // over from the series and list before it.
    for (const Case& c : cases) {
        Serie(c.rolle);
        Liste(c.liste);
        leseSgListe();
        EXPECT_EQ(gprogCmd(26, 0, 0, nullptr, nullptr), c.kmb_art) << c.liste;
    }
}

// Numbers above 100 lose 100 here, as 116 gives 16 and 160 gives 60, while 100 itself stays. The
// variants 113, 131, 132 and 151 to 153 go to the menu number of their base ECU instead, so 113
// gives 14 and not 13.
TEST_F(EcuTableTest, MenuNumbersOfEcuNumbers) {
    const int cases[][2] = {{113, 14}, {131, 30},  {132, 30}, {151, 50}, {152, 50},
                            {153, 50}, {100, 100}, {10, 10},  {116, 16}, {160, 60}};
    for (const auto& c : cases)
        EXPECT_EQ(sgNrZuMenNr(c[0]), c[1]) << c[0];
}

TEST_F(EcuTableTest, FittedVariantsAreRenumbered) {
    Serie(BrRolle::kLsz);
    Liste("AEWS,AKMB,ALSZ,MK60,");
    setEwsStatus(1721);
    // In the LSZ series asking for one number already moves the mark from 116 to 16, so 16 is
    // reported as fitted and 116 no longer is.
    EXPECT_EQ(readVerbauteSg(16), 2000);
    EXPECT_EQ(readVerbauteSg(116), 2001);
    EXPECT_EQ(convState().mk60, 1);
    EXPECT_EQ(getEwsStatus(), 1721) << "only the walk with 0 sets the immobiliser status";
    EXPECT_EQ(readVerbauteSg(0), 2075);
    EXPECT_EQ(getEwsStatus(), 1720);
    // After the walk only base numbers are left: AKMB ends as 10, ALSZ as 14, AEWS as 16 and MK60
    // as 50.
    EXPECT_EQ(Verbaut(), (std::vector<int>{10, 14, 16, 50}));

    // Outside the LSZ series 116 stays a variant until the walk with 0.
    Serie(BrRolle::kLm);
    Liste("AEWS,DSC,LCM,");
    setEwsStatus(1721);
    EXPECT_EQ(readVerbauteSg(116), 2000);
    EXPECT_EQ(readVerbauteSg(50), 2000) << "152 becomes 50 outside the cluster-ZCS series";
    EXPECT_EQ(convState().sgVariante, 1) << "114 sets the variant flag";
    EXPECT_EQ(readVerbauteSg(0), 2075);
    EXPECT_EQ(getEwsStatus(), 1720);
    // The list text is still "AEWS,DSC,LCM,". Although the walk before had turned 152 into 50, the
    // new role yields 150, so the call has to evaluate the text afresh instead of working on the
    // old marks.
    Serie(BrRolle::kKmbZcs);
    EXPECT_EQ(readVerbauteSg(150), 2000) << "152 becomes 150 in the cluster-ZCS series";
    Serie(BrRolle::kLcm2);
    // This table has no IHK row, which would otherwise take both names by prefix; now 132 and 131
    // are marked themselves and must be reported as 30. The table is selected again because Serie
    // had chosen from the tables just replaced.
    ecuTabSetTables({{36, {{132, "IHKA", "IHKA."}, {131, "IHKR", "IHKR."}}}});
    ASSERT_EQ(waehleSgTabelle(36), 0);
    Liste("IHKA,");
    EXPECT_EQ(readVerbauteSg(30), 2000);
    EXPECT_NE(Trace().find("IHKAVerbaut=TRUE\r\n"), std::string::npos) << Trace();
    Liste("IHKR,");
    EXPECT_EQ(readVerbauteSg(30), 2000);
}

TEST_F(EcuTableTest, TheLszSeriesImmobiliserVariantNeedsTheZcs) {
    // The built-in rows: row 4 of the series table is the LSZ series.
    convState().brCode = int16_t(seriesTable()[3].code);
    // Stops the test if the fourth built-in series no longer has the LSZ role, since the
    // expectations below hold for that role only.
    ASSERT_EQ(seriesRolle(convState().brCode), BrRolle::kLsz);
    ASSERT_EQ(gprogCmd(7, getFzgTyp(), 0, nullptr, nullptr), 0);
    Liste("AKMB,AEWS,ALSZ,");
    setEwsStatus(1721);
    EXPECT_EQ(readVerbauteSg(0), 2075);
    EXPECT_EQ(getEwsStatus(), 1720);
    EXPECT_EQ(Verbaut(), (std::vector<int>{10, 14, 16}));
    // The counter-check: without AEWS the walk still ends with 2075 but leaves the status at the
    // 1721 set beforehand.
    Liste("AKMB,ALSZ,");
    setEwsStatus(1721);
    EXPECT_EQ(readVerbauteSg(0), 2075);
    EXPECT_EQ(getEwsStatus(), 1721);
}

TEST_F(EcuTableTest, SelectionRulesByRole) {
    struct Case {
        BrRolle rolle;
        int men_nr;
        int32_t variante_vorher;
        int typ;
        int32_t variante;
        int pos_nr;  // the ECU number of the active row
    } cases[] = {
        {BrRolle::kLm, 14, 0, 24, 0, 14},    {BrRolle::kLm, 14, 1, 35, 1, 114},
        {BrRolle::kLcm3, 14, 0, 33, 1, 14},  {BrRolle::kLsz, 14, 0, 49, 0, 14},
        {BrRolle::kBc1, 14, 1, 3, 1, 14},    {BrRolle::kKmbZcs, 11, 0, 8, 0, -1},
        {BrRolle::kLm, 11, 0, 2, 0, -1},     {BrRolle::kKmbZcs, 10, 0, 11, 0, 10},
        {BrRolle::kLm, 10, 0, 21, 0, 10},    {BrRolle::kLcm1, 30, 0, 10, 0, 30},
        {BrRolle::kKeine, 85, 1, 51, 1, -1}, {BrRolle::kKeine, 5, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        Serie(c.rolle);
        // The flag is both input and output. In the kLm series menu number 14 gives type 24 and
        // row 14 with flag 0, but type 35 and row 114 with flag 1; the kLcm3 series sets the flag
        // itself.
        convState().sgVariante = c.variante_vorher;
        setactsg(c.men_nr);
        EXPECT_EQ(convState().sgMenNr, c.men_nr);
        EXPECT_EQ(convState().sgTyp, c.typ) << c.men_nr;
        EXPECT_EQ(convState().sgVariante, c.variante) << c.men_nr;
        // A pos_nr of -1 means no active row: the lookup of -1 also returns -1, because the table
        // ends before its row with that number.
        EXPECT_EQ(convState().sgTabPos, sgTabPosVonNr(c.pos_nr)) << c.men_nr;
    }
    EXPECT_NE(Trace().find("setactsg:85\r\n"), std::string::npos);
    // The light control module series with the cluster kind 110.
    Serie(BrRolle::kLcm1);
    Liste("KMB,IHR,");
    leseSgListe();
    setactsg(10);
    EXPECT_EQ(convState().sgTyp, 6);
    EXPECT_EQ(convState().sgTabPos, sgTabPosVonNr(110));
    setactsg(30);  // IHR (130) is fitted
    EXPECT_EQ(convState().sgTyp, 15);
    EXPECT_EQ(convState().sgTabPos, sgTabPosVonNr(130));
    // In menu 4 the fitted IHR no longer matters: the same menu number 30 goes back from type 15
    // to type 10, although the list is unchanged.
    convState().menu = 4;
    setactsg(30);
    EXPECT_EQ(convState().sgTyp, 10);
    std::string name;
    getKmbSgName(&name);
    EXPECT_EQ(name, "KMB");
}

TEST_F(EcuTableTest, RetrofitItemsSelectTheirEcu) {
    // Each row holds the menu item, the ECU menu number expected in the kLm series and the one
    // expected in the kBc1 series. Only items 1 and 7 differ or name the cluster unit's neighbour
    // 11.
    const int cases[][3] = {{1, 11, 18}, {2, 19, 19},  {3, 10, 10},  {4, 30, 30},  {5, 15, 15},
                            {7, 11, 11}, {11, 30, 30}, {12, 37, 37}, {13, 36, 36}, {6, 0, 0}};
    for (const auto& c : cases) {
        for (BrRolle rolle : {BrRolle::kLm, BrRolle::kBc1}) {
            Serie(rolle);
            // Reset in each round, so that a number left by the previous selection cannot satisfy
            // the check; item 6 expects 0.
            convState().sgMenNr = 0;
            convState().menuItem = int16_t(c[0]);
            EXPECT_EQ(selectSgByMenue(), 3042);
            EXPECT_EQ(convState().sgMenNr, rolle == BrRolle::kLm ? c[1] : c[2]) << c[0];
        }
    }
}

// The fitted-ECU list of a ZCS vehicle from the real progbld, over progbld's
// fixture series E36 (vehicle type 36).
class ZcsSgListeTest : public EcuTableTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(InstallProgbldSeries());
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        ASSERT_EQ(chkZcsTeile(key.gm.c_str(), key.sa.c_str(), key.vn.c_str()), 0);
        // Only the series row is replaced here. The ECU table for type 36 is not the test table of
        // Serie, so the lookups run against the installed rows of that type.
        seriesSetTable({Row(1, "E36", 36, BrRolle::kKeine)});
        convState().brCode = 1;
        convState().isFa = 0;
        ASSERT_EQ(waehleSgTabelle(36), 0);
    }
};

TEST_F(ZcsSgListeTest, ProgbldListsTheFittedEcus) {
    EXPECT_EQ(SgListe(), 2074);
    EXPECT_EQ(genState().funde.sgListeText, "KMB,LM_LICHTMODUL_LINKS_1,LMR_LICHTMODUL_RECHT,KM,");
    EXPECT_EQ(readVerbauteSg(10), 2000);
    EXPECT_EQ(readVerbauteSg(14), 2001) << "no row of type 36 is named LM";
}

TEST_F(ZcsSgListeTest, AFailingRunLeavesNoList) {
    // Each script breaks one condition: no result file, no line end, a wrong keyword, 200
    // characters where 199 are allowed, and a good line with exit code 1. The last two exit codes
    // are read as signed bytes: 236 - 256 = -20 gives 2055, 219 - 256 = -37 gives 2073.
    struct Case {
        const char* script;
        RetEvent ereignis;
        const char* printed;
    } cases[] = {
        {"exit 0\n", 2073, "Fehler: PROGBLD.ERG nicht gefunden!\n"},
        {"printf 'SG_ERMITL,KMB,' > \"$COD_WRITE_PATH/progbld.erg\"\n", 2073, ""},
        {"printf 'VN_UMSCHL,KMB,\\n' > \"$COD_WRITE_PATH/progbld.erg\"\n", 2073, ""},
        {"printf 'SG_ERMITL,%0200d\\n' 0 > \"$COD_WRITE_PATH/progbld.erg\"\n", 2073, ""},
        {"printf 'SG_ERMITL,KMB,\\n' > \"$COD_WRITE_PATH/progbld.erg\"\nexit 1\n", 2073, ""},
        {"exit 236\n", 2055, ""},  // -20
        {"exit 219\n", 2073, ""},  // -37
    };
    const std::string progbld_dir = std::filesystem::path(TREL_PROGBLD).parent_path().string();
    for (const Case& c : cases) {
        // Each round first fills the list with the real progbld; otherwise the final check for an
        // empty list would hold without the failing run having cleared anything.
        childSetToolDir(progbld_dir);
        ASSERT_EQ(SgListe(), 2074);
        ASSERT_FALSE(genState().funde.sgListeText.empty());
        // A stale result along the read path is not taken either.
        tool_.WriteTreeFile("data/progbld.erg", "SG_ERMITL,KMB,\n");
        FakeProgbld(c.script);
        // Removes the result of the good run just made, so that a script that writes no file
        // really leaves none in the write directory.
        std::remove((tool_.write_dir() + "progbld.erg").c_str());
        CaptureStdout();
        EXPECT_EQ(SgListe(), c.ereignis) << c.script;
        EXPECT_EQ(GetCapturedStdout(), c.printed) << c.script;
        EXPECT_EQ(genState().funde.sgListeText, "") << c.script;
    }
}

TEST_F(ZcsSgListeTest, AListOf199CharactersIsTaken) {
    // The 195 zeros and ",EWS" make exactly 199 characters, the longest list accepted; the keyword
    // and its comma do not count.
    FakeProgbld("printf 'SG_ERMITL,%0195d,EWS\\n' 0 > \"$COD_WRITE_PATH/progbld.erg\"\n");
    EXPECT_EQ(gprogCmd(4, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(genState().funde.sgListeText.size(), 199u);
}

// The fitted-ECU list of an order-based vehicle from the coding API, over the
// coding library's fixture series X10 as the LSZ series (vehicle type 65).
class FaSgListeTest : public convtest::CodingConvTest {
  protected:
    void SetUp() override {
        // The base fixture comes first. The series row and the call's arguments must then be in
        // place before initAktion and readZcsFa, which work from them.
        CodingConvTest::SetUp();
        seriesSetTable({{convtest::kX10, "X10", 65, BrRolle::kLsz, true}});
        convtest::Call() = {convtest::kX10, "X10_#0399$205", "", "", "", "PK12345", 1, 10, 1};
        initAktion(convtest::kX10);
        ASSERT_EQ(readZcsFa(), 3407);
    }
};

TEST_F(FaSgListeTest, TheSeriesEcuListOfTheOrderIsTheFittedList) {
    EXPECT_EQ(SgListe(), 2074);
    EXPECT_EQ(genState().funde.sgListeText, "KMB_E89,LM_E89,KM_E89,");
    EXPECT_NE(Trace().find("Anzahl SG: 3\r\nSgListe: KMB_E89,LM_E89,KM_E89,\r\n"), std::string::npos)
        << Trace();
    EXPECT_EQ(readVerbauteSg(10), 2000);
    EXPECT_EQ(readVerbauteSg(14), 2001);
    std::string name;
    // The cluster name follows from the LSZ role and not from the fitted list, which names the
    // cluster KMB_E89.
    getKmbSgName(&name);
    EXPECT_EQ(name, "AKMB");
}

TEST_F(FaSgListeTest, AListOver199CharactersKeepsTheListInUse) {
    ASSERT_EQ(SgListe(), 2074);
    // Replaces the ECU list file of the series with one that yields 12 ECUs and a text over the
    // limit. Unlike a failing progbld run, this rejection keeps the earlier list.
    ASSERT_EQ(
        rectest::RunReccomp(std::string(TREL_TESTDATA) + "/longsget.dat.rec", env_ / "data/x10sget.dat"), 0);
    EXPECT_EQ(SgListe(), 2055);
    EXPECT_NE(Trace().find("Anzahl SG: 12\r\n"), std::string::npos) << Trace();
    EXPECT_EQ(genState().funde.sgListeText, "KMB_E89,LM_E89,KM_E89,");
}

TEST_F(FaSgListeTest, CodingApiFailuresGive2057) {
    std::filesystem::remove(env_ / "data/x10sget.dat");
    EXPECT_EQ(SgListe(), 2057) << "the series' ECU list cannot be read";
    EXPECT_NE(Trace().find("Anzahl SG: 0\r\n"), std::string::npos) << Trace();
    // The second failure comes earlier than the first: without an order the derivation from it
    // already fails, before the ECU list is read.
    ASSERT_EQ(coapiInit(0, nullptr), 0);  // forgets the order
    EXPECT_EQ(SgListe(), 2057);
    EXPECT_NE(Trace().find("coapiGetAswFromAuftrag: Error code: "), std::string::npos) << Trace();
    EXPECT_EQ(genState().funde.sgListeText, "");
}

}  // namespace
