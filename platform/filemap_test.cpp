// Tests of read-only file mappings: content, refusals, and no descriptor kept.
#include "platform/filemap.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Checks mapping and positioned reading on real files in temporary folders. The mapping test
// repeats map and unmap and compares the process's descriptor count before and after; the reading
// test compares slices of a known pattern with what comes back. Both then try a folder, a missing
// file and a refused path.
TEST(FileMapTest, MapsWholeFilesAndKeepsNoDescriptor) {
    char tmpl[] = "/tmp/trel-filemap-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::ofstream(dir + "/f", std::ios::binary) << "mapped bytes";
    std::ofstream(dir + "/empty", std::ios::binary);
    // The iterator holds a descriptor of its own while counting, but both counts include it, so
    // they stay comparable.
    const auto fds = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto before = fds();
    platform::MappedFile m;
    // One descriptor leaked per round would raise the count by 50.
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
    // The failed calls left m empty, so this does nothing.
    platform::FileUnmap(&m);
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST(FileReadTest, ReadsAtOffsetsShortOnlyAtTheEnd) {
    char tmpl[] = "/tmp/trel-fileread-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::string content;
    for (int i = 0; i < 100000; ++i)
        content += char('a' + i % 26);
    // The letters repeat every 26 bytes: offset 12345 is 'v' (12345 % 26 = 21), so a read starting
    // one byte off would not match.
    std::ofstream(dir + "/f", std::ios::binary) << content;
    platform::ReadOnlyFile f;
    ASSERT_EQ(platform::FileOpenReadOnly(dir + "/f", &f), 0);
    EXPECT_EQ(f.size, content.size());
    std::string buf(70000, '\0');
    EXPECT_EQ(platform::FileReadAt(f, 12345, buf.data(), buf.size()), 70000);
    EXPECT_EQ(buf, content.substr(12345, 70000));
    // Only 100000 - 60000 = 40000 bytes remain. The rest of buf still holds the previous read, so
    // just the first 40000 are compared.
    EXPECT_EQ(platform::FileReadAt(f, 60000, buf.data(), buf.size()), 40000);  // the end of the file
    EXPECT_EQ(buf.substr(0, 40000), content.substr(60000));
    // An offset past the end is a read of 0 bytes, not an error.
    EXPECT_EQ(platform::FileReadAt(f, 200000, buf.data(), buf.size()), 0);
    platform::FileClose(&f);
    EXPECT_EQ(f.fd, -1);
    platform::FileClose(&f);  // an empty one is left alone
    EXPECT_EQ(platform::FileOpenReadOnly(dir, &f), -1);
    EXPECT_EQ(platform::FileOpenReadOnly(dir + "/missing", &f), -1);
    EXPECT_EQ(platform::FileOpenReadOnly("C:\\x", &f), -1);
    EXPECT_EQ(errno, EINVAL);
    std::filesystem::remove_all(dir);
}

}  // namespace
