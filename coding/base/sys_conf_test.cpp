/*
 * Checks how directory slots and file names are derived from a coapi.ini profile, first without a
 * search path and then with one. The cases without a search path share one checking function,
 * which also runs inside a copy of the test program started as a child process below a long
 * directory. The profile name, the slots and the working directory are process-wide state, so each
 * test sets up what it depends on before it reads a slot. A last test holds the series table
 * against the lookups by name and by number.
 */
#include "coding/base/sys_conf.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <set>

#include "coding/base/coding_settings.h"
#include "coding/base/coding_test_env.h"
#include "coding/base/dirpath.h"
#include "platform/path.h"

namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

std::string Win(const std::string& host) {
    return DirPathWindowsForm(host);
}

// One value for each path form: parent, current directory, plain name, rooted, with a drive, and a
// dot followed by a letter, which is refused. E49 has no TAB key at all, and E46_PFAD_VTDATEN is
// used only when the flag is 1.
const char kIni[] =
    "[Pfadangaben]\r\n"
    "E46_PFAD_DATEN=..\\daten\r\n"
    "E46_PFAD_TAB=..\\tab\\\r\n"
    "E47_PFAD_DATEN=.\\sub\r\n"
    "E47_PFAD_TAB=plain\r\n"
    "E48_PFAD_DATEN=\\abs\\dir\r\n"
    "E48_PFAD_TAB=C:\\x\r\n"
    "E49_PFAD_DATEN=.bad\r\n"
    "E46_PFAD_VTDATEN=..\\vt\r\n"
    "SYS_DATDIR_DATEI=-\r\n"
    "SYS_VMDIR_DATEI=vm.dir\r\n";

// Without a search path every profile read moves the working directory to the
// program's directory, so the relative slot values resolve against it. Checks
// the slots for the profile file in cfgdat (a Windows-form directory).
void CheckSlotsAgainstProgramDirectory(const std::string& cfgdat) {
    coapiSetIniFileName(cfgdat.c_str());
    // A backslash is appended to every resolved value, even one that ends in a backslash already,
    // so "..\tab\" gives two at the end. E49 fails with 1003 and an empty data slot, yet its tab
    // slot is still filled: the missing key counts as empty and gives the program directory plus
    // two backslashes.
    struct Case {
        const char* series;
        int flag;
        int result;
        const char* data;  // "<cwd>" and "<up>" stand for the program directory and its parent
        const char* tab;
    } cases[] = {
        {"E46", 0, 0, "<up>\\daten\\", "<up>\\tab\\\\"},
        {"E46", 1, 0, "<up>\\vt\\", "<up>\\tab\\\\"},
        {"E47", 0, 0, "<cwd>\\sub\\", "<cwd>\\plain\\"},
        {"E48", 0, 0, "\\abs\\dir\\", "C:\\x\\"},
        {"E49", 0, 1003, "", "<cwd>\\\\"},
    };
    const std::string program = platform::PathProgramDir();
    // The parent is cut off in host form, at the last '/', before the conversion: "/a/bin" gives
    // "/a".
    const std::string w = Win(program), up = Win(program.substr(0, program.rfind('/')));
    auto expand = [&](std::string s) {
        // Replaces the first occurrence of each marker, which is enough because no expected value
        // holds a marker twice.
        for (auto [key, value] : {std::pair{"<cwd>", w}, std::pair{"<up>", up}}) {
            size_t at = s.find(key);
            if (at != std::string::npos) s.replace(at, std::string(key).size(), value);
        }
        return s;
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sysConfInit(c.series, c.flag), c.result) << c.series;
        // The first test starts in its temporary directory, so this equality shows that
        // sysConfInit itself moved the process.
        EXPECT_EQ(platform::PathCurrentDir(), program);
        std::string slot;
        sysConfGetInfo(SYS_CONF_DATA_DIR, &slot);
        EXPECT_EQ(slot, expand(c.data)) << c.series;
        sysConfGetInfo(SYS_CONF_TAB_DIR, &slot);
        EXPECT_EQ(slot, expand(c.tab)) << c.series;
        // The two index slots come from keys without a series name, so they are the same in each
        // case, even after the 1003 of E49.
        sysConfGetInfo(SYS_CONF_DAT_INDEX, &slot);
        EXPECT_EQ(slot, "-");
        sysConfGetInfo(SYS_CONF_VM_INDEX, &slot);
        EXPECT_EQ(slot, "vm.dir");
    }
}

TEST(SysConf, SlotsWithoutSearchPathFollowTheProgramDirectory) {
    TempDir tmp;
    WriteFile(tmp / "coapi.ini", kIni);
    // Starting away from the program directory makes a slot resolved against the starting
    // directory show up as a wrong value.
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    CheckSlotsAgainstProgramDirectory(tmp.path());
}

// Run by the next test in a copy of this program placed below a directory of
// more than 66 characters.
TEST(SysConf, DISABLED_SlotsBelowTheProgramDirectoryOfThisCopy) {
    // The parent test hands its profile directory over in this variable; a run without it stops
    // here.
    const char* cfgdat = getenv("TREL_TEST_CFGDAT");
    ASSERT_NE(cfgdat, nullptr);
    CheckSlotsAgainstProgramDirectory(cfgdat);
}

TEST(SysConf, SlotsBelowALongProgramDirectory) {
    TempDir tmp;
    // The 80-character directory name alone takes the path past the 66 characters in question.
    const std::string bin = tmp / (std::string(80, 'l') + "/bin");
    ASSERT_EQ(
        std::system(("mkdir -p '" + bin + "' && cp '" + platform::PathProgramFile() + "' '" + bin + "/copy'")
                        .c_str()),
        0);
    WriteFile(tmp / "coapi.ini", kIni);
    // The child's output is thrown away, so its exit status is the only result. The filter spells
    // out the disabled test's name and has to follow it when that test is renamed.
    const std::string cmd =
        "TREL_TEST_CFGDAT='" + tmp.path() + "' '" + bin +
        "/copy' --gtest_also_run_disabled_tests "
        "--gtest_filter=SysConf.DISABLED_SlotsBelowTheProgramDirectoryOfThisCopy >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(SysConf, SlotsWithSearchPathLieBelowIt) {
    testutil::CodingEnv env;
    const std::string root = Win(env.root());
    WriteFile(env / "cfgdat/coapi.ini",
              "[Pfadangaben]\r\nE46_PFAD_DATEN=..\\daten\r\nSYS_DATDIR_DATEI=-\r\n");
    EXPECT_EQ(sysConfInit("E46", 0), 0);
    std::string slot;
    sysConfGetInfo(0, &slot);
    EXPECT_EQ(slot, root + "\\daten\\");
    sysConfGetInfo(1, &slot);
    EXPECT_EQ(slot, root + "\\\\");  // a missing key gives the search path itself
    sysConfGetInfo(2, &slot);
    EXPECT_EQ(slot, "-");
    sysConfGetInfo(3, &slot);
    EXPECT_EQ(slot, "-");  // missing: plain files
    std::string value;
    // The plain profile reader keeps the root in host form, while the slots above hold it in
    // Windows form; ".." has become the search path in both.
    EXPECT_TRUE(coapiGetEnvString("E46_PFAD_DATEN", "", "Pfadangaben", &value));
    EXPECT_EQ(value, env.root() + "\\daten");
    // A section that does not exist yields the default, and the call still succeeds.
    EXPECT_TRUE(coapiGetEnvString("E46_PFAD_DATEN", "x", "Other", &value));
    EXPECT_EQ(value, "x");

    EXPECT_EQ(sysConfAddPath(0, "ZST.DAT", &slot), 0);
    EXPECT_EQ(slot, root + "\\daten\\ZST.DAT");
    // The slots run from 0 to 3, so 4 here and -1 below are refused with 30, the logged code 4430
    // less 4400.
    EXPECT_EQ(sysConfAddPath(4, "ZST.DAT", &slot), 30);
    EXPECT_EQ(sysConfGetInfo(-1, &slot), 30);
    EXPECT_EQ(CEMGetErrorCount(), 0);  // reported at trace level: logged only
    // The column spacing is part of the expected text, so a change to the log layout breaks this
    // check.
    EXPECT_NE(env.ErrorLog().find("  4430       Trace      SYS_CONF  sysConfAddPath     1"),
              std::string::npos);

    EXPECT_EQ(sysConfInitBrNr(46, 0), 0);
    sysConfGetInfo(0, &slot);
    EXPECT_EQ(slot, root + "\\daten\\");
    sysConfClear();
    sysConfGetInfo(0, &slot);
    EXPECT_EQ(slot, "");
}

TEST(SysConf, ProfileFileAndReferenceFileWithoutSearchPath) {
    coapiSetIniFileName("");
    const std::string up = Win(platform::PathProgramDir());
    // Both files are expected in directories beside the program's own, hence the cut at the last
    // backslash of the Windows form.
    const std::string base = up.substr(0, up.rfind('\\'));
    EXPECT_EQ(coapiGetIniFileName(), base + "\\cfgdat\\coapi.ini");
    EXPECT_EQ(coapiGetBrRefDatFileName(), base + "\\daten\\br_ref.dat");
}

TEST(SysConf, ReferenceAndErrorTextFilesWithSearchPath) {
    testutil::CodingEnv env;
    const std::string root = env.root();
    EXPECT_EQ(coapiGetBrRefDatFileName(), root + "\\daten\\br_ref.dat");
    // Written after the first query, so the next one passes only if the profile is consulted
    // again.
    WriteFile(env / "cfgdat/coapi.ini",
              "[Pfadangaben]\r\nQXX_PFAD_DATEN=..\\data\r\nERROR_TEXTE=..\\sgdat\r\n");
    EXPECT_EQ(coapiGetBrRefDatFileName(), root + "\\data\\br_ref.dat");

    // German falls back on an old "txt" file; other languages never do.
    EXPECT_EQ(coapiGetErrorTextFileName(), root + "\\sgdat\\coapierr.ger");
    WriteFile(env / "sgdat/coapierr.txt", "[VERSION]\r\nVERSION=3.11.00\r\n");
    EXPECT_EQ(coapiGetErrorTextFileName(), root + "\\sgdat\\coapierr.txt");
    WriteFile(env / "sgdat/coapierr.ger", "[VERSION]\r\nVERSION=3.11.00\r\n");
    EXPECT_EQ(coapiGetErrorTextFileName(), root + "\\sgdat\\coapierr.ger");
    // The English file exists while the language is set and is gone when the name is asked for.
    // The "txt" file is still there and must not be chosen.
    WriteFile(env / "sgdat/coapierr.eng", "[VERSION]\r\nVERSION=3.11.00\r\n");
    CodingSetLanguage("eng");
    unlink((env / "sgdat/coapierr.eng").c_str());
    EXPECT_EQ(coapiGetErrorTextFileName(), root + "\\sgdat\\coapierr.eng");
}

}  // namespace

TEST(SysConf, SeriesTableNamesAsInitBrNrFormsThem) {
    std::set<int> numbers;
    for (const SysConfSeries& s : kSysConfSeries) {
        SCOPED_TRACE(s.name);
        // Two-digit numbers need four bytes: 46 forms "E46" and 50 forms "R50".
        char formed[8];
        std::snprintf(formed, sizeof formed, "%c%02d", s.number == 50 ? 'R' : 'E', s.number);
        EXPECT_STREQ(formed, s.name);
        EXPECT_EQ(sysConfSeriesNumber(s.name), s.number);
        EXPECT_STREQ(sysConfSeriesName(s.number), s.name);
        numbers.insert(s.number);
    }
    // A number used twice would leave the set smaller than the table.
    EXPECT_EQ(numbers.size(), size_t(kSysConfSeriesCount));
    EXPECT_EQ(sysConfSeriesNumber("e46"), -1);  // exact names only
    EXPECT_EQ(sysConfSeriesNumber("E46 "), -1);
    EXPECT_EQ(sysConfSeriesNumber(nullptr), -1);
    // sysConfInit accepts "E47" in the cases above, so a series can have profile keys without
    // being in this table.
    EXPECT_EQ(sysConfSeriesName(47), nullptr);
}
