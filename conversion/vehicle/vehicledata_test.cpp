// The VIN comparisons, the per-vehicle temp files in a temporary directory,
// the km-offset program made from the series' template, and the vehicle data
// read from the cluster by a VM job.
#include "conversion/vehicle/vehicledata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi5.h"
#include "coding/script/lfcdhdia.h"
#include "conversion/core/conv_test_util.h"
#include "conversion/core/convhost.h"
#include "conversion/vehicle/series.h"
#include "conversion/vmjobs/generator.h"
#include "conversion/vmjobs/vmergebnis.h"
#include "tools/progrun/vmprg_test_util.h"

namespace {

namespace fs = std::filesystem;

// Where the test host puts the temp files, and how often it was asked.
std::string g_tmp_dir;
int g_namen = 0;

class VehicleDataTest : public convtest::ConvTest {
  protected:
    VehicleDataTest() {
        g_tmp_dir = tool_.root() + "/ecutmp";
        g_namen = 0;
        fs::create_directories(g_tmp_dir);
        ConvHost host = convtest::TestHost();
        host.trelTmpFileName = [](const char* vorlage, std::string* pfad) {
            ++g_namen;
            std::string name = vorlage;
            const size_t at = name.find("ZZ00000");
            if (at != std::string::npos) name.replace(at, 7, convtest::Call().fgNr);
            *pfad = g_tmp_dir + "/" + name;
            return 0;
        };
        convSetHost(host);
        convtest::Call() = {};
        convtest::Call().fgNr = "AB12345";
        convState() = ConvState{};
        convState().fgNr = "AB12345";
        seriesSetTable(
            {{100, "X11", 36, BrRolle::kLsz},
             {200, "X12", 36, BrRolle::kBc1},
             {300, "X13", 36, BrRolle::kLm, false, 0, KmbVinLayout::kSechsBit, false, "kmtest.vm"}});
    }
    ~VehicleDataTest() override { seriesSetTable({}); }
    static std::string Datei(const std::string& name) { return testutil::ReadFile(g_tmp_dir + "/" + name); }
    static void Schreibe(const std::string& name, const std::string& text) {
        testutil::WriteFile(g_tmp_dir + "/" + name, text);
    }
    static size_t Dateien() {
        return size_t(std::distance(fs::directory_iterator(g_tmp_dir), fs::directory_iterator()));
    }
};

TEST_F(VehicleDataTest, VinComparisons) {
    struct Case {
        const char *gen_vin, *modul, *ref;
        RetEvent modul_event, gesetzt_event, gemerkt_event;
    } cases[] = {
        {"AB12345", "AB12345", "AB12345", 2062, 2065, 2072},
        {"AB12345", "CD67890", "CD67890", 2063, 2065, 2071},
        {"AB12345", "ZZ00000", "ZZ00000", 2064, 2065, 2064},
        {"ZZ00000", "ZZ00000", "ZZ00000", 2064, 2064, 2072},
    };
    for (const Case& c : cases) {
        genState().vin = c.gen_vin;
        convState().modulFgNr = c.modul;
        convState().refFgNr = c.ref;
        convState().fgNr = "stale";
        EXPECT_EQ(cmpFgNrModul(), c.modul_event) << c.gen_vin << " " << c.modul;
        EXPECT_EQ(convState().fgNr, c.gen_vin);
        EXPECT_EQ(tstFgNrGesetzt(), c.gesetzt_event) << c.gen_vin;
        EXPECT_EQ(cmpFgNrGemerkt(), c.gemerkt_event) << c.gen_vin << " " << c.ref;
    }
    // Right after the vehicle data were remembered the VIN is the same.
    genState().vin = "QR98765";
    saveZcs();
    EXPECT_EQ(cmpFgNrGemerkt(), 2072);
    std::string vin;
    TmpFgNr(&vin);
    EXPECT_EQ(vin, "QR98765");
    EXPECT_NE(Trace().find("FgNrStr: QR98765"), std::string::npos);
}

TEST_F(VehicleDataTest, IkeTmpFileCarriesOffsetAndServiceType) {
    convState().brCode = 200;
    convState().kmOffset = 0x3C;
    convState().siaString = "12AB";
    EXPECT_EQ(writeIkeTmpFile(), 3041);
    EXPECT_EQ(Datei("iketmp_AB12345.dat"), "AB12345 3C 12AB ");
    convState().kmOffset = 0;
    convState().siaString = "0000";
    EXPECT_EQ(AktSiaString(1), 3040);
    EXPECT_EQ(convState().kmOffset, 0x3C);
    EXPECT_EQ(convState().siaString, "12AB");
    // Another vehicle's VIN: reported, the data are taken all the same.
    Schreibe("iketmp_AB12345.dat", "CD67890 7F 0001 ");
    EXPECT_EQ(AktSiaString(1), 2068);
    EXPECT_EQ(convState().kmOffset, 0x7F);
    EXPECT_EQ(convState().siaString, "0001");
    // The light switch centre series keeps no service type.
    convState().brCode = 100;
    EXPECT_EQ(writeIkeTmpFile(), 3041);
    EXPECT_EQ(Datei("iketmp_AB12345.dat"), "AB12345 7F 0000 ");
    // Too short to hold the three fields.
    Schreibe("iketmp_AB12345.dat", "AB12345 7F");
    EXPECT_EQ(AktSiaString(1), 2055);
}

TEST_F(VehicleDataTest, FlagClearOnlyChecksTheFile) {
    // With the file there: 3041 and the file byte for byte as it was.
    Schreibe("iketmp_AB12345.dat", "AB12345 3C 12AB ");
    Schreibe("x12kmb_AB12345.tmp", "AB12345");
    EXPECT_EQ(AktSiaString(0), 3041);
    EXPECT_EQ(kmbTmpDatei(0), 3041);
    EXPECT_EQ(Datei("iketmp_AB12345.dat"), "AB12345 3C 12AB ");
    EXPECT_EQ(Datei("x12kmb_AB12345.tmp"), "AB12345");
    // Without it: 2055 and no file made.
    fs::remove_all(g_tmp_dir);
    fs::create_directories(g_tmp_dir);
    EXPECT_EQ(AktSiaString(0), 2055);
    EXPECT_EQ(kmbTmpDatei(0), 2055);
    EXPECT_EQ(Dateien(), 0u);
}

// Once the cluster's write half has finished: the on-board computer series
// removes its VIN file, the light module series "iketmp"; the light switch
// centre series keeps its "iketmp", as its km-offset write always did. Other
// vehicles' files and the other kind of file stay.
TEST_F(VehicleDataTest, SavedClusterDataRemovedBySeries) {
    struct Case {
        int32_t brCode;
        std::vector<std::string> left;
    } cases[] = {
        {200, {"CD67890", "iketmp_AB12345.dat", "x11zid_AB12345.tmp"}},
        {300, {"CD67890", "x11zid_AB12345.tmp", "x12kmb_AB12345.tmp"}},
        {100, {"CD67890", "iketmp_AB12345.dat", "x11zid_AB12345.tmp", "x12kmb_AB12345.tmp"}},
    };
    for (const Case& c : cases) {
        for (const char* name : {"iketmp_AB12345.dat", "x12kmb_AB12345.tmp", "x11zid_AB12345.tmp", "CD67890"})
            Schreibe(name, "kept");
        convState().brCode = c.brCode;
        EXPECT_EQ(removeKmbTmpFiles(nullptr), 3042) << c.brCode;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(g_tmp_dir))
            left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left) << c.brCode;
    }
}

// A saved file that is there but cannot be read (a folder in its place) is
// not taken for none: the checks give 3043, the reads fail.
TEST_F(VehicleDataTest, SavedFilesThatCannotBeReadAreNotTakenForNone) {
    convState().brCode = 100;
    for (const char* name : {"iketmp_AB12345.dat", "x12kmb_AB12345.tmp", "x11zid_AB12345.tmp"})
        fs::create_directories(g_tmp_dir + "/" + name);
    EXPECT_EQ(AktSiaString(0), 3043);
    EXPECT_EQ(AktSiaString(1), 2055);
    EXPECT_EQ(kmbTmpDatei(0), 3043);
    std::string zid = "kept";
    EXPECT_EQ(readZidTmpFile(&zid), 3043);
    EXPECT_EQ(zid, "kept");
}

// A saved file that cannot be removed (a folder in its place) stays: the
// removal says so and names it, so the write half does not report it gone.
TEST_F(VehicleDataTest, SavedClusterDataThatCannotBeRemovedIsNamed) {
    for (const auto& [brCode, name] : {std::pair<int32_t, std::string>{200, "x12kmb_AB12345.tmp"},
                                       {300, "iketmp_AB12345.dat"}}) {
        fs::create_directories(g_tmp_dir + "/" + name + "/held");
        convState().brCode = brCode;
        std::string stays;
        EXPECT_EQ(removeKmbTmpFiles(&stays), 3043) << brCode;
        EXPECT_EQ(fs::path(stays), fs::path(g_tmp_dir) / name) << brCode;
        EXPECT_TRUE(fs::is_directory(g_tmp_dir + "/" + name)) << brCode;
        fs::remove_all(g_tmp_dir + "/" + name);
    }
}

TEST_F(VehicleDataTest, KmbAndZidFiles) {
    EXPECT_EQ(writeKmbTmpFile(), 3041);
    EXPECT_EQ(Datei("x12kmb_AB12345.tmp"), "AB12345");
    EXPECT_EQ(kmbTmpDatei(1), 3040);
    convState().fgNr = "CD67890";
    EXPECT_EQ(kmbTmpDatei(1), 2068);
    Schreibe("x12kmb_AB12345.tmp", "AB12345X");
    EXPECT_EQ(kmbTmpDatei(1), 2055);

    EXPECT_EQ(writeZidTmpFile("Z1D4"), 3041);
    EXPECT_EQ(Datei("x11zid_AB12345.tmp"), "Z1D4");
    std::string zid;
    EXPECT_EQ(readZidTmpFile(&zid), 3041);
    EXPECT_EQ(zid, "Z1D4");
    for (const char* falsch : {"Z1D45", "Z1D", "    "}) {
        Schreibe("x11zid_AB12345.tmp", falsch);
        zid = "stale";
        EXPECT_EQ(readZidTmpFile(&zid), 2055) << falsch;
        EXPECT_EQ(zid, "stale");
    }
    fs::remove(g_tmp_dir + "/x11zid_AB12345.tmp");
    EXPECT_EQ(readZidTmpFile(&zid), 2055);
}

// On a full disk (files of this process may not grow at all) no writer
// leaves a part of its new file, and the file saved before stays as it was: a
// repeated read of the old unit must not lose what the first read saved (once
// the old unit is out it is the only copy); a ZID of fewer than 4 characters
// is refused before any file.
TEST_F(VehicleDataTest, AFileThatCannotBeWrittenKeepsTheEarlierOne) {
    struct Case {
        const char* name;
        RetEvent (*write)();
    } cases[] = {
        {"iketmp_AB12345.dat", [] { return writeIkeTmpFile(); }},
        {"x12kmb_AB12345.tmp", [] { return writeKmbTmpFile(); }},
        {"x11zid_AB12345.tmp", [] { return writeZidTmpFile("Z1D4"); }},
    };
    for (const Case& c : cases) {
        Schreibe(c.name, "older data");
        RetEvent event;
        {
            testutil::ScopedFileSizeLimit full(0);
            event = c.write();
        }
        EXPECT_EQ(event, 2055) << c.name;
        EXPECT_EQ(Datei(c.name), "older data") << c.name;
        EXPECT_EQ(Dateien(), 1u) << c.name;
        fs::remove(g_tmp_dir + "/" + c.name);
        // Without an earlier file none is left.
        {
            testutil::ScopedFileSizeLimit full(0);
            event = c.write();
        }
        EXPECT_EQ(event, 2055) << c.name;
        EXPECT_EQ(Dateien(), 0u) << c.name;
    }
    Schreibe("x11zid_AB12345.tmp", "Z1D4");
    EXPECT_EQ(writeZidTmpFile("Z1D"), 2055);
    EXPECT_EQ(Datei("x11zid_AB12345.tmp"), "Z1D4");
}

// A write killed before its rename (the file size limit reached in its
// temporary file, with the signal's default) leaves the file saved before and
// its temporary file; the next write of the file removes the temporary file.
TEST_F(VehicleDataTest, AWriteKilledMidwayLeavesNothingAfterTheNextOne) {
    struct Case {
        const char* name;
        RetEvent (*write)();
    } cases[] = {
        {"iketmp_AB12345.dat", [] { return writeIkeTmpFile(); }},
        {"x12kmb_AB12345.tmp", [] { return writeKmbTmpFile(); }},
        {"x11zid_AB12345.tmp", [] { return writeZidTmpFile("Z1D4"); }},
    };
    for (const Case& c : cases) {
        Schreibe(c.name, "older data");
        const pid_t pid = fork();
        if (pid == 0) {
            const struct rlimit limit = {2, 2};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_DFL);
            c.write();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << c.name << " status " << status;
        EXPECT_EQ(Datei(c.name), "older data") << c.name;
        EXPECT_EQ(Dateien(), 2u) << c.name;  // the killed write's temporary file beside it

        EXPECT_NE(c.write(), 2055) << c.name;
        EXPECT_NE(Datei(c.name), "older data") << c.name;
        EXPECT_EQ(Dateien(), 1u) << c.name;
        fs::remove(g_tmp_dir + "/" + c.name);
    }
}

TEST_F(VehicleDataTest, PlipFileRemoved) {
    Schreibe("plip_AB12345.dat", "codes");
    EXPECT_EQ(removePlipFile(), 3042);
    EXPECT_FALSE(fs::exists(g_tmp_dir + "/plip_AB12345.dat"));
    EXPECT_EQ(removePlipFile(), 3042);
    EXPECT_NE(Trace().find("removePlipFile: PLIP File geloescht:"), std::string::npos);
}

TEST_F(VehicleDataTest, ABadShortVinTouchesNoFile) {
    Schreibe("keep", "x");
    for (const char* vin : {"../x123", "ab12345", "AB1234", "AB123456", "AB 2345", ""}) {
        convtest::Call().fgNr = vin;
        convState().fgNr = "AB12345";
        std::string zid;
        EXPECT_EQ(writeIkeTmpFile(), 2055) << vin;
        EXPECT_EQ(writeKmbTmpFile(), 2055) << vin;
        EXPECT_EQ(writeZidTmpFile("Z1D4"), 2055) << vin;
        EXPECT_EQ(readZidTmpFile(&zid), 2055) << vin;
        EXPECT_EQ(AktSiaString(1), 2055) << vin;
        EXPECT_EQ(AktSiaString(0), 2055) << vin;
        EXPECT_EQ(kmbTmpDatei(1), 2055) << vin;
        EXPECT_EQ(removePlipFile(), 3043) << vin;
    }
    EXPECT_EQ(g_namen, 0) << "no name was built";
    EXPECT_EQ(Dateien(), 1u);
    EXPECT_FALSE(fs::exists(tool_.root() + "/x123"));
    // The placeholder itself is a valid short VIN.
    convtest::Call().fgNr = "ZZ00000";
    EXPECT_EQ(writeKmbTmpFile(), 3041);
}

TEST_F(VehicleDataTest, KmOffsetProgramFromTheTemplate) {
    convState().brCode = 300;
    convState().kmOffset = 0xA7;
    const std::string programm = tool_.write_dir() + "ikewroff.vm";
    struct Case {
        const char *was, *vorlage;
        RetEvent event;
        const char* erwartet;  // null: no program
    } cases[] = {
        {"offset in the third line", "S IKEWR\r\nV X 00\r\nV X 0B 06 00 FF FF 00 00 60 06\r\nV X 06\r\n",
         3042, "S IKEWR\r\nV X 00\r\nV X 0B 06 00 FF A7 00 00 60 06\r\nV X 06\r\n"},
        {"fewer than three lines", "S IKEWR\nV X 00\n", 3042, "S IKEWR\nV X 00\n"},
        {"third line too short", "S IKEWR\nV X 00\nV X 0B 06 00 FF\nV X 06\n", 3043, nullptr},
    };
    for (const Case& c : cases) {
        testutil::WriteFile(tool_.read_dir() + "kmtest.vm", c.vorlage);
        testutil::WriteFile(programm, "old program");
        EXPECT_EQ(prepKmOffsetVm(), c.event) << c.was;
        if (c.erwartet)
            EXPECT_EQ(testutil::ReadFile(programm), c.erwartet) << c.was;
        else
            EXPECT_FALSE(fs::exists(programm)) << c.was;
    }
    // A run killed while writing the program left its save file: the next
    // run removes it and puts the program in place whole.
    const std::string leftover = tool_.write_dir() + ".ikewroff.vm.~atomic~K1LL3D";
    testutil::WriteFile(tool_.read_dir() + "kmtest.vm", cases[0].vorlage);
    testutil::WriteFile(leftover, "S IKE");
    EXPECT_EQ(prepKmOffsetVm(), 3042);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(testutil::ReadFile(programm), cases[0].erwartet);
    // A template whose read fails (a folder in its place) is no template
    // that ends there: no program.
    fs::remove(tool_.read_dir() + "kmtest.vm");
    fs::create_directory(tool_.read_dir() + "kmtest.vm");
    EXPECT_EQ(prepKmOffsetVm(), 3043);
    EXPECT_FALSE(fs::exists(programm));
    fs::remove(tool_.read_dir() + "kmtest.vm");
    EXPECT_EQ(prepKmOffsetVm(), 3043);
    // The light switch centre series writes the offset by a job.
    convState().brCode = 100;
    EXPECT_EQ(prepKmOffsetVm(), 3042);
}

}  // namespace

namespace {

// The cluster, its order-holding variant and the light switch centre of a
// light-switch-centre vehicle, as families of X10 (the fixture's family file
// gains them in this test's tree only).
const char kFamilien[] =
    "S KMB       X10CABD  KMBLSZ   1  0\n"
    "S AKMB      X10CABD  AKMBLSZ  0  1\n"
    "S LSZ       X10CABD  LSZSGBD  0  0\n"
    "S ALSZ      X10CABD  ALSZSGBD 0  1\n"
    "S CKMB      X10CABD  CKMBSGBD 1  0\n";

// A cluster holding the all-F placeholders and the VIN.
const char kKmbLsz[] =
    "variant KMBLSZ\n"
    "job ZCS_LESEN\n  text GM = FFFFFFFFP\n  text SA = FFFFFFFFFFFFFFFFE\n  text VN = FFFFFFFFFFF\n"
    "job FGNR_LESEN\n  text FGNR = WVLD000000KB12345\n";
// The light switch centre holding the order, its VIN and its distance.
const char kAlsz[] =
    "variant ALSZSGBD\n"
    "job FGNR_LESEN\n  text FGNR = WVLD000000LS12345\n"
    "job FA_READ\n  text FA = X10_#0399$$205\n";
const char kLsz[] =
    "variant LSZSGBD\n"
    "job FGNR_LESEN\n  text FGNR = WVLD000000LS12345\n"
    "job sia_lesen\n  text JOB_STATUS = OKAY\n  long GESAMTWEGSTRECKE_WERT = 1234\n";

class ClusterReadTest : public convtest::CodingConvTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cdhtest::InstallSeries(env_, tool_.car()));
        std::string fam = testutil::ReadFile(env_ / "data/x10sgfam.dat");
        fam.insert(fam.find("A C"), kFamilien);
        testutil::WriteFile(env_ / "data/x10sgfam.dat", fam);
        // The series' ECU lines gain the light switch centre.
        std::string conf = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/data/x10_conf.bap.rec");
        conf.replace(conf.find("record NUMSG 5"), 14, "record NUMSG 6");
        ASSERT_TRUE(
            cdhtest::CompileInto(env_, "data/x10_conf.bap",
                                 conf + "record SGZEILE 6 \"LSZ\" \"LSZVM\" 16 \"Lichtschaltzentrum\"\n"));
        testutil::WriteFile(env_ / "cfgdat/edierror.ger", "[MORVANEFEHLER]\n");
        car().Describe("kmblsz.prg", kKmbLsz);
        car().Describe("alszsgbd.prg", kAlsz);
        car().Describe("lszsgbd.prg", kLsz);
        car().Describe("akmblsz.prg", "variant AKMBLSZ\n");
        car().Describe("ckmbsgbd.prg",
                       "variant CKMBSGBD\njob CODIERINDEX_LESEN\n  noanswer\n"
                       "job FGNR_LESEN\n  noanswer\njob ZCS_LESEN\n  noanswer\n");
        CEMSetLogging(0);
        ASSERT_EQ(coapiInit(2, nullptr), 0);
        seriesSetTable({{convtest::kX10, "X10", 36, BrRolle::kLsz, true, 0, KmbVinLayout::kSechsBit, true}});
        convState() = ConvState{};
        convState().brCode = convtest::kX10;
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        genState().gm = key.gm;
        genState().sa = key.sa;
        genState().vn = key.vn;
    }
    void TearDown() override { CDHapiSetExternalInit(0); }
    testutil::SimVehicle& car() { return tool_.car(); }
};

TEST_F(ClusterReadTest, PlaceholdersInTheClusterMakeTheVehicleOrderBased) {
    EXPECT_EQ(readZcsFgNr(11), 3407) << Trace();
    EXPECT_EQ(convState().isFa, 1);
    EXPECT_EQ(convState().savFaStream, "X10_#0399$205");
    EXPECT_EQ(convState().fgNr, "LS12345") << "the VIN of the light switch centre";
    EXPECT_NE(Trace().find("KMB: Error: coapiReadAuftrag: "), std::string::npos);
    EXPECT_NE(Trace().find("LSZ: coapiReadAuftrag: X10_#0399$205"), std::string::npos);
    // In the preparation menu (a new call) the order's source is told apart.
    convState().isFa = 0;
    convState().menu = 5;
    EXPECT_EQ(readZcsFgNr(11), 3408) << Trace();
    // The order unreadable: order-based all the same.
    car().Describe("alszsgbd.prg", "variant ALSZSGBD\njob FGNR_LESEN\n  text FGNR = WVLD000000LS12345\n");
    convState().isFa = 0;
    EXPECT_EQ(readZcsFgNr(11), 3406);
    EXPECT_EQ(convState().isFa, 1);
}

TEST_F(ClusterReadTest, MissingVinKeyAndSilentCluster) {
    // A VIN of another length: no VIN key, the placeholder VIN, a rejected read.
    car().Describe("alszsgbd.prg", "variant ALSZSGBD\n");
    car().Describe("kmblsz.prg",
                   "variant KMBLSZ\njob FGNR_LESEN\n  text FGNR = WVLD00\n"
                   "job ZCS_LESEN\n  text GM = 5A3000010\n  text SA = 3500000000000000G\n"
                   "  text VN = 00000000003\n");
    EXPECT_EQ(readZcsFgNr(11), 2007);
    EXPECT_EQ(convState().fgNr, "ZZ00000");
    EXPECT_EQ(genState().vin, "ZZ00000");
    EXPECT_NE(Trace().find("Set FgNr: ZZ00000"), std::string::npos);
    // The cluster-ZCS series' cluster does not answer.
    seriesSetTable({{convtest::kX10, "X10", 36, BrRolle::kKmbZcs, true}});
    EXPECT_EQ(readZcsFgNr(52), 2022);
    EXPECT_EQ(convState().kmbOhneAntwort, 1);
    EXPECT_EQ(tstZcsImKmb(), 2061);
    // A cluster that answers but refuses its ZCS read is no silent cluster:
    // the read's failure comes back (which fails the action's preparation),
    // and the cluster is not taken for one that holds no ZCS.
    car().Describe("ckmbsgbd.prg", "variant CKMBSGBD\njob CODIERINDEX_LESEN\n  noanswer\n"
                                   "job FGNR_LESEN\n  text FGNR = WBADN11070GC12345\n"
                                   "job ZCS_LESEN\n  error 25 \"refused\"\n");
    convState().kmbOhneAntwort = 0;
    EXPECT_EQ(readZcsFgNr(52), 2057);
    EXPECT_EQ(convState().kmbOhneAntwort, 0);
    EXPECT_EQ(tstZcsImKmb(), 2060);
}

TEST_F(ClusterReadTest, OilChangeIntervalWrittenByTheClusterScript) {
    ASSERT_NE(coapiMorvaneApiInit(), 0);
    CDHapiSetExternalInit(1);
    ASSERT_EQ(convSetzeBaureihe(), 0);
    // Only the on-board computer series has it.
    EXPECT_EQ(OilChngIntrvl(), 2055);
    seriesSetTable({{convtest::kX10, "X10", 36, BrRolle::kBc1, true}});
    // Without an SGET entry of the cluster.
    EXPECT_EQ(OilChngIntrvl(), 2055);
    // The cluster's SGET entry with the coding script KMBCABD.
    testutil::WriteFile(env_ / "sgdat/kmbcabd.ips", "#include \"x10cabd.inc\"\n");
    ASSERT_EQ(coapiSetSgetData("KMB", "KMB", "C05", "KMBCABD", "KMBLSZ", "KMB", "000"), 0);
    car().Describe("kmblsz.prg",
                   std::string(kKmbLsz) + "job SIA_DATEN_SCHREIBEN\n  text JOB_STATUS = OKAY\n");
    // The earlier steps of the action have made the cluster's description current.
    ASSERT_EQ(coapiSetSgbdName("KMBLSZ"), 0);
    car().ClearCallLog();
    EXPECT_EQ(OilChngIntrvl(), 2000) << Trace();
    EXPECT_NE(car().CallLog().find("\"KMBLSZ\", \"SIA_DATEN_SCHREIBEN\""), std::string::npos);
    EXPECT_NE(Trace().find("Write Oil Change Interval: "), std::string::npos);
}

TEST_F(ClusterReadTest, VinAndDistanceFromTheLightSwitchCentre) {
    // The action has started the runtime and made the series current before.
    // The runtime is the action library's: the scripts leave it running.
    ASSERT_NE(coapiMorvaneApiInit(), 0);
    CDHapiSetExternalInit(1);
    ASSERT_EQ(convSetzeBaureihe(), 0);
    std::string km, mi;
    EXPECT_EQ(readFgNrGwsz(&km, &mi), 2067) << Trace();
    EXPECT_EQ(convState().modulFgNr, "LS12345");
    EXPECT_EQ(km, "KMW123400");
    EXPECT_EQ(mi, "MIW076508");
    EXPECT_NE(Trace().find("LSZ-GWSZ: KMW123400"), std::string::npos);
    // No distance: 2068.
    car().Describe("lszsgbd.prg", "variant LSZSGBD\njob FGNR_LESEN\n  text FGNR = WVLD000000LS12345\n");
    EXPECT_EQ(readFgNrGwsz(&km, &mi), 2068);
}

}  // namespace

namespace {

// The light module series' vehicle (the coding library started on X10, which
// progbld checks as vehicle type 36): the cluster (ECU number 10, types 11 and
// 21), the light module (number 14, type 24) and the DUMMY row, all read by
// programs that progrun runs against the ECU at 0x60.
const SgTabelle kLmTabelle = {36, {{10, "KMB", "KOMBI"}, {14, "LM", "LMOD."}, {99, "DUMMY", "DUMMY"}}};
constexpr int32_t kLmSerie = 3610;

class VmVehicleDataTest : public convtest::CodingConvTest {
  protected:
    void SetUp() override {
        // The coding library runs on X10, which progbld checks as vehicle type 36.
        CodingConvTest::SetUp();
        seriesSetTable(
            {{kLmSerie, "X10", 36, BrRolle::kLm, true, '6', KmbVinLayout::kSechsBit, false, "kmtest.vm"}});
        ecuTabSetTables({kLmTabelle});
        convState() = ConvState();
        convState().brCode = kLmSerie;
        ASSERT_EQ(waehleSgTabelle(36), 0);
        ASSERT_TRUE(InstallProgbldSeries());
        UseRealTools();
    }
    void TearDown() override {
        ecuTabSetTables({});
        seriesSetTable({});
    }
    void Sg(const std::string& bytes) { tool_.car().ReplaceEcu("lesesg.prg", convtest::LeseSg(bytes)); }
};

TEST_F(VmVehicleDataTest, VinAndDistanceAtOffset26) {
    // The light module's job FGNRLS: the memory lands in data bytes 26 on.
    std::string programm = convtest::LeseProgramm("LMOD.");
    programm.replace(programm.find("1A 08 02 01 00 04"), 17, "1A 08 02 1B 00 04");
    vmprgtest::Pack(tool_.read_dir(), {{"LM6FGRD.VM", programm}});
    // Letters P K, digits 12345, then 123 hundred km.
    Sg("50 4B 12 34 50 00 7B 00");
    std::string km, mi;
    EXPECT_EQ(readFgNrGwsz(&km, &mi), 2067) << Trace();
    EXPECT_EQ(convState().modulFgNr, "PK12345");
    EXPECT_EQ(km, "KMW012300");
    EXPECT_EQ(mi.substr(0, 3), "MIW");
    EXPECT_EQ(mi.size(), 9u);
    EXPECT_NE(Trace().find("LM/LCM-FgNr: PK12345"), std::string::npos);
    // A module that does not answer.
    tool_.car().ReplaceEcu("lesesg.prg", "variant LESESG\naddress 0x61\n");
    EXPECT_EQ(readFgNrGwsz(&km, &mi), 2068);
}

// Hex pairs of bytes.
std::string HexBytes(const std::string& bytes) {
    std::string text;
    char hex[4];
    for (const char c : bytes) {
        std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(c));
        text += hex;
    }
    return text;
}

TEST_F(VmVehicleDataTest, ZcsAndVinDecodedFromTheClustersCodingRead) {
    // The cluster keeps its VIN as plain characters.
    seriesSetTable({{kLmSerie, "X10", 36, BrRolle::kLm, true, '6', KmbVinLayout::kRoh}});
    // Job CSREAD reads 40 bytes of the cluster's memory into the data bytes.
    std::string programm = convtest::LeseProgramm("KOMBI");
    programm.replace(programm.find("60 06 08 00 00 08"), 17, "60 06 08 00 00 28");
    programm.replace(programm.find("1A 08 02 01 00 04"), 17, "1A 28 02 01 00 04");
    vmprgtest::Pack(tool_.read_dir(), {{"KMB6CSRD.VM", programm}});
    // GM, SA and VN of progbld's fixture key with their check characters, the VIN at 26.
    const std::string gm = std::string("\x5A\x30\x00\x01", 4) + nolttest::kGm.back();
    const std::string sa = std::string("\x35\0\0\0\0\0\0\0", 8) + nolttest::kSa.back();
    const std::string vn = std::string(5, '\0') + nolttest::kVn.back();
    Sg(HexBytes(gm + sa + vn + std::string(6, '\0') + "PK12345" + std::string(7, '\0')));
    EXPECT_EQ(readZcsFgNr(11), 2018) << Trace();
    EXPECT_EQ(genState().gm, nolttest::kGm);
    EXPECT_EQ(convState().gm, nolttest::kGm);
    EXPECT_EQ(convState().vn, nolttest::kVn);
    EXPECT_EQ(convState().fgNr, "PK12345");
    // A cluster that does not answer.
    tool_.car().ReplaceEcu("lesesg.prg", "variant LESESG\naddress 0x61\n");
    EXPECT_EQ(readZcsFgNr(11), 2022);
}

TEST_F(VmVehicleDataTest, KmOffsetReadByTheFixedProgram) {
    vmprgtest::Pack(tool_.read_dir(), {{"IKE8KMRD.VM", convtest::LeseProgramm("KOMBI")}});
    Sg("2C 00 00 00 00 00 00 00");
    EXPECT_EQ(AktKmOffset(), 2000);
    EXPECT_EQ(convState().kmOffset, 0x2C);
    EXPECT_NE(Trace().find("AktKmOffset: 2C"), std::string::npos);
    // Not answered: the offset stays.
    tool_.car().ReplaceEcu("lesesg.prg", "variant LESESG\naddress 0x61\n");
    EXPECT_EQ(AktKmOffset(), 2001);
    EXPECT_EQ(convState().kmOffset, 0x2C);
    // The program missing: the run fails.
    std::filesystem::remove(tool_.read_dir() + "vmprg.dir");
    std::filesystem::remove(tool_.read_dir() + "VMPRG.DIR");
    EXPECT_EQ(AktKmOffset(), 2055);
}

TEST_F(VmVehicleDataTest, KmOffsetWrittenByTheProgramMadeFromTheTemplate) {
    // The template puts the offset into data byte 0 by its third line.
    testutil::WriteFile(
        tool_.read_dir() + "kmtest.vm",
        "S KOMBI 1 96 0 0 0 00 00 00 00\r\nV X 00 \r\nV X 20 01 02 01 00 \r\n"
        "V X 0E 4B 4F 4D 42 49 00 \r\n"
        "V X 0B 06 00 FF FF 00 00 60 06 08 00 00 08 \r\nV 1 0D 00 01 \r\nV X 07 \r\nV X 06 \r\n");
    Sg("11 22 33 44 55 66 77 88");
    std::string iketmp = tool_.root() + "/iketmp_AB12345.dat";
    ConvHost host = convtest::TestHost();
    host.trelTmpFileName = [](const char*, std::string* pfad) {
        *pfad = std::string(getenv("COD_WRITE_PATH")) + "../iketmp_AB12345.dat";
        return 0;
    };
    convSetHost(host);
    convtest::Call().fgNr = "AB12345";
    testutil::WriteFile(iketmp, "AB12345 5A 0000 ");
    convState().kmOffset = 0x5A;
    ASSERT_EQ(prepKmOffsetVm(), 3042);
    EXPECT_EQ(writeKmOffset(), 2000) << Trace();
    EXPECT_EQ(vmergCmd(4, 0), 0x5A) << "the program ran with the offset";
    // The saved offset stays until the whole write half has finished: a later
    // step that fails leaves it for the write half's repeat.
    EXPECT_EQ(testutil::ReadFile(iketmp), "AB12345 5A 0000 ");
    EXPECT_EQ(removeKmbTmpFiles(nullptr), 3042);
    EXPECT_FALSE(std::filesystem::exists(iketmp));
    // Not answered: 2001, and the saved offset stays for the write's repeat.
    testutil::WriteFile(iketmp, "AB12345 5A 0000 ");
    tool_.car().ReplaceEcu("lesesg.prg", "variant LESESG\naddress 0x61\n");
    EXPECT_EQ(writeKmOffset(), 2001);
    EXPECT_EQ(testutil::ReadFile(iketmp), "AB12345 5A 0000 ");
}

}  // namespace
