// The ZCS option rules on keys the generator holds, the order-based rules on
// order options of the coding library, and the airbag keywords of rule 23.
#include "conversion/vehicle/zcsregel.h"

#include <gtest/gtest.h>

#include "coding/coapi/coapi4.h"
#include "conversion/core/conv_test_util.h"
#include "conversion/ecu/sganspr.h"

namespace {

// A part of n characters "0" with the given characters at their positions.
std::string Teil(size_t n, std::initializer_list<std::pair<size_t, char>> zeichen) {
    // Characters that a case does not name stay '0', a base-36 digit with value 0 and so with no
    // mask bit set. The given characters are therefore the only ones that can add a bit.
    std::string s(n, '0');
    // Each position must be below n, because operator[] on a string does not check its index. If a
    // position is given twice, the later character stays.
    for (const auto& [pos, c] : zeichen)
        s[pos] = c;
    return s;
}

// The list is a function-local static so that the host lambda, which captures nothing, and the
// test bodies reach the same object. It outlives each test and must be emptied before use.
std::vector<std::string>& Angebote() {
    static std::vector<std::string> offered;
    return offered;
}

// Runs the rules on a ZCS written straight into the generator state, with a host whose keyword
// hook records what rule 23 offers.
class ZcsRegelTest : public convtest::ConvTest {
  protected:
    void SetUp() override {
        ConvHost host = convtest::TestHost();
        // A repeated keyword is dropped and also answered with 0, so the list holds each keyword
        // once, in the order of its first offer. A test on the list cannot tell whether a rule
        // offered a keyword twice.
        host.trelAddCkwCv = [](const char* kw, const char* value) {
            // This has to be EXPECT: the ASSERT form returns without a value, which a lambda
            // returning int does not allow.
            EXPECT_STREQ(value, "");
            for (const std::string& o : Angebote())
                if (o == kw) return 0;
            Angebote().push_back(kw);
            return 0;
        };
        convSetHost(host);
        Angebote().clear();
        clearIdent();
        // isFa 0 makes the rules read the ZCS; AswRegelTest sets it to 1 to have them read the
        // order options.
        convtest::Call().isFa = 0;
    }
    // Overwrites all three parts in the generator state. As the rules read them anew at each call,
    // nothing else needs resetting between two keys.
    static void Key(const std::string& gm, const std::string& sa, const std::string& vn) {
        GenState& g = genState();
        g.gm = gm, g.sa = sa, g.vn = vn;
    }
};

struct Fall {
    const char* what;
    int rule;
    std::string gm, sa, vn;
    RetEvent event;
};

// Pairs of rows differ in one character to pin a single mask. In rule 1, VN[9] = 'C' is 12 (binary
// 1100) and contains bit 4, so it gives 2091 just as '4' does. In rule 2, VN[5..9] = "271BA"
// passes, but a last character '8' (1000) lacks bit 2 of 'A' (1010) and gives 2090.
TEST_F(ZcsRegelTest, RulesOnTheKey) {
    const std::string sa0 = Teil(17, {}), vn0 = Teil(11, {});
    // A character without a value shows that "has the bit" and "lacks the bit" are not opposites.
    // '*' gives 2139 in rule 7, like a clear bit, but 2091 in rule 14, like a set one. Swapping
    // one test for the negation of the other would change these rows. 'G' is 16, a real digit with
    // bit 8 clear, so rule 14 gives 2090.
    const Fall cases[] = {
        // Rule 1: alarm system.
        {"1 GM0=4 GM5=4 VN9=4", 1, Teil(9, {{0, '4'}, {5, '4'}}), sa0, Teil(11, {{9, '4'}}), 2090},
        {"1 GM0=4 GM5=0 VN9=4", 1, Teil(9, {{0, '4'}}), sa0, Teil(11, {{9, '4'}}), 2091},
        {"1 GM0=4 VN9=0", 1, Teil(9, {{0, '4'}}), sa0, vn0, 2090},
        {"1 VN9=C has 4", 1, Teil(9, {{0, '4'}}), sa0, Teil(11, {{9, 'C'}}), 2091},
        {"1 VN beyond its text", 1, Teil(9, {{0, '4'}}), sa0, "0000", 2090},
        // Rules 2 and 3: airbag.
        {"3 GM0=4", 3, Teil(9, {{0, '4'}}), sa0, vn0, 2090},
        {"3 GM0=1 GM1=C VN6=2", 3, Teil(9, {{0, '1'}, {1, 'C'}}), sa0, Teil(11, {{6, '2'}}), 2091},
        {"2 GM0=1 GM1=C VN6=2", 2, Teil(9, {{0, '1'}, {1, 'C'}}), sa0, Teil(11, {{6, '2'}}), 2091},
        {"2 GM0=1 VN6=0", 2, Teil(9, {{0, '1'}, {1, 'C'}}), sa0, vn0, 2090},
        {"3 GM0=1 GM1=A VN6=2", 3, Teil(9, {{0, '1'}, {1, 'A'}}), sa0, Teil(11, {{6, '2'}}), 2090},
        {"2 GM0=0 VN5..9 has 271BA", 2, "000000000", sa0, Teil(11, {{5, '2'}, {6, '7'}, {7, '1'}, {8, 'B'}, {9, 'A'}}), 2091},
        {"2 GM0=0 VN5..9 one short", 2, "000000000", sa0, Teil(11, {{5, '2'}, {6, '7'}, {7, '1'}, {8, 'B'}, {9, '8'}}), 2090},
        {"2 GM0=B", 2, Teil(9, {{0, 'B'}}), sa0, vn0, 2091},
        {"2 empty GM", 2, "", sa0, vn0, 2090},
        // Rule 4 on a ZCS vehicle.
        {"4 GM3=1", 4, Teil(9, {{3, '1'}}), sa0, vn0, 2107},
        {"4 GM3=3", 4, Teil(9, {{3, '3'}}), sa0, vn0, 2108},
        {"4 GM4=3 GM5=8", 4, Teil(9, {{4, '3'}, {5, '8'}}), sa0, vn0, 2108},
        {"4 none", 4, Teil(9, {{4, '3'}}), sa0, vn0, 2091},
        // Rules 6 and 7: air conditioning.
        {"6 SA5=8", 6, "", Teil(17, {{5, '8'}}), vn0, 2132},
        {"6 SA5=0", 6, "", sa0, vn0, 2133},
        {"7 SA4=F", 7, "", Teil(17, {{4, 'F'}}), vn0, 2138},
        {"7 SA4=Z (35: bit 8 clear)", 7, "", Teil(17, {{4, 'Z'}}), vn0, 2139},
        {"7 SA4=*", 7, "", Teil(17, {{4, '*'}}), vn0, 2139},
        // Rule 8: navigation by variant.
        {"8 GM0=9 SA13=2", 8, Teil(9, {{0, '9'}}), Teil(17, {{13, '2'}}), vn0, 2141},
        {"8 GM0=9 SA13=0", 8, Teil(9, {{0, '9'}}), sa0, vn0, 2140},
        {"8 GM0=6 SA8=1", 8, Teil(9, {{0, '6'}}), Teil(17, {{8, '1'}}), vn0, 2140},
        {"8 GM0=6 SA8=0", 8, Teil(9, {{0, '6'}}), sa0, vn0, 2141},
        {"8 GM0=8 SA10=4", 8, Teil(9, {{0, '8'}}), Teil(17, {{10, '4'}}), vn0, 2140},
        {"8 GM0=B SA12=8", 8, Teil(9, {{0, 'B'}}), Teil(17, {{12, '8'}}), vn0, 2140},
        {"8 GM0=B SA8=8", 8, Teil(9, {{0, 'B'}}), Teil(17, {{8, '8'}}), vn0, 2141},
        {"8 GM0=5 SA8=4", 8, Teil(9, {{0, '5'}}), Teil(17, {{8, '4'}}), vn0, 2140},
        {"8 GM0=4 SA8=4", 8, Teil(9, {{0, '4'}}), Teil(17, {{8, '4'}}), vn0, 2141},
        {"8 GM0=4 SA8=8", 8, Teil(9, {{0, '4'}}), Teil(17, {{8, '8'}}), vn0, 2140},
        // Rule 9: general module.
        {"9 GM3=3", 9, Teil(9, {{3, '3'}}), sa0, vn0, 2091},
        {"9 GM4=1 GM5=2", 9, Teil(9, {{4, '1'}, {5, '2'}}), sa0, vn0, 2091},
        {"9 GM4=1 GM6=3", 9, Teil(9, {{4, '1'}, {6, '3'}}), sa0, vn0, 2091},
        {"9 GM4=1 GM6=2", 9, Teil(9, {{4, '1'}, {6, '2'}}), sa0, vn0, 2090},
        // Rule 14: heating; a character without value lacks nothing.
        {"14 SA5=G", 14, "", Teil(17, {{5, 'G'}}), vn0, 2090},
        {"14 SA5=8", 14, "", Teil(17, {{5, '8'}}), vn0, 2091},
        {"14 SA5=*", 14, "", Teil(17, {{5, '*'}}), vn0, 2091},
        {"14 SA beyond its text", 14, "", "000", vn0, 2091},
        // Rules 18 and 19: video module and on-board monitor.
        {"18 GM4=0 GM5=7", 18, Teil(9, {{5, '7'}}), Teil(17, {{8, '8'}}), vn0, 2091},
        {"18 GM3=3 GM0=4 VN3=4", 18, Teil(9, {{0, '4'}, {3, '3'}}), Teil(17, {{8, '8'}}), Teil(11, {{3, '4'}}), 2091},
        {"18 GM3=3 GM0=5 VN4=1", 18, Teil(9, {{0, '5'}, {3, '3'}}), Teil(17, {{8, '8'}}), Teil(11, {{4, '1'}}), 2091},
        {"18 as 19, SA8=8", 18, Teil(9, {{0, '4'}, {3, '3'}}), Teil(17, {{8, '8'}}), vn0, 2090},
        {"19 SA8=8", 19, "", Teil(17, {{8, '8'}}), vn0, 2090},
        {"19 SA8=4 GM0=5", 19, Teil(9, {{0, '5'}}), Teil(17, {{8, '4'}}), vn0, 2090},
        {"19 SA8=4 GM0=4", 19, Teil(9, {{0, '4'}}), Teil(17, {{8, '4'}}), vn0, 2091},
        // Rule 22, rule 25.
        {"22 GM3=3", 22, Teil(9, {{3, '3'}}), sa0, vn0, 2090},
        {"22 GM3=0", 22, Teil(9, {}), sa0, vn0, 2091},
        {"25 GM0=1 GM1=E", 25, Teil(9, {{0, '1'}, {1, 'E'}, {3, '3'}}), sa0, vn0, 2089},
        {"25 GM3=3", 25, Teil(9, {{3, '3'}}), sa0, vn0, 2090},
        {"25 GM3=0", 25, Teil(9, {{0, '1'}}), sa0, vn0, 2091},
        // No rule.
        {"5", 5, "", sa0, vn0, 2055},
        {"24", 24, "", sa0, vn0, 2055},
        {"0", 0, "", sa0, vn0, 2055},
        {"26", 26, "", sa0, vn0, 2055},
        {"-1", -1, "", sa0, vn0, 2055},
    };
    for (const Fall& c : cases) {
        Key(c.gm, c.sa, c.vn);
        EXPECT_EQ(chkZcsRegel(int16_t(c.rule)), c.event) << c.what;
    }
}

// The coding index changes the offers for the same characters: with GM[0] = '4', VN[4] = '2' and
// SA[14] = '8', index 4 adds SAV while index 5 leaves BF and FA. These two are expected in every
// row, even where the event is 2211, 3043 or 2055, so the offers do not depend on the outcome.
TEST_F(ZcsRegelTest, Rule23OffersAirbagKeywords) {
    const std::string sa0 = Teil(17, {}), vn0 = Teil(11, {});
    struct Case {
        const char* what;
        std::string gm, sa, vn;
        // An int, so that -1 can mark "none" beside the unsigned index; 0 is a real index, used in
        // the GM0=8 row.
        int ci;  // -1: no coding index identified
        RetEvent event;
        // Compared as a whole vector, so the order of the offers counts as well as their names.
        std::vector<std::string> offered;
    } cases[] = {
        {"GM0=4 without index", Teil(9, {{0, '4'}}), sa0, vn0, -1, 2211, {"BF", "FA"}},
        {"GM0=0", Teil(9, {}), sa0, vn0, -1, 3043, {"BF", "FA"}},
        {"GM0=1 VN4=A SA15=8", Teil(9, {{0, '1'}}), Teil(17, {{15, '8'}}), Teil(11, {{4, 'A'}}), -1, 3042,
         {"BF", "FA", "SAV"}},
        {"GM0=1 VN4=8", Teil(9, {{0, '1'}}), Teil(17, {{15, '8'}}), Teil(11, {{4, '8'}}), -1, 3042, {"BF", "FA"}},
        {"GM0=4 ci 7", Teil(9, {{0, '4'}}), Teil(17, {{13, '2'}, {14, '8'}}), Teil(11, {{1, '1'}, {4, '2'}, {9, '1'}}),
         7, 3042, {"BF", "FA", "SAV", "SHM", "SHO"}},
        {"GM0=4 ci 5", Teil(9, {{0, '4'}}), Teil(17, {{14, '8'}}), Teil(11, {{4, '2'}}), 5, 3042, {"BF", "FA"}},
        {"GM0=4 ci 4", Teil(9, {{0, '4'}}), Teil(17, {{14, '8'}}), Teil(11, {{4, '2'}}), 4, 3042,
         {"BF", "FA", "SAV"}},
        {"GM0=5 ci 7", Teil(9, {{0, '5'}}), sa0, Teil(11, {{4, '1'}, {6, '2'}, {8, '8'}}), 7, 3042,
         {"BF", "FA", "SAV", "SAH"}},
        {"GM0=5 without index", Teil(9, {{0, '5'}}), sa0, vn0, -1, 2211, {"BF", "FA"}},
        {"GM0=8", Teil(9, {{0, '8'}}), sa0, vn0, 0, 3042, {"BF", "FA", "SAV", "SAH"}},
        {"GM0=6 ci 6", Teil(9, {{0, '6'}}), sa0, vn0, 6, 3042, {"BF", "FA"}},
        {"GM0=6 ci 9", Teil(9, {{0, '6'}}), sa0, vn0, 9, 3042, {"BF", "FA", "SAH"}},
        {"GM0=9", Teil(9, {{0, '9'}}), sa0, vn0, 9, 2055, {"BF", "FA"}},
    };
    for (const Case& c : cases) {
        // The hook only appends, so without this the keywords of the previous row would count for
        // this one.
        Angebote().clear();
        // The index is kept outside the row and must be cleared or set each time. The row "GM0=5
        // without index" follows one with index 7 and would otherwise run with that 7.
        if (c.ci < 0) clearIdent();
        else setIdentCi(uint16_t(c.ci));
        Key(c.gm, c.sa, c.vn);
        EXPECT_EQ(chkZcsRegel(23), c.event) << c.what;
        EXPECT_EQ(Angebote(), c.offered) << c.what;
    }
}

// Which character shows the alarm depends on GM[0]: SA[15] = '1' gives 2102 for '0' but 2101 for
// '1'. For '5', SA[12] = '8' counts and '7' (0111) does not, as it lacks bit 8. The last row
// checks that 2100 replaces only 2101: without an alarm, status 1720 and "13" still give 2102.
TEST_F(ZcsRegelTest, AlarmSystemInTheKey) {
    struct Case {
        std::string gm, sa, vn;
        int16_t ews;
        RetEvent event;
    } cases[] = {
        {Teil(9, {}), Teil(17, {{15, '4'}}), Teil(11, {}), 1721, 2101},
        {Teil(9, {}), Teil(17, {{15, '1'}}), Teil(11, {}), 1721, 2102},
        {Teil(9, {{0, '1'}}), Teil(17, {{15, '1'}}), Teil(11, {}), 1721, 2101},
        {Teil(9, {{0, '4'}}), Teil(17, {}), Teil(11, {{7, '1'}}), 1721, 2101},
        {Teil(9, {{0, '4'}}), Teil(17, {}), Teil(11, {{8, '1'}}), 1721, 2101},
        {Teil(9, {{0, '5'}}), Teil(17, {{12, '8'}}), Teil(11, {}), 1721, 2101},
        {Teil(9, {{0, '5'}}), Teil(17, {{12, '7'}}), Teil(11, {}), 1720, 2102},
        {Teil(9, {{4, '1'}, {5, '3'}}), Teil(17, {{15, '4'}}), Teil(11, {}), 1720, 2100},
        {Teil(9, {{5, '7'}}), Teil(17, {{15, '4'}}), Teil(11, {}), 1720, 2100},
        {Teil(9, {{5, '7'}}), Teil(17, {{15, '4'}}), Teil(11, {}), 1721, 2101},
        {Teil(9, {{4, '1'}, {5, '3'}}), Teil(17, {{15, '4'}}), Teil(11, {}), 1721, 2101},
        {Teil(9, {{4, '1'}, {5, '3'}}), Teil(17, {}), Teil(11, {}), 1720, 2102},
    };
    for (const Case& c : cases) {
        Key(c.gm, c.sa, c.vn);
        // The rows carry no label, so the key and the status are printed to identify a failing
        // one.
        EXPECT_EQ(tstDwaInZcs(c.ews), c.event) << c.gm << " " << c.sa << " " << c.vn << " " << c.ews;
    }
}

// The order-based rules on the order options of the coding library; the
// keywords the rules ask for are added to the fixture series' ASW table.
class AswRegelTest : public convtest::CodingConvTest {
  protected:
    void SetUp() override {
        const std::string table = env_ / "tab/swtasw07.dat";
        // The new records are appended directly to this text, so it must end with a line end, or
        // the first of them would join its last line.
        std::string desc = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/tab/swtasw07.dat.rec");
        desc +=
            "record SWT_EINTRAG 800 \"US\"\nrecord SWT_EINTRAG 801 \"LL\"\n"
            "record SWT_EINTRAG 802 \"NAVIGATION\"\nrecord SWT_EINTRAG 803 \"LOW_NAVIGATION\"\n";
        testutil::WriteFile(env_ / "asw.rec", desc);
        ASSERT_TRUE(cdhtest::InstallSeries(env_));
        // Compiled after the series is installed, so that the extended table is the one in place
        // when coapiInit starts the library.
        ASSERT_EQ(rectest::RunReccomp(env_ / "asw.rec", table), 0);
        ASSERT_EQ(coapiInit(1, nullptr), 0);
        ASSERT_EQ(coapiSetAuftrag("X10_#0399$205"), 0);
        convtest::Call().isFa = 1;
        // With GM[0] = '4' the key tests expect 2090 from rule 3, while the order-based case
        // expects 2091, so a rule that read the ZCS by mistake would show.
        genState().gm = "400000000";  // a ZCS that the order-based rules must not read
    }
};

// In rule 4, US outweighs LL: LL alone gives 2107, both together 2108, neither 2091. NAVI gives
// 2141 in rule 8 although NAVIGATION gives 2140, so a name must match in full and not just at its
// start.
TEST_F(AswRegelTest, OrderBasedRulesByOption) {
    struct Case {
        std::vector<const char*> optionen;
        int rule;
        RetEvent event;
    } cases[] = {
        {{"LL"}, 4, 2107},          {{"LL", "US"}, 4, 2108},  {{"US"}, 4, 2108},
        {{"XENON"}, 4, 2091},       {{"NAVIGATION"}, 8, 2140}, {{"LOW_NAVIGATION"}, 8, 2140},
        {{"NAVI"}, 8, 2141},        {{"US"}, 25, 2090},        {{"LL"}, 25, 2091},
        {{"XENON"}, 2, 2091},       {{"XENON"}, 3, 2091},
    };
    for (const Case& c : cases) {
        // The flag is 1 for the first option of a row, which starts a new list, and 0 for those
        // added to it. Otherwise US from an earlier row would still be set when XENON is tested
        // with rule 4.
        int first = 1;
        for (const char* n : c.optionen) {
            // ASSERT ends the test here, since a rule checked against an incomplete option list
            // would give a misleading result.
            ASSERT_EQ(coapiSetAswAscii(first, n), 0) << n;
            first = 0;
        }
        EXPECT_EQ(chkZcsRegel(int16_t(c.rule)), c.event) << c.rule << " " << c.optionen[0];
    }
}

TEST_F(AswRegelTest, OptionNamesIgnoreCase) {
    ASSERT_EQ(coapiSetAswAscii(1, "US"), 0);
    ASSERT_EQ(coapiSetAswAscii(0, "XENON"), 0);
    EXPECT_EQ(isAswSet("us"), 1);
    EXPECT_EQ(isAswSet("Xenon"), 1);
    EXPECT_EQ(isAswSet("LL"), 0);
    EXPECT_EQ(isAswSet(""), 0);
    // The trace shows the name as the caller wrote it, "us", not the stored "US". The search text
    // also requires the result line to follow the BEGINN line directly, with CR LF line ends.
    EXPECT_NE(Trace().find("isAswSet: BEGINN\r\nus: ASW_FOUND\r\n"), std::string::npos) << Trace();
    EXPECT_NE(Trace().find("LL: ASW_NOT_FOUND\r\n"), std::string::npos);
}

}  // namespace
