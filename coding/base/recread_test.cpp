#include "coding/base/recread.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "coding/base/cem.h"
#include "coding/base/reccomp_test_util.h"
#include "coding/base/record_test_util.h"

namespace {

class RecReadTest : public rectest::RecordTest {
  protected:
    void TearDown() override { recClose(stream_); }
    // Opens a compiled fixture of testdata/records.
    FILE* OpenFixture(const std::string& fixture) {
        std::string path = rectest::CompileFixture(dir_, fixture, fixture + ".dat");
        EXPECT_NE(path, "");
        return Open(path);
    }
    // Compiles text and opens the result (reading its header unless flags say no).
    FILE* OpenText(const std::string& text, uint16_t flags = 0) {
        std::string path = rectest::Compile(dir_, "t" + std::to_string(++files_), text);
        EXPECT_NE(path, "");
        return Open(path, flags);
    }
    FILE* Open(const std::string& path, uint16_t flags = 0) {
        recClose(stream_);
        stream_ = recOpen(path.c_str(), flags);
        return stream_;
    }
    FILE* stream_ = nullptr;
    int files_ = 0;
};

// The compiler writes the one-type header example byte for byte.
TEST_F(RecReadTest, CompilerWritesTheHeaderExample) {
    std::string path = rectest::Compile(dir_, "h.dat", "short\ntype 0 DATEINAME S NAME\n");
    const unsigned char expected[] = {
        0x02, 0x00, 0x01, 0x00, 0x01, 0x02,  // 0x0100: 00 01
        0x01, 0x00, 0x02, 0x02, 0x01,        // 0x0200: 02
        0x0C, 0x00, 0x03, 0x00, 0x00, 'D',  'A', 'T',  'E',  'I', 'N', 'A', 'M', 'E', 0, 0x55,  // 0x0300
        0x02, 0x00, 0x04, 'S',  0x00, 0x55,                                                     // 0x0400
        0x05, 0x00, 0x05, 'N',  'A',  'M',  'E', 0x00, 0x07,                                    // 0x0500
        0x00, 0x00, 0xFF, 0xFF,                                                                 // 0xFF00
    };
    EXPECT_EQ(testutil::ReadFile(path),
              std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST_F(RecReadTest, ReadsTheRepeatGroupExample) {
    ASSERT_NE(OpenFixture("groups.rec"), nullptr);
    ASSERT_EQ(recReadRecord(stream_, "ENTRY"), 0);
    EXPECT_STREQ(recGetRecordName(), "ENTRY");
    EXPECT_EQ(recGetRecordId(), 1);
    uint8_t kind = 0;
    uint16_t number = 0;
    char text[8];
    EXPECT_EQ(recReadByte("KIND", &kind), 0);
    EXPECT_EQ(kind, 7);
    for (const char* want : {"A", "B"}) {
        EXPECT_EQ(recReadWord("NUMBER", &number), 0);
        EXPECT_EQ(recReadStr("TEXT", text, sizeof text), 0);
        EXPECT_STREQ(text, want);
    }
    EXPECT_EQ(number, 2);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    EXPECT_EQ(recReadStr("TEXT", text, sizeof text), -1);  // the walk has ended
    EXPECT_EQ(CEMGetErrorCode(0), 4323);
    ExpectDlError(12, 8, 1, -23);

    // The same type with count 0: each field of the group is absent once.
    ASSERT_EQ(recReadRecord(stream_, "ENTRY"), 0);
    number = 0xBEEF;
    EXPECT_EQ(recReadByte("KIND", &kind), 0);
    EXPECT_EQ(kind, 8);
    EXPECT_EQ(recReadWord("NUMBER", &number), REC_ABSENT_FIELD);
    EXPECT_EQ(recReadStr("TEXT", text, sizeof text), REC_ABSENT_FIELD);
    EXPECT_EQ(number, 0xBEEF);
}

TEST_F(RecReadTest, FieldOfAnotherLetterIsRefusedAfterSkipping) {
    ASSERT_NE(OpenFixture("groups.rec"), nullptr);
    ASSERT_EQ(recReadRecord(stream_, "ENTRY"), 0);
    uint16_t word = 0;
    EXPECT_EQ(recReadWord("TEXT", &word), -1);  // KIND and the first NUMBER skipped
    EXPECT_EQ(CEMGetErrorCode(0), 4323);
    ExpectDlError(12, 6, 1, -23);
    EXPECT_EQ(dlGetRecordPos(), 5);  // KIND, the count and NUMBER
}

TEST_F(RecReadTest, OptionalGroupAbsentAndPresent) {
    ASSERT_NE(OpenFixture("groups.rec"), nullptr);
    uint16_t first = 0, last = 0;
    uint8_t b1 = 0xEE, b2 = 0xEE;
    ASSERT_EQ(recReadRecord(stream_, "OPT"), 0);
    EXPECT_EQ(recReadWord("FIRST", &first), 0);
    EXPECT_EQ(recReadByte("OPT1", &b1), REC_ABSENT_FIELD);
    EXPECT_EQ(recReadByte("OPT2", &b2), REC_ABSENT_FIELD);
    EXPECT_EQ(recReadWord("LAST", &last), 0);
    EXPECT_EQ(first, 0x1234);
    EXPECT_EQ(last, 0x5678);  // the two bytes right after the presence byte
    EXPECT_EQ(b1, 0xEE);

    ASSERT_EQ(recReadRecord(stream_, "OPT"), 0);
    EXPECT_EQ(recReadWord("LAST", &last), 0);  // skips through the present group
    EXPECT_EQ(last, 4);
    ASSERT_EQ(recResetRecord(recGetRecordId()), 0);
    EXPECT_EQ(recReadByte("OPT2", &b2), 0);
    EXPECT_EQ(b2, 3);
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

TEST_F(RecReadTest, OptionalGroupInsideARepeatGroup) {
    ASSERT_NE(OpenFixture("groups.rec"), nullptr);
    ASSERT_EQ(recReadRecord(stream_, "MIXED"), 0);
    char name[4];
    ASSERT_EQ(recReadStr("NAME", name, sizeof name), 0);
    struct {
        uint8_t code;
        int rc;
        uint16_t value;
    } want[] = {{1, 0, 5}, {2, REC_ABSENT_FIELD, 0}, {3, 0, 7}};
    for (const auto& w : want) {
        uint8_t code = 0;
        uint16_t value = 0;
        EXPECT_EQ(recReadByte("CODE", &code), 0);
        EXPECT_EQ(recReadWord("VALUE", &value), w.rc);
        EXPECT_EQ(code, w.code);
        EXPECT_EQ(value, w.value);
    }
    EXPECT_EQ(dlGetRecordPos(), dlGetRecordLength());
}

TEST_F(RecReadTest, ReadsEveryLetterAndLongRecords) {
    ASSERT_NE(OpenFixture("groups.rec"), nullptr);
    ASSERT_EQ(recReadRecord(stream_, "ALL"), 0);
    uint8_t bytes[255], count = 0, b = 0;
    uint16_t w = 0;
    uint32_t l = 0;
    char s[8];
    EXPECT_EQ(recReadBuf("BYTES", bytes, &count, sizeof bytes), 0);
    EXPECT_EQ(recReadByte("B", &b), 0);
    EXPECT_EQ(recReadWord("W", &w), 0);
    EXPECT_EQ(recReadLong("L", &l), 0);
    EXPECT_EQ(recReadStr("S", s, sizeof s), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(b, 200);
    EXPECT_EQ(w, 0xFFFF);
    EXPECT_EQ(l, 0x89ABCDEFu);
    EXPECT_STREQ(s,
                 "\xC3\xBC"
                 "ber");

    ASSERT_EQ(recReadRecord(stream_, "ALL"), 0);
    EXPECT_GT(dlGetRecordLength(), 255);
    EXPECT_EQ(recReadBuf("BYTES", bytes, &count, 10), -1);  // 250 bytes do not fit 10
    // A failure stays in dlError and stops later walks until it is reset.
    ASSERT_EQ(recResetRecord(recGetRecordId()), 0);
    char small[8];
    EXPECT_EQ(recReadStr("S", small, sizeof small), -1);
    dlResetError();
    ASSERT_EQ(recResetRecord(recGetRecordId()), 0);
    EXPECT_EQ(recReadStr("S", small, sizeof small), -1);  // 20 characters do not fit 8
    dlResetError();
    ASSERT_EQ(recResetRecord(recGetRecordId()), 0);
    char longer[32];
    EXPECT_EQ(recReadStr("S", longer, sizeof longer), 0);
    EXPECT_EQ(std::string(longer), std::string(20, 'z'));
}

TEST_F(RecReadTest, NamedReadsPassOtherRecordsAndEndSilently) {
    ASSERT_NE(OpenFixture("groups.rec"), nullptr);
    ASSERT_EQ(recReadRecord(stream_, "MIXED"), 0);
    ASSERT_EQ(recReadRecord(stream_, "ENTRY"), 0);  // the two ALL records passed
    uint8_t kind = 0;
    EXPECT_EQ(recReadByte("", &kind), 0);  // an empty name takes the next field
    EXPECT_EQ(kind, 9);
    EXPECT_EQ(recReadRecord(stream_, "ENTRY"), -1);
    EXPECT_EQ(dlGetErrorRc(), -1);
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

// Field names are found through an index of each header: a later header whose
// names take the same place in the string pool is read by its own names, and a
// name that comes twice is found again from where the walk stands.
TEST_F(RecReadTest, FieldNamesFollowTheHeaderInForce) {
    uint16_t value = 0;
    ASSERT_NE(OpenText("short\ntype 0 REC WW A,B\nrecord REC 1 2\n"), nullptr);
    ASSERT_EQ(recReadRecord(stream_, "REC"), 0);
    EXPECT_EQ(recReadWord("A", &value), 0);
    EXPECT_EQ(value, 1);
    ASSERT_NE(OpenText("short\ntype 0 REC WW B,A\nrecord REC 3 4\n"), nullptr);
    ASSERT_EQ(recReadRecord(stream_, "REC"), 0);
    EXPECT_EQ(recReadWord("A", &value), 0);
    EXPECT_EQ(value, 4);

    ASSERT_NE(OpenText("short\ntype 0 REC WWW A,B,A\nrecord REC 5 6 7\n"), nullptr);
    ASSERT_EQ(recReadRecord(stream_, "REC"), 0);
    EXPECT_EQ(recReadWord("A", &value), 0);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(recReadWord("A", &value), 0);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(recReadWord("B", &value), -1);  // behind the walk: not found
    EXPECT_EQ(CEMGetErrorCount(), 1);
}

TEST_F(RecReadTest, UnnamedReadsTakeEveryRecord) {
    ASSERT_NE(OpenFixture("groups.rec"), nullptr);
    std::string names;
    while (recReadRecord(stream_, "") == 0)
        names += std::string(recGetRecordName()) + " ";
    EXPECT_EQ(names, "DATEINAME ENTRY ENTRY OPT OPT MIXED ALL ALL ENTRY ");
}

TEST_F(RecReadTest, LooksAtTheNextRecordWithoutTakingIt) {
    ASSERT_NE(OpenFixture("groups.rec"), nullptr);
    uint16_t id = 0xFFFF;
    ASSERT_EQ(recNextRecId(stream_, &id), 0);
    EXPECT_EQ(id, 0);
    ASSERT_EQ(recReadRecord(stream_, "MIXED"), 0);
    ASSERT_EQ(recNextRecId(stream_, &id), 0);
    EXPECT_EQ(id, 4);
    ASSERT_EQ(recReadRecord(stream_, ""), 0);
    ASSERT_EQ(recNextRecId(stream_, &id), 0);  // the next one is in the long form
    EXPECT_EQ(id, 4);
    ASSERT_EQ(recReadRecord(stream_, ""), 0);
    EXPECT_STREQ(recGetRecordName(), "ALL");
    ASSERT_EQ(recReadRecord(stream_, ""), 0);
    EXPECT_EQ(recNextRecId(stream_, &id), -1);
    EXPECT_EQ(dlGetErrorRc(), -1);
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

TEST_F(RecReadTest, CountAndPresenceReadAhead) {
    ASSERT_NE(OpenFixture("groups.rec"), nullptr);
    ASSERT_EQ(recReadRecord(stream_, "ENTRY"), 0);
    uint8_t kind;
    ASSERT_EQ(recReadByte("KIND", &kind), 0);
    EXPECT_EQ(recReadRepeatCount(), 2);
    EXPECT_EQ(recGetRepeatCount(), 2);
    uint16_t number = 0;
    EXPECT_EQ(recReadWord("NUMBER", &number), 0);
    EXPECT_EQ(number, 1);

    ASSERT_EQ(recReadRecord(stream_, "OPT"), 0);
    ASSERT_EQ(recReadRecord(stream_, "OPT"), 0);
    uint16_t first = 0, last = 0;
    ASSERT_EQ(recReadWord("FIRST", &first), 0);
    EXPECT_EQ(recReadOptionalFlag(), 1);
    EXPECT_EQ(recGetOptionalFlag(), 1);
    uint8_t b = 0;
    EXPECT_EQ(recReadByte("OPT1", &b), 0);
    EXPECT_EQ(b, 2);

    // Absent group: the flag read walks past its fields.
    ASSERT_EQ(recReadRecord(stream_, "MIXED"), 0);
    recResetOptionalFlag();
    ASSERT_NE(OpenFixture("groups.rec"), nullptr);
    ASSERT_EQ(recReadRecord(stream_, "OPT"), 0);
    ASSERT_EQ(recReadWord("FIRST", &first), 0);
    EXPECT_EQ(recReadOptionalFlag(), 0);
    EXPECT_EQ(recReadWord("", &last), 0);
    EXPECT_EQ(last, 0x5678);
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

TEST_F(RecReadTest, FixedFileRecords) {
    ASSERT_NE(OpenFixture("fixed.rec"), nullptr);
    struct {
        uint8_t kind;
        uint16_t number;
        const char* text;
    } want[] = {{1, 0x0102, "AB"}, {2, 0x0304, "CDEF"}, {3, 5, ""}};
    for (const auto& w : want) {
        ASSERT_EQ(recReadRecord(stream_, "ignored"), 0);
        EXPECT_STREQ(recGetRecordName(), "");
        EXPECT_EQ(recGetRecordId(), 0);
        EXPECT_EQ(dlGetRecordLength(), 8);
        uint8_t kind;
        uint16_t number;
        char text[8];
        EXPECT_EQ(recReadByte("KIND", &kind), 0);
        EXPECT_EQ(recReadWord("NUMBER", &number), 0);
        EXPECT_EQ(recReadStr("TEXT", text, sizeof text), 0);
        EXPECT_EQ(kind, w.kind);
        EXPECT_EQ(number, w.number);
        EXPECT_STREQ(text, w.text);
    }
    uint16_t id = 77;
    EXPECT_EQ(recNextRecId(stream_, &id), 0);
    EXPECT_EQ(id, 77);
    EXPECT_EQ(recReadRecord(stream_, ""), -1);
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

TEST_F(RecReadTest, FixedFileCutInsideARecord) {
    ASSERT_NE(OpenText("fixed 3\nlayout BBB A,B,C\nheaderless 01 02 03\nbytes 07\n"), nullptr);
    ASSERT_EQ(recReadRecord(stream_, ""), 0);
    uint8_t c = 0;
    EXPECT_EQ(recReadByte("C", &c), 0);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(recReadRecord(stream_, ""), -1);
    EXPECT_EQ(dlGetErrorRc(), -4);
    EXPECT_EQ(CEMGetErrorCode(0), 4304);
}

TEST_F(RecReadTest, FixedRecordsLongerThan255AreRefused) {
    ASSERT_NE(OpenText("fixed 300\nlayout B K\nrecord 1\n"), nullptr);
    EXPECT_EQ(recReadRecord(stream_, ""), -1);
    EXPECT_EQ(CEMGetErrorCode(0), 4309);
    EXPECT_EQ(recReadRecord(stream_, ""), -1);
}

// Broken headers: the file is closed and recOpen gives null with the cause.
TEST_F(RecReadTest, BadHeadersAreRefused) {
    const std::string ok_start = "raw 0x100 00 01\nraw 0x200 02\n";
    struct Case {
        const char* what;
        std::string text;
        int code;
        int function, rc;
    } cases[] = {
        {"first record not 0x0100", "raw 0x200 02\n", 4321, 1, -21},
        {"version 0x0101", "raw 0x100 01 01\n", 4320, 1, -20},
        {"format kind 3", "raw 0x100 00 01\nraw 0x200 03\n", 4322, 1, -22},
        {"id 128", ok_start + "raw 0x300 80 00 \"X\" 00\n", 4325, 121, -25},
        {"0x0400 missing", ok_start + "raw 0x300 00 00 \"X\" 00\nraw 0x500 \"N\" 00\n", 4321, 121, -21},
        {"texts over the pool",
         ok_start + "raw 0x300 00 00 \"X\" 00\nraw 0x400 \"" + std::string(1000, 'B') +
             "\" 00\nraw 0x500 \"" + std::string(998, 'N') + "\" 00\n",
         4324, 121, -24},
        {"no zero byte in a text", ok_start + "raw 0x300 00 00 \"X\"\n", 0, 71, -9},  // silent
        {"fixed without length", "raw 0x100 00 01\nraw 0x200 01\n", 4309, 5, -9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEMResetErrorList(0);
        EXPECT_EQ(OpenText(c.text), nullptr);
        EXPECT_EQ(CEMGetErrorCount(), c.code ? 1 : 0);
        if (c.code) {
            EXPECT_EQ(CEMGetErrorCode(0), c.code);
        }
        int16_t f, r;
        dlGetError(nullptr, &f, nullptr, &r);
        EXPECT_EQ(f, c.function);
        EXPECT_EQ(r, c.rc);
    }
    // After a bad header no header is in force and the last walk is over.
    uint8_t b;
    EXPECT_EQ(recReadByte("", &b), -1);
    std::string plain = rectest::Compile(dir_, "plain.dat", "raw 1 02\n");
    stream_ = recOpen(plain.c_str(), REC_OPEN_NO_HEADER);
    ASSERT_NE(stream_, nullptr);
    EXPECT_EQ(recReadRecord(stream_, ""), -1);
    ExpectDlError(12, 4, 1, -22);
    // Types declared in memory read such a file.
    recDefineRecordType(1, 1, "ONE", "B", "X");
    recClose(stream_);
    stream_ = recOpen(plain.c_str(), REC_OPEN_NO_HEADER);
    ASSERT_EQ(recReadRecord(stream_, "ONE"), 0);
    EXPECT_EQ(recReadByte("X", &b), 0);
    EXPECT_EQ(b, 2);
}

// Header texts of 2000 bytes fill the pool; one byte more does not fit.
TEST_F(RecReadTest, PoolHoldsExactly2000Bytes) {
    // Name "XYZ" (4 bytes), 665 letters (666), 665 names "N" with commas (1330).
    std::string format(665, 'B'), names = "N";
    for (int i = 1; i < 665; ++i)
        names += ",N";
    EXPECT_NE(OpenText("short\ntype 0 XYZ " + format + " " + names + "\n"), nullptr);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    EXPECT_EQ(OpenText("short\ntype 0 XYZW " + format + " " + names + "\n"), nullptr);
    EXPECT_EQ(CEMGetErrorCode(0), 4324);
}

TEST_F(RecReadTest, UndeclaredRecordTypeIsRefused) {
    ASSERT_NE(OpenText("short\ntype 0 A B X\nraw 5 01\nrecord A 1\n"), nullptr);
    EXPECT_EQ(recReadRecord(stream_, "A"), -1);
    EXPECT_EQ(CEMGetErrorCode(0), 4321);
    ExpectDlError(12, 11, 1, -21);
    EXPECT_EQ(recReadRecord(stream_, "A"), 0);  // the next record is fine
}

TEST_F(RecReadTest, RecordShorterThanItsFormat) {
    ASSERT_NE(OpenText("short\ntype 0 A BW X,Y\nraw 0 01 02\n"), nullptr);
    ASSERT_EQ(recReadRecord(stream_, "A"), 0);
    uint16_t y = 0;
    EXPECT_EQ(recReadWord("Y", &y), -1);
    EXPECT_EQ(dlGetErrorRc(), -9);
    EXPECT_EQ(y, 0);
}

TEST_F(RecReadTest, TypeTableLookupsAndHeaderlessOpen) {
    ASSERT_NE(OpenText("short\ntype 0 ZERO B A\ntype 2 TWO W B\n"), nullptr);
    EXPECT_EQ(recGetRecIdByName("ZERO"), 0);
    EXPECT_EQ(recGetRecIdByName("TWO"), 0xFFFF);  // the scan stops at the free id 1
    EXPECT_EQ(recGetRecIdByName("zero"), 0xFFFF);

    // A file without header is read with the types in force.
    recDefineRecordType(1, 1, "ONE", "S", "T");
    EXPECT_EQ(recGetRecIdByName("TWO"), 2);
    recDefineRecordType(200, 1, "IGNORED", "B", "X");
    ASSERT_NE(OpenText("raw 2 34 12\nraw 1 \"hi\" 00\n", REC_OPEN_NO_HEADER), nullptr);
    uint16_t w = 0;
    ASSERT_EQ(recReadRecord(stream_, "TWO"), 0);
    EXPECT_EQ(recReadWord("B", &w), 0);
    EXPECT_EQ(w, 0x1234);
    ASSERT_EQ(recReadRecord(stream_, "ONE"), 0);
    char t[4];
    EXPECT_EQ(recReadStr("T", t, sizeof t), 0);
    EXPECT_STREQ(t, "hi");
    EXPECT_EQ(recResetRecord(3), -1);
    EXPECT_EQ(recResetRecord(128), -1);
    // Declaring the current type anew ends the walk of its record.
    recDefineRecordType(1, 1, "ONE", "SS", "T,U");
    EXPECT_EQ(recReadStr("", t, sizeof t), -1);
    ASSERT_EQ(recResetRecord(1), 0);
    EXPECT_EQ(recReadStr("U", t, sizeof t), -1);  // the record holds one text only
}

TEST_F(RecReadTest, MalformedFormatsFailCleanly) {
    struct Case {
        const char* format;
        const char* names;
        const char* data;
        int step;
    } cases[] = {
        {"B((B))", "A,B,C", "01 01 00 01 00 02", 1},  // nested repeat group
        {"{{B}}", "A", "01 01 05", 2},                // nested optional group
        {"BX", "A,B", "01 02", 3},                    // unknown letter
        {"B}", "A,B", "01", 4},                       // unbalanced }
        {"B)", "A,B", "01", 5},                       // unbalanced )
        {"B", "A,B", "01", 3},                        // more names than letters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        CEMResetErrorList(0);
        std::string text = "raw 0x100 00 01\nraw 0x200 02\nraw 0x300 00 00 \"R\" 00\nraw 0x400 \"" +
                           std::string(c.format) + "\" 00\nraw 0x500 \"" + c.names +
                           "\" 00\nraw 0xFF00\nraw 0 " + c.data + "\n";
        ASSERT_NE(OpenText(text), nullptr);
        ASSERT_EQ(recReadRecord(stream_, "R"), 0);
        uint8_t b;
        for (int i = 0; i < 4; ++i)
            recReadByte("", &b);  // walk until it fails
        ASSERT_GE(CEMGetErrorCount(), 1);
        EXPECT_EQ(CEMGetErrorCode(0), 4323);
    }
}

// A record file stored as a member of a container ends where the member ends.
TEST_F(RecReadTest, ReadsAMemberOfAContainer) {
    std::string member = testutil::ReadFile(rectest::CompileFixture(dir_, "dateiname.rec", "m.dat"));
    ASSERT_FALSE(member.empty());
    testutil::WriteFile(dir_ / "cont.dat", "XYZ\x02" + member + "\x07\x01\x00\x55\x53");  // a record follows
    std::string entry = std::string("ABC.DAT") + std::string(6, '\0') + "cont.dat" + std::string(5, '\0');
    entry += std::string{3, 0, char(member.size()), char(member.size() >> 8), 0, 0};
    testutil::WriteFile(dir_ / "idx.dir", entry);

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);  // the container is opened by its bare name
    stream_ = recOpenMember("IDX.DIR", "..\\abc.dat", 0);
    ASSERT_NE(stream_, nullptr);
    ASSERT_EQ(recReadRecord(stream_, "DATEINAME"), 0);
    char name[13];
    EXPECT_EQ(recReadStr("NAME", name, sizeof name), 0);
    EXPECT_STREQ(name, "ABC.X01");
    uint16_t id = 0;
    EXPECT_EQ(recNextRecId(stream_, &id), -1);
    EXPECT_EQ(recReadRecord(stream_, ""), -1);
    EXPECT_EQ(dlGetErrorRc(), -1);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    EXPECT_EQ(recOpenMember("idx.dir", "other.dat", 0), nullptr);
    ASSERT_EQ(chdir(cwd), 0);
}

// The compiler refuses a bad description with status 1 and leaves its output alone.
TEST_F(RecReadTest, CompilerRefusesBadDescriptions) {
    const std::string types = "short\ntype 0 A B X\ntype 1 E B(WS) K,N,T\n";
    const std::string cases[] = {
        "short\ntype 0 A BQ X,Y\n",             // unknown letter
        "short\ntype 0 A BW X\n",               // fewer names than letters
        "short\ntype 0 A B(B(B)) X,Y,Z\n",      // nested repeat groups
        "short\ntype 0 A B{B X,Y\n",            // group not closed
        "short\ntype 128 A B X\n",              // id above 127
        "short\ntype 1 A B X\ntype 1 C W Y\n",  // two types of one id
        types + "record A 256\n",               // value out of range
        types + "record A\n",                   // missing value
        types + "record A 1 2\n",               // one value too many
        types + "record B 1\n",                 // undeclared type
        types + "record A \"x\"\n",             // a string for a byte
        types + "record E 7 (1 \"A\"\n",        // group not closed
        types + "record E 7 (1 \"A\" 2)\n",     // missing ','
        "record A 1\n",                         // no header
        "fixed 2\nlayout W X\nrecord 1\nrecord 0x10000\n",
        "fixed 2\nlayout L X\nrecord 1\n",  // longer than the fixed length
        "short\ntype 0 A A X\nrecord A \"" + std::string(256, 'a') + "\"\n",
        "raw 1 0G\n",                         // not a byte
        "short\nrecord A 1\ntype 0 A B X\n",  // type after the header
    };
    const std::string output = dir_ / "out.dat";
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        testutil::WriteFile(output, "keep");
        testutil::WriteFile(dir_ / "bad.rec", text);
        EXPECT_EQ(rectest::RunReccomp(dir_ / "bad.rec", output), 1);
        EXPECT_EQ(testutil::ReadFile(output), "keep");
    }
}

}  // namespace
