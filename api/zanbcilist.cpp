// ASWs by coding indices, the merge into the table of coding indices, and
// coding an ECU with a list for given car data.
#include "api/zanbcilist.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "api/zanbcode.h"
#include "api/zanbframe.h"
#include "api/zanbinit.h"
#include "api/zanbnetto.h"
#include "api/zanbtrace.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi4.h"

namespace {

constexpr char kPutCall[] = "CW_PutSgIdInfo( pstSgCIList->Sg, pstSgCIList->CI )";

const char* Text(const char* text) {
    return text ? text : "";
}

// Refuses a list entry whose ECU name or coding index is longer than the
// coding library's table takes whole, before anything changes. 0 or 10001.
int CheckSgCIList(ZanbFrame& frame, const SgCIList* list) {
    for (const SgCIList* e = list; e; e = e->next) {
        if (std::strlen(Text(e->Sg)) <= kZanbSgCIMaxSg && std::strlen(Text(e->CI)) <= kZanbSgCIMaxCI)
            continue;
        const std::string text =
            zanbFormat("The SgCIList entry '%s' / '%s' is too long (Sg %zu, CI %zu allowed only).",
                       Text(e->Sg), Text(e->CI), kZanbSgCIMaxSg, kZanbSgCIMaxCI);
        frame.Fail(__LINE__, "VALIDATE", ZANB_ERR_TOO_LONG, text);
        frame.SetErrorText(text);
        return ZANB_ERR_TOO_LONG;
    }
    return 0;
}

// Empties the table of coding indices and clears its read mark.
int ClearTable(ZanbFrame& frame) {
    return frame.CoapiPlain(__LINE__, "coapiClearCILesenErfolgt", [] {
        coapiClearCILesenErfolgt();
        return 0;
    });
}

// Adds one pair to the table. 0 or the table's code.
int PutPair(ZanbFrame& frame, const char* sg, const char* ci, const char* call) {
    coapiCEMResetErrorList();
    if (int rc = CW_PutSgIdInfo(sg, ci); rc != 0) return frame.InternalFailure(__LINE__, call, rc);
    return 0;
}

// Adds the pairs of the list in order. 0 or the first refusal's code.
int PutList(ZanbFrame& frame, const SgCIList* list) {
    for (const SgCIList* e = list; e; e = e->next)
        if (PutPair(frame, Text(e->Sg), Text(e->CI), kPutCall)) return frame.code();
    return 0;
}

// Marks the table's coding indices as read: the SGVT step takes them.
void MarkRead(ZanbFrame& frame) {
    frame.CoapiPlain(__LINE__, "coapiSetCILesenErfolgt", [] {
        coapiSetCILesenErfolgt();
        return 0;
    });
}

// Adds the ASWs the SGVT file selects for the coding indices of the table.
int AddSgvtAsws(ZanbFrame& frame) {
    return frame.Coapi(__LINE__, "coapiGetAswFromSgvt", zanbTraceFormatArgs("s", {{"Sg", ""}}),
                       "coapiGetAswFromSgvt( \"\" )", [] { return coapiGetAswFromSgvt(""); });
}

// The coding indices by ReadMode: the scan with the list as stand-in or
// override, the scan alone, the list alone; nothing for another mode or mode
// 0 without a list. 0 or the failing step's code.
int MakeCodingIndicesCurrent(ZanbFrame& frame, const SgCIList* list, uint32_t mode) {
    if (mode == ZANB_CI_SCAN && list) {
        if (ClearTable(frame) || frame.StartMorvane(__LINE__)) return frame.code();
        int found = 0;
        coapiCEMResetErrorList();
        if (int rc = CW_coapiScanAllSg("", &found); rc != 0)
            return frame.InternalFailure(__LINE__, "CW_coapiScanAllSg(\"\", &iAnzahlSg)", rc);
        if (found <= 0) {
            if (ClearTable(frame) || PutList(frame, list)) return frame.code();
        } else if (int rc = zanbUpdateCIList(list); rc != 0) {
            return frame.InternalFailure(__LINE__, "zanbUpdateCIList( SgCIList )", rc);
        }
        MarkRead(frame);
        return AddSgvtAsws(frame);
    }
    if (mode == ZANB_CI_SCAN) {
        // The mark cleared: the SGVT step scans the ECUs itself.
        if (ClearTable(frame) || frame.StartMorvane(__LINE__)) return frame.code();
        return AddSgvtAsws(frame);
    }
    if (mode == ZANB_CI_GIVEN && list) {
        if (ClearTable(frame) || PutList(frame, list)) return frame.code();
        MarkRead(frame);
        if (frame.StartMorvane(__LINE__)) return frame.code();
        return AddSgvtAsws(frame);
    }
    return 0;
}

}  // namespace

int32_t zanbReadAswByCIList(const ZANBCARDATA* CarData, const SgCIList* List, uint32_t ReadMode,
                            AswList** Asws, int32_t* Count) {
    ZanbFrame frame("zanbReadAswByCIList()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("@pupp", {{"CarData", CarData},
                                                  {"SgCIList", static_cast<const void*>(List)},
                                                  {"ReadMode", ReadMode},
                                                  {"AswList", static_cast<const void*>(Asws)},
                                                  {"Count", static_cast<const void*>(Count)}}),
                    kZanbExported);
    if (frame.CheckCarData(__LINE__, CarData)) return frame.code();
    if (!Asws) return frame.Refuse(__LINE__, "'AswList' is <NULL>.");
    if (Count) *Count = 0;
    std::string gm, sa, vn;
    if (CheckSgCIList(frame, List) ||
        zanbSetSeriesSteps(frame, CarData->Br, "CarData->Br", CarData->FgNr, 1) ||
        zanbSetVehicleAswSteps(frame, CarData, "New", &gm, &sa, &vn) ||
        MakeCodingIndicesCurrent(frame, List, ReadMode))
        return frame.Leave(__LINE__);
    AswList* list = nullptr;
    int count = 0;
    if (zanbCollectAsws(frame, &list, &count) == 0) {
        *Asws = list;
        if (Count) *Count = count;
    }
    return frame.Leave(__LINE__);
}

int32_t zanbUpdateCIList(const SgCIList* List) {
    ZanbFrame frame("zanbUpdateCIList()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("p", {{"SgCIList", static_cast<const void*>(List)}}), kZanbExported);
    if (CheckSgCIList(frame, List)) return frame.Leave(__LINE__);
    // The table's pairs in its order, the list's coding index winning for an
    // ECU in both; then the list's other ECUs in list order.
    std::vector<std::pair<std::string, std::string>> merged;
    std::string sg, ci;
    for (int first = 1; coapiGetSgIdInfo(first, &sg, &ci) == 1; first = 0) {
        for (const SgCIList* e = List; e; e = e->next) {
            if (sg != Text(e->Sg)) continue;
            ci = Text(e->CI);
            zanbTrace(ZANB_TRACE_INFO, "ZANB", (", Found equal SG: " + sg + ", new CI: " + ci).c_str(),
                      __FILE__, frame.function(), __LINE__);
        }
        merged.emplace_back(sg, ci);
    }
    for (const SgCIList* e = List; e; e = e->next) {
        bool known = false;
        for (const auto& pair : merged)
            known = known || pair.first == Text(e->Sg);
        if (!known) merged.emplace_back(Text(e->Sg), Text(e->CI));
    }
    ClearTable(frame);
    for (const auto& [name, index] : merged)
        if (PutPair(frame, name.c_str(), index.c_str(), "CW_PutSgIdInfo( pstList->Sg, pstList->CI )")) break;
    return frame.Leave(__LINE__);
}

int32_t zanbCodeSgByFswPswListExt(const ZANBCARDATA* CarData, const char* Sg, const FswPswList* List) {
    ZanbFrame frame(
        "zanbCodeSgByFswPswListExt()", __FILE__, __LINE__,
        zanbTraceFormatArgs(
            "@sp", {{"CarData", CarData}, {"Sg", Sg}, {"FswPswList", static_cast<const void*>(List)}}),
        kZanbExported);
    if (frame.CheckCarData(__LINE__, CarData) || frame.RequireTexts(__LINE__, {{"Sg", Sg}}))
        return frame.code();
    if (!List) return frame.Refuse(__LINE__, "'FswPswList' is <NULL>.");
    if (frame.StartMorvane(__LINE__) ||
        zanbSetSeriesSteps(frame, CarData->Br, "CarData->Br", CarData->FgNr, 1))
        return frame.Leave(__LINE__);
    if (int rc = zanbCodeSg(Sg, CarData, List); rc != 0)
        frame.InternalFailure(__LINE__, "zanbCodeSg( Sg, CarData, FswPswList )", rc);
    return frame.Leave(__LINE__);
}
