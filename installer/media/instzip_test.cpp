// Tests of the zip access: members found without regard to case, missing
// members, toolkit code texts, CRC and bound checks, extraction kept inside
// its folder, sizes, the zip reader's two lookups and the folder listing.
#include "installer/media/instzip.h"

#include <cerrno>
#include <filesystem>

#include "installer/app/instlog.h"
#include "installer/inst_test_util.h"

namespace {

class InstZipTest : public InstTestDir {
  protected:
    void SetUp() override {
        VLogResetState();
        MakeMedium(R"({"packages": [
            {"name": "A", "stored": true, "components": [{"name": "main", "files": [
                {"name": "one.txt", "origin": "data", "content": "hello world"},
                {"name": "tiny.bin", "origin": "data", "content": "x"}]}]},
            {"name": "B", "form": "folder", "components": [{"name": "main", "files": [
                {"name": "big.bin", "origin": "data", "size": 1500000}]}]}]})",
                   Path("m"));
        archive_ = Path("m/A.zip");
    }
    // Writes a zip with Python's zipfile: members named as given.
    void PythonZip(const std::string& out, const std::string& member, const std::string& data) {
        const std::string cmd =
            "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
            "z.writestr(sys.argv[2], sys.argv[3]); z.close()\" '" +
            out + "' '" + member + "' '" + data + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string archive_;
};

TEST_F(InstZipTest, ReadsMembersWithoutRegardToCase) {
    auto text = readingPackageFile(archive_, "PACKAGE.XML");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("<package name=\"A\""), std::string::npos);
    EXPECT_EQ(readingPackageFile(archive_, "data\\one.txt").value_or(""), "hello world");
    EXPECT_EQ(getFileSize(Path("m/A"), "data/one.txt"), 11);
    EXPECT_EQ(UnCompressedSizeOfTheArchive(archive_), int64_t(text->size() + 12));
}

TEST_F(InstZipTest, MissingMemberGivesNullMinusOneAndZero) {
    EXPECT_FALSE(readingPackageFile(archive_, "nothere.xml"));
    EXPECT_EQ(getFileSize(Path("m/A"), "nothere.xml"), -1);
    std::filesystem::create_directory(Path("out"));
    EXPECT_EQ(extractFileFromArchive(archive_, "nothere.xml", Path("out")), 0);
    EXPECT_TRUE(std::filesystem::is_empty(Path("out")));
}

TEST_F(InstZipTest, CodeTexts) {
    EXPECT_STREQ(GetPKExceptionText(400), "PKZIP Exception: General compression, decompression error");
    EXPECT_STREQ(GetPKExceptionText(1106), "PKZIP Exception: Unknown or unsupported compression method");
    EXPECT_STREQ(GetPKExceptionText(5), "PKZIP Exception: Unknown Exception");
    ReportPKException(77);
    EXPECT_NE(LogErrorBufferText().find("PKZIP Exception: Unknown Exception"), std::string::npos);
}

TEST_F(InstZipTest, NonZipFailsExtraction) {
    Write(Path("plain.zip"), "this is no archive at all, just text");
    EXPECT_EQ(extractFromArchive(Path("plain.zip"), Path("out"), "plain"), 1);
    EXPECT_FALSE(readingPackageFile(Path("plain.zip"), "package.xml"));
    EXPECT_EQ(UnCompressedSizeOfTheArchive(Path("missing.zip")), -1);
    Write(Path("empty.zip"), "");
    EXPECT_EQ(extractFromArchive(Path("empty.zip"), Path("out"), "empty"), 1);
}

TEST_F(InstZipTest, FlippedByteInStoredMemberIsACrcError) {
    std::string bytes = Read(archive_);
    const size_t at = bytes.find("hello world");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'j';
    Write(archive_, bytes);
    EXPECT_FALSE(readingPackageFile(archive_, "data/one.txt"));
    EXPECT_NE(LogErrorBufferText().find("PKZIP Exception: General compression, decompression error"),
              std::string::npos);
    // Extraction leaves nothing of the damaged member behind.
    EXPECT_EQ(extractFileFromArchive(archive_, "data/one.txt", Path("out")), -1);
    EXPECT_FALSE(std::filesystem::exists(Path("out/data/one.txt")));
    EXPECT_FALSE(std::filesystem::exists(Path("out/data/one.txt.zippart")));
}

TEST_F(InstZipTest, EntryWithoutExactSizesFailsWithATableCode) {
    // Mark one.txt's uncompressed size in the central directory as ZIP64.
    std::string bytes = Read(archive_);
    size_t at = bytes.find("PK\x01\x02");
    while (at != std::string::npos && bytes.compare(at + 46, 12, "data/one.txt") != 0)
        at = bytes.find("PK\x01\x02", at + 4);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + 24, 4, "\xff\xff\xff\xff");
    Write(archive_, bytes);
    EXPECT_FALSE(readingPackageFile(archive_, "data/one.txt"));
    EXPECT_EQ(getFileSize(Path("m/A"), "data/one.txt"), -1);
    EXPECT_EQ(UnCompressedSizeOfTheArchive(archive_), -1);
    EXPECT_NE(LogErrorBufferText().find("PKZIP Exception: Unsupported version"), std::string::npos);
    EXPECT_TRUE(readingPackageFile(archive_, "package.xml"));  // the other members still read
}

TEST_F(InstZipTest, TruncatedArchiveFailsCleanly) {
    const std::string bytes = Read(archive_);
    for (size_t cut : {size_t(10), bytes.size() / 2, bytes.size() - 5}) {
        Write(Path("cut.zip"), bytes.substr(0, cut));
        EXPECT_FALSE(readingPackageFile(Path("cut.zip"), "package.xml")) << cut;
    }
}

TEST_F(InstZipTest, ExtractsEveryMemberInsideTheFolder) {
    ASSERT_EQ(extractFromArchive(archive_, Path("out"), "A"), 0);
    EXPECT_EQ(Read(Path("out/data/one.txt")), "hello world");
    EXPECT_TRUE(std::filesystem::exists(Path("out/package.xml")));
    PythonZip(Path("evil.zip"), "../escaped.txt", "bad");
    EXPECT_EQ(extractFromArchive(Path("evil.zip"), Path("out"), "evil"), 1);
    EXPECT_FALSE(std::filesystem::exists(Path("escaped.txt")));
}

TEST_F(InstZipTest, SizesInMegabytes) {
    // Every member counts at least 1 KB: package.xml, 11 bytes and 1 byte.
    EXPECT_EQ(UlGetUncompressedSizeInMB(archive_), 1u);
    EXPECT_EQ(UlGetUncompressedSizeInMB(Path("m/B")), 2u);  // 1.5 MB in a folder
    EXPECT_EQ(UlGetUncompressedSizeInMB(Path("m/none")), 0u);
}

TEST_F(InstZipTest, ZipReaderReadsPlainFilesAndMembers) {
    EXPECT_NE(PchReadZippedFile(Path("m/B/package.xml")).value_or("").find("name=\"B\""), std::string::npos);
    EXPECT_EQ(PchReadZippedFile(Path("m/A/data/one.txt")).value_or(""), "hello world");
    EXPECT_FALSE(PchReadZippedFile(Path("m/A/data/none.txt")));
    EXPECT_FALSE(PchReadZippedFile(Path("m/B/data/big.bin"), 1000));
}

TEST_F(InstZipTest, FolderListing) {
    errno = 0;
    EXPECT_EQ(OpenDir(""), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(OpenDir(Path("nothere")), nullptr);
    InstDir* dir = OpenDir(Path("m"));
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> names;
    while (const char* n = ReadDir(dir))
        names.push_back(n);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "A.zip", "B", "install.xml"}));
    RewindDir(dir);
    EXPECT_STREQ(ReadDir(dir), ".");
    EXPECT_EQ(CloseDir(dir), 0);
    errno = 0;
    EXPECT_EQ(ReadDir(nullptr), nullptr);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(CloseDir(nullptr), -1);
}

TEST_F(InstZipTest, ExtractZippedFileCodes) {
    EXPECT_EQ(WExtractZippedFile(Path("m/A/./data/one.txt"), Path("t\\x\\one.txt")), 0);
    EXPECT_EQ(Read(Path("t/x/one.txt")), "hello world");
    EXPECT_EQ(WExtractZippedFile(Path("m/A/data/none.txt"), Path("t\\none.txt")), 1);
    EXPECT_EQ(WExtractZippedFile(Path("m/B/data/big.bin"), Path("t\\big.bin")), 0);  // a plain file
    EXPECT_EQ(Read(Path("t/big.bin")).size(), 1500000u);
    Write(Path("file"), "x");
    EXPECT_EQ(WExtractZippedFile(Path("m/A/data/one.txt"), Path("file\\sub\\one.txt")), 7);
    std::filesystem::create_directories(Path("t/dir"));
    EXPECT_EQ(WExtractZippedFile(Path("m/A/data/one.txt"), Path("t\\dir")), 2);
    // A damaged member: code 3, no partial file, an older file stays.
    std::string bytes = Read(archive_);
    bytes[bytes.find("hello world")] = 'j';
    Write(archive_, bytes);
    EXPECT_EQ(WExtractZippedFile(Path("m/A/data/one.txt"), Path("t\\x\\one.txt")), 3);
    EXPECT_EQ(Read(Path("t/x/one.txt")), "hello world");
    EXPECT_FALSE(std::filesystem::exists(Path("t/x/one.txt.zippart")));
}

TEST_F(InstZipTest, ExtractArchiveExpandsEveryEntry) {
    EXPECT_EQ(WExtractArchive(archive_.c_str(), Path("out").c_str(), "A"), 0);
    EXPECT_EQ(Read(Path("out/data/one.txt")), "hello world");
    EXPECT_EQ(WExtractArchive(Path("m/B").c_str(), Path("outb").c_str(), "B"), 0);  // a plain folder
    EXPECT_EQ(Read(Path("outb/data/big.bin")).size(), 1500000u);
    EXPECT_EQ(WExtractArchive(nullptr, "x", "A"), -1);
    EXPECT_EQ(WExtractArchive(Path("none.zip").c_str(), Path("out").c_str(), "A"), -2);
}

TEST_F(InstZipTest, ExtractArchiveNeverWritesOutsideItsFolder) {
    const std::string cmd =
        "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w')\n"
        "for n in ['../x', '/etc/trel-hostile-x', 'a/../../y', 'C:z', 'a/../ok2.txt', 'ok.txt']: "
        "z.writestr(n, 'bad')\n"
        "z.close()\" '" +
        Path("hostile.zip") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::filesystem::create_directories(Path("deep/nested"));
    EXPECT_EQ(WExtractArchive(Path("hostile.zip").c_str(), Path("deep/nested").c_str(), "H"), 4);
    EXPECT_EQ(Read(Path("deep/nested/ok.txt")), "bad");
    EXPECT_EQ(Read(Path("deep/nested/ok2.txt")), "bad");
    EXPECT_FALSE(std::filesystem::exists(Path("deep/x")));
    EXPECT_FALSE(std::filesystem::exists(Path("deep/y")));
    EXPECT_FALSE(std::filesystem::exists("/etc/trel-hostile-x"));
    EXPECT_NE(LogErrorBufferText().find("could not be created (code 2)"), std::string::npos);
}

}  // namespace

namespace {

// A zip written to a pipe (flag bit 3 on every member): the local headers
// carry no sizes, a data descriptor follows each member's data.
class StreamedZipTest : public InstTestDir {
  protected:
    void SetUp() override {
        VLogResetState();
        MakeMedium(R"({"packages": [{"name": "S", "streamed": true, "components": [{"name": "main", "files": [
            {"name": "one.txt", "origin": "data", "content": "hello world"},
            {"name": "empty.txt", "origin": "data", "content": ""},
            {"name": "big.txt", "origin": "data", "size": 3000000, "fill": "text"},
            {"name": "rand.bin", "origin": "data", "size": 200000, "fill": "random"}]}]}]})",
                   Path("m"));
        archive_ = Path("m/S.zip");
    }
    // The offset of the member's data descriptor (its signature).
    size_t DescriptorOf(const std::string& bytes, const std::string& member) {
        const size_t name = bytes.find(member);  // the first: the local header's
        return bytes.find("PK\x07\x08", name);
    }
    std::string archive_;
};

TEST_F(StreamedZipTest, EveryMemberReadsAsUnzipSeesIt) {
    ASSERT_EQ(std::system(("unzip -qq -t '" + archive_ + "'").c_str()), 0);
    ASSERT_EQ(std::system(("unzip -qq '" + archive_ + "' -d '" + Path("ref") + "'").c_str()), 0);
    EXPECT_EQ(readingPackageFile(archive_, "data/one.txt").value_or(""), "hello world");
    EXPECT_EQ(getFileSize(Path("m/S"), "data/big.txt"), 3000000);
    ASSERT_EQ(extractFromArchive(archive_, Path("out"), "S"), 0) << LogErrorBufferText();
    for (const char* f : {"data/one.txt", "data/empty.txt", "data/big.txt", "data/rand.bin", "package.xml"})
        EXPECT_EQ(Read(Path("out/") + f), Read(Path("ref/") + f)) << f;
    // Read through a stream in pieces that do not divide the member.
    int code = 0;
    ZipReader* reader = ZipReaderOpen(archive_, &code);
    ASSERT_NE(reader, nullptr);
    uint64_t size = 0;
    ZipStream* stream = ZipStreamOpen(reader, "data/big.txt", &size, &code);
    ASSERT_NE(stream, nullptr) << code;
    std::string text, piece(77777, '\0');
    for (size_t got = 1; got > 0;) {
        ASSERT_EQ(ZipStreamRead(stream, piece.data(), piece.size(), &got), 0);
        text.append(piece.data(), got);
    }
    EXPECT_EQ(text, Read(Path("ref/data/big.txt")));
    ZipStreamClose(stream);
    ZipReaderClose(reader);
}

TEST_F(StreamedZipTest, DescriptorThatDisagreesWithTheDirectoryIsRefused) {
    const std::string good = Read(archive_);
    const struct {
        const char* name;
        size_t field;  // offset in the descriptor after its signature: 0 crc, 4 csize, 8 usize
    } cases[] = {{"crc", 4}, {"compressed size", 8}, {"size", 12}};
    for (const auto& c : cases) {
        std::string bytes = good;
        const size_t at = DescriptorOf(bytes, "data/one.txt");
        ASSERT_NE(at, std::string::npos);
        bytes[at + c.field] ^= 0x01;
        Write(archive_, bytes);
        VLogResetState();
        EXPECT_FALSE(readingPackageFile(archive_, "data/one.txt")) << c.name;
        EXPECT_NE(LogErrorBufferText().find("PKZIP Exception: Invalid ZIP local header record"), std::string::npos)
            << c.name;
        EXPECT_EQ(extractFileFromArchive(archive_, "data/one.txt", Path("out")), -1) << c.name;
        EXPECT_FALSE(std::filesystem::exists(Path("out/data/one.txt"))) << c.name;
        EXPECT_TRUE(readingPackageFile(archive_, "data/big.txt")) << c.name;  // the others still read
    }
}

TEST_F(StreamedZipTest, DamagedDeflateDataIsACompressionError) {
    // Bytes in the middle of the deflated text: the inflated data or its
    // CRC-32 no longer agree with the directory.
    std::string bytes = Read(archive_);
    const size_t at = DescriptorOf(bytes, "data/big.txt");
    ASSERT_NE(at, std::string::npos);
    for (size_t i = at - 400; i < at - 300; ++i)
        bytes[i] = char(bytes[i] ^ 0x5a);
    Write(archive_, bytes);
    EXPECT_FALSE(readingPackageFile(archive_, "data/big.txt"));
    EXPECT_NE(LogErrorBufferText().find("PKZIP Exception: General compression, decompression error"),
              std::string::npos);
    EXPECT_EQ(extractFileFromArchive(archive_, "data/big.txt", Path("out")), -1);
    EXPECT_FALSE(std::filesystem::exists(Path("out/data/big.txt")));
}

}  // namespace
