// Data-set programming of a replacement ECU: the programming order the ECU
// asks for, the programming of its assembly number's data set with the ECU's
// identification stamped into the data set's symbols and written into its AIF
// entry, the development programming of a named data-set file, and the check
// of a data set's "$REFERENZ" against the reference the ECU holds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/dloread.h"
#include "coding/base/kfdirs.h"
#include "coding/cdh/cdh.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapipar.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/moddat1.h"
#include "coding/dataset/moddat2.h"
#include "coding/dataset/modsym.h"
#include "platform/clock.h"
#include "platform/message.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

const char kModule[] = "COAPIKF";
const char kAifOffFile[] = "AIF_AUS.DAT";  // its presence switches the AIF off
const char kDevelopDir[] = "develop\\";
const char kProgModeText[] = "coapiKfSetCABDParameterProgMode";
const char kDataDirText[] = "Datenverzeichnis bilden aus ZbHisFile";
const char kDataSetNameText[] = "Datensatzname und -Verzeichnis bilden";
// The head that makes a 7-character vehicle number 17 characters long: the
// manufacturer code followed by zeros.
const char kVinHead[] = "TRL0000000";
const size_t kDevelopFileMax = 287;
const uint16_t kRecordReferenz = 0x101;
const uint16_t kRecordTextMax = 255;

const char* Text(const char* s) {
    return s ? s : "";
}

int Fail(int code, const char* function, int step) {
    return CEMSetError(code, CEM_ERROR, kModule, function, step);
}

int Fail1(int code, const char* function, int step, const std::string& text) {
    return CEMSetError1(code, CEM_ERROR, kModule, function, step, text.c_str());
}

int SetWordPar(const char* name, uint16_t value) {
    int status = 0;
    CDHSetCabdWordPar(name, value, &status);
    return status;
}

int GetWordPar(const char* name, uint16_t* value) {
    int status = 0;
    CDHGetCabdWordPar(name, value, &status);
    return status;
}

// Runs job of the coding script pabd in the ECU description sgbd, the
// parameters kept.
int RunJob(const char* job, const std::string& pabd, const std::string& sgbd) {
    CDHSetSgbdName(sgbd.c_str());
    return coapiRunCabd(job, pabd.c_str(), 0);
}

// Whether the AIF is to be written, into *wanted: the caller asks for it and
// nothing named "AIF_AUS.DAT" lies in the working directory (tested anew at
// each stage). A lookup that fails is no missing file: 0, or 1022 (reported
// at step 21 of function).
int AifWanted(const char* function, int write_aif, bool* wanted) {
    *wanted = false;
    if (write_aif != 1) return 0;
    platform::PathDirEntry entry;
    if (platform::PathLookup(kAifOffFile, &entry) != 0)
        return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, function, 21, kAifOffFile);
    *wanted = entry.kind == platform::kEntryNone;
    return 0;
}

// Today's local date as DDMMYY, taken anew at each use.
std::string DateText() {
    const std::time_t now = platform::WallTime();
    std::tm t{};
    localtime_r(&now, &t);
    char text[40];
    std::snprintf(text, sizeof text, "%02d%02d%02d", t.tm_mday, t.tm_mon + 1, t.tm_year % 100);
    return text;
}

// The vehicle number of the AIF: 7 characters behind the fixed head, any
// other up to 17 characters.
std::string VehicleNumber17(const std::string& number) {
    if (number.size() == 7) return kVinHead + number;
    return number.substr(0, 17);
}

std::string DefaultIfEmpty(const char* value, const char* key) {
    const std::string text = Text(value);
    return text.empty() ? kfGetOrderDefault(key) : text;
}

// Where the data-set subdirectory of a history-table path cannot be formed.
enum class SubdirFault { kNone, kNoPoint, kNoSeparator };

// The history table's file name without extension followed by "\" (".\XY.HIS"
// gives "XY\"); the file name is what follows the last "\" or "/".
SubdirFault DataSubdir(const std::string& his, std::string* subdir) {
    subdir->clear();
    const size_t sep = his.find_last_of("\\/");
    const size_t dot = his.rfind('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return SubdirFault::kNoPoint;
    if (sep == std::string::npos) return SubdirFault::kNoSeparator;
    *subdir = his.substr(sep + 1, dot - sep - 1) + "\\";
    return SubdirFault::kNone;
}

// Prefixes of at most n characters equal without regard to case: a text
// shorter than n differs from a longer one, and nothing is read past either.
bool SamePrefix(const std::string& a, const std::string& b, size_t n) {
    return platform::EqualNoCase(a.substr(0, n), b.substr(0, n));
}

// ---------------------------------------------------------------- programming order

// The status job of the global PABD/SGBD with HWNR_IS_NEW: type and order.
// 0 or the failure's code, reported under function (names step 1, else 2).
int ReadProgOrder(const char* function, bool is_new, uint16_t* type, uint16_t* order) {
    std::string pabd, sgbd;
    if (int r = coapiKfGetGlobalPabdSgbd(&pabd, &sgbd)) return Fail(r, function, 1);
    CDHSetSgbdName(sgbd.c_str());
    int r = SetWordPar("HWNR_IS_NEW", is_new ? 1 : 0);
    if (r == 0) r = coapiRunCabd("SG_STATUS_LESEN", pabd.c_str(), 0);
    if (r == 0) r = GetWordPar("PROG_TYP", type);
    if (r == 0) r = GetWordPar("PROG_ORDER", order);
    if (r == 0 && (*type == 0 || *order == 0)) r = kCoapiErrScriptRun;
    return r == 0 ? 0 : Fail(r, function, 2);
}

// The steps of one programming type and order, without and with the BSU step.
struct OrderRow {
    uint16_t type, order;  // order 0: any
    std::vector<uint16_t> plain, bsu;
};

const OrderRow kOrderRows[] = {
    {.type = 1, .order = 0, .plain = {1}, .bsu = {4, 2, 1}},
    {.type = 2, .order = 0, .plain = {2}, .bsu = {4, 2}},
    {.type = 3, .order = 2, .plain = {2, 1}, .bsu = {4, 2, 1}},
    {.type = 3, .order = 1, .plain = {1, 2, 1}, .bsu = {1, 4, 2, 1}},
};

// ---------------------------------------------------------------- AIF symbols and parameters

// What a replacement ECU's AIF is made of.
struct AifData {
    std::string vehicle, zb_number, typnr, swnr, am, serial, dealer, km, change_index, sw_number;
    uint32_t address = 0;
};

// Stores text `number` and sets the symbol of that number to its encoded form.
bool SetSymbol(int number, const std::string& text) {
    return datSymSetText(number, text.c_str()) == 0 && datSymSet(number, datSymGetCoded(number).c_str()) == 0;
}

// The AIF symbols in their order; the step and the name of a refused one.
int SetAifSymbols(const char* function, const AifData& aif) {
    datSymReset();
    const std::string date = DateText();
    const struct {
        int number;
        const std::string& text;
        const char* name;
        int step;
    } rows[] = {
        {.number = 0, .text = aif.am, .name = "SY_AM, SY_AM_CHK", .step = 7},
        {.number = 7, .text = aif.vehicle, .name = "SY_FGNR", .step = 8},
        {.number = 9, .text = aif.zb_number, .name = "SY_ZBNR", .step = 9},
        {.number = 6, .text = date, .name = "SY_DATUM", .step = 10},
        {.number = 4, .text = aif.swnr, .name = "SY_SWNR", .step = 11},
        {.number = 8, .text = aif.typnr, .name = "SY_TYPNR", .step = 12},
        {.number = 10, .text = aif.serial, .name = "SY_SERNO", .step = 13},
        {.number = 3, .text = aif.dealer, .name = "SY_KDNR", .step = 14},
        {.number = 5, .text = aif.km, .name = "SY_KM", .step = 15},
    };
    for (const auto& row : rows) {
        bool ok = SetSymbol(row.number, row.text);
        // Text 0 gives symbol 1, its check, as well.
        if (ok && row.number == 0) ok = datSymSet(1, datSymGetCoded(1).c_str()) == 0;
        if (!ok)
            return Fail1(kCoapiErrBadArgument, function, row.step,
                         std::string("Setting of AIF symbol: ") + row.name + " = '" + row.text + "'");
    }
    return 0;
}

// The AIF parameters for the programming script, PROG_WITH_AIF = 1 last. 0 or
// the first failing code.
int SetAifParams(const AifData& aif) {
    const std::string prog_nr = datSymGetValue(11);
    const std::string address = std::to_string(aif.address);
    const std::string date = DateText();
    const std::pair<const char*, const std::string&> pars[] = {
        {"AIF_FG_NR", aif.vehicle},
        {"AIF_DATUM", date},
        {"AIF_AENDERUNGS_INDEX", aif.change_index},
        {"AIF_SW_NR", aif.sw_number},
        {"AIF_BEHOERDEN_NR", aif.typnr},
        {"AIF_ZB_NR", aif.zb_number},
        {"AIF_SERIEN_NR", aif.serial},
        {"AIF_HAENDLER_NR", aif.dealer},
        {"AIF_KM", aif.km},
        {"AIF_PROG_NR", prog_nr},
        {"AIF_ADRESSE", address},
    };
    for (const auto& [name, value] : pars) {
        if (int r = coapiSetCabdPar(name, value.c_str())) return r;
    }
    return SetWordPar("PROG_WITH_AIF", 1);
}

// ---------------------------------------------------------------- expansion

// Expands the converted data set (file, group) with the end-record flag,
// deletes the binary copy in data mode 1 and reads the expansion through once
// as the programming script will pull it, before any job on the ECU. The
// expansion's or the reader's status.
int16_t Expand(const std::string& file, const std::string& group, int end_flag) {
    int16_t rc = datDekompOpen(file.c_str(), group.c_str());
    if (rc == 0) rc = datDekompDS(end_flag);
    datDekompClose();
    if (kfdirsGetDataMode() == 1) platform::PathRemove(file);
    if (rc == 0) rc = kfCheckExpansion();
    return rc;
}

// Sets SCHNELLE_BAUDRATE to "OFF" when the script has none; runs
// SG_PROGRAMMIEREN when that succeeded; closes the reader either way. 0 or the
// failing code.
int Program(const std::string& pabd, const std::string& sgbd) {
    int status = 0;
    std::string baud;
    if (coapiGetCabdPar("SCHNELLE_BAUDRATE", &baud) != 0)
        status = coapiSetCabdPar("SCHNELLE_BAUDRATE", "OFF");
    CDHSetSgbdName(sgbd.c_str());
    if (status == 0) status = coapiRunCabd("SG_PROGRAMMIEREN", pabd.c_str(), 0);
    kfCloseProgDataFeed();
    return status;
}

// The AIF address of the ECU from SG_AIF_LESEN of entry "0". 0 or the failing
// code (not reported).
int ReadAifAddress(const std::string& pabd, const std::string& sgbd, uint16_t* high, uint16_t* low,
                   uint16_t* free_count) {
    CDHSetSgbdName(sgbd.c_str());
    int r = coapiSetCabdPar("AIF_NUMMER", "0");
    if (r == 0) r = coapiRunCabd("SG_AIF_LESEN", pabd.c_str(), 0);
    if (r == 0) r = GetWordPar("AIF_ADRESSE_LOW", low);
    if (r == 0) r = GetWordPar("AIF_ADRESSE_HIGH", high);
    if (r == 0 && free_count) r = GetWordPar("AIF_ANZ_FREI", free_count);
    return r;
}

// True for the extensions of program sets, which end with their end record.
bool EndsWithEndRecord(const std::string& file) {
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = file.substr(dot + 1);
    return platform::EqualNoCase(ext, "0PA") || platform::EqualNoCase(ext, "PAF");
}

// ---------------------------------------------------------------- replacement programming

// What coapiKfProgSgD2 finds before it programs.
struct ReplacementSet {
    std::string hw_number, member, subdir, name, group;
    int end_flag = 0;
    AifData aif;
};

// Steps 2 to 7: member, data directory, assembly row, AIF, data-set name.
int FindReplacementSet(const char* function, const char* zb_number, int16_t mode, ReplacementSet* set) {
    std::string number = set->hw_number, his;
    if (int r = coapiKfReadHwNrTabD2(&number, 0, nullptr, nullptr, &set->member, nullptr)) return r;
    if (int r = coapiKfReadKfConfTabD2(set->member.c_str(), nullptr, nullptr, nullptr, &his, nullptr, nullptr,
                                       nullptr, nullptr))
        return r;
    const SubdirFault fault = DataSubdir(his, &set->subdir);
    if (fault != SubdirFault::kNone)
        return Fail1(kCoapiErrFailed, function, fault == SubdirFault::kNoPoint ? 1 : 2, his);
    AifData& aif = set->aif;
    char index = 0;
    if (int r = coapiKfReadZbNrTabD2(set->member.c_str(), zb_number, nullptr, &aif.typnr, &index, &aif.swnr,
                                     &aif.am, nullptr, nullptr))
        return r;
    // A wrong mode ends the call before any job runs.
    if (mode != 1 && mode != 2) return Fail(kCoapiErrBadArgument, function, 5);
    std::string fg, zb;
    uint16_t free_count = 0;
    if (int r = coapiKfGetAifFromSgD2(0, &fg, &zb, &free_count, &aif.address)) return Fail(r, function, 3);
    if (free_count == 0) return Fail1(kCoapiErrScriptRun, function, 4, "No free AIF");
    datSetAifAddress(uint16_t(aif.address >> 16), uint16_t(aif.address & 0xFFFF));
    int16_t r = 0;
    if (mode == 1) {
        r = datGetDsFileName(aif.swnr.c_str(), &set->name, &set->group);
    } else {
        r = datGetPrgDsFileName(set->hw_number.c_str(), index, &set->name, &set->group);
        set->end_flag = 1;
    }
    return r == 0 ? 0 : Fail(kCoapiErrFailed, function, 6);
}

// Steps 10 to 19: expansion, parameters and SG_PROGRAMMIEREN.
int ProgramReplacement(const char* function, const ReplacementSet& set, const std::string& binary,
                       const std::string& group, bool aif_wanted) {
    if (Expand(binary, group, set.end_flag) != 0) return Fail1(kCoapiErrListFile, function, 16, binary);
    coapiSetCabdPar("DOMINANTE", datGetDominanz().c_str());
    SetWordPar("BSUTIME", datGetBsuTime());
    std::string pabd, sgbd;
    if (int r = coapiKfGetGlobalPabdSgbd(&pabd, &sgbd)) return Fail(r, function, 17);
    int r = setProgModeFromFile(set.name.c_str(), set.hw_number.c_str());
    if (r == 0) r = SetWordPar("PROG_WITH_AIF", 0);
    if (r != 0) return Fail1(r, function, 18, kProgModeText);
    // An ECU whose AIF cannot be written is not programmed.
    if (aif_wanted && (r = SetAifParams(set.aif)) != 0) {
        kfCloseProgDataFeed();
        return Fail(r, function, 19);
    }
    if ((r = Program(pabd, sgbd)) != 0) return Fail(r, function, 19);
    return 0;
}

// Step 17: the AIF written after the programming, with a new date.
int WriteAif(const char* function, const AifData& aif) {
    std::string pabd, sgbd;
    int r = coapiKfGetGlobalPabdSgbd(&pabd, &sgbd);
    if (r == 0) r = SetAifParams(aif);
    if (r == 0) r = RunJob("SG_AIF_SCHREIBEN", pabd, sgbd);
    return r == 0 ? 0 : Fail(r, function, 20);
}

// ---------------------------------------------------------------- development programming

// The file name of a development call: at most 287 characters, never cut.
bool DevelopFileFits(const char* function, const char* file) {
    if (std::string(Text(file)).size() <= kDevelopFileMax) return true;
    Fail(kCoapiErrBadArgument, function, 1);
    return false;
}

// ---------------------------------------------------------------- reference of a data set

// The text that follows "$REFERENZ" in the data set's records (empty when it
// has none); *opened false when the file (or the member of group) does not
// open. 0, or the code of a record or text read that failed before the end.
int ReadDataSetReference(const std::string& file, const std::string& group, bool* opened,
                         std::string* reference) {
    reference->clear();
    FILE* f = group == "-" ? dlOpenRead(file.c_str()) : dlOpenReadMember(group.c_str(), file.c_str());
    *opened = f != nullptr;
    if (!f) return 0;
    int status = 0;
    uint16_t type = 0;
    for (;;) {
        const int r = dlReadCurrentRecord(f, DL_MODE_HEADERED, &type, 0xFFFF);
        if (r != 0) {
            if (dlGetErrorRc() != -1) status = r;  // -1 is the end of the file
            break;
        }
        if (type != kRecordReferenz) continue;
        char text[kRecordTextMax + 1] = {};
        if ((status = dlGetStrFromRecord(text, sizeof text)) != 0) break;
        if (std::string(text) != "$REFERENZ") continue;
        status = dlGetStrFromRecord(text, sizeof text);
        if (status == 0) *reference = text;
        break;
    }
    dlClose(f);
    return status;
}

// The ECU's reference: ECU code, project and program state.
struct EcuReference {
    std::string code, project, state;
};

// Runs job and reads its three reference values into *ref. 0 or the code.
int ReadReferenceJob(const std::string& pabd, const char* job, const char* prefix, EcuReference* ref) {
    int r = coapiRunCabd(job, pabd.c_str(), 0);
    const std::string p = prefix;
    if (r == 0) r = coapiGetCabdPar((p + "_SG_KENNUNG").c_str(), &ref->code);
    if (r == 0) r = coapiGetCabdPar((p + "_PROJEKT").c_str(), &ref->project);
    if (r == 0) r = coapiGetCabdPar((p + "_PROGRAMM_STAND").c_str(), &ref->state);
    return r;
}

// Step 9 of the reference check: the ECU's reference from DATEN_REFERENZ, or
// from ZIF (ZIF_BACKUP when ZIF's code is not the hardware reference's).
int ReadEcuReference(const char* function, const std::string& pabd, bool data_reference, EcuReference* ref) {
    if (data_reference) {
        if (int r = ReadReferenceJob(pabd, "DATEN_REFERENZ", "DATEN_REF", ref))
            return Fail1(r, function, 6, "Datenreferenz lesen");
        return 0;
    }
    std::string hw_code;
    int r = coapiRunCabd("HW_REFERENZ", pabd.c_str(), 0);
    if (r == 0) r = coapiGetCabdPar("HW_REF_SG_KENNUNG", &hw_code);
    if (r != 0) return Fail1(r, function, 7, "HW-Referenz lesen");
    if ((r = ReadReferenceJob(pabd, "ZIF", "ZIF", ref)) != 0) return Fail1(r, function, 8, "ZIF lesen");
    if (platform::EqualNoCase(ref->code, hw_code)) return 0;
    if ((r = ReadReferenceJob(pabd, "ZIF_BACKUP", "ZIF_BACKUP", ref)) != 0)
        return Fail1(r, function, 9, "ZIF Backup lesen");
    return 0;
}

// Step 10: the first mismatch of the data set's reference and the ECU's.
int CompareReferences(const char* function, const std::string& reference, const EcuReference& ecu,
                      bool compare_state) {
    const std::string ref_code = reference.substr(0, 3);
    const std::string ref_project = reference.substr(std::min<size_t>(3, reference.size()), 5);
    const std::string ref_state = reference.substr(std::min<size_t>(8, reference.size()), 2);
    if (platform::EqualNoCase(ecu.code, "***"))
        return Fail1(kCoapiErrNoReference, function, 10, "Referenz aus SG lesen");
    if (!SamePrefix(ecu.code, ref_code, 3))
        return Fail1(kCoapiErrEcuCode, function, 11, "Falsche SG Kennung");
    if (!SamePrefix(ecu.project, ref_project, 3))
        return Fail1(kCoapiErrEcuProject, function, 12, "Falsche Projektnummer");
    // The version character counts exactly; a project without one differs.
    if (reference.size() >= 17 && (ecu.project.size() < 5 || ecu.project[4] != ref_project[4]))
        return Fail1(kCoapiErrProjectVersion, function, 13, "Falsche Projektnummer Version");
    if (compare_state && !SamePrefix(ecu.state, ref_state, 2))
        return Fail1(kCoapiErrProgramState, function, 14, "Falscher Programmstand");
    return 0;
}

// ---------------------------------------------------------------- reference against BRIF

// Field sizes of the BRIF check, terminator excluded.
const size_t kNameField = 35;   // ECU member, PABD, numbers
const size_t kSgbdField = 67;   // SGBD
const size_t kFileField = 299;  // data-set file name
const size_t kDirField = 35;    // data directory

bool Fits(const char* text, size_t max) {
    return !text || std::string(text).size() <= max;
}

// The member's data directory and group (DATDIR) for the BRIF check: the
// row's failure returned as it comes, no directory: 1000 at step.
int MemberDataDir(const char* function, const std::string& member, int step, std::string* subdir,
                  std::string* group) {
    std::string his;
    if (int r = coapiKfReadKfConfTabD2(member.c_str(), nullptr, nullptr, nullptr, &his, nullptr, nullptr,
                                       group, nullptr))
        return r;
    if (DataSubdir(his, subdir) != SubdirFault::kNone || subdir->size() > kDirField)
        return Fail1(kCoapiErrFailed, function, step, kDataDirText);
    return 0;
}

// Where the BRIF check finds its data set.
struct BrifSet {
    std::string subdir, group, file, sgbd;
};

// Step 1: by name.
int BrifByName(const char* function, const char* member, const char* file, const char* pabd, const char* sgbd,
               BrifSet* set) {
    if (!file || !pabd || !sgbd || !Fits(member, kNameField) || !Fits(file, kFileField) ||
        !Fits(pabd, kNameField) || !Fits(sgbd, kSgbdField))
        return Fail(kCoapiErrBadArgument, function, 1);
    set->file = file;
    set->sgbd = sgbd;
    if (member) return MemberDataDir(function, member, 2, &set->subdir, &set->group);
    set->subdir = kDevelopDir;
    set->group = "-";
    return 0;
}

// Step 3: by numbers.
int BrifByNumbers(const char* function, const char* hw_number, const char* zb_number, BrifSet* set) {
    std::string number = hw_number, member;
    if (int r = coapiKfReadHwNrTabD2(&number, 0, nullptr, nullptr, &member, nullptr)) return r;
    char index = 0;
    if (int r = coapiKfReadZbNrTabD2(member.c_str(), zb_number, nullptr, nullptr, &index, nullptr, nullptr,
                                     nullptr, nullptr))
        return r;
    std::string dir_index;
    if (datGetPrgDsFileName(hw_number, index, &set->file, &dir_index) != 0)
        return Fail1(kCoapiErrFailed, function, 4, kDataSetNameText);
    std::string pabd;
    if (int r = coapiKfGetGlobalPabdSgbd(&pabd, &set->sgbd)) return Fail(r, function, 5);
    return MemberDataDir(function, member, 6, &set->subdir, &set->group);
}

}  // namespace

// ---------------------------------------------------------------- public functions

int coapiKfSetCabdWordPar(const char* name, uint16_t value) {
    return SetWordPar(Text(name), value);
}

int coapiKfGetProgOrderD2(const char* hw_number, int16_t, int new_hw, uint16_t* prog_type,
                          uint16_t* prog_order) {
    static const char kFunction[] = "coapiKfGetProgOrderD2";
    platform::PeekMessageQueue();
    *prog_type = 0;
    *prog_order = 0;
    std::string number = Text(hw_number);
    if (int r = coapiKfReadHwNrTabD2(&number, 0, nullptr, nullptr, nullptr, nullptr)) return r;
    return ReadProgOrder(kFunction, new_hw != 0, prog_type, prog_order);
}

int coapiKfGetProgOrderBsuD2(uint16_t flags, uint16_t* order, uint16_t size) {
    static const char kFunction[] = "coapiKfGetProgOrderBsuD2";
    if (!order || size < 5) return kCoapiErrOrderTooSmall;
    order[0] = 0;
    uint16_t type = 0, prog_order = 0;
    if (int r = ReadProgOrder(kFunction, flags != 0, &type, &prog_order)) return r;
    for (const OrderRow& row : kOrderRows) {
        if (row.type != type || (row.order != 0 && row.order != prog_order)) continue;
        const std::vector<uint16_t>& steps = (flags & 2) ? row.bsu : row.plain;
        size_t i = 0;
        for (uint16_t step : steps)
            order[i++] = step;
        order[i] = 0;
        break;
    }
    return 0;
}

int coapiKfProgSgD2(const char* hw_number, const char* zb_number, int, const char* vehicle_number,
                    const char* km, int16_t mode, int write_aif) {
    static const char kFunction[] = "coapiKfProgSgD2";
    platform::PeekMessageQueue();
    ReplacementSet set;
    set.hw_number = Text(hw_number);
    AifData& aif = set.aif;
    aif.vehicle = VehicleNumber17(Text(vehicle_number));
    aif.km = DefaultIfEmpty(km, "KM");
    aif.zb_number = Text(zb_number);
    aif.serial = kfGetOrderDefault("SERIENNUMMER");
    aif.dealer = kfGetOrderDefault("KUNDENNUMMER");
    if (int r = FindReplacementSet(kFunction, zb_number, mode, &set)) return r;
    aif.change_index = aif.swnr.size() > 7 ? aif.swnr.substr(7) : "";
    aif.sw_number = aif.swnr.substr(0, 7);
    std::string group = set.group, binary = set.name;
    if (int r = MakeBinFromDsFile(set.subdir.c_str(), &group, &binary)) return r;
    bool with_aif = false;
    int r = AifWanted(kFunction, write_aif, &with_aif);
    if (r == 0 && with_aif) r = SetAifSymbols(kFunction, aif);
    if (r == 0) r = AifWanted(kFunction, write_aif, &with_aif);
    if (r != 0) {
        if (kfdirsGetDataMode() == 1) platform::PathRemove(binary);
        return r;
    }
    if (int r = ProgramReplacement(kFunction, set, binary, group, with_aif)) return r;
    if (int r = AifWanted(kFunction, write_aif, &with_aif)) return r;
    return with_aif ? WriteAif(kFunction, aif) : 0;
}

int coapiKfProgSgDevelop(const char* subdir, const char* file, const char* pabd, const char* sgbd) {
    static const char kFunction[] = "coapiKfProgSgDevelop";
    platform::PeekMessageQueue();
    if (!DevelopFileFits(kFunction, file)) return kCoapiErrBadArgument;
    uint16_t high = 0, low = 0;
    if (int r = ReadAifAddress(Text(pabd), Text(sgbd), &high, &low, nullptr)) {
        Fail(r, kFunction, 1);
        return kCoapiErrScriptRun;
    }
    datSetAifAddress(high, low);
    std::string group = "-", binary = Text(file);
    if (int r = MakeBinFromDsFile(Text(subdir), &group, &binary)) return r;
    if (Expand(binary, group, 1) != 0) return Fail1(kCoapiErrFailed, kFunction, 2, Text(file));
    int r = SetWordPar("BSUTIME", datGetBsuTime());
    if (r == 0) r = setProgModeFromFile(file, nullptr);
    if (r != 0) return Fail1(r, kFunction, 3, kProgModeText);
    if ((r = SetWordPar("PROG_WITH_AIF", 0)) != 0) return Fail1(r, kFunction, 3, kProgModeText);
    CDHSetSgbdName(Text(sgbd));
    r = coapiRunCabd("SG_PROGRAMMIEREN", Text(pabd), 0);
    kfCloseProgDataFeed();
    return r == 0 ? 0 : Fail(r, kFunction, 4);
}

int coapiKfProgSgDevelopDefault(const char* file, const char* pabd, const char* sgbd) {
    return coapiKfProgSgDevelop(kDevelopDir, file, pabd, sgbd);
}

int coapiKfProgSgDevelopForSgMember(const char* member, const char* file, const char* pabd,
                                    const char* sgbd) {
    std::string his, subdir;
    if (int r = coapiKfReadKfConfTabD2(Text(member), nullptr, nullptr, nullptr, &his, nullptr, nullptr,
                                       nullptr, nullptr))
        return r;
    DataSubdir(his, &subdir);  // none: the data directory itself
    return coapiKfProgSgDevelop(subdir.c_str(), file, pabd, sgbd);
}

int coapiKfProgSgDevelopWithAif(const char* zb_number, const char* type_number, const char* vehicle_number,
                                const char* km, const char* change_index, const char* file, const char* pabd,
                                const char* sgbd) {
    static const char kFunction[] = "coapiKfProgSgDevelopWithAif";
    platform::PeekMessageQueue();
    AifData aif;
    aif.km = DefaultIfEmpty(km, "KM");
    aif.zb_number = DefaultIfEmpty(zb_number, "ZBNUMMER");
    aif.typnr = DefaultIfEmpty(type_number, "TYPNUMMER");
    aif.change_index = DefaultIfEmpty(change_index, "AEINDEX");
    aif.vehicle = Text(vehicle_number);
    aif.sw_number = kfGetOrderDefault("SWNUMMER");
    aif.serial = kfGetOrderDefault("SERIENNUMMER");
    aif.dealer = kfGetOrderDefault("KUNDENNUMMER");
    if (!DevelopFileFits(kFunction, file)) return kCoapiErrBadArgument;
    const std::string name = Text(file);
    uint16_t high = 0, low = 0, free_count = 0;
    if (int r = ReadAifAddress(Text(pabd), Text(sgbd), &high, &low, &free_count)) {
        Fail(r, kFunction, 2);
        return kCoapiErrScriptRun;
    }
    if (free_count == 0) return Fail(kCoapiErrScriptRun, kFunction, 1);
    datSetAifAddress(high, low);
    aif.address = uint32_t(high) * 65536u + low;
    std::string group = "-", binary = name;
    if (int r = MakeBinFromDsFile(kDevelopDir, &group, &binary)) return r;
    if (Expand(binary, group, EndsWithEndRecord(name) ? 1 : 0) != 0)
        return Fail1(kCoapiErrFailed, kFunction, 3, name);
    int r = SetWordPar("BSUTIME", datGetBsuTime());
    if (r == 0) r = setProgModeFromFile(file, nullptr);
    if (r != 0) return Fail1(r, kFunction, 4, kProgModeText);
    r = SetAifParams(aif);
    if (r == 0) {
        CDHSetSgbdName(Text(sgbd));
        r = coapiRunCabd("SG_PROGRAMMIEREN", Text(pabd), 0);
    }
    kfCloseProgDataFeed();
    if (r != 0) return Fail(r, kFunction, 5);
    // The AIF names the software by the file: its characters 2 to 8.
    aif.sw_number = name.substr(std::min<size_t>(1, name.size()), 7);
    r = SetAifParams(aif);
    if (r == 0) r = RunJob("SG_AIF_SCHREIBEN", Text(pabd), Text(sgbd));
    return r == 0 ? 0 : Fail(r, kFunction, 6);
}

int coapiKfCheckReferenzD2(const char* hw_number, const char* zb_number, int, int16_t mode, int16_t prog_type,
                           int16_t prog_order) {
    static const char kFunction[] = "coapiKfCheckReferenzD2";
    platform::PeekMessageQueue();
    std::string number = Text(hw_number), member, his, subdir;
    if (int r = coapiKfReadHwNrTabD2(&number, 0, nullptr, nullptr, &member, nullptr)) return r;
    if (int r = coapiKfReadKfConfTabD2(member.c_str(), nullptr, nullptr, nullptr, &his, nullptr, nullptr,
                                       nullptr, nullptr))
        return r;
    if (DataSubdir(his, &subdir) != SubdirFault::kNone)
        return Fail1(kCoapiErrFailed, kFunction, 1, kDataDirText);
    std::string swnr;
    char index = 0;
    if (int r = coapiKfReadZbNrTabD2(member.c_str(), zb_number, nullptr, nullptr, &index, &swnr, nullptr,
                                     nullptr, nullptr))
        return r;
    std::string name, group;
    int16_t built = 0;
    if (mode == 1)
        built = datGetDsFileName(swnr.c_str(), &name, &group);
    else if (mode == 2)
        built = datGetPrgDsFileName(Text(hw_number), index, &name, &group);
    else
        return Fail1(kCoapiErrBadArgument, kFunction, 2, "Falscher Parameter Programmiermodus");
    if (built != 0) return Fail1(kCoapiErrFailed, kFunction, 3, kDataSetNameText);
    if (int r = MakeBinFromDsFile(subdir.c_str(), &group, &name)) return r;
    std::string reference;
    bool opened = false;
    const int read = ReadDataSetReference(name, group, &opened, &reference);
    if (!opened) return kCoapiErrFailed;
    if (read != 0) return read;
    if (reference.empty()) return Fail1(kCoapiErrReferenceFile, kFunction, 4, "Referenz lesen aus Datei");
    std::string pabd, sgbd;
    if (int r = coapiKfGetGlobalPabdSgbd(&pabd, &sgbd)) return Fail(r, kFunction, 5);
    CDHSetSgbdName(sgbd.c_str());
    EcuReference ecu;
    if (int r = ReadEcuReference(kFunction, pabd, mode == 2 && prog_type == 3 && prog_order == 1, &ecu))
        return r;
    const bool compare_state = prog_type == 1 || (prog_type == 3 && prog_order == 2 && mode == 1) ||
                               (prog_type == 3 && prog_order == 1 && mode == 2);
    return CompareReferences(kFunction, reference, ecu, compare_state);
}

int coapiKfCheckReferenzFromBRIF(const char* hw_number, const char* zb_number, const char* member,
                                 const char* file, const char* pabd, const char* sgbd) {
    static const char kFunction[] = "coapiKfCheckReferenzFromBRIF";
    platform::PeekMessageQueue();
    BrifSet set;
    if (!hw_number && !zb_number) {
        if (int r = BrifByName(kFunction, member, file, pabd, sgbd, &set)) return r;
    } else if (!hw_number || !zb_number || !Fits(hw_number, kNameField) || !Fits(zb_number, kNameField)) {
        return Fail(kCoapiErrBadArgument, kFunction, 3);
    } else if (int r = BrifByNumbers(kFunction, hw_number, zb_number, &set)) {
        return r;
    }
    const std::string name = set.file;
    if (int r = MakeBinFromDsFile(set.subdir.c_str(), &set.group, &set.file)) {
        Fail1(kCoapiErrFailed, kFunction, 7, name);
        return r;
    }
    std::string reference;
    bool opened = false;
    const int status = ReadDataSetReference(set.file, set.group, &opened, &reference);
    if (!opened) return Fail1(kCoapiErrOpen, kFunction, 8, set.file);
    const std::string file_code = reference.substr(0, 3);
    const std::string file_project = reference.substr(std::min<size_t>(3, reference.size()), 3);
    CDHSetSgbdName(set.sgbd.c_str());
    std::string code, project, version;
    if (int r = coapiKfGetHwReferenzFromSgD2(&code, &project, &version))
        return Fail1(r, kFunction, 9, "HW-Referenz lesen");
    if (platform::EqualNoCase(code, "***"))
        return Fail1(kCoapiErrNoReference, kFunction, 10, "Referenz aus SG lesen");
    if (!SamePrefix(code, file_code, 3))
        return Fail1(kCoapiErrEcuCode, kFunction, 10,
                     "ZZZ from SG = " + code + ";  ZZZ from file = " + file_code);
    if (!SamePrefix(project, file_project, 3))
        return Fail1(kCoapiErrEcuProject, kFunction, 11,
                     "PPP from SG = " + project + ";  PPP from file = " + file_project);
    return status;
}
