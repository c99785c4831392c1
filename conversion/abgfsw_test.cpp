// The airbag coding switches: the two-stage rules of the series, and both
// steps on a simulated airbag unit coded through the coding library.
#include "conversion/abgfsw.h"

#include <gtest/gtest.h>

#include "coding/coapi/coapi4.h"
#include "conversion/airbag.h"
#include "conversion/conv_test_util.h"

namespace {

// Fixture with one made-up series per two-stage rule, so a case picks its rule through the series
// name alone.
class AbgZweistufigTest : public convtest::ConvTest {
  protected:
    void SetUp() override {
        seriesSetTable({{1, "XIM", 36}, {2, "XRA", 36}, {3, "XRB", 36}, {4, "XRC", 36}, {5, "XNI", 36}});
        std::vector<SeriesRow> rows = seriesTable();
        // Parallel to the rows above: regeln[i] goes to row i, so XRA gets kA and XNI kNie. A row
        // added there needs an entry here, or the loop reads past the array.
        const AbgZweistufenRegel regeln[] = {AbgZweistufenRegel::kImmer, AbgZweistufenRegel::kA,
                                             AbgZweistufenRegel::kB, AbgZweistufenRegel::kC,
                                             AbgZweistufenRegel::kNie};
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i].abgZweistufenRegel = regeln[i];
        seriesSetTable(rows);
        // The base fixture's constructor resets neither the call data nor the airbag state, so
        // both are set here.
        convtest::Call().isFa = 0;
        abgState().abgCodIndex = 0;
    }
};

TEST_F(AbgZweistufigTest, RulesBySeries) {
    // Near misses pin each rule down: for XRB with 3209 the second byte 04 or 10 gives 1, but 03
    // gives 0. QXX is not in the table and yields 0 even with every bit set.
    const struct {
        const char* br;
        uint16_t option;
        const char* vn;
        uint8_t ci;
        int expected;
    } cases[] = {
        {"XIM", 3208, "", 0, 1},
        {"XIM", 3210, "", 0, 1},
        {"XNI", 3209, "FFFFFFFFFF", 0xFF, 0},
        {"QXX", 3209, "FFFFFFFFFF", 0, 0},
        {"XRA", 3209, "0100000000", 0, 1},
        {"XRA", 3209, "0200000000", 0, 0},
        {"XRA", 3208, "0100000000", 0, 0},
        {"XRA", 3208, "0100000001", 0, 1},
        {"XRA", 3208, "", 0, 0},
        {"XRA", 3210, "FFFFFFFFFF", 0, 0},
        {"XRB", 3209, "0004000000", 0, 1},
        {"XRB", 3209, "0010000000", 0, 1},
        {"XRB", 3209, "0003000000", 0, 0},
        {"XRB", 3208, "0040000000", 0, 1},
        {"XRB", 3208, "0050000000", 0, 1},
        {"XRB", 3208, "0004000000", 0, 0},
        {"XRB", 3208, "00G0000000", 0, 0},
        {"XRC", 3209, "", 0x31, 1},
        {"XRC", 3209, "", 0x30, 0},
        {"XRC", 3208, "0000200000", 0, 1},
        {"XRC", 3208, "0000100000", 0x40, 0},
    };
    for (const auto& c : cases) {
        // The coding index reaches the function through this shared state, not as an argument, so
        // it must be set before each call.
        abgState().abgCodIndex = c.ci;
        EXPECT_EQ(tstAbgZweistufig(c.br, c.option, c.vn), c.expected)
            << c.br << " " << c.option << " " << c.vn;
    }
}

}  // namespace
