// Test helpers of the script run time: a clean interpreter, hand-assembled
// globals, constants and blocks, and runs of the start entry through UltTrigger.
#pragma once

#include <string>
#include <vector>

#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/script/ultexec.h"
#include "coding/script/ulthost.h"
#include "coding/script/ultinstr.h"
#include "coding/script/ulttext.h"
#include "coding/script/ultvalue.h"

namespace ult_test {

// A script's text parameter, "<unset>" when there is none.
inline std::string CabdPar(const char* name) {
    std::string v;
    int status;
    CDHGetCabdPar(name, &v, &status);
    return status == 0 ? v : "<unset>";
}
// A script's word parameter, -1 when there is none.
inline int CabdWordPar(const char* name) {
    uint16_t v = 0;
    int status;
    CDHGetCabdWordPar(name, &v, &status);
    return status == 0 ? v : -1;
}

using Code = std::vector<uint32_t>;

inline uint32_t W(unsigned op, unsigned a = 0, unsigned b = 0) {
    return UltWord(op, a, b);
}

// Empties areas, program object, error list and run state; English texts.
inline void ResetInterpreter() {
    CEMSetLogging(0);
    CEMResetErrorList(0);
    UltClearRunObjects();
    UltSetRunState(ULT_STATE_IDLE);
    UltCallRecordReset();
    UltLoadLanguageTexts(ULT_LANGUAGE_ENGLISH);
    UltSetSourcePosition("test.ips", 12);
}

// Appends a value to the global or constant area; returns its slot.
inline int AddGlobal(UltValue v) {
    return UltAreaPushMove(&g_ult_values.areas[ULT_AREA_GLOBAL], std::move(v));
}
inline int AddConst(UltValue v) {
    return UltAreaPushMove(&g_ult_values.areas[ULT_AREA_CONST], std::move(v));
}
inline UltValue& Global(int slot) {
    return g_ult_values.areas[ULT_AREA_GLOBAL].values[size_t(slot)];
}

// Gives a block new words; its decoded form is dropped.
inline void SetWords(UltCodeBlock* b, Code code) {
    b->words = std::move(code);
    b->code.clear();
}

// A procedure block with code; returns its call index.
inline int AddProc(const std::string& name, Code code) {
    SetWords(UltAddProcedure(name), std::move(code));
    return int(g_ult_program.procedures.Count()) - 1;
}

// Makes code the start entry (replacing the code of an earlier one), starts the program and triggers until
// the start code has ended, the run state left 1 or max triggers ran. Returns the number of UltTrigger calls
// whose step ran an instruction (triggers after the two of the load).
inline int RunStartup(Code code, int max_triggers = 100000) {
    if (UltCodeBlock* start = UltFindProcedure(kUltStartupEntry))
        SetWords(start, std::move(code));
    else
        AddProc(kUltStartupEntry, std::move(code));
    if (UltStartProgram() != 0) return -1;
    int triggers = 0;
    while (triggers < max_triggers) {
        int r = UltTrigger();
        ++triggers;
        if (r != ULT_STATE_RUNNING || UltGetRunState() != ULT_STATE_RUNNING) break;
        if (triggers > 2 && !g_ult_program.stepping) break;
    }
    return triggers;
}

// The code and step of error-list entry i; {0, 0} when there is none.
inline std::pair<int, int> ErrorAt(int i) {
    int code = 0, step = 0;
    if (i < CEMGetErrorCount())
        CEMGetError(i, &code, nullptr, nullptr, nullptr, &step, nullptr, nullptr, nullptr);
    return {code, step};
}

}  // namespace ult_test
