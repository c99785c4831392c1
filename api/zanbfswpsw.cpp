// FSW/PSW lists derived from a ZCS or a vehicle order or read from an ECU, and
// their walks.
#include "api/zanbfswpsw.h"

#include "api/zanbframe.h"
#include "api/zanbident.h"
#include "api/zanbinit.h"
#include "api/zanbtrace.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"

namespace {

// The steps both Creates end with: the ASWs of every ECU's coding index through
// the SGVT file, then the FSW/PSW list of the series. Its code.
int DeriveFswPsw(ZanbFrame& frame, const char* Br) {
    // The ASWs have to be complete before the list is derived from them, so a failure here ends
    // the derivation and the second call is not made.
    if (frame.Coapi(__LINE__, "coapiGetAswFromSgvt", zanbTraceFormatArgs("s", {{"SgName", ""}}),
                    "coapiGetAswFromSgvt( SgName )", [] { return coapiGetAswFromSgvt(""); }))
        return frame.code();
    // The Creates ignore this result, because the frame keeps the code and their Leave hands it
    // out.
    return frame.Coapi(__LINE__, "coapiGetFswPswFromAsw", zanbTraceFormatArgs("s", {{"Br", Br}}),
                       "coapiGetFswPswFromAsw( Br )", [&] { return coapiGetFswPswFromAsw(Br); });
}

// One of the six walks: the name, whether it starts the walk, the ECU kind's
// iterator and pair rule, and the format of its trace line.
struct PairWalk {
    const char* function;
    // Handed to the iterator as FirstEntry: 1 starts at the head of the list, 0 goes on from the
    // library's cursor. That cursor is shared, so starting one walk also moves the position of
    // another.
    int first;
    // Selects the iterator and the pair rule together, so the two always match within a walk.
    bool ecu_kind;
    // Needs exactly one %s, as the pair is the only value formatted into it.
    const char* notice;
};

// The body of all six exported walks. They differ only in the PairWalk they pass; nothing is kept
// here between calls, so the position in the list is the library's alone.
int GetPair(const PairWalk& walk, std::string* FswPsw) {
    ZanbFrame frame(walk.function, __FILE__, __LINE__,
                    zanbTraceFormatArgs("p", {{"FswPsw", static_cast<const void*>(FswPsw)}}), kZanbTraced);
    if (!FswPsw) return frame.Refuse(__LINE__, "'FswPsw' is <NULL>.");
    // Cleared before the iterator runs, so a failing call leaves an empty pair just as the end of
    // the list does. A loop that tests only the pair stops in both cases, and the return code
    // tells them apart.
    FswPsw->clear();
    std::string fsw, psw;
    const char* iterator = walk.ecu_kind ? "coapiGetFswSinglePswAscii" : "coapiGetFswPswAscii";
    if (frame.Coapi(__LINE__, iterator, zanbTraceFormatArgs("i", {{"FirstEntry", walk.first}}),
                    walk.ecu_kind ? "coapiGetFswSinglePswAscii( FirstEntry, Fsw, Psw )"
                                  : "coapiGetFswPswAscii( FirstEntry, Fsw, Psw )",
                    [&] {
                        // Both iterators fill the same two locals, so the rule below need not know
                        // which one ran.
                        return walk.ecu_kind ? coapiGetFswSinglePswAscii(walk.first, &fsw, &psw)
                                             : coapiGetFswPswAscii(walk.first, &fsw, &psw);
                    }))
        return frame.Leave(__LINE__);
    // With the FSW "FGNR[1]" and an empty PSW, the ECU kind answers "FGNR[1]@", while the other
    // kinds leave the pair empty. A caller reads that as the end, even if the library's list has
    // further entries.
    if (!fsw.empty() && (walk.ecu_kind || !psw.empty())) {
        *FswPsw = fsw + "@" + psw;
        zanbTrace(ZANB_TRACE_NOTICE, "BASE", zanbFormat(walk.notice, FswPsw->c_str()).c_str(), __FILE__,
                  walk.function, __LINE__);
    }
    return frame.Leave(__LINE__);
}

constexpr const char* kPairNotice = "Retrieved FSW/PSW pair : %s";

}  // namespace

int zanbCreateFswPswListFromZcs(const char* Br, const char* GmPar, const char* SaPar, const char* VnPar) {
    ZanbFrame frame(
        "zanbCreateFswPswListFromZcs()", __FILE__, __LINE__,
        zanbTraceFormatArgs("ssss", {{"Br", Br}, {"GmPar", GmPar}, {"SaPar", SaPar}, {"VnPar", VnPar}}),
        kZanbTraced);
    // Checked before the restart, so a refused call leaves the coding library as it was.
    if (frame.RequireTexts(__LINE__, {{"Br", Br}, {"GmPar", GmPar}, {"SaPar", SaPar}, {"VnPar", VnPar}}))
        return frame.code();
    // Has to come before the key is set, because it starts the library afresh; the key and the
    // ASWs below build on that clean state.
    if (zanbRestartCoapi(frame, __LINE__)) return frame.Leave(__LINE__);
    // Receive the completed key parts from zanbSetZcs. The ASWs are derived from these and not
    // from the caller's texts.
    char gm[ZANB_MAX_GM_LEN] = "", sa[ZANB_MAX_SA_LEN] = "", vn[ZANB_MAX_VN_LEN] = "";
    // zanbSetZcs belongs to this layer and not to the coding library, so its failure is reported
    // through InternalFailure instead of frame.Coapi.
    if (int rc = zanbSetZcs(GmPar, SaPar, VnPar, 1, gm, sa, vn); rc != 0) {
        frame.InternalFailure(__LINE__, "zanbSetZcs( GmPar, SaPar, VnPar, TRUE, Gm, Sa, Vn )", rc);
        return frame.Leave(__LINE__);
    }
    if (frame.Coapi(__LINE__, "coapiGetAswFromZcs",
                    zanbTraceFormatArgs("sss", {{"Gm", static_cast<const char*>(gm)},
                                                {"Sa", static_cast<const char*>(sa)},
                                                {"Vn", static_cast<const char*>(vn)}}),
                    "coapiGetAswFromZcs( Gm, Sa, Vn )", [&] { return coapiGetAswFromZcs(gm, sa, vn); }) == 0)
        DeriveFswPsw(frame, Br);
    return frame.Leave(__LINE__);
}

int zanbCreateFswPswListFromFa(const char* Br, const char* FaStream) {
    ZanbFrame frame("zanbCreateFswPswListFromFa()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ss", {{"Br", Br}, {"FaStream", FaStream}}), kZanbTraced);
    if (frame.RequireTexts(__LINE__, {{"Br", Br}, {"FaStream", FaStream}})) return frame.code();
    if (zanbRestartCoapi(frame, __LINE__)) return frame.Leave(__LINE__);
    // Makes the order current in the library. No buffers are needed as with a ZCS, because
    // coapiGetAswFromAuftrag takes no arguments and works on the order set here.
    if (int rc = zanbSetFa(FaStream); rc != 0) {
        frame.InternalFailure(__LINE__, "zanbSetFa( FaStream )", rc);
        return frame.Leave(__LINE__);
    }
    if (frame.CoapiPlain(__LINE__, "coapiGetAswFromAuftrag", coapiGetAswFromAuftrag) == 0)
        DeriveFswPsw(frame, Br);
    return frame.Leave(__LINE__);
}

namespace {

// The identification part of zanbCreateFswPswListFromSg: the key or order made
// current with its ASWs, the ECU's coding index read unless known, and the
// ASWs its SGVT entry adds. On a ZCS the completed key parts go to gm, sa, vn.
int SetVehicleForSg(ZanbFrame& frame, const char* Sg, const ZANBCARDATA* CarData, std::string* gm,
                    std::string* sa, std::string* vn) {
    // The else branch takes every other type as an order, so this relies on the caller having run
    // CheckCarData first.
    if (CarData->Type == ZANB_CARDATA_ZCS) {
        const auto& zcs = CarData->Ident.Zcs;
        // zanbSetZcs writes into character arrays, while coapiChangeZcs later needs strings it can
        // alter, so the parts are copied out below. With an order the caller's strings stay empty,
        // and the caller does not use them then.
        char g[ZANB_MAX_GM_LEN] = "", s[ZANB_MAX_SA_LEN] = "", v[ZANB_MAX_VN_LEN] = "";
        if (int rc = zanbSetZcs(zcs.Gm, zcs.Sa, zcs.Vn, 1, g, s, v); rc != 0)
            return frame.InternalFailure(__LINE__,
                                         "zanbSetZcs( CarData->Ident.Zcs.Gm, CarData->Ident.Zcs.Sa, "
                                         "CarData->Ident.Zcs.Vn, TRUE, GmNew, SaNew, VnNew )",
                                         rc);
        *gm = g, *sa = s, *vn = v;
        if (frame.Coapi(__LINE__, "coapiGetAswFromZcs",
                        zanbTraceFormatArgs("sss", {{"GmNew", g}, {"SaNew", s}, {"VnNew", v}}),
                        "coapiGetAswFromZcs( GmNew, SaNew, VnNew )",
                        [&] { return coapiGetAswFromZcs(g, s, v); }))
            return frame.code();
    } else {
        if (int rc = zanbSetFa(CarData->Ident.Fa.FaStream); rc != 0)
            return frame.InternalFailure(__LINE__, "zanbSetFa( CarData->Ident.Fa.FaStream )", rc);
        if (frame.CoapiPlain(__LINE__, "coapiGetAswFromAuftrag", coapiGetAswFromAuftrag)) return frame.code();
    }
    // Answer 1 (read now) is success; any other failure is recorded and passed over.
    frame.CoapiCall(__LINE__, "coapiCheckIdFromSgvt", zanbTraceFormatArgs("s", {{"Sg", Sg}}));
    const int checked = coapiCheckIdFromSgvt(Sg);
    // Turns 1 into 0 and passes other codes unchanged: 1 and 0 both count as success, while 1234
    // stays 1234.
    if (frame.CoapiResult(__LINE__, "coapiCheckIdFromSgvt", "coapiCheckIdFromSgvt( Sg )",
                          checked == 1 ? 0 : checked) != 0) {
        // The failure goes into the record, then the same call is reported with 0 so the sequence
        // can continue. The SGVT step below therefore runs whatever the check answered.
        frame.RecordAndGoOn();
        frame.CoapiResult(__LINE__, "coapiCheckIdFromSgvt", "coapiCheckIdFromSgvt( Sg )", 0);
    }
    return frame.Coapi(__LINE__, "coapiGetAswFromSgvt", zanbTraceFormatArgs("s", {{"Sg", Sg}}),
                       "coapiGetAswFromSgvt( Sg )", [&] { return coapiGetAswFromSgvt(Sg); });
}

}  // namespace

int zanbCreateFswPswListFromSg(const char* Sg, const ZANBCARDATA* CarData) {
    ZanbFrame frame("zanbCreateFswPswListFromSg()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("s@", {{"Sg", Sg}, {"CarData", CarData}}), kZanbTraced);
    // Both checks come before the first library call, so a refused call changes neither the
    // current series nor the VIN. CarData may be read only after the second one.
    if (frame.RequireTexts(__LINE__, {{"Sg", Sg}})) return frame.code();
    if (frame.CheckCarData(__LINE__, CarData)) return frame.code();
    const char* br = CarData->Br;
    const std::string br_args = zanbTraceFormatArgs("s", {{"CarData->Br", br}});
    std::string nael, gm, sa, vn;
    int sg_count = 0;
    // A lambda because the chain below runs this step twice, once before the vehicle is identified
    // and once after.
    auto read_sget = [&] {
        return frame.Coapi(__LINE__, "coapiReadSget", br_args, "coapiReadSget( CarData->Br, &AnzahlSg )",
                           [&] { return coapiReadSget(br, &sg_count); });
    };
    // The || chain runs from left to right and stops at the first non-zero code. If coapiSetFgNr
    // fails, for instance, nothing after it is called, but the series set before it stays set.
    if (frame.Coapi(__LINE__, "coapiSetBaureihe", br_args, "coapiSetBaureihe( CarData->Br )",
                    [&] { return coapiSetBaureihe(br); }) ||
        frame.Coapi(__LINE__, "coapiSetFgNr",
                    zanbTraceFormatArgs("sb", {{"CarData->FgNr", CarData->FgNr}, {"AddChecksum", 1}}),
                    "coapiSetFgNr( CarData->FgNr, AddChecksum )",
                    [&] { return coapiSetFgNr(CarData->FgNr, 1); }) ||
        frame.Coapi(__LINE__, "coapiGetNaelNr", br_args, "coapiGetNaelNr( CarData->Br, NaelNr )",
                    [&] { return coapiGetNaelNr(br, &nael); }) ||
        read_sget() || SetVehicleForSg(frame, Sg, CarData, &gm, &sa, &vn) || read_sget())
        return frame.Leave(__LINE__);
    SgeNames names;
    std::string codier_index, hw, sw, version;
    // The ECU's coding index is read only if its table entry was found, since the name from that
    // entry is needed with the index below.
    if (frame.Coapi(__LINE__, "coapiGetSgetData", zanbTraceFormatArgs("s", {{"Sg", Sg}}),
                    "coapiGetSgetData( Sg, CbdName, CbdPar, AbdPar, SbdPar, UmrPar, VmgPar )",
                    [&] { return coapiGetSgetData(Sg, &names); }) ||
        frame.Coapi(
            __LINE__, "coapiReadCodierIndexFromSg",
            zanbTraceFormatArgs("ss", {{"CarData->Br", br}, {"Sg", Sg}}),
            "coapiReadCodierIndexFromSg( CarData->Br, Sg, CodierIndex, HardwareNummer, SoftwareNummer, "
            "VersionsNummer, SgFromSget )",
            [&] { return coapiReadCodierIndexFromSg(br, Sg, &codier_index, &hw, &sw, &version, 1); }))
        return frame.Leave(__LINE__);
    // The coding description of the ECU for its coding index: "<name>.C<index>".
    std::string cbd_name = names.sgname;
    // The name "NDS" with the index "20" becomes "NDS.C20". If the index is empty the bare name is
    // passed on, and an empty name stays empty.
    if (!cbd_name.empty() && !codier_index.empty()) cbd_name += ".C" + codier_index;
    if (CarData->Type == ZANB_CARDATA_ZCS) {
        // coapiChangeZcs alters the local copies of the key in place, so the caller's CarData
        // keeps its original parts.
        int changed = 0;
        if (frame.Coapi(__LINE__, "coapiChangeZcs", zanbTraceFormatArgs("s", {{"Sg", Sg}}),
                        "coapiChangeZcs( GmNew, SaNew, VnNew, Sg, &Changed )",
                        [&] { return coapiChangeZcs(&gm, &sa, &vn, Sg, &changed); }))
            return frame.Leave(__LINE__);
        // The outcome gets a trace line of its own, because the argument text given to frame.Coapi
        // is built before the call and cannot show what the call wrote.
        zanbTraceCoapiResult("COAPI", __FILE__, "zanbCreateFswPswListFromSg()", __LINE__, "coapiChangeZcs",
                             zanbTraceFormatArgs("b", {{"Changed", changed}}).c_str());
        // The key parts are traced only when the call altered them.
        if (changed)
            zanbTraceCoapiResult(
                "COAPI", __FILE__, "zanbCreateFswPswListFromSg()", __LINE__, "coapiChangeZcs",
                zanbTraceFormatArgs("sss",
                                    {{"GmNew", gm.c_str()}, {"SaNew", sa.c_str()}, {"VnNew", vn.c_str()}})
                    .c_str());
    }
    // The result is not tested because this is the last step; Leave answers with the code that the
    // frame holds.
    frame.Coapi(__LINE__, "coapiReadSgGetFswPsw",
                zanbTraceFormatArgs("ss", {{"CbdName", cbd_name.c_str()}, {"CarData->Br", br}}),
                "coapiReadSgGetFswPsw( CbdName, CarData->Br )",
                [&] { return coapiReadSgGetFswPsw(cbd_name.c_str(), br); });
    return frame.Leave(__LINE__);
}

// The ZCS and order walks pass the same settings and differ only in the name that appears in the
// trace and the error record. They read whatever list the library holds, whichever Create made it.
int zanbGetFirstFswPswFromZcs(std::string* FswPsw) {
    return GetPair({"zanbGetFirstFswPswFromZcs()", 1, false, kPairNotice}, FswPsw);
}
int zanbGetNextFswPswFromZcs(std::string* FswPsw) {
    return GetPair({"zanbGetNextFswPswFromZcs()", 0, false, kPairNotice}, FswPsw);
}
int zanbGetFirstFswPswFromFa(std::string* FswPsw) {
    return GetPair({"zanbGetFirstFswPswFromFa()", 1, false, kPairNotice}, FswPsw);
}
int zanbGetNextFswPswFromFa(std::string* FswPsw) {
    return GetPair({"zanbGetNextFswPswFromFa()", 0, false, kPairNotice}, FswPsw);
}
int zanbGetFirstFswPswFromSg(std::string* FswPsw) {
    return GetPair({"zanbGetFirstFswPswFromSg()", 1, true, kPairNotice}, FswPsw);
}
// This walk alone uses a format that starts with a line break, so its pair stands on a new line in
// the trace.
int zanbGetNextFswPswFromSg(std::string* FswPsw) {
    return GetPair({"zanbGetNextFswPswFromSg()", 0, true, "\nRetrieved FSW/PSW pair : %s"}, FswPsw);
}
