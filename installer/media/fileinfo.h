// Component file lists: one FileInfo record per file a package description
// places (and per alternative name), in a growable, sortable table, with a
// set difference. An update uses them to find the files the old version
// installed and the new one no longer names (removed, or scheduled for
// removal at the next start, or recorded as the component "undeletable"),
// and the files that changed (delta updates).
//
// Two orders: by path (folder, then name, byte-wise, letter case counting)
// and by content (folder, name, then the md5 text without regard to case; two
// entries are equal in content only when both md5s are 32 hexadecimal
// digits, so an entry with a malformed md5 always counts as changed).
//
// Status codes are those of instfile.h (FileInfoStatus). Every folder and
// name of a list passed the same checks as a placed file: inside the target
// folder, plain names. Called by the run thread.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct InstPkg;

struct FileInfo {
    std::string name;
    std::string folder;       // normalised, without a trailing separator
    xmlNode* node = nullptr;  // deep copy of the `file` element, owned
};

struct FileInfoList {
    size_t capacity = 0;
    std::vector<FileInfo> entries;
    size_t cursor = 0;
};

// The status code's text ("success", "invalid parameter", ..., "OS error",
// "unknown error code" above 7).
const char* PchFileInfoStatusText(int code);

// A new list of the capacity (0 means 100).
FileInfoList* FileInfoList_Create(size_t capacity);
// Frees the list with its entries; NULL is allowed.
void FileInfoList_Free(FileInfoList* list);
// Appends an entry (taking node): 0; 1 an argument missing; 2 the table could
// not grow (it stays as it was; node is freed). A full table grows by a fifth
// of its capacity from 10 on, else doubles.
int FileInfoList_Append(FileInfoList* list, const std::string& name, const std::string& folder,
                        xmlNode* node);
size_t FileInfoList_Count(const FileInfoList* list);
// The entry at index, or NULL.
FileInfo* FileInfoList_At(FileInfoList* list, size_t index);
// Removes the entry at index (the later ones move up) and frees it: 0, or 5
// when there is no such entry.
int FileInfoList_RemoveAt(FileInfoList* list, size_t index);

// folder "\" name into *path: 0, or 1 an argument missing.
int FileInfo_GetFilePath(const FileInfo* entry, std::string* path);
// The full path of the first entry (cursor set there) and of the next one, in
// table order; none after the last.
std::optional<std::string> WFirstFilePath(FileInfoList* list);
std::optional<std::string> WNextFilePath(FileInfoList* list);
// Removes the entry of that full path: 0; 5 not present; 4 iteration failed.
int WRemoveFileByPath(const std::string& path, FileInfoList* list);
// 0 the folder (normalised, without a trailing separator) and name are in the
// list; 5 not; 3 the folder cannot be normalised inside the target; 1 an
// argument missing.
int WIsFileInList(FileInfoList* list, const char* folder, const char* name);

// Orders: negative, 0 or positive like strcmp.
int FileInfoComparePath(const FileInfo& a, const FileInfo& b);
int FileInfoCompareContent(const FileInfo& a, const FileInfo& b);
// Sorts by path: 0; 1 no list.
int WSortFileInfoList(FileInfoList* list);
// Removes from a every entry equal to an entry of b, every duplicate too;
// both lists are sorted by the order first. by_content picks the content
// order, else the path order. 0; 1 a list missing.
int WSubtractFileInfoList(FileInfoList* a, FileInfoList* b, bool by_content = false);

// The files of the package element's components (not excluded by `include`),
// each file not excluded by `include` or `os`, and one entry per alternative
// name of `aname`. 0; 1 an argument missing or *out already set; 2 out of
// memory; 3 a file without name or folder, or one outside the target folder
// or with a name that is no plain name (nothing is listed then).
int WGetComponentFileList(xmlNode* package, FileInfoList** out);
// The files of the installed description of the package that the new one no
// longer names at the same folder and name. 0; 5 the package is not
// installed; or a status of the list building.
int WGetUnreferencedFiles(xmlNode* package, xmlNode* system_root, FileInfoList** out);
// The files of the new description missing in the installed one or differing
// in their md5. 0; 5 not installed; or a status.
int WGetChangedFiles(xmlNode* package, xmlNode* system_root, FileInfoList** out);
// Deletes the listed files that exist and are spelled on disk as listed; a
// file that cannot be deleted is scheduled for deletion at the next start.
// The list keeps only the entries whose deletion and scheduling both failed
// (or whose path could not be built). 0; 1 no list.
int RemoveFiles(FileInfoList* list);
// Replaces the description's component "undeletable" by one holding copies of
// the list's file elements. 0; 1 an argument missing; 2 out of memory.
int WRecordUndeletable(xmlNode* description, FileInfoList* list);
// The `component` child of that name, or NULL.
xmlNode* PxndFindComponent(const char* name, xmlNode* package);
// Removes the files of the installed version of the package that the new one
// no longer names; files that stay are recorded as "undeletable" in
// description (*recorded = 1). Status; 0 also when not installed.
int DeleteNotReferencedFiles(xmlNode* package, xmlNode* system_root, xmlNode* description, int* recorded);
// For each listed package that is installed, writes the installed files the
// new description no longer names as a delta description (delta.xml in the
// private temporary folder; each package overwrites the previous one).
void VWriteDeltaDescription(xmlNode* system_root, InstPkg* list);
// Removes leading and trailing whitespace in place.
void VTrim(std::string* text);
