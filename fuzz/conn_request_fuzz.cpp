// Feeds arbitrary datagrams to the connection-request parser. The datagram is
// copied into a block of exactly its size, so any read past its end is caught.
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/dh.h"
#include "common/prglog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SetLogThreshold(LOG_NONE), true);
    (void)quiet;
    if (size > kDhDatagramMax) size = kDhDatagramMax;
    std::unique_ptr<uint8_t[]> block(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(block.get(), data, size);
    DiagHeadRequest request;
    if (AnalyzeConnRqst(block.get(), size, &request) == 0) {
        // A parsed request accounts for every byte of the datagram.
        if (request.trailing.size() != size_t(request.trailing_count) || request.msg_len != int(size))
            __builtin_trap();
    }
    return 0;
}
