// Feeds arbitrary records to the assignment-table passes: a fixed header that
// declares the seven record types and the DATEINAME record, then the input as
// the records. Byte 0 picks the vehicle order. Both passes run on every input.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "coding/base/cem.h"
#include "coding/cdh/at_proc.h"
#include "fuzz/record_file_util.h"

namespace {

std::string g_path;
std::string g_header;

// Writes the header and the DATEINAME record and keeps their bytes.
void Setup() {
    char dir[] = "/tmp/trel-fuzz-at-pass-XXXXXX";
    if (!mkdtemp(dir)) abort();
    g_path = std::string(dir) + "/x10at.dat";
    g_header = fuzzutil::WriteHeader(g_path,
                                     {{"DATEINAME", "S", "NAME"},
                                      {"ZEITALT", "S{S}(W)", "ZEIT,AUFTRAGSAUSDRUCK,ASW"},
                                      {"ZEIT", "S{S}(W)", "ZEIT,AUFTRAGSAUSDRUCK,ASW"},
                                      {"ERGAENZUNG", "S{S}{S}(W)", "WORT,DATUM,AUFTRAGSAUSDRUCK,ASW"},
                                      {"HISTORIE", "S{S}{S}(W)", "WORT,DATUM,AUFTRAGSAUSDRUCK,ASW"},
                                      {"KUNDENDIENST", "S{S}{S}(W)", "WORT,DATUM,AUFTRAGSAUSDRUCK,ASW"},
                                      {"BESTELLUNG", "S{S}{S}(W)", "SALA,DATUM,AUFTRAGSAUSDRUCK,ASW"},
                                      {"CHECKSUMME", "S", "CHECKSUMME"}},
                                     "X10AT.DAT");
    if (g_header.empty()) abort();
    CEMSetLogging(0);
}

const char* const kOrders[] = {"X10_#0399$205+430*S1A", "X10_#0199$205+430", "X10_#1$205",
                               "X10_#0699*S1A$A12"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_path.empty()) Setup();
    if (size == 0) return 0;
    fuzzutil::WriteInput(g_path, g_header, data + 1, size - 1);
    convertFzgAuftragString(kOrders[data[0] % 4]);
    resetAuftragState();
    GetAtFile(g_path, "-");
    resetAuftragState();
    CheckFzgAuftrag(g_path, "-");
    CEMResetErrorList(0);
    return 0;
}
