/*
 * Checks the series configuration reader against the installed fixture series, against variants
 * compiled from text, and against a series whose data files lie in a container. The fixture tests
 * install the data and initialise the system configuration first, then call bauConfReadConfig and
 * query the process-wide result, which holds until the next read or reset. The container test goes
 * through CDHSetBaureihe and then runs the other readers of the series, which shows that they find
 * their files through the configured container name.
 */
#include "coding/cdh/bau_conf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "coding/cdh/cdh.h"
#include "coding/cdh/cdh_test_util.h"
#include "coding/cdh/cvt_proc.h"
#include "coding/cdh/sge_proc.h"
#include "coding/cdh/sgv_proc.h"
#include "coding/cdh/sw_array.h"
#include "coding/cdh/zst_proc.h"
#include "coding/cdh/zut_proc.h"

namespace {

// The configuration of X10 with some records replaced.
std::string Config(const std::string& names, const std::string& lines) {
    // The type lines stay the same for each variant, so a test changes only the records. The
    // fields of SGZEILE follow the order number, text, text, number, text.
    return "short\n"
           "type 1 SWTINDEX S SWTINDEX\ntype 2 ZST S ZSTNAME\ntype 3 CVT S CVTNAME\ntype 4 SGET S SGETNAME\n"
           "type 5 ZCSUT S ZCSUTNAME\ntype 6 SGVT S SGVTNAME\ntype 7 AT S ATNAME\ntype 8 DATDIR S "
           "DATDIRNAME\n"
           "type 9 VMDIR S VMDIRNAME\ntype 10 NUMSG W ANZSG\n"
           "type 11 SGZEILE WSSWS LFDNR,BEZTAB,BEZVM,DCSNR,BEZPRT\n" +
           names + lines;
}

// A complete set that passes the name check; the bad variants are made from it by one change each.
// The index is a single digit so that its padding to "05" can be seen.
const char kNames[] =
    "record SWTINDEX \"5\"\nrecord ZST \"Z.DAT\"\nrecord CVT \"C.DAT\"\nrecord SGET \"S.DAT\"\n"
    "record ZCSUT \"U.DAT\"\nrecord SGVT \"V.DAT\"\nrecord AT \"A.DAT\"\nrecord DATDIR \"-\"\nrecord VMDIR "
    "\"-\"\n";

class BauConfTest : public cdhtest::CdhTest {
  protected:
    void SetUp() override {
        // The data must be installed before sysConfInit, and both before any configuration is
        // read.
        ASSERT_TRUE(cdhtest::InstallSeries(env_));
        ASSERT_EQ(sysConfInit("X10", 0), 0);
    }
    int ReadVariant(const std::string& text) {
        // Replaces the configuration of X10 in this test's environment, so every call starts from
        // the new text.
        EXPECT_TRUE(cdhtest::CompileInto(env_, "data/x10_conf.bap", text));
        return bauConfReadConfig("X10");
    }
};

TEST_F(BauConfTest, ReadsTheFixtureSeries) {
    // The lower-case name also shows the conversion to upper case. Names read from the file
    // therefore begin with X10, while kind 8, built from the series, begins with X12.
    ASSERT_EQ(bauConfReadConfig("x12"), 0);  // coded with the data of X10
    std::string series, coding;
    EXPECT_EQ(bauConfGetBaureihe(&series, &coding), 0);
    EXPECT_EQ(series, "X12");
    EXPECT_EQ(coding, "X10");
    std::string name, container;
    EXPECT_EQ(bauConfGetDateiName(5, &name, &container), 0);
    EXPECT_EQ(name, "X10AT.DAT");
    EXPECT_EQ(container, "-");
    EXPECT_EQ(bauConfGetDateiName(8, &name, &container), 0);
    EXPECT_EQ(name, "X12AUSBL.000");
    // The kinds run from 0 to 8, so 9 is the first one refused.
    EXPECT_EQ(bauConfGetDateiName(9, &name, &container), 30);
    EXPECT_TRUE(Reported(4430, "BAU_CONF", "bauConfGetDateiName", 1));
    EXPECT_EQ(bauConfGetSwtIndex(), "07");
    EXPECT_EQ(bauConfGetSgCount(), 5);
    int line = -1;
    EXPECT_EQ(bauConfGetSgIndex("KMB_E89", &line), 0);  // KMB comes before KM
    EXPECT_EQ(line, 0);
    EXPECT_EQ(bauConfGetSgIndex("KM_E89", &line), 0);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(bauConfGetSgIndex("ABS", &line), -1);
    EXPECT_EQ(bauConfGetSgBezeichner(2, 3, &name), 0);
    EXPECT_EQ(name, "Lichtmodul");
    EXPECT_EQ(bauConfGetSgBezeichner(2, 4, &name), 30);
    EXPECT_TRUE(Reported(4430, "BAU_CONF", "bauConfGetSgBezeichner", 2));
    EXPECT_EQ(bauConfGetSgBezeichner(4, 1, &name), 0);
    EXPECT_EQ(name, "DME");
    EXPECT_EQ(bauConfGetSgBezeichner(5, 1, &name), 30);  // past the last line
    uint16_t dcs = 0;
    EXPECT_EQ(bauConfGetDcsNr(1, &dcs), 0);
    EXPECT_EQ(dcs, 12);
    bauConfReset();
    EXPECT_EQ(bauConfGetSgCount(), 0);
    EXPECT_EQ(bauConfGetCurrentBaureihe(), "");
}

TEST_F(BauConfTest, SeriesNamesAreRefusedBeforeAnyFileIsRead) {
    // "X10AB" fails by its length alone; "X1.", ".." and "X/1" hold a character that is neither
    // letter nor digit.
    for (const char* bad : {"", "X10AB", "X1.", "..", "X/1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(bauConfReadConfig(bad), 30);
        EXPECT_TRUE(Reported(4430, "BAU_CONF", "bauConfReadConfig", 1));
        EXPECT_EQ(bauConfGetCurrentBaureihe(), "");
    }
    // The name itself is acceptable, so the call gets as far as opening the file. Once that file
    // is compiled below, the same call succeeds.
    EXPECT_EQ(bauConfReadConfig("abc"), 32);  // no configuration file
    EXPECT_TRUE(Reported(4432, "BAU_CONF", "bauConfReadConfig", 1));
    ASSERT_TRUE(cdhtest::CompileInto(
        env_, "data/abc_conf.bap", Config(kNames, "record NUMSG 1\nrecord SGZEILE 1 \"A\" \"V\" 1 \"P\"\n")));
    EXPECT_EQ(bauConfReadConfig("abc"), 0);
    std::string name;
    // The container output is optional, so null is allowed.
    bauConfGetDateiName(8, &name, nullptr);
    EXPECT_EQ(name, "ABCAUSBL.000");
}

TEST_F(BauConfTest, BadConfigurations) {
    // A correct line part, so that the first two cases can fail only because of their names.
    const std::string one_line = "record NUMSG 1\nrecord SGZEILE 1 \"KMB\" \"V\" 1 \"P\"\n";
    std::string no_cvt = kNames;
    no_cvt.erase(no_cvt.find("record CVT"), std::string("record CVT \"C.DAT\"\n").size());
    std::string pathed = kNames;
    // The 7 characters replaced are A.DAT with its two quotes. The backslash and the ".." each
    // suffice for a refusal.
    pathed.replace(pathed.find("\"A.DAT\""), 7, "\"..\\\\A.DAT\"");
    struct Case {
        std::string text;
        int rc, code, step;
    } cases[] = {
        {Config(no_cvt, one_line), 55, 4455, 2},
        {Config(pathed, one_line), 55, 4455, 2},
        {Config(kNames, "record NUMSG 101\n"), 34, 4434, 3},
        {Config(kNames, "record NUMSG 0\n"), 34, 4434, 3},
        {Config(kNames,
                "record NUMSG 3\nrecord SGZEILE 1 \"A\" \"V\" 1 \"P\"\nrecord SGZEILE 2 \"B\" \"V\" 2 \"P\"\n"
                "record SGZEILE 4 \"C\" \"V\" 3 \"P\"\n"),
         34, 4434, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(ReadVariant(c.text), c.rc);
        EXPECT_TRUE(Reported(c.code, "BAU_CONF", "bauConfReadConfig", c.step));
    }
    // The lines before the failing one stay valid.
    std::string name;
    // Index 1 is the second line, read before the failure. Index 2 lies below the announced count
    // of 3 but was not made valid, so it is refused.
    EXPECT_EQ(bauConfGetSgBezeichner(1, 1, &name), 0);
    EXPECT_EQ(name, "B");
    EXPECT_EQ(bauConfGetSgBezeichner(2, 1, &name), 30);
    // The names are read before the lines, so the index is there although the read failed.
    EXPECT_EQ(bauConfGetSwtIndex(), "05");
}

// The series' data files read as members of a container (written by an
// independent generator) that the configuration names; the plain files are gone.
TEST(BauConfContainerTest, TheReadersOfTheSeriesReadMembersOfItsContainer) {
    testutil::CodingEnv env;
    ASSERT_TRUE(cdhtest::SetUpVehicle(env));
    // Needs python3 on the machine; a script that fails is caught by its exit status.
    std::string command = "python3 " TREL_TESTDATA "/../../base/testdata/make_container.py '" + env / "data" +
                          "' X10DAT.CON x10dat";
    for (const char* file : {"x10zst.dat", "x10zut.dat", "x10cvt.dat", "x10sgvt.dat", "x10sget.dat"})
        command += " '" + env / "data/" + file + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // With the plain files removed, a reader can succeed only by way of the container.
    for (const char* file : {"x10zst.dat", "x10zut.dat", "x10cvt.dat", "x10sgvt.dat", "x10sget.dat"})
        ASSERT_EQ(std::remove((env / "data/" + file).c_str()), 0);
    std::string config = testutil::ReadFile(std::string(TREL_TESTDATA) + "/series/data/x10_conf.bap.rec");
    const size_t at = config.find("record DATDIR \"-\"");
    ASSERT_NE(at, std::string::npos);
    // 17 is the length of the replaced text, record DATDIR "-". The search is asserted first
    // because replace throws on a position past the end.
    config.replace(at, 17, "record DATDIR \"X10DAT.DIR\"");
    ASSERT_TRUE(cdhtest::CompileInto(env, "data/x10_conf.bap", config));
    int err = -1;
    // Setting the series reads the configuration, so the changed file has to be compiled before
    // this call.
    CDHSetBaureihe("X10", &err);
    ASSERT_EQ(err, 0);
    // The container is opened by its own name, in the working directory.
    ASSERT_EQ(chdir((env / "data").c_str()), 0);

    // The order of the calls counts: CVT, SGVT and SGET records are chosen by expressions over the
    // ASW bits, so those bits have to be filled first. Between them the calls use all five files
    // that were moved into the container.
    EXPECT_EQ(zstGetAswFromZcs(), 0);
    EXPECT_EQ(zstZcsFound(), 1);
    EXPECT_EQ(cvtGetFswPswFromAsw(0), 0);
    uint16_t psw = 0;
    EXPECT_EQ(GetParaSwFromArray(8, &psw), 0);
    EXPECT_EQ(psw, 6);
    ASSERT_EQ(PutSgIdInfo("KMB", "05"), 0);
    EXPECT_EQ(GetAswFromSgvtAll(""), 0);
    int set = 0;
    EXPECT_EQ(CheckAswInArray(601, &set), 0);
    EXPECT_EQ(set, 1);
    EXPECT_EQ(sgeReadSget(), 0);
    EXPECT_EQ(sgeGetCount(), 3);
    EXPECT_EQ(zutConvertZcs("KMB", 1, 5, 0), 0);
    EXPECT_EQ(zutGetZcsChanged(), 1);
}

}  // namespace
