/*
 * Checks both trace writers by comparing what they leave in a file in a fresh temporary directory.
 * Each test sets the path first, which also closes the block writer and puts its depth back to 0,
 * so the process-wide state of one test does not reach the next. Tests that expect block entries
 * write the file beforehand, and the block writer is closed before the file is read.
 */
#include "tools/progbld/gprgtrc.h"

#include <gtest/gtest.h>

#include <string>

#include "common/test_util.h"

namespace {

TEST(GprgTrace, BlockWriterIndentsAndNeverCreatesTheFile) {
    testutil::TempDir dir;
    gprgTrcSetPath((dir.path() + "\\").c_str());  // codesrv's trailing backslash
    EXPECT_EQ(gprgTrcPath(), dir.path() + "\\progbld.trc");
    gprgTrcOpen();
    gprgTrcHeader("lost");
    gprgTrcClose();
    EXPECT_EQ(testutil::ReadFile(dir / "progbld.trc"), "");  // not created

    gprgTrcSetPath(dir.path().c_str());  // no separator: one is put between
    testutil::WriteFile(dir / "progbld.trc", "codesrv\n");
    gprgTrcOpen();
    gprgTrcHeader("gprg_main VN_UMSCHL");
    gprgTrcItem("Kommando", ":");
    gprgTrcWord(8);
    gprgTrcItem("Retwert(0=OK)", ":");
    gprgTrcWord(-35);
    gprgTrcItem(std::string(45, 'L').c_str(), std::string(50, 'T').c_str());
    gprgTrcHeader("inner");
    gprgTrcTrailer("inner");
    gprgTrcTrailer("gprg_main VN_UMSCHL");
    // The depth is already 0 here: the two headers raised it to 2 and the two trailers lowered it
    // again. The entry therefore carries no '<', and the depth must not go negative.
    gprgTrcTrailer("below zero");
    gprgTrcClose();
    EXPECT_EQ(testutil::ReadFile(dir / "progbld.trc"),
              "codesrv\n"
              ">gprg_main VN_UMSCHL\n"
              " Kommando :\n"
              " WORD 0008H\n"
              " Retwert(0=OK) :\n"
              " WORD FFFFFFDDH\n"
              " " +
                  std::string(40, 'L') + " " + std::string(40, 'T') +
                  "\n"
                  ">>inner\n"
                  "<<inner\n"
                  "<gprg_main VN_UMSCHL\n"
                  "below zero\n");
}

TEST(GprgTrace, DepthStopsAtTen) {
    testutil::TempDir dir;
    gprgTrcSetPath((dir.path() + "/").c_str());
    testutil::WriteFile(dir / "progbld.trc", "");
    gprgTrcOpen();
    // Headers 10, 11 and 12 are all written at depth 10, which gives the two neighbouring lines
    // searched for below.
    for (int i = 0; i < 12; ++i)
        gprgTrcHeader("h");
    gprgTrcClose();
    std::string text = testutil::ReadFile(dir / "progbld.trc");
    EXPECT_NE(text.find(std::string(10, '>') + "h\n" + std::string(10, '>') + "h\n"), std::string::npos);
    EXPECT_EQ(text.find(std::string(11, '>')), std::string::npos);
}

TEST(GprgTrace, LineAppenderCreatesTheFileAndWritesTextsAsTheyStand) {
    testutil::TempDir dir;
    gprgTrcSetPath((dir.path() + "/").c_str());
    // The percent signs must come out literally, and the empty value must not leave a blank line
    // although line is 1.
    gprgTrcAppend("0123  %s%d", "", "tail", 1);
    gprgTrcAppend("a", "b", nullptr, 0);
    EXPECT_EQ(testutil::ReadFile(dir / "progbld.trc"), "0123  %s%d\ntail\nab");
    gprgTrcSetPath((dir.path() + "/missing/").c_str());
    gprgTrcAppend("x", "", "", 1);  // cannot be opened: nothing happens
}

}  // namespace
