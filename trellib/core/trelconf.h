// Settings of the workshop action library (section "Configuration" of
// trelconf.ini in the working directory) and the small INI reader that reads
// them and the debug console's settings.
//
// The settings are read anew at every library initialisation; a key that is
// missing or empty takes its default, so a key the new file no longer holds
// returns to its default. Before the first read every value holds its default.
// Not guarded: callers hold the process-wide library lock.
#pragma once

#include <cstdio>
#include <string>

// Reads every setting from the file's section, creates the trace, write and
// ECU-replacement directories when they cannot be read (one level, failures
// ignored), switches the action-library trace with TraceLevel and, when it is
// on, writes the configuration block. Does nothing for an empty name. 0, also
// when nothing has the file's name (every setting takes its default); -1 with
// errno set when the file is there but cannot be read: every setting, the
// current INI file and the trace then stay as they were.
int trelReadConfig(const char* pszFileName, const char* pszSection);

// The current settings (the flags are 1 for a non-zero value, else 0).
int trelGetTraceLevel();
int trelGetTraceHistory();
int trelGetSearchPathEnabled();
int trelGetEcuPathExclude();
int trelGetCodPathsExclude();
const std::string& trelGetTracePath();
const std::string& trelGetBasePath();
const std::string& trelGetCodReadPath();
const std::string& trelGetCodWritePath();
const std::string& trelGetServiceMeasuresSearchPath();
const std::string& trelGetEcuReplacementTmpPath();

// Makes a Windows-style path absolute against the working directory and upper
// cases it: "\x" is rooted, ".\x" and "x" lie in the working directory, each
// leading "..\" (or "../") climbs one level, a drive path stays as given. The
// result is in backslash form ("\TMP\FLASH"); the path resolver finds it
// without regard to case. 1 for an empty path (*pszOut empty), else 0.
int trelMakeAbsolutePath(const std::string& pszPath, std::string* pszOut);

// Replaces *pszName by the first of name, name.1 .. name.999 that nothing
// has. False (name unchanged) when all 1000 exist or a lookup fails.
bool trelNextFreeFileName(std::string* pszName);

// INI reader. iniSetFile makes the file the current one for iniGetString and
// iniGetInt. iniReadValue copies the key's value (text after the line's last
// '=', leading blanks skipped) or the default into *pszOut, at most 255
// characters, and returns its length; section and key names compare without
// regard to case; a last line without a line feed is not read. Each call reads
// the file whole; a file that is missing or cannot be read gives the default
// (trelReadConfig tells the two apart).
void iniSetFile(const std::string& pszFile);
const std::string& iniGetFile();
int iniReadValue(const char* pszSection, const char* pszKey, const char* pszDefault, std::string* pszOut,
                 const std::string& pszFile);
// The value, or the default when the key is missing or empty.
std::string iniGetString(const char* pszSection, const char* pszKey, const char* pszDefault);
// The leading decimal number of the value (the default when missing or empty).
int iniGetInt(const char* pszSection, const char* pszKey, int iDefault);
// Reads one line up to a line feed: leading and trailing blanks removed, at
// most 255 characters kept. True only when the line ended with a line feed.
bool iniReadLine(FILE* pFile, std::string* pszLine);
// Lines the INI reader has read since the start of the process.
int iniGetLineCount();
