// Tests of the action library's settings reader, its INI reader and the path helpers.
#include "trellib/core/trelconf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "common/test_util.h"
#include "trellib/core/treltrace.h"

namespace {

using testutil::ScopedWorkingDir;
using testutil::TempDir;
using testutil::WriteFile;

// Exercises the settings reader, the INI functions and the path helpers on real files in temporary
// directories. Settings are process-wide, so what one read leaves behind is visible to the next
// test; the first round of the defaults test therefore needs settings that no earlier read has
// changed. Tests that read settings work in a "bin" subdirectory, because a read creates
// directories such as "..\work", which then land inside the temporary directory.
TEST(TrelConfTest, DefaultsBeforeAndWithoutFile) {
    TempDir dir;
    mkdir((dir / "bin").c_str(), 0755);
    ScopedWorkingDir cwd(dir / "bin");
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(trelGetTraceHistory(), 0);
        EXPECT_EQ(trelGetSearchPathEnabled(), 1);
        EXPECT_EQ(trelGetEcuPathExclude(), 0);
        EXPECT_EQ(trelGetCodPathsExclude(), 0);
        EXPECT_EQ(trelGetTracePath(), "");
        EXPECT_EQ(trelGetBasePath(), "..\\");
        EXPECT_EQ(trelGetCodReadPath(), ".\\;.\\tab\\;.\\vm\\");
        EXPECT_EQ(trelGetCodWritePath(), ".\\");
        EXPECT_EQ(trelGetServiceMeasuresSearchPath(), "");
        trelReadConfig("trelconf.ini", "Configuration");  // no such file: every default
        EXPECT_EQ(trelTraceGetLevel(), 0);
    }
    // Stands outside the loop because a read appends the backslash: the built-in default is
    // "..\work", and only after trelReadConfig does it end in one.
    EXPECT_EQ(trelGetEcuReplacementTmpPath(), "..\\work\\");
}

TEST(TrelConfTest, ReadsValuesAndReturnsMissingKeysToDefaults) {
    TempDir dir;
    mkdir((dir / "bin").c_str(), 0755);
    ScopedWorkingDir cwd(dir / "bin");
    // The keys under [Other] and [Next] are decoys: the search skips lines up to the wanted
    // header, which matches in any case, and stops at the next line that starts with '['.
    WriteFile("trelconf.ini",
              "[Other]\nBasePath=wrong\n"
              "[configuration]\n"
              "  SearchPathEnabled = 0\n"
              "EcuPathExclude=7\r\n"
              "CodPathsExcludeX=1\n"
              "BasePath = a=b=..\\ser\n"
              "CodWritePath=\n"
              "EcuReplacementTmpPath=..\\tmp\n"
              "ServiceMeasuresSearchPath=..\\flash\n"
              "[Next]\nCodReadPath=no\n"
              "TraceHistory=1");  // last line without a line feed, other section anyway
    trelReadConfig("trelconf.ini", "Configuration");
    EXPECT_EQ(trelGetSearchPathEnabled(), 0);
    // The file holds 7; the getter folds every non-zero value to 1.
    EXPECT_EQ(trelGetEcuPathExclude(), 1);
    EXPECT_EQ(trelGetCodPathsExclude(), 0);   // "CodPathsExcludeX" is another key
    EXPECT_EQ(trelGetBasePath(), "..\\ser");  // text after the last '='
    EXPECT_EQ(trelGetCodWritePath(), ".\\");  // empty value: default
    EXPECT_EQ(trelGetCodReadPath(), ".\\;.\\tab\\;.\\vm\\");
    EXPECT_EQ(trelGetEcuReplacementTmpPath(), "..\\tmp\\");
    // From bin, "..\flash" climbs one level to the temporary directory, and the stored path is
    // upper case with backslashes.
    std::string expected = dir.path() + "/FLASH";
    for (char& c : expected)
        c = c == '/' ? '\\' : char(toupper(c));
    EXPECT_EQ(trelGetServiceMeasuresSearchPath(), expected);
    struct stat st {};
    EXPECT_EQ(stat((dir / "tmp").c_str(), &st), 0) << "ECU-replacement directory created";

    // Leaves out keys the first file had set, so SearchPathEnabled must go from 0 back to 1 and
    // BasePath from "..\ser" to "..\".
    WriteFile("trelconf.ini", "[Configuration]\nCodPathsExclude=1\nTraceHistory=1");
    trelReadConfig("trelconf.ini", "Configuration");
    EXPECT_EQ(trelGetSearchPathEnabled(), 1);
    EXPECT_EQ(trelGetCodPathsExclude(), 1);
    EXPECT_EQ(trelGetTraceHistory(), 0) << "a last line without a line feed is not read";
    EXPECT_EQ(trelGetBasePath(), "..\\");
}

// A trelconf.ini that is there but cannot be read is no file of defaults:
// the read fails and every setting stays as the last read left it.
TEST(TrelConfTest, AFileThatCannotBeReadFailsAndKeepsTheSettings) {
    TempDir dir;
    chmod(dir.path().c_str(), 0755);  // the unprivileged run must reach it
    mkdir((dir / "bin").c_str(), 0755);
    ScopedWorkingDir cwd(dir / "bin");
    // Both values differ from the defaults "..\" and 1, so a failed read that fell back to
    // defaults would show.
    WriteFile("good.ini", "[Configuration]\nBasePath=..\\ser\nSearchPathEnabled=0\n");
    const struct {
        const char* what;
        std::function<void()> spoil;
    } cases[] = {
        {"a folder in its place", [] { mkdir("trelconf.ini", 0755); }},
        {"no permission to read", [] {
             WriteFile("trelconf.ini", "[Configuration]\n");
             chmod("trelconf.ini", 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case leaves a folder under this name, which has to go before the second can
        // write a file there.
        std::filesystem::remove_all(dir / "bin/trelconf.ini");
        c.spoil();
        // File modes do not stop root from reading, so the permission case means something only
        // without privileges.
        const std::string seen = testutil::RunUnprivileged([] {
            if (trelReadConfig("good.ini", "Configuration") != 0) return std::string("good.ini not read");
            const int rc = trelReadConfig("trelconf.ini", "Configuration");
            return std::to_string(rc) + " " + trelGetBasePath() + " " + std::to_string(trelGetSearchPathEnabled()) +
                   " " + iniGetFile();
        });
        // In order: the failed return code, the two settings from good.ini, and the current INI
        // file, which must still be good.ini.
        EXPECT_EQ(seen, "-1 ..\\ser 0 good.ini");
    }
}

TEST(TrelConfTest, IniReaderCutsLongValuesAndEndsAtKeyWithoutEquals) {
    TempDir dir;
    std::string file = dir / "x.ini";
    WriteFile(file, "[S]\nLong=" + std::string(300, 'v') + "\nBare\nAfter=1\n");
    std::string value;
    // Lines are cut at 255 characters, so the value keeps 255 - "Long=".
    EXPECT_EQ(iniReadValue("S", "Long", "d", &value, file), 250);
    EXPECT_EQ(value, std::string(250, 'v'));
    // The result is a length, so it is 1 for the default "d" as well as for the value "1" below;
    // the text compared next tells them apart.
    EXPECT_EQ(iniReadValue("S", "Bare", "d", &value, file), 1);
    EXPECT_EQ(value, "d");
    EXPECT_EQ(iniReadValue("s", "AFTER", "d", &value, file), 1);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(iniReadValue("S", "x", "dflt", &value, dir / "missing.ini"), 4);
    // iniGetInt takes no file name and reads the file set here, while iniReadValue is handed its
    // own.
    iniSetFile(file);
    EXPECT_EQ(iniGetInt("S", "After", 5), 1);
    EXPECT_EQ(iniGetInt("S", "Missing", 5), 5);
}

TEST(TrelConfTest, MakeAbsolutePath) {
    TempDir dir;
    mkdir((dir / "prog").c_str(), 0755);
    mkdir((dir / "prog/bin").c_str(), 0755);
    ScopedWorkingDir cwd(dir / "prog/bin");
    std::string root = dir.path();
    for (char& c : root)
        c = c == '/' ? '\\' : char(toupper(c));
    // For "..\.." the first "..\" cuts BIN and the final ".." cuts PROG, leaving the root.
    // "..\data" cuts only BIN and then appends DATA. The last two entries do not depend on the
    // working directory.
    struct Case {
        const char* path;
        std::string expected;
    } cases[] = {
        {"..\\..\\flash", root + "\\FLASH"},
        {"..\\..", root},
        {".\\x\\y", root + "\\PROG\\BIN\\X\\Y"},
        {"data", root + "\\PROG\\BIN\\DATA"},
        {"..\\data", root + "\\PROG\\DATA"},
        {"../data", root + "\\PROG\\DATA"},
        {"\\flash\\v", "\\FLASH\\V"},
        {"C:\\x", "C:\\X"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(trelMakeAbsolutePath(c.path, &out), 0) << c.path;
        EXPECT_EQ(out, c.expected) << c.path;
    }
    // Starts non-empty to prove that the failing call clears it.
    std::string out = "x";
    EXPECT_EQ(trelMakeAbsolutePath("", &out), 1);
    EXPECT_EQ(out, "");
}

TEST(TrelConfTest, NextFreeFileNameProbesAtMost999Numbers) {
    TempDir dir;
    std::string name = dir / "t.txt";
    // The call only looks names up and creates nothing, so t.txt stays free until it is written
    // below.
    EXPECT_TRUE(trelNextFreeFileName(&name));
    EXPECT_EQ(name, dir / "t.txt");
    WriteFile(dir / "t.txt", "");
    WriteFile(dir / "t.txt.1", "");
    EXPECT_TRUE(trelNextFreeFileName(&name));
    EXPECT_EQ(name, dir / "t.txt.2");
    // Together with t.txt and t.txt.1 this takes all 1000 candidates.
    for (int i = 2; i <= 999; ++i)
        WriteFile(dir / ("t.txt." + std::to_string(i)), "");
    // The last call left "t.txt.2" in name; from there the probe would find "t.txt.2.1" free and
    // succeed.
    name = dir / "t.txt";
    EXPECT_FALSE(trelNextFreeFileName(&name));
    EXPECT_EQ(name, dir / "t.txt");
}

}  // namespace
