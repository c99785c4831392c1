// The error manager: error list, error log and error texts (see cem.h).
#include "coding/base/cem.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "coding/base/coapi_errors.h"
#include "coding/base/coding_settings.h"
#include "coding/base/sys_conf.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "platform/profile.h"

namespace {

const char kModule[] = "CEM.CPP";
const char kUnknown[] = "Unbekannt";

// The error list and its settings (one per process).
struct CEMErrorList {
    // Index 0 is the front; AddError keeps the size at kCEMMaxErrors or below.
    std::vector<CEMError> entries;
    int logging = 1;
    int time_prefix = 1;
    std::string file_name = "error.log";
    std::string dir;
    // The path that is opened. Only CEMSetErrorFileName rebuilds it, so a change of dir alone does
    // not move the log.
    std::string full_path = "error.log";
    int new_history = 1;
};

CEMErrorList& List() {
    static CEMErrorList list;
    return list;
}

bool IsGerman() {
    return CodingLanguage() == "ger";
}

// Cuts trailing control characters; a text of nothing else stays as it is.
std::string CutArgument(const char* text) {
    std::string s(text);
    size_t n = s.size();
    // The cast keeps bytes from 0x80 up out of the cut: where char is signed they would be
    // negative and count as below 32.
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) < 32)
        --n;
    // "line\r\n" becomes "line", while "\r\n" leaves n at 0 and is returned whole.
    if (n > 0) s.resize(n);
    return s;
}

std::string Cut(const std::string& s, size_t max) {
    return s.size() > max ? s.substr(0, max) : s;
}

const char* LevelText(int level) {
    switch (level) {
        case CEM_TRACE:
            return "Trace";
        case CEM_WARNING:
            return "Warning";
        case CEM_ERROR:
            return "Error";
        case CEM_SCRIPT:
            return "PABD/CABD";
        default:
            return "?Level?";
    }
}

// Null tells CEMFillText that the argument is absent; an empty argument is passed on and fills its
// slot with nothing.
const char* Arg(const CEMError& e, int n) {
    return e.text_present[n] ? e.text[n].c_str() : nullptr;
}

// The template is looked up on each call and not stored in the entry, so the message follows the
// language and error-text file in force at that moment.
std::string EntryMessage(const CEMError& e) {
    std::string tmpl = CEMGetCodeText(e.code);
    return CEMFillText(tmpl.c_str(), Arg(e, 0), Arg(e, 1), Arg(e, 2));
}

void AppendToLog(const std::string& bytes) {
    // Binary mode keeps the CR LF pairs as they are, and opening the file for each write lets a
    // changed full_path take effect with the next record.
    FILE* f = platform::PathFopen(List().full_path, "ab");
    if (!f) return;  // the manager reports nothing about itself: the record is lost
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// The path of every report: cut the arguments, log, then keep. The level decides how far it gets:
// CEM_SILENT leaves at once, CEM_TRACE after the logging step, and other values reach the list.
// The code comes back unchanged on each path, so a caller can return the call directly.
int AddError(int front, int code, int level, const char* module, const char* function, int step,
             const char* t1, const char* t2, const char* t3) {
    if (level == CEM_SILENT) return code;
    CEMError e;
    e.code = code;
    e.level = level;
    e.module = module ? module : kUnknown;
    e.function = function ? function : kUnknown;
    e.step = step;
    const char* texts[3] = {t1, t2, t3};
    for (int i = 0; i < 3; ++i) {
        if (!texts[i]) continue;
        e.text[i] = CutArgument(texts[i]);
        e.text_present[i] = true;
    }
    // Logging comes before keeping, because the entry is moved into the list below and its texts
    // could not be relied on afterwards.
    if (List().logging) {
        CEMWriteLogRecord(code, LevelText(level), e.module.c_str(), e.function.c_str(), step,
                          EntryMessage(e).c_str());
    }
    if (level == CEM_TRACE) return code;
    auto& entries = List().entries;
    // At 300 entries the one at index 150 goes: the first 150 stay in place and the 149 behind it
    // move down by one, which leaves room for the new entry.
    if (int(entries.size()) >= kCEMMaxErrors) entries.erase(entries.begin() + kCEMKeepOldest);
    if (front) {
        entries.insert(entries.begin(), std::move(e));
    } else {
        entries.push_back(std::move(e));
    }
    return code;
}

// Reads a text of the error-text file, at most 499 characters.
std::string ReadText(const char* section, const char* key, const std::string& def) {
    char buf[500];
    std::string file = coapiGetErrorTextFileName();
    platform::GetPrivateProfileString(section, key, def.c_str(), buf, sizeof buf, file.c_str());
    return buf;
}

}  // namespace

int CEMSetError(int code, int level, const char* module, const char* function, int step) {
    return AddError(0, code, level, module, function, step, nullptr, nullptr, nullptr);
}

int CEMSetError1(int code, int level, const char* module, const char* function, int step, const char* text1) {
    return AddError(0, code, level, module, function, step, text1, nullptr, nullptr);
}

int CEMSetError2(int code, int level, const char* module, const char* function, int step, const char* text1,
                 const char* text2) {
    return AddError(0, code, level, module, function, step, text1, text2, nullptr);
}

int CEMSetError3(int code, int level, const char* module, const char* function, int step, const char* text1,
                 const char* text2, const char* text3) {
    return AddError(0, code, level, module, function, step, text1, text2, text3);
}

int CEMInsertError1(int front, int code, int level, const char* module, const char* function, int step,
                    const char* text1) {
    return AddError(front, code, level, module, function, step, text1, nullptr, nullptr);
}

int CEMGetErrorCount() {
    return int(List().entries.size());
}

// The one range check for reading entries; the other getters go through it and turn its null into
// -1, empty texts or nullopt.
const CEMError* CEMGetErrorEntry(int i) {
    if (i < 0 || i >= CEMGetErrorCount()) return nullptr;
    return &List().entries[size_t(i)];
}

int CEMGetErrorCode(int i) {
    const CEMError* e = CEMGetErrorEntry(i);
    return e ? e->code : -1;
}

void CEMGetError(int i, int* code, int* level, std::string* module, std::string* function, int* step,
                 std::string* text1, std::string* text2, std::string* text3) {
    const CEMError* e = CEMGetErrorEntry(i);
    if (code) *code = e ? e->code : -1;
    if (level) *level = e ? e->level : -1;
    if (step) *step = e ? e->step : -1;
    if (module) *module = e ? Cut(e->module, 199) : "";
    if (function) *function = e ? Cut(e->function, 199) : "";
    std::string* texts[3] = {text1, text2, text3};
    for (int n = 0; n < 3; ++n) {
        if (texts[n]) *texts[n] = e ? Cut(e->text[n], 199) : "";
    }
}

std::optional<std::string> CEMGetErrorText(int i) {
    const CEMError* e = CEMGetErrorEntry(i);
    if (!e) return std::nullopt;
    return EntryMessage(*e);
}

void CEMResetErrorList(int code) {
    CEMErrorList& list = List();
    // This test needs the entries, so the list is cleared only after the separator has been
    // written.
    if (!list.entries.empty() && list.logging) {
        std::string line(80, '=');
        if (code != 0) line += "(" + std::to_string(code) + ")";
        AppendToLog(line + "\r\n");
    }
    list.entries.clear();
    list.new_history = 1;
}

int CEMGetNewHistory() {
    return List().new_history;
}

void CEMClearNewHistory() {
    List().new_history = 0;
}

void CEMSetErrorFileName(const char* name) {
    CEMErrorList& list = List();
    if (!name) {
        list.file_name = "error.log";
        // dir stays stored, so a later call with a non-null name puts it in front again.
        list.full_path = list.file_name;
        return;
    }
    if (*name) list.file_name = Cut(name, 254);
    // The parts are joined without adding a separator, so the directory has to bring its own at
    // the end.
    list.full_path = list.dir + list.file_name;
}

std::string CEMGetErrorFileName() {
    return List().full_path;
}

void CEMSetErrorFilePath(const char* dir) {
    List().dir = dir ? Cut(dir, 255) : "";
}

void CEMDeleteErrorFile() {
    platform::PathRemove(List().full_path);
}

void CEMSetLogging(int on) {
    List().logging = on;
}

void CEMSetLogTimePrefix(int on) {
    List().time_prefix = on;
}

std::string CEMGetCodeText(int code) {
    // Serves both as the default and as a marker: if it comes back from the read, the code has no
    // text of its own.
    const std::string not_found = IsGerman() ? "<Unbekannte Fehlernummer>" : "<Unknown error number>";
    std::string text = ReadText("COAPIFEHLER", std::to_string(code).c_str(), not_found);
    if (text != not_found) return text;
    std::string file = coapiGetErrorTextFileName();
    // Without the two keys the range runs from 10000 to -1, and no code falls into it.
    int from = platform::GetPrivateProfileInt("DEBUG", "VON", 10000, file.c_str());
    int to = platform::GetPrivateProfileInt("DEBUG", "BIS", -1, file.c_str());
    if (from <= code && code <= to) return ReadText("DEBUG", "TEXT", not_found);
    return not_found;
}

std::string CEMFillText(const char* tmpl, const char* a1, const char* a2, const char* a3, const char* a4,
                        const char* a5) {
    if (!tmpl) tmpl = "";
    const std::string t(tmpl);
    std::vector<size_t> slots;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        // The extra step passes over the "s". There is no escape for a percent sign, so "%%s" is a
        // "%" followed by a slot.
        if (t[i] == '%' && t[i + 1] == 's') slots.push_back(i++);
    }
    // Without a slot the arguments are dropped, not appended.
    if (slots.empty()) return t;
    const char* args[5] = {a1, a2, a3, a4, a5};
    std::string out;
    size_t from = 0;
    // With "A %s B", "1" and "2" the slot is at 2: "A " and "1" are written, from becomes 4, " B"
    // follows, and the surplus "2" comes after two blanks, giving "A 1 B  2". Slots are searched
    // in the template only, so a "%s" inside an argument is copied as text.
    for (size_t n = 0; n < slots.size(); ++n) {
        out.append(t, from, slots[n] - from);
        out += n < 5 && args[n] ? args[n] : "<missing>";
        from = slots[n] + 2;
    }
    out.append(t, from, std::string::npos);
    for (size_t n = slots.size(); n < 5; ++n) {
        if (args[n]) out += std::string("  ") + args[n];
    }
    return out;
}

std::string CEMGetSymbolText(const char* symbol, const char* def) {
    // The control characters set this default apart from ordinary texts, so that def and the
    // fallback are used only when nothing was found.
    const char kMissing[] = "\x01<missing symbol>\x01";
    std::string name = symbol ? symbol : "";
    // An empty name skips the file and counts as missing.
    std::string value = name.empty() ? kMissing : ReadText("SYMBOLE", name.c_str(), kMissing);
    if (value != kMissing) return value;
    if (def) return def;
    return IsGerman() ? "<Unbekanntes Symbol: " + name + ">" : "<Unknown symbol:" + name + ">";
}

// The checks go from the file's name to its presence, its version entry and the version itself,
// reported as steps 1 to 4. The old name only warns and the checks go on, so 0 can be returned
// while a 1009 stands in the list.
int CEMCheck_COAPIERR_TXT_Version() {
    static const char kFunction[] = "CEMCheck_COAPIERR_TXT_Version";
    std::string name = coapiGetErrorTextFileName();
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, "txt") == 0) {
        std::string text = "Nur veraltete Datei " + name + " gefunden. " +
                           "Aktuelle COAPI unterst\xC3\xBCtzt Mehrsprachigkeit und erwartet die Datei " +
                           "coapierr." + "ger" + " (und ggf. weitere f\xC3\xBCr andere Sprachen)";
        CEMSetError1(kCoapiErrTextFileOld, CEM_WARNING, kModule, kFunction, 1, text.c_str());
    }
    if (!platform::PathIsReadableFile(name)) {
        std::string text = IsGerman() ? "COAPI Fehlertextdatei " + name + " nicht gefunden"
                                      : "COAPI Errortextfile " + name + " not found";
        return CEMSetError1(kCoapiErrTextFileMissing, CEM_ERROR, kModule, kFunction, 2, text.c_str());
    }
    char version[200];
    platform::GetPrivateProfileString("VERSION", "VERSION", "", version, sizeof version, name.c_str());
    // The empty default makes a missing version entry and an empty one look the same.
    if (version[0] == '\0')
        return CEMSetError1(kCoapiErrTextFileNoVersion, CEM_ERROR, kModule, kFunction, 3, name.c_str());
    std::string library = CodingVersion();
    if (library != version) {
        return CEMSetError3(kCoapiErrTextFileVersion, CEM_ERROR, kModule, kFunction, 4, name.c_str(), version,
                            library.c_str());
    }
    return 0;
}

void CEMWriteLogRecord(long code, const char* level_text, const char* module, const char* function, int step,
                       const char* message) {
    auto s = [](const char* t) { return t ? t : ""; };
    // This call only measures the record, so module, function and message may be of any length.
    // The second call needs one byte more for the terminator, which the resize then takes off.
    int n = std::snprintf(nullptr, 0, "%6li %11s %13s %15s %5i\r\n     %s", code, s(level_text), s(module),
                          s(function), step, s(message));
    if (n <= 0) return;
    std::string text(size_t(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%6li %11s %13s %15s %5i\r\n     %s", code, s(level_text),
                  s(module), s(function), step, s(message));
    text.resize(size_t(n));
    CEMWriteLogText(text);
}

namespace {

// "[hh:mm:ss.mmm] [yyyy-mm-dd] [application] " of the current local time.
std::string TimePrefix() {
    int64_t micros = platform::WallMicros();
    std::time_t seconds = std::time_t(micros / 1000000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    // With the application name cut to 16 characters and a four-digit year the prefix has at most
    // 47 characters.
    char prefix[96];
    // The milliseconds are micros / 1000 % 1000: 123000 microseconds past a full second give 123.
    std::snprintf(prefix, sizeof prefix, "[%02i:%02i:%02i.%03i] [%04i-%02i-%02i] [%s] ", tm.tm_hour,
                  tm.tm_min, tm.tm_sec, int(micros / 1000 % 1000), tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, Cut(CodingApplicationName(), 16).c_str());
    return prefix;
}

}  // namespace

void CEMWriteLogText(const std::string& text) {
    if (!List().logging || text.empty()) return;
    std::string prefix = List().time_prefix ? TimePrefix() : "";
    std::string out;
    size_t pos = 0;
    // One pass per line of the text. CR LF counts as one break, as does a lone CR or LF. The loop
    // ends only when no further break is found, so "one\n" gives the line "one" and then an empty
    // prefixed line.
    for (;;) {
        size_t brk = text.find_first_of("\r\n", pos);
        out += prefix;
        out.append(text, pos, brk == std::string::npos ? std::string::npos : brk - pos);
        out += "\r\n";
        if (brk == std::string::npos) break;
        pos = brk + (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1);
    }
    out += "\r\n";
    AppendToLog(out);
}
