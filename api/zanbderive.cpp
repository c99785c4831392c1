// FSW/PSW lists derived from ASWs, an order, a manual change list and net data.
#include "api/zanbderive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "api/zanbcode.h"
#include "api/zanbframe.h"
#include "api/zanbfree.h"
#include "api/zanbinit.h"
#include "api/zanbnetto.h"
#include "api/zanbrec.h"
#include "api/zanbtrace.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapiiup.h"
#include "coding/coapi/coapipfd.h"
#include "platform/path.h"

const char kZanbFswPswTraceFile[] = "fp_mult1.trc";
const char kZanbManualChangeFile[] = "fsw_psw.man";

namespace {

// Keyword names the coding library hands out hold at most this many characters.
constexpr size_t kWordMax = 25;
// A trace-file line counts with this many characters.
constexpr size_t kTraceLineMax = 128;
// The coding library's key of its working directory.
constexpr char kWorkingDir[] = "WORKING_DIR";

// The call of the FSW/PSW iterator and of the individual iterator as failures name them.
constexpr char kFswPswAsciiCall[] = "coapiGetFswPswAscii( FirstEntry, Fsw, Psw )";
constexpr char kIndividListCall[] =
    "coapiGetIndividFswPswList( FirstEntry , Reference , \"I0\" , Fsw, Psw , IndividTyp , &Flag , "
    "&Items_to_fetch )";

// Appends an entry with heap copies of fsw and psw. false when memory runs out.
bool AppendPair(ZanbListBuilder<FswPswList>& pairs, const std::string& fsw, const std::string& psw) {
    FswPswList* entry = pairs.Append();
    if (!entry) return false;
    entry->Fsw = strdup(fsw.c_str());
    entry->Psw = strdup(psw.c_str());
    return entry->Fsw && entry->Psw;
}

// Makes series br current; br_name is how the call shows it.
int SetSeries(ZanbFrame& frame, const char* br, const char* br_name) {
    const std::string call = std::string("coapiSetBaureihe( ") + br_name + " )";
    return frame.Coapi(__LINE__, "coapiSetBaureihe", zanbTraceFormatArgs("s", {{br_name, br}}), call.c_str(),
                       [&] { return coapiSetBaureihe(br); });
}

// Sets the ASWs of the list in order, the first clearing the coding
// library's switches. 0 or the first failing call's code.
int SetAsws(ZanbFrame& frame, const AswList* asws) {
    int first = 1;
    for (const AswList* asw = asws; asw; asw = asw->next, first = 0) {
        const char* name = asw->AswName ? asw->AswName : "";
        if (frame.Coapi(__LINE__, "coapiSetAswAscii",
                        zanbTraceFormatArgs("bs", {{"FirstEntry", first}, {"AswStr", name}}),
                        "coapiSetAswAscii( FirstEntry, AswStr )",
                        [&] { return coapiSetAswAscii(first, name); }))
            return frame.code();
    }
    return 0;
}

// Sets the pairs of the list in order, the first starting a new current list.
// 0 or the first failing call's code.
int SetPairs(ZanbFrame& frame, const FswPswList* pairs) {
    int first = 1;
    for (const FswPswList* fpl = pairs; fpl; fpl = fpl->next, first = 0) {
        const char* fsw = fpl->Fsw ? fpl->Fsw : "";
        const char* psw = fpl->Psw ? fpl->Psw : "";
        if (frame.Coapi(__LINE__, "coapiSetFswPswAscii",
                        zanbTraceFormatArgs("bss", {{"FirstEntry", first}, {"Fsw", fsw}, {"Psw", psw}}),
                        "coapiSetFswPswAscii( FirstEntry, fpl_in->Fsw, fpl_in->Psw )",
                        [&] { return coapiSetFswPswAscii(first, fsw, psw); }))
            return frame.code();
    }
    return 0;
}

// Reads the coding library's current FSW/PSW list into the caller's outputs,
// each word cut to 25 characters. A failing first read gives NULL and 0, a
// later one NULL and -1. 0 or the failing read's code.
int ReadCurrentPairs(ZanbFrame& frame, FswPswList** out, int32_t* count) {
    ZanbListBuilder<FswPswList> pairs;
    int32_t n = 0;
    std::string fsw, psw;
    for (int first = 1;; first = 0) {
        coapiCEMResetErrorList();
        int rc = coapiGetFswPswAscii(first, &fsw, &psw);
        if (rc == 0 && fsw.empty()) break;
        if (rc == 0 && !AppendPair(pairs, fsw.substr(0, kWordMax), psw.substr(0, kWordMax)))
            rc = frame.Fail(__LINE__, "ZANB", ZANB_ERR_SYSTEM, "Out of memory.");
        else if (rc != 0)
            frame.InternalFailure(__LINE__, kFswPswAsciiCall, rc);
        if (rc != 0) {
            freeFswPswEntries(&pairs.first);
            *out = nullptr;
            *count = first ? 0 : -1;
            return rc;
        }
        ++n;
    }
    *out = pairs.first;
    *count = n;
    return 0;
}

// Reads the individual pairs of class I0 (named by their FSW) into the
// caller's outputs. 0 or the failing read's code (nothing handed out).
int ReadIndividualPairs(ZanbFrame& frame, FswPswList** out, int32_t* count) {
    ZanbListBuilder<FswPswList> pairs;
    int32_t n = 0;
    for (int first = 1;; first = 0) {
        std::string fsw, psw, individ_type;
        int flag = 0, items_to_fetch = 0;
        coapiCEMResetErrorList();
        int rc = coapiGetIndividFswPswList(first, 1, "I0", &fsw, &psw, &individ_type, &flag, &items_to_fetch);
        if (rc == 0 && items_to_fetch == 0) break;
        if (rc == 0 && !AppendPair(pairs, fsw, psw))
            rc = frame.Fail(__LINE__, "ZANB", ZANB_ERR_SYSTEM, "Out of memory.");
        else if (rc != 0)
            frame.InternalFailure(__LINE__, kIndividListCall, rc);
        if (rc != 0) {
            freeFswPswEntries(&pairs.first);
            return rc;
        }
        ++n;
    }
    *out = pairs.first;
    *count = n;
    return 0;
}

// Collects the individual pairs the current ASWs give in series br and reads
// them into the outputs. br_name is how the calls show the series.
int CollectIndividualPairs(ZanbFrame& frame, const char* br, const char* br_name, FswPswList** out,
                           int32_t* count) {
    const std::string call = std::string("coapiGetIndividFswPsw( ") + br_name + " , get_FSWPSW_from_ASW)";
    if (frame.Coapi(__LINE__, "coapiGetIndividFswPsw",
                    zanbTraceFormatArgs("si", {{br_name, br}, {"get_FSWPSW_from_ASW", 1}}), call.c_str(),
                    [&] { return coapiGetIndividFswPsw(br, 1); }))
        return frame.code();
    return ReadIndividualPairs(frame, out, count);
}

// The entry arguments of the three ASW functions.
std::string AswArgs(const char* Br, const AswList* asws, FswPswList** list, int32_t* count) {
    return zanbTraceFormatArgs("sppp", {{"Br", Br},
                                        {"AswList", static_cast<const void*>(asws)},
                                        {"FswPswList", static_cast<const void*>(list)},
                                        {"FswPswListCount", static_cast<const void*>(count)}});
}

// zanbGetFswPswFromAsw and zanbGetFswPswModifiedByAsw: the series' list
// derived from the ASWs, plainly or with the order expressions widened.
int DeriveFromAsw(const char* function, const char* Br, const AswList* asws, FswPswList** list,
                  int32_t* count, bool modified) {
    ZanbFrame frame(function, __FILE__, __LINE__, AswArgs(Br, asws, list, count), kZanbExported);
    if (frame.RequireTexts(__LINE__, {{"Br", Br}})) return frame.code();
    if (!asws) return frame.Refuse(__LINE__, "'AswList' is <NULL>.");
    if (!list) return frame.Refuse(__LINE__, "'FswPswList' is <NULL>.");
    if (!count) return frame.Refuse(__LINE__, "'FswPswListCount' is <NULL>.");
    if (SetSeries(frame, Br, "Br") || SetAsws(frame, asws)) return frame.Leave(__LINE__);
    const int rc =
        modified ? frame.Coapi(__LINE__, "coapiFswPswModifiedByAsw", zanbTraceFormatArgs("s", {{"Br", Br}}),
                               "coapiFswPswModifiedByAsw( Br )", [&] { return coapiFswPswModifiedByAsw(Br); })
                 : frame.Coapi(__LINE__, "coapiGetFswPswFromAsw", zanbTraceFormatArgs("s", {{"Br", Br}}),
                               "coapiGetFswPswFromAsw( Br )", [&] { return coapiGetFswPswFromAsw(Br); });
    if (rc == 0) ReadCurrentPairs(frame, list, count);
    return frame.Leave(__LINE__);
}

}  // namespace

int32_t zanbGetFswPswFromAsw(const char* Br, const AswList* asws, FswPswList** list, int32_t* count) {
    return DeriveFromAsw("zanbGetFswPswFromAsw()", Br, asws, list, count, false);
}

int32_t zanbGetFswPswModifiedByAsw(const char* Br, const AswList* asws, FswPswList** list, int32_t* count) {
    return DeriveFromAsw("zanbGetFswPswModifiedByAsw()", Br, asws, list, count, true);
}

int32_t zanbGetIndividFswPswFromAsw(const char* Br, const AswList* asws, FswPswList** list, int32_t* count) {
    ZanbFrame frame("zanbGetIndividFswPswFromAsw()", __FILE__, __LINE__, AswArgs(Br, asws, list, count),
                    kZanbExported);
    // Every failure, a refused argument too, hands out no list and -1.
    if (list) *list = nullptr;
    if (count) *count = -1;
    if (frame.RequireTexts(__LINE__, {{"Br", Br}})) return frame.code();
    if (!asws) return frame.Refuse(__LINE__, "'AswList' is <NULL>.");
    if (!list) return frame.Refuse(__LINE__, "'FswPswList' is <NULL>.");
    if (!count) return frame.Refuse(__LINE__, "'FswPswListCount' is <NULL>.");
    if (SetSeries(frame, Br, "Br") == 0 && SetAsws(frame, asws) == 0)
        CollectIndividualPairs(frame, Br, "Br", list, count);
    return frame.Leave(__LINE__);
}

int32_t zanbGetIndividFswPswFromFa(const ZANBCARDATA* CarData, FswPswList** list, int32_t* count) {
    ZanbFrame frame("zanbGetIndividFswPswFromFa()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("@pp", {{"CarData", CarData},
                                                {"FswPswList", static_cast<const void*>(list)},
                                                {"FswPswListCount", static_cast<const void*>(count)}}),
                    kZanbExported);
    if (list) *list = nullptr;
    if (count) *count = -1;
    if (frame.CheckCarData(__LINE__, CarData)) return frame.code();
    if (CarData->Type != ZANB_CARDATA_FA) return frame.RefuseQuietly(__LINE__, "", ZANB_ERR_NOT_SUPPORTED);
    if (!list) return frame.Refuse(__LINE__, "'FswPswList' is <NULL>.");
    if (!count) return frame.Refuse(__LINE__, "'FswPswListCount' is <NULL>.");
    const char* fa = CarData->Ident.Fa.FaStream;
    if (SetSeries(frame, CarData->Br, "CarData->Br") ||
        frame.Coapi(__LINE__, "coapiSetFgNr",
                    zanbTraceFormatArgs("sb", {{"CarData->FgNr", CarData->FgNr}, {"add_Checksum", 1}}),
                    "coapiSetFgNr( CarData->FgNr, add_Checksum )",
                    [&] { return coapiSetFgNr(CarData->FgNr, 1); }) ||
        frame.Coapi(__LINE__, "coapiSetAuftrag",
                    zanbTraceFormatArgs("s", {{"CarData->Ident.Fa.FaStream", fa}}),
                    "coapiSetAuftrag( CarData->Ident.Fa.FaStream )", [&] { return coapiSetAuftrag(fa); }) ||
        frame.CoapiPlain(__LINE__, "coapiGetAswFromAuftrag", coapiGetAswFromAuftrag))
        return frame.Leave(__LINE__);
    CollectIndividualPairs(frame, CarData->Br, "CarData->Br", list, count);
    return frame.Leave(__LINE__);
}

// ---- The FSW/PSW trace file --------------------------------------------------

namespace {

// The first word of text from position at on (blanks and tabs before it
// skipped); it ends at white space.
std::string FirstWord(const std::string& text, size_t at) {
    const char* const kSpace = " \t\r\n\v\f";
    const size_t begin = text.find_first_not_of(kSpace, at);
    if (begin == std::string::npos) return "";
    const size_t end = text.find_first_of(kSpace, begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// A word of the trace file within its limits: 26 characters are cut to 25,
// 27 or more refused. false when refused.
bool TakeWord(std::string* word) {
    if (word->size() > kWordMax + 1) return false;
    word->resize(std::min(word->size(), kWordMax));
    return true;
}

// The next line of the file without its line feed, cut to its first 128
// characters (a longer line's tail is read and dropped). false at the end.
bool NextTraceLine(FILE* file, std::string* line) {
    line->clear();
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line->size() < kTraceLineMax) line->push_back(static_cast<char>(c));
    }
    return any;
}

}  // namespace

int zanbReadFswPswTraceFile(const std::string& path, FswPswList** list, int32_t* count) {
    *list = nullptr;
    FILE* file = platform::PathFopen(path, "rb");
    if (!file) return ZANB_ERR_OPEN_FILE;
    ZanbListBuilder<FswPswList> pairs;
    int32_t n = 0;
    std::string fsw, line;
    int rc = 0;
    while (rc == 0 && NextTraceLine(file, &line)) {
        const bool psw_line = !line.empty() && line[0] == '\t';
        std::string word = FirstWord(line, psw_line ? 1 : 0);
        if (!TakeWord(&word))
            rc = ZANB_ERR_TOO_LONG;
        else if (!psw_line)
            fsw = word;
        else if (!AppendPair(pairs, fsw, word))
            rc = ZANB_ERR_SYSTEM;
        else
            ++n;
    }
    if (rc == 0 && std::ferror(file)) rc = ZANB_ERR_OPEN_FILE;
    std::fclose(file);
    if (rc != 0) {
        freeFswPswEntries(&pairs.first);
        return rc;
    }
    *list = pairs.first;
    *count = n;
    return 0;
}

namespace {

// Has the coding library write its current list with every PSW of each FSW
// into "fp_mult1.trc" of its working directory and reads it back from there,
// where it was written (also for a process of its own working directory).
int TraceAndReadPairs(ZanbFrame& frame, FswPswList** list, int32_t* count) {
    if (frame.Coapi(__LINE__, "coapiTraceFswMultiplePsw",
                    zanbTraceFormatArgs("sb", {{"fswpsw_trace", kZanbFswPswTraceFile}, {"do_delete", 1}}),
                    "coapiTraceFswMultiplePsw( fswpsw_trace, do_delete )",
                    [&] { return coapiTraceFswMultiplePsw(kZanbFswPswTraceFile, 1); }))
        return frame.code();
    std::string path;
    if (coapiGetAbsPathInfo(kWorkingDir, kZanbFswPswTraceFile, &path) != 0)
        return frame.Fail(__LINE__, "ZANB", ZANB_ERR_OPEN_FILE, "Cannot find the FSW/PSW trace file.");
    if (int rc = zanbReadFswPswTraceFile(path, list, count); rc != 0) {
        const char* reason = rc == ZANB_ERR_TOO_LONG ? "A word of the FSW/PSW trace file '%s' is too long."
                                                     : "Cannot read the FSW/PSW trace file '%s'.";
        return frame.Fail(__LINE__, "ZANB", rc, zanbFormat(reason, path.c_str()));
    }
    return 0;
}

}  // namespace

// ---- Manual changes ------------------------------------------------------------

int32_t zanbChangeFswPsw(const char* Br, const FswPswList* base, const FswPswList* changes,
                         FswPswList** changed, int32_t* count) {
    ZanbFrame frame(
        "zanbChangeFswPsw()", __FILE__, __LINE__,
        zanbTraceFormatArgs("spppp", {{"Br", Br},
                                      {"FswPswList", static_cast<const void*>(base)},
                                      {"FswPswManList", static_cast<const void*>(changes)},
                                      {"FswPswChangedList", static_cast<const void*>(changed)},
                                      {"FswPswChangedListCount", static_cast<const void*>(count)}}),
        kZanbExported);
    if (changed) *changed = nullptr;
    if (count) *count = -1;
    if (frame.RequireTexts(__LINE__, {{"Br", Br}})) return frame.code();
    if (!base) return frame.Refuse(__LINE__, "'FswPswList' is <NULL>.");
    if (!changes) return frame.Refuse(__LINE__, "'FswPswManList' is <NULL>.");
    if (!changed) return frame.Refuse(__LINE__, "'FswPswChangedList' is <NULL>.");
    if (!count) return frame.Refuse(__LINE__, "'FswPswChangedListCount' is <NULL>.");
    // The change list becomes the manual change file, which the coding library
    // applies to the base list after its restart.
    if (SetSeries(frame, Br, "Br") || SetPairs(frame, changes) ||
        frame.Coapi(__LINE__, "coapiTraceFswPsw",
                    zanbTraceFormatArgs("sb", {{"man_fp_file", kZanbManualChangeFile}, {"do_delete", 1}}),
                    "coapiTraceFswPsw( man_fp_file, do_delete )",
                    [&] { return coapiTraceFswPsw(kZanbManualChangeFile, 1); }) ||
        zanbRestartCoapi(frame, __LINE__) || SetSeries(frame, Br, "Br") || SetPairs(frame, base) ||
        frame.CoapiPlain(__LINE__, "coapiChangeFswPsw", coapiChangeFswPsw))
        return frame.Leave(__LINE__);
    TraceAndReadPairs(frame, changed, count);
    return frame.Leave(__LINE__);
}

// ---- Net data through a CBD ------------------------------------------------------

int32_t zanbGetNettoDataFromCbd(const char* Br, const char* CBD, const FswPswList* pairs,
                                NettoDataChunk** Nettodata, int32_t** DataCount, int32_t* NumNettoData) {
    ZanbFrame frame("zanbGetNettoDataFromCbd()", __FILE__, __LINE__,
                    zanbTraceFormatArgs(
                        "ssp", {{"Br", Br}, {"CBD", CBD}, {"FswPswList", static_cast<const void*>(pairs)}}),
                    kZanbExported);
    if (Nettodata) *Nettodata = nullptr;
    if (DataCount) *DataCount = nullptr;
    if (NumNettoData) *NumNettoData = 0;
    if (frame.RequireTexts(__LINE__, {{"Br", Br}, {"CBD", CBD}})) return frame.code();
    if (!pairs) return frame.Refuse(__LINE__, "'FswPswList' is <NULL>.");
    if (!Nettodata) return frame.Refuse(__LINE__, "'Nettodata' is <NULL>.");
    if (!DataCount) return frame.Refuse(__LINE__, "'DataCount' is <NULL>.");
    if (!NumNettoData) return frame.Refuse(__LINE__, "'NumNettoData' is <NULL>.");
    std::vector<NettoDataChunk> chunks;
    if (SetSeries(frame, Br, "Br") || SetPairs(frame, pairs) ||
        frame.Coapi(__LINE__, "coapiGetNettoDataFromCbd", zanbTraceFormatArgs("s", {{"CBD", CBD}}),
                    "coapiGetNettoDataFromCbd( CBD )", [&] { return coapiGetNettoDataFromCbd(CBD); }) ||
        zanbCollectNettoChunks(frame, &chunks) ||
        zanbHandOutNettoChunks(frame, chunks, Nettodata, DataCount, NumNettoData)) {
        for (NettoDataChunk& chunk : chunks)
            freeNettoDataItemList(&chunk.DataList);
    }
    return frame.Leave(__LINE__);
}

int32_t zanbGetFswPswFromNettoData(const char* Br, const char* CBD, const NettoDataChunk* Nettodata,
                                   int32_t NettodataCount, FswPswList** list, int32_t* count) {
    ZanbFrame frame("zanbGetFswPswFromNettoData()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("sspipp", {{"Br", Br},
                                                   {"CBD", CBD},
                                                   {"Nettodata", static_cast<const void*>(Nettodata)},
                                                   {"NettodataCount", NettodataCount},
                                                   {"FswPswList", static_cast<const void*>(list)},
                                                   {"FswPswListCount", static_cast<const void*>(count)}}),
                    kZanbExported);
    if (list) *list = nullptr;
    if (count) *count = -1;
    if (frame.RequireTexts(__LINE__, {{"Br", Br}, {"CBD", CBD}})) return frame.code();
    if (!Nettodata) return frame.Refuse(__LINE__, "'Nettodata' is <NULL>.");
    if (!list) return frame.Refuse(__LINE__, "'FswPswList' is <NULL>.");
    if (!count) return frame.Refuse(__LINE__, "'FswPswListCount' is <NULL>.");
    if (SetSeries(frame, Br, "Br")) return frame.Leave(__LINE__);
    // The net-data file lies in the folder work of the search path; without a
    // search path, in the coding library's working directory.
    const std::string search_path = coapiGetSearchPath();
    std::string file = search_path + "\\work\\" + kZanbNettoWorkFile;
    if (search_path.empty() && coapiGetAbsPathInfo(kWorkingDir, kZanbNettoWorkFile, &file) != 0)
        file = kZanbNettoWorkFile;
    if (int rc = zanbTraceNettoDataToFile(file.c_str(), Nettodata, NettodataCount); rc != 0) {
        // An older file must not be decoded in place of these net data.
        frame.InternalFailure(__LINE__,
                              "zanbTraceNettoDataToFile( fq_net_dat_file, Nettodata, NettodataCount )", rc);
        return frame.Leave(__LINE__);
    }
    if (frame.Coapi(__LINE__, "coapiGetFswPswFromNettoData",
                    zanbTraceFormatArgs("ss", {{"CBD", CBD}, {"fq_net_dat_file", file.c_str()}}),
                    "coapiGetFswPswFromNettoData( CBD, fq_net_dat_file )",
                    [&] { return coapiGetFswPswFromNettoData(CBD, file.c_str()); }) == 0)
        TraceAndReadPairs(frame, list, count);
    return frame.Leave(__LINE__);
}
