// Tests of the special functions as functions over the call data: files named by
// clients, the status page, environment entries, interface status with a fake
// echo, the idle wait and the voltage file on the test clock.
#include "server/bkfunctions.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include <atomic>
#include <thread>

#include "common/config.h"
#include "common/dh.h"
#include "common/http_test_util.h"
#include "common/test_util.h"
#include "common/udp.h"
#include "platform/clock.h"
#include "platform/envtable.h"
#include "platform/process.h"
#include "server/codesrv_harness.h"

namespace {

// Four characters are replaced by entities: less-than, greater-than, ampersand and double quote.
// The single quote stays as it is, so the result fits element text and double-quoted attributes,
// but not single-quoted ones.
TEST(BkSpecialText, Wddx2HtmlEscapesMarkupCharacters) {
    EXPECT_EQ("&lt;NULL&gt;&lt;/NULL&gt;", Wddx2Html("<NULL></NULL>"));
    EXPECT_EQ("a &amp;&amp; b &quot;c&quot; 'd'", Wddx2Html("a && b \"c\" 'd'"));
    EXPECT_EQ("", Wddx2Html(""));
}

// An accepted name is joined to the directory part of the path last given to BkSetConfigFile. That
// path is state shared by the whole test program, so tests that point it elsewhere set it back to
// bkd.ini at their end.
TEST(BkSpecialFiles, OnlyPlainNamesInTheConfigurationDirectory) {
    BkSetConfigFile("/opt/trel/bin/bkd.ini");
    std::string path;
    ASSERT_EQ(0, BkClientFilePath("voltage.ini", &path));
    EXPECT_EQ("/opt/trel/bin/voltage.ini", path);
    // Capitals, digits, underscore, dash and dot are accepted, and the case of the name is kept.
    ASSERT_EQ(0, BkClientFilePath("Bkd_2-new.INI", &path));
    // Besides separators of both styles, the list holds a leading dot, a drive prefix, a space and
    // a percent sign. The percent case shows that an encoded slash is refused as it stands and is
    // not turned into a path.
    const char* refused[] = {"",        "../bkd.ini", "/etc/passwd", "cfg/bkd.ini", "..\\bkd.ini",
                             ".hidden", "C:bkd.ini",  "a b",         "x%2Fy",       "..",
                             "."};
    for (const char* name : refused)
        EXPECT_EQ(-1, BkClientFilePath(name, &path)) << name;
    // The longest accepted name has 254 characters; 255 is the first length refused.
    EXPECT_EQ(-1, BkClientFilePath(std::string(255, 'a'), &path));
    EXPECT_EQ(0, BkClientFilePath(std::string(254, 'a'), &path));
    // A configuration path without a directory part stands for the current directory, so the
    // result begins with "./" rather than with a slash, which would name the root.
    BkSetConfigFile("bkd.ini");
    ASSERT_EQ(0, BkClientFilePath("x.ini", &path));
    EXPECT_EQ("./x.ini", path);
}

TEST(BkSpecialEnvironment, NamesThatChangeWhatRunsAreRefused) {
    // Two of these contain PATH as a part of the name, so the check must not refuse every name in
    // which that word occurs. A leading underscore and lower case are accepted too.
    const char* allowed[] = {"COD_READ_PATH", "TRELLIB_TRACE_PATH", "_x1", "lower_case"};
    for (const char* name : allowed)
        EXPECT_TRUE(BkEnvironmentNameAllowed(name)) << name;
    // The list mixes two reasons for refusal. LD_PRELOAD, PATH, IFS and the like are well-formed
    // names refused for their effect on child processes; the empty name, 1ABC, A-B, A=B and the
    // last one are not valid identifiers at all.
    const char* refused[] = {"LD_PRELOAD",   "LD_LIBRARY_PATH",
                             "PATH",         "IFS",
                             "BASH_ENV",     "ENV",
                             "GCONV_PATH",   "",
                             "1ABC",         "A-B",
                             "A=B",          "A B",
                             "BASH_FUNC_x%%"};
    for (const char* name : refused)
        EXPECT_FALSE(BkEnvironmentNameAllowed(name)) << name;
}

// Builds the argument packet around ready-made pairs. The count goes into the length attribute
// unchecked, so the caller must keep it equal to the number of elements passed.
std::string EnvironmentPacket(const std::string& pairs, int count) {
    return "<wddxPacket version='1.0'><header/><data><struct><var name='Environment'><array length='" +
           std::to_string(count) + "'>" + pairs + "</array></var></struct></data></wddxPacket>";
}

// Name and value are inserted unescaped, so a caller who wants an ampersand in the value must
// write the entity, as the first case of the next test does.
std::string Pair(const std::string& name, const std::string& value) {
    return "<struct><var name='Identifier'><string>" + name + "</string></var><var name='Value'><string>" +
           value + "</string></var></struct>";
}

// Entries are applied one after another without rollback: when the second of three pairs is bad,
// the first stays set and the third is not reached. A refused name gives -6, and an element that
// is not a proper pair of strings gives -5.
TEST(BkSpecialEnvironment, SetsEntriesAndStopsAtTheFirstBadPair) {
    // The process id makes it unlikely that an entry of the same name was inherited from the
    // environment the test was started in.
    std::string tag = std::to_string(platform::ProcessId());
    std::string a = "TREL_TEST_A" + tag, b = "TREL_TEST_B" + tag, c = "TREL_TEST_C" + tag;
    struct Case {
        std::string pairs;
        int count;
        int code;
        bool a_set, b_set;
    } cases[] = {
        {Pair(a, "1 &amp; 2") + Pair(b, "two"), 2, 0, true, true},
        {Pair(a, "x") + Pair("LD_PRELOAD", "/tmp/evil.so") + Pair(b, "y"), 3, -6, true, false},
        {Pair(a, "x") + "<struct><var name='Identifier'><number>3</number></var></struct>" + Pair(b, "y"), 3,
         -5, true, false},
        {"<string>no pair</string>", 1, -5, false, false},
    };
    std::string value;
    for (const Case& t : cases) {
        // Both entries are removed before each case, since an entry left by the case before would
        // make the check for an unset name fail.
        platform::EnvTableUnset(a);
        platform::EnvTableUnset(b);
        CallData call;
        call.args = EnvironmentPacket(t.pairs, t.count);
        CallResponse response;
        EXPECT_EQ(t.code, ProcessBkEnvironment(call, &response)) << t.pairs;
        EXPECT_EQ(t.a_set, platform::EnvLookup(a.c_str(), &value)) << t.pairs;
        EXPECT_EQ(t.b_set, platform::EnvLookup(b.c_str(), &value)) << t.pairs;
        // Entries go to the program's own table. Looking there finds the name while getenv does
        // not, which is the difference these two kinds of check pin down.
        EXPECT_EQ(nullptr, getenv(a.c_str())) << "the process environment is not written";
        if (t.code == 0) {
            // The packet carried the ampersand as an entity; the stored value has it decoded, so
            // the text "1 &amp; 2" becomes "1 & 2".
            EXPECT_EQ("1 & 2", platform::EnvValue(a.c_str()));
            EXPECT_EQ(0, response.exec_status);
            EXPECT_NE(std::string::npos,
                      response.result->find("<var name='Return'><number>0</number></var>"));
        }
    }
    EXPECT_FALSE(platform::EnvLookup("LD_PRELOAD", &value));
    // The third name is not used in any packet, so finding it would mean that the lookup answers
    // yes for names that were not set.
    EXPECT_FALSE(platform::EnvLookup(c.c_str(), &value));
}

// Absent and empty arguments are treated alike with -1. A packet cut off in the middle gives -2, a
// whole packet whose data is not a struct gives -3, and text that is no packet at all gives the
// positive 400.
TEST(BkSpecialEnvironment, ArgumentFailures) {
    struct Case {
        std::optional<std::string> args;
        int code;
    } cases[] = {
        {std::nullopt, -1},
        {std::string(), -1},
        {std::string("<wddxPacket version='1.0'><data><struct"), -2},
        {std::string("no packet"), 400},
        {std::string("<wddxPacket version='1.0'><header/><data><string>x</string></data></wddxPacket>"), -3},
    };
    for (const Case& t : cases) {
        CallData call;
        call.args = t.args;
        CallResponse response;
        EXPECT_EQ(t.code, ProcessBkEnvironment(call, &response)) << t.args.value_or("(none)");
    }
    // A struct without the member sets nothing and answers Return 0.
    CallData call;
    call.args =
        "<wddxPacket version='1.0'><header/><data><struct><var name='X'><null/></var></struct></data>"
        "</wddxPacket>";
    CallResponse response;
    EXPECT_EQ(0, ProcessBkEnvironment(call, &response));
}

TEST(BkSpecialStatus, PageEscapesTheLastCallAndTheEnvironment) {
    CallData call;
    call.call_number = 7;
    call.function_name = "bkMirror";
    // The arguments already contain an entity. The page must show the text as it was received, so
    // its ampersand is escaped once more and appears as "&amp;amp;" below.
    call.args = "<wddxPacket a=\"b\">&amp;</wddxPacket>";
    StoreRequest(call);
    CallResponse response;
    // The response carries the same call number as the request stored before it, so both describe
    // one call.
    response.call_number = 7;
    response.exec_status = 0;
    response.result = "<r>";
    StoreResponse(response);
    std::string name = "TREL_STATUS_" + std::to_string(platform::ProcessId());
    // These go into the process environment with setenv, unlike the entries of bkEnvironment, and
    // the page is expected to list them as well.
    setenv(name.c_str(), "<script>\"x\"</script>", 1);
    std::string empty = name + "_EMPTY";
    setenv(empty.c_str(), "", 1);

    std::string page;
    ASSERT_EQ(0, DumpStatus(&page));
    // The variables are needed just while the page is built; removing them here keeps them out of
    // the pages that later tests in this process produce.
    unsetenv(name.c_str());
    unsetenv(empty.c_str());
    // A position of 0 requires the page to begin with this text, not merely to contain it.
    EXPECT_EQ(0u,
              page.find("<HTML>\n<HEAD>\n\t<TITLE>Orvel Brasko Status Report</TITLE>\n</HEAD>\n<BODY>\n"));
    EXPECT_NE(std::string::npos,
              page.find("Process ID of Brasko:&nbsp;<TT>" + std::to_string(platform::ProcessId()) + "</TT>"));
    EXPECT_NE(std::string::npos, page.find("Last function call:&nbsp;<TT>bkMirror</TT>"));
    EXPECT_NE(std::string::npos, page.find("&lt;wddxPacket a=&quot;b&quot;&gt;&amp;amp;&lt;/wddxPacket&gt;"));
    EXPECT_NE(std::string::npos, page.find("Last function result:&nbsp;<TT>0</TT>"));
    EXPECT_NE(std::string::npos, page.find("<BLOCKQUOTE>&lt;r&gt;\n</BLOCKQUOTE>"));
    EXPECT_NE(std::string::npos, page.find("<TR><TD VALIGN=\"top\"><B>" + name +
                                           "</B></TD><TD>&nbsp;</TD><TD VALIGN=\"top\">"
                                           "&lt;script&gt;&quot;x&quot;&lt;/script&gt;<BR></TD></TR>\n"));
    // An empty value changes the row: the name is set in EM instead of B, and the value cell gets
    // a non-breaking space so that it is not blank.
    EXPECT_NE(std::string::npos,
              page.find("<TR><TD VALIGN=\"top\"><EM>" + empty +
                        "</EM></TD><TD>&nbsp;</TD><TD VALIGN=\"top\">&nbsp;<BR></TD></TR>\n"));
    // The page must not contain the tag unescaped in any place, not just in the row checked above.
    EXPECT_EQ(std::string::npos, page.find("<script>"));
    const std::string end = "\n</TABLE></BLOCKQUOTE></TT>\n</BODY>\n</HTML>";
    // The last occurrence of the closing text must start exactly its own length before the end,
    // which means that nothing follows it.
    EXPECT_EQ(page.size() - end.size(), page.rfind(end));
}

TEST(BkSpecialStatus, StoredTextsAreShownUpToALimit) {
    CallResponse response;
    response.exec_status = 0;
    // Each of the 1048576 characters would grow to four as an entity, about 4 MB in all. The bound
    // of 300000 below therefore holds only if the text is cut.
    response.result = std::string(1 << 20, '<');
    StoreResponse(response);
    std::string page;
    ASSERT_EQ(0, DumpStatus(&page));
    EXPECT_LT(page.size(), 300000u);
    // The cut falls between entities, so no half entity stands before the marker. The marker gives
    // the size of the stored text, not of the part shown.
    EXPECT_NE(std::string::npos, page.find("&lt;&lt;\n[... 1048576 bytes]\n</BLOCKQUOTE>"));
    // Refreshing the page, which stores each page as the last result, keeps it
    // bounded.
    for (int i = 0; i < 40; i++) {
        // Each round feeds the page back as the last result, so its entities are escaped again.
        // Without a limit on the stored text the page would grow with every one of the 40 rounds.
        response.result = page;
        StoreResponse(response);
        ASSERT_EQ(0, DumpStatus(&page));
    }
    EXPECT_LT(page.size(), 400000u);
}

// An echo that answers as told.
class FakeEcho : public EchoProbe {
  public:
    FakeEcho(int result, int replies) : result_(result), replies_(replies) {}
    // The return value and the number of replies are set separately, because a ping that ran
    // without an answer (0 with 0 replies) must be told apart from one that failed (-1).
    int Ping(const std::string&, const PingParams&, PingStats* stats) override {
        stats->replies = replies_;
        return result_;
    }

  private:
    int result_, replies_;
};

// Builds the whole expected answer. The address is inserted as it stands, so a case with markup
// characters passes the escaped form here and the raw form to the function.
std::string IfStatusPacket(int ret, const std::string& address, const std::string& reachability) {
    return "<?xml version='1.0'?><!DOCTYPE wddxPacket SYSTEM 'wddx_0100.dtd'><wddxPacket "
           "version='1.0'><header>"
           "<comment>result from Brasko</comment></header><data>    <struct>        <var "
           "name='Return'><number>" +
           std::to_string(ret) + "</number></var>        <var name='Address'><string>" + address +
           "</string></var>        <var name='Reachability'><string>" + reachability +
           "</string></var>        <var name='Device'><string>UNKNOWN</string></var>    </struct></data>"
           "</wddxPacket>";
}

TEST(BkSpecialIfStatus, StatesOfTheFakeEcho) {
    struct Case {
        int ping_result, replies;
        std::string address;
        std::string packet;
    } cases[] = {
        {0, 0, "10.0.0.9", IfStatusPacket(8 | 256, "10.0.0.9", "UNREACHABLE")},
        {-1, 0, "10.0.0.9", IfStatusPacket(-1, "10.0.0.9", "UNKNOWN")},
        {0, 0, "", IfStatusPacket(8 | 256, "", "UNREACHABLE")},  // no address: no search is made
        {0, 0, "<b>&", IfStatusPacket(8 | 256, "&lt;b&gt;&amp;", "UNREACHABLE")},
    };
    // The probe configuration is shared by the program and will hold a pointer to an echo that
    // lives on the stack, so the saved one has to be put back before the test ends.
    DhProbeConfig saved = DhGetProbeConfig();
    for (const Case& c : cases) {
        FakeEcho echo(c.ping_result, c.replies);
        DhProbeConfig config = saved;
        config.echo = &echo;
        DhSetProbeConfig(config);
        CallResponse response;
        // The function returns 0 even when the ping fails; the failure is reported by the Return
        // member inside the packet.
        EXPECT_EQ(0, ProcessBkIfStatus(c.address, &response));
        EXPECT_EQ(c.packet, response.result.value_or(""));
        EXPECT_EQ(0, response.exec_status);
    }
    DhSetProbeConfig(saved);
}

// A request with the query string.
HttpRequest Request(const std::string& query) {
    HttpRequest request;
    // The query follows a function name and an ampersand, so callers pass plain name=value pairs
    // without a leading separator.
    request.target = "/Brasko?FunctionName=x&" + query;
    return request;
}

TEST(BkSpecialIfStatus, CfgFileNamesTheRemoteHostOfItsOwn) {
    testutil::TempDir dir;
    // CfgFile is looked up beside the configuration file, so the directory has to be set before
    // the two files written here can be found by their plain names.
    BkSetConfigFile(dir / "bkd.ini");
    testutil::WriteFile(dir / "with.ini", "[TCP]\nRemoteHost = 10.1.2.3\n");
    testutil::WriteFile(dir / "without.ini", "[TCP]\nPort = 6801\n");
    FakeEcho echo(0, 0);
    DhProbeConfig saved = DhGetProbeConfig();
    DhProbeConfig config = saved;
    config.echo = &echo;
    DhSetProbeConfig(config);
    CallData call;
    CallResponse response;
    ASSERT_EQ(0, BkIfStatus(Request("CfgFile=with.ini"), call, &response));
    EXPECT_EQ(IfStatusPacket(264, "10.1.2.3", "UNREACHABLE"), *response.result);
    // A file without RemoteHost must not probe the address of the file before.
    EXPECT_EQ(-14, BkIfStatus(Request("CfgFile=without.ini"), call, &response));
    // A file that does not exist and a name that leaves the directory give the same code, -13.
    EXPECT_EQ(-13, BkIfStatus(Request("CfgFile=missing.ini"), call, &response));
    EXPECT_EQ(-13, BkIfStatus(Request("CfgFile=../with.ini"), call, &response));
    // An address of 129 characters is rejected with -14, the code also used above when the file
    // names no host.
    EXPECT_EQ(-14, BkIfStatus(Request("IpAddr=" + std::string(129, '1')), call, &response));
    DhSetProbeConfig(saved);
    BkSetConfigFile("bkd.ini");
}

// Formats in the local time zone of the test process. The expected texts are computed this way
// rather than written out, so they do not depend on the zone or on how the locale prints %X.
std::string LocalTimeText(std::time_t t, const char* format) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[128];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// The wait runs on the installed clock: asking for 2 seconds moves it from 1700000000 to
// 1700000002 at once, and both times in the packet are read from it.
TEST(BkSpecialIdle, WaitsOnTheClockAndReportsBothTimes) {
    platform::TestClock clock(1700000000);
    platform::ScopedClock scoped(&clock);
    CallResponse response;
    ASSERT_EQ(0, BkIdle(Request("IdleTime=2"), CallData{}, &response));
    EXPECT_EQ(
        "<?xml version='1.0'?><!DOCTYPE wddxPacket SYSTEM 'wddx_0100.dtd'><wddxPacket version='1.0'>"
        "<header><comment>result from Brasko</comment></header><data>    <struct>        "
        "<var name='Return'><number>2</number></var>        <var name='IdleBegin'><string>" +
            LocalTimeText(1700000000, "%X") + "</string></var>        <var name='IdleEnd'><string>" +
            LocalTimeText(1700000002, "%X") + "</string></var>    </struct></data></wddxPacket>",
        *response.result);
    EXPECT_EQ(1700000002, clock.WallTime());
}

// A parameter that is missing, empty or 16 characters long gives -18. A value that is present but
// not a whole positive number gives -14, which covers 0, a negative number and trailing letters as
// in "2x".
TEST(BkSpecialIdle, MissingOrInvalidIdleTimeFails) {
    platform::TestClock clock;
    platform::ScopedClock scoped(&clock);
    struct Case {
        std::string query;
        int code;
    } cases[] = {{"x=1", -18},
                 {"IdleTime=", -18},
                 {"IdleTime=0", -14},
                 {"IdleTime=-3", -14},
                 {"IdleTime=2x", -14},
                 {"IdleTime=abc", -14},
                 {"IdleTime=1234567890123456", -18}};
    for (const Case& c : cases) {
        CallResponse response;
        EXPECT_EQ(c.code, BkIdle(Request(c.query), CallData{}, &response)) << c.query;
    }
}

class VoltageTest : public ::testing::Test {
  protected:
    static constexpr std::time_t kNow = 1700000000;
    // A voltage file whose stamp lies `age` seconds before the test clock's now.
    std::string File(long age, const std::string& body = "Progress=100\nBattery=12.6\nIgnition=12.1\n") {
        std::string path = dir_ / "volt.txt";
        testutil::WriteFile(path, body + "Time=" + LocalTimeText(kNow - age, "%a %b %d %H:%M:%S %Y") + "\n");
        return path;
    }
    testutil::TempDir dir_;
    // Members are built in this order and destroyed in reverse. The clock must stand before the
    // scope object that points to it, so that it exists for as long as it is installed.
    platform::TestClock clock_{kNow};
    platform::ScopedClock scoped_{&clock_};
};

// The limit is inclusive: an age of 120 with a limit of 120 gives Return 0, and 121 gives 10070.
// An old file is still an answer, so the function returns 0 in both cases, while a stamp even one
// second ahead fails with -7.
TEST_F(VoltageTest, AgeDecidesTheReturnCode) {
    struct Case {
        long age;
        unsigned max_age;
        int rc;
        int ret;
    } cases[] = {{0, 120, 0, 0},   {120, 120, 0, 0}, {121, 120, 0, 10070},
                 {121, 121, 0, 0}, {-1, 120, -7, 0}, {-3600, 120, -7, 0}};
    for (const Case& c : cases) {
        CallResponse response;
        ASSERT_EQ(c.rc, GetVoltageFromFile(5, File(c.age), c.max_age, &response)) << c.age;
        if (c.rc != 0) continue;
        EXPECT_NE(std::string::npos, response.result->find("<var name='Return'><number>" +
                                                           std::to_string(c.ret) + "</number></var>"))
            << c.age;
    }
}

// Leading blanks, comments, empty lines, spaces around the equal sign, a carriage return and the
// case of the names make no difference. Of the two Ignition lines the later one counts, and the
// unknown name and the line without an equal sign are skipped.
TEST_F(VoltageTest, PacketCarriesTheValuesAsTheyStand) {
    CallResponse response;
    ASSERT_EQ(0, GetVoltageFromFile(5,
                                    File(10,
                                         "  ; comment\n\nbattery   =  12.6 \r\nPROGRESS=100\n"
                                         "Ignition=11\nIgnition=12.1\nno equal sign\nVoltage=3\n"),
                                    120, &response));
    EXPECT_EQ(5, response.call_number);
    EXPECT_EQ(0, response.exec_status);
    // The values appear with the digits they had in the file, and the comparison is exact, so the
    // line breaks and blanks of the packet are part of what is tested.
    EXPECT_EQ(
        "<?xml version='1.0'?>\n<!DOCTYPE wddxPacket SYSTEM 'wddx_0100.dtd'>\n<wddxPacket version='1.0'>\n"
        "    <header>\n        <comment>result from Brasko</comment>\n    </header>   \n    <data>\n"
        "        <struct>\n            <var name='Return'><number>0</number></var>\n"
        "            <var name='Progress'><number>100</number></var>\n"
        "            <var name='Battery'><number>12.6</number></var>\n"
        "            <var name='Ignition'><number>12.1</number>\n            </var>\n        </struct>\n"
        "    </data>\n</wddxPacket>",
        *response.result);
}

// Each missing value has a code of its own: -3 for the time, -4 for the battery, -5 for the
// ignition and -6 for the progress. A value that is skipped as invalid counts as missing; an
// unreadable time gives -7 instead.
TEST_F(VoltageTest, MissingOrInvalidValuesFail) {
    struct Case {
        std::string body;
        bool stamp;
        int rc;
    } cases[] = {
        {"Progress=1\nBattery=2\nIgnition=3\n", false, -3},
        {"Progress=1\nIgnition=3\n", true, -4},
        {"Progress=1\nBattery=2\n", true, -5},
        {"Battery=2\nIgnition=3\n", true, -6},
        {"Progress=1\nBattery=12</number><x>\nIgnition=3\n", true, -4},  // not a number: skipped
        {"Progress=1\nBattery=12345678\nIgnition=3\n", true, -4},        // wider than the record
        {"Progress=1\nBattery=2\nIgnition=3\nTime=yesterday\n", false, -7},
    };
    for (const Case& c : cases) {
        // Cases without a stamp are written directly, because the helper would add a valid Time
        // line and hide what they test.
        std::string path = c.stamp ? File(0, c.body) : (dir_ / "v.txt");
        if (!c.stamp) testutil::WriteFile(path, c.body);
        CallResponse response;
        EXPECT_EQ(c.rc, GetVoltageFromFile(1, path, 120, &response)) << c.body;
    }
    CallResponse response;
    EXPECT_EQ(-1, GetVoltageFromFile(1, dir_ / "none.txt", 120, &response));
}

// The name asked for uses backslashes and lower case, while the directory and file on disk are
// spelled Data/Volt.TXT. It must be found although the file system tells the cases apart.
TEST_F(VoltageTest, WindowsStyleNameIsResolved) {
    File(0);
    mkdir((dir_ / "Data").c_str(), 0755);
    rename((dir_ / "volt.txt").c_str(), (dir_ / "Data/Volt.TXT").c_str());
    CallResponse response;
    EXPECT_EQ(0, GetVoltageFromFile(1, dir_.path() + "\\data\\volt.txt", 120, &response));
}

TEST_F(VoltageTest, QueryNamesAPlainFileBesideTheConfiguration) {
    BkSetConfigFile(dir_ / "bkd.ini");
    File(0);
    CallData call;
    call.call_number = 3;
    CallResponse response;
    EXPECT_EQ(0, BkGetVoltage(Request("VoltageFile=volt.txt"), call, &response));
    // A name that is not plain gives -10 and a request without the parameter gives -9. Neither is
    // confused with -1, which stands for an acceptable name whose file cannot be read.
    EXPECT_EQ(-10, BkGetVoltage(Request("VoltageFile=..%5Cvolt.txt"), call, &response));
    EXPECT_EQ(-10, BkGetVoltage(Request("VoltageFile=/etc/passwd"), call, &response));
    EXPECT_EQ(-9, BkGetVoltage(Request("Other=1"), call, &response));
    // A file that cannot be read, with the car path off, fails.
    EXPECT_EQ(-1, BkGetVoltage(Request("VoltageFile=none.txt"), call, &response));
    BkSetConfigFile("bkd.ini");
}

TEST(BkSpecialReconfigure, RefusesPathsAndMissingFiles) {
    testutil::TempDir dir;
    BkSetConfigFile(dir / "bkd.ini");
    // Taken before the refused requests and compared afterwards, so that a request which fails is
    // shown to leave both the counter and the pending flag untouched.
    int counter = GetReconfigCounter();
    struct Case {
        std::string query;
        int code;
    } cases[] = {{"x=1", -5},
                 {"IniFile=..%5Cbkd.ini", -6},
                 {"IniFile=%2Fetc%2Fpasswd", -6},
                 {"IniFile=/tmp/x.ini", -6},
                 {"IniFile=missing.ini", -7}};
    for (const Case& c : cases) {
        CallResponse response;
        EXPECT_EQ(c.code, BkReconfigure(Request(c.query), CallData{}, &response)) << c.query;
    }
    EXPECT_EQ(counter, GetReconfigCounter());
    EXPECT_FALSE(IsReconfigRequested());
    BkSetConfigFile("bkd.ini");
}

TEST(BkSpecialProcStatus, PacketNamesTheProcess) {
    CallResponse response;
    // An empty request and empty call data suffice, since the answer depends on the process alone.
    ASSERT_EQ(0, BkProcStatus(HttpRequest{}, CallData{}, &response));
    EXPECT_EQ(
        "<?xml version='1.0'?>\n"
        "<!DOCTYPE wddxPacket SYSTEM 'http://www.openwddx.org/downloads/dtd/wddx_dtd_10.txt'>\n"
        "<wddxPacket version='1.0'>\n"
        "<header><comment>Brasko result generated by function 'ProcessSpecial()/bk'</comment></header>\n"
        "<data>\n<struct>\n<var name='Return'>\n<number>0</number></var>\n</struct>\n<struct>\n"
        "<var name='ProcessId'>\n<number>" +
            std::to_string(platform::ProcessId()) + "</number></var>\n</struct>\n</data>\n</wddxPacket>",
        *response.result);
}

// ---- through the running program ------------------------------------------

using codesrv_test::Answer;
using codesrv_test::Curl;
using codesrv_test::Server;

// Port 0 lets the system choose a free port, so servers of several tests can run side by side; the
// tests ask the harness for the number. POST is allowed because bkEnvironment and bkMirror are
// called with a body.
const char kServerConfig[] = "ServicePort=0\nMethodsAllowed=GET,POST\n";

std::string Url(int port, const std::string& query) {
    return "http://127.0.0.1:" + std::to_string(port) + "/Brasko?" + query;
}

// POSTs a body to a function through curl.
Answer CurlPost(int port, const std::string& function, const std::string& body) {
    // With --data-binary curl sends the body unchanged, including line breaks. A body must not
    // begin with an at sign, which curl would take for the name of a file to send.
    return Curl({"-X", "POST", "-H", "Content-Type: text/xml", "--data-binary", body,
                 Url(port, "FunctionName=" + function)});
}

// The text of a member of a one-line answer packet, between its two tags.
std::string Member(const std::string& packet, const std::string& name, const std::string& tag) {
    std::string open = "<var name='" + name + "'><" + tag + ">";
    size_t at = packet.find(open);
    // A missing member gives a text of its own, so it cannot be taken for a member that is present
    // but empty.
    if (at == std::string::npos) return "(missing)";
    at += open.size();
    return packet.substr(at, packet.find("</" + tag + ">", at) - at);
}

// Checks the page with python3's HTML parser; the page's text, or "" when the
// page is not well-formed.
std::string PageText(const testutil::TempDir& dir, const std::string& page) {
    std::string file = dir / "page.html";
    testutil::WriteFile(file, page);
    std::string script = std::string(TREL_TESTDATA) + "/check_status_page.py";
    return codesrv_test::Capture("python3 '" + script + "' < '" + file + "'");
}

// Has to be the last step of a test, since the server is gone afterwards. Waiting for exit status
// 0 also proves that the program ended in good order.
void Terminate(Server& server) {
    EXPECT_EQ(200, Curl({Url(server.port(), "FunctionName=bkTerminate")}).status);
    EXPECT_EQ(0, server.Wait());
}

TEST(BkSpecialServer, StatusPageIsWellFormedAndEscapesWhatItShows) {
    Server server(kServerConfig);
    ASSERT_GT(server.Start({}), 0) << server.Stderr();
    int port = server.port();
    Answer fresh = Curl({Url(port, "FunctionName=bkStatus")});
    ASSERT_EQ(200, fresh.status);
    std::string text = PageText(server.dir(), fresh.body);
    // The page counts the calls before its own, so a fresh server shows 0. The escape takes
    // exactly four hex digits, so the digit after 00a0 is the count itself.
    EXPECT_NE(std::string::npos, text.find("Number of function calls:\u00a00")) << fresh.body;
    EXPECT_NE(std::string::npos, text.find("<NULL></NULL>")) << fresh.body;

    std::string env =
        "<wddxPacket version='1.0'><header/><data><struct><var name='Environment'>"
        "<array length='1'><struct><var name='Identifier'><string>TREL_SHOWN</string></var>"
        "<var name='Value'><string>&lt;b&gt;&amp;&quot;</string></var></struct></array></var>"
        "</struct></data></wddxPacket>";
    Answer set = CurlPost(port, "bkEnvironment", env);
    ASSERT_EQ(200, set.status) << set.body;
    EXPECT_EQ("0", Member(set.body, "Return", "number"));
    // The mirrored text becomes both the last arguments and the last call shown on the next page.
    Answer mirror = CurlPost(port, "bkMirror", "<x a=\"1\">&</x>");
    ASSERT_EQ(200, mirror.status);

    Answer page = Curl({Url(port, "FunctionName=bkStatus")});
    ASSERT_EQ(200, page.status);
    text = PageText(server.dir(), page.body);
    ASSERT_FALSE(text.empty()) << page.body;
    // Calls before this one: bkStatus, bkEnvironment, bkMirror.
    EXPECT_NE(std::string::npos, text.find("Number of function calls:\u00a03")) << text;
    EXPECT_NE(std::string::npos, text.find("Last function call:\u00a0bkMirror")) << text;
    EXPECT_NE(std::string::npos, text.find("<x a=\"1\">&</x>")) << text;
    // The parser's text has its entities decoded and would read the same in several spellings, so
    // the raw page is checked for the escaped form as well.
    EXPECT_NE(std::string::npos, page.body.find("&lt;x a=&quot;1&quot;&gt;&amp;&lt;/x&gt;"));
    EXPECT_NE(std::string::npos, text.find("TREL_SHOWN\u00a0<b>&\"")) << text;
    EXPECT_NE(std::string::npos, page.body.find("<B>TREL_SHOWN</B></TD><TD>&nbsp;</TD><TD VALIGN=\"top\">"
                                                "&lt;b&gt;&amp;&quot;<BR>"));
    // A name that would change what a child runs is refused.
    std::string preload = env;
    // The 10 is the length of TREL_SHOWN; the rest of the packet stays valid, so the name alone
    // causes the refusal.
    preload.replace(preload.find("TREL_SHOWN"), 10, "LD_PRELOAD");
    EXPECT_EQ(400, CurlPost(port, "bkEnvironment", preload).status);
    Terminate(server);
}

TEST(BkSpecialServer, ProcStatusNamesTheServerProcess) {
    Server server(kServerConfig);
    ASSERT_GT(server.Start({}), 0) << server.Stderr();
    Answer a = Curl({Url(server.port(), "FunctionName=bkProcStatus")});
    ASSERT_EQ(200, a.status);
    EXPECT_NE(std::string::npos, a.body.find("<var name='ProcessId'>\n<number>" +
                                             std::to_string(server.pid()) + "</number></var>"));
    Terminate(server);
}

TEST(BkSpecialServer, ReconfigureMovesTheServerToTheNewPort) {
    Server server(kServerConfig);
    ASSERT_GT(server.Start({}), 0) << server.Stderr();
    int old_port = server.port();
    int new_port = testutil::FreePort();
    testutil::WriteFile(server.dir() / "moved.ini", "[HTTP]\nServicePort=" + std::to_string(new_port) + "\n");
    // Paths, and files that do not exist, are refused and change nothing.
    for (const char* name : {"..%5Cbkd.ini", "%2Ftmp%2Fmoved.ini", "/etc/passwd", "missing.ini"})
        EXPECT_EQ(400,
                  Curl({Url(old_port, std::string("FunctionName=bkReconfigure&IniFile=") + name)}).status)
            << name;

    // The answer still arrives over the old port. The test then waits for the log to report the
    // new socket, because a connection made before that could be refused.
    Answer a = Curl({Url(old_port, "FunctionName=bkReconfigure&IniFile=moved.ini")});
    ASSERT_EQ(200, a.status);
    EXPECT_EQ("<HTML>Brasko reconfigured!</HTML>", a.body);
    ASSERT_EQ(new_port, server.WaitForPort("server socket created (", 1));
    Answer status = Curl({Url(new_port, "FunctionName=bkProcStatus")});
    EXPECT_EQ(200, status.status);
    std::string log = server.Log();
    // Both counters stand in the same log: 0 from the start and 1 after the one accepted request.
    // The refused names above did not raise it.
    EXPECT_NE(std::string::npos, log.find("Reconfiguration counter: 0"));
    EXPECT_NE(std::string::npos, log.find("Reconfiguration counter: 1"));
    EXPECT_NE(std::string::npos, log.find("\n            Service port: " + std::to_string(new_port) + "\n"));
    // Sent to the new port explicitly instead of through the helper, which would ask the harness
    // for the port.
    EXPECT_EQ(200, Curl({Url(new_port, "FunctionName=bkTerminate")}).status);
    EXPECT_EQ(0, server.Wait());
}

// Sends the request on a new connection and reads until the server closes it.
// False when the connection stays open (the read times out) or fails.
bool ExchangeUntilClosed(int port, const std::string& request, std::string* answer) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{10, 0};
    // Bounds each read to ten seconds. On a connection that stays open the read then fails instead
    // of blocking the test for good.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    bool closed = false;
    // A partly sent request counts as a failure. MSG_NOSIGNAL turns a write to a closed connection
    // into an error instead of a signal that would end the test program.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char chunk[4096];
        ssize_t n;
        while ((n = recv(fd, chunk, sizeof chunk, 0)) > 0)
            answer->append(chunk, size_t(n));
        // A read of 0 bytes means that the server closed the connection; a timeout or an error
        // gives -1 and leaves the result false.
        closed = n == 0;
    }
    close(fd);
    return closed;
}

std::string StampText(std::time_t t) {
    return LocalTimeText(t, "%a %b %d %H:%M:%S %Y");
}

TEST(BkSpecialServer, VoltageFileAgeAndConnectionClose) {
    Server server(kServerConfig);
    ASSERT_GT(server.Start({}), 0) << server.Stderr();
    std::time_t now = std::time(nullptr);
    // Ages well clear of the 120-second limit, so the seconds that pass while
    // the test runs cannot change the outcome; the limit itself is tested on the
    // test clock above.
    struct Case {
        long age;
        int status;
        const char* ret;
    } cases[] = {{30, 200, "0"}, {3600, 200, "10070"}, {-3600, 400, ""}};
    for (const Case& c : cases) {
        testutil::WriteFile(server.dir() / "volt.txt", "Progress=100\nBattery=12.6\nIgnition=12.1\nTime=" +
                                                           StampText(now - c.age) + "\n");
        Answer a = Curl({Url(server.port(), "FunctionName=bkGetVoltage&VoltageFile=volt.txt")});
        EXPECT_EQ(c.status, a.status) << c.age;
        if (c.status == 200) {
            std::string open = "<var name='Return'><number>";
            size_t at = a.body.find(open);
            ASSERT_NE(std::string::npos, at) << a.body;
            EXPECT_EQ(c.ret,
                      a.body.substr(at + open.size(), a.body.find("</number>", at) - at - open.size()));
        }
    }
    // The voltage answer closes even a kept-alive connection.
    testutil::WriteFile(server.dir() / "volt.txt",
                        "Progress=1\nBattery=2\nIgnition=3\nTime=" + StampText(now) + "\n");
    std::string answer;
    EXPECT_TRUE(ExchangeUntilClosed(server.port(),
                                    "GET /Brasko?FunctionName=bkGetVoltage&VoltageFile=volt.txt HTTP/1.1\r\n"
                                    "Host: x\r\nConnection: keep-alive\r\n\r\n",
                                    &answer))
        << answer;
    EXPECT_EQ(0u, answer.find("HTTP/1.1 200")) << answer;
    Terminate(server);
}

// Takes the library semaphore of its fixed name: runs isolated, with a /dev/shm
// of its own (server/CMakeLists.txt).
TEST(BkSpecialServer, VoltageFromTheCarFailsWithoutTheCommand) {
    // The setting turns on the second source of the values, which is tried after the file cannot
    // be read. With the command absent that fails too, so the client gets 400 and the log names
    // the reason.
    Server server(std::string(kServerConfig) + "VoltageFromCar=1\n");
    ASSERT_GT(server.Start({}), 0) << server.Stderr();
    Answer a = Curl({Url(server.port(), "FunctionName=bkGetVoltage&VoltageFile=none.txt")});
    EXPECT_EQ(400, a.status);
    EXPECT_NE(std::string::npos, server.Log().find("failed reading voltage values from car"));
    Terminate(server);
}

int SecondsOfDay(const std::string& hms) {
    int h = 0, m = 0, s = 0;
    // Text that is not a time, such as the "(missing)" of Member, gives -1, which no valid time
    // can produce.
    if (std::sscanf(hms.c_str(), "%d:%d:%d", &h, &m, &s) != 3) return -1;
    return h * 3600 + m * 60 + s;
}

TEST(BkSpecialServer, IdleAnswersAfterTheWaitWithBothTimes) {
    Server server(kServerConfig);
    ASSERT_GT(server.Start({}), 0) << server.Stderr();
    Answer a = Curl({Url(server.port(), "FunctionName=bkIdle&IdleTime=1")});
    ASSERT_EQ(200, a.status);
    EXPECT_EQ("1", Member(a.body, "Return", "number"));
    int begin = SecondsOfDay(Member(a.body, "IdleBegin", "string"));
    int end = SecondsOfDay(Member(a.body, "IdleEnd", "string"));
    ASSERT_GE(begin, 0) << a.body;
    // Adding a day before the modulo covers a wait across midnight: from 86399 to 0 gives (0 -
    // 86399 + 86400) % 86400 = 1.
    int waited = (end - begin + 86400) % 86400;
    EXPECT_GE(waited, 1);
    // The times have whole seconds, so a wait of little more than one second can cross two second
    // boundaries and show as 2.
    EXPECT_LE(waited, 2);
    EXPECT_EQ(400, Curl({Url(server.port(), "FunctionName=bkIdle&IdleTime=0")}).status);
    EXPECT_EQ(400, Curl({Url(server.port(), "FunctionName=bkIdle")}).status);
    Terminate(server);
}

// The one test that uses the real probe ports 1110 and 1112 and pings on a raw
// socket; it runs isolated (server/CMakeLists.txt), so no other run meets them.
TEST(BkSpecialServer, IfStatusOfLoopbackWithAndWithoutHeartbeats) {
    Server server(kServerConfig);
    ASSERT_GT(server.Start({}), 0) << server.Stderr();
    std::string url = Url(server.port(), "FunctionName=bkIfStatus&IpAddr=127.0.0.1");
    Answer quiet = Curl({url});
    ASSERT_EQ(200, quiet.status);
    EXPECT_EQ("257", Member(quiet.body, "Return", "number")) << quiet.body;
    EXPECT_EQ("127.0.0.1", Member(quiet.body, "Address", "string"));
    EXPECT_EQ("REACHABLE", Member(quiet.body, "Reachability", "string"));
    EXPECT_EQ("UNKNOWN", Member(quiet.body, "Device", "string"));

    // A head that repeats its heartbeat, as a connected one does, while the
    // server probes.
    std::atomic<bool> stop{false};
    std::thread head([&stop] {
        int s = UdpCreate();
        // The datagram is repeated every 20 milliseconds, because one sent before the server
        // listens on the port would be lost.
        while (!stop) {
            UdpSendTo(s, "127.0.0.1", kDhHeartbeatPort, "HB", 2);
            platform::RealClock()->SleepMicros(20000);
        }
        UdpClose(s);
    });
    Answer beating = Curl({url});
    // The thread is stopped and joined before the next ASSERT. A failing ASSERT leaves the
    // function, and destroying a thread that is still joinable ends the whole program.
    stop = true;
    head.join();
    ASSERT_EQ(200, beating.status);
    // With heartbeats the value is 261 instead of 257, so they add 4 to the same reachable result.
    EXPECT_EQ("261", Member(beating.body, "Return", "number")) << beating.body;
    EXPECT_EQ("REACHABLE", Member(beating.body, "Reachability", "string"));
    // The heartbeat is dumped on the console.
    EXPECT_NE(std::string::npos,
              testutil::ReadFile(server.dir() / "stdout.txt").find("dump of datagram (2 bytes)"));

    // Without an address no search is made: unreachable, empty address.
    Answer none = Curl({Url(server.port(), "FunctionName=bkIfStatus")});
    ASSERT_EQ(200, none.status);
    // 264 is the 8 | 256 of the tests with the fake echo, reached here through the running server.
    EXPECT_EQ("264", Member(none.body, "Return", "number"));
    EXPECT_EQ("", Member(none.body, "Address", "string"));
    Terminate(server);
}

}  // namespace
