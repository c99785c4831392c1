// The script host's cache of loaded scripts: what a compilation (or the load
// of an object file) put into the program object and the global and constant
// areas, with the source position its run-time errors name, kept so that the
// next load of the same unchanged script takes a copy instead of compiling it
// again. A coding job loads its script anew for every job; with the cache only
// the first load of a script compiles it.
//
// An entry is found by the load mode, the editor setting and the script's
// resolved absolute file name, and used only while every file it was made from
// (the script and each file it includes, by absolute name) still holds the
// bytes it held when they were read for the compilation: the same length and
// the same hash of the content (ScriptFileStamp), and while each include's name
// still finds the file that was read for it (the resolver matches names
// without regard to case: a file of the exact name that appears since is the
// one the compiler would read). Sizes and times alone would
// miss a file rewritten to the same length and given back its old time, as
// copies that keep times do; a file judged changed only costs a compilation.
// Otherwise the script is compiled again and the entry replaced. Failed loads
// are never stored. The host empties the cache whenever the interpreter starts
// (UltInit), so settings of the compiler that came with a new configuration
// take effect, and when it ends (CDHIntEnd). At most kUltCacheEntries scripts
// are kept; the oldest goes first.
//
// Process-wide state; one thread at a time. No exception leaves these functions.
#pragma once

#include <string>
#include <vector>

#include "coding/script/scriptscan.h"

constexpr size_t kUltCacheEntries = 64;

// Fills the program object and the global and constant areas from the entry of
// the key when all its files are unchanged (run objects emptied first), and
// makes the entry's source position the one run-time errors name. False when
// there is no such entry, a file changed, or the cache is off.
bool UltCacheRestore(const std::string& key);
// Stores the program object, the global and constant areas and the source
// position (ulttext.h) as they are now under key, with the stamps of the files
// they were made from (absolute host paths; an include's with the name it was
// looked up by). Nothing when the cache is off.
void UltCacheStore(const std::string& key, const std::vector<ScriptFileStamp>& files);
// Forgets every entry.
void UltCacheClear();
// Switches the cache on (the default) or off; off forgets every entry.
void UltCacheSetEnabled(bool on);
bool UltCacheEnabled();
// The number of entries kept, and the number of loads the cache has answered
// since the process started.
size_t UltCacheSize();
size_t UltCacheHits();
