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
#include "coding/base/dlowrt.h"
#include "coding/base/zcs_proc.h"
#include "coding/cdh/cvt_proc.h"
#include "coding/cdh/sge_proc.h"
#include "coding/cdh/sgv_proc.h"
#include "coding/cdh/sw_array.h"
#include "coding/cdh/zst_proc.h"
#include "coding/cdh/zut_proc.h"

namespace {

struct TypeDecl {
    const char* name;
    const char* format;
    const char* names;
};

// One file kind: its name and record types (ids in order from 0).
struct FileKind {
    const char* file;
    std::vector<TypeDecl> types;
};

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
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];

std::string g_dir;
std::string g_headers[kKindCount];

void Text(FILE* f, uint16_t type, const std::string& text) {
    dlWrtRecord(f, DL_MODE_HEADERED, type, reinterpret_cast<const uint8_t*>(text.c_str()),
                uint16_t(text.size() + 1));
}

// Writes the header and DATEINAME record of a kind and keeps their bytes.
std::string Header(const FileKind& kind) {
    const std::string path = g_dir + "/" + kind.file;
    FILE* f = dlOpenWrtFile(path.c_str());
    const uint8_t version[] = {0x00, 0x01}, format[] = {2};
    dlWrtRecord(f, DL_MODE_HEADERED, 0x0100, version, 2);
    dlWrtRecord(f, DL_MODE_HEADERED, 0x0200, format, 1);
    for (size_t id = 0; id < kind.types.size(); ++id) {
        std::string record(2, '\0');
        record[0] = char(id);
        record += kind.types[id].name;
        dlWrtRecord(f, DL_MODE_HEADERED, 0x0300, reinterpret_cast<const uint8_t*>(record.c_str()),
                    uint16_t(record.size() + 1));
        Text(f, 0x0400, kind.types[id].format);
        Text(f, 0x0500, kind.types[id].names);
    }
    dlWrtRecord(f, DL_MODE_HEADERED, 0xFF00, nullptr, 0);
    Text(f, 0, kind.file);
    dlCloseWrtFile(f);
    FILE* in = fopen(path.c_str(), "rb");
    char buf[4096];
    const size_t n = fread(buf, 1, sizeof buf, in);
    fclose(in);
    return std::string(buf, n);
}

void Setup() {
    char dir[] = "/tmp/trel-fuzz-zcs-readers-XXXXXX";
    if (!mkdtemp(dir)) abort();
    g_dir = dir;
    for (int k = 0; k < kKindCount; ++k)
        g_headers[k] = Header(kKinds[k]);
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
            if (mode & 1) {
                GetIndividCvtFile(path, "-", &found);
            } else {
                GetCvtFile(path, "-", mode & 2);
            }
            break;
        case 3:
            GetSgvtFile(path, "-", "KMB", "05");
            break;
        default:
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
    const int kind = data[0] % kKindCount, mode = data[0] / kKindCount;
    const std::string path = g_dir + "/" + kKinds[kind].file;
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(g_headers[kind].data(), 1, g_headers[kind].size(), f);
        fwrite(data + 1, 1, size - 1, f);
        fclose(f);
    }
    ConvertZcs("5A300001", "3500000000000000", "0000000000");
    InitAswArray();
    PutAswToArray(100);
    PutAswToArray(200);
    Run(kind, mode, path);
    CEMResetErrorList(0);
    return 0;
}
