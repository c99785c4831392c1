#include "coding/base/nck_util.h"

#include <gtest/gtest.h>

#include <string>

#include "coding/base/cem.h"
#include "coding/base/reccomp_test_util.h"
#include "coding/base/recread.h"

namespace {

class NckUtilTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CEMSetLogging(0);
        CEMResetErrorList(0);
    }
    testutil::TempDir dir_;
};

// The stored name ABC.X01 against the path of the file that holds it.
TEST_F(NckUtilTest, FileNameCheckIgnoresCaseAndTheExtensionsFirstCharacter) {
    std::string path = rectest::CompileFixture(dir_, "dateiname.rec", "abc.c01");
    ASSERT_NE(path, "");
    struct Case {
        const char* path;
        int rc;
    } cases[] = {
        {"..\\daten\\abc.c01", 0},   // X01 and c01 differ only in the first character
        {"/data/ABC.Y01", 0},        //
        {"abc.x01", 0},              //
        {"..\\daten\\abd.c01", 46},  // base names differ
        {"abc.c02", 46},             // extensions differ after their first character
        {"abc.c0", 46},              //
        {"abc", 30},                 // no dot
        {"abc.c01.bak\\abc", 30},    // the base name is what follows the last backslash
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FILE* f = recOpen(path.c_str(), 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(CheckFileName(c.path, f), c.rc);
        recClose(f);
    }
    EXPECT_EQ(CEMGetErrorCount(), 0);  // all reported at level 0
}

TEST_F(NckUtilTest, FileNameCheckNeedsTheRecordAndItsField) {
    struct Case {
        const char* text;
        int rc;
    } cases[] = {
        {"short\ntype 0 OTHER S NAME\nrecord OTHER \"ABC.X01\"\n", 55},
        {"short\ntype 0 DATEINAME W NAME\nrecord DATEINAME 1\n", 56},
        {"short\ntype 0 DATEINAME S NAME\nrecord DATEINAME \"ABCDEFGHI.X01\"\n",
         56},  // 14 bytes with the zero
        {"short\ntype 0 DATEINAME S NAME\nrecord DATEINAME \"ABC\"\n", 30},
        {"short\ntype 0 DATEINAME S NAME\nrecord DATEINAME \"ABCDEFGH.X1\"\n", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = rectest::Compile(dir_, "f" + std::to_string(++n), c.text);
        FILE* f = recOpen(path.c_str(), 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(CheckFileName("abcdefgh.c1", f), c.rc);
        recClose(f);
    }
}

TEST(NckUtil, CheckRcMapsFieldResults) {
    EXPECT_EQ(CheckRc(0), 0);
    EXPECT_EQ(CheckRc(int16_t(0xFF81)), 67);
    EXPECT_EQ(CheckRc(REC_ABSENT_FIELD), 67);
    EXPECT_EQ(CheckRc(-1), 68);
    EXPECT_EQ(CheckRc(-9), 68);
}

TEST(NckUtil, KeywordSpecialCharacters) {
    std::string special;
    for (int c = -1; c <= 200; ++c)
        if (IsKeywordSpecialChar(int16_t(c))) special += char(c);
    EXPECT_EQ(special, std::string("\"#$%&'()*-./:;<=>?@\\^_`{|}~\x7f"));
}

}  // namespace
