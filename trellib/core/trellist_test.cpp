// Tests of the offer lists, the name tables and the conversion of a run call's
// keyword and value lists.
#include "trellib/core/trellist.h"

#include <gtest/gtest.h>

#include "trellib/core/trelcall.h"

namespace {

using Texts = std::vector<std::string>;

TEST(TrelListTest, FirstOfferWinsAndSetCvChangesIt) {
    // The offer lists are shared state, and the exact comparisons below would fail on offers left
    // by another test.
    trelCallReset();
    trelAddCkwCv("GEB", "GEBa");
    trelAddCkwCv("UML", "UMLd");
    trelAddCkwCv("GEB", "GEBm");  // offered again by another module: ignored
    EXPECT_EQ(trelLists().ckw, (Texts{"GEB", "UML"}));
    EXPECT_EQ(trelLists().cv, (Texts{"GEBa", "UMLd"}));
    trelSetCv("GEB", "GEBe");
    trelSetCv("geb", "GEBm");  // keywords compare exactly
    // Setting a value for a keyword that was never offered must not add a row, and neither must
    // the null keyword that follows.
    trelSetCv("XYZ", "XYZa");
    trelAddCkwCv(nullptr, "x");
    EXPECT_EQ(trelLists().cv, (Texts{"GEBe", "UMLd"}));
    trelClearCkwCv();
    EXPECT_TRUE(trelLists().ckw.empty());
    EXPECT_TRUE(trelLists().cv.empty());
}

TEST(TrelListTest, NameTables) {
    struct Case {
        const char* text;
        // An expected ID of 0 goes with an error code and means that the lookup left the preset 0
        // alone.
        int keyword_rc, keyword_id;  // trelGetCkwId
        int value_rc, value_id;      // trelGetCvId
    } cases[] = {
        {"geb", 0, 28, 8003, 0},  // keywords without regard to case, values with
        {"FHA", 0, 31, 8003, 0},        {"ZID", 0, 41, 0, 99},
        {"KTAr", 8002, 0, 0, 8},  // "ATAr" and "ATAw" do not occur in it
        {"TMIc", 8002, 0, 0, 2109},     {"TMBc", 8002, 0, 0, 2109},
        {"SHOd", 8002, 0, 0, 3219},     {"SHOa", 8002, 0, 0, 3218},
        {"BFd", 8002, 0, 0, 3219},      {"FHAu", 8002, 0, 0, 2153},
        {"xxFHAexx", 8002, 0, 0, 2154}, {"GEBA", 8002, 0, 8003, 0},
        {"", 8002, 0, 8003, 0},
    };
    for (const Case& c : cases) {
        int id = 0;
        EXPECT_EQ(trelGetCkwId(c.text, &id), c.keyword_rc) << c.text;
        EXPECT_EQ(id, c.keyword_id) << c.text;
        // Cleared again, since a keyword hit would otherwise show up as the value ID in rows such
        // as "FHA", where only the keyword is found.
        id = 0;
        EXPECT_EQ(trelGetCvId(c.text, &id), c.value_rc) << c.text;
        EXPECT_EQ(id, c.value_id) << c.text;
    }
    int id = 0;
    EXPECT_EQ(trelGetCkwId(nullptr, &id), 8002);
    EXPECT_EQ(trelGetCvId(nullptr, &id), 8003);
    EXPECT_EQ(trelCheckCvOfCkw("GEB", "GEBa"), 0);
    // The same pair of names that the keyword table would accept, rejected here because this check
    // respects case.
    EXPECT_EQ(trelCheckCvOfCkw("geb", "GEBa"), 8010);
}

TEST(TrelListTest, ConvertRunLists) {
    struct Case {
        Texts keywords, values;
        int rc;
        // For failing rows these are the partial results, which show how far the conversion came.
        // {"FHA", "XYZ"} stops with {31, 0} and no value converted, while a length mismatch (8010)
        // is found only after both lists are complete.
        std::vector<int> ckw_ids, cv_ids;  // with the 0 end
    } cases[] = {
        {{"FHA"}, {"FHAu"}, 0, {31, 0}, {2153, 0}},
        {{"SP1", "STM"}, {"SP1e", "STMw"}, 0, {22, 25, 0}, {40, 65, 0}},
        {{"KTA", "ZID"}, {"KTAr", "ZID"}, 0, {6, 41, 0}, {8, 99, 0}},
        {{}, {"FHAu"}, 8008, {0}, {0}},
        {{"FHA"}, {}, 8009, {0}, {0}},
        {{"FHA", "XYZ"}, {"FHAu"}, 8002, {31, 0}, {0}},
        {{"FHA"}, {"nothing"}, 8003, {31, 0}, {0}},
        {{"SP1", "SP2", "SP3"}, {"SP1e", "SP2e"}, 8010, {22, 23, 24, 0}, {40, 48, 0}},
        {{"geb"}, {"GEBa"}, 8010, {28, 0}, {2113, 0}},
        {{"FHA"}, {"GEBa"}, 8010, {31, 0}, {2113, 0}},
        {{"SP1", "SP1"}, {"SP1e", "SP1u"}, 8011, {22, 22, 0}, {40, 46, 0}},
        {{"SP1", "sp1"}, {"SP1e", "sp1SP1u"}, 8011, {22, 22, 0}, {40, 46, 0}},
    };
    for (const Case& c : cases) {
        TrelRunLists lists;
        EXPECT_EQ(trelConvertRunLists(c.keywords, c.values, &lists), c.rc) << c.keywords.size();
        EXPECT_EQ(lists.ckwIds, c.ckw_ids);
        EXPECT_EQ(lists.cvIds, c.cv_ids);
        // Holds after failures too: each converted keyword adds one ID and one text, and the extra
        // ID is the 0 at the end.
        EXPECT_EQ(lists.ckwTexts.size() + 1, lists.ckwIds.size());
    }
}

TEST(TrelListTest, RunValueTextByIndex) {
    trelCallReset();
    TrelRunLists lists;
    // "ZID 4711" maps to the plain ID 99, so the number after the name survives only in the stored
    // text, which is read back by index below.
    ASSERT_EQ(trelConvertRunLists({"KTA", "ZID"}, {"KTAw", "ZID 4711"}, &lists), 0);
    trelStoreRunLists(lists);
    EXPECT_EQ(trelLists().runCkwIds, (std::vector<int32_t>{6, 41, 0}));
    std::string text;
    struct Case {
        // Index 2 is where the ID array has its end marker, but no text belongs to it; like -1 it
        // must give an empty text.
        int index;
        const char* text;
    } cases[] = {{0, "KTAw"}, {1, "ZID 4711"}, {2, ""}, {-1, ""}};
    for (const Case& c : cases) {
        trelGetRunCvText(c.index, &text);
        EXPECT_EQ(text, c.text) << c.index;
    }
    trelClearRunLists();
    trelGetRunCvText(0, &text);
    EXPECT_EQ(text, "");
}

}  // namespace
