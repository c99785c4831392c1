// Configuration lists: ordered identifier/value settings, read from "zanb.ini"
// or built by the API, with typed getters and setters.
//
// A list is the C record ConfigList of api/zanb.h: a head whose next is the
// first entry; entries and their texts are C heap and belong to the list (a
// caller's head stays the caller's). A head of zeros is an empty list.
//
// Identifiers are compared exactly (case-sensitive) and may repeat; every lookup
// finds the first entry. The process keeps two lists: the library settings
// (zanbZanSettings, read from "zanb.ini") and the runtime settings handed to the
// diagnostic runtime (zanbMorvaneSettings). Lists are not locked: callers hold the
// process-wide call lock while they change or walk a global list.
//
// The traced operations write an entry line, a "VALIDATE" error line for each
// refused argument and a leave line into the API trace.
#pragma once

#include <string>

#include "api/zanb.h"

// The settings file read when no name is given.
extern const char kZanbSettingsFile[];

// The process-wide library settings and runtime settings.
ConfigList* zanbZanSettings();
ConfigList* zanbMorvaneSettings();

// zanbFreeConfiguration (api/zanb.h) empties a list.

// Empties a non-empty list (through zanbFreeConfiguration). 0; 10002 for NULL.
int zanbInitConfiguration(ConfigList* list);

// Empties the list and reads the settings file (NULL: "zanb.ini"): one setting a
// line as identifier '=' value, both trimmed; blank lines, lines whose first
// character is ';' and lines without '=' are skipped; a physical line longer than
// 299 characters is handled in pieces of 299. 0; 10002 NULL list; 10650 empty
// name; 10651 file not readable (the list stays empty in both cases); 10000
// when memory runs out (the list keeps the settings read so far).
int zanbReadConfiguration(ConfigList* list, const char* file_name);

// Empties the library settings and reads them again from the settings file
// (zanbReadConfiguration with no name). 0 also when the file is not there: the
// getters then answer their defaults. The read's code when the file is there
// and cannot be read (the list stays empty): a session never starts on defaults
// in place of settings it could not read.
int zanbReloadZanSettings();

// The value of the first entry named identifier, else the default. 0; 10002 for a
// NULL list, identifier or output, an empty identifier, or a NULL or empty default.
int zanbGetStringConfiguration(const ConfigList* list, const char* identifier, std::string* value,
                               const char* def_value);
// As zanbGetStringConfiguration but untraced and accepting an empty default.
int zanbGetStringConfigurationNoTrace(const ConfigList* list, const char* identifier, std::string* value,
                                      const char* def_value);
// An int read like strtol with base 0 (decimal, 0 octal, 0x hex; trailing text
// ignored). 0; 10002 bad argument; 10652 when the value holds no number (the
// output keeps the default).
int zanbGetIntConfiguration(const ConfigList* list, const char* identifier, int* value, int def_value);
// A flag: TRUE 1 WAHR YES Y JA J give 1, FALSE 0 FALSCH NO NEIN N give 0 (any
// case). 0; 10002 bad argument; 10652 for any other text (output keeps default).
int zanbGetBoolConfiguration(const ConfigList* list, const char* identifier, int* value, int def_value);

// Replaces the value of the first entry named identifier in place, or appends a new
// entry. 0; 10002 for a NULL list, a NULL or empty identifier or (string setter) a
// NULL or empty value; 10000 when memory runs out (the list is then unchanged).
int zanbSetStringConfiguration(ConfigList* list, const char* identifier, const char* value);
int zanbSetIntConfiguration(ConfigList* list, const char* identifier, int value);
int zanbSetBoolConfiguration(ConfigList* list, const char* identifier, int value);

// Makes target a copy of source, duplicates and order kept. 0; 10002 for NULL;
// 10000 when memory runs out (target then holds the entries copied so far).
int zanbCopyConfiguration(const ConfigList* source, ConfigList* target);

// Sets every entry of from into into, in order; stops at the first failing set and
// returns its code (entries merged before it stay). 0; 10002 for NULL.
int zanbMergeConfiguration(const ConfigList* from, ConfigList* into);

// The operation applied to each entry: identifier, value, caller's argument.
typedef int (*ZanbConfigOperation)(const char* identifier, const char* value, void* op_args);

// Calls operation for each entry in order; returns the first non-zero result and
// visits no further entries. 0; 10002 for a NULL list or operation.
int zanbApplyConfiguration(const ConfigList* list, ZanbConfigOperation operation, void* op_args);
