// Tests of the coding settings that are derived from others.
#include "coding/base/coding_settings.h"

#include <gtest/gtest.h>

// Sets each path and checks the data directory derived from it: "..\" gives the fallback, a
// trailing separator of either kind is kept, and a missing one is added as a backslash.
TEST(CodingSettings, GeneralDataPathFollowsTheSearchPath) {
    const struct {
        const char* search_path;
        const char* data_path;
    } cases[] = {
        {"", "..\\data"},
        {"..\\", "..\\data"},
        {"c:\\trel\\", "c:\\trel\\data"},
        {"/opt/trel", "/opt/trel\\data"},
        {"/opt/trel/", "/opt/trel/data"},
    };
    for (const auto& c : cases) {
        CodingSetSearchPath(c.search_path);
        EXPECT_EQ(getGeneralDataPath(), c.data_path) << c.search_path;
    }
}
