// Tests of data-set programming's ECU variants on the fixture series: the
// variant table of an assembly-number table (zbvar.dat), and the variant jobs
// of the script X10VPABD against the simulated engine ECU DMEVARSGBD.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "coding/dataset/kfseries_test_util.h"

namespace {

using kfseries::KfSeriesTest;

// A variant table filled with 'x' so that untouched bytes show.
struct VariantTable {
    VariantTable() { std::memset(entries, 'x', sizeof entries); }
    KfVariantEntry entries[kKfMaxVariants + 1];
};

// The 8 bytes of an entry as a text with '.' for each zero byte.
std::string Bytes(const KfVariantEntry& e) {
    std::string out(reinterpret_cast<const char*>(&e), sizeof e);
    for (char& c : out)
        if (c == '\0') c = '.';
    return out;
}

TEST_F(KfSeriesTest, TheVariantsOfAHardwareNumberFillTheTableUpToItsEndEntry) {
    struct Case {
        const char* hw;
        std::vector<std::string> entries;  // the end entry included
    };
    const Case cases[] = {
        // Six characters are cut to four; a one-character CS leaves byte 6 zero.
        {"1234567", {"V001.3A.", "VAR1.7..", "ab...c1.", "0......."}},
        {"0000042", {"X042.42.", "0......."}},
        {"42", {"0......."}},
        {"7654321", {"0......."}},
    };
    for (const Case& c : cases) {
        VariantTable t;
        ASSERT_EQ(coapiKfReadVariantenFromDatFile("zbvar.dat", c.hw, t.entries), 0) << c.hw;
        for (size_t i = 0; i < c.entries.size(); ++i)
            EXPECT_EQ(Bytes(t.entries[i]), c.entries[i]) << c.hw << " entry " << i;
        EXPECT_EQ(Bytes(t.entries[c.entries.size()]), "xxxxxxxx") << c.hw;
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(KfSeriesTest, AHundredAndTwentyVariantsGiveNinetyNineEntriesAndTheEnd) {
    std::string text = "short\ntype 4 VARIANTE LSS HWNR,VARIANTE,CS\n";
    for (int i = 0; i < 120; ++i)
        text += "record VARIANTE 1234567 \"V" + std::to_string(100 + i) + "\" \"C\"\n";
    ASSERT_TRUE(Konv("zbmany.dat", text));
    VariantTable t;
    ASSERT_EQ(coapiKfReadVariantenFromDatFile("zbmany.dat", "1234567", t.entries), 0);
    EXPECT_EQ(Bytes(t.entries[0]), "V100.C..");
    EXPECT_EQ(Bytes(t.entries[98]), "V198.C..");
    EXPECT_EQ(Bytes(t.entries[99]), "0.......");
}

TEST_F(KfSeriesTest, AVariantTableThatCannotBeReadIsReported) {
    VariantTable t;
    EXPECT_EQ(coapiKfReadVariantenFromDatFile("zbnone.dat", "1234567", t.entries), 1040);
    EXPECT_EQ(Errors().back(), "1040 COAPIKF coapiKfReadVariantenFromDatFile 3");

    // Variant records without CS: the failure leaves the table without an end entry.
    ASSERT_TRUE(Konv("zbbroken.dat",
                     "short\ntype 4 VARIANTE LS HWNR,VARIANTE\n"
                     "record VARIANTE 1234567 \"V001\"\n"));
    CEMResetErrorList(0);
    EXPECT_EQ(coapiKfReadVariantenFromDatFile("zbbroken.dat", "1234567", t.entries), 1022);
    EXPECT_EQ(Errors().back(), "1022 COAPIKF coapiKfReadVariantenFromDatFile 6");
    EXPECT_EQ(Bytes(t.entries[0]), "xxxxxxxx");
}

// The table is read to its end for a number it lacks: a read that fails part
// way is reported (1022), never a table that ends there.
TEST_F(KfSeriesTest, AVariantTableWhoseReadFailsPartWayIsReported) {
    std::string text = "short\ntype 4 VARIANTE LSS HWNR,VARIANTE,CS\n";
    for (int i = 0; i < 1200; ++i)
        text += "record VARIANTE 7654321 \"V" + std::to_string(i) + "\" \"C\"\n";
    ASSERT_TRUE(Konv("zbbig.dat", text));
    testutil::TempDir scratch;
    const auto answers = dstest::AnswersWithEachReadOf(scratch.path(), "data/konv/zbbig.dat", [] {
        VariantTable t;
        return coapiKfReadVariantenFromDatFile("zbbig.dat", "1234567", t.entries);
    });
    dstest::ExpectEachReadFaultReported(answers, 0, 1040, 1022);
}

// ---------------------------------------------------------------- variant jobs

// The series with the global names set to the variant script and ECU.
class KfVariantJobTest : public KfSeriesTest {
  protected:
    void SetUp() override {
        KfSeriesTest::SetUp();
        ASSERT_EQ(coapiKfSetGlobalPabdSgbdEcuAddr("X10VPABD", "DMEVARSGBD", ""), 0);
        car_.ClearCallLog();
    }
    // Puts the ECU in again with extra value lines.
    void Ecu(const std::string& values) const {
        std::string text = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/ecu/dmevarsgbd.prg");
        car_.ReplaceEcu("dmevarsgbd.prg", text + values);
        CEMResetErrorList(0);
    }
};

TEST_F(KfVariantJobTest, TheVariantIsProgrammedAndReadBack) {
    std::string variante = "x", cs = "x", number = "x", free_count = "x";
    ASSERT_EQ(coapiKfReadVar(&variante, &cs, &number, &free_count), 0);
    EXPECT_EQ(variante, "1234");
    EXPECT_EQ(cs, "0A");
    EXPECT_EQ(number, "07");
    EXPECT_EQ(free_count, "03");

    ASSERT_EQ(coapiKfProgVar("4661", "11"), 0);
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"VARIANTE_SCHREIBEN\", \"4661;11\""), 1u);
    // Without the variant and free outputs only the check value and the number.
    cs = number = "x";
    ASSERT_EQ(coapiKfReadVar(nullptr, &cs, &number, nullptr), 0);
    EXPECT_EQ(cs, "0B");
    EXPECT_EQ(number, "07");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(KfVariantJobTest, TheChecksumStatusAndFailingJobsAreReportedByStep) {
    EXPECT_EQ(coapiKfStatusCodierChecksumme(), 0);
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"DMEVARSGBD\", \"CODIER_CHECKSUMME_STATUS\""), 1u);

    Ecu("value CHECKSUM = FEHLER\n");
    EXPECT_EQ(coapiKfStatusCodierChecksumme(), 2002);
    EXPECT_EQ(Errors().back(), "2002 COAPIKF coapiKfStatusCodierChecksumme 2");

    // A word the ECU does not answer fails the reading at step 2, a missing
    // variant number at step 3.
    std::string text = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/ecu/dmevarsgbd.prg");
    car_.ReplaceEcu("dmevarsgbd.prg",
                    text.substr(0, text.find("job IDENT")) + "job IDENT\n  text JOB_STATUS = FEHLER\n");
    CEMResetErrorList(0);
    std::string cs = "x", number = "x";
    EXPECT_EQ(coapiKfReadVar(nullptr, &cs, &number, nullptr), 2002);
    EXPECT_EQ(Errors().back(), "2002 COAPIKF coapiKfReadVar 3");
    EXPECT_EQ(number, "");

    ASSERT_EQ(coapiKfSetGlobalPabdSgbdEcuAddr("X10PABD", "DMEVARSGBD", ""), 0);
    CEMResetErrorList(0);
    EXPECT_EQ(coapiKfReadVar(nullptr, &cs, &number, nullptr), 1000);
    EXPECT_EQ(Errors().back(), "1000 COAPIKF coapiKfReadVar 2");
    EXPECT_EQ(coapiKfProgVar("1", "2"), 1000);
    EXPECT_EQ(Errors().back(), "1000 COAPIKF coapiKfProgVar 2");
}

TEST_F(KfSeriesTest, TheVariantJobsNeedTheGlobalNames) {
    std::string cs;
    EXPECT_EQ(coapiKfReadVar(nullptr, &cs, &cs, nullptr), 3022);
    EXPECT_EQ(Errors().back(), "3022 COAPIKF coapiKfReadVar 1");
    EXPECT_EQ(coapiKfProgVar("1", "2"), 3022);
    EXPECT_EQ(Errors().back(), "3022 COAPIKF coapiKfProgVar 1");
    EXPECT_EQ(coapiKfStatusCodierChecksumme(), 3022);
    EXPECT_EQ(Errors().back(), "3022 COAPIKF coapiKfStatusCodierChecksumme 1");
}

}  // namespace
