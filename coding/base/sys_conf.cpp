// The coding library's path configuration (see sys_conf.h).
#include "coding/base/sys_conf.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/coding_settings.h"
#include "coding/base/dirpath.h"
#include "coding/base/inifile.h"
#include "platform/path.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace {

const char kModule[] = "SYS_CONF";
const char kPaths[] = "Pfadangaben";

std::string g_slots[4];
int g_return_value = 0;

std::unique_ptr<CFilePath>& IniFile() {
    static std::unique_ptr<CFilePath> file;
    return file;
}

std::string WithBackslash(std::string dir) {
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    return dir;
}

// The key's value as the profile file holds it (def when missing); false
// when the file is there and cannot be read.
bool ReadIni(const char* key, const char* def, const char* section, std::string* out) {
    out->clear();
    const auto ini = CIniFile::Load(coapiGetIniFileName());
    if (!ini) return false;
    const char* value = ini->GetString(key, def, section);
    *out = value ? value : "";
    return true;
}

// The longest path the coding library's path buffers hold (260 with the zero).
const size_t kMaxAbsPath = 259;

bool IsAbsolute(const std::string& path) {
    return (path.size() > 1 && path[1] == ':') || (!path.empty() && path[0] == '\\');
}

std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Joins a directory (no trailing backslash) and a name: ".\x" goes into the
// directory, each leading "..\" climbs one directory while one is left, any
// other name is appended. A name such as "..x.txt" climbs nothing: it names a
// file, not the parent directory.
std::string JoinDirName(std::string dir, std::string_view name) {
    if (name.substr(0, 2) == ".\\") return dir + std::string(name.substr(1));
    size_t sep;
    while (name.substr(0, 3) == "..\\" && (sep = dir.rfind('\\')) != std::string::npos) {
        dir.erase(sep);
        name.remove_prefix(3);
    }
    return dir + "\\" + std::string(name);
}

bool SlotOk(int slot, const char* function) {
    if (slot >= 0 && slot <= 3) return true;
    CEMSetError(4430, CEM_TRACE, kModule, function, 1);
    return false;
}

const char kPfdModule[] = "COAPIPFD";
const char kAbsPathFunction[] = "coapiGetAbsPathInfo";

// A value of section "Pfadangaben" placed below the search path once one is
// set: one leading "..\" removed, "-" kept.
std::string BelowSearchPath(std::string value) {
    if (!CodingSearchPathIsSet() || value == "-") return value;
    if (value.compare(0, 3, "..\\") == 0) value.erase(0, 3);
    return WithBackslash(CodingSearchPath()) + value;
}

// The directory of a key of section "Pfadangaben" without its trailing
// backslash; for "WORKING_DIR" above process 1 the two-digit process id is
// appended. 0, or 1000 (reported, step 2) for a key without value while no
// search path is set (the file would otherwise land in the root directory)
// and for a profile file that cannot be read.
int KeyDirectory(const std::string& key, std::string* dir) {
    if (!sysConfReadPathKey(key.c_str(), dir))
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kPfdModule, kAbsPathFunction, 2, key.c_str());
    *dir = Backslashed(*dir);
    if (dir->empty())
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kPfdModule, kAbsPathFunction, 2, key.c_str());
    if (dir->back() == '\\') dir->pop_back();
    if (platform::EqualNoCase(key, "WORKING_DIR") && CodingProcessId() > 1) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%-2.2d", CodingProcessId());
        *dir += suffix;
    }
    return 0;
}

// The name placed in the key's directory and, when that is still relative, in
// the current directory. 0, or 1000 (reported).
int PlaceInKeyDirectory(const std::string& key, const std::string& name, const char* file_name,
                        std::string* path) {
    if (key.empty()) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kPfdModule, kAbsPathFunction, 2);
    // The caller's current directory, taken before the profile is read: while
    // no search path is set, reading it moves the process to the program's
    // directory.
    std::string cwd = DirPathWindowsForm(platform::PathCurrentDir());
    std::string dir;
    if (int r = KeyDirectory(key, &dir)) return r;
    *path = JoinDirName(dir, name);
    if (IsAbsolute(*path)) return 0;
    if (cwd.empty())
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kPfdModule, kAbsPathFunction, 8, file_name);
    if (cwd.back() == '\\') cwd.pop_back();
    *path = JoinDirName(cwd, *path);
    return 0;
}

}  // namespace

void coapiSetIniFileName(const char* dir) {
    IniFile() = std::make_unique<CFilePath>(dir && *dir ? dir : "..\\cfgdat", "coapi.ini");
}

std::string coapiGetIniFileName() {
    if (!IniFile()) coapiSetIniFileName(nullptr);
    return IniFile()->GetFullName();
}

bool coapiGetEnvString(const char* key, const char* def, const char* section, std::string* value) {
    if (!ReadIni(key, def, section, value)) return false;
    if (std::string_view(section ? section : "") == kPaths) *value = BelowSearchPath(*value);
    return true;
}

std::string sysConfBelowSearchPath(const std::string& value) {
    return BelowSearchPath(value);
}

bool sysConfReadIniText(std::string* content) {
    content->clear();
    const auto ini = CIniFile::Load(coapiGetIniFileName());  // named as ReadIni names it
    if (!ini) return false;
    *content = ini->Text();
    return true;
}

bool sysConfReadPathKey(const char* key, std::string* value) {
    std::string content;
    value->clear();
    if (!sysConfReadIniText(&content)) return false;
    platform::ProfileValueOf(content, kPaths, key ? key : "", value);
    *value = BelowSearchPath(*value);
    return true;
}

int sysConfReadPath(const char* key, std::string* out) {
    out->clear();
    std::string value;
    if (!coapiGetEnvString(key, "", kPaths, &value)) return kSysConfUnreadable;
    std::replace(value.begin(), value.end(), '/', '\\');
    if ((!value.empty() && value[0] == '\\') || (value.size() > 1 && value[1] == ':')) {
        *out = value;
    } else {
        *out = DirPathWindowsForm(platform::PathCurrentDir());
        if (value.compare(0, 2, ".\\") == 0) {
            *out += value.substr(1);
        } else if (value.compare(0, 3, "..\\") == 0) {
            size_t sep = out->rfind('\\');
            if (sep == std::string::npos) {
                out->clear();
                return -1;
            }
            *out = out->substr(0, sep) + value.substr(2);
        } else if (!value.empty() && value[0] == '.') {
            out->clear();
            return -1;
        } else {
            *out += "\\" + value;
        }
    }
    *out += "\\";
    return 0;
}

int sysConfReadValue(const char* key, std::string* out) {
    std::string raw;
    if (!ReadIni(key, "", kPaths, &raw) || (!raw.empty() && !coapiGetEnvString(key, "", kPaths, out))) {
        out->clear();
        return kSysConfUnreadable;
    }
    // A missing index key means plain files, as the data readers expect "-".
    if (raw.empty()) *out = "-";
    return 0;
}

int sysConfInit(const char* series, int flag) {
    const std::string s = series ? series : "";
    const std::string keys[4] = {s + (flag ? "_PFAD_VTDATEN" : "_PFAD_DATEN"), s + "_PFAD_TAB",
                                 "SYS_DATDIR_DATEI", "SYS_VMDIR_DATEI"};
    int result = 0;
    for (int slot = 0; slot < 4; ++slot) {
        const int r = slot < 2 ? sysConfReadPath(keys[slot].c_str(), &g_slots[slot])
                               : sysConfReadValue(keys[slot].c_str(), &g_slots[slot]);
        if (r == 0 || result != 0) continue;
        // A profile file that cannot be read leaves the slot unknown, never a
        // directory of the defaults.
        result = r == kSysConfUnreadable
                     ? CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, "sysConfInit", slot + 1,
                                    coapiGetIniFileName().c_str())
                     : CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, "sysConfInit", slot + 1,
                                    keys[slot].c_str());
    }
    return result;
}

int sysConfInitBrNr(int number, int flag) {
    sysConfClear();
    char series[16];
    std::snprintf(series, sizeof series, "%c%02d", number == 50 ? 'R' : 'E', number);
    return sysConfInit(series, flag);
}

const SysConfSeries kSysConfSeries[kSysConfSeriesCount] = {
    {"E36", 36}, {"E38", 38}, {"E39", 39}, {"E46", 46}, {"E52", 52},
    {"E53", 53}, {"E60", 60}, {"E65", 65}, {"E83", 83}, {"R50", 50},
};

const SysConfActionSeries kSysConfActionSeries[kSysConfActionSeriesCount] = {
    {4601, "E46"}, {3901, "E39"}, {3801, "E38"}, {6501, "E65"}, {5301, "E53"}, {8301, "E83"}, {5001, "R50"},
};

int sysConfSeriesNumber(const char* name) {
    for (const SysConfSeries& s : kSysConfSeries) {
        if (name && std::string_view(name) == s.name) return s.number;
    }
    return -1;
}

const char* sysConfSeriesName(int number) {
    for (const SysConfSeries& s : kSysConfSeries) {
        if (s.number == number) return s.name;
    }
    return nullptr;
}

void sysConfClear() {
    for (std::string& slot : g_slots)
        slot.clear();
}

int sysConfGetInfo(int slot, std::string* out) {
    if (!SlotOk(slot, "sysConfGetInfo")) return 30;
    *out = g_slots[slot];
    return 0;
}

int sysConfAddPath(int slot, const char* file, std::string* out) {
    if (!SlotOk(slot, "sysConfAddPath")) return 30;
    *out = g_slots[slot] + (file ? file : "");
    return 0;
}

std::string coapiGetBrRefDatFileName() {
    std::string dir;
    if (CodingSearchPathIsSet()) {
        if (!coapiGetEnvString("QXX_PFAD_DATEN", "daten", kPaths, &dir)) return "";
        return WithBackslash(dir) + "br_ref.dat";
    }
    if (!ReadIni("QXX_PFAD_DATEN", "..\\daten", kPaths, &dir)) return "";
    return CFilePath(dir, "br_ref.dat").GetFullName();
}

std::string coapiGetErrorTextFileName() {
    const std::string name = "coapierr." + CodingLanguage();
    std::string full, dir;
    if (CodingSearchPathIsSet()) {
        if (!coapiGetEnvString("ERROR_TEXTE", "cfgdat", kPaths, &dir)) return "";
        full = WithBackslash(dir) + name;
    } else {
        if (!ReadIni("ERROR_TEXTE", "..\\cfgdat\\", kPaths, &dir)) return "";
        full = CFilePath(dir, name).GetFullName();
    }
    if (CodingLanguage() != "ger") return full;
    // The old name stands in only where the new one is missing: a failed
    // lookup leaves the new name, whose read then reports the failure.
    platform::PathDirEntry entry;
    if (platform::PathLookup(full, &entry) != 0 || entry.kind != platform::kEntryNone) return full;
    // The old name is taken when it is there or its lookup fails: its read
    // then reports the failure, where the missing new name would read as
    // "not found".
    const std::string old = full.substr(0, full.size() - 3) + "txt";
    if (platform::PathLookup(old, &entry) != 0) return old;
    return entry.kind != platform::kEntryNone && platform::PathIsReadableFile(old) ? old : full;
}

void CDHSetReturnVal(int value) {
    g_return_value = value;
}

void CDHGetReturnVal(int* value) {
    if (value) *value = g_return_value;
}

int sysConfGetAbsPathInfo(const char* key, const char* file_name, std::string* abs_path) {
    if (abs_path) abs_path->clear();
    const std::string name = Backslashed(file_name ? file_name : "");
    if (name.empty() || !abs_path)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kPfdModule, kAbsPathFunction, 1);
    // A name with a drive or a leading backslash is taken as given; this
    // platform has no current drive to put in front.
    std::string path = name;
    if (!IsAbsolute(name)) {
        if (int r = PlaceInKeyDirectory(key ? key : "", name, file_name, &path)) return r;
    }
    if (path.size() > kMaxAbsPath)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kPfdModule, kAbsPathFunction, 9, file_name);
    for (char& c : path)
        c = platform::AsciiUpper(c);
    *abs_path = path;
    return 0;
}
