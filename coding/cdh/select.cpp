// The selection list (see select.h).
#include "coding/cdh/select.h"

#include <errno.h>

#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "coding/base/cem.h"
#include "coding/base/recio.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/listfile.h"
#include "platform/text.h"

namespace {

// Holds the on/off choices for FSWs and groups in one global set of tables and answers queries
// from it. ReadSelectListFile empties the set and then passes lines through ReadLine and
// ReadEntry, which fill it with the same Select functions that callers can use directly. A query
// for an FSW goes from the special to the general: its own entry, then its group's entry, then the
// overall flag; with none of these the answer is "selected". The set has no lock, so calls from
// several threads must not overlap.
const char kModule[] = "SELECT";

struct FswEntry {
    uint16_t fsw = 0;  // 0: free
    int32_t selected = 0;
};

struct GroupEntry {
    std::string name;  // empty: free
    int32_t selected = 0;
};

// Both tables fill from the front, and the counts give the next slot to write. The lookups don't
// use the counts but stop at the first free entry.
struct SelectTables {
    std::array<FswEntry, kSelectFswEntries> fsws;
    uint16_t fsw_count = 0;
    std::array<GroupEntry, kSelectGroups> groups;
    uint16_t group_count = 0;
    // -1 means no overall instruction was given; the queries treat it like 1, since only 0
    // deselects.
    int16_t all = -1;
};

SelectTables g_select;

enum Section { NO_SECTION, SPECIAL, GROUPS, KEYWORDS };

struct SectionLine {
    const char* text;
    Section section;
};

const SectionLine kSections[] = {
    {"[SONDERANWEISUNGEN]", SPECIAL},
    {"[CODIERDATENGRUPPEN]", GROUPS},
    {"[SCHLUESSELWORTE]", KEYWORDS},
};

struct ValueWord {
    const char* text;
    int selected;
};

const ValueWord kValues[] = {{"ON", 1},  {"AN", 1},  {"TRUE", 1},  {"1", 1},
                             {"OFF", 0}, {"AUS", 0}, {"FALSE", 0}, {"0", 0}};

// Group names compare without regard to case on their first 25 characters.
bool SameGroup(std::string_view a, std::string_view b) {
    // Cutting both sides lets a longer name in a query match: one of 27 characters finds the entry
    // that equals its first 25.
    return platform::EqualNoCase(a.substr(0, kDefMaxKeyword), b.substr(0, kDefMaxKeyword));
}

// The switch-table entry of the FSW before the first free one, or null.
FswEntry* FindFsw(uint16_t fsw) {
    for (FswEntry& e : g_select.fsws) {
        if (e.fsw == 0) return nullptr;
        if (e.fsw == fsw) return &e;
    }
    return nullptr;
}

// The first group-table entry of the group before the first free one, or null.
const GroupEntry* FindGroup(const char* group) {
    const std::string_view name = group ? group : "";
    for (const GroupEntry& g : g_select.groups) {
        if (g.name.empty()) return nullptr;
        if (SameGroup(g.name, name)) return &g;
    }
    return nullptr;
}

// Appends a pair. False when the table is full.
bool AppendFsw(uint16_t fsw, int selected) {
    // Doesn't look for an existing entry of the same FSW; callers that want one entry per FSW call
    // FindFsw first.
    if (g_select.fsw_count >= kSelectFswEntries) return false;
    g_select.fsws[g_select.fsw_count++] = {fsw, selected};
    return true;
}

// Enters the numbered keywords of a name that is no FSW keyword.
int SelectNumbered(const std::string& name, int selected) {
    static const char kFn[] = "SelectFsw";
    // Counts up from 1 until a numbered keyword is unknown. If 1 to 3 exist, the miss at 4 ends
    // the loop with 0; a miss at 1 means that the name itself is unknown (4461, result 61).
    // Keywords entered before a later error stay in the table.
    for (int p = 1;; ++p) {
        std::string numbered;
        uint16_t fsw;
        if (!DefNumberedKeyword(name, p, &numbered))
            return CEMSetError1(4463, CEM_TRACE, kModule, kFn, 4, numbered.c_str()) - 4400;
        if (GetKeyId(numbered.c_str(), &fsw, DEF_FSW) != 0) {
            return p == 1 ? CEMSetError1(4461, CEM_TRACE, kModule, kFn, 5, name.c_str()) - 4400 : 0;
        }
        // Tested before the update below because every pass appends, so a full table refuses even
        // an FSW that is already listed.
        if (g_select.fsw_count >= kSelectFswEntries)
            return CEMSetError1(4443, CEM_TRACE, kModule, kFn, 6, numbered.c_str()) - 4400;
        // FindFsw returns the first match, so earlier entries must take the new value too;
        // otherwise they would hide the one appended here.
        for (uint16_t i = 0; i < g_select.fsw_count; ++i) {
            if (g_select.fsws[i].fsw == fsw) g_select.fsws[i].selected = selected;
        }
        AppendFsw(fsw, selected);
    }
}

// Every failure that ends the read has code 4434, so the result is 34 each time; the step tells
// the causes apart.
int Fail(int step, const std::string& text) {
    return CEMSetError1(4434, CEM_TRACE, kModule, "ReadSelectListFile", step, text.c_str()) - 4400;
}

// Handles one entry line of a section. 0 or the code that ends the read.
int ReadEntry(Section section, const std::string& line) {
    if (section == NO_SECTION) {
        std::string symbol = CEMGetSymbolText("Bereichsbezeichnung_fehlt", "Bereichsbezeichnung fehlt");
        return Fail(16, symbol);
    }
    // The last '=' splits the line, and the name ends at the first blank or at that '=', whichever
    // comes first: "ABC  = on" gives "ABC" and "on". Blanks after the value are kept, so "ON "
    // matches no word and fails with step 17.
    const size_t eq = line.rfind('=');
    if (eq == std::string::npos) return Fail(18, line);
    const std::string name = line.substr(0, std::min(eq, line.find_first_of(" \t")));
    size_t start = eq + 1;
    while (start < line.size() && ListFileIsBlank(line[start]))
        ++start;
    const std::string value = line.substr(start);
    const ValueWord* word = nullptr;
    for (const ValueWord& v : kValues) {
        if (platform::EqualNoCase(value, v.text)) word = &v;
    }
    if (!word) return Fail(17, value);
    switch (section) {
        case SPECIAL:
            if (!platform::EqualNoCase(name, "ALLE_SCHLUESSELWORTE")) return Fail(19, name);
            SelectAlleSchluesselworte(word->selected);
            return 0;
        case GROUPS:
            SelectGruppe(name.c_str(), word->selected);  // reported there; the read goes on
            return 0;
        default:
            // As with groups, a refused keyword is reported by the callee and its result dropped,
            // so one unknown name doesn't stop the rest of the list.
            SelectFsw(name.c_str(), word->selected);
            return 0;
    }
}

// Handles one line. 0 or the code that ends the read.
int ReadLine(const std::string& line, Section* section) {
    if (line.empty() || line.compare(0, 2, "//") == 0 || std::isspace(uint8_t(line[0]))) return 0;
    if (line[0] != '[') return ReadEntry(*section, line);
    // The whole line must equal a section name, apart from case; a trailing blank is enough to end
    // the read with step 15.
    for (const SectionLine& s : kSections) {
        if (platform::EqualNoCase(line, s.text)) {
            *section = s.section;
            return 0;
        }
    }
    return Fail(15, line);
}

}  // namespace

void ResetSelectList() {
    g_select = SelectTables{};
}

int ReadSelectListFile(const char* file) {
    // Comes before the open, so a missing file also clears an earlier selection. Entries read
    // before a failing line stay.
    ResetSelectList();
    FILE* f = recFopen(file, "r");
    if (!f) {
        // No selection list: everything is selected. One that could not be
        // opened is no missing list: its selection is unknown.
        return errno == ENOENT ? 0 : Fail(20, file ? file : "");
    }
    std::string line;
    Section section = NO_SECTION;
    int rc = 0;
    while (rc == 0 && ListFileReadLine(f, &line))
        rc = ReadLine(line, &section);
    // ListFileReadLine returns false both at the end and on a read error, so the stream is asked
    // here; an earlier line error keeps its own code.
    if (rc == 0 && recFerror(f)) rc = Fail(21, file ? file : "");
    recFclose(f);
    return rc;
}

void SelectAlleSchluesselworte(int flag) {
    // Any flag other than 1 deselects; only ResetSelectList brings back the unset state.
    g_select.all = flag == 1 ? 1 : 0;
}

int SelectGruppe(const char* group, int selected) {
    static const char kFn[] = "SelectGruppe";
    const std::string name = group ? group : "";
    if (name.empty() || name.size() > kDefMaxKeyword)
        return CEMSetError1(4463, CEM_TRACE, kModule, kFn, 1, name.c_str()) - 4400;
    if (!DefIsGroupName(name)) return CEMSetError1(4508, CEM_TRACE, kModule, kFn, 2, name.c_str()) - 4400;
    if (g_select.group_count >= kSelectGroups)
        return CEMSetError1(4443, CEM_TRACE, kModule, kFn, 3, name.c_str()) - 4400;
    // A repeated group gets a further entry, but FindGroup returns the first, so the earlier value
    // counts. For an FSW the later value does.
    g_select.groups[g_select.group_count++] = {name, selected};
    return 0;
}

int SelectFsw(const char* keyword, int selected) {
    static const char kFn[] = "SelectFsw";
    const std::string name = keyword ? keyword : "";
    if (name.empty() || name.size() > kDefMaxKeyword)
        return CEMSetError1(4463, CEM_TRACE, kModule, kFn, 1, name.c_str()) - 4400;
    if (!DefIsUpperKeyword(name)) return CEMSetError1(4439, CEM_TRACE, kModule, kFn, 2, name.c_str()) - 4400;
    uint16_t fsw;
    // The exact keyword has priority; numbered forms are tried only when the name itself is no FSW
    // keyword.
    if (GetKeyId(name.c_str(), &fsw, DEF_FSW) != 0) return SelectNumbered(name, selected);
    if (FswEntry* e = FindFsw(fsw)) {
        e->selected = selected;
        return 0;
    }
    if (!AppendFsw(fsw, selected)) return CEMSetError1(4443, CEM_TRACE, kModule, kFn, 3, name.c_str()) - 4400;
    return 0;
}

int SelectFswIndex(uint16_t fsw, int selected) {
    if (FswEntry* e = FindFsw(fsw)) {
        e->selected = selected;
        return 0;
    }
    if (!AppendFsw(fsw, selected))
        return CEMSetError1(4443, CEM_TRACE, kModule, "SelectFswIndex", 3, std::to_string(fsw).c_str()) -
               4400;
    return 0;
}

int GetSelectFsw(const char* group, uint16_t fsw, int* selected) {
    // With group G off and FSW 5 on, FSW 5 in G yields 1 and the other unlisted FSWs of G yield 0.
    if (const FswEntry* e = FindFsw(fsw)) {
        *selected = e->selected;
        return 0;
    }
    if (const GroupEntry* g = FindGroup(group)) {
        *selected = g->selected == 1 ? 1 : 0;
        return 0;
    }
    *selected = g_select.all == 0 ? 0 : 1;
    return 0;
}

int GetSelectGruppe(const char* group, int* selected) {
    // Hands back the stored value unchanged, whereas GetSelectFsw reduces a group's value to 0 or
    // 1.
    if (const GroupEntry* g = FindGroup(group)) {
        *selected = g->selected;
        return 0;
    }
    *selected = g_select.all == 0 ? 0 : 1;
    return 0;
}
