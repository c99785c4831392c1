// Feeds arbitrary texts to the vehicle-order parser and the order expressions:
// the input up to its first zero byte is parsed as an order (and, when that
// works, rebuilt, walked and changed); the rest is evaluated as a converted
// expression and converted as a text expression over the order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "coding/base/cem.h"
#include "coding/cdh/at_proc.h"
#include "coding/cdh/ausdruck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* handle = tmpfile();
    CEMSetLogging(0);
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string order = input.substr(0, split);
    const std::string expression = split == std::string::npos ? order : input.substr(split + 1);
    if (convertFzgAuftragString(order.c_str()) == 0) {
        std::string text, element;
        if (getAuftrag(&text) == 0 && convertFzgAuftragString(text.c_str()) != 0) __builtin_trap();
        for (const char* selector : {"", "$", "#"}) {
            for (int first = 1, n = 0; n < 500; first = 0, ++n) {
                if (getFaElement(selector, first, &element) != 0 || element.empty()) break;
            }
        }
        changeAuftragElement(expression.substr(0, 6).c_str(), order.substr(0, 6).c_str(), 1 + int(size % 4));
        getAuftrag(&text);
    }
    int32_t result;
    ausdruckEvaluate(expression.c_str(), &result);
    ausdruckCheckAMerkmal(handle, expression.c_str(), &result, int(size & 1));
    CEMResetErrorList(0);
    return 0;
}
