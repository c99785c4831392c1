// The navigation steps by event number without the unit: the language choice
// by menu item, the cluster language the ZCS implies, the software-demand
// mark and the events without a step.
#include "conversion/units/navereignis.h"

#include <gtest/gtest.h>

#include "conversion/core/conv_test_util.h"
#include "conversion/units/navgt.h"

namespace {

// Drives the language choice and the dispatcher on state in memory, without sending a telegram.
// The fixture sets up one ordinary and one BC1 series, since items 1 and 7 depend on that
// difference. Waehle adds a language through ConvState, and Auswahl reads what reached the
// telegram module, so the tests can tell a choice still being gathered from one handed over. The
// table tests write their inputs straight into ConvState and the generator state.
constexpr int32_t kBc1 = 77;

class NavEreignisTest : public convtest::ConvTest {
  protected:
    NavEreignisTest() {
        // The telegram state is static for the process, so a selection left by an earlier test
        // would break the check for three zeros.
        navZustandZuruecksetzen();
        seriesSetTable({convtest::Row(convtest::kX10, "X10", 36, BrRolle::kKmbZcs),
                        convtest::Row(kBc1, "XB1", 36, BrRolle::kBc1)});
        convState().brCode = convtest::kX10;
    }
    // The series table is set globally and outlives the fixture, so it is emptied for the tests
    // that follow.
    ~NavEreignisTest() override { seriesSetTable({}); }
    // Step 1 for a menu item.
    static RetEvent Waehle(int16_t item) {
        convState().menuItem = item;
        return navSprachAuswahl(1);
    }
    // The numbering starts at 2: 2, 3 and 4 give S0, S1 and S2.
    static std::vector<int> Auswahl() { return {navAuswahlHolen(2), navAuswahlHolen(3), navAuswahlHolen(4)}; }
};

TEST_F(NavEreignisTest, LanguagesChosenByMenuItem) {
    ConvState& s = convState();
    EXPECT_EQ(navSprachAuswahl(0), 2152);
    EXPECT_EQ(Waehle(2), 2152);  // code 6
    EXPECT_EQ(s.ersteSprachePos, 2);
    EXPECT_EQ(Waehle(2), 3043) << "the same language twice";
    EXPECT_EQ(s.sprachAnzahl, 1);
    EXPECT_EQ(Waehle(7), 2186) << "item 7 only for the BC1 series";
    EXPECT_EQ(Waehle(9), 2186);
    EXPECT_EQ(navSprachAuswahl(4), 2152);  // item 1 now gives code 2
    EXPECT_EQ(Waehle(1), 2152);
    // Two codes, 6 and 2, are in ConvState by now, but navAuswahlMerken has not yet been called.
    EXPECT_EQ(Auswahl(), (std::vector<int>{0, 0, 0})) << "not yet three";
    EXPECT_EQ(Waehle(8), 2152);  // code 10, the third
    EXPECT_EQ(Auswahl(), (std::vector<int>{6, 2, 10}));
    // Item 3 has code 3, which is not among 6, 2 and 10, so it is the full count that refuses it,
    // with the same event as a duplicate.
    EXPECT_EQ(Waehle(3), 3043) << "no fourth language";
    EXPECT_EQ(s.sprachAnzahl, 3);
    // Steps 7 and 6 set and clear the voice bit and store the codes again.
    EXPECT_EQ(navSprachAuswahl(7), 2152);
    // Each code gains 0x80: 6 gives 0x86, 2 gives 0x82 and 10 gives 0x8A.
    EXPECT_EQ(Auswahl(), (std::vector<int>{0x86, 0x82, 0x8A}));
    EXPECT_EQ(Waehle(2), 3043) << "a chosen language with its voice bit";
    EXPECT_EQ(navSprachAuswahl(6), 2152);
    EXPECT_EQ(Auswahl(), (std::vector<int>{6, 2, 10}));
    // Step 5 answers the first language's item; step 0 keeps it.
    EXPECT_EQ(navSprachAuswahl(5), 2);
    EXPECT_EQ(navSprachAuswahl(0), 2152);
    EXPECT_EQ(navSprachAuswahl(5), 2);
    for (int16_t code : {8, 13, 14})
        EXPECT_EQ(navSprachAuswahl(code), 2055) << code;
}

TEST_F(NavEreignisTest, LanguageCodesOfTheItems) {
    // An erstePos of 0 means the field was left alone, as in the refused rows. The second row
    // shows item 1 giving code 2 and therefore position 7, not 1.
    struct Case {
        int32_t br;
        int variante;
        int16_t item;
        int code;  // -1: refused
        int erstePos;
    } cases[] = {
        {convtest::kX10, 0, 1, 1, 1},  {convtest::kX10, 1, 1, 2, 7},  {kBc1, 1, 1, 1, 1},
        {convtest::kX10, 0, 2, 6, 2},  {convtest::kX10, 0, 3, 3, 3},  {convtest::kX10, 0, 4, 4, 4},
        {convtest::kX10, 0, 5, 9, 5},  {convtest::kX10, 0, 6, 0, 6},  {kBc1, 0, 7, 2, 7},
        {convtest::kX10, 0, 7, -1, 0}, {convtest::kX10, 0, 8, 10, 8}, {kBc1, 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        ConvState& s = convState();
        s.brCode = c.br;
        s.sprachVariante = c.variante;
        s.ersteSprachePos = 0;
        // 0xFF is no language code, so even the code 0 of item 6 shows that a store took place.
        s.sprachen[0] = 0xFF;
        // Makes each row's language the first one; otherwise the rows would pile up,
        // ersteSprachePos would stay 0 and the full choice would refuse later rows.
        navSprachAuswahl(0);
        EXPECT_EQ(Waehle(c.item), c.code < 0 ? 2186 : 2152) << c.br << " item " << c.item;
        if (c.code >= 0) {
            EXPECT_EQ(s.sprachen[0], c.code) << c.br << " item " << c.item;
        }
        EXPECT_EQ(s.ersteSprachePos, c.erstePos) << c.br << " item " << c.item;
    }
}

TEST_F(NavEreignisTest, ClusterLanguageOfTheZcs) {
    // The row with 0x81 shows that the voice bit is ignored: 0x81 without 0x80 is 1, the code for
    // a '3' at GM[7]. "5A30000" has only seven characters, so GM[7] is missing and the default 7
    // applies. The last row carries both Russian marks on a "5" vehicle, where they do not count.
    struct Case {
        const char* gm;
        const char* sa;
        const char* vn;
        int variante;
        uint8_t erste;  // the first chosen code
        RetEvent ereignis;
    } cases[] = {
        {"5A3000000", "0000", "0000", 0, 0x00, 2151},
        {"5A3000000", "0000", "0000", 1, 0x02, 2151},
        {"5A3000000", "0000", "0000", 1, 0x00, 2150},
        {"5A3000030", "0000", "0000", 0, 0x81, 2151},
        {"5A3000040", "0000", "0000", 0, 0x06, 2151},
        {"5A3000050", "0000", "0000", 0, 0x03, 2151},
        {"5A3000060", "0000", "0000", 0, 0x04, 2151},
        {"5A3000070", "0000", "0000", 0, 0x09, 2151},
        {"5A3000090", "0000", "0000", 0, 0x07, 2151},
        {"5A30000", "0000", "0000", 0, 0x07, 2151},
        // Russian: bit 0 of SA[4] on a "B" vehicle, bit 3 of VN[3] on an "8" one.
        {"BA3000030", "00001", "0000", 0, 0x0A, 2151},
        {"BA3000030", "00002", "0000", 0, 0x0A, 2150},
        {"8A3000030", "0000", "0008", 0, 0x0A, 2151},
        {"8A3000030", "0000", "0007", 0, 0x01, 2151},
        {"5A3000030", "00001", "0008", 0, 0x01, 2151},
    };
    for (const Case& c : cases) {
        // ZcsSprache gets these three strings through gprogCmd 17, 18 and 19.
        genState().gm = c.gm, genState().sa = c.sa, genState().vn = c.vn;
        convState().sprachVariante = c.variante;
        // sprachAnzahl needs no value, because the comparison reads the first code without looking
        // at the count.
        convState().sprachen[0] = c.erste;
        EXPECT_EQ(tstKmbVarianteZcs(), c.ereignis) << c.gm << " " << c.sa << " " << c.vn;
    }
}

TEST_F(NavEreignisTest, SoftwareDemandMarkAndEventsWithoutAStep) {
    // Needs the mark to be clear when the test starts, as setSwDemandNoetig can only set it.
    EXPECT_EQ(tstSwDemandNoetig(), 2143);
    setSwDemandNoetig();
    EXPECT_EQ(tstSwDemandNoetig(), 2142);
    // These two events succeed without sending anything, so no telegram budget is needed.
    for (RetEvent e : {5054, 5064})
        EXPECT_EQ(navEreignisAusfuehren(e), 3042) << e;
    // The values lie just outside the range (5049, 5066) and at both ends of the gap between 5055
    // and 5060.
    for (RetEvent e : {5049, 5056, 5059, 5066})
        EXPECT_EQ(navEreignisAusfuehren(e), 2055) << e;
}

}  // namespace
