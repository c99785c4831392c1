/*
 * Checks the buffer functions through their handles: contents, status codes, and the step in the
 * newest error-list entry, which tells apart failures that share a code. Make and Content wrap
 * create, write and read, so that a test can state buffers as byte lists. The buffer table belongs
 * to the process and the fixture does not clear it, so slots left by one test are still there in
 * the next. Handle numbers therefore depend on what ran before.
 */
#include "coding/base/cdhbuf.h"

#include <gtest/gtest.h>

#include "coding/base/cem.h"

namespace {

using Bytes = std::vector<uint8_t>;

class CdhBufTest : public ::testing::Test {
  protected:
    void SetUp() override { CEMSetLogging(0); }
    CDHBinBufHandle Make(const Bytes& bytes) {
        CDHBinBufHandle h;
        int status;
        CDHBinBufCreate(&h, &status);
        EXPECT_EQ(status, 0);
        // For an empty list data() may be null, which the write accepts because the count is 0.
        CDHBinBufWrite(h, bytes.data(), int(bytes.size()), &status);
        EXPECT_EQ(status, 0);
        return h;
    }
    Bytes Content(CDHBinBufHandle h) {
        Bytes out;
        int status;
        CDHBinBufRead(h, &out, &status);
        EXPECT_EQ(status, 0);
        return out;
    }
    // The code and step of the newest error-list entry; {0, 0} for an empty list.
    std::pair<int, int> LastReport() {
        // Entries are indexed from 0, so the newest is at n - 1; null is passed for the fields not
        // wanted.
        int n = CEMGetErrorCount(), code = 0, step = 0;
        if (n > 0) CEMGetError(n - 1, &code, nullptr, nullptr, nullptr, &step, nullptr, nullptr, nullptr);
        return {code, step};
    }
};

TEST_F(CdhBufTest, HandlesAreReusedAndTheTableShrinksAtItsEnd) {
    CDHBinBufHandle a = Make({}), b = Make({}), c;
    int status;
    // Handles 0 and 1 are given only if the table was empty, so this test counts on running before
    // others leave buffers behind.
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    CDHBinBufDelete(a, &status);
    EXPECT_EQ(status, 0);
    CDHBinBufCreate(&c, &status);
    EXPECT_EQ(c, 0);

    // A middle slot stays as an empty slot; the last one goes.
    CDHBinBufHandle d = Make({});  // 2
    // Slot 2 is still in use, so slot 1 stays in the table and its handle reports the empty-slot
    // step.
    CDHBinBufDelete(b, &status);
    int size;
    CDHBinBufSize(b, &size, &status);
    EXPECT_EQ(status, 1001);
    EXPECT_EQ(LastReport(), std::make_pair(1001, 1));
    CDHBinBufDelete(d, &status);
    CDHBinBufSize(d, &size, &status);
    EXPECT_EQ(status, 1001);
    EXPECT_EQ(LastReport(), std::make_pair(1001, 2));  // invalid handle now
    // Slot 1 is the last one by now, so this call also removes it from the table.
    CDHBinBufDelete(b, &status);                       // an empty slot
    EXPECT_EQ(status, 0);
    int count = CEMGetErrorCount();
    CDHBinBufDelete(99, &status);
    EXPECT_EQ(status, 1001);
    EXPECT_EQ(CEMGetErrorCount(), count);  // not reported
}

TEST_F(CdhBufTest, WritesGrowWithZerosAndWordsAreLowByteFirst) {
    CDHBinBufHandle h = Make({});
    int status;
    CDHBinBufWriteByte(h, 0x7F, 10, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Content(h), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F}));
    CDHBinBufWriteWord(h, 0x1234, 0, &status);
    EXPECT_EQ(Content(h)[0], 0x34);
    EXPECT_EQ(Content(h)[1], 0x12);
    const uint8_t more[] = {1, 2, 3};
    // Overwrites the 0x7F at position 10 and ends at 10 + 3 = 13 bytes.
    CDHBinBufWriteAt(h, more, 3, 10, &status);
    EXPECT_EQ(Content(h).size(), 13u);
    CDHBinBufWrite(h, more, 2, &status);
    EXPECT_EQ(Content(h), Bytes({1, 2}));

    // A negative write position counts as a range failure, 1002, not as the 1003 that append and
    // copy give for a negative source position.
    CDHBinBufWriteByte(h, 1, -1, &status);
    EXPECT_EQ(status, 1002);
    EXPECT_EQ(LastReport(), std::make_pair(1002, 3));
    int function_ok = 0;
    std::string function;
    CEMGetError(CEMGetErrorCount() - 1, nullptr, nullptr, nullptr, &function, nullptr, nullptr, nullptr,
                nullptr);
    function_ok = function == "CDHBinBufWrite/Change";
    EXPECT_TRUE(function_ok) << function;
}

TEST_F(CdhBufTest, ReadAtPastTheEndGivesTheRestAndFails) {
    CDHBinBufHandle h = Make({1, 2, 3, 4});
    Bytes out;
    int status;
    CDHBinBufReadAt(h, &out, 2, 1, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, Bytes({2, 3}));
    CDHBinBufReadAt(h, &out, 3, 2, &status);
    EXPECT_EQ(status, 1002);
    EXPECT_EQ(out, Bytes({3, 4}));
    EXPECT_EQ(LastReport(), std::make_pair(1002, 2));
    CDHBinBufReadAt(h, &out, 1, 9, &status);
    EXPECT_EQ(status, 1002);
    EXPECT_TRUE(out.empty());
    // Handle 7 is invalid only while the table has at most seven slots.
    CDHBinBufReadAt(7, &out, 1, 0, &status);
    EXPECT_EQ(status, 1001);
    EXPECT_EQ(LastReport(), std::make_pair(1001, 3));
}

TEST_F(CdhBufTest, ToStrWritesUpperCaseHex) {
    // The old text shows that the result replaces the string instead of being added to it.
    std::string text = "old";
    int status;
    CDHBinBufToStr(Make({0x0A, 0xFF}), &text, &status);
    EXPECT_EQ(text, "0AFF");
    CDHBinBufToStr(Make({}), &text, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text, "");
}

TEST_F(CdhBufTest, AppendCutsTheCountAndMayAppendToItself) {
    CDHBinBufHandle src = Make({1, 2, 3}), dst = Make({9});
    int status;
    // Only two bytes follow position 1, so the count of 100 is cut to 2 without an error.
    CDHBinBufAppend(src, dst, 1, 100, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    EXPECT_EQ(Content(dst), Bytes({9, 2, 3}));
    CDHBinBufAppend(dst, dst, 0, 3, &status);
    EXPECT_EQ(Content(dst), Bytes({9, 2, 3, 9, 2, 3}));

    // A deleted buffer in the middle of the table leaves an empty slot.
    CDHBinBufHandle gone = Make({}), last = Make({});
    CDHBinBufDelete(gone, &status);
    ASSERT_EQ(status, 0);
    struct Case {
        CDHBinBufHandle src, dst;
        int pos, count, code, step;
    } cases[] = {{src, dst, -1, 1, 1003, 1},  {src, dst, 0, -1, 1003, 1}, {src, 55, 0, 1, 1001, 4},
                 {gone, last, 0, 1, 1001, 2}, {src, gone, 0, 1, 1001, 2}, {src, dst, 3, 1, 1003, 3}};
    // The cases cover each check that append shares with copy; position 3 equals the size of src
    // and is already too far.
    for (const Case& c : cases) {
        CDHBinBufAppend(c.src, c.dst, c.pos, c.count, &status);
        EXPECT_EQ(status, c.code);
        EXPECT_EQ(LastReport(), std::make_pair(c.code, c.step));
    }
}

TEST_F(CdhBufTest, CopyGrowsTheDestinationUpToItsEnd) {
    CDHBinBufHandle src = Make({1, 2, 3}), empty = Make({});
    int status;
    // The destination has no bytes, so position 1 would leave a gap.
    CDHBinBufCopy(src, empty, 0, 1, 2, &status);
    EXPECT_EQ(status, 1003);
    EXPECT_EQ(LastReport(), std::make_pair(1003, 4));
    CDHBinBufCopy(src, empty, 0, 0, 2, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Content(empty), Bytes({1, 2}));
    // Starts inside the destination: the count is cut to 2, byte 1 is overwritten and the buffer
    // grows to 3.
    CDHBinBufCopy(src, empty, 1, 1, 10, &status);
    EXPECT_EQ(Content(empty), Bytes({1, 2, 3}));
    CDHBinBufCopy(src, src, 0, 1, 3, &status);  // overlapping, ascending
    EXPECT_EQ(Content(src), Bytes({1, 1, 1, 1}));
    // The overlapping copy left src with four bytes, so 4 is the first position past its end.
    CDHBinBufCopy(src, empty, 4, 0, 1, &status);
    EXPECT_EQ(LastReport(), std::make_pair(1003, 3));
    CDHBinBufCopy(src, 42, 0, 0, 1, &status);
    EXPECT_EQ(LastReport(), std::make_pair(1001, 5));
    CDHBinBufCopy(src, empty, -1, 0, 1, &status);
    EXPECT_EQ(LastReport(), std::make_pair(1003, 1));
    CDHBinBufDelete(src, &status);  // src is not the last slot: it stays as an empty one
    CDHBinBufCopy(src, empty, 0, 0, 1, &status);
    EXPECT_EQ(status, 1001);
    EXPECT_EQ(LastReport(), std::make_pair(1001, 2));
}

TEST_F(CdhBufTest, DeleteAllEmptiesTheTable) {
    Make({1});
    Make({2});
    CDHBinBufDeleteAll();
    int size, status;
    CDHBinBufSize(0, &size, &status);
    EXPECT_EQ(status, 1001);
    // Getting handle 0 again shows that the slots themselves are gone, not just their buffers.
    EXPECT_EQ(Make({}), 0);
}

}  // namespace
