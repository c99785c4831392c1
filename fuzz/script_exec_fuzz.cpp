// Fuzz target of the coding-script executor: arbitrary instruction words run as
// the start entry through UltTrigger, as a damaged object file would give them.
// Input: byte 0 the number of globals (low 3 bits) and constants (next 3 bits),
// then one type byte per global and per constant (its low 3 bits choose NONE,
// BOOL, INT, REAL, STRING, ULONG, OBJECT or a reference; the value comes from
// the byte), then the code words, 4 bytes each, little-endian. The same words
// are also procedure 1, so CALL 0x80 1 recurses; logic table 0 has two rows; all
// host rows are registered. The run stops after the step cap, at a run-time
// error (which the next trigger must turn into -1) or when the block ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "coding/base/cem.h"
#include "coding/script/ultexec.h"
#include "coding/script/ulthost.h"
#include "coding/script/ulttext.h"
#include "coding/script/ultvalue.h"

namespace {

constexpr int kStepCap = 20000;

UltValue ValueOf(uint8_t b) {
    int32_t v = int32_t(b >> 3) - 8;
    switch (b & 7) {
        case 1:
            return UltMakeBool(v & 1);
        case 2:
            return UltMakeInt(v);
        case 3:
            return UltMakeReal(v / 2.0);
        case 4:
            return UltMakeText(std::string(size_t(b >> 3), 'x'));
        case 5:
            return UltMakeValue(ULT_ULONG, uint32_t(v));
        case 6:
            return UltMakeValue(ULT_OBJECT, 0);
        case 7:
            return UltMakeRef(b >> 6, (b >> 3) & 7);
        default:
            return UltValue();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CEMSetLogging(0);
    UltLoadLanguageTexts(ULT_LANGUAGE_ENGLISH);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CEMResetErrorList(0);
    UltClearRunObjects();
    UltSetRunState(ULT_STATE_IDLE);
    UltCallRecordReset();
    size_t globals = data[0] & 7, consts = (data[0] >> 3) & 7, at = 1;
    for (size_t i = 0; i < globals && at < size; ++i)
        UltAreaPushMove(&g_ult_values.areas[ULT_AREA_GLOBAL], ValueOf(data[at++]));
    for (size_t i = 0; i < consts && at < size; ++i)
        UltAreaPushMove(&g_ult_values.areas[ULT_AREA_CONST], ValueOf(data[at++]));
    std::vector<uint32_t> words;
    for (; at + 4 <= size; at += 4)
        words.push_back(uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                        uint32_t(data[at + 3]) << 24);
    UltAddProcedure(kUltStartupEntry)->words = words;
    UltAddProcedure("again")->words = words;
    LogicTable* t = UltAddLogicTable(" LT_t");
    t->rows.Add(UltLogicRow{2, 3, 1});
    t->rows.Add(UltLogicRow{0, 0, 0});
    UltRegisterHostRows();
    if (UltStartProgram() != 0) std::abort();
    for (int step = 0; step < kStepCap; ++step) {
        int r = UltTrigger();
        if (r != ULT_STATE_RUNNING && r != ULT_STATE_EXIT) break;
        if (UltGetRunState() == ULT_STATE_ERROR) {
            if (UltTrigger() != ULT_STATE_FAILED) std::abort();
            break;
        }
        if (step > 2 && !g_ult_program.stepping) break;
    }
    UltClearRunObjects();
    return 0;
}
