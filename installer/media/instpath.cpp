// Path helpers of the installer.
#include "installer/media/instpath.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/engine/instresume.h"
#include "platform/fileops.h"
#include "platform/path.h"

namespace {

// Converts installer paths to the backslash form, decides whether a path may be used under a given
// folder, creates folders and measures free space. Work on spelling goes through Normalize, while
// whatever touches the disk goes through platform::PathResolve first and continues on the host
// path it yields. The limits for package paths and removals come from InstRunState(), so its
// target_dir, check_root and sysconf_dir must be set before those checks are called. Folder
// creation also writes to the run record, which a rollback relies on.
bool IsSep(char c) {
    return c == '/' || c == '\\';
}

// Normalisation of both forms: strict drops repeated separators everywhere,
// else only after position 1 (a leading "\\" stays).
std::optional<std::string> Normalize(const char* path, const char* base, bool strict) {
    if (!path) {
        WLogMessage("PchNormalizePath(): string is empty", kLogPanic);
        return std::nullopt;
    }
    if (!*path) {
        WLogMessage("PchNormalizePath(): string is zero", kLogPanic);
        return std::nullopt;
    }
    std::string joined;
    const std::string text = path;
    // A colon anywhere counts as absolute, so "C:/x/y" with base "\base" gives "C:\x\y" and the
    // base is ignored. IsAbsolutePath applies the same test; keep the two in step.
    if (!base || text.find(':') != std::string::npos || IsSep(text[0])) {
        joined = text;
    } else {
        SpliceFileName(base, path, &joined);
    }
    std::string out;
    // Neighbours are compared in the source text, not in the output, so "a///b" shrinks to "a\b".
    // For "\\server//x" the loose form drops index 9 only and gives "\\server\x"; strict also
    // drops index 1 and gives "\server\x".
    for (size_t i = 0; i < joined.size(); ++i) {
        char c = IsSep(joined[i]) ? '\\' : joined[i];
        // Only identical neighbours collapse: "/\" in the source stays two.
        if (IsSep(joined[i]) && (i > 1 || (strict && i > 0)) && joined[i] == joined[i - 1]) continue;
        out += c;
    }
    return out;
}

bool HasDotDot(const std::string& path) {
    // Whole components are compared, so a name such as "..x" is not taken for a step upwards.
    const std::vector<std::string> parts = InstSplitText(path, "\\/");
    return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

// True when path lies in root or is root, both resolved by the case-blind
// resolver, so a spelling in another letter case counts as the same folder.
bool ResolvedInside(const std::string& path, const std::string& root) {
    std::string host_path, host_root;
    // An empty root must match nothing: check_root may be unset when PchNormalizeTargetPath asks
    // about it.
    if (root.empty() || platform::PathResolve(path, &host_path) != platform::kPathOk ||
        platform::PathResolve(root, &host_root) != platform::kPathOk)
        return false;
    if (host_path[0] != '/' || host_root[0] != '/') return false;
    const std::vector<std::string> p = InstPathComponents(host_path), r = InstPathComponents(host_root);
    // Comparing components keeps "/opt/zanx" out of "/opt/zan". The size test has to come first,
    // because std::equal reads as many elements of p as r holds.
    return p.size() >= r.size() && std::equal(r.begin(), r.end(), p.begin());
}

}  // namespace

std::vector<std::string> InstSplitText(const std::string& text, const char* separators) {
    std::vector<std::string> parts;
    size_t pos = 0;
    // Text with n separators yields n + 1 parts, so empty text gives one empty part and the result
    // is never empty.
    for (;;) {
        const size_t end = text.find_first_of(separators, pos);
        parts.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) return parts;
        pos = end + 1;
    }
}

std::vector<std::string> InstPathComponents(const std::string& path) {
    std::vector<std::string> parts = InstSplitText(path, "/\\");
    // Dropping these makes "/opt//zan/." and "/opt/zan" equal as lists; ".." stays in and is left
    // to the caller.
    std::erase_if(parts, [](const std::string& p) { return p.empty() || p == "."; });
    return parts;
}

std::optional<std::string> PchNormalizePath(const char* path, const char* base) {
    return Normalize(path, base, false);
}

std::optional<std::string> PchNormalizePathStrict(const char* path, const char* base) {
    return Normalize(path, base, true);
}

std::optional<std::string> PchNormalizeTargetPath(const char* path) {
    const InstRun& run = InstRunState();
    // Without a target folder the base is null, so a relative path stays relative and the
    // IsAbsolutePath test below can still tell the two apart.
    auto norm = PchNormalizePath(path, run.target_dir.empty() ? nullptr : run.target_dir.c_str());
    if (!norm) return std::nullopt;
    bool inside = false;
    // Judged on the text before anything is resolved: "a\.." is refused although it would end up
    // in the target folder itself.
    if (!HasDotDot(*norm) && !platform::PathHasDrive(*norm)) {
        if (run.target_dir.empty())
            inside = !IsAbsolutePath(norm->c_str());
        else
            inside = ResolvedInside(*norm, run.target_dir) || ResolvedInside(*norm, run.check_root);
    }
    if (!inside) {
        WLogFmtS("PchNormalizeTargetPath(): %s is outside the target folder", path, kLogAlert);
        return std::nullopt;
    }
    return norm;
}

bool IsAbsolutePath(const char* text) {
    if (!text) {
        WLogMessage("IsAbsolutePath(): string is empty", kLogPanic);
        return false;
    }
    return std::string(text).find(':') != std::string::npos || IsSep(text[0]);
}

int WCreatePath(const char* path) {
    if (!path) {
        WLogMessage("WCreatePath(): path is empty", kLogPanic);
        return 1;
    }
    if (!*path) {
        WLogMessage("WCreatePath(): path is zero", kLogPanic);
        return 1;
    }
    if (WMakeFolders(path) != 0) {
        WLogFmtSD("WCreatePath(): failed on dir %s with code %d", path, errno, kLogAlert);
        return 1;
    }
    return 0;
}

int WMakeFolders(const std::string& path) {
    std::string host;
    const int resolved = platform::PathResolve(path, &host);
    if (resolved != platform::kPathOk) {
        // For kPathUnreadable errno is left as it stands after the resolver; other refusals get
        // EINVAL, so that WCreatePath has a code to log.
        if (resolved != platform::kPathUnreadable) errno = EINVAL;
        return -1;
    }
    // A trailing slash would add a last level naming the same folder again. The size test keeps
    // "/" itself.
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    // Walks from the top down, since a folder needs its parent first: "/a/b/c" gives "/a", "/a/b",
    // "/a/b/c". The search starts at 1 to skip the root slash, and npos makes the last level the
    // whole path.
    for (size_t end = host.find('/', 1);; end = host.find('/', end + 1)) {
        const std::string level = host.substr(0, end);
        // Only a folder that was not there is recorded as made by the run: a
        // rollback removes what it records, so a level whose lookup fails
        // ends the call rather than be taken for a new one.
        const int there = WIsDirectory(level.c_str());
        if (there < 0) return -1;
        if (there == 0) {
            // Noted before it is made, so a run that stops between the two steps leaves no folder
            // the rollback doesn't know of. The note stays even when the creation fails.
            VRunRecordMade(level);
            if (platform::PathCreateDir(level) != 0) return -1;
        }
        if (end == std::string::npos) return 0;
    }
}

std::string PchShortenText(const std::string& text) {
    if (text.size() <= 80) return text;
    return text.substr(0, 76) + "...";
}

bool WIsPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Read as unsigned, or bytes from 0x80 up could be negative and be refused as control
    // characters.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    }
    return true;
}

bool WIsRootedNonRootPath(const std::string& path) {
    if (path.empty() || !IsSep(path[0])) return false;
    std::string host;
    if (platform::PathResolve(path, &host) != platform::kPathOk) return false;
    return host.find_first_not_of('/') != std::string::npos;
}

bool WPathIsInside(const std::string& path, const std::string& folder) {
    auto p = PchNormalizePath(path.c_str(), nullptr);
    auto f = PchNormalizePath(folder.c_str(), nullptr);
    if (!p || !f) return false;
    std::string fs = *f;
    while (fs.size() > 1 && fs.back() == '\\')
        fs.pop_back();
    // This comparison is textual and resolves nothing, so a ".." after the matching prefix could
    // otherwise lead out of the folder.
    if (p->find("\\..\\") != std::string::npos || p->ends_with("\\..")) return false;
    if (*p == fs) return true;
    // The prefix must end at a component border: "\opt\zanx" matches "\opt\zan" for 8 characters,
    // but 'x' follows. The root "\" already ends in its separator.
    return p->size() > fs.size() && p->compare(0, fs.size(), fs) == 0 &&
           ((*p)[fs.size()] == '\\' || fs == "\\");
}

std::optional<std::filesystem::path> PCanonicalHost(const std::string& path) {
    std::string host;
    if (path.empty() || platform::PathResolve(path, &host) != platform::kPathOk) return std::nullopt;
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(host, ec), ec);
    if (ec) return std::nullopt;
    return p;
}

bool WIsAtOrBelow(const std::filesystem::path& path, const std::filesystem::path& base) {
    auto p = path.begin(), b = base.begin();
    // An empty base would match every path, so callers must rule it out first, as
    // PchInstallationName does through PCanonicalHost.
    for (; b != base.end(); ++p, ++b)
        if (p == path.end() || *p != *b) return false;
    return true;
}

std::optional<std::string> PchInstallationName(const std::string& name, bool* outside) {
    namespace fs = std::filesystem;
    if (outside) *outside = false;
    std::string host;
    if (platform::PathResolve(name, &host) != platform::kPathOk) return std::nullopt;
    std::error_code ec;
    const fs::path given = fs::absolute(host, ec);
    const fs::path last = given.filename();
    if (ec) return std::nullopt;
    // A name ending in "." or ".." names a folder above or at its own: never
    // one a removal of the name may act on.
    if (last.empty() || last == "." || last == "..") {
        if (outside) *outside = true;
        return std::nullopt;
    }
    // Unlike weakly_canonical, canonical fails when the folder is missing; *outside then stays
    // false, which tells the caller the name is gone.
    const fs::path parent = fs::canonical(given.parent_path(), ec);
    if (ec) return std::nullopt;
    const fs::path path = parent / last;
    for (const std::string* root : {&InstRunState().target_dir, &InstRunState().sysconf_dir})
        if (const std::optional<fs::path> resolved = PCanonicalHost(*root);
            resolved && WIsAtOrBelow(path, *resolved))
            return path.string();
    if (outside) *outside = true;
    return std::nullopt;
}

int64_t LlFreeBytesAt(const std::string& path) {
    std::string host;
    if (platform::PathResolve(path, &host) != platform::kPathOk) return -1;
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(host, ec);
    if (ec) return -1;
    while (!std::filesystem::exists(p, ec)) {
        if (ec) return -1;  // a lookup that failed: the path may lie on another file system
        // The root is its own parent, which ends the climb.
        if (!p.has_parent_path() || p.parent_path() == p) return -1;
        p = p.parent_path();
    }
    return platform::FileOpsCurrent()->FreeBytes(p.string());
}
