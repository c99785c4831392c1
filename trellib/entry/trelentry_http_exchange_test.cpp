// The ECU exchanges of the demo vehicle: demo/exchange puts a replacement unit
// in place of the fitted one and discards its state, "reset" brings the
// vehicle back; with the client's packets to codesrv's dispatcher (in the test
// process, DemoLibrary) on the demo installation the read half keeps the
// old unit's data in the ECU-replacement directory, the unit is exchanged and
// the write half puts the data into the new unit.
#include <gtest/gtest.h>

#include <filesystem>

#include "api/zanberror.h"
#include "trellib/entry/trelentry_http_test_util.h"

namespace {

using namespace demotest;

const std::string kExchange = TREL_SOURCE_DIR "/demo/exchange";

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Sends one replacement action's commands for the demo vehicle: the command
// with the action and, given a value, the run lists of keyword with it.
auto Caller(DemoLibrary& demo, int action, const char* keyword) {
    return [&demo, action, keyword](const char* command, const char* value) {
        const std::string lists = value ? RunLists({keyword}, {value}) : "";
        return demo.Call(Command(command, Num("ulActionID", action) + lists + DemoCar()));
    };
}

// The airbag's read half, which saves its block (the text into *saved), then
// the unit exchanged for a blank one: where each write-half test starts.
void ReadHalfThenExchange(DemoLibrary& demo, std::string* saved) {
    const auto call = Caller(demo, 200, "ATA");
    ASSERT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    ASSERT_EQ("{Return:0}", call("trelReadEcuData", "ATAr"));
    *saved = testutil::ReadFile(demo.root() + "/work/abgblock_GC12345.dat");
    ASSERT_FALSE(saved->empty());
    ASSERT_EQ(testutil::RunProgram({kExchange, "--root", demo.root(), "airbag"}), 0);
}

// The demo tree laid out without a server, with the state of two variants as
// jobs would have left it.
class DemoExchangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = dir_ / "demo";
        ASSERT_TRUE(LayOutDemo(root_));
        ecu_ = root_ + "/" + kSysConfActionSeries[1].name + "/ecu/";
        state_ = root_ + "/work/vehicle/";
        // Whatever the demo fits, the test's own fitted airbag unit, and of
        // the cluster's two descriptions only the demo's ike.prg.
        testutil::WriteFile(ecu_ + "abgsgbd.prg", kFitted);
        std::filesystem::remove(ecu_ + "kmb_cs.prg");
        fittedIke_ = testutil::ReadFile(ecu_ + "ike.prg");
        ASSERT_FALSE(fittedIke_.empty());
        for (const char* file : {"abgsgbd.state", "abgsgbd.mem", "abgsgbd.flash", "d_0044.state"})
            testutil::WriteFile(state_ + file, "kept by earlier jobs\n");
    }
    int Exchange(const std::string& what) { return testutil::RunProgram({kExchange, "--root", root_, what}); }
    std::string Replacement(const std::string& file) const {
        return testutil::ReadFile(root_ + "/" + kSysConfActionSeries[1].name + "/ecu-new/" + file);
    }

    static constexpr const char* kFitted = "# the fitted unit\nvariant ABGSGBD\njob IDENT\n  text ID_COD_INDEX = 31\n";
    testutil::TempDir dir_;
    std::string root_, ecu_, state_, fittedIke_;
};

TEST_F(DemoExchangeTest, ExchangeDiscardsTheUnitsStateAndResetBringsTheVehicleBack) {
    ASSERT_EQ(Exchange("airbag"), 0);
    EXPECT_EQ(testutil::ReadFile(ecu_ + "abgsgbd.prg"), Replacement("abgsgbd.prg"));
    EXPECT_NE(Replacement("abgsgbd.prg").find("variant ABGSGBD"), std::string::npos);
    for (const char* file : {"abgsgbd.state", "abgsgbd.mem", "abgsgbd.flash"})
        EXPECT_FALSE(Exists(state_ + file)) << file;
    EXPECT_TRUE(Exists(state_ + "d_0044.state")) << "another unit keeps its state";

    // A second exchange keeps the first fitted unit, not the replacement.
    testutil::WriteFile(state_ + "abgsgbd.mem", "written by the new unit's coding\n");
    ASSERT_EQ(Exchange("airbag"), 0);
    EXPECT_FALSE(Exists(state_ + "abgsgbd.mem"));
    // A unit of two descriptions, one of them not fitted before.
    ASSERT_EQ(Exchange("cluster"), 0);
    EXPECT_EQ(testutil::ReadFile(ecu_ + "ike.prg"), Replacement("ike.prg"));
    EXPECT_EQ(testutil::ReadFile(ecu_ + "kmb_cs.prg"), Replacement("kmb_cs.prg"));

    ASSERT_EQ(Exchange("reset"), 0);
    EXPECT_EQ(testutil::ReadFile(ecu_ + "abgsgbd.prg"), kFitted);
    EXPECT_EQ(testutil::ReadFile(ecu_ + "ike.prg"), fittedIke_);
    EXPECT_FALSE(Exists(ecu_ + "kmb_cs.prg"));
    for (const auto& entry : std::filesystem::directory_iterator(state_))
        EXPECT_EQ(entry.path().extension(), ".lock") << entry.path();
    // Reset twice is harmless, and the next exchange starts from the fitted unit again.
    ASSERT_EQ(Exchange("reset"), 0);
    ASSERT_EQ(Exchange("airbag"), 0);
    ASSERT_EQ(Exchange("reset"), 0);
    EXPECT_EQ(testutil::ReadFile(ecu_ + "abgsgbd.prg"), kFitted);
}

TEST_F(DemoExchangeTest, WrongCallsChangeNothing) {
    const std::string missing = root_ + "/" + kSysConfActionSeries[1].name + "/ecu-new/kmb_cs.prg";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"no unit", {kExchange, "--root", root_}, 2},
        {"unknown unit", {kExchange, "--root", root_, "radio"}, 2},
        {"two units", {kExchange, "--root", root_, "airbag", "cluster"}, 2},
        {"no demo installation", {kExchange, "--root", dir_ / "nothing", "airbag"}, 1},
        {"replacement missing", {kExchange, "--root", root_, "cluster"}, 1},
        {"replacement naming a path as its variant", {kExchange, "--root", root_, "airbag"}, 1},
    };
    std::filesystem::remove(missing);
    testutil::WriteFile(root_ + "/" + kSysConfActionSeries[1].name + "/ecu-new/abgsgbd.prg",
                        "variant ../../bin/x\n");
    for (const Case& c : cases) {
        EXPECT_EQ(testutil::RunProgram(c.args), c.status) << c.name;
        EXPECT_EQ(testutil::ReadFile(ecu_ + "abgsgbd.prg"), kFitted) << c.name;
        EXPECT_EQ(testutil::ReadFile(ecu_ + "ike.prg"), fittedIke_) << c.name;
        EXPECT_FALSE(Exists(ecu_ + "kmb_cs.prg")) << c.name;
        EXPECT_TRUE(Exists(state_ + "abgsgbd.mem")) << c.name;
    }
}

// The airbag unit exchange: the read half saves the fitted unit's
// equipment block in the ECU-replacement directory; after demo/exchange the
// new unit is blank; the write half writes the block into it, codes it from
// the vehicle's ZCS and writes the block into the immobiliser, and the file
// is gone. A second write finds nothing saved and writes no ECU.
TEST(TrelEntryDemoExchange, AirbagUnitExchangeKeepsTheEquipmentBlock) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string root = demo.root();
    const std::string file = root + "/work/abgblock_GC12345.dat";
    const auto call = Caller(demo, 200, "ATA");
    const std::string offered = "{Return:0,ppszCKWList:['ATA'],ppszCVList:['']}";
    const std::string written = "{Return:0,plZCSFAChanged:0,CarData:{Br:'E39',FgNr:'WBADN11070GC12345',Zcs:{Gm:'5A3000010',"
                                "Sa:'3500000000000002I',Vn:'00000000003'}}}";
    ASSERT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));

    EXPECT_EQ(offered, call("trelGetContext", nullptr));
    ASSERT_EQ("{Return:0}", call("trelReadEcuData", "ATAr"));
    EXPECT_EQ(testutil::ReadFile(file), "GC12345 1A2B3C4D5E");

    ASSERT_EQ(testutil::RunProgram({kExchange, "--root", root, "airbag"}), 0);
    EXPECT_EQ(Memory(root, "abgsgbd", 0x100, 10, ""), std::string(20, '-')) << "the new unit comes blank";
    testutil::WriteFile(root + "/work/api-calls.log", "");
    EXPECT_EQ(offered, call("trelGetContext", nullptr));
    ASSERT_EQ(written, call("trelRunAction", "ATAw"));

    EXPECT_EQ(Memory(root, "abgsgbd", 0x100, 10, ""), "1A2B3C4D5E1A2B3C4D5E");
    // Coded from the ZCS, one flag a word: belt tensioners fitted, head
    // airbags not.
    EXPECT_EQ(Memory(root, "abgsgbd", 0x200, 1, ""), "01");
    EXPECT_EQ(Memory(root, "abgsgbd", 0x220, 1, ""), "00");
    const std::string calls = testutil::ReadFile(root + "/work/api-calls.log");
    EXPECT_NE(calls.find("__apiJob(\"D_0044\", \"KD_DATEN_SCHREIBEN\", \"8;1A2B3C4D5E1A2B3C4D5EFFFFFFFFFFFF\", \"\") "
                         "-> state=1 error=0"),
              std::string::npos)
        << calls;
    EXPECT_NE(testutil::ReadFile(root + "/work/vehicle/d_0044.state").find("1A2B3C4D5E1A2B3C4D5EFFFFFFFFFFFF"),
              std::string::npos);
    EXPECT_FALSE(Exists(file));

    // Nothing saved any more: the write half stops before any ECU is written.
    testutil::WriteFile(root + "/work/api-calls.log", "");
    EXPECT_EQ("{Return:8135}", call("trelRunAction", "ATAw"));
    const std::string again = testutil::ReadFile(root + "/work/api-calls.log");
    for (const char* write : {"C_C_AUFTRAG", "CODIERDATEN_SCHREIBEN", "KD_DATEN_SCHREIBEN"})
        EXPECT_EQ(again.find(write), std::string::npos) << write;
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
}

// The immobiliser refuses the block the write half writes into it: the run
// fails with 8119 after the new unit took the block, and the saved block stays
// for the write half to be repeated, which, once the immobiliser takes it,
// puts the block there and then removes the saved file.
TEST(TrelEntryDemoExchange, AirbagImmobiliserRefusingTheBlockKeepsTheSavedBlock) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string root = demo.root();
    const std::string file = root + "/work/abgblock_GC12345.dat";
    const auto call = Caller(demo, 200, "ATA");
    std::string saved;
    ASSERT_NO_FATAL_FAILURE(ReadHalfThenExchange(demo, &saved));
    const std::string ews = root + "/" + kSysConfActionSeries[1].name + "/ecu/d_0044.prg";
    const std::string fitted = testutil::ReadFile(ews);
    const std::string job = "job KD_DATEN_SCHREIBEN\n";
    ASSERT_NE(fitted.find(job), std::string::npos);
    testutil::WriteFile(ews, std::string(fitted).insert(fitted.find(job) + job.size(), "  error 25 \"refused\"\n"));

    EXPECT_EQ("{Return:0,ppszCKWList:['ATA'],ppszCVList:['']}", call("trelGetContext", nullptr));
    EXPECT_EQ("{Return:8119}", call("trelRunAction", "ATAw"));
    EXPECT_EQ(Memory(root, "abgsgbd", 0x100, 10, ""), "1A2B3C4D5E1A2B3C4D5E");
    EXPECT_EQ(testutil::ReadFile(file), saved) << "the saved block stays";

    testutil::WriteFile(ews, fitted);
    EXPECT_EQ(0u, call("trelRunAction", "ATAw").find("{Return:0,"));
    EXPECT_NE(testutil::ReadFile(root + "/work/vehicle/d_0044.state").find("1A2B3C4D5E1A2B3C4D5EFFFFFFFFFFFF"),
              std::string::npos);
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
}

// The coding library writes its system-data trace each time it reads a
// series' keyword files; a trace that cannot be created fails the context of
// the write half (8102) before any unit is touched: nothing is offered, the
// saved block stays. The keyword files are read again at the next call, so
// once the trace can be written the context offers the write half and the run
// finishes, removing the saved block only then.
TEST(TrelEntryDemoExchange, AirbagContextFailingOnTheCodingTraceKeepsTheSavedBlock) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string root = demo.root();
    const std::string file = root + "/work/abgblock_GC12345.dat";
    const std::string trace = root + "/" + kSysConfActionSeries[1].name + "/work/SYSDATEN.TRC";
    const auto call = Caller(demo, 200, "ATA");
    std::string saved;
    ASSERT_NO_FATAL_FAILURE(ReadHalfThenExchange(demo, &saved));

    // A new session reads the keyword files afresh; a folder in the trace's
    // place cannot be opened as a file.
    ASSERT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
    ASSERT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    std::filesystem::remove(trace);
    std::filesystem::create_directories(trace);
    testutil::WriteFile(root + "/work/api-calls.log", "");
    EXPECT_EQ("{Return:8102}", call("trelGetContext", nullptr));
    EXPECT_EQ(testutil::ReadFile(file), saved);
    const std::string calls = testutil::ReadFile(root + "/work/api-calls.log");
    for (const char* write : {"C_C_AUFTRAG", "CODIERDATEN_SCHREIBEN", "KD_DATEN_SCHREIBEN"})
        EXPECT_EQ(calls.find(write), std::string::npos) << write;
    EXPECT_EQ(Memory(root, "abgsgbd", 0x100, 10, ""), std::string(20, '-'));

    std::filesystem::remove(trace);
    EXPECT_EQ("{Return:0,ppszCKWList:['ATA'],ppszCVList:['']}", call("trelGetContext", nullptr));
    EXPECT_EQ(0u, call("trelRunAction", "ATAw").find("{Return:0,"));
    EXPECT_EQ(Memory(root, "abgsgbd", 0x100, 10, ""), "1A2B3C4D5E1A2B3C4D5E");
    EXPECT_TRUE(Exists(trace));
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
}

// The immobiliser refuses the read of its VIN block, which immotool's read of
// the key the write half makes (the ZCS unchanged) starts with: that read
// fails, and a key that cannot be read is not a missing key. The run ends
// with the read's code (8112) and enters nothing into the immobiliser; the
// saved block stays. Once the immobiliser answers again, the repeat reads the
// key it holds, enters nothing, as a clean run does, and answers 0.
TEST(TrelEntryDemoExchange, AirbagWriteHalfWhoseImmobiliserKeyReadFailsEntersNothing) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string root = demo.root();
    const std::string file = root + "/work/abgblock_GC12345.dat";
    const auto call = Caller(demo, 200, "ATA");
    std::string saved;
    ASSERT_NO_FATAL_FAILURE(ReadHalfThenExchange(demo, &saved));
    const std::string ews = root + "/" + kSysConfActionSeries[1].name + "/ecu/c_ews.prg";
    const std::string original = testutil::ReadFile(ews);
    std::string text = original;
    const std::string address = "address 0x44\n";
    ASSERT_NE(text.find(address), std::string::npos);
    testutil::WriteFile(ews, text.insert(text.find(address) + address.size(), "telegram 44 05 69 01 = 44 len A2 xor\n"));
    ASSERT_EQ(Memory(root, "c_ews", 0x40, 20, ""), std::string(40, '-')) << "the key never written";

    EXPECT_EQ("{Return:0,ppszCKWList:['ATA'],ppszCVList:['']}", call("trelGetContext", nullptr));
    EXPECT_EQ("{Return:8112}", call("trelRunAction", "ATAw"));
    EXPECT_EQ(Memory(root, "c_ews", 0x40, 20, ""), std::string(40, '-')) << "nothing entered";
    EXPECT_EQ(testutil::ReadFile(file), saved) << "the saved block stays";

    testutil::WriteFile(ews, original);
    EXPECT_EQ("{Return:0,ppszCKWList:['ATA'],ppszCVList:['']}", call("trelGetContext", nullptr));
    EXPECT_EQ(0u, call("trelRunAction", "ATAw").find("{Return:0,"));
    EXPECT_EQ(Memory(root, "c_ews", 0x40, 20, ""), std::string(40, '-')) << "it holds the key: nothing entered";
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
}

// The immutable flag on a file (chattr, as root): nothing can remove or
// replace it until the flag is taken off again, which the guard does at the
// end of its scope.
class Immutable {
  public:
    explicit Immutable(std::string path) : path_(std::move(path)) {
        set_ = testutil::RunProgram({"/usr/bin/chattr", "+i", path_}) == 0;
    }
    ~Immutable() { Release(); }
    void Release() {
        if (set_) set_ = testutil::RunProgram({"/usr/bin/chattr", "-i", path_}) != 0;
    }
    bool set() const { return set_; }

  private:
    std::string path_;
    bool set_ = false;
};

// The context texts of the last-error record's chain.
std::string ErrorContexts() {
    std::string texts;
    for (const ErrorInfo* e = zanbLastErrorRecord(); e != nullptr; e = e->next)
        if (e->ContextText != nullptr) texts += std::string(e->ContextText) + "\n";
    return texts;
}

// A write half whose last step, the removal of its saved file, fails: the
// new unit holds the data, so nothing is undone, but the run fails (8100)
// and names the file in the last-error record; the file stays, and once it
// can be removed the repeat finishes and removes it.
TEST(TrelEntryDemoExchange, WriteHalfWhoseSavedFileCannotBeRemovedFailsNamingIt) {
    struct Case {
        int action;
        const char* keyword;
        const char* read;
        const char* write;
        const char* unit;
        const char* file;
        const char* variant;
        uint32_t address;
        size_t count;
        const char* held;  // what the new unit holds at address after the write
    } cases[] = {
        {200, "ATA", "ATAr", "ATAw", "airbag", "abgblock_GC12345.dat", "abgsgbd", 0x100, 10,
         "1A2B3C4D5E1A2B3C4D5E"},
        {201, "KTA", "KTAr", "KTAw", "cluster", "iketmp_GC12345.dat", "ike", 0x300, 1, "04"},
    };
    for (const Case& c : cases) {
        DemoLibrary demo;
        ASSERT_TRUE(demo.Start()) << demo.Error();
        const std::string root = demo.root(), file = root + "/work/" + c.file;
        const auto call = Caller(demo, c.action, c.keyword);
        ASSERT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
        ASSERT_EQ("{Return:0}", call("trelReadEcuData", c.read)) << c.unit;
        const std::string saved = testutil::ReadFile(file);
        ASSERT_EQ(testutil::RunProgram({kExchange, "--root", root, c.unit}), 0);
        ASSERT_EQ(0u, call("trelGetContext", nullptr).find("{Return:0,")) << c.unit;

        Immutable held(file);
        if (!held.set()) GTEST_SKIP() << "chattr +i needs root and a file system that has the flag";
        EXPECT_EQ("{Return:8100}", call("trelRunAction", c.write)) << c.unit;
        EXPECT_NE(ErrorContexts().find(c.file), std::string::npos) << c.unit << ": " << ErrorContexts();
        EXPECT_EQ(Memory(root, c.variant, c.address, c.count, ""), c.held) << c.unit << ": the new unit keeps it";
        EXPECT_EQ(testutil::ReadFile(file), saved) << c.unit;

        held.Release();
        EXPECT_EQ(0u, call("trelRunAction", c.write).find("{Return:0,")) << c.unit;
        EXPECT_EQ(Memory(root, c.variant, c.address, c.count, ""), c.held) << c.unit;
        EXPECT_FALSE(Exists(file)) << c.unit;
        EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
    }
}

// The cluster exchange: the read half saves the fitted cluster's km
// offset and service-interval type in the ECU-replacement directory; after
// demo/exchange the new cluster holds neither, nor a ZCS; its context offers
// the distance of the light module's copy; the write half writes the
// vehicle's ZCS into it, codes it, writes the service-interval type and the
// km offset, and the file is gone. A second write finds nothing saved and
// writes no ECU.
TEST(TrelEntryDemoExchange, ClusterExchangeKeepsKmOffsetAndServiceInterval) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string root = demo.root();
    const std::string file = root + "/work/iketmp_GC12345.dat";
    const auto call = Caller(demo, 201, "KTA");
    const std::string written = "{Return:0,plZCSFAChanged:0,CarData:{Br:'E39',FgNr:'WBADN11070GC12345',Zcs:{Gm:'5A3000010',"
                                "Sa:'3500000000000002I',Vn:'00000000003'}}}";
    ASSERT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));

    EXPECT_EQ("{Return:0,ppszCKWList:['KTA'],ppszCVList:['']}", call("trelGetContext", nullptr));
    ASSERT_EQ("{Return:0}", call("trelReadEcuData", "KTAr"));
    EXPECT_EQ(testutil::ReadFile(file), "GC12345 04 0A05 ");

    ASSERT_EQ(testutil::RunProgram({kExchange, "--root", root, "cluster"}), 0);
    EXPECT_EQ(Memory(root, "ike", 0x300, 1, ""), "--") << "the new cluster comes without offset";
    testutil::WriteFile(root + "/work/api-calls.log", "");
    EXPECT_EQ("{Return:0,ppszCKWList:['KMW','MIW','KTA'],ppszCVList:['KMW123400','MIW076508','']}",
              call("trelGetContext", nullptr));
    ASSERT_EQ(written, call("trelRunAction", "KTAw"));

    EXPECT_EQ(Memory(root, "ike", 0x300, 1, ""), "04");
    EXPECT_NE(testutil::ReadFile(root + "/work/vehicle/ike.state").find("3500000000000002I"), std::string::npos)
        << "the vehicle's ZCS is in the new cluster";
    const std::string calls = testutil::ReadFile(root + "/work/api-calls.log");
    for (const char* write : {"__apiJobData(\"IKE\", \"CODIERDATEN_SCHREIBEN\"",
                              "__apiJobData(\"KMB_CS\", \"c_s_auftrag\", <01 02 00 00 00 00 00 00 00 00 00 00 FF 00 00 "
                              "01 00 15 00 00 00 0A 05 03>, \"\") -> state=1 error=0"})
        EXPECT_NE(calls.find(write), std::string::npos) << write << "\n" << calls;
    EXPECT_FALSE(Exists(file));

    // Nothing saved any more: the write half stops before any ECU is written.
    testutil::WriteFile(root + "/work/api-calls.log", "");
    EXPECT_EQ("{Return:8136}", call("trelRunAction", "KTAw"));
    const std::string again = testutil::ReadFile(root + "/work/api-calls.log");
    for (const char* write : {"CODIERDATEN_SCHREIBEN", "ZCS_SCHREIBEN", "c_s_auftrag", "60 06 0A"})
        EXPECT_EQ(again.find(write), std::string::npos) << write;
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
}

// The new cluster refuses the ZCS the write half writes into it: the write
// half fails before the km offset, and the saved data stay for the write to
// be repeated, which, once the cluster takes the ZCS, puts offset and ZCS in.
TEST(TrelEntryDemoExchange, ClusterRefusingTheZcsWriteKeepsTheSavedData) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string root = demo.root();
    const std::string file = root + "/work/iketmp_GC12345.dat";
    const auto call = Caller(demo, 201, "KTA");
    ASSERT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    ASSERT_EQ("{Return:0}", call("trelReadEcuData", "KTAr"));
    const std::string saved = testutil::ReadFile(file);
    ASSERT_EQ(testutil::RunProgram({kExchange, "--root", root, "cluster"}), 0);
    const std::string ike = root + "/" + kSysConfActionSeries[1].name + "/ecu/ike.prg";
    const std::string fresh = testutil::ReadFile(ike);
    const std::string job = "job ZCS_SCHREIBEN\n";
    ASSERT_NE(fresh.find(job), std::string::npos);
    testutil::WriteFile(ike, std::string(fresh).insert(fresh.find(job) + job.size(), "  error 25 \"refused\"\n"));

    const std::string answer = call("trelRunAction", "KTAw");
    EXPECT_EQ(answer.find("{Return:0"), std::string::npos) << answer;
    EXPECT_EQ(testutil::ReadFile(file), saved) << "the saved km offset stays";
    EXPECT_EQ(Memory(root, "ike", 0x300, 1, ""), "--") << "no offset written";

    testutil::WriteFile(ike, fresh);
    EXPECT_EQ(0u, call("trelRunAction", "KTAw").find("{Return:0,"));
    EXPECT_EQ(Memory(root, "ike", 0x300, 1, ""), "04");
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
}

// The cluster answers its km-offset read with its status but without the data
// byte: the read half fails as for a cluster that does not answer and keeps no
// cluster data (no made-up offset for the write half to put into a new
// cluster).
TEST(TrelEntryDemoExchange, ClusterAnsweringWithoutItsKmOffsetKeepsNoData) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string root = demo.root();
    const std::string ike = root + "/" + kSysConfActionSeries[1].name + "/ecu/ike.prg";
    const std::string fitted = testutil::ReadFile(ike);
    ASSERT_FALSE(fitted.empty());
    const size_t rules = fitted.find("address 0x60\n");
    ASSERT_NE(rules, std::string::npos);
    testutil::WriteFile(ike, std::string(fitted).insert(rules, "telegram 60 06 08 03 00 01 = 60 03 A0\n"));
    const auto call = Caller(demo, 201, "KTA");
    ASSERT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    EXPECT_EQ("{Return:0,ppszCKWList:['KTA'],ppszCVList:['']}", call("trelGetContext", nullptr));
    EXPECT_EQ("{Return:8104}", call("trelReadEcuData", "KTAr")) << "the cluster counts as not answering";
    EXPECT_FALSE(Exists(root + "/work/iketmp_GC12345.dat"));
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
}

}  // namespace
