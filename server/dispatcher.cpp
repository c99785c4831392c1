// codesrv's command dispatcher, installed at start-up: zanbAction hands every
// bkExecute packet to the workshop action library's entry points. Without a
// LogFile codesrv logs errors only, whatever LogLevel says.
#include "server/bk.h"
#include "trellib/dispatch/trellib_zanbaction.h"

void InstallCommandDispatcher() {
    SetWddxDispatcher([](WddxValue* root) { return zanbAction(root); });
}

bool LogLevelHoldsWithoutLogFile() {
    return false;
}
