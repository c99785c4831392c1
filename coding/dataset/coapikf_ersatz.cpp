// The replacement list of the replacement flow: computing it for a faulty ECU,
// walking it candidate by candidate or alternative by alternative, matching the
// new ECU's hardware number and the vehicle against it, removing its work file,
// and the printouts of the list and of a programmed ECU's label.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/coding_settings.h"
#include "coding/base/dloread.h"
#include "coding/base/kfdirs.h"
#include "coding/base/recio.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/moddat1.h"
#include "platform/clock.h"
#include "platform/message.h"
#include "platform/path.h"

namespace {

const char kModule[] = "COAPIKF";
const size_t kNameMax = 32;     // list file names, hardware numbers, texts of record 1
const size_t kZbTextMax = 7;    // assembly-number texts of the walk
const size_t kFgNrCompare = 7;  // characters of a vehicle number compared
const char kPrintFile[] = "~~~print.~~~";

const char* Text(const char* s) {
    return s ? s : "";
}

void Clear(std::string* out) {
    if (out) out->clear();
}

std::string Seven(uint32_t value) {
    std::string text;
    datPrintNumber(value, &text);
    return text;
}

// The part of a path after its last separator.
std::string BaseName(const std::string& path) {
    const size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// Places the list file: *path the file getTempFile gives for name. Its code.
int ListPath(const char* name, std::string* path) {
    const char* placed = name ? name : "";
    if (int r = getTempFile(&placed)) return r;
    *path = placed;
    return 0;
}

// Reads the next headered record; its type, or -1.
int NextRecord(FILE* f) {
    uint16_t type = 0;
    return dlReadCurrentRecord(f, DL_MODE_HEADERED, &type, 0xFFFF) == 0 ? type : -1;
}

bool GetText(size_t max, std::string* out) {
    std::vector<char> buffer(max + 1, '\0');
    if (dlGetStrFromRecord(buffer.data(), uint16_t(buffer.size())) != 0) return false;
    *out = buffer.data();
    return true;
}

// Record 1 of the list file.
struct ListHead {
    uint16_t index = 0, address = 0;
    std::string vehicle_number;
    std::string old_zb;  // record 2, when asked for
};

// Reads record 1 (and record 2 with old) of the list at path for function:
// 0, or 1020 at open_step / 1022 at read_step, reported with the path.
int ReadHead(const std::string& path, const char* function, int open_step, int read_step, bool old,
             ListHead* head) {
    FILE* f = dlOpenRead(path.c_str());
    if (!f) return CEMSetError1(kCoapiErrOpen, CEM_ERROR, kModule, function, open_step, path.c_str());
    bool read = NextRecord(f) == 1 && dlGetWordFromRecord(&head->index) == 0 &&
                dlGetWordFromRecord(&head->address) == 0 && GetText(kNameMax, &head->vehicle_number);
    if (read && old) read = NextRecord(f) == 2 && GetText(kNameMax, &head->old_zb);
    dlClose(f);
    if (!read) return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, function, read_step, path.c_str());
    return 0;
}

std::string MemberText(const ListHead& head) {
    std::string text;
    datPrintSgMember(&text, datCreateSgMember(head.index, head.address));
    return text;
}

// ---------------------------------------------------------------- list walk

// One entry of the walk: a candidate (kind 3) or its alternatives (kind 4).
struct WalkEntry {
    int kind = 0;
    std::string hw, zb;
    std::vector<std::string> alternatives;
};

struct ListWalk {
    std::vector<WalkEntry> entries;
    size_t current = 0;
    uint16_t candidates = 0;
    uint16_t alt_index = 0;
    int exhausted = 1;
};

ListWalk& Walk() {
    static ListWalk walk;
    return walk;
}

// Reads the entries after records 1 and 2 of the list at path. 0, or 1020
// step 2 / 1022 step 5 reported.
int LoadEntries(const std::string& path, std::vector<WalkEntry>* entries, uint16_t* candidates) {
    static const char kFunction[] = "coapiKfGetNewSgListD2";
    FILE* f = dlOpenRead(path.c_str());
    if (!f || NextRecord(f) != 1 || NextRecord(f) != 2) {
        dlClose(f);
        return CEMSetError1(kCoapiErrOpen, CEM_ERROR, kModule, kFunction, 2, path.c_str());
    }
    bool ok = true;
    for (int type = NextRecord(f); ok && type >= 0; type = NextRecord(f)) {
        WalkEntry e;
        e.kind = type;
        uint32_t hw = 0, zb = 0;
        if (type == 4) {
            uint8_t n = 0;
            ok = dlGetLongFromRecord(&hw) == 0 && dlGetByteFromRecord(&n) == 0;
            e.hw = Seven(hw);
            for (uint8_t i = 0; ok && i < n; ++i) {
                uint32_t alternative = 0;
                ok = dlGetLongFromRecord(&alternative) == 0;
                e.alternatives.push_back(Seven(alternative));
            }
        } else if (type == 3) {
            ok = dlGetLongFromRecord(&hw) == 0 && dlGetLongFromRecord(&zb) == 0 && GetText(kNameMax, &e.hw) &&
                 GetText(kNameMax, &e.zb);
            e.zb = e.zb.substr(0, kZbTextMax);
            ++*candidates;
        } else {
            continue;
        }
        if (ok) entries->push_back(e);
    }
    const bool at_end = dlGetErrorRc() == -1;
    dlClose(f);
    if (!ok || !at_end) return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 5, path.c_str());
    return 0;
}

// Gives each candidate's assembly number to the first alternatives entry of the
// same hardware number.
void MatchEntries(std::vector<WalkEntry>* entries) {
    for (const WalkEntry& c : *entries) {
        if (c.kind != 3) continue;
        for (WalkEntry& a : *entries) {
            if (a.kind == 4 && a.hw == c.hw) {
                a.zb = c.zb;
                break;
            }
        }
    }
}

// (Re)loads the walk from the list file. 0 or the code.
int StartWalk(const char* list_file) {
    ListWalk& w = Walk();
    w.entries.clear();
    w.current = 0;
    std::string path;
    if (int r = ListPath(list_file, &path)) return r;
    std::vector<WalkEntry> entries;
    uint16_t candidates = 0;
    if (int r = LoadEntries(path, &entries, &candidates)) return r;
    MatchEntries(&entries);
    w.entries = entries;
    w.candidates = candidates;
    w.alt_index = 0;
    w.exhausted = 0;
    return 0;
}

// The current candidate's alternative at the walk's index. 0 or the code.
int NextAlternative(std::string* zb, std::string* hw, uint16_t* count) {
    static const char kFunction[] = "coapiKfGetNewSgListD2";
    ListWalk& w = Walk();
    if (w.entries.empty() || w.current >= w.entries.size())
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 7);
    const WalkEntry& e = w.entries[w.current];
    // On a candidate entry nothing is given, and the exchange lookup fails.
    if (e.kind != 4) return 0;
    if (w.alt_index > e.alternatives.size())
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 8);
    *hw = w.alt_index == 0 ? e.hw : e.alternatives[w.alt_index - 1];
    *zb = e.zb;
    *count = uint16_t(e.alternatives.size() + 1);
    ++w.alt_index;
    return 0;
}

// Moves to the next candidate. 0 or the code.
int NextCandidate(std::string* zb, std::string* hw, uint16_t* count) {
    ListWalk& w = Walk();
    w.alt_index = 0;
    size_t i = w.current;
    while (i < w.entries.size() && w.entries[i].kind != 3)
        ++i;
    if (i >= w.entries.size())
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, "coapiKfGetNewSgListD2", 9);
    *count = w.candidates;
    *hw = w.entries[i].hw;
    *zb = w.entries[i].zb;
    w.current = i + 1;
    if (w.current >= w.entries.size()) {
        w.entries.clear();
        w.current = 0;
        w.exhausted = 1;
    }
    return 0;
}

// ---------------------------------------------------------------- print file

std::string PrintPath() {
    return kfdirsGetKfWorkDir() + kPrintFile;
}

// Writes text with each "\n" as CR LF.
void Put(FILE* f, const std::string& text) {
    for (char c : text) {
        if (c == '\n') std::fputc('\r', f);
        std::fputc(c, f);
    }
}

std::string Format(const char* format, const std::string& value) {
    std::vector<char> buffer(std::string(format).size() + value.size() + 1);
    std::snprintf(buffer.data(), buffer.size(), format, value.c_str());
    return buffer.data();
}

// The header line of both printouts.
std::string HeaderLine(char character, const char* text) {
    const std::time_t now = platform::WallTime();
    std::tm tm{};
    localtime_r(&now, &tm);
    const std::string head = kfGetOrderDefault("KUNDENNUMMER") + "/" + kfGetOrderDefault("SERIENNUMMER") +
                             std::string(1, character) + " " + Text(text);
    char date[32];
    std::snprintf(date, sizeof date, "  %02d.%02d.%02d\n   ", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
    return head + date;
}

// An exchange part number as printed.
std::string Printed(const std::string& exchange) {
    return exchange == "0000000" ? "-------" : exchange;
}

// Reports a called function's failure again under function with step.
int Again(int code, const char* function, int step) {
    return CEMSetError(code, CEM_ERROR, kModule, function, step);
}

// Walks the candidates' alternatives (the very first call with first 1) and
// hands each one from index 1 that does not begin with "4" to take. 0 or the
// walk's code.
template <typename Take>
int WalkOldVersions(const char* list_file, uint16_t candidates, Take take) {
    for (uint16_t c = 0; c < candidates; ++c) {
        std::string zb, hw, exchange;
        uint16_t n = 0;
        if (int r = coapiKfGetNewSgListD2(c == 0, 1, list_file, &zb, &hw, &exchange, &n)) return r;
        for (uint16_t i = 1; i < n; ++i) {
            uint16_t again = 0;
            if (int r = coapiKfGetNewSgListD2(0, 1, list_file, &zb, &hw, &exchange, &again)) return r;
            if (hw.empty() || hw[0] != '4') take(hw, exchange);
        }
        uint16_t count = 0;
        if (int r = coapiKfGetNewSgListD2(0, 0, list_file, &zb, &hw, &exchange, &count)) return r;
    }
    return 0;
}

// Writes the list printout into the open print file f. 0 or the code, reported.
int PrintList(FILE* f, const std::string& list_file, const char* text, char character,
              const char* basic_part) {
    static const char kFunction[] = "coapiKfPrintNewSgList";
    std::string path;
    if (int r = ListPath(list_file.c_str(), &path)) return Again(r, kFunction, 2);
    ListHead head;
    if (int r = ReadHead(path, kFunction, 4, 3, true, &head)) return r;
    Put(f, Format("           %s\n", head.vehicle_number) + HeaderLine(character, text));
    Put(f, "\nFaulty control unit:\nPart No. basic control unit\n");
    Put(f, Format("                     %s\n", Text(basic_part)) + "Part No. prog. control unit\n");
    Put(f, Format("                     %s\n   ", head.old_zb));
    Put(f, "\nReplacement control units:\nPart No. basic control unit\n           New/exchange part\n");
    const char* name = list_file.c_str();
    std::string zb, hw, exchange;
    uint16_t count = 0;
    for (uint16_t i = 0; i == 0 || i < count; ++i) {
        if (int r = coapiKfGetNewSgListD2(i == 0, 0, name, &zb, &hw, &exchange, &count))
            return Again(r, kFunction, 5);
        Put(f, "           " + hw + " / " + Printed(exchange) + "\n");
    }
    int old_versions = 0;
    if (int r = WalkOldVersions(name, count, [&](const std::string&, const std::string&) { ++old_versions; }))
        return Again(r, kFunction, 6);
    if (old_versions == 0) return 0;
    Put(f, "\n   \n   \nReplacement control units:\nPart No. basic control unit\n(old program version)\n");
    Put(f, "           New/exchange part\n");
    auto line = [&](const std::string& alt, const std::string& ex) {
        Put(f, "           " + alt + " / " + Printed(ex) + "\n");
    };
    if (int r = WalkOldVersions(name, count, line)) return Again(r, kFunction, 6);
    return 0;
}

// A path refused as a work-file name: not a plain name.
bool NotPlainName(const std::string& name) {
    return name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos;
}

}  // namespace

// ---------------------------------------------------------------- the list

int coapiKfGetNewSgD2(const char* hw_number, const char* old_zb, const char* new_zb,
                      const char* vehicle_number, const char* list_file) {
    static const char kFunction[] = "coapiKfGetNewSgD2";
    platform::PeekMessageQueue();
    std::string conf, path;
    if (int r = getConfFile(&conf)) return r;
    if (int r = ListPath(list_file, &path)) return r;
    std::string number = Text(hw_number), member;
    if (int r = coapiKfReadHwNrTabD2(&number, 0, nullptr, nullptr, &member, nullptr)) return r;
    SgMember value = 0;
    if (int16_t r = datScanSgMember(member.c_str(), &value)) return r;
    std::string his, zusb, hwh;
    if (int r = coapiKfReadKfConfTabD2(member.c_str(), nullptr, nullptr, nullptr, &his, &zusb, nullptr,
                                       nullptr, &hwh))
        return r;
    const struct {
        const char* rule;
        const std::string& table;
    } tables[] = {{"his.fix", his}, {"zusbau.sho", zusb}, {"hwhis.sho", hwh}};
    for (int i = 0; i < 3; ++i) {
        const int r = checkAndKonvertFile(tables[i].rule, BaseName(tables[i].table).c_str());
        if (r == kCoapiErrOpen)
            return CEMSetError1(kCoapiErrOpen, CEM_ERROR, kModule, kFunction, 2 * i + 1,
                                tables[i].table.c_str());
        if (r != 0)
            return CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 2 * i + 2,
                                tables[i].table.c_str());
    }
    if (datGetErsatzListeD2(conf.c_str(), value, vehicle_number, old_zb, new_zb, nullptr, nullptr, nullptr,
                            nullptr, nullptr, 1) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 7);
    return 0;
}

int coapiKfGetNewSgListD2(int first, int16_t mode, const char* list_file, std::string* zb_number,
                          std::string* hw_number, std::string* exchange, uint16_t* count) {
    static const char kFunction[] = "coapiKfGetNewSgListD2";
    platform::PeekMessageQueue();
    std::string zb, hw, ex;
    uint16_t n = 0;
    Clear(zb_number);
    Clear(hw_number);
    Clear(exchange);
    if (count) *count = 0;
    ListWalk& w = Walk();
    if (w.exhausted && first == 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    if (first != 0) {
        if (int r = StartWalk(list_file)) return r;
    }
    const int r = mode != 0 ? NextAlternative(&zb, &hw, &n) : NextCandidate(&zb, &hw, &n);
    if (r != 0) return r;
    std::string looked_up = hw;
    if (coapiKfReadHwNrTabD2(&looked_up, 0, &ex, nullptr, nullptr, nullptr) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 10, hw.c_str());
    if (zb_number) *zb_number = zb;
    if (hw_number) *hw_number = hw;
    if (exchange) *exchange = ex;
    if (count) *count = n;
    return 0;
}

int coapiKfCheckFgNrTempFile(const char* vehicle_number, const char* list_file) {
    platform::PeekMessageQueue();
    std::string path;
    if (int r = ListPath(list_file, &path)) return r;
    ListHead head;
    if (int r = ReadHead(path, "coapiKfCheckFgNrTempFile", 1, 2, false, &head)) return r;
    const std::string given = Text(vehicle_number);
    const std::string& stored = head.vehicle_number;
    // A number shorter than the compared part identifies no vehicle.
    if (given.size() < kFgNrCompare || stored.size() < kFgNrCompare) return kCoapiErrFailed;
    return given.substr(given.size() - kFgNrCompare) == stored.substr(stored.size() - kFgNrCompare)
               ? 0
               : kCoapiErrFailed;
}

int coapiKfCheckHwNrTempFileD2(const char* hw_number, const char* list_file, std::string* zb_number,
                               std::string* hw_out, int* alternative, std::string* member) {
    static const char kFunction[] = "coapiKfCheckHwNrTempFileD2";
    platform::PeekMessageQueue();
    std::string hw = std::string(Text(hw_number)).substr(0, kNameMax);
    Clear(zb_number);
    Clear(hw_out);
    Clear(member);
    if (alternative) *alternative = 0;
    std::string path;
    if (int r = ListPath(list_file, &path)) return r;
    ListHead head;
    if (int r = ReadHead(path, kFunction, 1, 2, false, &head)) return r;
    if (member) *member = MemberText(head);
    uint32_t hw_value = 0, zb_value = 0;
    std::string zb;
    int16_t alt = 0;
    const int16_t found = datGetZbNrFromTmpFile(&hw, &hw_value, &zb, &zb_value, &alt);
    // A list that cannot be read up to the number is no list without it.
    if (found == -4) return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 2, path.c_str());
    if (found != 0) return CEMSetError1(kCoapiErrNoMatch, CEM_ERROR, kModule, kFunction, 3, hw.c_str());
    if (hw_out) *hw_out = hw;
    if (zb_number) *zb_number = zb;
    if (alternative) *alternative = alt;
    return 0;
}

int coapiKfGetSgMemberTempFile(std::string* member, const char* list_file) {
    Clear(member);
    std::string path;
    if (int r = ListPath(list_file, &path)) return r;
    ListHead head;
    if (int r = ReadHead(path, "coapiKfGetSgMemberTempFile", 1, 2, false, &head)) return r;
    if (member) *member = MemberText(head);
    return 0;
}

int coapiKfGetFgNrTempFile(std::string* vehicle_number, const char* list_file) {
    Clear(vehicle_number);
    std::string path;
    if (int r = ListPath(list_file, &path)) return r;
    ListHead head;
    if (int r = ReadHead(path, "coapiKfGetFgNrTempFile", 1, 2, false, &head)) return r;
    if (vehicle_number) *vehicle_number = head.vehicle_number;
    return 0;
}

namespace {

// The test-and-delete of a work file: *exists 1 when path names an entry;
// with remove 1 it is removed (1000 when it stays). A lookup that fails
// answers no "there" or "not there": 1022, *exists untouched. Unreported.
int TestDelFile(const std::string& path, int remove, int* exists) {
    platform::PathDirEntry entry;
    if (platform::PathLookup(path, &entry) != 0) return kCoapiErrRead;
    const bool found = entry.kind != platform::kEntryNone;
    if (exists) *exists = found ? 1 : 0;
    if (found && remove == 1 && platform::PathRemove(path) != 0) return kCoapiErrFailed;
    return 0;
}

}  // namespace

int coapiKfTestDelTempFile(const char* list_file, int remove, int* exists) {
    static const char kFunction[] = "coapiKfTestDelTempFile";
    if (exists) *exists = 0;
    std::string name = Text(list_file);
    if (name.empty()) name = kfGetTempDatFileName();
    if (name.empty()) return CEMSetError(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 1);
    if (name.size() > kNameMax)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 2, name.c_str());
    const bool as_given = datGetDirectFileMode() == 1 || recGetCodPathMode() == 1;
    // In the work directory only a plain name is a work file.
    if (!as_given && NotPlainName(name))
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 2, name.c_str());
    // Removing a list in the work directory is a write of the id's work files.
    if (!as_given && remove == 1) {
        if (int r = kfHoldListFiles(kFunction, 3)) return r;
    }
    return TestDelFile(as_given ? name : kfdirsGetKfWorkDir() + name, remove, exists);
}

// ---------------------------------------------------------------- printouts

int coapiKfPrintNewSgList(const char* list_file, const char* text, char character, const char* basic_part) {
    platform::PeekMessageQueue();
    // The walk places the name itself: the caller's text is kept.
    const std::string name = Text(list_file);
    // The print file is one of the id's work files: held with the list.
    if (int r = kfHoldListFiles("coapiKfPrintNewSgList", 1)) return r;
    FILE* f = platform::PathFopen(PrintPath(), "wb+");
    if (!f) return CEMSetError(kCoapiErrListFile, CEM_ERROR, kModule, "coapiKfPrintNewSgList", 1);
    const int r = PrintList(f, name, text, character, basic_part);
    std::fclose(f);
    return r;
}

int coapiKfPrintProgramLabel(int16_t /*unused*/, const char* hw_number, const char* zb_number,
                             const char* first_line, const char* text, char character) {
    static const char kFunction[] = "coapiKfPrintProgramLabel";
    platform::PeekMessageQueue();
    std::string number = Text(hw_number), member, typnr;
    if (int r = coapiKfReadHwNrTabD2(&number, 0, nullptr, nullptr, &member, nullptr))
        return Again(r, kFunction, 1);
    if (int r = coapiKfReadZbNrTabD2(member.c_str(), zb_number, nullptr, &typnr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr))
        return Again(r, kFunction, 2);
    if (int r = kfHoldListFiles(kFunction, 3)) return r;
    FILE* f = platform::PathFopen(PrintPath(), "wb+");
    if (!f) return CEMSetError(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 3);
    for (int copy = 0; copy < 2; ++copy) {
        Put(f, Format("           %s\n", Text(first_line)) + HeaderLine(character, text));
        Put(f, Format("\n\n                     %s\n", typnr) +
                   Format("                     %s\n", Text(hw_number)));
        Put(f, Format("                     %s\n\n\n\n", Text(zb_number)));
    }
    std::fclose(f);
    return 0;
}

int coapiKfTestDelPrintFile(int remove, int* exists) {
    if (remove == 1) {
        if (int r = kfHoldListFiles("coapiKfTestDelPrintFile", 1)) return r;
    }
    return TestDelFile(PrintPath(), remove, exists);
}
