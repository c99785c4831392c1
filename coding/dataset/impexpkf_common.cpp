// The common files of the factory data packages: the lines of one package are
// recognised in the KF configuration file and in HWNR.DA2, taken out when the
// package is deleted, replaced at their sorted place when it is imported, and
// cut out for an export set; the package data file of a package imported
// again is merged into the installed one; and the KF configuration file tells
// whether another family still names a script or ECU description.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/coding_settings.h"
#include "coding/base/kfdirs.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/impexpkf.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

const char kModule[] = "IMPEXPKF";

using Lines = std::vector<std::string>;

std::string Upper(std::string text) {
    for (char& c : text)
        c = platform::AsciiUpper(c);
    return text;
}

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

bool BeginsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The text from pos on (empty when pos lies beyond it), trailing blanks and
// tabs removed.
std::string TailTrimmed(const std::string& text, size_t pos) {
    if (pos >= text.size()) return {};
    std::string tail = text.substr(pos);
    const size_t end = tail.find_last_not_of(" \t");
    tail.erase(end == std::string::npos ? 0 : end + 1);
    return tail;
}

// The lines of the regular file at path (platform::PathReadLines: without
// their LF or CR LF). False when it is no regular file or cannot be read.
bool ReadLines(const std::string& path, Lines* lines) {
    lines->clear();
    // A failed lookup answers false as a failed read does: the same step.
    return platform::PathKind(path) == platform::kEntryFile && platform::PathReadLines(path, lines) == 0;
}

// Replaces the content of the existing file at path through a temporary file
// beside it. The file must exist and open for writing: a missing file is not
// created. False (the file unchanged) on any failure.
bool RewriteWhole(const std::string& path, const std::string& content) {
    // A failed lookup fails the rewrite as a missing file does: nothing is written.
    if (platform::PathKind(path) != platform::kEntryFile) return false;
    FILE* f = platform::PathFopen(path, "r+b");
    if (!f) return false;
    std::fclose(f);
    return platform::PathWriteFileAtomic(path, content) == 0;
}

bool RewriteLines(const std::string& path, const Lines& lines) {
    std::string content;
    for (const std::string& line : lines)
        content += line + "\r\n";
    return RewriteWhole(path, content);
}

std::string HeaderLine() {
    std::string application, date;
    kfGetApplicationName(&application);
    MakeDateString(0, &date);
    return kWdpChangedBy + application + date;
}

// Drops an old header line at the top and puts a new one first.
void RenewHeader(Lines* lines) {
    if (!lines->empty() && BeginsWith(lines->front(), kWdpChangedBy)) lines->erase(lines->begin());
    lines->insert(lines->begin(), HeaderLine());
}

bool IsLineOfWdp(const std::string& name, const std::string& line, bool hwnr) {
    return hwnr ? IsHwnrLineOfWdp(name, line) : IsKfConfLineOfWdp(name, line);
}

// A general line of a common file, one that belongs to no package.
bool IsGeneralLine(const std::string& line, bool hwnr) {
    if (hwnr) return BeginsWith(line, ";") && !Contains(line, kWdpShortLine) && !Contains(line, kWdpSgLine);
    return !Contains(Upper(line), kWdpIpoExt);
}

// The lines of a common file without package name's lines; in the HWNR form a
// separator line kept right before one of them goes too, unless it is the only
// line kept so far.
Lines LinesWithout(const Lines& lines, const std::string& name, bool hwnr) {
    Lines kept;
    for (const std::string& line : lines) {
        if (!IsLineOfWdp(name, line, hwnr)) {
            kept.push_back(line);
        } else if (hwnr && kept.size() > 1 && Contains(kept.back(), kWdpShortLine)) {
            kept.pop_back();
        }
    }
    return kept;
}

// The path of common file which (0 the KF configuration file, else
// HWNR.DA2) in the general data directory's gdaten; 1040 step 1 reported when
// the configuration file name is not found.
int CommonFilePath(int which, const char* function, std::string* path) {
    std::string name = "HWNR.DA2";
    if (which == 0) {
        if (searchConfFileAa(&name) != 0)
            return CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, function, 1, name.c_str());
    }
    *path = getGeneralDataPath() + "\\" + getGdatenDir() + name;
    return 0;
}

// Reads the common file which, lets edit turn its lines into the kept ones,
// renews the header and writes the file back (1022 step 2, 1023 step 3).
template <typename Edit>
int EditCommonFile(int which, const char* function, Edit edit) {
    std::string path;
    if (int r = CommonFilePath(which, function, &path)) return r;
    Lines lines;
    if (!ReadLines(path, &lines))
        return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, function, 2, path.c_str());
    Lines kept = edit(lines);
    RenewHeader(&kept);
    if (!RewriteLines(path, kept))
        return CEMSetError1(kCoapiErrWrite, CEM_ERROR, kModule, function, 3, path.c_str());
    return 0;
}

// The HWNR block name of a line: the text four characters after its last '$'
// when that '$' is not its first character; false when there is none.
bool HwnrBlockName(const std::string& line, std::string* block) {
    const size_t dollar = line.rfind('$');
    if (dollar == std::string::npos || dollar == 0) return false;
    *block = TailTrimmed(line, dollar + 4);
    return true;
}

// The sort word of a KF configuration line: the word that ends right before its
// first ".DAT" (back to a blank, a control character or the line's start), for
// a line without ';' whose ".DAT" comes after its first character.
bool KfConfSortWord(const std::string& line, std::string* word) {
    if (Contains(line, ";")) return false;
    const size_t dat = Upper(line).find(".DAT");
    if (dat == std::string::npos || dat == 0) return false;
    size_t start = dat;
    while (start > 0 && static_cast<unsigned char>(line[start - 1]) > ' ' && line[start - 1] != '\x7f')
        --start;
    *word = line.substr(start, dat - start);
    return true;
}

// Where the lines of package upper go among the kept lines of the installed file.
size_t MergeIndex(const Lines& kept, const std::string& upper, bool hwnr) {
    for (size_t i = 0; i < kept.size(); ++i) {
        std::string key;
        if (hwnr ? !HwnrBlockName(kept[i], &key) : !KfConfSortWord(kept[i], &key)) continue;
        if (key <= upper) continue;
        if (hwnr && i > 0 && Contains(kept[i - 1], kWdpShortLine)) return i - 1;
        return i;
    }
    return kept.size();
}

// The words of text separated by blanks and tabs, at most count of them.
std::vector<std::string> Words(const std::string& text, size_t count) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (words.size() < count) {
        pos = text.find_first_not_of(" \t", pos);
        if (pos == std::string::npos) pos = text.size();
        const size_t end = std::min(text.find_first_of(" \t", pos), text.size());
        words.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

}  // namespace

uint8_t IsKfConfLineOfWdp(const std::string& name, const std::string& line) {
    const std::string upper = Upper(line);
    const size_t ipo = upper.find(kWdpIpoExt);
    if (ipo == std::string::npos) return 0;
    const size_t at = upper.find(" " + Upper(name) + " ");
    return at != std::string::npos && at < ipo;
}

uint8_t IsHwnrLineOfWdp(const std::string& name, const std::string& line) {
    const std::string upper_name = Upper(name);
    const std::string upper = Upper(line);
    if (Contains(upper, kWdpSgLine + upper_name)) {
        std::string block;
        return HwnrBlockName(upper, &block) && block == upper_name;
    }
    const size_t comma = upper.find("," + upper_name);
    return comma != std::string::npos && TailTrimmed(upper, comma + 1) == upper_name;
}

int DownsizeCommonFile(const std::string& name, int which) {
    return EditCommonFile(which, "DownsizeCommonFile",
                          [&](const Lines& lines) { return LinesWithout(lines, name, which != 0); });
}

int EmptyCommonFile(int which) {
    return EditCommonFile(which, "EmptyCommonFile", [&](const Lines& lines) {
        Lines kept;
        for (const std::string& line : lines)
            if (IsGeneralLine(line, which != 0)) kept.push_back(line);
        return kept;
    });
}

int CreateCommonFileForExport(const std::string& path, const std::string& name, int hwnr) {
    static const char kFunction[] = "CreateCommonFileForExport";
    Lines lines;
    if (!ReadLines(path, &lines))
        return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 1, path.c_str());
    Lines out;
    for (const std::string& line : lines)
        if (IsGeneralLine(line, hwnr != 0) && !BeginsWith(line, kWdpChangedBy)) out.push_back(line);
    bool separated = hwnr == 0;
    for (const std::string& line : lines) {
        if (!IsLineOfWdp(name, line, hwnr != 0)) continue;
        if (!separated) out.push_back(kWdpLongLine);
        separated = true;
        out.push_back(line);
    }
    if (!RewriteLines(path, out))
        return CEMSetError1(kCoapiErrWrite, CEM_ERROR, kModule, kFunction, 2, path.c_str());
    return 0;
}

int MergeCommonFile(const std::string& installed, const std::string& package, const std::string& name,
                    int hwnr) {
    static const char kFunction[] = "MergeCommonFile";
    const bool hwnr_form = hwnr == 1;
    Lines installed_lines, package_lines;
    if (!ReadLines(installed, &installed_lines))
        return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 1, installed.c_str());
    if (!ReadLines(package, &package_lines))
        return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 2, package.c_str());
    Lines kept = LinesWithout(installed_lines, name, hwnr_form);
    Lines added;
    for (const std::string& line : package_lines)
        if (IsLineOfWdp(name, line, hwnr_form)) added.push_back(line);
    size_t at = MergeIndex(kept, Upper(name), hwnr_form);
    if (hwnr_form) kept.insert(kept.begin() + ptrdiff_t(at++), kWdpLongLine);
    kept.insert(kept.begin() + ptrdiff_t(at), added.begin(), added.end());
    RenewHeader(&kept);
    if (!RewriteLines(installed, kept))
        return CEMSetError1(kCoapiErrWrite, CEM_ERROR, kModule, kFunction, 3, installed.c_str());
    return 0;
}

uint8_t IsFileUsedByOtherWdp(const std::string& name, const std::string& file, const std::string& line) {
    if (line.compare(0, 2, "ME") != 0) return 0;
    const std::vector<std::string> words = Words(line.substr(2), 6);
    if (words[3] == name) return 0;
    return platform::EqualNoCase(words[4], file) || platform::EqualNoCase(words[5], file);
}

int CheckDeletePermission(const std::string& name, const std::string& file, uint8_t* allowed) {
    static const char kFunction[] = "CheckDeletePermission";
    *allowed = 1;
    std::string conf;
    if (searchConfFileAa(&conf) != 0)
        return CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 1, conf.c_str());
    const std::string path = getGeneralDataPath() + "\\" + getGdatenDir() + conf;
    Lines lines;
    if (!ReadLines(path, &lines))
        return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 2, path.c_str());
    // The package's own lines (those DownsizeCommonFile takes out) never
    // block: the deletion asks before it takes them out.
    for (const std::string& line : lines)
        if (!IsKfConfLineOfWdp(name, line) && IsFileUsedByOtherWdp(name, file, line)) *allowed = 0;
    return 0;
}

int CWerksdatenPaket::MergeWdpDataFile(const std::string& installed, const std::string& package) {
    Lines lines, package_lines;
    if (!ReadLines(installed, &lines) || !ReadLines(package, &package_lines)) return -1;
    auto is_entry = [](const std::string& line) { return !line.empty() && line[0] >= '0' && line[0] <= '9'; };
    Lines entries;
    for (const std::string& line : package_lines)
        if (is_entry(line)) entries.push_back(line);
    std::vector<bool> present(entries.size(), false);
    // Everything after the installed file's last entry line is dropped.
    size_t keep = lines.size();
    bool has_entry = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!is_entry(lines[i])) continue;
        keep = i + 1;
        has_entry = true;
        for (size_t k = 0; k < entries.size(); ++k)
            if (entries[k] == lines[i]) present[k] = true;
    }
    if (has_entry) lines.resize(keep);
    for (size_t k = 0; k < entries.size(); ++k)
        if (!present[k]) lines.push_back(entries[k]);
    RenewHeader(&lines);
    return RewriteLines(installed, lines) ? 0 : -1;
}
