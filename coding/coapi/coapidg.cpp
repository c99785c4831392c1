// The diagnosis ECU group list (see coapidg.h).
#include "coding/coapi/coapidg.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/nck_util.h"
#include "coding/base/recread.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/ausdruck.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "platform/path.h"

namespace {

const char kModule[] = "COAPIDG";
const char kFunction[] = "coapiDgGetDsgList";
const size_t kFileNameLimit = 292;  // a file name of this length or more is refused
const uint16_t kGroupField = 64;    // group and family names hold at most 63 characters

// The message of each code; "%s" or "%d" takes the failure's argument.
struct Message {
    int code;
    const char* text;
};

const Message kMessages[] = {
    {5000, "COAPIDG_SET_BAUREIHE_ERROR: Baureihe unbekannt, oder File <br_ref.dat> nicht vorhanden!"},
    {5001, "COAPIDG_SET_BAUREIHE_SWT_ERROR: SWT konnte nicht initialisiert werden!"},
    {5002, "COAPIDG_GET_BAUREIHE_ERROR: Baureihe wurde nicht mit <coapiSetBaureihe> gesetzt!"},
    {5003, "COAPIDG_PAR_ERROR: Länge von Pfad+Namen <%d> ist zu groß!"},
    {5004, "COAPIDG_FILE_OPEN_ERROR: File <%s> konnte nicht geöffnet werden!"},
    {5005,
     "COAPIDG_GET_ASW_FROM_FA_ERROR: ASW-Liste konnte mit <coapiGetAswFromAuftrag> nicht erstellt werden!"},
    {5006, "COAPIDG_READ_ZCS_ERROR: File <%sSGFAM.DAT> nicht vorhanden oder fehlerhaft!"},
    {5007, "COAPIDG_GET_FASG_ERROR: <coapiGetFaSgFromBr> liefert kein FaSg!"},
    {5008, "COAPIDG_SET_FA_AUS_SG_ERROR: FA aus Fahrzeug <%s> konnte nicht gesetzt werden!"},
    {5009, "COAPIDG_READ_FA_AUS_SG_ERROR: Fa konnte nicht aus dem(n) FaSg(s) ausgelesen werden!"},
    {5010,
     "COAPIDG_GET_ASW_FROM_SGVT_ERROR: ASW-Liste konnte mit <coapiGetAswFromSgvt> nicht erweitert werden!"},
    {5011, "COAPIDG_GET_SGET_SG_ERROR: Fehler beim Holen eines SG-Namens mit <coapiGetSgetSg>!"},
    {5012, "COAPIDG_GET_DST_DAT_ERROR: Fehler beim Erzeugen der Liste aus der DST-Datei"},
    {5013, "COAPIDG_FILE_NAME_ERROR: Filename <%s> stimmt nicht mit internem Filenamen überein!"},
    {5014, "COAPIDG_DST_VERARB_ERROR: Fehler in Verarbeitung einer ASW-Ausdruck Umbruchzeile!"},
    {5015, "COAPIDG_DST_RECORD_ID_ERROR: Fehler beim Ermitteln der Record-Id's der DST-Datei!"},
};

// The record types of the diagnosis table.
enum DstType { kSgFam, kAsw, kAsw2, kDstTypes };
const char* const kDstTypeNames[kDstTypes] = {"SGFAM", "ASW", "ASW2"};

// The module's state: its message buffer, the SGET names of the vehicle, the
// groups found and the record type ids of the table being read.
struct DgState {
    std::string message;
    std::vector<std::string> sg_names, groups;
    uint16_t ids[kDstTypes] = {};
};

DgState& State() {
    static DgState state;
    return state;
}

// Records code at step under function with its message, arg taking the slot.
int Fail(int code, const char* function, int step, const std::string& arg = "") {
    std::string& m = State().message;
    m.clear();
    for (const Message& msg : kMessages)
        if (msg.code == code) m = msg.text;
    const size_t slot = std::min(m.find("%s"), m.find("%d"));
    if (slot != std::string::npos) m.replace(slot, 2, arg);
    return CEMSetError1(code, CEM_ERROR, kModule, function, step, m.c_str());
}

void AddGroup(const std::string& group) {
    std::vector<std::string>& groups = State().groups;
    if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
}

// Applies one SGFAM or ASW record. False when a field or the expression cannot be read.
bool ApplyRecord(FILE* f, uint16_t id) {
    char group[kGroupField] = "";
    if (recReadStr("GRP", group, sizeof group) != 0) return false;
    if (id == State().ids[kSgFam]) {
        char family[kGroupField] = "";
        if (recReadStr("SGFAM", family, sizeof family) != 0) return false;
        const std::vector<std::string>& names = State().sg_names;
        if (std::find(names.begin(), names.end(), family) != names.end()) AddGroup(group);
        return true;
    }
    int32_t holds = 0;
    uint16_t continuations = 0;
    if (ausdruckCheckAuftrag(f, &holds, &continuations, 0) != 0) return false;
    if (holds) AddGroup(group);
    return true;
}

// Reads the records of the open table into the group list. 0 or the report.
int ReadGroups(FILE* f) {
    static const char kRead[] = "GetDstFile";
    const uint16_t* ids = State().ids;
    while (recReadRecord(f, "") == 0) {
        const uint16_t id = recGetRecordId();
        if (id == ids[kAsw2]) return Fail(5014, kRead, 3);
        if ((id == ids[kSgFam] || id == ids[kAsw]) && !ApplyRecord(f, id)) return Fail(5012, kRead, 5);
    }
    return recAtEnd() ? 0 : Fail(5012, kRead, 5);
}

// Reads the order from the first order-holding ECU that answers and sets it.
// 0 (also when no ECU holds the order: the order already set stays), or the
// step's report.
int OrderFromVehicle(const char* br, const std::string& coding_br) {
    if (coapiReadZcsSgFromBr(br, nullptr) != 0) return Fail(5006, kFunction, 4, coding_br);
    std::string sg, order;
    if (coapiGetFaSgFromBr(1, &sg) != 0) return Fail(5007, kFunction, 5);
    bool last_failed = false;
    while (!sg.empty()) {
        last_failed = coapiReadAuftrag(br, sg.c_str(), &order) != 0;
        if (!last_failed) {
            if (coapiSetAuftrag(order.c_str()) != 0) return Fail(5008, kFunction, 6, sg);
            return 0;
        }
        if (coapiGetFaSgFromBr(0, &sg) != 0) return Fail(5007, kFunction, 7);
    }
    return last_failed ? Fail(5009, kFunction, 8) : 0;
}

// The ECU names of the SGET list of the coding series.
int CollectSgetNames(const std::string& coding_br) {
    std::vector<std::string>& names = State().sg_names;
    names.clear();
    coapiReadSget(coding_br.c_str(), nullptr);  // an unread list leaves no names
    std::string sg;
    for (int first = 1;; first = 0) {
        if (coapiGetSgetSg(first, &sg) != 0) return Fail(5011, kFunction, first ? 11 : 12);
        if (sg.empty()) return 0;
        names.push_back(sg);
    }
}

std::string Joined(const std::vector<std::string>& groups) {
    std::string text;
    for (const std::string& g : groups)
        text += (text.empty() ? "" : ",") + g;
    return text;
}

}  // namespace

int coapiDgGetDsgList(std::string* list, const char* br, int flags, const char* file_name) {
    std::string scratch;
    std::string* out = list ? list : &scratch;
    out->clear();
    const std::string series_given = br ? br : "";
    if (flags & COAPIDG_SET_SERIES) {
        const int r = coapiSetBaureihe(series_given.c_str());
        if (r == kCoapiErrFailed) return Fail(5000, kFunction, 1);
        if (r == kCoapiErrOrder) return Fail(5001, kFunction, 2);
        if (r != 0) return r;
    }
    std::string series, coding_br;
    coapiGetBaureihe(&series, &coding_br);
    if (series != series_given) return Fail(5002, kFunction, 3);
    if (!(flags & COAPIDG_ORDER_AS_SET)) {
        if (int r = OrderFromVehicle(series_given.c_str(), coding_br)) return r;
    }
    if (coapiGetAswFromAuftrag() != 0) return Fail(5005, kFunction, 9);
    if ((flags & COAPIDG_EXTEND_BY_SGVT) && coapiGetAswFromSgvt("") != 0) return Fail(5010, kFunction, 10);
    if (int r = CollectSgetNames(coding_br)) return r;
    std::string path;
    if (sysConfAddPath(0, (coding_br + "DST.000").c_str(), &path) != 0 || GetDstFile(path) != 0)
        return Fail(5012, kFunction, 13);
    *out = Joined(State().groups);
    const std::string file = file_name ? file_name : "";
    if (file.empty()) return 0;
    if (file.size() >= kFileNameLimit) return Fail(5003, kFunction, 14, std::to_string(file.size()));
    if (platform::PathWriteFileAtomic(file, *out) != 0) return Fail(5004, kFunction, 15, file);
    return 0;
}

int GetDstFile(const std::string& path) {
    static const char kRead[] = "GetDstFile";
    State().groups.clear();
    FILE* f = recOpen(path.c_str(), 0);
    if (!f) return Fail(5004, kRead, 1, path);
    int rc = GetDstRecIds();
    if (rc == 0 && CheckFileName(path.c_str(), f) != 0) rc = Fail(5013, kRead, 2, path);
    if (rc == 0) rc = ReadGroups(f);
    recClose(f);
    return rc;
}

int GetDstRecIds() {
    for (int t = 0; t < kDstTypes; ++t) {
        State().ids[t] = recGetRecIdByName(kDstTypeNames[t]);
        if (State().ids[t] == 0xFFFF) return Fail(5015, "GetDstRecIds", 4);
    }
    return 0;
}
