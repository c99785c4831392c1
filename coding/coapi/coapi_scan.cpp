// The coding API core's reads from the vehicle (coapi.h): the coding index of
// one ECU or of all ECUs of a series, and the vehicle identification number
// read with a job of a coding script.
#include "coding/coapi/coapi.h"

#include <cstdio>
#include <string>
#include <vector>

#include "coding/base/cdhpar.h"
#include "coding/base/coapi_errors.h"
#include "coding/cdh/cdh.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapi_local.h"
#include "coding/coapi/coapipfd.h"
#include "platform/path.h"

using namespace coapi_local;

namespace {

const char kCodierIndexJob[] = "CODIERINDEX_LESEN";

// The script parameters of the coding-index job, in the order of the outputs.
const char* const kIdentPars[4] = {"CODIERINDEX", "HARDWARE_NR", "SOFTWARE_NR", "VERSIONS_NR"};

// The coding script of the ECU, its description made current: from its SGET
// entry (mode 1) or from the family file. 0, or the step's report.
int SelectIdentScript(const char* function, const char* br, const std::string& coding_br, const char* sg,
                      int mode, std::string* cabd) {
    if (mode == 1) {
        if (coapiSetSgName(sg) != 0)
            return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, function, 3, sg);
        int err = 0;
        CDHGetCabdName(cabd, &err);
        return err;  // the handler has reported it
    }
    std::string sgbd;
    if (coapiGetSgFamData(br, sg, cabd, &sgbd) != 0)
        return ReportText(kCoapiErrFailed, CEM_ERROR, function, 4, coding_br + ": " + sg);
    CDHSetSgbdName(sgbd.c_str());
    return 0;
}

// The four ident values of a read: the caller's outputs (cleared), or scratch
// texts where the caller gave none.
struct IdentOutputs {
    std::string scratch[4];
    std::string* v[4];
    IdentOutputs(std::string* ci, std::string* hw, std::string* sw, std::string* vn) {
        std::string* const outs[4] = {ci, hw, sw, vn};
        for (int i = 0; i < 4; ++i) {
            v[i] = outs[i] ? outs[i] : &scratch[i];
            v[i]->clear();
        }
    }
};

// The arguments of a coding-index read: 1000 step 1 sg empty, step 2 the
// series (argument br); *coding_br the coding series.
int CheckIdentArgs(const char* function, const char* br, const char* sg, std::string* coding_br) {
    if (!*Text(sg)) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, function, 1);
    if (checkBaureihe(br, coding_br) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, function, 2, Text(br));
    return 0;
}

// True when the ident values tell the ECU: a coding index, both hardware and
// software number, or a version number.
bool IdentValuesPresent(std::string* const v[4]) {
    return !v[0]->empty() || (!v[1]->empty() && !v[2]->empty()) || !v[3]->empty();
}

void ClearScanLists(CoapiState* st) {
    ClearList(&st->scan_sg);
    ClearList(&st->scan_ci);
}

// The mode of a scan over a list of ECUs: whether a silent ECU is passed over.
struct ScanRule {
    const char* function;
    int mode;
    bool skip_silent;
};

// Reads the coding index of every ECU of names into the scan lists. 0, or the
// failure of an ECU reported at step 4.
int ScanEcus(const ScanRule& rule, const std::string& br, const std::vector<std::string>& names, int* count) {
    CoapiState& st = coapiState();
    for (const std::string& sg : names) {
        std::string index;
        const int r =
            coapiReadCodierIndexFromSg(br.c_str(), sg.c_str(), &index, nullptr, nullptr, nullptr, rule.mode);
        if (r == kCoapiErrEcuSilent && rule.skip_silent) {
            CEMResetErrorList(16);
            continue;
        }
        if (r != 0) return CEMSetError1(r, CEM_ERROR, kModule, rule.function, 4, sg.c_str());
        st.scan_sg.items.push_back(sg);
        st.scan_ci.items.push_back(index);
    }
    if (count) *count = int(st.scan_sg.items.size());
    return 0;
}

// The name of the copy of a VM identification program: one per cooperating
// process, since the processes share the current directory.
std::string VmCopyName() {
    const int id = coapiProcessId();
    return id > 0 ? "ITMP" + std::to_string(id) + ".VM" : "ITMP.VM";
}

// Copies the file byte for byte; the copy replaces the target in one step.
bool CopyFile(const std::string& from, const std::string& to) {
    std::string content;
    return platform::PathReadFile(from, &content) == 0 && platform::PathWriteFileAtomic(to, content) == 0;
}

}  // namespace

int coapiReadCodierIndexFromSg(const char* br, const char* sg, std::string* codier_index,
                               std::string* hardware_nr, std::string* software_nr, std::string* versions_nr,
                               int mode) {
    static const char kFunction[] = "coapiReadCodierIndexFromSg";
    IdentOutputs out(codier_index, hardware_nr, software_nr, versions_nr);
    std::string coding_br, cabd;
    if (int r = CheckIdentArgs(kFunction, br, sg, &coding_br)) return r;
    if (int r = SelectIdentScript(kFunction, br, coding_br, sg, mode, &cabd)) return r;
    CDHDeleteAllCabdPar();
    int err = 0;
    for (const char* par : kIdentPars)
        CDHSetCabdPar(par, "", &err);
    if (const int r = coapiRunCabd(kCodierIndexJob, cabd.c_str(), 0); r != 0) {
        if (r == kCoapiErrEcuSilent) return r;  // the runner has recorded it
        return ReportText(r, CEM_ERROR, kFunction, 5, std::string(kCodierIndexJob) + ": " + cabd);
    }
    for (int i = 0; i < 4; ++i) {
        CDHCheckCabdPar(kIdentPars[i], &err);
        if (err == 0) CDHGetCabdPar(kIdentPars[i], out.v[i], &err);
    }
    if (!IdentValuesPresent(out.v))
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 6, sg);
    return 0;
}

int coapiReadCodierIndexFromSgVm(const char* br, const char* sg, std::string* codier_index,
                                 std::string* hardware_nr, std::string* software_nr,
                                 std::string* versions_nr) {
    static const char kFunction[] = "coapiReadCodierIndexFromSgVm";
    IdentOutputs out(codier_index, hardware_nr, software_nr, versions_nr);  // none is filled here
    std::string coding_br;
    if (int r = CheckIdentArgs(kFunction, br, sg, &coding_br)) return r;
    coapiReadSget(coding_br.c_str(), nullptr);  // a failure shows as a missing program name
    std::string program, path;
    int err = 0;
    CDHGetVmZcsProgName(sg, &program, &err);
    if (err != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3, "CDHGetVmZcsProgName");
    if (coapiGetAbsPathInfo("QXX_PFAD_TAB", program.c_str(), &path) != 0)
        return ReportText(kCoapiErrFailed, CEM_ERROR, kFunction, 4, program);
    if (!CopyFile(path, VmCopyName())) return ReportText(kCoapiErrFailed, CEM_ERROR, kFunction, 4, path);
    std::string vm_name;
    if (int r = coapiGetVmSgName(br, sg, &vm_name))
        return ReportText(r, CEM_ERROR, kFunction, 5, std::string(kCodierIndexJob) + ": " + sg);
    // No VM identification read exists: the program is prepared, no value comes back.
    return ReportText(kCoapiErrFailed, CEM_ERROR, kFunction, 6,
                      std::string(sg) + " (" + vm_name + "): VM identification read not available");
}

int coapiScanAllSgFromBr(const char* br, int* count) {
    static const char kFunction[] = "coapiScanAllSgFromBr";
    CoapiState& st = coapiState();
    if (count) *count = 0;
    ClearScanLists(&st);
    std::string coding_br;
    if (checkBaureihe(br, &coding_br) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1, Text(br));
    if (coapiReadAllSgFromBr(br, nullptr) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    const std::vector<std::string> names = st.all_sg_map.items;
    return ScanEcus({kFunction, 0, true}, Text(br), names, count);
}

int coapiScanAllSgFromZcs(const char* gm, const char* sa, const char* vn, int* count) {
    static const char kFunction[] = "coapiScanAllSgFromZcs";
    CoapiState& st = coapiState();
    if (count) *count = 0;
    ClearScanLists(&st);
    if (coapiGetAswFromZcs(gm, sa, vn) != 0)
        return CEMSetError(kCoapiErrZcs, CEM_ERROR, kModule, kFunction, 1);
    std::string series, coding_br;
    if (coapiGetBaureihe(&series, &coding_br) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    if (coapiReadSget(coding_br.c_str(), nullptr) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3);
    const std::vector<std::string> names = st.sget_sg.items;
    return ScanEcus({kFunction, 1, false}, coding_br, names, count);
}

int coapiGetAllSgFromScan(int first, std::string* sg, std::string* codier_index) {
    CoapiState& st = coapiState();
    std::string s1, s2;
    std::string* name = sg ? sg : &s1;
    std::string* index = codier_index ? codier_index : &s2;
    name->clear();
    index->clear();
    if (first) st.scan_sg.index = st.scan_ci.index = 0;
    const size_t i = st.scan_sg.index;
    if (i < st.scan_sg.items.size() && i < st.scan_ci.items.size()) {
        *name = st.scan_sg.items[i];
        *index = st.scan_ci.items[i];
        st.scan_sg.index = st.scan_ci.index = i + 1;
    }
    return 0;
}

namespace {

// What the vehicle's coding switches come from in coapiReadFgNr.
enum class SwitchSource { kNone, kZcs, kOrder };

// The first programmed ZCS an ECU taking the ZCS answers. True when one was found.
bool ZcsFromVehicle(const char* br, std::string* gm, std::string* sa, std::string* vn) {
    const std::vector<std::string> ecus = coapiState().zcs_sg_map.items;
    for (const std::string& ecu : ecus) {
        if (coapiReadZcs(gm, sa, vn, br, ecu.c_str()) != 0) continue;
        if (!coapiZcsIsEmpty(*gm, *sa, *vn)) return true;
    }
    return false;
}

// The first order an order-holding ECU answers that can be set. True when one was found.
bool OrderFromVehicle(const char* br, std::string* order) {
    const std::vector<std::string> ecus = coapiState().fa_sg_map.items;
    for (const std::string& ecu : ecus) {
        if (coapiReadAuftrag(br, ecu.c_str(), order) != 0 || order->empty()) continue;
        if (coapiSetAuftrag(order->c_str()) == 0) return true;
    }
    return false;
}

// The SGET entry of sg under the current coding switches, extended through the
// SGVT file for it. False when it cannot be had.
bool SgetScriptOf(const std::string& coding_br, const char* sg, std::string* cabd, std::string* sgbd) {
    coapiClearCILesenErfolgt();
    int in_sget = 0;
    SgeNames names;
    const bool found = coapiGetAswFromSgvt(sg) == 0 && coapiReadSget(coding_br.c_str(), nullptr) == 0 &&
                       coapiTestSgInSget(sg, &in_sget) == 0 && in_sget == 1 &&
                       coapiGetSgetData(sg, &names) == 0;
    coapiClearCILesenErfolgt();
    *cabd = names.cabd;
    *sgbd = names.sgbd;
    return found;
}

// Establishes the vehicle's coding switches from its ZCS or its order. 0 with
// *source telling which, or the step's report.
int SwitchesFromVehicle(const char* function, const char* br, SwitchSource* source) {
    std::string gm, sa, vn, order;
    *source = SwitchSource::kNone;
    if (ZcsFromVehicle(br, &gm, &sa, &vn)) {
        if (coapiGetAswFromZcs(gm.c_str(), sa.c_str(), vn.c_str()) != 0)
            return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, function, 6);
        *source = SwitchSource::kZcs;
    } else if (OrderFromVehicle(br, &order)) {
        if (coapiSetAuftrag(order.c_str()) != 0)
            return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, function, 7);
        if (coapiGetAswFromAuftrag() != 0)
            return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, function, 8);
        *source = SwitchSource::kOrder;
    }
    return 0;
}

// Takes the number FGNR_LESEN left in FAHRGESTELL_NR. 0, or the step's report.
int StoreFgNrOfJob(const char* function) {
    static const char kPar[] = "FAHRGESTELL_NR";
    std::string number;
    int err = 0;
    CDHCheckCabdPar(kPar, &err);
    if (err == 0) CDHGetCabdPar(kPar, &number, &err);
    if (err != 0) return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, function, 13, kPar);
    if (number.size() == 18) return coapiSetFgNr(number.c_str(), 0);
    if (number.size() == 7 || number.size() == 17) return coapiSetFgNr(number.c_str(), 1);
    return ReportText(kCoapiErrFgNr, CEM_ERROR, function, 14, number);
}

}  // namespace

int coapiReadFgNr(std::string* fg_nr, const char* br, const char* sg) {
    static const char kFunction[] = "coapiReadFgNr";
    std::string scratch;
    std::string* out = fg_nr ? fg_nr : &scratch;
    out->clear();
    if (!*Text(sg)) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    std::string coding_br;
    if (checkBaureihe(br, &coding_br) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, Text(br));
    if (coapiReadZcsSgFromBr(br, nullptr) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3, coding_br.c_str());
    SwitchSource source = SwitchSource::kNone;
    if (int r = SwitchesFromVehicle(kFunction, br, &source)) return r;
    checkBaureihe(br, &coding_br);  // the ZCS or the order may have made another series current
    std::string cabd, sgbd;
    if (source == SwitchSource::kNone || !SgetScriptOf(coding_br, sg, &cabd, &sgbd)) {
        CEMSetError1(kCoapiErrFailed, CEM_WARNING, kModule, kFunction, 9, sg);
        if (coapiGetSgFamData(br, sg, &cabd, &sgbd) != 0)
            return ReportText(kCoapiErrFailed, CEM_ERROR, kFunction, 10, coding_br + ": " + sg);
    }
    CDHSetSgbdName(sgbd.c_str());
    if (int r = coapiRunCabd("FGNR_LESEN", cabd.c_str(), 1))
        return ReportText(r, CEM_ERROR, kFunction, 12, "FGNR_LESEN: " + cabd);
    if (int r = StoreFgNrOfJob(kFunction)) return r;
    *out = coapiGetFgNr();
    return 0;
}
