// Tests of batch coding: the control-file reader, the report's lines and whole
// runs on the fixture series X10 over the simulated vehicle.
#include "coding/coapi/verplatz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coding_test_env.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapi_test_util.h"
#include "common/test_util.h"
#include "platform/profile.h"

namespace {

const std::string kFixture = std::string(TREL_TESTDATA) + "/verplatz/";

// --- The control-file reader ---------------------------------------------------------

// One record as read: kind, fields, fixed pairs and the ident table's pairs.
std::string RecordSummary(const CSteuerDatei& s, const std::string& gm, const std::string& sa,
                          const std::string& vn, const std::string& sixth) {
    std::string out = std::string(1, s.GetKind()) + " " + s.GetRecordNumber() + " " + s.GetFgNr();
    out += s.GetKind() == 'Z' ? " " + gm + " " + sa + " " + vn + (sixth.empty() ? "" : " " + sixth)
                              : " " + s.GetAuftrag();
    for (const VerplatzFswPsw& p : s.GetFswPsw())
        out += " X:" + p.fsw + "=" + p.psw;
    std::string sg, index, ident;
    for (int first = 1; coapiGetSgIdInfo(first, &sg, &index) == 1; first = 0)
        ident += (ident.empty() ? " Y:" : ",") + sg + "=" + index;
    return out + ident + (coapiGetCILesenErfolgt() ? " (read)" : "");
}

// Reads every record of the control text: the records separated by " | ",
// ending with "end" or "bad: " and the head of the bad line.
std::string ReadAll(const std::string& text) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "steuer.dat", text);
    CSteuerDatei steuer;
    EXPECT_EQ(steuer.Open(dir / "steuer.dat"), 1);
    std::string out;
    for (;;) {
        std::string gm, sa, vn, sixth;
        const int r = steuer.ReadRecord(&gm, &sa, &vn, &sixth);
        if (r == CSteuerDatei::kEnd) return out + "end";
        if (r == CSteuerDatei::kBad) return out + "bad: " + steuer.GetLine().substr(0, 24);
        if (r != 0) return out + "result " + std::to_string(r);
        out += RecordSummary(steuer, gm, sa, vn, sixth) + " | ";
    }
}

const char kZ[] = "Z 001 1234567 5A3000010 3500000000000000G 00000000003";
const std::string kZRead = "Z 001 1234567 5A3000010 3500000000000000G 00000000003";

// What ReadAll shows for a bad line.
std::string Bad(const std::string& line) {
    return "bad: " + line.substr(0, 24);
}

TEST(VerplatzReaderTest, ReadsTheRecordsOfTheControlFile) {
    const std::string padding(2247 - std::string(kZ).size(), ' ');
    const std::string overlong = "; " + std::string(2246, '-') + "Z 002 7654321 5A3000010 X Y\n";
    struct Case {
        const char* name;
        std::string text;
        std::string records;
    };
    const Case cases[] = {
        {"a Z record with X and Y lines, an A record continued over two lines",
         testutil::ReadFile(kFixture + "steuer.dat"),
         kZRead + " X:SPRACHE=deutsch Y:KMB=06,LM=10 (read) | A 002 7654321 X10_0399#205*430 | end"},
        {"LF lines alike", "Z 001 1234567 5A3000010 3500000000000000G 00000000003 S6\nX LICHT ein\nX A b\n",
         kZRead + " S6 X:LICHT=ein X:A=b | end"},
        {"an A line whose fourth field is no backslash is whole", "A 001 F X10_0399 +\nA 002 F X10_#0399\n",
         "A 001 F X10_0399 | A 002 F X10_#0399 | end"},
        {"the file ends during continuation lines", "A 001 F X10_ \\\n0399 \\\n", "A 001 F X10_0399 | end"},
        {"lines of other kinds are passed over",
         "z 009 F 1 2 3\n Z 008 F 1 2 3\n\n; Z\nQ\n" + std::string(kZ) + "\nx LICHT\n", kZRead + " | end"},
        {"an M line ends a record", std::string(kZ) + "\nM 001_CODIERSCHL WORT\nY KM 01\nX A b\n",
         kZRead + " | " + Bad("X A b\n")},
        {"a Z line with four fields", "Z 001 F 5A3000010 3500000000000000G\n" + std::string(kZ),
         Bad("Z 001 F 5A3000010 3500000000000000G\n")},
        {"a Z field beyond its limit", "Z 0001 F 5A3000010 3500000000000000G 00000000003\n",
         Bad("Z 0001 F 5A3000010 3500000000000000G")},
        {"an A line with two fields", "A 001 F\n", "bad: A 001 F\n"},
        {"an M line without _CODIERSCHL at its sixth character", std::string(kZ) + "\nM 01_CODIERSCHL WORT\n",
         kZRead + " | bad: M 01_CODIERSCHL WORT\n"},
        {"an X line with three fields", std::string(kZ) + "\nX A b c\n", "bad: X A b c\n"},
        {"X lines before any record make a record without order", "X LICHT ein\n" + std::string(kZ) + "\n",
         Bad(kZ)},
        {"Y lines right after an M line as well", "M 001_CODIERSCHL WORT\nY ZV 0A\n", "bad: Y ZV 0A\n"},
        {"a Y line of two pairs", std::string(kZ) + "\nY ZV 0A    DME 12\n",
         kZRead + " Y:ZV=0A,DME=12 (read) | end"},
        {"a Y line without pairs", std::string(kZ) + "\nY\nY   \n", kZRead + " | end"},
        {"a name without its index", std::string(kZ) + "\nY ZV 0A DME\n", "bad: Y ZV 0A DME\n"},
        {"a name of six characters", std::string(kZ) + "\nY ABCDEF 01\n", "bad: Y ABCDEF 01\n"},
        {"an index that is no hexadecimal number", std::string(kZ) + "\nY ZV 0G\n", "bad: Y ZV 0G\n"},
        {"an index of three digits", std::string(kZ) + "\nY ZV 012\n", "bad: Y ZV 012\n"},
        {"a name with another character", std::string(kZ) + "\nY Z-V 01\n", "bad: Y Z-V 01\n"},
        {"only 199 characters after the Y are read",
         std::string(kZ) + "\nY" + std::string(194, ' ') + "ZV 0A DME 12\n",
         kZRead + " Y:ZV=0A (read) | end"},
        {"a line of 2248 characters with its line end", std::string(kZ) + padding + "\r\n",
         kZRead + " | end"},
        {"a character more is a bad line", std::string(kZ) + padding + " \n", Bad(kZ)},
        {"a longer line is bad, its tail never a line of its own", overlong + std::string(kZ) + "\n",
         Bad(overlong)},
        {"an order text beyond 2048 characters",
         "A 001 F " + std::string(2000, 'O') + " \\\n" + std::string(49, 'O') + "\n",
         Bad(std::string(49, 'O'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadAll(c.text), c.records);
    }
}

TEST(VerplatzReaderTest, ANotOpenedFileAnswersMinusThree) {
    CSteuerDatei steuer;
    std::string gm, sa, vn;
    EXPECT_EQ(steuer.ReadLine(), CSteuerDatei::kNotOpen);
    EXPECT_EQ(steuer.Open("/nonexistent/steuer.dat"), 0);
    EXPECT_EQ(steuer.ReadRecord(&gm, &sa, &vn, nullptr), CSteuerDatei::kNotOpen);
}

}  // namespace
