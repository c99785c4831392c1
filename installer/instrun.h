// The settings and outcome flags of the installer's current run that the
// record writers read: where the state file lies and whether it is written,
// whether the run has errors, has failed or is rolled back, and the medium's
// application kind. The start-up and run control fill them; the run thread
// reads and changes them (one operation per process).
#pragma once

#include <string>

struct InstRun {
    std::string state_file;      // path of the state file (option -x or the registry)
    bool state_enabled = false;  // cleared for the rest of the run by any state-file failure
    bool has_errors = false;     // the run has logged an error
    bool failed = false;         // the installation has failed
    bool rollback = false;       // the run rolls back what it did
    std::string application_kind;  // of the medium; "" until install.xml is read
};

// The process's run record.
InstRun& InstRunState();
