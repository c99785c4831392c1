// The language options: the cluster language written into the generator's
// ZCS (progbld's checks stood in for by a script), the order's language option
// changed through the coding library on X10, the options offered from the ZCS,
// the order and the navigation unit's bytes (read by telegram from the
// simulated unit), and the path of a cluster replacement.
#include "conversion/vehicle/sprache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "coding/coapi/coapi4.h"
#include "conversion/core/conv_test_util.h"
#include "conversion/units/nav_test_util.h"
#include "conversion/units/navereignis.h"
#include "conversion/units/navgt.h"

namespace {

// The options the steps set, by keyword.
std::map<std::string, std::string>& Cv() {
    static std::map<std::string, std::string> cv;
    return cv;
}

ConvHost CvHost() {
    Cv().clear();
    ConvHost host = convtest::TestHost();
    host.trelSetCv = [](const char* k, const char* v) { return Cv()[k] = v, 0; };
    return host;
}

// A part with its check character over prefix + part.
std::string MitPruef(const char* praefix, std::string teil) {
    setPruefZeichen(praefix, &teil);
    return teil;
}

class ZcsSpracheTest : public convtest::ConvTest {
  protected:
    void Zcs(const char* gm, const char* sa, const char* vn) {
        genState().gm = MitPruef("C1", gm), genState().sa = MitPruef("C2", sa),
        genState().vn = MitPruef("C3", vn);
    }
};

TEST_F(ZcsSpracheTest, ClusterLanguageWrittenIntoTheZcs) {
    FakeProgbld("echo run >> \"$0.runs\"\nexit 0\n");
    const std::string runs = tool_.root() + "/fake/progbld.runs";
    struct Case {
        const char *gm, *sa, *vn;
        int16_t v;
        const char *gm_neu, *sa_neu, *vn_neu;  // null: unchanged
    } cases[] = {
        {"4A3000000", "30000000000000000", "00000000000", 7, nullptr, nullptr, nullptr},
        {"4A3000000", "30000000000000000", "00000000000", 4, "4A3000040", nullptr, nullptr},
        {"8A3000030", "30000000000000000", "00000000000", 100, nullptr, nullptr, "00080000000"},
        {"8A3000030", "30000000000000000", "000C0000000", 3, "8A3000030", nullptr, "00040000000"},
        {"BA3000000", "30003000000000000", "00000000000", 100, nullptr, "30003000000000000", nullptr},
        {"BA3000000", "30002000000000000", "00000000000", 100, nullptr, "30003000000000000", nullptr},
        {"BA3000060", "30003000000000000", "00000000000", 7, "BA3000070", "30002000000000000", nullptr},
        {"5A3000000", "30000000000000000", "00000000000", 100, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Zcs(c.gm, c.sa, c.vn);
        const GenState vorher = genState();
        EXPECT_EQ(zcsKmbBitAendern(c.v), 2033) << c.gm << " " << c.v;
        EXPECT_EQ(genState().gm, c.gm_neu ? MitPruef("C1", c.gm_neu) : vorher.gm) << c.gm << " " << c.v;
        EXPECT_EQ(genState().sa, c.sa_neu ? MitPruef("C2", c.sa_neu) : vorher.sa) << c.gm << " " << c.v;
        EXPECT_EQ(genState().vn, c.vn_neu ? MitPruef("C3", c.vn_neu) : vorher.vn) << c.gm << " " << c.v;
    }
    // 7 on a "4" vehicle started no check at all.
    std::remove(runs.c_str());
    Zcs("4A3000000", "30000000000000000", "00000000000");
    zcsKmbBitAendern(7);
    EXPECT_FALSE(std::filesystem::exists(runs));
}

TEST_F(ZcsSpracheTest, FailuresStopAtOnce) {
    // progbld refuses the part: the VN stored before the GM stays stored.
    FakeProgbld("case \"$*\" in *8A3*) exit 1;; esac\nexit 0\n");
    Zcs("8A3000030", "30000000000000000", "000C0000000");
    EXPECT_EQ(zcsKmbBitAendern(5), 2034);
    EXPECT_EQ(genState().vn, MitPruef("C3", "00040000000"));
    // No base-36 digit for the value, a GM without an eighth character, a
    // character without value.
    FakeProgbld("exit 0\n");
    Zcs("4A3000000", "30000000000000000", "00000000000");
    EXPECT_EQ(zcsKmbBitAendern(36), 2034);
    genState().gm = "4A30000";
    EXPECT_EQ(zcsKmbBitAendern(3), 2034);
    genState().gm = "8A3000030", genState().vn = "000-0000000";
    EXPECT_EQ(zcsKmbBitAendern(100), 2034);
}

class FaSpracheTest : public convtest::CodingConvTest {
  protected:
    void SetUp() override {
        CodingConvTest::SetUp();
        convSetHost(CvHost());
    }
    static std::string Auftrag() {
        std::string fa;
        coapiGetAuftrag(&fa);
        return fa;
    }
};

TEST_F(FaSpracheTest, OrderLanguageReplaced) {
    // The language options are unknown to X10's AT file, but the order keeps them.
    coapiSetAuftrag("X10_#0399$205$853$851");
    EXPECT_EQ(ikeu_cfa(854), 2033);
    EXPECT_EQ(Auftrag().find("$853"), std::string::npos) << Auftrag();
    EXPECT_EQ(Auftrag().find("$851"), std::string::npos);
    EXPECT_NE(Auftrag().find("$854"), std::string::npos);
    EXPECT_EQ(convState().faStream, Auftrag());
    EXPECT_NE(Trace().find("SET Sprache: $854"), std::string::npos) << Trace();
    EXPECT_EQ(ikeu_cfa(100), 2033);
    EXPECT_NE(Auftrag().find("$6UD"), std::string::npos);
    EXPECT_EQ(Auftrag().find("$854"), std::string::npos);
    // An add the order refuses: the deleted option stays deleted.
    EXPECT_EQ(ikeu_cfa(12345), 2034);  // "$12345" is longer than an order element
    EXPECT_EQ(Auftrag().find("$6UD"), std::string::npos) << Auftrag();
    EXPECT_NE(Trace().find("SET SpracheERROR"), std::string::npos);
}

TEST_F(FaSpracheTest, ClusterLanguageOffered) {
    // Order-based: the last language option found in 851, 853 ... 856 order.
    convState().isFa = 1;
    coapiSetAuftrag("X10_#0399$205$855$853");
    EXPECT_EQ(ikeu_rcs(), 3042);
    EXPECT_EQ(Cv()["SP1"], "SP1i");
    EXPECT_NE(Trace().find("Englisch:READ from FA"), std::string::npos) << Trace();
    // ZCS: by GM[7], US English by GM[3] and GM[0].
    convState().isFa = 0;
    struct Case {
        const char* gm;
        const char* sp1;  // "": none offered
    } cases[] = {
        {"5A3000000", "SP1d"}, {"5A3300000", "SP1e"}, {"BA3300000", "SP1u"},
        {"5A3000030", "SP1e"}, {"5A3000040", "SP1f"}, {"5A3000050", "SP1i"},
        {"5A3000060", "SP1s"}, {"5A3000070", ""},     {"5A30000", ""},
    };
    for (const Case& c : cases) {
        Cv().clear();
        genState().gm = c.gm;
        EXPECT_EQ(ikeu_rcs(), 3042);
        EXPECT_EQ(Cv()["SP1"], c.sp1) << c.gm;
    }
}

class NaviSpracheTest : public convtest::ConvTest {
  protected:
    NaviSpracheTest() {
        navZustandZuruecksetzen();
        convSetHost(CvHost());
        SeriesRow us = convtest::Row(kUs, "XUS", 36, BrRolle::kLsz);
        us.usEnglischNavi = true;
        seriesSetTable({convtest::Row(convtest::kX10, "X10", 36, BrRolle::kKmbZcs), us});
    }
    void TearDown() override {
        dii_end();
        seriesSetTable({});
    }
    // The unit's language bytes read by telegram.
    void LeseBytes(const char* bytes) {
        tool_.car().ReplaceEcu("navtel.prg", navtest::Telegramme() + "memory 0x0000 " + bytes + "\n");
        ASSERT_NE(coapiMorvaneApiInit(), 0);
        navParamSetzen(6);
        ASSERT_EQ(navEreignisAusfuehren(5062), 3042);
    }
    static constexpr int32_t kUs = 88;
};

TEST_F(NaviSpracheTest, LanguagesAndVoiceFromTheUnitsBytes) {
    struct Case {
        const char* bytes;
        int32_t br;
        std::map<std::string, std::string> cv;
    } cases[] = {
        {"00 82 05", kUs, {{"SP1", "SP1d"}, {"SP2", "SP2u"}}},
        {"00 82 05", convtest::kX10, {{"SP1", "SP1d"}, {"SP2", "SP2e"}}},
        {"81 03 84", convtest::kX10, {{"SP1", "SP1e"}, {"SP2", "SP2i"}, {"SP3", "SP3s"}}},
        {"86 89 8A", convtest::kX10, {{"SP1", "SP1f"}, {"SP2", "SP2h"}, {"SP3", "SP3r"}, {"STM", "STMw"}}},
        {"06 09 0A", convtest::kX10, {{"SP1", "SP1f"}, {"SP2", "SP2h"}, {"SP3", "SP3r"}, {"STM", "STMm"}}},
    };
    for (const Case& c : cases) {
        LeseBytes(c.bytes);
        convState().brCode = c.br;
        Cv().clear();
        EXPECT_EQ(setSprachCvAusNavi(1), 3042);
        EXPECT_EQ(Cv(), c.cv) << c.bytes << " " << c.br;
    }
    // Without the voice flag no voice is offered.
    Cv().clear();
    setSprachCvAusNavi(0);
    EXPECT_EQ(Cv().count("STM"), 0u);
    EXPECT_NE(Trace().find("US-Englisch:READ from NAVIGATION SP2"), std::string::npos) << Trace();
}

TEST(KmbTauschTest, PathByReplacementGroup) {
    std::vector<SeriesRow> rows;
    for (int16_t gruppe = 0; gruppe <= 4; ++gruppe) {
        rows.push_back(convtest::Row(100 + gruppe, "XG", 36, BrRolle::kKeine));
        rows.back().kmbTauschGruppe = gruppe;
    }
    seriesSetTable(rows);
    struct Case {
        int32_t br;
        int16_t n;
        RetEvent ereignis;
    } cases[] = {
        {101, 1, 2002},  {101, 21, 2003}, {102, 21, 2069}, {102, 6, 2070},  {103, 6, 2069},  {103, 21, 2069},
        {103, 11, 2070}, {104, 11, 2069}, {104, 21, 2070}, {100, 11, 2059}, {100, 21, 2021}, {999, 11, 2059},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getKmbTauschEreignis(c.br, c.n), c.ereignis) << c.br << " " << c.n;
    seriesSetTable({});
}

}  // namespace
