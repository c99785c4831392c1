// immotool jobs through the real immotool on the simulated immobiliser and
// through a stand-in that shows its argv and ends with a chosen 16-bit code;
// the runtime hand-over around each run; the result readers of ewsabg.erg;
// progbld's CS_AENDERN and its result line.
#include "conversion/units/ewsstart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "conversion/core/conv_test_util.h"
#include "conversion/vehicle/zcskey.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const std::string kVin = "WBAAL31060PK12345";  // the immobiliser fixture's VIN
const std::string kGm = "01234567H", kSa = "0123456789ABCDEFI", kVn = "0000012345U";
const std::string kGm2 = "89ABCDEF1", kSa2 = "FEDCBA9876543210Y", kVn2 = "9999900001V";

// A stand-in immotool: shows each argv item in brackets and ends with the
// 16-bit code of EWS_EXIT through the launcher's status pipe.
const char kEcho[] =
    "#!/bin/sh\n"
    "for a in \"$0\" \"$@\"; do echo \"[$a]\"; done\n"
    "code=${EWS_EXIT:-0}\n"
    "printf \"$(printf '\\\\%03o\\\\%03o' $((code & 255)) $((code >> 8 & 255)))\" >&$TREL_STATUS_FD\n"
    "[ -n \"$EWS_ERG\" ] && printf '%s' \"$EWS_ERG\" > \"$COD_WRITE_PATH/ewsabg.erg\"\n"
    "exit $((code & 255))\n";

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(TREL_IMMOTOOL_TESTDATA) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The host's hand-over of the runtime, in order; each entry also tells how many
// telegrams the immobiliser had seen by then.
std::vector<std::string>& Uebergaben() {
    static std::vector<std::string> log;
    return log;
}
testutil::ToolEnv* g_tool = nullptr;
std::string Gesehen() {
    return std::to_string(testutil::CountOf(g_tool->car().CallLog(), "SENDE_TELEGRAMM"));
}

class EwsTest : public convtest::ConvTest {
  protected:
    void SetUp() override {
        g_tool = &tool_;
        Uebergaben().clear();
        ConvHost host = convtest::TestHost();
        host.trelApiEnd = [] { return Uebergaben().push_back("end " + Gesehen()), 0; };
        host.trelApiReInit = [] { return Uebergaben().push_back("reinit " + Gesehen()), 0; };
        convSetHost(host);
        unsetenv("EWS_EXIT");
        unsetenv("EWS_ERG");
    }
    void UseRealImmotool() {
        const std::string dir = UseRealTools();
        std::filesystem::create_symlink(TREL_IMMOTOOL, dir + "/immotool");
        tool_.WriteTreeFile("data/ews.sg", Fixture("ews.sg"));
        tool_.car().Describe("ews.prg", Fixture("ews3.prg"));
    }
    void UseEchoImmotool() {
        const std::string dir = tool_.root() + "/echo";
        std::filesystem::create_directories(dir);
        testutil::WriteFile(dir + "/immotool", kEcho);
        std::filesystem::permissions(dir + "/immotool", std::filesystem::perms::owner_all);
        childSetToolDir(dir);
    }
};

TEST_F(EwsTest, TheZcsEnteredThroughImmotoolIsReadBack) {
    UseRealImmotool();
    ConvState& s = convState();
    s.gm = kGm2, s.sa = kSa2, s.vn = kVn2;
    EXPECT_EQ(ewsZcsEintragen(), 2020);
    EXPECT_NE(Trace().find("ewsZcsEintragen: \r\n" + kGm2 + "\r\n" + kSa2 + "\r\n" + kVn2 + "\r\n"),
              std::string::npos)
        << Trace();

    std::string vin = "x", gm = "x", sa = "x", vn = "x";
    EXPECT_EQ(ewsFgnrZcsAuslesen(&vin, &gm, &sa, &vn), 0);
    EXPECT_EQ(vin, kVin);
    EXPECT_EQ(gm, kGm2);
    EXPECT_EQ(sa, kSa2);
    EXPECT_EQ(vn, kVn2);

    // The runtime was ended before each run's telegrams and opened after them.
    const std::vector<std::string>& u = Uebergaben();
    ASSERT_EQ(u.size(), 4u);
    EXPECT_EQ(u[0], "end 0");
    EXPECT_EQ(u[1].compare(0, 7, "reinit "), 0);
    EXPECT_NE(u[1], "reinit 0");
    EXPECT_EQ(u[2], "end " + u[1].substr(7));
    EXPECT_EQ(u[3].compare(0, 7, "reinit "), 0);
    EXPECT_GT(std::stoi(u[3].substr(7)), std::stoi(u[2].substr(4)));
}

TEST_F(EwsTest, ImmotoolsRefusalOfAMalformedZcsGives2055) {
    UseRealImmotool();
    EXPECT_EQ(ewsZcsEintragenJob("01234567", kSa.c_str(), kVn.c_str()), 2055);  // immotool's -11
    EXPECT_EQ(Uebergaben().size(), 2u);
}

TEST_F(EwsTest, ExitCodesBecomeEvents) {
    UseEchoImmotool();
    struct Case {
        const char* code;
        RetEvent event;
    } cases[] = {
        {"0", 2020},     {"-10", 2008}, {"-3", 2008},  {"65533", 2008}, {"-7", 2068},
        {"-5", 2009},    {"-4", 2001},  {"-1", 2055},  {"-11", 2055},   {"1", 2055},
        {"-102", 2055},
    };
    for (const Case& c : cases) {
        setenv("EWS_EXIT", c.code, 1);
        CaptureStdout();
        EXPECT_EQ(ewsJobAusfuehren(EWS_AUSLESEN_KD, 0, 0), c.event) << c.code;
        GetCapturedStdout();
    }
    // Job 13 answers the exit code itself.
    setenv("EWS_EXIT", "-10", 1);
    CaptureStdout();
    EXPECT_EQ(ewsWechselcodeSync(), -10);
    EXPECT_EQ(int16_t(ewsJobAusfuehren(EWS_WECHSELCODE_DME_SYNC, 0, 0)), -10);
    GetCapturedStdout();
    EXPECT_EQ(Uebergaben().size(), 2 * (std::size(cases) + 2));
}

TEST_F(EwsTest, EachJobGetsItsArguments) {
    UseEchoImmotool();
    const std::string head = "/echo/immotool]\n";
    struct Case {
        std::function<void()> run;
        std::string argv;
    } cases[] = {
        {[] { ewsZcsEintragenJob(kGm.c_str(), kSa.c_str(), kVn.c_str()); },
         "[EINTRAGEN_ZCS]\n[ews.sg]\n[0]\n[0]\n[" + kGm + "]\n[" + kSa + "]\n[" + kVn + "]\n"},
        {[] { ewsKdAuslesen(); }, "[AUSLESEN_EWS_KUNDENDIENSTDATEN]\n[ews.sg]\n[0]\n[0]\n"},
        {[] { ewsFgnrPruefen(kVin.c_str()); }, "[UEBERPRUEFE_FGNR]\n[ews.sg]\n[0]\n[0]\n[" + kVin + "]\n"},
        {[] { ewsSgFgnrPruefen(kVin.c_str()); },
         "[UEBERPRUEFE_SG_FGNR]\n[ews.sg]\n[0]\n[0]\n[" + kVin + "]\n"},
        {[] { ewsFgnrZcsPatchen(1, 0, kVin.c_str(), kGm.c_str(), kSa.c_str(), kVn.c_str()); },
         "[PATCH_FGNR_ZCS]\n[ews.sg]\n[1]\n[0]\n[" + kVin + "]\n"},
        {[] { ewsFgnrZcsPatchen(0, 1, "", kGm.c_str(), kSa.c_str(), kVn.c_str()); },
         "[PATCH_FGNR_ZCS]\n[ews.sg]\n[0]\n[1]\n[]\n[" + kGm + "]\n[" + kSa + "]\n[" + kVn + "]\n"},
        {[] { ewsJobAusfuehren(EWS_EINTRAGEN_KD, -2, 300); },
         "[EINTRAGEN_EWS_KUNDENDIENSTDATEN]\n[ews.sg]\n[-2]\n[300]\n"},
    };
    for (const Case& c : cases) {
        CaptureStdout();
        c.run();
        const std::string out = GetCapturedStdout();
        // The items after the program's own, up to the first other line.
        const size_t at = out.find(head);
        ASSERT_NE(at, std::string::npos) << out;
        std::string items;
        for (size_t i = at + head.size(); i < out.size() && out[i] == '[';) {
            const size_t end = out.find('\n', i) + 1;
            items += out.substr(i, end - i);
            i = end;
        }
        EXPECT_EQ(items, c.argv);
    }
}

TEST_F(EwsTest, UnnamedJobsAndOverlongLinesStartNothing) {
    UseEchoImmotool();
    CaptureStdout();
    EXPECT_EQ(ewsJobStarten(4, 0, 0), -1);
    EXPECT_EQ(GetCapturedStdout(), "immotool: Falsches Kommando!\n");
    CaptureStdout();
    EXPECT_EQ(ewsJobAusfuehren(4, 0, 0), 2055);
    EXPECT_EQ(GetCapturedStdout(), "immotool: Falsches Kommando!\n");
    // The runtime is ended and opened again all the same.
    EXPECT_EQ(Uebergaben(), (std::vector<std::string>{"end 0", "reinit 0"}));

    // "immotool EINTRAGEN_ZCS ews.sg 0 0 " is 34 characters; each part adds one blank.
    const std::string gm(259 - 34 - 3 - 2, 'G');
    CaptureStdout();
    EXPECT_EQ(ewsZcsEintragenJob(gm.c_str(), "S", "V"), 2020);
    EXPECT_NE(GetCapturedStdout().find("[" + gm + "]"), std::string::npos);
    CaptureStdout();
    EXPECT_EQ(ewsZcsEintragenJob((gm + "G").c_str(), "S", "V"), 2055);
    EXPECT_EQ(GetCapturedStdout(), "Fehler beim Erzeugen des Sohn-Prozesses !\n");
}

TEST_F(EwsTest, ResultReadersTakeOnlyWholeLines) {
    UseEchoImmotool();
    const std::string line = kVin + " " + kGm + " " + kSa + " " + kVn;
    struct Case {
        std::string erg;  // empty: no result file
        int rc;
    } cases[] = {
        {line, 0},
        {line + "\r\n", 0},
        {"", -1},
        {kVin + "8 " + kGm + " " + kSa + " " + kVn, -1},  // a VIN of 18 characters
        {kVin + " " + kGm + " " + kSa, -1},
        {line + " X", -1},
        {kVin + "  " + kGm + " " + kSa + " " + kVn, -1},
        {kVin + " " + kGm + " " + kSa + " " + kVn + "0", -1},
    };
    for (const Case& c : cases) {
        std::remove((tool_.write_dir() + "ewsabg.erg").c_str());
        if (!c.erg.empty()) setenv("EWS_ERG", c.erg.c_str(), 1);
        else unsetenv("EWS_ERG");
        std::string vin = "keep", gm = "keep";
        CaptureStdout();
        EXPECT_EQ(ewsFgnrZcsAuslesen(&vin, &gm, nullptr, nullptr), c.rc) << c.erg;
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(out.find("Fehler: EWSABG.ERG nicht gefunden!\n") != std::string::npos, c.erg.empty()) << out;
        EXPECT_EQ(vin, c.rc == 0 ? kVin : "keep");
        EXPECT_EQ(gm, c.rc == 0 ? kGm : "keep");
    }
    // A failed job is its event; no result is read.
    setenv("EWS_EXIT", "-7", 1);
    setenv("EWS_ERG", line.c_str(), 1);
    CaptureStdout();
    EXPECT_EQ(ewsFgnrZcsAuslesen(nullptr, nullptr, nullptr, nullptr), 2068);
    GetCapturedStdout();
}

// Whether the immobiliser holds the state's key, from what immotool reads out
// of it: the same key 2048, another 2047, a failed job its event, a result
// that cannot be read 2055; an order-based vehicle's key is not read.
TEST_F(EwsTest, TheKeyTheImmobiliserHoldsIsComparedWithTheStates) {
    UseEchoImmotool();
    ConvState& s = convState();
    s.gm = kGm, s.sa = kSa, s.vn = kVn;
    setenv("EWS_ERG", (kVin + " " + kGm + " " + kSa + " " + kVn).c_str(), 1);
    EXPECT_EQ(cmpZcsImEws(), 2048);
    s.sa = kSa2;
    EXPECT_EQ(cmpZcsImEws(), 2047);
    setenv("EWS_EXIT", "-7", 1);
    EXPECT_EQ(cmpZcsImEws(), 2068);
    unsetenv("EWS_EXIT");
    unsetenv("EWS_ERG");
    std::remove((tool_.write_dir() + "ewsabg.erg").c_str());
    CaptureStdout();
    EXPECT_EQ(cmpZcsImEws(), 2055);
    GetCapturedStdout();
    s.isFa = 1;
    const size_t runs = Uebergaben().size();
    EXPECT_EQ(cmpZcsImEws(), 2048);
    EXPECT_EQ(Uebergaben().size(), runs) << "no immotool run";
}

TEST_F(EwsTest, StatusByteFromTheHexadecimalResult) {
    UseEchoImmotool();
    struct Case {
        const char* erg;
        const char* exit;
        uint8_t status;
    } cases[] = {
        {"03", "0", 3}, {"1A2", "0", 0xA2}, {"ff", "0", 0xFF}, {"", "0", 0},
        {"0G", "0", 0}, {"03 04", "0", 0}, {"-3", "0", 0}, {"03", "-5", 0},
    };
    for (const Case& c : cases) {
        std::remove((tool_.write_dir() + "ewsabg.erg").c_str());
        setenv("EWS_ERG", c.erg, 1);
        setenv("EWS_EXIT", c.exit, 1);
        for (void (*job)(const char*) : {+[](const char*) { ewsKdEintragen(); }, &ewsSgFgnrPruefen}) {
            CaptureStdout();
            job(kVin.c_str());
            GetCapturedStdout();
            EXPECT_EQ(ewsStatusByte(), c.status) << c.erg << " " << c.exit;
        }
    }
}

// progbld's CS_AENDERN: a stand-in progbld answers with the line of PROGBLD_ERG.
class CsAendernTest : public convtest::ConvTest {
  protected:
    void SetUp() override {
        FakeProgbld(
            "echo \"$@\" > \"$COD_WRITE_PATH/argv\"\n"
            "[ -n \"$ERG\" ] && printf '%s' \"$ERG\" > \"$COD_WRITE_PATH/progbld.erg\"\n"
            "exit ${CODE:-0}\n");
        unsetenv("ERG");
        unsetenv("CODE");
    }
    int Run(const char* erg, const char* code, std::string* out) {
        std::remove((tool_.write_dir() + "progbld.erg").c_str());
        if (*erg) setenv("ERG", erg, 1);
        else unsetenv("ERG");
        setenv("CODE", code, 1);
        gm_ = kGm, sa_ = kSa, vn_ = kVn;
        CaptureStdout();
        const int rc = gprog_cs_aendern(&gm_, &sa_, &vn_, "X877", 46);
        *out = GetCapturedStdout();
        return rc;
    }
    std::string gm_, sa_, vn_;
};

TEST_F(CsAendernTest, OnlyACompleteLineChangesTheKey) {
    const std::string am = kGenAm;
    const std::string good = "CS_AENDERN," + kGm2 + "," + kSa2 + "," + kVn2 + "," + am + "\n";
    struct Case {
        std::string erg;
        const char* code;
        int rc;
    } cases[] = {
        {good, "0", 0},
        {"CS_AENDERN," + kGm2 + "," + kSa2 + "," + kVn2 + "," + am + "\r\n", "0", 0},
        {"", "0", -1},  // no result file
        {"CS_AENDERN," + kGm2 + "," + kSa2 + "," + kVn2 + "\n", "0", -1},
        {"CS_AENDERN," + kGm2 + "," + kSa2 + "," + kVn2 + "," + am, "0", -1},  // no line end
        {"CS_AENDERN," + kGm2.substr(1) + "," + kSa2 + "," + kVn2 + "," + am + "\n", "0", -1},
        {"CS_AENDERN," + kGm2 + "," + kSa2 + "0," + kVn2 + "," + am + "\n", "0", -1},
        {"CS_OR," + kGm2 + "\n", "0", -1},
        {good, "1", 1},  // progbld's code unchanged, its file not read
        {good, "255", -1},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(Run(c.erg.c_str(), c.code, &out), c.rc) << c.erg;
        EXPECT_EQ(out.find("Fehler: PROGBLD.ERG nicht gefunden!\n") != std::string::npos,
                  c.erg.empty() && c.code == std::string("0"))
            << out;
        const bool changed = c.rc == 0;
        EXPECT_EQ(gm_, changed ? kGm2 : kGm) << c.erg;
        EXPECT_EQ(sa_, changed ? kSa2 : kSa) << c.erg;
        EXPECT_EQ(vn_, changed ? kVn2 : kVn) << c.erg;
    }
    EXPECT_EQ(tool_.ReadTreeFile("work/argv"), "CS_AENDERN E46 " + kGm + " " + kSa + " " + kVn + " " + am + " X877\n");
}

}  // namespace
