#include "coding/cdh/cdh.h"

#include <gtest/gtest.h>

#include <string>

#include "coding/base/cdhbuf.h"
#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coding_test_env.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/direktvar.h"
#include "coding/cdh/select.h"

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
