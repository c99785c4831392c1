// Tests of the coding API core's settings: search path, language, application
// name and the error-list access.
#include "coding/coapi/coapipfd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/sys_conf.h"
#include "coding/coapi/coapi.h"
#include "coding/base/coding_test_env.h"
#include "common/test_util.h"

namespace {

using testutil::TempDir;

std::string Win(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::pair<int, int> LastReport() {
    int n = CEMGetErrorCount(), code = 0, step = 0;
    if (n > 0) CEMGetError(n - 1, &code, nullptr, nullptr, nullptr, &step, nullptr, nullptr, nullptr);
    return {code, step};
}

TEST(CoapiSearchPath, IncompleteTreesAreRefusedAndThePreviousPathStays) {
    CEMSetLogging(0);
    TempDir good, partial;
    for (const char* d : {"data", "cfgdat", "sgdat", "work"})
        mkdir((good / d).c_str(), 0755);
    for (const char* d : {"data", "cfgdat", "work"})
        mkdir((partial / d).c_str(), 0755);
    EXPECT_EQ(coapiGetSearchPath(), "");
    EXPECT_FALSE(coapiSearchPathIsSet());
    ASSERT_EQ(coapiSetSearchPath(good.path().c_str(), 1, 0), 0);
    EXPECT_EQ(coapiGetIniFileName(), Win(good.path()) + "\\cfgdat\\coapi.ini");

    EXPECT_EQ(coapiSetSearchPath(partial.path().c_str(), 1, 0), 3051);
    EXPECT_EQ(LastReport(), std::make_pair(3051, 3));
    EXPECT_EQ(coapiSetSearchPath((partial / "none").c_str(), 1, 0), 3051);
    EXPECT_EQ(LastReport(), std::make_pair(3051, 2));
    EXPECT_EQ(coapiSetSearchPath(nullptr, 1, 0), 1003);
    EXPECT_EQ(LastReport(), std::make_pair(1003, 1));
    EXPECT_EQ(coapiGetSearchPath(), good.path());
    EXPECT_EQ(coapiGetIniFileName(), Win(good.path()) + "\\cfgdat\\coapi.ini");
}

TEST(CoapiApplicationName, IsCutTo12CharactersAndGivenToTheScripts) {
    CEMSetLogging(0);
    EXPECT_EQ(coapiGetApplicationName(), "--");
    EXPECT_EQ(coapiSetApplicationName(""), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 1));
    EXPECT_EQ(coapiSetApplicationName("WERKSTATTPROGRAMM123"), 0);
    EXPECT_EQ(coapiGetApplicationName(), "WERKSTATTPRO");
    std::string value;
    int status;
    CDHGetCabdPar("APPLIKATION", &value, &status);
    EXPECT_EQ(value, "WERKSTATTPRO");
}

TEST(CoapiLanguage, ChecksTheTextFile) {
    testutil::CodingEnv env;
    testutil::WriteFile(env / "cfgdat/coapierr.ger", "[VERSION]\r\nVERSION=3.11.00\r\n");
    EXPECT_EQ(coapiSetLanguage("GER"), 1008);
    EXPECT_EQ(coapiSetLanguage("en"), 1008);
    EXPECT_EQ(coapiSetLanguage("eng"), 1005);  // no English text file: German stays
    EXPECT_EQ(coapiGetLanguage(), "ger");
    int steps[3];
    for (int i = 0; i < 2; ++i)
        CEMGetError(i, nullptr, nullptr, nullptr, nullptr, &steps[i], nullptr, nullptr, nullptr);
    EXPECT_EQ(steps[0], 2);
    EXPECT_EQ(steps[1], 1);
    testutil::WriteFile(env / "cfgdat/coapierr.fra", "[VERSION]\r\nVERSION=1.0\r\n");
    EXPECT_EQ(coapiSetLanguage("fra"), 1007);  // another version: the language is taken all the same
    char buf[4];
    coapiGetLanguage(buf, sizeof buf);
    EXPECT_STREQ(buf, "fra");
}

TEST(CoapiErrorList, OutOfRangeEntriesAndTheLogFile) {
    testutil::CodingEnv env;
    CEMSetError1(1000, CEM_ERROR, "M", "F", 3, "a");
    for (int i : {-1, 1}) {
        int code = 0;
        EXPECT_EQ(coapiCEMGetError(i, &code, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
        EXPECT_EQ(coapiCEMGetErrorText(i), "");
    }
    EXPECT_EQ(coapiCEMGetError(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1000);
    coapiCEMSetErrorFilePath((env.root() + "\\sgdat\\\\").c_str());
    EXPECT_EQ(CEMGetErrorFileName(), env.root() + "\\sgdat\\error.log");
    CEMSetError(1000, CEM_ERROR, "M", "F", 1);
    EXPECT_NE(testutil::ReadFile(env / "sgdat/error.log").find("1000"), std::string::npos);
    coapiCEMDelErrorFile();
    EXPECT_EQ(testutil::ReadFile(env / "sgdat/error.log"), "");
}

TEST(CoapiVersion, IsTheCodingLibraryVersion) {
    EXPECT_STREQ(coapiGetVersion(), "3.11.00");
    EXPECT_STREQ(kCoapiVersion.field[1], "COAPI-LIB");
}

}  // namespace
