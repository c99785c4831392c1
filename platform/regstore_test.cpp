// Tests of the settings store on real files in a temporary settings folder.
#include "platform/regstore.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace platform {
namespace {

const char kKey[] = "Software\\Zan-Installer";

class RegStoreTest : public ::testing::Test {
  protected:
    RegStoreTest() {
        char tmpl[] = "/tmp/trel-regstore-XXXXXX";
        dir_ = mkdtemp(tmpl);
        setenv("TREL_SETTINGS_DIR", dir_.c_str(), 1);
    }
    ~RegStoreTest() override {
        unsetenv("TREL_SETTINGS_DIR");
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string File(const char* name) const {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string dir_;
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

TEST_F(RegStoreTest, SystemLevelIsWritableWhenItsFolderIs) {
    EXPECT_TRUE(RegLevelWritable(kRegSystem));  // the file is missing, the folder is ours
    setenv("TREL_SETTINGS_DIR", (dir_ + "/not/yet").c_str(), 1);
    EXPECT_TRUE(RegLevelWritable(kRegSystem));  // the nearest existing folder counts
    ASSERT_EQ(RegCreateKey(kRegSystem, kKey), 0);
    EXPECT_TRUE(RegKeyExists(kRegSystem, kKey));  // folders made on the way
}

}  // namespace
}  // namespace platform
