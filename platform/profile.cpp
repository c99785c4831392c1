// Profile files: reading, writing and atomic replacement (see profile.h).
#include "platform/profile.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/path.h"
#include "platform/text.h"

namespace platform {
namespace {

// The line feed is missing from the set because ParseLines has already cut the text at each one. A
// carriage return counts as blank, so Trim drops stray ones around names and values.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the caller's characters, so it must not outlive them. A text of blanks
// alone comes back empty.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// One line of a profile file, classified.
struct Line {
    enum Kind { kBlank, kComment, kSection, kKey } kind = kBlank;
    // ProfileEditText writes files back from this field alone, so lines it does not edit keep
    // their spacing and comments.
    std::string text;   // the line without its line ending
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed
    // Tells "key=" (an empty value) from a bare "key" (no value at all), which ProfileValueOf
    // treats as not found.
    bool has_value = false;
};

std::vector<Line> ParseLines(const std::string& content) {
    std::vector<Line> lines;
    size_t pos = 0;
    // The mark would otherwise become part of the first line and hide a section header there. It
    // is not kept in any line, so an edited file is written without it.
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;  // a UTF-8 byte order mark
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        Line line;
        line.text = content.substr(pos, end - pos);
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        // Steps over the line feed. At the last line this passes the end of the content and stops
        // the loop, so a final line feed adds no empty line.
        pos = end + 1;
        std::string_view t = Trim(line.text);
        size_t close = t.find(']');
        if (t.empty()) {
            line.kind = Line::kBlank;
        } else if (t[0] == ';') {
            // A semicolon starts a comment only as the first non-blank character; in "a=1;x" it
            // belongs to the value.
            line.kind = Line::kComment;
        } else if (t[0] == '[' && close != std::string_view::npos) {
            // The name ends at the first bracket and the rest of the line is ignored: "[a] b]" is
            // section "a". A "[a" that is never closed falls through and becomes a key without a
            // value.
            line.kind = Line::kSection;
            line.name = Trim(t.substr(1, close - 1));
        } else {
            line.kind = Line::kKey;
            // The first equals sign splits the line, so "a = b = c" gives the name "a" and the
            // value "b = c". Without one, the whole line is the name.
            size_t eq = t.find('=');
            line.name = Trim(t.substr(0, eq));
            if (eq != std::string_view::npos) {
                line.has_value = true;
                line.value = Trim(t.substr(eq + 1));
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// The span [begin, end) of the lines of the first section named section (the
// header is at begin - 1); false when there is none.
bool FindSection(const std::vector<Line>& lines, std::string_view section, size_t* begin, size_t* end) {
    section = Trim(section);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Names match without regard to case. A later section of the same name is never reached,
        // and lines above the first header belong to no section.
        if (lines[i].kind != Line::kSection || !EqualNoCase(lines[i].name, section)) continue;
        size_t j = i + 1;
        while (j < lines.size() && lines[j].kind != Line::kSection)
            ++j;
        *begin = i + 1;
        *end = j;
        return true;
    }
    return false;
}

// The index of the first line of key in the span, or npos.
size_t FindKey(const std::vector<Line>& lines, size_t begin, size_t end, std::string_view key) {
    key = Trim(key);
    for (size_t i = begin; i < end; ++i) {
        if (lines[i].kind == Line::kKey && EqualNoCase(lines[i].name, key)) return i;
    }
    return std::string::npos;
}

std::string Unquote(std::string value) {
    // Takes off one pair of matching quotes. The value was trimmed before, so quotes are the way
    // to keep outer blanks: '" a "' gives " a ". The size check leaves a lone quote as it is.
    if (value.size() > 1 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Strips trailing spaces only; tabs and leading spaces of the default stay.
std::string TrimDefault(std::string_view def) {
    while (!def.empty() && def.back() == ' ')
        def.remove_suffix(1);
    return std::string(def);
}

// Null counts as having no break, because ProfileEditText takes a null key or value as a request
// to delete.
bool HasBreak(const char* s) {
    return s && std::strpbrk(s, "\r\n") != nullptr;
}

// Copies a list of names as zero-ended texts followed by one more zero.
int CopyList(const std::vector<std::string>& names, char* buf, int size) {
    std::string all;
    for (const auto& n : names) {
        all += n;
        all += '\0';
    }
    // One byte has no room for the two closing zeros, and the size - 2 below would be negative.
    if (size == 1) {
        buf[0] = '\0';
        return 0;
    }
    // The names "a" and "bc" make 5 bytes and need 6 with the closing zero; the result is 5, which
    // leaves that last zero out.
    if (all.size() + 1 <= size_t(size)) {
        memcpy(buf, all.data(), all.size());
        buf[all.size()] = '\0';
        if (all.empty()) buf[1 < size ? 1 : 0] = '\0';
        return int(all.size());
    }
    // The list is cut, possibly inside a name, to leave room for two zeros. With size 5, "a" and
    // "bc" become "a", zero, "b", zero, zero, and the result is 3.
    memcpy(buf, all.data(), size_t(size) - 2);
    buf[size - 2] = '\0';
    buf[size - 1] = '\0';
    return size - 2;
}

}  // namespace

std::string ProfileHostPath(std::string_view file) {
    std::string host;
    std::string name(file);
    // A bare file name is looked up in the Windows directory, not in the current one.
    if (name.find_first_of("\\/") == std::string::npos && !PathHasDrive(name)) {
        name = PathWindowsDir() + "/" + name;
    }
    if (PathResolve(name, &host) != kPathOk) return "";
    return host;
}

int ProfileReadFile(std::string_view file, std::string* content) {
    std::string host = ProfileHostPath(file);
    if (host.empty()) {
        // Sets a definite error, so that WritePrivateProfileString does not take a stale ENOENT
        // for a missing file.
        errno = EINVAL;
        return 0;
    }
    return PathReadFile(host, content) == 0 ? 1 : 0;
}

int ProfileWriteFile(std::string_view file, std::string_view content) {
    std::string host = ProfileHostPath(file);
    if (host.empty()) return 0;
    return PathWriteFileAtomic(host, content) == 0 ? 1 : 0;
}

std::string ProfileGetString(std::string_view section, std::string_view key, std::string_view def,
                             std::string_view file) {
    std::string content, value;
    // The file is read anew on each call. The default stands in for an unreadable file, a missing
    // section or key, and a key without "="; "key=" yields an empty string instead.
    if (ProfileReadFile(file, &content) && ProfileValueOf(content, section, key, &value)) return value;
    return TrimDefault(def);
}

std::vector<std::string> ProfileGetSections(std::string_view file) {
    std::string content;
    return ProfileReadFile(file, &content) ? ProfileSectionsOf(content) : std::vector<std::string>{};
}

std::vector<std::string> ProfileGetKeys(std::string_view section, std::string_view file) {
    std::string content;
    return ProfileReadFile(file, &content) ? ProfileKeysOf(content, section) : std::vector<std::string>{};
}

bool ProfileValueOf(std::string_view content, std::string_view section, std::string_view key,
                    std::string* value) {
    const std::vector<Line> lines = ParseLines(std::string(content));
    size_t begin, end;
    if (!FindSection(lines, section, &begin, &end)) return false;
    const size_t k = FindKey(lines, begin, end, key);
    if (k == std::string::npos || !lines[k].has_value) return false;
    *value = Unquote(lines[k].value);
    return true;
}

std::vector<std::string> ProfileSectionsOf(std::string_view content) {
    std::vector<std::string> names;
    for (const Line& l : ParseLines(std::string(content))) {
        if (l.kind != Line::kSection) continue;
        bool seen = false;
        for (const auto& n : names)
            seen = seen || EqualNoCase(n, l.name);
        // Keeps the first spelling and the file's order: "[Net]" followed by "[NET]" lists "Net"
        // once.
        if (!seen) names.push_back(l.name);
    }
    return names;
}

std::vector<std::string> ProfileKeysOf(std::string_view content, std::string_view section) {
    const std::vector<Line> lines = ParseLines(std::string(content));
    std::vector<std::string> names;
    size_t begin, end;
    if (!FindSection(lines, section, &begin, &end)) return names;
    for (size_t i = begin; i < end; ++i) {
        // Keys without "=" are listed too, although ProfileValueOf finds no value for them.
        if (lines[i].kind != Line::kKey) continue;
        bool seen = false;
        for (const auto& n : names)
            seen = seen || EqualNoCase(n, lines[i].name);
        if (!seen) names.push_back(lines[i].name);
    }
    return names;
}

int GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf, int size,
                            const char* file) {
    if (!buf || size <= 0) return 0;
    std::string_view name = file ? file : "";
    // A null section asks for the section names, whatever the key is; a null key asks for the key
    // names of that section.
    if (!section) return CopyList(ProfileGetSections(name), buf, size);
    if (!key) return CopyList(ProfileGetKeys(section, name), buf, size);
    std::string value = ProfileGetString(section, key, def ? def : "", name);
    // Leaves room for the closing zero, which the result does not count: "hello" with size 4
    // stores "hel" and returns 3.
    size_t n = value.size() < size_t(size) ? value.size() : size_t(size) - 1;
    memcpy(buf, value.data(), n);
    buf[n] = '\0';
    return int(n);
}

int GetPrivateProfileInt(const char* section, const char* key, int def, const char* file) {
    if (!section || !key || !file) return def;
    // The empty default makes a missing key look like an empty value, and ProfileIntOf answers def
    // for both. Text without leading digits, such as "abc", gives 0, not def.
    return ProfileIntOf(ProfileGetString(section, key, "", file), def);
}

int ProfileIntOf(std::string_view value, int def) {
    if (value.empty()) return def;
    size_t i = 0;
    bool negative = false;
    if (value[0] == '-' || value[0] == '+') {
        negative = value[0] == '-';
        i = 1;
    }
    long long n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        n = n * 10 + (value[i] - '0');
        // The cap also keeps n from overflowing on long digit strings. "5000000000" stops at
        // 4294967295, which comes out as -1.
        if (n > 0xFFFFFFFFLL) n = 0xFFFFFFFFLL;  // the 32-bit result wraps like the original's
    }
    return int(uint32_t(negative ? -n : n));
}

// Returns 0 when the request is refused, 1 when out holds the new text, and 2 when there was
// nothing to delete; out is written only for 1. A null key deletes the section, a null value
// deletes the key.
int ProfileEditText(std::string_view content, const char* section, const char* key, const char* value,
                    std::string* out) {
    // A line break inside a name or value would add lines of its own to the file.
    if (!section || HasBreak(section) || HasBreak(key) || HasBreak(value)) return 0;
    std::vector<Line> lines = ParseLines(std::string(content));
    size_t begin, end;
    bool found = FindSection(lines, section, &begin, &end);
    if (!key) {
        if (!found) return 2;
        // Starts one line before begin to take the header as well; comments and blank lines up to
        // the next header go with it.
        lines.erase(lines.begin() + long(begin) - 1, lines.begin() + long(end));
    } else if (!value) {
        size_t k = found ? FindKey(lines, begin, end, key) : std::string::npos;
        if (k == std::string::npos) return 2;
        lines.erase(lines.begin() + long(k));
    } else {
        size_t k = found ? FindKey(lines, begin, end, key) : std::string::npos;
        if (k != std::string::npos) {
            // Keeps the file's spelling of the key but not its spacing: setting "KEY" to 2 turns
            // "Key = 1" into "Key=2". Only text needs updating, since the output is built from it.
            lines[k].text = lines[k].name + "=" + value;
        } else if (found) {
            // Steps back over the blank lines that end the section, so the new key joins the other
            // lines and the gap before the next header remains.
            size_t at = end;
            while (at > begin && lines[at - 1].kind == Line::kBlank)
                --at;
            Line l;
            l.text = std::string(Trim(key)) + "=" + value;
            lines.insert(lines.begin() + long(at), l);
        } else {
            // Separates the new section from the text above by one empty line, unless the file is
            // empty or already ends in a blank one.
            if (!lines.empty() && lines.back().kind != Line::kBlank) lines.push_back(Line{});
            Line h, l;
            h.text = "[" + std::string(Trim(section)) + "]";
            l.text = std::string(Trim(key)) + "=" + value;
            lines.push_back(h);
            lines.push_back(l);
        }
    }
    out->clear();
    // Every line gets CR LF, the last one included, whatever ending it had before.
    for (const Line& l : lines)
        *out += l.text + "\r\n";
    return 1;
}

int WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
    if (!file || ProfileHostPath(file).empty()) return 0;
    std::string content, out;
    // A file that is there but cannot be read is never replaced by a new one.
    if (!ProfileReadFile(file, &content) && errno != ENOENT) return 0;
    const int edit = ProfileEditText(content, section, key, value, &out);
    // Having nothing to delete counts as success and leaves the file untouched.
    return edit == 1 ? ProfileWriteFile(file, out) : edit == 2 ? 1 : 0;
}

}  // namespace platform
