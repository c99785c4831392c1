// Feeds arbitrary texts to the order-stream parser: the input up to its first
// zero byte and the rest are parsed and compared with each other and with
// themselves. A text that parses must compare equal to itself, and the
// comparison must not depend on which side a stream stands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "conversion/vehicle/fastream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string a = input.substr(0, split);
    const std::string b = split == std::string::npos ? a : input.substr(split + 1);
    FaRecord ra, rb;
    const int pa = parseFaStream(a, &ra);
    const int pb = parseFaStream(b, &rb);
    if (pa == 0 && cmpFaRecord(ra, ra) != 0) std::abort();
    if (pa == 0 && (ra.optionen.size() > kFaOptionenMax || ra.striche.size() > kFaStricheMax)) std::abort();
    if (cmpFaStream(a, b) != cmpFaStream(b, a)) std::abort();
    if (pa == 0 && pb == 0 && cmpFaRecord(ra, rb) != cmpFaStream(a, b)) std::abort();
    return 0;
}
