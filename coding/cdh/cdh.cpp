// The coding-data handler's core (see cdh.h).
#include "coding/cdh/cdh.h"

#include <algorithm>
#include <cstring>

#include "coding/base/cdhbuf.h"
#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/recread.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/bau_conf.h"
#include "coding/cdh/cbd_proc.h"
#include "coding/cdh/cbd_read.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/direktvar.h"
#include "coding/cdh/select.h"
#include "coding/cdh/sge_proc.h"
#include "platform/text.h"

namespace {

const char kModule[] = "CDH";

CDHResetHook g_reset_hook = nullptr;

constexpr size_t kMaxCbdName = 32;

// An ident list of the current CBD: comma-separated values and their count.
struct IdentList {
    const char* name;
    std::string text;
    int count = 0;
};

// The current CBD and its ident lists.
struct CbdState {
    std::string name;
    IdentList lists[3] = {{"CODIERINDEX", "", 0}, {"HARDWARE_NUMMER", "", 0}, {"SOFTWARE_NUMMER", "", 0}};
};

CbdState g_cbd;

void Fail(int* err, int code, const char* function, int step, const char* text = nullptr) {
    *err = CEMSetError1(code, CEM_ERROR, kModule, function, step, text);
}

// Opens br_ref.dat and checks its two record types. Null with *err set on failure.
FILE* OpenBrRef(const char* function, int* err) {
    const std::string path = coapiGetBrRefDatFileName();
    FILE* f = recOpen(path.c_str(), 0);
    if (!f) {
        Fail(err, 1020, function, 2, path.c_str());
        return nullptr;
    }
    if (recGetRecIdByName("BR_ZEILE") == 0xFFFF || recGetRecIdByName("BR_ERSATZ") == 0xFFFF) {
        recClose(f);
        Fail(err, 1022, function, 3);
        return nullptr;
    }
    return f;
}

// Reads a text field of at most 4 characters; empty when it cannot be read.
std::string ReadSeriesField(const char* field) {
    char buf[5];
    return recReadStr(field, buf, sizeof buf) == 0 ? buf : "";
}

// The value of a hexadecimal digit, -1 for another character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void CDHSetResetHook(CDHResetHook hook) {
    g_reset_hook = hook;
}

void CDHResetAllData(int* error) {
    if (error) *error = 0;
    CDHSetReturnVal(0);
    g_cbd = CbdState{};
    CEMResetErrorList(3);
    if (g_reset_hook) g_reset_hook();
    bauConfReset();
    sgeResetSgetData();
    InitVariableArrays();
    ResetSelectList();
    CDHResetNettoData();
    CBDResetWorkArea();
    CDHFreeAllData();
}

void CDHFreeAllData() {
    CDHBinBufDeleteAll();
    CDHDeleteAllCabdPar();
}

void CDHSetBaureihe(const char* series, int* err) {
    static const char kFn[] = "CDHSetBaureihe";
    *err = 0;
    const std::string name = series ? series : "";
    if (!bauConfIsSeriesName(name)) return Fail(err, 1000, kFn, 1, name.c_str());
    std::string coding;
    int inner = 0;
    CDHGetCodierBaureihe(name.c_str(), &coding, &inner);
    if (inner != 0) return Fail(err, 1000, kFn, 2, name.c_str());
    if (coding.empty()) coding = name;
    if (sysConfInit(coding.c_str(), 0) != 0) return Fail(err, 1000, kFn, 3, coding.c_str());
    if (bauConfReadConfig(name.c_str()) != 0) return Fail(err, 1000, kFn, 4, coding.c_str());
}

void CDHGetBaureiheFromZcs(const char* gm, const char*, const char*, std::string* series, int* err) {
    static const char kFn[] = "CDHGetBaureiheFromZcs";
    *err = 0;
    series->clear();
    if (!gm || !*gm) return Fail(err, 1081, kFn, 1);
    FILE* f = OpenBrRef(kFn, err);
    if (!f) return;
    const int digit = HexDigit(gm[0]);
    while (series->empty() && recReadRecord(f, "BR_ZEILE") == 0) {
        uint8_t sign = 0;
        if (recReadByte("GMZEICHEN", &sign) == 0 && sign == digit) *series = ReadSeriesField("BAUREIHE");
    }
    recClose(f);
    if (series->empty()) Fail(err, 1081, kFn, 3, gm);
}

void CDHGetBaureihe(std::string* series, int* err) {
    *err = 0;
    *series = bauConfGetCurrentBaureihe().substr(0, 4);
    if (series->empty()) Fail(err, 1000, "CDHGetBaureihe", 1);
}

void CDHGetCodierBaureihe(const char* series, std::string* coding_series, int* err) {
    static const char kFn[] = "CDHGetCodierBaureihe";
    *err = 0;
    const std::string name = series ? series : "";
    *coding_series = name;
    if (name.empty()) return Fail(err, 1000, kFn, 1);
    FILE* f = OpenBrRef(kFn, err);
    if (!f) return;
    std::string replacement;
    while (replacement.empty() && recReadRecord(f, "BR_ERSATZ") == 0) {
        if (ReadSeriesField("BR1") == name) replacement = ReadSeriesField("BR2");
    }
    recClose(f);
    if (replacement.empty()) return;
    // The coding series becomes a file name and profile keys.
    if (!bauConfIsSeriesName(replacement)) return Fail(err, 1000, kFn, 4, replacement.c_str());
    *coding_series = replacement;
}

void CDHSetCbdName(const char* name) {
    g_cbd.name = std::string(name ? name : "").substr(0, kMaxCbdName);
}

const std::string& CDHCbdName() {
    return g_cbd.name;
}

void CDHSetIdentList(const char* name, const char* text, int count) {
    const std::string list = text ? text : "";
    for (IdentList& l : g_cbd.lists) {
        if (name && std::strcmp(l.name, name) == 0) {
            l.text = list.substr(0, size_t(std::max(count, 0)) * 3 + 1);
            l.count = count;
        }
    }
}

void CDHGetInfo(const char* name, int index, std::string* text, int* count, int* err) {
    static const char kFn[] = "CDHGetInfo";
    *err = 0;
    text->clear();
    *count = 0;
    const IdentList* list = nullptr;
    for (const IdentList& l : g_cbd.lists) {
        if (name && platform::EqualNoCase(l.name, name)) list = &l;
    }
    if (!list) return Fail(err, 1000, kFn, 1, name);
    *count = list->count;
    if (index == 0) {
        *text = list->text;
        return;
    }
    if (index < 0 || index > list->count) return Fail(err, 1000, kFn, 2, name);
    size_t from = 0;
    for (int i = 1; i < index; ++i) {
        const size_t comma = list->text.find(',', from);
        if (comma == std::string::npos) return Fail(err, 1000, kFn, 3, name);
        from = comma + 1;
    }
    *text = list->text.substr(from, list->text.find(',', from) - from);
}

namespace {

// Builds the net-data table from the current CBD in the mode.
void NettoFromCbd(int mode, const char* function, int* err) {
    *err = 0;
    CDHResetNettoData();
    if (GetNettoFromCbd(g_cbd.name.c_str(), "DUMMY.000", mode) != 0)
        Fail(err, 1043, function, 1, g_cbd.name.c_str());
}

}  // namespace

void CDHGetNettoDataFromCbd(int* err) {
    NettoFromCbd(0, "CDHGetNettoDataFromCbd", err);
}

void CDHGetNettoMaskFromCbd(int* err) {
    NettoFromCbd(CBD_MODE_MANUFACTURER | CBD_MODE_MASK, "CDHGetNettoMaskFromCbd", err);
}
