// Tests of the API trace: levels, file choice, line format and the formatters.
#include "api/zanbtrace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "api/zanbconfig.h"
#include "api/zanbrec.h"
#include "coding/base/coapieba.h"
#include "common/test_util.h"
#include "platform/clock.h"
#include "runtime/api.h"
#include "runtime/simtest.h"

namespace {

// Every test runs in its own temporary working directory with the trace off, UTC
// time and a fixed clock, so file names and time fields are known.
class ZanbTraceTest : public ::testing::Test {
  protected:
    // The trace opens relative names in the current directory, so the test moves into its own
    // temporary one. Freeing the settings drops a "TraceFilename" set earlier. With TZ at UTC the
    // fixed clock gives 22:13:20 in the time field of a line. If chdir fails, the fatal assertion
    // keeps the test body from running.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_EQ(0, chdir(dir_.path().c_str()));
        zanbFreeConfiguration(zanbZanSettings());
    }
    // The trace is process-wide and would outlive the fixture. Ending it closes the file and puts
    // the level back to 0, so the next test starts with the trace off.
    void TearDown() override {
        zanbEndTrace();
        zanbFreeConfiguration(zanbZanSettings());
    }
    std::string Read(const std::string& name) { return testutil::ReadFile(dir_ / name); }
    bool Exists(const std::string& name) { return access((dir_ / name).c_str(), F_OK) == 0; }

    // Members are built in this order and destroyed in reverse, so clock_ exists before scoped_
    // takes its address and is still there when scoped_ goes.
    testutil::TempDir dir_;
    platform::TestClock clock_{1700000000};  // 2023-11-14 22:13:20 UTC
    platform::ScopedClock scoped_{&clock_};
};

// At level 0 both calls report success without opening anything, so neither the given name nor the
// default one may appear on disk.
TEST_F(ZanbTraceTest, LevelZeroWritesNothing) {
    EXPECT_EQ(0, zanbSetTraceLevel(0));
    EXPECT_EQ(0, zanbSetTraceFilename("x.trc"));
    EXPECT_EQ(0, zanbTrace(1, "ZANB", "\n\tmsg", __FILE__, "f()", 1));
    EXPECT_FALSE(Exists("x.trc"));
    EXPECT_FALSE(Exists("zanb.trc"));
}

// The rows run in order on one shared state. 265 is 256 + 9 and gives level 9 with the flag set;
// the refused values 10, 266 and -1 must leave exactly that pair standing. The last row, 3, shows
// that a plain level clears the flag again.
TEST_F(ZanbTraceTest, LevelValuesAndFlag) {
    struct Case {
        int given, rc, level, flag;
    } cases[] = {{0, 0, 0, 0},        {9, 0, 9, 0},         {256, 0, 0, 256},    {265, 0, 9, 256},
                 {10, 10002, 9, 256}, {266, 10002, 9, 256}, {-1, 10002, 9, 256}, {3, 0, 3, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.rc, zanbSetTraceLevel(c.given)) << c.given;
        EXPECT_EQ(c.level, zanbGetTraceLevel()) << c.given;
        EXPECT_EQ(c.flag, zanbGetTraceLevelFlag()) << c.given;
    }
}

// A NULL name with no setting falls back to "zanb.trc". That name and ".1" are taken, so the first
// start lands on ".2". The second start probes from the beginning again, finds ".2" taken as well
// and lands on ".3".
TEST_F(ZanbTraceTest, ExistingNamesAreNeverOverwritten) {
    testutil::WriteFile(dir_ / "zanb.trc", "old");
    testutil::WriteFile(dir_ / "zanb.trc.1", "old1");
    ASSERT_EQ(0, zanbInitTrace(nullptr, 7));
    EXPECT_EQ("old", Read("zanb.trc"));
    EXPECT_EQ("old1", Read("zanb.trc.1"));
    std::string second = Read("zanb.trc.2");
    // Position 0 is required, not just a match: the start note and the version line must be the
    // first thing in a new file.
    EXPECT_EQ(0u, second.find("\nTrace started at Tue Nov 14 22:13:20 2023"
                              "\nZAN-B version = <15.0.0.11><07-10-09><14:14:35><zanblib><build 332.492>\n"))
        << second;

    // A new initialisation moves on to the next free name and notes it in the old file.
    ASSERT_EQ(0, zanbInitTrace(nullptr, 7));
    EXPECT_NE(std::string::npos, Read("zanb.trc.2").find("\n\nStarting new trace in file : zanb.trc.3\n"));
    EXPECT_TRUE(Exists("zanb.trc.3"));
}

// Occupies the plain name and ".1" to ".999", which makes 1000 files and leaves the probe no free
// name. It must give up instead of going on to ".1000", drop the requested level 7 to 4 and leave
// the empty "t.trc" empty.
TEST_F(ZanbTraceTest, NumberedNamesAreBounded) {
    testutil::WriteFile(dir_ / "t.trc", "");
    for (int n = 1; n <= kZanbMaxTraceFileNumber; n++)
        testutil::WriteFile(dir_ / ("t.trc." + std::to_string(n)), "");
    EXPECT_EQ(ZANB_ERR_OPEN_FILE, zanbInitTrace("t.trc", 7));
    EXPECT_EQ(ZANB_TRACE_ERROR, zanbGetTraceLevel());
    EXPECT_FALSE(Exists("t.trc.1000"));
    EXPECT_EQ("", Read("t.trc"));
}

// Here no name is taken. The open itself fails because the directory "missing" does not exist, and
// level 8 still drops to 4.
TEST_F(ZanbTraceTest, UnopenableFileFallsBackToLevelFour) {
    EXPECT_EQ(ZANB_ERR_OPEN_FILE, zanbInitTrace((dir_ / "missing/dir.trc").c_str(), 8));
    EXPECT_EQ(4, zanbGetTraceLevel());
}

// From inside "bin", the name must have its backslashes taken as separators and "work" matched to
// the existing directory "Work" regardless of case. The file is then read back under the real
// spelling.
TEST_F(ZanbTraceTest, WindowsStyleNameResolves) {
    ASSERT_EQ(0, mkdir((dir_ / "bin").c_str(), 0755));
    ASSERT_EQ(0, mkdir((dir_ / "Work").c_str(), 0755));
    ASSERT_EQ(0, chdir((dir_ / "bin").c_str()));
    ASSERT_EQ(0, zanbInitTrace("..\\work\\z.trc", 7));
    EXPECT_NE(std::string::npos, Read("Work/z.trc").find("\nTrace started at "));
}

// Only the level is set and no file is chosen, so the first zanbTrace call has to open the file
// itself and take its name from the settings.
TEST_F(ZanbTraceTest, NameComesFromTheSettings) {
    ASSERT_EQ(0, zanbSetStringConfiguration(zanbZanSettings(), "TraceFilename", "mine.trc"));
    ASSERT_EQ(0, zanbSetTraceLevel(7));
    EXPECT_EQ(0, zanbTrace(7, "ZANB", "\n\tfirst", "/src/api/x.cpp", "f()", 12));
    EXPECT_NE(std::string::npos, Read("mine.trc").find("\n\tfirst"));
    EXPECT_FALSE(Exists("zanb.trc"));
}

TEST_F(ZanbTraceTest, LineFormatAndLevelFilter) {
    // Level 7 is the boundary case: a line at 7 is written, while one at 8 is dropped but still
    // returns 0. Only bad arguments give 10002, here the levels 0 and 10 and the NULL category.
    ASSERT_EQ(0, zanbInitTrace("a.trc", 7));
    EXPECT_EQ(0, zanbTrace(7, "COAPI", "\n\twritten", "C:\\src\\api\\zanbinit.cpp", "zanbInit()", 302));
    EXPECT_EQ(0, zanbTrace(8, "COAPI", "\n\tfiltered", __FILE__, "f()", 1));
    EXPECT_EQ(10002, zanbTrace(0, "COAPI", "x", __FILE__, "f()", 1));
    EXPECT_EQ(10002, zanbTrace(10, "COAPI", "x", __FILE__, "f()", 1));
    EXPECT_EQ(10002, zanbTrace(7, nullptr, "x", __FILE__, "f()", 1));
    std::string text = Read("a.trc");
    // The source path is cut to its file name even though it uses backslashes, and the message
    // follows the line number directly, bringing its own line feed.
    EXPECT_NE(std::string::npos,
              text.find("\n[INFO] 22:13:20 <COAPI> : zanbInit(), zanbinit.cpp, Line=302\n\twritten"))
        << text;
    EXPECT_EQ(std::string::npos, text.find("filtered"));
}

TEST_F(ZanbTraceTest, LineWriterMessages) {
    // Level 9 lets the lines of all the writers through. Each call passes its own line number,
    // which then serves as the key for finding its output.
    ASSERT_EQ(0, zanbInitTrace("w.trc", 9));
    zanbTraceEnter("ZANB", "a.c", "zanbX()", 1, nullptr);
    zanbTraceEnter("ZANB", "a.c", "zanbX()", 2, "\n\t\tA = 1");
    zanbTraceError("VALIDATE", "a.c", "zanbX()", 3, 10002, "'Sg' is <NULL>.");
    zanbTraceWarning("ZANB", "a.c", "zanbX()", 4, nullptr);
    zanbTraceCoapiCall("COAPI", "a.c", "zanbX()", 5, "coapiInit", "");
    // The function name is required, unlike the result text, so the NULL name is refused with
    // 10002. The check for "Line=6" at the end proves that nothing was written for it.
    EXPECT_EQ(10002, zanbTraceCoapiResult("COAPI", "a.c", "zanbX()", 6, nullptr, "r"));
    zanbTraceSummary("a.c", "zanbX()", 7, nullptr);
    zanbTraceLeave("a.c", "zanbX()", 8, 10002);
    std::string text = Read("w.trc");
    // The texts are compared to the letter, including spacing and spelling. Any change to a
    // writer's wording, level tag or category has to be made here too.
    const char* expected[] = {
        "[INFO] 22:13:20 <ZANB> : zanbX(), a.c, Line=1\n\tEnterring ZAN-B function 'zanbX()' with no "
        "additional "
        "settings",
        "Line=2\n\tEnterring ZAN-B function 'zanbX()' with these settings :\n\t\tA = 1",
        "[ERROR] 22:13:20 <VALIDATE> : zanbX(), a.c, Line=3\n\tError '10002' occured !\n\t\t=> 'Sg' is "
        "<NULL>.",
        "[WARNING] 22:13:20 <ZANB> : zanbX(), a.c, Line=4\n\tNo explicit reason specified !",
        "Line=5\n\tCalling CoAPI function 'coapiInit()' with noadditional data",
        "[NOTICE] 22:13:20 <SUMMARY> : zanbX(), a.c, Line=7\n\tSummary of 'zanbX()': No further information "
        "available!",
        "Line=8\n\tLeaving ZAN-B function zanbX() with return code '10002'",
    };
    for (const char* e : expected)
        EXPECT_NE(std::string::npos, text.find(e)) << e << "\n---\n" << text;
    EXPECT_EQ(std::string::npos, text.find("Line=6"));
}

TEST_F(ZanbTraceTest, EndWritesStopNoteAndSwitchesOff) {
    ASSERT_EQ(0, zanbInitTrace("e.trc", 7));
    EXPECT_EQ(0, zanbEndTrace());
    EXPECT_EQ(0, zanbGetTraceLevel());
    std::string text = Read("e.trc");
    std::string tail = "\n\nTrace stopped at Tue Nov 14 22:13:20 2023\n" + std::string(41, '=') + "\n";
    // Without this check a text shorter than the tail would make the unsigned subtraction below
    // wrap, and substr would throw instead of giving a readable failure.
    ASSERT_GE(text.size(), tail.size());
    // Comparing the end of the file proves that the stop note and its rule of 41 '=' are the last
    // thing written.
    EXPECT_EQ(tail, text.substr(text.size() - tail.size()));
}

TEST(ZanbTraceFormatArgs, Pieces) {
    ZANBCARDATA zcs{};
    zanbCopyField(zcs.Br, "E46");
    zanbCopyField(zcs.FgNr, "WBA12345678901234");
    zcs.Type = ZANB_CARDATA_ZCS;
    zanbCopyField(zcs.Ident.Zcs.Gm, "GM");
    zanbCopyField(zcs.Ident.Zcs.Sa, "SA");
    zanbCopyField(zcs.Ident.Zcs.Vn, "VN");
    ZANBCARDATA odd{};
    odd.Type = 3;
    // The typed null takes the ZANBCARDATA constructor of ZanbTraceArg; a bare nullptr would take
    // the one for nullptr_t.
    const ZANBCARDATA* none = nullptr;

    EXPECT_EQ("\n\t\tName = <NULL>\n\t\tCount = 3",
              zanbTraceFormatArgs("si", {{"Name", static_cast<const char*>(nullptr)}, {"Count", 3}}));
    EXPECT_EQ("\n\t\t????? = \"x\"", zanbTraceFormatArgs("s", {{nullptr, "x"}}));
    // A type that is neither of the known kinds gives one line with the number, and no fields of
    // the record are shown.
    EXPECT_EQ("\n\t\tCar->Type unknown (3)", zanbTraceFormatArgs("@", {{"Car", &odd}}));
    EXPECT_EQ("\n\t\tCar = <NULL>", zanbTraceFormatArgs("@", {{"Car", none}}));
    std::string car = zanbTraceFormatArgs("@", {{"CarData", &zcs}});
    EXPECT_NE(std::string::npos,
              car.find("\n\t\t\tType = ZCS\n\t\t\tBr   = E46\n\t\t\tFgNr = WBA12345678901234"
                       "\n\t\t\tGm   = GM\n\t\t\tSa   = SA\n\t\t\tVn   = VN"))
        << car;
    // Values are narrowed by their letter. For 'b' any value but 0 is true, so 5 shows <TRUE>; 'l'
    // shows -1 as 4294967295; 'u' keeps the low 16 bits, so 70000 becomes 70000 - 65536 = 4464.
    EXPECT_EQ(
        "\n\t\tF = <TRUE>\n\t\tG = <FALSE>\n\t\tC = 'x'\n\t\tD = 2.5\n\t\tL = 4294967295\n\t\tU = 4464",
        zanbTraceFormatArgs("bbcdlu", {{"F", 5}, {"G", 0}, {"C", 'x'}, {"D", 2.5}, {"L", -1}, {"U", 70000}}));
    // The unknown letter 'z' adds its note without a line feed or a name, yet uses up the argument
    // "Z". That keeps 'i' paired with "I" and its value 7.
    EXPECT_EQ("\n\t\tP = <NULL>Unknown signature 'z'\n\t\tI = 7",
              zanbTraceFormatArgs("pzi", {{"P", nullptr}, {"Z", 1}, {"I", 7}}));
    // More letters than arguments stop at the last argument.
    EXPECT_EQ("\n\t\tI = 1", zanbTraceFormatArgs("ii", {{"I", 1}}));
}

TEST(ZanbTraceFormatArgs, CarDataFieldsWithoutTerminatorStayInTheirFields) {
    // A caller's record whose texts fill their fields to the last byte.
    auto car = std::make_unique<ZANBCARDATA>();
    // After this fill no byte of the record is zero, so a formatter that looks for a terminator
    // would run on into the next field.
    std::memset(car.get(), 'X', sizeof(ZANBCARDATA));
    // A different letter in Br makes an overrun visible: an 'X' after the four 'B' would come from
    // a neighbouring field.
    std::memset(car->Br, 'B', sizeof car->Br);
    car->Type = ZANB_CARDATA_FA;
    std::string text = zanbTraceFormatArgs("@", {{"CarData", car.get()}});
    EXPECT_NE(std::string::npos, text.find("\n\t\t\tBr       = BBBB\n")) << text;
    EXPECT_NE(std::string::npos, text.find("\n\t\t\tFaStream = " + std::string(ZANB_MAX_FASTREAM_LEN, 'X')));
    // "FaStream = " has 11 characters. The text must end right after the longest allowed stream,
    // so nothing from behind the field may follow.
    EXPECT_EQ(text.size(), text.find("FaStream = ") + 11 + ZANB_MAX_FASTREAM_LEN);

    // The same filled record is now read as the other kind. Vn comes last there, and its label "Vn
    // = " has 7 characters.
    car->Type = ZANB_CARDATA_ZCS;
    text = zanbTraceFormatArgs("@", {{"CarData", car.get()}});
    EXPECT_NE(std::string::npos, text.find("\n\t\t\tVn   = " + std::string(ZANB_MAX_VN_LEN, 'X')));
    EXPECT_EQ(text.size(), text.find("Vn   = ") + 7 + ZANB_MAX_VN_LEN);
}

TEST(ZanbTraceHelpers, HexDumpOfTenBytes) {
    // Ten bytes give one full row and one of two bytes, which must be padded to the same width: 32
    // columns of hex and 8 of text. 0x00, 0xFF and 0x7F show as '.', while the space and '~'
    // (0x7E) at the edges of the printable range show as themselves.
    const unsigned char bytes[10] = {'A', 'B', 0x00, 0xFF, 'z', ' ', '~', 0x7F, 0x10, '9'};
    std::string text;
    EXPECT_EQ(10u, hexDump(&text, bytes, 10));
    EXPECT_EQ(
        "\n\t\t\t 000:41 42 00 FF 7A 20 7E 7F         AB..z ~."
        "\n\t\t\t 008:10 39                           .9      ",
        text);
}

TEST(ZanbTraceHelpers, AppendCapped) {
    // 2490 + 4 = 2494 still fits. Four more would make 2498, so only two characters are taken up
    // to 2496 and the mark brings the text to 2499. A later piece finds the mark and changes
    // nothing.
    std::string text(2490, 'a');
    strAppendCapped(&text, "bbbb");
    EXPECT_EQ(2494u, text.size());
    strAppendCapped(&text, "cccc");
    EXPECT_EQ(std::string(2490, 'a') + "bbbbcc...", text);
    strAppendCapped(&text, "more");
    EXPECT_EQ(2499u, text.size());
    // A text of exactly 2496 characters has no room left, but the lost piece must still be marked.
    std::string full(2496, 'a');
    strAppendCapped(&full, "x");
    EXPECT_EQ(std::string(2496, 'a') + "...", full);
}

TEST(ZanbTraceHelpers, SplitPath) {
    // Only the last '.' of the file name starts the extension, so "a.b.c" splits into "a.b" and
    // ".c". A dot in a directory name does not count, as "dir.d/noext" shows.
    struct Case {
        const char* path;
        const char* dir;
        const char* base;
        const char* ext;
    } cases[] = {
        {"/src/api/zanbtrace.cpp", "/src/api/", "zanbtrace", ".cpp"},
        {"C:\\src\\a.b.c", "C:\\src\\", "a.b", ".c"},
        {"noext", "", "noext", ""},
        {"dir.d/noext", "dir.d/", "noext", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        std::string dir, base, ext;
        splitPath(c.path, &dir, &base, &ext);
        EXPECT_EQ(c.dir, dir) << c.path;
        EXPECT_EQ(c.base, base) << c.path;
        EXPECT_EQ(c.ext, ext) << c.path;
    }
}

}  // namespace

namespace {

TEST(ZanbMorvaneResults, DumpOfEveryFormatAfterAJob) {
    testutil::SimVehicle car;
    // The signed values are negative and the unsigned ones lie above the signed range of their
    // width, for example 200 in a byte and 60000 in a word. Reading one with the wrong sign would
    // change the dump.
    car.Describe("cas.prg",
                 "variant CAS_V3\njob IDENT\n  char C = -5\n  byte B = 200\n  int I = -7\n  word W = 60000\n"
                 "  long L = -70000\n  dword D = 4000000000\n  text T = hello\n"
                 "  binary K = 41 42 00 FF 7A 20 7E 7F 10 39\n  real R = 1.5\n");
    // The runtime reports success with a non-zero value, the opposite of the zanb functions.
    ASSERT_NE(0, apiInit());
    apiJob("cas", "IDENT", "", "");
    ASSERT_EQ(API_READY, apiState());
    // The dump is taken between the ready state and apiEnd because it reads the results of the
    // last job from the runtime.
    std::string dump = zanbFormatMorvaneResults();
    apiEnd();
    // Set 0 holds the runtime's own results, and its SETS = 1 counts only the job's sets. The set
    // number stands on the first row of a set, and later rows are indented to match.
    const char* expected =
        "\n\tResult set:"
        "\n\tSET   0: RESULT   1: [    TEXT ] VARIANT = \"CAS_V3\""
        "\n\t         RESULT   2: [    TEXT ] JOBNAME = \"IDENT\""
        "\n\t         RESULT   3: [    WORD ] SETS = 1"
        "\n\tSET   1: RESULT   1: [    CHAR ] C = -5"
        "\n\t         RESULT   2: [    BYTE ] B = 200"
        "\n\t         RESULT   3: [ INTEGER ] I = -7"
        "\n\t         RESULT   4: [    WORD ] W = 60000"
        "\n\t         RESULT   5: [    LONG ] L = -70000"
        "\n\t         RESULT   6: [   DWORD ] D = 4000000000"
        "\n\t         RESULT   7: [    TEXT ] T = \"hello\""
        "\n\t         RESULT   8: [  BINARY ] K = 10 Bytes,"
        "\n\t\t\t 000:41 42 00 FF 7A 20 7E 7F         AB..z ~."
        "\n\t\t\t 008:10 39                           .9      "
        "\n\t         RESULT   9: [    REAL ] R = 1.500000E+00";
    EXPECT_EQ(expected, dump);
}

TEST(ZanbMorvaneResults, NoJobGivesTheHeadOnly) {
    // No job has run, so the number of sets cannot be read and the walk ends before the first set.
    testutil::SimVehicle car;
    EXPECT_EQ("\n\tResult set:", zanbFormatMorvaneResults());
}

}  // namespace
