// Data-set programming's ECU variants: some ECUs take one of several variants
// of their data, each named by a variant code and a check value (CS). The
// allowed variants of a hardware number come from the VARIANTE records of an
// assembly-number table; programming and reading a variant and the check of
// the coding checksum run as jobs of the global PABD in the global SGBD.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/dloread.h"
#include "coding/base/kfdirs.h"
#include "coding/base/recread.h"
#include "coding/cdh/cdh.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapipar.h"
#include "coding/dataset/coapikf.h"
#include "platform/message.h"
#include "platform/text.h"

namespace {

const char kModule[] = "COAPIKF";

const char* Text(const char* s) {
    return s ? s : "";
}

// Copies at most count characters of text into a zero-filled field, leaving
// its last byte zero.
template <size_t N>
void CopyField(char (&field)[N], const char* text, size_t count) {
    std::memset(field, 0, N);
    for (size_t i = 0; i < count && i < N - 1 && text[i]; ++i)
        field[i] = text[i];
}

void SetEntry(KfVariantEntry* entry, const char* variante, const char* cs) {
    CopyField(entry->variante, variante, 4);
    CopyField(entry->cs, cs, 2);
}

// The converted variant table's path for the data mode: 0 or the reported code.
int VariantTablePath(const char* file, std::string* path) {
    static const char kFunction[] = "coapiKfReadVariantenFromDatFile";
    const int mode = kfdirsGetDataMode();
    if ((mode != 1 && mode != 2) || !kfdirsKonvDirFor(mode, path))
        return CEMSetError(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 1);
    if (mode == 1) {
        if (int r = checkAndKonvertFile("zusbau.sho", Text(file)))
            return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 2, Text(file));
    }
    *path += Text(file);
    return 0;
}

// Reads the variant records of hw_number from the table at path into table: 0
// with *count entries, or the reported failure of a field (step 4 to 6) or of
// a record read before the table's end (step 7), which must not pass for its end.
int ReadVariants(FILE* f, const std::string& path, const char* hw_number, KfVariantEntry* table, int* count) {
    static const char kFunction[] = "coapiKfReadVariantenFromDatFile";
    *count = 0;
    dlResetError();
    while (*count < kKfMaxVariants && recReadRecord(f, "VARIANTE") == 0) {
        uint32_t hwnr = 0;
        if (recReadLong("HWNR", &hwnr) != 0)
            return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 4, "HWNR");
        char printed[16];
        std::snprintf(printed, sizeof printed, "%07lu", static_cast<unsigned long>(hwnr));
        if (!platform::EqualNoCase(printed, Text(hw_number))) continue;
        char variante[100] = {0}, cs[100] = {0};
        if (recReadStr("VARIANTE", variante, sizeof variante) != 0)
            return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 5, "VARIANTE");
        if (recReadStr("CS", cs, sizeof cs) != 0)
            return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 6, "CS");
        SetEntry(&table[(*count)++], variante, cs);
    }
    if (*count < kKfMaxVariants && !recAtEnd())
        return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 7, path.c_str());
    return 0;
}

// The global PABD and SGBD with the SGBD name set: 0, or their code reported
// under function at step 1.
int UseGlobalNames(const char* function, std::string* pabd) {
    std::string sgbd;
    if (int r = coapiKfGetGlobalPabdSgbd(pabd, &sgbd)) return CEMSetError(r, CEM_ERROR, kModule, function, 1);
    CDHSetSgbdName(sgbd.c_str());
    return 0;
}

// Reads the word parameter name into *out as hexadecimal of digits digits
// (when out is given). 0 or the read's status.
int ReadWordHex(const char* name, int digits, std::string* out) {
    uint16_t value = 0;
    int status = 0;
    CDHGetCabdWordPar(name, &value, &status);
    if (status != 0) return status;
    if (out) {
        char text[8];
        std::snprintf(text, sizeof text, "%0*X", digits, unsigned(value));
        *out = text;
    }
    return 0;
}

}  // namespace

int coapiKfReadVariantenFromDatFile(const char* file, const char* hw_number, KfVariantEntry* table) {
    static const char kFunction[] = "coapiKfReadVariantenFromDatFile";
    platform::PeekMessageQueue();
    std::string path;
    if (int r = VariantTablePath(file, &path)) return r;
    FILE* f = recOpen(path.c_str(), 0);
    if (!f) return CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 3, path.c_str());
    int count = 0;
    const int r = ReadVariants(f, path, hw_number, table, &count);
    recClose(f);
    if (r != 0) return r;
    SetEntry(&table[count], "0", "");
    return 0;
}

int coapiKfProgVar(const char* variante, const char* cs) {
    static const char kFunction[] = "coapiKfProgVar";
    std::string pabd;
    if (int r = UseGlobalNames(kFunction, &pabd)) return r;
    int r = coapiSetCabdPar("VARIANTE", Text(variante));
    if (r == 0) r = coapiSetCabdPar("CS", Text(cs));
    if (r == 0) r = coapiRunCabd("SG_PROG_VAR", pabd.c_str(), 0);
    if (r != 0) return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 2, "SG_PROG_VAR");
    return 0;
}

int coapiKfReadVar(std::string* variante, std::string* cs, std::string* number, std::string* free_count) {
    static const char kFunction[] = "coapiKfReadVar";
    for (std::string* out : {variante, cs, number, free_count}) {
        if (out) out->clear();
    }
    std::string pabd;
    if (int r = UseGlobalNames(kFunction, &pabd)) return r;
    int r = coapiRunCabd("SG_READ_VAR", pabd.c_str(), 0);
    if (r == 0) r = ReadWordHex("VARIANTE", 4, variante);
    if (r == 0) r = ReadWordHex("CS", 2, cs);
    if (r == 0) r = ReadWordHex("FREE_VARIANTEN", 2, free_count);
    if (r != 0) return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 2, "SG_READ_VAR");
    std::string id;
    r = coapiRunCabd("SG_IDENT_LESEN", pabd.c_str(), 0);
    if (r == 0) r = coapiGetCabdPar("ID_VARIANTEN_NR", &id);
    if (r != 0) return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 3, "SG_IDENT_LESEN");
    if (number) *number = id;
    return 0;
}

int coapiKfStatusCodierChecksumme() {
    static const char kFunction[] = "coapiKfStatusCodierChecksumme";
    std::string pabd;
    if (int r = UseGlobalNames(kFunction, &pabd)) return r;
    if (int r = coapiRunCabd("STATUS_CODIER_CHECKSUMME", pabd.c_str(), 0))
        return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 2, "STATUS_CODIER_CHECKSUMME");
    return 0;
}
