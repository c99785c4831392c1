// The body module's quiescent-current patch against the simulated vehicle.
#include "conversion/units/gm3patch.h"

#include <gtest/gtest.h>

#include "conversion/units/patch_test_util.h"

namespace {

// Checks the events, marks and trace lines of the three patch steps by swapping the simulated
// modules' descriptions before each call. The measure's trace path and type lists outlive a test,
// so SetUp points them at the tool tree and known types, and TearDown puts the defaults back.
// gm3Ident restarts the trace while the other steps append, which is why some checks after a loop
// can still find an earlier case's lines.
class Gm3PatchTest : public patchtest::PatchTest {
  protected:
    void SetUp() override {
        PatchTest::SetUp();
        ASSERT_EQ(setGm3PatchTracePath(tool_.trace_dir().c_str()), 0);
        gm3SetTypTouring({"3K", "3L", "3M"});
        gm3SetTypSicherheit({"9S01", "9S02"});
    }
    void TearDown() override {
        gm3SetTypTouring({});
        gm3SetTypSicherheit({});
        setGm3PatchTracePath("");
    }
    // Reads a fixed place in the tool tree, which matches as long as the trace path is the one
    // from SetUp.
    std::string Gm3Trace() const { return tool_.ReadTreeFile("trace/gm3patch.trc"); }
};

// Covers each way out of gm3Ident: patched, not patched, wrong software, missing bus index,
// silence and a runtime error.
TEST_F(Gm3PatchTest, IdentificationDecidesWhetherThePatchIsIn) {
    struct Case {
        const char* ecu;  // the module's description, or "" for a silent module
        RetEvent event;
        const char* mark;
    } cases[] = {
        {"21;0x9D", 3100, " F7"}, {"21;0x9F", 3100, " F9"}, {"21;0x10", 2000, " XX"},
        {"20;0x10", 2186, "-"},   {"21;", 2186, "-"},       {"", 2001, "-"},
    };
    for (const Case& c : cases) {
        // The text is split at the semicolon: "21;0x9D" gives software "21" and index "0x9D",
        // while "21;" gives an empty index and ends in 2186.
        const std::string ecu = c.ecu;
        if (ecu.empty())
            car().ReplaceEcu("zke3_gm1.prg", "variant ZKE3_GM1\njob ident\n  noanswer\n");
        else
            car().ReplaceEcu("zke3_gm1.prg",
                             patchtest::Gm(ecu.substr(0, ecu.find(';')), ecu.substr(ecu.find(';') + 1)));
        // The dash shows whether gm3Ident wrote the mark; it must survive the cases that fail
        // before the bus index is read.
        std::string mark = "-";
        EXPECT_EQ(gm3Ident(&mark), c.event) << c.ecu;
        EXPECT_EQ(mark, c.mark) << c.ecu;
        // Each identification starts the trace anew.
        EXPECT_EQ(Gm3Trace().rfind("\r\ngm3Ident()...", 0), 0u) << c.ecu;
    }
    // Software number 20: the bus index is not read.
    car().ReplaceEcu("zke3_gm1.prg", patchtest::Gm("20", "0x9D"));
    std::string mark;
    EXPECT_EQ(gm3Ident(&mark), 2186);
    // "BiIndex" also begins the label "BiIndexKng", so this one search rules out both lines.
    EXPECT_EQ(Gm3Trace().find("BiIndex"), std::string::npos);
    EXPECT_NE(Gm3Trace().find("ID-Daten falsch\r\nRetwert = -3"), std::string::npos);
    // A description the runtime does not know: the runtime's error 95 gives 2058.
    car().ReplaceEcu("zke3_gm1.prg", "variant ZKE3_GM1\njob ident\n  error 95 \"job not found\"\n");
    EXPECT_EQ(gm3Ident(&mark), 2058);
    // Nothing of the measure goes to the conversion trace.
    EXPECT_EQ(Trace().find("gm3Ident"), std::string::npos);
}

// The VINs differ in characters 4 to 7, which alone pick the event, apart from the two that are
// too short to have them.
TEST_F(Gm3PatchTest, VehicleTypeFromTheImmobilisersVin) {
    struct Case {
        const char* vin;
        RetEvent event;
    } cases[] = {
        {"WBAAAAA1000AB1234", 3101},  // unreadable marker
        {"WBA0000000AB12345", 3101},
        {"WBAFFFF000AB12345", 3101},
        {"WBA3L51000AB12345", 3104},  // estate body
        {"WBA9S02000AB12345", 3103},  // security vehicle
        {"WBA3A51000AB12345", 3102},  // standard case
        {"WBA3A5", 3101},             // too short for a type code
        {"", 3101},
    };
    for (const Case& c : cases) {
        car().ReplaceEcu("c_ews.prg", patchtest::Ews(c.vin));
        EXPECT_EQ(ewsRdTypVonLangerFgnr(), c.event) << c.vin;
    }
    // The 3L51 case ran in mid-loop; its line is still there because this step does not restart
    // the trace.
    EXPECT_NE(Gm3Trace().find("FzgTyp = 3L51"), std::string::npos);
    // The job succeeds but delivers no "FG_NR", which takes the path through Fehler, unlike the
    // empty VIN above.
    car().ReplaceEcu("c_ews.prg", "variant C_EWS\njob c_fg_lesen\n  text JOB_STATUS = OKAY\n");
    EXPECT_EQ(ewsRdTypVonLangerFgnr(), 3101);
    car().ReplaceEcu("c_ews.prg", "variant C_EWS\njob c_fg_lesen\n  noanswer\n");
    EXPECT_EQ(ewsRdTypVonLangerFgnr(), 2001);
}

// The last case reports PATCH_OK 1 with a failed status and must still give 3043, as the status is
// judged first.
TEST_F(Gm3PatchTest, PatchResult) {
    struct Case {
        const char* lines;
        RetEvent event;
    } cases[] = {
        {"  text JOB_STATUS = OKAY\n  int PATCH_OK = 1\n", 3042},
        {"  text JOB_STATUS = OKAY\n  int PATCH_OK = 2\n", 3105},
        {"  text JOB_STATUS = OKAY\n  int PATCH_OK = 0\n", 3043},
        {"  text JOB_STATUS = OKAY\n", 3043},
        {"  text JOB_STATUS = ERROR\n  int PATCH_OK = 1\n", 3043},
    };
    for (const Case& c : cases) {
        car().ReplaceEcu("zke3_gm1.prg",
                         std::string("variant ZKE3_GM1\njob patch_ruhestrom_gm3\n") + c.lines);
        EXPECT_EQ(gm3Patchen(), c.event) << c.lines;
    }
    // Pins the order of the lines too: the value read, then directly the message for it.
    EXPECT_NE(Gm3Trace().find("PatchOk (+1=ok) = 2\r\nes wurde kein Patch durchgefuehrt"), std::string::npos);
}

TEST_F(Gm3PatchTest, TraceNameBound) {
    // 248 letters, the slash and the 12 characters of the file name make 261, above the limit of
    // 259.
    EXPECT_EQ(setGm3PatchTracePath((std::string(248, 'd') + "/").c_str()), -1);
    // The refused call must leave the name from SetUp in force.
    EXPECT_EQ(gm3PatchTraceName(), tool_.trace_dir() + "gm3patch.trc");
}

}  // namespace
