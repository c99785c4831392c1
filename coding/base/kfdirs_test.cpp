// Tests of the data-set directories: their defaults, their placing below a
// search path, the refresh hook's failure putting the data directory back, and
// the check of a tree's subdirectories.
#include "coding/base/kfdirs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "coding/base/cem.h"
#include "coding/base/sys_conf.h"
#include "common/test_util.h"

namespace {

// One entry of the error list, with the fields that CEMGetError fills in.
struct Entry {
    int code = 0, level = 0, step = 0;
    std::string module, function, text;
};

// Reads the newest entry, at index count - 1. With an empty list the result keeps its zeros and
// empty texts, so a comparison with an expected step or text fails instead of reading out of
// range.
Entry LastEntry() {
    Entry e;
    int n = CEMGetErrorCount();
    if (n > 0)
        CEMGetError(n - 1, &e.code, &e.level, &e.module, &e.function, &e.step, &e.text, nullptr, nullptr);
    return e;
}

// Empties the error list before each test, so that LastEntry and the count concern that test
// alone. The directory state is process-wide and is not reset here: tests that expect defaults
// need a process in which no earlier test has moved it.
class KfDirsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CEMSetLogging(0);
        CEMResetErrorList(0);
    }
};

TEST_F(KfDirsTest, DefaultsBeforeAnySearchPath) {
    EXPECT_EQ(kfdirsGetDataMode(), 0);
    EXPECT_EQ(kfdirsGetKfDataDir(), "");
    EXPECT_EQ(getWorkPath(), "..\\work");
    EXPECT_EQ(getKonvTmpDir(), "konv.tmp\\");
    EXPECT_EQ(getKonvDir(), "konv\\");
    EXPECT_EQ(getGdatenDir(), "gdaten\\");
    EXPECT_EQ(getEcuDataSubDir(), "gdaten\\");
    EXPECT_EQ(getSgdatPath(), "..\\sgdat\\");
    EXPECT_EQ(getCfgdatPath(), "..\\cfgdat\\");
    EXPECT_EQ(getKmmdatPath(), "..\\kmmdat\\");
    // The flag changes the conversion and ECU data names but not getGdatenDir, which is the same
    // in both modes.
    kfdirsSetSingleDirMode(1);
    EXPECT_EQ(getKonvDir(), "");
    EXPECT_EQ(getGdatenDir(), "gdaten\\");
    EXPECT_EQ(getEcuDataSubDir(), ".\\");
    setWorkPath("..\\work07");
    setKonvTmpDir("konv.tmp07\\");
    EXPECT_EQ(getWorkPath(), "..\\work07");
    setWorkPath(nullptr);
    setKonvTmpDir(nullptr);
    EXPECT_EQ(getWorkPath(), "..\\work");
    EXPECT_EQ(getKonvTmpDir(), "konv.tmp\\");
}

TEST_F(KfDirsTest, EveryDirectoryIsPlacedBelowTheSearchPath) {
    EXPECT_EQ(fitGeneralDataPath2SearchPath("/t/root", 1, 0), 0);
    EXPECT_EQ(kfdirsGetKfDataDir(), "/t/root\\data\\");
    EXPECT_EQ(kfdirsGetDataMode(), 1);
    EXPECT_EQ(kfdirsGetTablePath(), "/t/root\\data\\konv.tmp\\");
    // A search path that already ends in '\' gets no second one. Mode 2 also moves the table path
    // from the temp directory to "konv\".
    EXPECT_EQ(fitGeneralDataPath2SearchPath("/t/root\\", 2, 0), 0);
    EXPECT_EQ(kfdirsGetTablePath(), "/t/root\\data\\konv\\");
    EXPECT_EQ(fitWorkPath2SearchPath("/t/root"), 0);
    EXPECT_EQ(getWorkPath(), "/t/root\\work\\");
    EXPECT_EQ(kfdirsGetKfWorkDir(), "/t/root\\work\\");
    EXPECT_EQ(fitSgdatPath2SearchPath("/t/root"), 0);
    EXPECT_EQ(fitCfgdatPath2SearchPath("/t/root"), 0);
    EXPECT_EQ(fitKmmdatPath2SearchPath("/t/root"), 0);
    EXPECT_EQ(getSgdatPath(), "/t/root\\sgdat\\");
    EXPECT_EQ(getCfgdatPath(), "/t/root\\cfgdat\\");
    EXPECT_EQ(getKmmdatPath(), "/t/root\\kmmdat\\");
    // The ini file name comes back with '/' turned into '\', whereas the directory getters above
    // keep the search path as it was given.
    EXPECT_EQ(coapiGetIniFileName(), "\\t\\root\\cfgdat\\coapi.ini");
    // A null path changes nothing.
    const KfDirsState before = kfdirsSave();
    // These five share one signature and fit in a loop; the general one takes three arguments and
    // is called on its own.
    for (auto fit : {fitWorkPath2SearchPath, fitSgdatPath2SearchPath, fitCfgdatPath2SearchPath,
                     fitKmmdatPath2SearchPath, checkGeneralPathes2SearchPath})
        EXPECT_EQ(fit(nullptr), 0);
    // Mode 7 and a refresh with no hook would each be an error, so the 0 shows that the null test
    // comes before both.
    EXPECT_EQ(fitGeneralDataPath2SearchPath(nullptr, 7, 1), 0);
    EXPECT_EQ(kfdirsSave().kf_data_dir, before.kf_data_dir);
    EXPECT_EQ(kfdirsSave().work, before.work);
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

TEST_F(KfDirsTest, AnotherDataModeIsRefusedAfterTheDirectoryIsPlaced) {
    EXPECT_EQ(fitGeneralDataPath2SearchPath("/t/root", 3, 0), 1003);
    Entry e = LastEntry();
    EXPECT_EQ(e.module, "COAPIKF");
    EXPECT_EQ(e.function, "fitGeneralDataPath2SearchPath");
    EXPECT_EQ(e.step, 2);
    EXPECT_EQ(e.text, "data mode");
    // The mode is stored only after it has been accepted, and the table path after that, so both
    // still have their starting values.
    EXPECT_EQ(kfdirsGetDataMode(), 0);
    EXPECT_EQ(kfdirsGetTablePath(), "");
}

// The hook is a plain function pointer without a context argument, so its result and the directory
// it saw travel through globals.
int g_refresh_result = 0;
std::string g_refresh_saw;
int Refresh() {
    g_refresh_saw = kfdirsGetKfDataDir();
    return g_refresh_result;
}

TEST_F(KfDirsTest, AFailedRefreshPutsTheDataDirectoryBack) {
    // Gives the state a known old tree, to which the failed moves below must return.
    ASSERT_EQ(fitGeneralDataPath2SearchPath("/old", 1, 0), 0);
    // Nothing installed yet: the refresh cannot run.
    EXPECT_EQ(fitGeneralDataPath2SearchPath("/new", 1, 1), 1003);
    EXPECT_EQ(LastEntry().step, 1);
    EXPECT_EQ(LastEntry().text, "Re-Init ULTE");
    EXPECT_EQ(kfdirsGetKfDataDir(), "/old\\data\\");
    kfdirsSetRefreshHook(Refresh);
    // The hook's own code must come back unchanged from the call, in contrast to the 1003 for a
    // hook that is not installed.
    g_refresh_result = 1040;
    EXPECT_EQ(fitGeneralDataPath2SearchPath("/new", 1, 1), 1040);
    EXPECT_EQ(g_refresh_saw, "/new\\data\\");  // the refresh works in the new tree
    EXPECT_EQ(kfdirsGetKfDataDir(), "/old\\data\\");
    g_refresh_result = 0;
    EXPECT_EQ(fitGeneralDataPath2SearchPath("/new", 1, 1), 0);
    EXPECT_EQ(kfdirsGetKfDataDir(), "/new\\data\\");
    // The hook is process-wide, so it is taken out before the test ends.
    kfdirsSetRefreshHook(nullptr);
}

TEST_F(KfDirsTest, TheFirstMissingSubdirectoryIsReported) {
    testutil::TempDir tree;
    // Same order as in checkGeneralPathes2SearchPath, which is why the expected step is missing +
    // 1.
    const char* const kSubdirs[] = {"data", "cfgdat", "sgdat", "work"};
    // Each turn leaves exactly one folder out. Turn 0 creates all but "data"; turn 1 creates
    // "data" and removes "cfgdat", and so on. Results of mkdir and rmdir are not checked, since a
    // folder may already be there or already be gone.
    for (int missing = 0; missing < 4; ++missing) {
        SCOPED_TRACE(kSubdirs[missing]);
        CEMResetErrorList(0);
        for (int i = 0; i < 4; ++i) {
            std::string dir = tree / kSubdirs[i];
            if (i == missing)
                rmdir(dir.c_str());
            else
                mkdir(dir.c_str(), 0755);
        }
        EXPECT_EQ(checkGeneralPathes2SearchPath(tree.path().c_str()), 3051);
        Entry e = LastEntry();
        EXPECT_EQ(e.step, missing + 1);
        EXPECT_EQ(e.function, "checkGeneralPathes2SearchPath");
        // The reported path is joined with '\' although the folder itself was made with the host's
        // separator.
        EXPECT_EQ(e.text, tree.path() + "\\" + kSubdirs[missing]);
    }
    // The last turn left only "work" out, so this completes the tree. The '/' at the end of the
    // search path is accepted like a '\'.
    mkdir((tree / "work").c_str(), 0755);
    EXPECT_EQ(checkGeneralPathes2SearchPath((tree.path() + "/").c_str()), 0);
}

TEST_F(KfDirsTest, TheTablePathKeepsItsLengthRule) {
    EXPECT_EQ(kfdirsSetTablePath("a\\"), 0);
    EXPECT_EQ(kfdirsSetTablePath(""), -1);
    EXPECT_EQ(kfdirsSetTablePath(nullptr), -1);
    // 245 is the first length refused and 244 the last one taken. The three refused calls leave
    // "a\" in place.
    EXPECT_EQ(kfdirsSetTablePath(std::string(245, 'x').c_str()), -1);
    EXPECT_EQ(kfdirsGetTablePath(), "a\\");
    EXPECT_EQ(kfdirsSetTablePath(std::string(244, 'x').c_str()), 0);
}

}  // namespace
