#include "coding/coapi/coapipfd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/sys_conf.h"
#include "coding/coapi/coapi.h"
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

}  // namespace
