// The update engine against the simulated unit and its phone module in
// virtual time: the decision matrices, the phone-module phase and mode 7's
// application flash and identity writes.
#include "flashsrv/unitengine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>

#include "faultinject/faultsweep.h"
#include "flashsrv/bootloader.h"
#include "flashsrv/tcu_test_env.h"
#include "flashsrv/unitmemory.h"
#include "flashsrv/unitshell.h"

namespace {

using tcutest::TcuEnv;

// Part number 1234567, index 05, serial number with the NAD code "ABC".
const char kIdentity[] =
    "text 37F0216 1234567\n"
    "text 37F0232 05\n"
    "text 37F001A WBA1234ABC5678901\n";

class UnitEngine : public TcuEnv {
  protected:
    // The matrices with the row for 1234567, and a database with Pckg_01,
    // Pckg_03 (the same image; it needs the bootloader), the bootloader,
    // rombug and both phone-module images.
    void MakeFiles(const std::string& tcu_row) {
        testutil::WriteFile(dir_ / "TCU_NAD_SE_Code.txt", ";code,version\r\nXYZ,R3E\r\nABC,R3H\r\n");
        testutil::WriteFile(dir_ / "TCU_SW_Packages.txt", ";matrix\r\n" + tcu_row + "\r\n");
        tcutest::WritePattern(dir_ / "app.bin", 4096, 1);
        tcutest::WriteBugImage(dir_ / "bug.bin", 1000, "2.22C");
        ASSERT_EQ(0, testutil::RunProgram({"srec_cat", "app.bin", "-binary", "-offset", "0x10000", "-o",
                                           "app.s37", "-motorola", "-address-length=4", "-obs=32"}));
        ASSERT_EQ(0, testutil::RunProgram({"srec_cat", "bug.bin", "-binary", "-offset", "0x50000", "-o",
                                           "bug.s28", "-motorola", "-address-length=3", "-obs=32"}));
        ASSERT_EQ(0, testutil::RunProgram(tcutest::BootloaderImageCommand("gboot.s37")));
        testutil::WriteFile(dir_ / "efs.bin", tcutest::NadImage("efs_recover", 2));
        testutil::WriteFile(dir_ / "r3h.bin", tcutest::NadImage("R3H", 3));
        ASSERT_EQ(
            0, tcutest::Flashdb({"flash.db", "--srec", "Pckg_01", "app.s37", "--srec", "Pckg_03", "app.s37",
                                 "--srec", kBootloaderImage, "gboot.s37", "--srec", "rombug", "bug.s28",
                                 "--phone", "efs_recover", "efs.bin", "--phone", "R3H", "r3h.bin"}));
    }

    // srec_cat's binary of the S-record file from the address on.
    std::string SrecBinary(const std::string& srec, const std::string& address) {
        EXPECT_EQ(0, testutil::RunProgram(
                         {"srec_cat", srec, "-offset", "-" + address, "-o", "back.bin", "-binary"}));
        return testutil::ReadFile(dir_ / "back.bin");
    }

    // The progress lines without percent lines.
    std::vector<std::string> Messages() {
        std::vector<std::string> out;
        for (const std::string& p : Progress())
            if (p.find(':') == std::string::npos) out.push_back(p);
        return out;
    }
};

TEST_F(UnitEngine, AMissingTcuMatrixEndsWithItsCodeInTheCheckByte) {
    StartUnit(kIdentity);
    MakeFiles("1234567,05,1234568,06,YES,Pckg_01");
    std::remove((dir_ / "TCU_SW_Packages.txt").c_str());
    EXPECT_EQ(0xFFF2, UpdateKorrt("flash.db", 5));
    EXPECT_EQ((std::vector<std::string>{"1"}), Messages());
    EXPECT_EQ(0xFFFF, UpdateKorrt(nullptr, 5));
}

TEST_F(UnitEngine, ModeFiveWithAHealthyModuleEndsAfterTheCheck) {
    StartUnit(kIdentity);
    MakeFiles("1234567,05,1234568,06,YES,Pckg_01");
    EXPECT_EQ(0, UpdateKorrt("flash.db", 5));
    EXPECT_EQ((std::vector<std::string>{"1", "21"}), Messages());
    EXPECT_EQ(0, Received("crc 02800000 0280726E\r"));  // no bootloader work for Pckg_01
    EXPECT_EQ(2, gDask.version_class);
}

TEST_F(UnitEngine, ModeSevenWithTheNewIndexFlashesNothing) {
    StartUnit(kIdentity);
    MakeFiles("1234567,,1234568,05,YES,Pckg_01");
    EXPECT_EQ(0, UpdateKorrt("flash.db", 7));
    EXPECT_EQ((std::vector<std::string>{"1", "21", "12", "17"}), Messages());
    EXPECT_EQ(0, tcu_.program_count);
}

// A unit whose update stopped after its new part number and software index
// were written and before its master bits were set (the line went dead there):
// the run again finds nothing to flash, and must still leave the unit whole,
// with both master bits on and switched off for the operator, as a clean update
// leaves it. The master bits cannot be read back; setting a bit that is on
// already changes nothing, so a whole unit stays as it is.
TEST_F(UnitEngine, ModeSevenFinishesAnUpdateThatStoppedBeforeTheMasterBits) {
    const char* kHalfUpdated = "text 37F0216 1234568\ntext 37F0232 06\ntext 37F001A WBA1234ABC5678901\n";
    for (int bits_before : {0, 3}) {
        StartUnit(kHalfUpdated);
        tcu_.master_bits = bits_before;
        MakeFiles("1234567,05,1234568,06,YES,Pckg_01\r\n1234568,,1234568,06,YES,Pckg_01");
        std::fclose(gDask.progress_file);
        gDask.progress_file = std::fopen(progress_.c_str(), "wb");
        EXPECT_EQ(0, UpdateKorrt("flash.db", 7)) << bits_before;
        EXPECT_EQ(3, tcu_.master_bits) << bits_before;
        EXPECT_EQ((std::vector<std::string>{"1", "21", "12", "17"}), Messages()) << bits_before;
        EXPECT_EQ(0, tcu_.program_count) << bits_before;
        EXPECT_EQ(kTcuOff, tcu_.state) << bits_before;  // switched off: "Disconnect TCU"
        EXPECT_EQ("1234568", SimTcuRead(&tcu_, kSimTcuPartNumberCell, 7)) << bits_before;
        EXPECT_EQ("06", SimTcuRead(&tcu_, 0x037F0232, 2)) << bits_before;
    }
}

// The demo's matrix names only the part number an update starts from. A mode 7
// run stopped after it stored the new part number (before the index, or
// before the master bits), or a clean update, is run again with it: the unit
// at the row's new part number was updated by the row, so the run writes what
// is left and sets both master bits, flashing nothing. A unit at that part
// number but at an index the row does not lead from is not the row's: it is
// refused and keeps its identity and bits. A row for any index leads from
// every index; a unit that no row leads to is refused as well.
TEST_F(UnitEngine, ModeSevenFinishesAStoppedUpdateWithTheDemoMatrix) {
    const char* kAnyYes = "1234567,,1234568,06,YES,Pckg_01";
    const char* kAnyNo = "1234567,,1234568,06,NO,Pckg_01";
    struct Case {
        const char* row;  // the matrix row; nullptr: the demo's matrix
        const char* part_number;
        const char* index;
        int bits_before;
        uint16_t result;
        std::vector<std::string> messages;
        const char* index_after;
        int bits_after;
    } cases[] = {
        // The demo's matrix: stopped after the part number, stopped before
        // the master bits, a clean update run again, a unit at an index the
        // row does not lead from.
        {nullptr, "1234568", "05", 0, 0, {"1", "21", "12", "13", "6"}, "06", 3},
        {nullptr, "1234568", "06", 0, 0, {"1", "21", "12", "17"}, "06", 3},
        {nullptr, "1234568", "06", 3, 0, {"1", "21", "12", "17"}, "06", 3},
        {nullptr, "1234568", "07", 1, 0xE900, {"1", "21"}, "07", 1},
        // A row for any index: stopped after the part number (from the
        // demo's index and from another), stopped before the master bits.
        {kAnyYes, "1234568", "05", 0, 0, {"1", "21", "12", "13", "6"}, "06", 3},
        {kAnyNo, "1234568", "07", 0, 0, {"1", "21", "12", "13", "6"}, "06", 3},
        {kAnyYes, "1234568", "06", 0, 0, {"1", "21", "12", "17"}, "06", 3},
        // A part number no row leads to.
        {kAnyNo, "1234569", "05", 1, 0xE900, {"1", "21"}, "05", 1},
    };
    testutil::TempDir demo;
    ASSERT_EQ(0, testutil::RunProgram({DEMO_DIR "/flashsrv/layout.sh", demo.path()}));
    for (const Case& c : cases) {
        const std::string name = std::string(c.row ? c.row : "demo") + " " + c.part_number + " " + c.index;
        StartUnit(std::string("text 37F0216 ") + c.part_number + "\ntext 37F0232 " + c.index +
                  "\ntext 37F001A WBA1234ABC5678901\n");
        tcu_.master_bits = c.bits_before;
        MakeFiles(c.row ? c.row : "");
        if (!c.row)
            std::filesystem::copy_file(demo / "TCU_SW_Packages.txt", dir_ / "TCU_SW_Packages.txt",
                                       std::filesystem::copy_options::overwrite_existing);
        std::fclose(gDask.progress_file);
        gDask.progress_file = std::fopen(progress_.c_str(), "wb");
        EXPECT_EQ(c.result, UpdateKorrt("flash.db", 7)) << name;
        EXPECT_EQ(c.messages, Messages()) << name;
        EXPECT_EQ(0, tcu_.program_count) << name;
        EXPECT_EQ(c.part_number, SimTcuRead(&tcu_, kSimTcuPartNumberCell, 7)) << name;
        EXPECT_EQ(c.index_after, SimTcuRead(&tcu_, 0x037F0232, 2)) << name;
        EXPECT_EQ(c.bits_after, tcu_.master_bits) << name;
    }
}

TEST_F(UnitEngine, ModeSevenFlashesThePackageAndWritesTheNewIdentity) {
    for (const char* flag : {"YES", "NO"}) {
        StartUnit(kIdentity);
        MakeFiles(std::string("1234567,05,1234568,06,") + flag + ",Pckg_01");
        std::fclose(gDask.progress_file);
        gDask.progress_file = std::fopen(progress_.c_str(), "wb");
        EXPECT_EQ(0, UpdateKorrt("flash.db", 7)) << flag;
        bool flash = flag[0] == 'Y';
        std::vector<std::string> want = {"1", "21"};
        if (flash)
            want.insert(want.end(), {"3", "10", "1"});
        else
            want.push_back("12");
        want.insert(want.end(), {"13", "6"});
        EXPECT_EQ(want, Messages()) << flag;
        EXPECT_EQ(flash, SimTcuRead(&tcu_, 0x10000, 4096) == SrecBinary("app.s37", "0x10000")) << flag;
        EXPECT_EQ("1234568", SimTcuRead(&tcu_, kSimTcuPartNumberCell, 7)) << flag;
        EXPECT_EQ("06", SimTcuRead(&tcu_, 0x037F0232, 2)) << flag;
        EXPECT_EQ(3, tcu_.master_bits) << flag;
    }
}

TEST_F(UnitEngine, AOneDigitMinorVersionReadsWithALeadingZero) {
    struct Case {
        const char* version;
        const char* read;
        int version_class;
    } cases[] = {{"2.2", "2.02", 0}, {"2.10", "2.10", 0}, {"2.21", "2.21", 1}, {"2.22C", "2.22C", 2}};
    for (const Case& c : cases) {
        StartUnit(kIdentity + std::string("bug_version ") + c.version + "\n");
        MakeFiles("1234567,05,1234568,06,YES,Pckg_01");
        std::string version;
        EXPECT_EQ(0, RetrieveVersionNumber(&version));
        EXPECT_EQ(c.read, version);
        EXPECT_EQ(0, UpdateKorrt("flash.db", 5)) << c.version;
        EXPECT_EQ(c.version_class, gDask.version_class) << c.version;
    }
    EXPECT_EQ(-23, RetrieveVersionNumber(nullptr));
}

TEST_F(UnitEngine, AnUnknownSerialCodeFailsModeNineButNotModeSeven) {
    const std::string unknown =
        "text 37F0216 1234567\ntext 37F0232 05\ntext 37F001A WBA1234QQQ5678901\nnad dead\n";
    StartUnit(unknown);
    MakeFiles("1234567,,1234568,05,YES,Pckg_01");
    EXPECT_EQ(0xFFE9, UpdateKorrt("flash.db", 9));
    EXPECT_EQ((std::vector<std::string>{"1", "22", "42", "18"}), Messages());

    StartUnit(unknown);
    std::fclose(gDask.progress_file);
    gDask.progress_file = std::fopen(progress_.c_str(), "wb");
    EXPECT_EQ(0, UpdateKorrt("flash.db", 7));
    EXPECT_EQ((std::vector<std::string>{"1", "22", "42", "12", "17"}), Messages());
    EXPECT_FALSE(tcu_.nad_alive);
}

TEST_F(UnitEngine, ADeadModuleIsRecoveredAfterTheBugApplicationUpdate) {
    StartUnit(kIdentity + std::string("bug_version 2.10\nnad dead\n"));
    MakeFiles("1234567,05,1234568,06,YES,Pckg_01");
    EXPECT_EQ(0, UpdateKorrt("flash.db", 5));
    std::vector<std::string> progress = Messages();
    std::vector<std::string> want = {"1", "22", "24", "27", "10", "1", "28", "29", "30", "31"};
    EXPECT_EQ(want, progress);
    EXPECT_TRUE(tcu_.nad_alive);
    EXPECT_EQ(SrecBinary("bug.s28", "0x50000"), SimTcuRead(&tcu_, 0x50000, 1000));
    EXPECT_EQ("R3H", tcu_.nad_installed);
}

// The unit reports the version of the bug application it holds: after the
// update the next run that finds the phone module dead again reads "2.22C" and
// needs no bug-application update (progress 23, not 24).
TEST_F(UnitEngine, AfterTheBugApplicationUpdateTheNextRunFindsItUpToDate) {
    StartUnit(kIdentity + std::string("bug_version 2.10\nnad dead\n"));
    MakeFiles("1234567,05,1234568,06,YES,Pckg_01");
    ASSERT_EQ(0, UpdateKorrt("flash.db", 5));
    const int programs = tcu_.program_count;
    tcu_.nad_alive = false;
    std::fclose(gDask.progress_file);
    gDask.progress_file = std::fopen(progress_.c_str(), "wb");
    operator_ = SimOperator(&tcu_, progress_);  // reads the new progress file
    EXPECT_EQ(0, UpdateKorrt("flash.db", 5));
    EXPECT_EQ((std::vector<std::string>{"1", "22", "23", "28", "29", "30", "31"}), Messages());
    EXPECT_EQ(programs, tcu_.program_count);
    EXPECT_EQ("2.22C", gDask.bug_version);
    EXPECT_EQ(2, gDask.version_class);
}

TEST_F(UnitEngine, SelectS19FollowsTheMatrixRows) {
    gDask.tcu_matrix = {
        {"1111111", "01", "1111112", "02", 1, "Pckg_01"},
        {"2222222", "", "2222223", "09", 0, "Pckg_02"},
    };
    struct Case {
        const char* part;
        const char* index;
        int rc;
        const char* package;
    } cases[] = {
        {"1111111", "01", 0, "Pckg_01"},   {"1111111XYZ", "01", 0, "Pckg_01"},
        {"1111111", "02", -26, "Pckg_01"}, {"1111111", "03", -23, ""},
        {"2222222", "55", -31, "Pckg_02"}, {"2222222", "09", -26, "Pckg_02"},
        {"3333333", "01", -23, ""},
        // A unit at a row's new part number: updated (-26), stopped before
        // its index (-31: at the row's own index, or at any under a row for
        // any index), or none of the row's (-23).
        {"1111112", "02", -26, "Pckg_01"}, {"1111112", "01", -31, "Pckg_01"},
        {"1111112", "03", -23, ""},        {"2222223", "09", -26, "Pckg_02"},
        {"2222223", "55", -31, "Pckg_02"}, {"2222224", "55", -23, ""},
    };
    for (const Case& c : cases) {
        std::string part, index, package;
        EXPECT_EQ(c.rc, SelectS19(c.part, c.index, &part, &index, &package)) << c.part << " " << c.index;
        EXPECT_EQ(c.package, package) << c.part << " " << c.index;
    }
    std::string s;
    EXPECT_EQ(-23, SelectS19(nullptr, "01", &s, &s, &s));
}

// ---------------------------------------------------------------- fault sweeps

// The engine's runs swept over the files they write: the progress file of a new
// session (created as daskInit creates it) and the server log. The unit lives in
// this process, so the test process itself is armed around the run (a failed
// call; a killed process looks to the unit like the line going dead). After each
// run the unit's memory is written into unit/ of the tree, so the harness
// compares it as it compares files: each identity cell and master bit in a file
// of its own, which must be as before or as a clean run leaves it. The images
// (application, bug application, phone module) are erased and rewritten by every
// flash, as on a real unit, so a failure may leave them part-flashed: the harness
// leaves them out, and the run again must leave them as a clean run does.
class UnitEngineSweep : public UnitEngine {
  protected:
    // The row for the unit as it comes, and the row for the updated unit: a run
    // again finds nothing to flash, and a unit whose update stopped after its
    // new part number is flashed and written again.
    // The bug application the unit runs (a forced update flashes it again).
    static constexpr const char* kBug = "load bug.s28\n";
    // A bug application cut off by an earlier flash: silent after "$$:".
    static constexpr const char* kCutBug = "load bug.s28\nfault bug_damaged\n";
    static constexpr const char* kMatrix =
        "1234567,05,1234568,06,YES,Pckg_01\r\n1234568,,1234568,06,YES,Pckg_01";

    struct Row {
        std::string name;
        std::string unit;    // the unit's description
        std::string matrix;  // the TCU matrix row
        int mode;
    };

    static void Write(const std::string& path, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testutil::WriteFile(path, content);
    }

    // The unit's memory as files of unit/.
    void DumpUnit() {
        Write(dir_ / "unit/part_number", SimTcuRead(&tcu_, kSimTcuPartNumberCell, 7));
        Write(dir_ / "unit/sw_index", SimTcuRead(&tcu_, 0x037F0232, 2));
        Write(dir_ / "unit/serial_number", SimTcuRead(&tcu_, kSimTcuSerialCell, 17));
        Write(dir_ / "unit/vin", SimTcuRead(&tcu_, kSimTcuVinCell, 7));
        Write(dir_ / "unit/bluetooth_bit", std::to_string(tcu_.master_bits & 1));
        Write(dir_ / "unit/ecall_bit", std::to_string((tcu_.master_bits >> 1) & 1));
        Write(dir_ / "unit/images/application", SimTcuRead(&tcu_, 0x10000, 4096));
        Write(dir_ / "unit/images/bug_application", SimTcuRead(&tcu_, 0x50000, 1000));
        Write(dir_ / "unit/images/bootloader", SimTcuRead(&tcu_, 0x02800000, 0x726F));
        Write(dir_ / "unit/images/phone_module", std::string(tcu_.nad_alive ? "alive " : "dead ") +
                                                     (tcu_.nad_efs ? "efs " : "") + tcu_.nad_installed);
    }
    std::string Images() {
        std::string all;
        for (const char* name : {"application", "bug_application", "bootloader", "phone_module"})
            all += testutil::ReadFile(dir_ / ("unit/images/" + std::string(name))) + "|";
        return all;
    }

    // One engine run of a new session with the injector's items in this
    // process: a fault run (items given) starts from the unit as the row
    // describes it, the run again (no items) goes on with the unit as the
    // faulted run left it.
    faultsweep::Outcome RunEngine(const std::vector<std::string>& env, const Row& row) {
        if (!env.empty()) StartUnit(row.unit);
        if (gDask.progress_file) std::fclose(gDask.progress_file);
        gDask.progress_file = nullptr;
        operator_ = SimOperator(&tcu_, progress_);  // reads the new session's progress file
        EXPECT_EQ(0, OpenLogfile(dir_ / "server.log", false));
        int rc = 0;
        faultsweep::RunArmed(env, [&] {
            gDask.progress_file = std::fopen(progress_.c_str(), "wb");
            rc = UpdateKorrt("flash.db", row.mode);
        });
        CloseLogfile();
        DumpUnit();
        return {rc == 0, "UpdateKorrt returned " + std::to_string(rc)};
    }

    // Sweeps the row's run; a run costs tenths of a second, so the suite's
    // sample is small and the full sweep takes every point.
    void Sweep(const Row& row) {
        setenv("TREL_SWEEP_SAMPLE", "3", 0);
        MakeFiles(row.matrix);
        StartUnit(row.unit);
        DumpUnit();
        std::string clean_images;
        const faultsweep::Report report = faultsweep::Run(Operation(row, &clean_images), dir_.path());
        EXPECT_TRUE(report.faults.empty()) << report.Text();
        EXPECT_GT(report.points, 0u) << row.name;
    }

    faultsweep::Operation Operation(const Row& row, std::string* clean_images) {
        faultsweep::Operation op;
        op.name = row.name;
        op.run = [this, row, clean_images](const std::vector<std::string>& env) {
            const bool clean =
                !env.empty() && std::find(env.begin(), env.end(), "TREL_FAULT_AT=") != env.end();
            faultsweep::Outcome out = RunEngine(env, row);
            if (clean) *clean_images = Images();
            // Any run that reports success must leave the images a clean run leaves.
            if (!clean && out.success && Images() != *clean_images)
                out = {false, "the unit's images differ from a clean run's"};
            return out;
        };
        op.volatile_paths = {"progress.txt", "server.log", "unit/images/"};
        op.actions = {"ENOSPC", "EIO", "EACCES"};
        op.reads = true;
        return op;
    }
};

// A progress line that cannot be written ends the run; the run never reports
// success then, also where both phases had succeeded so far.
TEST_F(UnitEngineSweep, AFailedProgressLineIsNeverReportedAsSuccess) {
    const std::string dead_nad = kIdentity + std::string("nad dead\n");
    const struct Case {
        std::string unit;
        int mode;
        const char* at;  // the progress line that fails
        const char* line;
    } cases[] = {
        {kIdentity, 7, "write:2", "21"},
        {kIdentity, 5, "write:2", "21"},
        {dead_nad, 7, "write:3", "23"},
        {dead_nad, 7, "write:10", "32"},
    };
    for (const Case& c : cases) {
        StartUnit(c.unit);
        MakeFiles(kMatrix);
        faultsweep::Injector injector(dir_ / "counters");
        const faultsweep::Outcome out =
            RunEngine(injector.Env(c.at, "ENOSPC"), {"", c.unit, kMatrix, c.mode});
        EXPECT_EQ(injector.Read().fired, 1u) << c.line;
        EXPECT_FALSE(out.success) << c.line << ": " << out.text;
        const std::vector<std::string> progress = Progress();
        EXPECT_TRUE(std::find(progress.begin(), progress.end(), c.line) == progress.end()) << c.line;
    }
}

// The line between flashsrv and the unit going dead at the n-th CR flashsrv
// sends (mid-command or mid-answer): from then on nothing passes either way,
// as when the adapter or flashsrv goes away; the unit keeps its state.
class DeadLine : public SimDevice {
  public:
    explicit DeadLine(SimDevice* unit) : unit_(unit) {}
    void Receive(SimLine* line, char byte) override {
        if (dead()) return;
        if (byte == '\r' && ++crs_ == cut_at_) SimLineCancelOutput(line);
        unit_->Receive(line, byte);
        if (dead()) SimLineCancelOutput(line);
    }
    void PinsChanged(SimLine* line) override { unit_->PinsChanged(line); }
    void Advance(SimLine* line) override {
        unit_->Advance(line);
        if (dead()) SimLineCancelOutput(line);
    }
    int64_t NextEvent() const override { return unit_->NextEvent(); }

    bool dead() const { return cut_at_ > 0 && crs_ >= cut_at_; }
    int cut_at_ = 0;  // 0: never
    int crs_ = 0;

  private:
    SimDevice* unit_;
};

// The engine's runs with the line going dead at a point: the run reports the
// failure, every identity cell and master bit is as before or as a clean run
// leaves it, and the run again on the same unit (a new session, the line
// back) ends as a clean run does. The points are the CRs of a clean run; the
// suite runs a seeded sample (TREL_SWEEP_SAMPLE, default 2 here, 1 for mode 9;
// the seed is printed, TREL_SWEEP_SEED repeats it, TREL_SWEEP_FULL=1 takes
// every point, TREL_SWEEP_SHARD a share of them).
class DeadLineSweep : public UnitEngineSweep {
  public:
    // The CRs (1..points) a sweep cuts the line at: a seeded sample, or in a
    // full sweep every one (this process's share with TREL_SWEEP_SHARD). The
    // shares are taken in order, not shuffled: each share runs with a seed of
    // its own, and only an order they share splits the points between them.
    static std::vector<int> ChoosePoints(int points, uint64_t seed, bool full, size_t sample) {
        std::vector<int> chosen;
        for (int n = 1; n <= points; ++n)
            chosen.push_back(n);
        if (full) return faultsweep::detail::Shard(std::move(chosen));
        std::mt19937_64 rng(seed);
        std::shuffle(chosen.begin(), chosen.end(), rng);
        if (chosen.size() > sample) chosen.resize(sample);
        return chosen;
    }

  protected:
    // The unit's entries that differ from the tree's.
    std::string Unlike(const faultsweep::Tree& tree) {
        std::string out;
        for (const auto& [rel, now] : faultsweep::Snapshot(dir_ / "unit"))
            if (!tree.count(rel) || tree.at(rel) != now)
                out += rel + " (" + testutil::ReadFile(dir_ / ("unit/" + rel)).substr(0, 40) + ") ";
        return out;
    }

    // default_sample: the points a suite run takes (TREL_SWEEP_SAMPLE overrides).
    void Sweep(const Row& row, size_t default_sample = 2) {
        const uint64_t seed = std::getenv("TREL_SWEEP_SEED")
                                  ? std::strtoull(std::getenv("TREL_SWEEP_SEED"), nullptr, 10)
                                  : std::random_device{}();
        const bool full = std::getenv("TREL_SWEEP_FULL") && *std::getenv("TREL_SWEEP_FULL") == '1';
        const size_t sample = std::getenv("TREL_SWEEP_SAMPLE")
                                  ? std::strtoul(std::getenv("TREL_SWEEP_SAMPLE"), nullptr, 10)
                                  : default_sample;
        MakeFiles(row.matrix);
        DeadLine line(&operator_);
        auto run = [&](bool fresh, int cut_at) {
            if (fresh) StartUnit(row.unit);
            line_.device = &line;
            // A client's short operation limit: a dead line costs the waits in
            // virtual time, and the suite's time in real time.
            gDask.operation_time_limit = kDaskIdentityTimeLimit;
            line.cut_at_ = cut_at;
            line.crs_ = 0;
            return RunEngine({}, row);
        };
        StartUnit(row.unit);
        DumpUnit();
        const faultsweep::Tree before = faultsweep::Snapshot(dir_ / "unit");
        ASSERT_TRUE(run(true, 0).success) << row.name;
        const int points = line.crs_;
        const faultsweep::Tree clean = faultsweep::Snapshot(dir_ / "unit");
        std::vector<int> chosen = ChoosePoints(points, seed, full, sample);
        // TREL_SWEEP_POINT=cr:<n> runs that one point.
        if (const char* one = std::getenv("TREL_SWEEP_POINT");
            one && std::string_view(one).starts_with("cr:"))
            chosen = {std::atoi(one + 3)};
        std::vector<std::string> faults;
        for (int n : chosen) {
            const std::string at = row.name + " at CR " + std::to_string(n) + ": ";
            const faultsweep::Outcome faulted = run(true, n);
            const faultsweep::Tree after = faultsweep::Snapshot(dir_ / "unit");
            if (faulted.success && after != clean)
                faults.push_back(at + "(a) reported success but ends unlike a clean run");
            for (const auto& [rel, was] : before) {
                if (rel.starts_with("images")) continue;
                const std::string now = after.count(rel) ? after.at(rel) : "(none)";
                if (now != was && now != clean.at(rel))
                    faults.push_back(at + "(b) " + rel + " neither as before nor as a clean run");
            }
            const faultsweep::Outcome again = run(false, 0);
            if (!again.success)
                faults.push_back(at + "(c) the run again fails: " + again.text + ", progress " +
                                 testing::PrintToString(Progress()));
            else if (const std::string unlike = Unlike(clean); !unlike.empty())
                faults.push_back(at + "(c) the run again ends unlike a clean run: " + unlike);
        }
        std::printf("FAULT-SWEEP op=\"%s\" points=%d runs=%zu unreached=0 faults=%zu seed=%llu\n",
                    row.name.c_str(), points, chosen.size(), faults.size(), (unsigned long long)seed);
        std::fflush(stdout);
        for (const std::string& f : faults)
            ADD_FAILURE() << f;
    }
};

// The shares of a full sweep run side by side, each a process with a seed of
// its own: together they cut the line at every CR once. A sample is the seed's.
TEST(DeadLineSweepPoints, TheSharesOfAFullSweepTakeEveryPointOnce) {
    const int points = 87;
    std::vector<int> all;
    for (unsigned k = 0; k < 3; k++) {
        setenv("TREL_SWEEP_SHARD", (std::to_string(k) + "/3").c_str(), 1);
        for (int n : DeadLineSweep::ChoosePoints(points, 1000 + k, true, 2))
            all.push_back(n);
    }
    unsetenv("TREL_SWEEP_SHARD");
    std::sort(all.begin(), all.end());
    std::vector<int> every(points);
    std::iota(every.begin(), every.end(), 1);
    EXPECT_EQ(every, all);
    EXPECT_EQ(size_t(points), DeadLineSweep::ChoosePoints(points, 7, true, 2).size());
    const std::vector<int> sample = DeadLineSweep::ChoosePoints(points, 7, false, 2);
    EXPECT_EQ(2u, sample.size());
    EXPECT_EQ(sample, DeadLineSweep::ChoosePoints(points, 7, false, 2));
}

TEST_F(DeadLineSweep, ModeSevenUpdateDeadLineFaultSweep) {
    Sweep({"UpdateKorrt mode 7 with the line going dead", std::string(kIdentity) + kBug, kMatrix, 7});
}

// The demo's matrix names only the part number the update starts from: a run
// cut off after the new part number is stored is still finished by the next.
TEST_F(DeadLineSweep, ModeSevenOnTheDemoMatrixDeadLineFaultSweep) {
    Sweep({"UpdateKorrt mode 7 on the demo's matrix with the line going dead", std::string(kIdentity) + kBug,
           "1234567,05,1234568,06,YES,Pckg_01", 7});
}

TEST_F(DeadLineSweep, ModeFiveRecoveryDeadLineFaultSweep) {
    Sweep({"UpdateKorrt mode 5 with the line going dead",
           std::string(kIdentity) + kBug + "bug_version 2.10\nnad dead\n", kMatrix, 5});
}

// Mode 7's other runs: only the identity written (flash flag NO), a unit whose
// update stopped before its master bits (nothing to flash; the bits set and the
// unit switched off), a package that needs the bootloader reloaded first, and a
// unit whose bug application an earlier flash cut off (it answers nothing, and
// gets the bug application flashed before the update).
TEST_F(DeadLineSweep, ModeSevenOtherRunsDeadLineFaultSweep) {
    const std::string half_updated =
        "text 37F0216 1234568\ntext 37F0232 06\ntext 37F001A WBA1234ABC5678901\n";
    const Row rows[] = {
        {"UpdateKorrt mode 7 writing only the identity with the line going dead",
         std::string(kIdentity) + kBug, "1234567,05,1234568,06,NO,Pckg_01\r\n1234568,,1234568,06,NO,Pckg_01",
         7},
        {"UpdateKorrt mode 7 finishing a unit without master bits with the line going dead",
         half_updated + kBug, kMatrix, 7},
        {"UpdateKorrt mode 7 reloading the bootloader with the line going dead",
         std::string(kIdentity) + kBug,
         "1234567,05,1234568,06,YES,Pckg_03\r\n1234568,,1234568,06,YES,Pckg_03", 7},
        {"UpdateKorrt mode 7 on a unit whose bug application was cut with the line going dead",
         std::string(kIdentity) + kCutBug, kMatrix, 7},
    };
    for (const Row& row : rows)
        Sweep(row);
}

// Mode 9 recovers a dead phone module as mode 5 does, the operator resetting
// the unit; and a unit whose bug application an earlier flash cut off gets it
// flashed after the operator's resets. A point costs about half a minute: with
// the line dead, the return to normal mode sends its word for the whole prompt
// wait limit (4320 waits in virtual time), so the suite takes one point a row.
TEST_F(DeadLineSweep, ModeNineRecoveryDeadLineFaultSweep) {
    const Row rows[] = {
        {"UpdateKorrt mode 9 with the line going dead",
         std::string(kIdentity) + kBug + "bug_version 2.10\nnad dead\n", kMatrix, 9},
        {"UpdateKorrt mode 9 on a unit whose bug application was cut with the line going dead",
         std::string(kIdentity) + kCutBug, kMatrix, 9},
    };
    for (const Row& row : rows)
        Sweep(row, 1);
}

TEST_F(UnitEngineSweep, ModeSevenUpdateFaultSweep) {
    Sweep({"UpdateKorrt mode 7: application flashed, identity and master bits written",
           std::string(kIdentity) + kBug, kMatrix, 7});
}

TEST_F(UnitEngineSweep, ModeSevenCutBugApplicationFaultSweep) {
    // A client's short operation limit: the silent unit's probes cost their
    // waits in virtual time, and the suite's time in real time.
    gDask.operation_time_limit = kDaskIdentityTimeLimit;
    Sweep({"UpdateKorrt mode 7: a cut bug application flashed, then the update",
           std::string(kIdentity) + kCutBug, kMatrix, 7});
}

TEST_F(UnitEngineSweep, ModeFiveRecoveryFaultSweep) {
    Sweep({"UpdateKorrt mode 5: bug application updated, dead phone module recovered",
           std::string(kIdentity) + kBug + "bug_version 2.10\nnad dead\n", kMatrix, 5});
}

}  // namespace
