// The coding data of one ECU built in-process on the fixture series E36: the
// generation's sources (tables D and X, layout data, K data), NETTO.OUT read
// back by the net-data list reader, and the K line bound.
#include "tools/progbld/noltcbd.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/direkt.h"
#include "coding/base/reccomp_test_util.h"
#include "coding/base/recio.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/nettolst.h"
#include "common/test_util.h"
#include "tools/progbld/gprg.h"
#include "tools/progbld/gprgdat.h"
#include "tools/progbld/nolt_test_util.h"
#include "tools/progbld/noltjob.h"

namespace {

// Gives each test its own directory with the compiled series files and a filled GprgData, so that
// noltCodierdatenBilden can run in-process. Read and write directory are the same, so the net data
// and the error log land where Read looks for them.
class NoltCbd : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string fixture = std::string(TREL_TESTDATA) + "/series/";
        for (const char* name : {"br_ref.dat", "e36_conf.bap", "e36zst.dat", "e36cvt.dat", "e36sget.dat",
                                 "e36zut.dat", "kmv.c02", "variable.dat", "select.dat"})
            ASSERT_EQ(rectest::RunReccomp(fixture + name + ".rec", dir_.path() + "/" + name), 0) << name;
        setenv("COD_WRITE_PATH", (dir_.path() + "/").c_str(), 1);
        setenv("COD_READ_PATH", (dir_.path() + "/").c_str(), 1);
        rdi_dateien_init();
        recSetCodPathMode(1);
        CEMSetLogTimePrefix(0);
        CEMSetErrorFilePath((dir_.path() + "/").c_str());
        CEMSetErrorFileName("error-progbld.log");
        // GprgData is process-wide; clearing it first keeps fields of an earlier test out of the
        // build.
        GprgData = {};
        GprgData.Baureihe = 36;
        GprgData.Kommando = GPRG_GEN_VMSNG;
        gprgCopyField(GprgData.GM, sizeof GprgData.GM, nolttest::kGm.c_str());
        gprgCopyField(GprgData.SA, sizeof GprgData.SA, nolttest::kSa.c_str());
        gprgCopyField(GprgData.VN, sizeof GprgData.VN, nolttest::kVn.c_str());
        gprgCopyField(GprgData.TabSgBez, sizeof GprgData.TabSgBez, "KM");
    }
    // Path mode and logging are process-wide too. The build switches logging on by itself, so it
    // has to be switched off here even for a test that never asked for it.
    void TearDown() override {
        recSetCodPathMode(0);
        CEMSetLogging(0);
    }
    std::string Read(const std::string& name) const { return testutil::ReadFile(dir_.path() + "/" + name); }

    testutil::TempDir dir_;
    // Must stay declared after dir_: it is initialised from dir_'s path and is destroyed before
    // it.
    testutil::ScopedWorkingDir cwd_{dir_.path()};
};

// Lists the table as "address=value" in hex, for example "0100=11". Stopping at the first absent
// entry loses nothing, because the build fills a table from the front without gaps.
std::vector<std::string> Table(const GprgByte* table) {
    std::vector<std::string> out;
    for (int i = 0; i < kGprgTableEntries && table[i].present; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%04X=%02X", table[i].adr, table[i].value);
        out.push_back(text);
    }
    return out;
}

TEST_F(NoltCbd, BuildFillsTheSourcesAndWritesTheNetData) {
    ASSERT_EQ(noltCodierdatenBilden(&GprgData), 0);
    EXPECT_EQ(Table(GprgSrc.D), (std::vector<std::string>{"0100=11", "0101=12", "0102=13", "0103=14"}));
    // The size is asserted, not just expected, before entry 0 is looked at.
    ASSERT_EQ(Table(GprgSrc.X).size(), 2u);
    EXPECT_EQ(GprgSrc.X[0].adr, 0x104);

    const GprgLayout& l = GprgSrc.layout;
    // One F line with two values fills both F and F2.
    EXPECT_TRUE(l.F.present && l.F.adr == 0x10 && l.F2.present && l.F2.adr == 0x20);
    EXPECT_TRUE(l.P.present && l.P.first == 0x100 && l.P.last == 0x103 && l.P.third == 0x104);
    EXPECT_TRUE(l.WA.present && l.WA.adr == 0x30 && l.WA.byte == 0xAA);
    // G lines go to the first free slot, so the second address shows that a later line does not
    // overwrite an earlier one.
    EXPECT_TRUE(l.G[0].adr == 0x40 && l.G[1].present && l.G[1].adr == 0x42);
    EXPECT_TRUE(l.I[0].present && l.I[0].adr == 0x50 && l.I[0].b1 == 1 && l.I[0].b2 == 2 && !l.I[1].present);
    // The digit in the line's KENNUNG, 1 to 4, selects the entry one below it: WK2 fills WK[1] and
    // leaves WK[0] absent.
    EXPECT_TRUE(l.WK[1].present && l.WK[1].w[0] == 0x60 && l.WK[1].w[4] == 0x64 && !l.WK[0].present);
    // The first two values of an R line are skipped and the rest are taken in pairs, so two pairs
    // fill R[0] and R[1] only.
    EXPECT_TRUE(l.R[0].present && l.R[0].first == 0x70 && l.R[1].last == 0x81 && !l.R[2].present);
    EXPECT_FALSE(l.S.present);

    // $IDCDNR is type 5: values 02, "**", 04; $IDHWNR (type 0) 0A.
    EXPECT_TRUE(GprgSrc.K[0].present[5] && GprgSrc.K[0].value[5] == 2);
    // A "**" keeps its place in the column: entry 1 stays absent and 04 lands in entry 2, not in
    // entry 1.
    EXPECT_FALSE(GprgSrc.K[1].present[5]);
    EXPECT_TRUE(GprgSrc.K[2].present[5] && GprgSrc.K[2].value[5] == 4);
    EXPECT_TRUE(GprgSrc.K[0].present[0] && GprgSrc.K[0].value[0] == 0x0A && !GprgSrc.K[1].present[0]);

    // NETTO.OUT holds the net data in the list form its reader takes back.
    const std::string netto = Read("netto.out");
    // The 15 characters are the whole first line, its CR LF and the start of the second; B marks a
    // byte with full mask.
    EXPECT_EQ(netto.substr(0, 15), "B:0100,1,11\r\nB:") << netto;
    std::vector<std::string> built;
    uint32_t address;
    uint8_t data, mask;
    // The built entries are copied out now because the list reader below delivers its result
    // through the same CDHGetNettoEntry.
    for (int i = 0; CDHGetNettoEntry(i, &address, &data, &mask); ++i)
        built.push_back(std::to_string(address) + ":" + std::to_string(data) + "/" + std::to_string(mask));
    // Six entries are the four bytes of table D and the two of table X.
    ASSERT_EQ(built.size(), 6u);
    ASSERT_EQ(ReadNettoListFile((dir_.path() + "/netto.out").c_str()), 0);
    std::vector<std::string> read;
    for (int i = 0; CDHGetNettoEntry(i, &address, &data, &mask); ++i)
        read.push_back(std::to_string(address) + ":" + std::to_string(data) + "/" + std::to_string(mask));
    EXPECT_EQ(read, built);
}

TEST_F(NoltCbd, AKLineOfMoreThan46ValuesFailsTheBuild) {
    std::string cbd = testutil::ReadFile(std::string(TREL_TESTDATA) + "/series/kmv.c02.rec");
    std::string values;
    // Builds 46 values; the record below puts one more in front of them, which is one above the
    // bound for a K line.
    for (int i = 0; i < 46; ++i)
        values += std::string(i ? ", " : "") + "\"01\"";
    cbd += "record KENNUNG_K \"$IDSWNR\" \"01\" (" + values + ")\n";  // 47 values
    testutil::WriteFile(dir_.path() + "/kmv47.rec", cbd);
    ASSERT_EQ(rectest::RunReccomp(dir_.path() + "/kmv47.rec", dir_.path() + "/kmv.c02"), 0);
    // noltGetNettoFromCbd returns 43 (4443 - 4400), but the bridge turns any failure of that step
    // into -56. The log is what tells the causes apart: it holds the reader's own 4443 as well as
    // the bridge's 1043 with step 12.
    EXPECT_EQ(noltCodierdatenBilden(&GprgData), -56);
    const std::string log = Read("error-progbld.log");
    EXPECT_NE(log.find("  1043       Trace       NOLTJOB noltCodierdatenBilden    12\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("  4443       Trace       NOLTCBD noltGetNettoFromCbd     1\r\n"), std::string::npos)
        << log;

    // 46 values fill the column.
    cbd.replace(cbd.rfind("(\"01\", "), 7, "(");
    // The replacement has dropped only the extra leading value: rfind starts from the end and so
    // meets the appended record, not one of the fixture's.
    testutil::WriteFile(dir_.path() + "/kmv46.rec", cbd);
    ASSERT_EQ(rectest::RunReccomp(dir_.path() + "/kmv46.rec", dir_.path() + "/kmv.c02"), 0);
    ASSERT_EQ(noltCodierdatenBilden(&GprgData), 0);
    // Entry 45 is the last of the 46. It cannot be left over from the failed build, since each
    // build empties the sources before it fills them.
    EXPECT_TRUE(GprgSrc.K[45].present[1]);
}

}  // namespace
