// Tests of the KF info file class on an installation in data mode 2 whose
// converted info file is compiled with reccomp (testdata/tables/info.rec).
#include "coding/dataset/kfinfo.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "coding/base/cem.h"
#include "coding/dataset/dataset_test_util.h"

namespace {

// An info file without label records.
const char kWithoutLabels[] = R"(short
type 4 $AA SSSSS SGNR,SGADDR,SGPRIO,SGBEZ,SGINFO
record $AA "01" "12" "01" "DME" "ab cd"
)";

class KfInfoTest : public dstest::KfKonvTreeTest {
  protected:
    void SetUp() override {
        KfKonvTreeTest::SetUp();
        KonvFixture("tables/kfconf04.rec", "KFCONF04.DA2");
        KonvFixture("tables/info.rec", "info.ger");
        StartModeTwo();
    }
    // GetText of a fresh object, as the data-set function uses it.
    static std::string TextOf(const char* member, const char* language = "ger") {
        CKfInfo info;
        std::string text = "old";
        EXPECT_EQ(info.GetText(member, language, &text), 0) << member;
        return text;
    }
};

TEST_F(KfInfoTest, TextsOfMembers) {
    struct Case {
        const char* member;
        const char* text;
    };
    const Case cases[] = {
        // Trailing blanks go, inner ones stay.
        {"0112", "Motor steuerung"},
        // Matched without regard to case.
        {"123A", "Kombi drei"},
        // Cut to 100 characters, then trimmed.
        {"0240",
         "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"},
        // No line, or an empty SGINFO: the labels of the file (trimmed).
        {"1230", "Index = 12, Adresse = 30"},
        {"1231", "Index = 12, Adresse = 31"},
        {"", "<leer>"},
        // A short member: missing characters are empty, nothing read beyond.
        {"12", "Index = 12, Adresse = "},
        {"1", "Index = 1, Adresse = "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextOf(c.member), c.text) << c.member;
    EXPECT_EQ(std::string(cases[2].text), std::string(97, 'X'));
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

TEST_F(KfInfoTest, DefaultLabelsWhenTheFileHasNone) {
    Konv("info.ger", kWithoutLabels);
    EXPECT_EQ(TextOf("1230"), "ECU = 12, ADDR = 30");
    EXPECT_EQ(TextOf(""), "<default>");
    // 'ab cd' keeps its last word.
    EXPECT_EQ(TextOf("0112"), "ab cd");
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

TEST_F(KfInfoTest, MissingFileGivesTheFallback) {
    std::filesystem::remove(root_ / "data/konv/info.ger");
    EXPECT_EQ(TextOf("1230"), "ECU = 12, ADDR = 30");
    ASSERT_GE(CEMGetErrorCount(), 1);
    EXPECT_EQ(Errors()[0], "3027 KFINFO CKfInfo::Open 2");
    EXPECT_EQ(ErrorText(0), "konnte " + root_.path() + "\\data\\konv\\info.ger nicht öffnen");
    // Another language has no file here either.
    CEMResetErrorList(0);
    EXPECT_EQ(TextOf("1230", "eng"), "ECU = 12, ADDR = 30");
    EXPECT_EQ(ErrorText(0), "konnte " + root_.path() + "\\data\\konv\\info.eng nicht öffnen");
}

TEST_F(KfInfoTest, Language) {
    CKfInfo info;
    EXPECT_EQ(info.GetLanguage(), "GER");
    EXPECT_EQ(info.SetLanguage(std::string(34, 'a').c_str()), 0);
    EXPECT_EQ(info.GetLanguage(), std::string(33, 'a'));
    EXPECT_EQ(info.SetLanguage(std::string(35, 'b').c_str()), 1003);
    EXPECT_EQ(info.SetLanguage(nullptr), 1003);
    EXPECT_EQ(info.GetLanguage(), std::string(33, 'a'));
    // A refused language is reported; the text is built with the object's language.
    CKfInfo fresh;
    std::string text;
    EXPECT_EQ(fresh.GetText("1230", std::string(35, 'b').c_str(), &text), 0);
    EXPECT_EQ(text, "Index = 12, Adresse = 30");
    EXPECT_EQ(Errors(), (std::vector<std::string>{"1003 KFINFO CKfInfo::SetLanguage 2",
                                                  "1003 KFINFO CKfInfo::SetLanguage 1",
                                                  "1003 KFINFO CKfInfo::SetLanguage 2"}));
    CEMResetErrorList(0);
    EXPECT_EQ(fresh.GetText(nullptr, "ger", &text), 1003);
    EXPECT_EQ(fresh.GetText("1230", nullptr, &text), 1003);
    EXPECT_EQ(fresh.GetText("1230", "ger", nullptr), 1003);
    EXPECT_EQ(Errors(),
              (std::vector<std::string>{"1003 KFINFO CKfInfo::GetText 1", "1003 KFINFO CKfInfo::GetText 2",
                                        "1003 KFINFO CKfInfo::GetText 3"}));
}

TEST_F(KfInfoTest, LinesAndLabelsOneByOne) {
    CKfInfo info;
    std::string index, address, text;
    EXPECT_EQ(info.GetDefaultText(&index, &address, nullptr), 0);
    EXPECT_EQ(index + "|" + address, "Index|Adresse");
    KfInfoLine line;
    ASSERT_EQ(info.GetNextLine(&line), 0);
    EXPECT_EQ(line.sgnr + line.sgaddr + "|" + line.sgbez + "|" + line.sginfo, "0112|DME|Motor steuerung   ");
    ASSERT_EQ(info.GetNextLine(&line), 0);
    ASSERT_EQ(info.GetNextLine(&line), 0);
    ASSERT_EQ(info.GetNextLine(&line), 0);
    EXPECT_EQ(line.sginfo, std::string(97, 'X') + "   ");
    EXPECT_EQ(info.GetNextLine(&line), 3026);
    EXPECT_EQ(info.ReadRecordAA(&line), 1003);
    EXPECT_EQ(Errors(), std::vector<std::string>{"1003 KFINFO CKfInfo::ReadRecordAA 1"});
}

TEST_F(KfInfoTest, TrimText) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{"ab cd", "ab cd"}, {"ab cd  ", "ab cd"}, {" ", ""},
                          {"", ""},           {" a", " a"},         {"a  b ", "a  b"}};
    for (const Case& c : cases) {
        std::string text = c.in;
        CKfInfo::TrimText(&text);
        EXPECT_EQ(text, c.out) << "'" << c.in << "'";
    }
}

}  // namespace
