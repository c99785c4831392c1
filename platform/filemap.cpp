// Read-only file mappings over mmap.
#include "platform/filemap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/path.h"

namespace platform {

// Opens regular files and hands them out as a private read-only mapping or as a descriptor for
// positioned reads. Mapping builds on opening: the file is opened, mapped and closed again, since
// a mapping outlives its descriptor. Failures leave the result empty and report through errno.
int FileMapReadOnly(std::string_view path, MappedFile* file) {
    *file = MappedFile{};
    ReadOnlyFile f;
    if (FileOpenReadOnly(path, &f) != 0) return -1;
    if (f.size == 0) {
        FileClose(&f);
        errno = EINVAL;
        return -1;
    }
    void* data = ::mmap(nullptr, size_t(f.size), PROT_READ, MAP_PRIVATE, f.fd, 0);
    // Closing can overwrite errno and FileClose resets f, so both the error and the size are kept
    // first.
    const int saved = errno;
    const size_t size = size_t(f.size);
    FileClose(&f);
    if (data == MAP_FAILED) {
        errno = saved;
        return -1;
    }
    file->data = static_cast<const uint8_t*>(data);
    file->size = size;
    return 0;
}

int FileOpenReadOnly(std::string_view path, ReadOnlyFile* file) {
    *file = ReadOnlyFile{};
    std::string host;
    if (const int status = PathResolve(path, &host); status != kPathOk) {
        if (status != kPathUnreadable) errno = EINVAL;  // else the lookup's own errno
        return -1;
    }
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // A folder opens with O_RDONLY too, so the type is checked on the descriptor itself.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int saved = errno ? errno : EISDIR;
        ::close(fd);
        errno = S_ISREG(st.st_mode) ? saved : EISDIR;
        return -1;
    }
    file->fd = fd;
    file->size = uint64_t(st.st_size);
    return 0;
}

int64_t FileReadAt(const ReadOnlyFile& file, uint64_t offset, void* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        // pread leaves the shared file position alone, so threads can read one descriptor. With
        // 40000 bytes left and n = 70000, a later read gives 0 and the result is 40000.
        const ssize_t got = ::pread(file.fd, static_cast<char*>(buf) + done, n - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += size_t(got);
    }
    return int64_t(done);
}

void FileClose(ReadOnlyFile* file) {
    // The reset to -1 makes a second call do nothing.
    if (file->fd >= 0) ::close(file->fd);
    *file = ReadOnlyFile{};
}

void FileUnmap(MappedFile* file) {
    if (file->data) ::munmap(const_cast<uint8_t*>(file->data), file->size);
    *file = MappedFile{};
}

}  // namespace platform
