// The coding library's path configuration: where coapi.ini lies, and the error-
// text file "coapierr." + language.
#pragma once

#include <string>

// The profile file becomes "coapi.ini" in the directory; empty or null means "..\cfgdat".
void coapiSetIniFileName(const char* dir);
// The profile file's full name.
std::string coapiGetIniFileName();

// The full name of the error-text file "coapierr." + language. For "ger", when
// that file cannot be read but "coapierr.txt" can, the latter.
std::string coapiGetErrorTextFileName();
