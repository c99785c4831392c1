// The airbag options of a ZCS vehicle: the offer and the current values as the
// host's lists show them, and the bit changes stored through the generator with
// check characters the real progbld accepts.
#include "conversion/units/abgzcs.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "conversion/core/conv_test_util.h"
#include "conversion/units/airbag.h"
#include "tools/progbld/csa_test_util.h"

namespace {

// Runs the airbag offer, the current values and the bit changes as tables of ZCS cases and
// compares the event and the result of each row. The callbacks installed in SetUp write into the
// static containers behind Angebot and Werte, which outlive a test and are therefore cleared
// before each use. Zcs puts GM, SA and VN straight into the generator state, the function under
// test works on that state, and the store tests read the changed parts back from it. Tests that
// store need AbgZcsStoreTest, because its set-up installs the progbld series.
std::vector<std::string>& Angebot() {
    static std::vector<std::string> offered;
    return offered;
}
std::map<std::string, std::string>& Werte() {
    static std::map<std::string, std::string> values;
    return values;
}

// A part of n data characters "0" with the given characters, and its check
// character (prefix "C2" for SA, "C3" for VN); a GM without one.
std::string Teil(const char* prefix, size_t n, std::initializer_list<std::pair<size_t, char>> zeichen) {
    // Positions count from 0 within the data characters and the check character is added last, so
    // for SA position 15 is the last data character and index 16 the check character.
    std::string s(n, '0');
    for (const auto& [pos, c] : zeichen)
        s[pos] = c;
    return prefix ? csatest::Part(prefix, s) : s;
}
std::string Sa(std::initializer_list<std::pair<size_t, char>> z) {
    return Teil("C2", 16, z);
}
std::string Vn(std::initializer_list<std::pair<size_t, char>> z) {
    return Teil("C3", 10, z);
}
// GM is filled with zeros to 8 characters, "B33" becoming "B3300000". A start longer than 8 would
// make the unsigned difference wrap round, so keep it within 8.
std::string Gm(const char* start) {
    std::string gm = start;
    return gm + std::string(8 - gm.size(), '0');
}

class AbgZcsTest : public convtest::ConvTest {
  protected:
    void SetUp() override {
        ConvHost host = convtest::TestHost();
        // A keyword offered twice is accepted with 0 but listed once, so the list holds the
        // keywords in the order of their first offer. The value has to be empty, since an offer
        // names keywords without choosing one.
        host.trelAddCkwCv = [](const char* kw, const char* value) {
            EXPECT_STREQ(value, "");
            for (const std::string& o : Angebot())
                if (o == kw) return 0;
            Angebot().push_back(kw);
            return 0;
        };
        // The comma expression stores the value and then returns 0. A later call for the same
        // keyword overwrites the earlier value, and a keyword never set stays absent from the map,
        // which is how the tables show that it was left alone.
        host.trelSetCv = [](const char* kw, const char* value) { return Werte()[kw] = value, 0; };
        convSetHost(host);
        Angebot().clear();
        Werte().clear();
        // The variant tables need a vehicle that is not order-based; the one test for the other
        // kind sets the flag itself afterwards.
        convtest::Call().isFa = 0;
        // The directory and the file name are joined without a separator, so trace_dir has to
        // bring its own. A name that is too long gives -1 and ends the test here.
        ASSERT_EQ(setAirbagTracePath(tool_.trace_dir().c_str()), 0);
    }
    // Writing the state directly bypasses the generator's store and its checks, which lets a case
    // start from parts that progbld would not accept.
    static void Zcs(const std::string& gm, const std::string& sa, const std::string& vn) {
        GenState& g = genState();
        g.gm = gm, g.sa = sa, g.vn = vn;
    }
    std::string AbgTraceText() const { return tool_.ReadTreeFile("trace/airbag.trc"); }
};

// No ZCS is set up here, because the offer for an order-based vehicle is fixed and does not come
// from the variant.
TEST_F(AbgZcsTest, OrderBasedVehicleGetsTheSixKeywords) {
    convtest::Call().isFa = 1;
    EXPECT_EQ(abgCkwAnbieten(), 3042);
    EXPECT_EQ(Angebot(), (std::vector<std::string>{"BF", "FA", "SVL", "SVR", "SHL", "SHR"}));
}

TEST_F(AbgZcsTest, OfferByVariant) {
    using V = std::vector<std::string>;
    // In the case names a number such as VN4=8 is one hex digit at data position 4, tested by its
    // bits. For variant 1, A is 8 + 2 and contains the 2, so SVL and SVR are offered; plain 8
    // lacks it and leaves only BF and FA.
    const struct {
        const char* what;
        std::string gm, sa, vn;
        RetEvent event;
        V offered;
    } cases[] = {
        {"B VN8=6 has 4: no BF", Gm("B"), Sa({}), Vn({{8, '6'}}), 1724, {"FA", "SVL", "SVR"}},
        {"B VN8=2 GM1=3 GM2=3: no BF", Gm("B33"), Sa({}), Vn({{8, '2'}}), 1724, {"FA", "SVL", "SVR"}},
        {"B VN8=2 GM1=2: BF; SA15=8", Gm("B23"), Sa({{15, '8'}}), Vn({{8, '2'}}), 1724,
         {"BF", "FA", "SVL", "SVR", "VLK", "VRK"}},
        {"0 none", Gm("0"), Sa({}), Vn({}), 3043, {}},
        {"3 none", Gm("3"), Sa({}), Vn({}), 3043, {}},
        {"7 unknown", Gm("7"), Sa({}), Vn({}), 3043, {}},
        {"1 VN4=A", Gm("1"), Sa({}), Vn({{4, 'A'}}), 1724, {"BF", "FA", "SVL", "SVR"}},
        {"1 VN4=8 lacks 2", Gm("1"), Sa({}), Vn({{4, '8'}}), 1724, {"BF", "FA"}},
        {"4 VN1=1 VN4=2 VN9=1", Gm("4"), Sa({}), Vn({{1, '1'}, {4, '2'}, {9, '1'}}), 1724,
         {"BF", "FA", "SVL", "SVR", "VLK", "VRK", "SHL", "SHR", "HLK", "HRK"}},
        {"4 SA14=8 SA12=0 VN4=2", Gm("4"), Sa({{14, '8'}}), Vn({{4, '2'}}), 1724, {"BF", "FA", "SVL", "SVR", "SHL", "SHR"}},
        {"5 VN2=1 VN0=1", Gm("5"), Sa({}), Vn({{0, '1'}, {2, '1'}}), 1724,
         {"BF", "FA", "SVL", "SVR", "VLK", "VRK", "SHL", "SHR", "HLK", "HRK"}},
        {"5 VN6=2 VN8=8", Gm("5"), Sa({}), Vn({{6, '2'}, {8, '8'}}), 1724, {"BF", "FA", "SVL", "SVR"}},
        {"8 VN9=2", Gm("8"), Sa({}), Vn({{9, '2'}}), 1724,
         {"BF", "SVL", "SVR", "FA", "VLK", "VRK", "SHL", "SHR", "HLK", "HRK"}},
        {"9", Gm("9"), Sa({}), Vn({}), 1724, {"BF", "FA", "SVL", "SVR"}},
    };
    for (const auto& c : cases) {
        Angebot().clear();
        Zcs(c.gm, c.sa, c.vn);
        EXPECT_EQ(abgCkwAnbieten(), c.event) << c.what;
        // The vectors are compared with their order, so the sequence of the offers is part of the
        // expectation: variant 8 gives FA only after SVL and SVR.
        EXPECT_EQ(Angebot(), c.offered) << c.what;
    }
}

TEST_F(AbgZcsTest, CurrentValuesFromTheSaBits) {
    using M = std::map<std::string, std::string>;
    // Variant 5 shows a single bit at work: SA15=4 gives SAVa and SA15=0 gives SAVd, with the
    // other values equal. In the row with '-' at SA5 the check character at index 16 is
    // overwritten with a plain "0"; the unreadable digit leaves BF out of the map while the event
    // stays 3042.
    const struct {
        const char* what;
        std::string gm, sa;
        RetEvent event;
        M values;
    } cases[] = {
        {"5 SA15=4", Gm("5"), Sa({{15, '4'}}), 3042, {{"BF", "BFa"}, {"FA", "FAa"}, {"SAV", "SAVa"}, {"SAH", "SAHd"}}},
        {"5 SA15=6 SA10=4", Gm("5"), Sa({{15, '6'}, {10, '4'}}), 3042,
         {{"BF", "BFd"}, {"FA", "FAa"}, {"SAV", "SAVa"}, {"SAH", "SAHa"}}},
        {"5 SA15=0", Gm("5"), Sa({}), 3042, {{"BF", "BFa"}, {"FA", "FAa"}, {"SAV", "SAVd"}, {"SAH", "SAHd"}}},
        {"4 SA14=8: SAV, SHM inverse", Gm("4"), Sa({{14, '8'}, {13, '2'}, {2, '8'}}), 3042,
         {{"BF", "BFa"}, {"FA", "FAa"}, {"SAV", "SAVa"}, {"SHM", "SHMa"}, {"SHO", "SHOd"}}},
        {"4 SA14=0: no SAV, SHM", Gm("4"), Sa({}), 3042, {{"BF", "BFa"}, {"FA", "FAa"}, {"SHO", "SHOa"}}},
        {"6 SA14=8 inverse", Gm("6"), Sa({{14, '8'}, {15, '2'}}), 3042,
         {{"BF", "BFd"}, {"FA", "FAa"}, {"SAV", "SAVa"}, {"SAH", "SAHa"}}},
        {"1 only where the condition holds", Gm("1"), Sa({{6, '2'}, {5, '1'}}), 3042, {{"BF", "BFd"}}},
        {"1 SA5 no digit leaves BF", Gm("1"), Sa({{6, '2'}, {5, '-'}}).replace(16, 1, "0"), 3042, {}},
        {"9 none", Gm("9"), Sa({}), 3043, {}},
    };
    for (const auto& c : cases) {
        Werte().clear();
        Zcs(c.gm, c.sa, Vn({}));
        EXPECT_EQ(setAbgCvAusZcs(), c.event) << c.what;
        EXPECT_EQ(Werte(), c.values) << c.what;
    }
}

// The changes go through the real progbld's checks of SA and VN.
class AbgZcsStoreTest : public AbgZcsTest {
  protected:
    // The base set-up comes first, as it installs the host and the trace path. If the series
    // cannot be installed, the assertion keeps the test body from running.
    void SetUp() override {
        AbgZcsTest::SetUp();
        ASSERT_TRUE(InstallProgbldSeries());
    }
};

TEST_F(AbgZcsStoreTest, BitsSetByEvent) {
    // The expected digits follow from single bits: SA15=3 with 4 set gives 7, SA2=F with 8 cleared
    // gives 7, and VN6=1 with 8 set gives 9. Result 2033 means stored and not necessarily changed:
    // event 2216 on variant 5 stores the same SA again.
    const struct {
        const char* what;
        uint16_t event;
        std::string gm, sa, vn;
        RetEvent result;
        std::string sa_after, vn_after;  // the stored parts (the old ones when nothing is stored)
    } cases[] = {
        {"2105 4 SA15=4 in effect", 2105, Gm("4"), Sa({{15, '4'}}), Vn({}), 2031, Sa({{15, '4'}}), Vn({})},
        {"2105 4 SA15=0 set", 2105, Gm("4"), Sa({}), Vn({}), 2033, Sa({{15, '4'}}), Vn({})},
        {"2105 4 SA15=3 keeps the other bits", 2105, Gm("4"), Sa({{15, '3'}}), Vn({}), 2033, Sa({{15, '7'}}), Vn({})},
        {"2106 0 in effect", 2106, Gm("0"), Sa({{6, '2'}}), Vn({}), 2031, Sa({{6, '2'}}), Vn({})},
        {"2106 0 SA5=4 SA6=0", 2106, Gm("0"), Sa({{5, '4'}}), Vn({}), 2033, Sa({{6, '2'}}), Vn({})},
        {"2106 0 one of two to do", 2106, Gm("0"), Sa({{5, '4'}, {6, '2'}}), Vn({}), 2033, Sa({{6, '2'}}), Vn({})},
        {"2216 5 stores again", 2216, Gm("5"), Sa({{3, '7'}}), Vn({}), 2033, Sa({{3, '7'}}), Vn({})},
        {"2217 4 clears SA2", 2217, Gm("4"), Sa({{2, 'F'}}), Vn({}), 2033, Sa({{2, '7'}}), Vn({})},
        {"2119 1 sets VN6", 2119, Gm("1"), Sa({}), Vn({{6, '1'}}), 2033, Sa({}), Vn({{6, '9'}})},
        {"2118 3 clears VN5", 2118, Gm("3"), Sa({}), Vn({{5, '8'}}), 2033, Sa({}), Vn({})},
        {"2118 4 flag 1", 2118, Gm("4"), Sa({}), Vn({{5, '8'}}), 2031, Sa({}), Vn({{5, '8'}})},
        {"2206 others (B)", 2206, Gm("B"), Sa({{14, 'C'}}), Vn({}), 2033, Sa({{14, '4'}}), Vn({})},
        {"2105 others (9) flag 1", 2105, Gm("9"), Sa({}), Vn({}), 2031, Sa({}), Vn({})},
        {"unknown event", 2300, Gm("4"), Sa({}), Vn({}), 2034, Sa({}), Vn({})},
    };
    for (const auto& c : cases) {
        Zcs(c.gm, c.sa, c.vn);
        EXPECT_EQ(zcsBitsSetzen(c.event), c.result) << c.what;
        // The expected parts are built with their own check characters, so a changed digit with an
        // old check character fails here as well.
        EXPECT_EQ(genState().sa, c.sa_after) << c.what;
        EXPECT_EQ(genState().vn, c.vn_after) << c.what;
    }
}

TEST_F(AbgZcsStoreTest, BitWithoutValueOrRejectedStoreGives2034) {
    std::string sa = Sa({});
    // The digit is replaced after the check character was made, so the bit at SA15 has no readable
    // value; the call has to stop before it stores anything.
    sa[15] = '-';
    Zcs(Gm("4"), sa, Vn({}));
    EXPECT_EQ(zcsBitsSetzen(2105), 2034);
    EXPECT_EQ(genState().sa, sa);
    // progbld rejects every part: the new SA stays in the generator.
    FakeProgbld("exit 1\n");
    // A readable SA is put back first, so that the 2034 now comes from the rejected store and not
    // from the bit.
    Zcs(Gm("4"), Sa({}), Vn({}));
    EXPECT_EQ(zcsBitsSetzen(2105), 2034);
    EXPECT_EQ(genState().sa, Sa({{15, '4'}}));
}

TEST_F(AbgZcsStoreTest, OptionBitsCleared) {
    // For 3211 on variant 5, SA2 bit 1 and SA15 bit 4 count as a pair. Both set clears SA2, both
    // clear sets SA15, and each way ends with SA2=0 and SA15=4; the mixed state SA2=1, SA15=0 is
    // refused with 2031. The 3214 row gets 2033 although its trace says that nothing changed, so
    // result and trace text are checked separately.
    const struct {
        const char* what;
        uint16_t kw;
        std::string gm, sa;
        RetEvent result;
        std::string sa_after;
        const char* trace_end;
    } cases[] = {
        {"3211 5 pair both set", ABG_KW_VLK, Gm("5"), Sa({{2, '1'}, {15, '4'}}), 2033, Sa({{15, '4'}}), "ZCS nach Clear: "},
        {"3211 5 pair both clear", ABG_KW_VLK, Gm("5"), Sa({}), 2033, Sa({{15, '4'}}), "ZCS nach Clear: "},
        {"3211 5 pair mixed", ABG_KW_VLK, Gm("5"), Sa({{2, '1'}}), 2031, Sa({{2, '1'}}), "ZCS nicht geaendert "},
        {"3214 9 no change", ABG_KW_SHL, Gm("9"), Sa({{4, '3'}}), 2033, Sa({{4, '3'}}), "ZCS nicht geaendert "},
        {"3209 4 clear", ABG_KW_BF, Gm("4"), Sa({{15, 'C'}}), 2033, Sa({{15, '8'}}), "ZCS nach Clear: "},
        {"3209 4 already clear", ABG_KW_BF, Gm("4"), Sa({}), 2031, Sa({}), "ZCS nicht geaendert "},
        {"3212 5 set when clear", ABG_KW_SVR, Gm("5"), Sa({}), 2033, Sa({{15, '4'}}), "ZCS nach Clear: "},
        {"3212 5 set already", ABG_KW_SVR, Gm("5"), Sa({{15, '4'}}), 2031, Sa({{15, '4'}}), "ZCS nicht geaendert "},
        {"3208 1 needs met", ABG_KW_FA, Gm("1"), Sa({{4, '4'}, {6, '1'}}), 2033, Sa({{4, '4'}}), "ZCS nach Clear: "},
        {"3208 1 needs missing", ABG_KW_FA, Gm("1"), Sa({{6, '1'}}), 2031, Sa({{6, '1'}}), "ZCS nicht geaendert "},
        {"3209 others (B) flag 1", ABG_KW_BF, Gm("B"), Sa({{15, '4'}}), 2031, Sa({{15, '4'}}), "ZCS nicht geaendert "},
    };
    for (const auto& c : cases) {
        // The trace is only ever appended to, so without the removal the test for the start of the
        // text would meet the block of the preceding case.
        std::filesystem::remove(airbagTraceName());
        Zcs(c.gm, c.sa, Vn({}));
        EXPECT_EQ(zcsAbgBitLoeschen(c.kw), c.result) << c.what;
        EXPECT_EQ(genState().sa, c.sa_after) << c.what;
        const std::string trace = AbgTraceText();
        // Searching backwards from position 0 can only match at the very start, so this demands
        // that the ZCS before the change is the first thing traced.
        EXPECT_EQ(trace.rfind("ZCS vor Clear: \r\n   " + c.gm + "\r\n   " + c.sa + "\r\n   " + Vn({}) + "\r\n", 0), 0u)
            << c.what << "\n"
            << trace;
        EXPECT_NE(trace.find(c.trace_end), std::string::npos) << c.what;
        // Only a changed ZCS is traced a second time, and then it has to show the new SA.
        if (std::string(c.trace_end) == "ZCS nach Clear: ") {
            EXPECT_NE(trace.find("ZCS nach Clear: \r\n   " + c.gm + "\r\n   " + c.sa_after + "\r\n"), std::string::npos)
                << trace;
        }
    }
}

TEST_F(AbgZcsStoreTest, UnknownKeywordIdChangesNothing) {
    // SA15=4 is a bit that 3209 would clear on variant 4, so an unknown ID handled as a known one
    // would show up in SA.
    const std::string sa = Sa({{15, '4'}});
    Zcs(Gm("4"), sa, Vn({}));
    EXPECT_EQ(zcsAbgBitLoeschen(3300), 2034);
    EXPECT_EQ(genState().sa, sa);
    EXPECT_EQ(AbgTraceText().find("ZCS nach Clear: "), std::string::npos);
}

}  // namespace
