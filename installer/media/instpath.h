// Path helpers of the installer: the backslash form the package documents and
// the run settings use, folder creation and free space through platform/path,
// the package-name check, and the shortening of progress lines.
//
// Installer paths are kept in the Windows form ("\opt\zan\bin", "pkg\file")
// and reach the file system only through platform::PathResolve, so every
// module sees one spelling.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Normalises path against base: absolute when it contains ":", begins with
// "/" or "\", or base is NULL; otherwise joined to base with one "\". Every
// "/" and "\" becomes "\"; a separator equal to the character before it is
// dropped except at positions 0 and 1 (a leading "\\" stays). NULL or empty
// path: PANIC line and no text.
std::optional<std::string> PchNormalizePath(const char* path, const char* base);

// The parts of text between the separator characters, empty ones too ("a||b"
// gives "a", "", "b").
std::vector<std::string> InstSplitText(const std::string& text, const char* separators);
// The components of a path at "/" and "\", without empty and "." ones.
std::vector<std::string> InstPathComponents(const std::string& path);

// As PchNormalizePath, but a separator equal to the one before it is dropped
// at every position (the check pass's form).
std::optional<std::string> PchNormalizePathStrict(const char* path, const char* base);

// A path a package description names (a file's target or origin, a folder to
// create), normalised against the run's target folder and kept only when it
// stays inside it (or inside the check pass's tree): a path with a ".."
// component, a drive letter, or an absolute path elsewhere is refused with
// "PchNormalizeTargetPath(): %s is outside the target folder" at ALERT. Without
// a target folder only relative paths are kept. NULL or empty: PANIC, none.
std::optional<std::string> PchNormalizeTargetPath(const char* path);

// True when the text contains ":" or begins with "/" or "\". NULL: PANIC
// "IsAbsolutePath(): string is empty" and false.
bool IsAbsolutePath(const char* text);

// Creates the folder with all its parents (WMakeFolders). 0 the folder exists
// afterwards; 1 NULL or empty path (PANIC) or a folder that cannot be made
// (ALERT).
int WCreatePath(const char* path);
// Creates the folder with every missing parent, without log lines. Each
// folder it is about to make is noted first in the record of the installation
// in progress (instresume.h), so that a rollback removes the folders the
// installation made and keeps those that were there (a level whose lookup
// fails ends the call, never noted). 0 the folder exists afterwards, else -1
// with errno set. Any thread.
int WMakeFolders(const std::string& path);

// A text longer than 80 characters cut to 76 characters followed by "...".
std::string PchShortenText(const std::string& text);

// True when name is a plain name of a package, a file or an alternative file
// name: not empty, no "/" or "\", not "." or "..", no control character. Such
// names become file names, folder names and parts of temporary names, so
// anything else could reach outside the package and target folders.
bool WIsPlainName(const std::string& name);

// True when path is absolute in the host's sense once resolved (begins with
// "/" or "\") and is not the file-system root itself.
bool WIsRootedNonRootPath(const std::string& path);

// True when path (normalised) lies inside folder (normalised) or equals it,
// with no ".." component in path.
bool WPathIsInside(const std::string& path, const std::string& folder);
// The host path with every link and "." or ".." resolved as far as it exists,
// so a folder named through a link is judged by where it really lies; none
// for an empty path or one the resolver refuses.
std::optional<std::filesystem::path> PCanonicalHost(const std::string& path);
// True when path is base or lies below it (both canonical).
bool WIsAtOrBelow(const std::filesystem::path& path, const std::filesystem::path& base);
// The host path a removal of name acts on, when it lies in the target or the
// system-description folder: its folder with every link, "." and ".."
// resolved, its last component as it stands (a link there is removed itself,
// never followed). None otherwise, *outside (when given) then telling whether
// it lies elsewhere or ends in "." or ".." rather than being gone (its folder
// missing).
std::optional<std::string> PchInstallationName(const std::string& name, bool* outside = nullptr);

// Free bytes available to the caller on the file system that holds path, or
// the nearest existing folder above it. -1 when nothing can be examined.
int64_t LlFreeBytesAt(const std::string& path);
