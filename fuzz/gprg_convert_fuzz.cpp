// Converts arbitrary template text with progbld's template conversion over fixed
// coding data: byte 0 picks the whole member or one of two section labels, the
// rest is the template. Bytes outside the container's alphabet are mapped into
// it; the text is coded into a one-member container with the reader's own code
// tree. The conversion must end, and every line it writes must end in '\n'.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/progbld/gprgdat.h"
#include "tools/progbld/gprgkonv.h"
#include "tools/progbld/gprgord.h"
#include "tools/progbld/vmasm.h"

namespace {

struct CodeNode {
    uint8_t ch;
    uint8_t zero;
    uint8_t one;
};

const CodeNode kCodeTree[191] = {
#include "tools/progbld/gprgtree.inc"
};

std::string g_dir;
std::string g_codes[256];  // each character's bit string
std::vector<uint8_t> g_alphabet;

void Walk(int node, const std::string& path) {
    const CodeNode& n = kCodeTree[node];
    if (n.zero == 0 && n.one == 0) {
        g_codes[n.ch] = path;
        g_alphabet.push_back(n.ch);
        return;
    }
    Walk(n.zero, path + "0");
    Walk(n.one, path + "1");
}

void Write(const char* name, const std::string& content) {
    if (FILE* f = fopen(name, "wb")) {
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
}

// The member "T" of the text in GPROG.DIR and t.dat.
void PackMember(const std::string& text) {
    std::string bits;
    uint8_t check = 0;
    for (char c : text) {
        bits += g_codes[uint8_t(c)];
        check ^= uint8_t(c);
    }
    std::string data = {2, 1, 0};
    for (int i = 0; i < 4; ++i)
        data += char((text.size() >> (8 * i)) & 0xFF);
    data += char(check);
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t byte = 0;
        for (size_t k = 0; k < 8; ++k)
            byte = uint8_t(byte << 1 | (i + k < bits.size() && bits[i + k] == '1'));
        data += char(byte);
    }
    char entry[32] = {};
    std::strcpy(entry, "T");
    std::strcpy(entry + 13, "t.dat");
    Write("gprog.dir", std::string(entry, sizeof entry));
    Write("t.dat", data);
}

void FillSources() {
    GprgSrc = GprgSources{};
    int n = 0;
    for (int adr : {0x10, 0x11, 0x12, 0x13, 0x15, 0x16, 0x17, 0x120, 0x121, 0x300})
        GprgSrc.D[n++] = GprgByte{uint16_t(adr), uint8_t(adr * 7), true};
    for (int i = 0; i < 300; ++i)
        GprgSrc.X[i] = GprgByte{uint16_t(0x1000 + i), uint8_t(i), true};
    GprgLayout& l = GprgSrc.layout;
    l.P = l.S = l.B1 = l.B2 = {0x400, 0x47F, 0x401, true};
    l.E[0] = {0x100, 0x104, 0, true};
    l.R[0] = {0x200, 0x217, 0, true};
    l.WD = l.WS = l.WT = {0x11, 0x16, 0, true};
    l.WP = l.WC = {0x1000, 0x1010, 0, true};
    l.G[0] = l.G[1] = l.T = l.U = l.Z = l.WF = l.WH = l.WA = l.WL = l.F = l.F2 = l.J = l.Q =
        l.L = {0x501, 0x22, true};
    for (GprgIEntry& e : l.I)
        e = {0x600, 1, 2, true};
    l.WK[0] = {{0x700, 0x70F, 1, 2, 3}, true};
    l.WK[1] = {{0x700, 0x600, 1, 2, 3}, true};
    for (int i = 0; i < 10; ++i) {
        for (int t = 0; t < kGprgKTypes; ++t) {
            GprgSrc.K[i].value[t] = uint16_t(i * 16 + t);
            GprgSrc.K[i].present[t] = true;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_dir.empty()) {
        char dir[] = "/tmp/trel-fuzz-konv-XXXXXX";
        if (!mkdtemp(dir) || chdir(dir) != 0) return 0;
        g_dir = dir;
        setenv("COD_WRITE_PATH", (g_dir + "/").c_str(), 1);
        setenv("COD_READ_PATH", (g_dir + "/").c_str(), 1);
        Walk(0, "");
        // Messages would flood the fuzzer's output.
        if (!freopen("/dev/null", "w", stdout)) return 0;
    }
    if (size < 1) return 0;
    std::string text;
    for (size_t i = 1; i < size; ++i) {
        const uint8_t c = data[i];
        text += char(g_codes[c].empty() ? g_alphabet[c % g_alphabet.size()] : c);
    }
    rdi_dateien_init();
    PackMember(text);
    FillSources();
    GprgDataRecord order{};
    std::strcpy(order.FG, "WBAAL310601234567");
    gprgPrepareOrderData(order);
    vmAsmReset();
    gprgDatReset();
    const char* const labels[] = {"NO_LAB", "JOB001", "J"};
    if (GprgFile* out = gprg_open("OUT.VM", "w")) {
        gprgConvertTemplate(out, "T", labels[data[0] % 3]);
        gprg_close(out);
    }
    rdi_end();
    if (FILE* f = fopen("out.vm", "rb")) {
        int c = 0, last = '\n';
        while ((c = fgetc(f)) != EOF)
            last = c;
        fclose(f);
        if (last != '\n') __builtin_trap();
    }
    return 0;
}
