// Tests of the extracting thread over real Info-ZIP and Python zips: members
// land with their digests checked across several buffers, the first failure
// stops the thread for good, the queue limit, nested archives with their sink
// and hostile member names, a break, and the renewal of the process-wide
// thread.
#include "installer/media/instextract.h"

#include <md5.h>

#include <filesystem>

#include "installer/app/instlog.h"
#include "installer/inst_test_util.h"
#include "platform/regstore.h"

namespace {

std::string Md5Hex(const std::string& data, bool lower = false) {
    char hex[MD5_DIGEST_STRING_LENGTH];
    MD5Data(reinterpret_cast<const uint8_t*>(data.data()), data.size(), hex);
    std::string out = hex;
    if (!lower)
        for (char& c : out)
            c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Content that spans several 4 KB buffers and does not repeat.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245 + 12345;
        c = char(x >> 16);
    }
    return s;
}

class ExtractTest : public InstTestDir {
  protected:
    void SetUp() override {
        VLogResetState();
        std::filesystem::create_directories(Path("src/sub"));
        std::filesystem::create_directories(Path("out"));
        files_ = {{"a.txt", "hello world\n"}, {"sub/big.bin", Pattern(50000)}, {"empty.dat", ""}};
        for (const auto& [name, content] : files_)
            Write(Path("src/" + name), content);
        ASSERT_EQ(std::system(("cd '" + Path("src") + "' && zip -q -r ../pkg.zip .").c_str()), 0);
        t_ = ExtractCreate(4096);
    }
    void TearDown() override { ExtractDestroy(t_); }

    bool Queue(const std::string& member, const std::string& digest) {
        std::string target = Path("out/") + std::filesystem::path(member).filename().string();
        return ExtractAddFile(t_, Path("pkg.zip"), member, target, digest);
    }

    std::vector<std::pair<std::string, std::string>> files_;
    ExtractingThread* t_ = nullptr;
};

TEST_F(ExtractTest, MembersLandWithTheirDigests) {
    for (const auto& [name, content] : files_)
        EXPECT_TRUE(Queue(name, Md5Hex(content, name == "a.txt")));
    EXPECT_TRUE(ExtractWait(t_));
    for (const auto& [name, content] : files_)
        EXPECT_EQ(Read(Path("out/") + std::filesystem::path(name).filename().string()), content) << name;
    EXPECT_TRUE(std::filesystem::exists(Path("out/empty.dat")));
    EXPECT_EQ(LogErrorBufferText(), "");
    // The same member again, over the file written before.
    EXPECT_TRUE(Queue("sub/big.bin", Md5Hex(files_[1].second)));
    EXPECT_TRUE(ExtractWait(t_));
}

TEST_F(ExtractTest, WrongDigestStopsTheThreadForGood) {
    EXPECT_TRUE(Queue("sub/big.bin", Md5Hex("other")));
    EXPECT_FALSE(ExtractWait(t_));
    EXPECT_NE(LogErrorBufferText().find("LMExtractFile():  CExtractingThread::Run: incorrect MD5-sum [" +
                                        Path("out/big.bin") + "]"),
              std::string::npos)
        << LogErrorBufferText();
    // A member whose digest is wrong is not put in place, and its part file goes.
    EXPECT_FALSE(std::filesystem::exists(Path("out/big.bin")));
    EXPECT_FALSE(std::filesystem::exists(Path("out/big.bin.zippart")));
    EXPECT_FALSE(Queue("a.txt", ""));
    EXPECT_FALSE(ExtractWait(t_));
}

TEST_F(ExtractTest, DigestOfOtherLengthIsNotChecked) {
    EXPECT_TRUE(Queue("a.txt", std::string(31, '0')));
    EXPECT_TRUE(Queue("sub/big.bin", std::string(33, '0')));
    EXPECT_TRUE(ExtractWait(t_));
}

TEST_F(ExtractTest, MissingMemberStopsTheThread) {
    EXPECT_TRUE(Queue("nothere.txt", ""));
    EXPECT_FALSE(ExtractWait(t_));
    EXPECT_NE(LogErrorBufferText().find("Couldn't find a file in the archive \"" + Path("pkg.zip") +
                                        "\" [nothere.txt]"),
              std::string::npos);
    EXPECT_FALSE(Queue("a.txt", ""));
    EXPECT_FALSE(ExtractWait(t_));
}

TEST_F(ExtractTest, DamagedMemberFails) {
    std::string zip = Read(Path("pkg.zip"));
    const size_t at = zip.find("hello world");
    ASSERT_NE(at, std::string::npos);  // stored: too short to deflate
    zip[at] = 'j';
    Write(Path("pkg.zip"), zip);
    EXPECT_TRUE(Queue("a.txt", ""));
    EXPECT_FALSE(ExtractWait(t_));
    EXPECT_NE(LogErrorBufferText().find("PKZIP Error [PKZIP Exception: General compression"),
              std::string::npos);
}

// A member whose Zip64 sizes (local header and directory alike) claim 5 GiB
// for 50000 bytes of data fails when its data ends, without writing more
// than the data holds.
TEST_F(ExtractTest, MemberClaimingFiveGigabytesFailsAtTheEndOfItsData) {
    const std::string cmd = "cd '" + Path("src") +
                            "' && python3 -c \"import zipfile as z; z.ZIP64_LIMIT = 100; "
                            "f = z.ZipFile('../pkg.zip', 'w', z.ZIP_DEFLATED); f.write('sub/big.bin'); "
                            "f.close()\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string bytes = Read(Path("pkg.zip"));
    const std::string zip64_sizes("\x01\x00\x10\x00", 4);  // the Zip64 field: two sizes
    const uint64_t claimed = uint64_t(5) << 30;
    for (const char* header : {"PK\x03\x04", "PK\x01\x02"}) {
        const size_t at = bytes.find(header);
        ASSERT_NE(at, std::string::npos);
        const size_t extra = at + (header[2] == 3 ? 30 : 46) + 11;
        ASSERT_EQ(bytes.compare(extra, 4, zip64_sizes), 0) << header;
        for (int i = 0; i < 8; ++i)
            bytes[extra + 4 + size_t(i)] = char(claimed >> (8 * i));
    }
    Write(Path("pkg.zip"), bytes);
    EXPECT_TRUE(Queue("sub/big.bin", ""));
    EXPECT_FALSE(ExtractWait(t_));
    EXPECT_NE(LogErrorBufferText().find(
                  "PKZIP Error [PKZIP Exception: General compression, decompression error]"),
              std::string::npos)
        << LogErrorBufferText();
    // Nothing of the member is put in place (its part file held at most what
    // was read of it and is gone).
    EXPECT_FALSE(std::filesystem::exists(Path("out/big.bin")));
    EXPECT_FALSE(std::filesystem::exists(Path("out/big.bin.zippart")));
}

TEST_F(ExtractTest, QueueHoldsAtMostThreeWaitingRequests) {
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(Queue("sub/big.bin", ""));
        EXPECT_LE(ExtractQueuedCount(t_), 3u);
    }
    EXPECT_TRUE(ExtractWait(t_));
    EXPECT_EQ(ExtractQueuedCount(t_), 0u);
}

TEST_F(ExtractTest, BreakStopsTheThread) {
    ExtractBreak(t_);
    EXPECT_FALSE(ExtractWait(t_));
    EXPECT_NE(LogErrorBufferText().find("the process is breaked"), std::string::npos);
    EXPECT_FALSE(Queue("a.txt", ""));
}

TEST_F(ExtractTest, NestedArchiveExpandsWithItsSink) {
    std::vector<std::string> seen;
    unsigned count = 0;
    CArchiveProgressSink sink;
    sink.on_count = [&](unsigned n) { count = n; };
    sink.on_member = [&](const std::string& m) { seen.push_back(m); };
    EXPECT_FALSE(ExtractAddArchive(t_, Path("pkg.zip"), Path("nested"), nullptr));
    EXPECT_TRUE(ExtractAddArchive(t_, Path("pkg.zip"), Path("nested"), &sink));
    EXPECT_EQ(count, seen.size());
    EXPECT_GE(count, 4u);  // the folder entry and three files
    EXPECT_EQ(Read(Path("nested/sub/big.bin")), files_[1].second);
    // Files still extract after the expansion.
    EXPECT_TRUE(Queue("a.txt", Md5Hex("hello world\n")));
    EXPECT_TRUE(ExtractWait(t_));
}

TEST_F(ExtractTest, SinkAnswerFourStopsTheExpansion) {
    int calls = 0;
    CArchiveProgressSink sink;
    sink.on_member = [&](const std::string&) {
        if (++calls == 2) sink.Break();
    };
    EXPECT_EQ(sink.OnMember("x"), 0);
    calls = 0;
    EXPECT_FALSE(ExtractAddArchive(t_, Path("pkg.zip"), Path("nested"), &sink));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(sink.OnMember("x"), 4);
    EXPECT_NE(LogErrorBufferText().find("CExtractingThread::ExtractArchive: operation failed"),
              std::string::npos);
}

TEST_F(ExtractTest, HostileArchiveWritesNothingOutsideItsFolder) {
    const std::string cmd =
        "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w')\n"
        "for n in ['../x', '/etc/trel-hostile-x', 'a/../../y', 'ok.txt']: z.writestr(n, 'bad')\n"
        "z.close()\" '" +
        Path("hostile.zip") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::filesystem::create_directories(Path("deep/nested"));
    CArchiveProgressSink sink;
    EXPECT_FALSE(ExtractAddArchive(t_, Path("hostile.zip"), Path("deep/nested"), &sink));
    EXPECT_EQ(Read(Path("deep/nested/ok.txt")), "bad");
    EXPECT_FALSE(std::filesystem::exists(Path("deep/x")));
    EXPECT_FALSE(std::filesystem::exists(Path("deep/y")));
    EXPECT_FALSE(std::filesystem::exists("/etc/trel-hostile-x"));
    EXPECT_FALSE(std::filesystem::exists(Path("deep/nested/etc/trel-hostile-x")));
}

// The process-wide thread: a working one is kept; one stopped by a failed
// member, or by a break together with the fired watch thread, is replaced,
// and the new ones extract and can be broken again.
TEST_F(ExtractTest, RenewReplacesOnlyAStoppedProcessThread) {
    const std::string out = Path("out");
    ExtractingThread* working = ExtractProcessThread();
    LMRenewExtracting();
    EXPECT_EQ(ExtractProcessThread(), working);

    EXPECT_TRUE(LMQueueFile(Path("pkg.zip").c_str(), "nothere.txt", out.c_str(), "x", nullptr));
    EXPECT_FALSE(LMExtractFile());
    LMRenewExtracting();
    EXPECT_TRUE(LMQueueFile(Path("pkg.zip").c_str(), "a.txt", out.c_str(), "a.txt", nullptr));
    EXPECT_TRUE(LMExtractFile());
    EXPECT_EQ(Read(Path("out/a.txt")), "hello world\n");

    WatchBreakAll(WatchProcessThread());
    EXPECT_FALSE(LMExtractFile());
    LMRenewExtracting();
    EXPECT_FALSE(WatchFired(WatchProcessThread()));
    EXPECT_TRUE(LMQueueFile(Path("pkg.zip").c_str(), "empty.dat", out.c_str(), "empty.dat", nullptr));
    EXPECT_TRUE(LMExtractFile());
    WatchBreakAll(WatchProcessThread());
    EXPECT_FALSE(LMExtractFile());
    LMRenewExtracting();
    EXPECT_TRUE(LMExtractFile());
}

TEST_F(ExtractTest, BufferSizeComesFromTheSystemLevel) {
    EXPECT_EQ(ExtractBufferSize(), kDefaultBufferSize);
    for (const auto& [text, size] :
         std::vector<std::pair<std::string, size_t>>{{"65536", 65536},
                                                     {"0", kDefaultBufferSize},
                                                     {"268435457", kDefaultBufferSize},
                                                     {"x", kDefaultBufferSize}}) {
        ASSERT_EQ(platform::RegCreateKey(platform::kRegSystem, "Software\\Zan-Installer"), 0);
        ASSERT_EQ(
            platform::RegWriteValue(platform::kRegSystem, "Software\\Zan-Installer", "buffer_size", text), 0);
        EXPECT_EQ(ExtractBufferSize(), size) << text;
    }
}

}  // namespace
