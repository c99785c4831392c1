// The coding API core's vehicle identity (coapi.h): the ZCS key taken, checked
// and completed, the vehicle identification number with its check character,
// and the current series.
#include "coding/coapi/coapi.h"

#include <cstdint>
#include <string>

#include "coding/base/coapi_errors.h"
#include "coding/base/zcs_proc.h"
#include "coding/cdh/bau_conf.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/cdhzcs.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapi_local.h"
#include "platform/text.h"

using namespace coapi_local;

// The maker code "VLD" and zeros: the rest of the long form stays neutral.
const char kCoapiFgNrDummyPrefix[] = "VLD0000000";

namespace {

// One part of the ZCS key: its stored length (with the check character), the
// name its check character covers, and its system datum with the code and
// step of a failure to store it.
struct ZcsPartInfo {
    size_t length;
    const char* name;
    const char* datum;
    int code, step;
};

// The order gm, sa, vn is fixed: coapiSetZcs and coapiZcsIsEmpty walk this table in step with
// their own arrays of the three parts, so an entry moved here has to move there too.
const ZcsPartInfo kZcsParts[3] = {
    {.length = ZCS_GM_LEN + 1, .name = "C1", .datum = "GM_SCHLUESSEL", .code = kCoapiErrZcsGm, .step = 3},
    {.length = ZCS_SA_LEN + 1, .name = "C2", .datum = "SA_SCHLUESSEL", .code = kCoapiErrZcsSa, .step = 4},
    {.length = ZCS_VN_LEN + 1, .name = "C3", .datum = "VN_SCHLUESSEL", .code = kCoapiErrZcsVn, .step = 5},
};

// Reports under coapiSetFgNr also for CompleteFgNr, so both share one run of step numbers: 1, 7
// and 8 belong to coapiSetFgNr, 2 to 6 to CompleteFgNr.
int FgNrFailed(int step, const std::string& text) {
    return CEMSetError1(kCoapiErrFgNr, CEM_ERROR, kModule, "coapiSetFgNr", step, text.c_str());
}

// The long form of a vehicle identification number of 7, 17 or 18 characters
// (upper case) with its check character, as coapiSetFgNr describes; 0 or the
// reported code.
int CompleteFgNr(const std::string& given, const std::string& number, int complete, std::string* out) {
    const size_t n = number.size();
    if (n != 7 && n != 17 && n != 18) return FgNrFailed(6, given);
    // Both ways give 17 characters: "1234567" becomes "VLD00000001234567", while an 18-character
    // number loses its own check character here and gets the calculated one below.
    const std::string long_form = n == 7 ? kCoapiFgNrDummyPrefix + number : number.substr(0, 17);
    // The check character covers "FP" as well as the number, 19 characters in all; without the two
    // letters it would come out for a different text.
    const std::string covered = "FP" + long_form;
    char check = 0;
    if (CalcMod36CheckSum(covered.c_str(), uint16_t(covered.size()), &check) != 0)
        return FgNrFailed(n == 7 ? 5 : 2, covered);
    // With complete set, a differing 18th character is not an error but is replaced by the
    // calculated one.
    if (n == 18 && !complete && number[17] != check) return FgNrFailed(3, given);
    // A 17-character number lacks its check character, so it passes only with complete. A
    // 7-character one passes either way, as it is always filled up.
    if (n == 17 && !complete) return FgNrFailed(4, given);
    *out = long_form + check;
    return 0;
}

}  // namespace

// Takes the three parts into the shared state, lets the handler check or complete them there,
// makes the series of the GM part current and then stores the parts as system data. Null parts
// count as empty, and one empty part refuses the whole key before the state is touched.
int coapiSetZcs(const char* gm, const char* sa, const char* vn, int complete) {
    static const char kFunction[] = "coapiSetZcs";
    CoapiState& st = coapiState();
    const std::string given[3] = {Text(gm), Text(sa), Text(vn)};
    std::string* stored[3] = {&st.zcs_gm, &st.zcs_sa, &st.zcs_vn};
    for (const std::string& g : given) {
        if (g.empty()) return CEMSetError(kCoapiErrZcs, CEM_ERROR, kModule, kFunction, 1);
    }
    // Anything beyond the stored length, check character included, is cut off without a report.
    for (int i = 0; i < 3; ++i)
        *stored[i] = given[i].substr(0, kZcsParts[i].length);
    // With complete the parts come without check characters: the handler
    // refuses a part of full length before it appends the placeholder.
    int err = 0;
    CDHSetZcs(stored[0], stored[1], stored[2], complete, &err);
    if (err != 0) {
        // The three parts as the caller gave them, not as cut or completed, joined with blanks and
        // limited to 199 characters.
        st.err_text = (given[0] + " " + given[1] + " " + given[2]).substr(0, 199);
        return CEMSetError1(kCoapiErrZcs, CEM_ERROR, kModule, kFunction, 2, st.err_text.c_str());
    }
    std::string br;
    // More than a lookup: the call also makes the series current, and it does so before
    // coapiReadSwtFiles runs, the same order as in coapiSetBaureihe.
    if (coapiGetBrFromZcs(st.zcs_gm.c_str(), &br) != 0)
        return CEMSetError1(kCoapiErrZcsGm, CEM_ERROR, kModule, kFunction, 6, given[0].c_str());
    if (coapiReadSwtFiles() != 0) return CEMSetError(kCoapiErrOrder, CEM_ERROR, kModule, kFunction, 2);
    for (int i = 0; i < 3; ++i) {
        const ZcsPartInfo& p = kZcsParts[i];
        // The stored part goes out, with its check character, while a failure names the given one.
        // The parts before a failing one have been handed over by then.
        if (coapiSetSystemData(p.datum, stored[i]->c_str()) != 0)
            return CEMSetError1(p.code, CEM_ERROR, kModule, kFunction, p.step, given[i].c_str());
    }
    return 0;
}

// The three getters return references into the shared state, so the text changes with the next
// coapiSetZcs; copy it to keep it.
const std::string& coapiGetZcsGm() {
    return coapiState().zcs_gm;
}

const std::string& coapiGetZcsSa() {
    return coapiState().zcs_sa;
}

const std::string& coapiGetZcsVn() {
    return coapiState().zcs_vn;
}

// True for a key whose parts are all "F", in one of two forms: each part ends in the byte FF, or
// each ends in its calculated check character. All three parts must have the same form, so a
// mixture is not empty, and neither are three empty strings, since the length has to match.
bool coapiZcsIsEmpty(const std::string& gm, const std::string& sa, const std::string& vn) {
    const std::string* parts[3] = {&gm, &sa, &vn};
    bool unset_form = true, checked_form = true;
    for (int i = 0; i < 3; ++i) {
        const ZcsPartInfo& p = kZcsParts[i];
        const std::string all_f(p.length - 1, 'F');
        const std::string covered = p.name + all_f;
        char check = 0;
        Mod36CheckChar(covered.c_str(), covered.size(), &check);
        unset_form = unset_form && platform::EqualNoCase(*parts[i], all_f + '\xFF');
        checked_form = checked_form && platform::EqualNoCase(*parts[i], all_f + check);
    }
    return unset_form || checked_form;
}

// The series comes from the GM part alone; the other two go to the handler as empty texts. On
// success the series is also current, even if the caller passes no output.
int coapiGetBrFromZcs(const char* gm, std::string* br) {
    static const char kFunction[] = "coapiGetBrFromZcs";
    std::string scratch;
    std::string* out = br ? br : &scratch;
    out->clear();
    const std::string g = Text(gm);
    if (g.empty()) return CEMSetError(kCoapiErrZcsGm, CEM_ERROR, kModule, kFunction, 1);
    std::string series;
    int err = 0;
    CDHGetBaureiheFromZcs(g.c_str(), "", "", &series, &err);
    if (err != 0) return CEMSetError1(kCoapiErrZcsGm, CEM_ERROR, kModule, kFunction, 2, g.c_str());
    // The handler may succeed without finding a series; that gets its own step, so an empty series
    // is never made current.
    if (series.empty()) return CEMSetError1(kCoapiErrZcsGm, CEM_ERROR, kModule, kFunction, 3, g.c_str());
    *out = series;
    CDHSetBaureihe(series.c_str(), &err);
    if (err != 0) return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 4, series.c_str());
    return 0;
}

int coapiSetFgNr(const char* fg_nr, int complete) {
    CoapiState& st = coapiState();
    // Cleared first, so that a refused number leaves no earlier one behind: an empty text from
    // coapiGetFgNr means none is set.
    st.fg_nr.clear();
    const std::string given = Text(fg_nr);
    // Only a coarse limit; CompleteFgNr decides on the exact lengths. A text of 21 characters
    // fails at step 1, one of 19 at step 6.
    if (given.empty() || given.size() > 20) return FgNrFailed(1, given);
    std::string number = given;
    for (char& c : number)
        c = platform::AsciiUpper(c);
    std::string stored;
    if (int rc = CompleteFgNr(given, number, complete, &stored)) return rc;
    st.fg_nr = stored;
    if (coapiSetSystemData("FAHRGESTELL_NR", stored.c_str()) != 0) {
        st.fg_nr.clear();
        return FgNrFailed(7, stored);
    }
    // Of the 18 stored characters the first 10 and the check character drop out. For a number
    // given with 7 characters this is that number again, in upper case.
    const std::string short_form = stored.substr(10, 7);
    if (coapiSetSystemData("FAHRGESTELL_NR_KOMPL", short_form.c_str()) != 0) {
        st.fg_nr.clear();
        return FgNrFailed(8, short_form);
    }
    return 0;
}

const std::string& coapiGetFgNr() {
    return coapiState().fg_nr;
}

int coapiCalcM36CheckSum(const char* text, char* check) {
    static const char kFunction[] = "coapiCalcM36CheckSum";
    if (check) *check = 0;
    const std::string t = Text(text);
    if (t.empty()) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    char c = 0;
    // The length is tested before the cast: 65536 characters would otherwise turn into a length of
    // 0.
    if (t.size() > UINT16_MAX || CalcMod36CheckSum(t.c_str(), uint16_t(t.size()), &c) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, t.c_str());
    if (check) *check = c;
    return 0;
}

int coapiSetBaureihe(const char* br) {
    static const char kFunction[] = "coapiSetBaureihe";
    coapiTraceAblauf("Entry:", kFunction, "\n", 0, 0, "");  // the flow trace's failure does not matter
    const std::string b = Text(br);
    if (b.empty()) return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1, b.c_str());
    int err = 0;
    CDHSetBaureihe(b.c_str(), &err);
    if (err != 0) return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, b.c_str());
    // Read after the series has been set, never before; a failure carries the order code instead
    // of the general one, as in coapiSetZcs.
    if (coapiReadSwtFiles() != 0) return CEMSetError(kCoapiErrOrder, CEM_ERROR, kModule, kFunction, 3);
    return 0;
}

// Adds no report of its own and passes the result on; on failure both outputs are emptied, so no
// half-valid pair gets out.
int coapiGetBaureihe(std::string* br, std::string* coding_br) {
    std::string series, coding;
    const int rc = bauConfGetBaureihe(&series, &coding);
    if (br) *br = rc == 0 ? series : "";
    if (coding_br) *coding_br = rc == 0 ? coding : "";
    return rc;
}
