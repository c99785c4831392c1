// Tests of the action library's call data: the short VIN and the temp file
// names built from it, the setters' bounds, the option lists, the run flags,
// the progress hook, and the same functions as the conversion library reaches
// them through its host.
#include "trellib/core/trelcall.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/test_util.h"
#include "conversion/core/convhost.h"
#include "trellib/core/trelconf.h"

namespace {

class TrelCallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        trelCallReset();
        // trelCallReset keeps the hook, so it has to be removed separately or one test's hook
        // would answer in the next.
        trelSetProgressCallback(nullptr);
        trelInstallConvHost();
    }
    void TearDown() override {
        trelSetProgressCallback(nullptr);
        // Replaces the installed functions with a default host, so later tests in the same program
        // do not reach this library's call data by accident.
        convSetHost(ConvHost{});
    }
};

TEST_F(TrelCallTest, ShortVinAndTempFileNamesThroughTheHost) {
    testutil::TempDir dir;
    // The configured directory is relative to the working directory, so the test moves into a
    // "bin" folder of its own, where no trelconf.ini exists and the default applies.
    mkdir((dir / "bin").c_str(), 0755);
    testutil::ScopedWorkingDir cwd(dir / "bin");
    trelReadConfig("trelconf.ini", "Configuration");  // no file: the temp directory ..\work\ .
    // The expected paths cover two template forms: ZZ00000 is replaced by the short VIN, and a
    // template without it gets the short VIN appended after a dot. An empty path is expected where
    // the short VIN has lower case, punctuation or no characters.
    struct Case {
        const char* vin;
        const char* shortVin;
        const char* tmpl;
        const char* path;
    } cases[] = {
        {"WBAAL310291234567", "1234567", "abgblock_ZZ00000.dat", "..\\work\\abgblock_1234567.dat"},
        {"WBAAL310291234567", "1234567", "abgblock.dat", "..\\work\\abgblock.dat.1234567"},
        {"WBAAL31029AB12345X", "AB12345", "x_ZZ00000", "..\\work\\x_AB12345"},  // 18: characters 11-17
        {"PZ12345", "PZ12345", "x_ZZ00000", "..\\work\\x_PZ12345"},
        {"WBAAL31029pz12345", "pz12345", "x_ZZ00000", ""},  // lower case never names a file
        {"ABC/../", "ABC/../", "x_ZZ00000", ""},
        {"ABCDEFGHIJ", "ABCDEFG", "x_ZZ00000", "..\\work\\x_ABCDEFG"},  // cut to the 7 characters
        {"", "", "x_ZZ00000", ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(trelSetFgNr(c.vin), 0) << c.vin;
        // Both paths start as "old", so the cases expecting an empty path prove that the output is
        // really cleared.
        std::string shortVin, path = "old", viaHost = "old";
        EXPECT_EQ(trelGetShortFgNr(&shortVin), 0);
        EXPECT_EQ(shortVin, c.shortVin) << c.vin;
        EXPECT_EQ(trelTmpFileName(c.tmpl, &path), 0);
        EXPECT_EQ(path, c.path) << c.vin << " " << c.tmpl;
        // The same template goes through the host's pointer, which must give the same path as the
        // direct call.
        EXPECT_EQ(convHost().trelTmpFileName(c.tmpl, &viaHost), 0);
        EXPECT_EQ(viaHost, c.path);
    }
}

// The table takes the fields whose getters share one signature. The series name and the VIN have
// no getter of that form and are checked after the loop.
TEST_F(TrelCallTest, SettersKeepTheFieldForNullAndRefuseOverlongTexts) {
    struct Case {
        int (*set)(const char*);
        int (*get)(std::string*);
        size_t capacity;
    } cases[] = {
        {trelSetGM, trelGetGM, kTrelGmLen},
        {trelSetSA, trelGetSA, kTrelSaLen},
        {trelSetVN, trelGetVN, kTrelVnLen},
        {trelSetFA, trelGetFA, kTrelFaLen},
    };
    for (const Case& c : cases) {
        // Exactly the capacity must be accepted; one more character, as in full + "X", must be
        // refused.
        std::string full(c.capacity, 'F');
        ASSERT_EQ(c.set(full.c_str()), 0);
        EXPECT_EQ(c.set(nullptr), 0);
        EXPECT_EQ(c.set((full + "X").c_str()), 1);
        std::string now;
        c.get(&now);
        // Read after the null and the overlong attempt, so one comparison shows that neither of
        // them changed the field.
        EXPECT_EQ(now, full) << c.capacity;
    }
    EXPECT_EQ(trelSetBr("E46"), 0);
    EXPECT_EQ(trelSetBr("E46X"), 1);
    EXPECT_EQ(trelGetBr(), "E46");
    // Twenty characters are one more than the VIN field's capacity of 19.
    EXPECT_EQ(trelSetFgNr(std::string(20, '1').c_str()), 1);

    trelSetBrCode(4601);
    trelSetMenu(4);
    trelSetMenuItem(17);
    // Any non-zero value is stored as 1, so the host reports 1 and not 5.
    trelSetFaVehicle(5);
    int32_t code = 0;
    convHost().trelGetBrCode(&code);
    EXPECT_EQ(code, 4601);
    EXPECT_EQ(convHost().trelGetMenu(), 4);
    EXPECT_EQ(convHost().trelGetMenuItem(), 17);
    EXPECT_EQ(convHost().trelIsFaVehicle(), 1);
    std::string gm;
    convHost().trelGetGM(&gm);
    EXPECT_EQ(gm, std::string(kTrelGmLen, 'F'));

    // The host is not installed again after the reset, yet it returns the emptied text, because
    // its getters read the live call data.
    trelCallReset();
    EXPECT_EQ(trelGetBr(), "");
    EXPECT_EQ(trelIsFaVehicle(), 0);
    EXPECT_EQ(trelGetMenu(), 0);
    convHost().trelGetGM(&gm);
    EXPECT_EQ(gm, "");
}

TEST_F(TrelCallTest, OptionsKeepTheFirstValueUntilSet) {
    ASSERT_EQ(convHost().trelAddCkwCv("GEB", "GEBa"), 0);
    trelAddCkwCv("SP1", "SP1e");
    trelAddCkwCv("GEB", "GEBm");  // offered again: the first value stays
    trelAddCkwCv("geb", "gebm");  // another keyword: comparison is exact
    EXPECT_EQ(trelLists().ckw, (std::vector<std::string>{"GEB", "SP1", "geb"}));
    EXPECT_EQ(trelLists().cv, (std::vector<std::string>{"GEBa", "SP1e", "gebm"}));
    // trelSetCv may overwrite what a second trelAddCkwCv could not: GEB changes from GEBa to GEBe,
    // while "geb" keeps its own value.
    ASSERT_EQ(convHost().trelSetCv("GEB", "GEBe"), 0);
    EXPECT_EQ(trelLists().cv, (std::vector<std::string>{"GEBe", "SP1e", "gebm"}));
    trelSetCv("XYZ", "XYZa");  // not offered: nothing changes
    EXPECT_EQ(trelLists().cv.size(), 3u);

    // With two texts, index 1 is the last valid one, so -1 and 2 probe just outside both ends. The
    // text is filled before each, so an empty result means it was cleared.
    trelLists().runCv = {"SP1e", "GEBa"};
    std::string text = "old";
    trelGetRunCvText(1, &text);
    EXPECT_EQ(text, "GEBa");
    for (int index : {-1, 2}) {
        trelGetRunCvText(index, &text);
        EXPECT_EQ(text, "") << index;
    }
    // The two clear functions work on separate lists: the options go first while both run texts
    // remain, then trelClearRunLists removes those.
    trelClearCkwCv();
    EXPECT_TRUE(trelLists().ckw.empty() && trelLists().cv.empty());
    EXPECT_EQ(trelLists().runCv.size(), 2u);
    trelClearRunLists();
    EXPECT_TRUE(trelLists().runCv.empty());
}

TEST_F(TrelCallTest, RunFlagsAreSetByModulesAndClearedPerRun) {
    // Pairs each setter with its getter, so a setter wired to the wrong flag would show up as a
    // getter still returning 0.
    struct Flag {
        void (*set)(int);
        int (*get)();
    } flags[] = {
        {trelSetZcsFaChanged, trelGetZcsFaChanged},     {trelSetEwsEntryFailed, trelGetEwsEntryFailed},
        {trelSetFaWriteFailed, trelGetFaWriteFailed},   {trelSetAbgEwsWriteFailed, trelGetAbgEwsWriteFailed},
        {trelSetAbgBlockUnread, trelGetAbgBlockUnread},
    };
    for (const Flag& f : flags) {
        // 2 is used instead of 1 to show that the setter normalises the value.
        f.set(2);
        EXPECT_EQ(f.get(), 1);
    }
    trelClearRunFlags();
    // All five flags were 1 before the clear, so a flag left out of it would be found here.
    for (const Flag& f : flags)
        EXPECT_EQ(f.get(), 0);
}

TEST_F(TrelCallTest, ProgressReturnsTheHooksResult) {
    // SetUp removed the hook, so the result is the default 0, both directly and through the host.
    EXPECT_EQ(trelReportProgress(50), 0);
    EXPECT_EQ(convHost().trelReportProgress(50), 0);
    // Static so that the lambda can write to it without a capture; a capturing lambda would not
    // convert to the hook's function pointer type.
    static int seen = -1;
    // The comma operator stores the percentage first and then returns 7 for 100 and 0 otherwise. A
    // result other than 0 shows that the hook's answer is passed through.
    trelSetProgressCallback([](int percent) { return seen = percent, percent == 100 ? 7 : 0; });
    EXPECT_EQ(convHost().trelReportProgress(100), 7);
    EXPECT_EQ(seen, 100);
    trelCallReset();  // a new session keeps the program's hook
    EXPECT_EQ(trelReportProgress(100), 7);
}

}  // namespace
