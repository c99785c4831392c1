// The airbag equipment block in the unit, the immobiliser and the block file,
// the unit's coding index and block length, its lock state and the airbag trace.
#include "conversion/units/airbag.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "coding/base/coapieba.h"
#include "coding/coapi/coapi.h"
#include "conversion/convevent.h"
#include "conversion/ecu/sganspr.h"
#include "conversion/ecu/sgbdname.h"
#include "conversion/vehicle/series.h"
#include "conversion/vehicle/vehicledata.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "runtime/api.h"

namespace {

// Reads the airbag equipment block from the unit, the immobiliser or a temporary file into one
// shared state and writes it from there to any of them. sg_anspr_2 comes first and stores the
// coding index; getBlockLengthOfABlock derives the block length from it and also fills in the SGBD
// name that the jobs run under. The unit and the immobiliser hold the block twice in a row, and
// checkABlockString accepts a text only when both copies agree. The steps are written to the
// airbag trace, and failed jobs become events in abgFehlerEreignis.
constexpr int kJobSekunden = 60;
constexpr int kPauseMillis = 1;
// A unit with a 16-character block needs this pause before each job sequence.
constexpr int64_t kNeuTypWarteMillis = 5000;
// The data bytes start at this offset. With the closing byte, a buffer for length 8 has 21 + 8 + 1
// = 30 bytes and one for length 16 has 38.
constexpr size_t kKopfLaenge = 21;
constexpr unsigned char kEndeByte = 0x03;
const char kEwsSgbd[] = "D_0044";
const char kBlockVorlage[] = "abgblock_ZZ00000.dat";
const char kTraceDatei[] = "airbag.trc";
// The unit's login value; a fictional constant of this installation.
const char kLoginStandard[] = "\x5A\xC3";

struct Modul {
    AbgState state;
    std::string traceName = kTraceDatei;
    // The explicit length makes this a byte value, so its size does not depend on a terminating
    // zero.
    std::string login{kLoginStandard, 2};
    // The coding buffers of the block lengths 8, 10 and 16.
    std::vector<unsigned char> puffer8, puffer10, puffer16;
};

// Created at the first call, so it is ready even when another static initialiser asks for it. The
// coding buffers stay empty until initAbgCodierPuffer has run.
Modul& M() {
    static Modul m;
    return m;
}

// The coding buffer of block length l, or null for a length other than 8, 10, 16.
std::vector<unsigned char>* Puffer(int l) {
    // The results 0 and -1 of getBlockLengthOfABlock also end in the default, so reading and
    // writing the unit catch a missing length with a single null test.
    switch (l) {
        case 8:
            return &M().puffer8;
        case 10:
            return &M().puffer10;
        case 16:
            return &M().puffer16;
        default:
            return nullptr;
    }
}

// The buffer's header: a job-data block of kind 1, unit 1, l data bytes at address 256.
void SchreibeKopf(std::vector<unsigned char>* p, int l) {
    const unsigned char ll = static_cast<unsigned char>(l);
    const unsigned char kopf[kKopfLaenge] = {0x01, 0x01, 0,  0x01, 0,  0, 0, 0,    0, 0xFF, 0,
                                             0,    0,    ll, 0,    ll, 0, 0, 0x01, 0, 0};
    // On the first call the data bytes become zero. Later calls keep the size, so resize leaves
    // the old data bytes in place and only the header and the closing byte are written again.
    p->resize(kKopfLaenge + size_t(l) + 1);
    std::memcpy(p->data(), kopf, kKopfLaenge);
    p->back() = kEndeByte;
}

std::string Format(const char* format, int value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

bool IstHexGross(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// An empty text passes, so callers that need digits have to test for emptiness themselves.
bool IstHexText(const std::string& text) {
    for (const char c : text)
        if (!IstHexGross(c)) return false;
    return true;
}

// The equipment bytes as upper-case hex, two digits each.
std::string Hex(const unsigned char* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += Format("%02X", bytes[i]);
    return text;
}

// Works only for the characters IstHexGross accepts, as lower case or other signs would give a
// wrong number; the block is tested with IstHexText before it gets here.
int HexWert(char c) {
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

// Waits for the started job's end: true when it ran and "JOB_STATUS" is "OKAY".
bool Geprueft() {
    if (coapiMorvaneApiWaitJob(kJobSekunden, kPauseMillis) != API_READY) return false;
    char text[API_TEXT_MAX] = "";
    return coapiMorvaneApiResultText(text, "JOB_STATUS", 1, "") && std::strcmp(text, "OKAY") == 0;
}

bool Job(const char* sgbd, const char* job, const char* para, const char* filter) {
    coapiMorvaneApiJob(sgbd, job, para, filter);
    return Geprueft();
}

// The login value and the coding buffers are bytes that may contain zeros, so they are passed with
// a length and not as text.
bool JobDaten(const char* sgbd, const char* job, const unsigned char* data, size_t len) {
    coapiMorvaneApiJobData(sgbd, job, data, int(len), "");
    return Geprueft();
}

// "IDENT" checked with its coding index readable.
bool Ident(const char* sgbd) {
    char text[API_TEXT_MAX] = "";
    // The index text is read only as proof that the unit answered and is then dropped; the index
    // used for the block length is the one sg_anspr_2 stored.
    return Job(sgbd, "IDENT", "", "ID_COD_INDEX") && coapiMorvaneApiResultText(text, "ID_COD_INDEX", 1, "");
}

// The unit's entry before its coding block: the login value (8 and 10), or
// "SECURITY_CHANGE" (16).
bool Anmelden(const char* sgbd, int l) {
    if (l == 16) return Job(sgbd, "SECURITY_CHANGE", "", "");
    const std::string& login = M().login;
    return JobDaten(sgbd, "C_LOGIN", reinterpret_cast<const unsigned char*>(login.data()), login.size());
}

// "IDENT" and the entry, after the pause of a new-type unit: 0, or -2.
int Vorbereiten(const char* sgbd, int l) {
    if (l == 16) platform::SleepMillis(kNeuTypWarteMillis);
    // The entry is not attempted after a failed "IDENT", and both failures share the code for a
    // unit that does not answer.
    return Ident(sgbd) && Anmelden(sgbd, l) ? 0 : -2;
}

// "C_C_LESEN": the answer into the buffer when it has exactly the buffer's
// length; else -3 and the buffer left as it was.
int LeseCodierDaten(const char* sgbd, std::vector<unsigned char>* p) {
    // The prepared buffer is itself the request, so its header must have been written before. The
    // answer has the same layout, which is why the block can later be taken from behind the
    // header.
    if (!JobDaten(sgbd, "C_C_LESEN", p->data(), p->size())) return -3;
    unsigned char antwort[API_BINARY_MAX];
    unsigned short len = 0;
    if (!coapiMorvaneApiResultBinary(antwort, &len, "CODIER_DATEN", 1) || len != p->size()) return -3;
    std::memcpy(p->data(), antwort, len);
    return 0;
}

RetEvent BlockLaengeFehler(const char* label, int l, uint8_t ci) {
    const std::string text = "BlockLength: " + std::to_string(l) + " CIAbg: " + std::to_string(ci);
    abgTrace(label, text.c_str(), "\n");
    return kEvBlockLengthUnknown;
}

// The block of a file's content "<VIN> <block>" (a line end may follow): true
// for a VIN of 1 to 7 letters and digits and a block of 1 to 16 upper-case
// hex digits.
bool TeileBlockDatei(std::string inhalt, std::string* vin, std::string* block) {
    while (!inhalt.empty() && (inhalt.back() == '\n' || inhalt.back() == '\r'))
        inhalt.pop_back();
    // The first blank divides the content, so "AB1 12EF" gives "AB1" and "12EF". A second blank
    // would land in the block and fail the hex test.
    const size_t blank = inhalt.find(' ');
    if (blank == std::string::npos) return false;
    *vin = inhalt.substr(0, blank);
    *block = inhalt.substr(blank + 1);
    if (vin->empty() || vin->size() > kConvFgNrLen || block->empty() || block->size() > 16) return false;
    // The cast is needed because isalnum is undefined for negative char values. Both outputs may
    // already be filled when a test fails, so they count only after true.
    for (const char c : *vin)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return IstHexText(*block);
}

}  // namespace

AbgState& abgState() {
    return M().state;
}

// --- Addressing and block length ----------------------------------------------------------

RetEvent sg_anspr_2() {
    AbgState& s = abgState();
    // Reset before anything can fail, so a failed attempt leaves 0 and not the index of the unit
    // read before. A series without a coding index also keeps 0, although it ends with kEvDone.
    s.abgCodIndex = 0;
    abgTrace("sg_anspr_2: ", "", "\n");
    const std::string br = getBrName();
    abgTrace("Baureihe: ", br.c_str(), "\n");
    if (br.empty() || br == "QXX") return kEvNotOk;
    if (seriesAbgOhneCodIndex(convState().brCode)) return kEvDone;
    std::string ci, hw, sw, version;
    if (coapiReadCodierIndexFromSg(br.c_str(), "ABG", &ci, &hw, &sw, &version, 0) != 0) return kEvNoAnswer;
    abgTrace("CodIndex: ", ci.c_str(), "\n");
    // One or two hexadecimal digits; anything else is no index that was read.
    if (ci.empty() || ci.size() > 2 || !std::isxdigit(static_cast<unsigned char>(ci[0])) ||
        (ci.size() == 2 && !std::isxdigit(static_cast<unsigned char>(ci[1]))))
        return kEvNoAnswer;
    // The text is hexadecimal, "12" becoming 0x12, which is 18. The test above admits at most two
    // digits, so the value fits into the byte and stoi cannot throw.
    s.abgCodIndex = static_cast<uint8_t>(std::stoi(ci, nullptr, 16));
    setIdentCi(s.abgCodIndex);
    return kEvDone;
}

uint8_t getAbgCodIndex() {
    return abgState().abgCodIndex;
}

RetEvent tstAbgCodIndex() {
    const uint8_t i = abgState().abgCodIndex;
    // Indexes 5 and 6 count as newer only for some series. getBlockLengthOfABlock draws the same
    // border, so both have to be changed together.
    if (i > 6 || ((i == 5 || i == 6) && seriesAbgIndexNeuAb5(convState().brCode))) return kEvAbgNewerUnit;
    return isFaFzg() ? kEvFaVehicle : kEvAbgOlderUnit;
}

void setAbgAktionOk() {
    abgState().abgAktionOk = true;
}

void clrAbgAktionOk() {
    abgState().abgAktionOk = false;
}

RetEvent tstAbgAktionOk() {
    // Shares its two events with tstAbgCodIndex: the newer-unit event here means that the action
    // succeeded.
    return abgState().abgAktionOk ? kEvAbgNewerUnit : kEvAbgOlderUnit;
}

int getBlockLengthOfABlock(uint8_t* ci) {
    AbgState& s = abgState();
    const std::string br = getBrName();
    const bool neu_ab5 = seriesAbgIndexNeuAb5(convState().brCode);
    const uint8_t i = s.abgCodIndex;
    if (ci) *ci = i;
    // The name is stored in the shared state as a side effect, and the callers run their jobs with
    // it afterwards. Without a name the length is 0, whatever the index says.
    if (getSgbdName("ABG", br.c_str(), &s.abgSgbd) != 0 || s.abgSgbd.empty()) {
        abgTrace("getBlockLengthOfABlock: ", "Sgbd for ABG - ERROR", "\n");
        return 0;
    }
    const std::string text = " AbgCI: " + Format("%2x", i) + " AbgSgbd: " + s.abgSgbd;
    abgTrace("getBlockLengthOfABlock: ", text.c_str(), "\n");
    if (i == 0) return 0;
    // -1 stands for an older unit, 0 for an unknown length. Index 5 gives -1 in general, but goes
    // on to length 16 where the series counts it as new.
    if (i <= 6 && !(neu_ab5 && i >= 5)) return -1;
    // The exceptions have to come before the general split at 0x30: 0x12 would otherwise give 8
    // and 0x32 would give 10. In a series that is new from 5, indexes 5 to 8 give 16 and 9 gives 8
    // again.
    if (i == 0x12 || i == 0x13 || i == 0x32 || i == 0x33 || i >= 0x50 || (neu_ab5 && i >= 5 && i <= 8))
        return 16;
    return i < 0x30 ? 8 : 10;
}

RetEvent CheckCiAbg() {
    const std::string& trace = M().traceName;
    platform::PathRemove(trace);  // the trace starts anew; one that stays is only appended to
    uint8_t ci = 0;
    const int l = getBlockLengthOfABlock(&ci);
    // Only -1 is refused. Length 0 passes, because ReadAbgAusstattungFromEws can still find the
    // length from the copy itself.
    if (l == -1) {
        BlockLaengeFehler("CheckCiAbg: ", l, ci);
        return kEvBlockLengthUnknown;
    }
    return kEvBlockLengthKnown;
}

RetEvent tstAbgBlockLaenge() {
    uint8_t ci = 0;
    const int l = getBlockLengthOfABlock(&ci);
    const std::string& block = abgState().abgBlock;
    // With no block loaded and no known length both sides are 0, which counts as a match. The
    // length -1 matches no block.
    if (l == int(block.size())) return kEvOk;
    abgTrace("IstCodierindex: ", Format("%02x", ci).c_str(), "\n");
    // Traced in hexadecimal, so a block of 16 characters appears as 10.
    abgTrace("SollBlocklaenge: ", Format("%02x", int(block.size())).c_str(), "\n");
    return kEvNotOk;
}

// --- The unit ------------------------------------------------------------------------------

void initAbgCodierPuffer() {
    for (const int l : {8, 10, 16})
        SchreibeKopf(Puffer(l), l);
}

RetEvent ReadAusstattungFromAbg() {
    AbgState& s = abgState();
    abgTrace("ReadAusstattungFromAbg: ", "", "\n");
    // Cleared before the first job, so a failed read leaves no block that could be taken for this
    // unit's.
    s.abgBlock.clear();
    initAbgCodierPuffer();
    uint8_t ci = 0;
    const int l = getBlockLengthOfABlock(&ci);
    std::vector<unsigned char>* puffer = Puffer(l);
    if (!puffer) return BlockLaengeFehler("ReadAusstattungFromAbg: ", l, ci);
    const char* sgbd = s.abgSgbd.c_str();
    int rc = Vorbereiten(sgbd, l);
    if (rc == 0) rc = LeseCodierDaten(sgbd, puffer);
    if (rc != 0) return abgFehlerEreignis(rc);
    // l is the number of hex digits in the block and also the number of data bytes, since the
    // block is there twice: 8 bytes give 16 digits, two copies of 8.
    const std::string text = Hex(puffer->data() + kKopfLaenge, size_t(l));
    std::string block;
    if (checkABlockString(text, l, &block) != 0 || block.empty()) {
        abgTrace("AbgABString:", text.c_str(), "\n");
        return kEvBlockInvalid;
    }
    s.abgBlock = block;
    abgTrace("AbgABString:", block.c_str(), "\n");
    abgTrace("ReadAusstattungFromAbg: ", "OK", "\n");
    return kEvOk;
}

RetEvent WriteAusstattungToAbg() {
    AbgState& s = abgState();
    abgTrace("WriteAusstattungToAbg: ", "", "\n");
    initAbgCodierPuffer();
    if (s.abgBlock.empty()) return kEvNoBlock;
    // Emptied so that the name used for writing comes from the following call and not from an
    // earlier one.
    s.abgSgbd.clear();
    uint8_t ci = 0;
    const int l = getBlockLengthOfABlock(&ci);
    std::vector<unsigned char>* puffer = Puffer(l);
    if (!puffer) return BlockLaengeFehler("WriteAusstattungToAbg: ", l, ci);
    // The stored block may come from the file or the immobiliser, so its length has to fit this
    // unit. The hex test protects HexWert below.
    if (int(s.abgBlock.size()) != l || !IstHexText(s.abgBlock)) {
        abgTrace("AbgABString:", s.abgBlock.c_str(), "\n");
        return kEvBlockInvalid;
    }
    // The doubled block gives 2 * l digits and so exactly l bytes: "12345678" is sent as 12 34 56
    // 78 12 34 56 78, the form the read expects.
    const std::string t = s.abgBlock + s.abgBlock;
    if (s.abgSgbd.empty()) return kEvBlockLengthUnknown;
    const char* sgbd = s.abgSgbd.c_str();
    if (l == 16) platform::SleepMillis(kNeuTypWarteMillis);
    if (!Ident(sgbd)) return abgFehlerEreignis(-2);
    abgTrace("AbgABString:", t.c_str(), "\n");
    for (int i = 0; i < l; ++i)
        (*puffer)[kKopfLaenge + size_t(i)] =
            static_cast<unsigned char>(HexWert(t[2 * i]) * 16 + HexWert(t[2 * i + 1]));
    // The entry comes directly before the write job, after the data are in the buffer; if it
    // fails, nothing has been written to the unit.
    if (!Anmelden(sgbd, l)) return abgFehlerEreignis(-2);
    if (!JobDaten(sgbd, "C_C_AUFTRAG", puffer->data(), puffer->size())) return abgFehlerEreignis(-4);
    abgTrace("WriteAusstattungToAbg: ", "OK", "\n");
    return kEvOk;
}

RetEvent readAbgVerriegelung() {
    const std::string& sgbd = abgState().abgSgbd;
    unsigned char bytes[3] = {0, 0, 0};
    // Uses the SGBD name left by an earlier getBlockLengthOfABlock, so one of the calls that
    // determine the length has to come first. An empty name counts as not readable.
    bool gelesen = !sgbd.empty() && Ident(sgbd.c_str()) &&
                   Job(sgbd.c_str(), "VERRIEGELUNG_LESEN", "", "BYTE1;BYTE2;BYTE3");
    for (int i = 0; i < 3 && gelesen; ++i)
        gelesen = coapiMorvaneApiResultByte(&bytes[i], ("BYTE" + std::to_string(i + 1)).c_str(), 1) != 0;
    // A state that cannot be read gives the same event as a locked unit; only the trace tells the
    // two apart.
    if (!gelesen) {
        abgTrace("VERRIEGELUNG_LESEN: ", "ERROR!", "\n");
        return kEvOk;
    }
    abgTrace("Verriegelungsbytes: ", "", "\n");
    for (int i = 0; i < 3; ++i)
        abgTrace(("BYTE" + std::to_string(i + 1) + ": ").c_str(), Format("%02X", bytes[i]).c_str(), "\n");
    // Unlocked needs all three bytes at FF. FF FF FE already counts as locked.
    if (bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == 0xFF) {
        abgTrace("VERRIEGELT: ", "NEIN", "\n");
        return kEvNotOk;
    }
    abgTrace("VERRIEGELT: ", "JA", "\n");
    return kEvOk;
}

// --- The immobiliser -----------------------------------------------------------------------

RetEvent ReadAbgAusstattungFromEws() {
    AbgState& s = abgState();
    abgTrace("ReadAbgAusstattungFromEws: ", "", "\n");
    s.abgBlock.clear();
    char k[API_TEXT_MAX] = "";
    if (!Job(kEwsSgbd, "KD_DATEN_LESEN", "8", "") || !coapiMorvaneApiResultText(k, "KD_DATEN_TEXT", 1, ""))
        return abgFehlerEreignis(-5);
    // The job worked but returned no text, so this is reported as an invalid block and not as a
    // failed read.
    if (k[0] == '\0') return kEvBlockInvalid;
    uint8_t ci = 0;
    const int l = getBlockLengthOfABlock(&ci);
    if (l == -1) return BlockLaengeFehler("ReadAbgAusstattungFromEws: ", l, ci);
    std::string block;
    if (l == 0) {
        // The unit gives no length: the one length whose test the copy passes.
        int passend = 0;
        for (const int versuch : {8, 10, 16}) {
            std::string kandidat;
            if (checkABlockString(k, versuch, &kandidat) != 0) continue;
            // A copy can fit two lengths: "12345678" four times in a row passes as 8 and as 16. No
            // length is preferred then, and the block stays empty.
            if (++passend == 2) {
                abgTrace("AbBlock: ", "NICHT EINDEUTIG", "\n");
                abgTrace("KdDatenString:", k, "\n");
                return kEvBlockInvalid;
            }
            block = kandidat;
        }
        if (passend == 0) {
            abgTrace("KdDatenString:", k, "\n");
            return kEvBlockInvalid;
        }
    } else if (checkABlockString(k, l, &block) != 0 || block.empty()) {
        abgTrace("AbgABString:", k, "\n");
        return kEvBlockInvalid;
    }
    s.abgBlock = block;
    abgTrace("AbgABString:", block.c_str(), "\n");
    abgTrace("ReadAbgAusstattungFromEws: ", "OK", "\n");
    return kEvOk;
}

RetEvent WriteAbgAusstattungToEws() {
    const std::string& block = abgState().abgBlock;
    abgTrace("WriteAbgAusstattungToEws: ", "", "\n");
    if (block.empty()) return kEvBlockInvalid;
    if (block.size() != 8 && block.size() != 10 && block.size() != 16) return kEvBlockLengthUnknown;
    std::string t = block + block;
    abgTrace("AbgABString:", t.c_str(), "\n");
    // The field is filled to 32 characters: length 8 gives 16 digits and 16 F, length 10 gives 20
    // and 12, length 16 needs none. Reading looks only at the first two copies, so the filling
    // does no harm.
    t.resize(32, 'F');
    if (!Job(kEwsSgbd, "KD_DATEN_SCHREIBEN", ("8;" + t).c_str(), "")) return abgFehlerEreignis(-6);
    abgTrace("WriteAbgAusstattungToEws: ", "OK", "\n");
    return kEvOk;
}

// --- The block file ---------------------------------------------------------------------------

RetEvent WriteABlockInFile() {
    const std::string& block = abgState().abgBlock;
    abgTrace("WriteABlockInFile: ", "", "\n");
    std::string vin;
    TmpFgNr(&vin);
    if (block.empty() || vin.empty()) return kEvNotOk;
    abgTrace("AbgABString:", block.c_str(), "\n");
    if (!convTmpDateiSchreiben(kBlockVorlage, {vin, " ", block})) return kEvNotOk;
    abgTrace("WriteABlockInFile: ", "OK", "\n");
    return kEvOk;
}

RetEvent ReadABlockOfFile() {
    abgTrace("ReadABlockOfFile: ", "", "\n");
    std::string inhalt, datei_vin, block;
    // One byte beyond the longest content tells an over-long file.
    if (convTmpDateiLesen(kBlockVorlage, kConvFgNrLen + 1 + 16 + 3, &inhalt) != TmpLesen::kGelesen ||
        !TeileBlockDatei(inhalt, &datei_vin, &block))
        return kEvNoBlock;
    std::string vin;
    TmpFgNr(&vin);
    // A file of another vehicle is refused, with a different event from a missing or malformed
    // file. The block in memory is replaced only after this test, so a failed file read keeps the
    // previous one.
    if (vin.empty() || vin != datei_vin) return kEvNotOk;
    abgState().abgBlock = block;
    abgTrace("AbgABString:", block.c_str(), "\n");
    abgTrace("ReadABlockOfFile: ", "OK", "\n");
    return kEvOk;
}

RetEvent RemoveAbgStrFile(std::string* bleibt) {
    if (!convTmpDateiLoeschen(kBlockVorlage, bleibt)) {
        abgTrace("RemoveAbgStrFile: ", "DELETE_FILE-ERROR", "\n");
        return kEvNotOk;
    }
    abgTrace("RemoveAbgStrFile: ", "OK", "\n");
    return kEvOk;
}

// --- Helpers -------------------------------------------------------------------------------------

int checkABlockString(const std::string& text, int l, std::string* out) {
    if (l <= 0) return 5;
    const size_t n = size_t(l);
    const std::string erster = text.substr(0, n);
    // substr throws when the start lies beyond the end, so short texts are caught first. A second
    // copy that is cut off differs from the first and fails below, while characters after the
    // second copy are ignored.
    const std::string zweiter = text.size() > n ? text.substr(n, n) : std::string();
    if (erster.empty() || zweiter.empty() || erster != zweiter || !IstHexText(erster)) return 5;
    // A block of nothing but 0 or nothing but F agrees with its copy, yet is not accepted as
    // equipment.
    if ((l == 8 || l == 10 || l == 16) && (erster == std::string(n, '0') || erster == std::string(n, 'F')))
        return 5;
    *out = erster;
    return 0;
}

RetEvent abgFehlerEreignis(int code) {
    static const struct {
        int code;
        const char* meldung;
    } kMeldungen[] = {
        {-2, "Sg antwortet nicht: "},       {-3, "ABG lesen fehlerhaft: "},
        {-4, "ABG schreiben fehlerhaft: "}, {-5, "EWS lesen fehlerhaft: "},
        {-6, "EWS schreiben fehlerhaft: "},
    };
    // A code without an entry gets only the RetVal line. The returned event does not depend on the
    // code but on the error number of the job interface.
    for (const auto& m : kMeldungen)
        if (m.code == code) abgTrace(m.meldung, "", "\n");
    abgTrace("RetVal = ", Format("%d ", code).c_str(), "\n");
    return apiStatusEreignis(kEvNoAnswer);
}

RetEvent apiStatusEreignis(RetEvent event) {
    return apiStatusEreignisVon(coapiMorvaneApiErrorCode(), event);
}

RetEvent apiStatusEreignisVon(int fehler, RetEvent event) {
    // apiFehlerEreignis knows the numbers of an ECU that does not answer.
    if (apiFehlerEreignis(fehler) == kEvEcuSilent) return kEvEcuSilent;
    // A silent ECU takes precedence, then 92 to 97 mean a failed runtime; any other number leaves
    // the caller's event as it is.
    return fehler >= 92 && fehler <= 97 ? kEvRuntimeFailed : event;
}

void abgTrace(const char* label, const char* value, const char* tail) {
    // The file is opened and closed for each entry, so earlier entries are already written if the
    // program stops. When it cannot be opened, the general trace gets no entry either.
    FILE* f = platform::PathFopen(M().traceName, "ab");
    if (!f) return;
    convSchreibeText(f, label ? label : "");
    for (const char* teil : {value, tail})
        if (teil && *teil) convSchreibeText(f, teil);
    std::fclose(f);
    convTrace(label, value, tail, 0);
}

int setAirbagTracePath(const char* dir) {
    const std::string name = std::string(dir ? dir : "") + kTraceDatei;
    // A name that is too long leaves the old one in use. The directory is joined as given, and
    // null means the bare file name.
    if (name.size() > kAbgTraceNameMax) return -1;
    M().traceName = name;
    return 0;
}

const std::string& airbagTraceName() {
    return M().traceName;
}

void abgSetLoginWert(const std::string& login) {
    // An empty value brings back the standard login, so a set value can be undone.
    M().login = login.empty() ? std::string(kLoginStandard, 2) : login;
}
