// Feeds arbitrary bytes to progbld's template container reader. Byte 0 chooses
// the role of the rest: even, it is the data file of a well-formed GPROG.DIR entry
// (its offset from bytes 1 and 2); odd, it is GPROG.DIR itself over a data file of
// one valid member. Every member found is read to its end, by characters and by
// lines; the reader must never hand out more characters than the data can hold.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/progbld/gprgdir.h"

namespace {

std::string g_dir;

void Write(const char* name, const std::string& content) {
    if (FILE* f = fopen(name, "wb")) {
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
}

std::string Entry(const char* member, const char* data_file, uint16_t offset) {
    char entry[32] = {};
    std::strncpy(entry, member, 12);
    std::strncpy(entry + 13, data_file, 12);
    entry[26] = char(offset & 0xFF);
    entry[27] = char(offset >> 8);
    return std::string(entry, sizeof entry);
}

// "ab\n" coded: 'a' and 'b' have 7-bit codes, LF the 6-bit code 0.
const char kValidMember[] = "\x02\x01\x00\x03\x00\x00\x00\x09\xC7\x90\x00";

void ReadMember(const char* name, size_t data_size) {
    if (GprgFile* f = gprg_open(name, "r")) {
        size_t n = 0;
        while (gprg_getc(f) != EOF)
            ++n;
        // 8 characters a byte at most (one bit each would need a 2-leaf tree), two with CR.
        if (n > 16 * data_size + 16) __builtin_trap();
        gprg_ferror(f);
        gprg_close(f);
    }
    if (GprgFile* f = gprg_open(name, "r")) {
        char line[64];
        while (gprg_fgets(line, sizeof line, f)) {
            if (std::strlen(line) >= sizeof line) __builtin_trap();
        }
        gprg_close(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_dir.empty()) {
        char dir[] = "/tmp/trel-fuzz-gprg-XXXXXX";
        if (!mkdtemp(dir) || chdir(dir) != 0) return 0;
        g_dir = dir;
        setenv("COD_WRITE_PATH", (g_dir + "/").c_str(), 1);
        setenv("COD_READ_PATH", (g_dir + "/").c_str(), 1);
    }
    if (size < 3) return 0;
    rdi_dateien_init();
    const std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
    if (data[0] % 2 == 0) {
        Write("gprog.dir", Entry("M", "m.dat", uint16_t(data[1] | data[2] << 8)));
        Write("m.dat", rest);
        ReadMember("M", rest.size());
    } else {
        Write("gprog.dir", rest);
        Write("m.dat", std::string(kValidMember, sizeof kValidMember - 1));
        ReadMember("M", sizeof kValidMember);
        ReadMember(rest.substr(0, std::min<size_t>(rest.size(), 12)).c_str(), sizeof kValidMember);
    }
    rdi_end();
    return 0;
}
