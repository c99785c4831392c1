// The coding API core's function and parameter values (coapi.h): the FSW/PSW
// list derived from the ASW set or a CBD, set, walked, traced, read from and
// changed or filtered by list files, and the CBD lists per FSW.
#include "coding/coapi/coapi.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "coding/base/coapi_errors.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/cvt_proc.h"
#include "coding/cdh/sw_array.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi_local.h"
#include "coding/coapi/coapipfd.h"
#include "platform/path.h"
#include "platform/text.h"

using namespace coapi_local;

namespace {

// Keeps the list that gives each FSW its PSW entry, and the CBD lists that are judged against it.
// Entries are put in by derivation from the ASW set, by a CBD, by list files or pair by pair
// through the two set functions, which the change and filter files also go through. One cursor in
// the shared state serves the text and the binary walk, so a walk starts with first set and must
// not be mixed with another. Writing goes through the array itself and leaves that cursor alone.
// The CBD part first collects names, then selects the list's FSWs and keeps the CBDs whose mask
// holds a unit for them.
const size_t kSwArgumentMax = 80;  // characters of a keyword argument that are looked at

// The cut comes before any check, so a longer argument is judged by its first max characters
// alone.
std::string Cut(const char* text, size_t max) {
    return std::string(Text(text)).substr(0, max);
}

// Fills the list from the CVT file with the evaluation flag.
int DeriveFromAsw(const char* function, const char* br, int widened) {
    std::string coding_br;
    if (checkBaureihe(br, &coding_br) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, function, 1, Text(br));
    if (cvtGetFswPswFromAsw(widened) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, function, 2);
    // The list is already filled here; a failing trace still becomes the result of the whole
    // derivation.
    if (coapiTestTrace(COAPI_TRACE_FSWPSW)) return coapiTraceFswPsw("", 1);
    return 0;
}

// The walk of the list getters: the next FSW with an entry from the cursor on,
// its keyword and (PSW) the keyword of its PSW. several_skipped passes over an
// FSW with several PSWs.
int WalkFswPswText(int first, std::string* fsw, std::string* psw, bool several_skipped) {
    // Both text getters share this walk, so the single-PSW getter also reports under this name.
    static const char kFunction[] = "coapiGetFswPswAscii";
    std::string s1, s2;
    // Either output may be null; a local string then takes its place, so the walk below needs no
    // null checks.
    std::string* fsw_out = fsw ? fsw : &s1;
    std::string* psw_out = psw ? psw : &s2;
    fsw_out->clear();
    psw_out->clear();
    CoapiState& st = coapiState();
    // Without first the walk resumes at the cursor that coapiGetFswPswBinary moves as well. An
    // error return leaves the cursor where it was: with the cursor at 5 and a failure at FSW 9,
    // the next call starts at 5 again and meets the same failure.
    if (first) st.fsw_cursor = 0;
    for (int id = st.fsw_cursor; id < kSwFswCount; ++id) {
        uint16_t entry = 0;
        if (GetParaSwFromArray(uint16_t(id), &entry) != 0)
            return CEMSetError1(kCoapiErrPswKeyword, CEM_ERROR, kModule, kFunction, 1,
                                std::to_string(id).c_str());
        if (entry == 0) continue;
        if (GetKeyWord(uint16_t(id), fsw_out, DEF_FSW) != 0)
            return CEMSetError1(kCoapiErrFswKeyword, CEM_ERROR, kModule, kFunction, 2,
                                std::to_string(id).c_str());
        // The keyword was already fetched and must be cleared: an empty FSW is the callers' sign
        // for the end, and a leftover keyword would look like a find if no further entry followed.
        if (entry == kSwSeveralPsw && several_skipped) {
            fsw_out->clear();
            continue;
        }
        // Three cases meet here. A variable PSW succeeds and leaves the PSW text empty; the
        // several-PSW marker is an error, since one string cannot name them all; anything else is
        // an identifier whose keyword is looked up.
        if (entry != kSwVariablePsw && (entry == kSwSeveralPsw || GetKeyWord(entry, psw_out, DEF_PSW) != 0)) {
            fsw_out->clear();
            psw_out->clear();
            return CEMSetError1(kCoapiErrPswKeyword, CEM_ERROR, kModule, kFunction, 3,
                                std::to_string(entry).c_str());
        }
        // The cursor is set behind the entry just delivered: after FSW 12 it is 13, so the next
        // call cannot return 12 again.
        st.fsw_cursor = id + 1;
        return 0;
    }
    // The end is no error: the result is 0 with both texts empty, and the cursor stays at the end
    // so that further calls say the same until first is set.
    st.fsw_cursor = kSwFswCount;
    return 0;
}

// Writes one PSW line: a tab, the keyword (or "unknown" for a placeholder
// the form names so) and a line feed. 1142 at step when it has no keyword.
int WritePswLine(FILE* f, uint16_t psw, const std::string& path, const CoapiFswPswForm& form, int step) {
    std::string keyword;
    if (GetKeyWord(psw, &keyword, DEF_PSW) != 0)
        return CEMSetError1(kCoapiErrPswKeyword, CEM_ERROR, form.module, form.function, step, path.c_str());
    // Only the first five characters count, so a placeholder with any ending is replaced; a
    // shorter keyword never matches.
    if (form.unknown && keyword.compare(0, 5, "xxxxx") == 0) keyword = "unknown";
    WriteText(f, "\t" + keyword + "\n");
    return 0;
}

// Writes the PSW lines of an FSW with several PSWs, in their stored order.
int WriteSeveralPsw(FILE* f, uint16_t fsw, const std::string& path, const CoapiFswPswForm& form) {
    uint16_t psw = 0;
    // Starts at 1 so that the first PSW is fetched; after that each fetch says whether another one
    // follows.
    int more = 1;
    while (more) {
        if (GetNextParaSwFromMultiArray(fsw, &psw, &more) != 0)
            return CEMSetError1(kCoapiErrPswKeyword, CEM_ERROR, form.module, form.function, 6, path.c_str());
        if (psw == 0) return 0;  // no pair kept for the FSW
        if (int r = WritePswLine(f, psw, path, form, 6)) return r;
    }
    return 0;
}

// Goes through the array by ascending FSW number and writes each keyword on its own line with its
// PSW lines below. A failure stops at once, and the lines written before it remain in the file.
int WriteFswPswList(FILE* f, const std::string& path, const CoapiFswPswForm& form) {
    for (int id = 0; id < kSwFswCount; ++id) {
        uint16_t entry = 0;
        if (GetParaSwFromArray(uint16_t(id), &entry) != 0)
            return CEMSetError1(kCoapiErrPswKeyword, CEM_ERROR, form.module, form.function, 4, path.c_str());
        // An entry with a variable PSW has no PSW keyword to write, so the FSW is left out
        // altogether, although the walking getters do return it.
        if (entry == 0 || entry == kSwVariablePsw) continue;
        std::string keyword;
        if (GetKeyWord(uint16_t(id), &keyword, DEF_FSW) != 0)
            return CEMSetError1(kCoapiErrFswKeyword, CEM_ERROR, form.module, form.function, 5, path.c_str());
        WriteText(f, keyword + "\n");
        int r = 0;
        // Only a form with several expands the marker into its PSWs; otherwise the entry itself is
        // looked up as it stands. The step differs because step 6 belongs to the expanded lines
        // when the form has several.
        if (entry == kSwSeveralPsw && form.several)
            r = WriteSeveralPsw(f, uint16_t(id), path, form);
        else
            r = WritePswLine(f, entry, path, form, form.several ? 7 : 6);
        if (r != 0) return r;
    }
    return 0;
}

// The trace file is resolved before anything is opened, so a failure there leaves the file
// untouched.
int TraceFswPsw(const char* function, const char* file, int new_file, bool several) {
    std::string path;
    if (int r = ResolveTraceFile(function, COAPI_TRACE_FSWPSW, file, &path)) return r;
    return coapiWriteFswPswFile(path, new_file, {kModule, function, several, false});
}

// The reader's own code is not passed on: any failure of it comes back as the report of step 3
// with the resolved path.
int ReadFswPswList(const char* function, const char* file, int several) {
    const std::string name = Text(file);
    if (name.empty()) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, function, 1);
    std::string path;
    if (coapiGetAbsPathInfo(kWorkDir, name.c_str(), &path) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, function, 2, name.c_str());
    if (ReadFswPswListFile(path.c_str(), several) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, function, 3, path.c_str());
    return 0;
}

// Reads FSW_PSW.MAN to its end (see coapiChangeFswPsw). 0 or the report.
int ApplyChangeFile(FILE* f) {
    // first is 0, so the pairs are laid over the present list instead of replacing it. The result
    // of each pair is dropped, so one refused pair does not stop the rest, and only the reading
    // itself decides what this returns.
    return ReadSwBlocks(f, {"coapiChangeFswPsw", 3, 4}, [](const std::string& fsw, const std::string& psw) {
        coapiSetFswPswAscii(0, fsw.c_str(), psw.c_str());  // a refused pair is reported there
    });
}

// The FSW a filter word names: an FSW keyword (ascii) or a decimal
// identifier 0 to 11699. False when it names none.
bool FilterWordFsw(const std::string& word, bool ascii, uint16_t* fsw) {
    if (ascii) return GetKeyId(word.c_str(), fsw, DEF_FSW) == 0;
    // Digits alone rule out a sign, and five of them at most keep std::stoi within range. "00012"
    // names FSW 12, "11700" passes here but fails the range check below, and "123456" is refused
    // at once.
    if (word.empty() || word.size() > 5 || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int id = std::stoi(word);
    if (id >= kSwFswCount) return false;
    *fsw = uint16_t(id);
    return true;
}

// Removes the FSW of every line of an open filter file. 0 or the code.
int ApplyFilterFile(FILE* f, bool ascii) {
    std::string line;
    while (ListFileReadHead(f, kSwLineMax, &line)) {
        if (line.empty() || IsCommentStart(line[0]) || IsWhite(line[0])) continue;
        // Upper-casing lets keywords in the filter file be written in either case.
        for (char& c : line)
            c = platform::AsciiUpper(c);
        // The word ends at the first blank, tab or line end, so text behind it is ignored; a line
        // without any of these is taken whole.
        const std::string word = line.substr(0, line.find_first_of(" \t\r\n"));
        uint16_t fsw = 0;
        // A word that names no FSW ends the filtering; FSWs removed by earlier lines stay removed.
        if (!FilterWordFsw(word, ascii, &fsw))
            return CEMSetError1(kCoapiErrFswKeyword, CEM_ERROR, kModule, "coapiFilterFswPsw", 3,
                                word.c_str());
        // PSW 0 is accepted by coapiSetFswPswBinary without a check and stands for removal; first
        // must be 0 here, or the whole list would be emptied.
        if (int r = coapiSetFswPswBinary(0, fsw, 0)) return r;
    }
    return ReadEnded(f, "coapiFilterFswPsw", 4);
}

// Selects only the list's FSWs. 0, 1000 (step 2 reported) when the list is
// not walked, or the handler's code.
int SelectListFsws() {
    // Everything is deselected first, so that FSWs selected earlier but not in the list cannot
    // count when the CBDs are examined.
    CDHInactivateAllFsw();
    std::string fsw, psw;
    // The walk rewinds and moves the shared cursor, so a caller's own walk does not survive this.
    // An FSW with several PSWs makes the getter fail and ends the selection with step 2.
    for (int first = 1;; first = 0) {
        if (coapiGetFswPswAscii(first, &fsw, &psw) != 0)
            return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, "coapiReadSgProFsw", 2);
        if (fsw.empty()) return 0;
        int err = 0;
        CDHActivateFsw(fsw.c_str(), &err);
        if (err != 0) return err;
    }
}

// True when the CBD's mask for the selected FSWs holds a unit; 0 or the report.
int CbdTouched(const std::string& cbd_file, bool* touched) {
    static const char kFunction[] = "coapiReadSgProFsw";
    // The mask call takes no file name, so the CBD must be named before it; the count is then
    // asked of the data that call produced.
    CDHSetCbdName(cbd_file.c_str());
    int err = 0;
    CDHGetNettoMaskFromCbd(&err);
    if (err != 0) return CEMSetError1(kCoapiErrCbd, CEM_ERROR, kModule, kFunction, 3, cbd_file.c_str());
    int count = 0;
    // Only the number of units matters here, so the other outputs are passed as null.
    if (coapiGetNettoData(nullptr, nullptr, nullptr, &count, nullptr, 1) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 4, cbd_file.c_str());
    *touched = count > 0;
    return 0;
}

}  // namespace

int coapiGetFswPswFromAsw(const char* br) {
    return DeriveFromAsw("coapiGetFswPswFromAsw", br, 0);
}

// Differs from coapiGetFswPswFromAsw only in the evaluation flag handed to the CVT step.
int coapiFswPswModifiedByAsw(const char* br) {
    return DeriveFromAsw("coapiFswPswModifiedByAsw", br, 1);
}

int coapiGetFswMultiplePswFromCbd(const char* cbd_file, int flags) {
    static const char kFunction[] = "coapiGetFswMultiplePswFromCbd";
    if (!*Text(cbd_file)) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    CDHSetCbdName(cbd_file);
    int err = 0;
    CDHGetAllFswPswFromCbd("", flags, &err);
    if (err != 0) return CEMSetError1(kCoapiErrCbd, CEM_ERROR, kModule, kFunction, 2, cbd_file);
    // Traced in the form with several PSWs, because a CBD can give one FSW more than one.
    if (coapiTestTrace(COAPI_TRACE_FSWPSW)) return coapiTraceFswMultiplePsw("", 1);
    return 0;
}

int coapiSetFswPswAscii(int first, const char* fsw, const char* psw) {
    static const char kFunction[] = "coapiSetFswPswAscii";
    // Both arrays are reset together, since the marker in the first refers to pairs kept in the
    // second. This happens before the arguments are checked, so a refused call with first set
    // still leaves the list empty.
    if (first) {
        InitFktParaSwArray();
        InitFktParaSwMultiArray();
    }
    std::string f = Cut(fsw, kSwArgumentMax), p = Cut(psw, kSwArgumentMax);
    if (f.empty()) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    if (p.empty()) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    // The check gets the string itself and not a copy, so the identifier lookup below works with
    // whatever form the check leaves.
    if (coapiValidateSwStr(&f, DEF_FSW) != 0)
        return CEMSetError1(kCoapiErrFswKeyword, CEM_ERROR, kModule, kFunction, 3, f.c_str());
    if (coapiValidateSwStr(&p, DEF_PSW) != 0)
        return CEMSetError1(kCoapiErrPswKeyword, CEM_ERROR, kModule, kFunction, 4, p.c_str());
    uint16_t fsw_id = 0, psw_id = 0;
    if (GetKeyId(f.c_str(), &fsw_id, DEF_FSW) != 0)
        return CEMSetError1(kCoapiErrFswKeyword, CEM_ERROR, kModule, kFunction, 5, f.c_str());
    if (GetKeyId(p.c_str(), &psw_id, DEF_PSW) != 0)
        return CEMSetError1(kCoapiErrPswKeyword, CEM_ERROR, kModule, kFunction, 6, p.c_str());
    if (PutFktParaSwToArray(fsw_id, psw_id) != 0) {
        coapiState().err_text = (f + ", " + p).substr(0, 199);
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 7, coapiState().err_text.c_str());
    }
    return 0;
}

int coapiSetFswPswBinary(int first, int fsw, int psw) {
    static const char kFunction[] = "coapiSetFswPswBinary";
    if (first) {
        InitFktParaSwArray();
        InitFktParaSwMultiArray();
    }
    if (coapiValidateSwBin(fsw, DEF_FSW) != 0)
        return CEMSetError1(kCoapiErrFswKeyword, CEM_ERROR, kModule, kFunction, 1,
                            std::to_string(fsw).c_str());
    // PSW 0 is no identifier but the request to remove the FSW, as ApplyFilterFile uses it, so it
    // skips the check.
    if (psw != 0 && coapiValidateSwBin(psw, DEF_PSW) != 0)
        return CEMSetError1(kCoapiErrPswKeyword, CEM_ERROR, kModule, kFunction, 2,
                            std::to_string(psw).c_str());
    // Narrowing to 16 bits comes only after the checks above have accepted the numbers.
    if (PutFktParaSwToArray(uint16_t(fsw), uint16_t(psw)) != 0) {
        coapiState().err_text = std::to_string(fsw) + ", " + std::to_string(psw);
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3, coapiState().err_text.c_str());
    }
    return 0;
}

// Stops with an error at an FSW that has several PSWs; coapiGetFswSinglePswAscii passes over it
// instead.
int coapiGetFswPswAscii(int first, std::string* fsw, std::string* psw) {
    return WalkFswPswText(first, fsw, psw, false);
}

int coapiGetFswSinglePswAscii(int first, std::string* fsw, std::string* psw) {
    return WalkFswPswText(first, fsw, psw, true);
}

int coapiGetFswPswBinary(int first, int* fsw, int* psw) {
    int s1 = 0, s2 = 0;
    int* fsw_out = fsw ? fsw : &s1;
    int* psw_out = psw ? psw : &s2;
    *fsw_out = *psw_out = 0;
    CoapiState& st = coapiState();
    if (first) st.fsw_cursor = 0;
    for (int id = st.fsw_cursor; id < kSwFswCount; ++id) {
        uint16_t entry = 0;
        if (GetParaSwFromArray(uint16_t(id), &entry) != 0)
            return CEMSetError1(kCoapiErrPswKeyword, CEM_ERROR, kModule, "coapiGetFswPswBinary", 1,
                                std::to_string(id).c_str());
        if (entry == 0) continue;
        *fsw_out = id;
        *psw_out = entry == kSwVariablePsw ? 0 : entry;
        st.fsw_cursor = id + 1;
        return 0;
    }
    // At the end both outputs keep the 0 set at the start, and the result is still 0.
    st.fsw_cursor = kSwFswCount;
    return 0;
}

int coapiWriteFswPswFile(const std::string& path, int create, const CoapiFswPswForm& form) {
    FILE* f = OpenTraceFile(form.function, path, create, 3, form.module);
    if (!f) return kCoapiErrCreate;
    // The result is held until the file is closed, so a failed list does not leave it open.
    const int r = WriteFswPswList(f, path, form);
    std::fclose(f);
    return r;
}

int coapiTraceFswPsw(const char* file, int new_file) {
    return TraceFswPsw("coapiTraceFswPsw", file, new_file, false);
}

int coapiTraceFswMultiplePsw(const char* file, int new_file) {
    return TraceFswPsw("coapiTraceFswMultiplePsw", file, new_file, true);
}

int coapiReadFswPsw(const char* file) {
    return ReadFswPswList("coapiReadFswPsw", file, 0);
}

int coapiReadFswMultiplePsw(const char* file) {
    return ReadFswPswList("coapiReadFswMultiplePsw", file, 1);
}

int coapiChangeFswPsw() {
    static const char kFunction[] = "coapiChangeFswPsw";
    static const char kName[] = "FSW_PSW.MAN";
    std::string path;
    if (coapiGetAbsPathInfo(kWorkDir, kName, &path) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1, kName);
    FILE* f = platform::PathFopen(path, "rb");
    // Here a file that cannot be opened is an error, unlike the optional filter file.
    if (!f) return CEMSetError1(kCoapiErrOpen, CEM_ERROR, kModule, kFunction, 2, path.c_str());
    const int r = ApplyChangeFile(f);
    std::fclose(f);
    return r;
}

int coapiFilterFswPsw() {
    static const char kFunction[] = "coapiFilterFswPsw";
    const std::string& setting = coapiState().fsw_filter;
    // NONE leaves the list untouched before any path is resolved or file opened.
    if (setting == "NONE") return 0;
    if (setting != "ASCII" && setting != "BINARY")
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1, setting.c_str());
    const bool ascii = setting == "ASCII";
    const char* name = ascii ? "FSWASC.FIL" : "FSWBIN.FIL";
    std::string path;
    if (coapiGetAbsPathInfo(kWorkDir, name, &path) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, name);
    // A null file has two meanings, told apart by r: it stays 0 when the optional file is absent
    // and holds the code when opening failed.
    int r = 0;
    FILE* f = OpenOptionalList(kFunction, path, 5, &r);
    if (!f) return r;  // no filter file: nothing is filtered
    r = ApplyFilterFile(f, ascii);
    std::fclose(f);
    return r;
}

int coapiSetSgProFsw(int first, const char* cbd_file) {
    static const char kFunction[] = "coapiSetSgProFsw";
    CoapiState& st = coapiState();
    // Only the value 1 starts a new list, where the FSW/PSW setters accept any nonzero first. The
    // old names are dropped even if the new one is then refused.
    if (first == 1) ClearList(&st.sg_pro_fsw_cbd);
    const std::string name = Text(cbd_file);
    if (name.empty()) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    if (!HasExtension(name))
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2,
                            name.substr(0, kCbdNameMax).c_str());
    // The name is stored as given, and a name added twice is examined and listed twice.
    st.sg_pro_fsw_cbd.items.push_back(name);
    return 0;
}

int coapiReadSgProFsw(int* count) {
    CoapiState& st = coapiState();
    // The result list and the count are reset before any check, so an early failure cannot leave
    // results of a previous run behind.
    ClearList(&st.sg_pro_fsw);
    if (count) *count = 0;
    if (st.sg_pro_fsw_cbd.items.empty())
        return CEMSetError(kCoapiErrCbd, CEM_ERROR, kModule, "coapiReadSgProFsw", 1);
    int err = 0;
    // Must come before SelectListFsws, which changes the selection; the saved state is brought
    // back once the CBDs have been examined.
    CDHSaveFswPswList(&err);
    if (err != 0) return err;
    if (int r = SelectListFsws()) return r;
    for (const std::string& cbd_file : st.sg_pro_fsw_cbd.items) {
        bool touched = false;
        if (int r = CbdTouched(cbd_file, &touched)) return r;
        // Names are added in the order they were set, so coapiGetSgProFsw delivers them in that
        // order.
        if (touched) st.sg_pro_fsw.items.push_back(cbd_file);
    }
    CDHRestoreFswPswList(&err);
    if (err != 0) return err;
    if (count) *count = int(st.sg_pro_fsw.items.size());
    return 0;
}

int coapiGetSgProFsw(int first, std::string* cbd_file) {
    CoapiList& list = coapiState().sg_pro_fsw;
    std::string scratch;
    std::string* out = cbd_file ? cbd_file : &scratch;
    out->clear();
    if (first == 1) list.index = 0;
    // The index moves only on a find. With two names the third call gives an empty string and
    // result 0, and so do later ones until first is 1.
    if (list.index < list.items.size()) *out = list.items[list.index++];
    return 0;
}

int coapiGetKindOfCoding(std::string* kind) {
    const std::string& word = coapiState().coding_kind;
    // The comparison is exact, so lower-case words are refused; an empty setting is valid and is
    // delivered as ZST.
    if (!word.empty() && word != "ZST" && word != "AT")
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, "coapiGetKindOfCoding", 1, word.c_str());
    if (kind) *kind = word.empty() ? "ZST" : word;
    return 0;
}

int coapiGetFswPswListBySachnummer(const char* part_number, int flag) {
    static const char kFunction[] = "coapiGetFswPswListBySachnummer";
    if (!*Text(part_number)) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    if (flag == 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    return -1;
}

int coapiGetPswSchnittmenge(const char* br) {
    std::string coding_br;
    if (checkBaureihe(br, &coding_br) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, "coapiGetPswSchnittmenge", 1, Text(br));
    return -1;
}
