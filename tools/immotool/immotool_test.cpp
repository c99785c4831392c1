// immotool through its binary, started the way codesrv starts it, against the
// simulated immobiliser: command line, exit codes and the first-error record,
// the ECU parameter file, the telegram layer's repeats and busy answers, the
// jobs, the customer data across a replacement of the unit, ewsabg.erg and the
// trace files.
#include "tools/immotool/immotool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "faultinject/faultsweep.h"
#include "faultinject/readfault.h"
#include "tools/tooltest/tool_test_env.h"
#include "tools/tooltest/tool_sweep.h"

namespace {

using testutil::CountOf;

const std::string kBanner = "IMMOTOOL Version43.0.0WIN32\n";
const std::string kVin = "WBAAL31060PK12345";  // the EWS3 fixture's VIN
const std::string kGm = "01234567H", kSa = "0123456789ABCDEFI", kVn = "0000012345U";
const std::string kGm2 = "89ABCDEF1", kSa2 = "FEDCBA9876543210Y", kVn2 = "9999900001V";

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(TREL_TESTDATA) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The description with a rule placed before its other telegram rules, so it
// answers the telegrams it matches in their place.
std::string WithRuleFirst(const std::string& description, const std::string& rule) {
    std::string text = description;
    text.insert(text.find("\ntelegram ") + 1, rule + "\n");
    return text;
}

// A parameter file with the given Konzept and attempts.
std::string ParamFile(int konzept, int attempts) {
    return "P: " + std::to_string(konzept) +
           " 68 0 9600 0 0 0 0 0 0 1000 0 0\r\nW: " + std::to_string(attempts) + "\r\nX\r\n";
}

class ImmotoolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        env_.WriteTreeFile("data/ews.sg", Fixture("ews.sg"));
        Install("ews3.prg");
    }
    void Install(const std::string& fixture) { env_.car().Describe("ews.prg", Fixture(fixture)); }
    void Replace(const std::string& fixture) { env_.car().ReplaceEcu("ews.prg", Fixture(fixture)); }
    testutil::ToolRun Run(const std::vector<std::string>& args) {
        return env_.Run(TREL_IMMOTOOL, args, "immotool.exe");
    }
    testutil::ToolRun Job(const std::string& job, const std::vector<std::string>& more = {}, int b = 0,
                          int c = 0) {
        std::vector<std::string> args = {job, "ews.sg", std::to_string(b), std::to_string(c)};
        args.insert(args.end(), more.begin(), more.end());
        return Run(args);
    }
    std::string Erg() { return env_.ReadTreeFile("work/ewsabg.erg"); }
    bool Exists(const std::string& relative) {
        struct stat st;
        return stat((env_.root() + "/" + relative).c_str(), &st) == 0;
    }
    // How often the telegram (hex bytes as the call log shows them) was sent.
    size_t Sent(const std::string& hex) {
        return CountOf(env_.car().CallLog(), "\"SENDE_TELEGRAMM\", <" + hex + ">");
    }
    // The failure lines of a run.
    static std::string Failure(int code, const std::string& record) {
        return kBanner + "EWSABG-Fehler: " + std::to_string(code) + "\n" + record + "\n";
    }
    // The write directory's entries, sorted, each followed by a line end.
    std::string WorkFiles() {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(env_.write_dir()))
            names.insert(entry.path().filename().string());
        std::string out;
        for (const std::string& name : names)
            out += name + "\n";
        return out;
    }

    testutil::ToolEnv env_;
};

TEST_F(ImmotoolTest, CommandLineErrors) {
    env_.WriteTreeFile("work/ewsabg.erg", "old");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{"ID_LESEN", "ews.sg", "0"}, -102, "Zu wenig Parameter !\n"},
        {{"EINTRAGEN_ZCS", "ews.sg", "0", "0", kGm, kSa}, -102, "Zu wenig Parameter !\n"},
        {{"UEBERPRUEFE_FGNR", "ews.sg", "0", "0"}, -102, "Zu wenig Parameter !\n"},
        {{"PATCH_FGNR_ZCS", "ews.sg", "1", "0"}, -102, "Zu wenig Parameter !\n"},
        {{"PATCH_FGNR_ZCS", "ews.sg", "0", "1", kGm, kSa}, -102, "Zu wenig Parameter !\n"},
        {{"id_lesen", "ews.sg", "0", "0"}, -101, "Unbekanntes Kommando id_lesen !\n"},
        {{"ID_LESEN2", "ews.sg", "0", "0", "x"}, -101, "Unbekanntes Kommando ID_LESEN2 !\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        testutil::ToolRun run = Run(c.args);
        ASSERT_EQ(run.outcome, platform::LaunchOutcome::kExited) << run.error;
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, kBanner + c.message);
        EXPECT_EQ(Erg(), "old");  // deleted only once the job was accepted
    }
    EXPECT_EQ(env_.car().CallLog(), "");
}

TEST_F(ImmotoolTest, ParameterFileNames) {
    env_.WriteTreeFile("work/ewsabg.erg", "old");
    testutil::ToolRun run = Job("ID_LESEN");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Erg(), "01 02 03 04 05 80 07 08 09 0A 0B 0C");

    run =
        Run({"ID_LESEN", "abcdefghij.sg", "0", "0"});  // 13 characters: passes, but the file layer refuses it
    EXPECT_EQ(run.code, -6);
    EXPECT_EQ(run.out, Failure(-6, "AE006 M002 P001 L001"));
    EXPECT_FALSE(Exists("work/ewsabg.erg"));

    env_.car().ClearCallLog();
    run = Run({"ID_LESEN", "abcdefghijk.sg", "0", "0"});
    EXPECT_EQ(run.code, -8);
    EXPECT_EQ(run.out, Failure(-8, "AE008 M001 P020 L001"));
    EXPECT_EQ(env_.car().CallLog().find("SETZE_SG_PARAMETER_ALLG"), std::string::npos);
}

TEST_F(ImmotoolTest, EnterIsnWritesAnEmptyResultAndNoTraceWithoutTheSwitchFile) {
    testutil::ToolRun run = Job("EINTRAGEN_ISN", {}, 0x5678);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, kBanner);
    EXPECT_TRUE(Exists("work/ewsabg.erg"));
    EXPECT_EQ(Erg(), "");
    EXPECT_EQ(Sent("44 06 61 56 78"), 1u);
    EXPECT_EQ(Sent("44 04 9F"), 1u);
    EXPECT_EQ(WorkFiles(), "ewsabg.erg\n");  // no trace file
    EXPECT_FALSE(Exists("bin/TRACE.INI"));
    const std::string log = env_.car().CallLog();
    EXPECT_NE(log.find("__apiInit("), std::string::npos);
    EXPECT_EQ(CountOf(log, "\"SETZE_SG_PARAM_ZURUECK\""), 2u);  // at the interface's start and end

    // The interface named by codesrv.
    env_.car().ClearCallLog();
    run = env_.Run(TREL_IMMOTOOL, {"EINTRAGEN_ISN", "ews.sg", "1", "0"}, "immotool.exe",
                   {"TRELLIB_MORVANE_INTERFACE_NAME=STD:OBD"});
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(env_.car().CallLog().find("__apiInitExt(\"STD:OBD\""), std::string::npos);
    EXPECT_EQ(Sent("44 06 61 00 01"), 1u);
}

TEST_F(ImmotoolTest, MalformedParameterFilesEndTheJobBeforeTheInterfaceOpens) {
    struct Case {
        const char* what;
        std::string file;
        std::string record;
    } cases[] = {
        {"12 numbers", "; comment\r\nP: 6 68 0 9600 0 0 0 0 0 0 1000 0\r\nW: 3\r\nX\r\n",
         "AE002 M002 P001 L003"},
        {"only comments", ";\r\n;\r\n", "AE002 M002 P001 L002"},
        {"W line missing", "P: 6 68 0 9600 0 0 0 0 0 0 1000 0 0\r\n", "AE002 M002 P001 L004"},
        {"no attempts", "P: 6 68 0 9600 0 0 0 0 0 0 1000 0 0\r\nW: 0\r\nX\r\n", "AE002 M002 P001 L005"},
        {"no third line", "P: 6 68 0 9600 0 0 0 0 0 0 1000 0 0\r\nW: 3\r\n", "AE002 M002 P001 L006"},
        {"another third line", "P: 6 68 0 9600 0 0 0 0 0 0 1000 0 0\r\nW: 3\r\nY\r\n",
         "AE002 M002 P001 L007"},
        {"X ended by CR only", "P: 6 68 0 9600 0 0 0 0 0 0 1000 0 0\r\nW: 3\r\nX\r", "AE002 M002 P001 L006"},
        {"line of 255 characters",
         "P: 6 68 0 9600 0 0 0 0 0 0 1000 0 0" + std::string(221, ' ') + "\r\nW: 3\r\nX\r\n",
         "AE002 M002 P001 L003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env_.WriteTreeFile("data/ews.sg", c.file);
        env_.car().ClearCallLog();
        testutil::ToolRun run = Job("ID_LESEN");
        EXPECT_EQ(run.code, -2);
        EXPECT_EQ(run.out, Failure(-2, c.record));
        const std::string log = env_.car().CallLog();
        EXPECT_EQ(log.find("SENDE_TELEGRAMM"), std::string::npos);
        EXPECT_EQ(log.find("SETZE_SG_PARAMETER_ALLG"), std::string::npos);
    }
    // Ctrl-Z and LF end lines as CR LF does; a missing file is -6.
    env_.WriteTreeFile("data/ews.sg", "P: 6 68 0 9600 0 0 0 0 0 0 1000 0 0\x1AW: 3\nX\x1A");
    EXPECT_EQ(Job("ID_LESEN").code, 0);
    std::remove((env_.read_dir() + "ews.sg").c_str());
    EXPECT_EQ(Job("ID_LESEN").out, Failure(-6, "AE006 M002 P001 L001"));
}

TEST_F(ImmotoolTest, SilentEcuGetsEveryAttemptAndTimesOut) {
    env_.car().Describe("ews.prg", "variant EWS3\naddress 0x44\n");
    testutil::ToolRun run = Job("ID_LESEN");
    EXPECT_EQ(run.code, -4);
    EXPECT_EQ(run.out, Failure(-4, "AE004 M004 P068 L001"));
    EXPECT_EQ(Sent("44 04 00"), 3u);

    // Another runtime error is a transmission error.
    env_.car().Describe("ews.prg", "variant EWS3\naddress 0x44\ntelegram_error 26 \"line fault\"\n");
    env_.WriteTreeFile("data/ews.sg", ParamFile(6, 2));
    run = Job("WECHSELCODE_DME_SYNC");
    EXPECT_EQ(run.out, Failure(-3, "AE003 M004 P073 L001"));
}

TEST_F(ImmotoolTest, BusyAnswersOfKonzept6) {
    // One attempt only: the busy answer is repeated without using it.
    env_.WriteTreeFile("data/ews.sg", ParamFile(6, 1));
    const std::string ews3 = Fixture("ews3.prg");
    env_.car().Describe("ews.prg", WithRuleFirst(ews3, "telegram 44 04 67 = 44 len A1 xor | 44 len A0 xor"));
    EXPECT_EQ(Job("WECHSELCODE_DME_SYNC").code, 0);
    EXPECT_EQ(Sent("44 04 67"), 2u);

    // Busy for ever: ten answers are free, then each uses an attempt.
    env_.car().ClearCallLog();
    env_.WriteTreeFile("data/ews.sg", ParamFile(6, 3));
    env_.car().ReplaceEcu("ews.prg", WithRuleFirst(ews3, "telegram 44 04 67 = 44 len A1 xor"));
    testutil::ToolRun run = Job("WECHSELCODE_DME_SYNC");
    EXPECT_EQ(run.out, Failure(-20, "AE020 M004 P073 L001"));
    EXPECT_EQ(Sent("44 04 67"), 13u);

    // Another Konzept takes a busy answer as the answer: a refusal.
    env_.car().ClearCallLog();
    env_.WriteTreeFile("data/ews.sg", ParamFile(1, 3));
    run = Job("WECHSELCODE_DME_SYNC");
    EXPECT_EQ(run.out, Failure(-10, "AE010 M004 P073 L002"));
    EXPECT_EQ(Sent("44 04 67"), 1u);
}

TEST_F(ImmotoolTest, ReadsVinAndZcs) {
    testutil::ToolRun run = Job("AUSLESEN_FGNR_ZCS");
    EXPECT_EQ(run.code, 0);
    char vin[18] = {}, gm[10] = {}, sa[18] = {}, vn[12] = {};
    ASSERT_EQ(std::sscanf(Erg().c_str(), "%17s %9s %17s %11s", vin, gm, sa, vn), 4);
    EXPECT_EQ(vin, kVin);
    EXPECT_EQ(gm, kGm);
    EXPECT_EQ(sa, kSa);
    EXPECT_EQ(vn, kVn);
    EXPECT_EQ(Erg(), kVin + " " + kGm + " " + kSa + " " + kVn);
}

TEST_F(ImmotoolTest, BlankUnitGivesTheFVinAndStillReadsTheZcs) {
    Replace("ews3_new.prg");
    testutil::ToolRun run = Job("AUSLESEN_FGNR_ZCS");
    EXPECT_EQ(run.code, -7);
    EXPECT_EQ(run.out, Failure(-7, "AE007 M004 P016 L002"));
    EXPECT_EQ(Sent("44 05 69 04"), 1u);
    EXPECT_EQ(Sent("44 05 69 05"), 1u);
    EXPECT_EQ(Sent("44 04 9F"), 1u);
    EXPECT_FALSE(Exists("work/ewsabg.erg"));

    // The VIN that would be reported is traced.
    env_.WriteTreeFile("work/kftrace.ini", "");
    Job("AUSLESEN_FGNR_ZCS");
    EXPECT_NE(env_.ReadTreeFile("work/trace.fg").find("FG  : FFFFFFFFFFFFFFFFF\n"), std::string::npos);
}

TEST_F(ImmotoolTest, EnteredZcsIsReadBackByTheNextRun) {
    testutil::ToolRun run = Job("EINTRAGEN_ZCS", {kGm2, kSa2, kVn2});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Erg(), "");
    // The EWS3 form of a whole block, then its read-back.
    EXPECT_EQ(Sent("44 16 6A 04 00 89 AB CD EF 01 FE DC BA 98 76 54 32 10 22 99 99"), 1u);
    EXPECT_EQ(Sent("44 16 6A 05 00 90 00 01 1F FF FF FF FF FF FF FF FF FF FF FF FF"), 1u);

    run = Job("AUSLESEN_FGNR_ZCS");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Erg(), kVin + " " + kGm2 + " " + kSa2 + " " + kVn2);
}

TEST_F(ImmotoolTest, ZcsReadBackDifferingInOneByte) {
    // Block 5 reads back with its last byte changed.
    env_.car().Describe("ews.prg",
                        WithRuleFirst(Fixture("ews3.prg"),
                                      "telegram 44 05 69 05 = 44 len A0 05 90 00 01 1F FF FF FF FF "
                                      "FF FF FF FF FF FF FF FE xor"));
    testutil::ToolRun run = Job("EINTRAGEN_ZCS", {kGm2, kSa2, kVn2});
    EXPECT_EQ(run.code, -5);
    EXPECT_EQ(run.out, Failure(-5, "AE005 M004 P072 L005"));
    EXPECT_EQ(Sent("44 16 6A 04 00 89 AB CD EF 01 FE DC BA 98 76 54 32 10 22 99 99"), 1u);
    EXPECT_EQ(Sent("44 05 69 04"), 1u);
    env_.car().Describe("ews.prg", Fixture("ews3.prg"));
    Job("AUSLESEN_FGNR_ZCS");
    EXPECT_EQ(Erg(), kVin + " " + kGm2 + " " + kSa2 + " " + kVn2);  // block 4 was written
}

TEST_F(ImmotoolTest, MalformedZcsOrVinIsRefusedBeforeAnyFileOrTelegram) {
    env_.WriteTreeFile("work/ewstmp.dat", std::string(194, '\x11'));
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string record;
    } cases[] = {
        {{"EINTRAGEN_ZCS", "ews.sg", "0", "0", "01234567", kSa, kVn}, -11, "AE011 M004 P072 L006"},
        {{"EINTRAGEN_ZCS", "ews.sg", "0", "0", kGm, "0123456789abcdefI", kVn}, -11, "AE011 M004 P072 L007"},
        {{"EINTRAGEN_ZCS", "ews.sg", "0", "0", kGm, kSa, "0000012345U0"}, -11, "AE011 M004 P072 L008"},
        {{"PATCH_FGNR_ZCS", "ews.sg", "1", "0", "WBAAL31060PK1234"}, -7, "AE007 M004 P062 L002"},
        {{"PATCH_FGNR_ZCS", "ews.sg", "1", "0", "WBAAL31060PK1234-"}, -7, "AE007 M004 P062 L002"},
        {{"PATCH_FGNR_ZCS", "ews.sg", "1", "1", kVin, kGm, kSa, "0000012345 "}, -11, "AE011 M004 P064 L004"},
        {{"PATCH_FGNR_ZCS", "ews.sg", "0", "1", "x", "", kSa, kVn}, -11, "AE011 M004 P064 L002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        env_.car().ClearCallLog();
        testutil::ToolRun run = Run(c.args);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, Failure(c.code, c.record));
        EXPECT_EQ(env_.car().CallLog().find("SENDE_TELEGRAMM"), std::string::npos);
        EXPECT_EQ(env_.ReadTreeFile("work/ewstmp.dat"), std::string(194, '\x11'));
    }
}

TEST_F(ImmotoolTest, VinChecks) {
    // Job 12: on an EWS3 unit the VIN must match; the EWS type is the result.
    EXPECT_EQ(Job("UEBERPRUEFE_SG_FGNR", {kVin}).code, 0);
    unsigned type = 0;
    ASSERT_EQ(std::sscanf(Erg().c_str(), "%X", &type), 1);
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(Job("UEBERPRUEFE_SG_FGNR", {"WBAAL31060PK12346"}).out, Failure(-7, "AE007 M004 P051 L003"));

    // A unit that is not EWS3 is not compared.
    Replace("ews2.prg");
    EXPECT_EQ(Job("UEBERPRUEFE_SG_FGNR", {kVin}).code, 0);
    ASSERT_EQ(std::sscanf(Erg().c_str(), "%X", &type), 1);
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(Erg(), "02");
}

TEST_F(ImmotoolTest, IdentificationCodingDataAndVirginTest) {
    EXPECT_EQ(Job("AUSLESEN_CODIERDATEN").code, 0);
    EXPECT_EQ(Erg(), "01 20 30 40 50");
    EXPECT_EQ(Job("PRUEFE_JUNGFRAEULICHK").code, 0);
    EXPECT_EQ(Erg(), "0");
    Replace("ews3_new.prg");
    EXPECT_EQ(Job("PRUEFE_JUNGFRAEULICHK").code, 0);
    EXPECT_EQ(Erg(), "1");
    Replace("ews2.prg");
    EXPECT_EQ(Job("AUSLESEN_CODIERDATEN").code, 0);
    EXPECT_EQ(Erg(), "08 20 30 40 00");
    EXPECT_EQ(Job("ID_LESEN").code, 0);
    EXPECT_EQ(Erg(), "01 02 03 04 05 00 07 08 09 0A 0B 0C");
    EXPECT_EQ(Job("WECHSELCODE_DME_SYNC").code, 0);
    EXPECT_EQ(Erg(), "");
    // A refusal.
    env_.car().Describe("ews.prg", WithRuleFirst(Fixture("ews2.prg"), "telegram 44 04 6B = 44 len A2 xor"));
    EXPECT_EQ(Job("PRUEFE_JUNGFRAEULICHK").out, Failure(-10, "AE010 M004 P066 L002"));
}

TEST_F(ImmotoolTest, AnAnswerShorterThanTheBytesAJobReadsIsARefusal) {
    // Each answer ends before the last byte its step reads; the check byte that
    // ends every answer is never taken for data.
    struct Case {
        const char* rule;
        std::vector<std::string> job;
        std::string record;
    } cases[] = {
        {"telegram 44 05 69 01 = 44 len A0 01 20 2C A2 95 0C 10 06 01 95 01 08 31 05 30 FF xor",
         {"AUSLESEN_FGNR_ZCS"}, "AE010 M004 P050 L002"},  // 15 of the block's 16 bytes
        {"telegram 44 04 00 = 44 len A0 01 02 03 xor", {"ID_LESEN"}, "AE010 M004 P068 L002"},
        {"telegram 44 04 08 = 44 09 A0 01 20 30 40 xor", {"AUSLESEN_CODIERDATEN"}, "AE010 M004 P067 L002"},
        {"telegram 44 04 6B = 44 len A0 xor", {"PRUEFE_JUNGFRAEULICHK"}, "AE010 M004 P066 L002"},
        {"telegram 44 04 60 = 44 len A0 12 xor", {"EINTRAGEN_ISN"}, "AE010 M004 P056 L007"},
        {"telegram 44 05 69 04 = 44 len A0", {"EINTRAGEN_ZCS", kGm2, kSa2, kVn2}, "AE010 M004 P072 L004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        env_.car().Describe("ews.prg", WithRuleFirst(Fixture("ews3.prg"), c.rule));
        const std::vector<std::string> more(c.job.begin() + 1, c.job.end());
        testutil::ToolRun run = Job(c.job[0], more, 0x1234);
        EXPECT_EQ(run.code, -10);
        EXPECT_EQ(run.out, Failure(-10, c.record));
        EXPECT_FALSE(Exists("work/ewsabg.erg"));
    }
}

TEST_F(ImmotoolTest, CustomerDataCrossTheReplacementOfAnEws3Unit) {
    testutil::ToolRun run = Job("AUSLESEN_EWS_KUNDENDIENSTDATEN");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Erg(), "03");
    const std::string saved = env_.ReadTreeFile("work/ewstmp.dat");
    ASSERT_EQ(saved.size(), 194u);
    EXPECT_EQ(saved.substr(0, 2), "\xFF\xFF");  // EWS type 3: no header
    EXPECT_EQ(saved.substr(2, 2), "\xC1\xC2");
    EXPECT_EQ(saved.substr(2 + 11 * 16),
              std::string("\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF"));
    struct stat st;
    ASSERT_EQ(stat((env_.write_dir() + "ewstmp.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Sent("44 04 60"), 0u);
    EXPECT_EQ(WorkFiles(), "ewsabg.erg\newstmp.dat\n");  // no temporary file left

    Replace("ews3_new.prg");
    env_.car().ClearCallLog();
    run = Job("EINTRAGEN_EWS_KUNDENDIENSTDATEN");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Erg(), "03");
    EXPECT_EQ(Sent("44 08 6A 00 00 C1 C2"), 1u);  // two bytes of block 0
    EXPECT_EQ(CountOf(env_.car().CallLog(), "\"SENDE_TELEGRAMM\", <44 16 6A"), 10u);
    EXPECT_EQ(Sent("44 16 6A 02 00 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F"), 1u);
    EXPECT_EQ(Sent("44 16 6A 0B 00 B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD BE BF"), 1u);
    EXPECT_EQ(CountOf(env_.car().CallLog(), "6A 01"), 0u);  // block 1 keeps the new unit's VIN
    EXPECT_EQ(Sent("44 06 61"), 0u);
    EXPECT_EQ(env_.ReadTreeFile("work/ewstmp.dat"), saved);  // never deleted

    // The new unit reads back what the old one held, block 1 still blank.
    EXPECT_EQ(Job("AUSLESEN_FGNR_ZCS").code, -7);
    env_.WriteTreeFile("work/kftrace.ini", "");
    Job("AUSLESEN_FGNR_ZCS");
    EXPECT_NE(env_.ReadTreeFile("work/trace.fg").find("GM : " + kGm + "\n"), std::string::npos);
}

TEST_F(ImmotoolTest, ResultAndCustomerFilesAreReplacedBesideCopiesInAnotherCase) {
    for (const char* name : {"ewsabg.erg", "EWSABG.ERG", "ewstmp.dat", "EWSTMP.DAT"})
        env_.WriteTreeFile(std::string("work/") + name, "old");
    testutil::ToolRun run = Job("AUSLESEN_EWS_KUNDENDIENSTDATEN");
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(Erg(), "03");
    EXPECT_EQ(env_.ReadTreeFile("work/ewstmp.dat").size(), 194u);
    EXPECT_EQ(WorkFiles(), "ewsabg.erg\newstmp.dat\n");
}

TEST_F(ImmotoolTest, CustomerDataOfAnEws2UnitCarryTheHeader) {
    Replace("ews2.prg");
    ASSERT_EQ(Job("AUSLESEN_EWS_KUNDENDIENSTDATEN").code, 0);
    EXPECT_EQ(Erg(), "02");
    const std::string saved = env_.ReadTreeFile("work/ewstmp.dat");
    ASSERT_EQ(saved.size(), 194u);
    EXPECT_EQ(saved.substr(0, 4), "\x34\x12\xE1\xE2");  // header low byte first

    Replace("ews3_new.prg");
    env_.car().Describe("ews.prg", [] {
        std::string text = Fixture("ews2.prg");
        return text.substr(0, text.find("memory"));  // a new unit of the same kind
    }());
    env_.car().ClearCallLog();
    ASSERT_EQ(Job("EINTRAGEN_EWS_KUNDENDIENSTDATEN").code, 0);
    EXPECT_EQ(Sent("44 15 6A 00 E1 E2 E3 E4 E5 E6 E7 E8 E9 EA EB EC ED EE EF F0"), 1u);
    EXPECT_EQ(CountOf(env_.car().CallLog(), "\"SENDE_TELEGRAMM\", <44 15 6A"), 12u);
    EXPECT_EQ(Sent("44 06 61 12 34"), 1u);
    EXPECT_EQ(Job("UEBERPRUEFE_SG_FGNR", {"WBAZZ99999ZZ00001"}).code, 0);
}

TEST_F(ImmotoolTest, TracesHideTheHeader) {
    Replace("ews2.prg");
    env_.WriteTreeFile("data/kftrace.ini", "");
    ASSERT_EQ(Job("AUSLESEN_EWS_KUNDENDIENSTDATEN").code, 0);
    const std::string ini = env_.ReadTreeFile("work/trace.ini");
    EXPECT_EQ(ini.substr(0, 150),
              "=================================================\n"
              "SG:               Ablauf OK: j/n   Datum __.__.__\n"
              "=================================================\n");
    EXPECT_NE(ini.find("ActSGTyp : ews.sg\n"), std::string::npos);
    EXPECT_NE(ini.find("PAR: 6 44 0 2580 0 0 0 0 0 0 3E8 0 0\n"), std::string::npos);
    const std::string kd = env_.ReadTreeFile("work/trace.kd");
    EXPECT_NE(kd.find("SendeTg : \t44 04 60 \n"), std::string::npos);
    EXPECT_NE(kd.find("Antwort : \t44 06 A0 ** ** ** \n"), std::string::npos);
    EXPECT_NE(kd.find("File : \t** ** \n"), std::string::npos);
    EXPECT_NE(kd.find("File : \tE1 E2 E3"), std::string::npos);
    EXPECT_EQ(kd.find("12 34"), std::string::npos);

    // Job 4 appends to TRACE.EWS; the serial number shows nowhere.
    Job("EINTRAGEN_ISN", {}, 0x5678);
    Job("EINTRAGEN_ISN", {}, 0x5678);
    const std::string ews = env_.ReadTreeFile("work/trace.ews");
    EXPECT_EQ(ews.find("=================================================\n"
                       "SG:              Ablauf OK: j/n   Datum: __.__.__\n"),
              0u);
    EXPECT_EQ(CountOf(ews, "\n***\n\n"), 1u);
    EXPECT_EQ(CountOf(ews, "SendeTg : \t44 06 61 ** ** \n"), 2u);
    EXPECT_EQ(ews.find("56 78"), std::string::npos);
}

TEST_F(ImmotoolTest, PatchingTheCustomerFile) {
    // Nothing to do: -9 before the file is looked at.
    testutil::ToolRun run = Job("PATCH_FGNR_ZCS");
    EXPECT_EQ(run.out, Failure(-9, "AE009 M001 P020 L003"));
    run = Job("PATCH_FGNR_ZCS", {kVin}, 1);
    EXPECT_EQ(run.out, Failure(-2, "AE002 M004 P021 L001"));
    EXPECT_FALSE(Exists("work/ewstmp.dat"));

    ASSERT_EQ(Job("AUSLESEN_EWS_KUNDENDIENSTDATEN").code, 0);
    std::string expected = env_.ReadTreeFile("work/ewstmp.dat");
    run = Job("PATCH_FGNR_ZCS", {"WBAZZ99999ZZ00001", kGm2, kSa2, kVn2}, 1, 1);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(Erg(), "");
    expected.replace(18, 14, "\x20\x2C\xA8\xE3\x24\x92\x49\x26\x38\xC0\x00\x00\x01\x56", 14);
    expected.replace(66, 20,
                     "\x89\xAB\xCD\xEF\x01\xFE\xDC\xBA\x98\x76\x54\x32\x10\x22\x99\x99\x90\x00\x01\x1F", 20);
    EXPECT_EQ(env_.ReadTreeFile("work/ewstmp.dat"), expected);
    struct stat st;
    ASSERT_EQ(stat((env_.write_dir() + "ewstmp.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Job 6 compares the file's VIN.
    EXPECT_EQ(Job("UEBERPRUEFE_FGNR", {"WBAZZ99999ZZ00001"}).code, 0);
    EXPECT_EQ(Job("UEBERPRUEFE_FGNR", {kVin}).out, Failure(-7, "AE007 M004 P060 L004"));

    // A write that cannot be made leaves the old file whole.
    mkdir((env_.write_dir() + "ewstmp.tmp").c_str(), 0755);
    run = Job("PATCH_FGNR_ZCS", {kVin}, 1);
    EXPECT_EQ(run.out, Failure(-2, "AE002 M004 P021 L003"));
    EXPECT_EQ(env_.ReadTreeFile("work/ewstmp.dat"), expected);
}

// A job killed while it writes ewsabg.erg leaves no result file cut short, and
// the next run finishes it.
TEST_F(ImmotoolTest, AKilledJobLeavesNoResultFileCutShort) {
    env_.car().StopCallLog();
    ASSERT_EQ(Job("AUSLESEN_FGNR_ZCS").code, 0);  // the unit's state settles
    testutil::TempDir scratch;
    faultsweep::Injector injector(scratch / "counters");
    const std::vector<std::string> args = {"AUSLESEN_FGNR_ZCS", "ews.sg", "0", "0"};
    env_.Run(TREL_IMMOTOOL, args, "immotool.exe", injector.Env());
    const uint64_t last_write = injector.Read().count[kFaultWrite];  // the result file's
    injector.Reset();
    testutil::ToolRun run =
        env_.Run(TREL_IMMOTOOL, args, "immotool.exe", injector.Env("write:" + std::to_string(last_write), "KILL"));
    ASSERT_EQ(run.outcome, platform::LaunchOutcome::kKilled);
    ASSERT_NE(std::string(injector.Read().fired_what).find("/work/ewsabg."), std::string::npos)
        << injector.Read().fired_what;
    EXPECT_FALSE(Exists("work/ewsabg.erg")) << "a cut result file is left: " << Erg();
    EXPECT_EQ(Job("AUSLESEN_FGNR_ZCS").code, 0);
    EXPECT_EQ(Erg(), kVin + " " + kGm + " " + kSa + " " + kVn);
    EXPECT_EQ(WorkFiles(), "ewsabg.erg\n");
}

// The fault sweep of immotool's jobs that write: the result file, the unit's
// memory and the customer-data file. The tree holds an earlier result file;
// the customer-data entry runs on a new unit with the file its reading saved.
struct ImmotoolSweepRow {
    const char* name;
    std::vector<std::string> args;
    std::string erg;  // the result file a success leaves
    bool new_unit;    // runs on a new unit, after the old one's customer data were saved
};

const ImmotoolSweepRow kImmotoolSweep[] = {
    {"immotool reads VIN and ZCS into ewsabg.erg", {"AUSLESEN_FGNR_ZCS", "ews.sg", "0", "0"},
     kVin + " " + kGm + " " + kSa + " " + kVn, false},
    {"immotool enters the ZCS into the unit", {"EINTRAGEN_ZCS", "ews.sg", "0", "0", kGm2, kSa2, kVn2}, "", false},
    {"immotool saves the customer data in EWSTMP.DAT", {"AUSLESEN_EWS_KUNDENDIENSTDATEN", "ews.sg", "0", "0"},
     "03", false},
    {"immotool enters the saved customer data into a new unit",
     {"EINTRAGEN_EWS_KUNDENDIENSTDATEN", "ews.sg", "0", "0"}, "03", true},
};

class ImmotoolFaultSweep : public ImmotoolTest, public ::testing::WithParamInterface<ImmotoolSweepRow> {
  protected:
    // The tree with an earlier result file, on a new unit where the row asks.
    void LayOut() {
        env_.car().StopCallLog();  // its lines are no points of the run
        if (GetParam().new_unit) {
            ASSERT_EQ(Job("AUSLESEN_EWS_KUNDENDIENSTDATEN").code, 0);
            Replace("ews3_new.prg");
        }
        env_.WriteTreeFile("work/ewsabg.erg", "earlier result");
    }

    // The row's job as a swept operation; with `outputs`, each run's output
    // goes into files of its own (two runs at once).
    faultsweep::Operation Op(testutil::RunOutputs* outputs = nullptr) {
        const ImmotoolSweepRow& row = GetParam();
        faultsweep::Operation op;
        op.name = row.name;
        op.run = [this, &row, outputs](const std::vector<std::string>& injector_env) {
            const testutil::ToolRun r =
                testutil::RunTool(env_, outputs, TREL_IMMOTOOL, row.args, "immotool.exe", injector_env);
            // Two runs at once share the result file, which the other may be
            // writing when this one ends: there the tree at their end holds it.
            const bool answered = outputs || Erg() == row.erg;
            return faultsweep::Outcome{
                r.outcome == platform::LaunchOutcome::kExited && r.code == 0 && answered,
                std::to_string(r.code) + " " + r.out + r.err + r.error};
        };
        op.names_without_case = true;
        op.place = {"work", "state", "trace", "stdout.txt", "stderr.txt"};
        // A stale result, and another vehicle's customer data, never outlive a
        // failed job.
        op.results = {"work/ewsabg.erg", "work/ewstmp.dat"};
        op.stepwise = {"state"};  // the unit's memory, telegram by telegram
        op.volatile_paths = {"stdout.txt", "stderr.txt", "trace/"};
        op.steady_volatile = true;  // what two clean runs leave alike is compared too
        op.reads = true;            // reads, listings and lookups fail too
        op.actions.push_back("SHORT");
        return op;
    }
};

TEST_P(ImmotoolFaultSweep, EachWriteFailureIsReportedAndRepeatable) {
    LayOut();
    if (HasFatalFailure()) return;
    faultsweep::Report report = faultsweep::Run(Op(), env_.root());
    EXPECT_GT(report.points, 0u);
    EXPECT_TRUE(report.faults.empty()) << report.Text();
}

// Two runs of the job at once on the one unit, the first held at a file call
// of its run: each answers as a run alone would, and the tree and the unit
// end as two runs in a row leave them.
TEST_P(ImmotoolFaultSweep, TwoRunsAtOnce) {
    LayOut();
    if (HasFatalFailure()) return;
    testutil::RunOutputs outputs;
    faultsweep::Report report = faultsweep::RunPair(Op(&outputs), env_.root());
    EXPECT_GT(report.points, 0u);
    EXPECT_TRUE(report.faults.empty()) << report.Text();
}

INSTANTIATE_TEST_SUITE_P(Jobs, ImmotoolFaultSweep, ::testing::ValuesIn(kImmotoolSweep));

// Two reads at once, the first held at the write of its result under the
// partial name: the second waits for the write directory until the first has
// put its result in place, instead of removing the first one's partial file
// as one left by a run cut off; both answer 0 and the result is whole.
TEST_F(ImmotoolTest, TwoReadsAtOnceEachPutTheirResultInPlace) {
    const std::vector<std::string> args = {"AUSLESEN_FGNR_ZCS", "ews.sg", "0", "0"};
    env_.car().StopCallLog();
    testutil::TempDir scratch;
    faultsweep::Injector injector(scratch / "counters");
    std::vector<std::string> counted = injector.Env();
    counted.push_back("TREL_FAULT_TRACE=" + (scratch / "trace"));
    ASSERT_EQ(env_.Run(TREL_IMMOTOOL, args, "immotool.exe", counted).code, 0);
    const std::vector<std::string> writes =
        readfault::TracedPoints(testutil::ReadFile(scratch / "trace"), "write", "/work/ewsabg.tmp$");
    ASSERT_FALSE(writes.empty());
    const std::string point = writes.front() + ":HOLD";
    env_.WriteTreeFile("work/ewsabg.erg", "earlier result");
    testutil::RunOutputs outputs;
    faultsweep::Operation op;
    op.name = "immotool reads VIN and ZCS";
    op.run = [&](const std::vector<std::string>& env) {
        const testutil::ToolRun r =
            testutil::RunTool(env_, &outputs, TREL_IMMOTOOL, args, "immotool.exe", env);
        return faultsweep::Outcome{r.outcome == platform::LaunchOutcome::kExited && r.code == 0,
                                   std::to_string(r.code) + " " + r.out};
    };
    op.names_without_case = true;
    op.volatile_paths = {"trace/"};
    setenv("TREL_SWEEP_POINT", point.c_str(), 1);
    faultsweep::Report report = faultsweep::RunPair(op, env_.root());
    unsetenv("TREL_SWEEP_POINT");
    EXPECT_EQ(report.runs, 1u);
    EXPECT_TRUE(report.faults.empty()) << report.Text();
}

// The ECU-job sweep of entering the ZCS: the first n telegrams of the run go
// unanswered (the simulated runtime's `fails n` on SENDE_TELEGRAMM), for each n
// up to the run's telegrams. Each ends reported or, retried, as a clean run;
// the unit's memory ends as a clean run's once the job runs again.
TEST_F(ImmotoolTest, JobFaultSweepEnteringTheZcs) {
    const std::vector<std::string> args = {"EINTRAGEN_ZCS", "ews.sg", "0", "0", kGm2, kSa2, kVn2};
    env_.car().ClearCallLog();
    ASSERT_EQ(Job("EINTRAGEN_ZCS", {kGm2, kSa2, kVn2}).code, 0);
    const size_t telegrams = CountOf(env_.car().CallLog(), "\"SENDE_TELEGRAMM\"");
    ASSERT_GT(telegrams, 0u);
    env_.car().StopCallLog();
    faultsweep::Operation op;
    op.name = "immotool enters the ZCS while the unit does not answer";
    op.run = [&](const std::vector<std::string>&) {
        testutil::ToolRun r = env_.Run(TREL_IMMOTOOL, args, "immotool.exe");
        return faultsweep::Outcome{r.outcome == platform::LaunchOutcome::kExited && r.code == 0 && Erg().empty(),
                                   std::to_string(r.code) + " " + r.out + r.err + r.error};
    };
    op.names_without_case = true;
    op.results = {"work/ewsabg.erg"};
    op.stepwise = {"state"};
    op.volatile_paths = testutil::ToolSweepVolatilePaths();
    faultsweep::Report report =
        faultsweep::RunJobFaults(op, env_.root(), testutil::TelegramFaults(env_.car(), telegrams));
    EXPECT_GT(report.points, 0u);  // telegrams to fail were found (a share of a full sweep may run none)
    EXPECT_TRUE(report.faults.empty()) << report.Text();
}

}  // namespace
