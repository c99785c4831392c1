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
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t lf = content.find('\n', pos);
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
    return line.substr(0, line.find(';'));
}

// The name of a section header ("[name]" at the start of the line), or false.
bool Header(const std::string& cut, std::string* name) {
    size_t close = cut.find(']');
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
    if (file_.GetDrive().empty() && file_.GetDir().empty()) {
        file_.SetAll("", DirPathWindowsForm(platform::PathWindowsDir()), file_.GetName(), file_.GetExt());
    }
}

bool CIniFile::ReadText(std::string* content) {
    content->clear();
    if (platform::ProfileReadFile(file_.GetFullName(), content) || errno == ENOENT) return true;
    read_failed_ = true;
    return false;
}

const char* CIniFile::GetString(const char* key, const char* def, const char* section) {
    std::string content, value(def ? def : "");
    if (!key || !ReadText(&content) || !platform::ProfileValueOf(content, Section(section), key, &value)) {
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
    }
    // The reader's buffer held 30000 bytes with the zero; a value that fills
    // it is cut there and refused.
    const size_t n = value.size() < 29999 ? value.size() : 29999;
    result_.assign(value, 0, n);
    if (n > 29998) {
        ValueTooLong();
        return nullptr;
    }
    return result_.c_str();
}

int CIniFile::GetInt(const char* key, int def, const char* section) {
    std::string content, value;
    if (!key || !ReadText(&content) || !platform::ProfileValueOf(content, Section(section), key, &value)) return def;
    return platform::ProfileIntOf(value, def);
}

long CIniFile::GetLong(const char* key, long def, const char* section) {
    number_ = std::to_string(def);
    const char* text = GetString(key, number_.c_str(), section);
    return text ? std::strtol(text, nullptr, 10) : 0;
}

int CIniFile::WriteString(const char* key, const char* value, const char* section) {
    return platform::WritePrivateProfileString(Section(section), key, value, file_.GetFullName().c_str());
}

int CIniFile::WriteInt(const char* key, int value, const char* section) {
    number_ = std::to_string(value);
    return WriteString(key, number_.c_str(), section);
}

int CIniFile::WriteLong(const char* key, long value, const char* section) {
    number_ = std::to_string(value);
    return WriteString(key, number_.c_str(), section);
}

std::vector<std::string> CIniFile::LoadSections() {
    std::vector<std::string> names;
    std::string content, name;
    if (!ReadText(&content)) return names;
    for (const std::string& line : Lines(content, nullptr)) {
        if (Header(Uncommented(line), &name)) names.push_back(name);
    }
    return names;
}

std::vector<std::string> CIniFile::LoadKeys(const char* section) {
    std::string content;
    if (!ReadText(&content)) return {};
    return platform::ProfileKeysOf(content, Section(section));
}

const char* CIniFile::GetNextSection(int first) {
    if (first == 1) {
        sections_ = LoadSections();
        next_section_ = 0;
    }
    return next_section_ < sections_.size() ? sections_[next_section_++].c_str() : nullptr;
}

const char* CIniFile::GetNextKey(int first, const char* section) {
    if (first == 1) {
        keys_ = LoadKeys(section);
        next_key_ = 0;
    }
    return next_key_ < keys_.size() ? keys_[next_key_++].c_str() : nullptr;
}

int CIniFile::HasSection(const char* section) {
    for (const std::string& name : LoadSections()) {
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
            current = name;
        } else if (key) {
            size_t eq = cut.find('=');
            line_key = eq == std::string::npos ? "" : cut.substr(0, eq);
        }
        bool drop = key ? current == target && line_key == key : current == target;
        if (!drop) out += raw[i];
    }
    return platform::ProfileWriteFile(file_.GetFullName(), out);
}

int CIniFile::DeleteSection(const char* section) {
    return Rewrite(section, nullptr);
}

int CIniFile::DeleteKey(const char* key, const char* section) {
    return key ? Rewrite(section, key) : 0;
}

int CIniFile::Remove() {
    return platform::PathRemove(file_.GetFullName()) == 0 ? 1 : 0;
}

int CIniFile::Rename(const std::string& new_name) {
    const std::string old = file_.GetFullName();
    SetFile(new_name);
    return platform::PathRename(old, file_.GetFullName()) == 0 ? 1 : 0;
}
