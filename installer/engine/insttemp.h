// The temporary files and folders a failed run removes: files written by the
// package extraction and folders created under temporary names by the load
// phase, removed files first. A file or folder that is in use or may not be
// removed now goes on the next-start list (platform/fileops.h). Used by the
// run thread only.
#pragma once

// Appends the path to the file or folder list and notes it in the record of
// the installation in progress (instresume.h), so that a later run removes it
// when this one is killed; true.
bool WRegisterTempFile(const char* path);
bool WRegisterTempDir(const char* path);

// Removes every registered file (folder: only when empty), in registration
// order, then empties the list. A path already gone counts as removed; one in
// use or not allowed now is scheduled for the next start; any other failure
// (a folder that still holds a file) makes the result false.
bool WRemoveTempFiles();
bool WRemoveTempDirs();
