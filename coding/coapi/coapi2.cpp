// The coding API's ECU lists of a series, its coding-script jobs, the series
// argument check and the coding date (see coapi2.h).
#include "coding/coapi/coapi2.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/coapieba.h"
#include "coding/base/coding_settings.h"
#include "coding/base/inifile.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/bau_conf.h"
#include "coding/cdh/cbd_proc.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/listfile.h"
#include "coding/cdh/sge_proc.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapipfd.h"
#include "coding/script/cdhint.h"
#include "platform/clock.h"
#include "coding/coapi/coapi_local.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

// Goes into the error reports raised here and into the shared list-file helpers, so a report can
// be traced to this module.
const char kModule[] = "COAPI2";
const size_t kFamilyLineMax = 79;
const size_t kDocumentLineMax = 255;
// Counts only the part of a name before its first dot in coapiIsPlainName. coapiScanCbdInAllSgets
// uses the same number to cut the whole CBD file name.
const size_t kPlainNameMax = 32;
// coapiSwitchDevice cuts longer device names without an error.
const size_t kDeviceMax = 63;

// Lets the functions below build strings from an argument, or test its first character, without a
// null check of their own.
const char* Text(const char* s) {
    return s ? s : "";
}

// Clears an optional out text and hands back a place to write.
std::string* Out(std::string* out, std::string* scratch) {
    // Clearing up front means that a call that fails later leaves an empty text, not the caller's
    // old one. The scratch must live as long as the returned pointer is used.
    std::string* o = out ? out : scratch;
    o->clear();
    return o;
}

void ClearList(CoapiList* list) {
    // The index goes back with the items; a position left from the old contents would make the
    // next walk skip entries.
    list->items.clear();
    list->index = 0;
}

// The next entry of a list: first restarts it; past the end the output stays empty.
int WalkList(CoapiList* list, int first, std::string* out) {
    std::string scratch;
    std::string* o = Out(out, &scratch);
    // Items A and B walked with first = 1, 0, 0 give "A", "B" and "". The return value is 0 even
    // at the end, so callers stop at the empty text, and an empty item inside a list would look
    // like its end.
    if (first) list->index = 0;
    if (list->index < list->items.size()) *o = list->items[list->index++];
    return 0;
}

// Adds a name to a sorted list that holds each name once.
void AddToMap(CoapiList* map, const std::string& name) {
    // lower_bound finds the first entry not less than the name, which is both the place of a
    // duplicate and the place that keeps the order. Adding "B" to A, C inserts at position 1;
    // adding "C" finds it there and changes nothing.
    auto at = std::lower_bound(map->items.begin(), map->items.end(), name);
    if (at == map->items.end() || *at != name) map->items.insert(at, name);
}

// Runs the series check for function; 1000 (or code) at step 1 with br.
int CheckBr(const char* function, const char* br, std::string* coding_br, int code = kCoapiErrFailed) {
    // Success does not promise a filled coding_br: checkBaureihe also returns 0 with an empty text
    // when the configuration names no series.
    if (checkBaureihe(br, coding_br) != 0)
        return CEMSetError1(code, CEM_ERROR, kModule, function, 1, Text(br));
    return 0;
}

// Splits a text into its words, separated by any of separators.
std::vector<std::string> SplitWords(const std::string& text, const char* separators) {
    std::vector<std::string> words;
    size_t at = 0;
    // Skipping a whole run of separators means no empty word comes out: "A,, B" split at comma and
    // blank gives A and B. After the last word the position is npos, the next search finds nothing
    // and the loop ends.
    while ((at = text.find_first_not_of(separators, at)) != std::string::npos) {
        size_t end = text.find_first_of(separators, at);
        words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return words;
}

// The carriage return is in the set because the files are opened in binary mode; otherwise it
// could stay on the last field, and a flag "1" would no longer compare equal.
const char kLineSeparators[] = " \t\r\n";

// One used line of a series text file, upper-cased and split; fields beyond
// the line count as empty.
struct UsedLine {
    // The first character of the line, not its first word; that word is still there as field 0, so
    // the values begin at field 1.
    char kind = 0;
    std::vector<std::string> fields;
    const std::string& Field(size_t i) const {
        // Static because a reference is returned; a local text would be gone before the caller
        // reads it.
        static const std::string empty;
        return i < fields.size() ? fields[i] : empty;
    }
};

// Reads the lines of an ECU family or filter file whose first character is
// one of kinds (either case); comments and other lines are skipped. The
// stream's error flag tells a read that failed (ReadEnded).
std::vector<UsedLine> ReadUsedLines(FILE* f, const char* kinds) {
    std::vector<UsedLine> lines;
    std::string line;
    while (ListFileReadHead(f, kFamilyLineMax, &line)) {
        if (line.empty()) continue;
        // Column one alone decides. A line indented with a blank is skipped even when its first
        // word starts with one of the kinds.
        const char kind = platform::AsciiUpper(line[0]);
        if (std::string(kinds).find(kind) == std::string::npos) continue;
        // The whole line is raised, so names taken from these files are in upper case wherever
        // they are stored or compared later.
        for (char& c : line)
            c = platform::AsciiUpper(c);
        lines.push_back({kind, SplitWords(line, kLineSeparators)});
    }
    return lines;
}

// The path of the series' ECU family file: the data directory of the coding
// series and the coding series + "SGFAM.DAT", lower-cased. False when the
// profile file that names the directory cannot be read.
bool FamilyFilePath(const std::string& coding_br, std::string* path) {
    std::string dir;
    // The key is built from the series: AB12 asks for AB12_PFAD_DATEN.
    if (!coapiGetEnvString((coding_br + "_PFAD_DATEN").c_str(), "", "Pfadangaben", &dir)) return false;
    // A directory "C:\DATEN" and series AB12 end up as "c:\daten\ab12sgfam.dat". An empty
    // directory gets no separator, so the bare file name is left and the path is relative.
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    *path = dir + coding_br + "SGFAM.DAT";
    for (char& c : *path)
        c = platform::AsciiLower(c);
    return true;
}

// Reads the used lines of the family file; 1020 step 2 (argument the path)
// when it does not open, 1022 step 2 (argument the profile file) when the
// profile file that places it cannot be read.
int ReadFamilyFile(const char* function, const std::string& coding_br, std::vector<UsedLine>* lines) {
    std::string path;
    if (!FamilyFilePath(coding_br, &path))
        return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, function, 2, coapiGetIniFileName().c_str());
    FILE* f = platform::PathFopen(path, "rb");
    if (!f) return CEMSetError1(kCoapiErrOpen, CEM_ERROR, kModule, function, 2, path.c_str());
    *lines = ReadUsedLines(f, "SA");
    // Must run before fclose because it looks at the stream. The lines read so far are already in
    // *lines when this reports a failure, so callers have to test the result before using them.
    const int r = coapi_local::ReadEnded(f, function, 2, path, kModule);
    std::fclose(f);
    return r;
}

// Reads the family file of the checked series for function: *count 0, the
// used lines into *lines.
int OpenFamilyLists(const char* function, const char* br, int* count, std::vector<UsedLine>* lines) {
    // Zeroed before the first check, so every failure leaves a count of 0. The callers clear their
    // stored lists only after this function succeeds; a family file that cannot be read therefore
    // leaves the lists of the previous read in place.
    if (count) *count = 0;
    std::string coding_br;
    if (int r = CheckBr(function, br, &coding_br)) return r;
    return ReadFamilyFile(function, coding_br, lines);
}

// 1143 step 3 (argument the name) for an invalid ECU name of the family file:
// the keyword check of ECU names (coapiValidateSwStr kind 3).
int CheckEcuName(const char* function, const std::string& name) {
    // The check takes a pointer to a changeable text, so it works on a copy; the report and the
    // caller's list keep the name as it was read.
    std::string checked = name;
    if (coapiValidateSwStr(&checked, 3) == 0) return 0;
    return CEMSetError1(kCoapiErrEcuName, CEM_ERROR, kModule, function, 3, name.c_str());
}

}  // namespace

bool coapiIsPlainName(const std::string& name) {
    // Separators, a drive colon and ".." are what could turn a name into a path to another
    // directory; one of them anywhere in the name is enough to refuse it.
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos ||
        name.find("..") != std::string::npos)
        return false;
    // The stem ends at the first dot: "ABC.C05" has a stem of 3, ".C05" one of 0 and is refused.
    // Without a dot the whole name is the stem. The length of the extension is not limited.
    const size_t stem = name.find('.');
    return stem != 0 && (stem == std::string::npos ? name.size() : stem) <= kPlainNameMax;
}

// The argument is only checked for its length, null counting as empty. The coding series handed
// back comes from the configuration and not from br, which is why coapiReadSgFromZcs can pass ""
// to learn it.
int checkBaureihe(const char* br, std::string* coding_br) {
    std::string scratch;
    std::string* out = coding_br ? coding_br : &scratch;
    out->clear();
    const std::string b = br ? br : "";
    if (b.size() > 4) return CEMSetError1(kCoapiErrSeries, CEM_ERROR, kModule, "checkBaureihe", 1, b.c_str());
    std::string series;
    // A failed lookup is no error here: the output is emptied and 0 returned, so a caller that
    // needs a series has to look at the text itself.
    if (bauConfGetBaureihe(&series, out) != 0) out->clear();
    return 0;
}

int coapiSetRealCodierDatum() {
    const std::time_t now = platform::WallTime();
    std::tm local{};
    char date[48] = "";
    // When the conversion fails, date stays empty and the function ends in the error below instead
    // of storing a wrong day. tm_year counts from 1900 and tm_mon from 0: 104, 2 and 9 print as
    // 20040309, from which 040309 is stored.
    if (localtime_r(&now, &local))
        std::snprintf(date, sizeof date, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday);
    // The year in two digits: the first two of the four are dropped.
    const std::string text = std::string(date).size() > 2 ? std::string(date).substr(2) : "";
    // An empty date and a refused store share one report; its argument shows the value, so the two
    // can be told apart.
    if (text.empty() || coapiSetSystemData("CODIERDATUM", text.c_str()) != 0) {
        const std::string arg = "CODIERDATUM: " + text;
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, "coapiSetRealCodierDatum", 1, arg.c_str());
    }
    return 0;
}

// --- SGET lists ----------------------------------------------------------------

int coapiReadSget(const char* br, int* count) {
    static const char kFunction[] = "coapiReadSget";
    CoapiState& st = coapiState();
    if (count) *count = 0;
    // Cleared before the series check, unlike the family lists: after any failure the SGET list is
    // empty.
    ClearList(&st.sget_sg);
    std::string coding_br;
    // The series only has to pass the check. CDHReadSget takes no series, so coding_br is not used
    // after this.
    if (int r = CheckBr(kFunction, br, &coding_br)) return r;
    std::string names;
    int err = 0;
    CDHReadSget(&names, &err);
    if (err != 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3);
    // Comma and blank both separate, so "AAA, BBB" gives two names and no empty one between them.
    st.sget_sg.items = SplitWords(names, ", ");
    if (count) *count = int(st.sget_sg.items.size());
    return 0;
}

int coapiGetSgetSg(int first, std::string* sg) {
    return WalkList(&coapiState().sget_sg, first, sg);
}

int coapiTestSgInSget(const char* sg, int* in_sget) {
    int scratch = 0;
    int& in = in_sget ? *in_sget : scratch;
    in = 0;
    // There are three outcomes: an ECU in the SGET gives 1, one known only to the series
    // configuration gives 0 without error, and one unknown to both is reported as an invalid ECU
    // name.
    if (sgeGetSgIndex(Text(sg)) >= 0) {
        in = 1;
        return 0;
    }
    int line = -1;
    if (bauConfGetSgIndex(Text(sg), &line) != 0)
        return CEMSetError1(kCoapiErrEcuName, CEM_ERROR, kModule, "coapiTestSgInSget", 1, Text(sg));
    return 0;
}

namespace {

// The field of an SGET entry that goes into the first list.
using SgetField = std::string SgeNames::*;

// Reads every SGET entry of the series into the two lists of the series.
int ReadSgetEntries(const char* function, const char* br, int* count, SgetField first_field) {
    // Fills two parallel lists: entry i of br_sg belongs to entry i of br_sg_field. The member
    // pointer picks what goes into the first one, so coapiReadSgFromBr and coapiReadCbdFromBr
    // share this loop and also overwrite each other's result.
    CoapiState& st = coapiState();
    if (count) *count = 0;
    std::string coding_br;
    if (int r = CheckBr(function, br, &coding_br)) return r;
    ClearList(&st.br_sg);
    ClearList(&st.br_sg_field);
    // Has to come before coapiReadSget, which does the reading; ScanSeries keeps the same order.
    sgeSetReadAllSg();
    int names = 0;
    if (coapiReadSget(br, &names) != 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, function, 2);
    SgeNames entry;
    // first is 1 for the opening round only, which restarts the walk over the SGET entries; every
    // later round asks for the next one.
    for (int first = 1;; first = 0) {
        if (coapiGetAllSgetData(first, &entry) != 0)
            return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, function, 3);
        // The end is told by umrsg even when sgname is the field being collected, so an entry with
        // an empty sgname does not stop the loop.
        if (entry.umrsg.empty()) break;
        st.br_sg.items.push_back(entry.*first_field);
        st.br_sg_field.items.push_back(entry.cbd);
    }
    // The getters walk both lists side by side, so lists of different length would pair a name
    // with the wrong CBD.
    if (st.br_sg.items.size() != st.br_sg_field.items.size())
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, function, 4);
    // This is the number of names coapiReadSget split out, not the size of br_sg.
    if (count) *count = names;
    return 0;
}

}  // namespace

int coapiReadSgFromBr(const char* br, int* count) {
    return ReadSgetEntries("coapiReadSgFromBr", br, count, &SgeNames::umrsg);
}

int coapiReadCbdFromBr(const char* br, int* count) {
    return ReadSgetEntries("coapiReadCbdFromBr", br, count, &SgeNames::sgname);
}

int coapiGetSgFromBr(int first, std::string* sg, std::string* cbd) {
    CoapiState& st = coapiState();
    // Each list has its own index, and both must advance in the same call to stay paired. The end
    // shows as two empty texts.
    WalkList(&st.br_sg, first, sg);
    return WalkList(&st.br_sg_field, first, cbd);
}

int coapiGetCbdFromBr(int first, std::string* cbd_file) {
    CoapiState& st = coapiState();
    std::string name, cbd;
    // Moves the same two indexes as coapiGetSgFromBr; mixing the two getters in one walk makes
    // each miss the entries the other took.
    WalkList(&st.br_sg, first, &name);
    WalkList(&st.br_sg_field, first, &cbd);
    std::string scratch;
    std::string* out = Out(cbd_file, &scratch);
    // ABC and C05 give "ABC.C05". Past the end both parts are empty and the dot is left out, so
    // the caller still sees an empty text as the end.
    if (!name.empty() || !cbd.empty()) *out = name + "." + cbd;
    return 0;
}

int coapiClearCbdFromBr() {
    CoapiState& st = coapiState();
    ClearList(&st.br_sg);
    ClearList(&st.br_sg_field);
    // Drops the SGET data held below this layer too, not only the two lists here.
    sgeResetSgetData();
    return 0;
}

// --- The ECU family file -----------------------------------------------------------

int coapiReadZcsSgFromBr(const char* br, int* count) {
    static const char kFunction[] = "coapiReadZcsSgFromBr";
    CoapiState& st = coapiState();
    std::vector<UsedLine> lines;
    // The inner checks run before the maps are cleared. An invalid name found later in the loop,
    // however, returns with the maps partly filled and the count still 0.
    if (int r = OpenFamilyLists(kFunction, br, count, &lines)) return r;
    ClearList(&st.zcs_sg_map);
    ClearList(&st.fa_sg_map);
    for (const UsedLine& line : lines) {
        // An A line carries the coding kind in field 1, later read through coapiGetCodingKind.
        // With several such lines the last one wins.
        if (line.kind == 'A') {
            st.coding_kind = line.Field(1);
            continue;
        }
        const std::string& name = line.Field(1);
        // Only the exact text "1" sets a flag. "S ABC F1 G1 1 0" puts ABC into the ZCS list alone;
        // a line too short to have the fields counts as not flagged.
        const bool zcs = line.Field(4) == "1", fa = line.Field(5) == "1";
        // Lines without either flag are dropped before the name check, so a bad name there is no
        // error here, though it is one in coapiReadAllSgFromBr.
        if (name.empty() || (!zcs && !fa)) continue;
        if (int r = CheckEcuName(kFunction, name)) return r;
        if (zcs) AddToMap(&st.zcs_sg_map, name);
        if (fa) AddToMap(&st.fa_sg_map, name);
    }
    // Counts the ZCS list only. The FA list filled beside it has no count and is walked until the
    // empty name.
    if (count) *count = int(st.zcs_sg_map.items.size());
    return 0;
}

int coapiGetZcsSgFromBr(int first, std::string* sg) {
    return WalkList(&coapiState().zcs_sg_map, first, sg);
}

int coapiGetFaSgFromBr(int first, std::string* sg) {
    // Filled by coapiReadZcsSgFromBr together with the ZCS list; there is no separate read call
    // for it.
    return WalkList(&coapiState().fa_sg_map, first, sg);
}

int coapiReadAllSgFromBr(const char* br, int* count) {
    static const char kFunction[] = "coapiReadAllSgFromBr";
    CoapiState& st = coapiState();
    std::vector<UsedLine> lines;
    if (int r = OpenFamilyLists(kFunction, br, count, &lines)) return r;
    ClearList(&st.all_sg_map);
    for (const UsedLine& line : lines) {
        const std::string& name = line.Field(1);
        // Takes each S line whatever its flags, and leaves the stored coding kind alone because A
        // lines are passed over.
        if (line.kind != 'S' || name.empty()) continue;
        if (int r = CheckEcuName(kFunction, name)) return r;
        AddToMap(&st.all_sg_map, name);
    }
    if (count) *count = int(st.all_sg_map.items.size());
    return 0;
}

int coapiGetAllSgFromBr(int first, std::string* sg) {
    return WalkList(&coapiState().all_sg_map, first, sg);
}

int coapiGetSgFamData(const char* br, const char* sg, std::string* cabd, std::string* sgbd) {
    static const char kFunction[] = "coapiGetSgFamData";
    std::string scratch1, scratch2;
    std::string* cabd_out = Out(cabd, &scratch1);
    std::string* sgbd_out = Out(sgbd, &scratch2);
    std::string coding_br;
    if (int r = CheckBr(kFunction, br, &coding_br)) return r;
    std::vector<UsedLine> lines;
    if (int r = ReadFamilyFile(kFunction, coding_br, &lines)) return r;
    for (const UsedLine& line : lines) {
        // The file's names are already in upper case while the caller's may not be, hence the
        // comparison without case.
        if (line.kind != 'S' || line.Field(1).empty() || !platform::EqualNoCase(line.Field(1), Text(sg)))
            continue;
        // A name that is not plain would reach the script host or the runtime as a path.
        const std::string &c = line.Field(2), &d = line.Field(3);
        // Leaves the loop for the error below with both outputs still empty; a later line for the
        // same ECU is not tried. A missing field is empty and so not plain either.
        if (!coapiIsPlainName(c) || !coapiIsPlainName(d)) break;
        *cabd_out = c;
        *sgbd_out = d;
        return 0;
    }
    return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3, Text(sg));
}

const std::string& coapiGetCodingKind() {
    // A reference into the shared state: the next coapiReadZcsSgFromBr can change the text behind
    // it, so copy it to keep it.
    return coapiState().coding_kind;
}

int coapiGetVmSgName(const char* br, const char* sg, std::string* vm_name) {
    static const char kFunction[] = "coapiGetVmSgName";
    std::string scratch;
    std::string* out = Out(vm_name, &scratch);
    std::string coding_br;
    if (int r = CheckBr(kFunction, br, &coding_br)) return r;
    int line = -1;
    // The ECU name is first turned into its line in the series configuration, then column 2 of
    // that line gives the name handed out. coapiGetVmIdent searches the same column the other way
    // round.
    if (bauConfGetSgIndex(Text(sg), &line) != 0)
        return CEMSetError1(kCoapiErrEcuName, CEM_ERROR, kModule, kFunction, 2, Text(sg));
    if (bauConfGetSgBezeichner(line, 2, out) != 0)
        return CEMSetError1(kCoapiErrEcuName, CEM_ERROR, kModule, kFunction, 3, Text(sg));
    return 0;
}

// --- Filter --------------------------------------------------------------------------

int coapiReadSgFromZcs(const char* gm, const char* sa, const char* vn, int* count) {
    static const char kFunction[] = "coapiReadSgFromZcs";
    CoapiState& st = coapiState();
    if (count) *count = 0;
    ClearList(&st.sg_from_zcs);
    // The keys go in first, then the SGET list is read, copied into the filter list, thinned by
    // coapiFilterSg and copied into sg_from_zcs. The step numbers of the reports follow that
    // order.
    if (coapiGetAswFromZcs(Text(gm), Text(sa), Text(vn)) != 0)
        return CEMSetError(kCoapiErrZcs, CEM_ERROR, kModule, kFunction, 1);
    std::string coding_br;
    // An empty series passes the length check and brings back the configured coding series.
    if (checkBaureihe("", &coding_br) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    if (coapiReadSget(coding_br.c_str(), nullptr) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3);
    // The filter list is emptied even when the SGET list is: names of an
    // earlier vehicle must not pass for this key's ECUs.
    ClearList(&st.filter_in);
    std::string sg;
    // first serves both calls: it restarts the SGET walk and makes coapiAddSgToFilter begin a new
    // list.
    for (int first = 1; coapiGetSgetSg(first, &sg) == 0 && !sg.empty(); first = 0)
        if (coapiAddSgToFilter(first, sg.c_str()) != 0)
            return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 4);
    if (coapiFilterSg(coding_br.c_str(), nullptr) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 5);
    // Taken from the list itself and not from the count of coapiFilterSg, which stays 0 when the
    // series has no filter file although no name was removed.
    const int left = int(st.filter_in.items.size());
    for (int first = 1; coapiGetSgFromFilter(first, &sg) == 0 && !sg.empty(); first = 0)
        st.sg_from_zcs.items.push_back(sg);
    // The walk ends at the first empty name, so fewer copied names than list entries means it
    // stopped early.
    if (int(st.sg_from_zcs.items.size()) != left)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 7);
    if (count) *count = left;
    return 0;
}

int coapiGetSgFromZcs(int first, std::string* sg) {
    return WalkList(&coapiState().sg_from_zcs, first, sg);
}

int coapiAddSgToFilter(int first, const char* sg) {
    CoapiState& st = coapiState();
    if (first) ClearList(&st.filter_in);
    // Duplicates are kept and counted; coapiFilterSg removes all copies of a filtered name at
    // once. A null name is added as an empty text, which ends a later walk at that point.
    st.filter_in.items.push_back(Text(sg));
    return 0;
}

int coapiGetSgFromFilter(int first, std::string* sg) {
    return WalkList(&coapiState().filter_in, first, sg);
}

namespace {

// The ECU a filter line names; 0 or the step's report.
int FilterLineEcu(const char* function, const UsedLine& line, const std::string& coding_br,
                  std::string* ecu) {
    // A K line names the ECU itself. A C line names a CBD file such as ABC.C05, which has to be
    // looked up in the SGET entries to learn its ECU.
    if (line.kind == 'K') {
        *ecu = line.Field(1);
        return 0;
    }
    const std::string& cbd_file = line.Field(1);
    if (cbd_file.find('.') == std::string::npos)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, function, 4, cbd_file.c_str());
    std::string found_br;
    SgeNames entry;
    // The lookup reads the SGET again through coapiReadSget, so it replaces the sget_sg list and
    // its index. coapiReadSgFromZcs has finished walking that list before it filters. An empty
    // coding series makes the lookup go through the whole series list.
    if (coapiScanCbdInAllSgets(cbd_file.c_str(), coding_br.c_str(), &found_br, &entry) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, function, 5, cbd_file.c_str());
    if (entry.umrsg.empty())
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, function, 6, cbd_file.c_str());
    *ecu = entry.umrsg;
    return 0;
}

}  // namespace

int coapiFilterSg(const char* br, int* count) {
    static const char kFunction[] = "coapiFilterSg";
    CoapiState& st = coapiState();
    if (count) *count = 0;
    std::string coding_br;
    if (int r = CheckBr(kFunction, br, &coding_br)) return r;
    ClearList(&st.filter_out);
    std::string path;
    // Series AB12 looks for AB12SG.FIL in the working directory.
    if (coapiGetAbsPathInfo("WORKING_DIR", (coding_br + "SG.FIL").c_str(), &path) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    // Tells the two reasons for a null stream apart: 0 when the optional file does not exist, else
    // the report of the failed open.
    int r = 0;
    FILE* f = coapi_local::OpenOptionalList(kFunction, path, 3, &r, kModule);
    if (!f) return r;  // no filter file: nothing is filtered
    const std::vector<UsedLine> lines = ReadUsedLines(f, "KC");
    r = coapi_local::ReadEnded(f, kFunction, 3, path, kModule);
    std::fclose(f);
    if (r != 0) return r;
    // All lines are resolved before the first name is removed, so a bad filter line leaves
    // filter_in complete.
    for (const UsedLine& line : lines) {
        std::string ecu;
        if (int r = FilterLineEcu(kFunction, line, coding_br, &ecu)) return r;
        st.filter_out.items.push_back(ecu);
    }
    std::vector<std::string>& in = st.filter_in.items;
    // remove moves the kept names forward and erase cuts the rest, so every copy goes: A, B, A
    // filtered by A leaves B. The comparison is exact, and K names arrive in upper case.
    for (const std::string& out : st.filter_out.items)
        in.erase(std::remove(in.begin(), in.end(), out), in.end());
    // Removing names shifts the rest, so an old position could skip one or lie past the end.
    st.filter_in.index = 0;
    if (count) *count = int(in.size());
    return 0;
}

int coapiSetSgName(const char* sg) {
    int err = 0;
    CDHSetSgName(Text(sg), &err);
    if (err != 0) return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, "coapiSetSgName", 1, Text(sg));
    return 0;
}

// --- The series list ---------------------------------------------------------------

int coapiReadBaureihenListe(int* count) {
    CoapiState& st = coapiState();
    ClearList(&st.series);
    const auto ini = CIniFile::Load(coapiGetIniFileName());
    if (!ini)  // a file that cannot be read is no empty list
        return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, "coapiReadBaureihenListe", 1,
                            coapiGetIniFileName().c_str());
    // Only the first 400 characters count; a series name that crosses this limit is cut there.
    const std::string value = std::string(ini->GetString("Baureihe", "", "Baureihe")).substr(0, 400);
    st.series.items = SplitWords(value, ", \t");
    // Written on success only; on failure the caller's count keeps its old value, unlike in the
    // other read functions.
    if (count) *count = int(st.series.items.size());
    return 0;
}

int coapiGetBaureiheFromListe(int first, std::string* series) {
    return WalkList(&coapiState().series, first, series);
}

// --- The job runner -------------------------------------------------------------------

int coapiRunCabd(const char* job, const char* cabd_file, int del_switch) {
    static const char kFunction[] = "coapiRunCabd";
    const std::string j = Text(job), cabd = Text(cabd_file);
    if (j.empty() || cabd.empty()) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    // Only plain names reach the script host and the runtime.
    const std::string sgbd = CDHSgbdName();
    int err = 0;
    for (const std::string* name : {&cabd, &sgbd})
        if (!name->empty() && !coapiIsPlainName(*name))
            return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, name->c_str());
    // Runs after the name checks, so a refused call keeps the parameters, and before JOBNAME is
    // set, which it would otherwise delete. With del_switch 0 the parameters set by the caller
    // stay for the script.
    if (del_switch) CDHDeleteAllCabdPar();
    if (CDHIntSetScriptFile(cabd.c_str()) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, cabd.c_str());
    if (!CodingApplicationName().empty()) coapiSetApplicationName(CodingApplicationName().c_str());
    const int mode = CDHGetVerificationMode();
    // In these two modes a trace left by an earlier run is deleted first, so what the file holds
    // after the job is not mixed with old output.
    if (mode == 1 || mode == 3) {
        std::string trace;
        if (coapiGetAbsPathInfo("WORKING_DIR", "sgdata.trc", &trace) != 0)
            return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3, "sgdata.trc");
        platform::PathRemove(trace);
    }
    CDHSetCabdPar("JOBNAME", j.c_str(), &err);
    if (err != 0) return CEMSetError1(kCoapiErrNoJobName, CEM_ERROR, kModule, kFunction, 4, j.c_str());
    CDHSetCabdName(cabd.c_str());
    if (CDHIntRun(nullptr) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 5, j.c_str());
    int r = 0;
    // CDHIntRun tells whether the script ran; this is the result the job itself returned. A job
    // that ran but returned a value other than 0 still fails, with its own value as the error
    // code.
    CDHGetReturnVal(&r);
    if (r != 0) return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 6, j.c_str());
    return 0;
}

int coapiRunCabdZcsWithCheckOfDisabledSg(const char* job, const char* cabd_file, int del_switch) {
    // Asked before coapiRunCabd, so a disabled ECU leaves the parameters and the script file
    // untouched.
    if (CDHCheckSgDisabled())
        return CEMSetError(kCoapiErrEcuDisabled, CEM_ERROR, kModule, "coapiRunCabdZcsWithCheckOfDisabledSg",
                           1);
    return coapiRunCabd(job, cabd_file, del_switch);
}

int coapiReadZcs(std::string* gm, std::string* sa, std::string* vn, const char* br, const char* sg) {
    static const char kFunction[] = "coapiReadZcs";
    std::string s1, s2, s3;
    // The order matches names[] below: part i receives the key names[i]. All three are emptied
    // before any check can fail.
    std::string* parts[] = {Out(gm, &s1), Out(sa, &s2), Out(vn, &s3)};
    if (!*Text(sg)) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    std::string coding_br;
    if (checkBaureihe(br, &coding_br) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, Text(br));
    std::string cabd, sgbd;
    CoapiState& st = coapiState();
    if (coapiGetSgFamData(br, sg, &cabd, &sgbd) != 0) {
        // The text is kept in the shared state as well as passed on to the report.
        st.err_text = coding_br + ": " + Text(sg);
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3, st.err_text.c_str());
    }
    // Must come before coapiRunCabd, which reads this name back and checks it.
    CDHSetSgbdName(sgbd.c_str());
    // The 1 deletes the old parameters, so the keys fetched below can only come from this run and
    // not from an earlier vehicle.
    if (int r = coapiRunCabd("ZCS_LESEN", cabd.c_str(), 1)) {
        st.err_text = "ZCS_LESEN: " + cabd;
        return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 4, st.err_text.c_str());
    }
    const char* names[] = {"GM_SCHLUESSEL", "SA_SCHLUESSEL", "VN_SCHLUESSEL"};
    for (int i = 0; i < 3; ++i) {
        int err = 0;
        CDHCheckCabdPar(names[i], &err);
        // The value is fetched only when the check found the parameter. Steps 5, 6 and 7 stand for
        // the three keys in turn; when a later one fails, the earlier outputs are already filled.
        if (err == 0) CDHGetCabdPar(names[i], parts[i], &err);
        if (err != 0) return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 5 + i, names[i]);
    }
    return 0;
}

// --- SGET data and identifiers --------------------------------------------------------

int coapiGetSgetData(const char* umrsg, SgeNames* out) {
    static const char kFunction[] = "coapiGetSgetData";
    SgeNames scratch;
    SgeNames* o = out ? out : &scratch;
    *o = SgeNames{};
    if (!*Text(umrsg)) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    if (sgeGetSgetData(umrsg, o) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, umrsg);
    return 0;
}

int coapiSetSgetData(const char* umrsg_key, const char* sgname, const char* cbd, const char* cabd,
                     const char* sgbd, const char* umrsg, const char* vmg) {
    static const char kFunction[] = "coapiSetSgetData";
    if (!*Text(umrsg_key)) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    // Only the key must be given; null for another field is passed on as an empty text.
    if (sgeSetSgetData(umrsg_key, Text(sgname), Text(cbd), Text(cabd), Text(sgbd), Text(umrsg), Text(vmg)) !=
        0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, umrsg_key);
    return 0;
}

int coapiGetAllSgetData(int first, SgeNames* out) {
    SgeNames scratch;
    SgeNames* o = out ? out : &scratch;
    // Running out of entries is not an error: the loops in ReadSgetEntries and ScanSeries expect 0
    // with an empty umrsg there.
    if (sgeGetNextSgetData(first, o) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, "coapiGetAllSgetData", 1);
    return 0;
}

int coapiSetSgetSkipCheck() {
    sgeSetSkipBauConfCheck();
    return 0;
}

int coapiGetVmIdent(const char* sg, std::string* out1, std::string* out2, std::string* out3) {
    static const char kFunction[] = "coapiGetVmIdent";
    std::string s1, s2, s3;
    Out(out1, &s1);
    Out(out2, &s2);
    Out(out3, &s3);
    const int lines = bauConfGetSgCount();
    for (int line = 0; line < lines; ++line) {
        std::string vm;
        // A line whose column cannot be read ends the search with step 1; step 2 means all lines
        // were read and none matched exactly.
        if (bauConfGetSgBezeichner(line, 2, &vm) != 0)
            return CEMSetError1(kCoapiErrEcuName, CEM_ERROR, kModule, kFunction, 1, Text(sg));
        if (vm == Text(sg)) return 0;
    }
    return CEMSetError1(kCoapiErrEcuName, CEM_ERROR, kModule, kFunction, 2, Text(sg));
}

int coapiGetCbdIdent(const char* name, int index, std::string* value, int* count) {
    std::string scratch;
    int n = 0, err = 0;
    CDHGetInfo(Text(name), index, Out(value, &scratch), &n, &err);
    // Handed out before the error check, so the caller gets the count even when the call fails.
    if (count) *count = n;
    if (err != 0) return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, "coapiGetCbdIdent", 1, Text(name));
    return 0;
}

int coapiGetActIdent(std::string* name, std::string* value, std::string* text) {
    std::string s1, s2, s3;
    int err = 0;
    CDHGetActIdent(Out(name, &s1), Out(value, &s2), Out(text, &s3), &err);
    if (err != 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, "coapiGetActIdent", 1);
    return 0;
}

namespace {

// Searches the SGET entries of the current series (all of them) for the
// family and CBD; 0 with *found set when one matches, else the step's report.
int ScanSeries(const char* function, const std::string& series, const std::string& family,
               const std::string& cbd, SgeNames* entry, bool* found) {
    sgeSetReadAllSg();
    if (coapiReadSget(series.c_str(), nullptr) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, function, 5, series.c_str());
    for (int first = 1;; first = 0) {
        if (coapiGetAllSgetData(first, entry) != 0)
            return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, function, 6, series.c_str());
        // The end without a match is no error: 0 is returned with *found untouched, and the caller
        // goes on to the next series.
        if (entry->umrsg.empty()) break;
        // Both parts must match, without regard to case. *entry then holds the matching line, as
        // the walk stops here.
        if (platform::EqualNoCase(entry->sgname, family) && platform::EqualNoCase(entry->cbd, cbd)) {
            *found = true;
            return 0;
        }
    }
    return 0;
}

}  // namespace

int coapiScanCbdInAllSgets(const char* cbd_file, const char* br, std::string* out_br, SgeNames* out) {
    static const char kFunction[] = "coapiScanCbdInAllSgets";
    std::string scratch_br;
    std::string* br_out = Out(out_br, &scratch_br);
    SgeNames scratch;
    SgeNames* o = out ? out : &scratch;
    *o = SgeNames{};
    const std::string name = std::string(Text(cbd_file)).substr(0, kPlainNameMax);
    const std::string series_given = Text(br);
    if (name.empty()) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    if (series_given.size() > 4)
        return CEMSetError1(kCoapiErrSeries, CEM_ERROR, kModule, kFunction, 2, series_given.c_str());
    // Without a series the whole list of the profile file is searched, so it is read afresh first;
    // this replaces the stored series list.
    if (series_given.empty() && coapiReadBaureihenListe(nullptr) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3);
    // The last dot separates the parts: "A.B.C05" has the family A.B and the CBD C05.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 4, Text(cbd_file));
    // The family is cut to 8 characters and the CBD to 3: ABCDEFGHIJ.C05 is searched as ABCDEFGH
    // and C05.
    const std::string family = name.substr(0, std::min<size_t>(dot, 8));
    const std::string cbd = name.substr(dot + 1, 3);
    std::vector<std::string> series{series_given};
    if (series_given.empty()) series = coapiState().series.items;
    SgeNames entry;
    for (const std::string& s : series) {
        bool found = false;
        // An error in one series ends the whole search; the series after it are not tried.
        if (int r = ScanSeries(kFunction, s, family, cbd, &entry, &found)) return r;
        if (!found) continue;
        *br_out = s;
        *o = entry;
        // The family and CBD are blanked in the result; the other names stay, among them the umrsg
        // that FilterLineEcu needs.
        o->sgname.clear();
        o->cbd.clear();
        return 0;
    }
    return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 8, Text(cbd_file));
}

int coapiGetFswFromCbd(const char* cbd_file, const char* group) {
    if (!*Text(group)) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, "coapiGetFswFromCbd", 1);
    return GetFswFromCbd(Text(cbd_file), Text(group));
}

int coapiGetNaelNr(const char* br, std::string* nael_nr) {
    static const char kFunction[] = "coapiGetNaelNr";
    std::string scratch;
    std::string* out = Out(nael_nr, &scratch);
    std::string coding_br;
    // Reports a failed series check with the series code instead of the general one.
    if (int r = CheckBr(kFunction, br, &coding_br, kCoapiErrSeries)) return r;
    const std::string name = coding_br + "AEDOC.000";
    std::string path;
    if (sysConfAddPath(0, name.c_str(), &path) != 0)
        return CEMSetError1(kCoapiErrOpen, CEM_ERROR, kModule, kFunction, 2, name.c_str());
    FILE* f = platform::PathFopen(path, "rb");
    if (!f) return CEMSetError1(kCoapiErrOpen, CEM_ERROR, kModule, kFunction, 3, path.c_str());
    std::string line, kept;
    while (ListFileReadHead(f, kDocumentLineMax, &line)) {
        // The match is exact and at the start of the line. Reading goes on to the end of the file,
        // so the last NAEL line wins.
        if (line.compare(0, 4, "NAEL") != 0) continue;
        // Kept whole for the index word below. "NAEL 12345678 05" gives the number 12345678 and,
        // as its third word, the index 05.
        kept = line;
        // Characters 6 to 13: a shorter line has no number.
        *out = line.size() >= 13 ? line.substr(5, 8) : "";
    }
    const int read = coapi_local::ReadEnded(f, kFunction, 3, path, kModule);
    std::fclose(f);
    if (read != 0) return read;
    const std::vector<std::string> words = SplitWords(kept, kLineSeparators);
    // Covers both a file without a NAEL line and one whose last NAEL line is too short.
    if (out->empty()) return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 4, path.c_str());
    if (words.size() < 3) return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 5, path.c_str());
    // The number has already been handed out here, so a failure in storing the index leaves the
    // output filled.
    if (coapiSetSystemData("AEND_INDEX", words[2].c_str()) != 0) {
        CoapiState& st = coapiState();
        st.err_text = "AEND_INDEX: " + words[2];
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 6, st.err_text.c_str());
    }
    return 0;
}

int coapiSwitchDevice(const char* dev1, const char* dev2) {
    CoapiState& st = coapiState();
    // Both names are stored before the switch so that coapiRestoreSwitchDevice can repeat it
    // later, even when this attempt fails.
    st.switch_device1 = std::string(Text(dev1)).substr(0, kDeviceMax);
    st.switch_device2 = std::string(Text(dev2)).substr(0, kDeviceMax);
    // Nothing to switch counts as success; the stored pair is now empty, so a later restore does
    // nothing either.
    if (st.switch_device1.empty()) return 0;
    // Turns the 1 that means success into the 0 used by this API. No error report is set on
    // failure.
    return apiSwitchDevice(st.switch_device1.c_str(), st.switch_device2.c_str()) == 1 ? 0 : kCoapiErrFailed;
}

int coapiRestoreSwitchDevice() {
    const CoapiState& st = coapiState();
    // Here 1 is success, as from apiSwitchDevice itself: the opposite of coapiSwitchDevice.
    if (st.switch_device1.empty()) return 1;
    return apiSwitchDevice(st.switch_device1.c_str(), st.switch_device2.c_str());
}

// --- Net data as job-data pieces ---------------------------------------------------------

namespace {

// Offsets of the job-data piece.
const size_t kPieceMask = 9, kPieceAddress = 17, kPieceData = 21;

// The unit size of mode bits (0 for none), tested in the order 1, 2, 4.
int UnitOfFlags(int flags) {
    // With several unit bits set the smallest wins: flags holding both 2 and 4 give 2.
    for (int unit : {1, 2, 4})
        if (flags & unit) return unit;
    return 0;
}

// The mask of a masked unit from its unit bytes: high byte first with the
// byte-order flag, else low byte first.
uint32_t AssembleMask(const uint8_t* bytes, int unit, bool high_first) {
    // The bytes 12 34 (hex) of a 2-byte unit give 1234 with the high byte first and 3412 without.
    // The cast before the shift keeps the top byte of a 4-byte unit out of the sign bit of an int.
    uint32_t mask = 0;
    for (int i = 0; i < unit; ++i)
        mask |= uint32_t(bytes[i]) << (8 * (high_first ? unit - 1 - i : i));
    return mask;
}

// Decodes a piece of count units into the outputs; 0 or the failing step.
int DecodePiece(const std::vector<uint8_t>& p, int count, uint32_t* address, uint32_t* mask,
                std::vector<uint8_t>* data, int* mode) {
    // The fixed part must be complete before any byte of it is read. Byte 0 is 1 for plain or 2
    // for masked data, byte 1 the unit size, bytes 2 and 3 the byte-order and align flags; the
    // mask starts at 9, the address (low byte first) at 17 and the data at 21.
    if (p.size() < kPieceData) return 4;
    const int unit = p[1];
    if (unit != 1 && unit != 2 && unit != 4) return 5;
    if (p[2] > 1) return 6;
    if (p[3] > 1) return 7;
    if (p[0] != 1 && p[0] != 2) return 8;
    const size_t bytes = size_t(count) * size_t(unit);
    // The full length can be checked only once the unit is known: 3 units of 2 bytes need 21 + 6 =
    // 27 bytes. All checks come before the first output is written, so a refused piece changes
    // none of them.
    if (p.size() < kPieceData + bytes) return 4;
    *mode = unit | (p[2] ? kCoapiNettoByteOrder : 0) | (p[3] ? kCoapiNettoAlign : 0) |
            (p[0] == 2 ? kCoapiNettoMasked : 0);
    *address = uint32_t(p[kPieceAddress]) | uint32_t(p[kPieceAddress + 1]) << 8 |
               uint32_t(p[kPieceAddress + 2]) << 16 | uint32_t(p[kPieceAddress + 3]) << 24;
    *mask = AssembleMask(&p[kPieceMask], unit, p[2] != 0);
    // Copies exactly the announced units; bytes behind them in the piece are ignored.
    data->assign(p.begin() + kPieceData, p.begin() + long(kPieceData + bytes));
    return 0;
}

// Appends the piece's bytes to the emptied net data. 0 or the table's code.
int AppendPiece(uint32_t address, uint32_t mask, const std::vector<uint8_t>& data, int unit, int flags) {
    const bool masked = flags & kCoapiNettoMasked, high_first = flags & kCoapiNettoByteOrder;
    // Addresses count units, the net data counts bytes: address 100 with unit 2 starts at byte
    // 200. The product fits 32 bits because coapiSetNettoData has checked the end.
    const uint32_t first = address * uint32_t(unit);
    for (size_t i = 0; i < data.size(); ++i) {
        int err = 0;
        if (masked) {
            // Picks the mask byte that belongs to data byte i, the reverse of AssembleMask: mask
            // 1234 (hex), unit 2, high byte first gives 12 for byte 0 and 34 for byte 1. Masked
            // data is one unit long, so the shift never goes negative.
            const int shift = 8 * (high_first ? unit - 1 - int(i) : int(i));
            CDHSetNettoMaskData(first + uint32_t(i), data[i], uint8_t(mask >> shift), &err);
        } else {
            CDHSetNettoData(first + uint32_t(i), data[i], &err);
        }
        // Stops at the first byte refused; the bytes before it stay stored.
        if (err != 0) return err;
    }
    return 0;
}

}  // namespace

int coapiGetNettoData(uint32_t* address, uint32_t* mask, std::vector<uint8_t>* data, int* count, int* mode,
                      int largest) {
    static const char kFunction[] = "coapiGetNettoData";
    uint32_t a = 0, m = 0;
    std::vector<uint8_t> d;
    int c = 0, md = 0;
    uint32_t* address_out = address ? address : &a;
    uint32_t* mask_out = mask ? mask : &m;
    std::vector<uint8_t>* data_out = data ? data : &d;
    int* count_out = count ? count : &c;
    int* mode_out = mode ? mode : &md;
    *address_out = *mask_out = 0;
    data_out->clear();
    *count_out = *mode_out = 0;
    if (largest <= 0 || largest > kCoapiNettoMaxCount)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    CDHBinBufHandle buffer = 0;
    int err = 0;
    // Once the buffer exists there is no early return until it is deleted; failures are noted in
    // step and reported afterwards.
    CDHBinBufCreate(&buffer, &err);
    if (err != 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    int length = 0, units = 0, kind = 0, step = 0;
    std::vector<uint8_t> piece;
    CDHGetApiJobData(largest, buffer, &length, &units, &kind, &err);
    // No error and no units means there is no data to hand out: the call succeeds with count 0 and
    // empty outputs.
    if (err != 0) {
        step = 3;
    } else if (units > 0) {
        *count_out = units;
        CDHBinBufRead(buffer, &piece, &err);
        // The count is already set at this point, so after a failed read or decode it can be
        // non-zero while the other outputs are empty.
        step = err != 0 ? 4 : DecodePiece(piece, units, address_out, mask_out, data_out, mode_out);
    }
    // Takes the same err variable, which is why earlier failures were saved in step. They are
    // reported first; step 9 is left for a failed delete.
    CDHBinBufDelete(buffer, &err);
    if (step != 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, step);
    if (err != 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 9);
    return 0;
}

int coapiSetNettoData(uint32_t address, uint32_t mask, const std::vector<uint8_t>& data, int count,
                      int flags) {
    static const char kFunction[] = "coapiSetNettoData";
    if (flags == 0 || count <= 0 || count > kCoapiNettoMaxCount)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    // From here on the old net data is gone, so a failure in step 2 or later does not bring it
    // back. Only the argument check above leaves it untouched.
    CDHResetNettoData();
    const int unit = UnitOfFlags(flags);
    if (unit == 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    int err = 0;
    // The unit, byte order and alignment are set before AppendPiece stores the first byte.
    CDHSetDataOrg(unit, (flags & kCoapiNettoByteOrder) ? 1 : 0, (flags & kCoapiNettoAlign) ? 1 : 0, &err);
    if (err != 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3);
    // Worked out in 64 bits because address times unit can pass 32. Unit 4 at address 3FFFFFFF
    // (hex) with 4 bytes ends exactly at the limit and is allowed; one address higher is refused.
    const uint64_t end = uint64_t(address) * uint64_t(unit) + data.size();  // behind the last byte
    // The data must be exactly count units long, and masked data a single unit, since one mask
    // covers just one unit.
    if (data.size() != size_t(count) * size_t(unit) || ((flags & kCoapiNettoMasked) && count != 1) ||
        end > uint64_t(UINT32_MAX) + 1)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 4);
    // The code reported is the one the failing store call gave, not the general failure code.
    if (int r = AppendPiece(address, mask, data, unit, flags))
        return CEMSetError(r, CEM_ERROR, kModule, kFunction, 5);
    return 0;
}
