// Tests of taking a call out of a request: query string and body, multipart
// bodies, and the last-call store.
#include "common/calldata.h"

#include <gtest/gtest.h>

namespace {

// Builds requests by hand and checks what the two extraction functions and the last-call store
// make of them. Multipart() wraps a body in a request whose boundary is "--XyZ", and Part()
// produces one section with that same boundary, so the two must be changed together. Failing
// bodies are listed in a table with their expected codes. The counter and the store are
// process-wide, so tests compare with values they have just set or read.
HttpRequest Multipart(const std::string& body) {
    HttpRequest r;
    r.method = HttpMethod::POST;
    r.line_terminator = "\r\n";
    r.multipart = true;
    r.boundary = "--XyZ";
    r.body = body;
    r.content_length = uint32_t(body.size());
    return r;
}

// The closing "\r\n" belongs to the delimiter, not to the content: a part made with "bkMirror"
// must be read back as exactly that. The caller adds the final "--XyZ--".
std::string Part(const std::string& name, const std::string& content) {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + content + "\r\n";
}

TEST(StandardCallData, NameFromTheQueryAndArgumentsFromTheBody) {
    HttpRequest r;
    r.target = "/Brasko?FunctionName=bkExecute&x=1";
    r.body = "<wddxPacket/>";
    r.content_length = 13;
    CallData call;
    ASSERT_EQ(0, GetStandardCallData(&r, &call));
    EXPECT_EQ("bkExecute", call.function_name);
    EXPECT_EQ("<wddxPacket/>", call.args.value());

    // The first call moved the body away; clearing it and the length gives a defined request
    // without body, which must yield the default packet.
    r.body.clear();
    r.content_length = 0;
    ASSERT_EQ(0, GetStandardCallData(&r, &call));
    EXPECT_EQ(kDefaultArgumentPacket, call.args.value());

    r.target = "/Brasko?Function=bkExecute";
    EXPECT_EQ(400, GetStandardCallData(&r, &call));
    // One character above kMaxFunctionName.
    r.target = "/Brasko?FunctionName=" + std::string(33, 'f');
    EXPECT_EQ(400, GetStandardCallData(&r, &call));
}

TEST(MultipartCallData, ReadsNameAndArgumentsAndSkipsPostIt) {
    CallData call;
    // The arguments contain a line break of their own, which must survive, as content ends at the
    // boundary and not at the first "\r\n".
    HttpRequest r = Multipart(Part("PostIt", "1") + Part("FunctionName", "bkMirror") +
                              Part("FunctionArgs", "<a>\r\n b</a>") + "--XyZ--\r\n");
    ASSERT_EQ(0, GetMultipartCallData(r, &call));
    EXPECT_EQ("bkMirror", call.function_name);
    EXPECT_EQ("<a>\r\n b</a>", call.args.value());
}

struct MultipartCase {
    const char* name;
    std::string body;
    int expected;
};

class MultipartFailure : public ::testing::TestWithParam<MultipartCase> {};

// The absence of arguments matters most for "unknown_part", where a valid FunctionArgs part was
// read before the bad one.
TEST_P(MultipartFailure, GivesItsCodeAndNoArguments) {
    CallData call;
    EXPECT_EQ(GetParam().expected, GetMultipartCallData(Multipart(GetParam().body), &call));
    EXPECT_FALSE(call.args.has_value());
}

// "unclosed_name" ends before the closing quote. "name_without_boundary_after" has content with no
// end, so reading the value fails with -3 before the search for the next boundary could give -7.
const MultipartCase kFailures[] = {
    {"no_leading_boundary", "x" + Part("FunctionName", "a") + "--XyZ--", -1},
    {"no_disposition", "--XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n--XyZ--", -2},
    {"unclosed_name", "--XyZ\r\nContent-Disposition: form-data; name=\"FunctionName", -2},
    {"unknown_part", Part("FunctionArgs", "<a/>") + Part("Other", "1") + "--XyZ--", -6},
    {"empty_name", Part("FunctionName", "") + "--XyZ--", 400},
    {"empty_arguments", Part("FunctionArgs", "") + "--XyZ--", 400},
    {"name_of_33", Part("FunctionName", std::string(33, 'n')) + "--XyZ--", -5},
    {"name_without_boundary_after", "--XyZ\r\nContent-Disposition: form-data; name=\"FunctionName\"\r\n\r\nx",
     -3},
};
// The name of a case becomes part of the test's name, so it must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, MultipartFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MultipartCallData, PlainRequestIsNoMultipart) {
    HttpRequest r;
    CallData call;
    EXPECT_EQ(-99, GetMultipartCallData(r, &call));
}

TEST(LastCallStore, KeepsCopiesOfTheLastCallAndResponse) {
    // Compared relative to the first value, since other tests in the process may have counted too.
    int first = NextCallNumber();
    EXPECT_EQ(first + 1, NextCallNumber());
    EXPECT_EQ(first + 1, GetCallCounter());

    CallData call{7, "bkMirror", std::string("<a/>")};
    ASSERT_EQ(0, StoreRequest(call));
    CallResponse response{7, true, 0, std::string("<b/>")};
    ASSERT_EQ(0, StoreResponse(response));
    LastCall last = GetLastCall();
    EXPECT_EQ(7, last.call_number);
    EXPECT_EQ("bkMirror", last.function_name);
    EXPECT_EQ("<a/>", last.args.value());
    EXPECT_TRUE(last.terminate);
    EXPECT_EQ("<b/>", last.result.value());

    // A call without arguments leaves none stored.
    ASSERT_EQ(0, StoreRequest(CallData{8, "bkStatus", std::nullopt}));
    EXPECT_FALSE(GetLastCall().args.has_value());
}

// Covers both sides of the limit. The 5-byte text follows the longest one to show that a reused
// string keeps nothing of its earlier content.
TEST(LastCallStore, KeepsTheStartOfLongTextsWithTheirFullSize) {
    struct Case {
        size_t size;
        size_t kept;
    } cases[] = {
        {0, 0},
        {kLastCallTextMax, kLastCallTextMax},
        {kLastCallTextMax + 1, kLastCallTextMax},
        {1 << 20, kLastCallTextMax},
        {5, 5},
    };
    for (const Case& c : cases) {
        std::string text(c.size, 'a');
        // A different first character tells the start of the text from its tail.
        if (c.size > 0) text[0] = 'b';
        ASSERT_EQ(0, StoreRequest(CallData{9, "bkExecute", text}));
        ASSERT_EQ(0, StoreResponse(CallResponse{9, false, 0, text}));
        LastCall last = GetLastCall();
        // value() throws when nothing is stored, so the case of size 0 also proves that an empty
        // text counts as present.
        EXPECT_EQ(text.substr(0, c.kept), last.args.value()) << c.size;
        EXPECT_EQ(c.size, last.args_size);
        EXPECT_EQ(text.substr(0, c.kept), last.result.value()) << c.size;
        EXPECT_EQ(c.size, last.result_size);
    }
}

}  // namespace
