// The coding API core's version, the calling application's name, the process id
// among cooperating processes, and its access
// to the error list of the error manager (coding/base/cem.h).
//
// State is process-wide; the coding library is entered by one thread at a time.
#pragma once

#include <string>

#include "coding/base/coding_settings.h"  // kCoapiVersion

// The version number text of the coding API core, "3.11.00".
const char* coapiGetVersion();

// Sets the application name (its first 12 characters) and the script parameter
// "APPLIKATION" to it. 0; 1000 (reported, step 1) for a null or empty name.
int coapiSetApplicationName(const char* name);

// The application name; "--" until it is set.
std::string coapiGetApplicationName();

// The process id given by the multi-process initialisation (1 to 99), 0 until
// set. It is kept across the library's end.
int coapiProcessId();
// Stores the process id; the caller has checked the range 1 to 99. Above 1,
// paths under "WORKING_DIR" carry it in two digits (coapiGetAbsPathInfo).
void coapiSetProcessId(int id);

// Empties the error list with separator code 0. 0.
int coapiCEMResetErrorList();
// The number of entries of the error list.
int coapiCEMGetErrorCount();
// Copies the entry's fields (texts cut to 199 characters); every out-parameter
// may be null. The entry's code, or -1 (texts empty) when i is out of range.
int coapiCEMGetError(int i, int* code, int* level, std::string* module, std::string* function, int* step,
                     std::string* text1, std::string* text2, std::string* text3);
// The entry's formatted message; empty when i is out of range.
std::string coapiCEMGetErrorText(int i);
// The first matching interpretation of the error list (see cemfci.h). 0.
int coapiCEMInterpretErrorHistory(int* code, std::string* text, std::string* module, std::string* function,
                                  int* new_history, int* found);
// Puts the error log into the directory (trailing backslashes trimmed, one
// appended), keeping its name. 0.
int coapiCEMSetErrorFilePath(const char* dir);
// Deletes the error log file. 0.
int coapiCEMDelErrorFile();
