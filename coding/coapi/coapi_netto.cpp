// The coding API core's net coding data (coapi.h): built from the CBD, read
// from a list file or an ECU, turned back into FSW/PSW, traced and cleared.
#include "coding/coapi/coapi.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "coding/base/coapi_errors.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/nettolst.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi_local.h"
#include "coding/coapi/coapipfd.h"

using namespace coapi_local;

namespace {

// Bit of the mode from coapiGetNettoData that marks a piece with a mask. The low three bits of the
// same mode hold the unit size in bytes.
const int kMaskedPiece = 0x20;

// One line of the net-data list file for a piece of count units.
std::string NettoLine(uint32_t address, uint32_t mask, const std::vector<uint8_t>& data, int count, int unit,
                      bool masked) {
    // Large enough for both heads: the masked one takes 17 characters plus two for each byte of
    // the unit, at most 31 with a unit of 7.
    char head[40];
    // A masked piece with address 10 (hex), mask 0F and data 05 gives "M 00000010,0001,0F,05". Two
    // plain units of two bytes give "B 00000010,0002,0102,0304". The count is in hex, so 16 units
    // read 0010.
    if (masked)
        std::snprintf(head, sizeof head, "M %08lX,0001,%0*lX,", (unsigned long)address, unit * 2,
                      (unsigned long)mask);
    else
        std::snprintf(head, sizeof head, "B %08lX,%04X", (unsigned long)address, unsigned(count));
    std::string line = head;
    for (int u = 0; u < count; ++u) {
        // The masked head already ends in a comma, so only plain units get one in front.
        if (!masked) line += ',';
        for (int i = 0; i < unit; ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02X", data[size_t(u * unit + i)]);
            line += byte;
        }
    }
    return line + "\n";
}

// Writes the pieces of at most per_line units as lines. 0 or the report.
int WriteNettoLines(FILE* f, int per_line) {
    // The name of the public caller, whose step numbers go on here with 6 and 7.
    static const char kFunction[] = "coapiTraceNettoData";
    // Each call fetches the next piece, and a count of 0 ends the data. The loop starts wherever
    // the reading position stands, so the caller has to reset it first.
    for (;;) {
        uint32_t address = 0, mask = 0;
        std::vector<uint8_t> data;
        int count = 0, mode = 0;
        if (coapiGetNettoData(&address, &mask, &data, &count, &mode, per_line) != 0)
            return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 6);
        if (count == 0) return 0;
        const bool masked = (mode & kMaskedPiece) != 0;
        // The masked head has the count 0001 written into it, so a longer piece would yield a line
        // that contradicts itself.
        if (masked && count != 1) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 7);
        WriteText(f, NettoLine(address, mask, data, count, mode & 0x07, masked));
    }
}

}  // namespace

// Names the CBD to the handler, then has the net data built from it. With the net trace on, a
// failing trace becomes the result although the data has been built.
int coapiGetNettoDataFromCbd(const char* cbd_file) {
    static const char kFunction[] = "coapiGetNettoDataFromCbd";
    if (!*Text(cbd_file)) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    CDHSetCbdName(cbd_file);
    int err = 0;
    CDHGetNettoDataFromCbd(&err);
    if (err != 0) return CEMSetError1(kCoapiErrCbd, CEM_ERROR, kModule, kFunction, 2, cbd_file);
    if (coapiTestTrace(COAPI_TRACE_NETTO)) return coapiTraceNettoData("", 1);
    return 0;
}

int coapiReadNettoData(const char* file, const char* key) {
    static const char kFunction[] = "coapiReadNettoData";
    const std::string name = Text(file);
    if (name.empty()) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    std::string path;
    // The key selects the directory the name is resolved against; a null key is passed as an empty
    // text.
    if (coapiGetAbsPathInfo(Text(key), name.c_str(), &path) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, name.c_str());
    if (ReadNettoListFile(path.c_str()) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3, path.c_str());
    return 0;
}

// Finds the ECU entry that belongs to the CBD, gives the handler the CBD and SGBD names, fetches
// the net mask and then runs the reading job with the entry's coding script.
int coapiReadNettoDataFromSg(const char* cbd_file, const char* br) {
    static const char kFunction[] = "coapiReadNettoDataFromSg";
    const std::string name = Text(cbd_file);
    if (name.empty()) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    // Only the first 32 characters count: a point in 32nd place is still found, one in 33rd place
    // is not.
    if (!HasExtension(name))
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3,
                            name.substr(0, kCbdNameMax).c_str());
    std::string found_br;
    SgeNames entry;
    if (coapiScanCbdInAllSgets(name.c_str(), br, &found_br, &entry) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 4, name.c_str());
    // An entry can be found and still name no coding script; without one there is no job to run.
    if (entry.cabd.empty())
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 6, name.c_str());
    CDHSetCbdName(name.c_str());
    CDHSetSgbdName(entry.sgbd.c_str());
    int err = 0;
    // The mask is taken from the CBD named just above, so the names must be set before this call,
    // and the mask must be there before the job runs.
    CDHGetNettoMaskFromCbd(&err);
    if (err != 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 8);
    CEMResetErrorList(15);
    // The runner's own code is passed on, so a caller can tell its failures apart;
    // coapiReadSgGetFswPsw turns them into the general code.
    if (int r = coapiRunCabd("CODIERDATEN_LESEN", entry.cabd.c_str(), 0))
        return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 9, entry.cabd.c_str());
    if (coapiTestTrace(COAPI_TRACE_NETTO)) return coapiTraceNettoData("", 1);
    return 0;
}

// Works from a list file instead of an ECU. With no file given it takes the net trace file, so it
// can read back what coapiTraceNettoData wrote under the default name.
int coapiGetFswPswFromNettoData(const char* cbd_file, const char* file) {
    static const char kFunction[] = "coapiGetFswPswFromNettoData";
    if (!*Text(cbd_file)) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    std::string path;
    // Starts at step 2, so a bad default name reports 2 and a bad given name 3.
    if (int r = ResolveTraceFile(kFunction, COAPI_TRACE_NETTO, file, &path, 2)) return r;
    if (ReadNettoListFile(path.c_str()) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 4, Text(file));
    CDHSetCbdName(cbd_file);
    int err = 0;
    CDHGetFswPswFromNettoData("", &err);
    if (err != 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 5);
    return 0;
}

// Joins the ECU read and the conversion into FSW/PSW in one call. Arguments are refused with the
// bad-argument code, later failures with the general one.
int coapiReadSgGetFswPsw(const char* cbd_file, const char* br) {
    static const char kFunction[] = "coapiReadSgGetFswPsw";
    const std::string name = Text(cbd_file);
    if (name.empty()) return CEMSetError(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 1);
    if (!HasExtension(name))
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 2,
                            name.substr(0, kCbdNameMax).c_str());
    CDHSetCbdName(name.c_str());
    std::string coding_br;
    if (checkBaureihe(br, &coding_br) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3, Text(br));
    // Takes the coding series found by checkBaureihe, not the caller's br. With the net trace on,
    // this call writes that trace too, and a failure there ends the read at step 4.
    if (coapiReadNettoDataFromSg(name.c_str(), coding_br.c_str()) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 4, name.c_str());
    int err = 0;
    CDHGetFswPswFromNettoData("", &err);
    if (err != 0) return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 5, name.c_str());
    if (coapiTestTrace(COAPI_TRACE_FSWPSW)) return coapiTraceFswMultiplePsw("", 1);
    return 0;
}

// Runs through the data twice: one unit is fetched to learn the unit size, then the reading
// position is reset and everything is written.
int coapiTraceNettoData(const char* file, int new_file) {
    static const char kFunction[] = "coapiTraceNettoData";
    CDHResetApiJobData();
    // Empty net data are step 2 also when clearing took the data organisation
    // with it, which would fail the first piece.
    if (CDHGetNettoCount() == 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    int count = 0, mode = 0;
    if (coapiGetNettoData(nullptr, nullptr, nullptr, &count, &mode, 1) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    if (count == 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    // Keeps a line to at most 16 data bytes: 16 units of one byte, 8 of two, 4 of four.
    const int per_line = 16 / (mode & 0x07);
    // Without this second reset the unit fetched above would be missing from the trace.
    CDHResetApiJobData();
    std::string path;
    if (int r = ResolveTraceFile(kFunction, COAPI_TRACE_NETTO, file, &path, 3)) return r;
    FILE* f = OpenTraceFile(kFunction, path, new_file, 5);
    // OpenTraceFile has already reported the failure, so only its code is returned.
    if (!f) return kCoapiErrCreate;
    // The result is held until the file is closed, so a failure halfway does not leave it open;
    // the lines written up to then stay in it.
    const int r = WriteNettoLines(f, per_line);
    std::fclose(f);
    return r;
}

// Has no failure to report, so the result is always 0.
int coapiDeleteNettoData() {
    CDHResetNettoData();
    return 0;
}
