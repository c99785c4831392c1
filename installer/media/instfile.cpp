// File operations of the installer engines (see instfile.h).
#include "installer/media/instfile.h"

#include <md5.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/dialog/instprogress.h"
#include "installer/engine/instpkg.h"
#include "installer/engine/insttemp.h"
#include "installer/media/instextract.h"
#include "installer/media/instpath.h"
#include "installer/media/insttransport.h"
#include "installer/media/instzip.h"
#include "installer/xml/xmldoc.h"
#include "platform/fileops.h"
#include "platform/path.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

const char kVolatile[] = "VOLATILE";

// The transport forms: their decoder type, failure code and messages.
struct TransportForm {
    const char* type;
    int decoder_type;
    int failure;
    const char* unzip_failed;
    const char* decode_failed;
    const char* md5_failed;
};
const TransportForm kTransportForms[] = {
    {.type = "skd",
     .decoder_type = kTransportSkd,
     .failure = 5,
     .unzip_failed = "WExtractFileFromArchive(): Un-Zip failed: %s to %s",
     .decode_failed = "WExtractFileFromArchive(): Skelder Taransport Decoding failed: %s to %s",
     .md5_failed =
         "WExtractFileFromArchive(): Skelder Taransport Decoding failed (incorrect md5): %s, (wRet = %d)"},
    {.type = "skd2",
     .decoder_type = kTransportSkd2,
     .failure = 6,
     .unzip_failed = "WExtractFileFromArchive(): Un-Zip failed: %s to %s",
     .decode_failed = "WExtractFileFromArchive(): decoding bzip2 failed: %s to %s",
     .md5_failed = "WExtractFileFromArchive(): decoding bzip2 failed (incorrect md5): %s"},
};

const TransportForm* FindTransportForm(const char* type) {
    for (const TransportForm& f : kTransportForms)
        if (type && std::strcmp(type, f.type) == 0) return &f;
    return nullptr;
}

std::optional<std::string> Host(const std::string& path) {
    std::string host;
    if (platform::PathResolve(path, &host) != platform::kPathOk) return std::nullopt;
    return host;
}

// The member name inside a zip archive: origin "/" name with "\" as "/" and
// "." components dropped ("./x" is stored as "x").
std::string MemberName(const std::string& origin, const std::string& name) {
    std::string out;
    for (const std::string& part : InstPathComponents(origin + "/" + name))
        out += (out.empty() ? "" : "/") + part;
    return out;
}

// Adds execute permission wherever read permission is set.
void MakeExecutable(const std::string& path) {
    auto host = Host(path);
    std::error_code ec;
    if (!host) return;
    const fs::perms p = fs::status(*host, ec).permissions();
    if (ec) return;
    fs::perms add = fs::perms::owner_exec;
    if ((p & fs::perms::group_read) != fs::perms::none) add |= fs::perms::group_exec;
    if ((p & fs::perms::others_read) != fs::perms::none) add |= fs::perms::others_exec;
    fs::permissions(*host, add, fs::perm_options::add, ec);
}

// Copies from to to, replacing it whole: the copy is written beside the
// target and renamed over it. 0 or the errno value (ENOENT: no source).
int CopyReplacing(const std::string& from, const std::string& to) {
    auto src = Host(from), dst = Host(to);
    if (!src || !dst) return EINVAL;
    std::error_code ec;
    // Only a source that is not there is none; one whose lookup fails is an error.
    const fs::file_status st = fs::status(*src, ec);
    if (st.type() == fs::file_type::not_found) return ENOENT;
    if (ec) return ec.value();
    if (!fs::is_regular_file(st)) return ENOENT;
    const std::string part = *dst + kInstCopyPartSuffix;
    fs::copy_file(*src, part, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        fs::remove(part, ec);
        return ec.value() ? ec.value() : EIO;
    }
    const int err = platform::FileOpsCurrent()->Move(part, *dst);
    if (err) fs::remove(part, ec);
    return err;
}

// Moves through the file-operation interface; across file systems the file
// is copied and the source deleted. 0 or the errno value.
int MoveReplacing(const std::string& from, const std::string& to) {
    int err = platform::FileOpsCurrent()->Move(from, to);
    if (err != EXDEV) return err;
    err = CopyReplacing(from, to);
    return err ? err : platform::FileOpsCurrent()->RemoveFile(from);
}

// Gives the owner read and write permission (the "normal" attributes).
int SetNormalAttributes(const std::string& path) {
    auto host = Host(path);
    if (!host) return EINVAL;
    std::error_code ec;
    fs::permissions(*host, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    return ec.value();
}

// Places an skd or skd2 file: the member as VOLATILE into the folder, then
// decoded into the target file and the digest checked.
int PlaceTransportFile(const TransportForm& form, bool from_folder, const std::string& archive,
                       const std::string& member, const std::string& source, const std::string& folder,
                       const std::string& target, const char* md5) {
    std::string volatile_file;
    SpliceFileName(folder.c_str(), kVolatile, &volatile_file);
    // Registered before they are written: a run killed while restoring leaves
    // nothing its recovery does not know.
    WRegisterTempFile(volatile_file.c_str());
    WRegisterTempFile((volatile_file + kZipPartSuffix).c_str());  // the copy's or the extraction's part file
    WRegisterTempFile((target + kTransportPartSuffix).c_str());
    const bool copied =
        from_folder ? WExtractZippedFile(source, volatile_file) == 0
                    : LMQueueFile(archive.c_str(), member.c_str(), folder.c_str(), kVolatile, nullptr) &&
                          LMExtractFile();
    if (!copied) {
        VLogFmtSS(form.unzip_failed, source.c_str(), target.c_str(), kLogWarning);
        return form.failure;
    }
    const int rc = WDecodeTransportFile(volatile_file.c_str(), form.decoder_type, target.c_str());
    if (rc == -2 || rc == -9) {
        VLogFmtSS(form.decode_failed, volatile_file.c_str(), target.c_str(), kLogWarning);
        return form.failure;
    }
    platform::FileOpsCurrent()->RemoveFile(volatile_file);
    if (md5 && *md5 && !WMd5Matches(target.c_str(), md5)) {
        WLogFmtSD(form.md5_failed, target.c_str(), rc, kLogWarning);
        return form.failure;
    }
    return 0;
}

// Places a file of any other type: copied from the folder, or queued to the
// extracting thread with its digest (an exec file is waited for).
int PlacePlainFile(bool from_folder, bool exec, const std::string& archive, const std::string& member,
                   const std::string& source, const std::string& folder, const std::string& new_name,
                   const std::string& target, const char* md5) {
    // The copy's or the extraction's part file, before it is written.
    WRegisterTempFile((target + kZipPartSuffix).c_str());
    if (from_folder) {
        if (int rc = WExtractZippedFile(source, target)) return rc;
        if (md5 && *md5 && !WMd5Matches(target.c_str(), md5)) {
            WLogFmtS("WExtractFileFromArchive(): incorrect md5: %s", target.c_str(), kLogWarning);
            return 1;
        }
    } else if (!LMQueueFile(archive.c_str(), member.c_str(), folder.c_str(), new_name.c_str(), md5) ||
               (exec && !LMExtractFile())) {
        return 1;
    }
    if (exec) MakeExecutable(target);
    return 0;
}

// Removes the entry at host and, for a folder, everything below it (not
// following links), deepest first. The walk goes on past what it cannot list
// or remove: each entry that stays for a cause of its own (a folder that
// cannot be listed among them) goes to *left (when given) with its errno in
// *last; a folder that stays only for what stayed below it is not named.
// True when the entry is gone.
bool RemoveEntry(const std::string& host, bool folder, std::vector<std::string>* left, int* last) {
    auto stays = [&](int err) {
        if (left) left->push_back(host);
        *last = err;
        return false;
    };
    platform::FileOps* ops = platform::FileOpsCurrent();
    if (!folder) {
        const int err = ops->RemoveFile(host);
        return err == 0 || err == ENOENT || stays(err);
    }
    std::vector<platform::PathDirEntry> entries;
    if (platform::PathListDir(host, &entries) != 0) return errno == ENOENT || stays(errno);
    bool emptied = true;
    for (const platform::PathDirEntry& e : entries)
        emptied = RemoveEntry(host + "/" + e.name, e.kind == platform::kEntryDir, left, last) && emptied;
    const int err = ops->RemoveDir(host);
    if (err == 0 || err == ENOENT) return true;
    if (emptied || (err != ENOTEMPTY && err != EEXIST)) return stays(err);
    *last = err;
    return false;
}

// Removes every entry below host, then host itself (RemoveEntry). 0 when all
// is gone, else the errno of the last failure.
int RemoveTree(const std::string& host, std::vector<std::string>* left) {
    platform::PathDirEntry entry;
    if (platform::PathLookup(host, &entry) != 0) {
        if (left) left->push_back(host);
        return errno;
    }
    if (entry.kind == platform::kEntryNone) return 0;
    int last = 0;
    return RemoveEntry(host, entry.kind == platform::kEntryDir, left, &last) ? 0 : last;
}

}  // namespace

int WExtractFileFromArchive(const char* package, const char* name, const char* origin, const char* target,
                            const char* type, const char* md5, const char* new_name) {
    if (!package || !name || !origin || !target) return 1;
    if (!new_name) new_name = name;
    const TransportForm* form = FindTransportForm(type);
    if (md5 && *md5 && !WIsMd5Text(md5)) {
        WLogFmtS("WExtractFileFromArchive(): malformed md5 of %s", name, kLogWarning);
        return form ? form->failure : 1;
    }
    // Names and the origin come from the package description: a name that is
    // no plain name or an origin outside the target is refused like a target
    // folder that cannot be normalised, before anything is written.
    auto folder = PchNormalizeTargetPath(target);
    if (!folder || !WIsPlainName(name) || !WIsPlainName(new_name) || !PchNormalizeTargetPath(origin)) {
        WLogFmtS("WExtractFileFromArchive(): failed norm of %s", target, kLogAlert);
        return 2;
    }
    if (WCreatePath(folder->c_str()) != 0) {
        WLogFmtS("WExtractFileFromArchive(): failed on path %s", folder->c_str(), kLogAlert);
        return 3;
    }
    std::string target_file;
    SpliceFileName(folder->c_str(), new_name, &target_file);
    const std::string source = std::string(package) + "/" + origin + "/" + name;
    VLogFmtSS("WExtractFileFromArchive(): from  %s to %s", source.c_str(), target_file.c_str(), kLogInfo);
    WRegisterTempFile(target_file.c_str());
    const int package_kind = WIsDirectory(package);
    if (package_kind < 0) return 1;  // a package folder or an archive: not to be guessed
    const bool from_folder = package_kind == 1;
    const std::string archive = std::string(package) + ".zip";
    const std::string member = MemberName(origin, name);
    if (form)
        return PlaceTransportFile(*form, from_folder, archive, member, source, *folder, target_file, md5);
    const bool exec = type && std::strcmp(type, "exec") == 0;
    return PlacePlainFile(from_folder, exec, archive, member, source, *folder, new_name, target_file, md5);
}

int WExtractFileCallback(const char* package, const char* name, const char* origin, const char* target,
                         const char* type, const char* md5) {
    return WExtractFileFromArchive(package, name, origin, target, type, md5, name);
}

int WGetMd5(const char* path, std::string* out) {
    FILE* f = path ? platform::PathFopen(path, "rb") : nullptr;
    bool ok = f != nullptr;
    MD5_CTX ctx;
    MD5Init(&ctx);
    unsigned char block[1024];
    while (ok) {
        const size_t got = std::fread(block, 1, sizeof block, f);
        MD5Update(&ctx, block, got);
        if (got < sizeof block) {
            ok = !std::ferror(f);  // a read error is no end of the file
            break;
        }
    }
    if (f) std::fclose(f);
    if (!ok) {
        std::fprintf(stderr, "WGetMd5(): could not open file %s\n", path ? path : "");
        out->append(32, '0');
        return 1;
    }
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5Final(digest, &ctx);
    out->append(WBytesToHex(digest, sizeof digest, false));
    return 0;
}

bool WIsMd5Text(const char* text) {
    if (!text || std::strlen(text) != 32) return false;
    for (const char* p = text; *p; ++p)
        if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    return true;
}

bool WMd5Matches(const char* path, const char* expected) {
    std::string actual;
    if (!WIsMd5Text(expected) || WGetMd5(path, &actual) != 0) return false;
    return platform::EqualNoCase(actual, expected);
}

int WGetFileMD5(const char* name, const char* folder, unsigned char out[16]) {
    auto norm = folder ? PchNormalizeTargetPath(folder) : std::nullopt;
    if (!norm || !name || !WIsPlainName(name)) {
        WLogFmtS("WGetFileMD5(): failed norm of %s", folder ? folder : "", kLogAlert);
        WCountError();
        return 1;
    }
    if (WCreatePath(norm->c_str()) != 0) {
        WLogFmtS("WGetFileMD5(): failed on path %s", norm->c_str(), kLogAlert);
        WCountError();
        return 2;
    }
    std::string path;
    SpliceFileName(norm->c_str(), name, &path);
    WLogFmtS("WGetFileMD5(): from %s", path.c_str(), kLogDebug);
    FILE* f = platform::PathFopen(path, "rb");
    if (!f) {
        WLogFmtS("WGetFileMD5(): could not open %s", path.c_str(), kLogAlert);
        return 3;
    }
    MD5_CTX ctx;
    MD5Init(&ctx);
    std::vector<unsigned char> block(10240);
    size_t got = 0;
    do {
        got = std::fread(block.data(), 1, block.size(), f);
        MD5Update(&ctx, block.data(), got);
    } while (got == block.size());
    const bool at_end = std::feof(f) && !std::ferror(f);
    std::fclose(f);
    if (!at_end) {
        WLogFmtS("WGetFileMD5(): could not read %s", path.c_str(), kLogAlert);
        return 3;
    }
    MD5Final(out, &ctx);
    return 0;
}

int WHexToBytes(const char* hex, int length, unsigned char* out) {
    if (!hex || !out || length < 0) return -1;
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (int i = 0; i < length; ++i)
        if (nibble(hex[i]) < 0) return -1;
    for (int i = 0; i < length; i += 2)
        out[i / 2] = static_cast<unsigned char>(i + 1 < length ? nibble(hex[i]) * 16 + nibble(hex[i + 1])
                                                               : nibble(hex[i]));
    return (length + 1) / 2;
}

std::string WBytesToHex(const unsigned char* bytes, size_t count, bool upper_case) {
    const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0x0f];
    }
    return hex;
}

int WFileExists(const char* path) {
    auto host = path ? Host(path) : std::nullopt;
    if (!host) return -1;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(*host, ec);
    return st.type() == fs::file_type::not_found ? 0 : -1;
}

bool WIsLongNameSpelling(const char* path) {
    auto host = path ? Host(path) : std::nullopt;
    return !host || InstPathComponents(*host) == InstPathComponents(path);
}

int WRemoveFile(const char* path) {
    if (!path) return -1;
    VProgressStep(kStepFile);
    // A rollback takes back what the installation placed in its folders:
    // never through a link that now leads out of them.
    bool outside = false;
    if (WGetRollbackFlag() && !PchInstallationName(path, &outside) && outside) {
        WLogFmtS("WRemoveFile(): %s lies outside the target, passed over", path, kLogWarning);
        return 0;
    }
    WLogFmtS("WRemoveFile(): try to remove %s", path, kLogDebug);
    const int err = platform::FileOpsCurrent()->RemoveFile(path);
    if (err == 0 || err == ENOENT) return 0;
    errno = err;
    VLogFmtSS("WRemoveFile(): got a (%s) on DeleteFile %s", std::strerror(err), path, kLogInfo);
    return kFiOsError;
}

namespace {

// The folder below which a whole-tree or parent removal of folder may act:
// the target folder when folder lies strictly inside it, else the check tree
// when folder is it or lies inside it. None when the folder is the target
// folder itself, lies outside both, or holds the system-description folder:
// removing it would take the installation, foreign data or the record of
// what is installed with it. None also when a lookup on the way failed
// (*lookup_failed set): the folder may hold what must stay.
std::optional<fs::path> RemovalBase(const std::string& folder, bool* lookup_failed) {
    const InstRun& run = InstRunState();
    *lookup_failed = false;
    // A path that is set but cannot be looked up fails the whole question.
    auto canonical = [&](const std::string& path) {
        std::optional<fs::path> p = PCanonicalHost(path);
        if (!p && !path.empty()) *lookup_failed = true;
        return p;
    };
    const auto path = canonical(folder);
    const auto sysconf = canonical(run.sysconf_dir);
    const auto target = canonical(run.target_dir);
    const auto check = canonical(run.check_root);
    if (*lookup_failed) return std::nullopt;
    if (sysconf && WIsAtOrBelow(*sysconf, *path)) return std::nullopt;
    if (target && WIsAtOrBelow(*path, *target) && *path != *target) return target;
    if (check && WIsAtOrBelow(*path, *check)) return check;
    return std::nullopt;
}

}  // namespace

int WRemovePath(const char* folder, bool tree, bool parents, std::vector<std::string>* left) {
    if (!folder || !*folder) return 1;
    if (!tree && !parents) return 0;
    bool lookup_failed = false;
    const std::optional<fs::path> base = RemovalBase(folder, &lookup_failed);
    // A folder whose lookup failed may be there: it is handed back as one
    // that could not be removed, never passed over as gone.
    if (lookup_failed && left) left->push_back(Host(folder).value_or(folder));
    if (!base) {
        WLogFmtS(
            "WRemovePath(): removal of %s refused: the target folder itself, a folder outside it or one "
            "holding the system description",
            folder, kLogAlert);
        WCountError();
        return 2;
    }
    if (tree) {
        WStartProgressTimer(500);
        auto host = Host(folder);
        const int err = host ? RemoveTree(*host, left) : EINVAL;
        WStopProgressTimer(1);
        if (err) {
            const std::string command = std::string("remove tree \"") + folder + "\"";
            WLogFmtSD("WRemovePath(): got a %s on %d", command.c_str(), err, kLogWarning);
            return 0;
        }
    }
    if (!parents) return 0;
    // The folder, then each empty parent, up to but not including the base.
    const std::optional<fs::path> start = PCanonicalHost(folder);
    if (!start) {
        if (left) left->push_back(Host(folder).value_or(folder));
        return 0;
    }
    for (fs::path p = *start; p != *base && WIsAtOrBelow(p, *base); p = p.parent_path()) {
        const int err = platform::FileOpsCurrent()->RemoveDir(p.string());
        if (err == 0 || err == ENOENT) continue;
        // A folder holding entries stays, and so do its parents; an empty one
        // (or one whose listing fails: it may be empty) that could not be
        // removed is handed back, as a tree's leftovers are.
        std::error_code ec;
        const bool holds_entries = !fs::is_empty(p, ec) && !ec;
        if (left && err != ENOTEMPTY && err != EEXIST && !holds_entries) left->push_back(p.string());
        break;
    }
    return 0;
}

namespace {

// A logged file step of WMoveFile and copyFile: the operation and its lines.
struct FileStep {
    const char* try_fmt;
    const char* fail_fmt;
    const char* verb;
    int fail_level;
    int (*op)(const std::string& from, const std::string& to);
};
const FileStep kMoveStep = {"WMoveFile(): try to move %s --> %s", "WMoveFile(): got a %s on %d", "move",
                            kLogWarning, MoveReplacing};
const FileStep kCopyStep = {"copyFile(): try to copy %s --> %s", "copyFile(): got a %s on %d", "copy",
                            kLogDebug, CopyReplacing};

int RunFileStep(const FileStep& step, const char* from, const char* to) {
    if (!from || !to) return -1;
    VLogFmtSS(step.try_fmt, from, to, kLogDebug);
    if (const int err = step.op(from, to)) {
        errno = err;
        const std::string command = std::string(step.verb) + " \"" + from + "\" \"" + to + "\"";
        WLogFmtSD(step.fail_fmt, command.c_str(), err, step.fail_level);
        return -1;
    }
    return 0;
}

}  // namespace

int WMoveFile(const char* from, const char* to) {
    return RunFileStep(kMoveStep, from, to);
}

int moveFile(const char* from, const char* to) {
    if (!from || !to) return -1;
    if (const int err = MoveReplacing(from, to)) {
        errno = err;
        const std::string fmt =
            "moveFile(): could not rename from '%s' to '%s' [OS error=" + std::to_string(err) + "]";
        VLogFmtSS(fmt.c_str(), from, to, kLogWarning);
        return -3;
    }
    return 0;
}

bool WMovedBeforeKill(const std::string& temp, const std::string& final_path) {
    return InstRunState().finishing_activation && WFileExists(temp.c_str()) == 0 &&
           WFileExists(final_path.c_str()) != 0;
}

int copyFile(const char* from, const char* to) {
    return RunFileStep(kCopyStep, from, to);
}

int WSetNormalAttributes(const char* path) {
    return path ? SetNormalAttributes(path) : EINVAL;
}

const char* GetLastErrorAsString(char* buffer, size_t size) {
    if (!buffer || size == 0) {
        WLogMessage("GetLastErrorAsString(): invalid params", kLogPanic);
        return nullptr;
    }
    std::string text = std::strerror(errno);
    if (!text.empty() && !std::isalnum(static_cast<unsigned char>(text.back()))) text.pop_back();
    const size_t n = std::min(text.size(), size - 1);
    text.copy(buffer, n);
    buffer[n] = '\0';
    return buffer;
}

int RegistryToRemoveFileOnBoot(const char* path) {
    if (!path) return kFiInvalidParameter;
    auto host = Host(path);
    if (!host || platform::FileOpsScheduleDelete(*host) != 0) {
        VLogFmtSS("RegistryToRemoveFileOnBoot(): got a (%s) on MoveFileEx %s", "could not write the list",
                  path, kLogWarning);
        return kFiOsError;
    }
    return kFiSuccess;
}

namespace {

// The aliases of the list: whitespace dropped, empty ones skipped; false when
// one is no plain name.
bool SplitAliases(const std::string& list, std::vector<std::string>* out) {
    for (std::string alias : InstSplitText(list, "|")) {
        std::erase_if(alias, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
        if (alias.empty()) continue;
        if (!WIsPlainName(alias)) return false;
        out->push_back(alias);
    }
    return true;
}

void AppendDupeElement(xmlNode* collector, const std::string& alias, const char* md5, const char* origin,
                       const char* target) {
    if (!collector) return;
    xmlNode* file = xmlNewChild(collector, nullptr, BAD_CAST "file", nullptr);
    xmlNewProp(file, BAD_CAST "name", BAD_CAST alias.c_str());
    if (md5) xmlNewProp(file, BAD_CAST "md5", BAD_CAST md5);
    xmlNewTextChild(file, nullptr, BAD_CAST "origin", BAD_CAST(origin ? origin : ""));
    xmlNewTextChild(file, nullptr, BAD_CAST "target", BAD_CAST target);
}

}  // namespace

int VDupeFiles(const char* name, const char* origin, const char* target, const char* md5, const char* aliases,
               xmlNode* collector) {
    if (!name || !target || !aliases) {
        WLogMessage("VDupeFiles(): input invalid", kLogCritical);
        return 1;
    }
    auto folder = PchNormalizeTargetPath(target);
    std::vector<std::string> names;
    if (!folder || !WIsPlainName(name) || !SplitAliases(aliases, &names)) {
        WLogFmtS("VDupeFiles(): failed norm of %s", target, kLogCritical);
        return 1;
    }
    std::string source, copy;
    SpliceFileName(folder->c_str(), name, &source);
    for (const std::string& alias : names) {
        SpliceFileName(folder->c_str(), alias.c_str(), &copy);
        VLogFmtSS("VDupeFiles(): dupe: %s --> %s", source.c_str(), copy.c_str(), kLogDebug);
        if (const int err = CopyReplacing(source, copy)) {
            VLogFmtDS("VDupeFiles(): doube error (%d) with %s", err, copy.c_str(), kLogCritical);
            return 1;
        }
        AppendDupeElement(collector, alias, md5, origin, target);
        if (const int err = SetNormalAttributes(copy))
            VLogFmtDS("VDupeFiles(): attribute error (%d) with %s", err, copy.c_str(), kLogWarning);
    }
    return 0;
}

int WCopyFileToRepository(const char* source_folder, const char* name, const char* new_name) {
    if (!source_folder || !name) return EINVAL;
    if (!new_name) new_name = name;
    const std::string& repository = InstMediumState().ac_path;
    if (repository.empty() || !WIsPlainName(name) || !WIsPlainName(new_name)) {
        VLogFmtDS("WCopyFileToRepository(): copy error (%d) with %s", EINVAL, name, kLogDebug);
        return EINVAL;
    }
    std::string source, target;
    SpliceFileName(source_folder, name, &source);
    SpliceFileName(repository.c_str(), new_name, &target);
    if (int err = CopyReplacing(source, target)) {
        VLogFmtDS("WCopyFileToRepository(): copy error (%d) with %s", err, source.c_str(), kLogDebug);
        return err == ENOENT ? kInstPathNotFound : err;
    }
    if (int err = SetNormalAttributes(target)) {
        VLogFmtDS("WCopyFileToRepository(): attribute error (%d) with %s", err, target.c_str(), kLogDebug);
        return err;
    }
    return 0;
}

void WCopyAppComps() {
    WSetPackageText("Transfering Application Components");
    WSetProgress(0, 2);
    xmlNode* ac = InstMediumState().ac;
    if (!ac) return;
    std::string source_folder;
    SpliceFileName(InstRunState().package_dir.c_str(), "ac", &source_folder);
    int done = 0;
    for (xmlNode* file = ac->children; file; file = file->next) {
        if (file->type != XML_ELEMENT_NODE ||
            std::strcmp(reinterpret_cast<const char*>(file->name), "file") != 0)
            continue;
        const std::string name = PchGetContentXnd(file);
        const int rc = WCopyFileToRepository(source_folder.c_str(), name.c_str(), nullptr);
        if (rc == 0 || rc == kInstPathNotFound) {
            WSetProgress(++done, 2);
        } else {
            WLogFmtSD("WCopyAppComps(): copy of %s gave code %d", name.c_str(), rc, kLogWarning);
            WCountError();
        }
    }
}
