// Feeds arbitrary index files and containers to the member access: byte 0 and 1
// give the length of the index part, the rest is the container. Every member
// named by the index is opened and read through its window, which must never
// hand out more bytes than the member's length.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "coding/base/recio.h"

namespace {

void Write(const std::string& path, const std::string& content) {
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
}

std::string g_dir;

void ReadMember(FILE* f) {
    long length = recFileLength(f);
    long total = 0;
    char buf[64];
    size_t n;
    while ((n = recFread(buf, 3, 7, f)) > 0)
        total += long(n) * 3;
    while (recFgetc(f) != EOF)
        ++total;
    if (total > length) __builtin_trap();
    recFclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_dir.empty()) {
        char dir[] = "/tmp/trel-fuzz-member-XXXXXX";
        if (!mkdtemp(dir) || chdir(dir) != 0) return 0;
        g_dir = dir;
    }
    if (size < 2) return 0;
    size_t split = std::min(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
    const std::string index(reinterpret_cast<const char*>(data + 2), split);
    const std::string container(reinterpret_cast<const char*>(data + 2 + split), size - 2 - split);
    Write(g_dir + "/idx.dir", index);
    Write(g_dir + "/idx.di2", index);
    for (const char* name : {"daten.con", "a.dat"})
        Write(g_dir + "/" + name, container);
    for (const char* ext : {".dir", ".di2"}) {
        FILE* f = fopen((g_dir + "/idx" + ext).c_str(), "rb");
        if (!f) continue;
        recIndexEntry e;
        for (int i = 0; i < 8 && (ext[3] == 'r' ? recReadDirEntry(f, &e) : recReadDi2Entry(f, &e)) == 0;
             ++i) {
            if (FILE* m = recFopenMember("idx.dir", e.member.c_str())) ReadMember(m);
        }
        fclose(f);
    }
    return 0;
}
