// The coding API core's coding switches (coapi.h): the ASW bits set from a ZCS,
// walked, set and loaded from a list file, and the keyword checks of ASW, FSW,
// PSW and ECU names.
#include "coding/coapi/coapi.h"

#include <cstdint>
#include <string>

#include "coding/base/coapi_errors.h"
#include "coding/cdh/sw_array.h"
#include "coding/cdh/zst_proc.h"
#include "coding/coapi/coapi_local.h"
#include "coding/coapi/coapipfd.h"

using namespace coapi_local;

namespace {

// The keyword syntax of kinds 0 ASW, 1 FSW, 2 PSW and 3 ECU name: the longest
// keyword, the kind's error code, the step of a keyword missing from the table
// (0: kind 3 has none) and whether it is spelled in lower case.
struct SwKind {
    size_t longest;
    int code;
    int table_step;
    bool lower;
};

// Indexed by kind, so the rows must stay in the order of the DEF_ values; the same number is
// passed on to the keyword table. The table steps 4 to 6 follow on from the steps 1 to 3 that
// coapiValidateSwStr uses for all kinds.
const SwKind kSwKinds[4] = {
    {.longest = 15, .code = kCoapiErrAswKeyword, .table_step = 4, .lower = false},
    {.longest = 25, .code = kCoapiErrFswKeyword, .table_step = 5, .lower = false},
    {.longest = 25, .code = kCoapiErrPswKeyword, .table_step = 6, .lower = true},
    {.longest = 20, .code = kCoapiErrEcuName, .table_step = 0, .lower = false},
};

// The first set ASW bit from `from` upwards, or -1.
int NextAsw(int from) {
    // An id whose check fails is passed over like one that is not set. A start at or beyond
    // kSwAswBits gives -1 at once, which is how a walk ends after the last bit.
    for (int id = from; id < kSwAswBits; ++id) {
        int set = 0;
        if (CheckAswInArray(uint16_t(id), &set) == 0 && set) return id;
    }
    return -1;
}

}  // namespace

int coapiGetAswFromZcs(const char* gm, const char* sa, const char* vn) {
    static const char kFunction[] = "coapiGetAswFromZcs";
    // Each part is cut to its fixed length, 9, 17 and 11 characters, so longer input is shortened
    // and not refused here.
    const std::string g = std::string(Text(gm)).substr(0, 9), s = std::string(Text(sa)).substr(0, 17),
                      v = std::string(Text(vn)).substr(0, 11);
    if (coapiSetZcs(g.c_str(), s.c_str(), v.c_str(), 0) != 0)
        return CEMSetError(kCoapiErrZcs, CEM_ERROR, kModule, kFunction, 1);
    if (zstGetAswFromZcs() != 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    // The switches are already set at this point. With the trace on, its result becomes the result
    // of the function, so a failure here does not mean that the set is missing.
    if (coapiTestTrace(COAPI_TRACE_ASW)) return coapiTraceAsw("", 1);
    return 0;
}

// Walks the set switches as keywords. The output is cleared first, and the end is a success with
// an empty keyword, so callers must test the text as well as the result.
int coapiGetAswAscii(int first, std::string* asw) {
    std::string scratch;
    std::string* out = asw ? asw : &scratch;
    out->clear();
    CoapiState& st = coapiState();
    // The cursor is shared with coapiGetAswBinary: a call of either moves the walk of the other.
    if (first) st.asw_cursor = 0;
    const int id = NextAsw(st.asw_cursor);
    if (id < 0) return 0;
    if (GetKeyWord(uint16_t(id), out, DEF_ASW) != 0)
        return CEMSetError1(kCoapiErrAswKeyword, CEM_ERROR, kModule, "coapiGetAswAscii", 1,
                            std::to_string(id).c_str());
    // The next search starts behind the id found: with 100, 200, 301 and 302 set, the cursor goes
    // to 101 and the next call finds 200. After a failed keyword lookup it stays, so the next call
    // meets the same id again.
    st.asw_cursor = id + 1;
    return 0;
}

int coapiGetAswBinary(int first, uint16_t* asw_id) {
    uint16_t scratch = 0;
    uint16_t* out = asw_id ? asw_id : &scratch;
    *out = 0;
    CoapiState& st = coapiState();
    if (first) st.asw_cursor = 0;
    const int id = NextAsw(st.asw_cursor);
    // The id stays 0 at the end of the walk, and the result is 0 too, so the id is what tells a
    // caller to stop.
    if (id < 0) return 0;
    *out = uint16_t(id);
    st.asw_cursor = id + 1;
    return 0;
}

int coapiSetAswAscii(int first, const char* asw) {
    static const char kFunction[] = "coapiSetAswAscii";
    // The set is emptied before the keyword is looked at: a refused keyword with first set leaves
    // no switch behind.
    if (first) InitAswArray();
    std::string keyword = std::string(Text(asw)).substr(0, 80);
    if (keyword.empty()) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    // The check may shorten the keyword at white space, and the lookup below uses the shortened
    // text: "XENON x" is set as XENON.
    if (coapiValidateSwStr(&keyword, DEF_ASW) != 0)
        return CEMSetError1(kCoapiErrAswKeyword, CEM_ERROR, kModule, kFunction, 2, keyword.c_str());
    uint16_t id = 0;
    if (GetKeyId(keyword.c_str(), &id, DEF_ASW) != 0)
        return CEMSetError1(kCoapiErrAswKeyword, CEM_ERROR, kModule, kFunction, 3, keyword.c_str());
    if (PutAswToArray(id) != 0)
        return CEMSetError1(kCoapiErrAswKeyword, CEM_ERROR, kModule, kFunction, 4, keyword.c_str());
    return 0;
}

int coapiSetAswBinary(int first, int asw_id) {
    static const char kFunction[] = "coapiSetAswBinary";
    if (first) InitAswArray();
    const std::string id = std::to_string(asw_id);
    // Has to come before the cast to 16 bits: 65541 would otherwise pass as 5 and set another
    // switch.
    if (coapiValidateSwBin(asw_id, DEF_ASW) != 0)
        return CEMSetError1(kCoapiErrAswKeyword, CEM_ERROR, kModule, kFunction, 1, id.c_str());
    if (PutAswToArray(uint16_t(asw_id)) != 0)
        return CEMSetError1(kCoapiErrAswKeyword, CEM_ERROR, kModule, kFunction, 2, id.c_str());
    return 0;
}

// Checks a keyword and trims it in the caller's string. The trimming stays even when the check
// then fails, so the caller can report the text that was really tested.
int coapiValidateSwStr(std::string* keyword, int kind) {
    static const char kFunction[] = "coapiValidateSwStr";
    std::string scratch;
    std::string* text = keyword ? keyword : &scratch;
    if (text->empty()) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    if (kind < 0 || kind > 3) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    const SwKind& k = kSwKinds[kind];
    // Only a PSW may have leading white space. For the other kinds the loop below cuts at the
    // first white character, so a leading blank leaves an empty text.
    if (kind == DEF_PSW) {
        size_t lead = 0;
        while (lead < text->size() && IsWhite((*text)[lead]))
            ++lead;
        text->erase(0, lead);
    }
    // Drops everything from the first white character on, not just trailing blanks: the PSW text "
    // ab  c" becomes "ab  c" above and "ab" here.
    for (size_t i = 0; i < text->size(); ++i) {
        if (IsWhite((*text)[i])) {
            text->resize(i);
            break;
        }
    }
    const bool spelled = k.lower ? DefIsPswKeyword(*text) : DefIsUpperKeyword(*text);
    if (text->size() > k.longest || !spelled)
        return CEMSetError1(k.code, CEM_ERROR, kModule, kFunction, 3, text->c_str());
    uint16_t id = 0;
    // The table is asked last, for text that has passed length and spelling. ECU names have step 0
    // and are accepted on their form alone.
    if (k.table_step != 0 && GetKeyId(text->c_str(), &id, kind) != 0)
        return CEMSetError1(k.code, CEM_ERROR, kModule, kFunction, k.table_step, text->c_str());
    return 0;
}

int coapiValidateSwBin(int id, int kind) {
    static const char kFunction[] = "coapiValidateSwBin";
    // ECU names have no ids, so kind 3 is refused. The step is 4 because kind + 1 uses steps 1 to
    // 3 below.
    if (kind < 0 || kind > 2) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 4);
    std::string keyword;
    // The range is tested before the cast, so that a negative or too large id cannot wrap round to
    // a valid one.
    if (id < 0 || id > UINT16_MAX || GetKeyWord(uint16_t(id), &keyword, kind) != 0)
        return CEMSetError1(kSwKinds[kind].code, CEM_ERROR, kModule, kFunction, kind + 1,
                            std::to_string(id).c_str());
    return 0;
}

int coapiGetVariableFlag() {
    return coapiState().variable_list_mode;
}

int coapiClearSystemDataKeys() {
    coapiState().sys_data_names.clear();
    return 0;
}

int coapiReadAsw(const char* file) {
    static const char kFunction[] = "coapiReadAsw";
    const std::string name = Text(file);
    if (name.empty()) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    std::string path;
    // Up to this step the name as given is reported; once it is resolved, a failed read reports
    // the full path.
    if (coapiGetAbsPathInfo(kWorkDir, name.c_str(), &path) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, name.c_str());
    if (ReadAswListFile(path.c_str()) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3, path.c_str());
    return 0;
}
