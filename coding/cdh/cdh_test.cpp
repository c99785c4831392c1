/*
 * Exercises the CDH calls, from the library reset through series, ECU and keyword lookups to
 * building net data and checking ECU identity. The fixtures prepare different levels of state:
 * installed series files, the whole chain run for a vehicle key, a CBD with chosen PSWs, or ident
 * lists set by hand. The library keeps its state between calls, so expectations late in a test
 * rest on the calls before them, and several case tables depend on their order. Failures are
 * mostly checked by the returned code together with the error list entry, whose step number tells
 * where the call stopped.
 */
#include "coding/cdh/cdh.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "coding/base/cdhbuf.h"
#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coding_test_env.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/at_proc.h"
#include "coding/cdh/bau_conf.h"
#include "coding/cdh/cbd_read.h"
#include "coding/cdh/cbd_test_util.h"
#include "coding/cdh/cdh_test_util.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/direktvar.h"
#include "coding/cdh/select.h"
#include "coding/cdh/sge_proc.h"
#include "coding/cdh/sgv_proc.h"
#include "coding/cdh/sw_array.h"
#include "faultinject/readfault.h"

namespace {

// These counters live as long as the test process and are not set back, so the exact counts 0 and
// 1 hold only while a single test installs the hook and runs once. The second one starts at -1 so
// that a hook that never ran cannot pass for one that saw an empty error list.
int g_hook_calls = 0;
int g_errors_seen_by_hook = -1;

// Samples the error count at the moment of the call, which shows where in the reset sequence the
// hook runs.
void UpperLayerReset() {
    ++g_hook_calls;
    g_errors_seen_by_hook = CEMGetErrorCount();
}

TEST(Cdh, ResetAllDataKeepsOnlyTheApplicationName) {
    testutil::CodingEnv env;
    int status, handle;
    // Each area gets content before the reset: a buffer, two parameters, the return value and the
    // error list. An area that was empty all along would otherwise pass without being reset.
    CDHSetCabdPar("APPLIKATION", "WERKSTATTPRO", &status);
    CDHBinBufCreate(&handle, &status);
    CDHSetCabdPar("JOBNAME", "x", &status);
    CDHSetReturnVal(7);
    CEMSetError(1000, CEM_ERROR, "M", "F", 1);
    int error = -1;
    CDHResetAllData(&error);
    EXPECT_EQ(error, 0);
    int value = -1;
    CDHGetReturnVal(&value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    // The number in parentheses depends on the call that closed the block in the log: 3 for the
    // reset, 4 and 5 for a failed CDHSetSystemData and CDHGetSystemData in a later test.
    EXPECT_NE(env.ErrorLog().find(std::string(80, '=') + "(3)\r\n"), std::string::npos);
    int size;
    CDHBinBufSize(handle, &size, &status);
    // The caller still has its old handle after a reset, but no buffer stands behind it and its
    // use is answered with 1001. Handles must therefore be created anew after each reset.
    EXPECT_EQ(status, 1001);
    std::string application;
    // APPLIKATION and JOBNAME were set in the same way; the first keeps its value, while the
    // second is answered with 1000, the code for a parameter that is not there.
    CDHGetCabdPar("APPLIKATION", &application, &status);
    EXPECT_EQ(application, "WERKSTATTPRO");
    CDHCheckCabdPar("JOBNAME", &status);
    EXPECT_EQ(status, 1000);
}

TEST(Cdh, ResetAllDataRunsTheUpperLayersHookAndEmptiesVariablesSelectionAndNetData) {
    testutil::CodingEnv env;
    // A reset must also work with no hook installed and with a null error pointer.
    CDHResetAllData(nullptr);
    EXPECT_EQ(g_hook_calls, 0);
    CDHSetResetHook(UpperLayerReset);
    DefFileSetEntries(DEF_FSW, {{7, "KEY_A"}});
    ASSERT_EQ(SetVariableFswValue("KEY_A", "V"), 0);
    // Deselects everything, so the 1 expected for FSW 7 further down can only come from the reset,
    // which selects it again.
    SelectAlleSchluesselworte(0);
    int err = -1;
    CDHSetNettoData(0x10, 0xAB, &err);
    ASSERT_EQ(CDHGetNettoCount(), 1);
    // Gives the hook something to see: had it run before the error list was emptied, it would have
    // sampled 1 instead of 0.
    CEMSetError(1000, CEM_ERROR, "M", "F", 1);
    CDHResetAllData(nullptr);
    EXPECT_EQ(CDHGetNettoCount(), 0);
    EXPECT_EQ(g_hook_calls, 1);
    EXPECT_EQ(g_errors_seen_by_hook, 0);  // after the error list
    std::string value;
    // 62 is the answer once the value stored for KEY_A is gone. The same lookup gives 0 after
    // CDHFreeAllData, which leaves the variables alone.
    EXPECT_EQ(GetTextVarValue(7, &value), 62);
    int selected = 0;
    GetSelectFsw("", 7, &selected);
    EXPECT_EQ(selected, 1);
    // Null takes the hook out again, so that resets in later tests do not reach the counters. The
    // reset after it proves this, as the count stays at 1.
    CDHSetResetHook(nullptr);
    CDHResetAllData(nullptr);
    EXPECT_EQ(g_hook_calls, 1);
}

// CDHFreeAllData clears less than the reset does: buffers and parameters go, but the variable
// value for FSW 7 must outlive it.
TEST(Cdh, FreeAllDataFreesBuffersAndParameters) {
    testutil::CodingEnv env;
    int status, handle, size;
    CDHBinBufCreate(&handle, &status);
    CDHSetCabdPar("JOBNAME", "x", &status);
    DefFileSetEntries(DEF_FSW, {{7, "KEY_A"}});
    ASSERT_EQ(SetVariableFswValue("KEY_A", "V"), 0);
    CDHFreeAllData();
    CDHBinBufSize(handle, &size, &status);
    EXPECT_EQ(status, 1001);
    CDHCheckCabdPar("JOBNAME", &status);
    EXPECT_EQ(status, 1000);
    std::string value;
    EXPECT_EQ(GetTextVarValue(7, &value), 0);  // not the handler's data
}

}  // namespace

namespace {

// Installs the files of the series but chooses none, so each test starts from the lookup it wants
// to check.
class CdhSeriesTest : public cdhtest::CdhTest {
  protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so no test works on a
    // half-installed series.
    void SetUp() override { ASSERT_TRUE(cdhtest::InstallSeries(env_)); }
    // True when the error list holds the entry (level 2, module CDH).
    static bool Listed(int code, const char* function, int step) {
        return cdhtest::InErrorList(code, "CDH", function, step);
    }
};

// Only the first character decides, taken as a hexadecimal digit in either case: A1234567X and a
// both give X12. B is a digit without a series and Z is no digit, yet both end at step 3; only the
// empty string stops earlier, at step 1.
TEST_F(CdhSeriesTest, TheGmSignFindsTheFirstMatchingSeries) {
    struct Case {
        const char* gm;
        const char* series;
        int err, step;
    } cases[] = {
        {"A1234567X", "X12", 0, 0},  // X99 comes later
        {"a", "X12", 0, 0},         {"5", "X10", 0, 0},
        {"B", "", 1081, 3},         {"Z", "", 1081, 3},  // no hexadecimal digit
        {"", "", 1081, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gm);
        // Both outputs start with values the call has to overwrite. A failure must leave the
        // series empty, not at its old content.
        std::string series = "old";
        int err = -1;
        CDHGetBaureiheFromZcs(c.gm, "", "", &series, &err);
        EXPECT_EQ(series, c.series);
        EXPECT_EQ(err, c.err);
        if (c.err) {
            EXPECT_TRUE(Listed(c.err, "CDHGetBaureiheFromZcs", c.step));
        }
    }
}

TEST_F(CdhSeriesTest, SetBaureiheMapsTheSeriesAndReadsItsConfiguration) {
    int err = -1;
    // X12 has a replacement, so two names are kept: X12 stays the series the caller sees, and X10
    // becomes the one used for coding.
    CDHSetBaureihe("X12", &err);
    ASSERT_EQ(err, 0);
    std::string series, coding;
    bauConfGetBaureihe(&series, &coding);
    EXPECT_EQ(series, "X12");
    EXPECT_EQ(coding, "X10");
    CDHGetBaureihe(&series, &err);
    EXPECT_EQ(series, "X12");
    std::string tab;
    sysConfGetInfo(SYS_CONF_TAB_DIR, &tab);
    EXPECT_NE(tab.find("\\tab\\"), std::string::npos);
    // The keyword tables of the series lie in its table directory.
    EXPECT_EQ(LeseDefinitionsdatei(("swtfsw" + bauConfGetSwtIndex() + ".dat").c_str(), DEF_FSW), 0);
    uint16_t id = 0;
    EXPECT_EQ(GetKeyId("SPRACHE", &id, DEF_FSW), 0);
    EXPECT_EQ(id, 8);

    CDHResetAllData(nullptr);
    CDHGetBaureihe(&series, &err);
    EXPECT_EQ(err, 1000);
    EXPECT_EQ(series, "");
}

TEST_F(CdhSeriesTest, BadSeriesAreRefusedWhereTheyEnter) {
    struct Case {
        const char* series;
        int step;
    } cases[] = {{"X10AB", 1}, {"", 1}, {"X.1", 1}, {"..\\x", 1}, {"X13", 4}};
    // Step 1 refuses a name by its form: five characters, none at all, a dot, or a path. X13 has
    // the right form and gets as far as step 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.series);
        int err = 0;
        CDHSetBaureihe(c.series, &err);
        EXPECT_EQ(err, 1000);
        EXPECT_TRUE(Listed(1000, "CDHSetBaureihe", c.step));
    }
    // A replacement series that is no series name.
    ASSERT_TRUE(
        cdhtest::CompileInto(env_, "data/br_ref.dat",
                             "short\ntype 0 BR_ZEILE BS GMZEICHEN,BAUREIHE\ntype 1 BR_ERSATZ SS BR1,BR2\n"
                             "record BR_ERSATZ \"X12\" \"..\\\\X\"\n"));
    std::string coding;
    int err = 0;
    // On failure the output falls back to the name passed in, here X12. The text alone therefore
    // looks like a series without a replacement, and callers have to look at the error code.
    CDHGetCodierBaureihe("X12", &coding, &err);
    EXPECT_EQ(err, 1000);
    EXPECT_EQ(coding, "X12");
    EXPECT_TRUE(Listed(1000, "CDHGetCodierBaureihe", 4));
    // The same bad replacement also stops the setter, at step 2, so a path such as this one does
    // not become the coding series.
    CDHSetBaureihe("X12", &err);
    EXPECT_TRUE(Listed(1000, "CDHSetBaureihe", 2));
    // Record types missing, file missing.
    ASSERT_TRUE(
        cdhtest::CompileInto(env_, "data/br_ref.dat", "short\ntype 0 BR_ZEILE BS GMZEICHEN,BAUREIHE\n"));
    CDHGetCodierBaureihe("X12", &coding, &err);
    EXPECT_EQ(err, 1022);
    unlink((env_ / "data/br_ref.dat").c_str());
    CDHGetCodierBaureihe("X12", &coding, &err);
    EXPECT_EQ(err, 1020);
    // The reference file is still missing here, yet the code is 1000 and not 1020: the empty name
    // is refused before the missing file matters.
    CDHGetCodierBaureihe("", &coding, &err);
    EXPECT_EQ(err, 1000);
}

// A reference file over several read chunks whose wanted records come last:
// a read that fails part way is reported, never taken for a file without them.
TEST_F(CdhSeriesTest, AReferenceFileWhoseReadFailsIsReported) {
    std::string text = "short\ntype 0 BR_ZEILE BS GMZEICHEN,BAUREIHE\ntype 1 BR_ERSATZ SS BR1,BR2\n";
    // The filler records all carry sign 0 and the names Y0 to Y99, so none of them can answer the
    // lookups for sign 7 or series X12.
    for (int i = 0; i < 3000; ++i)
        text += "record BR_ZEILE 0 \"Y" + std::to_string(i % 100) + "\"\n";
    text += "record BR_ZEILE 7 \"X12\"\nrecord BR_ERSATZ \"X12\" \"X10\"\n";
    ASSERT_TRUE(cdhtest::CompileInto(env_, "data/br_ref.dat", text));
    // Guards the premise of the test: in a file of 12288 bytes or less, the wanted records might
    // already arrive with an early chunk.
    ASSERT_GT(std::filesystem::file_size(env_ / "data/br_ref.dat"), 3 * 4096u);
    // These are the two codes the test above gets for a missing file and for missing record types;
    // here either one counts as an honest report of a failed read.
    const auto failed = [](int err) { return err == 1020 || err == 1022; };
    readfault::EachReadFailed(
        env_ / "faults", [] {},
        [&] {
            std::string coding, series;
            int err = -1;
            CDHGetCodierBaureihe("X12", &coding, &err);
            // Success passes only with the true answer X10. If a failed read were taken for the
            // end of the file, the call could return 0 with another series, and that is what gives
            // 1 here.
            if (err == 0 ? coding != "X10" : !failed(err)) return 1;
            CDHGetBaureiheFromZcs("7", "", "", &series, &err);
            // The second lookup is judged in the same way. An error of 1081 would claim that no
            // series has sign 7, so it does not count as a reported read failure. The result 2
            // tells this lookup from the first one.
            return (err == 0 ? series == "X12" : failed(err)) ? 0 : 2;
        },
        readfault::Answers0, {kFaultRead});
}

}  // namespace

namespace {

using cdhtest::NettoEntry;

// The handler's CBD operations over the fixture CBD KMB_E89.C05.
class CdhCbdTest : public cdhtest::CbdTest {
  protected:
    // The addresses cover the areas the fixture CBD writes. Addresses without net data are left
    // out of the result, so comparing with a shorter list also proves that nothing was written to
    // the others.
    static std::vector<NettoEntry> Table() {
        return Netto({0x211, 0x212, 0x213, 0x215, 0x217, 0x400, 0x401});
    }
};

TEST_F(CdhCbdTest, NetDataAndMasksFromTheCurrentCbd) {
    KmbValues();
    // One FSW is deselected before the two builds, so they run with a reduced selection.
    ASSERT_EQ(SelectFsw("HUPE", 0), 0);
    CDHSetCbdName("KMB_E89.C05");
    int err = -1;
    CDHGetNettoDataFromCbd(&err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(Table(), KmbNetto());
    // The mask build replaces the data of the build before it and puts the mask in both fields of
    // an entry, such as 0x70 and 0x70 at address 0x211.
    CDHGetNettoMaskFromCbd(&err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(Table()[0], (NettoEntry{0x211, 0x70, 0x70}));
    EXPECT_EQ(Table()[6], (NettoEntry{0x401, 0xFF, 0xFF}));
}

TEST_F(CdhCbdTest, FailedBuildIsReportedWithTheCbdName) {
    CDHSetCbdName("KMB_E89.C05");  // SPRACHE has two PSWs and none chosen
    int err = 0;
    CDHGetNettoDataFromCbd(&err);
    EXPECT_EQ(err, 1043);
    EXPECT_TRUE(Listed(1043, "CDHGetNettoDataFromCbd", 1, "KMB_E89.C05"));
    // A build that fails must not leave part of its net data behind, since a caller could
    // otherwise code an incomplete set.
    EXPECT_EQ(CDHGetNettoCount(), 0);
    CDHSetCbdName("NONE.C01");
    CDHGetNettoMaskFromCbd(&err);
    EXPECT_EQ(err, 1043);
    EXPECT_TRUE(Listed(1043, "CDHGetNettoMaskFromCbd", 1, "NONE.C01"));
    // The name keeps at most 32 characters.
    CDHSetCbdName(std::string(40, 'A').c_str());
    EXPECT_EQ(CDHCbdName(), std::string(32, 'A'));
}

TEST_F(CdhCbdTest, IdentListsOfTheCbd) {
    KmbValues();
    CDHSetCbdName("KMB_E89.C05");
    int err = 0;
    // The build also fills the ident lists from the CBD, which is why it has to run before
    // CDHGetInfo is asked for them.
    CDHGetNettoDataFromCbd(&err);
    ASSERT_EQ(err, 0);
    struct Case {
        const char* name;
        int index;
        const char* text;
        int count, err, step;
    } cases[] = {
        {"CODIERINDEX", 0, "05,06", 2, 0, 0},     {"codierindex", 1, "05", 2, 0, 0},
        {"CODIERINDEX", 2, "06", 2, 0, 0},        {"CODIERINDEX", 3, "", 2, 1000, 2},
        {"CODIERINDEX", -1, "", 2, 1000, 2},      {"HARDWARE_NUMMER", 2, "02", 2, 0, 0},
        {"Software_Nummer", 0, "11,12", 2, 0, 0}, {"SGID", 0, "", 0, 1000, 1},
    };
    // Index 0 gives the whole list and 1 up to the count gives one element, so with 05,06 index 2
    // gives 06. Indexes 3 and -1 fail at step 2 but still return the count 2, while an unknown
    // name fails at step 1 with count 0. The case of the name does not matter.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.index));
        std::string text = "old";
        int count = -1;
        CDHGetInfo(c.name, c.index, &text, &count, &err);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(err, c.err);
        if (c.err) {
            EXPECT_TRUE(Listed(c.err, "CDHGetInfo", c.step, c.name));
        }
    }
    // A list whose text lacks an element it counts.
    CDHSetIdentList("CODIERINDEX", "0A", 3);
    std::string text;
    int count = 0;
    CDHGetInfo("CODIERINDEX", 2, &text, &count, &err);
    EXPECT_EQ(err, 1000);
    EXPECT_TRUE(Listed(1000, "CDHGetInfo", 3, "CODIERINDEX"));
    // The list keeps count x 3 + 1 characters; other names change nothing.
    CDHSetIdentList("HARDWARE_NUMMER", "01,02,03,04", 2);
    CDHSetIdentList("OTHER", "x", 1);
    CDHGetInfo("HARDWARE_NUMMER", 0, &text, &count, &err);
    EXPECT_EQ(text, "01,02,0");
    EXPECT_EQ(count, 2);
    // The library reset forgets the CBD, its lists and the work area.
    CDHResetAllData(&err);
    EXPECT_EQ(CDHCbdName(), "");
    CDHGetInfo("HARDWARE_NUMMER", 0, &text, &count, &err);
    EXPECT_EQ(text, "");
    EXPECT_EQ(count, 0);
    EXPECT_EQ(CBDWork().unit, 0);
}

}  // namespace

namespace {

using cdhtest::InErrorList;

// The fixture series with the whole chain run for the fixture vehicle.
class CdhVehicleTest : public cdhtest::CdhTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cdhtest::InstallSeries(env_));
        RunChain();
    }
    // Runs every step from the vehicle key to the filled PSW array, so the tests below start with
    // a series, keyword tables and chosen PSWs already in place.
    void RunChain() {
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        int err = -1;
        CDHGetFswPswFromZcs(key.gm.c_str(), key.sa.c_str(), key.vn.c_str(), &err);
        ASSERT_EQ(err, 0);
    }
    // An FSW without a chosen PSW gives 0, the same value psw starts with.
    static uint16_t Slot(uint16_t fsw) {
        uint16_t psw = 0;
        GetParaSwFromArray(fsw, &psw);
        return psw;
    }
    // Makes the ECU current; its error.
    static int SetEcu(const char* name) {
        int err = -1;
        CDHSetSgName(name, &err);
        return err;
    }
    // Joins the names in the order CBD, SGBD, CABD. Errors are dropped on purpose, so a name that
    // is not available shows as an empty part, as in "KMV.C02||".
    static std::string Names() {
        std::string sgbd, cabd, cbd;
        int err;
        CDHGetCbdName(&cbd, &err);
        CDHGetSgbdName(&sgbd, &err);
        CDHGetCabdName(&cabd, &err);
        return cbd + "|" + sgbd + "|" + cabd;
    }
    // The assertion makes sure the file was there. A mistyped path would otherwise remove nothing,
    // and the failure expected afterwards would be blamed on the library.
    void Remove(const std::string& name) const { ASSERT_EQ(unlink((env_ / name).c_str()), 0) << name; }
};

TEST_F(CdhVehicleTest, TheChainGivesTheCvtArrayAndTheKeywordTables) {
    std::string series;
    int err = -1;
    CDHGetBaureihe(&series, &err);
    EXPECT_EQ(series, "X10");
    EXPECT_EQ(cdhtest::KeyText(), "5A300001 3500000000000000 0000000000");
    EXPECT_EQ(Slot(7), 5);
    EXPECT_EQ(Slot(8), 6);
    EXPECT_EQ(Slot(11), kSwVariablePsw);
    EXPECT_EQ(Slot(13), 0);
    uint16_t id = 0;
    EXPECT_EQ(GetKeyId("VERSION", &id, DEF_FSW), 0);
    EXPECT_EQ(id, 20);
    EXPECT_EQ(GetKeyId("englisch", &id, DEF_PSW), 0);
    EXPECT_EQ(id, 7);
    // The CVT step can be repeated alone on the key and series the chain has stored, and it comes
    // to the same PSW for FSW 8.
    CDHGetFswPswFromCvt(&err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(Slot(8), 6);
}

TEST_F(CdhVehicleTest, EachStepOfTheChainFailsWithItsCode) {
    const cdhtest::KeyParts key = cdhtest::VehicleKey();
    // From the end of the chain backwards: each removal fails an earlier step.
    struct Case {
        const char* remove;
        std::string gm, sa, vn;
        int err, step;
    } cases[] = {
        {nullptr, "5A3000011", key.sa, key.vn, 1081, 1},  // wrong check character
        {nullptr, key.gm, key.sa + "0", key.vn, 1082, 2},
        {nullptr, key.gm, key.sa, "0", 1083, 3},
        {nullptr, cdhtest::WithCheck("C1", "BA300001"), key.sa, key.vn, 1081, 9},  // no series for B
        {"tab/swtpsw.dat", key.gm, key.sa, key.vn, 1045, 8},
        {"tab/swtfsw.dat", key.gm, key.sa, key.vn, 1045, 7},
        {"data/x10cvt.dat", key.gm, key.sa, key.vn, 1042, 6},
        {"data/x10zst.dat", key.gm, key.sa, key.vn, 1041, 5},
        {"data/x10_conf.bap", key.gm, key.sa, key.vn, 1000, 10},
    };
    // Removed files are not put back, so each later case must fail before the chain reaches the
    // files already gone. The step numbers do not give the running order: step 10 is reported
    // last, with the tables of steps 5 to 8 missing as well, so the configuration is needed before
    // them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        if (c.remove) Remove(c.remove);
        int err = -1;
        CDHGetFswPswFromZcs(c.gm.c_str(), c.sa.c_str(), c.vn.c_str(), &err);
        EXPECT_EQ(err, c.err);
        EXPECT_TRUE(InErrorList(c.err, "CDH", "CDHGetFswPswFromZcs", c.step));
        if (c.step <= 3) {  // the part is named
            EXPECT_TRUE(InErrorList(c.err, "CDH", "CDHGetFswPswFromZcs", c.step,
                                    (c.step == 1 ? c.gm : c.step == 2 ? c.sa : c.vn).c_str()));
        }
    }
}

TEST_F(CdhVehicleTest, TheEcuTableGivesTheCurrentEcuAndItsNames) {
    std::string names;
    int err = -1;
    CDHReadSget(&names, &err);
    ASSERT_EQ(err, 0);
    // The list is in the order of the table and ends with a comma after the last name as well.
    EXPECT_EQ(names, "KMB_E89,LM_E89,KM_E89,");
    EXPECT_EQ(SetEcu("KMB_E89"), 0);
    EXPECT_EQ(CDHSgName(), "KMB_E89");
    EXPECT_EQ(Names(), "ABC.C05|KMBSGBD|KMBCABD");
    EXPECT_EQ(SetEcu("LM"), 0);  // through the table name of its line
    EXPECT_EQ(Names(), "LMS.C10|LMSGBD|LMCABD");
    // KM_E89 has no SGBD and CABD.
    EXPECT_EQ(SetEcu("KM_E89"), 0);
    std::string name = "old";
    CDHGetSgbdName(&name, &err);
    EXPECT_EQ(err, 1000);
    EXPECT_EQ(name, "");
    EXPECT_TRUE(InErrorList(1000, "CDH", "CDHGetSgbdName", 1));
    CDHGetCabdName(&name, &err);
    EXPECT_EQ(err, 1000);

    // Failures: a name of more than 23 characters changes nothing.
    EXPECT_EQ(SetEcu(std::string(24, 'K').c_str()), 1000);
    EXPECT_TRUE(InErrorList(1000, "CDH", "CDHSetSgName", 1, std::string(24, 'K').c_str()));
    EXPECT_EQ(CDHSgName(), "KM_E89");
    // The name has 3 + 20 = 23 characters, the longest that is accepted. No ECU is called that,
    // and the line is found through the KM in front.
    EXPECT_EQ(SetEcu(("KM_" + std::string(20, 'X')).c_str()), 0);  // the line KM
    EXPECT_EQ(Names(), "KMV.C02||");
    EXPECT_EQ(SetEcu("ZZ"), 1000);
    EXPECT_TRUE(InErrorList(1000, "CDH", "CDHSetSgName", 1, "ZZ"));
    // An unknown name replaces the current ECU although the call fails, so after an error
    // CDHSgName may name an ECU that has no line in the table.
    EXPECT_EQ(CDHSgName(), "ZZ");  // the name stays current
    ASSERT_EQ(sgeInvalidateLine(2), 0);
    EXPECT_EQ(SetEcu("LM_E89"), 1100);
    EXPECT_TRUE(InErrorList(1100, "CDH", "CDHSetSgName", 2, "LM_E89"));

    // The coding API's setters cut at the first "." and at 32 characters.
    CDHSetCabdName("NEWCABD.IPO");
    CDHSetSgbdName(std::string(40, 'S').c_str());
    CDHGetCabdName(&name, &err);
    EXPECT_EQ(name, "NEWCABD");
    CDHGetSgbdName(&name, &err);
    EXPECT_EQ(name, std::string(32, 'S'));
}

TEST_F(CdhVehicleTest, VmFileAndProgramNames) {
    std::string names;
    int err = -1;
    CDHReadSget(&names, &err);
    struct Case {
        const char* ecu;
        const char* vm;
        int vm_err;
        const char* prog;
        int prog_err, prog_step;
        const char* prog_text;
    } cases[] = {
        {"KMB_E89", "VX10KMB_E89.P01", 0, "IX10KMB_E89.000", 0, 0, nullptr},
        {"KM_E89", "VX10KM_E89.P03", 0, "IX10KM_E89.000", 0, 0, nullptr},
        {"LM_E89", "", 0, "", 1000, 2, ""},  // no VM file
        {"ZZ", "", 1000, "", 1000, 1, "ZZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ecu);
        std::string vm = "old", prog = "old";
        CDHGetVmGerName(c.ecu, &vm, &err);
        EXPECT_EQ(vm, c.vm);
        EXPECT_EQ(err, c.vm_err);
        CDHGetVmZcsProgName(c.ecu, &prog, &err);
        EXPECT_EQ(prog, c.prog);
        EXPECT_EQ(err, c.prog_err);
        if (c.prog_err) {
            EXPECT_TRUE(InErrorList(1000, "CDH", "CDHGetVmZcsProgName", c.prog_step, c.prog_text));
        }
    }
    // The dot must come within the first 12 characters.
    ASSERT_EQ(sgeInvalidateLine(0), 0);
    // One more letter in the name moves the dot of IX10KMB_E89X.P01 to the 13th place. The
    // reported text still has the extension P01, so the length is checked before 000 is put in its
    // place.
    ASSERT_EQ(sgeSetSgetData("KMB_E89X", "KMB", "C05", "", "", "KMB_E89X", "P01"), 0);
    std::string prog;
    CDHGetVmZcsProgName("KMB_E89X", &prog, &err);
    EXPECT_EQ(err, 1000);
    EXPECT_TRUE(InErrorList(1000, "CDH", "CDHGetVmZcsProgName", 2, "IX10KMB_E89X.P01"));
}

TEST_F(CdhVehicleTest, CodingIndexAndDisabledMarkAfterTheSgvtPass) {
    ASSERT_EQ(PutSgIdInfo("KMB", "06"), 0);  // its group does not hold: disabled
    ASSERT_EQ(PutSgIdInfo("LM", "10"), 0);
    // The pass works on the ident entries stored just before and marks the ones whose group does
    // not hold. The checks below only read its result for the current ECU.
    ASSERT_EQ(GetAswFromSgvtAll(""), 0);
    EXPECT_EQ(CDHCheckSgDisabled(), 0);  // no current ECU
    EXPECT_EQ(CDHIdReady(), 0);
    std::string names, index;
    int err = -1;
    CDHReadSget(&names, &err);
    ASSERT_EQ(SetEcu("KMB"), 0);
    EXPECT_EQ(CDHCheckSgDisabled(), 1);
    EXPECT_EQ(CDHIdReady(), 1);
    CDHGetCabdPar("CODIERINDEX", &index, &err);
    // The parameter follows the current ECU: 06 for KMB and, after the switch to LM, 10. A
    // disabled ECU still gets its coding index.
    EXPECT_EQ(index, "06");
    ASSERT_EQ(SetEcu("LM"), 0);
    EXPECT_EQ(CDHCheckSgDisabled(), 0);
    EXPECT_EQ(CDHIdReady(), 1);
    CDHGetCabdPar("CODIERINDEX", &index, &err);
    EXPECT_EQ(index, "10");
    ASSERT_EQ(SetEcu("KM_E89"), 0);  // not in the ident table
    EXPECT_EQ(CDHIdReady(), 0);
    // Asking about an ECU without an ident entry, or with none current, is an ordinary question
    // and must leave no error behind.
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

TEST_F(CdhVehicleTest, FormatVersionFromTheCurrentEcusCbd) {
    std::string version = "old";
    int err = -1;
    // Without a current ECU: empty and no error, the report carries code 0.
    CDHGetFaVersion(&version, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(version, "");
    EXPECT_TRUE(Reported(0, "CBD_PROC", "GetFaVersion", 1));
    std::string names;
    CDHReadSget(&names, &err);
    ASSERT_EQ(SetEcu("KM_E89"), 0);  // its CBD is KMV.C02
    // Writes the whole CBD again with the same head and one FSW of its own, 7, so the cases differ
    // only in the records added at the end. FSW 20 in those records is VERSION in the keyword
    // table.
    const auto write = [&](const std::string& records) {
        ASSERT_TRUE(cdhtest::CompileInto(env_, "data/kmv.c02",
                                         std::string(cdhtest::kCbdHeader) + "record DATEINAME \"KMV.C02\"\n" +
                                             "record SPEICHERORG \"BYTE\" \"FREI\"\n"
                                             "record CODIERDATENBLOCK {} 0x100 2 \"KM_A\"\n"
                                             "record PARZUWEISUNG_FSW {} 0x100 1 7 {} (0xFF) {} {}\n"
                                             "record PARZUWEISUNG_PSW1 5 (0x01)\n" +
                                             records));
    };
    write(
        "record PARZUWEISUNG_FSW {} 0x101 1 20 {} (0xFF) {} {}\n"
        "record PARZUWEISUNG_PSW1 30 (0x20)\n"
        "record PARZUWEISUNG_PSW1 3 (0x03)\n");
    CDHGetFaVersion(&version, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(version, "fa2003");
    // A CBD without a VERSION item is valid and gives an empty version with error 0. A CBD file
    // that is missing gives the same empty text but error 1000, so only the code tells the two
    // apart.
    write("");  // no VERSION item
    CDHGetFaVersion(&version, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(version, "");
    struct Case {
        const char* records;
        int step;
    } cases[] = {
        {"record PARZUWEISUNG_FSW {} 0x101 1 20 {} (0xFF) {} {}\nrecord PARZUWEISUNG_PSW2 (0x20)\n", 14},
        {"record PARZUWEISUNG_FSW {} 0x101 1 20 {} (0xFF) {} {}\nrecord PARZUWEISUNG_PSW1 31 (0x20)\n", 13},
        {"record PARZUWEISUNG_FSW {} 0x101 1 99 {} (0xFF) {} {}\n", 12},
    };
    // Step 14 is a PSW2 record, which carries data but no PSW number to look up. Steps 13 and 12
    // use the numbers 31 and 99 for the PSW and the FSW and share the report code 4515, so the
    // step tells them apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        write(c.records);
        version = "old";
        CDHGetFaVersion(&version, &err);
        EXPECT_EQ(err, 1000);
        EXPECT_EQ(version, "");
        EXPECT_TRUE(Reported(c.step == 14 ? 4450 : 4515, "CBD_PROC", "GetFaVersion", c.step));
        EXPECT_TRUE(InErrorList(1000, "CDH", "CDHGetFaVersion", 1));
    }
    Remove("data/kmv.c02");
    CDHGetFaVersion(&version, &err);
    EXPECT_EQ(err, 1000);
    EXPECT_TRUE(Reported(4432, "CBD_PROC", "GetFaVersion", 7));
}

TEST_F(CdhVehicleTest, PswChangesByNameWithSaveAndRestore) {
    struct Case {
        const char* fsw;
        const char* psw;
        int err, step;
    } cases[] = {
        {"SPRACHE", "englisch", 0, 0},
        {"HUPE", "ein", 1000, 5},  // HUPE has no PSW: refused
        {"NICHTS", "ein", 1000, 2},
        {"SPRACHE", "nichts", 1000, 4},
    };
    int err = -1;
    // The list is saved before the first change, since CDHRestoreFswPswList brings back the PSWs
    // as they were at this moment.
    CDHSaveFswPswList(&err);
    ASSERT_EQ(err, 0);
    // Together with the next test the steps show the order of a change: FSW table 1, FSW name 2,
    // PSW table 3, PSW name 4, assignment 5. A refusal at any of them leaves the array unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fsw) + " " + c.psw);
        CDHChangePsw(c.fsw, c.psw, &err);
        EXPECT_EQ(err, c.err);
        if (c.err) {
            EXPECT_TRUE(InErrorList(c.err, "CDH", "CDHChangePsw", c.step,
                                    (std::string(c.fsw) + " " + c.psw).c_str()));
        }
    }
    // SPRACHE is FSW 8 and englisch is PSW 7, so the one accepted change turns slot 8 from 6 into
    // 7. The restore has to bring back the 6.
    EXPECT_EQ(Slot(8), 7);
    EXPECT_EQ(Slot(13), 0);
    CDHRestoreFswPswList(&err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(Slot(8), 6);
    EXPECT_EQ(Slot(7), 5);
    // The library reset empties the saved list.
    CDHSaveFswPswList(&err);
    CDHResetAllData(&err);
    CDHRestoreFswPswList(&err);
    // If the saved list had outlived the reset, the restore would have put the 6 back into slot 8.
    EXPECT_EQ(Slot(8), 0);
}

TEST_F(CdhVehicleTest, KeywordTablesAreReadAgainOnlyWhenTheirFilesChange) {
    namespace fs = std::filesystem;
    const std::string psw_table = env_ / "tab/swtpsw.dat";
    // Replaces the PSW table by one with two entries: 7 stays englisch, and number 9 gets the
    // given keyword.
    const auto write_psw = [&](const char* keyword) {
        ASSERT_TRUE(cdhtest::CompileInto(env_, "tab/swtpsw.dat",
                                         std::string("short\ntype 1 SWT_EINTRAG WS KEYID,KEYWORD\n") +
                                             "record SWT_EINTRAG 7 \"englisch\"\nrecord SWT_EINTRAG 9 \"" +
                                             keyword + "\"\n"));
    };
    int err = -1;
    CDHChangePsw("SPRACHE", "deutsch", &err);
    ASSERT_EQ(err, 0);
    // A changed file is read again.
    write_psw("franz");
    CDHChangePsw("SPRACHE", "franz", &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(Slot(8), 9);
    // A file of the same size and time counts as unchanged.
    const fs::file_time_type time = fs::last_write_time(psw_table);
    // polsk is as long as franz, so the file keeps its size. With the time set back too, the
    // change cannot be noticed: polsk stays unknown and franz is still accepted from the loaded
    // table.
    write_psw("polsk");
    fs::last_write_time(psw_table, time);
    CDHChangePsw("SPRACHE", "polsk", &err);
    EXPECT_EQ(err, 1000);
    CDHChangePsw("SPRACHE", "franz", &err);
    EXPECT_EQ(err, 0);
    // A table set by other means is read from its file again.
    DefFileClear(DEF_PSW);
    CDHChangePsw("SPRACHE", "polsk", &err);
    EXPECT_EQ(err, 0);
    // A file that is gone fails even with the table loaded.
    Remove("tab/swtpsw.dat");
    CDHChangePsw("SPRACHE", "polsk", &err);
    EXPECT_EQ(err, 1045);
    EXPECT_TRUE(InErrorList(1045, "CDH", "CDHChangePsw", 3, "SPRACHE polsk"));
    // Now both tables are missing and the failure moves from step 3 to step 1, because the FSW
    // table is looked at first.
    Remove("tab/swtfsw.dat");
    CDHChangePsw("SPRACHE", "polsk", &err);
    EXPECT_EQ(err, 1045);
    EXPECT_TRUE(InErrorList(1045, "CDH", "CDHChangePsw", 1, "SPRACHE polsk"));
}

TEST_F(CdhVehicleTest, SystemDataByName) {
    int err = -1;
    CDHSetSystemData("FGNR", "AB", &err);
    ASSERT_EQ(err, 0);
    std::string value;
    CDHGetSystemData("FGNR", &value, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(value, "AB");
    // A failure empties the error list first; its message is not cut short
    // by the handler (the error manager keeps 199 characters).
    CEMSetError(1234, CEM_ERROR, "M", "F", 1);
    const std::string long_value(300, 'V');
    CDHSetSystemData("NICHTS", long_value.c_str(), &err);
    EXPECT_EQ(err, 1000);
    // Exactly one entry remains, so the 1234 set before the call is gone. The assertion also
    // protects the reading of entry 0 below it.
    ASSERT_EQ(CEMGetErrorCount(), 1);
    std::string text;
    CEMGetError(0, nullptr, nullptr, nullptr, nullptr, nullptr, &text, nullptr, nullptr);
    // The text is the name, a comma and a space, then the value: 8 characters for "NICHTS, " leave
    // room for 191 of the 300 letters.
    EXPECT_EQ(text, ("NICHTS, " + long_value).substr(0, 199));
    EXPECT_NE(env_.ErrorLog().find(std::string(80, '=') + "(4)\r\n"), std::string::npos);
    value = "old";
    CDHGetSystemData("LICHT", &value, &err);  // a keyword without value
    EXPECT_EQ(err, 1000);
    EXPECT_EQ(value, "");
    // The count is 1 again and not 2, since this failure has emptied the list of the one before.
    ASSERT_EQ(CEMGetErrorCount(), 1);
    EXPECT_TRUE(InErrorList(1000, "CDH", "CDHGetSystemData", 1, "LICHT, "));
    EXPECT_NE(env_.ErrorLog().find(std::string(80, '=') + "(5)\r\n"), std::string::npos);
}

TEST_F(CdhVehicleTest, ResetForgetsTheEcuTheIdentAndTheNames) {
    std::string names, name, value;
    int err = -1;
    CDHReadSget(&names, &err);
    ASSERT_EQ(SetEcu("KMB_E89"), 0);
    CDHSetIdentList("CODIERINDEX", "05", 1);
    // A successful check stores the ident, which gives the reset something to forget.
    CDHCheckIdent("CODIERINDEX", "05", "", &err);
    ASSERT_EQ(err, 0);
    CDHResetAllData(&err);
    EXPECT_EQ(CDHSgName(), "");
    EXPECT_EQ(Names(), "||");
    CDHGetActIdent(&name, &value, nullptr, &err);
    EXPECT_EQ(err, 1000);
    EXPECT_EQ(name, "");
}

// Identity checks against the lists of a CBD.
class CdhIdentTest : public cdhtest::CdhTest {
  protected:
    // The lists are set directly, without reading a CBD. The two file names serve the mismatch
    // messages, which quote them. One test calls this again to undo its own changes.
    void SetUp() override {
        CDHSetCabdName("KMBCABD");
        CDHSetCbdName("KMB_E89.C05");
        CDHSetIdentList("CODIERINDEX", "05,0A", 2);
        CDHSetIdentList("HARDWARE_NUMMER", "01,02", 2);
        CDHSetIdentList("SOFTWARE_NUMMER", "11,12", 2);
    }
    static std::string ActIdent() {
        std::string name, value1, value2;
        int err = 0;
        CDHGetActIdent(&name, &value1, &value2, &err);
        return name + "|" + value1 + "|" + value2;
    }
};

// Beside the code, the table pins down what is remembered for CDHGetActIdent. A match and a
// mismatch both keep name and values; a bad first value keeps nothing, not even the ident of the
// check before; a bad second value keeps the name and the first one; an unknown name keeps the
// value without a name.
TEST_F(CdhIdentTest, ValuesAreCheckedAgainstTheCbdsLists) {
    struct Case {
        const char* name;
        const char* value1;
        const char* value2;
        int err, step;
        const char* act;  // name|value 1|value 2 kept for CDHGetActIdent
    } cases[] = {
        {"CODIERINDEX", "05", "", 0, 0, "CODIERINDEX|05|"},
        {"CODIERINDEX", "A", "", 0, 0, "CODIERINDEX|0A|"},  // padded to 0A
        {"codierindex", "a", "", 0, 0, "CODIERINDEX|0a|"},  // case ignored
        {"CODIERINDEX", "ABC", "", 1000, 1, "||"},
        {"CODIERINDEX", "", "", 1000, 1, "||"},
        {"CODIERINDEX", "07", "", 2041, 3, "CODIERINDEX|07|"},
        {"HARDWARE_SOFTWARE_NUMMER", "01", "11", 0, 0, "HARDWARE_SOFTWARE_NUMMER|01|11"},
        {"hardware_software_nummer", "2", "12", 0, 0, "HARDWARE_SOFTWARE_NUMMER|02|12"},
        {"HARDWARE_SOFTWARE_NUMMER", "01", "12", 2041, 6, "HARDWARE_SOFTWARE_NUMMER|01|12"},  // by position
        {"HARDWARE_SOFTWARE_NUMMER", "01", "123", 1000, 4, "HARDWARE_SOFTWARE_NUMMER|01|"},
        {"SGID", "01", "", 1000, 7, "|01|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value1 + " " + c.value2);
        // Several cases expect the same step, so the list is emptied each time; an entry left by
        // an earlier case could otherwise satisfy a later one.
        CEMResetErrorList(0);
        int err = -1;
        CDHCheckIdent(c.name, c.value1, c.value2, &err);
        EXPECT_EQ(err, c.err);
        if (c.err == 1000) {
            EXPECT_TRUE(InErrorList(c.err, "CDH", "CDHCheckIdent", c.step, c.name));
        }
        // The text is not compared here, because a mismatch carries the values and lists as its
        // message instead of the bare name.
        if (c.err == 2041) {
            EXPECT_TRUE(InErrorList(c.err, "CDH", "CDHCheckIdent", c.step));
        }
        EXPECT_EQ(ActIdent(), c.act);
    }
}

TEST_F(CdhIdentTest, MismatchesNameTheCbdsLists) {
    int err = -1;
    CDHCheckIdent("CODIERINDEX", "07", "", &err);
    ASSERT_EQ(CEMGetErrorCount(), 1);
    // Each failed check adds one entry, so the first, second and third mismatch are read at the
    // indexes 0, 1 and 2.
    const CEMError* e = CEMGetErrorEntry(0);
    EXPECT_EQ(e->text[0], "KMBCABD: CODIERINDEX = 07h");
    EXPECT_EQ(e->text[1], "KMB_E89.C05: CODIERINDEX = 05,0A");
    CDHCheckIdent("HARDWARE_SOFTWARE_NUMMER", "02", "11", &err);
    e = CEMGetErrorEntry(1);
    EXPECT_EQ(e->text[0], "KMBCABD: HARDWARE_SOFTWARE_NUMMER = 02h 11h");
    EXPECT_EQ(e->text[1], "KMB_E89.C05: HARDWARE_NUMMER = 01,02");
    EXPECT_EQ(e->text[2], "KMB_E89.C05: SOFTWARE_NUMMER = 11,12");
    // CDHSetIdValue checks the same and names no files.
    CDHSetIdValue("CODIERINDEX", "07", "", &err);
    EXPECT_EQ(err, 2041);
    e = CEMGetErrorEntry(2);
    EXPECT_EQ(e->function, "CDHSetIdValue");
    EXPECT_EQ(e->text[0], "CODIERINDEX = 07h");
    EXPECT_EQ(e->text[1], "CODIERINDEX = 05,0A");
}

TEST_F(CdhIdentTest, ListsThatCannotBeReadAreNoMismatch) {
    struct Case {
        const char* list;
        const char* text;
        int count;
        const char* name;
        const char* value2;
        int step;
    } cases[] = {
        {"CODIERINDEX", "", 0, "CODIERINDEX", "", 2},                       // the CBD gave no list
        {"SOFTWARE_NUMMER", "11", 1, "HARDWARE_SOFTWARE_NUMMER", "12", 5},  // fewer software numbers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        // Puts back the lists the previous case has replaced, so that just one list is wrong at a
        // time.
        SetUp();
        CDHSetIdentList(c.list, c.text, c.count);
        int err = -1;
        // In the second case the hardware number 02 is found at position 2, but the software list
        // has only one element. That is a list that cannot be read, so the code is 1000 and not
        // the mismatch 2041.
        CDHCheckIdent(c.name, "02", c.value2, &err);
        EXPECT_EQ(err, 1000);
        EXPECT_TRUE(InErrorList(1000, "CDH", "CDHCheckIdent", c.step, c.name));
    }
}

TEST_F(CdhIdentTest, NumericCodingIndex) {
    struct Case {
        const char* name;
        int value;
        int err;
        const char* function;
        int step;
    } cases[] = {
        {"CODIERINDEX", 10, 0, "", 0},
        {"CODIERINDEX", 5, 0, "", 0},
        {"CODIERINDEX", 7, 2041, "CDHCheckIdent", 3},
        {"CODIERINDEX", 0x105, 1000, "CDHCheckIdent", 1},  // three digits
        {"HARDWARE_SOFTWARE_NUMMER", 1, 1000, "CDHCheckIdent2", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        int err = -1;
        CDHCheckIdent2(c.name, c.value, &err);
        EXPECT_EQ(err, c.err);
        if (c.err) {
            EXPECT_TRUE(InErrorList(c.err, "CDH", c.function, c.step));
        }
    }
    CDHSetIdentList("CODIERINDEX", "", 0);
    int err = -1;
    CDHCheckIdent2("CODIERINDEX", 5, &err);
    EXPECT_EQ(err, 1000);
    EXPECT_TRUE(InErrorList(1000, "CDH", "CDHCheckIdent2", 2, "CODIERINDEX"));
}

}  // namespace

namespace {

using cdhtest::InErrorList;
using cdhtest::NettoEntry;

// Net data of one FSW or group of the fixture CBD KMB_E89.C05, with the
// keyword tables of the series' files.
class CdhFswDataTest : public cdhtest::CbdTest {
  protected:
    void SetUp() override {
        // The base fixture has to be set up first, since the PSW choices and the CBD name build on
        // it.
        CbdTest::SetUp();
        KmbValues();
        CDHSetCbdName("KMB_E89.C05");
    }
    static std::vector<NettoEntry> Table() {
        return Netto({0x211, 0x212, 0x213, 0x215, 0x217, 0x400, 0x401});
    }
    static uint16_t Slot(uint16_t fsw) {
        uint16_t psw = 0;
        GetParaSwFromArray(fsw, &psw);
        return psw;
    }
    static int Selected(uint16_t fsw) {
        // Starts at -1 so that a lookup that writes nothing is not mistaken for a deselected FSW.
        int selected = -1;
        GetSelectFsw("", fsw, &selected);
        return selected;
    }
};

TEST_F(CdhFswDataTest, OneFswWithItsChosenOrAGivenPsw) {
    int err = -1;
    CDHGetFswDataFromCbd("SPRACHE", &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(Table(), (std::vector<NettoEntry>{{0x212, 0x56, 0xFF}, {0x213, 0x78, 0xFF}}));
    // The given PSW counts for this build only: englisch is PSW 7 and gives 0x12 and 0x34, while
    // the chosen PSW 6 gave 0x56 and 0x78 at the same addresses.
    CDHGetFswPswDataFromCbd("SPRACHE", "englisch", &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(Table(), (std::vector<NettoEntry>{{0x212, 0x12, 0xFF}, {0x213, 0x34, 0xFF}}));
    EXPECT_EQ(Slot(8), 6);  // restored
    EXPECT_EQ(Selected(8), 1);
    EXPECT_EQ(Selected(13), 0);  // the selection stays reduced
    // The group build replaces both the net data and the reduced selection of the calls before it,
    // so only the addresses of GRUPPE_B are left.
    CDHGetGrpDataFromCbd("GRUPPE_B", &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(Table(), (std::vector<NettoEntry>{{0x400, 0x00, 0xFF}, {0x401, 0x02, 0xFF}}));
}

TEST_F(CdhFswDataTest, FailuresAreRecordedAgainUnderTheirStep) {
    int err = -1;
    CDHGetFswDataFromCbd("bad name", &err);
    EXPECT_EQ(err, 1000);
    EXPECT_TRUE(InErrorList(1000, "CDH", "CDHGetFswDataFromCbd", 1, "bad name"));
    CDHGetGrpDataFromCbd("", &err);
    EXPECT_EQ(err, 1000);
    EXPECT_TRUE(InErrorList(1000, "CDH", "CDHGetGrpDataFromCbd", 1));
    // LICHT has no PSW: the change is refused and nothing was changed.
    CDHGetFswPswDataFromCbd("LICHT", "ein", &err);
    EXPECT_EQ(err, 1000);
    EXPECT_TRUE(InErrorList(1000, "CDH", "CDHGetFswPswDataFromCbd", 3));
    // A failed build leaves the array as the change made it.
    CDHSetCbdName("NONE.C01");
    CDHGetFswDataFromCbd("SPRACHE", &err);
    EXPECT_EQ(err, 1043);
    EXPECT_TRUE(InErrorList(1043, "CDH", "CDHGetFswDataFromCbd", 2, "SPRACHE"));
    // The PSW is changed before the build runs, and it is put back only when the build succeeds.
    // After this failure slot 8 therefore holds 7, and a caller who wants the old PSW has to
    // restore it.
    CDHGetFswPswDataFromCbd("SPRACHE", "englisch", &err);
    EXPECT_EQ(err, 1043);
    EXPECT_TRUE(InErrorList(1043, "CDH", "CDHGetFswPswDataFromCbd", 3));
    EXPECT_EQ(Slot(8), 7);
    EXPECT_EQ(Selected(8), 1);
    EXPECT_EQ(Selected(7), 0);
}

TEST(CdhLibrary, VersionVerificationModeAndOrderElements) {
    testutil::CodingEnv env;
    EXPECT_STREQ(CDHGetLibVersion(), "3.2.0");
    EXPECT_EQ(CDHGetVerificationMode(), 0);
    CDHSetVerificationMode(3);
    // 3 is accepted and 4 is not; a refused mode leaves the last accepted one in force without
    // reporting anything.
    CDHSetVerificationMode(4);  // ignored
    EXPECT_EQ(CDHGetVerificationMode(), 3);
    CDHResetAllData(nullptr);
    // The verification mode is a setting and not coding data, so the library reset leaves it at 3.
    EXPECT_EQ(CDHGetVerificationMode(), 3);
    EXPECT_EQ(CDHGetAnzahlFaElemente(), 0);
    ASSERT_EQ(convertFzgAuftragString("X10_#0399*205*430$S1A"), 0);
    // Each of the signs #, * and $ starts a new element, which splits the order into X10_, #0399,
    // *205, *430 and $S1A.
    EXPECT_EQ(CDHGetAnzahlFaElemente(), 5);
    std::string element = "old";
    // The number 1 starts the search at the first element and 0 goes on after the last hit, so the
    // calls give *205, then *430, then an empty text at the end. An empty prefix matches the very
    // first element.
    CDHGetFaElement("*", 1, &element);
    EXPECT_EQ(element, "*205");
    CDHGetFaElement("*", 0, &element);
    EXPECT_EQ(element, "*430");
    CDHGetFaElement("*", 0, &element);
    EXPECT_EQ(element, "");
    CDHGetFaElement("", 1, &element);
    EXPECT_EQ(element, "X10_");
}

}  // namespace
