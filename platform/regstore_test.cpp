// Tests of the settings store on real files in a temporary settings folder.
#include "platform/regstore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/test_util.h"

namespace platform {
namespace {

const char kKey[] = "Software\\Zan-Installer";

class RegStoreTest : public ::testing::Test {
  protected:
    RegStoreTest() { setenv("TREL_SETTINGS_DIR", dir_.c_str(), 1); }
    ~RegStoreTest() override { unsetenv("TREL_SETTINGS_DIR"); }
    std::string File(const char* name) const { return testutil::ReadFile(dir_ + "/" + name); }
    void Put(const std::string& name, const std::string& content) const {
        testutil::WriteFile(dir_ + "/" + name, content);
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir_ + "/" + name); }
    testutil::TempDir tmp_;
    const std::string dir_ = tmp_.path();
};

TEST_F(RegStoreTest, LevelsAreTwoFilesInTheSettingsFolder) {
    EXPECT_EQ(RegLevelFile(kRegSystem), dir_ + "/system.ini");
    EXPECT_EQ(RegLevelFile(kRegUser), dir_ + "/user.ini");
    unsetenv("TREL_SETTINGS_DIR");
    EXPECT_EQ(RegLevelFile(kRegSystem), "/var/lib/trel/settings/system.ini");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(RegLevelFile(kRegUser), "/home/someone/.config/trel/user.ini");
}

TEST_F(RegStoreTest, KeyExistsWithoutValuesAndValuesNeedTheKey) {
    std::string value;
    EXPECT_FALSE(RegKeyExists(kRegUser, kKey));
    EXPECT_EQ(RegWriteValue(kRegUser, kKey, "sysconf", "/x"), -1);
    EXPECT_EQ(RegReadValue(kRegUser, kKey, "sysconf", &value), -1);
    ASSERT_EQ(RegCreateKey(kRegUser, kKey), 0);
    EXPECT_TRUE(RegKeyExists(kRegUser, "software\\zan-installer"));  // names without regard to case
    EXPECT_FALSE(RegKeyExists(kRegSystem, kKey));
    EXPECT_EQ(File("user.ini"), "[Software\\Zan-Installer]\r\n");
    EXPECT_EQ(RegReadValue(kRegUser, kKey, "sysconf", &value), -2);
    EXPECT_EQ(RegCreateKey(kRegUser, kKey), 0);  // once only
    EXPECT_EQ(File("user.ini"), "[Software\\Zan-Installer]\r\n");
}

TEST_F(RegStoreTest, TextsComeBackWholeAndNumbersAreDecimal) {
    ASSERT_EQ(RegCreateKey(kRegUser, kKey), 0);
    const std::string texts[] = {"/opt/a b/c", std::string(300, 'd') + "/tail", "  blanks  ", "\"quoted\"", "",
                                 "a=b;c"};
    for (const std::string& text : texts) {
        ASSERT_EQ(RegWriteValue(kRegUser, kKey, "v", text), 0) << text;
        std::string back;
        ASSERT_EQ(RegReadValue(kRegUser, kKey, "v", &back), 0) << text;
        EXPECT_EQ(back, text);
    }
    EXPECT_EQ(RegWriteValue(kRegUser, kKey, "v", "two\nlines"), -2);
    EXPECT_EQ(RegWriteNumber(kRegUser, kKey, "working", 1), 0);
    EXPECT_NE(File("user.ini").find("working=1\r\n"), std::string::npos);
}

TEST_F(RegStoreTest, DeletingValuesAndKeys) {
    const std::string sub = std::string(kKey) + "\\0001";
    ASSERT_EQ(RegCreateKey(kRegSystem, kKey), 0);
    ASSERT_EQ(RegCreateKey(kRegSystem, sub), 0);
    ASSERT_EQ(RegWriteValue(kRegSystem, kKey, "LastOperation", "Update"), 0);
    ASSERT_EQ(RegWriteValue(kRegSystem, kKey, "other", "kept"), 0);
    EXPECT_EQ(RegDeleteValue(kRegSystem, kKey, "LastOperation"), 0);
    std::string value;
    EXPECT_EQ(RegReadValue(kRegSystem, kKey, "LastOperation", &value), -2);
    EXPECT_EQ(RegDeleteKey(kRegSystem, sub), 0);
    EXPECT_FALSE(RegKeyExists(kRegSystem, sub));
    EXPECT_EQ(RegDeleteKey(kRegSystem, sub), -1);
    EXPECT_EQ(RegReadValue(kRegSystem, kKey, "other", &value), 0);
    EXPECT_EQ(value, "kept");
}

// A writer killed before its rename left its save file beside user.ini: the
// next write of the user level, of whatever kind, removes it; the save files
// of other files and other files of the folder stay.
TEST_F(RegStoreTest, AWriteRemovesTheSaveFileAKilledWriterLeft) {
    const std::string sub = std::string(kKey) + "\\0001";
    const struct {
        const char* what;
        std::function<int()> write;
    } writes[] = {
        {"create a key", [&] { return RegCreateKey(kRegUser, sub); }},
        {"write a value", [] { return RegWriteValue(kRegUser, kKey, "v", "x"); }},
        {"write a number", [] { return RegWriteNumber(kRegUser, kKey, "working", 0); }},
        {"delete a value", [] { return RegDeleteValue(kRegUser, kKey, "v"); }},
        {"delete a key", [&] { return RegDeleteKey(kRegUser, sub); }},
    };
    ASSERT_EQ(RegCreateKey(kRegUser, kKey), 0);
    for (const auto& w : writes) {
        SCOPED_TRACE(w.what);
        Put(".user.ini.~atomic~Ab12Cd", "[Software\\Zan-Inst");
        Put(".system.ini.~atomic~Ab12Cd", "[Software");
        Put(".other.ini.~atomic~Ab12Cd", "other");
        Put("user.ini.~atomic~Ab12Cd", "not a save file's name");
        EXPECT_EQ(w.write(), 0);
        EXPECT_FALSE(Exists(".user.ini.~atomic~Ab12Cd"));
        EXPECT_TRUE(Exists(".system.ini.~atomic~Ab12Cd"));
        EXPECT_TRUE(Exists(".other.ini.~atomic~Ab12Cd"));
        EXPECT_TRUE(Exists("user.ini.~atomic~Ab12Cd"));
    }
    std::string value;
    EXPECT_EQ(RegReadValue(kRegUser, kKey, "working", &value), 0);
    EXPECT_EQ(value, "0");
}

// A live writer holds the folder's lock while its save file lies beside
// user.ini: a write from elsewhere waits for it, leaves its save file to be
// renamed into place, and then adds its own value to the saved file.
TEST_F(RegStoreTest, AWriteWaitsForALiveWriterAndKeepsItsSaveFile) {
    ASSERT_EQ(RegWriteValue(kRegUser, kKey, "v", "x"), -1);
    ASSERT_EQ(RegCreateKey(kRegUser, kKey), 0);
    const int held = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const std::string save = ".user.ini.~atomic~Live01";
    Put(save, File("user.ini") + "live=\"1\"\r\n");
    int later = -1;
    std::thread writer([&] { later = RegWriteValue(kRegUser, kKey, "later", "2"); });
    EXPECT_EQ(std::rename((dir_ + "/" + save).c_str(), (dir_ + "/user.ini").c_str()), 0);
    close(held);
    writer.join();
    EXPECT_EQ(later, 0);
    std::string value;
    EXPECT_EQ(RegReadValue(kRegUser, kKey, "live", &value), 0);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(RegReadValue(kRegUser, kKey, "later", &value), 0);
    EXPECT_EQ(value, "2");
}

TEST_F(RegStoreTest, SystemLevelIsWritableWhenItsFolderIs) {
    EXPECT_TRUE(RegLevelWritable(kRegSystem));  // the file is missing, the folder is ours
    setenv("TREL_SETTINGS_DIR", (dir_ + "/not/yet").c_str(), 1);
    EXPECT_TRUE(RegLevelWritable(kRegSystem));  // the nearest existing folder counts
    ASSERT_EQ(RegCreateKey(kRegSystem, kKey), 0);
    EXPECT_TRUE(RegKeyExists(kRegSystem, kKey));  // folders made on the way
}

// A level's file that cannot be read (another account's, mode 0, in a
// folder every account may write) is an error of every call, never a file
// without the key, and no call writes over it.
TEST_F(RegStoreTest, AFileThatCannotBeReadIsAnErrorAndIsNeverWrittenOver) {
    const std::string text = "[Software\\Zan-Installer]\r\nsysconf=\"/x\"\r\nworking=0\r\n";
    Put("user.ini", text);
    std::filesystem::permissions(dir_ + "/user.ini", std::filesystem::perms::none);
    std::filesystem::permissions(dir_, std::filesystem::perms::all);
    const std::string out = testutil::RunUnprivileged([] {
        std::string value, codes;
        for (int rc : {RegKeyLookup(kRegUser, kKey), RegReadValue(kRegUser, kKey, "sysconf", &value),
                       RegCreateKey(kRegUser, "Software\\Other"), RegWriteValue(kRegUser, kKey, "working", "1"),
                       RegWriteNumber(kRegUser, kKey, "working", 1), RegDeleteValue(kRegUser, kKey, "sysconf"),
                       RegDeleteKey(kRegUser, kKey)})
            codes += std::to_string(rc) + " ";
        return codes;
    });
    EXPECT_EQ(out, "-1 -3 -1 -3 -3 -3 -3 ");
    std::filesystem::permissions(dir_ + "/user.ini", std::filesystem::perms::owner_read);
    EXPECT_EQ(File("user.ini"), text);
}

}  // namespace
}  // namespace platform
