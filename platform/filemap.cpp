// Read-only file mappings over mmap.
#include "platform/filemap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/path.h"

namespace platform {

int FileMapReadOnly(std::string_view path, MappedFile* file) {
    *file = MappedFile{};
    std::string host;
    if (PathResolve(path, &host) != kPathOk) {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        const int saved = errno ? errno : EINVAL;
        ::close(fd);
        errno = st.st_size <= 0 ? EINVAL : saved;
        return -1;
    }
    void* data = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    const int saved = errno;
    ::close(fd);
    if (data == MAP_FAILED) {
        errno = saved;
        return -1;
    }
    file->data = static_cast<const uint8_t*>(data);
    file->size = size_t(st.st_size);
    return 0;
}

void FileMapDrop(const MappedFile& file, size_t offset, size_t length) {
    if (!file.data || offset >= file.size) return;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t base = reinterpret_cast<uintptr_t>(file.data);
    const uintptr_t first = (base + offset + page - 1) / page * page;
    const uintptr_t last = (base + std::min(file.size, offset + length)) / page * page;
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void FileUnmap(MappedFile* file) {
    if (file->data) ::munmap(const_cast<uint8_t*>(file->data), file->size);
    *file = MappedFile{};
}

}  // namespace platform
