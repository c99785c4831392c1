// codesrv's command dispatcher, installed at start-up.
#include "server/bk.h"

void InstallCommandDispatcher() {
    // No dispatcher is linked into this build yet: every bkExecute is answered
    // 500 with the log entry "no command dispatcher installed".
    SetWddxDispatcher(nullptr);
}
