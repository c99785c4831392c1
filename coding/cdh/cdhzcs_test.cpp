#include "coding/cdh/cdhzcs.h"

#include <gtest/gtest.h>

#include <string>

#include "coding/base/cem.h"
#include "coding/base/zcs_proc.h"
#include "coding/cdh/cdh_test_util.h"

namespace {

using cdhtest::InErrorList;

class CdhZcsTest : public cdhtest::CdhTest {};

TEST_F(CdhZcsTest, AddCheckCompletesPartsOfEightSixteenAndTenCharacters) {
    std::string gm = "5a300001", sa = "3500000000000000", vn = "0000000000";
    int err = -1;
    CDHSetZcs(&gm, &sa, &vn, 1, &err);
    ASSERT_EQ(err, 0);
    const cdhtest::KeyParts key = cdhtest::VehicleKey();
    EXPECT_EQ(gm, key.gm);  // upper-cased, with its check character
    EXPECT_EQ(sa, key.sa);
    EXPECT_EQ(vn, key.vn);
    EXPECT_EQ(cdhtest::KeyText(), "5A300001 3500000000000000 0000000000");

    // Shorter parts are padded with "0" before their check character.
    // Without add-check the padded part keeps its last character as check.
    gm = "5A3";
    CDHSetZcs(&gm, &sa, &vn, 0, &err);
    ASSERT_EQ(err, 1081);
    gm = "5A3", sa = "35", vn = "";
    CDHSetZcs(&gm, &sa, &vn, 1, &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(gm, cdhtest::WithCheck("C1", "000005A3"));
    EXPECT_EQ(sa, cdhtest::WithCheck("C2", "0000000000000035"));
    EXPECT_EQ(vn, cdhtest::WithCheck("C3", "0000000000"));
}

TEST_F(CdhZcsTest, PartsAreCheckedInTurn) {
    const cdhtest::KeyParts key = cdhtest::VehicleKey();
    struct Case {
        const char* what;
        std::string gm, sa, vn;
        int add_check;
        int err, step;
        const char* function;
        int err2, step2;  // the second entry of a part too long
    } cases[] = {
        {"complete key", key.gm, key.sa, key.vn, 0, 0, 0, "", 0, 0},
        // Without add-check the part of 8 characters is padded and fails its check.
        {"padded GM", "5A300001", key.sa, key.vn, 0, 1081, 4, "CDHSetZcs", 0, 0},
        {"padded SA", key.gm, "3500000000000000", key.vn, 0, 1082, 5, "CDHSetZcs", 0, 0},
        {"padded VN", key.gm, key.sa, "0000000000", 0, 1083, 6, "CDHSetZcs", 0, 0},
        {"wrong GM check", "5A3000011", key.sa, key.vn, 0, 1081, 4, "CDHSetZcs", 0, 0},
        {"GM too long", key.gm + "0", key.sa, key.vn, 0, 1080, 1, "CDHTrimZcs", 1081, 1},
        // With add-check a part must leave room for its check character.
        {"GM of 9 with add-check", key.gm, key.sa, key.vn, 1, 1080, 1, "CDHTrimZcs", 1081, 1},
        {"SA of 17 with add-check", "5A300001", key.sa, "0", 1, 1080, 1, "CDHTrimZcs", 1082, 2},
        {"VN of 11 with add-check", "5A300001", "35", key.vn, 1, 1080, 1, "CDHTrimZcs", 1083, 3},
        {"no value", "5A3-0001", "35", "0", 1, 1080, 1, "AddCheckSum", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEMResetErrorList(0);
        std::string gm = c.gm, sa = c.sa, vn = c.vn;
        int err = -1;
        CDHSetZcs(&gm, &sa, &vn, c.add_check, &err);
        EXPECT_EQ(err, c.err2 ? c.err2 : c.err);
        if (c.err) {
            EXPECT_TRUE(InErrorList(c.err, "CDHZCS", c.function, c.step));
        }
        if (c.err2) {
            // The part too long is named as it came and is left as it was.
            const std::string& part = c.err2 == 1081 ? c.gm : c.err2 == 1082 ? c.sa : c.vn;
            EXPECT_TRUE(InErrorList(c.err2, "CDHZCS", "CDHSetZcs", c.step2, part.c_str()));
            EXPECT_EQ(c.err2 == 1081 ? gm : c.err2 == 1082 ? sa : vn, part);
        }
    }
}

TEST_F(CdhZcsTest, TrimAndCheckSumOnTheirOwn) {
    std::string part = "ab";
    EXPECT_EQ(CDHTrimZcs(&part, 4), 0);
    EXPECT_EQ(part, "00AB");
    part = "12345";
    EXPECT_EQ(CDHTrimZcs(&part, 4), 1080);
    EXPECT_EQ(part, "12345");
    part = "000000000";
    EXPECT_EQ(AddCheckSum("C1", &part), 0);
    EXPECT_EQ(part, "000000001");  // C1 and eight zeros: check character 1
    part = "";
    EXPECT_EQ(AddCheckSum("C1", &part), 1080);
}

}  // namespace
