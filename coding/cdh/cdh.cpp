// The coding-data handler's core (see cdh.h).
#include "coding/cdh/cdh.h"

#include "coding/base/cdhbuf.h"
#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/direktvar.h"
#include "coding/cdh/select.h"

namespace {

CDHResetHook g_reset_hook = nullptr;

}  // namespace

void CDHSetResetHook(CDHResetHook hook) {
    g_reset_hook = hook;
}

void CDHResetAllData(int* error) {
    if (error) *error = 0;
    CDHSetReturnVal(0);
    CEMResetErrorList(3);
    if (g_reset_hook) g_reset_hook();
    InitVariableArrays();
    ResetSelectList();
    CDHResetNettoData();
    CDHFreeAllData();
}

void CDHFreeAllData() {
    CDHBinBufDeleteAll();
    CDHDeleteAllCabdPar();
}
