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
#include "coding/base/dloread.h"
#include "coding/base/dlowrt.h"
#include "coding/cdh/at_proc.h"

namespace {

std::string g_path;
std::string g_header;

void Text(FILE* f, uint16_t type, const std::string& text) {
    dlWrtRecord(f, DL_MODE_HEADERED, type, reinterpret_cast<const uint8_t*>(text.c_str()),
                uint16_t(text.size() + 1));
}

void Type(FILE* f, uint8_t id, const char* name, const char* format, const char* names) {
    std::string record(2, '\0');
    record[0] = char(id);
    record += name;
    dlWrtRecord(f, DL_MODE_HEADERED, 0x0300, reinterpret_cast<const uint8_t*>(record.c_str()),
                uint16_t(record.size() + 1));
    Text(f, 0x0400, format);
    Text(f, 0x0500, names);
}

// Writes the header and the DATEINAME record and keeps their bytes.
void Setup() {
    char dir[] = "/tmp/trel-fuzz-at-pass-XXXXXX";
    if (!mkdtemp(dir)) abort();
    g_path = std::string(dir) + "/x10at.dat";
    FILE* f = dlOpenWrtFile(g_path.c_str());
    const uint8_t version[] = {0x00, 0x01}, kind[] = {2};
    dlWrtRecord(f, DL_MODE_HEADERED, 0x0100, version, 2);
    dlWrtRecord(f, DL_MODE_HEADERED, 0x0200, kind, 1);
    Type(f, 0, "DATEINAME", "S", "NAME");
    Type(f, 1, "ZEITALT", "S{S}(W)", "ZEIT,AUFTRAGSAUSDRUCK,ASW");
    Type(f, 2, "ZEIT", "S{S}(W)", "ZEIT,AUFTRAGSAUSDRUCK,ASW");
    Type(f, 3, "ERGAENZUNG", "S{S}{S}(W)", "WORT,DATUM,AUFTRAGSAUSDRUCK,ASW");
    Type(f, 4, "HISTORIE", "S{S}{S}(W)", "WORT,DATUM,AUFTRAGSAUSDRUCK,ASW");
    Type(f, 5, "KUNDENDIENST", "S{S}{S}(W)", "WORT,DATUM,AUFTRAGSAUSDRUCK,ASW");
    Type(f, 6, "BESTELLUNG", "S{S}{S}(W)", "SALA,DATUM,AUFTRAGSAUSDRUCK,ASW");
    Type(f, 7, "CHECKSUMME", "S", "CHECKSUMME");
    dlWrtRecord(f, DL_MODE_HEADERED, 0xFF00, nullptr, 0);
    Text(f, 0, "X10AT.DAT");
    dlCloseWrtFile(f);
    FILE* in = fopen(g_path.c_str(), "rb");
    char buf[4096];
    size_t n = fread(buf, 1, sizeof buf, in);
    fclose(in);
    g_header.assign(buf, n);
    CEMSetLogging(0);
}

const char* const kOrders[] = {"X10_#0399$205+430*S1A", "X10_#0199$205+430", "X10_#1$205",
                               "X10_#0699*S1A$A12"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_path.empty()) Setup();
    if (size == 0) return 0;
    if (FILE* f = fopen(g_path.c_str(), "wb")) {
        fwrite(g_header.data(), 1, g_header.size(), f);
        fwrite(data + 1, 1, size - 1, f);
        fclose(f);
    }
    convertFzgAuftragString(kOrders[data[0] % 4]);
    resetAuftragState();
    GetAtFile(g_path, "-");
    resetAuftragState();
    CheckFzgAuftrag(g_path, "-");
    CEMResetErrorList(0);
    return 0;
}
