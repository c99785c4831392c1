// The settings store that stands in for the Windows registry of the installer.
//
// Two levels, each one profile file (platform/profile.h): the system level
// (what HKEY_LOCAL_MACHINE was) and the user level (HKEY_CURRENT_USER). A key
// path such as "Software\Zan-Installer" is a section of the level's file; a
// key exists when its section does, even without values. Values are texts;
// numbers (DWORDs) are written as decimal text. Texts are written quoted, so
// leading and trailing blanks and quotes survive the profile reader's trimming.
//
// The files lie in the folder named by TREL_SETTINGS_DIR (system.ini and
// user.ini) when it is set and not empty; otherwise the system level is
// /var/lib/trel/settings/system.ini and the user level ~/.config/trel/user.ini.
//
// Every call reads the file afresh; a file that cannot be read is an error of
// the call (never an empty file or a missing key) and is never written over.
// Writes replace the file atomically, so a reader in another process sees the
// old or the new file. A writer holds the writers' lock of the level's folder
// (an exclusive flock on the folder) from its read to its rename, so
// concurrent writers in any process lose no update; under it, it first
// removes the save file of the level's file that a writer killed before its
// rename left beside it (a live writer's cannot be there).
// Every writer of the levels' files goes through this store.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum RegLevel {
    kRegSystem,  // HKEY_LOCAL_MACHINE
    kRegUser,    // HKEY_CURRENT_USER
};

// The folder named by TREL_SETTINGS_DIR, or "" when it is not set.
std::string RegSettingsDir();

// The host path of the level's file.
std::string RegLevelFile(RegLevel level);

// 1 when the key's section exists in the level's file, 0 when it does not
// (also when there is no file), -1 with errno set when the file cannot be
// read: a failed read is never taken for a missing key.
int RegKeyLookup(RegLevel level, std::string_view key);

// True when the key's section exists in the level's file (RegKeyLookup is 1).
bool RegKeyExists(RegLevel level, std::string_view key);

// Creates the key (an empty section) unless it exists, creating the file and
// its folder as needed. 0, or -1 when the file cannot be read or written (a
// file that cannot be read is never written over).
int RegCreateKey(RegLevel level, std::string_view key);

// Reads the value of the key into *value. 0 found; -1 the key does not exist;
// -2 the key exists but holds no such value; -3 the level's file cannot be
// read (errno set). The value is returned whole.
int RegReadValue(RegLevel level, std::string_view key, std::string_view name, std::string* value);

// Writes a text value into an existing key. 0; -1 the key does not exist;
// -2 the value cannot be written (line break in name or value, file error);
// -3 the level's file cannot be read (errno set): it is never written over.
int RegWriteValue(RegLevel level, std::string_view key, std::string_view name, std::string_view value);

// Writes a number as decimal text, like RegWriteValue.
int RegWriteNumber(RegLevel level, std::string_view key, std::string_view name, long value);

// Deletes a value. 0 deleted or not present; -1 the key does not exist; -2 the
// file cannot be written; -3 it cannot be read.
int RegDeleteValue(RegLevel level, std::string_view key, std::string_view name);

// Deletes a key with its values. 0 deleted; -1 it does not exist; -2 the file
// cannot be written; -3 it cannot be read. Sub-keys are separate keys and stay.
int RegDeleteKey(RegLevel level, std::string_view key);

// True when this process may write the level's file (the file, or the nearest
// existing folder on its path when the file is missing, is writable). This is
// the administrator probe for the system level.
bool RegLevelWritable(RegLevel level);

}  // namespace platform
