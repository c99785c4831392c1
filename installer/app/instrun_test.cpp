// Tests of the run record's accessors and the small shared helpers.
#include "installer/app/instrun.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "faultinject/readfault.h"
#include "installer/inst_test_util.h"

namespace {

class InstRunTest : public InstTestDir {
  protected:
    InstRunTest() { InstRunState() = InstRun{}; }
};

TEST_F(InstRunTest, UserMessageIsCutAt299AndEmptyReadsAsNull) {
    EXPECT_EQ(PchGetUserMessage(), nullptr);
    VSetUserMessage(std::string(400, 'm').c_str());
    EXPECT_EQ(std::string(PchGetUserMessage()), std::string(299, 'm'));
    VSetUserMessage(nullptr);
    EXPECT_EQ(PchGetUserMessage(), nullptr);
}

TEST_F(InstRunTest, CountersAndExitCode) {
    EXPECT_EQ(WCountError(), 1);
    EXPECT_EQ(WAddErrorCount(3), 4);
    EXPECT_EQ(WSetExitCode(5), 0);
    EXPECT_EQ(WSetExitCode(-1), 5);
    EXPECT_EQ(WGetExitCode(), -1);
    VSetInstSpaceFactor(0);
    VSetInstSpaceFactor(-2);
    EXPECT_EQ(DGetInstSpaceFactor(), 2.0);
    VSetInstSpaceFactor(1.5f);
    EXPECT_EQ(DGetInstSpaceFactor(), 1.5);
}

TEST_F(InstRunTest, Helpers) {
    std::string out;
    EXPECT_STREQ(SpliceFileName("dir", "name", &out), "dir\\name");
    EXPECT_STREQ(SpliceFileName("dir\\", "name", &out), "dir\\name");
    EXPECT_EQ(SpliceFileName(nullptr, "name", &out), nullptr);
    EXPECT_EQ(UlBytesToMB(0), 0u);
    EXPECT_EQ(UlBytesToMB(1), 1u);
    EXPECT_EQ(UlBytesToMB(1048576), 1u);
    EXPECT_EQ(UlBytesToMB(1048577), 2u);
    Write(Path("file"), "x");
    EXPECT_EQ(WFileStatus(Path("file").c_str()), 1);
    EXPECT_EQ(WFileStatus(Path("missing").c_str()), 0);
    EXPECT_EQ(WFileStatus("C:\\temp"), -1);  // refused by the resolver
    EXPECT_EQ(WIsDirectory(dir_.c_str()), 1);
    EXPECT_EQ(WIsDirectory(Path("file").c_str()), 0);
}

// A link is judged by what it names: a folder, nothing (dangling), and, when
// a lookup on the way fails, -1, never "no folder" (a package folder behind
// a link would pass for a missing one). Each read-side call failed in turn.
TEST_F(InstRunTest, ALinkToAFolderWhoseLookupFailsIsNoFolderTakenAsNone) {
    std::filesystem::create_directories(Path("real"));
    std::filesystem::create_directory_symlink(Path("real"), Path("link"));
    std::filesystem::create_directory_symlink(Path("gone"), Path("dangling"));
    EXPECT_EQ(WIsDirectory(Path("link").c_str()), 1);
    EXPECT_EQ(WIsDirectory(Path("dangling").c_str()), 0);
    readfault::EachReadFailed(
        Path("faults"), [] {}, [&] { return WIsDirectory(Path("link").c_str()); },
        [](const std::string& at, int code) { EXPECT_TRUE(code == 1 || code == 255) << at << ": " << code; });
}

}  // namespace
