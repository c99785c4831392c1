// Zip archives and package folders as the installer reads them: the archive
// toolkit's operations (a member's content or size, the sizes of all members,
// extraction of one member or all of them, the toolkit's failure codes and
// their texts), the zip reader that reads a plain file or an archive member
// by one path, and the folder listing of the package scan.
//
// Archives are read at offsets through platform/, their members inflated and
// checksummed with zlib. Each open archive gets an index of its central directory
// (member names matched without regard to case), so finding a member never
// scans the directory again. Every member read is checked against the
// directory's CRC-32 and size; a mismatch is toolkit code 400. Zip64 archives
// (end records, extra fields, data descriptors) are read with 64-bit sizes.
// What the reader cannot take is refused with a log line at ALERT that names
// it: an encrypted member or another compression method than stored and
// deflated (code 1106), an archive split over several disks (code 4).
// Member names that would leave the target folder are refused (code 1010).
//
// Every function may be called from any thread; none throws.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Toolkit codes the wrapper raises itself.
enum PkCode {
    kPkPartMissing = 4,
    kPkFileNotFound = 302,
    kPkFileError = 300,
    kPkCompression = 400,
    kPkStreamFull = 202,
    kPkPathNotFound = 303,
    kPkDiskFull = 310,
    kPkInvalidFormat = 1009,
    kPkInvalidItemName = 1010,
    kPkItemNotFound = 1007,
    kPkInvalidLocalHeader = 1101,
    kPkUnsupportedMethod = 1106,
};

// A member being extracted is written beside its target under this suffix
// and renamed into place once it is complete and checked.
constexpr char kZipPartSuffix[] = ".zippart";

// Members larger than this are not read into memory by readingPackageFile.
constexpr uint64_t kMaxPackageFileBytes = 64ull << 20;

// The toolkit code's log text; "PKZIP Exception: Unknown Exception" for a code
// outside the table.
const char* GetPKExceptionText(int code);
// Logs the code's text at ALERT.
void ReportPKException(int code);

// The member's whole content, or none when the archive cannot be read, the
// member is missing, larger than kMaxPackageFileBytes or fails its check;
// *unreadable (when given) is set when the archive could not be read (an I/O
// error, never a missing member or a damaged archive).
std::optional<std::string> readingPackageFile(const std::string& archive, const std::string& member,
                                              bool* unreadable = nullptr);

// The member's uncompressed size in archive_without_zip + ".zip"; -1 when the
// member is missing or the archive cannot be read.
int64_t getFileSize(const std::string& archive_without_zip, const std::string& member);

// The sum of the uncompressed sizes of all file members; -1 on failure,
// *unreadable (when given) set when the archive could not be read.
int64_t UnCompressedSizeOfTheArchive(const std::string& archive, bool* unreadable = nullptr);

// Extracts one member, with its path inside the archive, into folder. 0 also
// when the member is missing (nothing is written); -1 on failure (a partly
// written file is removed).
int extractFileFromArchive(const std::string& archive, const std::string& member, const std::string& folder);

// Extracts every member into folder, one progress step (kind 4) and one
// state-file update for the package per member.
// 0, or 1 when the file is no zip archive or any member fails.
int extractFromArchive(const std::string& archive, const std::string& folder, const std::string& package);

// A zip archive held open across reads of several members, and one member
// read in pieces (the extracting thread's reader and stream). Each handle is
// used by one thread at a time.
struct ZipReader;
struct ZipStream;
// Opens and indexes the archive; NULL with *code set to the toolkit code.
ZipReader* ZipReaderOpen(const std::string& archive, int* code);
void ZipReaderClose(ZipReader* reader);
// Opens the member (found without regard to case) for reading; NULL with
// *code kPkItemNotFound when it is missing, or the code of its failed check.
// *size is its uncompressed size. The stream must be closed before its reader.
ZipStream* ZipStreamOpen(ZipReader* reader, const std::string& member, uint64_t* size, int* code);
// Reads up to n bytes into buf; *got is the count, 0 at the end. 0, or
// kPkCompression when the data is damaged or, at its end, does not match the
// directory's size and CRC-32.
int ZipStreamRead(ZipStream* stream, char* buf, size_t n, size_t* got);
void ZipStreamClose(ZipStream* stream);

// Expands every member of the archive into folder (names that would leave it
// are refused and count as failed). on_count gets the number of members
// first; on_member gets each member's name before it is written and stops
// the expansion by answering 4. 0 and *failed = the failed members, or the
// toolkit code when the archive cannot be opened.
int ZipExtractAll(const std::string& archive, const std::string& folder,
                  const std::function<void(unsigned)>& on_count,
                  const std::function<int(const std::string&)>& on_member, unsigned* failed);

// Zip reader: the plain file at path, else the member of the archive named by
// a leading part of path plus ".zip" or ".ZIP" ("pkg/package.xml" reads
// package.xml of pkg.zip). None when neither can be read or the content is
// larger than max_bytes; *unreadable (when given) is set when a lookup, an
// open or a read failed (an I/O error, no permission), never for a file or
// member that is not there.
std::optional<std::string> PchReadZippedFile(const std::string& path,
                                             uint64_t max_bytes = kMaxPackageFileBytes,
                                             bool* unreadable = nullptr);

// Copies the zip reader path's plain file or archive member to target (the
// Windows form), creating target's folder; the copy is written beside the
// target and renamed into place, so a failure leaves no partial file. 0
// success; 1 source not found; 2 target not created; 3 read error (damaged
// member, or a lookup or open of the source that failed); 4 short write; 7
// target folder not created.
int WExtractZippedFile(const std::string& source, const std::string& target);

// Expands every entry of the archive (the path up to its first ".zip", read
// as an archive or a plain folder) into folder "\" entry, one progress step
// (kind 4) and state-file update of package per entry; targets are normalised
// against the run's target folder and folder entries are created. An entry
// whose name is absolute, has a drive letter or a ".." that climbs out is
// never written and counts as failed. before_file, when given, gets each
// file entry's normalised target before anything of it is written (the copy
// goes through target + kZipPartSuffix). The number of failed entries; -1 for
// a NULL argument; -2 when there is neither archive nor folder, or when it
// cannot be read or listed whole (the run then names it: VNoteUnreadable).
int WExtractArchive(const char* archive, const char* folder, const char* package,
                    const std::function<void(const std::string& target)>& before_file = nullptr);

// The space the archive's members (or, for a folder, its files) need, in MB:
// the sum of each size in KB rounded up, then MB rounded up. 0 when there is
// neither archive nor folder ("zip has no directory" at ALERT), and when the
// folder cannot be looked up or listed whole or the archive cannot be read
// (the run then names it: VNoteUnreadable).
unsigned long UlGetUncompressedSizeInMB(const std::string& path);

// Folder listing: every entry of the folder (including "." and "..").
struct InstDir {
    std::vector<std::string> names;
    size_t next = 0;
};
// NULL with errno 22 for an empty path; NULL with errno set when the folder
// is missing (ENOENT), is no folder or cannot be listed whole.
InstDir* OpenDir(const std::string& path);
// The next entry's name, or NULL at the end (errno 9 for a NULL handle).
const char* ReadDir(InstDir* dir);
// 0, or -1 for a NULL handle.
int CloseDir(InstDir* dir);
void RewindDir(InstDir* dir);
