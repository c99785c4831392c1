// The file operations the installer's clean-up uses, behind one interface so
// that tests wrap it to inject failures (busy, access denied, disk full, a
// file system short of space), and
// the list of operations left for the next start: the Linux form of Windows'
// delayed file operations. The list is the file "pending-file-ops" in the
// settings store's folder, one operation a line ("D\t<path>" delete,
// "M\t<from>\t<to>" move replacing); the installer carries it out first when
// it starts.
//
// The functions may be called from any thread; the list is appended whole
// lines at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class FileOps {
  public:
    virtual ~FileOps() = default;
    // Removes the file; 0 or the errno value.
    virtual int RemoveFile(std::string_view path);
    // Removes the empty folder; 0 or the errno value (ENOTEMPTY when it holds
    // entries, ENOENT when no folder has the name; a lookup that fails gives
    // its own errno, never ENOENT).
    virtual int RemoveDir(std::string_view path);
    // Renames, replacing the target; 0 or the errno value.
    virtual int Move(std::string_view from, std::string_view to);
    // Gives the file a second name (a hard link; nothing of the name to may
    // exist); 0 or the errno value.
    virtual int Link(std::string_view from, std::string_view to);
    // Bytes free to the caller on the file system of the existing path; -1
    // when it cannot be examined.
    virtual int64_t FreeBytes(std::string_view path);
};

// The operations in use (the real ones unless a test set others). Setting
// nullptr restores the real ones.
FileOps* FileOpsCurrent();
void FileOpsSet(FileOps* ops);

// True for the errors that mean "in use or not allowed now" (EACCES, EPERM,
// EBUSY, ETXTBSY): the operation is worth scheduling for the next start.
bool FileOpsIsBusy(int err);

// The host path of the next-start list.
std::string FileOpsPendingFile();
// Appends a delete or a move to the next-start list. 0, or -1 when the list
// cannot be written or a path holds a tab or line break.
int FileOpsScheduleDelete(std::string_view path);
int FileOpsScheduleMove(std::string_view from, std::string_view to);
// Carries out the list in order and empties it; operations that still fail
// with a busy error stay for the start after. The number of operations that
// failed for good; -1 (errno set) when the list cannot be read, which then
// stays as it was.
int FileOpsRunPending();

}  // namespace platform
