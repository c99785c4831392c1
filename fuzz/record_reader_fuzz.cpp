// Feeds arbitrary files to the record-file reader: the header, the data records
// and the field walker with its repeat and optional groups.
// The first 4 bytes are a plan, the rest is the file. Plan byte 0 bit 0 opens the
// file without reading a header (the types of the previous input stay in force);
// the other plan bits choose, two or three at a time, which field reads to try.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "coding/base/cem.h"
#include "coding/base/dloread.h"
#include "coding/base/recread.h"

namespace {

std::string g_path;

void ReadFields(uint32_t plan, FILE* f) {
    uint8_t b;
    uint16_t w;
    uint32_t l;
    char text[64];
    uint8_t buf[255], count;
    for (int i = 0; i < 24; ++i) {
        switch ((plan >> (i % 10 * 3)) & 7) {
            case 0:
                recReadByte("", &b);
                break;
            case 1:
                recReadWord("", &w);
                break;
            case 2:
                recReadLong("", &l);
                break;
            case 3:
                recReadStr("", text, sizeof text);
                break;
            case 4:
                recReadBuf("", buf, &count, sizeof buf);
                break;
            case 5:
                recReadRepeatCount();
                break;
            case 6:
                recReadOptionalFlag();
                break;
            case 7:
                recNextRecId(f, &w);
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CEMSetLogging(0);
    // A directory of its own keeps the path lookups of the file layer short.
    char tmpl[] = "/tmp/record_reader_fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    g_path = std::string(tmpl) + "/input.dat";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t plan =
        uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    FILE* out = std::fopen(g_path.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data + 4, 1, size - 4, out);
    std::fclose(out);

    CEMResetErrorList(0);
    FILE* f = recOpen(g_path.c_str(), (plan & 1) ? REC_OPEN_NO_HEADER : 0);
    if (!f) return 0;
    for (int n = 0; n < 64 && recReadRecord(f, "") == 0; ++n) {
        recGetRecordName();
        recGetRecIdByName(recGetRecordName());
        ReadFields(plan >> 1, f);
    }
    recClose(f);
    return 0;
}
