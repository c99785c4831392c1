// Vehicle identity: reading, making current and writing ZCS, vehicle order and VIN.
#include "api/zanbident.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "api/zanberror.h"
#include "api/zanbframe.h"
#include "api/zanbinit.h"
#include "api/zanbmorvane.h"
#include "api/zanbreport.h"
#include "api/zanbtrace.h"
#include "coding/base/coapieba.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapipar.h"
#include "platform/clock.h"

// Moves a car's identity between the caller, the coding library and the ECUs: the identity is
// either given by the caller or read from an ECU, made current in the library, and then written to
// an ECU from there. The two exported calls, zanbGetCarData and zanbSetCarData, build on the
// smaller functions above them, which can also be called alone. The ZanbFrame of a call carries
// its failure: helpers leave the code there and the function hands it out on leaving. The library
// keeps the series, VIN and identification between calls, so the series has to be set before the
// steps that depend on it. CopyDir stands apart and merges directory trees.
const char kZanbDefaultBr[] = "X10";
const char kZanbDefaultSg[] = "EWS";
// Set as the VIN while a vehicle order is read from an ECU. It has 17 characters; the check
// character is added by coapiSetFgNr, which gets AddChecksum 1.
const char kZanbDummyFgNr[] = "WTR0DUMMY00000001";

namespace {

// Must match the "21 characters" in ReadTarget's refusal text and the size of the sg buffers the
// reading functions pass to it.
constexpr unsigned short kSgSize = 22;  // ECU name buffer, terminator included

// Copies text into a fixed field of size bytes (cut to size - 1 characters).
void CopyField(char* field, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// A text read from an ECU and the caller's field it goes into.
struct ReadText {
    const char* name;  // the field's name in the refusal's text
    char* field;
    size_t size;  // of the field, terminator included
    const std::string& text;
};

// Hands texts read from the ECUs over into the caller's fields. A text longer
// than its field is refused (10001) and no field is written: a part cut to
// its field would pass for a whole one. True when all were handed over.
bool HandOver(ZanbFrame& frame, unsigned long line, std::initializer_list<ReadText> texts) {
    for (const ReadText& t : texts) {
        // Strictly less, because the terminator needs a byte too: a field of 4 bytes takes 3
        // characters, and a text of 4 is refused with "3 characters allowed only".
        if (t.text.size() < t.size) continue;
        const std::string reason = "'" + std::string(t.name) + "' read from the ECU is too long (" +
                                   std::to_string(t.size - 1) + " characters allowed only).";
        frame.Fail(line, "ZANB", ZANB_ERR_TOO_LONG, reason);
        frame.SetErrorText(reason);
        return false;
    }
    for (const ReadText& t : texts)
        CopyField(t.field, t.size, t.text);
    return true;
}

// The ECU name (default "EWS", 10100 when too long) and the series (10002 when
// over 3 characters) of the reading functions. 0 or the refusal's code.
int ReadTarget(ZanbFrame& frame, unsigned long line, const char* Br, const char* Sg, char* sg_copy) {
    if (Br && std::strlen(Br) >= ZANB_MAX_BR_LEN)
        return frame.RefuseTooLong(line, "'Br' is too long (ZANB_MAX_BR_LEN - 1 allowed only).");
    if (validateString(Sg, kSgSize, kZanbDefaultSg, sg_copy) != 0)
        return frame.Refuse(line, "'Sg' is too long (21 characters allowed only).", ZANB_ERR_SG_NAME);
    return 0;
}

// Makes a given series current; without one the default is used as it is.
int SelectSeries(ZanbFrame& frame, unsigned long line, const char* Br, std::string* series) {
    if (!Br || !*Br) {
        *series = kZanbDefaultBr;
        return 0;
    }
    *series = Br;
    // The name is stored before the library is called, so *series is filled even on failure; the
    // callers leave on a nonzero result and do not use it.
    return frame.Coapi(line, "coapiSetBaureihe", zanbTraceFormatArgs("s", {{"Br", Br}}),
                       "coapiSetBaureihe( Br )", [&] { return coapiSetBaureihe(Br); });
}

// Series, VIN with its check character, and the series' NAEL number: the start
// of both writes.
int SetSeriesAndVin(ZanbFrame& frame, unsigned long line, const char* Br, const char* FgNr) {
    if (frame.Coapi(line, "coapiSetBaureihe", zanbTraceFormatArgs("s", {{"Br", Br}}),
                    "coapiSetBaureihe( Br )", [&] { return coapiSetBaureihe(Br); }))
        return frame.code();
    if (frame.Coapi(line, "coapiSetFgNr", zanbTraceFormatArgs("sb", {{"FgNr", FgNr}, {"AddChecksum", 1}}),
                    "coapiSetFgNr( FgNr, AddChecksum )", [&] { return coapiSetFgNr(FgNr, 1); }))
        return frame.code();
    // Only the success of the lookup counts here; the number itself is dropped. zanbSetCarData
    // fetches it separately for its report.
    std::string nael;
    return frame.Coapi(line, "coapiGetNaelNr", zanbTraceFormatArgs("s", {{"Br", Br}}), "coapiGetNaelNr( Br )",
                       [&] { return coapiGetNaelNr(Br, &nael); });
}

// The coding library's first error text, or empty.
std::string FirstCoapiErrorText() {
    // The count is tested first, since index 0 exists only when the list holds an error. Call this
    // right after the failed call, before another library call can change the list.
    return coapiCEMGetErrorCount() > 0 ? coapiCEMGetErrorText(0) : std::string();
}

}  // namespace

// Reads the three key parts from one ECU. All three outputs are required; Br and Sg may be null,
// which selects the defaults.
int zanbGetZcs(const char* Br, const char* Sg, char* Gm, char* Sa, char* Vn) {
    ZanbFrame frame("zanbGetZcs()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ssppp", {{"Br", Br},
                                                  {"Sg", Sg},
                                                  {"Gm", static_cast<const void*>(Gm)},
                                                  {"Sa", static_cast<const void*>(Sa)},
                                                  {"Vn", static_cast<const void*>(Vn)}}),
                    kZanbTraced);
    // Each output is emptied before anything can fail, so a caller never sees old content after an
    // error. The checks run in order: if Sa is null, Gm has already been emptied.
    for (auto [name, out] : {std::pair{"Gm", Gm}, std::pair{"Sa", Sa}, std::pair{"Vn", Vn}}) {
        if (!out) return frame.Refuse(__LINE__, (std::string("'") + name + "' is <NULL>.").c_str());
        *out = '\0';
    }
    char sg[kSgSize];
    if (ReadTarget(frame, __LINE__, Br, Sg, sg)) return frame.code();
    // The restart has to come before SelectSeries, because it leaves no series current and would
    // undo the selection.
    if (zanbRestartCoapi(frame, __LINE__)) return frame.Leave(__LINE__);
    std::string series;
    if (SelectSeries(frame, __LINE__, Br, &series)) return frame.Leave(__LINE__);
    std::string gm, sa, vn;
    if (frame.Coapi(__LINE__, "coapiReadZcs",
                    zanbTraceFormatArgs("ss", {{"Br", series.c_str()}, {"Sg", static_cast<const char*>(sg)}}),
                    "coapiReadZcs( Gm, Sa, Vn, Br, Sg )",
                    [&] { return coapiReadZcs(&gm, &sa, &vn, series.c_str(), sg); }))
        return frame.Leave(__LINE__);
    // The result can be ignored: a refusal is already on the frame, and the next step is to leave
    // in either case.
    HandOver(frame, __LINE__,
             {{"Gm", Gm, ZANB_MAX_GM_LEN, gm}, {"Sa", Sa, ZANB_MAX_SA_LEN, sa}, {"Vn", Vn, ZANB_MAX_VN_LEN, vn}});
    return frame.Leave(__LINE__);
}

// Works like zanbGetZcs for the VIN, but without restarting the library, so a series that is
// already current stays in place when Br is null or empty.
int zanbGetFgNr(const char* Br, const char* Sg, char* FgNr) {
    ZanbFrame frame(
        "zanbGetFgNr()", __FILE__, __LINE__,
        zanbTraceFormatArgs("ssp", {{"Br", Br}, {"Sg", Sg}, {"FgNr", static_cast<const void*>(FgNr)}}),
        kZanbTraced);
    if (!FgNr) return frame.Refuse(__LINE__, "'FgNr' is <NULL>.");
    *FgNr = '\0';
    char sg[kSgSize];
    if (ReadTarget(frame, __LINE__, Br, Sg, sg)) return frame.code();
    std::string series;
    if (SelectSeries(frame, __LINE__, Br, &series)) return frame.Leave(__LINE__);
    std::string fg_nr;
    if (frame.Coapi(__LINE__, "coapiReadFgNr",
                    zanbTraceFormatArgs("ss", {{"Br", series.c_str()}, {"Sg", static_cast<const char*>(sg)}}),
                    "coapiReadFgNr( FgNr, Br, Sg )",
                    [&] { return coapiReadFgNr(&fg_nr, series.c_str(), sg); }))
        return frame.Leave(__LINE__);
    HandOver(frame, __LINE__, {{"FgNr", FgNr, ZANB_MAX_FGNR_LEN, fg_nr}});
    return frame.Leave(__LINE__);
}

// The series is not read directly: the key parts are read from the default ECU and the library
// derives the series from the Gm part.
int zanbGetBr(char* Br) {
    ZanbFrame frame("zanbGetBr()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("p", {{"Br", static_cast<const void*>(Br)}}), kZanbTraced);
    if (!Br) return frame.Refuse(__LINE__, "'Br' is <NULL>.");
    *Br = '\0';
    if (zanbRestartCoapi(frame, __LINE__)) return frame.Leave(__LINE__);
    // The family file of "EWS" is looked up in the current series, and a restart
    // leaves none current: the default series is handed to zanbGetZcs, which
    // makes it current after its own restart (a failure there is returned).
    char gm[ZANB_MAX_GM_LEN], sa[ZANB_MAX_SA_LEN], vn[ZANB_MAX_VN_LEN];
    // All three buffers are passed although only gm is used afterwards, because zanbGetZcs refuses
    // a null output. The null Sg selects the default ECU name.
    int rc = zanbGetZcs(kZanbDefaultBr, nullptr, gm, sa, vn);
    if (rc != 0) {
        frame.InternalFailure(__LINE__, "zanbGetZcs( DefaultBr, NULL, Gm, Sa, Vn )", rc);
        return frame.Leave(__LINE__);
    }
    std::string br;
    if (frame.Coapi(__LINE__, "coapiGetBrFromZcs",
                    zanbTraceFormatArgs("s", {{"Gm", static_cast<const char*>(gm)}}),
                    "coapiGetBrFromZcs( Gm, Br )", [&] { return coapiGetBrFromZcs(gm, &br); }))
        return frame.Leave(__LINE__);
    CopyField(Br, ZANB_MAX_BR_LEN, br);
    return frame.Leave(__LINE__);
}

// Makes the three key parts current and hands back their completed forms. Each part may come with
// or without its check character. The outputs are optional, unlike those of zanbGetZcs, and are
// written only when everything succeeded.
int zanbSetZcs(const char* GmPar, const char* SaPar, const char* VnPar, int VerifyChecksum, char* Gm,
               char* Sa, char* Vn) {
    ZanbFrame frame(
        "zanbSetZcs()", __FILE__, __LINE__,
        zanbTraceFormatArgs(
            "sssb",
            {{"GmPar", GmPar}, {"SaPar", SaPar}, {"VnPar", VnPar}, {"VerifyChecksum", VerifyChecksum}}),
        kZanbTraced);
    // Per part: argument, data characters, longest accepted form, output.
    struct Part {
        const char* name;
        const char* given;
        // Characters without the check character. A longer argument counts as carrying one.
        size_t data_length;
        size_t size;  // output bytes
        char* out;
        int differs_code;
        std::string data;
        bool with_check = false;
    };
    // The order Gm, Sa, Vn has to match the completed array below, as both are walked with the
    // same index.
    Part parts[3] = {{"GmPar", GmPar, 8, ZANB_MAX_GM_LEN, Gm, ZANB_ERR_GM_DIFFERS, {}},
                     {"SaPar", SaPar, 16, ZANB_MAX_SA_LEN, Sa, ZANB_ERR_SA_DIFFERS, {}},
                     {"VnPar", VnPar, 10, ZANB_MAX_VN_LEN, Vn, ZANB_ERR_VN_DIFFERS, {}}};
    for (Part& p : parts) {
        if (!p.given) return frame.Refuse(__LINE__, (std::string("'") + p.name + "' is <NULL>.").c_str());
        if (std::strlen(p.given) >= p.size)
            return frame.RefuseTooLong(
                __LINE__,
                zanbFormat("'%s' is too long (%zu characters allowed only).", p.name, p.size - 1).c_str());
        p.data = p.given;
        // Only the data characters go to the library, which computes the check itself. A GmPar of
        // 9 characters that passed the length test is cut to 8 and marked with_check; one of 8 is
        // passed on whole and stays unmarked.
        if (p.data.size() > p.data_length) {
            p.with_check = true;
            p.data.resize(p.data_length);
        }
    }
    // CalcChecksum is 1, so the library completes the parts, and the getters below fetch the
    // completed forms. They have to be read after this call.
    if (frame.Coapi(__LINE__, "coapiSetZcs",
                    zanbTraceFormatArgs("sssb", {{"Gm", parts[0].data.c_str()},
                                                 {"Sa", parts[1].data.c_str()},
                                                 {"Vn", parts[2].data.c_str()},
                                                 {"CalcChecksum", 1}}),
                    "coapiSetZcs( Gm, Sa, Vn, CalcChecksum )", [&] {
                        return coapiSetZcs(parts[0].data.c_str(), parts[1].data.c_str(),
                                           parts[2].data.c_str(), 1);
                    }))
        return frame.Leave(__LINE__);
    const std::string completed[3] = {coapiGetZcsGm(), coapiGetZcsSa(), coapiGetZcsVn()};
    // The completed forms are known only after coapiSetZcs, so the comparison comes late: on a
    // mismatch the parts are already current in the library, while the outputs are still
    // unwritten.
    if (VerifyChecksum) {
        for (int i = 0; i < 3; ++i) {
            // Compares the whole given text, not just its last character. A part given without a
            // check character has nothing to compare and is accepted, even with VerifyChecksum
            // set.
            if (!parts[i].with_check || completed[i] == parts[i].given) continue;
            const std::string text = zanbFormat("'%s' <%s> differs from its completed form <%s>.",
                                                parts[i].name, parts[i].given, completed[i].c_str());
            return frame.Refuse(__LINE__, text.c_str(), parts[i].differs_code);
        }
    }
    for (int i = 0; i < 3; ++i)
        if (parts[i].out) CopyField(parts[i].out, parts[i].size, completed[i]);
    return frame.Leave(__LINE__);
}

// Makes a vehicle order current in the library; zanbWriteFa and zanbGetCarData use it as their
// first step with the order.
int zanbSetFa(const char* FaStream) {
    ZanbFrame frame("zanbSetFa()", __FILE__, __LINE__, zanbTraceFormatArgs("s", {{"FaStream", FaStream}}),
                    kZanbTraced);
    if (frame.RequireTexts(__LINE__, {{"FaStream", FaStream}})) return frame.code();
    if (frame.Coapi(__LINE__, "coapiSetAuftrag", zanbTraceFormatArgs("s", {{"FaStream", FaStream}}),
                    "coapiSetAuftrag( FaStream )", [&] { return coapiSetAuftrag(FaStream); })) {
        std::string mark;
        // On failure the library may name the part of the order it rejected; up to 11 characters
        // of it go into the error's context. A shorter mark is taken whole, since substr stops at
        // the end of the string.
        if (coapiGetNotValidMark(&mark) == 1) frame.SetContext(mark.substr(0, 11));
    }
    return frame.Leave(__LINE__);
}

// Order matters throughout: series and VIN, then the key parts, then the coding data derived from
// them, then the parameters, and last the job that writes. A failure leaves at once, except in the
// two steps marked below.
int zanbWriteZcs(const char* GmPar, const char* SaPar, const char* VnPar, const char* Br, const char* FgNr,
                 const char* Sg) {
    ZanbFrame frame(
        "zanbWriteZcs()", __FILE__, __LINE__,
        zanbTraceFormatArgs(
            "ssssss",
            {{"GmPar", GmPar}, {"SaPar", SaPar}, {"VnPar", VnPar}, {"Br", Br}, {"FgNr", FgNr}, {"Sg", Sg}}),
        kZanbTraced);
    // Br and Sg have no defaults here: a write needs its target named, whereas the reading
    // functions fall back on the default series and ECU.
    if (frame.RequireTexts(
            __LINE__,
            {{"GmPar", GmPar}, {"SaPar", SaPar}, {"VnPar", VnPar}, {"Br", Br}, {"FgNr", FgNr}, {"Sg", Sg}}))
        return frame.code();
    if (SetSeriesAndVin(frame, __LINE__, Br, FgNr)) return frame.Leave(__LINE__);
    char gm[ZANB_MAX_GM_LEN], sa[ZANB_MAX_SA_LEN], vn[ZANB_MAX_VN_LEN];
    // Checksums are verified, and from here on the completed gm, sa and vn are used instead of the
    // arguments. The job therefore gets parts with their check characters even when the caller
    // left them out.
    int rc = zanbSetZcs(GmPar, SaPar, VnPar, 1, gm, sa, vn);
    if (rc != 0) {
        frame.InternalFailure(__LINE__, "zanbSetZcs( GmPar, SaPar, VnPar, TRUE, Gm, Sa, Vn )", rc);
        return frame.Leave(__LINE__);
    }
    int count = 0;
    SgeNames names;
    // Built once, because the series and ECU arguments recur in the traces of several calls below.
    const std::string ecu_args = zanbTraceFormatArgs("s", {{"Sg", Sg}});
    const std::string br_args = zanbTraceFormatArgs("s", {{"Br", Br}});
    if (frame.Coapi(__LINE__, "coapiGetAswFromZcs",
                    zanbTraceFormatArgs("sss", {{"Gm", static_cast<const char*>(gm)},
                                                {"Sa", static_cast<const char*>(sa)},
                                                {"Vn", static_cast<const char*>(vn)}}),
                    "coapiGetAswFromZcs( Gm, Sa, Vn )", [&] { return coapiGetAswFromZcs(gm, sa, vn); }))
        return frame.Leave(__LINE__);
    coapiClearCILesenErfolgt();
    // The || chain stops at the first failing call, whose code stays on the frame. The calls build
    // on data the library holds, so they must not be reordered; coapiReadSget runs both before and
    // after coapiGetFswPswFromAsw. The count it returns is not used, but names is: it supplies the
    // CABD file for the job.
    if (frame.Coapi(__LINE__, "coapiReadSget", br_args, "coapiReadSget( Br, &SgCount )",
                    [&] { return coapiReadSget(Br, &count); }) ||
        frame.Coapi(__LINE__, "coapiGetAswFromSgvt", ecu_args, "coapiGetAswFromSgvt( Sg )",
                    [&] { return coapiGetAswFromSgvt(Sg); }) ||
        frame.Coapi(__LINE__, "coapiGetFswPswFromAsw", br_args, "coapiGetFswPswFromAsw( Br )",
                    [&] { return coapiGetFswPswFromAsw(Br); }) ||
        frame.Coapi(__LINE__, "coapiReadSget", br_args, "coapiReadSget( Br, &SgCount )",
                    [&] { return coapiReadSget(Br, &count); }) ||
        frame.Coapi(__LINE__, "coapiGetSgetData", ecu_args, "coapiGetSgetData( Sg, ... )",
                    [&] { return coapiGetSgetData(Sg, &names); }))
        return frame.Leave(__LINE__);
    // Recorded, and the write goes on: the job needs neither.
    frame.Coapi(__LINE__, "coapiSetSgName", ecu_args, "coapiSetSgName( Sg )",
                [&] { return coapiSetSgName(Sg); });
    // Has to come before the next library call, so that a failure of coapiSetSgName is recorded
    // and does not become the result of the write.
    frame.RecordAndGoOn();
    // Must stay ahead of the loop that sets the three keys, which would otherwise be deleted again
    // before the job runs.
    frame.Coapi(__LINE__, "coapiDeleteAllCabdPar", "", "coapiDeleteAllCabdPar()",
                [&] { return coapiDeleteAllCabdPar(); });
    frame.RecordAndGoOn();
    const std::pair<const char*, const char*> keys[] = {
        {"GM_SCHLUESSEL", gm}, {"SA_SCHLUESSEL", sa}, {"VN_SCHLUESSEL", vn}};
    for (const auto& pair : keys) {
        const char *key = pair.first, *value = pair.second;  // lambdas capture plain variables only
        if (frame.Coapi(__LINE__, "coapiSetCabdPar",
                        zanbTraceFormatArgs("ss", {{"Key", key}, {"Value", value}}),
                        "coapiSetCabdPar( Key, Value )", [&] { return coapiSetCabdPar(key, value); }))
            return frame.Leave(__LINE__);
    }
    // The job reads its input from the parameters set above. Its result is not tested here:
    // success or failure is on the frame, and Leave hands it out.
    frame.Coapi(
        __LINE__, "coapiRunCabd",
        zanbTraceFormatArgs(
            "ssb", {{"JobName", "ZCS_SCHREIBEN"}, {"CabdFile", names.cabd.c_str()}, {"DelSwitch", 0}}),
        "coapiRunCabd( JobName, CabdFile, FALSE )",
        [&] { return coapiRunCabd("ZCS_SCHREIBEN", names.cabd.c_str(), 0); });
    return frame.Leave(__LINE__);
}

// Follows the same path as zanbWriteZcs up to the coding data, but the library writes the order
// itself, so no job parameters are needed.
int zanbWriteFa(const char* FaStream, const char* Br, const char* FgNr, const char* Sg) {
    ZanbFrame frame(
        "zanbWriteFa()", __FILE__, __LINE__,
        zanbTraceFormatArgs("ssss", {{"FaStream", FaStream}, {"Br", Br}, {"FgNr", FgNr}, {"Sg", Sg}}),
        kZanbTraced);
    if (frame.RequireTexts(__LINE__, {{"FaStream", FaStream}, {"Br", Br}, {"FgNr", FgNr}, {"Sg", Sg}}))
        return frame.code();
    if (SetSeriesAndVin(frame, __LINE__, Br, FgNr)) return frame.Leave(__LINE__);
    // Has to precede coapiGetAswFromAuftrag, which takes no argument and works on the order that
    // is current in the library.
    int rc = zanbSetFa(FaStream);
    if (rc != 0) {
        frame.InternalFailure(__LINE__, "zanbSetFa( FaStream )", rc);
        return frame.Leave(__LINE__);
    }
    zanbTrace(ZANB_TRACE_INFO, "COAPI", "\n\tCalling CoAPI function 'coapiGetAswFromAuftrag()'.", __FILE__,
              "zanbWriteFa()", __LINE__);
    // The error list is emptied by hand here because the call below does not go through
    // frame.Coapi. Without it, errors from an earlier call could be taken for errors of this one.
    coapiCEMResetErrorList();
    // The library call is an argument, so it has finished before CoapiResult looks at its return
    // value.
    if (frame.CoapiResult(__LINE__, "coapiGetAswFromAuftrag", "coapiGetAswFromAuftrag()",
                          coapiGetAswFromAuftrag()))
        return frame.Leave(__LINE__);
    coapiClearCILesenErfolgt();
    int count = 0;
    if (frame.Coapi(__LINE__, "coapiGetAswFromSgvt", zanbTraceFormatArgs("s", {{"Sg", Sg}}),
                    "coapiGetAswFromSgvt( Sg )", [&] { return coapiGetAswFromSgvt(Sg); }) ||
        frame.Coapi(__LINE__, "coapiReadSget", zanbTraceFormatArgs("s", {{"Br", Br}}),
                    "coapiReadSget( Br, &SgCount )", [&] { return coapiReadSget(Br, &count); }))
        return frame.Leave(__LINE__);
    // The success line keeps the name this system has always written.
    frame.Coapi(__LINE__, "coapiWriteAuftag",
                zanbTraceFormatArgs("sss", {{"Br", Br}, {"Sg", Sg}, {"FaStream", FaStream}}),
                "coapiWriteAuftrag( Br, Sg, FaStream )", [&] { return coapiWriteAuftrag(Br, Sg, FaStream); });
    return frame.Leave(__LINE__);
}

namespace {

// zanbGetCarData's steps 5 to 8: series, type and the identification by type.
void ReadIdentity(ZanbFrame& frame, const ZANBCARDATA* DefCarData, const char* CarDataSg,
                  ZANBCARDATA* CarData) {
    // A copy, because coapiGetBaureihe below may write to br, while DefCarData is const. The order
    // is later read with whatever br holds then.
    std::string br = DefCarData->Br, coding_br;
    if (frame.Coapi(__LINE__, "coapiSetBaureihe", zanbTraceFormatArgs("s", {{"BrCopy", br.c_str()}}),
                    "coapiSetBaureihe( BrCopy )", [&] { return coapiSetBaureihe(br.c_str()); }))
        return;
    if (frame.Coapi(__LINE__, "coapiGetBaureihe", "", "coapiGetBaureihe( BrCopy, CarData->Br )",
                    [&] { return coapiGetBaureihe(&br, &coding_br); }))
        return;
    // The library's series wins; if it gives none, the caller's is kept, so a given "X10" comes
    // back as "X10". The VIN step and the ZCS read use this field afterwards.
    CopyField(CarData->Br, ZANB_MAX_BR_LEN, coding_br.empty() ? std::string(DefCarData->Br) : coding_br);
    CarData->Type = DefCarData->Type;
    // A given order or key takes precedence over reading one from the ECU. A type that is neither
    // FA nor ZCS leaves Ident untouched and counts as no failure.
    if (CarData->Type == ZANB_CARDATA_FA) {
        if (DefCarData->Ident.Fa.FaStream[0]) {
            int rc = zanbSetFa(DefCarData->Ident.Fa.FaStream);
            if (rc != 0) {
                frame.InternalFailure(__LINE__, "zanbSetFa( DefCarData->Ident.Fa.FaStream )", rc);
                return;
            }
            CopyField(CarData->Ident.Fa.FaStream, ZANB_MAX_FASTREAM_LEN, DefCarData->Ident.Fa.FaStream);
        } else if (CarDataSg && *CarDataSg) {
            // Read from the ECU: whatever the caller left in the field goes,
            // so a failed read hands out an empty order, as the key parts.
            CarData->Ident.Fa.FaStream[0] = '\0';
            // Makes the dummy VIN current for the read. This is one reason the VIN step of
            // zanbGetCarData has to come after the identification: a VIN given by the caller then
            // replaces the dummy.
            if (frame.Coapi(__LINE__, "coapiSetFgNr",
                            zanbTraceFormatArgs("sb", {{"FgNr", kZanbDummyFgNr}, {"AddChecksum", 1}}),
                            "coapiSetFgNr( DummyFgNr, AddChecksum )",
                            [&] { return coapiSetFgNr(kZanbDummyFgNr, 1); }))
                return;
            std::string fa;
            if (frame.Coapi(__LINE__, "coapiReadAuftrag",
                            zanbTraceFormatArgs("ss", {{"BrCopy", br.c_str()}, {"CarDataSg", CarDataSg}}),
                            "coapiReadAuftrag( BrCopy, CarDataSg, CarData->Ident.Fa.FaStream )",
                            [&] { return coapiReadAuftrag(br.c_str(), CarDataSg, &fa); }))
                return;
            HandOver(frame, __LINE__, {{"FaStream", CarData->Ident.Fa.FaStream, ZANB_MAX_FASTREAM_LEN, fa}});
        }
    } else if (CarData->Type == ZANB_CARDATA_ZCS) {
        const auto& def = DefCarData->Ident.Zcs;
        auto& out = CarData->Ident.Zcs;
        // All or nothing: with Gm and Sa given but Vn empty, all three are read from the ECU and
        // the two given parts are not used, so parts from two sources are never mixed.
        if (def.Gm[0] && def.Sa[0] && def.Vn[0]) {
            int rc = zanbSetZcs(def.Gm, def.Sa, def.Vn, 1, out.Gm, out.Sa, out.Vn);
            if (rc != 0) frame.InternalFailure(__LINE__, "zanbSetZcs( Gm, Sa, Vn, TRUE, Gm, Sa, Vn )", rc);
        } else {
            // zanbGetZcs restarts the library and so loses the series set above; passing
            // CarData->Br makes it set the series again. A null CarDataSg selects the default ECU
            // here, whereas the FA branch reads nothing without a name.
            int rc = zanbGetZcs(CarData->Br, CarDataSg, out.Gm, out.Sa, out.Vn);
            if (rc != 0)
                frame.InternalFailure(__LINE__, "zanbGetZcs( CarData->Br, CarDataSg, Gm, Sa, Vn )", rc);
        }
    }
}

}  // namespace

// Merges source into target, recursing into subdirectories. Files already in the target are kept,
// not overwritten, so a repeated call only adds what is absent. The target directory itself is not
// created here. The first failure ends the run, and whatever was copied up to then stays.
int CopyDir(const char* source, const char* target) {
    namespace fs = std::filesystem;
    if (!source || !target) return ZANB_ERR_COPY_FILE;
    std::error_code ec;
    fs::directory_iterator entries(source, ec);
    if (ec) {
        zanbTrace(ZANB_TRACE_ERROR, "ZANB", zanbFormat("\n\tCould not copy directory: '%s'", source).c_str(),
                  __FILE__, "CopyDir()", __LINE__);
        return ZANB_ERR_COPY_FILE;
    }
    // Stepped with an error code: a listing cut short is a failure, never its end.
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *entries;
        const fs::path to = fs::path(target) / entry.path().filename();
        const bool is_dir = entry.is_directory(ec);
        if (ec) break;
        if (is_dir) {
            // An existing directory has to be tested for first: create_directory returns false for
            // one, which would otherwise be reported as a failure.
            if (!fs::is_directory(to, ec) && !fs::create_directory(to, ec)) {
                zanbTrace(ZANB_TRACE_ERROR, "ZANB",
                          zanbFormat("\n\tCould not create directory: '%s'", to.c_str()).c_str(), __FILE__,
                          "CopyDir()", __LINE__);
                return ZANB_ERR_MAKE_DIR;
            }
            // Runs after the subdirectory exists, as the recursion expects its target to be there.
            // The code of the innermost failure is returned unchanged, and each level on the way
            // out adds a trace line with its own path.
            if (int rc = CopyDir(entry.path().c_str(), to.c_str()); rc != 0) {
                zanbTrace(ZANB_TRACE_ERROR, "ZANB",
                          zanbFormat("\n\tCould not copy directory: '%s'", entry.path().c_str()).c_str(),
                          __FILE__, "CopyDir()", __LINE__);
                return rc;
            }
        } else if (!fs::exists(to, ec) && !fs::copy_file(entry.path(), to, ec)) {
            zanbTrace(
                ZANB_TRACE_ERROR, "ZANB",
                zanbFormat("\n\tCould not copy file '%s' to file '%s'", entry.path().c_str(), to.c_str())
                    .c_str(),
                __FILE__, "CopyDir()", __LINE__);
            return ZANB_ERR_COPY_FILE;
        }
    }
    if (ec) {
        zanbTrace(ZANB_TRACE_ERROR, "ZANB", zanbFormat("\n\tCould not copy directory: '%s'", source).c_str(),
                  __FILE__, "CopyDir()", __LINE__);
        return ZANB_ERR_COPY_FILE;
    }
    return 0;
}

extern "C" {

// Two independent parts: the identification and the VIN. The VIN step runs even when the
// identification failed, but the returned code comes from the identification alone.
int32_t zanbGetCarData(const ZANBCARDATA* DefCarData, const char* CarDataSg, const char* FgNrSg,
                       ZANBCARDATA* CarData) {
    ZanbFrame frame("zanbGetCarData()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("@ssp", {{"DefCarData", DefCarData},
                                                 {"CarDataSg", CarDataSg},
                                                 {"FgNrSg", FgNrSg},
                                                 {"CarData", static_cast<const void*>(CarData)}}),
                    kZanbExported);
    if (!CarData) return frame.Refuse(__LINE__, "'CarData' is <NULL>.");
    int result = 0;
    // The null test comes first, so Br is read only from a real structure. The refusal is recorded
    // without leaving, so that the VIN step still gets its turn.
    if (!DefCarData || !DefCarData->Br[0]) {
        result = ZANB_ERR_ARGUMENT;
        const char* text = !DefCarData ? "'DefCarData' is <NULL>." : "'DefCarData->Br' is empty.";
        zanbTraceError("VALIDATE", __FILE__, "zanbGetCarData()", __LINE__, result, text);
        zanbUpdateErrorInfo("zanbGetCarData()", result, text, "");
    } else if (int rc = zanbInitializeMorvane(); rc != 0) {
        result = frame.InternalFailure(__LINE__, "zanbInitializeMorvane()", rc);
        frame.RecordAndGoOn();
    } else {
        frame.RuntimeStarted();
        ReadIdentity(frame, DefCarData, CarDataSg, CarData);
        // Taken before RecordAndGoOn, which readies the frame for the VIN step; the
        // identification's code has to survive in result until the end.
        result = frame.code();
        frame.RecordAndGoOn();
    }
    // The VIN, whatever the identification gave; its failures are recorded only.
    if (DefCarData && DefCarData->FgNr[0]) {
        frame.Coapi(__LINE__, "coapiSetFgNr",
                    zanbTraceFormatArgs("sb", {{"FgNr", DefCarData->FgNr}, {"AddChecksum", 1}}),
                    "coapiSetFgNr( DefCarData->FgNr, AddChecksum )",
                    [&] { return coapiSetFgNr(DefCarData->FgNr, 1); });
        frame.RecordAndGoOn();
        // The VIN is handed back as the caller gave it, without the check character the library
        // adds to its own copy, and even if the library refused it.
        CopyField(CarData->FgNr, ZANB_MAX_FGNR_LEN, DefCarData->FgNr);
    } else if (FgNrSg && *FgNrSg) {
        int rc = zanbGetFgNr(CarData->Br, FgNrSg, CarData->FgNr);
        if (rc != 0) {
            frame.InternalFailure(__LINE__, "zanbGetFgNr( CarData->Br, FgNrSg, CarData->FgNr )", rc);
            frame.RecordAndGoOn();
            CarData->FgNr[0] = '\0';
        }
    }
    // The frame has recorded its failures already, so the saved result is passed explicitly.
    return frame.LeaveRecorded(__LINE__, result);
}

// Checks the identification, starts the runtime, and leaves the write itself to zanbWriteFa or
// zanbWriteZcs, wrapping it in report records that carry the outcome and the times.
int32_t zanbSetCarData(const ZANBCARDATA* CarData, const char* Sg) {
    ZanbFrame frame("zanbSetCarData()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("@s", {{"CarData", CarData}, {"Sg", Sg}}), kZanbExported);
    // Taken before the checks, so the reported span also covers the start of the runtime.
    const int64_t start = platform::CurrentClock()->WallTime();
    if (!CarData) return frame.Refuse(__LINE__, "'CarData' is <NULL>.");
    // Only the identification that Type selects is checked; the other one may hold anything. All
    // checks come before zanbInitializeMorvane, so a refused call does not start the runtime.
    if (CarData->Type == ZANB_CARDATA_FA) {
        if (!CarData->Ident.Fa.FaStream[0])
            return frame.Refuse(__LINE__, "'CarData->Ident.Fa.FaStream' is empty.");
    } else if (CarData->Type == ZANB_CARDATA_ZCS) {
        if (!CarData->Ident.Zcs.Gm[0]) return frame.Refuse(__LINE__, "'CarData->Ident.Zcs.Gm' is empty.");
        if (!CarData->Ident.Zcs.Sa[0]) return frame.Refuse(__LINE__, "'CarData->Ident.Zcs.Sa' is empty.");
        if (!CarData->Ident.Zcs.Vn[0]) return frame.Refuse(__LINE__, "'CarData->Ident.Zcs.Vn' is empty.");
    } else {
        return frame.Refuse(__LINE__, "'CarData->Type' is invalid.");
    }
    if (frame.RequireTexts(__LINE__, {{"Sg", Sg}})) return frame.code();
    zanbTraceReport(1, "@s", CarData, "zanbSetCarData");
    zanbTraceReport(4, "s", Sg);
    if (int rc = zanbInitializeMorvane(); rc != 0) {
        frame.InternalFailure(__LINE__, "zanbInitializeMorvane()", rc);
        return frame.Leave(__LINE__);
    }
    frame.RuntimeStarted();
    std::string held_text, nael;
    // A failure here or in the lookup below does not stop the call. zanbWriteFa and zanbWriteZcs
    // repeat both steps through SetSeriesAndVin and fail there if the trouble persists. Here they
    // serve the report, with the NAEL number and an error text.
    if (frame.Coapi(__LINE__, "coapiSetBaureihe", zanbTraceFormatArgs("s", {{"CarData->Br", CarData->Br}}),
                    "coapiSetBaureihe( CarData->Br )", [&] { return coapiSetBaureihe(CarData->Br); })) {
        // Fetched at once, before the next library call can change the error list. If the lookup
        // below fails too, its text replaces this one.
        held_text = FirstCoapiErrorText();
        frame.RecordAndGoOn();
    }
    if (frame.Coapi(__LINE__, "coapiGetNaelNr", zanbTraceFormatArgs("s", {{"CarData->Br", CarData->Br}}),
                    "coapiGetNaelNr( CarData->Br, NaelNr )",
                    [&] { return coapiGetNaelNr(CarData->Br, &nael); })) {
        held_text = FirstCoapiErrorText();
        frame.RecordAndGoOn();
    }
    const auto& zcs = CarData->Ident.Zcs;
    // CarData->Br and CarData->FgNr have not been checked in this function; both write functions
    // demand them through RequireTexts.
    int rc = CarData->Type == ZANB_CARDATA_FA
                 ? zanbWriteFa(CarData->Ident.Fa.FaStream, CarData->Br, CarData->FgNr, Sg)
                 : zanbWriteZcs(zcs.Gm, zcs.Sa, zcs.Vn, CarData->Br, CarData->FgNr, Sg);
    if (rc != 0)
        frame.InternalFailure(
            __LINE__,
            CarData->Type == ZANB_CARDATA_FA
                ? "zanbWriteFa( CarData->Ident.Fa.FaStream, CarData->Br, CarData->FgNr, Sg )"
                : "zanbWriteZcs( CarData->Ident.Zcs.Gm, CarData->Ident.Zcs.Sa, "
                  "CarData->Ident.Zcs.Vn, CarData->Br, CarData->FgNr, Sg )",
            rc);
    // Held in named variables because the report takes the times by address.
    const std::time_t start_time = std::time_t(start), end_time = platform::CurrentClock()->WallTime();
    // The form of the record depends on whether an error text was kept, not on rc; the code is
    // reported in both.
    if (!held_text.empty())
        zanbTraceReport(3, "e", rc, held_text.c_str());
    else
        zanbTraceReport(3, "r", rc);
    // The format letters pair with the arguments in order: d and the second t take end_time, s the
    // NAEL number, the first t start_time, r the code and l the 0. Changing the string means
    // changing the arguments with it.
    zanbTraceReport(2, "dsttrl", &end_time, nael.c_str(), &start_time, &end_time, rc, 0);
    return frame.Leave(__LINE__);
}

// Returns the ECUs that hold the identification of a given type as a linked list, their number, or
// both. The list is heap memory that passes to the caller, to be released with
// zanbFreeCarDataSgList.
int32_t zanbGetCarDataSgList(const char* Br, int32_t Type, CarDataSgList** SgList, int32_t* Count) {
    ZanbFrame frame("zanbGetCarDataSgList()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("sipp", {{"Br", Br},
                                                 {"Type", Type},
                                                 {"SgList", static_cast<const void*>(SgList)},
                                                 {"Count", static_cast<const void*>(Count)}}),
                    kZanbExported);
    if (frame.RequireTexts(__LINE__, {{"Br", Br}})) return frame.code();
    if (!SgList && !Count) {
        return frame.RefuseQuietly(__LINE__, "SgList and Count are both <NULL>");
    }
    if (Type != ZANB_CARDATA_FA && Type != ZANB_CARDATA_ZCS) {
        return frame.RefuseQuietly(__LINE__, "Type is invalid");
    }
    int family_count = 0;
    // Both calls run for either type, before the walk that asks for the names. family_count is not
    // used further; the count handed out is that of the names the walk delivers.
    if (frame.Coapi(__LINE__, "coapiSetBaureihe", zanbTraceFormatArgs("s", {{"Br", Br}}),
                    "coapiSetBaureihe( Br )", [&] { return coapiSetBaureihe(Br); }) ||
        frame.Coapi(__LINE__, "coapiReadZcsSgFromBr", zanbTraceFormatArgs("s", {{"Br", Br}}),
                    "coapiReadZcsSgFromBr( Br, &Count )",
                    [&] { return coapiReadZcsSgFromBr(Br, &family_count); }))
        return frame.Leave(__LINE__);
    const char* walk = Type == ZANB_CARDATA_ZCS ? "coapiGetZcsSgFromBr" : "coapiGetFaSgFromBr";
    CarDataSgList* head = nullptr;
    // Points at the link the next entry goes into: first head itself, later the next field of the
    // last entry. This keeps the order of the walk and needs no special case for the empty list.
    CarDataSgList** tail = &head;
    int count = 0;
    int result = 0;
    // first is 1 on the opening call and 0 from then on; an empty name ends the walk. With two
    // ECUs there are three calls: the third gives no name and count stays 2. name is new in each
    // round, so a call that fills in nothing also ends the loop.
    for (int first = 1;; first = 0) {
        std::string name;
        int rc = frame.Coapi(__LINE__, walk, zanbTraceFormatArgs("i", {{"First", first}}),
                             Type == ZANB_CARDATA_ZCS ? "coapiGetZcsSgFromBr( First, SgName )"
                                                      : "coapiGetFaSgFromBr( First, SgName )",
                             [&] {
                                 return Type == ZANB_CARDATA_ZCS ? coapiGetZcsSgFromBr(first, &name)
                                                                 : coapiGetFaSgFromBr(first, &name);
                             });
        // A later success does not clear the code, and of several failures the last one is
        // returned. The list is still handed out along with it.
        if (rc != 0) result = rc;  // recorded at the end; the walk goes on with the name given
        if (name.empty()) break;
        // calloc zeroes the entry, so its next is null and the list is terminated at every point
        // of the walk.
        auto* entry = static_cast<CarDataSgList*>(std::calloc(1, sizeof(CarDataSgList)));
        char* copy = strdup(name.c_str());
        // The new entry is not linked yet, so its two allocations are freed here, apart from the
        // list. free accepts null, which covers the case that only one of them succeeded. Neither
        // *Count nor *SgList has been written at this point.
        if (!entry || !copy) {
            std::free(entry);
            std::free(copy);
            zanbFreeCarDataSgList(head);
            return frame.Leave(__LINE__, ZANB_ERR_SYSTEM);
        }
        entry->SgName = copy;
        entry->Type = Type;
        *tail = entry;
        tail = &entry->next;
        ++count;
    }
    // A caller that only wants the number passes no SgList; the list built for counting is then
    // freed here, since nobody else would hold it.
    if (Count) *Count = count;
    if (SgList)
        *SgList = head;
    else if (head)
        zanbFreeCarDataSgList(head);
    return frame.Leave(__LINE__, result);
}

}  // extern "C"
