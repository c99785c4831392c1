// The vehicle order and the assignment table (see at_proc.h).
#include "coding/cdh/at_proc.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/dloread.h"
#include "coding/base/nck_util.h"
#include "coding/base/recio.h"
#include "coding/base/recread.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/ausdruck.h"
#include "coding/cdh/bau_conf.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/sw_array.h"

namespace {

const char kModule[] = "AT_PROC";
// Splitting at the prefixes drops them from the token; callers get the prefix back from the
// character just before the token's start.
const char kSeparators[] = " *$#%&-+|\n";
const char kOptionPrefixes[] = "*$-+";
constexpr size_t kMaxToken = 8;
constexpr int kMaxBars = 3;
// Tested before an option is appended. An option has at most 5 characters, so the rebuilt text
// ends at 2048 at the most.
constexpr size_t kMaxRebuilt = 2043;

// text keeps its prefix, as in "*205". valid becomes 1 when CheckFzgAuftrag finds a record that
// admits the option.
struct Option {
    std::string text;
    int32_t valid = 0;
};

// The current vehicle order.
struct Order {
    std::string intact;  // the text as given, upper-cased; the prefixes are read here
    // series_token is the first token as given, such as "E46_", and series the same without the
    // trailing underscore. time, percent and amp keep their prefix characters.
    std::string series_token, series, time, percent, amp;
    std::vector<std::string> bars;
    // Slots 0 to option_count - 1 are in use.
    std::array<Option, kAtMaxOptions> options;
    int option_count = 0;
    int element_count = 0;
    bool time_known = false;
    // Written by isAuftragValid and emptied by resetAuftragState; ClearOrder leaves it alone.
    std::string not_valid;
    size_t walk = 0;  // the element walk's position in the rebuilt text
};

Order g_order;

// The state of one pass over the AT file.
struct Pass {
    // The WORT or SALA word of the latest such record; a different one settles the dates of the
    // word before.
    std::string word;
    // selected: the current record still applies. date_pending: a selected word had a dated record
    // and is not settled yet. date_matched: one of its dates held. replay: "N" dates before the
    // order's now hold, because a remembered record is to be handled again. back: that record is
    // being handled, and reading must then return to record_pos.
    bool selected = false, date_pending = false, date_matched = false, replay = false, back = false;
    // remembered is the start of the latest record whose "N" date lies before the order's, and 0
    // means none. record_pos is where the record being handled starts.
    long remembered = 0, record_pos = 0;
    // Set during CheckFzgAuftrag; an "N" date before the order's then holds at once, with nothing
    // remembered.
    bool check = false;
    int pending = -1;
};

Pass g_pass;

// The number that CEMSetError1 returns is lowered by 4400, so 4515 becomes 115. Callers pass it on
// as their failure code, with 0 meaning success.
int Report(int code, const char* function, int step, const char* text = nullptr, int level = CEM_TRACE) {
    return CEMSetError1(code, level, kModule, function, step, text) - 4400;
}

bool AllAlnum(const std::string& text, size_t from) {
    for (size_t i = from; i < text.size(); ++i) {
        // The cast matters: a negative char passed to isalnum is undefined behaviour.
        if (!std::isalnum(uint8_t(text[i]))) return false;
    }
    return true;
}

bool AllDigits(const std::string& text, size_t from) {
    for (size_t i = from; i < text.size(); ++i) {
        if (!std::isdigit(uint8_t(text[i]))) return false;
    }
    return true;
}

// The next token of text from *pos on (separators skipped), with its start.
bool NextToken(const std::string& text, size_t* pos, std::string* token, size_t* start) {
    // In "E46_#0399*205" the second token is "0399" with start 5, *pos becomes 9, and the '#' is
    // at start - 1. Of several separators in a row only the last one adjoins the token. With no
    // token left, *pos moves to the end, so later calls fail as well.
    size_t from = text.find_first_not_of(kSeparators, *pos);
    if (from == std::string::npos) {
        *pos = text.size();
        return false;
    }
    size_t end = text.find_first_of(kSeparators, from);
    if (end == std::string::npos) end = text.size();
    *token = text.substr(from, end - from);
    *start = from;
    *pos = end;
    return true;
}

// intact has to survive, because convertFzgAuftragString fills it before calling here and then
// splits it.
void ClearOrder() {
    Order& o = g_order;
    o.series_token.clear();
    o.series.clear();
    o.time.clear();
    o.percent.clear();
    o.amp.clear();
    o.bars.clear();
    for (Option& opt : o.options)
        opt = Option{};
    o.option_count = 0;
    o.element_count = 0;
    o.time_known = false;
}

// Takes one element (prefix and token) into the order. 0 or the code.
int TakeElement(const std::string& e) {
    // Reports carry the caller's name, and the steps here share one numbering with the caller's,
    // so they must stay distinct.
    static const char kFn[] = "convertFzgAuftragString";
    Order& o = g_order;
    const size_t n = e.size();
    switch (e[0]) {
        case '#':
            if (n < 2 || n > 5 || !AllDigits(e, 1)) return Report(4515, kFn, 9, e.c_str());
            // The month is the first two digits: "#0399" gives 3 and "#1399" is refused. A date
            // without a year, such as "#03", passes here, but CheckDate reports it once it has to
            // be compared.
            if (int month = std::atoi(e.substr(1, 2).c_str()); month < 1 || month > 12)
                return Report(4515, kFn, 10, e.c_str());
            // An order has one date, so a later '#' element replaces an earlier one.
            o.time = e;
            return 0;
        case '%':
        case '&':
            if (n < 2 || n > 5 || !AllAlnum(e, 1)) return Report(4515, kFn, e[0] == '%' ? 12 : 11, e.c_str());
            (e[0] == '%' ? o.percent : o.amp) = e;
            return 0;
        case '|':
            // Up to three of these are kept, each of at most 8 characters including the bar.
            if (int(o.bars.size()) >= kMaxBars) return Report(4520, kFn, 13, e.c_str());
            if (n < 2 || n > 8 || !AllAlnum(e, 1)) return Report(4515, kFn, 14, e.c_str());
            o.bars.push_back(e);
            return 0;
        case '*':
        case '$':
        case '-':
        case '+':
            // The capacity test must come before the write, since options is a fixed array.
            if (o.option_count >= kAtMaxOptions) return Report(4520, kFn, 15, e.c_str());
            if (n < 2 || n > 5) return Report(4515, kFn, 16, e.c_str());
            if (!AllAlnum(e, 1)) return Report(4515, kFn, 18, e.c_str());
            o.options[o.option_count++].text = e;
            return 0;
        default:
            return Report(4515, kFn, 17, e.c_str());
    }
}

// Is the element a "#" or option element of 2 to 5 characters?
bool ChangeableElement(const std::string& e) {
    return e.size() >= 2 && e.size() <= 5;
}

// '%', '&' and '|' elements are not open to change. An empty element has to be excluded first,
// which ChangeableElement does.
bool ChangeablePrefix(const std::string& e) {
    return e[0] == '#' || std::string(kOptionPrefixes).find(e[0]) != std::string::npos;
}

// The option text without its prefix.
std::string Word(const std::string& element) {
    return element.empty() ? element : element.substr(1);
}

// ---- Date criterion ----

// Does the DATUM criterion hold for the order's date? 0 with *holds, or the code.
int CheckDate(const std::string& datum, bool* holds) {
    static const char kFn[] = "checkDateWithZeitkriterium";
    // A criterion is a letter, two digits of month and two of year, as in "N0399". The order's
    // "#0399" has the same layout, so the same offsets serve both.
    const std::string letter = datum.substr(0, 1), month = datum.size() > 1 ? datum.substr(1, 2) : "",
                      year = datum.size() > 3 ? datum.substr(3, 2) : "";
    const std::string& t = g_order.time;
    const std::string order_month = t.size() > 1 ? t.substr(1, 2) : "",
                      order_year = t.size() > 3 ? t.substr(3, 2) : "";
    const std::string* parts[] = {&letter, &month, &year, &order_month, &order_year};
    // Each missing part has its own step number, 1 to 5, in the order of this array.
    for (int i = 0; i < 5; ++i) {
        if (parts[i]->empty()) return Report(4515, kFn, i + 1, datum.c_str());
    }
    // Two-digit texts compared in byte order: no century.
    const int order = order_year != year     ? (order_year < year ? -1 : 1)
                      : order_month != month ? (order_month < month ? -1 : 1)
                                             : 0;
    // For the order "#0399", "V0499" holds because the years are equal and "03" sorts before "04";
    // "V0399" does not hold.
    switch (letter[0]) {
        case 'V':
        case 'v':
            *holds = order < 0;
            return 0;
        case 'N':
        case 'n':
            // For "#0399", "N0399" holds and "N0499" does not. "N0398" lies before the order's
            // date, so an ordinary pass cannot decide yet: a later record of the same word may fit
            // better. Its position is kept until the word ends.
            if (order <= 0) {
                *holds = order == 0;
            } else if (g_pass.check || g_pass.replay) {
                *holds = true;
            } else {
                *holds = false;
                // Overwritten by each further such record, so the last one in file order remains.
                g_pass.remembered = g_pass.record_pos;
            }
            return 0;
        default:
            return Report(4515, kFn, 6, datum.c_str());
    }
}

// ---- Record fields ----

// The fields of an AT record, read in their order.
struct AtRecord {
    std::string word;  // ZEIT, WORT or SALA
    bool has_date = false, has_expression = false;
    std::string date, expression;
};

// Reads a text field of at most max characters. 0, REC_ABSENT_FIELD, or -1.
int ReadText(const char* field, size_t max, std::string* out) {
    // max plus the terminator must fit here; the largest caller asks for 99.
    char buf[128];
    int rc = recReadStr(field, buf, uint16_t(max + 1));
    *out = rc == 0 ? buf : "";
    // Keeps an absent field apart from a failed read: the first is normal for optional fields, the
    // second ends the record.
    return rc == 0 || rc == REC_ABSENT_FIELD ? rc : -1;
}

// Reads the word, the optional DATUM (not for ZEIT records) and the optional
// expression; the file then stands at the ASW group. False on failure.
bool ReadFields(const char* word_field, bool with_date, AtRecord* r) {
    if (CheckRc(int16_t(ReadText(word_field, 5, &r->word))) != 0) return false;
    if (with_date) {
        int rc = ReadText("DATUM", 5, &r->date);
        if (rc == -1) return false;
        r->has_date = rc == 0;
    }
    int rc = ReadText("AUFTRAGSAUSDRUCK", 99, &r->expression);
    if (rc == -1) return false;
    r->has_expression = rc == 0;
    return true;
}

// Reads the ASW words; sets their bits while the record applies (ASW step).
// Without setting (check mode) the words are only read.
bool AswStep(bool set) {
    // The words of a record that does not apply are read too, so an unreadable one fails the pass
    // either way.
    uint16_t count = recReadRepeatCount();
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t asw = 0;
        if (CheckRc(int16_t(recReadWord("ASW", &asw))) != 0) {
            Report(4511, "RecFncAsw", 1, nullptr, CEM_SILENT);
            return false;
        }
        if (set && PutAswToArray(asw) != 0) {
            Report(4511, "RecFncAsw", 2);
            return false;
        }
    }
    return true;
}

// Expression step: a false expression unselects the record.
bool ExpressionStep(FILE* f, const AtRecord& r) {
    // Without an expression, word and date alone decide. An expression can only unselect a record,
    // never select one.
    if (!g_pass.selected || !r.has_expression) return true;
    // A field that is present but empty is an error, unlike an absent one.
    if (r.expression.empty()) {
        Report(4515, "RecFncAuftrag", 1, nullptr, CEM_SILENT);
        return false;
    }
    int32_t result = 0;
    if (ausdruckCheckAMerkmal(f, r.expression.c_str(), &result, 0) != 0) return false;
    if (!result) g_pass.selected = false;
    return true;
}

// Settles the time condition of the previous word when a new word begins.
bool SettleTimeCondition() {
    Pass& p = g_pass;
    // The word before had no dated record that counted, so there is nothing to settle.
    if (!p.date_pending) {
        p.date_matched = false;
        return true;
    }
    // A date held, so the remembered earlier record is superseded and must not be replayed.
    if (p.date_matched) {
        p.date_pending = p.date_matched = p.replay = false;
        p.remembered = 0;
    } else if (p.remembered != 0) {
        // No date held, but an earlier "N" record is known: replay tells AswPass to go back to it.
        p.replay = true;
        p.selected = false;
    } else {
        // Dated records were seen and none can apply, for instance only "V0398" for the order
        // "#0399".
        Report(4437, "checkIfTimeConditionIsValid", 1);
        return false;
    }
    return true;
}

bool WordStep(const std::string& word) {
    Pass& p = g_pass;
    // The old word must be settled before it is overwritten. At the first record there is no old
    // word.
    if (!p.word.empty() && p.word != word && !SettleTimeCondition()) return false;
    p.word = word;
    p.selected = false;
    // Prefixes are ignored, so "*205" and "$205" both select the word "205".
    for (int i = 0; i < g_order.option_count && !p.selected; ++i)
        p.selected = Word(g_order.options[i].text) == word;
    return true;
}

bool DateStep(const AtRecord& r) {
    Pass& p = g_pass;
    if (!r.has_date || !p.selected) return true;
    // A replayed record must not open the condition again, or the pass would take its word for
    // unsettled.
    if (!p.replay) p.date_pending = true;
    bool holds = false;
    if (CheckDate(r.date, &holds) != 0) return false;
    // Set but not cleared here: one date that holds is enough for the whole word.
    if (holds) p.date_matched = true;
    p.selected = holds;
    return true;
}

// ---- The record kinds ----

enum RecordKind { ZEIT_KIND, WORT_KIND, SALA_KIND, SUM_KIND };

// Ties a record type name to the way it is handled and to the reports made when handling fails.
struct AtType {
    const char* name;
    RecordKind kind;
    int asw_code, asw_step;      // the report of GetAtFile when the handler fails
    int check_code, check_step;  // the report of CheckFzgAuftrag
};

// The row number is also the index into AtFile::ids, and CurrentType returns it.
const AtType kTypes[] = {
    {.name = "ZEITALT",
     .kind = ZEIT_KIND,
     .asw_code = 4517,
     .asw_step = 5,
     .check_code = 4517,
     .check_step = 3},
    {.name = "ZEIT", .kind = ZEIT_KIND, .asw_code = 4517, .asw_step = 6, .check_code = 4517, .check_step = 4},
    {.name = "ERGAENZUNG",
     .kind = WORT_KIND,
     .asw_code = 4517,
     .asw_step = 7,
     .check_code = 4519,
     .check_step = 5},
    {.name = "HISTORIE",
     .kind = WORT_KIND,
     .asw_code = 4519,
     .asw_step = 8,
     .check_code = 4519,
     .check_step = 6},
    {.name = "KUNDENDIENST",
     .kind = WORT_KIND,
     .asw_code = 4519,
     .asw_step = 9,
     .check_code = 4519,
     .check_step = 7},
    {.name = "BESTELLUNG",
     .kind = SALA_KIND,
     .asw_code = 4519,
     .asw_step = 10,
     .check_code = 4518,
     .check_step = 8},
    {.name = "CHECKSUMME",
     .kind = SUM_KIND,
     .asw_code = 4521,
     .asw_step = 11,
     .check_code = 4521,
     .check_step = 9},
};
constexpr int kTypeCount = int(sizeof kTypes / sizeof kTypes[0]);

// Handles a record of GetAtFile. True on success.
bool HandleForAsw(FILE* f, RecordKind kind) {
    AtRecord r;
    // The field must be present; its content is read but not compared with anything.
    if (kind == SUM_KIND) return ReadText("CHECKSUMME", 29, &r.word) == 0;
    if (kind == ZEIT_KIND) {
        g_pass.selected = false;
        if (!ReadFields("ZEIT", false, &r)) return false;
        // The date without its '#' must equal the ZEIT text exactly, "0399" for "#0399".
        g_pass.selected = !g_order.time.empty() && r.word == g_order.time.substr(1);
    } else {
        // The order matters: WordStep settles the previous word and selects the record, and
        // DateStep looks at the date only if it is selected.
        if (!ReadFields(kind == SALA_KIND ? "SALA" : "WORT", true, &r) || !WordStep(r.word) || !DateStep(r))
            return false;
    }
    // The expression comes last among the conditions, and AswStep then reads the words whether or
    // not the record is still selected.
    return ExpressionStep(f, r) && AswStep(g_pass.selected);
}

// Handles a record of CheckFzgAuftrag. True on success.
bool HandleForCheck(RecordKind kind) {
    AtRecord r;
    if (kind == SUM_KIND) return ReadText("CHECKSUMME", 29, &r.word) == 0;
    if (kind == ZEIT_KIND) {
        if (!ReadFields("ZEIT", false, &r)) return false;
        // Only ever set here, so one matching record anywhere in the table makes the date known.
        if (!g_order.time.empty() && r.word == g_order.time.substr(1)) g_order.time_known = true;
        return AswStep(false);
    }
    if (!ReadFields(kind == SALA_KIND ? "SALA" : "WORT", true, &r)) return false;
    g_pass.pending = -1;
    for (int i = 0; i < g_order.option_count; ++i) {
        if (Word(g_order.options[i].text) == r.word) g_pass.pending = i;
    }
    if (g_pass.pending >= 0) {
        // A record without a date admits the option outright. Expressions are read in this mode
        // but not evaluated.
        bool valid = true;
        if (r.has_date && CheckDate(r.date, &valid) != 0) return false;
        if (valid) g_order.options[g_pass.pending].valid = 1;
        g_pass.pending = -1;
    }
    return AswStep(false);
}

// The open AT file with its record-type ids.
struct AtFile {
    FILE* f = nullptr;
    uint16_t ids[kTypeCount] = {};
};

// Opens the file and checks its record types and name. 0 or the code.
int OpenAt(const char* function, const std::string& file, const std::string& container, AtFile* at) {
    // From here on the file stays open even when a later check fails; closing it is up to the
    // caller.
    at->f = bauConfOpenDataFile(file, container);
    if (!at->f) return Report(4432, function, 1, file.c_str());
    for (int i = 0; i < kTypeCount; ++i) {
        at->ids[i] = recGetRecIdByName(kTypes[i].name);
        // 0xFFFF means that the file does not know the record type. All seven must be known, or
        // the file is refused.
        if (at->ids[i] == 0xFFFF) return Report(4450, function, 1, file.c_str());
    }
    if (CheckFileName(file.c_str(), at->f) != 0) return Report(4446, function, 2, file.c_str());
    return 0;
}

// After a failed record read: true at the end of the file, false for a record
// that could not be read (which must not pass for the end of the table).
bool AtEnd() {
    return recAtEnd();
}

// The type of the current record, or -1.
int CurrentType(const AtFile& at) {
    for (int i = 0; i < kTypeCount; ++i) {
        if (recGetRecordId() == at.ids[i]) return i;
    }
    return -1;
}

// Handles the current record of GetAtFile. 0 or the code.
int HandleAswRecord(const AtFile& at) {
    static const char kFn[] = "GetAtFile";
    const int type = CurrentType(at);
    if (type < 0) return Report(4455, kFn, 12);
    if (!HandleForAsw(at.f, kTypes[type].kind))
        return Report(kTypes[type].asw_code, kFn, kTypes[type].asw_step);
    return 0;
}

// Reads the records of an open AT file and sets the ASW bits (steps 2 to 5).
int AswPass(const AtFile& at) {
    static const char kFn[] = "GetAtFile";
    Pass& p = g_pass;
    // Taken before the first read, so that the first record can be remembered as well.
    p.record_pos = recFtell(at.f);
    for (;;) {
        // A non-zero result means either the end of the table or a bad record, and AtEnd tells
        // them apart.
        if (recReadRecord(at.f, "") != 0) {
            if (!AtEnd()) return Report(4455, kFn, 13);
            if (!p.date_pending || p.date_matched) return 0;
            // The word's dates all lay before the order's: the last of them applies.
            if (p.remembered == 0) return Report(4455, kFn, 3);
            // No further word will settle the last one, so its remembered record is replayed here.
            // replay makes its "N" date hold, and once it is handled the pass is complete.
            recFseek(at.f, p.remembered, SEEK_SET);
            p.remembered = 0;
            p.date_pending = p.date_matched = false;
            p.replay = true;
            if (recReadRecord(at.f, "") != 0) return Report(4455, kFn, 4);
            return HandleAswRecord(at);
        }
        if (int rc = HandleAswRecord(at); rc != 0) return rc;
        // Suppose "205" has N0398 at A and N0199 at B, the order has "#0399", and an undated "210"
        // follows at C. B is remembered last. Reading C sets replay, the file goes back to B, and
        // B now applies. record_pos is left at C on purpose.
        if (p.date_pending && !p.date_matched && p.replay) {
            p.back = true;
            recFseek(at.f, p.remembered, SEEK_SET);
            p.remembered = 0;
            p.date_pending = p.date_matched = false;
        } else if (p.back) {
            // The remembered record has been handled. Reading resumes at the record that caused
            // the jump, which is handled a second time with the date flags cleared.
            recFseek(at.f, p.record_pos, SEEK_SET);
            p.back = p.date_pending = p.date_matched = p.replay = false;
        } else {
            // The start of the next record, which CheckDate may store as remembered.
            p.record_pos = recFtell(at.f);
        }
    }
}

// The AT file's name and container, completed with the data directory.
void AtFileNames(std::string* file, std::string* container) {
    bauConfGetDataFile(5, file, container);
}

}  // namespace

int GetAtFile(const std::string& file, const std::string& container) {
    // All words are cleared before the file is opened, so bits of an earlier order do not survive,
    // not even when the file cannot be used.
    for (uint16_t word = 0; word < kSwAswWords; ++word)
        PutAswWordToArray(word, 0);
    AtFile at;
    int rc = OpenAt("GetAtFile", file, container, &at);
    if (rc == 0) rc = AswPass(at);
    // OpenAt can fail with the file already open, so the handle decides, not the result.
    if (at.f) recClose(at.f);
    return rc;
}

int CheckFzgAuftrag(const std::string& file, const std::string& container) {
    static const char kFn[] = "CheckFzgAuftrag";
    // Has to be taken back on every way out, which is why failures below go through rc instead of
    // returning early.
    g_pass.check = true;
    AtFile at;
    int rc = OpenAt(kFn, file, container, &at);
    while (rc == 0 && recReadRecord(at.f, "") == 0) {
        const int type = CurrentType(at);
        if (type < 0) {
            rc = Report(4455, kFn, 10);
        } else if (!HandleForCheck(kTypes[type].kind)) {
            rc = Report(kTypes[type].check_code, kFn, kTypes[type].check_step);
        }
    }
    // The loop also ends on an unreadable record, which must not count as a complete check.
    if (rc == 0 && !AtEnd()) rc = Report(4455, kFn, 11);
    if (at.f) recClose(at.f);
    g_pass.check = false;
    return rc;
}

// Clears what a pass leaves behind; the order and its elements stay.
void resetAuftragState() {
    g_pass = Pass{};
    g_order.not_valid.clear();
}

int convertFzgAuftragString(const char* text) {
    static const char kFn[] = "convertFzgAuftragString";
    const std::string given = text ? text : "";
    if (given.empty()) return Report(4515, kFn, 1);
    for (char c : given) {
        if (std::isspace(uint8_t(c))) return Report(4515, kFn, 2, given.c_str());
    }
    // Up to here the previous order is untouched. A failure after ClearOrder leaves the new one
    // partly filled.
    if (given.size() > kAtMaxOrderText) return Report(4515, kFn, 3);
    Order& o = g_order;
    o.intact = given;
    for (char& c : o.intact)
        c = char(std::toupper(uint8_t(c)));
    ClearOrder();
    size_t pos = 0, start = 0;
    std::string token;
    // The first token must have exactly four characters, so a series name of three is padded as in
    // "E46_".
    if (!NextToken(o.intact, &pos, &token, &start) || token.size() != 4)
        return Report(4515, kFn, 4, token.c_str());
    o.series_token = token;
    std::string series = token.back() == '_' ? token.substr(0, 3) : token;
    if (!AllAlnum(series, 0)) return Report(4515, kFn, 5, token.c_str());
    o.series = series;
    o.element_count = 1;
    while (NextToken(o.intact, &pos, &token, &start)) {
        if (token.size() >= 9) return Report(4515, kFn, 6, token.c_str());
        // Puts the prefix back in front: "205" after '*' becomes "*205". Eight characters is the
        // limit with the prefix, so a token of eight passes the check above and fails the one
        // below.
        const std::string element = start > 0 ? o.intact.substr(start - 1, 1) + token : token;
        if (element.size() >= 9) return Report(4515, kFn, 8, element.c_str());
        if (int rc = TakeElement(element); rc != 0) return rc;
        ++o.element_count;
    }
    // The date is the one element besides the series that an order cannot do without.
    if (o.time.empty()) return Report(4517, kFn, 19);
    return 0;
}

int setAuftrag(const char* text) {
    if (int rc = convertFzgAuftragString(text); rc != 0) return rc;
    if (g_order.series.empty()) return Report(4515, "setAuftrag", 1);
    int err = 0;
    // The new order is already stored here and stays stored if the series is refused.
    CDHSetBaureihe(g_order.series.c_str(), &err);
    if (err != 0) return Report(4430, "setAuftrag", 2, g_order.series.c_str());
    return 0;
}

int getAuftrag(std::string* text) {
    static const char kFn[] = "getAuftrag";
    const Order& o = g_order;
    if (o.series_token.empty()) return Report(4515, kFn, 1);
    if (o.time.empty()) return Report(4515, kFn, 2);
    // The parts are put together in a fixed order, not the one given: "E46_*205#0399" comes back
    // as "E46_#0399*205".
    std::string out = o.series_token + o.time + o.amp + o.percent;
    for (const std::string& bar : o.bars)
        out += bar;
    for (int i = 0; i < o.option_count; ++i) {
        if (o.options[i].text.empty()) return Report(4515, kFn, 3);
        if (out.size() > kMaxRebuilt) return Report(4515, kFn, 4);
        out += o.options[i].text;
    }
    *text = out;
    return 0;
}

int getFaElement(const char* selector, int first, std::string* element) {
    static const char kFn[] = "getFaElement";
    element->clear();
    std::string text;
    if (getAuftrag(&text) != 0) return Report(4515, kFn, 1);
    Order& o = g_order;
    // Replaces the text as given with the rebuilt one, the text that walk refers to.
    o.intact = text;
    const char kind = selector ? selector[0] : '\0';
    std::string token;
    size_t start = 0;
    // 1 restarts the walk and consumes the series token, which has no prefix and is returned only
    // without a selector. Other values go on from walk, an offset into a text rebuilt on each
    // call, so elements changed between calls shift it.
    if (first == 1) {
        o.walk = 0;
        if (NextToken(text, &o.walk, &token, &start)) {
            if (token.size() > kMaxToken) return Report(4515, kFn, 2, token.c_str());
            if (!kind) {
                *element = token;
                return 0;
            }
        }
    }
    while (NextToken(text, &o.walk, &token, &start)) {
        if (token.size() > kMaxToken) return Report(4515, kFn, 3, token.c_str());
        const char prefix = start > 0 ? text[start - 1] : '\0';
        // For "E46_#0399*205" and the selector "*", the date is passed over and "*205" returned,
        // leaving walk at 13.
        if (!kind || prefix == kind) {
            *element = std::string(1, prefix) + token;
            return 0;
        }
    }
    // The end of the walk is a success too; the caller recognises it by the empty element.
    return 0;
}

int getFaElementCount() {
    return g_order.element_count > 0 ? g_order.element_count : 0;
}

// kind 1 adds an option, 2 removes one, and 3 replaces an option or the date. Elements are
// compared as passed, prefix included; the conversion stores upper case, so a lower-case element
// matches none of those.
int changeAuftragElement(const char* element, const char* new_element, int kind) {
    static const char kFn[] = "changeAuftragElement";
    Order& o = g_order;
    const std::string e = element ? element : "", n = new_element ? new_element : "";
    if (!ChangeableElement(e)) return Report(4515, kFn, 1, e.c_str());
    if (!ChangeablePrefix(e)) return Report(4515, kFn, 2, e.c_str());
    switch (kind) {
        case 1:
            // An order has a single date, which can be replaced but not added or, below, removed.
            if (e[0] == '#') return Report(4515, kFn, 3, e.c_str());
            if (o.option_count >= kAtMaxOptions) return Report(4520, kFn, 4, e.c_str());
            o.options[o.option_count++].text = e;
            return 0;
        case 2: {
            if (e[0] == '#') return Report(4515, kFn, 5, e.c_str());
            int kept = 0;
            // Closes the gaps in place and drops every equal option; kept never passes i, so no
            // text is overwritten before it is read. An option that is not there changes nothing
            // and still gives 0.
            for (int i = 0; i < o.option_count; ++i) {
                if (o.options[i].text != e) o.options[kept++].text = o.options[i].text;
            }
            for (int i = kept; i < o.option_count; ++i)
                o.options[i].text.clear();
            o.option_count = kept;
            return 0;
        }
        case 3:
            if (!ChangeableElement(n)) return Report(4515, kFn, 6, n.c_str());
            if (!ChangeablePrefix(n)) return Report(4515, kFn, 7, n.c_str());
            // Equal elements succeed without a check that the order contains them.
            if (e == n) return 0;
            if (e[0] != '#') {
                for (int i = 0; i < o.option_count; ++i) {
                    if (o.options[i].text == e) o.options[i].text = n;
                }
                return 0;
            }
            if (n[0] != '#') return Report(4515, kFn, 8, n.c_str());
            // The caller must name the current date correctly before it can be replaced.
            if (e != o.time) return Report(4515, kFn, 9, e.c_str());
            o.time = n;
            return 0;
        default:
            return Report(4437, kFn, 10);
    }
}

int getAswFromAuftrag() {
    std::string file, container;
    AtFileNames(&file, &container);
    // Flags or positions left by an earlier pass would make this one settle or replay the wrong
    // record.
    resetAuftragState();
    return GetAtFile(file, container);
}

int isAuftragValid() {
    std::string file, container;
    resetAuftragState();
    AtFileNames(&file, &container);
    if (int rc = CheckFzgAuftrag(file, container); rc != 0) return rc;
    Order& o = g_order;
    // An unknown date is reported before any option is looked at; otherwise the first option that
    // no record admitted is the one named.
    if (!o.time_known) {
        o.not_valid = o.time;
    } else {
        for (int i = 0; i < o.option_count && o.not_valid.empty(); ++i) {
            if (!o.options[i].valid) o.not_valid = o.options[i].text;
        }
    }
    if (o.not_valid.empty()) return 0;
    return Report(4514, "isAuftragValid", 1, ("Mark Not Valid: " + o.not_valid).c_str());
}

// Gives the element named by the last isAuftragValid, until resetAuftragState empties it, which
// getAswFromAuftrag also calls.
int getNotValidMark(std::string* element) {
    *element = g_order.not_valid;
    return element->empty() ? 0 : 1;
}

bool isWordInAuftrag(const char* code) {
    const std::string c = code ? code : "";
    for (int i = 0; i < g_order.option_count; ++i) {
        std::string word = Word(g_order.options[i].text);
        // Lengths must match, since a '?' stands for exactly one character.
        if (word.size() != c.size()) continue;
        for (size_t k = 0; k < c.size(); ++k) {
            // Masks the copied word where the code has '?': for "2?5" the word "205" becomes "2?5"
            // and compares equal, while the stored option is unchanged.
            if (c[k] == '?') word[k] = '?';
        }
        if (word == c) return true;
    }
    return false;
}
