// Call handling: white space trimming of argument packets, and bkExecute through
// the real program with a dispatcher that echoes what it is handed.
#include "server/bk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "server/codesrv_harness.h"

namespace {

using codesrv_test::Answer;
using codesrv_test::Exchange;
using codesrv_test::Post;
using codesrv_test::Server;

// The name becomes part of the test's name, so it must be unique in the table and consist of
// letters, digits and underscores.
struct TrimCase {
    const char* name;
    const char* in;
    const char* out;
};

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, RemovesWhiteSpaceOutsideStrings) {
    std::string text = GetParam().in;
    ASSERT_EQ(0, TrimWddxArgs(&text));
    EXPECT_EQ(GetParam().out, text);
}

// What counts is the tag directly before the text. In the fourth row the blank in " a" follows
// <string> and stays, the two blanks after </string> go, and so does the one after <number>. With
// attributes the inner text is string x='1', which is longer than "string" and no beginning of it,
// so blanks are removed. Blanks inside a tag, as in name='a b', stay.
const TrimCase kTrimCases[] = {
    {"indented", "<data>\r\n\t<struct>\n  <var name='a b'>\n", "<data><struct><var name='a b'>"},
    {"string_keeps_blanks", "<string>  a  b </string>\n", "<string>  a  b </string>"},
    {"number_loses_blanks", "<number> 12 </number>", "<number>12</number>"},
    {"last_tag_of_a_run_decides", "<var name='x'><string> a</string>  <number> 1</number>",
     "<var name='x'><string> a</string><number>1</number>"},
    {"closing_string_does_not_keep", "</string> \n<x>", "</string><x>"},
    {"tag_with_attributes_does_not_keep", "<string x='1'> a </string>", "<string x='1'>a</string>"},
    {"empty", "", ""},
};
INSTANTIATE_TEST_SUITE_P(Table, Trim, ::testing::ValuesIn(kTrimCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The blank after <data> could be removed before the open tag at the end is met. Its survival
// shows that a failure leaves no half-trimmed text behind.
TEST(TrimFailure, UnterminatedTagLeavesTheTextAsItWas) {
    std::string text = "<data> <string";
    EXPECT_EQ(-1, TrimWddxArgs(&text));
    EXPECT_EQ("<data> <string", text);
}

// No fixed port is set; the tests ask server.port() for the one to connect to.
const char kServed[] = "ServicePort=0\nMethodsAllowed=POST\n";

// Holds both kinds of white space: the line breaks and indentation between tags must go, while the
// blanks in "  two  blanks " must reach the dispatcher.
const char kIndentedPacket[] =
    "<?xml version='1.0'?>\n"
    "<wddxPacket version='1.0'>\n"
    "  <header/>\n"
    "  <data>\n"
    "    <struct>\n"
    "      <var name='CmdName'>\n"
    "        <string>trelGetVersion</string>\n"
    "      </var>\n"
    "      <var name='CmdParam'>\n"
    "        <struct><var name='Text'><string>  two  blanks </string></var></struct>\n"
    "      </var>\n"
    "    </struct>\n"
    "  </data>\n"
    "</wddxPacket>\n";

// Adds no white space outside tags, so packets built from compact data need no trimming.
std::string Packet(const std::string& data) {
    return "<wddxPacket version='1.0'><header/><data>" + data + "</data></wddxPacket>";
}

// The answer has two layers. The outer packet is the server's, with its header comment; Root holds
// the struct the dispatcher was handed, written again as a packet and escaped as text, so its "<"
// appears as &lt;. The missing indentation in Root proves the trimming, and the kept blanks in
// Text prove its exception.
TEST(BkExecute, DispatcherSeesTheTrimmedRootAndItsAnswerComesBackAsOnePacket) {
    Server server(kServed, CODESRV_TESTDISP_PATH);
    ASSERT_GT(server.Start({"-mt", "4"}), 0) << server.Stderr();
    Answer a = Exchange(server.port(), Post("bkExecute", kIndentedPacket));
    ASSERT_EQ(200, a.status) << server.Log();
    EXPECT_EQ(
        "<?xml version='1.0'?><!DOCTYPE wddxPacket SYSTEM 'wddx_dtd_10.txt'><wddxPacket version='1.0'>"
        "<header><comment>result from Brasko</comment></header><data><struct>"
        "<var name='Return'><number>0</number></var>"
        "<var name='Root'><string>"
        "&lt;?xml version=&apos;1.0&apos;?&gt;&lt;!DOCTYPE wddxPacket SYSTEM &apos;wddx_dtd_10.txt&apos;&gt;"
        "&lt;wddxPacket version=&apos;1.0&apos;&gt;&lt;header/&gt;&lt;data&gt;&lt;struct&gt;"
        "&lt;var name=&apos;CmdName&apos;&gt;&lt;string&gt;trelGetVersion&lt;/string&gt;&lt;/var&gt;"
        "&lt;var name=&apos;CmdParam&apos;&gt;&lt;struct&gt;&lt;var name=&apos;Text&apos;&gt;"
        "&lt;string&gt;  two  blanks &lt;/string&gt;&lt;/var&gt;&lt;/struct&gt;&lt;/var&gt;"
        "&lt;/struct&gt;&lt;/data&gt;&lt;/wddxPacket&gt;</string></var>"
        "<var name='Overlap'><number>0</number></var>"
        "</struct></data></wddxPacket>",
        a.body);
}

TEST(BkExecute, FailuresBecomeTheirStatus) {
    Server server(kServed, CODESRV_TESTDISP_PATH);
    ASSERT_GT(server.Start({}), 0) << server.Stderr();
    // The rows follow the codes of ProcessBkExecute: a string as root gives -3 and a dispatcher
    // without a result gives -5, both answered with 500, while the parser's 400 goes out
    // unchanged. The last row succeeds because the server is not in staged mode.
    struct {
        const char* name;
        std::string body;
        int status;
    } cases[] = {
        {"root_not_a_struct", Packet("<string>x</string>"), 500},
        {"dispatcher_gives_nothing",
         Packet("<struct><var name='CmdName'><string>null</string></var></struct>"), 500},
        {"not_a_packet", "<html></html>", 400},
        {"struct_without_command_reaches_the_dispatcher",
         Packet("<struct><var name='x'><null/></var></struct>"), 200},
    };
    // One server answers all rows in turn, so a failed call must also leave it able to serve the
    // next.
    for (const auto& c : cases)
        EXPECT_EQ(c.status, Exchange(server.port(), Post("bkExecute", c.body)).status) << c.name;
}

TEST(BkExecute, StagedModeRequiresACommandName) {
    // A valid packet with a struct as root, so only the missing CmdName can make the difference
    // between the two servers.
    std::string without_name = Packet("<struct><var name='x'><null/></var></struct>");
    std::string with_name = Packet("<struct><var name='CmdName'><string>a</string></var></struct>");
    // -as with a host alone names port 80 and turns staged mode on; port 0 keeps plain serving.
    Server staged(kServed, CODESRV_TESTDISP_PATH);
    ASSERT_GT(staged.Start({"-as", "127.0.0.1"}), 0) << staged.Stderr();
    EXPECT_EQ(500, Exchange(staged.port(), Post("bkExecute", without_name)).status);
    EXPECT_EQ(200, Exchange(staged.port(), Post("bkExecute", with_name)).status);
    Server plain(kServed, CODESRV_TESTDISP_PATH);
    ASSERT_GT(plain.Start({"-as", "127.0.0.1:0"}), 0) << plain.Stderr();
    EXPECT_EQ(200, Exchange(plain.port(), Post("bkExecute", without_name)).status);
}

// Twelve clients send five calls each, up to 60 in all, and the test dispatcher reports in Overlap
// whether it was entered while another call was inside.
TEST(BkExecute, ConcurrentCallsEnterTheDispatcherOneAtATime) {
    Server server(kServed, CODESRV_TESTDISP_PATH);
    ASSERT_GT(server.Start({"-mt", "16"}), 0) << server.Stderr();
    std::string packet = Packet("<struct><var name='CmdName'><string>a</string></var></struct>");
    // Shared by all client threads, hence atomic.
    std::atomic<int> answered{0}, overlapped{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 12; i++) {
        clients.emplace_back([&] {
            for (int k = 0; k < 5; k++) {
                Answer a = Exchange(server.port(), Post("bkExecute", packet));
                // Calls not answered with 200 carry no Overlap value to judge and are left out of
                // both counts.
                if (a.status != 200) continue;
                answered++;
                if (a.body.find("<var name='Overlap'><number>1</number>") != std::string::npos) overlapped++;
            }
        });
    }
    // The threads use the server, the packet and the counters by reference, so they must end
    // before the counters are read and the locals go away.
    for (std::thread& t : clients)
        t.join();
    // Without this check the test would pass even if no call had been answered.
    EXPECT_GT(answered, 0);
    EXPECT_EQ(0, overlapped);
}

TEST(BkExecute, CodesrvAnswersUnknownCommandWithServerError) {
    // Without the test dispatcher's path the server runs with codesrv's own dispatcher.
    Server server(kServed);
    ASSERT_GT(server.Start({}), 0) << server.Stderr();
    Answer a =
        Exchange(server.port(),
                 Post("bkExecute", Packet("<struct><var name='CmdName'><string>a</string></var></struct>")));
    EXPECT_EQ(500, a.status);
    // Several failures end in 500; the log line shows that the dispatcher was called and gave no
    // value.
    EXPECT_NE(std::string::npos, server.Log().find("call to 'zanbAction()' returned NULL pointer"));
}

}  // namespace
