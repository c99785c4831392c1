// Tests of the series table, the action-ID lists, the event mapping and the
// temporary file names.
#include "trellib/core/trelseries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/test_util.h"

#include "coding/base/sys_conf.h"
#include "trellib/core/trelconf.h"
#include "trellib/core/trelevent.h"

namespace {

// Rows are counted from 1 but the array from 0, so index 4 is row 5, index 6 is row 7 and index 0
// is row 1.
TEST(TrelSeriesTest, SeriesCodesAndActionIDs) {
    const SysConfActionSeries& row5 = kSysConfActionSeries[4];
    std::string lower = row5.name;
    for (char& c : lower)
        c = char(tolower(c));
    EXPECT_EQ(trelGetSeriesCode(lower.c_str()), row5.code);
    EXPECT_EQ(trelGetSeriesCode("XYZ"), 0);
    EXPECT_EQ(trelGetSeriesCode(nullptr), 0);
    // Nothing is trimmed: a valid name padded with five blanks must be treated as unknown.
    EXPECT_EQ(trelGetSeriesCode((std::string(row5.name) + "     ").c_str()), 0);
    std::vector<uint32_t> ids;
    ASSERT_EQ(trelGetSeriesActionIDs(row5.code, &ids), 0);
    EXPECT_EQ(ids, (std::vector<uint32_t>{100, 101, 102, 200, 201, 300, 301}));
    // The vector still holds row 5's seven IDs here, so a count of 9 also expects the call to
    // replace the old content rather than append to it.
    ASSERT_EQ(trelGetSeriesActionIDs(kSysConfActionSeries[6].code, &ids), 0);
    EXPECT_EQ(ids.size(), 9u);
    EXPECT_EQ(trelGetSeriesActionIDs(1234, &ids), TREL_ERR_UNKNOWN_SERIES);
    EXPECT_EQ(trelIsActionOffered(kSysConfActionSeries[1].code, 103), 0);
    // ID 101 is in row 5's list above but not in row 1's, so the answer depends on the row and not
    // on the ID alone.
    EXPECT_EQ(trelIsActionOffered(kSysConfActionSeries[0].code, 101), TREL_ERR_ACTION_NOT_OFFERED);
    EXPECT_EQ(trelIsActionOffered(1234, 100), TREL_ERR_UNKNOWN_SERIES);
}

TEST(TrelEventTest, MapRetEvent) {
    // Several events share a code: 2055 and 2034 both give 8101, and 3043, 3100 and 0 all give
    // 8100. A code therefore can't be turned back into its event.
    struct Case {
        int event, code;
    } cases[] = {{2047, 0},    {2091, 0},    {3407, 0},    {1724, 0},    {2055, 8101},
                 {2034, 8101}, {2057, 8102}, {2068, 8104}, {3406, 8108}, {2016, 8125},
                 {2186, 8143}, {3043, 8100}, {3100, 8100}, {0, 8100}};
    for (const Case& c : cases)
        EXPECT_EQ(trelMapRetEvent(c.event), c.code) << c.event;
    EXPECT_EQ(trelRetEventText(2055), "\n\tRetEvent = 2055");
}

TEST(TrelEventTest, TmpFileName) {
    testutil::TempDir dir;
    // The expected paths start with "..\work", so the test runs from a subdirectory, which has to
    // exist before it becomes the working directory.
    mkdir((dir / "bin").c_str(), 0755);
    testutil::ScopedWorkingDir cwd(dir / "bin");
    trelReadConfig("trelconf.ini", "Configuration");  // no file: the default temporary directory
    struct Case {
        const char* tmpl;
        const char* vin;
        const char* path;
    } cases[] = {
        {"abgblock_ZZ00000.dat", "1234567", "..\\work\\abgblock_1234567.dat"},
        {"abgblock.dat", "1234567", "..\\work\\abgblock.dat.1234567"},
        {"abgblock.dat", "AB12345", "..\\work\\abgblock.dat.AB12345"},
        {"abgblock_ZZ00000.dat", "..\\..\\x", ""},
        {"abgblock_ZZ00000.dat", "12345", ""},
        {"abgblock_ZZ00000.dat", "ab12345", ""},
    };
    for (const Case& c : cases) {
        // The old text shows that a rejected VIN clears the path. The return value is 0 even then,
        // so a caller has to look for an empty path to notice the rejection.
        std::string path = "old";
        EXPECT_EQ(trelTmpFileNameFor(c.tmpl, c.vin, &path), 0);
        EXPECT_EQ(path, c.path) << c.tmpl << " " << c.vin;
    }
}

}  // namespace
