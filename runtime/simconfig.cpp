// Reading the simulated runtime's configuration file (see simconfig.h).
#include "runtime/simconfig.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "runtime/ecudesc.h"

namespace apisim {
namespace {

// Parses the ini file line by line into trimmed name and value pairs; the single-value lookup runs
// that same parse on each call, so nothing is cached.
const char kConfigFile[] = "api32.ini";

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    // Without this return, a blank string would pass npos to substr, which throws
    // std::out_of_range.
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

}  // namespace

std::string ConfigDir() {
    const char* dir = getenv("MORVANE_INI_PATH");
    return dir && *dir ? dir : ".";
}

bool ConfigFileEntries(const std::string& dir, std::vector<std::pair<std::string, std::string>>* entries) {
    entries->clear();
    std::string text;
    // errno must still hold the failed read's error here, since it alone separates a missing file
    // from an unreadable one.
    if (!DescReadFile(dir + "/" + kConfigFile, &text)) return errno == ENOENT;
    std::istringstream in(text);
    std::string line;
    bool in_section = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            // The whole trimmed line must match, so text after the bracket closes the section; a
            // repeated header reopens it.
            in_section = Upper(line) == "[CONFIGURATION]";
            continue;
        }
        // Only the first '=' splits: "a = b=c" gives "a" and "b=c".
        size_t eq = line.find('=');
        if (!in_section || eq == std::string::npos) continue;
        entries->emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
    }
    return true;
}

std::string ConfigFileValue(const std::string& dir, const std::string& name) {
    std::string value;
    std::vector<std::pair<std::string, std::string>> entries;
    ConfigFileEntries(dir, &entries);
    // No early exit, so a later duplicate overwrites.
    for (const auto& [key, v] : entries)
        if (Upper(key) == Upper(name)) value = v;
    return value;
}

}  // namespace apisim
