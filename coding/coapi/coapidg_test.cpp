// Tests of the diagnosis ECU group list over the fixture series X10 and its
// diagnosis table X10DST.000 on a simulated vehicle.
#include "coding/coapi/coapidg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "coding/base/cem.h"
#include "coding/cdh/cdh_test_util.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapi_test_util.h"
#include "runtime/simtest.h"

namespace {

using coapitest::LastEntry;
using coapitest::LastReport;

// The head of a diagnosis table with its three record types.
const char kDstHead[] =
    "short\ntype 0 DATEINAME S NAME\ntype 1 SGFAM SS GRP,SGFAM\ntype 2 ASW SA GRP,AUFTRAGSAUSDRUCK\n"
    "type 3 ASW2 A AUFTRAGSAUSDRUCK\n";

// Each test starts with X10 as the current series and an empty error list. list_ starts as "old",
// so a test that finds "" has shown that the getter cleared the caller's string before it failed.
class CoapiDgTest : public coapitest::VehicleTest {
  protected:
    // Puts a table of the given records in place of the series' own diagnosis table. The records
    // must bring their own DATEINAME, because CheckFileName compares it with the file name.
    bool Dst(const std::string& records) {
        return cdhtest::CompileInto(env_, "data/x10dst.000", kDstHead + records);
    }
    std::string Order() const {
        std::string order;
        coapiGetAuftrag(&order);
        return order;
    }
    // Counts the job name with its quotes, so that a longer job name containing FA_READ is not
    // counted.
    int OrderReads() const { return testutil::CountOf(car_.CallLog(), "\"FA_READ\""); }
    std::string list_ = "old";
};

// STUMM does not answer, so OrderFromVehicle must go on to DMESGBD. The order set beforehand
// differs from the one DMESGBD holds (#0199 against #0399), which makes a replaced order visible.
TEST_F(CoapiDgTest, FirstOrderHolderThatAnswersGivesTheOrder) {
    Family("S ABS_E89 X10CABD STUMM 0 1\nS DME_E89 X10CABD DMESGBD 0 1\n");
    ASSERT_EQ(coapiSetAuftrag("X10_#0199$205"), 0);
    EXPECT_EQ(coapiDgGetDsgList(&list_, "X10", 0, nullptr), 0);
    // GRP1 once (KMB_E89, LM_E89), GRP3 by its continued expression; GRP2's
    // expression fails, DME_E89 and SG_ALT are not fitted.
    EXPECT_EQ(list_, "GRP1,GRP3");
    EXPECT_EQ(Order(), "X10_#0399$205");  // the second holder's
    const std::string log = car_.CallLog();
    // find gives npos, the largest size_t, when STUMM was not asked, so the comparison fails in
    // that case too and not just when the order of the calls is wrong.
    EXPECT_LT(log.find("\"STUMM\", \"FA_READ\""), log.find("\"DMESGBD\", \"FA_READ\""));
}

// Flag 2 skips OrderFromVehicle completely. The call log therefore has to stay free of FA_READ
// through both calls, with and without the SGVT step.
TEST_F(CoapiDgTest, OrderAsSetAsksNoEcu) {
    ASSERT_EQ(coapiSetAuftrag("X10_#0399$205"), 0);
    EXPECT_EQ(coapiDgGetDsgList(&list_, "X10", COAPIDG_ORDER_AS_SET, nullptr), 0);
    EXPECT_EQ(list_, "GRP1,GRP3");
    EXPECT_EQ(OrderReads(), 0);
    // The SGVT file adds ASW 620 for KMB_E89, which fits DME_E89: GRP4.
    coapiClearCILesenErfolgt();
    EXPECT_EQ(coapiDgGetDsgList(&list_, "X10", COAPIDG_ORDER_AS_SET | COAPIDG_EXTEND_BY_SGVT, nullptr), 0);
    EXPECT_EQ(list_, "GRP1,GRP3,GRP4");
    EXPECT_EQ(OrderReads(), 0);
}

TEST_F(CoapiDgTest, SeriesMadeCurrentOrChecked) {
    ASSERT_EQ(coapiSetAuftrag("X10_#0399$205"), 0);
    // Without flag 4 the current series stays X10, so X12 is refused at step 3, before any order
    // or table is read.
    EXPECT_EQ(coapiDgGetDsgList(&list_, "X12", COAPIDG_ORDER_AS_SET, nullptr), 5002);
    EXPECT_EQ(LastReport(), std::make_pair(5002, 3));
    EXPECT_EQ(LastEntry(),
              "COAPIDG coapiDgGetDsgList COAPIDG_GET_BAUREIHE_ERROR: Baureihe wurde nicht mit "
              "<coapiSetBaureihe> gesetzt!");
    EXPECT_EQ(list_, "");
    // X12 is coded with X10's data: its table is X10DST.000.
    EXPECT_EQ(coapiDgGetDsgList(&list_, "X12", COAPIDG_SET_SERIES, nullptr), 0);
    EXPECT_EQ(list_, "GRP1,GRP3");
    // An empty name reaches coapiSetBaureihe as it is. Its code 1000 becomes 5000 at step 1.
    EXPECT_EQ(coapiDgGetDsgList(&list_, "", COAPIDG_SET_SERIES, nullptr), 5000);
    EXPECT_EQ(LastReport(), std::make_pair(5000, 1));
}

TEST_F(CoapiDgTest, ListWrittenToAFileOfAtMost291Characters) {
    ASSERT_EQ(coapiSetAuftrag("X10_#0399$205"), 0);
    // A directory chain that makes the path reach the length wanted.
    const std::string dir = env_ / "work/" + std::string(200, 'd');
    std::filesystem::create_directories(dir);
    // Fills the path up to exactly 291 characters: with a dir of 230 characters the file name gets
    // 291 - 230 - 1 = 60. The root must be short enough to leave room for it, as the subtraction
    // is unsigned.
    const std::string ok = dir + "/" + std::string(291 - dir.size() - 1, 'f');
    ASSERT_EQ(ok.size(), 291u);
    EXPECT_EQ(coapiDgGetDsgList(&list_, "X10", COAPIDG_ORDER_AS_SET, ok.c_str()), 0);
    EXPECT_EQ(testutil::ReadFile(ok), "GRP1,GRP3");
    const std::string too_long = ok + "g";
    EXPECT_EQ(coapiDgGetDsgList(&list_, "X10", COAPIDG_ORDER_AS_SET, too_long.c_str()), 5003);
    EXPECT_EQ(LastReport(), std::make_pair(5003, 14));
    EXPECT_EQ(LastEntry(),
              "COAPIDG coapiDgGetDsgList COAPIDG_PAR_ERROR: Länge von Pfad+Namen <292> ist zu groß!");
    // The list is assigned before the file name is checked, so a name that is too long costs the
    // file but not the result.
    EXPECT_EQ(list_, "GRP1,GRP3");
    EXPECT_FALSE(std::filesystem::exists(too_long));
    const std::string no_dir = env_ / "work/none/list.txt";
    EXPECT_EQ(coapiDgGetDsgList(&list_, "X10", COAPIDG_ORDER_AS_SET, no_dir.c_str()), 5004);
    EXPECT_EQ(LastReport(), std::make_pair(5004, 15));
}

TEST_F(CoapiDgTest, OrderHoldersThatDoNotAnswer) {
    Family("S ABS_E89 X10CABD STUMM 0 1\n");
    // The single holder fails and the walk then ends with an empty name, so last_failed is still
    // set: 5009 and not 0.
    EXPECT_EQ(coapiDgGetDsgList(&list_, "X10", 0, nullptr), 5009);
    EXPECT_EQ(LastReport(), std::make_pair(5009, 8));
    Family("S LM_E89 X10CABD LMSGBD 0 1\n");  // its order names an option the AT file does not know
    car_.Describe("lmsgbd.prg", "variant LMSGBD\nvalue FA = X10_#0399$777\njob FA_READ\n  text FA = ${FA}\n");
    // The ECU answers, so the walk stops at it. An order that was read but cannot be set is an
    // error at once, and no further holder is tried.
    EXPECT_EQ(coapiDgGetDsgList(&list_, "X10", 0, nullptr), 5008);
    EXPECT_EQ(LastEntry(),
              "COAPIDG coapiDgGetDsgList COAPIDG_SET_FA_AUS_SG_ERROR: FA aus Fahrzeug <LM_E89> konnte nicht "
              "gesetzt werden!");
    std::filesystem::remove(env_ / "data/x10sgfam.dat");
    EXPECT_EQ(coapiDgGetDsgList(&list_, "X10", 0, nullptr), 5006);
    EXPECT_EQ(LastEntry(),
              "COAPIDG coapiDgGetDsgList COAPIDG_READ_ZCS_ERROR: File <X10SGFAM.DAT> nicht vorhanden oder "
              "fehlerhaft!");
}

// A damaged table leaves two entries: the inner one with the exact cause and, after it, 5012 at
// step 13 from the caller. LastReport sees the outer one, so the cause is looked up in the whole
// list.
TEST_F(CoapiDgTest, DamagedTables) {
    ASSERT_EQ(coapiSetAuftrag("X10_#0399$205"), 0);
    struct Case {
        const char* what;
        std::string text;
        int code, step;
        const char* function;
    };
    const Case cases[] = {
        {"another DATEINAME", "record DATEINAME \"X11DST.000\"\n", 5013, 2, "GetDstFile"},
        {"a continuation on its own",
         "record DATEINAME \"X10DST.000\"\nrecord SGFAM \"GRP1\" \"KMB_E89\"\nrecord ASW2 \"S\\x64\\x00\"\n",
         5014, 3, "GetDstFile"},
        {"a group name too long",
         "record DATEINAME \"X10DST.000\"\nrecord SGFAM \"" + std::string(64, 'G') + "\" \"KMB_E89\"\n", 5012,
         5, "GetDstFile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Dst(c.text));
        // Without the reset, an entry left by the case before could satisfy InErrorList.
        CEMResetErrorList(0);
        EXPECT_EQ(coapiDgGetDsgList(&list_, "X10", COAPIDG_ORDER_AS_SET, nullptr), 5012);
        EXPECT_EQ(LastReport(), std::make_pair(5012, 13));
        EXPECT_TRUE(cdhtest::InErrorList(c.code, "COAPIDG", c.function, c.step));
        EXPECT_EQ(list_, "");
    }
    // This head has no ASW type, so GetDstRecIds stops at its second name, before the file name or
    // a record is looked at.
    ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10dst.000",
                                     "short\ntype 0 DATEINAME S NAME\ntype 1 SGFAM SS GRP,SGFAM\n"
                                     "record DATEINAME \"X10DST.000\"\n"));
    EXPECT_EQ(coapiDgGetDsgList(&list_, "X10", COAPIDG_ORDER_AS_SET, nullptr), 5012);
    EXPECT_TRUE(cdhtest::InErrorList(5015, "COAPIDG", "GetDstRecIds", 4));
    std::filesystem::remove(env_ / "data/x10dst.000");
    EXPECT_EQ(coapiDgGetDsgList(&list_, "X10", COAPIDG_ORDER_AS_SET, nullptr), 5012);
    EXPECT_TRUE(cdhtest::InErrorList(5004, "COAPIDG", "GetDstFile", 1));
}

}  // namespace
