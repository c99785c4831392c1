// Tests of the interpreter's configuration file, library list, screen list and
// script list.
#include "coding/script/ultconf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/script/ulttext.h"
#include "common/test_util.h"
#include "faultinject/faultsweep.h"
#include "platform/profile.h"

namespace {

// Runs the configuration reader, the library list, the screen list and the script list against
// small profile files written for each test. The fixture writes a file into its temporary
// directory, calls the function and leaves the records in its members for the assertions.
// GoogleTest builds a new fixture for each test, so files and records don't carry over. Logging
// and the language texts are set through global calls, so the constructor sets both again before
// each test.
class UltConfTest : public ::testing::Test {
  protected:
    UltConfTest() {
        CEMSetLogging(0);
        // ScriptListFailures searches the log for English message texts, so the language has to be
        // fixed here.
        UltLoadLanguageTexts(ULT_LANGUAGE_ENGLISH);
    }
    std::string Write(const std::string& name, const std::string& text) {
        testutil::WriteFile(tmp_ / name, text);
        return tmp_ / name;
    }
    // Reads a configuration of the given ENVIRON lines.
    int Read(const std::string& environ_lines, uint32_t flags = 0x76) {
        // The default 0x76 has both 0x20 (PEM) and 0x40 (DTM) set, so a read that clears either
        // bit shows.
        flags_ = flags;
        // The text is placed under [ENVIRON], but a caller can open further sections inside it.
        // Only the directory part of the list path matters here, as the reader doesn't open that
        // file.
        return UltReadConfig(Write("ulte.ini", "[ENVIRON]\n" + environ_lines), "c:\\x\\cfgdat\\ultescr.ini",
                             &config_, &settings_, &flags_);
    }

    testutil::TempDir tmp_;
    UltConfigRecord config_;
    UltScriptSettings settings_;
    uint32_t flags_ = 0;
};

TEST_F(UltConfTest, MissingFileReadsNothing) {
    // A value other than the 2 that a read without LANGUAGE gives, so a reset of the record before
    // the failure would be noticed.
    config_.language = 1;
    EXPECT_EQ(UltReadConfig(tmp_ / "none.ini", "", &config_, &settings_, &flags_), -1);
    EXPECT_EQ(config_.language, 1);
}

TEST_F(UltConfTest, LanguageAndPrinterCompareExactly) {
    struct Case {
        std::string lines;
        int language, printer;
    } cases[] = {
        {"", 2, 0},
        {"LANGUAGE=ENGLISCH\n", 1, 0},
        {"LANGUAGE=englisch\n", 2, 0},
        {"DRUCKER=PEM\n", 2, 1},
        {"DRUCKER=WIN\n", 2, 2},
        {"DRUCKER=JA\n", 2, 1},
        {"DRUCKER=NEIN\n", 2, 0},
        {"DRUCKER=win\n", 2, 0},
    };
    for (const Case& c : cases) {
        // Each pass rewrites ulte.ini, and the reader starts from fresh records, so no case
        // inherits a value from the one before.
        ASSERT_EQ(Read(c.lines), 0);
        EXPECT_EQ(config_.language, c.language) << c.lines;
        EXPECT_EQ(config_.printer, c.printer) << c.lines;
    }
}

TEST_F(UltConfTest, PemAndDtmSetTheirBits) {
    struct Case {
        std::string lines;
        uint32_t before, after;
        int pem, dtm;
    } cases[] = {
        {"", 0x76, 0x16, 0, 0},                  // both off: 0x20 and 0x40 cleared
        {"PEM=JA\nDTM=JA\n", 0x16, 0x56, 1, 1},  // PEM on leaves 0x20; DTM on sets 0x40
        {"PEM=JA\nDTM=NEIN\n", 0x76, 0x36, 1, 0},
        {"PEM=JA\nDTM=VIELLEICHT\n", 0x76, 0x76, 1, 0},  // neither JA nor NEIN: bit unchanged
        {"PEM=ja\n", 0x76, 0x16, 0, 0},
    };
    for (const Case& c : cases) {
        // With neither key given, both count as NEIN: 0x76 loses 0x20 and 0x40 and becomes 0x16.
        ASSERT_EQ(Read(c.lines, c.before), 0);
        EXPECT_EQ(flags_, c.after) << c.lines;
        EXPECT_EQ(config_.pem, c.pem) << c.lines;
        EXPECT_EQ(config_.dtm, c.dtm) << c.lines;
    }
}

TEST_F(UltConfTest, ScriptSettingsAndListFile) {
    ASSERT_EQ(Read("BARCODE=JA\n[SCRIPT]\nEDITOR=WIN\nSCRIPTSELECT=DIALOG\nDEFINI=mylist.ini\n"), 0);
    EXPECT_EQ(config_.barcode, 1);
    EXPECT_EQ(settings_.editor, 1);
    EXPECT_EQ(settings_.select_dialog, 1);
    // The path is cut after its last separator, which leaves "c:\x\cfgdat\", and the DEFINI name
    // is appended.
    EXPECT_EQ(settings_.script_list_file, "c:\\x\\cfgdat\\mylist.ini");
    // A second read into the same records shows that settings missing from the file return to
    // their defaults.
    ASSERT_EQ(Read(""), 0);
    EXPECT_EQ(settings_.editor, 0);
    EXPECT_EQ(settings_.script_list_file, "c:\\x\\cfgdat\\ultescr.ini");
}

TEST_F(UltConfTest, LibraryListSkipsEmptyNames) {
    // NUMOF bounds the keys that are looked up: 1 to 3 are read, the empty 2 is skipped, and 4 is
    // not reached although it has a name.
    std::string ini = Write("ulte.ini", "[LIBS]\nNUMOF=3\n1=a.dll\n2=\n3=c.dll\n4=d.dll\n");
    EXPECT_EQ(UltReadLibraryList(ini), (std::vector<std::string>{"a.dll", "c.dll"}));
    EXPECT_TRUE(UltReadLibraryList(tmp_ / "none.ini").empty());
}

TEST_F(UltConfTest, ScreenListKeepsListedScreensAndDropsGoneOnes) {
    std::string ini = Write("s.ini",
                            "[OBT_SCREEN]\nScreenCount=2\nScreen1=MAIN\nScreen2=OLD\n"
                            "[SCREEN_MAIN]\nSelectSetCount=4\n[SCREEN_OLD]\nSelectSetCount=1\n");
    // MAIN is both listed and passed, so its section is left alone and keeps the count 4. NEW is
    // only passed and gets a section; OLD is only listed and loses its own.
    ASSERT_EQ(UltWriteScreenList(ini, {"MAIN", "NEW"}), 0);
    EXPECT_EQ(platform::ProfileGetString("OBT_SCREEN", "ScreenCount", "", ini), "2");
    EXPECT_EQ(platform::ProfileGetString("OBT_SCREEN", "Screen2", "", ini), "NEW");
    EXPECT_EQ(platform::ProfileGetString("SCREEN_MAIN", "SelectSetCount", "", ini), "4");
    EXPECT_EQ(platform::ProfileGetString("SCREEN_NEW", "SelectSetCount", "", ini), "0");
    // The default "gone" comes back only if the key no longer exists; a surviving section would
    // give "1".
    EXPECT_EQ(platform::ProfileGetString("SCREEN_OLD", "SelectSetCount", "gone", ini), "gone");
}

// The screens listed so far decide which sections are set anew: a read of
// the file that fails is never taken for a file without screens, which would
// set a listed screen's count back to 0. The first open and the first read
// of the call fail in turn (EIO, in a forked child): the call fails and the
// count stays.
TEST_F(UltConfTest, AScreenListWhoseReadFailsKeepsTheListedScreens) {
    const std::string ini = tmp_ / "s.ini";
    faultsweep::Injector injector(tmp_ / "faults");
    for (const char* at : {"openr:1", "read:1"}) {
        // Written anew for each fault, so the second pass also starts from a count of 4.
        Write("s.ini", "[OBT_SCREEN]\nScreenCount=1\nScreen1=MAIN\n[SCREEN_MAIN]\nSelectSetCount=4\n");
        injector.Reset();
        const int rc = faultsweep::RunForked(injector.Env(at, "EIO"), [&] {
            return UltWriteScreenList(ini, {"MAIN", "NEW"});
        });
        EXPECT_EQ(rc, 255) << at;  // -1 as the child's exit status
        EXPECT_EQ(platform::ProfileGetString("SCREEN_MAIN", "SelectSetCount", "", ini), "4") << at;
    }
}

TEST_F(UltConfTest, ScriptListIsDepthFirstInFileOrder) {
    // A_SUB stands after B in the file but is listed before it, because children are emitted
    // directly after their parent's entries. The input also covers a third ENTRY field, which is
    // dropped, an entry without a description, and a line ending in "\r\n".
    std::string list_file = Write("ultescr.ini",
                                  "[A]\nDESCRIPTION=Group A\nENTRY=a1,first one,x\nENTRY=a2\n"
                                  "[B]\nDESCRIPTION=Group B\nENTRY=b1,second\n"
                                  "[A_SUB]\nDESCRIPTION=Below A\r\nENTRY=s1,deep\n");
    std::vector<UltScriptListEntry> list;
    ASSERT_EQ(UltBuildScriptList(list_file, &list), 0);
    struct Want {
        const char* name;
        const char* description;
        int kind, level;
    } want[] = {
        {"", "Group A", 1, 0}, {"a1", "first one", 2, 1}, {"a2", "", 2, 1},       {"", "Below A", 1, 1},
        {"s1", "deep", 2, 2},  {"", "Group B", 1, 0},     {"b1", "second", 2, 1}, {"", "", 0, -1},
    };
    // Must stop the test on a mismatch, since the loop indexes want by the size of list. The
    // closing entry of level -1 counts towards the eight.
    ASSERT_EQ(list.size(), std::size(want));
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, want[i].name) << i;
        EXPECT_EQ(list[i].description, want[i].description) << i;
        EXPECT_EQ(list[i].kind, want[i].kind) << i;
        EXPECT_EQ(list[i].level, want[i].level) << i;
        EXPECT_EQ(list[i].selected, i == 0) << i;
    }
}

TEST_F(UltConfTest, ScriptListFailures) {
    // The fixture switched logging off, and this test reads the messages back from the log.
    CEMSetLogging(1);
    CEMSetErrorFilePath((tmp_.path() + "/").c_str());
    CEMSetErrorFileName("");
    std::vector<UltScriptListEntry> list;
    EXPECT_EQ(UltBuildScriptList(tmp_ / "none.ini", &list), -2);
    EXPECT_EQ(UltBuildScriptList(Write("twice.ini", "[A]\n[B]\n[A]\n"), &list), -1);
    EXPECT_EQ(UltBuildScriptList(Write("orphan.ini", "[A]\n[X_Y]\n"), &list), -1);
    // Parents are searched only among the sections already read, so a parent that follows its
    // child counts as missing.
    EXPECT_EQ(UltBuildScriptList(Write("later.ini", "[A_B]\n[A]\n"), &list), -1);
    std::string log = testutil::ReadFile(tmp_ / "error.log");
    EXPECT_NE(log.find("File not found: " + tmp_ / "none.ini"), std::string::npos) << log;
    EXPECT_NE(log.find("Section named twice: A"), std::string::npos);
    EXPECT_NE(log.find("Parent section missing: X_Y"), std::string::npos);
    EXPECT_NE(log.find("Parent section missing: A_B"), std::string::npos);
}

}  // namespace
