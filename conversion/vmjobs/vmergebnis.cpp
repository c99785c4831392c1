// The VM result record, its reader over "VMERG.DAT", the accessor with the
// cluster decoders, and the fixed VM program names.
#include "conversion/vmjobs/vmergebnis.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "coding/base/direkt.h"
#include "conversion/vehicle/series.h"
#include "conversion/vmjobs/generator.h"

const char kVmergVinLeer[] = "ZZ00000";

namespace {

const char kVmergDatei[] = "VMERG.DAT";
constexpr uint8_t kAnfrage = 0x0F;  // first byte of a request line
constexpr size_t kDatenAb = 6;      // where a record's data begin
constexpr int kKeinAbschnitt = -1;

using Bytes = std::vector<uint8_t>;

// The bytes of a line: tokens of one or two hexadecimal digits between white
// space, up to the end of the line or the first token that is not one.
Bytes ParseZeile(const std::string& zeile) {
    Bytes bytes;
    size_t at = 0;
    for (;;) {
        while (at < zeile.size() && std::isspace(static_cast<unsigned char>(zeile[at])))
            ++at;
        size_t end = at;
        while (end < zeile.size() && !std::isspace(static_cast<unsigned char>(zeile[end])))
            ++end;
        const size_t n = end - at;
        if (n == 0 || n > 2) return bytes;
        unsigned value = 0;
        for (size_t i = at; i < end; ++i) {
            const char c = zeile[i];
            if (!std::isxdigit(static_cast<unsigned char>(c))) return bytes;
            value =
                value * 16 +
                unsigned(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10);
        }
        bytes.push_back(uint8_t(value));
        at = end;
    }
}

// The data bytes of a record (empty when the line ends before them).
Bytes Daten(const Bytes& record) {
    return record.size() > kDatenAb ? Bytes(record.begin() + kDatenAb, record.end()) : Bytes{};
}

// The text of the data bytes up to the first NUL.
std::string DatenText(const Bytes& data) {
    std::string text;
    for (uint8_t b : data) {
        if (b == 0) break;
        text += char(b);
    }
    return text;
}

// A 16-bit word of two data bytes, low byte first; false with fewer bytes.
bool Wort(const Bytes& data, uint16_t* word) {
    if (data.size() < 2) return false;
    *word = uint16_t(data[0] | data[1] << 8);
    return true;
}

// The state of one reading: the current section and the ECU name of the last
// section-1 request.
struct Leser {
    int abschnitt = kKeinAbschnitt;
    std::string sgName;
};

// Takes one answer into the record; false on a structural fault.
bool NimmAntwort(const Leser& leser, const Bytes& data) {
    VmErgebnis& e = vmErgebnis();
    switch (leser.abschnitt) {
        case 0:
            if (!Wort(data, &e.statusWort)) return false;
            e.statusGelesen = true;
            return true;
        case 1: {
            const int pos = gprogCmd(16, 0, 0, leser.sgName.c_str(), nullptr);
            uint16_t word;
            if (pos < 0 || pos >= kVmRegWorte || !Wort(data, &word)) return false;
            e.regWort[size_t(pos)] = word;
            e.regGelesen[size_t(pos)] = true;
            return true;
        }
        case 5: {
            // progrun writes 255 bytes; the rest of the buffer stays 0.
            for (size_t i = 0; i < e.daten.size(); ++i)
                e.daten[i] = i < data.size() ? data[i] : 0;
            e.datenGelesen = true;
            return true;
        }
        default:
            return false;
    }
}

// Takes one line; false on a structural fault.
bool NimmZeile(Leser* leser, const Bytes& record) {
    if (record.empty() || record[0] != kAnfrage) return NimmAntwort(*leser, Daten(record));
    if (record.size() < 2) return false;
    leser->abschnitt = record[1];
    if (leser->abschnitt == 1) leser->sgName = DatenText(Daten(record));
    return true;
}

bool Vollstaendig() {
    const VmErgebnis& e = vmErgebnis();
    bool reg = false;
    for (bool gelesen : e.regGelesen)
        reg = reg || gelesen;
    return e.statusGelesen && e.datenGelesen && reg;
}

// --- Decoders -----------------------------------------------------------------

uint8_t B(int pos) {
    return vmErgebnis().daten[size_t(pos)];
}

char Hex(int half) {
    return "0123456789ABCDEF"[half & 0x0F];
}

// A check character: the byte when it is a digit or an upper-case letter, else "Z".
char Pruef(uint8_t b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ? char(b) : 'Z';
}

char Ziffer(int half) {
    return char('0' + half);
}

// n hex characters of the bytes from pos on, high half first, then the check
// character of the next byte.
std::string HexText(int pos, int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += Hex(i % 2 ? B(pos + i / 2) : B(pos + i / 2) >> 4);
    return text + Pruef(B(pos + (n + 1) / 2));
}

// Two letters, then the halves of the next bytes as five digits.
std::string VinBuchstabenZiffern(int p) {
    return {char(B(p)),
            char(B(p + 1)),
            Ziffer(B(p + 2) >> 4),
            Ziffer(B(p + 2) & 15),
            Ziffer(B(p + 3) >> 4),
            Ziffer(B(p + 3) & 15),
            Ziffer(B(p + 4) >> 4)};
}

// Packed digits: two 6-bit characters over bytes 29 and 28, then the digits of
// bytes 28 (low half), 27 and 26, filled from the end.
std::string VinGepackt() {
    return {Ziffer(B(29) >> 2), char('0' + (B(28) >> 4) + 16 * (B(29) & 3)),
            Ziffer(B(28) & 15), Ziffer(B(27) >> 4),
            Ziffer(B(27) & 15), Ziffer(B(26) >> 4),
            Ziffer(B(26) & 15)};
}

// 6-bit: two characters over bytes 28 and 29, then the low half of 29 and the
// halves of 26 and 27 as digits; a result beginning "C2" begins "BR" instead.
std::string VinSechsBit() {
    std::string vin = {char('0' + ((B(28) >> 1) & 0x1F)),
                       char('0' + (B(29) >> 4) + (B(28) & 1 ? 16 : 0)),
                       Ziffer(B(29) & 15),
                       Ziffer(B(26) >> 4),
                       Ziffer(B(26) & 15),
                       Ziffer(B(27) >> 4),
                       Ziffer(B(27) & 15)};
    if (vin.compare(0, 2, "C2") == 0) vin.replace(0, 2, "BR");
    return vin;
}

// The cluster's VIN at 26 by the series' layout; the layout flag with it.
std::string VinNachLayout(KmbVinLayout layout, int16_t* flag) {
    *flag = 0;
    switch (layout) {
        case KmbVinLayout::kRoh: {
            *flag = 1;
            std::string vin;
            for (int i = 26; i < 33; ++i)
                vin += char(B(i));
            return vin;
        }
        case KmbVinLayout::kGepackteZiffern:
            return VinGepackt();
        case KmbVinLayout::kBuchstabenZiffern:
            *flag = (B(47) & 3) == 3 ? 0 : 1;
            return VinBuchstabenZiffern(26);
        case KmbVinLayout::kSechsBit:
        default:
            return VinSechsBit();
    }
}

// Stores the decoded texts through the generator interface (progbld checks
// each): 1 when a ZCS part was refused, or the VIN was and that counts; a
// refused VIN becomes "ZZ00000".
int16_t Speichere(bool vin_zaehlt) {
    VmErgebnis& e = vmErgebnis();
    int16_t result = 0;
    if (chkZcsTeile(e.gm.c_str(), e.sa.c_str(), e.vn.c_str()) != 0) result = 1;
    if (gprogCmd(11, 0, 0, e.vin.c_str(), nullptr) != 0) {
        e.vin = kVmergVinLeer;
        gprogCmd(11, 0, 0, e.vin.c_str(), nullptr);
        if (vin_zaehlt) result = 1;
    }
    return result;
}

int16_t Decode6(int16_t br_code) {
    VmErgebnis& e = vmErgebnis();
    e.gm = HexText(0, 8);
    e.sa = HexText(5, 16);
    e.vn = HexText(14, 10);
    const KmbVinLayout layout = seriesKmbVin(br_code);
    e.vin = VinNachLayout(layout, &e.layoutFlag);
    return Speichere(layout != KmbVinLayout::kBuchstabenZiffern);
}

int16_t Decode7() {
    VmErgebnis& e = vmErgebnis();
    e.gm = HexText(0, 8);
    e.sa = "00" + HexText(4, 14);
    e.vn = HexText(11, 10);
    // Three 6-bit check characters packed into bytes 21 to 23.
    e.gm.back() = char('0' + (B(21) >> 2));
    e.sa.back() = char('0' + ((B(21) & 3) << 4 | B(22) >> 4));
    e.vn.back() = char('0' + ((B(22) & 15) << 2 | B(23) >> 6));
    e.vin = VinBuchstabenZiffern(24);
    return Speichere(true);
}

int16_t Decode5(int pos) {
    VmErgebnis& e = vmErgebnis();
    if (pos < 0 || pos + 4 >= kVmDatenBytes) return 0;
    e.vin = VinBuchstabenZiffern(pos);
    const unsigned km = unsigned(B(31)) << 8 | B(32);
    char text[32];
    std::snprintf(text, sizeof text, " %04u00 km", km);
    e.kmText = text;
    std::snprintf(text, sizeof text, "(%06lu mi)", static_cast<unsigned long>(km) * 62);
    e.miText = text;
    return 0;
}

// --- Fixed program names --------------------------------------------------------

struct VmProgramm {
    int nr;
    const char* name;
};
constexpr VmProgramm kProgramme[] = {
    {1, "KMBHILO.VM"},    {2, "KMBLCSRD.VM"},   {3, "KMBHCSRD.VM"},   {4, "KMB9SIRD.000"},
    {5, "KMB9SIWR.000"},  {6, "VUMRSGAN.VM"},   {11, "DWA4NMFB.VM"},  {12, "GM4_NMFB.VM"},
    {13, "GM3_NMFB.VM"},  {21, "DWA4FBTS.VM"},  {22, "GM4_FBTS.VM"},  {23, "GM3_FBTS.VM"},
    {50, "IHKA6GAH.VM"},  {51, "IHKA6GAM.VM"},  {52, "IHKA6GAL.VM"},  {53, "IHKA6RGA.VM"},
    {54, "IHKA9GAM.VM"},  {55, "IHKA9GAL.VM"},  {56, "IHKA9RGA.VM"},  {60, "BCL6_F2C.VM"},
    {61, "BCV6_F2C.VM"},  {62, "IHKA6F2C.VM"},  {63, "IHK8_F2C.VM"},  {64, "IKE8_F2C.VM"},
    {65, "IHK9_F2C.VM"},  {66, "IKE9_F2C.VM"},  {70, "BCL6_C2F.VM"},  {71, "BCV6_C2F.VM"},
    {72, "IHKA6C2F.VM"},  {73, "IHK8_C2F.VM"},  {74, "IKE8_C2F.VM"},  {75, "IHK9_C2F.VM"},
    {76, "IKE9_C2F.VM"},  {80, "FKSPMLES.VM"},  {81, "FKSPMEIN.VM"},  {82, "FKSPMAUS.VM"},
    {85, "GM3_RDAK.VM"},  {86, "GM3_USAK.VM"},  {88, "TVBTROFF.VM"},  {90, "IHKA6RMF.VM"},
    {91, "IHKA6MFE.VM"},  {92, "IHKA6MFA.VM"},  {93, "IHK8_RMF.VM"},  {94, "IHK8_MFE.VM"},
    {95, "IHK8_MFA.VM"},  {96, "IHK9_RMF.VM"},  {97, "IHK9_MFE.VM"},  {98, "IHK9_MFA.VM"},
    {101, "LCMMFLAN.VM"}, {102, "LCM_US15.VM"}, {103, "LCM_US16.VM"}, {104, "LCM_KA15.VM"},
    {105, "LCM_KA16.VM"}, {107, "BMBXKLAO.VM"}, {108, "BMBXKLAH.VM"}, {109, "BMBXKL_B.VM"},
    {110, "BMBXDAKO.VM"}, {111, "IHKR8RSW.VM"}, {112, "IHKR8KLU.VM"}, {120, "IKE8KMRD.VM"},
    {121, "IKE9KMRD.VM"}, {122, "IKEWROFF.VM"},
};

}  // namespace

VmErgebnis& vmErgebnis() {
    static VmErgebnis ergebnis;
    return ergebnis;
}

int read_vmerg() {
    VmErgebnis& e = vmErgebnis();
    e.statusWort = 0;
    e.statusGelesen = false;
    e.regWort.fill(0);
    e.regGelesen.fill(false);
    e.daten.fill(0);
    e.datenGelesen = false;
    CodDateiFcb* f = rdi_open(kVmergDatei);
    if (!f || rdi_error() != RDI_OK) {
        if (f) rdi_clos(f);
        return -1;
    }
    // Read whole first: a read that fails part way is a failed job, never a
    // file that ends there.
    std::string text;
    const bool gelesen = readDateiText(f, &text);
    rdi_clos(f);
    if (!gelesen) return -1;
    Leser leser;
    std::string zeile;
    for (size_t pos = 0; readZeileAusText(text, &pos, &zeile, kVmergZeileMax) != 0;)
        if (!NimmZeile(&leser, ParseZeile(zeile))) return -1;
    return Vollstaendig() ? 0 : -1;
}

int16_t vmergCmd(int16_t type, int16_t arg) {
    const VmErgebnis& e = vmErgebnis();
    switch (type) {
        case 1:
            return int16_t(e.statusWort);
        case 2:
            return int16_t(read_vmerg());
        case 3:
            return arg >= 0 && arg < kVmRegWorte ? int16_t(e.regWort[size_t(arg)]) : 0;
        case 4:
            return arg >= 0 && arg < kVmDatenBytes ? int16_t(e.daten[size_t(arg)]) : 0;
        case 5:
            return Decode5(arg);
        case 6:
            return Decode6(arg);
        case 7:
            return Decode7();
        case 8:
            return e.layoutFlag;
        default:
            return 0;
    }
}

int vmprog_name(int nr, std::string* name) {
    name->clear();
    for (const VmProgramm& p : kProgramme) {
        if (p.nr != nr) continue;
        *name = p.name;
        return 0;
    }
    return -1;
}

int vmprogCmd(int what, int nr, std::string* name) {
    if (what != 1) return -1;
    return vmprog_name(nr, name);
}
