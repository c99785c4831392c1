// Profile files of the coding library (see inifile.h).
#include "coding/base/inifile.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/path.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace {

// The file's lines as a text-mode reader sees them (CR LF as one break); the
// line endings themselves are kept in *raw for rewriting.
std::vector<std::string> Lines(const std::string& content, std::vector<std::string>* raw) {
    // Both lists grow in step, so an index names the same line in each, and the raw lines joined
    // together give the content again.
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t lf = content.find('\n', pos);
        // A last line without a line feed runs to the end of the content. Content that ends in one
        // yields no extra empty line.
        size_t end = lf == std::string::npos ? content.size() : lf + 1;
        std::string line = content.substr(pos, end - pos);
        if (raw) raw->push_back(line);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lines.push_back(line);
        pos = end;
    }
    return lines;
}

// A line cut at its first ';'.
std::string Uncommented(const std::string& line) {
    // Without a ';' find gives npos, and substr then returns the whole line.
    return line.substr(0, line.find(';'));
}

// The name of a section header ("[name]" at the start of the line), or false.
bool Header(const std::string& cut, std::string* name) {
    size_t close = cut.find(']');
    // The empty test must precede cut[0]. Since the comment is already cut off, a header such as
    // "[a;b]" has lost its bracket and doesn't count; text after the bracket is ignored.
    if (cut.empty() || cut[0] != '[' || close == std::string::npos) return false;
    *name = cut.substr(1, close - 1);
    return true;
}

}  // namespace

CIniFile::CIniFile(const std::string& file) {
    SetFile(file);
}

void CIniFile::SetFile(const std::string& file) {
    file_.SetFullName(file);
    // Only a bare name is moved; one with a drive or a directory is used as given.
    if (file_.GetDrive().empty() && file_.GetDir().empty()) {
        file_.SetAll("", DirPathWindowsForm(platform::PathWindowsDir()), file_.GetName(), file_.GetExt());
    }
}

bool CIniFile::ReadFile() {
    if (platform::ProfileReadFile(file_.GetFullName(), &text_)) return true;
    text_.clear();
    // A missing file counts as read, with empty text. Any other error makes Load give null.
    return errno == ENOENT;
}

const char* CIniFile::GetString(const char* key, const char* def, const char* section) {
    // Copied before result_ is replaced, so the default may be a text that an earlier call
    // returned.
    std::string value(def ? def : "");
    if (!key || !platform::ProfileValueOf(text_, Section(section), key, &value)) {
        // Only a default loses its trailing spaces: "abc  " comes back as "abc", while a value
        // found in the file isn't trimmed here.
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
    }
    // The reader's buffer held 30000 bytes with the zero; a value that fills
    // it is cut there and refused.
    const size_t n = value.size() < 29999 ? value.size() : 29999;
    result_.assign(value, 0, n);
    // A value of 29998 bytes is the longest returned; one of 29999 is refused.
    if (n > 29998) {
        ValueTooLong();
        return nullptr;
    }
    return result_.c_str();
}

int CIniFile::GetInt(const char* key, int def, const char* section) {
    std::string value;
    // Bypasses GetString, so the text it last returned stays valid and its length limit doesn't
    // apply.
    if (!key || !platform::ProfileValueOf(text_, Section(section), key, &value)) return def;
    return platform::ProfileIntOf(value, def);
}

long CIniFile::GetLong(const char* key, long def, const char* section) {
    // The default travels as text so that found and missing values share one path through
    // GetString. A refused value gives 0 and not the default, and so does a found value that
    // doesn't start with a number.
    number_ = std::to_string(def);
    const char* text = GetString(key, number_.c_str(), section);
    return text ? std::strtol(text, nullptr, 10) : 0;
}

// The edit of WritePrivateProfileString on the file read afresh; the object's
// text follows the file.
int CIniFile::Edit(const char* section, const char* key, const char* value) {
    const std::string file = file_.GetFullName();
    if (platform::ProfileHostPath(file).empty()) return 0;
    // Working on a fresh read, and not on text_, keeps changes that others made to the file since
    // Load.
    std::string content, out;
    // A file that is there but cannot be read is never replaced by a new one.
    if (!platform::ProfileReadFile(file, &content) && errno != ENOENT) return 0;
    const int edit = platform::ProfileEditText(content, section, key, value, &out);
    // With result 2 the file isn't written and the call still succeeds; the text is refreshed
    // because the file may differ from what was loaded.
    if (edit == 2) {
        text_ = content;
        return 1;
    }
    if (edit != 1 || !platform::ProfileWriteFile(file, out)) return 0;
    // Taken over only after the write succeeded, so a failed write leaves the object's text as it
    // was.
    text_ = out;
    return 1;
}

int CIniFile::WriteString(const char* key, const char* value, const char* section) {
    return Edit(Section(section), key, value);
}

int CIniFile::WriteInt(const char* key, int value, const char* section) {
    number_ = std::to_string(value);
    return WriteString(key, number_.c_str(), section);
}

int CIniFile::WriteLong(const char* key, long value, const char* section) {
    number_ = std::to_string(value);
    return WriteString(key, number_.c_str(), section);
}

std::vector<std::string> CIniFile::LoadSections() const {
    std::vector<std::string> names;
    std::string name;
    for (const std::string& line : Lines(text_, nullptr)) {
        // Names come in file order, and a header that occurs twice is listed twice.
        if (Header(Uncommented(line), &name)) names.push_back(name);
    }
    return names;
}

std::vector<std::string> CIniFile::LoadKeys(const char* section) const {
    return platform::ProfileKeysOf(text_, Section(section));
}

const char* CIniFile::GetNextSection(int first) {
    // The names are a snapshot, so edits during an enumeration don't disturb it until a call with
    // 1 starts again. Without such a call the list is empty and the result is null.
    if (first == 1) {
        sections_ = LoadSections();
        next_section_ = 0;
    }
    return next_section_ < sections_.size() ? sections_[next_section_++].c_str() : nullptr;
}

const char* CIniFile::GetNextKey(int first, const char* section) {
    // The section matters only on this starting call; later calls go on through the keys already
    // collected.
    if (first == 1) {
        keys_ = LoadKeys(section);
        next_key_ = 0;
    }
    return next_key_ < keys_.size() ? keys_[next_key_++].c_str() : nullptr;
}

int CIniFile::HasSection(const char* section) {
    for (const std::string& name : LoadSections()) {
        // A null section is compared as an empty name here and doesn't stand for the default
        // section.
        if (platform::EqualNoCase(name, section ? section : "")) return 1;
    }
    return 0;
}

int CIniFile::HasKey(const char* key, const char* section) {
    for (const std::string& name : LoadKeys(section)) {
        if (platform::EqualNoCase(name, key ? key : "")) return 1;
    }
    return 0;
}

// Copies the raw lines to be kept, so their comments and line endings survive. A missing file
// gives 0, unlike in Edit, but a name that isn't found still gives 1 after the file is written
// back.
int CIniFile::Rewrite(const char* section, const char* key) {
    std::string content;
    if (!platform::ProfileReadFile(file_.GetFullName(), &content)) return 0;
    const std::string target = Section(section);
    std::vector<std::string> raw;
    std::vector<std::string> lines = Lines(content, &raw);
    std::string current, out, name;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string cut = Uncommented(lines[i]);
        std::string line_key;
        if (Header(cut, &name)) {
            // Set before the drop test, so deleting a section removes its header too and stops at
            // the next different header. A section that occurs twice loses both parts.
            current = name;
        } else if (key) {
            size_t eq = cut.find('=');
            // Spaces are not trimmed, so a line "Key =1" has the key "Key " with the space.
            line_key = eq == std::string::npos ? "" : cut.substr(0, eq);
        }
        bool drop = key ? current == target && line_key == key : current == target;
        if (!drop) out += raw[i];
    }
    if (!platform::ProfileWriteFile(file_.GetFullName(), out)) return 0;
    text_ = out;
    return 1;
}

int CIniFile::DeleteSection(const char* section) {
    return Rewrite(section, nullptr);
}

int CIniFile::DeleteKey(const char* key, const char* section) {
    // A null key must stop here, because Rewrite takes it as an order to delete the whole section.
    return key ? Rewrite(section, key) : 0;
}

int CIniFile::Remove() {
    // The text is cleared only once the file is gone, so a failed removal leaves the object usable
    // as before.
    if (platform::PathRemove(file_.GetFullName()) != 0) return 0;
    text_.clear();
    return 1;
}

int CIniFile::Rename(const std::string& new_name) {
    const std::string old = file_.GetFullName();
    CFilePath kept = file_;
    // The new name is resolved first, so a bare one leads to the Windows directory and not to the
    // old file's directory. If the rename fails, the saved path is put back.
    SetFile(new_name);
    if (platform::PathRename(old, file_.GetFullName()) == 0) return 1;
    file_ = kept;
    return 0;
}
