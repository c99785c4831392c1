// The script host's cache of loaded scripts: what a compilation (or the load
// of an object file) put into the program object and the global and constant
// areas, kept so that the next load of the same unchanged script takes a copy
// instead of compiling it again. A coding job loads its script anew for every
// job; with the cache only the first load of a script compiles it.
//
// An entry is found by the load mode, the editor setting and the path the
// script is looked up by, and used only while every file it was made from (the
// script as found then and each file it includes) still has the size and
// modification time it had;
// otherwise the script is compiled again and the entry replaced. Failed loads
// are never stored. The host empties the cache whenever the interpreter starts
// (UltInit), so settings of the compiler that came with a new configuration
// take effect, and when it ends (CDHIntEnd). At most kUltCacheEntries scripts are kept; the oldest goes
// first.
//
// Process-wide state; one thread at a time. No exception leaves these functions.
#pragma once

#include <string>
#include <vector>

constexpr size_t kUltCacheEntries = 64;

// Fills the program object and the global and constant areas from the entry of
// the key when all its files are unchanged (run objects emptied first). False
// when there is no such entry, a file changed, or the cache is off.
bool UltCacheRestore(const std::string& key);
// Stores the program object and the global and constant areas as they are now
// under key, with the size and modification time of each file. Nothing when
// the cache is off or a file cannot be examined.
void UltCacheStore(const std::string& key, const std::vector<std::string>& files);
// Forgets every entry.
void UltCacheClear();
// Switches the cache on (the default) or off; off forgets every entry.
void UltCacheSetEnabled(bool on);
bool UltCacheEnabled();
// The number of entries kept.
size_t UltCacheSize();
