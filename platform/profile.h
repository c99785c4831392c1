// Profile (ini) files with the behaviour of the Windows profile functions that
// the coding library and its configuration were written against.
//
// A file is a sequence of lines; "[name]" opens a section, "key=value" lines
// belong to the section above them, lines whose first non-blank character is
// ';' are comments. Section and key names are matched without regard to case;
// names and values are trimmed of blanks and tabs, and a value enclosed in a
// matching pair of double or single quotes loses them. When a section or key
// occurs twice, the first one counts. Readers accept CR LF and LF.
//
// Files are named as the rest of the system names them (Windows-style paths go
// through platform/path.h); a name without any directory lies in the Windows
// directory (PathWindowsDir). Every call reads the file afresh.
//
// Writes rewrite the whole file into a temporary file beside it and rename that
// over the original, so a reader sees either the old or the new file, never a
// half-written one. New lines are written with CR LF.
//
// Thread safety: reads may run concurrently; concurrent writes to the same file
// from several threads or processes may lose one of the updates (as on Windows
// without its cache), never corrupt the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The value of key in section, or def (trailing blanks removed) when the file,
// the section or the key is missing or the key has no "=". No truncation.
std::string ProfileGetString(std::string_view section, std::string_view key, std::string_view def,
                             std::string_view file);

// The names of the sections, in file order (duplicates listed once).
std::vector<std::string> ProfileGetSections(std::string_view file);

// The key names of a section, in file order (first occurrence of each name).
std::vector<std::string> ProfileGetKeys(std::string_view section, std::string_view file);

// The same questions over a file's text already read (ProfileReadFile), so
// that one read answers several and a file that cannot be read is told apart
// from one without the section or key. ProfileValueOf: true with *value (the
// value as ProfileGetString gives it) when the section holds the key with "=".
bool ProfileValueOf(std::string_view content, std::string_view section, std::string_view key,
                    std::string* value);
std::vector<std::string> ProfileSectionsOf(std::string_view content);
std::vector<std::string> ProfileKeysOf(std::string_view content, std::string_view section);

// GetPrivateProfileString: with section and key, copies the value (or the
// default) into buf, cut to size - 1 characters, and returns the characters
// copied. With key null, copies the section's key names, each ended by a zero,
// followed by one more zero; with section null the section names likewise.
// When a list does not fit, it is cut, ended by two zeros, and size - 2 is
// returned. A size of 0 returns 0 and writes nothing. def null means "".
int GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf, int size,
                            const char* file);

// GetPrivateProfileInt: def when the key is missing or its value empty; else
// the value's leading decimal number (optional sign; 0 when it has no digits).
int GetPrivateProfileInt(const char* section, const char* key, int def, const char* file);
// The number GetPrivateProfileInt makes of a value already read.
int ProfileIntOf(std::string_view value, int def);

// WritePrivateProfileString: sets key to value in section, creating the file,
// the section and the key as needed (a new key goes after the section's last
// line that is not blank, a new section to the end of the file). Value null
// deletes the key; key null deletes the section with all its lines. Returns 1
// on success, 0 when section is null, a name or value holds a line break, or
// the file cannot be read or written (the file is then unchanged).
int WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

// The edit of WritePrivateProfileString on a file's text: 1 with *out the
// text after it, 2 when it changes nothing (a section or key to delete that
// is not there), 0 when it is refused (section null, a line break in a name
// or the value).
int ProfileEditText(std::string_view content, const char* section, const char* key, const char* value,
                    std::string* out);

// Replaces the whole content of the file atomically (temporary file beside it,
// then rename; the old file's permissions are kept). 1 on success, 0 on failure
// (the file is then unchanged and no temporary file is left).
int ProfileWriteFile(std::string_view file, std::string_view content);

// Reads the whole file into *content. 1 on success, 0 (errno set: ENOENT when
// it is missing) when it cannot be read whole; a read that fails part way is
// a failure, never a shorter file.
int ProfileReadFile(std::string_view file, std::string* content);

// The host path of a profile file name (directory-less names in the Windows
// directory); empty when the name is refused by the path resolver.
std::string ProfileHostPath(std::string_view file);

}  // namespace platform
