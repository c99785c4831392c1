// The installer's settings in the settings store (platform/regstore.h, the
// replacement of the registry): the values under "Software\Zan-Installer" that
// start-up and shut-down read and write, the administrator probe, and the one
// table of default paths that stand in for the Windows defaults.
#pragma once

#include <string>

#include "platform/regstore.h"

// The installer's key.
extern const char kInstRegKey[];
// The sibling application's key (read for `restart_uxo` in automatic mode).
extern const char kInstSiblingRegKey[];

// Defaults used when a value is not set.
enum InstDefault {
    kDefSysConf,           // `sysconf`: the system-description folder
    kDefStateFile,         // the state file path
    kDefVersionFile,       // `versionfile`: the versions report
    kDefRestartCommand,    // `restart_uxo`: restarts the sibling application
    kDefRebootCommand,     // `reboot_command`: what a reboot starts
    kDefDumpFile,          // the crash report's file
    kDefSiblingSysConf,    // the sibling-hosted edition's system-description folder
    kDefSiblingStateFile,  // and its state file
};
const char* PchInstDefault(InstDefault which);

// Writes the text value into the key of the level, creating the key when
// missing. 0; -1 the key cannot be created or opened; -2 the value cannot be
// written.
int WRegWriteString(platform::RegLevel level, const char* key, const char* name, const char* text);

// Reads a value of the installer's key into *value, whole: the key is taken
// from the user level when it exists there, else from the system level, and
// the value is looked up in that key only. 0; -1 the key exists at neither
// level; -2 the value is not in the key that was taken; -3 a level's file
// that was asked cannot be read (*unreadable, when given, gets its path): a
// value that could not be read is never taken for one that is not set.
int WRegReadValue(std::string* value, const char* name, std::string* unreadable = nullptr);

// The same from the given key (the shared lookup of WRegReadValue).
int WRegReadKeyValue(const char* key, std::string* value, const char* name,
                     std::string* unreadable = nullptr);

// The administrator probe: 0 when the process has administrator rights, else
// -1. The default probe answers whether the process may write the system
// level of the settings store.
int WIsAdministrator();

// Puts in the probe WIsAdministrator asks (null: the default one) and returns
// the one it replaces. Tests use it: they run as root, whom the default probe
// always finds writing. Call before the dialog or the run starts.
using InstAdminProbe = int (*)();
InstAdminProbe PSetAdminProbe(InstAdminProbe probe);

// Writes the number value `working` into the installer's key of the user
// level; the key is not created. 0; -1 the key does not exist; -2 the value
// cannot be written; -3 the level's file cannot be read (it is never written
// over).
int WSetWorkingFlag(int value);

// Reads `LastOperation` of the system level's installer key and deletes it and
// the sub-key "0001". 0; -1 the key does not exist; -2 the value cannot be
// read; -3 not deleted; -4 the sub-key not deleted. *mode (when given) gets
// the operation the text names (1, 2, 4, 8; 0 for another text).
int WReadLastOperation(int* mode);
