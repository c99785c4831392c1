// The airbag equipment block on the fixture series X10 over the simulated
// vehicle: block lengths from the coding index, the block read from and
// written into the unit and the immobiliser, the block file, the lock state,
// the trace, and a unit exchange from end to end.
#include "conversion/units/airbag.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/script/lfcdhdia.h"
#include "conversion/core/conv_test_util.h"
#include "conversion/vehicle/vehicledata.h"

namespace {

namespace fs = std::filesystem;

std::string g_tmp_dir;

// The unit's description with the lines of one job replaced.
std::string MitJob(std::string text, const std::string& job, const std::string& lines) {
    const size_t at = text.find("job " + job + "\n");
    if (at == std::string::npos) return text + "job " + job + "\n" + lines;
    const size_t next = text.find("job ", at + 4);
    return text.replace(at, (next == std::string::npos ? text.size() : next) - at,
                        "job " + job + "\n" + lines);
}

// The header of the 8-character block's coding buffer, as hex.
const char kKopf8[] = "010100010000000000FF0000000800080000010000";

// The host's temp-file names: the template in g_tmp_dir with the call's short VIN.
int TmpName(const char* vorlage, std::string* pfad) {
    std::string name = vorlage;
    const size_t at = name.find("ZZ00000");
    if (at != std::string::npos) name.replace(at, 7, convtest::Call().fgNr);
    *pfad = g_tmp_dir + name;
    return 0;
}

// Block lengths, checks and flags that need no vehicle.
class AbgRuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        convtest::Call() = {};
        convSetHost(convtest::TestHost());
        convState() = ConvState();
        convState().brCode = convtest::kX10;
        abgState() = AbgState();
    }
    void TearDown() override { seriesSetTable({}); }
    static void Series(bool ohne_index, bool neu_ab5) {
        SeriesRow row = convtest::Row(convtest::kX10, "X10", 36, BrRolle::kKmbZcs);
        row.abgOhneCodIndex = ohne_index;
        row.abgIndexNeuAb5 = neu_ab5;
        seriesSetTable({row});
    }
};

TEST_F(AbgRuleTest, CheckABlockString) {
    struct Case {
        const char* text;
        int l;
        int rc;
        const char* out;
    } cases[] = {
        {"1A2B3C4D1A2B3C4D", 8, 0, "1A2B3C4D"},
        {"1A2B3C4D1A2B3C4DFFFFFFFFFFFFFFFF", 8, 0, "1A2B3C4D"},  // the rest is not looked at
        {"0A0B0C0D0E0A0B0C0D0E", 10, 0, "0A0B0C0D0E"},
        {"123123", 3, 0, "123"},         // no zero test outside 8, 10, 16
        {"1A2B3C4D1A2B3C4E", 8, 5, ""},  // halves differ
        {"0000000000000000", 8, 5, ""},
        {"FFFFFFFFFFFFFFFF", 8, 5, ""},
        {"FFFFFFFFFFFFFFFFFFFF", 10, 5, ""},
        {"1a2b3c4d1a2b3c4d", 8, 5, ""},  // lower case
        {"1A2G3C4D1A2G3C4D", 8, 5, ""},  // not hexadecimal
        {"1A2B3C4D", 8, 5, ""},          // no second half
        {"1A2B3C4D1A2B", 8, 5, ""},      // a short second half
        {"", 8, 5, ""},
        {"1A1A", 0, 5, ""},
    };
    for (const Case& c : cases) {
        std::string out = "";
        EXPECT_EQ(checkABlockString(c.text, c.l, &out), c.rc) << c.text << " " << c.l;
        EXPECT_EQ(out, c.out) << c.text;
    }
}

TEST_F(AbgRuleTest, CodingIndexKindsAndTheActionFlag) {
    struct Case {
        uint8_t ci;
        bool neu_ab5;
        int is_fa;
        RetEvent event;
    } cases[] = {
        {7, false, 0, 3207}, {0x31, false, 1, 3207}, {6, false, 0, 3206}, {6, true, 0, 3207},
        {5, true, 0, 3207},  {4, true, 0, 3206},     {4, false, 1, 3400}, {0, false, 0, 3206},
    };
    for (const Case& c : cases) {
        Series(false, c.neu_ab5);
        convtest::Call().isFa = c.is_fa;
        abgState().abgCodIndex = c.ci;
        EXPECT_EQ(tstAbgCodIndex(), c.event) << int(c.ci) << " " << c.neu_ab5;
        EXPECT_EQ(getAbgCodIndex(), c.ci);
    }
    EXPECT_EQ(tstAbgAktionOk(), 3206);
    setAbgAktionOk();
    EXPECT_EQ(tstAbgAktionOk(), 3207);
    clrAbgAktionOk();
    EXPECT_EQ(tstAbgAktionOk(), 3206);
}

TEST_F(AbgRuleTest, RuntimeErrorsAsEvents) {
    // Without a started runtime the last error number is none of the listed.
    EXPECT_EQ(apiStatusEreignis(2001), 2001);
    EXPECT_EQ(apiStatusEreignis(3042), 3042);
}

// The unit ABGSGBD and the immobiliser D_0044 in X10 on the simulated vehicle.
class AbgTest : public convtest::CodingConvTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cdhtest::InstallSeries(env_, tool_.car()));
        ASSERT_TRUE(convtest::InstallAbg(env_));
        for (const char* script : {"kmbcabd", "lmcabd"})
            testutil::WriteFile(env_ / ("sgdat/" + std::string(script) + ".ips"),
                                "#include \"x10cabd.inc\"\n");
        testutil::WriteFile(env_ / "cfgdat/edierror.ger", "[MORVANEFEHLER]\n");
        CEMSetLogging(0);
        ASSERT_EQ(coapiInit(2, nullptr), 0);
        ASSERT_EQ(coapiSetBaureihe("X10"), 0);
        CEMResetErrorList(0);
        convState().brCode = convtest::kX10;
        convState().isFa = 0;
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        genState().gm = key.gm;
        genState().sa = key.sa;
        genState().vn = key.vn;
        genState().vin = "AB12345";
        convtest::Call().fgNr = "AB12345";
        g_tmp_dir = tool_.root() + "/tmp/";
        fs::create_directories(g_tmp_dir);
        ConvHost host = convtest::TestHost();
        host.trelTmpFileName = TmpName;
        convSetHost(host);
        ASSERT_EQ(setAirbagTracePath(tool_.trace_dir().c_str()), 0);
        abgState() = AbgState();
        abgSetLoginWert(std::string("\xA7\x3E", 2));
        Unit("31", "");
        Ews("");
        // The action library has the runtime started when a step runs and
        // keeps it so while the coding scripts run.
        CDHapiSetExternalInit(1);
        ASSERT_NE(coapiMorvaneApiInit(), 0);
    }
    void TearDown() override {
        CDHapiSetExternalInit(0);
        abgSetLoginWert("");
    }
    void Unit(const std::string& ci, const std::string& block, const std::string& lock = "255 255 255") {
        tool_.car().ReplaceEcu("abgsgbd.prg", convtest::AbgSg(ci, block, lock));
    }
    void Ews(const std::string& kd8) { tool_.car().ReplaceEcu("d_0044.prg", convtest::AbgEws(kd8)); }
    std::string AbgTraceText() const { return tool_.ReadTreeFile("trace/airbag.trc"); }
    std::string BlockFile() const { return g_tmp_dir + "abgblock_AB12345.dat"; }
    // The unit's coding block from address 256 on as hex.
    std::string UnitMemory(int count) {
        std::string hex;
        char text[4];
        for (int i = 0; i < count; ++i) {
            std::snprintf(text, sizeof text, "%02X",
                          tool_.car().MemoryByte("ABGSGBD", 0x100 + uint32_t(i)) & 0xFF);
            hex += text;
        }
        return hex;
    }
    static void Series(bool ohne_index, bool neu_ab5) {
        SeriesRow row = convtest::Row(convtest::kX10, "X10", 36, BrRolle::kKmbZcs);
        row.pruefStandard = true;
        row.abgOhneCodIndex = ohne_index;
        row.abgIndexNeuAb5 = neu_ab5;
        seriesSetTable({row});
    }
};

TEST_F(AbgTest, BlockLengthFromTheCodingIndex) {
    struct Case {
        uint8_t ci;
        bool neu_ab5;
        int l;
    } cases[] = {
        {0x31, false, 10}, {0x32, false, 16}, {0x2F, false, 8}, {0x06, false, -1}, {0x06, true, 16},
        {0x50, false, 16}, {0xFF, false, 16}, {0x00, false, 0}, {0x00, true, 0},   {0x01, true, -1},
        {0x04, true, -1},  {0x05, true, 16},  {0x08, true, 16}, {0x09, true, 8},   {0x07, false, 8},
        {0x12, false, 16}, {0x13, false, 16}, {0x14, false, 8}, {0x30, false, 10}, {0x33, false, 16},
        {0x34, false, 10}, {0x4F, false, 10},
    };
    for (const Case& c : cases) {
        Series(false, c.neu_ab5);
        abgState().abgCodIndex = c.ci;
        uint8_t ci = 0xEE;
        EXPECT_EQ(getBlockLengthOfABlock(&ci), c.l) << std::hex << int(c.ci) << " " << c.neu_ab5;
        EXPECT_EQ(ci, c.ci);
        EXPECT_EQ(abgState().abgSgbd, "ABGSGBD") << Trace();
        EXPECT_EQ(CheckCiAbg(), c.l == -1 ? 2173 : 2175);
    }
    // CheckCiAbg starts the airbag trace anew.
    EXPECT_EQ(AbgTraceText(), "getBlockLengthOfABlock:  AbgCI: 4f AbgSgbd: ABGSGBD\r\n");
    abgState().abgCodIndex = 0x06;
    EXPECT_EQ(CheckCiAbg(), 2173);
    EXPECT_NE(AbgTraceText().find("CheckCiAbg: BlockLength: -1 CIAbg: 6\r\n"), std::string::npos);
    // No description name: 0.
    genState().vn.clear();
    abgState().abgCodIndex = 0x31;
    EXPECT_EQ(getBlockLengthOfABlock(nullptr), 0);
    EXPECT_NE(AbgTraceText().find("getBlockLengthOfABlock: Sgbd for ABG - ERROR\r\n"), std::string::npos);
}

TEST_F(AbgTest, AddressingReadsTheCodingIndex) {
    EXPECT_EQ(sg_anspr_2(), 2000) << AbgTraceText();
    EXPECT_EQ(getAbgCodIndex(), 0x31);
    EXPECT_EQ(genState().ident[0].art, "$IDCDNR");
    EXPECT_EQ(genState().ident[0].wert, 0x31);
    EXPECT_NE(AbgTraceText().find("Baureihe: X10\r\nCodIndex: 31\r\n"), std::string::npos) << AbgTraceText();
    // One hexadecimal digit is an index too; other texts are no index read.
    struct Case {
        const char* ci;
        RetEvent event;
        uint8_t index;
    } cases[] = {{"7", 2000, 7}, {"123", 2001, 0}, {"G1", 2001, 0}, {"-1", 2001, 0}, {" 5", 2001, 0}};
    for (const Case& c : cases) {
        Unit(c.ci, "");
        EXPECT_EQ(sg_anspr_2(), c.event) << c.ci;
        EXPECT_EQ(getAbgCodIndex(), c.index) << c.ci;
    }
    tool_.car().ReplaceEcu("abgsgbd.prg", "variant ABGSGBD\njob CODIERINDEX_LESEN\n  noanswer\n");
    EXPECT_EQ(sg_anspr_2(), 2001);
    // A series whose unit has no index reads nothing.
    Series(true, false);
    tool_.car().ClearCallLog();
    abgState().abgCodIndex = 9;
    EXPECT_EQ(sg_anspr_2(), 2000);
    EXPECT_EQ(getAbgCodIndex(), 0);
    EXPECT_EQ(tool_.car().CallLog().find("CODIERINDEX_LESEN"), std::string::npos);
    // No series of the table.
    convState().brCode = 0;
    EXPECT_EQ(sg_anspr_2(), 3043);
}

TEST_F(AbgTest, ReadingTheBlockFromTheUnit) {
    struct Case {
        const char* ci;
        const char* memory;
        RetEvent event;
        const char* block;
        bool login;  // C_LOGIN, else SECURITY_CHANGE after 5 s
    } cases[] = {
        {"20", "1A 2B 3C 4D 1A 2B 3C 4D", 3042, "1A2B3C4D", true},
        {"20", "1A 2B 3C 4D 1A 2B 3C 4E", 3202, "", true},
        {"20", "00 00 00 00 00 00 00 00", 3202, "", true},
        {"20", "", 3202, "", true},  // a new unit: FF
        {"31", "0A 0B 0C 0D 0E 0A 0B 0C 0D 0E", 3042, "0A0B0C0D0E", true},
        {"32", "01 02 03 04 05 06 07 08 01 02 03 04 05 06 07 08", 3042, "0102030405060708", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ci) + " " + c.memory);
        Unit(c.ci, c.memory);
        abgState().abgCodIndex = uint8_t(std::stoi(c.ci, nullptr, 16));
        abgState().abgBlock = "stale";
        tool_.car().ClearCallLog();
        const int64_t start = env_.clock().NowMicros();
        EXPECT_EQ(ReadAusstattungFromAbg(), c.event) << AbgTraceText();
        EXPECT_EQ(abgState().abgBlock, c.block);
        const std::string log = tool_.car().CallLog();
        if (c.login) {
            EXPECT_NE(log.find("__apiJobData(\"ABGSGBD\", \"C_LOGIN\", <A7 3E>"), std::string::npos) << log;
            EXPECT_EQ(log.find("SECURITY_CHANGE"), std::string::npos);
            EXPECT_LT(env_.clock().NowMicros() - start, 5000000);
        } else {
            EXPECT_NE(log.find("\"SECURITY_CHANGE\""), std::string::npos) << log;
            EXPECT_EQ(log.find("C_LOGIN"), std::string::npos);
            EXPECT_GE(env_.clock().NowMicros() - start, 5000000);
        }
    }
    EXPECT_NE(AbgTraceText().find("AbgABString:1A2B3C4D\r\nReadAusstattungFromAbg: OK\r\n"),
              std::string::npos);
    // Index 6 has no known block length.
    abgState().abgCodIndex = 6;
    EXPECT_EQ(ReadAusstattungFromAbg(), 2173);
}

TEST_F(AbgTest, AFailedUnitReadLeavesNoBlock) {
    const std::string good = convtest::AbgSg("20", "1A 2B 3C 4D 1A 2B 3C 4D");
    abgState().abgCodIndex = 0x20;
    struct Case {
        const char* was;
        std::string unit;
        RetEvent event;
    } cases[] = {
        // An answer one byte short, or one byte long, of the 30-byte buffer.
        {"short answer",
         MitJob(
             good, "C_C_LESEN",
             "  text JOB_STATUS = OKAY\n  binary CODIER_DATEN = " + std::string(kKopf8) + "1A2B3C4D1A2B3C\n"),
         2001},
        {"long answer",
         MitJob(good, "C_C_LESEN",
                "  text JOB_STATUS = OKAY\n  binary CODIER_DATEN = " + std::string(kKopf8) +
                    "1A2B3C4D1A2B3C4D0300\n"),
         2001},
        {"read refused", MitJob(good, "C_C_LESEN", "  text JOB_STATUS = ERROR\n"), 2001},
        {"silent", "variant ABGSGBD\njob IDENT\n  noanswer\n", 2001},
        {"runtime error 26", "variant ABGSGBD\njob IDENT\n  error 26 \"no answer\"\n", 2008},
        {"runtime error 95", "variant ABGSGBD\njob IDENT\n  error 95 \"no job\"\n", 2058},
        {"no login", MitJob(good, "C_LOGIN", "  text JOB_STATUS = ERROR\n"), 2001},
    };
    for (const Case& c : cases) {
        // A good read first, so the buffer's data bytes hold a valid block.
        tool_.car().ReplaceEcu("abgsgbd.prg", good);
        ASSERT_EQ(ReadAusstattungFromAbg(), 3042);
        tool_.car().ReplaceEcu("abgsgbd.prg", c.unit);
        EXPECT_EQ(ReadAusstattungFromAbg(), c.event) << c.was;
        EXPECT_EQ(abgState().abgBlock, "") << c.was;
    }
    EXPECT_NE(AbgTraceText().find("ABG lesen fehlerhaft: \r\nRetVal = -3 \r\n"), std::string::npos);
    EXPECT_NE(AbgTraceText().find("Sg antwortet nicht: \r\nRetVal = -2 \r\n"), std::string::npos);
}

TEST_F(AbgTest, WritingTheBlockIntoTheUnit) {
    abgState().abgCodIndex = 0x31;
    EXPECT_EQ(WriteAusstattungToAbg(), 3204) << "no block held";
    abgState().abgBlock = "0A0B0C0D0E";
    EXPECT_EQ(WriteAusstattungToAbg(), 3042) << AbgTraceText();
    EXPECT_EQ(UnitMemory(10), "0A0B0C0D0E0A0B0C0D0E");
    EXPECT_EQ(tool_.car().MemoryByte("ABGSGBD", 0x100 + 10), -1) << "nothing beyond the block";
    EXPECT_NE(tool_.car().CallLog().find("__apiJobData(\"ABGSGBD\", \"C_LOGIN\", <A7 3E>"),
              std::string::npos);
    // Read back through the unit.
    EXPECT_EQ(ReadAusstattungFromAbg(), 3042);
    EXPECT_EQ(abgState().abgBlock, "0A0B0C0D0E");
    // A block of another length than the unit's, or not hexadecimal.
    for (const char* block : {"1A2B3C4D", "0A0B0C0D0G"}) {
        abgState().abgBlock = block;
        EXPECT_EQ(WriteAusstattungToAbg(), 3202) << block;
        EXPECT_EQ(abgState().abgBlock, block);
    }
    EXPECT_EQ(UnitMemory(10), "0A0B0C0D0E0A0B0C0D0E");
    // A refused write.
    tool_.car().Describe("abgsgbd.prg",
                         MitJob(convtest::AbgSg("31", ""), "C_C_AUFTRAG", "  text JOB_STATUS = ERROR\n"));
    abgState().abgBlock = "0A0B0C0D0E";
    EXPECT_EQ(WriteAusstattungToAbg(), 2001);
    EXPECT_NE(AbgTraceText().find("ABG schreiben fehlerhaft: "), std::string::npos);
    // Unknown block length.
    abgState().abgCodIndex = 0;
    EXPECT_EQ(WriteAusstattungToAbg(), 2173);
}

TEST_F(AbgTest, TheImmobilisersCopy) {
    abgState().abgCodIndex = 0x31;
    EXPECT_EQ(WriteAbgAusstattungToEws(), 3202) << "no block held";
    abgState().abgBlock = "0A0B0C0D0E";
    EXPECT_EQ(WriteAbgAusstattungToEws(), 3042);
    EXPECT_NE(tool_.car().CallLog().find(
                  "__apiJob(\"D_0044\", \"KD_DATEN_SCHREIBEN\", \"8;0A0B0C0D0E0A0B0C0D0EFFFFFFFFFFFF\""),
              std::string::npos)
        << tool_.car().CallLog();
    // Read back with block length 0 (the unit's index gives none): the one
    // length that fits.
    abgState().abgCodIndex = 0;
    EXPECT_EQ(ReadAbgAusstattungFromEws(), 3042) << AbgTraceText();
    EXPECT_EQ(abgState().abgBlock, "0A0B0C0D0E");
    EXPECT_NE(tool_.car().CallLog().find("__apiJob(\"D_0044\", \"KD_DATEN_LESEN\", \"8\""),
              std::string::npos);
    abgState().abgBlock = "1A2B3C4D";
    EXPECT_EQ(WriteAbgAusstattungToEws(), 3042);
    EXPECT_EQ(ReadAbgAusstattungFromEws(), 3042);
    EXPECT_EQ(abgState().abgBlock, "1A2B3C4D");

    struct Case {
        const char* kd8;
        uint8_t ci;
        RetEvent event;
        const char* block;
    } cases[] = {
        {"1A2B3C4D1A2B3C4DFFFFFFFFFFFFFFFF", 0x20, 3042, "1A2B3C4D"},
        {"1A2B3C4D1A2B3C4DFFFFFFFFFFFFFFFF", 0x31, 3202, ""},  // not the unit's length
        {"12121212121212121212121212121212", 0, 3202, ""},     // fits 8, 10 and 16
        {"1A2B3C4D1A2B3C4EFFFFFFFFFFFFFFFF", 0, 3202, ""},     // fits none
        {"1A2B3C4X1A2B3C4XFFFFFFFFFFFFFFFF", 0, 3202, ""},     // not hexadecimal
        {"", 0x20, 3202, ""},
        {"1A2B3C4D1A2B3C4DFFFFFFFFFFFFFFFF", 6, 2173, ""},
    };
    for (const Case& c : cases) {
        Ews(c.kd8);
        abgState().abgCodIndex = c.ci;
        abgState().abgBlock = "stale";
        EXPECT_EQ(ReadAbgAusstattungFromEws(), c.event) << c.kd8 << " " << int(c.ci);
        EXPECT_EQ(abgState().abgBlock, c.block) << c.kd8;
    }
    EXPECT_NE(AbgTraceText().find("AbBlock: NICHT EINDEUTIG\r\nKdDatenString:1212"), std::string::npos);
    // A silent immobiliser; a block of no length the unit knows.
    tool_.car().ReplaceEcu("d_0044.prg", "variant D_0044\njob KD_DATEN_LESEN\n  noanswer\n");
    EXPECT_EQ(ReadAbgAusstattungFromEws(), 2001);
    EXPECT_NE(AbgTraceText().find("EWS lesen fehlerhaft: \r\nRetVal = -5 \r\n"), std::string::npos);
    abgState().abgBlock = "1A2B3C";
    EXPECT_EQ(WriteAbgAusstattungToEws(), 2173);
    abgState().abgBlock = "1A2B3C4D";
    EXPECT_EQ(WriteAbgAusstattungToEws(), 2001);
}

TEST_F(AbgTest, TheBlockFile) {
    EXPECT_EQ(WriteABlockInFile(), 3043) << "no block held";
    EXPECT_EQ(ReadABlockOfFile(), 3204) << "no file";
    abgState().abgBlock = "1A2B3C4D";
    EXPECT_EQ(WriteABlockInFile(), 3042);
    EXPECT_EQ(testutil::ReadFile(BlockFile()), "AB12345 1A2B3C4D");
    abgState().abgBlock.clear();
    EXPECT_EQ(ReadABlockOfFile(), 3042);
    EXPECT_EQ(abgState().abgBlock, "1A2B3C4D");
    // The file of another vehicle leaves the block as it was.
    testutil::WriteFile(BlockFile(), "CD67890 0A0B0C0D0E");
    EXPECT_EQ(ReadABlockOfFile(), 3043);
    EXPECT_EQ(abgState().abgBlock, "1A2B3C4D");
    // Damaged contents.
    for (const char* inhalt :
         {"", "AB12345", "AB12345 ", " 1A2B3C4D", "AB12345 1A2B3C4G", "AB12345  1A2B", "AB123456 1A2B3C4D",
          "AB12345 1A2B3C4D1A2B3C4D0", "AB12345 1a2b3c4d", "AB12345 1A2B3C4D junk", "AB 12345 1A2B"}) {
        testutil::WriteFile(BlockFile(), inhalt);
        EXPECT_EQ(ReadABlockOfFile(), 3204) << "'" << inhalt << "'";
        EXPECT_EQ(abgState().abgBlock, "1A2B3C4D");
    }
    // A line end after the block is read over.
    testutil::WriteFile(BlockFile(), "AB12345 0A0B0C0D0E\r\n");
    EXPECT_EQ(ReadABlockOfFile(), 3042);
    EXPECT_EQ(abgState().abgBlock, "0A0B0C0D0E");
    EXPECT_EQ(RemoveAbgStrFile(nullptr), 3042);
    EXPECT_FALSE(fs::exists(BlockFile()));
    EXPECT_EQ(RemoveAbgStrFile(nullptr), 3042);  // none there
    EXPECT_NE(AbgTraceText().find("RemoveAbgStrFile: OK\r\n"), std::string::npos);
    // A block file that cannot be removed (here a folder in its place) stays
    // and is named: the write half that used it must not report it gone.
    fs::create_directories(BlockFile() + "/held");
    std::string stays;
    EXPECT_EQ(RemoveAbgStrFile(&stays), 3043);
    EXPECT_EQ(stays, BlockFile());
    EXPECT_NE(AbgTraceText().find("RemoveAbgStrFile: DELETE_FILE-ERROR\r\n"), std::string::npos);
    fs::remove_all(BlockFile());
    // No short VIN of the generator interface.
    genState().vin.clear();
    EXPECT_EQ(WriteABlockInFile(), 3043);
    EXPECT_FALSE(fs::exists(BlockFile()));
}

TEST_F(AbgTest, TheLockState) {
    EXPECT_EQ(readAbgVerriegelung(), 3042) << "before any block-length step";
    EXPECT_NE(AbgTraceText().find("VERRIEGELUNG_LESEN: ERROR!\r\n"), std::string::npos);
    EXPECT_EQ(tool_.car().CallLog().find("VERRIEGELUNG_LESEN"), std::string::npos);
    abgState().abgCodIndex = 0x20;
    ASSERT_EQ(CheckCiAbg(), 2175);
    struct Case {
        const char* lock;
        RetEvent event;
    } cases[] = {{"255 255 255", 3043}, {"0 255 255", 3042}, {"255 255 254", 3042}};
    for (const Case& c : cases) {
        Unit("20", "", c.lock);
        EXPECT_EQ(readAbgVerriegelung(), c.event) << c.lock;
    }
    EXPECT_NE(AbgTraceText().find(
                  "Verriegelungsbytes: \r\nBYTE1: FF\r\nBYTE2: FF\r\nBYTE3: FF\r\nVERRIEGELT: NEIN"),
              std::string::npos)
        << AbgTraceText();
    EXPECT_NE(AbgTraceText().find("BYTE1: 00\r\nBYTE2: FF\r\nBYTE3: FF\r\nVERRIEGELT: JA"),
              std::string::npos);
    // A unit without the byte results or silent: locked.
    tool_.car().ReplaceEcu(
        "abgsgbd.prg", MitJob(convtest::AbgSg("20", ""), "VERRIEGELUNG_LESEN", "  text JOB_STATUS = OKAY\n"));
    EXPECT_EQ(readAbgVerriegelung(), 3042);
    tool_.car().ReplaceEcu("abgsgbd.prg", "variant ABGSGBD\njob IDENT\n  noanswer\n");
    EXPECT_EQ(readAbgVerriegelung(), 3042);
}

TEST_F(AbgTest, TheTraceGoesToBothFilesOrToNeither) {
    abgTrace("Label: ", "Wert", "\n");
    abgTrace("Ohne: ", "", "");
    EXPECT_EQ(AbgTraceText(), "Label: Wert\r\nOhne: ");
    EXPECT_NE(Trace().find("Label: Wert\r\nOhne: "), std::string::npos);
    // An airbag trace that cannot be opened: neither file is written.
    const std::string before = Trace();
    ASSERT_EQ(setAirbagTracePath((tool_.root() + "/missing/").c_str()), 0);
    abgTrace("Verloren: ", "x", "\n");
    EXPECT_EQ(Trace(), before);
    // A name beyond 259 characters is refused and the previous one kept.
    EXPECT_EQ(setAirbagTracePath((std::string(250, 'd') + "/").c_str()), -1);
    EXPECT_EQ(airbagTraceName(), tool_.root() + "/missing/airbag.trc");
    EXPECT_EQ(setAirbagTracePath(std::string(249, 'd').c_str()), 0);
}

// An airbag-unit exchange as the replacement module runs it: phase 1 on the
// old unit saves the block in the block file, the unit is replaced, phase 2
// writes it into the new unit and the immobiliser.
TEST_F(AbgTest, TheBlockSurvivesAUnitExchange) {
    Unit("31", "0A 0B 0C 0D 0E 0A 0B 0C 0D 0E", "0 0 0");
    Ews("");
    ASSERT_EQ(sg_anspr_2(), 2000);
    ASSERT_EQ(tstAbgCodIndex(), 3207);
    setAbgAktionOk();
    ASSERT_EQ(tstAbgAktionOk(), 3207);
    // Phase 1.
    EXPECT_EQ(CheckCiAbg(), 2175);
    EXPECT_EQ(RemoveAbgStrFile(nullptr), 3042);
    EXPECT_EQ(CheckCiAbg(), 2175);
    EXPECT_EQ(readAbgVerriegelung(), 3042);
    EXPECT_EQ(ReadAusstattungFromAbg(), 3042) << AbgTraceText();
    EXPECT_EQ(WriteABlockInFile(), 3042);
    EXPECT_EQ(testutil::ReadFile(BlockFile()), "AB12345 0A0B0C0D0E");
    // The exchange: a new unit, blank, and a process that starts afresh.
    Unit("31", "");
    abgState() = AbgState();
    genState().ident = {};
    // Phase 2.
    EXPECT_EQ(ReadABlockOfFile(), 3042);
    EXPECT_EQ(sg_anspr_2(), 2000);
    EXPECT_EQ(tstAbgBlockLaenge(), 3042);
    EXPECT_EQ(WriteAusstattungToAbg(), 3042) << AbgTraceText();
    EXPECT_EQ(UnitMemory(10), "0A0B0C0D0E0A0B0C0D0E");
    EXPECT_EQ(WriteAbgAusstattungToEws(), 3042);
    EXPECT_EQ(RemoveAbgStrFile(nullptr), 3042);
    EXPECT_FALSE(fs::exists(BlockFile()));
    // Both stores now hold it.
    EXPECT_EQ(ReadAusstattungFromAbg(), 3042);
    EXPECT_EQ(abgState().abgBlock, "0A0B0C0D0E");
    EXPECT_EQ(ReadAbgAusstattungFromEws(), 3042);
    EXPECT_EQ(abgState().abgBlock, "0A0B0C0D0E");
    // Neither trace holds the login bytes.
    for (const std::string& trace : {AbgTraceText(), Trace()}) {
        EXPECT_EQ(trace.find("\xA7\x3E"), std::string::npos);
        EXPECT_EQ(trace.find("A73E"), std::string::npos);
        EXPECT_EQ(trace.find("a73e"), std::string::npos);
    }
    // A block that does not fit the unit's length.
    abgState().abgBlock = "1A2B3C4D";
    EXPECT_EQ(tstAbgBlockLaenge(), 3043);
    EXPECT_NE(AbgTraceText().find("IstCodierindex: 31\r\nSollBlocklaenge: 08\r\n"), std::string::npos);
    abgState().abgCodIndex = 0;
    abgState().abgBlock.clear();
    EXPECT_EQ(tstAbgBlockLaenge(), 3042) << "block length 0 and no block";
}

}  // namespace
