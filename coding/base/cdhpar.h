// Named parameters passed between the coding library and its coding scripts:
// text parameters and, separately, unsigned 16-bit word parameters. Names are
// compared exactly (case matters); a text and a word parameter of the same name
// are two parameters. The text parameter "APPLIKATION" (the calling
// application's name) survives CDHDeleteAllCabdPar.
//
// Every operation gives its status through *status (0 success). Reported
// failures go to the error manager with module "CDHPAR.CPP", level 2, step 1.
// Process-wide state; one thread at a time.
#pragma once

#include <cstdint>
#include <string>

// Sets or replaces a text parameter.
void CDHSetCabdPar(const char* name, const char* value, int* status);
// The value of a text parameter; unknown: value empty, 1000 reported (argument the name).
void CDHGetCabdPar(const char* name, std::string* value, int* status);
// 0 when the text parameter exists, else 1000 (not reported).
void CDHCheckCabdPar(const char* name, int* status);
// Removes a text parameter (1001 when unknown, not reported) and returns the
// number of text parameters left. Removing the last one ends a running walk.
int CDHDeleteCabdPar(const char* name, int* status);

// Replaces the value of an existing word parameter, else appends it.
void CDHSetCabdWordPar(const char* name, uint16_t value, int* status);
// The value of a word parameter; unknown: value 0, 1000 reported (argument the name).
void CDHGetCabdWordPar(const char* name, uint16_t* value, int* status);
// Removes a word parameter; 1001 when unknown (not reported).
void CDHDeleteCabdWordPar(const char* name, int* status);

// Deletes every text and word parameter except a non-empty "APPLIKATION".
void CDHDeleteAllCabdPar();

// A walk over the text parameters in name order: the first parameter, then the
// next on each call. At the end (or without a started walk) both texts are
// empty and *end is 1; else *end is 0. Parameters set during a walk are given
// when their names sort after the last one given.
void CDHGetFirstCabdPar(std::string* name, std::string* value, int* end);
void CDHGetNextCabdPar(std::string* name, std::string* value, int* end);
