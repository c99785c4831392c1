// Read-only mappings of whole files, for readers that want random access to a
// large file (a zip archive's directory at its end, members anywhere) without
// reading it into memory. The mapping keeps no file descriptor open.
//
// A MappedFile is owned by one thread at a time; unmap it exactly once.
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

// Lets the system take back the memory of the whole pages inside
// [offset, offset + length) of the mapping; they are read from the file again
// when touched. A reader streaming through a large file calls it behind its
// position, so its resident size stays bounded whatever the file's size.
void FileMapDrop(const MappedFile& file, size_t offset, size_t length);

}  // namespace platform
