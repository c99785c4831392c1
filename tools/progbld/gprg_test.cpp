#include "tools/progbld/gprg.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Gprg, IdentificationNamesAreComparedWhole) {
    GprgData = {};
    ASSERT_TRUE(gprgCopyField(GprgData.IdStr1, sizeof GprgData.IdStr1, "$IDHWNR"));
    EXPECT_TRUE(gprgIdStrIs(1, "$IDHWNR"));
    EXPECT_FALSE(gprgIdStrIs(1, "$IDHWN"));
    EXPECT_FALSE(gprgIdStrIs(2, "$IDHWNR"));
    // One character too many: the field is not a cut-off copy that would match.
    EXPECT_FALSE(gprgCopyField(GprgData.IdStr2, sizeof GprgData.IdStr2, "$IDSWNRX"));
    GprgData.TooLong |= GPRG_F_IDSTR2;
    EXPECT_STREQ(GprgData.IdStr2, "");
    EXPECT_FALSE(gprgIdStrIs(2, "$IDSWNR"));
    EXPECT_FALSE(gprgIdStrIs(2, ""));
}

TEST(Gprg, UnknownKindsAndOverLongArguments) {
    GprgData = {};
    EXPECT_EQ(gprg_main(7, 46), -101);
    EXPECT_EQ(GprgData.Kommando, 7);
    EXPECT_EQ(GprgData.Baureihe, 46);
    std::strcpy(GprgData.GM, "000000001");  // valid
    EXPECT_EQ(gprg_main(GPRG_CHK_GM, 46), 0);
    GprgData.TooLong = GPRG_F_GM;  // but marked as the rest of a longer argument
    EXPECT_EQ(gprg_main(GPRG_CHK_GM, 46), -2);
    EXPECT_EQ(gprg_main(GPRG_SG_ERMITL, 46), -2);
}

}  // namespace
