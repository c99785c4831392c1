// Test helper of the CBD readers' tests: the fixture series X10 made current,
// the keyword tables of its CBDs, CBDs compiled from a few records behind the
// standard header, and the net-data table read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/cdh_test_util.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/direktvar.h"
#include "coding/cdh/sw_array.h"

namespace cdhtest {

// The header every CBD fixture declares: the 19 record types with their ids.
inline const char kCbdHeader[] =
    "short\n"
    "type 0 DATEINAME S NAME\n"
    "type 1 SGID_CODIERINDEX B(B) WERT,WERT2\n"
    "type 2 SGID_HARDWARENUMMER S(S) WERT,WERT2\n"
    "type 3 SGID_SWNUMMER S(S) WERT,WERT2\n"
    "type 4 SPEICHERORG SS STRUKTUR,TYP\n"
    "type 5 ANLIEFERZUSTAND (B) WERT\n"
    "type 6 CODIERDATENBLOCK {L}LWS BLOCKNR,WORTADR,BYTEADR,BEZEICHNUNG\n"
    "type 7 HERSTELLERDATENBLOCK {L}LWS BLOCKNR,WORTADR,BYTEADR,BEZEICHNUNG\n"
    "type 8 RESERVIERTDATENBLOCK {L}LWS BLOCKNR,WORTADR,BYTEADR,BEZEICHNUNG\n"
    "type 9 UNBELEGT1 {L}LW{B}(B) BLOCKNR,WORTADR,BYTEADR,INDEX,MASKE\n"
    "type 10 UNBELEGT2 (B) WERT\n"
    "type 11 KENNUNG_K SS(S) IDENT,WERT1,WERTN\n"
    "type 12 KENNUNG_D WW(WW) HEXWERT1,HEXWERT2,HEXWERTN1,HEXWERTN2\n"
    "type 13 KENNUNG_X WW(WW) HEXWERT1,HEXWERT2,HEXWERTN1,HEXWERTN2\n"
    "type 14 KENNUNG_ALL SW(W) KENNUNG,HEXWERT1,HEXWERTN\n"
    "type 15 PARZUWEISUNG_PSW2 (B) DATUM\n"
    "type 16 PARZUWEISUNG_PSW1 W(B) PSW,DATUM\n"
    "type 17 PARZUWEISUNG_DIR {L}LWW{B}(B)(A)B BLOCKNR,WORTADR,BYTEADR,FSW,INDEX,MASKE,OPERATION,EINHEIT\n"
    "type 18 PARZUWEISUNG_FSW {L}LWW{B}(B){B}{B} BLOCKNR,WORTADR,BYTEADR,FSW,INDEX,MASKE,EINHEIT,INDIVID\n";

// One entry of the net-data table.
struct NettoEntry {
    uint32_t address;
    uint8_t data, mask;
    bool operator==(const NettoEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const NettoEntry& e) {
    return os << std::hex << "{0x" << e.address << ", 0x" << int(e.data) << ", 0x" << int(e.mask) << "}"
              << std::dec;
}

class CbdTest : public CdhTest {
  protected:
    // Series X10 with the FSW and PSW keywords its CBDs use.
    void SetUp() override {
        ASSERT_TRUE(InstallSeries(env_));
        int err = 0;
        CDHSetBaureihe("X10", &err);
        ASSERT_EQ(err, 0);
        SetKeywords(DEF_FSW, {{7, "LICHT"},
                              {8, "SPRACHE"},
                              {9, "KODE"},
                              {11, "FGNR[1]"},
                              {12, "FGNR[2]"},
                              {13, "HUPE"},
                              {14, "ZAEHLER"},
                              {15, "KENNZ"}});
        SetKeywords(DEF_PSW, {{3, "aus"}, {5, "ein"}, {6, "deutsch"}, {7, "englisch"}, {10, "aktiv"}});
    }

    // The function values of the fixture KMB_E89.C05: LICHT without PSW, SPRACHE
    // "deutsch", HUPE "ein", FGNR[2] "ein", KODE the text 1A.
    static void KmbValues() {
        PutFktParaSwToArray(8, 6);
        PutFktParaSwToArray(13, 5);
        PutFktParaSwToArray(12, 5);
        ASSERT_EQ(SetVariableFswValue("KODE", "1A"), 0);
    }
    // The net data of KMB_E89.C05 with those values and HUPE unselected.
    static std::vector<NettoEntry> KmbNetto() {
        return {{0x211, 0x50, 0x70}, {0x212, 0x56, 0xFF}, {0x213, 0x78, 0xFF}, {0x215, 0x1B, 0xFF},
                {0x217, 0x0E, 0x0E}, {0x400, 0x00, 0xFF}, {0x401, 0x02, 0xFF}};
    }

    // Compiles a CBD of the records behind the header and its DATEINAME into
    // the series' data directory. False when it did not compile.
    bool WriteCbd(const std::string& name, const std::string& records) const {
        return CompileInto(env_, "data/" + name,
                           std::string(kCbdHeader) + "record DATEINAME \"" + name + "\"\n" + records);
    }

    // The entries of the net-data table at the addresses, in the given order,
    // with the table's count checked against them.
    static std::vector<NettoEntry> Netto(const std::vector<uint32_t>& addresses) {
        std::vector<NettoEntry> out;
        for (uint32_t a : addresses) {
            NettoEntry e{a, 0, 0};
            int err = 0;
            CDHGetNettoData(a, &e.data, &e.mask, &err);
            if (err == 0) out.push_back(e);
        }
        EXPECT_EQ(size_t(CDHGetNettoCount()), out.size());
        return out;
    }

    // True when the error list holds the entry of module CDH.
    static bool Listed(int code, const char* function, int step, const char* text) {
        return InErrorList(code, "CDH", function, step, text);
    }
};

}  // namespace cdhtest
