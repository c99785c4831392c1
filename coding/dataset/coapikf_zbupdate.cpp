// Data-set programming's assembly-number update: an ECU whose assembly number
// (ZB) has successors can often be brought up to date instead of exchanged,
// when the successor number runs on the same or interchangeable hardware or
// when a BSU (an update of the ECU's software base, listed in the BSU history
// table) makes the fitted hardware fit. The functions here follow the history
// chain of a family and of its successor families and answer whether a BSU
// leads from one ECU state to another. Each call reads the tables afresh.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/dloread.h"
#include "coding/base/recread.h"
#include "coding/dataset/coapikf.h"
#include "platform/message.h"

namespace {

const char kModule[] = "COAPIKF";
// Texts of the BSU table are read into buffers of this size.
const uint16_t kBsuTextBuffer = 100;

const char* Text(const char* s) {
    return s ? s : "";
}

// The part of a path after its last separator.
std::string BaseName(const std::string& path) {
    const size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// The decimal value of a number text (0 when it holds none).
uint32_t DecimalValue(const char* text) {
    return uint32_t(std::strtoul(Text(text), nullptr, 10));
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The SGBEZ and HWHNAME of member after its normalisation. 0 or the failure.
int ReadFamilyRow(const char* member, std::string* sgbez, std::string* hwhname) {
    if (int r = checkAndReplaceSgMember(&member)) return r;
    const std::string normalised = Text(member);
    return coapiKfReadKfConfTabD2(normalised.c_str(), sgbez, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, hwhname);
}

// The numbers of the current hardware-history record; false when a field
// cannot be read.
bool ReadHwhRecord(std::vector<uint32_t>* numbers) {
    numbers->clear();
    uint32_t number = 0;
    uint8_t ix = 0, fg = 0;
    if (recReadLong("HWHNR1", &number) != 0 || recReadByte("IX1", &ix) != 0 || recReadByte("FG1", &fg) != 0)
        return false;
    numbers->push_back(number);
    const uint16_t repeat = recReadRepeatCount();
    for (uint16_t i = 0; i < repeat; ++i) {
        if (recReadLong("HWHNR2", &number) != 0 || recReadByte("IX2", &ix) != 0 ||
            recReadByte("FG2", &fg) != 0)
            return false;
        numbers->push_back(number);
    }
    return true;
}

// The numbers of the first record of the hardware-history table at path that
// holds one of wanted into *numbers; empty when the table cannot be opened or
// none does. 0, or 1022 when a read fails before the table's end.
int FirstHwhRecordOf(const std::string& path, std::initializer_list<uint32_t> wanted,
                     std::vector<uint32_t>* numbers) {
    numbers->clear();
    FILE* f = recOpen(path.c_str(), 0);
    if (!f) return 0;
    dlResetError();
    while (recReadRecord(f, "") == 0 && ReadHwhRecord(numbers)) {
        for (uint32_t w : wanted) {
            if (std::find(numbers->begin(), numbers->end(), w) != numbers->end()) {
                recClose(f);
                return 0;
            }
        }
    }
    const bool at_end = recAtEnd();
    recClose(f);
    numbers->clear();
    return at_end ? 0 : kCoapiErrRead;
}

// The hardware group of hw in the table at path into *group: the numbers of
// the first record that holds it, else hw alone. 0 or 1022 (a read failing).
int HardwareGroup(const std::string& path, uint32_t hw, std::vector<uint32_t>* group) {
    if (int r = FirstHwhRecordOf(path, {hw}, group)) return r;
    if (group->empty()) group->push_back(hw);
    return 0;
}

bool InGroup(const std::vector<uint32_t>& group, uint32_t number) {
    return std::find(group.begin(), group.end(), number) != group.end();
}

// An ECU state of a BSU question: its SGBEZ and hardware group.
struct EcuState {
    std::string sgbez;
    std::vector<uint32_t> group;
};

// The state of member with hardware hw; the hardware-history table is
// converted first (its result does not matter: a missing table leaves hw alone).
int ReadEcuState(const char* member, uint32_t hw, EcuState* state) {
    std::string hwhname;
    if (int r = ReadFamilyRow(member, &state->sgbez, &hwhname)) return r;
    checkAndKonvertFile("hwhis.sho", BaseName(hwhname).c_str());
    return HardwareGroup(hwhname, hw, &state->group);
}

// One record of the BSU history table, texts trimmed.
struct BsuRecord {
    std::string sgbez_ist, zzz_ist, ppp_ist, sgbez_soll, zzz_soll, ppp_soll, naab, wdp;
    uint32_t hwnr_ist = 0, hwnr_soll = 0;
};

bool ReadBsuText(const char* field, std::string* out) {
    char buffer[kBsuTextBuffer] = {0};
    if (recReadStr(field, buffer, sizeof buffer) != 0) return false;
    *out = Trim(buffer);
    return true;
}

// Splits a ZZZPPP text into its ZZZ and PPP codes.
void SplitCodes(const std::string& codes, std::string* zzz, std::string* ppp) {
    *zzz = codes.substr(0, 3);
    *ppp = Trim(codes.size() > 3 ? codes.substr(3) : "");
}

bool ReadBsuRecord(BsuRecord* rec) {
    std::string ist, soll;
    const bool ok = ReadBsuText("SGBEZ_IST", &rec->sgbez_ist) && ReadBsuText("ZZZPPP_IST", &ist) &&
                    recReadLong("HWNR_IST", &rec->hwnr_ist) == 0 &&
                    ReadBsuText("SGBEZ_SOLL", &rec->sgbez_soll) && ReadBsuText("ZZZPPP_SOLL", &soll) &&
                    recReadLong("HWNR_SOLL", &rec->hwnr_soll) == 0 && ReadBsuText("NAAB", &rec->naab) &&
                    ReadBsuText("WDP_JA_NEIN", &rec->wdp);
    if (ok) {
        SplitCodes(ist, &rec->zzz_ist, &rec->ppp_ist);
        SplitCodes(soll, &rec->zzz_soll, &rec->ppp_soll);
    }
    return ok;
}

// How a walk over the BSU table ended.
enum class BsuWalk { kStopped, kEnd, kReadFault };

// Hands each record of the open BSU table to visit until it returns true.
template <typename Visit>
BsuWalk WalkBsu(FILE* f, Visit visit) {
    BsuRecord rec;
    while (true) {
        if (recReadRecord(f, "") != 0) return recAtEnd() ? BsuWalk::kEnd : BsuWalk::kReadFault;
        if (!ReadBsuRecord(&rec)) return BsuWalk::kReadFault;
        if (visit(rec)) return BsuWalk::kStopped;
    }
}

// Opens the BSU table: 0 with *f open, the path's failure, or 1020.
int OpenBsu(FILE** f) {
    std::string path;
    if (int r = getBsuFile(&path)) return r;
    *f = recOpen(path.c_str(), 0);
    return *f ? 0 : kCoapiErrOpen;
}

// The SGBEZ_SOLL values of the BSU records from sgbez, in file order. 0, or
// 1022 for a read failure; a missing table gives an empty list.
int SuccessorNames(const std::string& sgbez, std::vector<std::string>* names) {
    names->clear();
    FILE* f = nullptr;
    if (OpenBsu(&f) != 0) return 0;
    const BsuWalk walk = WalkBsu(f, [&](const BsuRecord& rec) {
        if (rec.sgbez_ist == sgbez) names->push_back(rec.sgbez_soll);
        return false;
    });
    recClose(f);
    return walk == BsuWalk::kReadFault ? kCoapiErrRead : 0;
}

// The member of successor's family at the address of member; false when the
// successor has no member or none at that address.
bool SuccessorMember(const std::string& successor, const char* member, std::string* out) {
    std::string first, address;
    if (coapiKfGetSgMemberFromLongName(successor.c_str(), &first) != 0 || first.empty()) return false;
    if (coapiKfGetEcuAddrFromSgMember(member, &address) != 0) return false;
    return coapiKfConvertSgMemberWithAddress(first.c_str(), address.c_str(), out) == 0 && !out->empty();
}

// Whether the history table of member holds a record with ZBALT number. 0 with
// *found, the row's failure, 1040 step 1 (conversion) or 1020 (not openable).
int HistoryHolds(const std::string& member, uint32_t number, bool* found) {
    static const char kFunction[] = "DoesSuccessorSgFamExist";
    *found = false;
    std::string his;
    if (int r = coapiKfReadKfConfTabD2(member.c_str(), nullptr, nullptr, nullptr, &his, nullptr, nullptr,
                                       nullptr, nullptr))
        return r;
    if (checkAndKonvertFile("his.fix", BaseName(his).c_str()) != 0)
        return CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 1, his.c_str());
    FILE* f = recOpen(his.c_str(), 0);
    if (!f) return kCoapiErrOpen;
    uint32_t old = 0;
    dlResetError();
    while (!*found && recReadRecord(f, "") == 0 && recReadLong("ZBALT", &old) == 0)
        *found = old == number;
    const bool read_fault = !*found && !recAtEnd();
    recClose(f);
    return read_fault ? kCoapiErrRead : 0;
}

// The position of the first old number equal to number, or -1.
int PositionOf(const std::vector<uint32_t>& olds, uint32_t number) {
    const auto at = std::find(olds.begin(), olds.end(), number);
    return at == olds.end() ? -1 : int(at - olds.begin());
}

}  // namespace

int PrepeareSGFam(const char* member, std::vector<uint32_t>* olds, std::vector<uint32_t>* news,
                  std::string* hwh_path) {
    static const char kFunction[] = "PrepeareSGFam";
    olds->clear();
    news->clear();
    hwh_path->clear();
    std::string his, zusb;
    if (int r = coapiKfReadKfConfTabD2(member, nullptr, nullptr, nullptr, &his, &zusb, nullptr, nullptr,
                                       hwh_path))
        return r;
    const std::pair<const char*, const std::string*> tables[] = {
        {"his.fix", &his}, {"zusbau.sho", &zusb}, {"hwhis.sho", hwh_path}};
    for (int i = 0; i < 3; ++i) {
        if (checkAndKonvertFile(tables[i].first, BaseName(*tables[i].second).c_str()) != 0)
            return CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, i + 1,
                                tables[i].second->c_str());
    }
    FILE* f = recOpen(his.c_str(), 0);
    if (!f) return kCoapiErrOpen;
    uint32_t old = 0, fresh = 0;
    dlResetError();
    while (recReadRecord(f, "") == 0 && recReadLong("ZBALT", &old) == 0 &&
           recReadLong("ZBNEU", &fresh) == 0) {
        olds->push_back(old);
        news->push_back(fresh);
    }
    const bool at_end = recAtEnd();
    recClose(f);
    return at_end ? 0 : kCoapiErrRead;
}

int CheckZbCandidate(const char* fitted_member, uint32_t hw, const char* family_member, uint32_t candidate,
                     const std::string& hwh_path) {
    std::string candidate_hw;
    const std::string number = std::to_string(candidate);
    if (coapiKfReadZbNrTabD2(family_member, number.c_str(), &candidate_hw, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr) != 0)
        return 0;
    const uint32_t candidate_value = DecimalValue(candidate_hw.c_str());
    if (std::string(Text(fitted_member)) == Text(family_member)) {
        if (candidate_value == hw) return 1;
        // Interchangeable hardware stands in one record. A table that cannot
        // be opened holds neither number: the BSU table decides.
        std::vector<uint32_t> record;
        if (int r = FirstHwhRecordOf(hwh_path, {hw, candidate_value}, &record)) return r;
        if (InGroup(record, hw) && InGroup(record, candidate_value)) return 1;
    }
    const std::string fitted_hw = std::to_string(hw);
    const int bsu = coapiKfCheckBsuPossibleForZbUpdateD2(fitted_member, fitted_hw.c_str(), family_member,
                                                         candidate_hw.c_str());
    if (bsu == kCoapiErrRead) return bsu;
    return bsu == 0 ? 1 : 0;
}

int DoesSuccessorSgFamExist(const char* member, uint32_t number, std::string* successor) {
    successor->clear();
    if (int r = checkAndReplaceSgMember(&member)) return r;
    const std::string normalised = Text(member);
    std::string sgbez;
    if (int r = coapiKfReadKfConfTabD2(normalised.c_str(), &sgbez, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr))
        return r;
    std::vector<std::string> names;
    if (int r = SuccessorNames(sgbez, &names)) return r;
    for (const std::string& name : names) {
        // A successor without a member at this address is passed over: an
        // empty member would stand for the current one and read its history.
        std::string candidate;
        if (!SuccessorMember(name, normalised.c_str(), &candidate)) continue;
        bool found = false;
        if (int r = HistoryHolds(candidate, number, &found)) return r;
        if (found) {
            *successor = candidate;
            return 0;
        }
    }
    return 0;
}

int coapiKfGetZusBauUpdateD2(const char* member, const char* zb_number, const char* hw_number,
                             std::string* zb_out, std::string* member_out) {
    platform::PeekMessageQueue();
    zb_out->clear();
    member_out->clear();
    const uint32_t hw = DecimalValue(hw_number);
    std::string family = Text(member);
    uint32_t current = DecimalValue(zb_number), best = current;
    // A history that returns to an earlier number would be walked for ever:
    // each family's chain stops at a number it reached before, the family walk
    // at a family it entered before with the same number.
    std::set<std::pair<std::string, uint32_t>> entered{{family, current}};
    while (true) {
        std::vector<uint32_t> olds, news;
        std::string hwh_path;
        if (int r = PrepeareSGFam(family.c_str(), &olds, &news, &hwh_path)) return r;
        std::set<uint32_t> reached{current};
        for (int at = PositionOf(olds, current); at >= 0 && !reached.count(news[at]);
             at = PositionOf(olds, current)) {
            current = news[at];
            reached.insert(current);
            const int fits = CheckZbCandidate(member, hw, family.c_str(), current, hwh_path);
            if (fits == kCoapiErrRead) return fits;
            if (fits != 0) best = current;
        }
        std::string successor;
        if (int r = DoesSuccessorSgFamExist(family.c_str(), current, &successor)) return r;
        if (successor.empty() || !entered.insert({successor, current}).second) break;
        family = successor;
    }
    *zb_out = std::to_string(best);
    *member_out = family;
    return 0;
}

int coapiKfCheckBsuPossibleD2(const char* zzz, const char* ppp, const char* member, const char* hw_number,
                              std::string* sgbez_ist, std::string* naab, int* wdp) {
    platform::PeekMessageQueue();
    sgbez_ist->clear();
    naab->clear();
    EcuState target;
    if (int r = ReadEcuState(member, DecimalValue(hw_number), &target)) return r;
    FILE* f = nullptr;
    if (int r = OpenBsu(&f)) return r;
    const std::string want_zzz = Text(zzz), want_ppp = Text(ppp);
    int kind = 0;
    const BsuWalk walk = WalkBsu(f, [&](const BsuRecord& rec) {
        const bool by_ist = rec.zzz_ist == want_zzz && rec.ppp_ist == want_ppp;
        const bool by_soll = rec.zzz_soll == want_zzz && rec.ppp_soll == want_ppp;
        if (rec.sgbez_soll != target.sgbez || !(by_ist || by_soll) || !InGroup(target.group, rec.hwnr_soll))
            return false;
        kind = by_ist ? 1 : 2;
        *sgbez_ist = rec.sgbez_ist;
        *naab = rec.naab;
        if (wdp) *wdp = rec.wdp == "n" || rec.wdp == "N" ? 0 : 1;
        return true;
    });
    recClose(f);
    if (kind == 1) return getBsuActive() ? 0 : kCoapiErrBsuOff;
    if (kind == 2) return kCoapiErrBsuByTarget;
    return walk == BsuWalk::kReadFault ? kCoapiErrRead : kCoapiErrNoBsu;
}

int coapiKfCheckBsuPossibleForZbUpdateD2(const char* fitted_member, const char* fitted_hw,
                                         const char* target_member, const char* target_hw) {
    platform::PeekMessageQueue();
    EcuState fitted, target;
    if (int r = ReadEcuState(fitted_member, DecimalValue(fitted_hw), &fitted)) return r;
    if (int r = ReadEcuState(target_member, DecimalValue(target_hw), &target)) return r;
    FILE* f = nullptr;
    if (int r = OpenBsu(&f)) return r;
    const BsuWalk walk = WalkBsu(f, [&](const BsuRecord& rec) {
        return rec.sgbez_ist == fitted.sgbez && rec.sgbez_soll == target.sgbez &&
               InGroup(target.group, rec.hwnr_soll) && InGroup(fitted.group, rec.hwnr_ist);
    });
    recClose(f);
    if (walk == BsuWalk::kStopped) return 0;
    return walk == BsuWalk::kReadFault ? kCoapiErrRead : kCoapiErrNoBsu;
}
