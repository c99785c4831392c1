// The VM result record: VMERG.DAT as progrun writes it and as it may be broken,
// the accessor, the cluster decoders with progbld's checks, and the fixed
// program names.
#include "conversion/vmjobs/vmergebnis.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "faultinject/readfault.h"
#include "coding/base/zcs_proc.h"
#include "conversion/core/conv_test_util.h"
#include "tools/progrun/vmprg_test_util.h"

namespace {

// The lines of a record: bytes as progrun writes them ("%02x " and CR LF).
std::string Zeile(const std::vector<int>& bytes) {
    return vmprgtest::HexBytes(bytes) + "\r\n";
}

// An answer record with these data bytes.
std::string Antwort(const std::vector<int>& data) {
    std::vector<int> record = {0, 0, 0, int(data.size() & 0xFF), 0, 0};
    record.insert(record.end(), data.begin(), data.end());
    return Zeile(record);
}

std::vector<int> Folge(int n, int first) {
    std::vector<int> bytes;
    for (int i = 0; i < n; ++i)
        bytes.push_back((first + i) & 0xFF);
    return bytes;
}

const std::string kStatusAnfrage = Zeile({0x0f, 0, 0, 0, 0, 0});
const std::string kStatus = Antwort({3, 0, 'W', 'B', 'A'});
// The ECU "EWS.." (ECU-table position 1) with register word 0x0201.
const std::string kEwsAnfrage = Zeile({0x0f, 1, 0, 6, 1, 0, 'E', 'W', 'S', '.', '.', 0});
const std::string kEws = Antwort({1, 2});
const std::string kDatenAnfrage = Zeile({0x0f, 5, 0, 1, 2, 0, 2});
const std::string kDaten = Antwort(Folge(255, 1));  // data bytes 1, 2, ... 255
const std::string kGanz = kStatusAnfrage + kStatus + kEwsAnfrage + kEws + kDatenAnfrage + kDaten;

class VmergTest : public convtest::ConvTest {
  protected:
    void SetUp() override {
        ecuTabSetTables({{36, {{10, "KMB", "KOMBI"}, {16, "EWS", "EWS.."}}}});
        ASSERT_EQ(waehleSgTabelle(36), 0);
    }
    int Lies(const std::string& text) {
        tool_.WriteTreeFile("work/vmerg.dat", text);
        return read_vmerg();
    }
};

TEST_F(VmergTest, AWholeFileGivesStatusRegisterWordAndData) {
    ASSERT_EQ(Lies(kGanz), 0);
    EXPECT_EQ(vmergCmd(1, 0), 3);
    EXPECT_EQ(vmergCmd(3, 1), 0x0201);
    EXPECT_EQ(vmergCmd(3, 0), 0);
    EXPECT_EQ(vmergCmd(4, 0), 1);
    EXPECT_EQ(vmergCmd(4, 254), 255);
    EXPECT_EQ(vmergCmd(4, 255), 0) << "progrun writes 255 bytes; the last one reads 0";
    // The accessor reads the file again through type 2.
    tool_.WriteTreeFile("work/vmerg.dat",
                        kStatusAnfrage + Antwort({4, 0}) + kEwsAnfrage + kEws + kDatenAnfrage + kDaten);
    EXPECT_EQ(vmergCmd(2, 0), 0);
    EXPECT_EQ(vmergCmd(1, 0), 4);
    // Positions outside the register words and the buffer answer 0.
    for (int16_t arg : {-1, 40, 256, 32767, -32768}) {
        EXPECT_EQ(vmergCmd(3, arg), 0) << arg;
    }
    for (int16_t arg : {-1, 256, 32767, -32768}) {
        EXPECT_EQ(vmergCmd(4, arg), 0) << arg;
    }
    EXPECT_EQ(vmergCmd(9, 0), 0);
    EXPECT_EQ(vmergCmd(0, 0), 0);
}

// A result file whose read fails part way is a failed read, never a file
// that ends there: the file holds a whole result early and a later status
// that only a whole read sees, and each read of the file is failed in turn.
TEST_F(VmergTest, AReadThatFailsPartWayIsAnError) {
    std::string text = kGanz;
    while (text.size() < 20000)
        text += kStatusAnfrage + Antwort({4, 0});
    text += kStatusAnfrage + Antwort({5, 0});
    readfault::EachReadFailed(
        tool_.root() + "/faults", [&] { tool_.WriteTreeFile("work/vmerg.dat", text); },
        [] {
            const int rc = read_vmerg();
            return rc == -1 || (rc == 0 && vmergCmd(1, 0) == 5) ? 0 : 1;
        },
        readfault::Answers0);
}

TEST_F(VmergTest, BrokenFilesAreStructuralFaults) {
    const std::string ohne_lf = kDaten.substr(0, kDaten.size() - 2);
    struct Case {
        const char* was;
        std::string text;
        int result;
        bool status, daten;  // what stays read
    } cases[] = {
        {"no ECU section", kStatusAnfrage + kStatus + kDatenAnfrage + kDaten, -1, true, true},
        {"answer before a request", kStatus + kGanz, -1, false, false},
        {"empty line mid-file",
         kStatusAnfrage + kStatus + kEwsAnfrage + kEws + "\r\n" + kDatenAnfrage + kDaten, -1, true, false},
        {"last line without LF", kStatusAnfrage + kStatus + kEwsAnfrage + kEws + kDatenAnfrage + ohne_lf, -1,
         true, false},
        {"ECU name not in the table",
         kStatusAnfrage + kStatus + Zeile({0x0f, 1, 0, 6, 1, 0, 'D', 'M', 'E', 0}) + kEws + kDatenAnfrage +
             kDaten,
         -1, true, false},
        {"short status line", kStatusAnfrage + Antwort({3}) + kEwsAnfrage + kEws + kDatenAnfrage + kDaten, -1,
         false, false},
        {"short ECU line", kStatusAnfrage + kStatus + kEwsAnfrage + Antwort({1}) + kDatenAnfrage + kDaten, -1,
         true, false},
        {"status answer of a cut record", kStatusAnfrage + "00 00 00 02 00 \r\n" + kGanz, -1, false, false},
        {"request without section", "0f \r\n" + kGanz, -1, false, false},
        {"unknown section", kGanz + Zeile({0x0f, 2, 0, 0, 0, 0}) + Antwort({1, 2}), -1, true, true},
        {"a bad token ends the line's bytes", kStatusAnfrage + "00 00 00 02 00 00 03 zz 00 \r\n" + kGanz, -1,
         false, false},
        {"a request may come again", kGanz + kStatusAnfrage + Antwort({5, 0}), 0, true, true},
        {"no file", "", -1, false, false},
    };
    for (const Case& c : cases) {
        if (c.text.empty()) {
            rdi_dele("VMERG.DAT");
            EXPECT_EQ(read_vmerg(), c.result) << c.was;
        } else {
            EXPECT_EQ(Lies(c.text), c.result) << c.was;
        }
        const VmErgebnis& e = vmErgebnis();
        EXPECT_EQ(e.statusGelesen, c.status) << c.was;
        EXPECT_EQ(e.datenGelesen, c.daten) << c.was;
    }
    // What was read before the fault stays with its flag.
    Lies(kStatusAnfrage + kStatus + kEwsAnfrage + Antwort({1}));
    EXPECT_EQ(vmergCmd(1, 0), 3);
}

TEST_F(VmergTest, TheDataBufferTakesAtMost256BytesAndIsClearedBeforehand) {
    // A long answer (more than progrun writes) fills the buffer and no more.
    ASSERT_EQ(Lies(kStatusAnfrage + kStatus + kEwsAnfrage + kEws + kDatenAnfrage + Antwort(Folge(300, 0x10))),
              0);
    EXPECT_EQ(vmergCmd(4, 0), 0x10);
    EXPECT_EQ(vmergCmd(4, 255), (0x10 + 255) & 0xFF);
    // A short one leaves the rest 0, also of an earlier reading.
    ASSERT_EQ(Lies(kStatusAnfrage + kStatus + kEwsAnfrage + kEws + kDatenAnfrage + Antwort({7, 8})), 0);
    EXPECT_EQ(vmergCmd(4, 1), 8);
    EXPECT_EQ(vmergCmd(4, 2), 0);
    EXPECT_EQ(vmergCmd(4, 200), 0);
}

// The data buffer of a cluster answer.
class DecodeTest : public convtest::ConvTest {
  protected:
    void SetUp() override {
        seriesSetTable({{1, "E38", 38, BrRolle::kKeine, true, '8', KmbVinLayout::kRoh},
                        {2, "E39", 39, BrRolle::kKeine, false, '9', KmbVinLayout::kGepackteZiffern},
                        {3, "E53", 53, BrRolle::kKeine, false, '5', KmbVinLayout::kBuchstabenZiffern},
                        {4, "E46", 46, BrRolle::kKeine, false, '4', KmbVinLayout::kSechsBit}});
        vmErgebnis().daten.fill(0);
    }
    void Setze(int pos, const std::vector<int>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            vmErgebnis().daten[size_t(pos) + i] = uint8_t(bytes[i]);
    }
    // The fixture vehicle's ZCS at positions 0 to 19, as the cluster holds it.
    void SetzeZcs() {
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        Setze(0, {0x5A, 0x30, 0x00, 0x01, key.gm.back()});
        Setze(5, {0x35, 0, 0, 0, 0, 0, 0, 0, key.sa.back()});
        Setze(14, {0, 0, 0, 0, 0, key.vn.back()});
    }
};

TEST_F(DecodeTest, TheGmIsTheHexDigitsOfFourBytesAndTheCheckCharacter) {
    Setze(0, {0x12, 0x34, 0x56, 0x78, 0x41});
    vmergCmd(6, 4);
    EXPECT_EQ(vmErgebnis().gm, "12345678A");
    Setze(4, {0x61});  // neither a digit nor an upper-case letter
    vmergCmd(6, 4);
    EXPECT_EQ(vmErgebnis().gm, "12345678Z");
}

TEST_F(DecodeTest, EachClusterVinLayoutOnOneBuffer) {
    FakeProgbld("exit 0\n");  // a progbld that takes every text: the decode shows
    SetzeZcs();
    Setze(26, {0x45, 0x23, 0x26, 0x21, 0x67, 0x30, 0x39});
    struct Case {
        int16_t br;
        std::string vin;
        int16_t flag;
    } cases[] = {
        {1, "E#&!g09", 1},   // raw
        {2, "8B62345", 0},   // packed digits: (0x21 >> 2), 2 + 16 x 1, then 6 | 2 3 | 4 5
        {3, "E#26216", 1},   // letters and digits
        {4, "BR14523", 0},   // 6-bit: "C2" becomes "BR"
        {99, "BR14523", 0},  // a series without row: 6-bit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vmergCmd(6, c.br), 0) << c.br;
        EXPECT_EQ(vmErgebnis().vin, c.vin) << c.br;
        EXPECT_EQ(genState().vin, c.vin) << c.br;
        EXPECT_EQ(vmergCmd(8, 0), c.flag) << c.br;
    }
    // Letters and digits: both low bits of byte 47 set clear the flag.
    Setze(47, {0x03});
    vmergCmd(6, 3);
    EXPECT_EQ(vmergCmd(8, 0), 0);
}

TEST_F(DecodeTest, StoresGoThroughProgbldsChecks) {
    SetzeZcs();
    const cdhtest::KeyParts key = cdhtest::VehicleKey();
    // A VIN progbld takes: "C2" + digits in 6-bit, stored as "BR...".
    Setze(26, {0x45, 0x23, 0x26, 0x21});
    EXPECT_EQ(vmergCmd(6, 4), 0);
    EXPECT_EQ(genState().gm, key.gm);
    EXPECT_EQ(genState().sa, key.sa);
    EXPECT_EQ(genState().vn, key.vn);
    EXPECT_EQ(genState().vin, "BR14523");
    // A VIN it refuses becomes "ZZ00000" and counts, but not for a
    // letters-and-digits series.
    Setze(26, {0x45, 0x23, 0x26, 0x21, 0x67, 0x30, 0x39});
    EXPECT_EQ(vmergCmd(6, 1), 1);
    EXPECT_EQ(vmErgebnis().vin, "ZZ00000");
    EXPECT_EQ(genState().vin, "ZZ00000");
    EXPECT_EQ(vmergCmd(6, 3), 0);
    EXPECT_EQ(genState().vin, "ZZ00000");
    // A refused ZCS part always counts.
    Setze(13, {'Z' == key.sa.back() ? 'Y' : 'Z'});
    Setze(26, {0x45, 0x23, 0x26, 0x21});
    EXPECT_EQ(vmergCmd(6, 4), 1);
    EXPECT_EQ(genState().vin, "BR14523");
}

TEST_F(DecodeTest, TheSecondLayoutPacksTheCheckCharacters) {
    const cdhtest::KeyParts key = cdhtest::VehicleKey();
    const std::string sa = cdhtest::WithCheck("C2", "0000000000000000");
    Setze(0, {0x5A, 0x30, 0x00, 0x01});  // GM: bytes 0-3
    // SA: "00" and the 14 hex digits of bytes 4-10 (all 0); VN: bytes 11-15 (all 0).
    // The check characters as 6-bit values: bits 7-2 of 21; 1-0 of 21 and 7-4
    // of 22; 3-0 of 22 and 7-6 of 23.
    const int g = key.gm.back() - '0', s = sa.back() - '0', v = key.vn.back() - '0';
    Setze(21, {g << 2 | s >> 4, (s & 15) << 4 | v >> 2, (v & 3) << 6});
    Setze(24, {'P', 'K', 0x12, 0x34, 0x50});
    EXPECT_EQ(vmergCmd(7, 0), 0);
    EXPECT_EQ(vmErgebnis().gm, key.gm);
    EXPECT_EQ(vmErgebnis().sa, sa);
    EXPECT_EQ(vmErgebnis().vn, key.vn);
    EXPECT_EQ(vmErgebnis().vin, "PK12345");
    EXPECT_EQ(genState().vin, "PK12345");
    // A refused VIN always counts here.
    Setze(26, {0xAB, 0xCD});  // digits out of half bytes above 9
    EXPECT_EQ(vmergCmd(7, 3), 1);
    EXPECT_EQ(genState().vin, "ZZ00000");
}

TEST_F(DecodeTest, TypeFiveGivesTheVinAndTheMileageTexts) {
    Setze(26, {'W', 'B', 0x12, 0x34, 0x56});
    Setze(31, {0x30, 0x39});  // 12345
    EXPECT_EQ(vmergCmd(5, 26), 0);
    EXPECT_EQ(vmErgebnis().vin, "WB12345");
    EXPECT_EQ(vmErgebnis().kmText, " 1234500 km");
    EXPECT_EQ(vmErgebnis().miText, "(765390 mi)");
    Setze(31, {0, 7});
    Setze(251, {'A', 'B', 0x98, 0x76, 0x50});
    EXPECT_EQ(vmergCmd(5, 251), 0);  // its last byte is the buffer's last
    EXPECT_EQ(vmErgebnis().vin, "AB98765");
    EXPECT_EQ(vmErgebnis().kmText, " 000700 km");
    EXPECT_EQ(vmErgebnis().miText, "(000434 mi)");
    // Bytes outside the buffer decode nothing.
    for (int16_t pos : {252, 255, 256, -1, -32768}) {
        EXPECT_EQ(vmergCmd(5, pos), 0) << pos;
        EXPECT_EQ(vmErgebnis().vin, "AB98765") << pos;
        EXPECT_EQ(vmErgebnis().kmText, " 000700 km") << pos;
    }
}

TEST(VmProgName, FixedProgramsByNumber) {
    std::string name = "stale";
    EXPECT_EQ(vmprog_name(7, &name), -1);
    EXPECT_EQ(name, "");
    EXPECT_EQ(vmprog_name(122, &name), 0);
    EXPECT_EQ(name, "IKEWROFF.VM");
    EXPECT_EQ(vmprog_name(1, &name), 0);
    EXPECT_EQ(name, "KMBHILO.VM");
    for (int nr : {0, 123, -1, 84, 106}) {
        EXPECT_EQ(vmprog_name(nr, &name), -1) << nr;
    }
    // Every name fits the file layer's 12 characters.
    for (int nr = 1; nr <= 122; ++nr) {
        if (vmprog_name(nr, &name) == 0) {
            EXPECT_LE(name.size(), 12u) << nr;
        }
    }
    EXPECT_EQ(vmprogCmd(1, 64, &name), 0);
    EXPECT_EQ(name, "IKE8_F2C.VM");
    EXPECT_EQ(vmprogCmd(2, 64, &name), -1);
}

}  // namespace
