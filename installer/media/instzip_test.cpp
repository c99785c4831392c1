// Tests of the zip access: members found without regard to case, missing
// members, toolkit code texts, CRC and bound checks, extraction kept inside
// its folder, sizes, the zip reader's two lookups and the folder listing;
// streamed and Zip64 archives of real writers, lying Zip64 values, archives
// the reader cannot take named in the log, and media of Zip64 package zips
// installed by the real installer program.
#include "installer/media/instzip.h"

#include <md5.h>

#include <cerrno>
#include <filesystem>

#include "faultinject/readfault.h"
#include "installer/app/instlog.h"
#include "installer/app/instreg.h"
#include "installer/app/instrun.h"
#include "installer/engine/instworker.h"
#include "installer/inst_test_util.h"
#include "installer/xml/xmldoc.h"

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

TEST_F(InstZipTest, SizeMarkedForZip64WithoutItsZip64FieldFailsWithATableCode) {
    // Mark one.txt's uncompressed size in the central directory as held by
    // a Zip64 extra field, which the entry does not have.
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
    EXPECT_NE(LogErrorBufferText().find("PKZIP Exception: Invalid archive format"), std::string::npos);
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
    // A link to a package folder counts as the folder it names.
    std::filesystem::create_directory_symlink(Path("m/B"), Path("linked"));
    EXPECT_EQ(UlGetUncompressedSizeInMB(Path("linked")), 2u);
}

TEST_F(InstZipTest, ZipReaderReadsPlainFilesAndMembers) {
    EXPECT_NE(PchReadZippedFile(Path("m/B/package.xml")).value_or("").find("name=\"B\""), std::string::npos);
    EXPECT_EQ(PchReadZippedFile(Path("m/A/data/one.txt")).value_or(""), "hello world");
    EXPECT_FALSE(PchReadZippedFile(Path("m/A/data/none.txt")));
    EXPECT_FALSE(PchReadZippedFile(Path("m/B/data/big.bin"), 1000));
}

// A file of a package folder that is a link is read through it; when a
// lookup of what it names fails, the read is unreadable, never a missing
// file (a missing package.xml makes no package of the folder). Each
// read-side call failed in turn.
TEST_F(InstZipTest, ALinkedFileWhoseLookupFailsIsNoMissingFile) {
    std::filesystem::create_symlink(Path("m/B/package.xml"), Path("m/B/linked.xml"));
    const std::string want = Read(Path("m/B/package.xml"));
    ASSERT_EQ(PchReadZippedFile(Path("m/B/linked.xml")).value_or(""), want);
    readfault::EachReadFailed(
        Path("faults"), [] {},
        [&] {
            bool unreadable = false;
            const auto text = PchReadZippedFile(Path("m/B/linked.xml"), kMaxPackageFileBytes, &unreadable);
            return (text ? *text == want : unreadable) ? 0 : 1;
        },
        readfault::Answers0, {kFaultRead, kFaultList, kFaultOpenRead, kFaultStat, kFaultAccess});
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
    // A link to a package folder expands as the folder it names, as
    // WIsDirectory takes it.
    std::filesystem::create_directory_symlink(Path("m/B"), Path("linked"));
    ASSERT_EQ(WIsDirectory(Path("linked").c_str()), 1);
    EXPECT_EQ(WExtractArchive(Path("linked").c_str(), Path("outl").c_str(), "B"), 0);
    EXPECT_EQ(Read(Path("outl/data/big.bin")).size(), 1500000u);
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

namespace {

// The Zip64 forms as real writers make them (mkmedium's zip64 writers):
// `zip - -` from standard input to a pipe, Python's zipfile with force_zip64
// to a file and to a pipe, and zipfile writing a small archive the way it
// writes one over 4 GiB.
const char* const kZip64Writers[] = {"stdin", "zipfile", "zipfile-streamed", "zipfile-limit"};

class Zip64Test : public InstTestDir {
  protected:
    void SetUp() override { VLogResetState(); }
    // A package whose archive the writer makes, members stored or deflated.
    static std::string ArchivePackage(const std::string& name, const std::string& writer, bool stored) {
        return R"({"name": ")" + name + R"(", "zip64": ")" + writer + R"(", "stored": )" +
               (stored ? "true" : "false") + R"(, "components": [{"name": "main", "files": [
                {"name": "one.txt", "origin": "data", "content": "hello world"},
                {"name": "empty.txt", "origin": "data", "content": ""},
                {"name": "big.txt", "origin": "data", "size": 300000, "fill": "text"},
                {"name": "rand.bin", "origin": "data", "size": 200000, "fill": "random"}]}]})";
    }
    // The medium m with one package per writer, named after it; the path of
    // the first one's archive.
    std::string MakeArchives(const std::vector<std::string>& writers, const std::string& more = "") {
        std::string packages = more;
        for (const std::string& w : writers)
            packages += (packages.empty() ? "" : ", ") + ArchivePackage(w, w, false);
        MakeMedium(R"({"packages": [)" + packages + "]}", Path("m"));
        return Path("m/" + writers.front() + ".zip");
    }
    // The offset of the central-directory entry of the member.
    static size_t CentralEntryOf(const std::string& bytes, const std::string& member) {
        size_t at = bytes.find("PK\x01\x02");
        while (at != std::string::npos && bytes.compare(at + 46, member.size(), member) != 0)
            at = bytes.find("PK\x01\x02", at + 4);
        return at;
    }
    static void Put64(std::string* bytes, size_t at, uint64_t v) {
        for (int i = 0; i < 8; ++i)
            (*bytes)[at + size_t(i)] = char(v >> (8 * i));
    }
    static uint32_t Get32At(const std::string& bytes, size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | uint8_t(bytes[at + size_t(i)]);
        return v;
    }
    static void Put32(std::string* bytes, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            (*bytes)[at + size_t(i)] = char(v >> (8 * i));
    }
    // Every member reads, sizes and extracts as unzip sees it.
    void ExpectReadsAsUnzip(const std::string& archive, const std::string& label) {
        const std::string ref = Path("ref-" + label), out = Path("out-" + label);
        ASSERT_EQ(std::system(("unzip -qq '" + archive + "' -d '" + ref + "'").c_str()), 0) << label;
        const char* members[] = {"package.xml", "data/one.txt", "data/empty.txt", "data/big.txt",
                                 "data/rand.bin"};
        int64_t total = 0;
        for (const char* m : members) {
            const std::string want = Read(ref + "/" + m);
            total += int64_t(want.size());
            EXPECT_EQ(readingPackageFile(archive, m).value_or("(failed)"), want) << label << " " << m;
            EXPECT_EQ(getFileSize(archive.substr(0, archive.size() - 4), m), int64_t(want.size()))
                << label << " " << m;
        }
        EXPECT_EQ(UnCompressedSizeOfTheArchive(archive), total) << label;
        ASSERT_EQ(extractFromArchive(archive, out, label), 0) << label << LogErrorBufferText();
        for (const char* m : members)
            EXPECT_EQ(Read(out + "/" + m), Read(ref + "/" + m)) << label << " " << m;
        // Read through a stream in pieces that do not divide the member.
        int code = 0;
        ZipReader* reader = ZipReaderOpen(archive, &code);
        ASSERT_NE(reader, nullptr) << label << " " << code;
        uint64_t size = 0;
        ZipStream* stream = ZipStreamOpen(reader, "data/big.txt", &size, &code);
        ASSERT_NE(stream, nullptr) << label << " " << code;
        EXPECT_EQ(size, 300000u);
        std::string text, piece(77777, '\0');
        for (size_t got = 1; got > 0;) {
            ASSERT_EQ(ZipStreamRead(stream, piece.data(), piece.size(), &got), 0) << label;
            text.append(piece.data(), got);
        }
        EXPECT_EQ(text, Read(ref + "/data/big.txt")) << label;
        ZipStreamClose(stream);
        ZipReaderClose(reader);
        EXPECT_EQ(LogErrorBufferText().find("PKZIP"), std::string::npos) << label << LogErrorBufferText();
    }
};

TEST_F(Zip64Test, EveryWriterReadsAsUnzipSeesIt) {
    std::vector<std::string> writers(std::begin(kZip64Writers), std::end(kZip64Writers));
    MakeArchives(writers, ArchivePackage("zipfile-limit-stored", "zipfile-limit", true));
    writers.push_back("zipfile-limit-stored");
    for (const std::string& writer : writers)
        ExpectReadsAsUnzip(Path("m/" + writer + ".zip"), writer);
    // What the writers put there: a Zip64 local header, a Zip64 data
    // descriptor (24 bytes: its signature, CRC-32, two 8-byte sizes) right
    // before the next local header, Zip64 end records.
    const std::string stdin_zip = Read(Path("m/stdin.zip"));
    EXPECT_EQ(stdin_zip.compare(0, 4, "PK\x03\x04"), 0);
    EXPECT_EQ(Get32At(stdin_zip, 18), 0xffffffffu);
    const size_t second = stdin_zip.find("PK\x03\x04", 4);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(stdin_zip.compare(second - 24, 4, "PK\x07\x08"), 0);
    EXPECT_NE(Read(Path("m/zipfile-limit.zip")).find("PK\x06\x06"), std::string::npos);
}

TEST_F(Zip64Test, EndRecordValuesMarkedForZip64ComeFromTheZip64EndRecord) {
    const std::string archive = MakeArchives({"zipfile-limit"});
    std::string bytes = Read(archive);
    const size_t end = bytes.size() - 22;
    ASSERT_EQ(bytes.compare(end, 4, "PK\x05\x06"), 0);
    // Entry counts, directory size and offset all marked.
    bytes.replace(end + 8, 4, "\xff\xff\xff\xff");
    Put32(&bytes, end + 12, 0xffffffffu);
    Put32(&bytes, end + 16, 0xffffffffu);
    Write(archive, bytes);
    ExpectReadsAsUnzip(archive, "marked");
    // Without the Zip64 end record the marked values name no directory.
    const size_t locator = bytes.rfind("PK\x06\x07");
    ASSERT_NE(locator, std::string::npos);
    bytes[locator + 3] = '\x09';
    Write(archive, bytes);
    VLogResetState();
    EXPECT_FALSE(readingPackageFile(archive, "package.xml"));
    EXPECT_NE(LogErrorBufferText().find("PKZIP Exception: Invalid archive format"), std::string::npos);
}

TEST_F(Zip64Test, DescriptorWithoutItsSignatureReads) {
    // The last member's descriptor sits just before the central directory:
    // dropping its signature moves only the directory.
    const std::string archive = MakeArchives({"zipfile-streamed"});
    std::string bytes = Read(archive);
    const size_t end = bytes.size() - 22;
    const uint32_t cd_offset = Get32At(bytes, end + 16);
    ASSERT_EQ(bytes.compare(cd_offset - 24, 4, "PK\x07\x08"), 0);
    bytes.erase(cd_offset - 24, 4);
    Put32(&bytes, bytes.size() - 22 + 16, cd_offset - 4);
    Write(archive, bytes);
    ExpectReadsAsUnzip(archive, "unsigned");
}

// Zip64 values that no archive of this length can have: the member (or the
// archive) fails with a table code, nothing is allocated or read for the
// claimed size, and the other members still read.
TEST_F(Zip64Test, LyingZip64ValuesFailCleanly) {
    const std::string archive = MakeArchives({"zipfile-limit"});
    const std::string good = Read(archive);
    // big.txt's central entry carries all three 64-bit values (sizes above
    // the lowered limit, and its offset): uncompressed size, compressed
    // size, offset.
    const size_t entry = CentralEntryOf(good, "data/big.txt");
    ASSERT_NE(entry, std::string::npos);
    const size_t extra = entry + 46 + 12;
    ASSERT_EQ(good.compare(extra, 4, std::string("\x01\x00\x18\x00", 4)), 0);
    const size_t z64end = good.rfind("PK\x06\x06");
    ASSERT_NE(z64end, std::string::npos);
    const uint64_t huge = uint64_t(1) << 62, too_big = (uint64_t(1) << 63) + 5;
    const struct {
        const char* name;
        size_t at;
        uint64_t value;
        const char* text;  // the code's text in the log
        bool archive_fails;
    } cases[] = {
        {"size beyond any file", extra + 4, too_big, "Invalid archive format", false},
        {"size 4 EiB", extra + 4, huge, "Invalid ZIP local header record", false},
        {"compressed size 4 EiB", extra + 12, huge, "Invalid ZIP local header record", false},
        {"offset 4 EiB", extra + 20, huge, "Invalid ZIP local header record", false},
        {"directory offset 4 EiB", z64end + 48, huge, "Invalid archive format", true},
        {"directory size 4 EiB", z64end + 40, huge, "Invalid archive format", true},
        {"entry count 4 Ei", z64end + 32, huge, "Invalid archive format", true},
    };
    for (const auto& c : cases) {
        std::string bytes = good;
        Put64(&bytes, c.at, c.value);
        if (c.at == z64end + 32) Put64(&bytes, z64end + 24, c.value);  // the count on this disk too
        // The end record marks what the Zip64 end record holds.
        const size_t end = bytes.size() - 22;
        bytes.replace(end + 8, 4, "\xff\xff\xff\xff");
        Put32(&bytes, end + 12, 0xffffffffu);
        Put32(&bytes, end + 16, 0xffffffffu);
        Write(archive, bytes);
        VLogResetState();
        EXPECT_FALSE(readingPackageFile(archive, "data/big.txt")) << c.name;
        EXPECT_EQ(extractFileFromArchive(archive, "data/big.txt", Path("out")), -1) << c.name;
        EXPECT_NE(LogErrorBufferText().find(std::string("PKZIP Exception: ") + c.text), std::string::npos)
            << c.name << LogErrorBufferText();
        EXPECT_FALSE(std::filesystem::exists(Path("out/data/big.txt"))) << c.name;
        EXPECT_EQ(readingPackageFile(archive, "data/one.txt").has_value(), !c.archive_fails) << c.name;
    }
    // A sum of sizes no counter holds is a failure, not a wrapped total.
    std::string bytes = good;
    Put64(&bytes, extra + 4, uint64_t(INT64_MAX));
    Write(archive, bytes);
    EXPECT_EQ(UnCompressedSizeOfTheArchive(archive), -1);
    EXPECT_GT(UlGetUncompressedSizeInMB(archive), 0u);
}

// A read of an archive that fails is never taken for a damaged archive or a
// missing member: with each of its read-side calls failed in turn (the end
// and Zip64 end records, the directory, the local header and its extra
// fields, the data in several pieces, the data descriptor), a member reads
// whole or the reader says the archive could not be read, and the archive's
// size is the true one or -1 with the same answer.
TEST_F(Zip64Test, AFailedReadIsNeverADamagedArchive) {
    MakeArchives({"stdin", "zipfile-limit"}, R"({"name": "R", "components": [{"name": "main", "files": [
        {"name": "noise.bin", "origin": "data", "size": 700000, "fill": "random"}]}]})");
    const struct {
        const char* archive;
        const char* member;
    } cases[] = {{"R", "data/noise.bin"}, {"stdin", "data/big.txt"}, {"zipfile-limit", "data/one.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        const std::string archive = Path(std::string("m/") + c.archive + ".zip");
        const std::string ref = Path(std::string("ref-") + c.archive);
        ASSERT_EQ(std::system(("unzip -qq '" + archive + "' -d '" + ref + "'").c_str()), 0);
        const std::string want = Read(ref + "/" + c.member);
        const int64_t total = UnCompressedSizeOfTheArchive(archive);
        ASSERT_GT(total, 0);
        readfault::EachReadFailed(
            Path("faults"), [] {},
            [&] {
                bool unreadable = false;
                const auto text = readingPackageFile(archive, c.member, &unreadable);
                const bool read = text ? *text == want : unreadable;
                const int64_t size = UnCompressedSizeOfTheArchive(archive, &unreadable);
                const bool sized = size == total || (size == -1 && unreadable);
                return (read ? 0 : 1) | (sized ? 0 : 2);
            },
            readfault::Answers0);
    }
}

// What the reader cannot take is refused with a log line that names it.
TEST_F(Zip64Test, UnsupportedArchivesAreNamed) {
    std::filesystem::create_directories(Path("src"));
    Write(Path("src/a.txt"), std::string(200000, 'a'));
    // Bytes that do not compress, so that zip -s 64k needs several disks.
    std::string noise(200000, '\0');
    uint32_t x = 12345;
    for (char& c : noise) {
        x = x * 1103515245 + 12345;
        c = char(x >> 16);
    }
    Write(Path("src/r.bin"), noise);
    const std::string src = "cd '" + Path("src") + "' && ";
    ASSERT_EQ(std::system((src + "zip -q -P secret ../enc.zip a.txt").c_str()), 0);
    ASSERT_EQ(std::system((src + "zip -q -s 64k ../split.zip r.bin").c_str()), 0);
    for (const char* method : {"BZIP2", "LZMA"}) {
        const std::string cmd = src + "python3 -c \"import zipfile; z=zipfile.ZipFile('../" + method +
                                ".zip','w',zipfile.ZIP_" + method + "); z.write('a.txt'); z.close()\"";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    const struct {
        const char* archive;
        const char* member;
        const char* what;
        const char* text;
    } cases[] = {
        {"enc.zip", "a.txt", "encryption of member a.txt is not supported",
         "Unknown or unsupported compression method"},
        {"BZIP2.zip", "a.txt", "compression method 12 (bzip2) of member a.txt is not supported",
         "Unknown or unsupported compression method"},
        {"LZMA.zip", "a.txt", "compression method 14 (LZMA) of member a.txt is not supported",
         "Unknown or unsupported compression method"},
        {"split.zip", "r.bin", "an archive split over several disks is not supported",
         "A part of the archive cannot be found"},
    };
    for (const auto& c : cases) {
        const std::string archive = Path(c.archive);
        VLogResetState();
        EXPECT_FALSE(readingPackageFile(archive, c.member)) << c.archive;
        const std::string log = LogErrorBufferText();
        EXPECT_NE(log.find("ZIP archive " + archive + ": " + c.what), std::string::npos) << log;
        EXPECT_NE(log.find(std::string("PKZIP Exception: ") + c.text), std::string::npos) << log;
        EXPECT_EQ(extractFromArchive(archive, Path("out"), "x"), 1) << c.archive;
        EXPECT_FALSE(std::filesystem::exists(Path("out/") + c.member)) << c.archive;
    }
}

}  // namespace

namespace {

// Media whose package zips the Zip64 writers made, installed by the real
// installer program: every file lands with the MD5 system.xml records.
class Zip64MediumTest : public InstTestDir {
  protected:
    void SetUp() override {
        sys_ = Path("sys");
        target_ = Path("target");
        std::filesystem::create_directories(sys_);
        std::filesystem::create_directories(target_);
        ASSERT_EQ(WRegWriteString(platform::kRegUser, kInstRegKey, "sysconf", sys_.c_str()), 0);
    }
    // A package made by the writer ("" for plain Info-ZIP), its files below
    // the target folder named after the package.
    static std::string PackageJson(const std::string& name, const std::string& writer) {
        const std::string t = "\"target\": \"" + name + "\"";
        return R"({"name": ")" + name + "\"" + (writer.empty() ? "" : ", \"zip64\": \"" + writer + "\"") +
               R"(, "components": [{"name": "main", "files": [
            {"name": "one.txt", "origin": "data", )" + t + R"(, "content": "hello )" + name + R"("},
            {"name": "empty.txt", "origin": "data", )" + t + R"(, "content": ""},
            {"name": "big.txt", "origin": "data", )" + t + R"(, "size": 300000, "fill": "text"},
            {"name": "rand.bin", "origin": "data/deep", )" + t + R"(, "size": 200000, "fill": "random"}]}]})";
    }
    int Installer(std::vector<std::string> args, const std::string& medium) {
        args.insert(args.end(), {"-p", medium, "-t", target_});
        const platform::LaunchResult r = RunInstaller(args);
        EXPECT_EQ(r.outcome, platform::LaunchOutcome::kExited) << r.error;
        return r.code & 0xff;
    }
    // The files system.xml records, each checked against the MD5 it records;
    // their number.
    size_t ExpectRecordedMd5sRight() {
        xmlDoc* doc = XmlParseFile(sys_ + "/system.xml");
        EXPECT_NE(doc, nullptr);
        if (!doc) return 0;
        size_t files = 0;
        for (xmlNode* p : ChildElements(PxndGetRootElement(doc), "package"))
            for (xmlNode* c : ChildElements(p, "component"))
                for (xmlNode* f : ChildElements(c, "file")) {
                    const std::string path = target_ + "/" + GetXmlChildText(f, "target") + "/" +
                                             PchGetPropXnd(f, "name").value_or("");
                    EXPECT_EQ(Md5Hex(Read(path)), PchGetPropXnd(f, "md5").value_or("")) << path;
                    ++files;
                }
        XmlFreeDoc(doc);
        return files;
    }
    static std::string Md5Hex(const std::string& data) {
        char hex[MD5_DIGEST_STRING_LENGTH];
        MD5Data(reinterpret_cast<const uint8_t*>(data.data()), data.size(), hex);
        return hex;
    }
    std::string sys_, target_;
};

TEST_F(Zip64MediumTest, EveryWriterInstallsAndRepairsWithEveryMd5Right) {
    std::string packages;
    const char* names[] = {"A", "B", "C", "D"};
    for (size_t i = 0; i < 4; ++i)
        packages += std::string(i ? ", " : "") + PackageJson(names[i], kZip64Writers[i]);
    MakeMedium(R"({"repairable": "true", "packages": [)" + packages + "]}", Path("m"));
    ASSERT_EQ(Installer({"-c", "-i"}, Path("m")), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(ExpectRecordedMd5sRight(), 16u);
    EXPECT_EQ(Read(target_ + "/A/one.txt"), "hello A");
    // The repair reads the damaged file's size and data from the Zip64 zip.
    Write(target_ + "/A/big.txt", "damaged");
    std::filesystem::remove(target_ + "/D/rand.bin");
    ASSERT_EQ(Installer({"-c", "-r"}, Path("m")), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(ExpectRecordedMd5sRight(), 16u);
}

// An archive the reader cannot take fails the run, never a success, and the
// log names what it cannot take: a package description it cannot read makes
// the medium incomplete; a file it cannot read fails the load, and the first
// installation is rolled back.
TEST_F(Zip64MediumTest, UnsupportedArchiveFailsTheRunAndNamesIt) {
    MakeMedium(R"({"packages": [)" + PackageJson("A", "stdin") + ", " + PackageJson("B", "") + "]}",
               Path("enc"));
    const std::string rezip_encrypted = "cd '" + Path("enc") + "' && mkdir x && cd x && unzip -qq ../B.zip && " +
                                        "rm ../B.zip && zip -q -r -P secret ../B.zip . && cd .. && rm -r x";
    ASSERT_EQ(std::system(rezip_encrypted.c_str()), 0);
    MakeMedium(R"({"packages": [)" + PackageJson("A", "stdin") + ", " + PackageJson("B", "zipfile") + "]}",
               Path("bz"));
    const std::string bzip2_member =
        "cd '" + Path("bz") +
        "' && python3 -c \"import zipfile as z\n"
        "src = z.ZipFile('B.zip'); out = z.ZipFile('B2.zip', 'w', z.ZIP_DEFLATED)\n"
        "for i in src.infolist(): out.writestr(i.filename, src.read(i), z.ZIP_BZIP2 if i.filename == "
        "'data/one.txt' else z.ZIP_DEFLATED)\n"
        "out.close()\" && mv B2.zip B.zip";
    ASSERT_EQ(std::system(bzip2_member.c_str()), 0);
    const struct {
        const char* medium;
        const char* named;
    } cases[] = {
        {"enc", "B.zip: encryption of member package.xml is not supported"},
        {"bz", "B.zip: compression method 12 (bzip2) of member data/one.txt is not supported"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(sys_ + "/install.log");
        EXPECT_EQ(Installer({"-c", "-i"}, Path(c.medium)), 9) << c.medium;
        const std::string log = Read(sys_ + "/install.log");
        EXPECT_NE(log.find(c.named), std::string::npos) << log;
        for (const auto& e : std::filesystem::recursive_directory_iterator(target_))
            if (!e.is_directory()) ADD_FAILURE() << c.medium << " left " << e.path();
        EXPECT_FALSE(std::filesystem::exists(sys_ + "/system.xml")) << c.medium;
    }
    EXPECT_EQ(Read(Path("out.txt")), "");  // the load failed: no refusal
}

}  // namespace
