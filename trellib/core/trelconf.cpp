// Settings of the workshop action library and its INI reader (see trelconf.h).
#include "trellib/core/trelconf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/path.h"
#include "platform/text.h"
#include "trellib/core/treltrace.h"

namespace {

constexpr size_t kMaxText = 255;

struct TrelConfig {
    int traceLevel = 0;
    int traceHistory = 0;
    std::string tracePath;
    int searchPathEnabled = 1;
    int ecuPathExclude = 0;
    int codPathsExclude = 0;
    std::string basePath = "..\\";
    std::string codReadPath = ".\\;.\\tab\\;.\\vm\\";
    std::string codWritePath = ".\\";
    std::string serviceMeasuresSearchPath;
    std::string ecuReplacementTmpPath = "..\\work";
};

TrelConfig g_config;
std::string g_configFile;
std::string g_configSection;
std::string g_iniFile;
int g_iniLineCount = 0;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The part of line after its last '=' with leading blanks skipped.
std::string ValueOfLine(const std::string& line) {
    size_t pos = line.rfind('=') + 1;
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    return line.substr(pos, kMaxText);
}

// The INI text of the file: 0 with *text its bytes, empty when nothing has
// the name (every key then takes its default); -1 with errno set when the
// file is there but cannot be read, so a failed read never passes for a
// file without settings.
int ReadIniText(const std::string& file, std::string* text) {
    text->clear();
    if (file.empty() || platform::PathReadFile(file, text) == 0) return 0;
    return errno == ENOENT ? 0 : -1;
}

// A raw line as the INI reader keeps it: leading blanks skipped, at most
// kMaxText characters, trailing blanks and CR removed.
std::string KeptLine(std::string_view raw) {
    size_t start = 0;
    while (start < raw.size() && IsBlank(raw[start]))
        ++start;
    std::string line(raw.substr(start, kMaxText));
    while (!line.empty() && (IsBlank(line.back()) || line.back() == '\r'))
        line.pop_back();
    return line;
}

// The next line of text from *pos; false at the end, where a last line
// without a line feed is not read.
bool NextLine(std::string_view text, size_t* pos, std::string* line) {
    const size_t lf = text.find('\n', *pos);
    if (lf == std::string_view::npos) return false;
    *line = KeptLine(text.substr(*pos, lf - *pos));
    *pos = lf + 1;
    ++g_iniLineCount;
    return true;
}

// Scans the INI text for the section and the key; true with *value set.
// A key line without '=' ends the search.
bool FindValue(std::string_view text, const char* section, const char* key, std::string* value) {
    const std::string header = std::string("[") + section + "]";
    std::string line;
    bool inSection = false;
    for (size_t pos = 0; NextLine(text, &pos, &line);) {
        if (!inSection) {
            inSection = platform::StartsWithNoCase(line, header);
            continue;
        }
        if (!line.empty() && line[0] == '[') return false;
        size_t keyLen = std::strlen(key);
        if (!platform::StartsWithNoCase(line, key) || line.size() <= keyLen) continue;
        char next = line[keyLen];
        if (next != '=' && !IsBlank(next)) continue;
        if (line.find('=') == std::string::npos) return false;
        *value = ValueOfLine(line);
        return true;
    }
    return false;
}

std::string DefaultText(const char* text) {
    return std::string(text != nullptr ? text : "").substr(0, kMaxText);
}

// The key's value in the INI text, or the default when it is missing or empty.
std::string StringOf(std::string_view text, const char* section, const char* key, const char* def) {
    std::string value;
    if (FindValue(text, section, key, &value) && !value.empty()) return value;
    return DefaultText(def);
}

// The leading decimal number of the key's value (the default when missing or empty).
int IntOf(std::string_view text, const char* section, const char* key, int def) {
    const std::string value = StringOf(text, section, key, std::to_string(def).c_str());
    return int(std::strtol(value.c_str(), nullptr, 10));
}

// Creates the directory (one level) when nothing has its name; a lookup
// that fails is not taken for a missing directory.
void EnsureDirectory(const std::string& path) {
    if (path.empty()) return;
    std::string host;
    if (platform::PathResolve(path, &host) != platform::kPathOk) return;
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    if (platform::PathIsMissing(host)) mkdir(host.c_str(), 0777);
}

std::string CurrentDirBackslash() {
    std::string dir = platform::PathCurrentDir();
    for (char& c : dir)
        if (c == '/') c = '\\';
    while (!dir.empty() && dir.back() == '\\')
        dir.pop_back();
    return dir;
}

void WriteConfigBlock() {
    const std::string line70(70, '-');
    TrelConfig& c = g_config;
    trelTracePrintf("%s\n", line70.c_str());
    trelTracePrintf("TRELLIB TRACE - ");
    trcWriteDate(trelTraceRecord());
    trelTracePrintf("\n%s\n", line70.c_str());
    trelTracePrintf("Configuration:\n");
    trelTracePrintf("\tTraceLevel = %d\n", c.traceLevel != 0 ? 1 : 0);
    trelTracePrintf("\tTraceHistory = %d\n", c.traceHistory);
    trelTracePrintf("\tTracePath = %s\n", c.tracePath.c_str());
    trelTracePrintf("\tSearchPathEnabled = %d\n", c.searchPathEnabled);
    trelTracePrintf("\tEcuPathExclude = %d\n", c.ecuPathExclude);
    trelTracePrintf("\tCodPathsExclude = %d\n", c.codPathsExclude);
    trelTracePrintf("\tBasePath = %s\n", c.basePath.c_str());
    trelTracePrintf("\tCodReadPath = %s\n", c.codReadPath.c_str());
    trelTracePrintf("\tCodWritePath = %s\n", c.codWritePath.c_str());
    trelTracePrintf("\tServiceMeasuresSearchPath = %s\n", c.serviceMeasuresSearchPath.c_str());
    trelTracePrintf("\tEcuReplacementTmpPath = %s\n", c.ecuReplacementTmpPath.c_str());
}

}  // namespace

int trelReadConfig(const char* pszFileName, const char* pszSection) {
    if (pszFileName == nullptr || *pszFileName == '\0' || pszSection == nullptr || *pszSection == '\0')
        return 0;
    const std::string file = std::string(pszFileName).substr(0, kMaxText);
    std::string text;
    if (ReadIniText(file, &text) != 0) return -1;  // every setting stays as it was
    g_configFile = file;
    g_configSection = pszSection;
    iniSetFile(g_configFile);
    const char* s = pszSection;
    TrelConfig c;
    c.traceLevel = int16_t(IntOf(text, s, "TraceLevel", 0));
    c.traceHistory = IntOf(text, s, "TraceHistory", 0);
    c.tracePath = StringOf(text, s, "TracePath", "");
    c.searchPathEnabled = IntOf(text, s, "SearchPathEnabled", 1);
    c.ecuPathExclude = IntOf(text, s, "EcuPathExclude", 0);
    c.codPathsExclude = IntOf(text, s, "CodPathsExclude", 0);
    c.basePath = StringOf(text, s, "BasePath", "..\\");
    c.codReadPath = StringOf(text, s, "CodReadPath", ".\\;.\\tab\\;.\\vm\\");
    c.codWritePath = StringOf(text, s, "CodWritePath", ".\\");
    c.serviceMeasuresSearchPath = StringOf(text, s, "ServiceMeasuresSearchPath", "");
    c.ecuReplacementTmpPath = StringOf(text, s, "EcuReplacementTmpPath", "..\\work");
    g_config = c;
    EnsureDirectory(c.tracePath);
    EnsureDirectory(c.codWritePath);
    EnsureDirectory(c.ecuReplacementTmpPath);
    trelTraceSetLevel(c.traceLevel);
    if (trelTraceGetLevel() != 0) WriteConfigBlock();
    if (!c.serviceMeasuresSearchPath.empty())
        trelMakeAbsolutePath(c.serviceMeasuresSearchPath, &g_config.serviceMeasuresSearchPath);
    std::string& tmp = g_config.ecuReplacementTmpPath;
    if (!tmp.empty() && tmp.back() != '\\') tmp += '\\';
    return 0;
}

int trelGetTraceLevel() {
    return g_config.traceLevel;
}
int trelGetTraceHistory() {
    return g_config.traceHistory != 0 ? 1 : 0;
}
int trelGetSearchPathEnabled() {
    return g_config.searchPathEnabled != 0 ? 1 : 0;
}
int trelGetEcuPathExclude() {
    return g_config.ecuPathExclude != 0 ? 1 : 0;
}
int trelGetCodPathsExclude() {
    return g_config.codPathsExclude != 0 ? 1 : 0;
}
const std::string& trelGetTracePath() {
    return g_config.tracePath;
}
const std::string& trelGetBasePath() {
    return g_config.basePath;
}
const std::string& trelGetCodReadPath() {
    return g_config.codReadPath;
}
const std::string& trelGetCodWritePath() {
    return g_config.codWritePath;
}
const std::string& trelGetServiceMeasuresSearchPath() {
    return g_config.serviceMeasuresSearchPath;
}
const std::string& trelGetEcuReplacementTmpPath() {
    return g_config.ecuReplacementTmpPath;
}

int trelMakeAbsolutePath(const std::string& pszPath, std::string* pszOut) {
    pszOut->clear();
    if (pszPath.empty()) return 1;
    std::string path = pszPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    std::string result;
    if (platform::PathHasDrive(path) || path[0] == '\\') {
        result = path;
    } else {
        std::string base = CurrentDirBackslash();
        if (path.rfind(".\\", 0) == 0) {
            result = base + path.substr(1);
        } else if (path.rfind("..", 0) == 0) {
            size_t pos = 0;
            // Each leading "..\" (and a final "..") climbs one level.
            while (path.compare(pos, 3, "..\\") == 0 || path.compare(pos, std::string::npos, "..") == 0) {
                size_t cut = base.rfind('\\');
                base.resize(cut == std::string::npos ? 0 : cut);
                pos = std::min(pos + 3, path.size());
            }
            result = pos < path.size() ? base + "\\" + path.substr(pos) : (base.empty() ? "\\" : base);
        } else {
            result = base + "\\" + path;
        }
    }
    for (char& c : result)
        c = platform::AsciiUpper(c);
    *pszOut = result;
    return 0;
}

bool trelNextFreeFileName(std::string* pszName) {
    // Free means nothing has the name; a name whose lookup fails is not taken
    // for free (the trace would replace a file it could not see).
    auto state = [](const std::string& name) {
        platform::PathDirEntry entry;
        if (platform::PathLookup(name, &entry) != 0) return -1;
        return entry.kind == platform::kEntryNone ? 0 : 1;
    };
    for (int i = 0; i <= 999; ++i) {
        std::string candidate = i == 0 ? *pszName : *pszName + "." + std::to_string(i);
        const int taken = state(candidate);
        if (taken < 0) return false;
        if (taken == 0) {
            *pszName = candidate;
            return true;
        }
    }
    return false;
}

void iniSetFile(const std::string& pszFile) {
    g_iniFile = pszFile;
}
const std::string& iniGetFile() {
    return g_iniFile;
}

int iniReadValue(const char* pszSection, const char* pszKey, const char* pszDefault, std::string* pszOut,
                 const std::string& pszFile) {
    *pszOut = DefaultText(pszDefault);
    std::string text, value;
    if (ReadIniText(pszFile, &text) == 0 && FindValue(text, pszSection, pszKey, &value)) *pszOut = value;
    return int(pszOut->size());
}

std::string iniGetString(const char* pszSection, const char* pszKey, const char* pszDefault) {
    std::string text;
    if (ReadIniText(g_iniFile, &text) != 0) return DefaultText(pszDefault);
    return StringOf(text, pszSection, pszKey, pszDefault);
}

int iniGetInt(const char* pszSection, const char* pszKey, int iDefault) {
    std::string text;
    if (ReadIniText(g_iniFile, &text) != 0) return iDefault;
    return IntOf(text, pszSection, pszKey, iDefault);
}

bool iniReadLine(FILE* pFile, std::string* pszLine) {
    std::string raw;
    int ch;
    while ((ch = std::fgetc(pFile)) != EOF && ch != '\n')
        raw.push_back(char(ch));
    *pszLine = KeptLine(raw);
    ++g_iniLineCount;
    return ch == '\n';
}

int iniGetLineCount() {
    return g_iniLineCount;
}
