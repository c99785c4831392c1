/*
 * Checks the version records by building small ones in place and comparing their banner, fields
 * and packed number, then reads the versions that the libraries report themselves. The cases
 * centre on the edges: null fields, the end marker, the 255 character cut and digit runs of
 * unusual length.
 */
#include "coding/base/libvers.h"

#include <gtest/gtest.h>

#include "coding/base/coding_settings.h"

namespace {

TEST(LibVers, BannerJoinsFieldsUpToTheEndMarker) {
    const LibVersRecord plain = {{"@(#)", "CODBS-LIB", " V", "2.0.3", "", "", ""}};
    const LibVersRecord ended = {{"@(#)", "CODBS-LIB", " V", "2.0.3", kLibVersEnd, " not", " shown"}};
    const LibVersRecord extra = {{"@(#)", "X-LIB", " V", "1.0", " a", kLibVersEnd, " b"}};
    // Null fields read as empty and do not end the banner, so the label " V" alone is left.
    const LibVersRecord nulls = {{"@(#)", nullptr, " V", nullptr, nullptr, nullptr, nullptr}};
    EXPECT_EQ(GetLibVersBanner(plain), "CODBS-LIB V2.0.3");
    EXPECT_EQ(GetLibVersBanner(ended), "CODBS-LIB V2.0.3");
    EXPECT_EQ(GetLibVersBanner(extra), "X-LIB V1.0 a");
    EXPECT_EQ(GetLibVersBanner(nulls), " V");
    EXPECT_STREQ(GetLibVers(nulls), "");
    // Starts at -1 so that both the 1 and the later 0 must have been written by the call.
    int end = -1;
    EXPECT_STREQ(GetLibVersField(ended, 4, &end), "");
    EXPECT_EQ(end, 1);
    EXPECT_STREQ(GetLibVersField(nulls, 4, &end), "");
    EXPECT_EQ(end, 0);
}

TEST(LibVers, BannerIsCutTo255Characters) {
    const std::string name(300, 'N');
    const LibVersRecord rec = {{"@(#)", name.c_str(), " V", "1.0", "", "", ""}};
    EXPECT_EQ(GetLibVersBanner(rec), name.substr(0, 255));
}

TEST(LibVers, NumberIsBinaryCodedDecimal) {
    struct Case {
        const char* version;
        uint32_t number;
    } cases[] = {{"3.2.0", 0x30200},
                 {"3.11.00", 0x31100},
                 {"1.4.0.0", 0x1040000},
                 {"12.3", 0x1203},
                 {"1.2.3.4.5", 0x1020304},
                 {"123", 0x1203},
                 {"", 0}};
    for (const Case& c : cases) {
        const LibVersRecord rec = {{"@(#)", "X-LIB", " V", c.version, "", "", ""}};
        EXPECT_EQ(GetLibVersNumber(rec), c.number) << c.version;
    }
}

TEST(LibVers, LibraryVersions) {
    EXPECT_STREQ(codbsGetLibVersion(), "2.0.3");
    EXPECT_STREQ(CodingVersion(), "3.11.00");
}

}  // namespace
