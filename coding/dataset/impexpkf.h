// Factory data packages ("Werksdatenpakete") and the other data packages that
// are imported into and exported from the installation: the package layout's
// helpers, the package classes' file lists, the progress counters, the export
// logs and the numbered export directories.
//
// An installed factory data package is a directory below the general data
// directory named after the ECU long name of its family in the KF configuration
// file; it holds the package data file (name + ".DAT") with at least one data
// line. A package's files fall into four categories by their names
// (GetWdpFileCategory): 0 the common files of gdaten\, 1 the package's own
// files, 2 the ECU description files, 3 the coding scripts.
//
// Directory texts are in the Windows form of the configuration ("..\data");
// every file access goes through platform/path.h, so names are matched without
// regard to case. Failures are reported to the error manager with level 2,
// module "IMPEXPKF" and the function's name. Process-wide state (the progress
// counters) without a lock: one package operation at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/filelock.h"
#include "platform/path.h"

// --- Constant texts ------------------------------------------------------------

inline constexpr const char kWdpIpoExt[] = ".IPO";  // compiled coding scripts
inline constexpr const char kWdpIpsExt[] = ".IPS";  // coding script sources
inline constexpr const char kWdpPrgExt[] = ".PRG";  // ECU description files
// Line texts of the common files; the long line also ends each export-log entry.
inline constexpr const char kWdpShortLine[] = ";-----";
inline constexpr const char kWdpLongLine[] = ";--------------------------";
inline constexpr const char kWdpSgLine[] = "$SG ";
inline constexpr const char kWdpChangedBy[] = ";File changed by ";
// The export logs: development data and backup of factory data packages.
inline constexpr const char kConfigExportLog[] = "configexport.log";
inline constexpr const char kBackupExportLog[] = "Backupexport.log";

// --- Layout and directory helpers ------------------------------------------------

// The category of a directory entry of a package: 0 to 3, or -1 when the entry
// is not taken (a subdirectory, a link or special file, a file of 4 GiB or
// more, or a name no rule takes). The rules, tried in order on the upper-case
// name, are the table kWdpCategoryRules of impexpkf.cpp.
int GetWdpFileCategory(const platform::PathDirEntry& entry);

// The installed factory data packages of data_dir: the upper-case names of its
// subdirectories, in listing order, that are not reserved ("DEVELOP", "KONV",
// "GDATEN", names beginning with "KONV.TMP"), for which the KF configuration
// file has a member (coapiKfGetSgMemberFromLongName; its report of a missing
// name stays in the error list) and whose package data file (dir\N\N.DAT)
// holds a data line: one whose first character is neither '$' nor ';' and which
// is longer than 7 characters. *names is emptied first. Always 0, also when
// data_dir cannot be listed. The third argument has no effect.
// True for a name the general data directory reserves, never a package
// (compared in upper case): ".", "..", "DEVELOP", "KONV", "GDATEN" and names
// beginning with "KONV.TMP".
bool IsReservedWdpName(const std::string& name);

// True for a name from outside (a caller, a package's ".HWH" file) that may
// name one directory level below a given directory: not empty, not "." or
// "..", and holding neither '\' nor '/'.
bool IsPlainWdpDirName(const std::string& name);

// True for a name that may name an installed factory data package: a plain
// directory name (IsPlainWdpDirName) that the general data directory does not
// reserve (IsReservedWdpName).
bool IsWdpPackageName(const std::string& name);

// True for the name of an entry listed in directory dir that a package may
// take and copy: a plain name (IsPlainWdpDirName). On Linux a file name may
// hold '\', which the path resolver reads as a separator, so such a name
// would reach outside the folders of a copy; it is passed over, with a trace
// line in the error log (code 1003, module "IMPEXPKF", function, the
// directory and the name; not kept in the error list).
bool IsCopyableWdpEntry(const std::string& dir, const std::string& name, const char* function);

// The installed packages of data directory data_dir (see the layout above):
// each directory whose upper-case name is no reserved name, names a family of
// the KF configuration and holds a package data file with a data line. A data
// directory that does not exist holds none (0). 0, or an error that leaves
// the list empty: a directory or package data file that cannot be listed,
// looked up or read (1022, function "GetInstalledWdpList", with its path), or
// the KF configuration that cannot be read (its code); a list of what could
// be read would pass for the installation.
int GetInstalledWdpList(const std::string& data_dir, std::vector<std::string>* names, int16_t unused);

// Lists dir (platform::PathListDir): 0 with its entries, also 0 with none when
// nothing of that name is a directory (missing, or a file in its place); -1
// (errno set, no entries) when it cannot be listed whole, which must never
// pass for an empty or missing directory.
int ListWdpDir(const std::string& dir, std::vector<platform::PathDirEntry>* entries);

// With a file name: deletes dir + file when it exists (a link is unlinked,
// never followed). With an empty file name: deletes every entry of dir that is
// not a directory, then removes dir, which stays when subdirectories remain.
// An entry whose name is no plain name stays (IsCopyableWdpEntry), since
// joined to dir it would name another file. Nothing is reported.
void DeleteFileOrDir(const std::string& dir, const std::string& file);

// Deletes every entry of dir (trailing '\' ignored) that is not a directory;
// with remove 1 also removes dir (kept when not empty). Only a real directory
// is emptied, never one reached through a link. Always 0; nothing reported.
int EmptyDirectory(const std::string& dir, uint8_t remove);

// The directory with a closing '\' added when it ends in neither '\' nor '/';
// an empty text stays empty (never the root).
std::string WdpDirWithSeparator(std::string dir);

// 1 when the contents of the files a and b differ, 0 when they are equal or
// either cannot be opened.
int IsFileDifferent(const std::string& a, const std::string& b);
// The same comparison telling a file that cannot be read from a missing one:
// 1 the contents differ, 0 they are equal or either is no file (missing),
// -1 (errno set) either cannot be looked up or read.
int CompareWdpFiles(const std::string& a, const std::string& b);

// --- The installation's lock ------------------------------------------------------

// How long a run waits for a lock of the data-set library that another run
// holds (the installation's, an export folder's) before it refuses with 1024:
// a minute, long beyond a conversion, a refresh or a usual package copy, so
// that only a hung or stopped holder is refused, and no caller hangs with it.
inline constexpr int64_t kWdpLockWaitMicros = int64_t(60) * 1000000;

// Holds the lock of the general data directory while a package operation
// changes the installation (an import or re-import, a deletion, the refresh of
// the converted tables), waiting while another process holds it. Two
// operations on one installation at once then run one after the other: neither
// takes the other's whole-file writes in progress for a killed run's leftovers,
// nor finds a package the other has half deleted. A holder inside another in
// the same process (a deletion's refresh) shares the outer one's lock. The
// wait ends at kWdpLockWaitMicros: busy() then. held() is false when the
// directory cannot be locked (it is missing, or cannot be opened, or another
// run held it to the bound): the operation then fails before it changes
// anything.
class WdpInstallationLock {
  public:
    WdpInstallationLock();
    ~WdpInstallationLock();
    WdpInstallationLock(const WdpInstallationLock&) = delete;
    WdpInstallationLock& operator=(const WdpInstallationLock&) = delete;
    bool held() const { return held_; }
    bool busy() const { return busy_; }

  private:
    platform::FileLock lock_;
    bool held_ = false;
    bool busy_ = false;
};

// Takes the installation's lock for the operation function: 0 while it is
// held; 1024 reported when another run held it to the bound, else 1022
// (module "COAPIKF", step 0, the data directory).
int LockWdpInstallation(const WdpInstallationLock& lock, const char* function);

// Holds the lock of an export folder root\name (an existing folder) for one
// export into it or below it, from before the export looks at what the folder
// holds to the commit of its stage, waiting while another export holds it.
// Each export stages a copy of the earlier export and puts it in place whole:
// two exports into one folder at once would each commit a copy that lacks the
// other's work. A development export replaces the folder itself at its
// commit; the lock follows the name (platform::FileLockWaitNamedFolder).
// The wait ends at kWdpLockWaitMicros: busy() then. held() is false when the
// folder cannot be locked (or busy()); the export then fails before it writes.
class ExportFolderLock {
  public:
    explicit ExportFolderLock(const std::string& folder);
    ~ExportFolderLock() { platform::FileLockRelease(&lock_); }
    ExportFolderLock(const ExportFolderLock&) = delete;
    ExportFolderLock& operator=(const ExportFolderLock&) = delete;
    bool held() const { return lock_.fd >= 0; }
    bool busy() const { return busy_; }
    // 0 while held; else reported under module "COAPIKF", function and step
    // with the folder: 1024 when another export held it to the bound, else
    // `failed`.
    int Check(const char* function, int step, int failed) const;

  private:
    platform::FileLock lock_;
    bool busy_ = false;
    std::string folder_;
};

// --- Package classes ----------------------------------------------------------------

// The progress callback of the copy operations: (total bytes, bytes done).
// The selection callback of the imports: given the names of the installed
// packages that an import would replace (an array ended by a null entry, valid
// during the call), it returns the selection value.
extern "C" {
typedef void (*PackageProgress)(double total, double done);
typedef int (*PackageSelect)(char** conflicts);
}

// The per-category file lists every package class holds: names as found (the
// directory is elsewhere) and their sizes (low 32 bits of the length), index for
// index, and the 32-bit sum of every size added since the last Clear.
template <size_t N>
struct CPackageFileLists {
    std::array<std::vector<std::string>, N> fileNames;
    std::array<std::vector<uint32_t>, N> fileSizes;
    uint32_t totalSize = 0;

    // Appends name and size to category k (0 <= k < N) and adds size to totalSize.
    void AddFile(size_t k, const std::string& name, uint32_t size) {
        fileNames[k].push_back(name);
        fileSizes[k].push_back(size);
        totalSize += size;
    }
    void AddFile0(const std::string& name, uint32_t size) { AddFile(0, name, size); }
    void AddFile1(const std::string& name, uint32_t size) { AddFile(1, name, size); }
    void AddFile2(const std::string& name, uint32_t size) { AddFile(2, name, size); }
    void AddFile3(const std::string& name, uint32_t size) requires(N > 3) { AddFile(3, name, size); }
    // Empties every list; totalSize 0.
    void ClearLists() {
        for (size_t k = 0; k < N; ++k) {
            fileNames[k].clear();
            fileSizes[k].clear();
        }
        totalSize = 0;
    }
};

// File lists with the directory each category was found in (an analyser adds
// one entry per category, also for a directory that does not exist; the copy
// uses the first).
template <size_t N>
struct CPackageSourceLists : CPackageFileLists<N> {
    std::array<std::vector<std::string>, N> sourceDirs;
    // Empties every list of every category; totalSize 0.
    void Clear() {
        this->ClearLists();
        for (auto& dirs : sourceDirs)
            dirs.clear();
    }
};

// The development, tool-release and kmm data packages and a package's export
// set are declared with their analysers and copies at the end of this file.

// A factory data package found in an import directory: every category comes
// from packageDir; hwhName is the package's name, taken from its ".HWH" file.
class CWerksdatenPaket : public CPackageFileLists<4> {
  public:
    std::string packageDir;
    std::string hwhName;

    // AddFile of category 1; a name ending in ".HWH" (any case) makes the name
    // without those four characters the package's name (a later one replaces it).
    void AddFile1(const std::string& name, uint32_t size);
    // Empties the lists and packageDir; totalSize 0; hwhName stays.
    void Clear();
    // True when totalSize is not 0.
    bool HasData() const { return totalSize != 0; }
    std::string GetHwhName() const { return hwhName; }

    // Merges the package data file of a package imported again into the
    // installed one (impexpkf_common.cpp): the installed text is cut after its
    // last entry line (a line beginning with a digit), the package's entries
    // it does not hold yet are appended in order, each with CR LF, and a new
    // header line replaces an old one at the top. The result replaces the
    // installed file through a temporary file beside it. 0, or -1 when either
    // file cannot be read or the installed file cannot be written (it is then
    // unchanged).
    int MergeWdpDataFile(const std::string& installed, const std::string& package);

    // Copies category k (0 to 3) into target (a '\' added when missing; one
    // level created when missing, else 3051 step 1 with target), file by file
    // from packageDir, keeping each name's letter case. Category 0's KFCONF*
    // and HWNR.DA2* are merged into their installed counterparts
    // (MergeCommonFile; none installed: 1022). Mode 2 with an installed file:
    // the package data file (hwhName + ".DAT") is merged (MergeWdpDataFile),
    // any other file replaces the installed one only when its modification
    // time is later (a time that cannot be read fails the file). Otherwise a
    // file replaces the installed one. A file that fails: 3060 step 2,
    // "   " + source + "  ->  " + destination; the files before stay. Each file
    // done, also one left alone, counts for progress (impexpkfFileCopied).
    // Function name "CWerksdatenPaket::CopyDaten". 0 on success.
    int CopyDaten(int k, const std::string& target, int mode, PackageProgress progress);
    int CopyDaten0(std::string target, int mode, PackageProgress p) { return CopyDaten(0, target, mode, p); }
    int CopyDaten1(std::string target, int mode, PackageProgress p) { return CopyDaten(1, target, mode, p); }
    int CopyDaten2(std::string target, int mode, PackageProgress p) { return CopyDaten(2, target, mode, p); }
    int CopyDaten3(std::string target, int mode, PackageProgress p) { return CopyDaten(3, target, mode, p); }
};

// --- Import of factory data packages ------------------------------------------------
//
// (impexpkf_import.cpp) Directories are listed by path; the process's working
// directory never changes.

// The packages found in an import directory.
using WdpList = std::vector<std::unique_ptr<CWerksdatenPaket>>;

// Fills package from the files directly in package directory dir (a '\'
// added when missing; packageDir = dir): each regular file sorted into its
// category (GetWdpFileCategory) with its name as listed and its size; names
// holding '\' are passed over. Without a ".HWH" file, or when the name it
// gives is no package name (IsWdpPackageName), the package is emptied (no
// data). dir not listable: 3051 step 1 with dir. 0 otherwise.
int AnalyseWerksdatenpaket(const std::string& dir, CWerksdatenPaket* package);

// Fills *list (emptied first) with the packages of import directory dir that
// have data: dir itself first, then each immediate subdirectory in listing
// order (deeper levels are not searched). dir itself not listable: 3051
// step 1 with dir (also reported by AnalyseWerksdatenpaket). Otherwise the
// result of the first subdirectory that could not be analysed (every one is
// still analysed), 0 when all were: a package that cannot be read is never
// passed over as one without data. The one exception: a subdirectory whose
// permissions refuse this account (EACCES, such as a root-owned lost+found at
// the top of a medium; the folder itself is asked) is no package the import
// was asked for; it is passed over and named as a warning (3051 step 3 of
// AnalyseImportDir, level 1). An I/O error, a cut listing or a refusal inside
// a folder this account may read still fails the analysis.
int AnalyseImportDir(const std::string& dir, WdpList* list);

// Imports one package: category 1 into data_dir + hwhName + "\", 0 into
// gdaten_dir, 2 into ecu_dir, 3 into sgdat_dir (each ending in '\'), with
// CWerksdatenPaket::CopyDaten in copy mode mode. The first failure: 3060 with
// step 1 to 4 in that order and the target, its code returned. 0 on success.
int ImportOneWerksdatenpaket(const std::string& gdaten_dir, const std::string& data_dir,
                             const std::string& ecu_dir, const std::string& sgdat_dir,
                             CWerksdatenPaket* package, int mode, PackageProgress progress);

// The selection of an import: the names of installed (upper case, in their
// order) that equal the upper-cased hwhName of a package of list, once per
// such package, are handed to select as a null-terminated array; its answer
// is the selection. Without select, or when nothing conflicts and ask_always
// is false, the selection is default_selection.
int ChooseWdpSelection(const std::vector<std::string>& installed, const WdpList& list, PackageSelect select,
                       int default_selection, bool ask_always);

// --- Progress counters --------------------------------------------------------------

// The bytes the current top-level operation is going to copy and has copied.
uint32_t impexpkfGetTotalBytes();
uint32_t impexpkfGetCopiedBytes();
// Sets both counters to 0 (the start of a top-level operation).
void impexpkfResetProgress();
// Adds a package's totalSize to the total byte count.
void impexpkfAddTotalBytes(uint32_t size);
// After one copied file: with a callback, adds the file's recorded size to the
// copied count and calls it with (total, copied); without one nothing changes.
void impexpkfFileCopied(uint32_t size, PackageProgress progress);

// The current local time as text: mode 1 "DD.MM.YYYY", any other mode
// "  DD.MM.YYYY  hh:mm" (two blanks before the date and before the time). 0.
int MakeDateString(int mode, std::string* out);

// --- Export logs and numbered export directories --------------------------------------
//
// Log kind 0 is "configexport.log", any other "Backupexport.log". Optional texts
// are absent when null or empty.

// Appends an entry to the log in base\sub1\[sub2\][sub3\] (the log created
// when missing, its contents kept): the date (MakeDateString 1), base, sub1, sub2 and sub3 when given,
// first_text when given, second_text, each of lines, and kWdpLongLine, each
// line ended by CR LF. 0, or 1023 step 1 when the log cannot be opened (its
// directory missing, a directory in its place), step 2 when the entry cannot
// be written whole (a link or special file in its place is never written
// through), the path as argument. The log is rewritten whole, through a temporary file beside it (never
// appended in place): an entry is there whole or not at all, and a log that
// an export stage shares with the export it replaces stays as it was.
int WriteExportLogFile(int kind, const std::vector<std::string>& lines, const char* first_text,
                       const std::string& second_text, const std::string& base, const std::string& sub1,
                       const char* sub2, const char* sub3);
// The same entry (naming base and the subdirectories) written into the log of
// directory log_dir, the stage that is about to become base\sub1[\sub2][\sub3].
int WriteExportLogFileIn(const std::string& log_dir, int kind, const std::vector<std::string>& lines,
                         const char* first_text, const std::string& second_text, const std::string& base,
                         const std::string& sub1, const char* sub2, const char* sub3);

// An export written beside the directory it goes into (platform/treestage.h):
// Begin makes the stage, holding the directory's earlier export, into which
// every copy and the log entry go; Commit puts it in the directory's place in
// one step. Until then the earlier export stays as it was whatever happens,
// and an export that does not reach Commit leaves only a stage, which the
// destructor removes (or, after a kill, RecoverExportStages). The copies
// replace whole files only (PathCopyFile, PathWriteFileAtomic), as a stage
// requires.
class ExportStage {
  public:
    ExportStage() = default;
    ExportStage(const ExportStage&) = delete;
    ExportStage& operator=(const ExportStage&) = delete;
    ~ExportStage();
    // Begins the stage of directory dir. 0, or 3052 step 1 (function
    // "ExportStage::Begin", dir) when it cannot be made.
    int Begin(const std::string& dir);
    // The stage's path, where the export writes.
    const std::string& path() const { return stage_; }
    // Puts the stage in the directory's place. 0, or 1023 step 1 (function
    // "ExportStage::Commit", the directory) with the earlier export kept.
    int Commit();

  private:
    std::string dir_;
    std::string stage_;
};

// Clears what exports killed before their Commit left in directory parent
// (TreeStageRecover): their stages go, an earlier export moved aside returns.
void RecoverExportStages(const std::string& parent);
// The same beside the export directory dir itself (a re-import's source): an
// earlier export a killed one moved aside returns to dir's name before dir
// is read, and killed exports' stages beside it go.
void RecoverExportStagesBeside(const std::string& dir);

// 0 when dir\ + the log of kind is a file that opens for reading, else 1020
// step 1 with that path.
int CheckExportLogFile(int kind, const std::string& dir);

// Creates base, base\sub1, then \sub2 and \sub3 when given, one level at a time
// (the parents of base must exist), and sets *out to the last one (no closing
// '\'). A level that cannot be created: 3052 with step 1 to 4 (its path), the
// levels before it stay and *out is unchanged.
int MakeExportDir(std::string* out, const std::string& base, const std::string& sub1, const char* sub2,
                  const char* sub3);

// The highest number among the subdirectories of dir whose names are digits
// only and whose value fits an int: *number and its decimal text (no leading
// zeros); -1 and "" when there is none.
std::string GetHighestIndexDir(const std::string& dir, int* number);
// The same with the listing's outcome: 0 with *number and *text as above (a
// directory that does not exist has none), -1 (errno set) when dir cannot be
// listed, which must never pass for a directory without index directories.
int FindHighestIndexDir(const std::string& dir, int* number, std::string* text);

// Creates base\<last + 1> when missing and sets *out to that name. 0, or 3052
// step 1 (the path) when it cannot be created or last + 1 does not fit an int
// (*out unchanged).
int MakeNewIndexDir(const std::string& base, int last, std::string* out);

// --- Common files of the factory data packages -----------------------------------------
//
// (impexpkf_common.cpp) The KF configuration file (the name searchConfFileAa
// finds) and HWNR.DA2 in the general data directory's "gdaten\" hold the lines
// of every installed package side by side. A "which" argument means the KF
// configuration file for 0 and HWNR.DA2 for any other value. Lines are read
// with CR LF or LF and written with CR LF; upper-casing is ASCII. A file is
// rewritten through a temporary file beside it that replaces it (its mode
// kept), so a failed write leaves the old file whole; a file that does not
// exist or does not open for writing is never created and gives 1023. The
// functions that rewrite a common file in place put a new header line
// (kWdpChangedBy + application name + MakeDateString 0) first, replacing an old
// one at the top.

// 1 when the KF configuration line belongs to package name: its upper-case form
// holds " " + NAME + " " before its first ".IPO" (a line without ".IPO" never
// belongs to a package); else 0.
uint8_t IsKfConfLineOfWdp(const std::string& name, const std::string& line);

// 1 when the HWNR.DA2 line belongs to package name (L the line upper-cased,
// U the name): when L holds "$SG " + U, the text four characters after L's last
// '$' (empty when the line ends before it), trailing blanks and tabs removed,
// equals U and that '$' is not L's first character; otherwise the text after
// the comma of L's first "," + U, trailing blanks and tabs removed, equals U.
uint8_t IsHwnrLineOfWdp(const std::string& name, const std::string& line);

// Removes package name's lines from the common file: in HWNR.DA2 also the
// separator line (one holding ";-----") right before a removed line, unless it
// is the only line kept so far. 1040 step 1 (no configuration file name), 1022
// step 2 (not readable), 1023 step 3 (not written: the file is unchanged), all
// with the path (the name as far as found for 1040). 0 on success.
int DownsizeCommonFile(const std::string& name, int which);

// Keeps only the general lines of the common file: in HWNR.DA2 the lines that
// begin with ';' and hold neither ";-----" nor "$SG ", in the KF configuration
// file those whose upper-case form holds no ".IPO". Errors as
// DownsizeCommonFile. 0 on success.
int EmptyCommonFile(int which);

// Cuts an export copy of a common file at path down to its general lines (as
// EmptyCommonFile, without any header line) followed by package name's lines,
// in the HWNR form (hwnr non-zero) with kWdpLongLine once before the first of
// them. No header line is added. 1022 step 1 (not readable), 1023 step 2 (not
// written), with the path. 0 on success.
int CreateCommonFileForExport(const std::string& path, const std::string& name, int hwnr);

// Replaces package name's lines in the installed common file with those of the
// package's copy, at their sorted place: before the first block whose name
// (four characters after the last '$' of a line holding one after its first
// character) sorts after the name byte-wise, together with the separator line
// before that block (HWNR form, hwnr 1, with a new kWdpLongLine before the
// package's lines); in the KF form before the first line without ';' whose word
// before its first ".DAT" sorts after the name; otherwise at the end. 1022 step
// 1 (installed file) or 2 (package's file) not readable, 1023 step 3 (not
// written), each with the file's path. 0 on success.
int MergeCommonFile(const std::string& installed, const std::string& package, const std::string& name,
                    int hwnr);

// --- Deleting factory data packages ---------------------------------------------------
//
// (removeOneWdp in coapikf_delwdp.cpp beside coapiKfDeleteWdp, the permission
// test in impexpkf_common.cpp) Reported under module "IMPEXPKF".

// Removes one package's files: for each of its family's members (priorities 1
// to n) the coding script CABD + ".IPO"/".IPS" in the ECU description directory
// and the ECU description CSGBD + ".PRG" in the runtime's ECU path, each only
// when CheckDeletePermission allows it and the name from the configuration row
// is a plain name; then every file of the package directory, its package data
// file last, and the directory (kept when subdirectories remain). Everything
// is looked up before the first file goes. A file that is there and cannot be
// removed: 1000 step 4 with its path, the package data file kept; so is the
// package directory when it stays without a subdirectory in it.
// The runtime's "ECUPATH" not found: 2001 step 1. A name that is no family long
// name (step 2, "cannot convert SgMember") or whose priorities cannot be read
// (step 2) is reported and gives 0 with nothing removed. A member conversion or
// row read that fails: its code, step 3.
int removeOneWdp(const std::string& name);

// *allowed 1 unless an ME line of another family in the KF configuration file
// names file (IsFileUsedByOtherWdp); the package's own lines, those that
// DownsizeCommonFile takes out (IsKfConfLineOfWdp), never count, so the
// answer is the same before and after they are taken out. 1040 step 1 (no configuration file name),
// 1022 step 2 (not readable, the path). 0 on success.
int CheckDeletePermission(const std::string& name, const std::string& file, uint8_t* allowed);

// 1 when line is an ME record ("ME" at its very start) whose 4th word after
// "ME" (blank or tab separated) is not name (exact comparison) and whose 5th or
// 6th word equals file without regard to ASCII case; else 0.
uint8_t IsFileUsedByOtherWdp(const std::string& name, const std::string& file, const std::string& line);

// --- Development, tool-release and kmm data, a package's export set -----------------
//
// (impexpkf_packages.cpp) An analyser empties its package and collects, per
// category, the directory it lists (one sourceDirs entry, also for a directory
// that does not exist) and the regular files directly in it that the
// category's name rule takes (directories and links are skipped), each with
// its upper-case name and its size. Source 1 means the installation, any other
// value the tree below a package directory. CopyDaten copies one category from
// its first sourceDirs entry (a '\' added when missing): mode 1 exports into
// the package directory given as target, any other mode re-imports into the
// installation (the target not used, unless a class says otherwise). The
// destination is the directory + name upper-cased as a whole; it goes through
// the path resolver, so existing components and an existing file of that name
// in other letter case are found, and only a new file gets the upper-case
// name. Each copy replaces its destination through a temporary file; the first
// failing file ends the copy, the files copied before stay. After each copied
// file the progress protocol (impexpkfFileCopied with the recorded size).
// IsDatenChanged creates nothing and is true at the first file whose export
// copy differs (a file missing on either side is unchanged) or cannot be
// read; CompareDaten tells the two: 1 a file differs, 0 none does, -1 a file
// cannot be looked up or read (the caller fails rather than guess).
// The analysers list each directory itself: one that does not exist gives no
// file, one that cannot be listed fails the analysis (1022, the analyser's
// function, step 0, the directory), never passing for an empty one.
// The runtime's "ECUPATH" or "MORVANEINIPATH" missing: 2001 step 1 with the
// error-text symbol "<name>_not_found" (default "<name> not found").

// Development data. Installation directories: 0 general data directory +
// "\develop\" (names ending in .0PA .0DA .0BA .PAF .DAF .BAF), 1 + "\gdaten\"
// (HISTORIE.BSU, SGIDC.AS2, SGIDD.AS2, HWNR.DA2, INFO + a four-character
// extension, KFCONF*.DA2), 2 the runtime's "ECUPATH" (.PRG), 3 getSgdatPath
// (.IPO, .IPS). In a package: DATEN\ENTWICKLUNG\ + DEVELOP, GDATEN, ECU, SGDAT.
class CDevelopdatenPaket : public CPackageSourceLists<4> {
  public:
    // Copies category k (0 to 3). Mode 1: into the category's subdirectory of
    // target\DATEN\ENTWICKLUNG (made as needed; 3058 step 1 " - Directory:" + target, step 2
    // "  -> Directory: " + the ENTWICKLUNG directory), emptied first, also when
    // the category has no file (a file left in it: step 2 with the category's
    // directory). Other modes: into the category's installation
    // directory (category 2 without "ECUPATH": 2001). A file not copied: 3058
    // step 3, "   " + source + "  ->  " + destination. Function name
    // "CDevelopdatenPaket::CopyDaten". 0 on success.
    int CopyDaten(int k, const std::string& target, int mode, PackageProgress progress);
    int CopyDaten0(std::string target, int mode, PackageProgress p) { return CopyDaten(0, target, mode, p); }
    int CopyDaten1(std::string target, int mode, PackageProgress p) { return CopyDaten(1, target, mode, p); }
    int CopyDaten2(std::string target, int mode, PackageProgress p) { return CopyDaten(2, target, mode, p); }
    int CopyDaten3(std::string target, int mode, PackageProgress p) { return CopyDaten(3, target, mode, p); }
};

// Fills package from the installation (source 1; dir not used) or from the
// tree below package directory dir. Source 1 without "ECUPATH" (or with an
// empty one): 2001 step 1 before anything is listed. A directory that cannot
// be listed: 1022. 0 otherwise.
int AnalyseDevelopdaten(CDevelopdatenPaket* package, const std::string& dir, int source);

// Tool-release data. Installation directories: 0 the working directory ".\"
// (.INI), 1 getCfgdatPath (.INI and .DAT), 2 the runtime's "MORVANEINIPATH"
// (.INI). In a package: TARN\BIN, TARN\CFGDAT, MORVANE\BIN.
class CToolreldatenPaket : public CPackageSourceLists<3> {
  public:
    // Copies category k (0 to 2). Mode 1: into target\<sub>\ (made as needed;
    // 3059 step 1 "  -> Directory: " + target), emptied first (a file left in
    // it: step 1 with the directory); the copies are
    // readable by their owner only (0600), since ini files may hold
    // credentials. Other modes: into the category's installation directory
    // (category 2 without "MORVANEINIPATH": 2001). A file not copied: 3059
    // step 2, "   " + source + "  ->  " + destination. 0 on success.
    int CopyDaten(int k, const std::string& target, int mode, PackageProgress progress);
    // True when an export of category k below package directory dir would
    // replace a file that differs.
    bool IsDatenChanged(int k, const std::string& dir) const;
    int CompareDaten(int k, const std::string& dir) const;
    int CopyDaten0(std::string target, int mode, PackageProgress p) { return CopyDaten(0, target, mode, p); }
    int CopyDaten1(std::string target, int mode, PackageProgress p) { return CopyDaten(1, target, mode, p); }
    int CopyDaten2(std::string target, int mode, PackageProgress p) { return CopyDaten(2, target, mode, p); }
    bool IsDatenChanged0(std::string dir) const { return IsDatenChanged(0, dir); }
    bool IsDatenChanged1(std::string dir) const { return IsDatenChanged(1, dir); }
    bool IsDatenChanged2(std::string dir) const { return IsDatenChanged(2, dir); }
};

// Fills package from the installation (source 1) or from package directory
// dir. Source 1 without "MORVANEINIPATH" (or with an empty one): 2001 step 1.
// A directory that cannot be listed: 1022. 0 otherwise.
int AnalyseToolreldaten(CToolreldatenPaket* package, const std::string& dir, int source);

// The export set of installed factory data package name (an ECU long name):
// 0 the common ECU data of "gdaten\" (the names of development category 1),
// 1 every file of general data directory + "\" + name, 2 the .PRG files of
// "ECUPATH" and 3 the .IPO files of getSgdatPath for which IsFileOfSgFam
// holds. All four export into target\DATEN\<name>\.
class CExportWdp : public CPackageSourceLists<4> {
  public:
    // Copies category k (0 to 3) into target\DATEN\name\ (made as needed;
    // 3060 step 1 "  -> Directory: " + target); category 0 empties it first,
    // so the order 0, 1, 2, 3 starts clean (a file left in it: step 1 with the
    // directory). A file not copied: 3060 step 2,
    // "   " + source + "  ->  " + destination. The copies of HWNR.DA2 and
    // KFCONF* are cut down to the general lines and name's
    // (CreateCommonFileForExport); a copy that cannot be cut down fails as a
    // file not copied, since it would carry every package's lines.
    // Function name "CExportWdp::CopyDaten". 0 on success.
    int CopyDaten(int k, const std::string& target, const std::string& name, PackageProgress progress);
    // True when a file of category k differs from its copy in dir\DATEN\name\;
    // category 0 skips HWNR.DA2 and KFCONF* (their copies are always cut).
    bool IsDatenChanged(int k, const std::string& dir, const std::string& name) const;
    int CompareDaten(int k, const std::string& dir, const std::string& name) const;
    int CopyDaten0(std::string t, std::string n, PackageProgress p) { return CopyDaten(0, t, n, p); }
    int CopyDaten1(std::string t, std::string n, PackageProgress p) { return CopyDaten(1, t, n, p); }
    int CopyDaten2(std::string t, std::string n, PackageProgress p) { return CopyDaten(2, t, n, p); }
    int CopyDaten3(std::string t, std::string n, PackageProgress p) { return CopyDaten(3, t, n, p); }
    bool IsDatenChanged0(std::string d, std::string n) const { return IsDatenChanged(0, d, n); }
    bool IsDatenChanged1(std::string d, std::string n) const { return IsDatenChanged(1, d, n); }
    bool IsDatenChanged2(std::string d, std::string n) const { return IsDatenChanged(2, d, n); }
    bool IsDatenChanged3(std::string d, std::string n) const { return IsDatenChanged(3, d, n); }
};

// Fills set with package name's files. No "ECUPATH" (or an empty one): 2001
// step 1, nothing listed. A directory that cannot be listed: 1022; a family
// lookup that fails for another reason than a name the KF configuration does
// not hold (3025, recorded per file and the file left out): its code, since
// the set would lack the package's files. 0 otherwise.
int AnalyseExportWdp(const std::string& name, CExportWdp* set);

// True when file (its part before the first '.', upper-cased; a name without
// '.' matches nothing) is the coding script (ext ".IPO": the CABD name) or the
// ECU description (".PRG": the CSGBD name) of one of package name's members,
// priorities 1 to n; the names are compared exactly. Failures are recorded,
// function "IsFileOfSgFam", and answer false: name no member long name (its
// code, step 1, "cannot convert SgMember"), priorities unreadable (step 2,
// "reading number of prios failed"), a member with number not formed (step 3,
// "cannot convert SgMember with Nr"), its configuration row not read (step 2,
// "SgFam not found").
bool IsFileOfSgFam(const std::string& name, const std::string& file, const std::string& ext);

// The files of one kmm data directory: sourceDir is getKmmdatPath + name + "\".
class CKmmdatenPaket {
  public:
    std::string sourceDir;
    std::vector<std::string> fileNames;
    std::vector<uint32_t> fileSizes;
    uint32_t totalSize = 0;

    void AddFile(const std::string& name, uint32_t size);
    // Empties the lists and sourceDir; totalSize 0.
    void Clear();
    // Copies the files into target\KMM\ (made as needed in every mode; 3061
    // step 1 "  -> Directory: " + target); mode 1 empties it first (a file
    // left in it: step 1 with the directory). A file
    // not copied: 3061 step 2, "   " + source + "  ->  " + destination.
    // Function name "CKmmdatenPaket::CopyDaten". 0 on success.
    int CopyDaten(const std::string& target, int mode, PackageProgress progress);
    // True when a file differs from its copy in dir\KMM\.
    bool IsDatenChanged(const std::string& dir) const;
    int CompareDaten(const std::string& dir) const;
};

// Fills package with the regular files directly in kmm data directory name
// (none when it does not exist). The third argument has no effect. 0, or 1022
// (function "AnalyseKmmdaten") when the directory cannot be listed.
int AnalyseKmmdaten(const std::string& name, CKmmdatenPaket* package, int unused);
