// Order streams: the parser's token rules and the comparison of two orders,
// one table of stream pairs.
#include "conversion/vehicle/fastream.h"

#include <gtest/gtest.h>

namespace {

// n options "$A00" ... after a valid head.
std::string MitOptionen(size_t n) {
    std::string s = "X10_#0399";
    char opt[24];
    for (size_t i = 0; i < n; ++i) {
        // At least three hex digits keep the options distinct and four characters long: index 0
        // gives "$000", index 449 gives "$1C1". With 451 of them the stream has 9 + 451 * 4 = 1813
        // characters, so the count limit refuses it, not the length.
        std::snprintf(opt, sizeof opt, "$%03zX", i);
        s += opt;
    }
    return s;
}

// A valid head and n options "$ABCD" (2049 characters with 408).
std::string Lang(size_t n) {
    std::string s = "X10_#0399";
    // Each option adds five characters to a head of 9: 9 + 408 * 5 = 2049. 408 options stay below
    // the limit of 450, so only the length decides; 407 plus "$AB$AB" gives 2044 + 6 = 2050.
    for (size_t i = 0; i < n; ++i)
        s += "$ABCD";
    return s;
}

TEST(FaStreamTest, ComparesOrdersWhateverTheOrderOfTheirOptions) {
    // Rows for malformed text have the same stream on both sides: the two records could not
    // differ, so a 5 can only come from the parser. Rows for different orders use two well-formed
    // streams, so there the 5 comes from the comparison.
    const struct Case {
        const char* was;
        std::string a, b;
        int erg;
    } cases[] = {
        {"the same options in another order", "X10_#0399$205*A1+77|LACK1", "X10_+77|LACK1*A1$205#0399", 0},
        {"the prefix belongs to the option", "X10_#0399$123", "X10_#0399+123", 5},
        {"lower case reads as upper case", "x10_#0399$20a%ab&c1|x", "X10_#0399$20A%AB&C1|X", 0},
        {"another type key", "X10_#0399", "X12_#0399", 5},
        {"another date", "X10_#0399", "X10_#0499", 5},
        {"another % token", "X10_#0399%A", "X10_#0399%B", 5},
        {"an & token on one side only", "X10_#0399&A", "X10_#0399", 5},
        {"a later date replaces the earlier", "X10_#0199#0399", "X10_#0399", 0},
        {"| tokens in another order", "X10_#0399|A|B", "X10_#0399|B|A", 0},
        {"[A, A] against [A, B]", "X10_#0399$A$A", "X10_#0399$A$B", 5},
        {"[A, B] against [A, A]", "X10_#0399$A$B", "X10_#0399$A$A", 5},
        {"| tokens [A, A] against [A, B]", "X10_#0399|A|A", "X10_#0399|A|B", 5},
        {"one option more", "X10_#0399$A", "X10_#0399$A$B", 5},
        {"no # token", "X10_$205", "X10_$205", 5},
        {"a type key of 3 characters", "X10#0399", "X10#0399", 5},
        {"a 3-character type key", "X1_#0399", "X1_#0399", 5},
        {"a blank", "X10_#0399 $205", "X10_#0399 $205", 5},
        {"a tab", "X10_#0399\t", "X10_#0399\t", 5},
        {"month 13", "X10_#1302", "X10_#1302", 5},
        {"month 0", "X10_#0099", "X10_#0099", 5},
        {"a date of letters", "X10_#03A9", "X10_#03A9", 5},
        {"a date of 5 digits", "X10_#03999", "X10_#03999", 5},
        {"a fourth | token", "X10_#0399|A|B|C|D", "X10_#0399|A|B|C|D", 5},
        {"three | tokens", "X10_#0399|A|B|C", "X10_#0399|C|B|A", 0},
        {"a | token of 7 characters", "X10_#0399|ABCDEFG", "X10_#0399|ABCDEFG", 0},
        {"a | token of 8 characters", "X10_#0399|ABCDEFGH", "X10_#0399|ABCDEFGH", 5},
        {"an option of 5 characters", "X10_#0399$20555", "X10_#0399$20555", 5},
        {"an empty option", "X10_#0399$$205", "X10_#0399$$205", 5},
        {"an option with _", "X10_#0399$2_5", "X10_#0399$2_5", 5},
        {"a byte above 127", "X10_#0399$2\xC4", "X10_#0399$2\xC4", 5},
        {"a type key with _ inside", "X_10#0399", "X_10#0399", 5},
        {"an empty stream", "", "", 5},
        {"a leading separator", "#0399", "#0399", 5},
        {"450 options", MitOptionen(450), MitOptionen(450), 0},
        {"451 options", MitOptionen(451), MitOptionen(451), 5},
        {"2049 characters", Lang(408), Lang(408), 0},
        {"2050 characters", Lang(407) + "$AB$AB", Lang(407) + "$AB$AB", 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cmpFaStream(c.a, c.b), c.erg) << c.was;
}

TEST(FaStreamTest, TheRecordKeepsEveryTokenAsText) {
    FaRecord r;
    // An assert, since the checks below read the record this parse fills.
    ASSERT_EQ(parseFaStream("x10_#0399%ab&C1|L1*a1$205-7+77%CD", &r), 0);
    EXPECT_EQ(r.typ, "X10_");
    EXPECT_EQ(r.typKurz, "X10");
    EXPECT_EQ(r.datum, "#0399");
    // "%ab" is stored first as "%AB", then "%CD" overwrites it, as the record has one place for
    // this kind.
    EXPECT_EQ(r.prozent, "%CD");
    EXPECT_EQ(r.und, "&C1");
    EXPECT_EQ(r.striche, std::vector<std::string>({"|L1"}));
    // The four option prefixes share one list, filled in stream order; sorting happens only on the
    // comparison's own copies.
    EXPECT_EQ(r.optionen, std::vector<std::string>({"*A1", "$205", "-7", "+77"}));
    // A malformed stream leaves the record empty of what came before it.
    EXPECT_EQ(parseFaStream(std::string(kFaStreamMax + 1, 'A'), &r), 5);
    // The record still held the first order before this call; the parser clears it before the
    // length test returns 5, so nothing of that order is left.
    EXPECT_EQ(r.typ, "");
    EXPECT_TRUE(r.optionen.empty());
}

}  // namespace
