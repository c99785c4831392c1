// The decision matrices from real files, and flash databases made by
// tools/flashdb/flashdb.py from srec_cat images.
#include "flashsrv/flashdata.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "common/test_util.h"
#include "faultinject/faultsweep.h"
#include "flashsrv/tcu_test_env.h"
#include "flashsrv/daskstate.h"

namespace {

// Runs the matrix loaders and the flash database reader on real files in a temporary working
// directory and checks return codes and the resulting device state. FlashData gives each test a
// fresh gDask; FlashDatabase adds a database that the Python tool builds from srec_cat output.
// Matrix tests turn the loaded rows back into text. Database tests open, look up, seek and then
// read, in that order, because ReadDbRecord continues from where SeekDbImage left the file.
class FlashData : public ::testing::Test {
  protected:
    FlashData() { gDask = DaskState{}; }
    ~FlashData() override {
        // A failed ASSERT returns from the test body before CloseDB, so the handle may still be
        // open here. It must be closed before the next line overwrites the state that holds it.
        if (gDask.flash_db) std::fclose(gDask.flash_db);
        gDask = DaskState{};
    }

    testutil::TempDir dir_;
    testutil::ScopedWorkingDir working_dir_{dir_.path()};
};

// Flattens the rows into one string, so a single comparison checks their number, order and fields.
// An empty field leaves two slashes together, and no rows at all give "".
std::string TcuRows() {
    std::string text;
    for (const TcuMatrixRow& r : gDask.tcu_matrix)
        text += r.part_number + "/" + r.sw_index + "/" + r.new_part_number + "/" + r.new_sw_index + "/" +
                std::to_string(r.flash) + "/" + r.package + ";";
    return text;
}

std::string NadRows() {
    std::string text;
    for (const NadMatrixRow& r : gDask.nad_matrix)
        text += r.code + "/" + r.version + ";";
    return text;
}

std::string Repeat(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; i++)
        text += line;
    return text;
}

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

const char kRow03[] = "1234567,01,7654321,02,YES,Pckg_03\n";
const char kRow04[] = "1234567,,7654321,02,NO,Pckg_04\n";

// Each text is loaded with LF and with CR LF against the same expected result. For the length
// limit, ';' and 254 characters make 255 and pass, and one more fails; since the CR LF run must
// agree, the CR does not count towards the 255.
TEST_F(FlashData, MatrixLinesWithLfAndWithCrLf) {
    // A missing final line break is refused for a TCU row but accepted for a NAD row, and also for
    // a closing comment in the TCU file.
    struct Case {
        bool tcu;
        std::string text;
        int rc;
        std::string rows;
    } cases[] = {
        {true, kRow03, 0, "1234567/01/7654321/02/1/Pckg_03;"},
        {true, kRow04, 0, "1234567//7654321/02/0/Pckg_04;"},
        {true, "1234567,01,7654321,02,yes,Pckg_03\n", 0, "1234567/01/7654321/02/1/Pckg_03;"},
        {true, "; head\n" + std::string(kRow03) + ";; between\n" + kRow04 + "; tail", 0,
         "1234567/01/7654321/02/1/Pckg_03;1234567//7654321/02/0/Pckg_04;"},
        {true, "", 0, ""},
        {true, "1234567,01,7654321,02,YES,Pckg_03", -23, ""},  // the last line lacks its break
        {true, "1234 567,01,7654321,02,YES,Pckg_03\n", -23, ""},
        {true, "1234567,01,7654321,02,YES,Pckg_3\n", -23, ""},
        {true, "1234567,01,7654321,02,YES,Pckg_033\n", -23, ""},
        {true, "123456,01,7654321,02,YES,Pckg_03\n", -23, ""},
        {true, "1234567,01,7654321,02,MAYBE,Pckg_03\n", -23, ""},
        {true, "1234567,01,7654321,02,YES,Pckg_03,\n", -23, ""},
        {true, "12345\n", -23, ""},
        {true, "\n", -23, ""},
        {true, std::string(kRow03) + "garbage\n", -23, ""},  // nothing of a failed load is kept
        {true, Repeat(kRow03, 40), 0, Repeat("1234567/01/7654321/02/1/Pckg_03;", 40)},
        {true, Repeat(kRow03, 41), -23, ""},
        {true, ";" + std::string(254, 'c') + "\n" + kRow03, 0, "1234567/01/7654321/02/1/Pckg_03;"},
        {true, ";" + std::string(255, 'c') + "\n" + kRow03, -23, ""},
        {false, "ABC,R3H\n", 0, "ABC/R3H;"},
        {false, "ABC,R3H", 0, "ABC/R3H;"},
        {false, "ABC,R4A\nXYZ,R3E\n;R3F\nQRS,R3F\n", 0, "ABC/;XYZ/R3E;QRS/R3F;"},
        {false, "ABC,R3HX\n", 0, "ABC/;"},
        {false, "ABC,\n", 0, "ABC/;"},
        {false, "AB1,R3H\n", -23, ""},
        {false, "ABC,R3H,X\n", -23, ""},
        {false, "ABCD,R3H\n", -23, ""},
        {false, "AB C,R3H\n", -23, ""},
        {false, "ABC;R3H\n", -23, ""},
        {false, Repeat("ABC,R3E\n", 52), 0, Repeat("ABC/R3E;", 52)},
        {false, Repeat("ABC,R3E\n", 53), -23, ""},
    };
    for (const Case& c : cases) {
        for (bool crlf : {false, true}) {
            std::string file = c.tcu ? kTcuMatrixFile : kNadMatrixFile;
            testutil::WriteFile(dir_ / file, crlf ? WithCrLf(c.text) : c.text);
            // A stale row is planted in both matrices before the load. A loader that failed
            // without clearing its matrix would leave it, and TcuRows would return "////0/;"
            // instead of "".
            gDask.tcu_matrix.assign(1, TcuMatrixRow{});
            gDask.nad_matrix.assign(1, NadMatrixRow{});
            int rc = c.tcu ? MatrixLoad(file.c_str()) : NADMatrixLoad(file.c_str());
            EXPECT_EQ(c.rc, rc) << (crlf ? "CR LF: " : "LF: ") << c.text;
            EXPECT_EQ(c.rows, c.tcu ? TcuRows() : NadRows()) << (crlf ? "CR LF: " : "LF: ") << c.text;
        }
    }
    EXPECT_EQ(-14, MatrixLoad("missing.txt"));
    EXPECT_EQ(-14, NADMatrixLoad("missing.txt"));
    EXPECT_EQ(-23, MatrixLoad(nullptr));
}

// A matrix whose read fails at the file's second buffer (a stream the injector
// carries reads BUFSIZ bytes at a time) is
// never taken for a shorter file: the load ends with -15 and keeps no row, also
// where the failed read cuts a line in two.
TEST_F(FlashData, AMatrixReadThatFailsPartWayIsNoShorterFile) {
    // Comment lines of `bytes` bytes in all.
    auto comments = [](size_t bytes) {
        std::string text;
        // Lines of 100 bytes are written while more than 100 remain; the last line takes the rest,
        // less 2 for ';' and the line feed. The rest must therefore not be 1. With a BUFSIZ of
        // 8192, 8188 bytes become 81 full lines and one of 88.
        for (; bytes > 100; bytes -= 100)
            text += ";" + std::string(98, 'p') + "\n";
        return text + ";" + std::string(bytes - 2, 'p') + "\n";
    };
    // Leaves four bytes of the first buffer free, so it ends after "XYZ," or "1234" and the rest
    // of that row would come only with the second read.
    const std::string padding = comments(BUFSIZ - 4);
    // The second case leaves eight bytes, exactly "XYZ,R3E" and its line feed. The first buffer
    // then ends with a complete row, and only the read error shows that more follows.
    const struct Case {
        bool tcu;
        std::string text;
    } cases[] = {
        {false, padding + "XYZ,R3E\nABC,R3H\n"},                        // cut inside the first row
        {false, comments(BUFSIZ - 8) + "XYZ,R3E\nABC,R3H\n"},                 // cut at a line break
        {true, padding + kRow03 + kRow04},                               // cut inside the row
        {true, comments(BUFSIZ - 20) + kRow03 + kRow04},                         // cut inside the second row
    };
    for (const Case& c : cases) {
        const std::string file = c.tcu ? kTcuMatrixFile : kNadMatrixFile;
        testutil::WriteFile(dir_ / file, c.text);
        gDask.tcu_matrix.assign(1, TcuMatrixRow{});
        gDask.nad_matrix.assign(1, NadMatrixRow{});
        faultsweep::Injector injector(dir_ / "counters");
        int rc = 0;
        faultsweep::RunArmed(injector.Env("read:2", "EIO"),
                             [&] { rc = c.tcu ? MatrixLoad(file.c_str()) : NADMatrixLoad(file.c_str()); });
        // Proves that the load reached the failing read; otherwise the case would show nothing
        // about read errors.
        EXPECT_EQ(1u, injector.Read().fired) << c.text.substr(BUFSIZ - 100);
        EXPECT_EQ(-15, rc) << c.text.substr(BUFSIZ - 100);
        EXPECT_EQ("", c.tcu ? TcuRows() : NadRows()) << c.text.substr(BUFSIZ - 100);
    }
}

// The bytes of a file.
std::string Bytes(const std::string& path) {
    return testutil::ReadFile(path);
}

// The S1..S3 lines of an S-record file, in order.
std::vector<std::string> DataRecordLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(testutil::ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Keeps the records that carry data. Others, such as the S0 header and the S7 to S9 end
        // records, are left out because WalkImage does not return them either.
        if (line.size() > 2 && line[0] == 'S' && line[1] >= '1' && line[1] <= '3') lines.push_back(line);
    }
    return lines;
}

// A record as its S-record text line.
std::string RecordLine(const std::vector<uint8_t>& record) {
    // The type byte becomes one digit, while the count and the bytes after it become two
    // upper-case hex digits each: 01 05 10 00 gives "S1051000".
    std::string line = "S" + std::to_string(record[0]);
    char hex[3];
    for (size_t i = 1; i < record.size(); i++) {
        std::snprintf(hex, sizeof hex, "%02X", record[i]);
        line += hex;
    }
    return line;
}

class FlashDatabase : public FlashData {
  protected:
    FlashDatabase() {
        std::string app, bug, phone;
        for (int i = 0; i < 1000; i++)
            app.push_back(char(i * 31 + 7));
        for (int i = 0; i < 300; i++)
            bug.push_back(char(i));
        for (int i = 0; i < 3 * 257; i++)
            phone.push_back(char(i * 13));
        testutil::WriteFile(dir_ / "app.bin", app);
        testutil::WriteFile(dir_ / "bug.bin", bug);
        testutil::WriteFile(dir_ / "r3h.bin", phone);
        // A constructor cannot use ASSERT, which returns from the function, so a failing tool is
        // only reported here and the test still runs. Four-byte addresses give S3 records and the
        // three-byte ones of the next call S2 records, so both types are covered.
        EXPECT_EQ(0, testutil::RunProgram({"srec_cat", "app.bin", "-binary", "-offset", "0x37F0000", "-o",
                                           "app.s37", "-motorola", "-address-length=4"}));
        EXPECT_EQ(
            0, testutil::RunProgram({"srec_cat", "bug.bin", "-binary", "-offset", "0x80000", "-o", "bug.s28",
                                     "-motorola", "-address-length=3", "-execution-start-address=0x80000"}));
        // The address and length options apply to rombug, whose directory length thus differs from
        // its 300 data bytes. Pckg_03 has no such options and takes both values from its records.
        EXPECT_EQ(0, Flashdb({"flash.db", "--srec", "Pckg_03", "app.s37", "--srec", "rombug", "bug.s28",
                              "--address", "80000", "--length", "1C0000", "--phone", "R3H", "r3h.bin"}));
    }

    int Flashdb(std::vector<std::string> args) {
        args.insert(args.begin(), {testutil::Python3(), FLASHDB_SCRIPT});
        return testutil::RunProgram(args);
    }

    // Walks the image from its first record to its end, as S-record lines.
    std::vector<std::string> WalkImage(FILE* db, const FlashDbEntry& entry, size_t* bytes) {
        std::vector<std::string> lines;
        EXPECT_EQ(0, SeekDbImage(db, entry));
        std::vector<uint8_t> record;
        *bytes = 0;
        for (int n; (n = ReadDbRecord(&record)) > 0;) {
            EXPECT_EQ(size_t(n), record.size());
            lines.push_back(RecordLine(record));
            *bytes += record.size();
        }
        return lines;
    }
};

TEST_F(FlashDatabase, EveryImageIsFoundAndReadToItsEnd) {
    FILE* db = nullptr;
    ASSERT_EQ(0, OpenDB("flash.db", &db));
    FlashDbEntry app, bug, phone;
    ASSERT_EQ(0, GetDBParameters(db, "Pckg_03", &app));
    ASSERT_EQ(0, GetDBParameters(db, "rombug", &bug));
    ASSERT_EQ(0, GetDBParameters(db, "R3H", &phone));
    EXPECT_STREQ("Pckg_03", app.name);
    EXPECT_EQ(0x37F0000u, app.address);
    EXPECT_EQ(1000u, app.length);
    // The directory is the 4-byte count and three entries of 32 bytes (a 16-byte name and four
    // 4-byte numbers), so the first image starts at 100.
    EXPECT_EQ(4u + 3 * 32, app.offset);
    EXPECT_EQ(0x80000u, bug.address);
    EXPECT_EQ(0x1C0000u, bug.length);
    EXPECT_EQ(0u, phone.address);
    EXPECT_EQ(3u * 257, phone.record_bytes);

    size_t bytes = 0;
    EXPECT_EQ(DataRecordLines(dir_ / "app.s37"), WalkImage(db, app, &bytes));
    EXPECT_EQ(app.record_bytes, bytes);
    EXPECT_EQ(DataRecordLines(dir_ / "bug.s28"), WalkImage(db, bug, &bytes));
    EXPECT_EQ(bug.record_bytes, bytes);
    // The 7 bytes are type, count, four address bytes and checksum. The type byte 7 is what ends
    // the walk through the app image.
    EXPECT_EQ(int64_t(app.offset + app.record_bytes + 7),
              int64_t(bug.offset));  // the added S7 record between

    std::string blocks(phone.record_bytes, '\0');
    // Phone-module images have no type and count bytes, so the blocks are read directly from the
    // position SeekDbImage sets instead of through ReadDbRecord.
    ASSERT_EQ(0, SeekDbImage(db, phone));
    ASSERT_EQ(blocks.size(), std::fread(blocks.data(), 1, blocks.size(), db));
    EXPECT_EQ(Bytes(dir_ / "r3h.bin"), blocks);

    FlashDbEntry none;
    EXPECT_EQ(-1, GetDBParameters(db, "Pckg_04", &none));
    EXPECT_EQ(4 + 3 * 32, std::ftell(db));  // three names read, nothing behind the directory
    EXPECT_EQ(-1, GetDBParameters(db, "", &none));
    EXPECT_EQ(-1, GetDBParameters(db, "rombug2", &none));
    EXPECT_EQ(-23, GetDBParameters(db, nullptr, &none));
    EXPECT_EQ(0, CloseDB(db));
    std::vector<uint8_t> record;
    EXPECT_EQ(-1, ReadDbRecord(&record));  // no database open
    EXPECT_EQ(-23, CloseDB(nullptr));
}

TEST_F(FlashDatabase, OnlyDatabasesInsideTheWorkingDirectoryOpen) {
    FILE* db = nullptr;
    // The third path names the existing database but is absolute, and the last one has 262
    // characters. All five give the same code, and db must stay null.
    for (const std::string& path :
         {std::string("../x.db"), std::string("sub/../../flash.db"), dir_ / "flash.db",
          std::string("none.db"), std::string(250, 'a') + "/../flash.db"}) {
        EXPECT_EQ(-14, OpenDB(path.c_str(), &db)) << path;
        EXPECT_EQ(nullptr, db);
    }
    EXPECT_EQ(-23, OpenDB(nullptr, &db));
    EXPECT_EQ(-23, OpenDB("flash.db", nullptr));
    ASSERT_EQ(0, OpenDB("./flash.db", &db));
    EXPECT_EQ(0, CloseDB(db));
}

// A database of one entry, its fields as given, followed by `tail`.
std::string OneEntry(const char (&name)[17], uint32_t count, uint32_t record_bytes, uint32_t offset,
                     const std::string& tail) {
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // The directory takes 4 + 32 = 36 bytes, so the tail starts at offset 36. The explicit length
    // 16 keeps the NUL after "img" and the characters behind it.
    return u32(count) + std::string(name, 16) + u32(0x1000) + u32(0x100) + u32(record_bytes) + u32(offset) +
           tail;
}

TEST_F(FlashData, DamagedDatabasesAreRefused) {
    // One S1 record of seven bytes: type 1, count 5 and five more. The length 4 is needed because
    // the literal contains a zero byte.
    const std::string record = std::string("\x01\x05\x10\x00", 4) + "ab" + "\x3c";
    // With the whole record the file has 43 bytes. Offset 37 plus 7 record bytes reaches 44, and
    // offset 44 is past the end even with none; a count of 2 needs a directory of 68 bytes. The
    // short record passes the lookup, since 36 + 2 fits in 39, and fails only in ReadDbRecord,
    // which finds 1 of its 9 bytes.
    struct Case {
        std::string content;
        const char* wanted;
        int find;
        int records;  // records read before the end; -1 not tried
    } cases[] = {
        {OneEntry("img\0............", 1, 7, 36, record + "\x07"), "img", 0, 1},
        {OneEntry("img\0............", 1, 7, 36, record), "img", 0, 1},  // end of file ends the image
        {OneEntry("img\0............", 1, 7, 36, record.substr(0, 5)), "img", -15, -1},
        {OneEntry("img\0............", 2, 7, 36, record), "img", -15, -1},  // count past the end
        {OneEntry("img\0............", 1, 7, 37, record), "img", -15, -1},  // records past the end
        {OneEntry("img\0............", 1, 0, 44, record), "img", -15, -1},  // offset past the end
        {OneEntry("ABCDEFGHIJKLMNOP", 1, 7, 36, record), "ABCDEFGHIJKLMNOPQ", -1, -1},  // no NUL: 16 bytes
        {OneEntry("ABCDEFGHIJKLMNOP", 1, 7, 36, record), "ABCDEFGHIJKLMNOP", 0, 1},
        {OneEntry("img\0............", 1, 7, 36, std::string("\x01\x09\x10", 3)), "img", -15, -1},
        {OneEntry("img\0............", 1, 0, 36, std::string("\x07\x03\x00\x00\xfc", 5)), "img", 0, 0},
        {OneEntry("img\0............", 1, 2, 36, std::string("\x02\x09\x10", 3)), "img", 0,
         0},  // short record
        {std::string("\x01\x00", 2), "img", -15, -1},
        {OneEntry("img\0............", 0, 0, 36, ""), "img", -1, -1},
    };
    for (const Case& c : cases) {
        testutil::WriteFile(dir_ / "bad.db", c.content);
        FILE* db = nullptr;
        ASSERT_EQ(0, OpenDB("bad.db", &db));
        FlashDbEntry entry;
        EXPECT_EQ(c.find, GetDBParameters(db, c.wanted, &entry)) << c.wanted << " " << c.content.size();
        if (c.records >= 0) {
            ASSERT_EQ(0, SeekDbImage(db, entry));
            int records = 0;
            std::vector<uint8_t> r;
            while (ReadDbRecord(&r) > 0)
                records++;
            EXPECT_EQ(c.records, records) << c.wanted << " " << c.content.size();
        }
        EXPECT_EQ(0, CloseDB(db));
    }
}

TEST_F(FlashDatabase, TheToolRefusesBadImagesAndKeepsTheOldDatabase) {
    std::string before = Bytes(dir_ / "flash.db");
    std::string s37 = testutil::ReadFile(dir_ / "app.s37");
    size_t at = s37.find("\nS3") + 10;
    // A 0 becomes 1 and any other digit becomes 0, so the character changes whatever srec_cat
    // wrote there.
    s37[at] = s37[at] == '0' ? '1' : '0';  // a data digit: the checksum no longer fits
    testutil::WriteFile(dir_ / "bad.s37", s37);
    testutil::WriteFile(dir_ / "short.bin", std::string(300, 'x'));
    // Four reasons to refuse: a wrong checksum, 300 bytes that are no multiple of 257, a
    // 16-character name that leaves no room for its NUL, and the same name given twice.
    EXPECT_EQ(1, Flashdb({"flash.db", "--srec", "Pckg_03", "bad.s37"}));
    EXPECT_EQ(1, Flashdb({"flash.db", "--phone", "R3H", "short.bin"}));
    EXPECT_EQ(1, Flashdb({"flash.db", "--srec", "a_name_too_long_", "app.s37"}));
    EXPECT_EQ(1, Flashdb({"flash.db", "--srec", "x", "app.s37", "--srec", "x", "bug.s28"}));
    // Each refused run named flash.db as its output, so equal bytes show that the old file was
    // left as it was.
    EXPECT_EQ(before, Bytes(dir_ / "flash.db"));
}

}  // namespace
