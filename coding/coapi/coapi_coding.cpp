// The coding API core's ECU coding (coapi.h): an ECU coded from the FSW/PSW
// list, the ASW set, a ZCS or the net data, and the ZCS converted for an ECU's
// identification.
#include "coding/coapi/coapi.h"

#include <cstdint>
#include <string>

#include "coding/base/coapi_errors.h"
#include "coding/base/zcs_proc.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/zut_proc.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapi_local.h"

using namespace coapi_local;

namespace {

const char kSgCodierenJob[] = "SG_CODIEREN";
const char kNettoCodierenJob[] = "NETTODATEN_CODIEREN";

// Makes the description current and runs NETTODATEN_CODIEREN of the script:
// 0, 2020 unreported, or another failure reported at step.
int RunNettoCoding(const char* function, const std::string& cabd, const std::string& sgbd, int step) {
    CDHSetSgbdName(sgbd.c_str());
    const int r = coapiRunCabd(kNettoCodierenJob, cabd.c_str(), 1);
    if (r != 0 && r != kCoapiErrEcuSilent)
        return ReportText(r, CEM_ERROR, function, step, std::string(kNettoCodierenJob) + ": " + cabd);
    return r;
}

// The number of an identification text: 1 to 4 hexadecimal digits.
bool HexWord(const std::string& text, uint16_t* value) {
    // Admitting only one to four hexadecimal digits means that stoul cannot throw and the result
    // fits 16 bits: "1A2" gives 418 and "FFFF" gives 65535. A sign, a blank or a "0x" prefix is
    // refused.
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
        return false;
    *value = uint16_t(std::stoul(text, nullptr, 16));
    return true;
}

// The identification a ZUT conversion goes by.
struct ZutIdent {
    // second stays 0 for the kinds that go by a single number.
    uint16_t kind = 0, first = 0, second = 0;
};

// Chooses the identification from the texts read (coding index, hardware,
// software, version number): kind 2, 3 or 1 as coapiChangeZcs says. 0 or
// 1000 reported at step 6.
int ChooseZutIdent(const char* function, const char* sg, const std::string (&v)[4], ZutIdent* id) {
    const std::string *first = nullptr, *second = nullptr;
    // Hardware and software number count only as a pair and then win over the rest. With a
    // hardware number alone the choice falls to the version number, and to the coding index only
    // when that is empty too.
    if (!v[1].empty() && !v[2].empty()) {
        id->kind = ZUT_HW_SW_NUMBER, first = &v[1], second = &v[2];
    } else if (!v[3].empty()) {
        id->kind = ZUT_VERSION_NUMBER, first = &v[3];
    } else if (!v[0].empty()) {
        id->kind = ZUT_CODING_INDEX, first = &v[0];
    } else {
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, function, 6, sg);
    }
    // A number that does not fit 16 bits would convert the key for another ECU.
    if (!HexWord(*first, &id->first)) return ReportText(kCoapiErrFailed, CEM_ERROR, function, 6, *first);
    // second is null for the version number and the coding index, which have no second text to
    // convert.
    if (second && !HexWord(*second, &id->second))
        return ReportText(kCoapiErrFailed, CEM_ERROR, function, 6, *second);
    return 0;
}

// The worker of coapiChangeZcs and coapiChangeZcsVm.
int ChangeZcs(const char* function, bool vm, std::string* gm, std::string* sa, std::string* vn,
              const char* sg, int* changed) {
    int scratch = 0;
    int& out = changed ? *changed : scratch;
    // Cleared before the first check, so a caller sees 0 after any failure and not the value of an
    // earlier call.
    out = 0;
    std::string* const parts[3] = {gm, sa, vn};
    for (const std::string* p : parts)
        if (!p || p->empty()) return CEMSetError(kCoapiErrZcs, CEM_ERROR, kModule, function, 1);
    const std::string name = Text(sg);
    if (name.empty()) return CEMSetError(kCoapiErrEcuName, CEM_ERROR, kModule, function, 2);
    if (coapiSetZcs(gm->c_str(), sa->c_str(), vn->c_str(), 0) != 0)
        return CEMSetError(kCoapiErrZcs, CEM_ERROR, kModule, function, 3);
    std::string coding_br;
    // Only the success counts: the call makes sure that a current series is set, and the name it
    // returns is not used further.
    if (checkBaureihe("", &coding_br) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, function, 4);
    std::string v[4];
    // All four texts are collected in the order ChooseZutIdent expects: coding index, hardware,
    // software, version number. The two readers differ only in how the ECU is asked.
    const int r = vm ? coapiReadCodierIndexFromSgVm("", name.c_str(), &v[0], &v[1], &v[2], &v[3])
                     : coapiReadCodierIndexFromSg("", name.c_str(), &v[0], &v[1], &v[2], &v[3], 1);
    // The reader's own code is passed on, while most other steps here report a fixed one, so a
    // caller can still tell why the ECU was not read.
    if (r != 0) return CEMSetError1(r, CEM_ERROR, kModule, function, 5, name.c_str());
    ZutIdent id;
    if (int rc = ChooseZutIdent(function, name.c_str(), v, &id)) return rc;
    // Works on the key stored by coapiSetZcs above, not on the caller's strings. Only the result
    // 107 is told apart, as a rejected conversion; any other failure becomes the general code.
    if (const int z = zutConvertZcs(name.c_str(), id.kind, id.first, id.second); z != 0)
        return CEMSetError1(z == 107 ? kCoapiErrZutRejected : kCoapiErrFailed, CEM_ERROR, kModule, function,
                            7, name.c_str());
    out = zutGetZcsChanged();
    // The caller's strings are written only here, after everything that can fail. On an error or
    // an unchanged key they keep their content.
    if (out) {
        // One buffer serves all three parts in turn, so it is sized by the SA part and must hold
        // the longest of them.
        char text[ZCS_SA_LEN + 2];
        // The order must match parts: GM, SA, VN.
        int (*const convert[3])(char*) = {ConvertZcsC1ToStr, ConvertZcsC2ToStr, ConvertZcsC3ToStr};
        for (int i = 0; i < 3; ++i) {
            convert[i](text);
            *parts[i] = text;
        }
    }
    return 0;
}

}  // namespace

int coapiCodeSgByFswPswList(const char* sg) {
    static const char kFunction[] = "coapiCodeSgByFswPswList";
    const std::string name = Text(sg);
    if (name.empty()) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    std::string coding_br;
    if (checkBaureihe("", &coding_br) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    int in_sget = 0;
    // Both a failed lookup and an ECU that is not in the SGET end here; only a value of exactly 1
    // lets the coding go on.
    if (coapiTestSgInSget(name.c_str(), &in_sget) != 0 || in_sget != 1)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3, name.c_str());
    // Must come before the CABD name is fetched: that call takes no ECU and goes by the current
    // one.
    if (coapiSetSgName(name.c_str()) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 4, name.c_str());
    std::string cabd;
    int err = 0;
    CDHGetCabdName(&cabd, &err);
    if (err != 0) return err;  // the handler has reported it
    // The code of the run is returned unchanged, so the caller sees the cause and not a general
    // failure.
    if (int r = coapiRunCabdZcsWithCheckOfDisabledSg(kSgCodierenJob, cabd.c_str(), 1))
        return ReportText(r, CEM_ERROR, kFunction, 5, std::string(kSgCodierenJob) + ": " + cabd);
    return 0;
}

// Derives the FSW/PSW list from the switches already set and codes the ECU from that list. The
// switches must therefore be complete before the call. A failure of either part is reported again
// here and returned as the general code, so the finer code has to be taken from the earlier
// reports.
int coapiCodeSgByAswList(const char* sg, const char* br) {
    static const char kFunction[] = "coapiCodeSgByAswList";
    if (!*Text(sg)) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    std::string coding_br;
    if (checkBaureihe(br, &coding_br) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, Text(br));
    if (coapiGetFswPswFromAsw(br) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3, sg);
    if (coapiCodeSgByFswPswList(sg) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 4, sg);
    return 0;
}

// Runs the whole way from key to coded ECU: switches from the key, switches from the coding
// indexes, the SGET of the current series, then the FSW/PSW list and the coding through
// coapiCodeSgByAswList.
int coapiCodeSgByZcs(const char* gm, const char* sa, const char* vn, const char* sg) {
    static const char kFunction[] = "coapiCodeSgByZcs";
    if (!*Text(sg)) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    if (coapiGetAswFromZcs(gm, sa, vn) != 0)
        return CEMSetError(kCoapiErrZcs, CEM_ERROR, kModule, kFunction, 2);
    // Adds the switches that depend on the ECUs' coding indexes. It has to run before the FSW/PSW
    // list is derived, or the list would lack what these switches select.
    if (coapiGetAswFromSgvt(sg) != 0) return CEMSetError(kCoapiErrSgvt, CEM_ERROR, kModule, kFunction, 22);
    std::string coding_br;
    if (checkBaureihe("", &coding_br) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3);
    if (coapiReadSget(coding_br.c_str(), nullptr) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 4);
    if (coapiCodeSgByAswList(sg, coding_br.c_str()) != 0)
        return CEMSetError1(kCoapiErrZcs, CEM_ERROR, kModule, kFunction, 5, sg);
    return 0;
}

// Finds the ECU from the name of a CBD file: the SGETs are searched for the entry that uses it,
// and this entry supplies the script and the description for the run.
int coapiCodeSgByNettoData(const char* cbd_file, const char* br) {
    static const char kFunction[] = "coapiCodeSgByNettoData";
    const std::string name = Text(cbd_file);
    if (name.empty()) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    std::string found_br;
    SgeNames entry;
    if (coapiScanCbdInAllSgets(name.c_str(), br, &found_br, &entry) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3, name.c_str());
    // Both names are needed, the script to run and the description it works with; an entry lacking
    // either is refused before anything is sent.
    if (entry.cabd.empty() || entry.sgbd.empty())
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 4, name.c_str());
    // A silent ECU comes back as its own code without a report, so a caller has to look at the
    // result and not only at the error list.
    return RunNettoCoding(kFunction, entry.cabd, entry.sgbd, 6);
}

// Takes script and description as given, without a search through the SGETs or a check of the
// series. If either is empty, the report names the script, which may be the empty one.
int coapiCodeSgByNettoDataDirect(const char* cabd_file, const char* sgbd_file) {
    static const char kFunction[] = "coapiCodeSgByNettoDataDirect";
    const std::string cabd = Text(cabd_file), sgbd = Text(sgbd_file);
    if (cabd.empty() || sgbd.empty())
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1, cabd.c_str());
    return RunNettoCoding(kFunction, cabd, sgbd, 2);
}

int coapiChangeZcs(std::string* gm, std::string* sa, std::string* vn, const char* sg, int* changed) {
    return ChangeZcs("coapiChangeZcs", false, gm, sa, vn, sg, changed);
}

int coapiChangeZcsVm(std::string* gm, std::string* sa, std::string* vn, const char* sg, int* changed) {
    return ChangeZcs("coapiChangeZcsVm", true, gm, sa, vn, sg, changed);
}

// Hands out a reference into the shared state, so the text changes with it; a caller that needs
// the present value later must copy it.
const std::string& coapiGetCabdFormat() {
    return coapiState().cabd_format;
}
