// The message repository InstallMessage.xml: the most recent events of all
// installer runs (start, error and stop of each operation) for other programs
// on the PC. A ring of a bounded number of messages is kept in memory and the
// file always mirrors it, oldest first; the oldest message is dropped when the
// ring is full. Used by one operation at a time (the run thread).
#pragma once

#include <libxml/tree.h>

#include <string>

// Opens the repository at path with the given capacity (0: the default 15;
// a capacity lasts until the repository is closed): a missing or unparsable
// file is replaced by an empty repository; the newest messages of the file
// fill the ring. 1 open, 0 not (logged at WARNING); -1 when the file is there
// but cannot be read (a read error, another account's file): it is never
// written over, and the run's notes name it (VNoteUnreadable). Validation
// needs the DTDs set up (VSetupDtds).
int MessageOpen(const char* path, int capacity);

// Appends a message with up to five parameter values, dated now, and writes
// the file. 1 written, 0 not (refused or not saved; logged at WARNING).
int MessageAppendExt(int priority, const char* key, const char* const* values, int count);
// MessageAppendExt with one value, or none when value is null.
int MessageAppend(int priority, const char* key, const char* value);

// Writes the file from the ring. 1 written, 0 not.
int UpdateMessage();

// A new document with the root `Repository`, or null (logged at WARNING).
xmlDoc* MessageCreateNewDoc();

// Frees the ring and the path and closes the repository; the capacity is
// the default again, so a later opening does not inherit an earlier one's.
void VMessageClose();

// The number of messages in the ring and the key and values of the i-th,
// oldest first (tests and diagnostics).
int MessageCount();
std::string MessageKey(int i);
