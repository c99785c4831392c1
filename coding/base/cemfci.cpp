// The error interpretation rules of FciConfig.csv (see cemfci.h).
#include "coding/base/cemfci.h"

#include <cstdio>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/coding_settings.h"
#include "coding/base/sys_conf.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

const char kModule[] = "CEM.CPP";

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(b, e - b + 1);
}

// The leading decimal number of a text (optional sign), 0 without digits.
int ToInt(const std::string& s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    long long n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        n = n * 10 + (s[i] - '0');
        if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
    }
    return int(negative ? -n : n);
}

using platform::StartsWithNoCase;

std::vector<std::string> SplitComma(const std::string& s) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        size_t comma = s.find(',', pos);
        parts.push_back(Trim(s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos)));
        if (comma == std::string::npos) return parts;
        pos = comma + 1;
    }
}

// Writes a format error of the rules file to the log (not to the list).
int LogFormatError(int code, const char* function, const std::string& path, const std::string& detail) {
    std::string message = CEMGetCodeText(code) + ": " + path + detail;
    CEMWriteLogRecord(code, "Error", kModule, function, 1, message.c_str());
    return code;
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// The rules file: beside the error-text file.
std::string RulesPath() {
    std::string texts = coapiGetErrorTextFileName();
    size_t slash = texts.rfind('\\');
    return (slash == std::string::npos ? "" : texts.substr(0, slash + 1)) + "FciConfig.csv";
}

// A transition of the matching automaton; condition -1 marks a loop.
struct CEMRuleTransition {
    int from, to;
    int code;
    std::string prefix;
    int step;
    int condition;
};

bool Accepts(const CEMRuleTransition& t, const CEMError& e) {
    if (t.code >= 0 && t.code != e.code) return false;
    if (t.step != -1 && t.step != e.step) return false;
    return t.prefix.empty() || StartsWithNoCase(e.function, t.prefix);
}

}  // namespace

std::vector<std::string> CEMSplitCsvLine(const std::string& line, char sep) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == sep) {
            fields.push_back(Trim(field));
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(Trim(field));
    return fields;
}

int CEMLoadCsv(const std::string& path, std::vector<std::vector<std::string>>* lines) {
    lines->clear();
    std::string content;
    if (platform::PathReadFile(path, &content) != 0) return kCoapiErrOpen;
    content = content.substr(0, content.find('\0'));  // a zero byte ends the file
    size_t pos = 0;
    while (pos < content.size()) {
        size_t brk = content.find_first_of("\r\n", pos);
        std::string line =
            Trim(content.substr(pos, brk == std::string::npos ? std::string::npos : brk - pos));
        lines->push_back(line.empty() ? std::vector<std::string>{} : CEMSplitCsvLine(line, ';'));
        if (brk == std::string::npos) break;
        pos = brk + (content[brk] == '\r' && brk + 1 < content.size() && content[brk + 1] == '\n' ? 2 : 1);
    }
    return 0;
}

int CEMReadFCIHead(const std::string& path, int line_number, const std::vector<std::string>& fields,
                   int* major, int* minor, int* third) {
    static const char kFunction[] = "CEMReadFCIHead";
    const std::string n = std::to_string(line_number);
    if (fields.size() != 6) {
        return LogFormatError(kCoapiErrRead, kFunction, path, " (Line " + n + " must have 6 columns)");
    }
    if (fields[1] != "FCI") {
        return LogFormatError(kCoapiErrRead, kFunction, path,
                              " (Line " + n + ", second column must be " + Quoted("FCI") + ")");
    }
    if (fields[2] != "Version") {
        return LogFormatError(kCoapiErrRead, kFunction, path,
                              " (Line " + n + ", third column must be " + Quoted("Version") + ")");
    }
    *major = ToInt(fields[3]);
    *minor = ToInt(fields[4]);
    *third = ToInt(fields[5]);
    return 0;
}

int CEMReadFCIRule(const std::string& path, int line_number, const std::vector<std::string>& fields,
                   std::vector<CEMRule>* rules) {
    static const char kFunction[] = "CEMReadFCIRule";
    const std::string n = std::to_string(line_number);
    if (fields.size() < 4) {
        return LogFormatError(kCoapiErrRead, kFunction, path,
                              " (Line " + n + " must have at least 4 columns)");
    }
    CEMRule rule;
    rule.code = ToInt(Trim(fields[1]));
    if (rule.code == 0) {
        return LogFormatError(kCoapiErrRead, kFunction, path,
                              " (ErrorCode " + Quoted(fields[1]) + " in line " + n + " is invalid)");
    }
    rule.text = fields[2];
    for (size_t f = 3; f < fields.size(); f += 2) {
        int index = int(rule.conditions.size()) + 1;
        std::vector<std::string> parts = SplitComma(fields[f]);
        CEMRuleCondition c;
        const std::string& code = parts[0];
        if (code == "?") {
            c.code = -1;
        } else if (code == "*") {
            c.code = -2;
        } else {
            c.code = ToInt(code);
            if (c.code == 0) {
                return LogFormatError(
                    kCoapiErrRead, kFunction, path,
                    " (Matching ErrorCode " + Quoted(code) + " in line " + n + " is invalid)");
            }
        }
        if (parts.size() > 1) c.prefix = parts[1];
        if (parts.size() > 2 && !parts[2].empty()) c.step = ToInt(parts[2]);
        rule.conditions.push_back(c);
        if (f + 1 >= fields.size() || fields[f + 1].empty()) continue;
        for (const std::string& item : SplitComma(fields[f + 1])) {
            bool ok = item.size() == 4 && item[0] >= '1' && item[0] <= '3' && item[1] == '-' &&
                      item[2] == '>' && item[3] >= '1' && item[3] <= '5';
            if (!ok) {
                return LogFormatError(kCoapiErrRead, kFunction, path,
                                      " (Replacerule " + Quoted(item) + " in line " + n + " is invalid)");
            }
            rule.replace.push_back(index * 10000 + (item[0] - '1') * 100 + (item[3] - '1'));
        }
    }
    rules->push_back(std::move(rule));
    return 0;
}

void CEMLoadInterpretRules(std::vector<CEMRule>* rules) {
    static const char kFunction[] = "CEMLoadInterpretRules";
    rules->clear();
    const std::string path = RulesPath();
    std::vector<std::vector<std::string>> lines;
    if (CEMLoadCsv(path, &lines) != 0) {
        LogFormatError(kCoapiErrOpen, kFunction, path, "");
        return;
    }
    int lib[3] = {0, 0, 0};
    std::vector<std::string> parts;
    for (std::string version = CodingVersion();;) {
        size_t dot = version.find('.');
        parts.push_back(version.substr(0, dot));
        if (dot == std::string::npos) break;
        version = version.substr(dot + 1);
    }
    if (parts.size() >= 3) {
        for (int i = 0; i < 3; ++i)
            lib[i] = ToInt(parts[size_t(i)]);
    }
    bool head_read = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string>& fields = lines[i];
        const int line_number = int(i) + 1;
        if (fields.empty()) continue;
        const std::string& type = fields[0];
        if (type == "$FCI_HEAD" && !head_read) {
            int major = 0, minor = 0, third = 0;
            if (CEMReadFCIHead(path, line_number, fields, &major, &minor, &third) != 0) return;
            head_read = major != 0 || minor != 0 || third != 0;
            if (lib[0] < major || (lib[0] == major && lib[1] < minor)) {
                LogFormatError(kCoapiErrRead, "CEMReadFCIHead", path, " (Version too high) ");
                return;
            }
        } else if (type == "$FCI_PREC") {
            if (CEMReadFCIRule(path, line_number, fields, rules) != 0) return;
        } else if (type != "$FCI_COMMENT" && !type.empty()) {
            LogFormatError(kCoapiErrRead, kFunction, path,
                           " (Unknown type in line " + std::to_string(line_number) + ")");
            return;
        }
    }
}

bool CEMRuleMatch(const CEMRule& rule, int* code, std::string* text, std::string* module,
                  std::string* function) {
    // The automaton: state 1 skips older entries unless the oldest condition is
    // "*"; each condition from the oldest (last) to the newest (first) either
    // loops ("*") or moves to the next state.
    std::vector<CEMRuleTransition> trans;
    int state = 1;
    const int k = int(rule.conditions.size());
    if (k == 0 || rule.conditions[size_t(k - 1)].code != -2) trans.push_back({1, 1, -1, "", -1, -1});
    for (int c = k; c >= 1; --c) {
        const CEMRuleCondition& cond = rule.conditions[size_t(c - 1)];
        if (cond.code == -2) {
            trans.push_back({state, state, -1, "", -1, -1});
        } else {
            trans.push_back({state, state + 1, cond.code, cond.prefix, cond.step, c});
            ++state;
        }
    }
    const int final_state = state;
    const int count = CEMGetErrorCount();
    // pairs[pos][s] = (condition, from-state) of the transition that made s
    // active before entry pos; active[s] tells which states are active.
    std::vector<std::vector<std::pair<int, int>>> pairs(size_t(count) + 1,
                                                        std::vector<std::pair<int, int>>(size_t(state) + 1));
    std::vector<char> active(size_t(state) + 1, 0);
    active[1] = 1;
    for (int i = 0; i < count; ++i) {
        const CEMError& e = *CEMGetErrorEntry(i);
        std::vector<char> next(active.size(), 0);
        for (const CEMRuleTransition& t : trans) {
            if (!active[size_t(t.from)] || !Accepts(t, e)) continue;
            next[size_t(t.to)] = 1;
            pairs[size_t(i) + 1][size_t(t.to)] = {t.condition, t.from};
        }
        active.swap(next);
    }
    if (!active[size_t(final_state)]) return false;

    std::vector<int> matched(size_t(k) + 1, -1);  // entry index per condition
    for (int pos = count, s = final_state; pos > 0; --pos) {
        auto [condition, from] = pairs[size_t(pos)][size_t(s)];
        if (condition > 0) matched[size_t(condition)] = pos - 1;
        s = from;
    }
    std::string slots[5];
    for (int item : rule.replace) {
        int c = item / 10000, s = item / 100 % 100, d = item % 100;
        if (c > k || matched[size_t(c)] < 0 || !slots[d].empty()) continue;
        const CEMError& e = *CEMGetErrorEntry(matched[size_t(c)]);
        slots[d] = e.text[s].substr(0, 199);
    }
    auto slot = [&](int d) { return slots[d].empty() ? nullptr : slots[d].c_str(); };
    if (code) *code = rule.code;
    if (text)
        *text = CEMFillText(rule.text.c_str(), slot(0), slot(1), slot(2), slot(3), slot(4)).substr(0, 1024);
    const CEMError* first = CEMGetErrorEntry(0);
    if (module) *module = first ? first->module.substr(0, 199) : "";
    if (function) *function = first ? first->function.substr(0, 199) : "";
    return true;
}

int CEMInterpretErrorHistory(int* code, std::string* text, std::string* module, std::string* function,
                             int* new_history, int* found) {
    if (code) *code = 0;
    if (text) text->clear();
    if (module) module->clear();
    if (function) function->clear();
    if (found) *found = 0;
    const int history = CEMGetNewHistory();
    if (new_history) *new_history = history;
    std::vector<CEMRule> rules;
    CEMLoadInterpretRules(&rules);
    for (const CEMRule& rule : rules) {
        int c = 0;
        std::string t, m, f;
        if (!CEMRuleMatch(rule, &c, &t, &m, &f)) continue;
        if (found) *found = 1;
        if (history && code) CEMWriteLogRecord(c, "Interpreted", m.c_str(), f.c_str(), 0, t.c_str());
        if (code) *code = c;
        if (text) *text = t;
        if (module) *module = m;
        if (function) *function = f;
        break;
    }
    CEMClearNewHistory();
    return 0;
}
