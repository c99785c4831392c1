// Derives the function values from an arbitrary net-data table through a fixed
// CBD: word units, most significant byte first; LICHT in two coding blocks
// (with PSWs that are equal under the mask), SPRACHE with a PSW2 record, direct
// items of every EINHEIT with operations (one at text position 25), a
// manufacturer block, a last block whose item divides by 0. Byte 0 picks the mode (bits 0 and 1)
// and whether SPRACHE is excluded (bit 2); every further three bytes are one
// net-data entry: address, data, mask. The listing is formed after the walk.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/layout.h"
#include "coding/cdh/select.h"
#include "fuzz/cbd_record_types.h"
#include "fuzz/record_file_util.h"

namespace {

std::string g_path;

// The data bytes of one record, field by field.
struct Rec {
    std::vector<uint8_t> b;
    Rec& B(uint8_t v) { return b.push_back(v), *this; }
    Rec& W(uint16_t v) { return B(uint8_t(v)).B(uint8_t(v >> 8)); }
    Rec& L(uint32_t v) { return W(uint16_t(v)).W(uint16_t(v >> 16)); }
    Rec& S(const char* s) {
        for (; *s; ++s)
            B(uint8_t(*s));
        return B(0);
    }
    Rec& Bytes(const std::vector<uint8_t>& v) {  // a repeat group of bytes
        W(uint16_t(v.size()));
        for (uint8_t x : v)
            B(x);
        return *this;
    }
};

Rec Block(uint32_t address, uint16_t length, const char* name) {
    return Rec().B(0).L(address).W(length).S(name);
}
Rec Fsw(uint32_t address, uint16_t fsw, std::vector<uint8_t> mask) {
    return Rec().B(0).L(address).W(2).W(fsw).B(0).Bytes(mask).B(0).B(0);
}
Rec Psw1(uint16_t psw, std::vector<uint8_t> data) {
    return Rec().W(psw).Bytes(data);
}
// A direct item with one operation.
Rec Dir(uint32_t address, uint16_t fsw, std::vector<uint8_t> mask, char op, uint32_t operand, char einheit) {
    Rec r = Rec().B(0).L(address).W(2).W(fsw).B(0).Bytes(mask).W(1).B(5).B(uint8_t(op)).L(operand);
    return r.B(uint8_t(einheit));
}

void Put(FILE* f, int type, const Rec& r) {
    dlWrtRecord(f, DL_MODE_HEADERED, uint16_t(type), r.b.data(), uint16_t(r.b.size()));
}

void Setup() {
    char dir[] = "/tmp/trel-fuzz-layout-XXXXXX";
    if (!mkdtemp(dir)) abort();
    g_path = std::string(dir) + "/FUZZ.C01";
    if (fuzzutil::WriteHeader(g_path, fuzzutil::kCbdTypes, "FUZZ.C01").empty()) abort();
    FILE* f = fopen(g_path.c_str(), "ab");
    if (!f) abort();
    Put(f, 1, Rec().B(1).W(0));
    Put(f, 4, Rec().S("WORDMSB").S("FREI"));
    Put(f, 6, Block(0x10, 16, "G1"));
    Put(f, 18, Fsw(0x10, 7, {0x00, 0x70}));
    Put(f, 16, Psw1(3, {0x00, 0x01}));
    Put(f, 16, Psw1(5, {0x00, 0x05}));
    Put(f, 16, Psw1(6, {0x00, 0x05}));
    Put(f, 18, Fsw(0x12, 8, {0xFF, 0xFF}));
    Put(f, 16, Psw1(6, {0x12}));
    Put(f, 15, Rec().Bytes({0x34}));
    Put(f, 16, Psw1(7, {0x56}));
    Put(f, 15, Rec().Bytes({0x78}));
    Put(f, 17, Dir(0x14, 9, {0x00, 0xFF}, '+', 1, 'h'));
    Put(f, 17, Dir(0x16, 11, {0xFF, 0xFF}, '>', 2, 'A'));
    Put(f, 17, Dir(0x18, 12, {0x0F, 0xF0}, '-', 4, 'd'));
    Put(f, 17, Dir(0x1A, 13, {0x01, 0xFF}, '/', 2, 'b'));
    Put(f, 17, Dir(0x1C, 14, {0xFF, 0xFF}, '^', 0xFF, 'a'));
    Put(f, 17, Dir(0x1E, 9, {0xFF, 0x0F}, '-', 1, 'h'));
    Put(f, 6, Block(0x40, 4, "G2"));
    Put(f, 18, Fsw(0x40, 7, {0x00, 0x0F}));
    Put(f, 16, Psw1(3, {0x00, 0x01}));
    Put(f, 16, Psw1(5, {0x00, 0x05}));
    Put(f, 7, Block(0x60, 2, "HERSTELLER"));
    Put(f, 18, Fsw(0x60, 8, {0xFF, 0xFF}));
    Put(f, 16, Psw1(6, {0x12, 0x34}));
    Put(f, 6, Block(0x70, 2, "G3"));
    Put(f, 17, Dir(0x70, 14, {0xFF, 0xFF}, '*', 0, 'a'));
    fclose(f);
    CEMSetLogging(0);
    DefFileSetEntries(DEF_FSW, {{7, "LICHT"},
                                {8, "SPRACHE"},
                                {9, "KODE"},
                                {11, "FGNR[1]"},
                                {12, "FGNR[2]"},
                                {13, "BIN[25]"},
                                {14, "ZEICHEN"}});
    DefFileSetEntries(DEF_PSW, {{3, "aus"}, {5, "ein"}, {6, "deutsch"}, {7, "englisch"}, {9, "xxxxx"}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_path.empty()) Setup();
    if (size == 0) return 0;
    CDHResetNettoData();
    for (size_t i = 1; i + 3 <= size; i += 3) {
        int err = 0;
        CDHSetNettoMaskData(data[i], data[i + 1], data[i + 2], &err);
        if (err != 0) break;
    }
    ResetSelectList();
    if (data[0] & 4) SelectFswIndex(8, 0);
    GetNettoLayout("FUZZ.C01", g_path, "-", data[0] & 3);
    std::string text;
    LayoutFswPswText(&text);
    LayoutFreeVariables();
    CEMResetErrorList(0);
    return 0;
}
