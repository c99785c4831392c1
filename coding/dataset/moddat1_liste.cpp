// The replacement list of a faulty ECU: the candidate ring, the history chain,
// the candidates' hardware numbers and alternatives, the replacement-list file
// with its readers, and the two trim-value work files.
#include <algorithm>
#include <cstring>
#include <set>

#include "coding/base/cem.h"
#include "coding/base/dloread.h"
#include "coding/base/dlowrt.h"
#include "coding/base/recread.h"
#include "coding/dataset/moddat1.h"
#include "platform/text.h"

namespace {

const char kModule[] = "MODDAT1";
const int16_t kRecModule = 100;  // this module in the record library's error state
const size_t kVehicleNumberMax = 17;
const size_t kTextMax = 256;

// Function numbers in the record library's error state.
enum : int16_t {
    kFnErsatzListe = 2,
    kFnSgFgNr = 4,
    kFnZbNrFromTmp = 5,
    kFnReadCo = 8,
    kFnWriteCo = 9,
    kFnReadDde = 10,
    kFnWriteDde = 11,
    kFnZbNrListe = 18,
    kFnHwNrListe = 19,
};

// List-file record types.
enum : uint16_t { kRecHead = 1, kRecOld = 2, kRecCandidate = 3, kRecAlternatives = 4 };

// Built on first use and kept for the life of the program, so the ring functions, the history walk
// and the list builder share one ring. Two lists cannot be built at the same time.
ZbCandidateRing& Ring() {
    static ZbCandidateRing ring;
    return ring;
}

const char* Text(const char* s) {
    return s ? s : "";
}

// Records one failure twice, in the CEM error list and in the record library's error state, and
// hands status back so that a caller can return it directly. The step number shows up in the error
// list and the tests compare it, so renumbering steps changes visible results.
int16_t Fail(int code, const char* function, int16_t fnum, int step, int16_t status,
             const char* text1 = nullptr, const char* text2 = nullptr) {
    CEMSetError2(code, CEM_ERROR, kModule, function, step, text1, text2);
    dlSetError(kRecModule, fnum, int16_t(step), status);
    return status;
}

// The text form used in the list file and in the returned lists; datGetZbNrFromTmpFile reads it
// back with room for 7 characters.
std::string Seven(uint32_t value) {
    std::string text;
    datPrintNumber(value, &text);
    return text;
}

// Reads the next headered record of f into the current record; its type, or
// -1 at the end or on a read failure.
int NextRecord(FILE* f) {
    uint16_t type = 0;
    // The result is an int so that -1 stays apart from the 16-bit types 0 to 65535. End of file
    // and failure look alike here; datGetZbNrFromTmpFile separates them through dlGetErrorRc.
    return dlReadCurrentRecord(f, DL_MODE_HEADERED, &type, 0xFFFF) == 0 ? type : -1;
}

// A text field of the current record of at most max characters.
bool GetText(size_t max, std::string* out) {
    // One byte more than max leaves room for the terminating zero, so a 7-digit text gets a buffer
    // of 8.
    std::vector<char> buffer(max + 1, '\0');
    if (dlGetStrFromRecord(buffer.data(), uint16_t(buffer.size())) != 0) return false;
    *out = buffer.data();
    return true;
}

// A text field of a record file's current record.
bool ReadRecText(const char* field, size_t max, std::string* out) {
    std::vector<char> buffer(max + 1, '\0');
    if (recReadStr(field, buffer.data(), uint16_t(buffer.size())) != 0) return false;
    *out = buffer.data();
    return true;
}

}  // namespace

// ---------------------------------------------------------------- candidate ring

const ZbCandidateRing& datGetCandidates() {
    // Hands out the live ring, not a copy, so later calls change what the caller sees.
    return Ring();
}

void datResetCandidates() {
    Ring() = ZbCandidateRing();
}

// Closes the slot at position and moves on. count stops at 5 while position wraps from 4 to 0, so
// a sixth candidate overwrites the oldest one.
void datNextCandidate() {
    ZbCandidateRing& r = Ring();
    if (r.count < 5) ++r.count;
    r.position = (r.position + 1) % 5;
}

// Takes back the newest candidate: position then names its slot, whose contents stay as they were.
// Adding 4 modulo 5 is one step back without a negative value, so 0 becomes 4. An empty ring gives
// -1 and is left unchanged.
int16_t datPrevCandidate() {
    ZbCandidateRing& r = Ring();
    if (r.count == 0) return -1;
    --r.count;
    r.position = (r.position + 4) % 5;
    return 0;
}

// ---------------------------------------------------------------- history chain

int16_t datGetZbNrListe(uint32_t* number) {
    static const char kFunction[] = "datGetZbNrListe";
    const std::string& path = datGetConfLine().hisname;
    dlResetError();
    FILE* f = recOpen(path.c_str(), 0);
    if (!f) return Fail(4002, kFunction, kFnZbNrListe, 1, -2, path.c_str());
    ZbCandidateRing& ring = Ring();
    while (recReadRecord(f, "") == 0) {
        uint32_t zbalt = 0, zbneu = 0;
        uint8_t frei = 0;
        if (recReadLong("ZBALT", &zbalt) != 0) {
            recClose(f);
            return Fail(4004, kFunction, kFnZbNrListe, 2, -4, path.c_str());
        }
        if (zbalt != *number) continue;
        recReadLong("ZBNEU", &zbneu);
        recReadByte("FREI", &frei);
        // A replaced number becomes a candidate only with FREI 1. Given 1000001 to 1000002 with
        // FREI 1 and then 1000002 to 1000003 with FREI 0, slot 0 keeps 1000001, 1000002 is passed
        // over, and CollectCandidates puts 1000003 into slot 1.
        if (frei == 1) {
            ring.slot[ring.position].zb_number = *number;
            // The step comes before the member is stored, so the member below lands in the new
            // number's slot and not in that of the number just kept.
            datNextCandidate();
        }
        std::string sgnr;
        ReadRecText("SGNR", kTextMax, &sgnr);
        // The new number belongs to the member of SGNR at the address asked for.
        ring.slot[ring.position].member =
            datCreateSgMember(ScanSgIndex(sgnr.c_str()), datSgMemberAddress(ring.slot[0].member));
        *number = zbneu;
    }
    // The loop also stops on a failed read, so the end-of-table state decides between success and
    // -100. It is taken before the file is closed.
    const bool at_end = recAtEnd();
    recClose(f);
    return at_end ? 0 : Fail(4100, kFunction, kFnZbNrListe, 3, -100, path.c_str());
}

// ---------------------------------------------------------------- candidate details

namespace {

// What the assembly-number table tells of one candidate.
struct ZbRow {
    // Stays false when the table was read to its end without the number. That is no error; the
    // candidate is merely left out of the list.
    bool found = false;
    uint32_t hw_number = 0;
    uint8_t index = 0;
};

// Finds the candidate's number in the current line's assembly-number table. 0
// or the failing step's status.
int16_t ReadZbRow(uint32_t zb_number, ZbRow* row) {
    static const char kFunction[] = "datGetHwNrListe";
    const DatConfLine& line = datGetConfLine();
    dlResetError();
    FILE* f = recOpen(line.zusbname.c_str(), 0);
    if (!f) return Fail(4002, kFunction, kFnHwNrListe, 1, -2, line.zusbname.c_str());
    if (int16_t r = datPruefeZusbVersion(f)) {
        recClose(f);
        // For a negative status the subtraction gives the matching error code: -4 becomes 4004.
        return Fail(4000 - r, kFunction, kFnHwNrListe, 2, r, line.zusbname.c_str());
    }
    while (recReadRecord(f, "") == 0) {
        uint32_t zbnr = 0;
        // An unreadable ZBNR leaves the loop instead of returning, so that the end-of-table test
        // below also decides this case.
        if (recReadLong("ZBNR", &zbnr) != 0) break;
        if (zbnr != zb_number) continue;
        // INDEX is asked for only when the configuration line has its index flag; otherwise
        // row->index keeps its 0.
        const bool read = recReadLong("HWNR", &row->hw_number) == 0 &&
                          (!line.index_flag || recReadByte("INDEX", &row->index) == 0);
        recClose(f);
        if (!read) return Fail(4004, kFunction, kFnHwNrListe, 4, -4, line.zusbname.c_str());
        row->found = true;
        return 0;
    }
    const bool at_end = recAtEnd();
    recClose(f);
    return at_end ? 0 : Fail(4100, kFunction, kFnHwNrListe, 5, -100, line.zusbname.c_str());
}

// Fills one candidate; *loaded is the member whose line is loaded.
int16_t FillCandidate(const char* conf_file, ZbCandidate* c, SgMember* loaded) {
    static const char kFunction[] = "datGetHwNrListe";
    // The configuration line names the table to search, so it must be the candidate's own before
    // ReadZbRow runs. Loading is skipped while successive candidates share a member.
    if (datCompareSgMember(c->member, *loaded) != 1) {
        *loaded = c->member;
        if (int16_t r = confGetSgZeile(conf_file, c->member)) return r;
    }
    ZbRow row;
    if (int16_t r = ReadZbRow(c->zb_number, &row)) return r;
    // Status 0 with found still false lets the remaining candidates be filled; datGetErsatzListeD2
    // skips this one when it writes the list.
    if (!row.found) return 0;
    c->hw_number = row.hw_number;
    c->index = row.index;
    // The table is closed first: one record file is read at a time.
    if (datGetConfLine().index_flag) {
        const int16_t r = datGetHwhNrListe(conf_file, c->hw_number, c->index, &c->alt_start, &c->alt_count);
        if (r == -2) return Fail(4002, kFunction, kFnHwNrListe, 3, -2, datGetConfLine().hwhname.c_str());
        if (r != 0) return Fail(4004, kFunction, kFnHwNrListe, 4, -4, datGetConfLine().hwhname.c_str());
    }
    c->found = true;
    return 0;
}

}  // namespace

// Fills the candidates in slot order. Slots 0 to count - 1 are the used ones after a fresh build,
// also after a wrap, when count is 5; the call therefore belongs before the first
// datPrevCandidate. The line of member must already be loaded, since loaded starts out with it.
int16_t datGetHwNrListe(const char* conf_file, SgMember member) {
    ZbCandidateRing& ring = Ring();
    SgMember loaded = member;
    for (int i = 0; i < ring.count; ++i) {
        if (int16_t r = FillCandidate(conf_file, &ring.slot[i], &loaded)) return r;
    }
    // Candidates of another member have switched the configuration line, so the one the caller had
    // loaded is put back.
    if (datCompareSgMember(loaded, member) != 1) return confGetSgZeile(conf_file, member);
    return 0;
}

// ---------------------------------------------------------------- replacement list

namespace {

// The exchange part number (ATNR) of a 7-digit hardware number in "hwnr.da2":
// the first line's, or that of the first later line whose ECU name is the
// preferred one. Empty when the table lacks the number.
std::string ExchangeNumber(const char* conf_file, const std::string& hw_text) {
    // The lookup takes the number by pointer, so it works on a copy; hw_text is needed again for
    // each later line.
    std::string number = hw_text, sgbez, atnr, preferred;
    int16_t matches = 0;
    SgMember member = 0;
    datGetSgMember(conf_file, &number, 1, &member, &sgbez, &atnr, nullptr, &matches);
    datGetPrefSgName(&preferred);
    if (atnr.empty() || platform::EqualNoCase(sgbez, preferred)) return atnr;
    // For 3333333 with the lines DME 3333330 and DMEB 3333334, the preferred name DMEB gives
    // 3333334. If no later line has the preferred name, the first line's number is returned.
    for (int16_t i = 2; i <= matches; ++i) {
        std::string again = hw_text, name, other;
        datGetSgMember(conf_file, &again, i, &member, &name, &other, nullptr, nullptr);
        if (platform::EqualNoCase(name, preferred)) return other;
    }
    return atnr;
}

// The records of the list file under construction; false once a write failed.
struct ListWriter {
    FILE* f = nullptr;
    // Works as a latch: after the first failed add or flush, later calls add and flush nothing, so
    // a half-built record is not flushed to the file.
    bool ok = true;

    void Flush(uint16_t type) {
        if (ok && dlFlushWrtRecord(f, DL_MODE_HEADERED, type, 0) != 0) ok = false;
    }
    void Head(SgMember member, const std::string& vehicle_number, uint8_t flag) {
        dlNewWrtRecord(0xFFFF);
        // datGetSgFgNrFromTmpFileD2 reads these fields back one after another, so their order must
        // match there.
        ok = ok && dlAddWordToRecord(datSgMemberIndex(member)) == 0 &&
             dlAddWordToRecord(datSgMemberAddress(member)) == 0 &&
             dlAddStrToRecord(vehicle_number.substr(0, kVehicleNumberMax).c_str()) == 0 &&
             dlAddByteToRecord(flag) == 0;
        Flush(kRecHead);
    }
    void Old(const char* old_text, uint32_t old_number) {
        dlNewWrtRecord(0xFFFF);
        ok = ok && dlAddStrToRecord(old_text) == 0 && dlAddLongToRecord(old_number) == 0;
        Flush(kRecOld);
    }
    void Alternatives(const ZbCandidate& c, const std::vector<uint32_t>& hwh) {
        dlNewWrtRecord(0xFFFF);
        ok = ok && dlAddLongToRecord(c.hw_number) == 0 && dlAddByteToRecord(c.alt_count) == 0;
        // alt_start counts from 1 and hwh from 0. With the shared list 5000001, 4000003, 7000003,
        // start 2 and count 2 select hwh[1] and hwh[2].
        for (int i = 0; ok && i < c.alt_count; ++i)
            ok = dlAddLongToRecord(hwh[size_t(c.alt_start - 1 + i)]) == 0;
        Flush(kRecAlternatives);
    }
    // Both numbers are stored as longs and as text, because the reader compares the long and
    // returns the text.
    void Candidate(const ZbCandidate& c) {
        dlNewWrtRecord(0xFFFF);
        ok = ok && dlAddLongToRecord(c.hw_number) == 0 && dlAddLongToRecord(c.zb_number) == 0 &&
             dlAddStrToRecord(Seven(c.hw_number).c_str()) == 0 &&
             dlAddStrToRecord(Seven(c.zb_number).c_str()) == 0 &&
             dlAddWordToRecord(datSgMemberIndex(c.member)) == 0 &&
             dlAddWordToRecord(datSgMemberAddress(c.member)) == 0;
        Flush(kRecCandidate);
    }
};

// Follows the history chain from *number until a pass leaves it unchanged or
// ends on a number an earlier pass started from. 0 or a pass's status.
int16_t FollowChain(uint32_t* number) {
    // The starting numbers of all passes so far; they end the walk on a circular table. With
    // 1000001 to 1000002, 1000003 to 1000001 and 1000002 to 1000003 in this order, the first pass
    // from 1000001 ends on 1000003 and the second on 1000001, which is a known start.
    std::set<uint32_t> starts;
    for (;;) {
        const uint32_t start = *number;
        starts.insert(start);
        if (int16_t r = datGetZbNrListe(number)) return r;
        // The pass's own start was inserted above, so this one test covers both an unchanged
        // number and a chain that leads back.
        if (starts.count(*number)) return 0;
    }
}

// Sets up the ring's candidates (steps 3 to 5). 0 or the failing status.
int16_t CollectCandidates(const char* conf_file, SgMember member, const char* new_zb) {
    static const char kFunction[] = "datGetErsatzListeD2";
    ZbCandidateRing& ring = Ring();
    // A given new number becomes the single candidate, and the history table is not read.
    if (new_zb && *new_zb) {
        uint32_t number = 0;
        if (datScanNumber(new_zb, &number) != 0)
            return Fail(4101, kFunction, kFnErsatzListe, 2, -101, new_zb);
        ring.slot[0].zb_number = number;
        ring.slot[0].member = member;
    } else {
        ring.slot[0].member = member;
        uint32_t number = ring.slot[0].zb_number;
        if (int16_t r = FollowChain(&number)) return r;
        // datGetZbNrListe stores only the numbers it replaces. The chain's last number goes into
        // the open slot here; its member is already there.
        ring.slot[ring.position].zb_number = number;
    }
    // Counts the last number too and leaves position one past the newest candidate, which is where
    // datPrevCandidate starts from.
    datNextCandidate();
    return datGetHwNrListe(conf_file, member);
}

}  // namespace

// Collects the candidates, writes the list file while emptying the ring, and then fills the
// returned lists. The output pointers may be null. The two text lists end with an empty string,
// while the two number lists begin with their count. The outputs are reset first, so an early
// failure does not leave values of a previous call in them.
int16_t datGetErsatzListeD2(const char* conf_file, SgMember member, const char* vehicle_number,
                            const char* old_zb, const char* new_zb, std::vector<std::string>* hw_list,
                            std::vector<std::string>* atnr_list, std::vector<uint32_t>* alt_list,
                            std::vector<uint32_t>* alt_atnr_list, int16_t* old_listed, uint8_t flag) {
    static const char kFunction[] = "datGetErsatzListeD2";
    std::vector<std::string> hw_texts, atnr_texts;
    std::vector<uint32_t> alt_atnr{0};
    if (hw_list) hw_list->clear();
    if (atnr_list) atnr_list->clear();
    if (alt_list) *alt_list = {0};
    if (alt_atnr_list) *alt_atnr_list = {0};
    if (old_listed) *old_listed = 0;
    // The alternatives of all candidates gather in one list, so it has to be empty before the
    // first candidate is filled.
    datClearHwhNrList();
    if (int16_t r = confGetSgZeile(conf_file, member)) return r;
    uint32_t old_number = 0;
    if (datScanNumber(old_zb, &old_number) != 0)
        return Fail(4101, kFunction, kFnErsatzListe, 1, -101, Text(old_zb));
    datResetCandidates();
    Ring().slot[0].zb_number = old_number;
    if (int16_t r = CollectCandidates(conf_file, member, new_zb)) return r;

    const std::string& path = datGetTmpListPath();
    ListWriter w;
    w.f = dlOpenWrtFile(path.c_str());
    if (!w.f) return Fail(4003, kFunction, kFnErsatzListe, 3, -3, path.c_str());
    w.Head(member, Text(vehicle_number), flag);
    w.Old(Text(old_zb), old_number);
    const std::vector<uint32_t>& hwh = datGetHwhNrList();
    int written = 0;
    // Pops the candidates newest first, so the file starts with the end of the history chain. A
    // write failure ends the loop early.
    while (w.ok && datPrevCandidate() == 0) {
        const ZbCandidate& c = Ring().slot[Ring().position];
        if (!c.found) continue;
        // Alternatives go before their candidate because the reader walks forward once: it has to
        // learn which candidate an alternative belongs to before that candidate's record comes by.
        w.Alternatives(c, hwh);
        if (c.zb_number == old_number && old_listed) *old_listed = 1;
        w.Candidate(c);
        ++written;
        hw_texts.push_back(Seven(c.hw_number));
        // A missing exchange number is kept as an empty text, so both lists stay aligned index by
        // index.
        atnr_texts.push_back(ExchangeNumber(conf_file, hw_texts.back()));
    }
    // A failed close counts as a failed write. It is reported only at the end, after the lists
    // have been filled.
    if (dlCloseWrtFile(w.f) != 0) w.ok = false;
    hw_texts.push_back("");
    atnr_texts.push_back("");
    if (hw_list) *hw_list = hw_texts;
    if (atnr_list) *atnr_list = atnr_texts;

    alt_atnr[0] = uint32_t(hwh.size());
    for (uint32_t alternative : hwh) {
        uint32_t value = 0;
        const std::string atnr = ExchangeNumber(conf_file, Seven(alternative));
        // An alternative whose exchange number does not scan ends the call with -101. The list
        // file is closed and the text lists are set by then, while alt_list and alt_atnr_list
        // still hold their single 0.
        if (datScanNumber(atnr.c_str(), &value) != 0)
            return Fail(4101, kFunction, kFnErsatzListe, 4, -101, Seven(alternative).c_str());
        alt_atnr.push_back(value);
    }
    if (alt_atnr_list) *alt_atnr_list = alt_atnr;
    if (alt_list) {
        *alt_list = {uint32_t(hwh.size())};
        alt_list->insert(alt_list->end(), hwh.begin(), hwh.end());
    }
    if (written == 0) return Fail(4102, kFunction, kFnErsatzListe, 5, -102, "", Text(conf_file));
    if (!w.ok) return Fail(4005, kFunction, kFnErsatzListe, 6, -5, path.c_str());
    return 0;
}

// ---------------------------------------------------------------- list-file readers

int16_t datGetSgFgNrFromTmpFileD2(SgMember* member, std::string* vehicle_number, uint8_t* flag) {
    static const char kFunction[] = "datGetSgFgNrFromTmpFileD2";
    if (member) *member = 0;
    if (vehicle_number) vehicle_number->clear();
    if (flag) *flag = 0;
    const std::string& path = datGetTmpListPath();
    FILE* f = dlOpenRead(path.c_str());
    if (!f) return Fail(4002, kFunction, kFnSgFgNr, 1, -2, path.c_str());
    uint16_t index = 0, address = 0;
    uint8_t byte = 0;
    std::string number;
    // The reads consume the record from front to back into locals. The caller's outputs are set
    // only when the whole chain succeeds, so a failure leaves them cleared.
    const bool read = NextRecord(f) == kRecHead && dlGetWordFromRecord(&index) == 0 &&
                      dlGetWordFromRecord(&address) == 0 && GetText(kVehicleNumberMax, &number) &&
                      dlGetByteFromRecord(&byte) == 0;
    dlClose(f);
    if (!read) return Fail(4004, kFunction, kFnSgFgNr, 2, -4, path.c_str());
    if (member) *member = datCreateSgMember(index, address);
    if (vehicle_number) *vehicle_number = number;
    if (flag) *flag = byte;
    return 0;
}

namespace {

// True when the current type-4 record lists wanted among its alternatives.
bool ListsAlternative(uint32_t wanted) {
    // The caller has already taken the hardware number, so the count byte comes next. A failed
    // read also gives false; the caller asks the library's error state after its walk.
    uint8_t n = 0;
    if (dlGetByteFromRecord(&n) != 0) return false;
    for (uint8_t i = 0; i < n; ++i) {
        uint32_t alternative = 0;
        if (dlGetLongFromRecord(&alternative) != 0) return false;
        if (alternative == wanted) return true;
    }
    return false;
}

}  // namespace

int16_t datGetZbNrFromTmpFile(std::string* hw_text, uint32_t* hw_number, std::string* zb_text,
                              uint32_t* zb_number, int16_t* alternative) {
    static const char kFunction[] = "datGetZbNrFromTmpFile";
    if (alternative) *alternative = 0;
    if (zb_text) zb_text->clear();
    // Kept as a copy because hw_text is both input and output.
    const std::string given = hw_text ? *hw_text : "";
    uint32_t wanted = 0;
    if (datScanNumber(given.c_str(), &wanted) != 0)
        return Fail(4101, kFunction, kFnZbNrFromTmp, 1, -101, given.c_str());
    const std::string& path = datGetTmpListPath();
    FILE* f = dlOpenRead(path.c_str());
    if (!f) return Fail(4002, kFunction, kFnZbNrFromTmp, 2, -2, path.c_str());
    if (NextRecord(f) < 0 || NextRecord(f) < 0) {  // records 1 and 2
        dlClose(f);
        return Fail(4004, kFunction, kFnZbNrFromTmp, 4, -4, path.c_str());
    }
    bool is_alternative = false, found = false;
    std::string hw_found, zb_found;
    uint32_t zb_value = 0;
    for (int type = NextRecord(f); !found && (type == kRecAlternatives || type == kRecCandidate);
         type = NextRecord(f)) {
        uint32_t hw = 0;
        if (dlGetLongFromRecord(&hw) != 0) break;
        if (type == kRecAlternatives) {
            // From here on the walk looks for the candidate that lists the number. 7000003 stands
            // among the alternatives of 3333333, so wanted becomes 3333333 and the candidate
            // record after it yields 1000003.
            if (hw != wanted && ListsAlternative(wanted)) {
                wanted = hw;
                is_alternative = true;
            }
            continue;
        }
        if (hw != wanted) continue;
        // Follows the order of ListWriter::Candidate; the member words at the end stay unread.
        found = dlGetLongFromRecord(&zb_value) == 0 && GetText(7, &hw_found) && GetText(7, &zb_found);
        break;
    }
    // A record cut short or a read that fails ends the walk as the end of
    // the file does: the number may stand beyond it.
    const bool cut = !found && dlGetErrorRc() == -4;
    dlClose(f);
    if (cut) return Fail(4004, kFunction, kFnZbNrFromTmp, 4, -4, path.c_str());
    if (!found)
        return Fail(4102, kFunction, kFnZbNrFromTmp, 3, -102, zb_text ? zb_text->c_str() : "", path.c_str());
    if (zb_text) *zb_text = zb_found;
    if (zb_number) *zb_number = zb_value;
    if (hw_number) *hw_number = wanted;
    // A direct hit leaves the caller's text as passed; only an alternative is replaced by its
    // candidate's number.
    if (is_alternative && hw_text) *hw_text = hw_found;
    if (alternative) *alternative = is_alternative ? 1 : 0;
    return 0;
}

// ---------------------------------------------------------------- trim values

int16_t datWriteCoWerteToTmpFile(uint8_t n, uint16_t length, const uint8_t* values, size_t size) {
    static const char kFunction[] = "datWriteCoWerteToTmpFile";
    const std::string& path = datGetCoWertePath(1);
    FILE* f = dlOpenWrtFile(path.c_str());
    if (!f) return Fail(4003, kFunction, kFnWriteCo, 1, -3, path.c_str());
    int step = 0;
    // The last record carries 15 instead of its number: n = 3 and length 2 give the markers 1, 2
    // and 15 for the bytes at 0, 2 and 4, and n = 1 gives 15 alone. With n = 0 no record is
    // written and the result is 0.
    for (int i = 1; step == 0 && i <= n; ++i) {
        dlNewWrtRecord(0xFFFF);
        if (dlAddByteToRecord(uint8_t(i == n ? 15 : i)) != 0 || dlAddWordToRecord(length) != 0) {
            step = 2;
            break;
        }
        const size_t at = size_t(i - 1) * length;
        // The range is checked before the copy. A fourth record of 2 bytes from a 6-byte buffer
        // would start at 6 and end at 8, so it stops at step 3.
        if (!values || at + length > size || dlAddBufToRecord(values + at, length) != 0)
            step = 3;
        else if (dlFlushWrtRecord(f, DL_MODE_HEADERED, 1, 0) != 0)
            step = 4;
    }
    // A step already set is kept, so the first failure is the one reported.
    if (dlCloseWrtFile(f) != 0 && step == 0) step = 4;
    return step == 0 ? 0 : Fail(4005, kFunction, kFnWriteCo, step, -5, path.c_str());
}

int16_t datReadCoWerteFromTmpFile(uint8_t n, uint16_t* length, uint8_t* values, size_t capacity) {
    static const char kFunction[] = "datReadCoWerteFromTmpFile";
    if (length) *length = 0;
    const std::string& path = datGetCoWertePath(1);
    FILE* f = dlOpenRead(path.c_str());
    if (!f) return Fail(4002, kFunction, kFnReadCo, 1, -2, path.c_str());
    int step = 0;
    // The caller must know n: the markers are read only to get past them, and 15 does not end the
    // loop. Records before a failing one stay in values, and *length is that of the last record
    // copied.
    for (int i = 1; step == 0 && i <= n; ++i) {
        uint8_t marker = 0;
        uint16_t l = 0;
        if (NextRecord(f) != 1) {
            step = 2;
            break;
        }
        if (dlGetByteFromRecord(&marker) != 0 || dlGetWordFromRecord(&l) != 0) {
            step = 3;
            break;
        }
        // Each record lands at (i - 1) x its own length; no byte goes past capacity.
        const size_t to = size_t(i - 1) * l;
        if (!values || to + l > capacity || dlGetBufFromRecord(values + to, l) != 0)
            step = 3;
        else if (length)
            *length = l;
    }
    dlClose(f);
    if (step == 0 && dlGetErrorRc() != 0) step = 4;
    return step == 0 ? 0 : Fail(4004, kFunction, kFnReadCo, step, -4, path.c_str());
}

int16_t datWriteDdeWerteToTmpFile(int selector, const uint8_t* buffer, size_t size) {
    static const char kFunction[] = "datWriteDdeWerteToTmpFile";
    const std::string& path = datGetCoWertePath(selector);
    FILE* f = dlOpenWrtFile(path.c_str());
    if (!f) return Fail(4003, kFunction, kFnWriteDde, 1, -3, path.c_str());
    // buffer[0] is T, the total length including its own byte. A null or empty buffer or T = 0
    // gives 0 here and stops at step 2.
    const size_t end = buffer && size > 0 ? std::min<size_t>(buffer[0], size) : 0;
    int step = 0;
    dlNewWrtRecord(0xFFFF);
    if (end == 0 || dlAddByteToRecord(buffer[0]) != 0 || dlFlushWrtRecord(f, DL_MODE_HEADERED, 2, 0) != 0)
        step = 2;
    // Each block is an id, a length m and m bytes. With T = 8 and lengths 2 and 1, pos goes 1, 5,
    // 8 and the loop ends. step is tested first because buffer may be null once step 2 is set.
    for (size_t pos = 1; step == 0 && pos < buffer[0];) {
        dlNewWrtRecord(0xFFFF);
        // A block must end within T and within the caller's buffer.
        if (pos + 2 > end || pos + 2 + buffer[pos + 1] > end) {
            step = 4;
            break;
        }
        const uint8_t m = buffer[pos + 1];
        if (dlAddByteToRecord(buffer[pos]) != 0 || dlAddByteToRecord(m) != 0)
            step = 3;
        else if (dlAddBufToRecord(buffer + pos + 2, m) != 0)
            step = 4;
        else if (dlFlushWrtRecord(f, DL_MODE_HEADERED, 1, 0) != 0)
            step = 5;
        pos += size_t(m) + 2;
    }
    if (dlCloseWrtFile(f) != 0 && step == 0) step = 5;
    return step == 0 ? 0 : Fail(4005, kFunction, kFnWriteDde, step, -5, path.c_str());
}

int16_t datReadDdeWerteFromTmpFile(int selector, uint8_t* buffer, size_t capacity) {
    static const char kFunction[] = "datReadDdeWerteFromTmpFile";
    const std::string& path = datGetCoWertePath(selector);
    FILE* f = dlOpenRead(path.c_str());
    if (!f) return Fail(4002, kFunction, kFnReadDde, 1, -2, path.c_str());
    int step = 0;
    uint8_t t = 0;
    if (!buffer || capacity == 0 || NextRecord(f) != 2 || dlGetByteFromRecord(&t) != 0)
        step = 2;
    else
        buffer[0] = t;
    // T is already in buffer[0] and stays there if a block fails. T = 1 means that no block
    // follows.
    for (size_t pos = 1; step == 0 && pos < t;) {
        uint8_t id = 0, m = 0;
        if (NextRecord(f) != 1) {
            step = 3;
            break;
        }
        // The block must end within T and within the caller's buffer.
        if (dlGetByteFromRecord(&id) != 0 || dlGetByteFromRecord(&m) != 0 || pos + 2 + m > t ||
            pos + 2 + m > capacity || dlGetBufFromRecord(buffer + pos + 2, m) != 0) {
            step = 4;
            break;
        }
        // Id and length are stored only after the block's bytes were read. With T = 8 and a
        // capacity of 6, a second block at 5 needing 3 bytes is refused and buffer[5] keeps its
        // value.
        buffer[pos] = id;
        buffer[pos + 1] = m;
        pos += size_t(m) + 2;
    }
    dlClose(f);
    if (step == 0 && dlGetErrorRc() != 0) step = 5;
    return step == 0 ? 0 : Fail(4004, kFunction, kFnReadDde, step, -4, path.c_str());
}
