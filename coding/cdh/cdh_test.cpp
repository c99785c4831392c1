#include "coding/cdh/cdh.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "coding/base/cdhbuf.h"
#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coding_test_env.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/bau_conf.h"
#include "coding/cdh/cbd_read.h"
#include "coding/cdh/cbd_test_util.h"
#include "coding/cdh/cdh_test_util.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/direktvar.h"
#include "coding/cdh/select.h"
#include "coding/cdh/sw_array.h"

namespace {

int g_hook_calls = 0;
int g_errors_seen_by_hook = -1;

void UpperLayerReset() {
    ++g_hook_calls;
    g_errors_seen_by_hook = CEMGetErrorCount();
}

TEST(Cdh, ResetAllDataKeepsOnlyTheApplicationName) {
    testutil::CodingEnv env;
    int status, handle;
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
    EXPECT_NE(env.ErrorLog().find(std::string(80, '=') + "(3)\r\n"), std::string::npos);
    int size;
    CDHBinBufSize(handle, &size, &status);
    EXPECT_EQ(status, 1001);
    std::string application;
    CDHGetCabdPar("APPLIKATION", &application, &status);
    EXPECT_EQ(application, "WERKSTATTPRO");
    CDHCheckCabdPar("JOBNAME", &status);
    EXPECT_EQ(status, 1000);
}

TEST(Cdh, ResetAllDataRunsTheUpperLayersHookAndEmptiesVariablesSelectionAndNetData) {
    testutil::CodingEnv env;
    CDHResetAllData(nullptr);
    EXPECT_EQ(g_hook_calls, 0);
    CDHSetResetHook(UpperLayerReset);
    DefFileSetEntries(DEF_FSW, {{7, "KEY_A"}});
    ASSERT_EQ(SetVariableFswValue("KEY_A", "V"), 0);
    SelectAlleSchluesselworte(0);
    int err = -1;
    CDHSetNettoData(0x10, 0xAB, &err);
    ASSERT_EQ(CDHGetNettoCount(), 1);
    CEMSetError(1000, CEM_ERROR, "M", "F", 1);
    CDHResetAllData(nullptr);
    EXPECT_EQ(CDHGetNettoCount(), 0);
    EXPECT_EQ(g_hook_calls, 1);
    EXPECT_EQ(g_errors_seen_by_hook, 0);  // after the error list
    std::string value;
    EXPECT_EQ(GetTextVarValue(7, &value), 62);
    int selected = 0;
    GetSelectFsw("", 7, &selected);
    EXPECT_EQ(selected, 1);
    CDHSetResetHook(nullptr);
    CDHResetAllData(nullptr);
    EXPECT_EQ(g_hook_calls, 1);
}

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

class CdhSeriesTest : public cdhtest::CdhTest {
  protected:
    void SetUp() override { ASSERT_TRUE(cdhtest::InstallSeries(env_)); }
    // True when the error list holds the entry (level 2, module CDH).
    static bool Listed(int code, const char* function, int step) {
        for (int i = 0; i < CEMGetErrorCount(); ++i) {
            const CEMError* e = CEMGetErrorEntry(i);
            if (e->code == code && e->module == "CDH" && e->function == function && e->step == step)
                return true;
        }
        return false;
    }
};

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
    CDHGetCodierBaureihe("X12", &coding, &err);
    EXPECT_EQ(err, 1000);
    EXPECT_EQ(coding, "X12");
    EXPECT_TRUE(Listed(1000, "CDHGetCodierBaureihe", 4));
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
    CDHGetCodierBaureihe("", &coding, &err);
    EXPECT_EQ(err, 1000);
}

}  // namespace

namespace {

using cdhtest::NettoEntry;

// The handler's CBD operations over the fixture CBD KMB_E89.C05.
class CdhCbdTest : public cdhtest::CbdTest {
  protected:
    static std::vector<NettoEntry> Table() {
        return Netto({0x211, 0x212, 0x213, 0x215, 0x217, 0x400, 0x401});
    }
};

TEST_F(CdhCbdTest, NetDataAndMasksFromTheCurrentCbd) {
    KmbValues();
    ASSERT_EQ(SelectFsw("HUPE", 0), 0);
    CDHSetCbdName("KMB_E89.C05");
    int err = -1;
    CDHGetNettoDataFromCbd(&err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(Table(), KmbNetto());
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
