// The interpreter's configuration file, library list, screen list and script list.
#include "coding/script/ultconf.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "coding/script/ulttext.h"
#include "platform/path.h"
#include "platform/profile.h"

namespace {

constexpr int kValueSize = 256;  // 255 characters and the end
constexpr size_t kLineMax = 255;
constexpr size_t kScreenNameMax = 79;

// The text of a profile file, read once so that every value of a call comes
// from one read; a missing file reads as empty. False when it is there and
// cannot be read (an I/O error, no permission), which is never taken for a
// file of defaults.
bool ReadProfile(const std::string& file, std::string* content) {
    return platform::ProfileReadFile(file, content) || errno == ENOENT;
}

// The value as GetPrivateProfileString gives it into a buffer of kValueSize.
std::string Read(const std::string& content, const char* section, const char* key, const char* def) {
    std::string value;
    if (!platform::ProfileValueOf(content, section, key, &value)) value = def;
    return value.substr(0, kValueSize - 1);
}

// The path with its file name part replaced by name (drive and directory kept).
std::string ReplaceFileName(const std::string& path, const std::string& name) {
    size_t cut = path.find_last_of("\\/:");
    return (cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + name;
}

// A message of the script list (text number and name) goes to the log.
void ListMessage(unsigned text_number, const std::string& name) {
    UltLogErrorBox(text_number, "UltBuildScriptList", UltFetchText(text_number) + name);
}

// The lines of the file, each cut to 255 characters, its line end removed.
// False when the file cannot be read (a read that fails part way included).
bool ReadLines(const std::string& file, std::vector<std::string>* lines) {
    if (platform::PathReadLines(file, lines) != 0) return false;
    for (std::string& line : *lines) {
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        line.resize(std::min(line.size(), kLineMax));
    }
    return true;
}

struct Node {
    std::string name;
    std::string description;
    std::vector<std::string> entries;
    std::vector<size_t> children;
    int level = 0;
};

// The section name of a line "[name]" (up to the "]").
std::string SectionName(const std::string& line) {
    size_t end = line.find(']', 1);
    return line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

// Takes the ENTRY= and DESCRIPTION= lines of the node's section: the first line
// that begins with "[" and the node's name (compared over the name's length).
void ReadSection(const std::vector<std::string>& lines, Node* node) {
    size_t i = 0;
    while (i < lines.size() &&
           !(lines[i].rfind("[", 0) == 0 && lines[i].compare(1, node->name.size(), node->name) == 0))
        ++i;
    for (++i; i < lines.size() && lines[i].rfind("[", 0) != 0; ++i) {
        if (lines[i].rfind("ENTRY=", 0) == 0) node->entries.push_back(lines[i].substr(6));
        if (lines[i].rfind("DESCRIPTION=", 0) == 0) node->description = lines[i].substr(12);
    }
}

void Emit(const std::vector<Node>& nodes, size_t n, std::vector<UltScriptListEntry>* list) {
    const Node& node = nodes[n];
    list->push_back({"", node.description, 1, node.level, false});
    for (const std::string& entry : node.entries) {
        size_t comma = entry.find(',');
        std::string name = entry.substr(0, comma), description;
        if (comma != std::string::npos) {
            size_t next = entry.find(',', comma + 1);
            description =
                entry.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
        }
        list->push_back({name, description, 2, node.level + 1, false});
    }
    for (size_t child : node.children)
        Emit(nodes, child, list);
}

}  // namespace

int UltReadConfig(const std::string& config_file, const std::string& default_list_path,
                  UltConfigRecord* config, UltScriptSettings* settings, uint32_t* event_flags) {
    std::string f;
    if (!platform::ProfileReadFile(config_file, &f)) return -1;
    *config = UltConfigRecord{};
    *settings = UltScriptSettings{};
    config->language =
        Read(f, "ENVIRON", "LANGUAGE", "DEUTSCH") == "ENGLISCH" ? ULT_LANGUAGE_ENGLISH : ULT_LANGUAGE_GERMAN;
    std::string printer = Read(f, "ENVIRON", "DRUCKER", "NEIN");
    config->printer = printer == "JA" || printer == "PEM" ? 1 : printer == "WIN" ? 2 : 0;
    config->barcode = Read(f, "ENVIRON", "BARCODE", "NEIN") == "JA";
    config->pem = Read(f, "ENVIRON", "PEM", "NEIN") == "JA";
    if (!config->pem) *event_flags &= ~0x20u;
    std::string dtm = Read(f, "ENVIRON", "DTM", "NEIN");
    config->dtm = dtm == "JA";
    if (dtm == "JA") *event_flags |= 0x40u;
    if (dtm == "NEIN") *event_flags &= ~0x40u;
    settings->editor = Read(f, "SCRIPT", "EDITOR", "DOS") == "WIN";
    settings->select_dialog = Read(f, "SCRIPT", "SCRIPTSELECT", "LIST") == "DIALOG";
    settings->script_list_file =
        ReplaceFileName(default_list_path, Read(f, "SCRIPT", "DEFINI", "ultescr.ini"));
    return 0;
}

std::vector<std::string> UltReadLibraryList(const std::string& config_file) {
    std::vector<std::string> libraries;
    std::string f;
    ReadProfile(config_file, &f);
    int count = std::atoi(Read(f, "LIBS", "NUMOF", "0").c_str());
    for (int i = 1; i <= count; ++i) {
        std::string name = Read(f, "LIBS", std::to_string(i).c_str(), "");
        if (!name.empty()) libraries.push_back(name);
    }
    return libraries;
}

int UltWriteScreenList(const std::string& profile_file, const std::vector<std::string>& screens) {
    const char* f = profile_file.c_str();
    // The screens listed so far decide which sections are set anew: a file
    // that cannot be read is not rewritten as one without screens.
    std::string content, count_text;
    if (!ReadProfile(profile_file, &content)) return -1;
    platform::ProfileValueOf(content, "OBT_SCREEN", "ScreenCount", &count_text);
    int old_count = platform::ProfileIntOf(count_text, 0);
    std::vector<std::string> listed;
    for (int i = 1; i <= old_count; ++i)
        listed.push_back(
            Read(content, "OBT_SCREEN", ("Screen" + std::to_string(i)).c_str(), "").substr(0, kScreenNameMax));
    auto contains = [](const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    };
    for (const std::string& screen : screens)
        if (!contains(listed, screen) &&
            !platform::WritePrivateProfileString(("SCREEN_" + screen).c_str(), "SelectSetCount", "0", f))
            return -1;
    for (const std::string& old : listed)
        if (!contains(screens, old))
            platform::WritePrivateProfileString(("SCREEN_" + old).c_str(), nullptr, nullptr, f);
    platform::WritePrivateProfileString("OBT_SCREEN", nullptr, nullptr, f);
    if (!platform::WritePrivateProfileString("OBT_SCREEN", "ScreenCount",
                                             std::to_string(screens.size()).c_str(), f))
        return -1;
    for (size_t i = 0; i < screens.size(); ++i)
        if (!platform::WritePrivateProfileString("OBT_SCREEN", ("Screen" + std::to_string(i + 1)).c_str(),
                                                 screens[i].substr(0, kScreenNameMax).c_str(), f))
            return -1;
    return 0;
}

int UltBuildScriptList(const std::string& list_file, std::vector<UltScriptListEntry>* list) {
    list->clear();
    std::vector<std::string> lines;
    if (!ReadLines(list_file, &lines)) {
        ListMessage(317, list_file);
        return -2;
    }
    std::vector<Node> nodes;
    std::vector<size_t> top;
    for (const std::string& line : lines) {
        if (line.rfind("[", 0) != 0) continue;
        std::string name = SectionName(line);
        auto named = [&](const std::string& n) {
            return std::find_if(nodes.begin(), nodes.end(), [&](const Node& x) { return x.name == n; });
        };
        if (named(name) != nodes.end()) {
            ListMessage(431, name);
            return -1;
        }
        Node node;
        node.name = name;
        size_t last = name.rfind('_');
        if (last != std::string::npos && last > 0) {
            auto parent = named(name.substr(0, last));
            if (parent == nodes.end()) {
                ListMessage(433, name);
                return -1;
            }
            node.level = parent->level + 1;
            parent->children.push_back(nodes.size());
        } else {
            top.push_back(nodes.size());
        }
        nodes.push_back(std::move(node));
    }
    for (size_t n = nodes.size(); n-- > 0;)
        ReadSection(lines, &nodes[n]);
    for (size_t n : top)
        Emit(nodes, n, list);
    if (!list->empty()) list->front().selected = true;
    list->push_back({"", "", 0, -1, false});
    return 0;
}
