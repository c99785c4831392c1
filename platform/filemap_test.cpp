// Tests of read-only file mappings: content, refusals, and no descriptor kept.
#include "platform/filemap.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(FileMapTest, MapsWholeFilesAndKeepsNoDescriptor) {
    char tmpl[] = "/tmp/trel-filemap-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::ofstream(dir + "/f", std::ios::binary) << "mapped bytes";
    std::ofstream(dir + "/empty", std::ios::binary);
    const auto fds = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto before = fds();
    platform::MappedFile m;
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(platform::FileMapReadOnly(dir + "/f", &m), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data), m.size), "mapped bytes");
        platform::FileUnmap(&m);
        EXPECT_EQ(m.data, nullptr);
    }
    EXPECT_EQ(fds(), before);
    EXPECT_EQ(platform::FileMapReadOnly(dir + "/empty", &m), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(platform::FileMapReadOnly(dir + "/missing", &m), -1);
    EXPECT_EQ(platform::FileMapReadOnly(dir, &m), -1);
    EXPECT_EQ(platform::FileMapReadOnly("C:\\x", &m), -1);
    platform::FileUnmap(&m);
    std::filesystem::remove_all(dir);
}

}  // namespace
