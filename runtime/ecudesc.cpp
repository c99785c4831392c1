// Reader of the simulated runtime's ECU descriptions (format: docs/runtime.md).
#include "runtime/ecudesc.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "runtime/api.h"

namespace apisim {
namespace {

// Longest name DescValidName lets through: one of API_NAME_MAX - 1 characters passes, one of
// API_NAME_MAX is refused.
const size_t kNameMax = API_NAME_MAX - 1;

// The rows serve two lookups: FormatOf searches them by word, and ParseLine indexes them by format
// code for its error message. A new row must therefore stand at the position equal to its
// APIFORMAT_* value.
struct FormatName {
    const char* word;
    int format;
};
// Indexed by format code.
const FormatName kFormats[] = {
    {"char", APIFORMAT_CHAR}, {"byte", APIFORMAT_BYTE},     {"int", APIFORMAT_INTEGER},
    {"word", APIFORMAT_WORD}, {"long", APIFORMAT_LONG},     {"dword", APIFORMAT_DWORD},
    {"text", APIFORMAT_TEXT}, {"binary", APIFORMAT_BINARY}, {"real", APIFORMAT_REAL},
};

// Text of nothing but blanks moves b up to e, the second loop then stops at once, and the result
// is empty.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

// A quoted text loses its quotes, so leading and trailing blanks can be kept.
std::string Unquote(const std::string& s) {
    // Takes off one outer pair only, so quotes inside the text stay. The two-character text ""
    // becomes the empty text, while a lone quote mark is too short to be a pair and is kept.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

// Splits off the first blank-separated word of `rest`.
std::string NextWord(std::string* rest) {
    // From "  read CODE TEXT" this returns "read" and leaves "CODE TEXT". Once nothing is left,
    // both the word and the rest are empty, which callers take as a missing argument rather than
    // an error.
    std::string s = Trim(*rest);
    size_t n = s.find_first_of(" \t");
    std::string word = s.substr(0, n);
    *rest = n == std::string::npos ? "" : Trim(s.substr(n));
    return word;
}

// A store name with its $1..$9 fields shown as one letter each, to check its
// shape when the description is read; the filled name is checked again per job.
std::string NameShape(const std::string& name) {
    // "KEY_$1" becomes "KEY_N", which DescValidName accepts. "$0" or a "$" without a digit stays
    // as it is and is refused there. The shape serves the check alone; ParseLine stores the name
    // with its fields.
    std::string shape;
    for (size_t i = 0; i < name.size(); ++i) {
        bool field = name[i] == '$' && i + 1 < name.size() && name[i + 1] >= '1' && name[i + 1] <= '9';
        shape += field ? 'N' : name[i];
        if (field) ++i;
    }
    return shape;
}

// Reads a whole number within min..max, both ends included. *out is written on success only, so a
// caller's default survives a failure.
bool ParseInt(const std::string& text, int64_t min, int64_t max, int64_t* out) {
    std::string s = Trim(text);
    if (s.empty()) return false;
    // strtoll reports overflow through errno but does not clear it on success, so an old value
    // would make a good number fail.
    errno = 0;
    char* end = nullptr;
    // "0x" starts a hex number; anything else is decimal, leading zeros too.
    size_t digits = s[0] == '-' || s[0] == '+' ? 1 : 0;
    // Base 0 would read "010" as octal 8; choosing the base here makes it 10. A sign may come
    // before the prefix, so "-0x10" is -16.
    bool hex = s.size() > digits + 1 && s[digits] == '0' && (s[digits + 1] == 'x' || s[digits + 1] == 'X');
    long long v = std::strtoll(s.c_str(), &end, hex ? 16 : 10);
    // The end test refuses trailing text such as "12a", and a bare "0x", of which strtoll takes
    // only the "0".
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    *out = v;
    return true;
}

// Both sides are put in upper case, so a keyword matches in any spelling. The -1 lets ParseLine
// tell an unknown keyword from a result line.
int FormatOf(const std::string& word) {
    for (const auto& f : kFormats) {
        if (DescUpper(word) == DescUpper(f.word)) return f.format;
    }
    return -1;
}

// Splits at blanks, except inside parentheses ("mem(t3*16, 16)" is one item).
bool SplitItems(const std::string& text, std::vector<std::string>* items) {
    // Blanks inside parentheses are dropped, not kept: "mem(t3*16, 16)" comes out as
    // "mem(t3*16,16)". ParseCall and ParseNumber rely on this, as they do not skip blanks between
    // the parts of an item.
    items->clear();
    std::string item;
    int depth = 0;
    for (char c : text) {
        if (c == '(') ++depth;
        // A closing parenthesis before its opening one would make the depth negative; a later "("
        // could bring it back to 0 and hide the error from the final test.
        if (c == ')' && --depth < 0) return false;
        if ((c == ' ' || c == '\t' || c == '\r') && depth == 0) {
            if (!item.empty()) items->push_back(item);
            item.clear();
        } else if (c != ' ' && c != '\t' && c != '\r') {
            item += c;
        }
    }
    if (!item.empty()) items->push_back(item);
    return depth == 0;
}

// Highest telegram byte index a rule may name. ParseIndex reads at most four digits, so the value
// is at most 9999 before this limit is applied and cannot overflow.
const int kMaxTelegramIndex = 1023;

// "tN": a telegram byte index; advances *at past it.
bool ParseIndex(const std::string& s, size_t* at, int* index) {
    // On success *at stands on the first character not read, and the caller must check what
    // follows. In "t3t4*16" a first call gives 3 and stops at the second "t". After a failure *at
    // may already have moved, so callers give up instead of trying something else.
    if (*at >= s.size() || (s[*at] != 't' && s[*at] != 'T')) return false;
    size_t b = ++*at;
    while (*at < s.size() && isdigit(static_cast<unsigned char>(s[*at])) && *at - b < 4)
        ++*at;
    if (*at == b) return false;
    *index = std::atoi(s.substr(b, *at - b).c_str());
    return *index <= kMaxTelegramIndex;
}

// Raises the rule's minimum length so that byte `index` exists: indexes count from 0, so t4 needs
// 5 bytes. An index of -1 stands for a byte not used and changes nothing. The length never
// shrinks, so the highest byte used decides.
void Needs(int index, size_t* min_length) {
    if (index >= 0) *min_length = std::max(*min_length, size_t(index) + 1);
}

// A number: a constant, or "tN", "tNtM" (big-endian pair), each optionally
// "*FACTOR", then optionally "+CONSTANT".
bool ParseNumber(const std::string& text, DescNumber* n, size_t* min_length) {
    *n = DescNumber();
    // Worked through, "t3t4*16+256" first loses "+256" as the constant, then gives byte 3, byte2 4
    // and factor 16. With telegram bytes 0x01 and 0x02 there, the number stands for 0x0102 * 16 +
    // 256 = 4384.
    std::string s = text;
    size_t plus = s.find('+');
    if (plus != std::string::npos) {
        if (!ParseInt(s.substr(plus + 1), 0, 0xFFFFFFFFLL, &n->constant)) return false;
        s = s.substr(0, plus);
    }
    if (s.empty() || (s[0] != 't' && s[0] != 'T')) {
        int64_t c = 0;
        // A "+" is accepted only after a telegram byte, so "5+3" is refused, and so is "+5", which
        // has nothing before the sign.
        if (plus != std::string::npos || !ParseInt(s, 0, 0xFFFFFFFFLL, &c)) return false;
        n->constant = c;
        return true;
    }
    size_t at = 0;
    if (!ParseIndex(s, &at, &n->byte)) return false;
    // The second index is optional, but once a "t" follows the first it must be complete. What
    // then remains has to be "*FACTOR" up to the end of the text.
    if (at < s.size() && (s[at] == 't' || s[at] == 'T') && !ParseIndex(s, &at, &n->byte2)) return false;
    if (at < s.size() && (s[at] != '*' || !ParseInt(s.substr(at + 1), 0, 0xFFFFFFFFLL, &n->factor)))
        return false;
    Needs(n->byte, min_length);
    Needs(n->byte2, min_length);
    return true;
}

// "NAME(a,b)": the two arguments of a function-like item.
bool ParseCall(const std::string& item, const char* name, std::string* a, std::string* b) {
    // `name` must be given in upper case, because only the item is converted before the
    // comparison. The shortest item accepted has one character between the parentheses, hence n +
    // 3.
    size_t n = strlen(name);
    if (item.size() < n + 3 || DescUpper(item.substr(0, n + 1)) != std::string(name) + "(" ||
        item.back() != ')')
        return false;
    // For "mem(t3,16)", with n = 3 and 10 characters in the item, this takes 5 characters from
    // position 4: "t3,16".
    std::string args = item.substr(n + 1, item.size() - n - 2);
    // The first comma divides the arguments. A further one ends up in the second argument, where
    // the number and index parsers refuse it.
    size_t comma = args.find(',');
    if (comma == std::string::npos) return false;
    *a = args.substr(0, comma);
    *b = args.substr(comma + 1);
    return true;
}

// "write(ADDRESS,tN..tM)" or "write(ADDRESS,tN..)".
bool ParseWrite(const std::string& item, DescTelegram* rule) {
    std::string address, range;
    if (!ParseCall(item, "WRITE", &address, &range)) return false;
    if (!ParseNumber(address, &rule->write_address, &rule->min_length)) return false;
    size_t at = 0;
    // ParseIndex leaves `at` no further than the end of `range`, so compare() gets a valid
    // position even when the ".." is absent.
    if (!ParseIndex(range, &at, &rule->write_from) || range.compare(at, 2, "..") != 0) return false;
    at += 2;
    // Stays -1 when nothing follows "..", meaning up to the telegram's end. With an upper index,
    // "t7..t5" is refused, while "t5..t5" stores one byte.
    rule->write_to = -1;
    if (at < range.size() && (!ParseIndex(range, &at, &rule->write_to) || at != range.size() ||
                              rule->write_to < rule->write_from)) {
        return false;
    }
    rule->writes = true;
    // An open range demands just its first byte; a closed one demands the last byte as well, so
    // t5..t8 needs 9 bytes.
    Needs(rule->write_from, &rule->min_length);
    Needs(rule->write_to, &rule->min_length);
    return true;
}

// One answer: hex bytes, "tN", "mem(ADDRESS,COUNT)", "len" and "xor" items.
bool ParseAnswer(const std::string& text, DescAnswer* answer, size_t* min_length, std::string* why) {
    std::vector<std::string> items;
    // The comma form used here and below sets *why and then returns false, the value of its
    // right-hand side. An answer without items is an error, so an empty part between two bars is
    // refused.
    if (!SplitItems(text, &items) || items.empty()) return *why = "bad answer", false;
    for (const auto& item : items) {
        // The kind starts as kBytes, which is why the hex branch fills in the bytes and sets no
        // kind.
        DescAnswerItem a;
        std::string upper = DescUpper(item), address, count;
        size_t at = 0;
        if (upper == "LEN") {
            a.kind = AnswerItem::kLength;
        } else if (upper == "XOR") {
            a.kind = AnswerItem::kXor;
        } else if (upper[0] == 'T') {
            // The first letter is enough to choose the branch, since neither T nor M is a hex
            // digit. Characters left after the index, as in "t3x", make the item invalid.
            if (!ParseIndex(item, &at, &a.index) || at != item.size())
                return *why = "bad answer item '" + item + "'", false;
            a.kind = AnswerItem::kEcho;
            Needs(a.index, min_length);
        } else if (upper[0] == 'M') {
            if (!ParseCall(item, "MEM", &address, &count) || !ParseNumber(address, &a.address, min_length) ||
                !ParseNumber(count, &a.count, min_length)) {
                return *why = "bad memory item '" + item + "'", false;
            }
            a.kind = AnswerItem::kMemory;
        } else if (!DescParseHex(item, &a.bytes) || a.bytes.empty()) {
            return *why = "bad answer bytes '" + item + "'", false;
        }
        answer->push_back(a);
    }
    return true;
}

// Parses a telegram rule "<pattern> [write(...)] = <answer> [| <answer> ...]".
bool ParseTelegram(const std::string& rest, DescTelegram* rule, std::string* why) {
    // The first "=" divides request from answers, and "|" then divides the answers. On failure the
    // rule may be partly filled, so ParseLine builds it in a local record and adds it to the
    // description only when this succeeds.
    size_t eq = rest.find('=');
    if (eq == std::string::npos) {
        *why = "telegram rule needs '=' between request and answers";
        return false;
    }
    std::vector<std::string> words;
    if (!SplitItems(rest.substr(0, eq), &words)) return *why = "unbalanced parentheses", false;
    for (const auto& word : words) {
        // Tested at the start of each word, so anything after write(...) is refused, a second
        // write included. The write test comes before the any_rest test below, which is what lets
        // a write follow "*".
        if (rule->writes) return *why = "write(...) must end the request", false;
        if (DescUpper(word).compare(0, 6, "WRITE(") == 0) {
            if (!ParseWrite(word, rule)) return *why = "bad write '" + word + "'", false;
        } else if (rule->any_rest) {
            return *why = "'*' must end the request pattern", false;
        } else if (word == "*") {
            rule->any_rest = true;
        } else if (word == "??") {
            rule->pattern.push_back(-1);
        } else {
            // One word may hold several bytes: "1203" adds 0x12 and 0x03 to the pattern.
            std::string bytes;
            if (!DescParseHex(word, &bytes)) return *why = "bad request byte '" + word + "'", false;
            for (unsigned char b : bytes)
                rule->pattern.push_back(b);
        }
    }
    // A pattern of "*" alone is allowed.
    if (rule->pattern.empty() && !rule->any_rest) return *why = "empty request pattern", false;
    std::string answers = rest.substr(eq + 1);
    // Runs at least once and adds one answer per pass, so a rule that parses has at least one. "01
    // | 02 t3" gives two answers, and because min_length belongs to the whole rule, the t3 in the
    // second makes 4 bytes necessary for the first as well.
    for (size_t start = 0;;) {
        size_t bar = answers.find('|', start);
        DescAnswer answer;
        if (!ParseAnswer(answers.substr(start, bar == std::string::npos ? std::string::npos : bar - start),
                         &answer, &rule->min_length, why)) {
            return false;
        }
        rule->answers.push_back(answer);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return true;
}

// "faults read [CODERESULT [TEXTRESULT]]", "faults clear" or "faults none CODE TEXT".
bool ParseFaults(std::string rest, DescJob* job, std::string* why) {
    const std::string what = DescUpper(NextWord(&rest));
    if (what == "CLEAR") {
        job->faults = FaultAction::kClear;
        return true;
    }
    // Leaves job->faults alone, so this line can stand beside a "faults read" line in the same
    // job, in either order.
    if (what == "NONE") {
        int64_t code = 0;
        if (!ParseInt(NextWord(&rest), 1, 0x7FFFFFFF, &code)) return *why = "bad error code", false;
        job->faults_none_code = int(code);
        job->faults_none_text = Unquote(rest);
        return true;
    }
    if (what != "READ") return *why = "faults needs read, clear or none", false;
    job->faults = FaultAction::kRead;
    // The names fill the code result first, then the text result. A name left out keeps the
    // default set in DescJob, so "faults read CODE" still uses FAULT_TEXT for the text.
    for (std::string* name : {&job->fault_code_result, &job->fault_text_result}) {
        const std::string given = NextWord(&rest);
        if (given.empty()) break;
        if (!DescValidName(given)) return *why = "bad result name '" + given + "'", false;
        *name = given;
    }
    return Trim(rest).empty() ? true : (*why = "faults read takes two result names", false);
}

// "flash write RESULT [CRCRESULT [STOREDRESULT]]", "flash erase" or "flash
// checksum RESULT".
bool ParseFlash(std::string rest, DescJob* job, std::string* why) {
    const std::string what = DescUpper(NextWord(&rest));
    // Words that are not there come back empty, and a fourth one stays in `rest`. The order of the
    // three calls gives each name its meaning.
    const std::string result = NextWord(&rest), crc = NextWord(&rest), stored = NextWord(&rest);
    if (what == "ERASE" && result.empty()) {
        job->flash = FlashAction::kErase;
        return true;
    }
    const bool write = what == "WRITE", checksum = what == "CHECKSUM";
    // Extra names are for "write" only: a second word after "checksum" fails the crc test. An
    // "erase" with an argument did not return above and is refused here too, as it is neither
    // write nor checksum.
    if ((!write && !checksum) || !DescValidName(result) ||
        (!crc.empty() && (!write || !DescValidName(crc))) || (!stored.empty() && !DescValidName(stored)) ||
        !rest.empty()) {
        return *why = "flash needs write RESULT [CRCRESULT [STOREDRESULT]], erase or checksum RESULT", false;
    }
    job->flash = write ? FlashAction::kWrite : FlashAction::kChecksum;
    job->flash_result = result;
    job->flash_crc_result = crc;
    job->flash_stored_result = stored;
    return true;
}

// One description line; `job` is the job being described or nullptr.
bool ParseLine(const std::string& line, EcuDesc* desc, DescJob** job, int* set, std::string* why) {
    // *job and *set carry the state from line to line: a "job" line moves *job to the new job, and
    // the result lines after it go to set *set of that job. Keywords of the description itself are
    // tested before the check for a current job, so they may stand anywhere, also between the
    // lines of a job.
    std::string rest = line;
    std::string key = DescUpper(NextWord(&rest));
    int64_t n = 0;

    if (key == "VARIANT") {
        // The whole rest of the line is checked, and a valid name has no blanks, so a second word
        // is refused as well.
        if (!DescValidName(rest)) return *why = "bad variant name", false;
        desc->variant = rest;
    } else if (key == "ADDRESS") {
        if (!ParseInt(rest, 0, 0xFFFF, &n)) return *why = "bad address", false;
        desc->address = int(n);
    } else if (key == "KEYBYTES") {
        if (!DescParseHex(rest, &desc->keybytes)) return *why = "bad key bytes", false;
        // Kept apart from the bytes, because an empty list parses too and then counts as given.
        desc->has_keybytes = true;
    } else if (key == "TELEGRAM_ERROR") {
        if (!ParseInt(NextWord(&rest), 1, 0x7FFFFFFF, &n)) return *why = "bad error code", false;
        desc->telegram_error_code = int(n);
        desc->telegram_error_text = Unquote(rest);
    } else if (key == "MEMORY_FILL") {
        if (!ParseInt(rest, 0, 0xFF, &n)) return *why = "bad fill byte", false;
        desc->memory_fill = uint8_t(n);
    } else if (key == "FLASH_FILL") {
        if (!ParseInt(rest, 0, 0xFF, &n)) return *why = "bad fill byte", false;
        desc->flash_fill = uint8_t(n);
    } else if (key == "MEMORY") {
        std::string bytes;
        if (!ParseInt(NextWord(&rest), 0, 0xFFFFFFFFLL, &n)) return *why = "bad memory address", false;
        if (!DescParseHex(rest, &bytes)) return *why = "bad memory bytes", false;
        // Later lines overwrite earlier ones at the same address. "memory 0x10 AA BB" sets 0x10 to
        // AA and 0x11 to BB.
        for (size_t i = 0; i < bytes.size(); ++i)
            desc->memory[uint32_t(n + i)] = uint8_t(bytes[i]);
    } else if (key == "VALUE") {
        size_t eq = rest.find('=');
        // Without "=", eq is npos and substr takes the whole text; the test for eq below then
        // refuses the line.
        std::string name = Trim(rest.substr(0, eq));
        if (eq == std::string::npos || !DescValidName(name)) return *why = "value needs NAME = text", false;
        desc->values.emplace_back(DescUpper(name), Unquote(Trim(rest.substr(eq + 1))));
    } else if (key == "FAULT") {
        DescFault fault;
        if (!ParseInt(NextWord(&rest), 0, 0xFFFFFFFFLL, &n)) return *why = "bad fault code", false;
        fault.code = uint32_t(n);
        fault.text = Unquote(rest);
        desc->faults.push_back(fault);
    } else if (key == "TELEGRAM") {
        DescTelegram rule;
        if (!ParseTelegram(rest, &rule, why)) return false;
        desc->telegrams.push_back(rule);
    } else if (key == "JOB") {
        // "job NAME" or "job NAME if TEXT" (TEXT may be quoted, "" for the empty text).
        const std::string name = NextWord(&rest);
        // Must be noted before the next NextWord uses up the "if". It tells a job for the empty
        // parameter text, 'job NAME if ""', from the plain job, as params_if is empty for both.
        const bool has_if = !rest.empty();
        if (has_if && DescUpper(NextWord(&rest)) != "IF") return *why = "job needs NAME [if TEXT]", false;
        if (!DescValidName(name)) return *why = "bad job name", false;
        const std::string params = Unquote(rest);
        // Names are compared without regard to case but parameter texts exactly, so "if a" and "if
        // A" describe two jobs.
        for (const auto& other : desc->jobs) {
            if (DescUpper(other.name) == DescUpper(name) && other.has_params_if == has_if &&
                other.params_if == params)
                return *why = "job " + name + " described twice", false;
        }
        // Adding a job may move the vector's storage and leave the old *job dangling, so the
        // pointer is taken again right after. The new job starts with sets 0 and 1, and results go
        // to set 1 until a "set" line says otherwise.
        desc->jobs.emplace_back();
        *job = &desc->jobs.back();
        (*job)->name = name;
        (*job)->has_params_if = has_if;
        (*job)->params_if = params;
        (*job)->sets.resize(2);
        *set = 1;
    } else if (*job == nullptr) {
        // The branches below use *job without checking it. An unknown keyword ahead of the first
        // job gets this message too.
        return *why = "'" + key + "' outside a job", false;
    } else if (key == "BUSY") {
        if (!ParseInt(rest, 0, 1000000, &n)) return *why = "bad busy count", false;
        (*job)->busy_polls = int(n);
    } else if (key == "ERROR") {
        if (!ParseInt(NextWord(&rest), 1, 0x7FFFFFFF, &n)) return *why = "bad error code", false;
        (*job)->error_code = int(n);
        (*job)->error_text = Unquote(rest);
    } else if (key == "FAILS") {
        int64_t code = 0;
        if (!ParseInt(NextWord(&rest), 1, 1000000, &n)) return *why = "bad failure count", false;
        if (!ParseInt(NextWord(&rest), 1, 0x7FFFFFFF, &code)) return *why = "bad error code", false;
        (*job)->fail_times = int(n);
        (*job)->fail_code = int(code);
        (*job)->fail_text = Unquote(rest);
    } else if (key == "NOANSWER") {
        (*job)->no_answer = true;
    } else if (key == "SET") {
        if (!ParseInt(rest, 0, 1000, &n)) return *why = "bad set number", false;
        // Grows the list so that index n exists: "set 3" in a new job makes four sets and leaves
        // set 2 empty. A lower number later goes back to that set, and more results are added to
        // it.
        if (size_t(n) >= (*job)->sets.size()) (*job)->sets.resize(n + 1);
        *set = int(n);
    } else if (key == "STORE") {
        size_t eq = rest.find('=');
        std::string name = Trim(rest.substr(0, eq));
        if (eq == std::string::npos || !DescValidName(NameShape(name)))
            return *why = "store needs NAME = value", false;
        (*job)->stores.emplace_back(DescUpper(name), Unquote(Trim(rest.substr(eq + 1))));
    } else if (key == "CODING") {
        std::string what = DescUpper(NextWord(&rest));
        if (what != "WRITE" && what != "READ") return *why = "coding needs write or read", false;
        if (!DescValidName(rest)) return *why = "coding needs the answer's result name", false;
        (*job)->coding = what == "WRITE" ? CodingAction::kWrite : CodingAction::kRead;
        (*job)->coding_result = rest;
    } else if (key == "FLASH") {
        if (!ParseFlash(rest, *job, why)) return false;
    } else if (key == "FAULTS") {
        if (!ParseFaults(rest, *job, why)) return false;
    } else {
        int format = FormatOf(key);
        if (format < 0) return *why = "unknown keyword '" + key + "'", false;
        size_t eq = rest.find('=');
        DescResult result;
        result.name = Trim(rest.substr(0, eq));
        result.format = format;
        if (eq == std::string::npos || !DescValidName(result.name))
            return *why = "result needs NAME = value", false;
        result.value = Unquote(Trim(rest.substr(eq + 1)));
        int64_t i;
        double r;
        std::string b;
        // A value with "$" cannot be checked until the job fills it in. A fixed one is converted
        // here just to reject a bad description early; the converted value is dropped and the text
        // is kept.
        if (result.value.find('$') == std::string::npos &&
            !DescConvertValue(format, result.value, &i, &r, &b)) {
            return *why = std::string("bad ") + kFormats[format].word + " value for " + result.name, false;
        }
        (*job)->sets[*set].push_back(result);
    }
    return true;
}

// The names of the last directory read, kept while the directory's inode,
// modification and change time stay the same: a job then finds its description
// with one stat instead of reading the directory. Callers read the directory
// again (fresh) when the kept names lack a file or the file cannot be opened.
struct DirListing {
    std::string dir;
    struct stat st {};
    std::vector<std::string> names;
};
// Guards g_listing, the single listing shared by the threads. Listing holds it while reading the
// directory too, so other callers wait and then find the new names.
std::mutex g_listing_mutex;
DirListing g_listing;

// The change time is compared as well, since the modification time can be set back by a program.
bool SameStat(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The names of the directory (kept or read again); false when it cannot be
// looked up or read: a failed listing never stands for an empty directory.
bool Listing(const std::string& dir, bool fresh, std::vector<std::string>* names) {
    std::lock_guard<std::mutex> lock(g_listing_mutex);
    struct stat st;
    // The stat comes before the names are read. Should the directory change in between, the kept
    // times are older than the real ones, and the next call reads it again instead of trusting
    // stale names.
    if (stat(dir.c_str(), &st) != 0) return false;
    if (!fresh && g_listing.dir == dir && SameStat(g_listing.st, st)) {
        *names = g_listing.names;
        return true;
    }
    DirListing listing{dir, st, {}};
    // A failed read returns before g_listing is replaced, so the kept names stay as they were.
    // errno is left for DescLoad's message.
    if (!DescListNames(dir, &listing.names)) return false;
    g_listing = std::move(listing);
    *names = g_listing.names;
    return true;
}

// The path of the file in the directory, its name matched without regard to
// case: 0 and *path ("" when there is none), or -1 when the directory cannot
// be read.
int FindFile(const std::string& dir_name, const std::string& file, bool fresh, std::string* path) {
    // Listing compares directories by their text, so the empty path becomes "." here. It thus
    // never equals the empty name g_listing starts with.
    std::string dir = dir_name.empty() ? "." : dir_name;
    std::vector<std::string> names;
    path->clear();
    if (!Listing(dir, fresh, &names)) return -1;
    // Of several names that differ only in case, the first in byte order, so the
    // directory's own order never decides.
    std::string found;
    std::string want = DescUpper(file);
    for (const auto& name : names) {
        if (DescUpper(name) == want && (found.empty() || name < found)) found = name;
    }
    if (!found.empty()) *path = dir + "/" + found;
    return 0;
}

// Reads and parses one description file: 0, -1 when it is gone (removed since
// the directory was listed), -2 when it does not parse, -3 when it cannot be
// read.
int LoadFile(const std::string& path, const std::string& name, EcuDesc* desc, std::string* error) {
    std::string text;
    if (!DescReadFile(path, &text)) {
        // errno must be read before the message is built, because the string work may change it.
        const bool gone = errno == ENOENT;
        *error = "cannot read " + path;
        return gone ? -1 : -3;
    }
    // DescParse reports "line N: ...", and the path is put in front. The path field is set after
    // parsing, as DescParse starts by resetting the whole record.
    if (DescParse(text, name, desc, error) != 0) {
        *error = path + ": " + *error;
        return -2;
    }
    desc->path = path;
    return 0;
}

}  // namespace

bool DescReadFile(const std::string& path, std::string* text) {
    text->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Descriptions are read again for every job, so in large reads.
    char buf[16384];
    ssize_t n = 0;
    do {
        do {
            n = read(fd, buf, sizeof buf);
        } while (n < 0 && errno == EINTR);
        if (n > 0) text->append(buf, size_t(n));
    } while (n > 0);
    // Saved first because close() may change errno. The loop ends with n at 0 for the end of the
    // file or below 0 for an error; bytes read before an error are thrown away, so a cut text is
    // not parsed as a whole one.
    const int err = errno;
    close(fd);
    if (n == 0) return true;
    text->clear();
    errno = err;
    return false;
}

bool DescListNames(const std::string& dir, std::vector<std::string>* names) {
    names->clear();
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    // readdir answers null at the end and on an error alike; errno tells.
    errno = 0;
    while (dirent* e = readdir(d)) {
        names->push_back(e->d_name);
        // Adding a name may itself set errno, which after the last entry would look like a failed
        // listing.
        errno = 0;
    }
    const int err = errno;
    closedir(d);
    if (err == 0) return true;
    names->clear();
    errno = err;
    return false;
}

bool DescValidName(const std::string& name) {
    // The characters allowed below leave out "/" and blanks, so a description name cannot name
    // another directory, and a name is one word for NextWord.
    if (name.empty() || name.size() > kNameMax) return false;
    for (char c : name) {
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    }
    return true;
}

std::string DescUpper(const std::string& s) {
    std::string u = s;
    for (char& c : u)
        c = char(toupper(static_cast<unsigned char>(c)));
    return u;
}

// "12 3F" and "123F" both give 0x12 0x3F, while "1 23" is refused. Empty text succeeds with no
// bytes, so a caller that needs some must check. After a failure *bytes may hold the pairs read so
// far.
bool DescParseHex(const std::string& text, std::string* bytes) {
    bytes->clear();
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r') {
            if (high >= 0) return false;  // a blank inside a pair
            continue;
        }
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
        int v = isdigit(static_cast<unsigned char>(c)) ? c - '0' : toupper(c) - 'A' + 10;
        if (high < 0) {
            high = v;
        } else {
            // For "3F" high is 3 and v is 15, so the byte is 3 << 4 | 15 = 63.
            bytes->push_back(char(high << 4 | v));
            high = -1;
        }
    }
    return high < 0;
}

bool DescConvertValue(int format, const std::string& text, int64_t* integer, double* real,
                      std::string* bytes) {
    struct Range {
        int format;
        int64_t min, max;
    };
    static const Range kRanges[] = {
        {.format = APIFORMAT_CHAR, .min = -128, .max = 127},
        {.format = APIFORMAT_BYTE, .min = 0, .max = 255},
        {.format = APIFORMAT_INTEGER, .min = -32768, .max = 32767},
        {.format = APIFORMAT_WORD, .min = 0, .max = 65535},
        {.format = APIFORMAT_LONG, .min = INT32_MIN, .max = INT32_MAX},
        {.format = APIFORMAT_DWORD, .min = 0, .max = UINT32_MAX},
    };
    // Fills `integer` for the whole-number formats; each format below uses one of the other two
    // outputs or none.
    for (const auto& r : kRanges) {
        if (r.format == format) return ParseInt(text, r.min, r.max, integer);
    }
    if (format == APIFORMAT_REAL) {
        std::string s = Trim(text);
        char* end = nullptr;
        errno = 0;
        *real = std::strtod(s.c_str(), &end);
        // strtod also takes "inf" and "nan", which isfinite refuses; errno catches values out of
        // range.
        return !s.empty() && *end == '\0' && errno == 0 && std::isfinite(*real);
    }
    if (format == APIFORMAT_TEXT) {
        *bytes = text;
        // The text must stay shorter than API_TEXT_MAX and hold no zero byte, at which a C string
        // would end.
        return text.size() < API_TEXT_MAX && text.find('\0') == std::string::npos;
    }
    if (format == APIFORMAT_BINARY) return DescParseHex(text, bytes);
    return false;
}

int DescParse(const std::string& text, const std::string& name, EcuDesc* desc, std::string* error) {
    *desc = EcuDesc();
    // The default is in upper case; a "variant" line replaces it as written.
    desc->variant = DescUpper(name);
    // Points into desc->jobs and is used during this call only. It stays null until the first
    // "job" line.
    DescJob* job = nullptr;
    int set = 1;
    std::istringstream in(text);
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        std::string line = Trim(raw);
        // A comment mark counts at the start of a line only; further on, "#" or ";" is part of the
        // value.
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        std::string why;
        if (!ParseLine(line, desc, &job, &set, &why)) {
            *error = "line " + std::to_string(number) + ": " + why;
            // Stops at the first bad line, leaving in *desc what was read up to there.
            return -1;
        }
    }
    return 0;
}

int DescLoad(const std::string& dir, const std::string& name, EcuDesc* desc, std::string* error) {
    if (!DescValidName(name)) {
        *error = "bad ECU description name";
        return -1;
    }
    // The kept directory names first; a miss reads the directory again.
    int rc = -1;
    // The second pass runs after a miss or a failed read, either of which may come from outdated
    // names. A description that does not parse ends the search at once, as the file was found and
    // a new listing would not change its text.
    for (bool fresh : {false, true}) {
        std::string path;
        if (FindFile(dir, name + ".prg", fresh, &path) != 0) {
            *error = "cannot read the ECU path " + (dir.empty() ? std::string(".") : dir) + ": " +
                     std::strerror(errno);
            return -2;
        }
        rc = path.empty() ? -1 : LoadFile(path, name, desc, error);
        if (rc == 0 || rc == -2) return rc;
    }
    // LoadFile's message with the path is still in *error.
    if (rc == -3) return -2;  // found, but it cannot be read
    *error = "ECU description not found: " + name;
    return -1;
}

int DescFindAllByAddress(const std::string& dir, int address, std::vector<EcuDesc>* descs,
                         std::string* error) {
    descs->clear();
    std::vector<std::string> names, files;
    // Reads the directory directly rather than through the kept names.
    if (!DescListNames(dir.empty() ? "." : dir, &names)) {  // a cut listing may lack the ECU asked for
        *error = "cannot read the ECU path " + dir;
        return -2;
    }
    for (const std::string& f : names) {
        // A file called just ".prg" has no description name and is left out by the size test.
        if (f.size() > 4 && DescUpper(f.substr(f.size() - 4)) == ".PRG") files.push_back(f);
    }
    // By name, so that the same files always give the same ECU, whatever order
    // the directory lists them in.
    std::sort(files.begin(), files.end());
    // Stays -1 while the files read had no parse error. One that does not parse turns it into -2,
    // but this matters only if no other file has the address.
    int rc = -1;
    for (const auto& f : files) {
        EcuDesc candidate;
        std::string why;
        const int loaded = LoadFile((dir.empty() ? "." : dir) + "/" + f, f.substr(0, f.size() - 4), &candidate, &why);
        if (loaded == -1) continue;  // removed since the listing
        if (loaded == -3) {          // one that cannot be read may be the one asked for
            *error = why;
            descs->clear();
            return -2;
        }
        if (loaded != 0) {
            *error = why;
            // The search goes on, so a broken description does not hide a good one with the right
            // address. With several broken files, *error keeps the message of the last.
            rc = -2;
            continue;
        }
        if (candidate.address == address) descs->push_back(std::move(candidate));
    }
    if (!descs->empty()) return 0;
    if (rc == -1) *error = "no ECU at address " + std::to_string(address);
    return rc;
}

int DescFindByAddress(const std::string& dir, int address, EcuDesc* desc, std::string* error) {
    std::vector<EcuDesc> descs;
    const int rc = DescFindAllByAddress(dir, address, &descs, error);
    // A result of 0 means at least one match, so front() exists. Otherwise *desc is left
    // untouched.
    if (rc == 0) *desc = std::move(descs.front());
    return rc;
}

// The pointer refers into desc.jobs and is valid only as long as `desc` lives and its job list is
// not changed.
const DescJob* DescFindJob(const EcuDesc& desc, const std::string& name) {
    std::string want = DescUpper(name);
    for (const auto& job : desc.jobs) {
        if (!job.has_params_if && DescUpper(job.name) == want) return &job;
    }
    return nullptr;
}

const DescJob* DescFindJobFor(const EcuDesc& desc, const std::string& name, const std::string& params) {
    std::string want = DescUpper(name);
    for (const auto& job : desc.jobs) {
        // The parameter text must match exactly, including case and blanks; only the job name is
        // compared without regard to case.
        if (job.has_params_if && job.params_if == params && DescUpper(job.name) == want) return &job;
    }
    return DescFindJob(desc, name);
}

std::vector<std::string> DescJobNames(const EcuDesc& desc) {
    std::vector<std::string> names;
    for (const auto& job : desc.jobs) {
        // A job described both plainly and for certain parameter texts appears several times in
        // the list. The spelling of its first description is the one returned.
        bool seen = false;
        for (const auto& n : names)
            seen = seen || DescUpper(n) == DescUpper(job.name);
        if (!seen) names.push_back(job.name);
    }
    return names;
}

}  // namespace apisim
