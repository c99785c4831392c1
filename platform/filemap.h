// Reading large files without reading them into memory: read-only mappings
// of whole files, for random access (the mapping keeps no file descriptor
// open; a MappedFile is owned by one thread at a time, unmap it exactly once),
// and files read at given offsets, for streaming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

struct MappedFile {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Maps the file (a Windows-style or host path, resolved by PathResolve). 0,
// or -1 with errno set: refused path, missing or unreadable file, an empty
// file (EINVAL: nothing to map), or a mapping failure. *file is then empty.
int FileMapReadOnly(std::string_view path, MappedFile* file);

// Unmaps and empties the mapping; an empty one is left alone.
void FileUnmap(MappedFile* file);

// A file opened for reads at given offsets, for readers that stream parts of
// a large file (a zip archive's members) through buffers of their own: the
// file's bytes never count in the process's resident size, however large the
// file. A ReadOnlyFile may be read by several threads at once; close it once.
struct ReadOnlyFile {
    int fd = -1;
    uint64_t size = 0;
};

// Opens the file (a Windows-style or host path, resolved by PathResolve). 0,
// or -1 with errno set: refused path (EINVAL), missing or unreadable file, or
// not a regular file. *file is then empty.
int FileOpenReadOnly(std::string_view path, ReadOnlyFile* file);

// Reads up to n bytes at offset into buf, going on after short reads: the
// count read (fewer than n only at the end of the file), or -1 with errno set.
int64_t FileReadAt(const ReadOnlyFile& file, uint64_t offset, void* buf, size_t n);

// Closes and empties the file; an empty one is left alone.
void FileClose(ReadOnlyFile* file);

}  // namespace platform
