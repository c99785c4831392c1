// flashsrv's command dispatcher, installed at start-up in place of codesrv's:
// daskAction hands every bkExecute packet to the device API.
#include "flashsrv/daskaction.h"
#include "server/bk.h"

void InstallCommandDispatcher() {
    SetWddxDispatcher([](WddxValue* root) { return daskAction(root); });
}
