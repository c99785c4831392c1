// The coding-library bridge of progbld (see noltjob.h): runs the library's
// steps for the ECU determination, the ZCS re-keying and the coding data of one
// ECU, records the first failure in the error list and gives its code back.
#include "tools/progbld/noltjob.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "coding/base/cem.h"
#include "coding/base/sys_conf.h"
#include "coding/base/zcs_proc.h"
#include "coding/cdh/bau_conf.h"
#include "coding/cdh/cvt_proc.h"
#include "coding/cdh/direktvar.h"
#include "coding/cdh/select.h"
#include "coding/cdh/sge_proc.h"
#include "coding/cdh/sw_array.h"
#include "coding/cdh/zst_proc.h"
#include "coding/cdh/zut_proc.h"
#include "tools/progbld/gprg.h"
#include "tools/progbld/gprgdat.h"
#include "tools/progbld/noltcbd.h"

const char kNoltVariableFile[] = "VARIABLE.DAT";
const char kNoltSelectFile[] = "SELECT.DAT";
const char kNoltNettoFile[] = "NETTO.OUT";

namespace {

const char kModule[] = "NOLTJOB";
constexpr int kMaxEcuNumber = 99;

// Every bridge call starts with an empty error list and no error log.
void PrepareErrorList() {
    CEMSetLogging(1);
    CEMResetErrorList(0);
    CEMDeleteErrorFile();
}

// The two texts that the entries of the record's bridge functions carry.
struct RecordTexts {
    std::string call, zcs;
};

RecordTexts TextsOf(const GprgDataRecord& r) {
    char call[128], zcs[64];
    std::snprintf(call, sizeof call, "%s %s Cmd=%d E%2d ChkCompl: %d\n", r.TabSgBez, r.TgBez, r.Kommando,
                  r.Baureihe, r.ChkCompl);
    std::snprintf(zcs, sizeof zcs, "ZCS: %s %s %s\n", r.GM, r.SA, r.VN);
    return {call, zcs};
}

// Records the error of a record's bridge function and returns result; a file
// name goes in front of the two texts.
int RecordFail(const GprgDataRecord& r, const char* function, int code, int step, int result,
               const char* file = nullptr) {
    const RecordTexts t = TextsOf(r);
    if (file)
        CEMSetError3(code, CEM_TRACE, kModule, function, step, file, t.call.c_str(), t.zcs.c_str());
    else
        CEMSetError2(code, CEM_TRACE, kModule, function, step, t.call.c_str(), t.zcs.c_str());
    return result;
}

int Fail(const char* function, int code, int step, int result) {
    CEMSetError(code, CEM_TRACE, kModule, function, step);
    return result;
}

// The kind of identification of the record's IdStr1 and IdStr2; 0 for none.
int IdentificationKind() {
    if (gprgIdStrIs(1, "$IDCDNR")) return ZUT_CODING_INDEX;
    if (gprgIdStrIs(1, "$IDVNNR")) return ZUT_VERSION_NUMBER;
    if (gprgIdStrIs(1, "$IDHWNR") && gprgIdStrIs(2, "$IDSWNR")) return ZUT_HW_SW_NUMBER;
    return 0;
}

// Replaces the record's GM, SA and VN by the current key's parts.
void TakeNewKey(GprgDataRecord* r) {
    char gm[10], sa[18], vn[12];
    if (ConvertZcsC1ToStr(gm) == 0) gprgCopyField(r->GM, sizeof r->GM, gm);
    if (ConvertZcsC2ToStr(sa) == 0) gprgCopyField(r->SA, sizeof r->SA, sa);
    if (ConvertZcsC3ToStr(vn) == 0) gprgCopyField(r->VN, sizeof r->VN, vn);
}

// Selects exactly the ECU of the line index. False when not exactly one entry
// is selected afterwards.
bool SelectOnly(int line) {
    sgeInvalidateAll();
    return sgeValidateLine(line) == 0 && sgeCountValid() == 1;
}

}  // namespace

int noltConfigInit(int series, const char* gm, const char* sa, const char* vn) {
    static const char kFn[] = "noltConfigInit";
    const char* name = sysConfSeriesName(series);
    if (ConvertZcs(gm, sa, vn) != 0) return Fail(kFn, 1080, 1, -50);
    bauConfResetNames();
    // A failing directory value leaves the slots filled: the files are looked
    // up along the read path all the same.
    sysConfInitBrNr(series, 0);
    if (!name || bauConfReadConfig(name) != 0) return Fail(kFn, 1045, 3, -52);
    bauConfResetNames();  // progbld reads the series' files as plain files
    return 0;
}

int noltSgErmittlung(int series, const char* gm, const char* sa, const char* vn, std::string* list) {
    static const char kFn[] = "noltSgErmittlung";
    PrepareErrorList();
    list->clear();
    if (int rc = noltConfigInit(series, gm, sa, vn)) return rc;
    if (zstGetAswFromZcs() != 0) return Fail(kFn, 1041, 2, -53);
    if (sgeReadSget() != 0) return Fail(kFn, 1044, 3, -54);
    sgeGetValidUmrsgList(list);  // no fitted ECU: an empty list
    return 0;
}

int noltZcsUmschluesseln(GprgDataRecord* r) {
    static const char kFn[] = "noltZcsUmschluesseln";
    PrepareErrorList();
    r->ZcsGeaendert = 0;
    if (int rc = noltConfigInit(r->Baureihe, r->GM, r->SA, r->VN)) return rc;
    const int kind = IdentificationKind();
    if (kind == 0) return RecordFail(*r, kFn, 1046, 2, -35);
    if (int rc = zutConvertZcs(r->TabSgBez, uint16_t(kind), r->IdNr1, r->IdNr2)) return rc;
    if (zutGetZcsChanged()) {
        r->ZcsGeaendert = 1;
        TakeNewKey(r);
    }
    return 0;
}

int noltCodierdatenBilden(GprgDataRecord* r) {
    static const char kFn[] = "noltCodierdatenBilden";
    PrepareErrorList();
    if (int rc = noltConfigInit(r->Baureihe, r->GM, r->SA, r->VN)) return rc;
    if (zstGetAswFromZcs() != 0) return RecordFail(*r, kFn, 1041, 2, -53);
    if (r->ChkCompl && zstZcsFound() == 0) return RecordFail(*r, kFn, 1080, 3, -70);
    if (sgeReadSget() != 0) return RecordFail(*r, kFn, 1044, 4, -54);
    int line = -1;
    if (sgeGetSgLineIndex(r->TabSgBez, &line) < 0 || line < 0 || line > kMaxEcuNumber)
        return RecordFail(*r, kFn, 1044, 5, -54);
    if (sgeGetSlotByLine(line) < 0) return RecordFail(*r, kFn, 1044, 6, -40);
    if (!SelectOnly(line)) return RecordFail(*r, kFn, 1044, 7, -40);
    noltCbdClearSources();
    if (cvtGetFswPswFromAsw(0) != 0) return RecordFail(*r, kFn, 1042, 8, -55);
    std::string cbd;
    if (sgeGetDateiName(line, 2, &cbd) != 0) return RecordFail(*r, kFn, 1044, 9, -54);
    if (noltReadVariableList(kNoltVariableFile) != 0)
        return RecordFail(*r, kFn, 1043, 10, -56, kNoltVariableFile);
    if (noltReadSelectList(kNoltSelectFile) != 0) return RecordFail(*r, kFn, 1043, 11, -56, kNoltSelectFile);
    if (noltGetNettoFromCbd(cbd.c_str(), kNoltNettoFile) != 0)
        return RecordFail(*r, kFn, 1043, 12, -56, cbd.c_str());
    return 0;
}
