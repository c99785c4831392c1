// The series table: its built-in rows from coding/base and their roles.
#include "conversion/vehicle/series.h"

#include <gtest/gtest.h>

#include <map>

#include "coding/base/sys_conf.h"
#include "conversion/core/convstate.h"

namespace {

TEST(SeriesTest, TheBuiltInRowsFollowTheActionSeries) {
    const std::vector<SeriesRow>& rows = seriesTable();
    ASSERT_EQ(rows.size(), size_t(kSysConfActionSeriesCount));
    const BrRolle rollen[] = {BrRolle::kKmbZcs, BrRolle::kLm,   BrRolle::kLcm1, BrRolle::kLsz,
                              BrRolle::kLcm2,   BrRolle::kLcm3, BrRolle::kBc1};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].code, kSysConfActionSeries[i].code);
        EXPECT_EQ(rows[i].name, kSysConfActionSeries[i].name);
        EXPECT_EQ(rows[i].fzgTyp, sysConfSeriesNumber(rows[i].name.c_str()));
        EXPECT_GE(rows[i].code, 1000);
        EXPECT_LE(rows[i].code, 9999);
        EXPECT_EQ(rows[i].rolle, rollen[i]);
    }
    EXPECT_EQ(seriesPruefStandardTyp(), rows[0].fzgTyp);
    EXPECT_EQ(seriesRolle(rows[3].code), BrRolle::kLsz);
    EXPECT_EQ(seriesRolle(0), BrRolle::kKeine);
    EXPECT_EQ(seriesFind(1), nullptr);
}

TEST(SeriesTest, AirbagAttributesOfTheBuiltInRows) {
    // Three series whose airbag unit has no coding index, one whose indexes 5
    // to 8 are new-type units, never both.
    int ohne = 0, neu = 0;
    for (const SeriesRow& r : seriesTable()) {
        ohne += seriesAbgOhneCodIndex(r.code);
        neu += seriesAbgIndexNeuAb5(r.code);
        EXPECT_FALSE(r.abgOhneCodIndex && r.abgIndexNeuAb5) << r.name;
    }
    EXPECT_EQ(ohne, 3);
    EXPECT_EQ(neu, 1);
    EXPECT_FALSE(seriesAbgOhneCodIndex(0));
    EXPECT_FALSE(seriesAbgIndexNeuAb5(0));
}

TEST(SeriesTest, TwoStageRulesOfTheBuiltInRows) {
    // Four series always two-stage, one each for the rules A, B and C; the
    // rule-C series is the one whose front airbags have no third stage.
    std::map<AbgZweistufenRegel, int> regeln;
    int ohne_stufe3 = 0;
    for (const SeriesRow& r : seriesTable()) {
        ++regeln[seriesAbgZweistufenRegel(r.name)];
        ohne_stufe3 += seriesAbgOhneStufe3(r.code);
        EXPECT_EQ(seriesAbgOhneStufe3(r.code), r.abgZweistufenRegel == AbgZweistufenRegel::kC) << r.name;
    }
    EXPECT_EQ(regeln[AbgZweistufenRegel::kImmer], 4);
    EXPECT_EQ(regeln[AbgZweistufenRegel::kA], 1);
    EXPECT_EQ(regeln[AbgZweistufenRegel::kB], 1);
    EXPECT_EQ(regeln[AbgZweistufenRegel::kC], 1);
    EXPECT_EQ(ohne_stufe3, 1);
    EXPECT_EQ(seriesAbgZweistufenRegel("QXX"), AbgZweistufenRegel::kNie);
    EXPECT_EQ(seriesAbgZweistufenRegel(""), AbgZweistufenRegel::kNie);
}

TEST(SeriesTest, TestsInstallRowsOfTheirOwn) {
    seriesSetTable({{1010, "X10", 36, BrRolle::kLm, false}});
    EXPECT_EQ(seriesTable().size(), 1u);
    EXPECT_EQ(seriesPruefStandardTyp(), 0);
    convState().brCode = 1010;
    EXPECT_EQ(getBrName(), "X10");
    EXPECT_EQ(getFzgTyp(), 36);
    seriesSetTable({});
    EXPECT_EQ(seriesTable().size(), 7u);
    EXPECT_EQ(getBrName(), "QXX");
    EXPECT_EQ(getFzgTyp(), 0);
}

}  // namespace
