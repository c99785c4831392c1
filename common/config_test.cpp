// Tests of the configuration file reader, the settings record, the dump and the
// re-read of a running server.
#include "common/config.h"

#include "common/bkp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "common/bkp.h"
#include "common/http_base.h"
#include "common/network.h"
#include "common/prglog.h"
#include "common/test_util.h"
#include "faultinject/faultsweep.h"

namespace {

// Checks the configuration code through its public functions: most tests write a small ini file
// into a temporary directory, read it with ReadIniFile() or Reconfig(), and compare a settings
// copy, the HTTP layer's answers or the dump with what the file said. Single key lines go straight
// to ReadHttpKey() in a table-driven test. The settings are process-wide, so SetUp() restores the
// defaults, the counter, the mark and the log threshold before each test. The remote host of
// section TCP has no reset, so its value stays for later tests in the same process.
class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetConfigDefaults();
        SetReconfigCounter(0);
        ClearReconfigRequest();
        SetLogThreshold(LOG_ERROR);  // an earlier test in this process may have silenced the log
    }
    // Writes an ini file into the temporary directory and returns its path.
    std::string Ini(const std::string& text, const std::string& name = "bkd.ini") {
        std::string path = dir_ / name;
        testutil::WriteFile(path, text);
        return path;
    }
    // DumpConfiguration() writes to a stream, so its text is caught in a file. Mode "w" empties
    // that file first, so a call returns only its own dump.
    std::string Dump() {
        std::string path = dir_ / "dump.txt";
        FILE* f = std::fopen(path.c_str(), "w");
        DumpConfiguration(f);
        std::fclose(f);
        return testutil::ReadFile(path);
    }
    testutil::TempDir dir_;
};

TEST_F(ConfigTest, FileWithoutHttpSectionKeepsTheDefaults) {
    ASSERT_EQ(0, ReadIniFile(Ini("[RPC]\nVoltageFromCar=1\n"), "HTTP"));
    ServerSettings s = GetServerSettings();
    EXPECT_EQ("www", s.service_port);
    EXPECT_EQ("127.0.0.1", s.clients_accepted);
    EXPECT_EQ(LOG_WARN, s.log_level);
    EXPECT_EQ("Brasko", s.auth_realm);
    for (bool m : s.methods_allowed)
        EXPECT_FALSE(m);
    EXPECT_FALSE(IsServicePortConfigured());
    HttpMethod id;
    // The defaults must reach the HTTP layer too. Otherwise methods that an earlier test allowed
    // would still be accepted here.
    EXPECT_EQ(0, IsMethodAllowed("GET", &id));
}

// A settings file whose read fails part way (in its second buffer) is
// refused with -5 and applies nothing: no key before the failure, and no part
// of the line the failure cut.
TEST_F(ConfigTest, AReadThatFailsPartWayAppliesNothing) {
    std::string text = "[HTTP]\nServicePort=9000\n";
    while (text.size() < BUFSIZ - 8)
        text += "; " + std::string(60, 'c') + "\n";
    text.resize(BUFSIZ - 8);
    const std::string path = Ini(text + "\nServiceAddr=10.0.0.2\n");
    faultsweep::Injector injector(dir_ / "counters");
    // The settings must be examined inside the forked run, since changes in a child process don't
    // reach the parent. The verdict comes back as a number: 0 when all four conditions hold, 1
    // otherwise.
    const int exit = faultsweep::RunForked(injector.Env("read:2", "EIO"), [&] {
        const int rc = ReadIniFile(path, "HTTP");
        const ServerSettings s = GetServerSettings();
        return rc == -5 && s.service_port == "www" && s.service_addr == "127.0.0.1" && !IsServicePortConfigured() ? 0 : 1;
    });
    // Ties the -5 to the injected EIO, which must have fired exactly once.
    EXPECT_EQ(1u, injector.Read().fired);
    EXPECT_EQ(0, exit);
}

TEST_F(ConfigTest, ReadsEveryKeyAndHandsTheHttpSettingsOver) {
    // The file mixes the accepted spellings: CRLF line ends, blanks around a key and its equal
    // sign, lower-case key names, and TRUE, 1, yes and true for the switches. Trimming has to drop
    // the carriage return, or LogFile would be stored with it at its end.
    std::string path =
        Ini("; comment\r\n"
            "# another\r\n"
            "[HTTP]\r\n"
            "  clientsaccepted = 127.0.0.1,10.0.0.11  \r\n"
            "ProtocolVersion=1.0\r\n"
            "SendEOT=TRUE\r\n"
            "EOTString=<EOT>\r\n"
            "AuthRealm=Workshop\r\n"
            "methodsallowed = get, post\r\n"
            "LogLevel=log_info\r\n"
            "LogFile=server.log\r\n"
            "ServicePort=9000\r\n"
            "ServiceAddr=10.0.0.2\r\n"
            "SupportNetscapeVM=1\r\n"
            "VoltageFile=volt.txt\r\n"
            "VoltageMaxAge=300\r\n"
            "VoltageFromCar=yes\r\n"
            "LocalAccessAllowed=true\r\n");
    ASSERT_EQ(0, ReadIniFile(path, "HTTP"));
    ServerSettings s = GetServerSettings();
    EXPECT_EQ("127.0.0.1,10.0.0.11", s.clients_accepted);
    EXPECT_EQ(10, s.protocol_version);
    EXPECT_TRUE(s.send_eot);
    EXPECT_EQ("<EOT>", s.eot_string);
    EXPECT_EQ("Workshop", s.auth_realm);
    EXPECT_TRUE(s.methods_allowed[int(HttpMethod::GET)]);
    EXPECT_TRUE(s.methods_allowed[int(HttpMethod::POST)]);
    EXPECT_FALSE(s.methods_allowed[int(HttpMethod::PUT)]);
    EXPECT_EQ(LOG_INFO, s.log_level);
    EXPECT_EQ("server.log", s.log_file);
    EXPECT_EQ("9000", s.service_port);
    EXPECT_TRUE(IsServicePortConfigured());
    EXPECT_EQ("10.0.0.2", s.service_addr);
    EXPECT_TRUE(s.support_netscape_vm);
    EXPECT_EQ("volt.txt", s.voltage_file);
    EXPECT_EQ(300u, s.voltage_max_age);
    EXPECT_TRUE(s.voltage_from_car);
    EXPECT_TRUE(s.local_access_allowed);

    // The HTTP and allow-list layers took the settings at once.
    HttpMethod id;
    EXPECT_EQ(1, IsMethodAllowed("get", &id));
    EXPECT_EQ(1, IsMethodAllowed("POST", &id));
    EXPECT_EQ(0, IsMethodAllowed("PUT", &id));
    EXPECT_EQ("Workshop", GetClientAuthRealm());
    std::string eot;
    int send = 0;
    GetEntityTerminator(&eot, &send);
    EXPECT_EQ("<EOT>", eot);
    EXPECT_EQ(1, send);
    in_addr client{};
    // The second address of the list is asked for, so the test fails if only the first entry
    // reached the allow-list.
    inet_pton(AF_INET, "10.0.0.11", &client);
    std::string text;
    EXPECT_EQ(1, IsClientAccepted(client, &text));
}

TEST_F(ConfigTest, ARereadOnlyAddsMethodsAndKeepsAbsentKeys) {
    ASSERT_EQ(0, ReadIniFile(Ini("[HTTP]\nMethodsAllowed=GET POST\nServicePort=9000\n"), "HTTP"));
    // The re-read starts from the current settings, not from the defaults: "put" joins GET and
    // POST, and ServicePort, absent from this file, stays 9000.
    ASSERT_EQ(0, Reconfig(Ini("[HTTP]\nMethodsAllowed=put\n", "re.ini")));
    ServerSettings s = GetServerSettings();
    EXPECT_TRUE(s.methods_allowed[int(HttpMethod::GET)]);
    EXPECT_TRUE(s.methods_allowed[int(HttpMethod::POST)]);
    EXPECT_TRUE(s.methods_allowed[int(HttpMethod::PUT)]);
    EXPECT_EQ("9000", s.service_port);
    EXPECT_TRUE(IsReconfigRequested());
    EXPECT_EQ(1, GetReconfigCounter());
    ASSERT_EQ(0, Reconfig(Ini("[HTTP]\nServicePort=9001\n", "re2.ini")));
    EXPECT_EQ(2, GetReconfigCounter());
    EXPECT_EQ("9001", GetServerSettings().service_port);
}

TEST_F(ConfigTest, AFailedRereadNeitherCountsNorRequestsARestart) {
    // ReadIniFile() reports a file it can't open as -4; Reconfig() turns this into its single
    // failure code -1.
    EXPECT_EQ(-1, Reconfig(dir_ / "missing.ini"));
    EXPECT_FALSE(IsReconfigRequested());
    EXPECT_EQ(0, GetReconfigCounter());
}

// VoltageFromCar is also a key of section HTTP, so its staying false shows that the [RPC] header
// did not enter the wanted section.
TEST_F(ConfigTest, UnknownKeyLeavesTheSectionUntilItsHeaderComesAgain) {
    ASSERT_EQ(0, ReadIniFile(Ini("[HTTP]\nServicePort=9000\nColour=blue\nServiceAddr=10.1.1.1\n"
                                 "[RPC]\nVoltageFromCar=1\n[HTTP]\nLogLevel=LOG_ERROR\n"),
                             "HTTP"));
    ServerSettings s = GetServerSettings();
    EXPECT_EQ("9000", s.service_port);
    EXPECT_EQ("127.0.0.1", s.service_addr);  // skipped after the unknown key
    EXPECT_FALSE(s.voltage_from_car);        // another section
    EXPECT_EQ(LOG_ERROR, s.log_level);       // the section entered again
}

TEST_F(ConfigTest, HeaderContainingTheSectionNameEntersIt) {
    ASSERT_EQ(0, ReadIniFile(Ini("[myHTTPsettings]\nServicePort=8081\n"), "HTTP"));
    EXPECT_EQ("8081", GetServerSettings().service_port);
}

TEST_F(ConfigTest, OverlongLineIsReadAsTwoLines) {
    // 255 characters of the key line, then the rest as a line of its own, which
    // is no known key and leaves the section.
    std::string value(255 - std::string("LogFile=").size(), 'a');
    // "LogFile=" takes 8 characters, so the value has 247 and the line is exactly 255 long. "bbb"
    // then becomes a line of its own, and ServicePort=1 after it is skipped.
    ASSERT_EQ(0, ReadIniFile(Ini("[HTTP]\nLogFile=" + value + "bbb\nServicePort=1\n"), "HTTP"));
    EXPECT_EQ(value, GetServerSettings().log_file);
    EXPECT_EQ("www", GetServerSettings().service_port);
}

// One key line and the code its reader must return. The name becomes part of the test's name, so
// it must be unique and hold only letters, digits and underscores.
struct KeyCase {
    const char* name;
    const char* line;
    int expected;
};

// Deriving from ConfigTest runs SetUp() before each case, so a value stored by one case doesn't
// carry over to the next.
class ConfigKeyTest : public ConfigTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ConfigKeyTest, KeyReaderResult) {
    EXPECT_EQ(GetParam().expected, ReadHttpKey(GetParam().line)) << GetParam().line;
}

// Codes are not unique to a key: -6 serves ServicePort and ServiceAddr, and -1 stands for both a
// missing equal sign and an unknown log level. VoltageMaxAge tells an overlong text (-10) from a
// bad number (-11). The timeouts are in milliseconds, so 3600001 is one above an hour.
const KeyCase kKeyCases[] = {
    {"port_13", "ServicePort=1234567890123", -6},
    {"port_12", "ServicePort=123456789012", 0},
    {"addr_17", "ServiceAddr=12345678901234567", -6},
    {"eot_65", "EOTString=12345678901234567890123456789012345678901234567890123456789012345", -3},
    {"auth_49", "AuthInfo=1234567890123456789012345678901234567890123456789", -4},
    {"realm_33", "AuthRealm=123456789012345678901234567890123", -5},
    {"bad_method", "MethodsAllowed=GET,FETCH", -7},
    {"bad_level", "LogLevel=LOG_LOUD", -1},
    {"age_0", "VoltageMaxAge=0", -11},
    {"age_no_number", "VoltageMaxAge=abc", -11},
    {"age_9_chars", "VoltageMaxAge=123456789", -10},
    {"protocol_2_0", "ProtocolVersion=2.0", 0},
    {"no_equal_sign", "ServicePort 9000", -1},
    {"admin_timeout", "AdminConnectTimeout=2500", 0},
    {"admin_timeout_0", "AdminConnectTimeout=0", -12},
    {"admin_timeout_text", "AdminConnectTimeout=10s", -12},
    {"admin_timeout_over_an_hour", "AdminConnectTimeout=3600001", -12},
    {"request_timeout", "RequestTimeout=2000", 0},
    {"request_timeout_0", "RequestTimeout=0", -13},
    {"request_timeout_text", "RequestTimeout=2s", -13},
    {"request_timeout_over_an_hour", "RequestTimeout=3600001", -13},
};
INSTANTIATE_TEST_SUITE_P(Keys, ConfigKeyTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// This timeout is not part of ServerSettings, so it is checked through its own getter, and
// SetConfigDefaults() has to restore it as well.
TEST_F(ConfigTest, AdminConnectTimeoutReachesTheFollowUpAndDefaultsBack) {
    EXPECT_EQ(0, ReadIniFile(Ini("[HTTP]\nAdminConnectTimeout=2500\n"), "HTTP"));
    EXPECT_EQ(2500u, GetAdminConnectTimeout());
    SetConfigDefaults();
    EXPECT_EQ(kDefaultAdminConnectTimeoutMs, GetAdminConnectTimeout());
}

TEST_F(ConfigTest, RequestTimeoutReachesTheRequestReaderAndDefaultsBack) {
    EXPECT_EQ(0, ReadIniFile(Ini("[HTTP]\nRequestTimeout=1500\n"), "HTTP"));
    EXPECT_EQ(1500u, GetRequestTimeout());
    SetConfigDefaults();
    EXPECT_EQ(kDefaultRequestTimeoutMs, GetRequestTimeout());
}

TEST_F(ConfigTest, ClientListLongerThan256IsRefused) {
    // The key reader is called directly because a file line holds at most 255 characters: after
    // "ClientsAccepted=" only 239 remain, so a file could not reach this limit.
    EXPECT_EQ(-2, ReadHttpKey("ClientsAccepted=" + std::string(257, '1')));
    EXPECT_EQ(0, ReadHttpKey("ClientsAccepted=" + std::string(256, '1')));
}

TEST_F(ConfigTest, FailingKeyStopsTheReadAndKeepsWhatCameBefore) {
    // The reader's -11 comes back unchanged from ReadIniFile(). The refused 0 leaves the age at
    // 120, and LogFile after it is not reached.
    std::string path = Ini("[HTTP]\nServiceAddr=10.0.0.9\nVoltageMaxAge=0\nLogFile=x.log\n");
    EXPECT_EQ(-11, ReadIniFile(path, "HTTP"));
    ServerSettings s = GetServerSettings();
    EXPECT_EQ("10.0.0.9", s.service_addr);
    EXPECT_EQ(120u, s.voltage_max_age);
    EXPECT_EQ("", s.log_file);
}

TEST_F(ConfigTest, ProtocolVersionOtherThanTheTwoIsOneOne) {
    // The first line moves the version to 10, so the 11 at the end must come from the "2.0" line
    // and not from the default.
    ASSERT_EQ(0, ReadIniFile(Ini("[HTTP]\nProtocolVersion=1.0\nProtocolVersion=2.0\n"), "HTTP"));
    EXPECT_EQ(11, GetServerSettings().protocol_version);
}

TEST_F(ConfigTest, ReadFailures) {
    std::string ok = Ini("[HTTP]\n");
    EXPECT_EQ(-1, ReadIniFile("", "HTTP"));
    EXPECT_EQ(-2, ReadIniFile(ok, ""));
    EXPECT_EQ(-3, ReadIniFile(ok, "SMTP"));
    EXPECT_EQ(-4, ReadIniFile(dir_ / "none.ini", "HTTP"));
}

TEST_F(ConfigTest, TcpSectionStoresOnlyTheRemoteHostAndNeverResetsIt) {
    // Port and TimeoutConnect are accepted without an error, so they don't end the read.
    ASSERT_EQ(0, ReadIniFile(Ini("[TCP]\nRemoteHost=192.168.1.7\nPort=6801\nTimeoutConnect=5\n"), "TCP"));
    EXPECT_EQ("192.168.1.7", GetRemoteHost());
    ASSERT_EQ(0, ReadIniFile(Ini("[TCP]\nPort=1\n", "other.ini"), "TCP"));
    EXPECT_EQ("192.168.1.7", GetRemoteHost());
    // A missing equal sign is -2 here, while ReadHttpKey() returns -1 for it.
    EXPECT_EQ(-2, ReadTcpKey("RemoteHost 1.2.3.4"));
    EXPECT_EQ(-3, ReadTcpKey(("RemoteHost=" + std::string(129, '1')).c_str()));
}

TEST_F(ConfigTest, DumpListsTheSettingsAndNeverTheCredentials) {
    // The methods are given as POST,GET but dumped as GET POST, in the order of the method
    // identifiers. Of AuthInfo only the length, 20, may appear.
    ASSERT_EQ(0, ReadIniFile(Ini("[HTTP]\nAuthInfo=c2VjcmV0OnBhc3N3b3Jk\nMethodsAllowed=POST,GET\n"
                                 "ServicePort=8080\nVoltageFile=v.txt\nVoltageFromCar=1\n"),
                             "HTTP"));
    SetReconfigCounter(3);
    EXPECT_EQ(
        "\n"
        "\n Reconfiguration counter: 3"
        "\n               Log Level: LOG_WARN"
        "\n  Valid client addresses: 127.0.0.1"
        "\n    Local access allowed: no"
        "\n   HTTP protocol version: 1.1"
        "\n            Service port: 8080"
        "\n         Service address: 127.0.0.1"
        "\n  Entity terminator used: no"
        "\n     Authentication info: yes (20 characters)"
        "\n    Authentication realm: Brasko"
        "\n    HTTP methods allowed: GET POST "
        "\n    Semaphore protection: no"
        "\n            Voltage file: v.txt"
        "\n  Voltage max. age (sec): 120"
        "\n    Try voltage from Car: yes"
        "\n Allow Netscape JVM POST: no"
        "\n",
        Dump());
}

TEST_F(ConfigTest, TooLongCredentialsAreLoggedByLengthOnly) {
    std::string log = dir_ / "log.txt";
    ASSERT_EQ(0, OpenLogfile(log, false));
    // One character over the limit of 48, so the reader refuses the value and logs an error.
    std::string secret(49, 's');
    EXPECT_EQ(-4, ReadHttpKey("AuthInfo=" + secret));
    CloseLogfile();
    std::string written = testutil::ReadFile(log);
    // Finding the message first gives the next check its meaning: an empty log would also not
    // contain the credentials.
    EXPECT_NE(std::string::npos, written.find("length of authentication string out of range (49)"));
    EXPECT_EQ(std::string::npos, written.find(secret));
}

}  // namespace
