// The coding library's search path (the root of its directory tree) and the
// language of its error texts.
//
// State is process-wide and survives the coding API's initialisation and end;
// the coding library is entered by one thread at a time.
#pragma once

#include <cstddef>
#include <string>

// Moves the coding library's directory tree under search_path: the directory and
// its subdirectories data, cfgdat, sgdat and work must exist; coapi.ini is then
// read from its cfgdat. 0, or (reported, module COAPIPFD): 1003 step 1 for null,
// 3051 step 2 when the directory is missing, 3051 step 3 when a subdirectory is
// missing (the previous search path stays).
int coapiSetSearchPath(const char* search_path, int data_mode, int refresh_gdat);

// The current search path; empty until set. Readers treat "" and "..\" alike:
// the program's own directory is then the base.
std::string coapiGetSearchPath();

// True when the search path is set and is not "..\".
bool coapiSearchPathIsSet();

// Sets the language of the error texts: exactly three lower-case letters, else
// 1008 (step 1 wrong length, step 2 another character). The error-text file of
// the new language is checked; when it is missing (or only an old "txt" file is
// configured) the previous language is restored and that result returned; 1006
// and 1007 keep the new language and are returned.
int coapiSetLanguage(const char* language);

// Copies the language ("ger" by default) into buf, cut to size - 1 characters. 0.
int coapiGetLanguage(char* buf, size_t size);
// The language as a text.
std::string coapiGetLanguage();
