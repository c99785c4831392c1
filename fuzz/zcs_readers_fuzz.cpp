// Feeds arbitrary records to the readers of a series' ZCS-side files (ZST,
// ZUT, CVT, SGVT, SGET): byte 0 picks the reader and its mode, the rest
// follows a fixed header that declares the reader's record types and its
// DATEINAME record. The current key and a few ASW bits are fixed.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/zcs_proc.h"
#include "coding/cdh/cvt_proc.h"
#include "coding/cdh/sge_proc.h"
#include "coding/cdh/sgv_proc.h"
#include "coding/cdh/sw_array.h"
#include "coding/cdh/zst_proc.h"
#include "coding/cdh/zut_proc.h"
#include "fuzz/record_file_util.h"

namespace {

// One file kind: its name and record types (ids in order from 0).
struct FileKind {
    // Used three ways: as the file's name in the scratch directory, as the path handed to the
    // reader, and as the name given to the header writer.
    const char* file;
    // A row's position is its record id, so inserting a row in the middle renumbers the ones after
    // it. The field string and the name list run in parallel, with a bracketed group counting as
    // one field: "AAAB(W)" has five fields and five names.
    std::vector<fuzzutil::RecordType> types;
};

// The position here is the kind number that Run switches on, so both must keep the same order.
const FileKind kKinds[] = {
    {"X10ZST.DAT",
     {{"DATEINAME", "S", "NAME"},
      {"BEREICH", "S", "NAME"},
      {"INDEX", "S", "TEXT"},
      {"DATUM_UHRZEIT", "S", "TEXT"},
      {"GRUNDVERCODUNG", "AAAB(W)", "GMS,SAS,VNS,FB,AUFTRAG"},
      {"AENDERUNG", "SBSAAAB(W)", "SALA,VN,DATUM,GMS,SAS,VNS,FB,AUFTRAG_WERKSFREIGB"},
      {"ERGAENZUNG", "SBSAAAB(W)", "WORT,VN,DATUM,GMS,SAS,VNS,FB,AUFTRAG_WERKSFREIGB"},
      {"TEILENUMMER", "SAAAB(W)", "NUMMER,GMS,SAS,VNS,FB,AUFTRAG_WERKSFREIGB"},
      {"HISTORIE", "SBSAAAB(W)", "WORT,VN,DATUM,GMS,SAS,VNS,FB,AUFTRAG"},
      {"CHECKSUMME", "B", "CHECKSUMME"},
      {"MONTAGEAUFTRAG", "SAAAB(W)", "SALA,GMS,SAS,VNS,FB,AUFTRAG"}}},
    {"X10ZUT.DAT",
     {{"DATEINAME", "S", "NAME"},
      {"BAUREIHE", "S", "BR_NR"},
      {"SG", "S", "SGNAME"},
      {"NO_CODIERINDEX", "B", "LEER"},
      {"NO_HARDWARENR", "B", "LEER"},
      {"NO_SOFTWARENR", "B", "LEER"},
      {"NO_VERSIONSNR", "B", "LEER"},
      {"ID_CODIERINDEX", "(B)", "CDNR"},
      {"ID_HARDWARENR", "(B)", "HWNR"},
      {"ID_SOFTWARENR", "(B)", "SWNR"},
      {"ID_VERSIONSNR", "(B)", "VNNR"},
      {"MASKE", "SAA", "GM,SA,VN"},
      {"UMRECHNUNG", "SAASAA", "GMALT,SAALT,VNALT,GMNEU,SANEU,VNNEU"}}},
    {"X10CVT.DAT",
     {{"DATEINAME", "S", "NAME"},
      {"GRUPPE", "S", "NAME"},
      {"INDIVID", "S", "NAME"},
      {"AUFTRAGSAUSDRUCK", "A", "AUFTRAGSAUSDRUCK"},
      {"FSW_PSW", "WW", "FSWINDEX,PSWINDEX"},
      {"FSW", "W", "FSWINDEX"}}},
    {"X10SGVT.DAT",
     {{"DATEINAME", "S", "NAME"},
      {"AUFTRAGSAUSDRUCK", "SSA", "SG_FAM,CBD,AUFTRAGSAUSDRUCK"},
      {"AUFTRAGSAUSDRUCK2", "A", "AUFTRAGSAUSDRUCK"},
      {"VERSIONS_ASW", "(W)", "VERSIONS_ASW"}}},
    {"X10SGET.DAT",
     {{"DATEINAME", "S", "NAME"},
      {"SGAUSWAHL_VM", "ASSSS", "AUFTRAGSAUSDRUCK,SGNAME,CBD,UMRSG,VMG"},
      {"SGAUSWAHL_SGBD", "ASSSSS", "AUFTRAGSAUSDRUCK,SGNAME,CBD,CABD,SGBD,UMRSG"},
      {"SGAUSWAHL_VMSGBD", "ASSSSSS", "AUFTRAGSAUSDRUCK,SGNAME,CBD,CABD,SGBD,UMRSG,VMG"},
      {"AUFTRAGSAUSDRUCK", "A", "AUFTRAGSAUSDRUCK"}}},
};
// Also the divisor that splits byte 0, so a new kind changes what saved inputs mean: byte 5 is
// kind 0 with mode 1 now, but would be kind 5 with six kinds.
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];

// Empty until Setup has run, which is how the entry point knows whether to call it.
std::string g_dir;
std::string g_headers[kKindCount];

void Setup() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/trel-fuzz-zcs-readers-XXXXXX";
    if (!mkdtemp(dir)) abort();
    g_dir = dir;
    for (int k = 0; k < kKindCount; ++k)
        g_headers[k] = fuzzutil::WriteHeader(g_dir + "/" + kKinds[k].file, kKinds[k].types, kKinds[k].file);
    CEMSetLogging(0);
}

// Runs the reader of the kind; mode picks its variant.
void Run(int kind, int mode, const std::string& path) {
    int found = 0;
    switch (kind) {
        case 0:
            GetZstFile(path, "-");
            break;
        case 1:
            GetZutFile(path, "-");
            break;
        case 2:
            // Bit 0 picks the reader; bit 1 matters only when bit 0 is clear.
            if (mode & 1) {
                GetIndividCvtFile(path, "-", &found);
            } else {
                GetCvtFile(path, "-", mode & 2);
            }
            break;
        case 3:
            GetSgvtFile(path, "-", "KMB", "05");
            break;
        // Takes kind 4, the last one; a kind added to the table would land here too until it gets
        // its own case.
        default:
            // State kept between inputs is reset before the mode makes its choice, so the order
            // matters.
            sgeResetSgetData();
            if (mode & 1) sgeSetReadAllSg();
            GetSgeFile(path, "-");
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_dir.empty()) Setup();
    if (size == 0) return 0;
    // Byte 17 gives kind 2 and mode 3, hence GetIndividCvtFile; byte 12 gives kind 2 and mode 2,
    // hence GetCvtFile.
    const int kind = data[0] % kKindCount, mode = data[0] / kKindCount;
    const std::string path = g_dir + "/" + kKinds[kind].file;
    fuzzutil::WriteInput(path, g_headers[kind], data + 1, size - 1);
    // Set again for every input, since the process is reused and a result should not depend on the
    // input before it.
    ConvertZcs("5A300001", "3500000000000000", "0000000000");
    InitAswArray();
    PutAswToArray(100);
    PutAswToArray(200);
    Run(kind, mode, path);
    // The readers' results are ignored because a rejected file is a normal outcome; the errors are
    // dropped so they don't carry over to the next input.
    CEMResetErrorList(0);
    return 0;
}
