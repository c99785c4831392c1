// Coding one ECU or a list of ECUs with the vehicle's default coding, with
// FSW/PSW laid over it, and checking which ECUs hold the vehicle's VIN.
#include "api/zanbcode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "api/zanberror.h"
#include "api/zanbfswpsw.h"
#include "api/zanbident.h"
#include "api/zanbmorvane.h"
#include "api/zanbrec.h"
#include "api/zanbreport.h"
#include "api/zanbtrace.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapipar.h"
#include "platform/clock.h"

// ---- Shared steps ----------------------------------------------------------

int zanbStartRuntime(ZanbFrame& frame, unsigned long line) {
    // The line is the caller's, so a failed start is reported at the place that asked for it and
    // not here.
    if (int rc = zanbInitializeMorvane(); rc != 0)
        return frame.InternalFailure(line, "zanbInitializeMorvane()", rc);
    // The frame learns of the runtime only after a successful start; after a failed one it is not
    // told.
    frame.RuntimeStarted();
    return 0;
}

// The steps build on each other: the series is set first, then the VIN, then the NAEL number is
// read for the series. A null fgnr leaves the VIN step out. The first failure ends the sequence,
// and its code is both returned and kept in the frame.
int zanbSetSeriesSteps(ZanbFrame& frame, const char* br, const char* br_name, const char* fgnr,
                       int add_checksum, std::string* nael_out) {
    // br_name is the caller's own spelling of the argument, such as CarData->Br. It goes into the
    // trace and the failure text, while br carries the value.
    const std::string br_args = zanbTraceFormatArgs("s", {{br_name, br}});
    const std::string set_call = std::string("coapiSetBaureihe( ") + br_name + " )";
    if (frame.Coapi(__LINE__, "coapiSetBaureihe", br_args, set_call.c_str(),
                    [&] { return coapiSetBaureihe(br); }))
        return frame.code();
    if (fgnr &&
        frame.Coapi(__LINE__, "coapiSetFgNr",
                    zanbTraceFormatArgs("sb", {{"CarData->FgNr", fgnr}, {"AddChecksum", add_checksum}}),
                    "coapiSetFgNr( CarData->FgNr, AddChecksum )",
                    [&] { return coapiSetFgNr(fgnr, add_checksum); }))
        return frame.code();
    std::string nael;
    // The call as the failure names it: the net-data functions write it their own way.
    const std::string nael_call = std::strcmp(br_name, "Br") == 0
                                      ? std::string("coapiGetNaelNr( Br , NaelNr)")
                                      : std::string("coapiGetNaelNr( ") + br_name + ", NaelNr )";
    if (frame.Coapi(__LINE__, "coapiGetNaelNr", br_args, nael_call.c_str(),
                    [&] { return coapiGetNaelNr(br, &nael); }))
        return frame.code();
    frame.CoapiResultLine(__LINE__, "coapiGetNaelNr", zanbTraceFormatArgs("s", {{"NaelNr", nael.c_str()}}));
    // Written after the last step succeeded, so a caller's string keeps its old content when a
    // step fails.
    if (nael_out) *nael_out = nael;
    return 0;
}

// Derives the vehicle's ASWs from its order (FA) or from its key; a type other than FA takes the
// key path. gm, sa and vn are filled on the key path alone and stay as they were for an FA.
// key_name is merely the ending of the names in the trace: "New" gives GmNew, an empty text gives
// Gm.
int zanbSetVehicleAswSteps(ZanbFrame& frame, const ZANBCARDATA* car, const char* key_name, std::string* gm,
                           std::string* sa, std::string* vn) {
    if (car->Type == ZANB_CARDATA_FA) {
        if (int rc = zanbSetFa(car->Ident.Fa.FaStream); rc != 0)
            return frame.InternalFailure(__LINE__, "zanbSetFa( CarData->Ident.Fa.FaStream )", rc);
        return frame.CoapiPlain(__LINE__, "coapiGetAswFromAuftrag", coapiGetAswFromAuftrag);
    }
    const std::string g = std::string("Gm") + key_name, s = std::string("Sa") + key_name,
                      v = std::string("Vn") + key_name;
    // zanbSetZcs writes the key to use into these buffers. The ASWs are derived from them and not
    // from the caller's fields, and the caller gets the same texts back.
    char gm_new[ZANB_MAX_GM_LEN] = "", sa_new[ZANB_MAX_SA_LEN] = "", vn_new[ZANB_MAX_VN_LEN] = "";
    const auto& zcs = car->Ident.Zcs;
    if (int rc = zanbSetZcs(zcs.Gm, zcs.Sa, zcs.Vn, 1, gm_new, sa_new, vn_new); rc != 0) {
        const std::string call =
            "zanbSetZcs( CarData->Ident.Zcs.Gm, CarData->Ident.Zcs.Sa, CarData->Ident.Zcs.Vn, "
            "ZANBTRUE, " +
            g + ", " + s + ", " + v + " )";
        return frame.InternalFailure(__LINE__, call.c_str(), rc);
    }
    *gm = gm_new, *sa = sa_new, *vn = vn_new;
    const std::string call = "coapiGetAswFromZcs( " + g + ", " + s + ", " + v + " )";
    return frame.Coapi(
        __LINE__, "coapiGetAswFromZcs",
        zanbTraceFormatArgs("sss", {{g.c_str(), gm_new}, {s.c_str(), sa_new}, {v.c_str(), vn_new}}),
        call.c_str(), [&] { return coapiGetAswFromZcs(gm_new, sa_new, vn_new); });
}

// Reads the series' ECU table in the library, which later steps query. The number of ECUs is
// traced and then dropped, so a table without entries is no failure here.
int zanbReadSgetStep(ZanbFrame& frame, const char* br, const char* call) {
    int count = 0;
    if (frame.Coapi(__LINE__, "coapiReadSget", zanbTraceFormatArgs("s", {{"Br", br}}), call,
                    [&] { return coapiReadSget(br, &count); }))
        return frame.code();
    frame.CoapiResultLine(__LINE__, "coapiReadSget", zanbTraceFormatArgs("i", {{"AnzahlSg", count}}));
    return 0;
}

// Asks for entry 0 of the library's error list. An empty list answers -1, which is returned as it
// is, with an empty text. A null text asks for the code alone.
int zanbFirstCoapiError(std::string* text) {
    const int code =
        coapiCEMGetError(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (text) *text = code == -1 ? "" : coapiCEMGetErrorText(0);
    return code;
}

namespace {

// "coapiTestSgInSget( <name>, &SgInSget )" with the answer traced. 0 or its code.
int TestSgInSget(ZanbFrame& frame, const char* sg, const char* call, int* in_sget) {
    *in_sget = 0;
    if (frame.Coapi(__LINE__, "coapiTestSgInSget", zanbTraceFormatArgs("s", {{"Sg", sg}}), call,
                    [&] { return coapiTestSgInSget(sg, in_sget); }))
        return frame.code();
    // The return value says whether the query worked; the answer itself is in *in_sget. Callers
    // have to look at both, since an ECU outside the table also returns 0.
    frame.CoapiResultLine(__LINE__, "coapiTestSgInSget", zanbTraceFormatArgs("b", {{"SgInSget", *in_sget}}));
    return 0;
}

// "coapiGetAswFromSgvt( <name> )" after the coding indices read so far are
// forgotten (untraced). 0 or its code.
int AswFromSgvt(ZanbFrame& frame, const char* sg, const char* call) {
    // While the mark is set the library takes its table of coding indices as the vehicle's and
    // scans nothing. Without dropping it, indices left from an earlier ECU or call would decide
    // the ASWs.
    coapiClearCILesenErfolgt();
    return frame.Coapi(__LINE__, "coapiGetAswFromSgvt", zanbTraceFormatArgs("s", {{"Sg", sg}}), call,
                       [&] { return coapiGetAswFromSgvt(sg); });
}

// "coapiChangeZcs( Gm.., Sa.., Vn.., <sg>, &Changed )": the key adapted to the
// identification ECU sg reports, *changed traced and, when set, the new key.
int ChangeZcs(ZanbFrame& frame, std::string* gm, std::string* sa, std::string* vn, const char* sg,
              const char* call, int* changed) {
    *changed = 0;
    // The key strings are input and output at once. The arguments are formatted before the call
    // runs, so this line shows the old key and the one written after a change shows the new key.
    if (frame.Coapi(__LINE__, "coapiChangeZcs",
                    zanbTraceFormatArgs(
                        "ssss", {{"Gm", gm->c_str()}, {"Sa", sa->c_str()}, {"Vn", vn->c_str()}, {"Sg", sg}}),
                    call, [&] { return coapiChangeZcs(gm, sa, vn, sg, changed); }))
        return frame.code();
    frame.CoapiResultLine(__LINE__, "coapiChangeZcs", zanbTraceFormatArgs("b", {{"Changed", *changed}}));
    if (*changed)
        frame.CoapiResultLine(
            __LINE__, "coapiChangeZcs",
            zanbTraceFormatArgs("sss", {{"Gm", gm->c_str()}, {"Sa", sa->c_str()}, {"Vn", vn->c_str()}}));
    return 0;
}

// The steps of zanbCodeSgWithDefaults after its checks and the runtime start.
// An ECU outside the series' table is not coded: *in_sget 0, result 0.
int CodeWithDefaults(ZanbFrame& frame, const char* Sg, const ZANBCARDATA* car, int* in_sget) {
    // gm, sa and vn are filled and used for a ZCS vehicle only; with an FA they stay empty.
    std::string gm, sa, vn;
    // The chain stops at the first step that fails. The ECU table is read a second time because
    // the ASWs of the ECU were added after the first reading, and the test and coding below then
    // work with the newer reading.
    if (zanbSetSeriesSteps(frame, car->Br, "CarData->Br", car->FgNr, 1) ||
        zanbSetVehicleAswSteps(frame, car, "New", &gm, &sa, &vn) ||
        zanbReadSgetStep(frame, car->Br, "coapiReadSget( CarData->Br, &AnzahlSg )") ||
        AswFromSgvt(frame, Sg, "coapiGetAswFromSgvt( Sg )") ||
        zanbReadSgetStep(frame, car->Br, "coapiReadSget( CarData->Br, &AnzahlSg )"))
        return frame.code();
    if (TestSgInSget(frame, Sg, "coapiTestSgInSget( Sg, &SgInSget )", in_sget)) return frame.code();
    if (!*in_sget) return 0;
    // An order is coded straight from the ASWs set above. A key is first adapted to this ECU, and
    // the coding then takes that key.
    if (car->Type == ZANB_CARDATA_FA)
        return frame.Coapi(__LINE__, "coapiCodeSgByAswList",
                           zanbTraceFormatArgs("ss", {{"Sg", Sg}, {"CarData->Br", car->Br}}),
                           "coapiCodeSgByAswList( Sg, CarData->Br )",
                           [&] { return coapiCodeSgByAswList(Sg, car->Br); });
    int changed = 0;
    if (ChangeZcs(frame, &gm, &sa, &vn, Sg, "coapiChangeZcs( GmNew, SaNew, VnNew, Sg, &Changed )", &changed))
        return frame.code();
    // ChangeZcs worked on these strings in place, so they hold the adapted key after a change and
    // the earlier key otherwise; changed needs no test here.
    return frame.Coapi(
        __LINE__, "coapiCodeSgByZcs",
        zanbTraceFormatArgs(
            "ssss", {{"GmNew", gm.c_str()}, {"SaNew", sa.c_str()}, {"VnNew", vn.c_str()}, {"Sg", Sg}}),
        "coapiCodeSgByZcs( GmNew, SaNew, VnNew, Sg )",
        [&] { return coapiCodeSgByZcs(gm.c_str(), sa.c_str(), vn.c_str(), Sg); });
}

}  // namespace

// Codes one ECU from the vehicle data alone. A refused argument returns before the runtime is
// started; from the attempt to start it onwards, the exits go through Leave.
int32_t zanbCodeSgWithDefaults(const char* Sg, const ZANBCARDATA* CarData) {
    ZanbFrame frame("zanbCodeSgWithDefaults()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("s@", {{"Sg", Sg}, {"CarData", CarData}}), kZanbExported);
    if (frame.RequireTexts(__LINE__, {{"Sg", Sg}}) || frame.CheckCarData(__LINE__, CarData))
        return frame.code();
    if (zanbStartRuntime(frame, __LINE__)) return frame.Leave(__LINE__);
    // Result 0 with in_sget 0 is the one combination that means not coded. When a step fails the
    // result is non-zero, in_sget is not looked at, and the failure's own code is returned.
    int in_sget = 1;
    // An ECU outside the series' table: the code alone, no error line or text.
    if (CodeWithDefaults(frame, Sg, CarData, &in_sget) == 0 && !in_sget)
        return frame.Leave(__LINE__, ZANB_ERR_NOT_CODED);
    return frame.Leave(__LINE__);
}

// Without a list this hands over to zanbCodeSgWithDefaults. With one, it builds the default
// settings in the library, lays the caller's pairs over them, sets the VIN and codes from the
// result. The defaults must come first, because the pairs are added to whatever settings are
// present.
int32_t zanbCodeSg(const char* Sg, const ZANBCARDATA* CarData, const FswPswList* List) {
    ZanbFrame frame(
        "zanbCodeSg()", __FILE__, __LINE__,
        zanbTraceFormatArgs(
            "s@p", {{"Sg", Sg}, {"CarData", CarData}, {"FswPswList", static_cast<const void*>(List)}}),
        kZanbExported);
    if (frame.RequireTexts(__LINE__, {{"Sg", Sg}}) || frame.CheckCarData(__LINE__, CarData))
        return frame.code();
    if (zanbStartRuntime(frame, __LINE__)) return frame.Leave(__LINE__);
    if (!List) {
        // The two paths need different fields: the default coding asks for the VIN at this point,
        // the coding with a list asks for the series further down.
        if (!CarData->FgNr[0]) return frame.Refuse(__LINE__, "'CarData->FgNr' is empty.");
        // The exported function with its own frame: it resets the record and
        // starts and ends the runtime itself.
        if (int rc = zanbCodeSgWithDefaults(Sg, CarData); rc != 0)
            frame.InternalFailure(__LINE__, "zanbCodeSgWithDefaults( Sg, CarData )", rc);
        return frame.Leave(__LINE__);
    }
    if (!CarData->Br[0]) return frame.Refuse(__LINE__, "'CarData->Br' is empty.");
    // Just a reference; its fields are read in the branch for a key and not for an FA.
    const auto& zcs = CarData->Ident.Zcs;
    if (CarData->Type == ZANB_CARDATA_FA) {
        if (int rc = zanbCreateFswPswListFromFa(CarData->Br, CarData->Ident.Fa.FaStream); rc != 0) {
            frame.InternalFailure(
                __LINE__, "zanbCreateFswPswListFromFa( CarData->Br, CarData->Ident.Fa.FaStream )", rc);
            return frame.Leave(__LINE__);
        }
    } else if (int rc = zanbCreateFswPswListFromZcs(CarData->Br, zcs.Gm, zcs.Sa, zcs.Vn); rc != 0) {
        frame.InternalFailure(__LINE__,
                              "zanbCreateFswPswListFromZcs( CarData->Br, CarData->Ident.Zcs.Gm, "
                              "CarData->Ident.Zcs.Sa, CarData->Ident.Zcs.Vn )",
                              rc);
        return frame.Leave(__LINE__);
    }
    // The pairs go in list order, so for a repeated function word the later one wins: LICHT with
    // aus and then LICHT with ein ends as ein. If a pair is refused the loop ends and the ECU is
    // not coded.
    for (const FswPswList* fpl = List; fpl; fpl = fpl->next) {
        if (int rc = zanbAddSgCoding(Sg, fpl->Fsw, fpl->Psw); rc != 0) {
            frame.InternalFailure(__LINE__, "zanbAddSgCoding( Sg, fpl->Fsw, fpl->Psw )", rc);
            return frame.Leave(__LINE__);
        }
    }
    // Here the VIN must carry its check character already; the library checks it.
    if (frame.Coapi(__LINE__, "coapiSetFgNr",
                    zanbTraceFormatArgs("sb", {{"CarData->FgNr", CarData->FgNr}, {"AddChecksum", 0}}),
                    "coapiSetFgNr( CarData->FgNr, AddChecksum )",
                    [&] { return coapiSetFgNr(CarData->FgNr, 0); }))
        return frame.Leave(__LINE__);
    // The settings are complete at this point. A failure is put into the frame, and both outcomes
    // leave through the same line below.
    if (int rc = zanbCodeSgWithCurrentSettings(CarData->Br, Sg); rc != 0)
        frame.InternalFailure(__LINE__, "zanbCodeSgWithCurrentSettings( CarData->Br, Sg )", rc);
    return frame.Leave(__LINE__);
}

// Codes from the FSW/PSW settings the library holds at the time of the call, so the caller has to
// build them first. Reading the ECU table is part of this function; whether the ECU is in it is
// not asked here.
int zanbCodeSgWithCurrentSettings(const char* Br, const char* Sg) {
    ZanbFrame frame("zanbCodeSgWithCurrentSettings()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ss", {{"Br", Br}, {"Sg", Sg}}), kZanbTraced);
    if (frame.RequireTexts(__LINE__, {{"Br", Br}, {"Sg", Sg}})) return frame.code();
    // A failed table reading skips the coding. The frame keeps the code of whichever step failed,
    // so neither result is passed on by hand.
    if (zanbReadSgetStep(frame, Br, "coapiReadSget( Br, &AnzahlSg )") == 0)
        frame.Coapi(__LINE__, "coapiCodeSgByFswPswList", zanbTraceFormatArgs("s", {{"Sg", Sg}}),
                    "coapiCodeSgByFswPswList( Sg )", [&] { return coapiCodeSgByFswPswList(Sg); });
    return frame.Leave(__LINE__);
}

// Sg is checked and traced but not handed to the library: the pair goes into its one current list,
// whichever ECU is named. Keep the settings of two ECUs apart by clearing or rebuilding the list
// between them.
int zanbAddSgCoding(const char* Sg, const char* Fsw, const char* Psw) {
    ZanbFrame frame("zanbAddSgCoding()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("sss", {{"Sg", Sg}, {"Fsw", Fsw}, {"Psw", Psw}}), kZanbTraced);
    if (frame.RequireTexts(__LINE__, {{"Sg", Sg}, {"Fsw", Fsw}, {"Psw", Psw}})) return frame.code();
    // Not the first entry: the settings present stay, this pair is added or
    // replaces the parameter word of its function word.
    frame.Coapi(__LINE__, "coapiSetFswPswAscii",
                zanbTraceFormatArgs("bss", {{"FirstEntry", 0}, {"Fsw", Fsw}, {"Psw", Psw}}),
                "coapiSetFswPswAscii( FirstEntry, Fsw, Psw )",
                [&] { return coapiSetFswPswAscii(0, Fsw, Psw); });
    return frame.Leave(__LINE__);
}

// Empties the library's current settings. Sg serves the trace alone and is not checked, unlike in
// zanbAddSgCoding.
int zanbClearSgCoding(const char* Sg) {
    ZanbFrame frame("zanbClearSgCoding()", __FILE__, __LINE__, zanbTraceFormatArgs("s", {{"Sg", Sg}}),
                    kZanbTraced);
    // Call and result are traced separately here, because the answer has to be changed in between;
    // frame.Coapi would already have taken 1000 as a failure.
    frame.CoapiCall(__LINE__, "coapiSetFswPswAscii",
                    zanbTraceFormatArgs("bss", {{"FirstEntry", 1}, {"Fsw", ""}, {"Psw", ""}}));
    int rc = coapiSetFswPswAscii(1, "", "");
    // Restarting the list clears it; the library then answers 1000 for the
    // empty pair, which is the cleared list and no failure.
    if (rc == 1000) {
        // Without this the entry for 1000 would stay in the library's error list, and
        // zanbFirstCoapiError could later report it as the cause of another failure.
        coapiCEMResetErrorList();
        rc = 0;
    }
    frame.CoapiResult(__LINE__, "coapiSetFswPswAscii", "coapiSetFswPswAscii( FirstEntry, Fsw, Psw )", rc);
    return frame.Leave(__LINE__);
}

// Reads the FSW/PSW settings an ECU holds now. The key is set first, then the ECU's table entry
// and its coding index are read, and the two together name the coding description used for reading
// the ECU.
int zanbGetSgCurrentCoding(const char* Br, const char* Sg, const char* GmPar, const char* SaPar,
                           const char* VnPar) {
    ZanbFrame frame(
        "zanbGetSgCurrentCoding()", __FILE__, __LINE__,
        zanbTraceFormatArgs("sssss",
                            {{"Br", Br}, {"Sg", Sg}, {"GmPar", GmPar}, {"SaPar", SaPar}, {"VnPar", VnPar}}),
        kZanbTraced);
    if (frame.RequireTexts(__LINE__,
                           {{"Br", Br}, {"Sg", Sg}, {"GmPar", GmPar}, {"SaPar", SaPar}, {"VnPar", VnPar}}))
        return frame.code();
    char g[ZANB_MAX_GM_LEN] = "", s[ZANB_MAX_SA_LEN] = "", v[ZANB_MAX_VN_LEN] = "";
    if (int rc = zanbSetZcs(GmPar, SaPar, VnPar, 1, g, s, v); rc != 0) {
        frame.InternalFailure(__LINE__, "zanbSetZcs( GmPar, SaPar, VnPar, ZANBTRUE, GmNew, SaNew, VnNew )",
                              rc);
        return frame.Leave(__LINE__);
    }
    // Copied from the fixed buffers into strings because ChangeZcs rewrites the key in place
    // through string pointers.
    std::string gm = g, sa = s, vn = v;
    SgeNames names;
    std::string codier_index, hw, sw, version;
    // The chain ends at the first failure, so the name and the index below are used only when all
    // three steps worked. Hardware, software and version numbers are read along with the index and
    // just traced.
    if (zanbReadSgetStep(frame, Br, "coapiReadSget( Br, &AnzahlSg )") ||
        frame.Coapi(__LINE__, "coapiGetSgetData", zanbTraceFormatArgs("s", {{"Sg", Sg}}),
                    "coapiGetSgetData( Sg, CbdName, CbdPar, AbdPar, SbdPar, UmrPar, VmgPar )",
                    [&] { return coapiGetSgetData(Sg, &names); }) ||
        frame.Coapi(__LINE__, "coapiReadCodierIndexFromSg",
                    zanbTraceFormatArgs("ss", {{"Br", Br}, {"Sg", Sg}}),
                    "coapiReadCodierIndexFromSg( Br, Sg, CodierIndex, HardwareNummer, SoftwareNummer, "
                    "VersionsNummer, SgFromSget )",
                    [&] { return coapiReadCodierIndexFromSg(Br, Sg, &codier_index, &hw, &sw, &version, 0); }))
        return frame.Leave(__LINE__);
    frame.CoapiResultLine(__LINE__, "coapiReadCodierIndexFromSg",
                          zanbTraceFormatArgs("ssss", {{"CodierIndex", codier_index.c_str()},
                                                       {"HardwareNummer", hw.c_str()},
                                                       {"SoftwareNummer", sw.c_str()},
                                                       {"VersionsNummer", version.c_str()}}));
    // The coding description of the ECU's coding index: "<name>.C<index>".
    std::string cbd_name = names.sgname;
    // A name ABC with index 05 becomes ABC.C05. Without an index the plain name is used, and an
    // empty name stays empty instead of becoming an ending alone.
    if (!cbd_name.empty() && !codier_index.empty()) cbd_name += ".C" + codier_index;
    int changed = 0;
    if (ChangeZcs(frame, &gm, &sa, &vn, Sg, "coapiChangeZcs( GmNew, SaNew, VnNew, Sg, &Changed )",
                  &changed) == 0)
        frame.Coapi(__LINE__, "coapiReadSgGetFswPsw",
                    zanbTraceFormatArgs("ss", {{"CbdName", cbd_name.c_str()}, {"Br", Br}}),
                    "coapiReadSgGetFswPsw( CbdName, Br )",
                    [&] { return coapiReadSgGetFswPsw(cbd_name.c_str(), Br); });
    return frame.Leave(__LINE__);
}

// ---- ECU lists ---------------------------------------------------------------

std::vector<std::string> zanbSplitSgNames(const std::string& names) {
    // Cuts at commas and changes nothing else, so blanks stay part of a name. "A,,B" gives A, an
    // empty name and B; "A," gives just A, as nothing follows the last comma; an empty text gives
    // no items.
    std::vector<std::string> items;
    size_t start = 0;
    while (start < names.size()) {
        const size_t comma = names.find(',', start);
        if (comma == std::string::npos) {
            items.push_back(names.substr(start));
            break;
        }
        items.push_back(names.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

namespace {

// One ECU's result before it goes to the caller's SgStateList.
struct EcuResult {
    std::string name;
    int state = 0;
    int error = 0;
    std::string data;
    // Tells an empty text from no text: when false, the caller's Data is null, otherwise it is a
    // copy of data, even an empty one.
    bool has_data = false;
};

// The caller's list (C heap) of the results in order; NULL for none. Entries
// that cannot be allocated are left out.
SgStateList* NewStateList(const std::vector<EcuResult>& results) {
    SgStateList* first = nullptr;
    // Points at the link to be filled next, at first the head itself and later the last entry's
    // next, so the first entry needs no special case.
    SgStateList** tail = &first;
    for (const EcuResult& r : results) {
        // Zeroed memory gives the new entry a null next, so the list is properly ended after each
        // step, also when the loop breaks off.
        auto* entry = static_cast<SgStateList*>(std::calloc(1, sizeof(SgStateList)));
        if (!entry) break;
        // The texts are copied, so the caller's list outlives the results it is built from and has
        // to be freed by the caller, names and data included.
        entry->Name = strdup(r.name.c_str());
        entry->State = r.state;
        entry->Error = r.error;
        entry->Data = r.has_data ? strdup(r.data.c_str()) : nullptr;
        *tail = entry;
        tail = &entry->next;
    }
    return first;
}

// The vehicle's ECU names (zanbGetSgList without scan) joined with ",".
int VehicleSgNames(ZanbFrame& frame, const ZANBCARDATA* car, std::string* names) {
    // The names are joined with commas because that is the form zanbSplitSgNames takes apart
    // again, the same as a list given by a caller.
    SgList* list = nullptr;
    int32_t count = 0;
    if (int rc = zanbGetSgList(car, ZANB_LM_NOSCAN, &list, &count); rc != 0)
        return frame.InternalFailure(
            __LINE__, "zanbGetSgList( CarData, ZANB_LM_NOSCAN, &SgListCar, &SgListCarCount )", rc);
    names->clear();
    for (const SgList* e = list; e; e = e->next) {
        // The comma goes before an entry other than the first, so there is none at the end. A null
        // name counts as an empty one and keeps its place between the commas.
        if (e != list) *names += ",";
        *names += e->Sg ? e->Sg : "";
    }
    if (list) zanbFreeSgList(list);
    return 0;
}

// A failed step of one ECU: its state, the first error of the coding library
// as its code (kept with its message), the step recorded with the context so
// far, the run going on.
void FailEcu(ZanbFrame& frame, EcuResult* ecu, int state, const std::string& context,
             std::string* kept_text) {
    ecu->state = state;
    // When the library lists no error this is -1 with an empty text; the state set above marks the
    // ECU as failed all the same.
    ecu->error = zanbFirstCoapiError(kept_text);
    // The context has to be set before the record is written, as it is recorded with it.
    frame.SetContext(context);
    frame.RecordAndGoOn();
}

// A run of zanbCodeSgListWithDefaults: the entries, where it stopped, the
// texts of the report and the last-error record.
struct CodeListRun {
    // A reference, so the frame must outlive the run; the steps leave their failure codes in it.
    ZanbFrame& frame;
    const ZANBCARDATA* car;
    std::vector<EcuResult> ecus;
    // Index into ecus of the ECU whose key adaptation ended the run, or -1. Other failures that
    // stop a run leave it at -1.
    int stopped_at = -1;
    std::string nael;
    // Grows over the whole run by the names and coding indices of failed ECUs and is not emptied
    // between them.
    std::string context;
    // Message of the library's first error at the latest failure; the report prints it beside the
    // error code.
    std::string kept_text;
};

// The coding-index lines of one worked ECU in the report (and, for a failed
// one, in the context text). Failures here are recorded; the ECU goes on.
void ReportCodingIndex(CodeListRun& run, bool failed) {
    // Writes the expected index from the coding description and then the one the ECU holds.
    // Callers add the ECU's name to the context beforehand, because the texts here are appended
    // behind it: a failed ABC with expected 05 and actual 04 reads "ABC; SOLL CI: 05; IST CI: 04".
    ZanbFrame& frame = run.frame;
    std::string name = "CODIERINDEX", id1, id2;
    int count = 0;
    if (frame.Coapi(__LINE__, "coapiGetCbdIdent",
                    zanbTraceFormatArgs("si", {{"Bezeichner", name.c_str()}, {"Index", 0}}),
                    "coapiGetCbdIdent( Bezeichner, 0, Id1, &NrOfInfo )",
                    [&] { return coapiGetCbdIdent(name.c_str(), 0, &id1, &count); })) {
        frame.SetContext(run.context);
        frame.RecordAndGoOn();
    } else {
        frame.CoapiResultLine(__LINE__, "coapiGetCbdIdent",
                              zanbTraceFormatArgs("si", {{"Id1", id1.c_str()}, {"NrOfInfo", count}}));
    }
    // Written also after a failed query above, so the report keeps its line for the expected
    // index.
    zanbTraceReport(5, "s", id1.c_str());
    if (failed) run.context += "; SOLL CI: " + id1;
    // The library gets pointers to all three strings and may overwrite them: name is used again as
    // an answer, and id1 now stands for the ECU's own value, no longer the expected one.
    if (frame.Coapi(__LINE__, "coapiGetActIdent", "", "coapiGetActIdent( Bezeichner, Id1, Id2 )",
                    [&] { return coapiGetActIdent(&name, &id1, &id2); })) {
        frame.SetContext(run.context);
        frame.RecordAndGoOn();
        return;
    }
    frame.CoapiResultLine(
        __LINE__, "coapiGetActIdent",
        zanbTraceFormatArgs("sss",
                            {{"Bezeichner", name.c_str()}, {"Id1", id1.c_str()}, {"Id2", id2.c_str()}}));
    // The identification returned may be of another kind; only one called CODIERINDEX is reported
    // as the ECU's coding index.
    if (name != "CODIERINDEX") return;
    zanbTraceReport(6, "s", id1.c_str());
    if (failed) run.context += "; IST CI: " + id1;
}

// Codes one ECU of the list with the ASWs set before; its report block.
void CodeListEcu(CodeListRun& run, EcuResult& ecu, bool names_from_vehicle) {
    ZanbFrame& frame = run.frame;
    const char* sg = ecu.name.c_str();
    // The entry starts as a success; the ladder below overwrites this when a step fails or the ECU
    // is not in the series' table.
    ecu.error = 0;
    ecu.state = ZANB_SGSTATE_OK;
    int failed_state = 0;
    int in_sget = 0;
    // For names taken from the vehicle the ASWs were derived once before the loop; for a caller's
    // list they are derived here for each ECU. The ladder runs the steps in order and stops at the
    // first failure, whose failed_state tells the stage: ASWs, table or the coding itself.
    if (!names_from_vehicle && AswFromSgvt(frame, sg, "coapiGetAswFromSgvt( sse->Name )"))
        failed_state = ZANB_SGSTATE_ASW;
    else if (zanbReadSgetStep(frame, run.car->Br, "coapiReadSget( CarData->Br, &AnzahlSg )") ||
             TestSgInSget(frame, sg, "coapiTestSgInSget( sse->Name, &SgInSget )", &in_sget))
        failed_state = ZANB_SGSTATE_SGET;
    else if (!in_sget) {
        // Not the series' ECU: no report lines, nothing recorded.
        ecu.state = ZANB_SGSTATE_NOT_IN_SGET;
        ecu.error = ZANB_ERR_NOT_CODED;
        return;
    } else if (frame.Coapi(__LINE__, "coapiCodeSgByAswList",
                           zanbTraceFormatArgs("ss", {{"sse->Name", sg}, {"CarData->Br", run.car->Br}}),
                           "coapiCodeSgByAswList( sse->Name, CarData->Br )",
                           [&] { return coapiCodeSgByAswList(sg, run.car->Br); }))
        failed_state = ZANB_SGSTATE_FAILED;
    // The context passed here covers earlier failed ECUs alone. This one's name and indices are
    // added below, and zanbUpdateErrorInfo then brings the record up to date.
    if (failed_state) FailEcu(frame, &ecu, failed_state, run.context, &run.kept_text);
    const bool failed = failed_state != 0;
    zanbTraceReport(4, "s", sg);
    // Must come before ReportCodingIndex, which appends the indices behind the name.
    if (failed) run.context += ecu.name;
    ReportCodingIndex(run, failed);
    zanbTraceReport(3, "e", ecu.error, run.kept_text.c_str());
    if (failed) zanbUpdateErrorInfo("zanbCodeSgListWithDefaults()", ecu.error, "", run.context.c_str());
}

// Adapts the working key to every ECU of the list in turn (the adaptations add
// up); the key set without verification, the ASWs derived again after a
// change. *changed: whether any ECU changed it. 0, or the code that stops the run.
int AdaptKeyToEcus(CodeListRun& run, std::string* gm, std::string* sa, std::string* vn, int* changed) {
    ZanbFrame& frame = run.frame;
    *changed = 0;
    // The strings are passed on from one call to the next, so an ECU sees the key as its
    // predecessors left it, and the order of the list can matter.
    for (size_t i = 0; i < run.ecus.size(); ++i) {
        int ecu_changed = 0;
        if (ChangeZcs(frame, gm, sa, vn, run.ecus[i].name.c_str(),
                      "coapiChangeZcs( Gm, Sa, Vn, sse->Name, &Changed )", &ecu_changed)) {
            // Marks the ECU that stopped the run. Those after it keep the state for not worked,
            // and FinishCodeList uses stopped_at to name this one in the report.
            run.ecus[i].state = ZANB_SGSTATE_ZCS_CHANGE;
            run.ecus[i].error = zanbFirstCoapiError(nullptr);
            run.stopped_at = static_cast<int>(i);
            return frame.code();
        }
        if (ecu_changed) *changed = 1;
    }
    // Done also when no ECU changed the key. The trailing nulls mean that no key is wanted back;
    // the strings here already hold it.
    if (int rc = zanbSetZcs(gm->c_str(), sa->c_str(), vn->c_str(), 0, nullptr, nullptr, nullptr); rc != 0)
        return frame.InternalFailure(__LINE__, "zanbSetZcs( Gm, Sa, Vn, ZANBFALSE, NULL, NULL, NULL )", rc);
    if (!*changed) return 0;
    // The ASWs set earlier came from the key before the adaptation, so after a change they must be
    // derived anew or the ECUs would be coded from the old key.
    return frame.Coapi(
        __LINE__, "coapiGetAswFromZcs",
        zanbTraceFormatArgs("sss", {{"Gm", gm->c_str()}, {"Sa", sa->c_str()}, {"Vn", vn->c_str()}}),
        "coapiGetAswFromZcs( Gm, Sa, Vn )",
        [&] { return coapiGetAswFromZcs(gm->c_str(), sa->c_str(), vn->c_str()); });
}

// The vehicle data handed back: series, VIN, type ZCS and the key (the
// adapted one when changed).
void FillNewCarData(const ZANBCARDATA* car, bool changed, const std::string& gm, const std::string& sa,
                    const std::string& vn, ZANBCARDATA* out) {
    // An unchanged key is copied from the caller's own fields and not from gm, sa and vn, which
    // went through zanbSetZcs; the caller then gets back exactly the texts it gave.
    zanbCopyField(out->Br, zanbFieldText(car->Br));
    zanbCopyField(out->FgNr, zanbFieldText(car->FgNr));
    out->Type = ZANB_CARDATA_ZCS;
    zanbCopyField(out->Ident.Zcs.Gm, changed ? std::string_view(gm) : zanbFieldText(car->Ident.Zcs.Gm));
    zanbCopyField(out->Ident.Zcs.Sa, changed ? std::string_view(sa) : zanbFieldText(car->Ident.Zcs.Sa));
    zanbCopyField(out->Ident.Zcs.Vn, changed ? std::string_view(vn) : zanbFieldText(car->Ident.Zcs.Vn));
}

// The steps of zanbCodeSgListWithDefaults from the report's head to the last
// ECU. A step that stops the run leaves its code in the frame.
void RunCodeList(CodeListRun& run, const char* SgList, bool change_car_data, int32_t* CarDataChanged,
                 ZANBCARDATA* NewCarData) {
    ZanbFrame& frame = run.frame;
    const ZANBCARDATA* car = run.car;
    // The report's head is written before the first step that can fail, so the closing block of a
    // stopped run has a head above it.
    zanbTraceReport(1, "@s", car, "zanbCodeSgListWithDefaults");
    if (zanbSetSeriesSteps(frame, car->Br, "CarData->Br", car->FgNr, 1, &run.nael)) return;
    std::string names;
    // A null and an empty list mean the same: take the ECUs of the vehicle.
    const bool from_vehicle = !SgList || !*SgList;
    if (!from_vehicle)
        names = SgList;
    else if (VehicleSgNames(frame, car, &names))
        return;
    // Entered before the coding begins, so a run that stops later still returns the ECUs with the
    // state for not worked. A stop before this point leaves no entries.
    for (const std::string& name : zanbSplitSgNames(names))
        run.ecus.push_back({name, ZANB_SGSTATE_NOT_WORKED, 0, "", false});
    std::string gm, sa, vn;
    if (zanbSetVehicleAswSteps(frame, car, "", &gm, &sa, &vn)) return;
    // For an FA this block is skipped: the caller's changed flag stays 0 and NewCarData is not
    // written.
    if (car->Type == ZANB_CARDATA_ZCS) {
        if (zanbReadSgetStep(frame, car->Br, "coapiReadSget( CarData->Br, &AnzahlSg )")) return;
        int changed = 0;
        if (change_car_data) {
            // A stop here leaves before both outputs below, so neither shows a key that was
            // adapted for part of the ECUs.
            if (AdaptKeyToEcus(run, &gm, &sa, &vn, &changed)) return;
            if (CarDataChanged) *CarDataChanged = changed;
        }
        // Filled also when no adaptation was asked for; changed is then 0 and the caller's key is
        // copied.
        if (NewCarData) FillNewCarData(car, changed, gm, sa, vn, NewCarData);
    }
    if (from_vehicle) {
        // One derivation for the whole run, which is why CodeListEcu leaves out its own when the
        // names came from the vehicle.
        if (AswFromSgvt(frame, "", "coapiGetAswFromSgvt( SgName )")) return;
        // FailEcu reports entry 0 of the library's error list, so an entry left by the step above
        // would be taken as the cause of a later ECU's failure.
        coapiCEMResetErrorList();
    }
    for (EcuResult& ecu : run.ecus)
        CodeListEcu(run, ecu, from_vehicle);
}

// The end of a run, also after a stop: the failure's lines and the closing
// block of the report, the list handed out.
void FinishCodeList(CodeListRun& run, std::time_t start, SgStateList** StateList) {
    const std::time_t end = platform::WallTime();
    const int code = run.frame.code();
    // Adds a block for the ECU at which the key adaptation ended the run, as CodeListEcu was not
    // reached for it. An entry without a name gets none.
    if (code != 0 && run.stopped_at >= 0 && !run.ecus[run.stopped_at].name.empty()) {
        zanbTraceReport(4, "s", run.ecus[run.stopped_at].name.c_str());
        zanbTraceReport(3, "r", code);
    }
    if (code != 0) {
        // The library's error may differ from the frame's code: a failure outside the library
        // leaves -1 and an empty text here.
        const int first = zanbFirstCoapiError(&run.kept_text);
        zanbTraceReport(3, "e", first, run.kept_text.c_str());
    }
    // The letters of the format match the arguments one by one: end, NAEL number, start, end, code
    // and a zero.
    zanbTraceReport(2, "dsttrl", &end, run.nael.c_str(), &start, &end, code, 0);
    // Handed out after a stopped run too, so the caller sees how far it came; with no entries the
    // pointer becomes null.
    if (StateList) *StateList = NewStateList(run.ecus);
}

}  // namespace

// Codes several ECUs in one run and reports a state for each. The failure of a single ECU is
// recorded and the next one is taken, while a failure in the shared steps ends the run. Both ways
// pass through FinishCodeList.
int32_t zanbCodeSgListWithDefaults(const ZANBCARDATA* CarData, const char* SgList, int32_t ChangeCarData,
                                   SgStateList** StateList, int32_t* CarDataChanged,
                                   ZANBCARDATA* NewCarData) {
    ZanbFrame frame(
        "zanbCodeSgListWithDefaults()", __FILE__, __LINE__,
        zanbTraceFormatArgs("@sbppp", {{"CarData", CarData},
                                       {"SgList", SgList},
                                       {"ChangeCarData", ChangeCarData},
                                       {"StateList", static_cast<const void*>(StateList)},
                                       {"CarDataChanged", static_cast<const void*>(CarDataChanged)},
                                       {"NewCarData", static_cast<const void*>(NewCarData)}}),
        kZanbExported);
    // Set before the checks, so the caller reads 0 even when the call is refused.
    if (CarDataChanged) *CarDataChanged = 0;
    const std::time_t start = platform::WallTime();
    // A refusal ends here without a report, and *StateList keeps what it held.
    if (frame.CheckCarData(__LINE__, CarData)) return frame.code();
    CodeListRun run{frame, CarData, {}, -1, "", "", ""};
    if (zanbStartRuntime(frame, __LINE__) == 0)
        RunCodeList(run, SgList, ChangeCarData != 0, CarDataChanged, NewCarData);
    // Also called when the runtime did not start; the list is then null. It reads the frame's code
    // and the library's error list, so it comes before the frame is left.
    FinishCodeList(run, start, StateList);
    return frame.Leave(__LINE__);
}

// ---- Checking the VIN the ECUs hold -----------------------------------------

namespace {

// Does the number read from an ECU name the vehicle? 4 characters are the
// last four of a 17-character VIN, 7 the short VIN (positions 10 to 16), 17 or
// 18 the whole VIN; any other length never does.
bool HoldsVehicleNumber(const std::string& read, std::string_view fgnr) {
    // A VIN too short for the part asked for gives an empty view, which equals no number of 4, 7
    // or 17 characters; a short VIN thus counts as different and is not read past its end.
    auto part = [&](size_t pos, size_t n) {
        return fgnr.size() >= pos + n ? fgnr.substr(pos, n) : std::string_view();
    };
    // For the vehicle ABCDEFGHJKLMN1234 an ECU matches with 1234, with LMN1234 or with the whole
    // number. Positions count from 0.
    switch (read.size()) {
        case 4:
            return part(13, 4) == read;
        case 7:
            return part(10, 7) == read;
        case 17:
        case 18:
            // Both sides are cut to 17 characters, so a check character in the 18th place, on
            // either side, has no influence.
            return part(0, 17) == std::string_view(read).substr(0, 17);
        default:
            return false;
    }
}

// Reads the VIN ECU ecu holds with its coding script's job FGNR_LESEN and
// compares it with the vehicle's.
void CheckEcu(ZanbFrame& frame, const ZANBCARDATA* car, const std::string& context, EcuResult& ecu) {
    const char* sg = ecu.name.c_str();
    const std::string sg_args = zanbTraceFormatArgs("s", {{"SgName", sg}});
    // Answers 0, or 1 when it read the coding index now; neither ends anything.
    frame.CoapiCall(__LINE__, "coapiCheckIdFromSgvt", sg_args);
    // Called outside frame.Coapi because the answer 1 is no failure here and has to become 0
    // before the frame judges it.
    const int checked = coapiCheckIdFromSgvt(sg);
    if (checked == 1) coapiCEMResetErrorList();
    if (frame.CoapiResult(__LINE__, "coapiCheckIdFromSgvt", "coapiCheckIdFromSgvt( SgName )",
                          checked == 1 ? 0 : checked))
        frame.RecordAndGoOn();
    SgeNames names;
    // As in CodeListEcu, the first failed step gives the state: ASWs, table or job. The order is
    // fixed by the data: the script's name in names.cabd comes from the table entry, so the entry
    // must be read before the job is run.
    int failed_state = 0;
    if (frame.Coapi(__LINE__, "coapiGetAswFromSgvt", sg_args, "coapiGetAswFromSgvt( SgName )",
                    [&] { return coapiGetAswFromSgvt(sg); }))
        failed_state = ZANB_SGSTATE_ASW;
    else if (zanbReadSgetStep(frame, car->Br, "coapiReadSget( CarData->Br, &AnzahlSg )") ||
             frame.Coapi(__LINE__, "coapiGetSgetData", sg_args,
                         "coapiGetSgetData( SgName, CbdName, CbdPar, CabdFile, SgbdFile, UmrPar, VmgPar )",
                         [&] { return coapiGetSgetData(sg, &names); }) ||
             frame.Coapi(__LINE__, "coapiSetSgName", sg_args, "coapiSetSgName( SgName )",
                         [&] { return coapiSetSgName(sg); }))
        failed_state = ZANB_SGSTATE_SGET;
    else if (frame.Coapi(
                 __LINE__, "coapiRunCabd",
                 zanbTraceFormatArgs(
                     "ssb", {{"Job", "FGNR_LESEN"}, {"CabdFile", names.cabd.c_str()}, {"DelSwitch", 1}}),
                 "coapiRunCabd( Job, CabdFile, DelSwitch )",
                 [&] { return coapiRunCabd("FGNR_LESEN", names.cabd.c_str(), 1); }))
        failed_state = ZANB_SGSTATE_FAILED;
    if (failed_state) {
        FailEcu(frame, &ecu, failed_state, context, nullptr);
        return;
    }
    // The job succeeded, so what the library listed on the way is dropped before the result is
    // fetched.
    coapiCEMResetErrorList();
    if (int rc = coapiGetCabdPar("FAHRGESTELL_NR", &ecu.data); rc != 0) {
        // Only the last-error record shows it: the ECU keeps state 0.
        ecu.data.clear();
        frame.Fail(__LINE__, "COAPI", rc, "During call to 'coapiGetCabdPar( COAPI_FSW_FGNR, FgNr )'.");
        frame.SetContext(context);
        frame.RecordAndGoOn();
        return;
    }
    // Another VIN gives the failed state with error 0, whereas a job that failed has the same
    // state with the library's error. Callers need both fields to tell them apart.
    ecu.state =
        HoldsVehicleNumber(ecu.data, zanbFieldText(car->FgNr)) ? ZANB_SGSTATE_OK : ZANB_SGSTATE_FAILED;
}

// The steps of zanbCheckCoding after its checks: the entries in the order of
// the vehicle's ECUs. A step that stops the run leaves its code in the frame.
int RunCheckCoding(ZanbFrame& frame, const ZANBCARDATA* car, const char* SgList,
                   std::vector<EcuResult>* ecus) {
    // The result follows the vehicle's own ECU list, not the caller's. A requested name the
    // vehicle does not have gets no entry, and one requested twice is examined once for each place
    // it has in the vehicle's list.
    std::string vehicle;
    if (VehicleSgNames(frame, car, &vehicle)) return frame.code();
    // Without a requested list the vehicle's own is used, so each of its ECUs is found below and
    // examined.
    const std::vector<std::string> asked = zanbSplitSgNames(SgList && *SgList ? SgList : vehicle);
    std::string gm, sa, vn;
    if (zanbStartRuntime(frame, __LINE__) ||
        frame.Coapi(__LINE__, "coapiSetBaureihe", zanbTraceFormatArgs("s", {{"CarData->Br", car->Br}}),
                    "coapiSetBaureihe( CarData->Br )", [&] { return coapiSetBaureihe(car->Br); }) ||
        zanbSetVehicleAswSteps(frame, car, "", &gm, &sa, &vn))
        return frame.code();
    std::string context;
    for (const std::string& name : zanbSplitSgNames(vehicle)) {
        // has_data is true from the start, so the caller gets a text, if an empty one, also for an
        // ECU that was not asked for or could not be read.
        EcuResult ecu{name, 0, 0, "", true};
        // Only an ECU that is a whole item of the requested list is examined.
        if (std::find(asked.begin(), asked.end(), name) != asked.end())
            CheckEcu(frame, car, context, ecu);
        else
            ecu.state = ZANB_SGSTATE_NOT_ASKED;
        // CheckEcu recorded its failure with the names of earlier failed ECUs; here this one's
        // name is added and the record updated. A differing VIN has error 0 and does not come
        // here.
        if (ecu.error != 0) {
            context += name;
            zanbUpdateErrorInfo("zanbCheckCoding()", ecu.error, "", context.c_str());
        }
        ecus->push_back(ecu);
    }
    return 0;
}

}  // namespace

int32_t zanbCheckCoding(const ZANBCARDATA* CarData, const char* SgList, SgStateList** StateList) {
    ZanbFrame frame("zanbCheckCoding()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("@sp", {{"CarData", CarData},
                                                {"SgList", SgList},
                                                {"StateList", static_cast<const void*>(StateList)}}),
                    kZanbExported);
    if (frame.CheckCarData(__LINE__, CarData)) return frame.code();
    if (!StateList) return frame.Refuse(__LINE__, "'StateList' is <NULL>.");
    std::vector<EcuResult> ecus;
    // Written after a complete run only. If a shared step fails the caller's pointer keeps its old
    // value, unlike in zanbCodeSgListWithDefaults, so look at the return code before using the
    // list.
    if (RunCheckCoding(frame, CarData, SgList, &ecus) == 0) *StateList = NewStateList(ecus);
    return frame.Leave(__LINE__);
}
