// flashsrv's command dispatcher, installed at start-up in place of codesrv's:
// daskAction hands every bkExecute packet to the device API. flashsrv's log
// keeps the configured LogLevel also on standard error (without LogFile), so
// the serial adapter's warnings (line data dropped) are seen there.
#include "flashsrv/daskaction.h"
#include "server/bk.h"

void InstallCommandDispatcher() {
    SetWddxDispatcher([](WddxValue* root) { return daskAction(root); });
}

bool LogLevelHoldsWithoutLogFile() {
    return true;
}
