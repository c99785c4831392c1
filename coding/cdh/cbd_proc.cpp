// Net-data build and group walk over a CBD (see cbd_proc.h).
#include "coding/cdh/cbd_proc.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/dloread.h"
#include "coding/base/nck_util.h"
#include "coding/base/recread.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/ausdruck.h"
#include "coding/cdh/bau_conf.h"
#include "coding/cdh/cbd_read.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/ind_per.h"
#include "coding/cdh/select.h"
#include "coding/cdh/sge_proc.h"
#include "coding/cdh/sw_array.h"
#include "platform/envtable.h"

namespace {

const char kModule[] = "CBD_PROC";

constexpr int kImageEntries = 2000;
constexpr int kLastBlockStart = 1919;  // a new block must start at or below this entry
constexpr int kMaxPartialMasks = 8;
constexpr size_t kMaxFileName = 32;

// An inner function's code as it is reported again: its small codes as 44xx.
int InnerCode(int rc) {
    return rc >= 30 && rc <= 200 ? 4400 + rc : rc;
}

// One byte of the coding-memory image.
struct ImageEntry {
    uint32_t address = 0;
    uint8_t data = 0;
    uint8_t mask = 0;
};

// An FSW item kept for the reports that come after its records.
struct Item {
    uint32_t blocknr = 0, wortadr = 0;
    uint16_t byteadr = 0, fsw = 0;
};

// The running state of one build.
struct Build {
    FILE* f = nullptr;
    int mode = 0;
    std::string file_name;  // the CBD's own name, for the individual data
    std::array<ImageEntry, kImageEntries> image{};
    int used = 0;
    uint64_t highest_end = 0;
    int block_start = 0, block_len = 0;
    int item_offset = 0;
    uint32_t item_mask = 0;
    uint16_t chosen = 0;
    bool no_psw = false;
    int psw_count = 0;
    bool pending = false;
    Item item;
    int range_start = 0, range_end = 0;
};

Build g_build;

int Report(int code, int step, const char* text = nullptr) {
    return CEMSetError1(code, CEM_TRACE, kModule, "GetCbdFile", step, text) - 4400;
}

const std::string& CurrentItemText() {
    const CbdWorkArea& w = CBDWork();
    return CBDItemText(w.blocknr, w.wortadr, w.byteadr, w.fsw);
}

const std::string& KeptItemText() {
    const Item& i = g_build.item;
    return CBDItemText(i.blocknr, i.wortadr, i.byteadr, i.fsw);
}

bool CodingGroup() {
    return CBDWork().group_kind == CBD_GROUP_CODING;
}

int BlockEnd() {
    return g_build.block_start + g_build.block_len;
}

// --- Data blocks ----------------------------------------------------------------

// The entry where a block that starts below the highest end re-opens the image.
// 0 or the result.
int FindReopenedStart(uint32_t address, int* start) {
    const Build& b = g_build;
    int i = b.used - 1;
    while (i > 0 && b.image[i].address > address)
        --i;
    if (i < 0 || b.image[i].address != address) return Report(4443, i <= 0 ? 34 : 35, CBDGroupText().c_str());
    *start = i;
    return 0;
}

// A data block reserves its bytes in the image. 0 or the result.
int OnBlock() {
    Build& b = g_build;
    const CbdWorkArea& w = CBDWork();
    int start = b.used;
    if (w.wortadr < b.highest_end) {
        if (int rc = FindReopenedStart(w.wortadr, &start); rc != 0) return rc;
    } else if (b.used > kLastBlockStart) {
        CEMSetError1(kCoapiErrNoMemory, CEM_TRACE, kModule, "GetCbdFile", 33, CBDGroupText().c_str());
        return kCoapiErrNoMemory;
    }
    // The image is never overrun: a block must fit behind its start.
    if (start + int(w.byteadr) > kImageEntries) {
        CEMSetError1(kCoapiErrNoMemory, CEM_TRACE, kModule, "GetCbdFile", 33, CBDGroupText().c_str());
        return kCoapiErrNoMemory;
    }
    b.block_start = start;
    b.block_len = w.byteadr;
    for (int i = std::max(start, b.used); i < BlockEnd(); ++i)
        b.image[i].address = w.wortadr + uint32_t(i - start);
    b.used = std::max(b.used, BlockEnd());
    b.highest_end = std::max<uint64_t>(b.highest_end, uint64_t(w.wortadr) + w.byteadr);
    return 0;
}

// --- Items ------------------------------------------------------------------------

// The image entry of the item's address within the current block, or -1.
int FindItem() {
    const uint32_t address = CBDWork().wortadr;
    for (int i = g_build.block_start; i < BlockEnd(); ++i) {
        if (g_build.image[i].address == address) return i;
    }
    return -1;
}

// Text of an overlap of unused bits: the entry's word address.
std::string UnusedOverlapText(uint32_t address) {
    char text[32];
    const int unit = CBDWork().unit > 0 ? CBDWork().unit : 1;
    std::snprintf(text, sizeof text, "Adr: 0x%08lX", (unsigned long)(address / unsigned(unit)));
    return text;
}

// The steps of one kind of item.
struct ItemSteps {
    int not_found, mismatch, overlap, mask_size;
    bool unused_bits;  // UNBELEGT1: the overlap report names the address
};

const ItemSteps kFswSteps{13, 14, 15, 18, false};
const ItemSteps kDirSteps{19, 20, 21, 22, false};
const ItemSteps kUnusedSteps{25, 28, 29, 30, true};

// Finds the item in its block, merges its mask into the image and forms the
// item mask. 0 or the result.
int PlaceItem(const ItemSteps& steps) {
    Build& b = g_build;
    const CbdWorkArea& w = CBDWork();
    const int found = FindItem();
    if (found < 0) return Report(4430, steps.not_found, CurrentItemText().c_str());
    for (int k = 0; k < w.byteadr; ++k) {
        const int i = found + k;
        if (i >= BlockEnd() || b.image[i].address != w.wortadr + uint32_t(k))
            return Report(4430, steps.mismatch, CurrentItemText().c_str());
        const uint8_t m = w.mask_count > 0 ? w.mask[k % w.mask_count] : 0;
        if (b.image[i].mask & m) {
            const std::string text =
                steps.unused_bits ? UnusedOverlapText(b.image[i].address) : CurrentItemText();
            return Report(4504, steps.overlap, text.c_str());
        }
        b.image[i].mask |= m;
    }
    b.item_offset = found - b.block_start;
    if (!CBDItemMask(w, &b.item_mask)) return Report(4442, steps.mask_size, CurrentItemText().c_str());
    return 0;
}

// The unit value of the bytes at pos, most significant first; bytes beyond the
// record's values count as 0.
uint32_t UnitValue(int pos) {
    const CbdWorkArea& w = CBDWork();
    uint32_t value = 0;
    for (int i = 0; i < w.unit; ++i) {
        const int at = pos + i;
        value = value << 8 | (at >= 0 && at < w.value_count && at < kCbdMaxValues ? w.values[at] : 0);
    }
    return value;
}

// Puts a value under the item mask: shifted to the mask's lowest bit and cut to it.
uint32_t UnderMask(uint32_t value) {
    return CBDValueUnderMask(value, g_build.item_mask);
}

// ORs the unit value into the image at item position k, most significant byte
// into the lowest address. 0 or the result (bytes beyond the block); the item
// text is formed only for that report.
int WriteUnit(int k, uint32_t value, int mismatch_step, const std::string& (*text)()) {
    Build& b = g_build;
    const int unit = CBDWork().unit;
    const int at = b.block_start + b.item_offset + k;
    for (int i = 0; i < unit; ++i) {
        if (at + i < b.block_start || at + i >= BlockEnd())
            return Report(4430, mismatch_step, text().c_str());
        b.image[at + i].data |= uint8_t(value >> (8 * (unit - 1 - i)));
    }
    return 0;
}

bool UnitOk() {
    const int unit = CBDWork().unit;
    return unit == 1 || unit == 2 || unit == 4;
}

bool FswSelected() {
    int selected = 0;
    GetSelectFsw(CBDWork().group_name.c_str(), CBDWork().fsw, &selected);
    return selected != 0;
}

// An unselected item takes part without bits: its mask is cleared.
void Deselect() {
    g_build.pending = false;
    CBDWork().mask.fill(0);
}

int OnFsw() {
    Build& b = g_build;
    const CbdWorkArea& w = CBDWork();
    b.item = Item{w.blocknr, w.wortadr, w.byteadr, w.fsw};
    if (!FswSelected()) Deselect();
    if (int rc = PlaceItem(kFswSteps); rc != 0) return rc;
    if (int rc = GetParaSwFromArray(w.fsw, &b.chosen); rc != 0) {
        CEMSetError1(InnerCode(rc), CEM_TRACE, kModule, "GetCbdFile", 16, CurrentItemText().c_str());
        return rc;
    }
    if (b.chosen == 0) {
        b.no_psw = true;
        b.psw_count = 0;
    } else if (b.chosen == kSwVariablePsw) {
        return Report(4440, 17, CurrentItemText().c_str());
    } else {
        b.no_psw = false;
    }
    return 0;
}

// The value range of a PSW record: a PSW1 up to its own values when a PSW2
// continues it, else over its item; a PSW2 behind the range before it.
void SetValueRange(uint16_t id) {
    Build& b = g_build;
    const CbdWorkArea& w = CBDWork();
    if (id == CBD_PARZUWEISUNG_PSW2) {
        b.range_start = b.range_end;
        b.range_end += w.value_count;
        return;
    }
    b.range_start = 0;
    uint16_t next = 0;
    if (recNextRecId(b.f, &next) == 0 && next == CBD_PARZUWEISUNG_PSW2) {
        b.range_end = w.value_count;
    } else {
        dlResetError();
        b.range_end = b.item.byteadr;
    }
}

int OnPsw(uint16_t id) {
    Build& b = g_build;
    const CbdWorkArea& w = CBDWork();
    if (!FswSelected()) {
        b.pending = false;
        return 0;
    }
    SetValueRange(id);
    if (b.chosen == 0) b.no_psw = true;
    if ((b.mode & CBD_MODE_INDIVID) && w.individ != 0 &&
        PutPswToIndividCbd(b.file_name.c_str(), w.fsw, w.individ, 0, w.psw, 0) != 0)
        return Report(4430, 10);
    const bool mask_mode = (b.mode & CBD_MODE_MASK) != 0;
    if (w.psw != b.chosen && !b.no_psw && !mask_mode) return 0;
    if (!UnitOk()) return Report(4442, 11, KeptItemText().c_str());
    for (int k = b.range_start; k < b.range_end; k += w.unit) {
        // In mask mode the item's mask itself is the data.
        const uint32_t value = mask_mode ? b.item_mask : UnderMask(UnitValue(k - b.range_start));
        if (int rc = WriteUnit(k, value, kFswSteps.mismatch, KeptItemText); rc != 0) return rc;
    }
    b.pending = false;
    if (id == CBD_PARZUWEISUNG_PSW1) b.psw_count = mask_mode ? 1 : b.psw_count + 1;
    return 0;
}

int OnDir() {
    const CbdWorkArea& w = CBDWork();
    const bool selected = FswSelected();
    if (!selected) Deselect();
    if (int rc = PlaceItem(kDirSteps); rc != 0) return rc;
    if (!selected) return 0;
    if (int rc = GetDataFromOperation(); rc != 0) {
        CEMSetError1(InnerCode(rc), CEM_TRACE, kModule, "GetCbdFile", 23, CurrentItemText().c_str());
        return rc;
    }
    if (!UnitOk()) return Report(4442, 24, CurrentItemText().c_str());
    for (int k = 0; k < w.byteadr; k += w.unit) {
        if (int rc = WriteUnit(k, UnderMask(UnitValue(k)), kDirSteps.mismatch, CurrentItemText); rc != 0)
            return rc;
    }
    return 0;
}

bool GroupSelected() {
    int selected = 0;
    GetSelectGruppe(CBDWork().group_name.c_str(), &selected);
    return selected != 0;
}

int OnUnused1() {
    if (!GroupSelected()) Deselect();
    return PlaceItem(kUnusedSteps);
}

int OnUnused2() {
    const CbdWorkArea& w = CBDWork();
    if (!GroupSelected()) return 0;
    if (!UnitOk()) return Report(4442, 31, CurrentItemText().c_str());
    const uint32_t value = UnderMask(UnitValue(0));
    for (int k = 0; k < w.byteadr; k += w.unit) {
        if (int rc = WriteUnit(k, value, kUnusedSteps.mismatch, CurrentItemText); rc != 0) return rc;
    }
    return 0;
}

// --- Identification and organisation ---------------------------------------------

// Hands an SGID list to the handler: the values joined by commas, the trailing
// comma removed when the values have two characters.
void SetIdentList(const char* name, const std::vector<std::string>& values) {
    std::string text;
    for (const std::string& v : values)
        text += v + ",";
    if (text.size() > 2 && text[2] == ',') text.pop_back();
    CDHSetIdentList(name, text.c_str(), int(values.size()));
}

void OnSgid(uint16_t id) {
    const CbdWorkArea& w = CBDWork();
    if (id == CBD_SGID_CODIERINDEX) {
        std::vector<std::string> values;
        char hex[8];
        for (uint8_t index : w.coding_indexes) {
            std::snprintf(hex, sizeof hex, "%02X", index);
            values.push_back(hex);
        }
        SetIdentList("CODIERINDEX", values);
    } else if (id == CBD_SGID_HARDWARENUMMER) {
        SetIdentList("HARDWARE_NUMMER", w.hardware_numbers);
    } else {
        SetIdentList("SOFTWARE_NUMMER", w.software_numbers);
    }
}

// --- The build --------------------------------------------------------------------

// Before a record that is no PSW record: the FSW before it must have found its PSW.
int CheckFswDone(uint16_t id) {
    Build& b = g_build;
    if (id == CBD_PARZUWEISUNG_PSW1 || id == CBD_PARZUWEISUNG_PSW2) return 0;
    if (b.no_psw && b.psw_count > 1) return Report(4440, 8, KeptItemText().c_str());
    if (b.pending) return Report(4440, 9, KeptItemText().c_str());
    if (id == CBD_PARZUWEISUNG_FSW && CodingGroup()) b.pending = true;
    return 0;
}

// Processes the record the handler has read. 0 or the result.
int OnRecord(uint16_t id) {
    const bool coding = CodingGroup();
    switch (id) {
        case CBD_CODIERDATENBLOCK:
            return OnBlock();
        case CBD_HERSTELLERDATENBLOCK:
            return (g_build.mode & CBD_MODE_MANUFACTURER) ? OnBlock() : 0;
        case CBD_PARZUWEISUNG_FSW:
            return coding ? OnFsw() : 0;
        case CBD_PARZUWEISUNG_PSW1:
        case CBD_PARZUWEISUNG_PSW2:
            return coding ? OnPsw(id) : 0;
        case CBD_PARZUWEISUNG_DIR:
            return coding ? OnDir() : 0;
        case CBD_UNBELEGT1:
            return coding ? OnUnused1() : 0;
        case CBD_UNBELEGT2:
            return coding ? OnUnused2() : 0;
        case CBD_SGID_CODIERINDEX:
        case CBD_SGID_HARDWARENUMMER:
        case CBD_SGID_SWNUMMER:
            OnSgid(id);
            return 0;
        case CBD_SPEICHERORG: {
            int err = 0;
            CDHSetDataOrg(CBDWork().unit, CBDWork().msb_first, CBDWork().block, &err);
            return err;
        }
        default:
            return 0;
    }
}

// Copies the image into the net-data table. 0 or the result.
int TransferImage() {
    const Build& b = g_build;
    const auto partial = [](const ImageEntry& e) { return e.mask != 0 && e.mask != 0xFF; };
    if (std::count_if(b.image.begin(), b.image.begin() + b.used, partial) > kMaxPartialMasks) {
        const std::string symbol = CEMGetSymbolText("IDaten", "I-Daten");
        return Report(4443, 43, symbol.c_str());
    }
    std::string dattaboff;
    if (platform::EnvLookup("DATTABOFF", &dattaboff)) return 0;
    for (int i = 0; i < b.used; ++i) {
        const ImageEntry& e = b.image[i];
        int err = 0;
        if (e.mask == 0xFF)
            CDHSetNettoData(e.address, e.data, &err);
        else if (e.mask != 0)
            CDHSetNettoMaskData(e.address, e.data, e.mask, &err);
        if (err != 0) return err;
    }
    return 0;
}

// Reads the records in file order. 0 or the result.
int ReadRecords() {
    for (;;) {
        if (recReadRecord(g_build.f, "") != 0) {
            // The end of the file ends the build; a damaged record must not
            // pass for it and leave the data of the records behind it out.
            if (dlGetErrorRc() != -1) return Report(4430, 41);
            break;
        }
        const uint16_t id = recGetRecordId();
        if (id >= CBD_RECORD_TYPES) return Report(4450, 7);
        if (int rc = CBDHandleRecord(id); rc != 0) return rc;
        if (int rc = CheckFswDone(id); rc != 0) return rc;
        if (int rc = OnRecord(id); rc != 0) return rc;
    }
    if (g_build.pending) return Report(4440, 40, KeptItemText().c_str());
    return TransferImage();
}

// The name without its directory, at most 32 characters.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return path.substr(slash == std::string::npos ? 0 : slash + 1, kMaxFileName);
}

}  // namespace

int GetCbdFile(const std::string& cbd, const std::string& path, const std::string& container, int mode) {
    recResetOptionalFlag();
    CBDWork().group_kind = CBD_GROUP_NONE;
    CBDResetKennungLists();
    CDHResetNettoData();
    g_build = Build{};
    g_build.mode = mode;
    Build& b = g_build;
    b.f = CBDOpen(cbd, path, container);
    if (!b.f) return Report(4432, 1, path.c_str());
    int rc = 0;
    if (GetCbdRecIds() != 0)
        rc = Report(4450, 2);
    else if (CheckFileName(path.c_str(), b.f) != 0)
        rc = Report(4446, 3, path.c_str());
    if (rc == 0) {
        b.file_name = BaseName(path);
        rc = ReadRecords();
    }
    recClose(b.f);
    b.f = nullptr;
    return rc;
}

namespace {

// --- The group walk ------------------------------------------------------------------

int WalkReport(int code, int step, const char* text = nullptr) {
    return CEMSetError1(code, CEM_TRACE, kModule, "GetFswFromCbd", step, text) - 4400;
}

// Gives every FSW of the group the PSW "aktiv". 0 or the result.
int MarkGroup(FILE* f, const std::string& group) {
    bool inside = false;
    char text[32];
    for (;;) {
        if (recReadRecord(f, "") != 0) return dlGetErrorRc() == -1 ? 0 : WalkReport(4430, 12);
        const uint16_t id = recGetRecordId();
        std::snprintf(text, sizeof text, "RecordId: %02xh", id);
        if (id >= CBD_RECORD_TYPES) return WalkReport(4450, 9, text);
        if (int rc = CBDHandleRecord(id); rc != 0) {
            CEMSetError1(InnerCode(rc), CEM_TRACE, kModule, "GetFswFromCbd", 8, text);
            return rc;
        }
        const CbdWorkArea& w = CBDWork();
        if (id == CBD_CODIERDATENBLOCK) {
            if (w.group_name == group)
                inside = true;
            else if (inside)
                return 0;
        }
        if (!inside || id != CBD_PARZUWEISUNG_FSW) continue;
        uint16_t aktiv = 0;
        if (GetKeyId("aktiv", &aktiv, DEF_PSW) != 0) {
            const std::string symbol = CEMGetSymbolText("aktiv", "aktiv");
            return WalkReport(4454, 10, symbol.c_str());
        }
        if (PutFktParaSwToArray(w.fsw, aktiv) != 0) return WalkReport(4452, 11);
    }
}

// --- The vehicle-order format version ------------------------------------------------

int VersionReport(int code, int step, const char* text = nullptr) {
    return CEMSetError1(code, CEM_TRACE, kModule, "GetFaVersion", step, text) - 4400;
}

// Reads the next record and runs its handler. 0; 1 at the end of the file; or
// the result.
int NextVersionRecord(FILE* f, uint16_t* id) {
    if (recReadRecord(f, "") != 0) return dlGetErrorRc() == -1 ? 1 : VersionReport(4430, 15);
    *id = recGetRecordId();
    char text[32];
    std::snprintf(text, sizeof text, "RecordId: %02xh", *id);
    if (*id >= CBD_RECORD_TYPES) return VersionReport(4450, 11, text);
    if (int rc = CBDHandleRecord(*id); rc != 0) {
        CEMSetError1(InnerCode(rc), CEM_TRACE, kModule, "GetFaVersion", 10, text);
        return rc;
    }
    return 0;
}

// Walks the records to the VERSION item; the keyword of its PSW goes to
// *version. 0 (also at the end of the file) or the result.
int ReadVersion(FILE* f, std::string* version) {
    for (;;) {
        uint16_t id = 0;
        if (int rc = NextVersionRecord(f, &id); rc != 0) return rc == 1 ? 0 : rc;
        if (id != CBD_PARZUWEISUNG_FSW) continue;
        std::string keyword;
        if (GetKeyWord(CBDWork().fsw, &keyword, DEF_FSW) != 0) return VersionReport(4515, 12);
        if (keyword != "VERSION") continue;
        if (int rc = NextVersionRecord(f, &id); rc != 0) return rc == 1 ? 0 : rc;
        if (id != CBD_PARZUWEISUNG_PSW1) return VersionReport(4450, 14);
        return GetKeyWord(CBDWork().psw, version, DEF_PSW) != 0 ? VersionReport(4515, 13) : 0;
    }
}

}  // namespace

int CBDResolvePath(const char* module, const char* function, int first_step, const std::string& cbd,
                   std::string* path, std::string* container) {
    const auto fail = [&](int rc, int step) {
        return CEMSetError(InnerCode(rc), CEM_TRACE, module, function, step), rc;
    };
    if (int rc = sysConfAddPath(SYS_CONF_DATA_DIR, cbd.c_str(), path); rc != 0) return fail(rc, first_step);
    std::string name;
    if (int rc = bauConfGetDateiName(6, &name, nullptr); rc != 0) return fail(rc, first_step + 1);
    if (name == "-") {
        *container = name;
        return 0;
    }
    if (int rc = sysConfAddPath(SYS_CONF_DATA_DIR, name.c_str(), container); rc != 0)
        return fail(rc, first_step + 2);
    return 0;
}

FILE* CBDOpen(const std::string& cbd, const std::string& path, const std::string& container) {
    if (cbd.find_first_of("\\/") != std::string::npos || cbd.find("..") != std::string::npos) return nullptr;
    // Only "-" means plain files here: an empty container name of the series
    // still goes to the container opener (unlike bauConfOpenDataFile).
    return container == "-" ? recOpen(path.c_str(), 0) : recOpenMember(container.c_str(), path.c_str(), 0);
}

int GetNettoFromCbd(const char* cbd, const char*, int mode) {
    static const char kFn[] = "GetNettoFromCbd";
    const std::string name = cbd ? cbd : "";
    std::string path, container;
    if (int rc = CBDResolvePath(kModule, kFn, 1, name, &path, &container); rc != 0) return rc;
    ResetLayoutDataCounts();
    if (mode != 0 && (mode & (CBD_MODE_MANUFACTURER | CBD_MODE_MASK | CBD_MODE_INDIVID)) == 0)
        return CEMSetError(4505, CEM_TRACE, kModule, kFn, 4) - 4400;
    return GetCbdFile(name, path, container, mode);
}

int GetFswFromCbd(const char* cbd, const char* group) {
    const std::string name = cbd ? cbd : "", group_name = group ? group : "";
    if (group_name.empty()) return WalkReport(4463, 1);
    std::string path, container;
    if (int rc = CBDResolvePath(kModule, "GetFswFromCbd", 2, name, &path, &container); rc != 0) return rc;
    InitFktParaSwArray();
    // The layout lines and address lists count per file read, as in the build.
    ResetLayoutDataCounts();
    CBDResetKennungLists();
    FILE* f = CBDOpen(name, path, container);
    if (!f) return WalkReport(4432, 5, path.c_str());
    if (GetCbdRecIds() != 0) WalkReport(4450, 6);
    int rc =
        CheckFileName(path.c_str(), f) != 0 ? WalkReport(4446, 7, path.c_str()) : MarkGroup(f, group_name);
    recClose(f);
    return rc;
}

int GetFaVersion(std::string* version) {
    static const char kFn[] = "GetFaVersion";
    version->clear();
    const std::string ecu = CDHSgName();
    if (ecu.empty()) {
        CEMSetError(0, CEM_TRACE, kModule, kFn, 1);
        return 0;
    }
    SgeNames names;
    if (int rc = sgeGetSgetData(ecu.c_str(), &names); rc != 0)
        return CEMSetError1(InnerCode(rc), CEM_TRACE, kModule, kFn, 2, ecu.c_str()), rc;
    if (names.sgname.empty() || names.cbd.empty()) return VersionReport(4430, 3, ecu.c_str());
    const std::string cbd = names.sgname + "." + names.cbd;
    std::string path, container;
    if (int rc = CBDResolvePath(kModule, kFn, 4, cbd, &path, &container); rc != 0) return rc;
    ResetLayoutDataCounts();
    CBDResetKennungLists();
    FILE* f = CBDOpen(cbd, path, container);
    if (!f) return VersionReport(4432, 7, path.c_str());
    if (GetCbdRecIds() != 0) VersionReport(4450, 8);
    std::string found;
    const int rc =
        CheckFileName(path.c_str(), f) != 0 ? VersionReport(4446, 9, path.c_str()) : ReadVersion(f, &found);
    recClose(f);
    if (rc == 0) *version = found;
    return rc;
}
