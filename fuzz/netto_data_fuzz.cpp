// Feeds arbitrary bytes to the net-data table's two readers of outside data:
// the net-data list file and the ECU's answer blocks.
//
// Byte 0 is the plan: bit 0 set reads the rest as a list file, then cuts the
// table into blocks; otherwise byte 1 sets the data organisation (bits 0-1 unit
// 1, 2, 4, 4; bit 2 MSB first; bit 3 block addressing; bits 4-7 maximum units),
// byte 2 counts entries of 4 bytes each (address low byte, address high byte,
// data, mask), and the rest is the answer to the first block. Plan bit 1 puts
// the request's own header in front of the answer's bytes, so the answer gets
// past the header check; plan bit 2 cuts and answers the following blocks too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "coding/base/cdhbuf.h"
#include "coding/base/cem.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/nettolst.h"

namespace {

std::string g_path;
CDHBinBufHandle g_buffer = 0;

// Cuts blocks until the end; each answer (when given) goes back into the table.
void CutAll(int max_units, const std::vector<uint8_t>* answer, bool own_header, bool all) {
    int length = 0, units = 0, kind = 0, err = 0;
    for (int n = 0; n < 2 * kCDHNettoEntries; ++n) {
        CDHGetApiJobData(max_units, g_buffer, &length, &units, &kind, &err);
        if (length == 0) break;
        if (answer) {
            std::vector<uint8_t> block;
            CDHBinBufRead(g_buffer, &block, &err);
            std::vector<uint8_t> reply;
            if (own_header) reply.assign(block.begin(), block.begin() + kCDHJobHeaderSize);
            reply.insert(reply.end(), answer->begin(), answer->end());
            CDHBinBufWrite(g_buffer, reply.data(), int(reply.size()), &err);
            CDHBinBufToNettoData(g_buffer, &err);
            if (!all) break;
        }
    }
    CDHCheckDataUsed(&err);
}

void FuzzList(const uint8_t* data, size_t size) {
    FILE* out = std::fopen(g_path.c_str(), "wb");
    if (!out) return;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    if (ReadNettoListFile(g_path.c_str()) != 0) return;
    int err = 0;
    CDHSetDataOrg(2, 1, 0, &err);
    CutAll(1002, nullptr, false, true);
    uint8_t byte = 0, mask = 0;
    CDHGetNettoData(0x10, &byte, &mask, &err);
}

void FuzzAnswer(uint8_t plan, const uint8_t* data, size_t size) {
    if (size < 2) return;
    static const int kUnits[] = {1, 2, 4, 4};
    int err = 0;
    CDHSetDataOrg(kUnits[data[0] & 3], (data[0] >> 2) & 1, (data[0] >> 3) & 1, &err);
    size_t entries = data[1];
    size_t at = 2;
    for (size_t i = 0; i < entries && at + 4 <= size; ++i, at += 4)
        CDHSetNettoMaskData(uint32_t(data[at] | data[at + 1] << 8), data[at + 2], data[at + 3], &err);
    std::vector<uint8_t> answer(data + at, data + size);
    CutAll(data[0] >> 4, &answer, plan & 2, plan & 4);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CEMSetLogging(0);
    char tmpl[] = "/tmp/netto_data_fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    g_path = std::string(tmpl) + "/netto.txt";
    int err = 0;
    CDHBinBufCreate(&g_buffer, &err);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CEMResetErrorList(0);
    CDHResetNettoData();
    if (data[0] & 1)
        FuzzList(data + 1, size - 1);
    else
        FuzzAnswer(data[0], data + 1, size - 1);
    return 0;
}
