// The built-in series rows and their lookups.
#include "conversion/series.h"

#include "coding/base/sys_conf.h"

namespace {

// The role of each action-library row, in kSysConfActionSeries' order.
constexpr BrRolle kRollen[kSysConfActionSeriesCount] = {
    BrRolle::kKmbZcs, BrRolle::kLm,   BrRolle::kLcm1, BrRolle::kLsz,
    BrRolle::kLcm2,   BrRolle::kLcm3, BrRolle::kBc1,
};

std::vector<SeriesRow> BuiltIn() {
    std::vector<SeriesRow> rows;
    for (int i = 0; i < kSysConfActionSeriesCount; ++i) {
        const SysConfActionSeries& s = kSysConfActionSeries[i];
        // The row at index 0 is marked as pruefStandard, so with the built-in table
        // seriesPruefStandardTyp gives that row's fzgTyp.
        rows.push_back({s.code, s.name, int16_t(sysConfSeriesNumber(s.name)), kRollen[i], i == 0});
    }
    return rows;
}

// Built on the first call, then shared by the lookups and seriesSetTable.
std::vector<SeriesRow>& Rows() {
    static std::vector<SeriesRow> rows = BuiltIn();
    return rows;
}

}  // namespace

const std::vector<SeriesRow>& seriesTable() {
    return Rows();
}

void seriesSetTable(std::vector<SeriesRow> rows) {
    // An empty vector brings the built-in rows back. Replacing the rows invalidates pointers that
    // seriesFind gave out before.
    Rows() = rows.empty() ? BuiltIn() : std::move(rows);
}

const SeriesRow* seriesFind(int32_t code) {
    for (const SeriesRow& r : Rows())
        if (r.code == code) return &r;
    return nullptr;
}

BrRolle seriesRolle(int32_t code) {
    const SeriesRow* r = seriesFind(code);
    return r ? r->rolle : BrRolle::kKeine;
}

int16_t seriesPruefStandardTyp() {
    // The first marked row wins; the result is 0 when none is marked.
    for (const SeriesRow& r : Rows())
        if (r.pruefStandard) return r.fzgTyp;
    return 0;
}
