// Directory and file path objects (see dirpath.h).
#include "coding/base/dirpath.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "coding/base/coding_settings.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

using platform::EqualNoCase;

// An absolute Windows-form path with "." and ".." taken out ("..", at the root,
// stays at the root), in the form "\a\b".
std::string NormalizeAbsolute(const std::string& path) {
    // A name is pushed and ".." takes the last one back, so "\a\.\b\..\c" comes out as "\a\c".
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t sep = path.find('\\', pos);
        if (sep == std::string::npos) sep = path.size();
        std::string part = path.substr(pos, sep - pos);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            // Empty parts are skipped, so doubled or trailing separators add nothing; Expand
            // relies on this when it joins base and text.
            parts.push_back(part);
        }
        pos = sep + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += "\\" + p;
    return out.empty() ? "\\" : out;
}

// The text expanded to an absolute path against base (a Windows-form
// directory), like the system's full-path function.
std::string Expand(std::string text, const std::string& base) {
    std::replace(text.begin(), text.end(), '/', '\\');
    // Base is not used for a text with a drive, and what follows the drive counts from the root
    // even without a separator: "C:a" becomes "C:\a".
    if (platform::PathHasDrive(text)) return text.substr(0, 2) + NormalizeAbsolute(text.substr(2));
    if (!text.empty() && text[0] == '\\') return NormalizeAbsolute(text);
    // With base "\opt\app", "..\daten" gives "\opt\daten"; an empty text gives base itself.
    return NormalizeAbsolute(base + "\\" + text);
}

}  // namespace

std::string DirPathWindowsForm(const std::string& host) {
    std::string s = host;
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// During construction the virtual call in Set reaches CDirPath's own empty PathChanged, so a
// derived class must build its state in its own constructor.
CDirPath::CDirPath() {
    SetToCurrentDir();
}

CDirPath::CDirPath(const std::string& dir) {
    SetDir(dir);
}

std::string CDirPath::Translate(const std::string& text) const {
    std::string s = text;
    for (char& c : s) {
        if (c == '\\' || c == '/') c = sep_;
    }
    return s;
}

void CDirPath::Resolve(const std::string& text, std::string* drive, std::string* dir) const {
    std::string full;
    // Only the separators change here: ".." stays in the text and the current directory is not
    // moved.
    if (CodingSearchPathIsSet()) {
        full = Translate(text);
    } else {
        std::string base = platform::PathProgramDir();
        // The program's directory becomes the working directory, as the
        // installation's relative paths expect.
        if (base.empty() || chdir(base.c_str()) != 0) base = platform::PathCurrentDir();
        // Expand converts the separators of text but not those of base, so base must already be in
        // Windows form; otherwise "/opt/app" would count as a single name.
        full = Translate(Expand(text, DirPathWindowsForm(base)));
    }
    // Even an empty text yields a directory of one separator this way; Set takes the closing
    // separator off again.
    if (full.empty() || full.back() != sep_) full += sep_;
    *drive = platform::PathHasDrive(full) ? full.substr(0, 2) : "";
    *dir = full.substr(drive->size());
}

void CDirPath::SetDir(const std::string& text) {
    std::string drive, dir;
    Resolve(text, &drive, &dir);
    Set(drive, dir);
}

void CDirPath::Set(const std::string& drive, const std::string& dir) {
    drive_ = drive;
    // Translation comes first because the tests below look for sep_ only. "daten\" becomes
    // "\daten", "..\daten" stays relative, and a lone separator ends as "".
    dir_ = Translate(dir);
    if (!dir_.empty() && dir_[0] != sep_ && dir_[0] != '.') dir_ = sep_ + dir_;
    if (!dir_.empty() && dir_.back() == sep_) dir_.pop_back();
    // path_ must be complete before PathChanged, where CFilePath reads it to rebuild its full
    // name.
    path_ = drive_ + dir_;
    PathChanged();
}

void CDirPath::SetToCurrentDir() {
    std::string drive, dir;
    // The current directory is read before Resolve may move it, so the object names the one that
    // was current on entry.
    Resolve(DirPathWindowsForm(platform::PathCurrentDir()), &drive, &dir);
    Set(GetCurrentDrive(), dir);
}

std::string CDirPath::GetCurrentDrive() {
    return "";
}

std::string CDirPath::GetCurrentDir() const {
    std::string drive, dir;
    Resolve(DirPathWindowsForm(platform::PathCurrentDir()), &drive, &dir);
    CDirPath tmp = *this;
    tmp.Set(drive, dir);
    return tmp.GetPath();
}

int CDirPath::ChangeTo(const std::string& drive, const std::string& dir) {
    std::string host;
    // Set stores the root as "", so an empty directory is turned back into "\". A drive fails
    // before anything is resolved.
    if (!drive.empty() || platform::PathResolve(dir.empty() ? "\\" : dir, &host) != platform::kPathOk ||
        chdir(host.c_str()) != 0) {
        ChangeDirFailed();
        return 0;
    }
    return 1;
}

int CDirPath::Exists() {
    const std::string before = platform::PathCurrentDir();
    // The test really enters the directory, so a failure also calls ChangeDirFailed.
    int ok = ChangeTo(drive_, dir_);
    if (!before.empty()) {
        [[maybe_unused]] int back = chdir(before.c_str());  // nothing more can be done when it fails
    }
    return ok;
}

bool CDirPath::operator==(const CDirPath& other) const {
    return EqualNoCase(path_, other.path_);
}

CFilePath::CFilePath() {
    SetFullName("");
}

CFilePath::CFilePath(const std::string& dir, const std::string& file) {
    SetDirFile(dir, file);
}

void CFilePath::SetFullName(const std::string& text) {
    std::string rest = text;
    std::string drive;
    if (platform::PathHasDrive(rest)) {
        drive = rest.substr(0, 2);
        rest = rest.substr(2);
    }
    size_t sep = rest.find_last_of("\\/");
    std::string dir = sep == std::string::npos ? "" : rest.substr(0, sep + 1);
    std::string file = sep == std::string::npos ? rest : rest.substr(sep + 1);
    // Only the last dot of the file name splits, and dots in the directory do not count: ".ini"
    // gives an empty name and the extension ".ini".
    size_t dot = file.rfind('.');
    std::string name = dot == std::string::npos ? file : file.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : file.substr(dot);
    SetAll(drive, dir, name, ext);
}

void CFilePath::SetDirFile(const std::string& dir, const std::string& file) {
    size_t sep = file.find_last_of("\\/");
    std::string base = sep == std::string::npos ? file : file.substr(sep + 1);
    // A drive is still there when file has no separator, as in "C:coapi.ini".
    if (platform::PathHasDrive(base)) base = base.substr(2);
    size_t dot = base.rfind('.');
    SetDirNameExt(dir, dot == std::string::npos ? base : base.substr(0, dot),
                  dot == std::string::npos ? "" : base.substr(dot));
}

void CFilePath::SetDirNameExt(const std::string& dir, const std::string& name, const std::string& ext) {
    std::string drive, resolved;
    Resolve(dir, &drive, &resolved);
    SetAll(drive, resolved, name, ext);
}

void CFilePath::SetAll(const std::string& drive, const std::string& dir, const std::string& name,
                       const std::string& ext) {
    // Name and extension are stored before Set, since PathChanged reads them; the other way round
    // the full name would keep the old ones.
    name_ = name;
    ext_ = ext;
    Set(drive, dir);  // rebuilds the full name through PathChanged
}

// Runs for SetDir and Set on an existing object too, which keeps its name and extension.
// SetSeparator does not lead here, so a new separator shows only after the next Set.
void CFilePath::PathChanged() {
    full_ = GetPath();
    if (!full_.empty()) full_ += GetSeparator();
    full_ += name_;
    if (!ext_.empty()) {
        if (ext_[0] != '.') full_ += '.';
        full_ += ext_;
    }
}

int CFilePath::Exists() const {
    FILE* f = platform::PathFopen(full_, "rb");
    if (!f) return 0;
    fclose(f);
    return 1;
}

bool CFilePath::operator==(const CFilePath& other) const {
    return EqualNoCase(full_, other.full_);
}
