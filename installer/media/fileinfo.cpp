// Component file lists and the removal of unreferenced files (see fileinfo.h).
#include "installer/media/fileinfo.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/engine/instpkg.h"
#include "installer/media/instfile.h"
#include "installer/media/instpath.h"
#include "installer/xml/sysdesc.h"
#include "installer/xml/xmldoc.h"
#include "platform/path.h"

namespace {

// Indexed directly by the status code, so the order must follow the numbers of FileInfoStatus: 0
// gives "success", 5 gives "element doesn't exist". A new code needs its text at the same
// position.
const char* const kStatusTexts[] = {
    "success",        "invalid parameter",     "out of memory",    "invalid package description",
    "internal error", "element doesn't exist", "too small buffer", "OS error"};

// Checked separately for a file's name and for each alias; the folder and the joined path are not
// measured against it. A name of 259 bytes passes, one of 260 makes the whole description invalid.
const size_t kMaxNameLength = 259;
// An ordinary component name inside the stored description. Because WGetComponentFileList reads
// that component like the others, the next update lists its files as installed and tries to delete
// them again.
const char kUndeletable[] = "undeletable";

// The node type is tested first because the children of an element also include text and comment
// nodes, which carry names of their own in libxml2. The name comparison counts letter case.
bool IsElement(xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A missing node or attribute gives "". Two such entries therefore tie in the content order, and
// the md5 check in WSubtractFileInfoList decides whether the tie counts as equal.
std::string Md5Of(const FileInfo& e) {
    return e.node ? PchGetPropXnd(e.node, "md5").value_or("") : "";
}

// The folder of a file element: `target`, else `origin`, normalised inside
// the target folder, one trailing separator dropped.
std::optional<std::string> FolderOf(xmlNode* file) {
    auto text = PchGetChildElementContentXnd(file, "target");
    // The fallback applies only when target yields no value. A target that yields an empty text is
    // not replaced by origin; the folder is refused and AppendFile reports an invalid description.
    if (!text) text = PchGetChildElementContentXnd(file, "origin");
    if (!text || text->empty()) return std::nullopt;
    auto folder = PchNormalizeTargetPath(text->c_str());
    // Folders are compared byte by byte, so "bin\" and "bin" must end up the same. A folder that
    // is a lone separator keeps it, as it would otherwise become empty and FileInfo_GetFilePath
    // would refuse it.
    if (folder && folder->size() > 1 && (folder->back() == '\\' || folder->back() == '/')) folder->pop_back();
    return folder;
}

// The aliases of an `aname` text: split at "|", trimmed, empty ones skipped.
std::vector<std::string> Aliases(const std::string& list) {
    std::vector<std::string> out;
    for (std::string alias : InstSplitText(list, "|")) {
        VTrim(&alias);
        if (!alias.empty()) out.push_back(alias);
    }
    return out;
}

// Appends the file element's entry and one per alias: 0 or a status.
int AppendFile(FileInfoList* list, xmlNode* file) {
    auto name = PchGetPropXnd(file, "name");
    auto folder = FolderOf(file);
    if (!name || !folder || name->size() > kMaxNameLength || !WIsPlainName(*name))
        return kFiInvalidDescription;
    const std::vector<std::string> aliases = Aliases(PchGetPropXnd(file, "aname").value_or(""));
    // The aliases are checked before the first append, so an element with one bad alias adds no
    // entry at all.
    for (const std::string& alias : aliases)
        if (alias.size() > kMaxNameLength || !WIsPlainName(alias)) return kFiInvalidDescription;
    // FileInfoList_Append owns the copy from here on, even when it fails, so there is nothing to
    // free on the error path.
    if (int rc = FileInfoList_Append(list, *name, *folder, PxndCopyNode(file))) return rc;
    for (const std::string& alias : aliases) {
        xmlNode* copy = PxndCopyNode(file);
        xmlSetProp(copy, BAD_CAST "name", BAD_CAST alias.c_str());
        // An alias entry's element must stand for that one file. If it kept aname and were later
        // stored by WRecordUndeletable, reading it back would expand the alternative names again.
        xmlUnsetProp(copy, BAD_CAST "aname");
        if (int rc = FileInfoList_Append(list, alias, *folder, copy)) return rc;
    }
    return 0;
}

// The installed description of the package, or NULL.
xmlNode* InstalledPackage(xmlNode* package, xmlNode* system_root) {
    auto name = PchGetPropXnd(package, "name");
    return name ? PxndFindSysPkg(name->c_str(), system_root) : nullptr;
}

// *out := installed list minus new list (by_content: new minus installed).
int Difference(xmlNode* package, xmlNode* system_root, bool changed, FileInfoList** out) {
    if (!package || !system_root || !out) return kFiInvalidParameter;
    // A package element without a name is handled like one that is not installed: both give
    // kFiNotFound, which DeleteNotReferencedFiles takes as nothing to do.
    xmlNode* installed = InstalledPackage(package, system_root);
    if (!installed) return kFiNotFound;
    FileInfoList *old_list = nullptr, *new_list = nullptr;
    int rc = WGetComponentFileList(installed, &old_list);
    if (rc == 0) rc = WGetComponentFileList(package, &new_list);
    if (rc == 0)
        rc = changed ? WSubtractFileInfoList(new_list, old_list, true)
                     : WSubtractFileInfoList(old_list, new_list);
    // One of the two lists becomes the result and the other is freed at once. If a build failed,
    // its pointer is still null, which FileInfoList_Free accepts. The caller's pointer is set only
    // on success, and the caller then owns the list.
    FileInfoList* result = changed ? new_list : old_list;
    FileInfoList_Free(changed ? old_list : new_list);
    if (rc != 0) {
        FileInfoList_Free(result);
        return rc;
    }
    *out = result;
    return 0;
}

// One entry of RemoveFiles: true when it is dealt with (gone, scheduled,
// skipped or not there).
bool RemoveOne(const FileInfo& e) {
    std::string path;
    if (int rc = FileInfo_GetFilePath(&e, &path)) {
        VLogFmtDS("RemoveFiles(): exit code of FileInfo_GetFilePath [%d](%s)", rc, PchFileInfoStatusText(rc),
                  kLogAlert);
        WCountError();
        return false;
    }
    // A file that is already gone needs no work, so its entry leaves the list and is not recorded
    // as undeletable.
    if (WFileExists(path.c_str()) == 0) return true;
    // The lists compare names byte by byte, so an old "a.dll" counts as unreferenced when the new
    // version names "A.dll", although both may lead to the same file on disk. Deleting by the old
    // spelling would then remove the file the new version needs.
    if (!WIsLongNameSpelling(path.c_str())) {
        WLogFmtS("RemoveFiles(): Skipping file removal due to different spelling (%s)", path.c_str(),
                 kLogInfo);
        return true;
    }
    const int rc = WRemoveFile(path.c_str());
    if (rc == 0) return true;
    VLogFmtSS("RemoveFiles(): exit code of WRemoveFile (%s) %s", PchFileInfoStatusText(rc), path.c_str(),
              kLogWarning);
    // A deletion scheduled for the next start counts as dealt with. Only when scheduling fails too
    // does the entry stay in the list, from where it reaches the "undeletable" component.
    if (RegistryToRemoveFileOnBoot(path.c_str()) == 0) return true;
    VLogFmtSS("RemoveFiles(): failed registering of the file deletion %s (%s) on boot", path.c_str(),
              PchFileInfoStatusText(kFiOsError), kLogWarning);
    return false;
}

}  // namespace

const char* PchFileInfoStatusText(int code) {
    if (code < 0 || code >= int(sizeof kStatusTexts / sizeof kStatusTexts[0])) return "unknown error code";
    return kStatusTexts[code];
}

FileInfoList* FileInfoList_Create(size_t capacity) {
    auto* list = new (std::nothrow) FileInfoList;
    if (!list) return nullptr;
    // The capacity is only a number here; no memory is reserved until the first growth in
    // FileInfoList_Append. A capacity of 0 could not grow by doubling, hence the replacement by
    // 100.
    list->capacity = capacity == 0 ? 100 : capacity;
    return list;
}

void FileInfoList_Free(FileInfoList* list) {
    if (!list) return;
    // FileInfo has no destructor that releases its element, so the nodes must be freed by hand
    // before the list goes.
    for (FileInfo& e : list->entries)
        xmlFreeNode(e.node);
    delete list;
}

int FileInfoList_Append(FileInfoList* list, const std::string& name, const std::string& folder,
                        xmlNode* node) {
    if (!list || !node) {
        // The node belongs to this function on every path, including the failing ones; callers
        // must not use or free it after an error.
        if (node) xmlFreeNode(node);
        return kFiInvalidParameter;
    }
    try {
        if (list->entries.size() == list->capacity) {
            // A fifth of a small capacity would round down to 0 in integer division, so small
            // tables double: 2 becomes 4, while 10 becomes 12 and 16 becomes 19.
            const size_t grown =
                list->capacity >= 10 ? list->capacity + list->capacity / 5 : list->capacity * 2;
            list->entries.reserve(grown);
            // Set after reserve has succeeded, so that a failed allocation leaves the recorded
            // capacity unchanged.
            list->capacity = grown;
        }
        list->entries.push_back({name, folder, node});
    } catch (const std::bad_alloc&) {
        xmlFreeNode(node);
        return kFiOutOfMemory;
    }
    return 0;
}

size_t FileInfoList_Count(const FileInfoList* list) {
    return list ? list->entries.size() : 0;
}

FileInfo* FileInfoList_At(FileInfoList* list, size_t index) {
    // The pointer leads into the vector and holds only until the list is next appended to, sorted,
    // shortened or freed.
    return list && index < list->entries.size() ? &list->entries[index] : nullptr;
}

int FileInfoList_RemoveAt(FileInfoList* list, size_t index) {
    if (!list || index >= list->entries.size()) return kFiNotFound;
    // Erasing the record does not free its element, so this must come first. The cursor is an
    // index and is not adjusted; after a removal, start an iteration anew with WFirstFilePath.
    xmlFreeNode(list->entries[index].node);
    list->entries.erase(list->entries.begin() + static_cast<std::ptrdiff_t>(index));
    return 0;
}

int FileInfo_GetFilePath(const FileInfo* entry, std::string* path) {
    if (!entry || !path || entry->name.empty() || entry->folder.empty()) return kFiInvalidParameter;
    *path = entry->folder + "\\" + entry->name;
    return 0;
}

std::optional<std::string> WFirstFilePath(FileInfoList* list) {
    if (!list) return std::nullopt;
    list->cursor = 0;
    return WNextFilePath(list);
}

std::optional<std::string> WNextFilePath(FileInfoList* list) {
    std::string path;
    // The end of the list and a path that cannot be built look the same to the caller. The cursor
    // does not move in either case, so a repeated call gives the same answer.
    if (!list || list->cursor >= list->entries.size() ||
        FileInfo_GetFilePath(&list->entries[list->cursor], &path) != 0)
        return std::nullopt;
    ++list->cursor;
    return path;
}

int WRemoveFileByPath(const std::string& path, FileInfoList* list) {
    if (!list) return kFiInternalError;
    for (size_t i = 0; i < list->entries.size(); ++i) {
        std::string entry_path;
        if (FileInfo_GetFilePath(&list->entries[i], &entry_path) != 0) return kFiInternalError;
        // The path must match byte for byte. Only the first match goes; a duplicate further on
        // needs another call.
        if (entry_path == path) return FileInfoList_RemoveAt(list, i);
    }
    return kFiNotFound;
}

int WIsFileInList(FileInfoList* list, const char* folder, const char* name) {
    if (!list || !folder || !name) return kFiInvalidParameter;
    auto norm = PchNormalizeTargetPath(folder);
    if (!norm) return kFiInvalidDescription;
    // The same trimming as in FolderOf; without it a folder passed as "bin\" would not match the
    // stored one. The name is compared as given, and the list need not be sorted.
    if (norm->size() > 1 && (norm->back() == '\\' || norm->back() == '/')) norm->pop_back();
    for (const FileInfo& e : list->entries)
        if (e.folder == *norm && e.name == name) return 0;
    return kFiNotFound;
}

int FileInfoComparePath(const FileInfo& a, const FileInfo& b) {
    if (int c = a.folder.compare(b.folder)) return c;
    return a.name.compare(b.name);
}

int FileInfoCompareContent(const FileInfo& a, const FileInfo& b) {
    if (int c = FileInfoComparePath(a, b)) return c;
    // The md5 decides only between entries of the same path. Malformed texts are compared as well,
    // which keeps this a consistent order for std::sort; whether such entries count as equal is
    // decided elsewhere.
    return Lower(Md5Of(a)).compare(Lower(Md5Of(b)));
}

int WSortFileInfoList(FileInfoList* list) {
    if (!list) return kFiInvalidParameter;
    std::sort(list->entries.begin(), list->entries.end(),
              [](const FileInfo& a, const FileInfo& b) { return FileInfoComparePath(a, b) < 0; });
    return 0;
}

int WSubtractFileInfoList(FileInfoList* a, FileInfoList* b, bool by_content) {
    if (!a || !b) return kFiInvalidParameter;
    auto compare = by_content ? FileInfoCompareContent : FileInfoComparePath;
    // The single forward walk below relies on both lists being sorted by the very order it
    // compares with. This rearranges b for the caller too.
    for (FileInfoList* list : {a, b})
        std::sort(list->entries.begin(), list->entries.end(),
                  [compare](const FileInfo& x, const FileInfo& y) { return compare(x, y) < 0; });
    // Equal in content needs two well-formed md5s: an entry with a malformed
    // one sorts beside its twin but is never removed.
    auto equal = [by_content](const FileInfo& x, const FileInfo& y) {
        return !by_content || (WIsMd5Text(Md5Of(x).c_str()) && WIsMd5Text(Md5Of(y).c_str()));
    };
    size_t i = 0;
    for (const FileInfo& entry : b->entries) {
        while (i < a->entries.size()) {
            const int c = compare(a->entries[i], entry);
            // The entry of a lies behind this entry of b. The index stays, so the next entry of b
            // is compared with the same one.
            if (c > 0) break;
            if (c == 0 && equal(a->entries[i], entry)) {
                // The index stays because the next entry has moved up into this place. With a = f,
                // f, f, g and b = f, f, the first f of b removes three entries at index 0 and
                // stops at g; the second stops at once.
                FileInfoList_RemoveAt(a, i);
            } else {
                ++i;
            }
        }
    }
    return 0;
}

int WGetComponentFileList(xmlNode* package, FileInfoList** out) {
    // A list already in *out is refused rather than overwritten, since its only pointer could be
    // lost. Callers start with a null pointer.
    if (!package || !out || *out) return kFiInvalidParameter;
    FileInfoList* list = FileInfoList_Create(2);
    if (!list) return kFiOutOfMemory;
    const std::string kind = PchGetApplicationKind();
    for (xmlNode* comp = package->children; comp; comp = comp->next) {
        if (!IsElement(comp, "component") || WIsExcludedByInclude(comp, kind)) continue;
        for (xmlNode* file = comp->children; file; file = file->next) {
            if (!IsElement(file, "file") || WIsExcludedByInclude(file, kind) ||
                WIsExcludedByOs(file, nullptr))
                continue;
            // One unusable file element rejects the whole description. The entries gathered so far
            // are freed and *out stays null, so a caller that deletes by the list has nothing to
            // delete.
            if (int rc = AppendFile(list, file)) {
                FileInfoList_Free(list);
                return rc;
            }
        }
    }
    *out = list;
    return 0;
}

int WGetUnreferencedFiles(xmlNode* package, xmlNode* system_root, FileInfoList** out) {
    return Difference(package, system_root, false, out);
}

int WGetChangedFiles(xmlNode* package, xmlNode* system_root, FileInfoList** out) {
    return Difference(package, system_root, true, out);
}

int RemoveFiles(FileInfoList* list) {
    if (!list) return kFiInvalidParameter;
    if (list->entries.empty()) {
        WLogMessage("RemoveFiles(): not referenced files doesn't exist", kLogDebug);
        return 0;
    }
    // The index advances only past entries that stay, as a removal moves the next one into the
    // same place. The result is 0 even when files are left; callers learn that from the count.
    for (size_t i = 0; i < list->entries.size();) {
        if (RemoveOne(list->entries[i])) {
            FileInfoList_RemoveAt(list, i);
        } else {
            ++i;
        }
    }
    return 0;
}

xmlNode* PxndFindComponent(const char* name, xmlNode* package) {
    if (!name || !package) return nullptr;
    // Only direct children are searched, and the first match wins. A component without a name
    // attribute matches the name "".
    for (xmlNode* c = package->children; c; c = c->next)
        if (IsElement(c, "component") && PchGetPropXnd(c, "name").value_or("") == name) return c;
    return nullptr;
}

int WRecordUndeletable(xmlNode* description, FileInfoList* list) {
    if (!description || !list) return kFiInvalidParameter;
    // Removed first so that files recorded by an earlier update do not pile up beside the new
    // ones.
    if (xmlNode* old = PxndFindComponent(kUndeletable, description)) PxndRemoveNode(old);
    xmlNode* comp = xmlNewChild(description, nullptr, BAD_CAST "component", nullptr);
    if (!comp || !xmlNewProp(comp, BAD_CAST "name", BAD_CAST kUndeletable)) return kFiOutOfMemory;
    // Copies are attached because the list keeps ownership of its own elements and frees them
    // later; attaching those would free them twice.
    for (const FileInfo& e : list->entries)
        if (!xmlAddChild(comp, PxndCopyNode(e.node))) return kFiOutOfMemory;
    return 0;
}

int DeleteNotReferencedFiles(xmlNode* package, xmlNode* system_root, xmlNode* description, int* recorded) {
    if (!package || !system_root || !description || !recorded) return kFiInvalidParameter;
    *recorded = 0;
    FileInfoList* list = nullptr;
    // The list holds deep copies, so package and description may be the same element: changing the
    // description further down does not disturb the entries.
    int rc = WGetUnreferencedFiles(package, system_root, &list);
    if (rc == kFiNotFound) return 0;
    if (rc != 0) {
        VLogFmtDS(
            "DeleteNotReferencedFiles(): failed getting of the list of not referenced files , result "
            "code[%d] "
            "(%s)",
            rc, PchFileInfoStatusText(rc), kLogWarning);
        return rc;
    }
    const int count = int(FileInfoList_Count(list));
    if (count > 0) {
        VLogFmtD("DeleteNotReferencedFiles(): unreferenced files have been found: count = %d.", count,
                 kLogInfo);
        if ((rc = RemoveFiles(list)) != 0)
            WLogFmtDDS(
                "DeleteNotReferencedFiles(): failed the removing of unreferenced files: count = %d, result "
                "code[%d] (%s)",
                count, rc, PchFileInfoStatusText(rc), kLogInfo);
        // What is left after RemoveFiles are the files that could be neither deleted nor
        // scheduled. If recording them fails, that is only logged and *recorded stays 0.
        const int left = int(FileInfoList_Count(list));
        if (left > 0) {
            VLogFmtD(
                "DeleteNotReferencedFiles(): registry undeleted unreferenced files into system.xml: count = "
                "%d",
                left, kLogInfo);
            if (int urc = WRecordUndeletable(description, list)) {
                WLogFmtDDS(
                    "DeleteNotReferencedFiles(): failed to registry undeleted unreferenced files into "
                    "system.xml: count = %d, result code[%d] (%s)",
                    left, urc, PchFileInfoStatusText(urc), kLogInfo);
            } else {
                *recorded = 1;
            }
        } else if (xmlNode* old = PxndFindComponent(kUndeletable, description)) {
            PxndRemoveNode(old);
        }
    } else if (xmlNode* old = PxndFindComponent(kUndeletable, description)) {
        // With nothing left over, a component from an earlier update is out of date and is
        // dropped, here and in the branch above.
        PxndRemoveNode(old);
    }
    FileInfoList_Free(list);
    return 0;
}

namespace {

// The delta description of the files: root `package` "none" 0.0.0.0 with
// priority 4 and one unnamed component holding copies of the elements.
xmlDoc* DeltaDocument(FileInfoList* files) {
    xmlDoc* doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNode* root = xmlNewNode(nullptr, BAD_CAST "package");
    xmlDocSetRootElement(doc, root);
    xmlNewProp(root, BAD_CAST "name", BAD_CAST "none");
    for (const char* attr : {"ver_major", "ver_minor", "ver_submaj", "ver_submin"})
        xmlNewProp(root, BAD_CAST attr, BAD_CAST "0");
    xmlNewProp(root, BAD_CAST "priority", BAD_CAST "4");
    xmlNode* comp = xmlNewChild(root, nullptr, BAD_CAST "component", nullptr);
    for (const FileInfo& e : files->entries)
        xmlAddChild(comp, PxndCopyNode(e.node));
    return doc;
}

}  // namespace

void VWriteDeltaDescription(xmlNode* system_root, InstPkg* list) {
    const std::string folder = platform::PathPrivateTempDir();
    if (!system_root || folder.empty()) return;
    for (InstPkg* pkg = list; pkg; pkg = pkg->next) {
        xmlNode* root = pkg->description ? PxndGetRootElement(pkg->description) : nullptr;
        FileInfoList* files = nullptr;
        // A package that is not installed or whose list cannot be built is passed over, with files
        // still null. An installed package with no unreferenced files still gets a document, with
        // an empty component.
        if (!root || WGetUnreferencedFiles(root, system_root, &files) != 0) continue;
        xmlDoc* doc = DeltaDocument(files);
        WXmlSaveDocument(doc, folder + "/delta.xml", true);
        XmlFreeDoc(doc);
        FileInfoList_Free(files);
    }
}

void VTrim(std::string* text) {
    if (!text) return;
    const char* space = " \t\r\n\f\v";
    const size_t first = text->find_first_not_of(space);
    if (first == std::string::npos) {
        text->clear();
        return;
    }
    // The tail goes first so that the index in first stays valid. For "  a b \t\n" first is 2 and
    // the last kept byte is at 4; cutting from 5 and then dropping two bytes leaves "a b".
    text->erase(text->find_last_not_of(space) + 1);
    text->erase(0, first);
}
