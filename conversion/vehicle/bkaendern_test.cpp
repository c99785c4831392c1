// Option changes through the real progbld and its option tables, the option
// texts and series a stand-in progbld is given, and the order-element test on
// the coding library's current order.
#include "conversion/vehicle/bkaendern.h"

#include <gtest/gtest.h>

#include "coding/coapi/coapi4.h"
#include "conversion/core/conv_test_util.h"
#include "tools/progbld/csa_test_util.h"

namespace {

using csatest::Part;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int32_t kIhkaCode = 4601;

class BkAendernTest : public convtest::ConvTest {
  protected:
    void SetUp() override {
        // E46 is both the default check series and the climate-control series.
        seriesSetTable({{kIhkaCode, "E46", 46, BrRolle::kLcm2, true, 0, KmbVinLayout::kSechsBit, false, "", true}});
        GenState& g = genState();
        g.gm = gm_, g.sa = sa_, g.vn = vn_;
    }
    void TearDown() override { seriesSetTable({}); }
    // Options 877 (GM and SA masks) and 823 (SA mask) allowed for E46; 555
    // forbidden; the version table gives VN masks to 877 and 823.
    void PackTables() {
        using csatest::OptionLine;
        const std::string options = csatest::WithCheck({
            "V ZTRSCHL.H00",
            csatest::kColumns,
            OptionLine("0877", "0000100A", "0000000000000010", "0001000000"),
            OptionLine("0823", "00000000", "0000000000000400", "0001000000"),
            OptionLine("0555", "00000001", "0000000000000001", "SSSSSSSSSS"),
        });
        const std::string versions =
            csatest::WithCheck({"V E46VERNR.H00", "S 0877   000000000A", "S 0823   0000000B00"});
        ASSERT_EQ(gprogtest::Pack(tool_.read_dir(), {{"ZTRSCHL.H00", "tables.dat", options},
                                                     {"E46VERNR.H00", "tables.dat", versions}}),
                  0);
    }
    // A stand-in progbld that keeps its argv in work/argv and ends with CODE.
    void EchoProgbld() {
        FakeProgbld("echo \"$@\" > \"$COD_WRITE_PATH/argv\"\nexit ${CODE:-0}\n");
    }
    std::string Argv() const { return tool_.ReadTreeFile("work/argv"); }
    void ExpectKey(const std::string& gm, const std::string& sa, const std::string& vn) {
        EXPECT_EQ(genState().gm, gm);
        EXPECT_EQ(genState().sa, sa);
        EXPECT_EQ(genState().vn, vn);
    }

    const std::string gm_ = Part("C1", "00000000"), sa_ = Part("C2", "0000000000000000"),
                      vn_ = Part("C3", "0000000000");
};

TEST_F(BkAendernTest, SetAndClearThroughProgbldStoreTheChangedKey) {
    UseRealTools();
    PackTables();
    const std::string gm = Part("C1", "0000100A"), sa = Part("C2", "0000000000000010"),
                      vn = Part("C3", "000000000A");
    CaptureStdout();
    EXPECT_EQ(bkAendern(46, 877, 1), 2033);
    ExpectKey(gm, sa, vn);
    EXPECT_EQ(bkAendern(46, 877, 0), 2033);
    ExpectKey(gm_, sa_, vn_);

    // A forbidden or unlisted option: 2031 and nothing stored.
    EXPECT_EQ(bkAendern(46, 555, 1), 2031);
    EXPECT_EQ(bkAendern(46, 999, 1), 2031);
    ExpectKey(gm_, sa_, vn_);

    // The climate-control change clears 823 for its series.
    convState().brCode = kIhkaCode;
    genState().sa = Part("C2", "0000000000000400");
    genState().vn = Part("C3", "0000000B00");
    convtest::Call().menu = 4;
    EXPECT_EQ(bkAendernIhka(4), 2033);
    ExpectKey(gm_, sa_, vn_);

    // A broken table container: 2034, nothing stored.
    tool_.WriteTreeFile("data/GPROG.DIR", tool_.ReadTreeFile("data/GPROG.DIR").substr(0, 32));
    genState().sa = sa;
    EXPECT_EQ(bkAendern(46, 877, 1), 2034);
    ExpectKey(gm_, sa, vn_);
    GetCapturedStdout();
}

TEST_F(BkAendernTest, OptionTextsAndExitCodes) {
    EchoProgbld();
    const std::string key = " " + gm_ + " " + sa_ + " " + vn_ + " " + kGenAm + " ";
    struct Case {
        uint16_t option;
        int16_t setzen;
        const char* code;
        RetEvent event;
        const char* text;
    } cases[] = {
        {877, 0, "1", 2031, "X877"},   {877, 1, "1", 2031, "0877"},  {877, 7, "255", 2034, "0877"},
        {5, 0, "2", 2034, "X005"},     {1234, 1, "1", 2031, "1234"}, {877, 1, "0", 2034, "0877"},  // no result file
    };
    for (const Case& c : cases) {
        setenv("CODE", c.code, 1);
        CaptureStdout();
        EXPECT_EQ(bkAendern(38, c.option, c.setzen), c.event) << c.text;
        GetCapturedStdout();
        EXPECT_EQ(Argv(), "CS_AENDERN E38" + key + c.text + "\n");
        ExpectKey(gm_, sa_, vn_);
    }
}

TEST_F(BkAendernTest, ClimateControlOnlyAsItem4OfTheRetrofitMenu) {
    EchoProgbld();
    setenv("CODE", "1", 1);
    struct Case {
        int menu;
        int16_t item;
        RetEvent event;
        bool started;
    } cases[] = {{6, 4, 2034, false}, {4, 3, 2034, false}, {1, 4, 2034, false}, {4, 4, 2031, true}};
    for (const Case& c : cases) {
        std::remove((tool_.write_dir() + "argv").c_str());
        convtest::Call().menu = c.menu;
        CaptureStdout();
        EXPECT_EQ(bkAendernIhka(c.item), c.event) << c.menu << c.item;
        GetCapturedStdout();
        EXPECT_EQ(Argv(), c.started ? "CS_AENDERN E46 " + gm_ + " " + sa_ + " " + vn_ + " " + kGenAm + " X823\n" : "");
    }
}

using FaElementTest = convtest::CodingConvTest;

TEST_F(FaElementTest, ElementsOfTheCurrentOrder) {
    EXPECT_EQ(tstFaElement("$", "$853"), 0);  // no order yet
    coapiSetAuftrag("X10_#0399$205$853$s1a");  // 853 is unknown to the AT file, but kept
    struct Case {
        const char* art;
        const char* element;
        int found;
    } cases[] = {
        {"$", "$853", 1}, {"$", "$S1A", 1}, {"$", "$s1A", 1}, {"$", "$85", 0},
        {"$", "$8530", 0}, {"#", "#0399", 1}, {"#", "$853", 0}, {"$", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tstFaElement(c.art, c.element), c.found) << c.art << c.element;
    EXPECT_NE(Trace().find("$853 : ELEMENT FOUND\r\n"), std::string::npos) << Trace();
    EXPECT_NE(Trace().find("$85 : ELEMENT NOT FOUND\r\n"), std::string::npos);
}

}  // namespace
