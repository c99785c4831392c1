// The KF configuration table class: its lines and the member questions asked of it.
#include "coding/dataset/kfconf.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/dloread.h"
#include "coding/base/recread.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/coapikf.h"
#include "platform/text.h"

namespace {

// The 33 bytes leave room for 32 characters of text plus the terminator, the field limit that
// KfConfLine states.
const uint16_t kFieldSize = 33;  // each field of a line, with its zero byte
// The 100th line with one long name is still accepted and the 101st is the error. Since a
// requested number goes up to 99 at most, the cap never cuts off a valid request.
const size_t kMaxSameName = 100;
const int kNoPriority = 100;  // priorities from here on are never chosen

// Returns a temporary string. Callers that use its c_str() directly inside a CEMSetError1 call
// rely on it living until the end of that full expression, so don't store that pointer.
std::string Function(const char* method) {
    return std::string("CKfConf::") + method;
}

std::string MemberOf(const KfConfLine& line) {
    return line.sgnr + line.sgaddr;
}

// The decimal value of a priority text (leading blanks skipped: " 9" is 9).
long Priority(const std::string& text) {
    // A text without leading digits yields 0, so such a line ranks ahead of priority 1.
    return std::strtol(text.c_str(), nullptr, 10);
}

// Reads one field of the current record into *out. True on success.
bool ReadField(const char* name, std::string* out) {
    // The field comes from the record that recReadRecord made current, so this only makes sense
    // after a successful read. On failure *out keeps its old value.
    char buffer[kFieldSize] = "";
    if (recReadStr(name, buffer, kFieldSize) != 0) return false;
    *out = buffer;
    return true;
}

}  // namespace

CKfConf::~CKfConf() {
    // A table left open is closed, so that no handle is lost.
    Close();
}

// path_ is fetched again at each opening and survives Close, because the error texts of later
// steps still name the table after it has been closed.
int CKfConf::Open() {
    Close();
    if (getConfFile(&path_) != 0) {
        const std::string text = CEMGetSymbolText("COAPI_nicht_initialisiert", "COAPI nicht initialisiert");
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, Function("Open").c_str(), 1,
                            text.c_str());
    }
    file_ = recOpen(path_.c_str(), 0);
    if (!file_)
        return CEMSetError1(kCoapiErrConfTableOpen, CEM_ERROR, module_, Function("Open").c_str(), 2,
                            atbFormat("konnte %s nicht öffnen", path_.c_str()).c_str());
    return 0;
}

// May be called repeatedly. Clearing file_ matters because the other methods take a non-null file_
// as the sign that the table is open.
int CKfConf::Close() {
    if (file_) recClose(file_);
    file_ = nullptr;
    return 0;
}

int CKfConf::ReadRecord(KfConfLine* line) {
    if (!file_)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, Function("ReadRecord").c_str(), 1,
                            atbFormat("%s nicht offen", path_.c_str()).c_str());
    // A null line is allowed: the record is still read and checked, then dropped, which moves the
    // table on by one line.
    KfConfLine scratch;
    if (!line) line = &scratch;
    // Clears any error left from earlier work, so that the dlGetErrorRc test below reflects this
    // read alone.
    dlResetError();
    // The end is passed back without a report, since callers that loop over the table treat it as
    // the normal way to finish.
    if (recReadRecord(file_, "ME") != 0 && recAtEnd()) return kCoapiErrTableEnd;
    // The fields are read in turn and the chain stops at the first failure, so after an error line
    // may hold a mix of new and old fields.
    if (dlGetErrorRc() == 0 && ReadField("SGNR", &line->sgnr) && ReadField("SGADDR", &line->sgaddr) &&
        ReadField("SGPRIO", &line->sgprio) && ReadField("SGBEZ", &line->sgbez))
        return 0;
    return CEMSetError1(kCoapiErrRead, CEM_ERROR, module_, Function("ReadRecord").c_str(), 2,
                        atbFormat("Fehler beim Lesen %s", path_.c_str()).c_str());
}

int CKfConf::GetFirstLine(KfConfLine* line) {
    if (int r = Open()) return r;
    const int r = ReadRecord(line);
    if (r != 0) Close();
    return r;
}

int CKfConf::GetNextLine(KfConfLine* line) {
    // An open table is read on from its current position, a closed one from its first line. As the
    // end also closes the table, calling again after 3026 starts over at the first line, so a loop
    // must stop at the first nonzero result.
    if (!file_) {
        if (int r = Open()) return r;
    }
    const int r = ReadRecord(line);
    if (r != 0) Close();
    return r;
}

int CKfConf::GetLineOfSgMember(const char* member, KfConfLine* line) {
    if (!member)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, Function("GetLineOfSgMember").c_str(),
                            1, "Parameter SgMemberIn Nullpointer");
    KfConfLine scratch;
    if (!line) line = &scratch;
    // The search begins at the current position, not at the top. Repeated calls therefore walk
    // through later matches, and a caller that wants the whole table searched must close it first.
    for (;;) {
        const int r = GetNextLine(line);
        if (r == kCoapiErrTableEnd)
            return CEMSetError1(kCoapiErrConfTableMember, CEM_ERROR, module_,
                                Function("GetLineOfSgMember").c_str(), 2,
                                atbFormat("SgMember nicht in der %s gefunden", path_.c_str()).c_str());
        if (r != 0) return r;
        if (platform::EqualNoCase(MemberOf(*line), member)) return 0;
    }
}

template <typename Visit>
int CKfConf::ForEachLine(Visit visit) {
    // Closing first makes GetNextLine reopen the table at line one. A visitor must not call
    // methods that read or close the table, because they share file_ with this loop.
    Close();
    KfConfLine line;
    int r = 0;
    while ((r = GetNextLine(&line)) == 0) {
        // Stopping here leaves r at 0, so an early stop by the visitor counts as success, just
        // like reaching the end.
        if (!visit(line)) break;
    }
    Close();
    return r == kCoapiErrTableEnd ? 0 : r;
}

// The two closes frame the search: the first makes it cover the whole table, the second is needed
// because a hit leaves the table open. Failures are already reported under GetLineOfSgMember, so
// callers just pass the code on. Use *long_name only after 0.
int CKfConf::LongNameOf(const char* member, std::string* long_name) {
    Close();
    KfConfLine line;
    const int r = GetLineOfSgMember(member, &line);
    Close();
    *long_name = line.sgbez;
    return r;
}

int CKfConf::GetNrOfPriosFromSgMember(const char* member, uint16_t* count) {
    const std::string function = Function("GetNrOfPriosFromSgMember");
    if (!member)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, function.c_str(), 1,
                            "Parameter SgMemberIn Nullpointer");
    if (!count)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, function.c_str(), 2,
                            "Parameter NrOfPriosOut Nullpointer");
    *count = 0;
    std::string long_name;
    if (int r = LongNameOf(member, &long_name)) return r;
    // A second pass over the table, which also counts the member's own line. With long names A, B,
    // A and a member from the first line, the result is 2.
    return ForEachLine([&](const KfConfLine& line) {
        if (platform::EqualNoCase(line.sgbez, long_name)) ++*count;
        return true;
    });
}

int CKfConf::ConvertSgMemberWithNumber(const char* member, int16_t number, std::string* out) {
    const std::string function = Function("ConvertSgMemberWithNumber");
    if (!member)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, function.c_str(), 1,
                            "Parameter SgMemberIn Nullpointer");
    if (number != -1 && (number < 1 || number > 99))
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, function.c_str(), 2,
                            atbFormat("Parameter Number = %hd", number).c_str());
    if (!out)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, function.c_str(), 3,
                            "Parameter SgMemberOut Nullpointer");
    std::string long_name;
    if (int r = LongNameOf(member, &long_name)) return r;
    std::vector<KfConfLine> lines;
    bool too_many = false;
    const int r = ForEachLine([&](const KfConfLine& line) {
        if (!platform::EqualNoCase(line.sgbez, long_name)) return true;
        // Tested before adding, so the vector never exceeds 100 entries. The 101st match sets the
        // flag and ends the pass.
        too_many = lines.size() == kMaxSameName;
        if (!too_many) lines.push_back(line);
        return !too_many;
    });
    // Must be checked by its own flag, because ForEachLine returns 0 when the visitor stops it.
    if (too_many)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, function.c_str(), 4,
                            atbFormat("Mehr als %d %s in der %s gefunden", int(kMaxSameName),
                                      long_name.c_str(), path_.c_str())
                                .c_str());
    if (r != 0) return r;
    const size_t place = number == -1 ? 1 : size_t(number);
    // This check keeps the index place - 1 inside the vector. It counts matching lines of any
    // priority, including those of 100 and above.
    if (lines.size() < place)
        return CEMSetError1(kCoapiErrConfTableMember, CEM_ERROR, module_, function.c_str(), 5,
                            atbFormat("SgMember %s nur %d statt %hd mal in der %s gefunden", member,
                                      int(lines.size()), number, path_.c_str())
                                .c_str());
    // Comparing numbers rather than texts puts "2" before "10". With priorities "10", " 9", "2"
    // the order becomes 2, 9, 10, so number 2 picks the line with " 9". The stable sort keeps
    // table order among equal priorities.
    std::stable_sort(lines.begin(), lines.end(), [](const KfConfLine& a, const KfConfLine& b) {
        return Priority(a.sgprio) < Priority(b.sgprio);
    });
    *out = MemberOf(lines[place - 1]);
    return 0;
}

int CKfConf::GetSgMemberFromLongName(const char* long_name, std::string* out) {
    const std::string function = Function("GetSgMemberFromLongName");
    if (!long_name)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, function.c_str(), 1,
                            "Parameter LongName Nullpointer");
    if (!out)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, function.c_str(), 2,
                            "Parameter SgMemberOut Nullpointer");
    // Starting at the limit with a strict comparison does two jobs: 100 and above never win, and
    // the first of equal priorities stays. Priorities 120, 5, 3, 3 select the first line with 3.
    long lowest = kNoPriority;
    std::string found;
    const int r = ForEachLine([&](const KfConfLine& line) {
        if (platform::EqualNoCase(line.sgbez, long_name) && Priority(line.sgprio) < lowest) {
            lowest = Priority(line.sgprio);
            found = MemberOf(line);
        }
        return true;
    });
    if (r != 0) return r;
    // Reached both when no line has the long name and when all that have it are at priority 100 or
    // above.
    if (found.empty())
        return CEMSetError1(kCoapiErrConfTableMember, CEM_ERROR, module_, function.c_str(), 3,
                            atbFormat("%s nicht in der Datei %s gefunden", long_name, path_.c_str()).c_str());
    *out = found;
    return 0;
}

int CKfConf::ConvertSgMemberWithAddress(const char* member, const char* address, std::string* out) {
    const std::string function = Function("ConvertSgMemberWithAddress");
    if (!member)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, function.c_str(), 1,
                            "Parameter SgMemberIn Nullpointer");
    if (!address)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, function.c_str(), 2,
                            "Parameter AddressString Nullpointer");
    // Read without wrapping: "10000" is above FF, not 00.
    char* end = nullptr;
    const unsigned long value = std::strtoul(address, &end, 16);
    // strtoul leaves end at the start when it finds no digits, which tells an empty or
    // non-hexadecimal text apart from a real address 0.
    if (end == address)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, function.c_str(), 3,
                            atbFormat("Parameter Address (%s) keine Hexzahl", address).c_str());
    if (value > 0xFF)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, function.c_str(), 3,
                            atbFormat("Parameter Address (0x%04lX) > 0xFF", value).c_str());
    if (!out)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, module_, function.c_str(), 3,
                            "Parameter SgMemberOut Nullpointer");
    // Two digits with a leading zero are needed to match the table's text: member "123A" with
    // address "4F" gives "124F", with "5" it gives "1205".
    const std::string target = std::string(member).substr(0, 2) + atbFormat("%02lX", value);
    // Separate flags record the hits, so a line whose long name is empty still counts as found.
    bool have_member = false, have_target = false;
    std::string first, second;
    const int r = ForEachLine([&](const KfConfLine& line) {
        if (!have_member && platform::EqualNoCase(MemberOf(line), member)) {
            have_member = true;
            first = line.sgbez;
        }
        // Not an else branch, because one line can be both: "123A" with address "3A" has itself as
        // target.
        if (!have_target && platform::EqualNoCase(MemberOf(line), target)) {
            have_target = true;
            second = line.sgbez;
        }
        return !(have_member && have_target);
    });
    if (r != 0) return r;
    if (!have_member)
        return CEMSetError1(kCoapiErrConfTableMember, CEM_ERROR, module_, function.c_str(), 4,
                            atbFormat("%s nicht in der %s gefunden", member, path_.c_str()).c_str());
    if (!have_target)
        return CEMSetError1(kCoapiErrConfTableMember, CEM_ERROR, module_, function.c_str(), 5,
                            atbFormat("%s nicht in der %s gefunden", target.c_str(), path_.c_str()).c_str());
    // Being in the table is not enough: both lines must carry the same long name, ignoring case.
    // *out is written only after this last check, so it stays unchanged on any error.
    if (!platform::EqualNoCase(first, second))
        return CEMSetError1(
            kCoapiErrConfTableMember, CEM_ERROR, module_, function.c_str(), 6,
            atbFormat("Unterschiedliche Langnamen %s %s", first.c_str(), second.c_str()).c_str());
    *out = target;
    return 0;
}
