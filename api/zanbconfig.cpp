// Configuration lists: the settings-file reader, typed lookups and setters, copy,
// merge and apply.
#include "api/zanbconfig.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "api/zanbframe.h"
#include "api/zanbtrace.h"
#include "platform/path.h"

const char kZanbSettingsFile[] = "zanb.ini";

namespace {

ConfigList g_zan_settings;
ConfigList g_morvane_settings;

// One physical read of the settings file takes at most this many characters.
const size_t kMaxLinePiece = 299;

const char kBlanks[] = " \t\r\n\v\f";

std::string_view Trim(std::string_view s) {
    size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return std::string_view();
    size_t last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// The first checks of every getter and setter: the list given, the identifier
// given and not empty. 0, or the refusal's code (the frame is then left).
int CheckListAndIdentifier(ZanbFrame& frame, unsigned long line, const ConfigList* list,
                           const char* identifier) {
    if (!list) return frame.Refuse(line, "'CfgList' is <NULL>.");
    if (!identifier) return frame.Refuse(line, "'Identifier' is <NULL>.");
    if (!*identifier) return frame.Refuse(line, "'Identifier' is empty.");
    return 0;
}

// A C-heap copy of the text; NULL when memory runs out.
char* HeapText(std::string_view text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return nullptr;
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// Frees every entry behind the head and its texts; the head's next becomes NULL.
void ClearEntries(ConfigList* list) {
    ConfigList* e = list->next;
    list->next = nullptr;
    while (e) {
        ConfigList* next = e->next;
        std::free(e->Identifier);
        std::free(e->Value);
        std::free(e);
        e = next;
    }
}

// The last link of the list: the head's or the last entry's next.
ConfigList** TailLink(ConfigList* list) {
    ConfigList** link = &list->next;
    while (*link)
        link = &(*link)->next;
    return link;
}

// Appends a new entry with copies of both texts at *tail, which becomes the new
// entry's next. False (nothing appended) when memory runs out.
bool AppendAt(ConfigList*** tail, std::string_view identifier, std::string_view value) {
    ConfigList* e = static_cast<ConfigList*>(std::calloc(1, sizeof(ConfigList)));
    if (e) {
        e->Identifier = HeapText(identifier);
        e->Value = HeapText(value);
    }
    if (!e || !e->Identifier || !e->Value) {
        if (e) {
            std::free(e->Identifier);
            std::free(e->Value);
        }
        std::free(e);
        return false;
    }
    **tail = e;
    *tail = &e->next;
    return true;
}

const ConfigList* Find(const ConfigList* list, std::string_view identifier) {
    for (const ConfigList* e = list->next; e; e = e->next)
        if (e->Identifier && e->Identifier == identifier) return e;
    return nullptr;
}

// Sets identifier to value in place or appends it (arguments already checked).
// The new text is copied before the old one is freed, so a value taken from the
// list itself stays valid. False (list unchanged) when memory runs out.
bool Store(ConfigList* list, std::string_view identifier, std::string_view value) {
    if (ConfigList* e = const_cast<ConfigList*>(Find(list, identifier))) {
        char* copy = HeapText(value);
        if (!copy) return false;
        std::free(e->Value);
        e->Value = copy;
        return true;
    }
    ConfigList** tail = TailLink(list);
    return AppendAt(&tail, identifier, value);
}

// An entry's value text; a NULL text (a list a caller built) reads as empty.
const char* ValueText(const ConfigList* e) {
    return e->Value ? e->Value : "";
}

// Reads the next line piece: at most kMaxLinePiece characters, up to and without
// a line feed. False at the end of the file or at a read error (ferror).
bool ReadLinePiece(FILE* f, std::string* piece) {
    piece->clear();
    int c = EOF;
    while (piece->size() < kMaxLinePiece && (c = std::getc(f)) != EOF) {
        if (c == '\n') return true;
        piece->push_back(char(c));
    }
    return !std::ferror(f) && (!piece->empty() || c != EOF);
}

struct BoolText {
    const char* text;
    int value;
};
const BoolText kBoolTexts[] = {{"TRUE", 1}, {"1", 1},    {"WAHR", 1},  {"YES", 1}, {"Y", 1},
                               {"JA", 1},   {"J", 1},    {"FALSE", 0}, {"0", 0},   {"FALSCH", 0},
                               {"NO", 0},   {"NEIN", 0}, {"N", 0}};

}  // namespace

ConfigList* zanbZanSettings() {
    return &g_zan_settings;
}

ConfigList* zanbMorvaneSettings() {
    return &g_morvane_settings;
}

int zanbFreeConfiguration(ConfigList* list) {
    ZanbFrame frame("zanbFreeConfiguration()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("p", {{"CfgList", list}}), kZanbTraced);
    if (!list) return frame.Refuse(__LINE__, "'CfgList' is <NULL>.");
    ClearEntries(list);
    return frame.Leave(__LINE__);
}

int zanbInitConfiguration(ConfigList* list) {
    if (!list) return ZANB_ERR_ARGUMENT;
    if (list->next) return zanbFreeConfiguration(list);
    return 0;
}

int zanbReadConfiguration(ConfigList* list, const char* file_name) {
    static const char kFunction[] = "zanbReadConfiguration()";
    if (!list) return ZANB_ERR_ARGUMENT;
    int rc = zanbFreeConfiguration(list);
    if (rc != 0) return rc;

    const char* name = file_name ? file_name : kZanbSettingsFile;
    FILE* f = nullptr;
    if (*name == '\0') {
        rc = ZANB_ERR_CONFIG_NO_NAME;
    } else if (!platform::PathIsReadableFile(name) || !(f = platform::PathFopen(name, "r"))) {
        rc = ZANB_ERR_CONFIG_OPEN;
    }
    if (f) {
        std::string piece;
        ConfigList** tail = &list->next;
        while (ReadLinePiece(f, &piece)) {
            std::string_view line = Trim(piece);
            if (line.empty() || line[0] == ';') continue;
            size_t eq = line.find('=');
            if (eq == std::string_view::npos) continue;
            if (!AppendAt(&tail, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)))) {
                rc = ZANB_ERR_SYSTEM;
                break;
            }
        }
        if (rc == 0 && std::ferror(f)) {  // a read that failed is no end: no half list
            ClearEntries(list);
            rc = ZANB_ERR_CONFIG_OPEN;
        }
        std::fclose(f);
    }
    zanbTraceLeave(__FILE__, kFunction, __LINE__, rc);
    return rc;
}

int zanbReloadZanSettings() {
    zanbInitConfiguration(zanbZanSettings());
    const int rc = zanbReadConfiguration(zanbZanSettings(), nullptr);
    return rc == ZANB_ERR_CONFIG_OPEN && platform::PathIsMissing(kZanbSettingsFile) ? 0 : rc;
}

int zanbGetStringConfiguration(const ConfigList* list, const char* identifier, std::string* value,
                               const char* def_value) {
    ZanbFrame frame("zanbGetStringConfiguration()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("psps", {{"CfgList", list},
                                                 {"Identifier", identifier},
                                                 {"Value", static_cast<const void*>(value)},
                                                 {"DefValue", def_value}}),
                    kZanbTraced);
    if (int rc = CheckListAndIdentifier(frame, __LINE__, list, identifier)) return rc;
    if (!value) return frame.Refuse(__LINE__, "'Value' is <NULL>.");
    if (!def_value) return frame.Refuse(__LINE__, "'DefValue' is <NULL>.");
    if (!*def_value) return frame.Refuse(__LINE__, "'DefValue' is empty.");
    const ConfigList* e = Find(list, identifier);
    *value = e ? ValueText(e) : def_value;
    return frame.Leave(__LINE__);
}

int zanbGetStringConfigurationNoTrace(const ConfigList* list, const char* identifier, std::string* value,
                                      const char* def_value) {
    if (!list || !identifier || !*identifier || !value || !def_value) return ZANB_ERR_ARGUMENT;
    const ConfigList* e = Find(list, identifier);
    *value = e ? ValueText(e) : def_value;
    return 0;
}

namespace {

// Reads an int like strtol with base 0; false when the text holds no number. A
// value out of the int range is no number here rather than a wrapped one.
bool IntValue(const char* text, int* value) {
    const char* start = text;
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(start, &end, 0);
    if (end == start || errno == ERANGE || n < INT_MIN || n > INT_MAX) return false;
    *value = int(n);
    return true;
}

// Reads a flag: the first text of kBoolTexts equal to the upper-cased value.
bool BoolValue(const char* text, int* value) {
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    for (const BoolText& t : kBoolTexts) {
        if (upper == t.text) {
            *value = t.value;
            return true;
        }
    }
    return false;
}

// The int and bool getters: the arguments checked, the default stored, then the
// first matching entry's value converted. 0, 10002, or 10652 with the default kept.
int GetConvertedConfiguration(const char* function, const char* signature, const ConfigList* list,
                              const char* identifier, int* value, int def_value,
                              bool (*convert)(const char*, int*)) {
    ZanbFrame frame(function, __FILE__, __LINE__,
                    zanbTraceFormatArgs(signature, {{"CfgList", list},
                                                    {"Identifier", identifier},
                                                    {"Value", static_cast<const void*>(value)},
                                                    {"DefValue", def_value}}),
                    kZanbTraced);
    if (int rc = CheckListAndIdentifier(frame, __LINE__, list, identifier)) return rc;
    if (!value) return frame.Refuse(__LINE__, "'Value' is <NULL>.");
    *value = def_value;
    const ConfigList* e = Find(list, identifier);
    if (e && !convert(ValueText(e), value)) return frame.Leave(__LINE__, ZANB_ERR_CONFIG_VALUE);
    return frame.Leave(__LINE__);
}

}  // namespace

int zanbGetIntConfiguration(const ConfigList* list, const char* identifier, int* value, int def_value) {
    return GetConvertedConfiguration("zanbGetIntConfiguration()", "pspi", list, identifier, value, def_value,
                                     IntValue);
}

int zanbGetBoolConfiguration(const ConfigList* list, const char* identifier, int* value, int def_value) {
    return GetConvertedConfiguration("zanbGetBoolConfiguration()", "pspb", list, identifier, value, def_value,
                                     BoolValue);
}

int zanbSetStringConfiguration(ConfigList* list, const char* identifier, const char* value) {
    ZanbFrame frame(
        "zanbSetStringConfiguration()", __FILE__, __LINE__,
        zanbTraceFormatArgs("pss", {{"CfgList", list}, {"Identifier", identifier}, {"Value", value}}),
        kZanbTraced);
    if (int rc = CheckListAndIdentifier(frame, __LINE__, list, identifier)) return rc;
    if (!value) return frame.Refuse(__LINE__, "'Value' is <NULL>.");
    if (!*value) return frame.Refuse(__LINE__, "'Value' is empty.");
    if (!Store(list, identifier, value)) return frame.Leave(__LINE__, ZANB_ERR_SYSTEM);
    return frame.Leave(__LINE__);
}

int zanbSetIntConfiguration(ConfigList* list, const char* identifier, int value) {
    ZanbFrame frame(
        "zanbSetIntConfiguration()", __FILE__, __LINE__,
        zanbTraceFormatArgs("psi", {{"CfgList", list}, {"Identifier", identifier}, {"Value", value}}),
        kZanbTraced);
    if (int rc = CheckListAndIdentifier(frame, __LINE__, list, identifier)) return rc;
    if (!Store(list, identifier, std::to_string(value))) return frame.Leave(__LINE__, ZANB_ERR_SYSTEM);
    return frame.Leave(__LINE__);
}

int zanbSetBoolConfiguration(ConfigList* list, const char* identifier, int value) {
    ZanbFrame frame(
        "zanbSetBoolConfiguration()", __FILE__, __LINE__,
        zanbTraceFormatArgs("psb", {{"CfgList", list}, {"Identifier", identifier}, {"Value", value}}),
        kZanbTraced);
    if (int rc = CheckListAndIdentifier(frame, __LINE__, list, identifier)) return rc;
    if (!Store(list, identifier, value ? "1" : "0")) return frame.Leave(__LINE__, ZANB_ERR_SYSTEM);
    return frame.Leave(__LINE__);
}

int zanbCopyConfiguration(const ConfigList* source, ConfigList* target) {
    ZanbFrame frame("zanbCopyConfiguration()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("pp", {{"Source", source}, {"Target", target}}), kZanbTraced);
    if (!source) return frame.Refuse(__LINE__, "'Source' is <NULL>.");
    if (!target) return frame.Refuse(__LINE__, "'Target' is <NULL>.");
    if (source == target) return frame.Leave(__LINE__);
    int rc = zanbFreeConfiguration(target);
    if (rc != 0) {
        frame.InternalFailure(__LINE__, "zanbFreeConfiguration( Target )", rc);
        return frame.Leave(__LINE__);
    }
    ConfigList** tail = &target->next;
    for (const ConfigList* e = source->next; e; e = e->next) {
        if (!AppendAt(&tail, e->Identifier ? e->Identifier : "", ValueText(e)))
            return frame.Leave(__LINE__, ZANB_ERR_SYSTEM);
    }
    return frame.Leave(__LINE__);
}

int zanbMergeConfiguration(const ConfigList* from, ConfigList* into) {
    ZanbFrame frame("zanbMergeConfiguration()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("pp", {{"From", from}, {"Into", into}}), kZanbTraced);
    if (!from) return frame.Refuse(__LINE__, "'From' is <NULL>.");
    if (!into) return frame.Refuse(__LINE__, "'Into' is <NULL>.");
    // Merging a list into itself only replaces values (every identifier is
    // found), and a set copies the new value before it frees the old one.
    for (const ConfigList* e = from->next; e; e = e->next) {
        int rc = zanbSetStringConfiguration(into, e->Identifier, e->Value);
        if (rc != 0) {
            frame.InternalFailure(__LINE__, "zanbSetStringConfiguration( Into, pce->Identifier, pce->Value )",
                                  rc);
            return frame.Leave(__LINE__);
        }
    }
    return frame.Leave(__LINE__);
}

int zanbApplyConfiguration(const ConfigList* list, ZanbConfigOperation operation, void* op_args) {
    ZanbFrame frame("zanbApplyConfiguration()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ppp", {{"CfgList", list},
                                                {"Operation", reinterpret_cast<const void*>(operation)},
                                                {"OpArgs", static_cast<const void*>(op_args)}}),
                    kZanbTraced);
    if (!list) return frame.Refuse(__LINE__, "'CfgList' is <NULL>.");
    if (!operation) return frame.Refuse(__LINE__, "'Operation' is <NULL>.");
    for (const ConfigList* e = list->next; e; e = e->next) {
        int rc = operation(e->Identifier ? e->Identifier : "", ValueText(e), op_args);
        if (rc != 0) {
            frame.InternalFailure(__LINE__, "Operation( pce->Identifier, pce->Value, OpArgs )", rc);
            return frame.Leave(__LINE__);
        }
    }
    return frame.Leave(__LINE__);
}
