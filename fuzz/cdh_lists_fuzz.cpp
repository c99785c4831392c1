// Feeds arbitrary files to the four list-file readers of the coding-data
// handler, over small keyword tables that hold numbered keywords, and reads
// back what they stored. Byte 0 picks the several flag of the FSW/PSW list.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "coding/base/cem.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/direktvar.h"
#include "coding/cdh/select.h"
#include "coding/cdh/sw_array.h"

namespace {

// Rewrites one scratch file per input and passes that same file to the readers in turn, querying
// stored values through the getters. The path doubles as the setup flag: while it is empty, the
// next input runs the setup, so the keyword tables are filled before any reader runs.
std::string g_path;

void Setup() {
    char dir[] = "/tmp/trel-fuzz-cdh-lists-XXXXXX";
    if (!mkdtemp(dir)) abort();
    g_path = std::string(dir) + "/list.asc";
    CEMSetLogging(0);
    DefFileSetEntries(DEF_ASW, {{1, "ABS"}, {4079, "LAST"}, {4080, "OVER"}});
    DefFileSetEntries(DEF_FSW, {{7, "KEY_A"},
                                {8, "KEY_B"},
                                {0, "ZERO"},
                                {11, "CODE[1]"},
                                {12, "CODE[2]"},
                                {13, "CODE[3]"},
                                {11699, "TOP"},
                                {11700, "BEYOND"}});
    DefFileSetEntries(DEF_PSW, {{3, "aus"}, {5, "ein"}, {0, "null"}, {0xFFFE, "viele"}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_path.empty()) Setup();
    if (size == 0) return 0;
    // Mode "wb" truncates, so no tail of a longer earlier input remains; closing flushes the bytes
    // before the readers open the file.
    if (FILE* f = fopen(g_path.c_str(), "wb")) {
        fwrite(data + 1, 1, size - 1, f);
        fclose(f);
    }
    ReadAswListFile(g_path.c_str());
    ReadFswPswListFile(g_path.c_str(), data[0] & 1);
    for (uint16_t fsw : {7, 8, 0, 11699}) {
        uint16_t psw = 0;
        int more = 1;
        // Starting more at 1 forces a first call; the limit of 100 ends the loop even if more
        // never drops to 0.
        for (int n = 0; more && n < 100; ++n)
            GetNextParaSwFromMultiArray(fsw, &psw, &more);
    }
    ReadVariableListFile(g_path.c_str());
    std::string value;
    // "CODE" is the bare name of the indexed keywords CODE[1] to CODE[3].
    for (const char* name : {"KEY_A", "CODE", "ZERO"})
        GetVariableFswValue(name, &value);
    ReadSelectListFile(g_path.c_str());
    int selected;
    GetSelectFsw("GRUPPE", 7, &selected);
    GetSelectGruppe("gruppe", &selected);
    CEMResetErrorList(0);
    return 0;
}
