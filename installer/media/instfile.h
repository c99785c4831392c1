// File operations every installer engine shares: placing one file of a
// package (from its zip archive or its unpacked folder, restoring the
// transport forms skd and skd2, checking the MD5 digest), digests of files,
// file and folder removal, moves and copies, deletions left for the next
// start, the extra copies of a file under its alternative names, and the copy
// of the application components named in install.xml.
//
// Paths are in the installer's Windows form and reach the file system through
// the case-blind resolver; every removal, move and rename goes through the
// file-operation interface of platform/fileops.h, so tests inject busy files.
// Every path a package description names must stay inside the target folder
// (PchNormalizeTargetPath); names and alternative names must be plain names.
// Called by the run thread.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <vector>

// Status codes of the file-list family, also used by WRemoveFile and
// RegistryToRemoveFileOnBoot.
enum FileInfoStatus {
    kFiSuccess = 0,
    kFiInvalidParameter = 1,
    kFiOutOfMemory = 2,
    kFiInvalidDescription = 3,
    kFiInternalError = 4,
    kFiNotFound = 5,
    kFiBufferTooSmall = 6,
    kFiOsError = 7,
};

// The code WCopyFileToRepository reports for a source that is not there.
constexpr int kInstPathNotFound = 3;

// A file copied into place is first written under its name with this suffix
// and then renamed; a run killed during the copy leaves it behind.
constexpr const char* kInstCopyPartSuffix = ".copypart";

// Places the file `name` of the package (a folder, else package + ".zip")
// from its `origin` folder into the target folder under new_name (NULL: the
// name), registering it as a temporary file, and before they are written the
// files written beside it on the way (the part file of a copy from a folder;
// for skd and skd2 the intermediate VOLATILE and the restored part). 0 placed; 1 an argument missing,
// a malformed md5, or (other types) a failed copy or digest; 2 the target
// folder, the origin or a name cannot be normalised inside the target folder;
// 3 the target folder cannot be created; 5 an skd file failed; 6 an skd2 file
// failed. An md5 (32 hexadecimal digits, any case) is checked for every type;
// NULL or "" checks nothing. From a zip archive the file of a type other than
// skd, skd2 and exec is queued to the extracting thread, which writes it and
// checks its digest later (LMExtractFile). An exec file is made executable.
int WExtractFileFromArchive(const char* package, const char* name, const char* origin, const char* target,
                            const char* type, const char* md5, const char* new_name);
// WExtractFileFromArchive with the new name equal to the name: the initial
// extraction hook of the script runner.
int WExtractFileCallback(const char* package, const char* name, const char* origin, const char* target,
                         const char* type, const char* md5);

// Appends the 32 lower-case hexadecimal digits of the file's MD5 to *out: 0;
// 1 when the file cannot be opened or read to its end (32 "0" appended and
// "WGetMd5(): could not open file %s\n" on standard error).
int WGetMd5(const char* path, std::string* out);
// True only when the file was read whole and its digest equals expected (32
// hexadecimal digits, without regard to case); a file that cannot be read
// never matches, also not 32 zeros.
bool WMd5Matches(const char* path, const char* expected);
// True when text is 32 hexadecimal digits.
bool WIsMd5Text(const char* text);
// The digest of folder "\" name (folder normalised inside the target folder
// and created): 0; 1 failed norm; 2 folder not created (each ALERT, error
// count + 1); 3 the file cannot be opened or read.
int WGetFileMD5(const char* name, const char* folder, unsigned char out[16]);
// Hex digits to bytes: (length + 1) / 2 bytes (an odd last digit is a byte of
// its own), or -1 at a character outside 0-9, A-F, a-f or a NULL argument.
int WHexToBytes(const char* hex, int length, unsigned char* out);
// Bytes to two hex digits each, in upper or lower case (the digests' two forms:
// the extracting thread compares upper case, WGetMd5 reports lower case).
std::string WBytesToHex(const unsigned char* bytes, size_t count, bool upper_case);

// -1 the path exists (or cannot be examined for another reason than "not
// found"), 0 not found.
int WFileExists(const char* path);
// True when the path's spelling on disk (every component as the case-blind
// resolver finds it) equals the path, or cannot be obtained; false when an
// existing component is spelled otherwise.
bool WIsLongNameSpelling(const char* path);

// Deletes the file (one file step of progress): 0 deleted or not there; 7 any
// other failure (INFO line); -1 NULL. During a rollback a file whose folder
// leads out of the target and the system-description folder (through a link
// or "..") is passed over with a log line (0).
int WRemoveFile(const char* path);
// With tree, removes the folder and everything in it without following
// symbolic links (a link is removed, not its target); with parents (unless the
// tree failed) removes the folder and then each parent folder, deepest first,
// while empty, up to but not including the target folder (in the check tree:
// the check tree's root). Either form acts only on a folder strictly inside
// the target folder, or inside the check tree, that does not hold the
// system-description folder (links resolved); any other request is logged at
// ALERT, counted as an error and removes nothing. 0; 1 NULL or empty folder;
// 2 refused. A tree removal goes on past what it cannot list or remove; one
// that leaves something is logged, and *left (when given) gets the path of
// each file or folder that could not be removed or listed (not of a folder
// that only holds them), of a folder of the parent walk whose removal failed
// while it is empty or cannot be listed, and of the folder itself when a
// lookup of it (or of the folders it is checked against) failed.
int WRemovePath(const char* folder, bool tree, bool parents, std::vector<std::string>* left = nullptr);
// Moves (renames, replacing the target; across file systems copy and delete):
// WMoveFile 0 / -1; moveFile 0, -1 an argument missing, -3 the move failed.
int WMoveFile(const char* from, const char* to);
int moveFile(const char* from, const char* to);
// In a run that finishes a killed activation: true when the file's temporary
// name is gone and the file is in place under its own name, which only the
// killed run's move leaves. False in every other run.
bool WMovedBeforeKill(const std::string& temp, const std::string& final_path);
// Copies, replacing the target whole (the copy is written beside it and
// renamed into place): 0 / -1.
int copyFile(const char* from, const char* to);
// Gives the owner read and write permission (the "normal" attributes): 0 or
// the errno value.
int WSetNormalAttributes(const char* path);
// The text of the last system error (errno) cut to size - 1 characters, its
// last character dropped when it is no letter or digit; NULL (PANIC) for a
// NULL buffer or size 0.
const char* GetLastErrorAsString(char* buffer, size_t size);
// Puts the file's deletion on the next-start list: 0; 1 NULL; 7 refused.
int RegistryToRemoveFileOnBoot(const char* path);

// Copies the placed file `name` of the target folder to each alternative name
// of the "|"-separated alias list (whitespace inside an alias dropped, empty
// ones skipped) and appends a `file` element per copy (name = alias, md5,
// origin and target) to collector when given. 0; 1 an argument missing, a
// target folder outside the target, a name or alias that is no plain name
// (nothing copied), or a failed copy (the later aliases are not made).
int VDupeFiles(const char* name, const char* origin, const char* target, const char* md5, const char* aliases,
               xmlNode* collector);

// Copies source_folder "\" name into the application-component folder under
// new_name (NULL: the name), replacing, with owner read and write set. 0;
// kInstPathNotFound when the source is missing; else the errno value.
int WCopyFileToRepository(const char* source_folder, const char* name, const char* new_name);
// Copies every `file` of install.xml's `ac` element from the medium's `ac`
// folder into the application-component folder; a missing one counts as
// done, any other failure raises the error count.
void WCopyAppComps();
