// Tests of the vehicle-data checks of context, read and run calls.
#include "trellib/core/trelcheck.h"

#include <gtest/gtest.h>

namespace {

// Drives the vehicle check through a table of series rows, vehicles and expected results, then
// compares runs with one stored vehicle. Zcs supplies a complete ZCS vehicle, and the failing
// cases mostly depart from such a vehicle in one respect, so the code returned points at the rule
// that was broken.
const char kVin17[] = "WVA12345671234567";

TrelVehicleIdent Zcs(const std::string& vin) {
    // The parts have 9, 17 and 11 characters, as long as the placeholders; the table shows that
    // one more character in any of them gives 8005.
    return {"E46", vin, "GM0000001", "SA00000000000000A", "VN000000001", ""};
}

TEST(TrelCheckTest, VehicleData) {
    struct Case {
        int row;
        TrelVehicleIdent v;
        int rc, isFa;
    } cases[] = {
        {2, Zcs("1234567"), 0, 0},
        {2, Zcs(kVin17), 0, 0},
        {2, Zcs(std::string(kVin17) + "X"), 0, 0},
        {2, Zcs("123456"), 8004, 0},
        {2, Zcs(std::string(kVin17).substr(0, 16)), 8004, 0},
        {2, Zcs(std::string(kVin17) + "XY"), 8004, 0},
        {2, Zcs(""), 8004, 0},
        {2, Zcs("12/4567"), 8004, 0},
        {2, Zcs("abc4567"), 8004, 0},
        // order-based: row 4 with empty or placeholder ZCS parts, in any case
        {4, {"E53", kVin17, "", "", "", "#0904*E53#&A"}, 0, 1},
        {4, {"E53", kVin17, "ffffffffp", "ffffffffffffffffe", "fffffffffff", "#0904*E53#&A"}, 0, 1},
        {4, {"E53", kVin17, "", "", "", ""}, 8005, 1},
        {4, Zcs(kVin17), 0, 0},
        {2, {"E46", kVin17, "", "", "", "#0904*E46#&A"}, 8006, 0},  // only row 4 takes orders
        {2, {"E46", kVin17, "GM0000001", "SA00000000000000A", "VN000000001", "#A"}, 8006, 0},
        {2, {"E46", kVin17, "GM0000001", "", "VN000000001", ""}, 8005, 0},
        {2, {"E46", kVin17, "GM00000012", "SA00000000000000A", "VN000000001", ""}, 8005, 0},
        {2, {"E46", kVin17, "GM0000001", "SA00000000000000AB", "VN000000001", ""}, 8005, 0},
        {2, {"E46", kVin17, "GM0000001", "SA00000000000000A", "VN0000000012", ""}, 8005, 0},
        {4, {"E53", kVin17, "", "", "", std::string(2052, 'A')}, 8005, 0},
    };
    for (const Case& c : cases) {
        // The check sets only 0 or 1, so a 7 left over would show that it never wrote the flag.
        int isFa = 7;
        EXPECT_EQ(trelCheckVehicleData(c.row, c.v, &isFa), c.rc) << c.v.fgNr << " " << c.v.gm;
        // Row 4 without an order expects 1, but with the over-long order 0, because lengths are
        // tested before the kind is decided.
        EXPECT_EQ(isFa, c.isFa) << c.v.fgNr << " " << c.v.gm;
    }
}

TEST(TrelCheckTest, RunRepeatsContext) {
    const TrelVehicleIdent stored = Zcs(kVin17);
    // Each copy gets one changed text, so each mismatch below rests on that field alone.
    TrelVehicleIdent other_vin = stored, other_sa = stored, other_br = stored;
    other_vin.fgNr = "WVA12345671234568";
    other_sa.sa = "SA00000000000000B";
    // Differs from "E46" in case only, which the exact comparison must refuse.
    other_br.br = "e46";
    EXPECT_EQ(trelCheckRunData(307, stored, 307, stored), 0);
    EXPECT_EQ(trelCheckRunData(0, stored, 307, stored), 0);  // context of every action
    EXPECT_EQ(trelCheckRunData(307, stored, 306, stored), 8007);
    EXPECT_EQ(trelCheckRunData(307, stored, 307, other_vin), 8007);
    EXPECT_EQ(trelCheckRunData(307, stored, 307, other_sa), 8007);
    EXPECT_EQ(trelCheckRunData(307, stored, 307, other_br), 8007);
}

}  // namespace
