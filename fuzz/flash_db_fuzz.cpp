// Fuzz target of flashsrv's flash-database reader. The input is the database
// file. Every name of its directory (as far as it can be read) is looked up, and
// a found image is walked with ReadDbRecord to its end: an entry that is found
// must lie inside the file, and every record must be as long as it says.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/prglog.h"
#include "flashsrv/daskstate.h"
#include "flashsrv/flashdata.h"
#include "fuzz/fuzz_workdir.h"

namespace {

const char kDbName[] = "fuzz.db";
// Most directory names tried per input.
constexpr size_t kMaxNames = 64;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Walks the image's records from its offset; the bytes read stay inside the file.
void WalkImage(FILE* db, const FlashDbEntry& entry, size_t size) {
    Check(uint64_t(entry.offset) + entry.record_bytes <= size);
    Check(SeekDbImage(db, entry) == 0);
    std::vector<uint8_t> record;
    uint64_t at = entry.offset;
    for (int n; (n = ReadDbRecord(&record)) > 0;) {
        Check(size_t(n) == record.size() && n == record[1] + 2 && record[0] >= 1 && record[0] <= 3);
        at += uint64_t(n);
        Check(at <= size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzutil::EnterWorkDir("flash-db-fuzz");
    SetLogThreshold(LOG_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* out = std::fopen(kDbName, "wb");
    if (!out) std::abort();
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    FILE* db = nullptr;
    if (OpenDB(kDbName, &db) != 0) std::abort();
    std::vector<std::string> names = {"", "rombug"};
    for (size_t at = 4; at + 16 <= size && names.size() < kMaxNames; at += 32)
        names.emplace_back(reinterpret_cast<const char*>(data + at),
                           strnlen(reinterpret_cast<const char*>(data + at), 16));
    for (const std::string& name : names) {
        FlashDbEntry entry;
        int rc = GetDBParameters(db, name.c_str(), &entry);
        Check(rc == 0 || rc == -1 || rc == -15);
        if (rc == 0) WalkImage(db, entry, size);
    }
    Check(CloseDB(db) == 0);
    Check(gDask.flash_db == nullptr);
    return 0;
}
