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
#include <string>
#include <vector>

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

int GetInstalledWdpList(const std::string& data_dir, std::vector<std::string>* names, int16_t unused);

// With a file name: deletes dir + file when it exists (a link is unlinked,
// never followed). With an empty file name: deletes every entry of dir that is
// not a directory, then removes dir, which stays when subdirectories remain.
// Nothing is reported.
void DeleteFileOrDir(const std::string& dir, const std::string& file);

// Deletes every entry of dir (trailing '\' ignored) that is not a directory;
// with remove 1 also removes dir (kept when not empty). Only a real directory
// is emptied, never one reached through a link. Always 0; nothing reported.
int EmptyDirectory(const std::string& dir, uint8_t remove);

// 1 when the contents of the files a and b differ, 0 when they are equal or
// either cannot be opened.
int IsFileDifferent(const std::string& a, const std::string& b);

// --- Package classes ----------------------------------------------------------------

// The progress callback of the copy operations: (total bytes, bytes done).
extern "C" {
typedef void (*PackageProgress)(double total, double done);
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

// Development data: data sets, common ECU data, ECU descriptions, coding scripts.
class CDevelopdatenPaket : public CPackageSourceLists<4> {};
// A package's export set: common data, own data, ECU descriptions, compiled scripts.
class CExportWdp : public CPackageSourceLists<4> {};
// Tool-release data: program ini files, configuration files, runtime ini files.
class CToolreldatenPaket : public CPackageSourceLists<3> {};

// The files of one kmm data directory.
class CKmmdatenPaket {
  public:
    std::string sourceDir;
    std::vector<std::string> fileNames;
    std::vector<uint32_t> fileSizes;
    uint32_t totalSize = 0;

    void AddFile(const std::string& name, uint32_t size);
    // Empties the lists and sourceDir; totalSize 0.
    void Clear();
};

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
};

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
// line ended by CR LF. 0, or 1023 step 1 when the log cannot be opened, step 2
// when the entry cannot be written whole (the path as argument).
int WriteExportLogFile(int kind, const std::vector<std::string>& lines, const char* first_text,
                       const std::string& second_text, const std::string& base, const std::string& sub1,
                       const char* sub2, const char* sub3);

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
// is a plain name; then every file of the package directory and the directory.
// The runtime's "ECUPATH" not found: 2001 step 1. A name that is no family long
// name (step 2, "cannot convert SgMember") or whose priorities cannot be read
// (step 2) is reported and gives 0 with nothing removed. A member conversion or
// row read that fails: its code, step 3. Files that cannot be deleted stay.
int removeOneWdp(const std::string& name);

// *allowed 1 unless an ME line of another family in the KF configuration file
// names file (IsFileUsedByOtherWdp). 1040 step 1 (no configuration file name),
// 1022 step 2 (not readable, the path). 0 on success.
int CheckDeletePermission(const std::string& name, const std::string& file, uint8_t* allowed);

// 1 when line is an ME record ("ME" at its very start) whose 4th word after
// "ME" (blank or tab separated) is not name (exact comparison) and whose 5th or
// 6th word equals file without regard to ASCII case; else 0.
uint8_t IsFileUsedByOtherWdp(const std::string& name, const std::string& file, const std::string& line);
