// Factory data packages: the layout's helpers (file categories, the installed
// packages, deletion and comparison of files), the package classes' lists, the
// progress counters, the date text, the export logs and the numbered export
// directories.
#include "coding/dataset/impexpkf.h"

#include <errno.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/coding_settings.h"
#include "coding/dataset/coapikf.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/treestage.h"

namespace {

const char kModule[] = "IMPEXPKF";

std::string Upper(std::string text) {
    for (char& c : text)
        c = platform::AsciiUpper(c);
    return text;
}

// --- File categories ---------------------------------------------------------

// What a category rule asks of the upper-case name besides its extension.
enum class NameTest {
    kAny,         // nothing
    kBeginsWith,  // the full name begins with one of the texts
    kBaseName,    // the name before the last '.' is one of the texts
    kFullName,    // the full name is one of the texts
};

struct CategoryRule {
    const char* extensions;  // blank-separated; null: any extension
    NameTest test;
    const char* texts;  // blank-separated texts of the name test
    int category;       // -1: the file is not taken
};

// Tried in this order; the first rule that fits decides. INFO.DAT is a
// package's own file, since the "DAT" rules come before the INFO rule.
const CategoryRule kWdpCategoryRules[] = {
    {.extensions = "DAT", .test = NameTest::kBeginsWith, .texts = "KFCONF HWNR NPV", .category = 0},
    {.extensions = "DAT", .test = NameTest::kAny, .texts = nullptr, .category = 1},
    {.extensions = "DA2", .test = NameTest::kBeginsWith, .texts = "KFCONF HWNR NPV", .category = 0},
    {.extensions = "DA2", .test = NameTest::kAny, .texts = nullptr, .category = -1},
    {.extensions = "ASD AS2", .test = NameTest::kBeginsWith, .texts = "SGID", .category = 0},
    {.extensions = "ASD AS2", .test = NameTest::kAny, .texts = nullptr, .category = -1},
    {.extensions = nullptr, .test = NameTest::kBaseName, .texts = "INFO", .category = 0},
    {.extensions = nullptr, .test = NameTest::kFullName, .texts = "HISTORIE.BSU", .category = 0},
    {.extensions = "HWH HIS 0DA 0PA 0BA", .test = NameTest::kAny, .texts = nullptr, .category = 1},
    {.extensions = "PRG", .test = NameTest::kAny, .texts = nullptr, .category = 2},
    {.extensions = "IPS IPO", .test = NameTest::kAny, .texts = nullptr, .category = 3},
};

// True when one of the blank-separated words of list equals text, or, with
// prefix, begins it.
bool MatchesWord(const char* list, std::string_view text, bool prefix) {
    std::string_view words(list);
    while (!words.empty()) {
        size_t blank = words.find(' ');
        std::string_view word = words.substr(0, blank);
        if (prefix ? text.substr(0, word.size()) == word : text == word) return true;
        if (blank == std::string_view::npos) break;
        words.remove_prefix(blank + 1);
    }
    return false;
}

bool RuleFits(const CategoryRule& rule, const std::string& name, std::string_view ext,
              std::string_view base) {
    if (rule.extensions && !MatchesWord(rule.extensions, ext, false)) return false;
    switch (rule.test) {
        case NameTest::kAny:
            return true;
        case NameTest::kBeginsWith:
            return MatchesWord(rule.texts, name, true);
        case NameTest::kBaseName:
            return MatchesWord(rule.texts, base, false);
        case NameTest::kFullName:
            return MatchesWord(rule.texts, name, false);
    }
    return false;
}

// --- Installed packages -----------------------------------------------------------

// Names in the general data directory that are never packages (upper case;
// the listing holds no "." and "..").
bool IsReservedName(const std::string& upper) {
    return upper == "DEVELOP" || upper == "KONV" || upper == "GDATEN" || upper.compare(0, 8, "KONV.TMP") == 0;
}

// Whether the package data file at path is a file with a data line (line
// ends CR LF or LF): 1 it is, 0 it is not (missing, no file, no data line),
// -1 (errno set) it cannot be looked up or read.
int HasDataLine(const std::string& path) {
    platform::PathDirEntry entry;
    if (platform::PathLookup(path, &entry) != 0) return -1;
    if (entry.kind != platform::kEntryFile) return 0;
    std::string text;
    if (platform::PathReadFile(path, &text) != 0) return -1;
    std::vector<std::string> lines;
    platform::PathSplitLines(text, &lines);
    for (const std::string& line : lines)
        if (line.size() > 7 && line[0] != '$' && line[0] != ';') return 1;
    return 0;
}

// Deletes every entry of dir that is not a directory (links unlinked). A name
// that is no plain name stays: joined to dir it would name another file.
void DeleteFilesOf(const std::string& dir) {
    std::vector<platform::PathDirEntry> entries;
    if (platform::PathListDir(dir, &entries) != 0) return;
    for (const platform::PathDirEntry& e : entries) {
        if (e.kind != platform::kEntryDir && IsCopyableWdpEntry(dir, e.name, "EmptyDirectory"))
            platform::PathRemove(dir + "\\" + e.name);
    }
}

std::string StripTrailingSeparators(std::string dir) {
    while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/'))
        dir.pop_back();
    return dir;
}

// --- Progress -----------------------------------------------------------------

uint32_t g_total_bytes = 0;
uint32_t g_copied_bytes = 0;

bool Given(const char* text) {
    return text && *text;
}

const char* LogName(int kind) {
    return kind == 0 ? kConfigExportLog : kBackupExportLog;
}

// Whether path may name a directory: also when its lookup failed, so a
// failed lookup never passes for a missing directory and skips a removal
// (the removal then fails on its own, or succeeds).
bool MayBeDir(const std::string& path) {
    platform::PathDirEntry found;
    return platform::PathLookup(path, &found) != 0 || found.kind == platform::kEntryDir;
}

}  // namespace

int GetWdpFileCategory(const platform::PathDirEntry& entry) {
    if (entry.kind != platform::kEntryFile || (entry.size >> 32) != 0) return -1;
    const std::string name = Upper(entry.name);
    const size_t dot = name.rfind('.');
    const std::string_view ext =
        dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot + 1);
    const std::string_view base = std::string_view(name).substr(0, dot);
    for (const CategoryRule& rule : kWdpCategoryRules) {
        if (RuleFits(rule, name, ext, base)) return rule.category;
    }
    return -1;
}

bool IsReservedWdpName(const std::string& name) {
    const std::string upper = Upper(name);
    return upper == "." || upper == ".." || IsReservedName(upper);
}

bool IsPlainWdpDirName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/") == std::string::npos;
}

bool IsWdpPackageName(const std::string& name) {
    return IsPlainWdpDirName(name) && !IsReservedWdpName(name);
}

bool IsCopyableWdpEntry(const std::string& dir, const std::string& name, const char* function) {
    if (IsPlainWdpDirName(name)) return true;
    CEMSetError2(kCoapiErrBadArgument, CEM_TRACE, kModule, function, 0, "name passed over",
                 (WdpDirWithSeparator(dir) + name).c_str());
    return false;
}

int ListWdpDir(const std::string& dir, std::vector<platform::PathDirEntry>* entries) {
    if (platform::PathListDir(dir, entries) == 0 || errno == ENOENT || errno == ENOTDIR) return 0;
    return -1;
}

int GetInstalledWdpList(const std::string& data_dir, std::vector<std::string>* names, int16_t) {
    static const char kFunction[] = "GetInstalledWdpList";
    names->clear();
    std::vector<platform::PathDirEntry> entries;
    // A data directory that does not exist holds no package; one that cannot
    // be listed is an error, never an installation without packages.
    if (ListWdpDir(data_dir, &entries) != 0)
        return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 1, data_dir.c_str());
    for (const platform::PathDirEntry& e : entries) {
        if (e.kind != platform::kEntryDir) continue;
        const std::string upper = Upper(e.name);
        if (IsReservedName(upper)) continue;
        std::string member;
        // Only a family the configuration does not name is left out; a
        // configuration that cannot be read fails the list.
        if (int r = coapiKfGetSgMemberFromLongName(upper.c_str(), &member)) {
            if (r == kCoapiErrConfTableMember) continue;
            return r;
        }
        const std::string data_file = data_dir + "\\" + upper + "\\" + upper + ".DAT";
        const int has = HasDataLine(data_file);
        if (has < 0) return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 3, data_file.c_str());
        if (has == 1) names->push_back(upper);
    }
    return 0;
}

void DeleteFileOrDir(const std::string& dir, const std::string& file) {
    if (!file.empty()) {
        platform::PathRemove(dir + file);  // nothing there: nothing to do
        return;
    }
    const std::string found = StripTrailingSeparators(dir);
    if (!MayBeDir(found)) return;
    DeleteFilesOf(found);
    platform::PathRemoveDir(found);
}

int EmptyDirectory(const std::string& dir, uint8_t remove) {
    const std::string found = StripTrailingSeparators(dir);
    if (!MayBeDir(found)) return 0;
    DeleteFilesOf(found);
    if (remove == 1) platform::PathRemoveDir(found);
    return 0;
}

std::string WdpDirWithSeparator(std::string dir) {
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir;
}

int CompareWdpFiles(const std::string& a, const std::string& b) {
    platform::PathDirEntry ea, eb;
    if (platform::PathLookup(a, &ea) != 0 || platform::PathLookup(b, &eb) != 0) return -1;
    if (ea.kind != platform::kEntryFile || eb.kind != platform::kEntryFile) return 0;
    std::string ca, cb;
    if (platform::PathReadFile(a, &ca) != 0 || platform::PathReadFile(b, &cb) != 0) return -1;
    return ca == cb ? 0 : 1;
}

int IsFileDifferent(const std::string& a, const std::string& b) {
    return CompareWdpFiles(a, b) == 1 ? 1 : 0;
}

// --- Package classes ------------------------------------------------------------

void CKmmdatenPaket::AddFile(const std::string& name, uint32_t size) {
    fileNames.push_back(name);
    fileSizes.push_back(size);
    totalSize += size;
}

void CKmmdatenPaket::Clear() {
    sourceDir.clear();
    fileNames.clear();
    fileSizes.clear();
    totalSize = 0;
}

void CWerksdatenPaket::AddFile1(const std::string& name, uint32_t size) {
    AddFile(1, name, size);
    if (name.size() >= 4 && platform::EqualNoCase(std::string_view(name).substr(name.size() - 4), ".HWH"))
        hwhName = name.substr(0, name.size() - 4);
}

void CWerksdatenPaket::Clear() {
    ClearLists();
    packageDir.clear();
}

// --- Progress counters and the date ------------------------------------------------

uint32_t impexpkfGetTotalBytes() {
    return g_total_bytes;
}

uint32_t impexpkfGetCopiedBytes() {
    return g_copied_bytes;
}

void impexpkfResetProgress() {
    g_total_bytes = 0;
    g_copied_bytes = 0;
}

void impexpkfAddTotalBytes(uint32_t size) {
    g_total_bytes += size;
}

void impexpkfFileCopied(uint32_t size, PackageProgress progress) {
    if (!progress) return;
    g_copied_bytes += size;
    progress(double(g_total_bytes), double(g_copied_bytes));
}

int MakeDateString(int mode, std::string* out) {
    const std::time_t now = platform::WallTime();
    struct tm t {};
    localtime_r(&now, &t);
    char text[64];
    if (mode == 1)
        std::snprintf(text, sizeof text, "%02d.%02d.%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
    else
        std::snprintf(text, sizeof text, "  %02d.%02d.%04d  %02d:%02d", t.tm_mday, t.tm_mon + 1,
                      t.tm_year + 1900, t.tm_hour, t.tm_min);
    *out = text;
    return 0;
}

// --- Export logs and numbered directories --------------------------------------------

int WriteExportLogFile(int kind, const std::vector<std::string>& lines, const char* first_text,
                       const std::string& second_text, const std::string& base, const std::string& sub1,
                       const char* sub2, const char* sub3) {
    std::string dir = base + "\\" + sub1;
    for (const char* sub : {sub2, sub3}) {
        if (Given(sub)) dir += "\\" + std::string(sub);
    }
    return WriteExportLogFileIn(dir, kind, lines, first_text, second_text, base, sub1, sub2, sub3);
}

int WriteExportLogFileIn(const std::string& log_dir, int kind, const std::vector<std::string>& lines,
                         const char* first_text, const std::string& second_text, const std::string& base,
                         const std::string& sub1, const char* sub2, const char* sub3) {
    static const char kFunction[] = "WriteExportLogFile";
    const std::string path = WdpDirWithSeparator(log_dir) + LogName(kind);
    std::string date;
    MakeDateString(1, &date);
    std::string entry;
    auto add = [&entry](const std::string& line) { entry += line + "\r\n"; };
    add(date);
    add(base);
    add(sub1);
    for (const char* text : {sub2, sub3, first_text}) {
        if (Given(text)) add(text);
    }
    add(second_text);
    for (const std::string& line : lines)
        add(line);
    add(kWdpLongLine);
    // The entries so far, kept: the log is rewritten whole with the new one.
    // A lookup that fails is no missing log: the earlier entries would go.
    std::string log;
    platform::PathDirEntry dir, found;
    if (platform::PathLookup(log_dir, &dir) != 0 || platform::PathLookup(path, &found) != 0 ||
        dir.kind != platform::kEntryDir || found.kind == platform::kEntryDir)
        return CEMSetError1(kCoapiErrWrite, CEM_ERROR, kModule, kFunction, 1, path.c_str());
    // A link or special file in the log's place is never written through.
    if (found.kind == platform::kEntryOther)
        return CEMSetError1(kCoapiErrWrite, CEM_ERROR, kModule, kFunction, 2, path.c_str());
    if (found.kind == platform::kEntryFile && platform::PathReadFile(path, &log) != 0)
        return CEMSetError1(kCoapiErrWrite, CEM_ERROR, kModule, kFunction, 1, path.c_str());
    if (platform::PathWriteFileAtomic(path, log + entry) != 0)
        return CEMSetError1(kCoapiErrWrite, CEM_ERROR, kModule, kFunction, 2, path.c_str());
    return 0;
}

int CheckExportLogFile(int kind, const std::string& dir) {
    const std::string path = dir + "\\" + LogName(kind);
    FILE* f = platform::PathIsReadableFile(path) ? platform::PathFopen(path, "rb") : nullptr;
    if (!f) return CEMSetError1(kCoapiErrOpen, CEM_ERROR, kModule, "CheckExportLogFile", 1, path.c_str());
    std::fclose(f);
    return 0;
}

int MakeExportDir(std::string* out, const std::string& base, const std::string& sub1, const char* sub2,
                  const char* sub3) {
    const char* const levels[] = {nullptr, sub1.c_str(), sub2, sub3};
    std::string path = base;
    for (int step = 1; step <= 4; ++step) {
        if (step > 1) {
            if (step > 2 && !Given(levels[step - 1])) continue;
            path += std::string("\\") + levels[step - 1];
        }
        if (platform::PathCreateDir(path) != 0)
            return CEMSetError1(kCoapiErrMakeDirectory, CEM_ERROR, kModule, "MakeExportDir", step,
                                path.c_str());
    }
    *out = path;
    return 0;
}

int FindHighestIndexDir(const std::string& dir, int* number, std::string* text) {
    *number = -1;
    text->clear();
    std::vector<platform::PathDirEntry> entries;
    if (ListWdpDir(dir, &entries) != 0) return -1;
    for (const platform::PathDirEntry& e : entries) {
        if (e.kind != platform::kEntryDir || e.name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        int value = 0;
        const auto [end, ec] = std::from_chars(e.name.data(), e.name.data() + e.name.size(), value);
        // A name whose value does not fit an int is no numbered directory.
        if (ec != std::errc() || end != e.name.data() + e.name.size()) continue;
        if (value > *number) {
            *number = value;
            *text = std::to_string(value);
        }
    }
    return 0;
}

std::string GetHighestIndexDir(const std::string& dir, int* number) {
    std::string text;
    FindHighestIndexDir(dir, number, &text);
    return text;
}

int MakeNewIndexDir(const std::string& base, int last, std::string* out) {
    const std::string name = std::to_string(int64_t(last) + 1);
    const std::string path = base + "\\" + name;
    // The largest int has no successor: refused instead of wrapping to a negative name.
    if (last == INT_MAX || platform::PathCreateDir(path) != 0)
        return CEMSetError1(kCoapiErrMakeDirectory, CEM_ERROR, kModule, "MakeNewIndexDir", 1, path.c_str());
    *out = name;
    return 0;
}

// --- Export stages ------------------------------------------------------------------

ExportStage::~ExportStage() {
    platform::TreeStageAbandon(stage_);
}

int ExportStage::Begin(const std::string& dir) {
    platform::TreeStageAbandon(stage_);
    stage_.clear();
    dir_ = dir;
    if (platform::TreeStageBegin(dir, &stage_) != 0)
        return CEMSetError1(kCoapiErrMakeDirectory, CEM_ERROR, kModule, "ExportStage::Begin", 1, dir.c_str());
    return 0;
}

int ExportStage::Commit() {
    if (platform::TreeStageCommit(dir_, stage_) != 0)
        return CEMSetError1(kCoapiErrWrite, CEM_ERROR, kModule, "ExportStage::Commit", 1, dir_.c_str());
    stage_.clear();
    return 0;
}

void RecoverExportStages(const std::string& parent) {
    platform::TreeStageRecover(parent);
}

void RecoverExportStagesBeside(const std::string& dir) {
    const std::string name = StripTrailingSeparators(dir);
    const size_t sep = name.find_last_of("\\/");
    RecoverExportStages(sep == std::string::npos ? "." : sep == 0 ? name.substr(0, 1) : name.substr(0, sep));
}

ExportFolderLock::ExportFolderLock(const std::string& folder) : folder_(folder) {
    std::string host;
    if (platform::PathResolve(folder, &host) == platform::kPathOk)
        busy_ = platform::FileLockWaitNamedFolder(host, &lock_, kWdpLockWaitMicros) == platform::FileLockResult::kBusy;
}

int ExportFolderLock::Check(const char* function, int step, int failed) const {
    if (held()) return 0;
    return CEMSetError1(busy_ ? kCoapiErrInUse : failed, CEM_ERROR, "COAPIKF", function, step, folder_.c_str());
}

// ---------------------------------------------------------------- the installation's lock

namespace {

// The holders of the installation's lock in this process: only the outermost
// takes the directory's lock (a second lock of it from one process would wait
// for itself).
int g_installation_holders = 0;

}  // namespace

WdpInstallationLock::WdpInstallationLock() {
    if (g_installation_holders == 0) {
        std::string host;
        if (platform::PathResolve(getGeneralDataPath(), &host) != 0) return;
        const platform::FileLockResult got = platform::FileLockWaitFolder(host, &lock_, kWdpLockWaitMicros);
        busy_ = got == platform::FileLockResult::kBusy;
        if (got != platform::FileLockResult::kHeld) return;
    }
    ++g_installation_holders;
    held_ = true;
}

WdpInstallationLock::~WdpInstallationLock() {
    if (held_) --g_installation_holders;
    platform::FileLockRelease(&lock_);
}

int LockWdpInstallation(const WdpInstallationLock& lock, const char* function) {
    if (lock.held()) return 0;
    return CEMSetError1(lock.busy() ? kCoapiErrInUse : kCoapiErrRead, CEM_ERROR, "COAPIKF", function, 0, getGeneralDataPath().c_str());
}
