// Data-set programming's ECU questions: the member of a hardware or assembly
// number, a member's configuration row and texts, the global coding script,
// ECU description and address of the replacement flow, the refresh of the
// converted general data, the error-log look-up, and the ECU jobs that read
// identification, hardware reference, AIF, U_PROG and programming status.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/coding_settings.h"
#include "coding/base/dloread.h"
#include "coding/base/kfdirs.h"
#include "coding/base/recread.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/listfile.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapipar.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/impexpkf.h"
#include "coding/dataset/kfconf.h"
#include "coding/dataset/kfinfo.h"
#include "coding/dataset/moddat1.h"
#include "coding/dataset/moddat2.h"
#include "coding/script/lfcdhdia.h"
#include "platform/message.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

const char kModule[] = "COAPIKF";
const size_t kScriptNameMax = 32;  // global PABD and SGBD
const size_t kEcuAddrMax = 20;     // global ECU address
const size_t kLogLineMax = 255;    // lines of the error log
const char kZusbauRule[] = "zusbau.sho";

// The names through which the jobs of the replacement flow reach the ECU.
struct GlobalJobNames {
    std::string pabd, sgbd, ecu_address;
};

GlobalJobNames& Global() {
    static GlobalJobNames names;
    return names;
}

const char* Text(const char* s) {
    return s ? s : "";
}

void Clear(std::string* out) {
    if (out) out->clear();
}

// The part of a path after its last separator.
std::string BaseName(const std::string& path) {
    const size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// A name cut at its first '.' ("dme.cab" gives "dme").
void CutAtPoint(std::string* name) {
    if (name) *name = name->substr(0, name->find('.'));
}

// True for exactly seven decimal digits.
bool IsSevenDigits(const std::string& text) {
    if (text.size() != 7) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The path of a member's assembly-number table: konv dir + name, converted
// first in data mode 1 (a failed conversion shows when the table is opened).
// False for another data mode.
bool AssemblyTablePath(const std::string& name, std::string* path) {
    const int mode = kfdirsGetDataMode();
    if (!kfdirsKonvDirFor(mode, path)) return false;
    if (mode == 1) checkAndKonvertFile(kZusbauRule, name.c_str());
    *path += name;
    return true;
}

// --------------------------------------------------------------- member of a number

// One ME line of the KF configuration file as the member search needs it.
struct MemberLine {
    std::string member, zusbname, sgbez;
};

// A text field of the current record into *out; false when it is missing or
// longer than max characters (a record holds less than 65535 anyway).
bool ReadField(const char* field, size_t max, std::string* out) {
    std::vector<char> buffer(std::min<size_t>(max, 65534) + 1, '\0');
    if (recReadStr(field, buffer.data(), uint16_t(buffer.size())) != 0) return false;
    *out = buffer.data();
    return true;
}

// Reads the ME lines of the configuration file in file order. 0, 1020 step 5
// (not openable) or 1022 step 3 (a line unreadable), reported.
int ReadMemberLines(const std::string& conf, std::vector<MemberLine>* lines) {
    static const char kFunction[] = "coapiKfGetSgMember";
    dlResetError();
    FILE* f = recOpen(conf.c_str(), 0);
    if (!f) return CEMSetError1(kCoapiErrOpen, CEM_ERROR, kModule, kFunction, 5, "keine Konfig-Datei");
    while (recReadRecord(f, "ME") == 0) {
        std::string sgnr, sgaddr;
        MemberLine line;
        // Fields are read in the order of the record.
        if (!ReadField("SGNR", kScriptNameMax, &sgnr) || !ReadField("SGADDR", kScriptNameMax, &sgaddr) ||
            !ReadField("SGBEZ", 20, &line.sgbez) || !ReadField("ZUSBNAME", 32, &line.zusbname))
            break;
        line.member = sgnr.substr(0, 2) + sgaddr.substr(0, 2);
        lines->push_back(line);
    }
    const bool at_end = recAtEnd();
    recClose(f);
    if (!at_end) return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 3, conf.c_str());
    return 0;
}

// The outcome of one member's assembly-number table.
enum class TableResult { kNoMatch, kZbMatch, kHwMatch, kNoVersion, kReadFault };

// Searches the table at path for number after its first VER record. A table
// that does not open holds no match.
TableResult SearchAssemblyTable(const std::string& path, uint32_t number) {
    dlResetError();
    FILE* f = recOpen(path.c_str(), 0);
    if (!f) return TableResult::kNoMatch;
    TableResult result = TableResult::kNoMatch;
    if (recReadRecord(f, "VER") != 0) {
        result = TableResult::kNoVersion;
    } else {
        while (recReadRecord(f, "") == 0) {
            // A record without ZBNR names a hardware number.
            const bool hw = !recHasField("ZBNR");
            uint32_t value = 0;
            if (recReadLong(hw ? "HWNR" : "ZBNR", &value) != 0) break;
            if (value == number) {
                result = hw ? TableResult::kHwMatch : TableResult::kZbMatch;
                break;
            }
        }
        if (result == TableResult::kNoMatch && !recAtEnd()) result = TableResult::kReadFault;
    }
    recClose(f);
    return result;
}

// ---------------------------------------------------------------- ECU jobs

// Runs job of the coding script pabd in the ECU description sgbd, the script
// parameters kept. The job's status.
int RunJob(const char* job, const std::string& pabd, const std::string& sgbd) {
    CDHSetSgbdName(sgbd.c_str());
    return coapiRunCabd(job, pabd.c_str(), 0);
}

// The global PABD and SGBD for a job function: 0, or their code reported under
// function at step 1.
int GlobalNamesFor(const char* function, std::string* pabd, std::string* sgbd) {
    const int r = coapiKfGetGlobalPabdSgbd(pabd, sgbd);
    if (r != 0) return CEMSetError(r, CEM_ERROR, kModule, function, 1);
    return 0;
}

// Reads the script's text parameters into their outputs in order. 0 or the
// first failing read's code.
int ReadTextPars(std::initializer_list<std::pair<const char*, std::string*>> pars) {
    for (const auto& [name, out] : pars) {
        if (int r = coapiGetCabdPar(name, out)) return r;
    }
    return 0;
}

int ReadWordPar(const char* name, uint16_t* value) {
    int status = 0;
    CDHGetCabdWordPar(name, value, &status);
    return status;
}

// Looks the part number up in the hardware-number table; true with its member
// in *member when the table holds it.
bool MemberOfPartNumber(const std::string& part_number, std::string* member) {
    std::string number = part_number;
    return coapiKfReadHwNrTabD2(&number, 0, nullptr, nullptr, member, nullptr) == 0;
}

// ---------------------------------------------------------------- general data

// Checks the converted configuration file's VER record against the version
// searchConfFileAa found. The file is read from the konv dir of the data mode,
// where the table readers find it (data mode 1: the conversion temp directory
// just filled), so that data mode 2 checks its delivered configuration rather
// than failing on a temp directory it never uses. 0 or the reported code.
int CheckConvertedVersion(const std::string& name) {
    static const char kFunction[] = "coapiKfRefreshGdaten";
    std::string konv;
    kfdirsKonvDirFor(kfdirsGetDataMode(), &konv);
    dlResetError();
    FILE* f = recOpen((konv + name).c_str(), 0);
    if (!f) return CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 7, "VERSION");
    char kfname[33] = "";
    std::string version;
    int result = 0;
    if (recReadRecord(f, "VER") != 0 || recReadStr("KFNAME", kfname, sizeof kfname) != 0)
        result = CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 6, "VERSION");
    else if (int r = getVersionNumberAa(kfname, &version))
        result = CEMSetError1(r, CEM_ERROR, kModule, kFunction, 4, "VERSION");
    else if (version != kfGetConfVersion())
        result = CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 5, "VERSION");
    recClose(f);
    return result;
}

// One table the refresh converts: its file, rule file and the step of a
// failure that ends the refresh.
struct RefreshTable {
    const char* file;
    const char* rule;
    int step;
};

const RefreshTable kRefreshNumberTables[] = {{"HWNR.DA2", "hwnr2.fix", 8}, {"NPV.DAT", "nachcod.fix", 9}};

// Converts a table of the refresh that the data may lack: a failure is noted
// (1040 at step), and the refresh goes on only when the source is missing.
// 0, or the noted code.
int ConvertOptionalTable(const char* rule, const std::string& file, int step) {
    const int r = checkAndKonvertFile(rule, file.c_str());
    if (r == 0) return 0;
    const int code = CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, "coapiKfRefreshGdaten", step, file.c_str());
    return r == kCoapiErrOpen ? 0 : code;
}

// ---------------------------------------------------------------- error log

// The number after "ErrorNr:" in line into *value; unchanged when none can be read.
void ScanErrorNr(const std::string& line, int* value) {
    const size_t at = line.find("ErrorNr:");
    int number = 0;
    if (std::sscanf(line.c_str() + at, "ErrorNr: %d", &number) == 1) *value = number;
}

}  // namespace

// ---------------------------------------------------------------- members and rows

int coapiKfGetSgMember(const char* number, std::string* member, int* is_hwnr) {
    static const char kFunction[] = "coapiKfGetSgMember";
    platform::PeekMessageQueue();
    Clear(member);
    if (is_hwnr) *is_hwnr = 0;
    uint32_t value = 0;
    if (datScanNumber(number, &value) != 0 || value == 0)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 1, Text(number));
    std::string conf;
    if (int r = getConfFile(&conf)) return r;
    std::vector<MemberLine> lines;
    if (int r = ReadMemberLines(conf, &lines)) return r;
    for (const MemberLine& line : lines) {
        std::string path;
        if (!AssemblyTablePath(line.zusbname, &path))
            return CEMSetError(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 6);
        const TableResult found = SearchAssemblyTable(path, value);
        if (found == TableResult::kNoVersion)
            return CEMSetError1(kCoapiErrNoVerRecord, CEM_ERROR, kModule, kFunction, 7, path.c_str());
        if (found == TableResult::kReadFault) return kCoapiErrRead;
        if (found == TableResult::kNoMatch) continue;
        if (member) *member = line.member;
        if (is_hwnr) *is_hwnr = found == TableResult::kHwMatch ? 1 : 0;
        kfSetPrefSgName(line.sgbez.c_str());
        return 0;
    }
    return CEMSetError1(kCoapiErrNoMatch, CEM_ERROR, kModule, kFunction, 8, Text(number));
}

int coapiKfReadKfConfTabD2(const char* member, std::string* sgbez, std::string* cabd, std::string* csgbd,
                           std::string* hisname, std::string* zusbname, char* datkenn, std::string* datdir,
                           std::string* hwhname) {
    platform::PeekMessageQueue();
    for (std::string* out : {sgbez, cabd, csgbd, hisname, zusbname, datdir, hwhname})
        Clear(out);
    if (datkenn) *datkenn = 0;
    if (int r = checkAndReplaceSgMember(&member)) return r;
    SgMember value = 0;
    if (int16_t r = datScanSgMember(member, &value)) return r;
    std::string conf;
    if (int r = getConfFile(&conf)) return r;
    if (confGetSgZeileFields(conf.c_str(), value, sgbez, cabd, csgbd, hisname, zusbname, datkenn, datdir,
                             hwhname) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, "coapiKfReadKfConfTabD2", 2, member);
    CutAtPoint(cabd);
    CutAtPoint(csgbd);
    return 0;
}

// ---------------------------------------------------------------- global job names

int coapiKfSetGlobalPabdSgbdEcuAddr(const char* pabd, const char* sgbd, const char* ecu_address) {
    static const char kFunction[] = "coapiKfSetGlobalPabdSgbdEcuAddr";
    // Each name has a fixed-size home: an over-long one is refused like a
    // missing one, never cut to another name.
    const struct {
        const char* value;
        size_t max;
        const char* missing;
    } args[] = {{pabd, kScriptNameMax, "Pabd NULL"},
                {sgbd, kScriptNameMax, "Sgbd NULL"},
                {ecu_address, kEcuAddrMax, "EcuAddr NULL"}};
    for (int i = 0; i < 3; ++i) {
        if (!args[i].value)
            return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, i + 1, args[i].missing);
        if (std::strlen(args[i].value) > args[i].max)
            return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, i + 1, args[i].value);
    }
    GlobalJobNames& g = Global();
    g = {pabd, sgbd, ecu_address};
    if (g.ecu_address.empty()) return 0;
    CDHSetSgbdName(g.sgbd.c_str());
    if (coapiSetCabdPar("ECU_ADDRESS", g.ecu_address.c_str()) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 4, "Set ECU_ADDRESS Variable");
    const int r = coapiRunCabd("SET_ECU_ADDRESS", g.pabd.c_str(), 0);
    coapiDeleteCabdPar("ECU_ADDRESS");
    if (r == kCoapiErrNoJobName) return kCoapiErrAddressRefused;  // the ECU refused the address
    if (r != 0) return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 5, "Run SET_ECU_ADDRESS Job");
    return 0;
}

int coapiKfGetGlobalPabdSgbd(std::string* pabd, std::string* sgbd) {
    if (!pabd || !sgbd)
        return CEMSetError(kCoapiErrBadArgument, CEM_ERROR, kModule, "coapiKfGetGlobalPabdSgbd", 1);
    *pabd = Global().pabd;
    *sgbd = Global().sgbd;
    return pabd->empty() || sgbd->empty() ? kCoapiErrNoPabdSgbd : 0;
}

const std::string& kfGetGlobalEcuAddr() {
    return Global().ecu_address;
}

int coapiKfGetEcuAddrFromSgMember(const char* member, std::string* address) {
    static const char kFunction[] = "coapiKfGetEcuAddrFromSgMember";
    if (!address)
        return CEMSetError1(kCoapiErrRuntime, CEM_ERROR, kModule, kFunction, 1, "EcuAddrStringOut == NULL");
    address->clear();
    if (!member)
        return CEMSetError1(kCoapiErrRuntime, CEM_ERROR, kModule, kFunction, 2, "SgMemberStringIn == NULL");
    SgMember value = 0;
    if (datScanSgMember(member, &value) != 0)
        return CEMSetError1(kCoapiErrRuntime, CEM_ERROR, kModule, kFunction, 3, "datScanSgMember()");
    datPrintSgAddress(address, datSgMemberAddress(value));
    return 0;
}

// ---------------------------------------------------------------- table and text forwards

int coapiKfGetNrOfPriosFromSgMember(const char* member, uint16_t* count) {
    CKfConf conf;
    return conf.GetNrOfPriosFromSgMember(member, count);
}

int coapiKfConvertSgMemberWithAddress(const char* member, const char* address, std::string* out) {
    CKfConf conf;
    return conf.ConvertSgMemberWithAddress(member, address, out);
}

int coapiKfConvertSgMemberWithNumber(const char* member, int16_t number, std::string* out) {
    CKfConf conf;
    return conf.ConvertSgMemberWithNumber(member, number, out);
}

int coapiKfGetSgMemberFromLongName(const char* long_name, std::string* out) {
    CKfConf conf;
    return conf.GetSgMemberFromLongName(long_name, out);
}

int coapiKfGetTextFromInfoFile2(const char* member, std::string* text) {
    CKfInfo info;
    return info.GetText(member, CodingLanguage().c_str(), text);
}

int coapiKfGetDefaultZbNr(std::string* zb_number) {
    *zb_number = kfGetOrderDefault("ZBNUMMER");
    return 0;
}

int coapiKfGetPS10Init(const char* file, std::string* text, size_t size) {
    static const char kFunction[] = "coapiKfGetPS10Init";
    platform::PeekMessageQueue();
    text->clear();
    std::string path;
    const int mode = kfdirsGetDataMode();
    if (!kfdirsKonvDirFor(mode, &path))
        return CEMSetError(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 1);
    if (mode == 1) {
        if (int r = checkAndKonvertFile(kZusbauRule, Text(file)))
            return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 2, Text(file));
    }
    path += Text(file);
    dlResetError();
    FILE* f = recOpen(path.c_str(), 0);
    if (!f) return CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 3, path.c_str());
    int result = 0;
    if (recReadRecord(f, "INIT") != 0) {
        result = CEMSetError1(kCoapiErrNoInitRecord, CEM_ERROR, kModule, kFunction, 4, path.c_str());
    } else if (size == 0 || !ReadField("INITSTRING", size - 1, text)) {
        text->clear();
        result = CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 5, path.c_str());
    }
    recClose(f);
    return result;
}

// ---------------------------------------------------------------- general data

int coapiKfRefreshGdaten() {
    static const char kFunction[] = "coapiKfRefreshGdaten";
    const WdpInstallationLock lock;
    if (int r = LockWdpInstallation(lock, kFunction)) return r;
    KonvDirHold konv_dir;
    if (int r = konv_dir.Take(kFunction)) return r;
    // What whole-file rewrites of a killed package operation left beside the
    // common files goes.
    platform::PathRemoveAtomicLeftoversIn(getGeneralDataPath() + "\\" + getGdatenDir());
    if (int r = DeleteAllTempKonvFiles()) return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 1, "Delete");
    std::string name;
    if (int r = searchConfFileAa(&name))
        return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 2, name.c_str());
    kfSetConfFileName(name);
    if (int r = checkAndKonvertFile("kfconfa2.sho", name.c_str()))
        return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 3, name.c_str());
    if (int r = CheckConvertedVersion(name)) return r;
    for (const RefreshTable& t : kRefreshNumberTables) {
        if (int r = checkAndKonvertFile(t.rule, t.file))
            return CEMSetError1(r, CEM_ERROR, kModule, kFunction, t.step, t.file);
    }
    // The tables below may be missing from the data: a missing one is passed
    // over (noted for the info and BSU tables). One that is there but cannot
    // be converted (its read or the converted table's write failed) ends the
    // refresh, which would otherwise answer 0 with the table missing.
    for (char letter = 'A'; letter <= 'E'; ++letter) {
        const std::string sgid = std::string("SgId") + letter + ".as2";
        const int r = checkAndKonvertFile("sgid2.sho", sgid.c_str());
        if (r != 0 && r != kCoapiErrOpen) return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 12, sgid.c_str());
    }
    const std::string info = "info." + CodingLanguage();
    if (int r = ConvertOptionalTable("info.sho", info, 10)) return r;
    return ConvertOptionalTable("bsu.sho", "historie.bsu", 11);
}

int coapiKfTestLastErrorNr(uint16_t number, uint16_t* first) {
    *first = 0;
    if (number == 0) return 0;
    FILE* f = platform::PathFopen(CEMGetErrorFileName(), "rb");
    if (!f) return kCoapiErrFailed;
    // A group of log lines starts at the first "ErrorNr:" after the last group
    // that this module closed.
    int first_nr = 0, last_nr = 0, group_closed = 1;
    std::string line;
    while (ListFileReadHead(f, kLogLineMax, &line)) {
        const bool has_nr = line.find("ErrorNr:") != std::string::npos;
        if (group_closed && has_nr) {
            ScanErrorNr(line, &first_nr);
            group_closed = 0;
        }
        if (has_nr && line.find("Modul: COAPIKF") != std::string::npos) {
            ScanErrorNr(line, &last_nr);
            group_closed = 1;
        }
    }
    // A log that cannot be read to its end has no known last group.
    const bool read = !std::ferror(f);
    std::fclose(f);
    if (!read || last_nr != number || !group_closed) return kCoapiErrFailed;
    *first = uint16_t(first_nr);
    return 0;
}

int coapiKfSetExternalApiInit(int flag) {
    CDHapiSetExternalInit(flag);
    return 0;
}

// ---------------------------------------------------------------- number tables

int coapiKfReadHwNrTabD2(std::string* number, int16_t /*unused*/, std::string* atnr, std::string* epnr,
                         std::string* member, int16_t* count) {
    static const char kFunction[] = "coapiKfReadHwNrTabD2";
    platform::PeekMessageQueue();
    Clear(atnr);
    Clear(epnr);
    Clear(member);
    if (count) *count = 0;
    std::string conf;
    if (int r = getConfFile(&conf)) return r;
    SgMember found = 0;
    std::string sgbez, at, ep;
    int16_t matches = 0;
    if (datGetSgMember(conf.c_str(), number, 1, &found, &sgbez, &at, &ep, &matches) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1, number ? number->c_str() : "");
    std::string preferred;
    kfGetPrefSgName(&preferred);
    if (!platform::EqualNoCase(preferred, sgbez)) {
        // A later match of the preferred ECU wins over the first one.
        for (int16_t i = 2; i <= matches; ++i) {
            std::string numb = *number, name, a, e;
            SgMember m = 0;
            if (datGetSgMember(conf.c_str(), &numb, i, &m, &name, &a, &e, nullptr) == 0 &&
                platform::EqualNoCase(preferred, name)) {
                found = m;
                at = a;
                ep = e;
                break;
            }
        }
    }
    if (member) datPrintSgMember(member, found);
    if (atnr) *atnr = at;
    if (epnr) *epnr = ep;
    if (count) *count = matches;
    return 0;
}

int coapiKfReadZbNrTabD2(const char* member, const char* zb_number, std::string* hwnr, std::string* typnr,
                         char* index, std::string* swnr, std::string* am, uint16_t* pin, uint16_t* anzsg) {
    static const char kFunction[] = "coapiKfReadZbNrTabD2";
    platform::PeekMessageQueue();
    for (std::string* out : {hwnr, typnr, swnr, am})
        Clear(out);
    if (index) *index = 0;
    if (pin) *pin = 0;
    if (anzsg) *anzsg = 0;
    if (int r = checkAndReplaceSgMember(&member)) return r;
    SgMember value = 0;
    if (int16_t r = datScanSgMember(member, &value)) return r;
    std::string conf, zusbname;
    if (int r = getConfFile(&conf)) return r;
    if (int r = coapiKfReadKfConfTabD2(member, nullptr, nullptr, nullptr, nullptr, &zusbname, nullptr,
                                       nullptr, nullptr))
        return r;
    if (int r = checkAndKonvertFile(kZusbauRule, BaseName(zusbname).c_str())) return r;
    DatZbZeile row;
    const int16_t r = datZbNrZeileErmittelnD2(conf.c_str(), value, zb_number, &row);
    if (r == -102) return CEMSetError1(kCoapiErrNoMatch, CEM_ERROR, kModule, kFunction, 2, Text(zb_number));
    if (r != 0) return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3, Text(zb_number));
    if (hwnr) *hwnr = row.hwnr;
    if (typnr) *typnr = row.typnr;
    if (index) *index = char(row.index);
    if (swnr) *swnr = row.swnr;
    if (am) *am = row.am;
    if (pin) *pin = row.pin;
    if (anzsg) *anzsg = row.anzsg;
    if (datGetDirectFileMode() == 1) return 0;
    std::string version;
    if (getVersionNumberAa(row.kfname.c_str(), &version) != 0)
        return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 4, row.kfname.c_str());
    const std::string& conf_version = kfGetConfVersion();
    if (conf_version.empty() || conf_version < version)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 5, "VERSION");
    return 0;
}

// ---------------------------------------------------------------- ECU jobs

int coapiKfGetHwNrFromSgD2(std::string* part_number, std::string* hwnr, std::string* diag_index,
                           std::string* prod_number) {
    static const char kFunction[] = "coapiKfGetHwNrFromSgD2";
    platform::PeekMessageQueue();
    for (std::string* out : {part_number, hwnr, diag_index, prod_number})
        out->clear();
    std::string pabd, sgbd;
    if (int r = GlobalNamesFor(kFunction, &pabd, &sgbd)) return r;
    int r = RunJob("SG_IDENT_LESEN", pabd, sgbd);
    if (r == 0) {
        int status = 0;
        CDHCheckCabdPar("ID_DIAG_IND", &status);
        r = ReadTextPars({{"ID_VALDRA_NR", part_number},
                          {"ID_HW_NR", hwnr},
                          {status == 0 ? "ID_DIAG_IND" : "ID_DIAG_INDEX", diag_index},
                          {"ID_PROD_NR", prod_number}});
    }
    if (r != 0) return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 3, "SG_IDENT_LESEN");
    std::string member;
    if (IsSevenDigits(*part_number) && MemberOfPartNumber(*part_number, &member)) {
        *hwnr = member;
        return 0;
    }
    // The identification holds no usable number: the backup identification may.
    r = RunJob("ZIF_BACKUP", pabd, sgbd);
    if (r == 0) r = coapiGetCabdPar("ZIF_BACKUP_VALDRA_HW", part_number);
    if (r != 0) return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 4, "ZIF_BACKUP");
    if (!IsSevenDigits(*part_number))
        return CEMSetError1(kCoapiErrPartNumber, CEM_ERROR, kModule, kFunction, 5, part_number->c_str());
    if (!MemberOfPartNumber(*part_number, &member))
        return CEMSetError1(kCoapiErrPartNumber, CEM_ERROR, kModule, kFunction, 6, part_number->c_str());
    *hwnr = member;
    return 0;
}

int coapiKfGetHwReferenzFromSgD2(std::string* code, std::string* project, std::string* version) {
    static const char kFunction[] = "coapiKfGetHwReferenzFromSgD2";
    for (std::string* out : {code, project, version})
        out->clear();
    std::string pabd, sgbd;
    if (int r = GlobalNamesFor(kFunction, &pabd, &sgbd)) return r;
    if (int r = RunJob("HW_REFERENZ", pabd, sgbd))
        return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 2, "HW_REFERENZ");
    std::string projekt, kennung;
    if (int r = ReadTextPars({{"HW_REF_PROJEKT", &projekt}, {"HW_REF_SG_KENNUNG", &kennung}})) return r;
    *code = kennung.substr(0, 3);
    *project = projekt.substr(0, 3);
    *version = projekt.size() > 3 ? projekt.substr(3, 1) : "";
    return 0;
}

int coapiKfGetAifFromSgD2(int16_t /*unused*/, std::string* fg_number, std::string* zb_number,
                          uint16_t* free_count, uint32_t* address) {
    static const char kFunction[] = "coapiKfGetAifFromSgD2";
    platform::PeekMessageQueue();
    fg_number->clear();
    zb_number->clear();
    *free_count = 0;
    *address = 0;
    std::string pabd, sgbd;
    if (int r = GlobalNamesFor(kFunction, &pabd, &sgbd)) return r;
    uint16_t low = 0, high = 0, free_entries = 0;
    int r = coapiSetCabdPar("AIF_NUMMER", "0");
    if (r == 0) r = RunJob("SG_AIF_LESEN", pabd, sgbd);
    if (r == 0) r = ReadTextPars({{"AIF_FG_NR", fg_number}, {"AIF_ZB_NR", zb_number}});
    if (r == 0) r = ReadWordPar("AIF_ADRESSE_LOW", &low);
    if (r == 0) r = ReadWordPar("AIF_ADRESSE_HIGH", &high);
    if (r == 0) r = ReadWordPar("AIF_ANZ_FREI", &free_entries);
    if (r != 0) return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 2, "SG_AIF_LESEN");
    *address = uint32_t(high) * 65536u + low;
    *free_count = free_entries;
    return 0;
}

int coapiKfGetUProg(const char* pabd, const char* sgbd, std::string* u_prog) {
    static const char kFunction[] = "coapiKfGetUProg";
    u_prog->clear();
    int r = RunJob("U_PROG_LESEN", Text(pabd), Text(sgbd));
    if (r == 0) r = coapiGetCabdPar("U_PROG", u_prog);
    if (r != 0) return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 1, "U_PROG_LESEN");
    return 0;
}

int coapiKfGetSgStatusD2(const char* number, int16_t /*unused*/, uint16_t* status) {
    static const char kFunction[] = "coapiKfGetSgStatusD2";
    platform::PeekMessageQueue();
    *status = 0;
    std::string hw_number = Text(number);
    if (int r = coapiKfReadHwNrTabD2(&hw_number, 0, nullptr, nullptr, nullptr, nullptr)) return r;
    std::string pabd, sgbd;
    if (int r = GlobalNamesFor(kFunction, &pabd, &sgbd)) return r;
    int r = 0;
    CDHSetCabdWordPar("HWNR_IS_NEW", 0, &r);
    if (r == 0) r = RunJob("SG_STATUS_LESEN", pabd, sgbd);
    if (r == 0) r = ReadWordPar("SG_STATUS", status);
    if (r != 0) return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 2, "SG_STATUS_LESEN");
    return 0;
}
