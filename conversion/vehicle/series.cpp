// The built-in series rows and their lookups.
#include "conversion/vehicle/series.h"

#include "coding/base/sys_conf.h"

namespace {

// The role of each action-library row, in kSysConfActionSeries' order.
constexpr BrRolle kRollen[kSysConfActionSeriesCount] = {
    BrRolle::kKmbZcs, BrRolle::kLm,   BrRolle::kLcm1, BrRolle::kLsz,
    BrRolle::kLcm2,   BrRolle::kLcm3, BrRolle::kBc1,
};

// The program code of each row ('\0': none) and its cluster VIN layout.
constexpr char kProgCodes[kSysConfActionSeriesCount] = {'4', '9', '8', '\0', '5', '3', '\0'};
constexpr KmbVinLayout kKmbVin[kSysConfActionSeriesCount] = {
    KmbVinLayout::kSechsBit, KmbVinLayout::kGepackteZiffern,   KmbVinLayout::kRoh,
    KmbVinLayout::kSechsBit, KmbVinLayout::kBuchstabenZiffern, KmbVinLayout::kBuchstabenZiffern,
    KmbVinLayout::kSechsBit,
};
// The template of the km-offset write program: the light module series and the
// first light control module series write the offset by a VM program.
const char* const kKmVorlagen[kSysConfActionSeriesCount] = {"", "kmoff_lm.vm", "kmoff_lcm.vm", "", "", "",
                                                            ""};
// The cluster-lookup series: the one whose vehicles may be order-based.
constexpr int kKmbSucheZeile = 3;
// The series of the climate-control option change (the second light control
// module's series, whose fitted IHKA the ECU list takes over).
constexpr int kIhkaZeile = 4;
// The cluster replacement group of each row (0: none).
constexpr int16_t kKmbTauschGruppen[kSysConfActionSeriesCount] = {1, 2, 3, 0, 4, 0, 0};
// The light switch centre's series: its order-based vehicles find the
// navigation unit under its name, and its unit tells US English apart.
constexpr int kFaNaviZeile = 3;
// The airbag units without a coding index (the first light control module,
// light switch centre and on-board computer series; the light module series'
// newer units have one) and the series whose coding indexes 5 to 8 are
// new-type units (the cluster-ZCS series).
constexpr bool kAbgOhneCodIndex[kSysConfActionSeriesCount] = {false, false, true, true, false, false, true};
constexpr int kAbgNeuAb5Zeile = 0;
// The two-stage rule of each row's front airbags; the rule-C series is the one
// whose front airbags have no third switch.
constexpr AbgZweistufenRegel kAbgZweistufen[kSysConfActionSeriesCount] = {
    AbgZweistufenRegel::kA,     AbgZweistufenRegel::kImmer, AbgZweistufenRegel::kImmer,
    AbgZweistufenRegel::kImmer, AbgZweistufenRegel::kB,     AbgZweistufenRegel::kC,
    AbgZweistufenRegel::kImmer,
};

std::vector<SeriesRow> BuiltIn() {
    std::vector<SeriesRow> rows;
    for (int i = 0; i < kSysConfActionSeriesCount; ++i) {
        const SysConfActionSeries& s = kSysConfActionSeries[i];
        rows.push_back({.code = s.code,
                        .name = s.name,
                        .fzgTyp = int16_t(sysConfSeriesNumber(s.name)),
                        .rolle = kRollen[i],
                        .pruefStandard = i == 0,
                        .progCode = kProgCodes[i],
                        .kmbVin = kKmbVin[i],
                        .kmbSuche = i == kKmbSucheZeile,
                        .kmSchreibVorlage = kKmVorlagen[i],
                        .ihkaAendern = i == kIhkaZeile});
        rows.back().usEnglischNavi = i == kFaNaviZeile;
        rows.back().kmbTauschGruppe = kKmbTauschGruppen[i];
        rows.back().faNaviSerie = i == kFaNaviZeile;
        rows.back().abgOhneCodIndex = kAbgOhneCodIndex[i];
        rows.back().abgIndexNeuAb5 = i == kAbgNeuAb5Zeile;
        rows.back().abgZweistufenRegel = kAbgZweistufen[i];
        rows.back().abgOhneStufe3 = kAbgZweistufen[i] == AbgZweistufenRegel::kC;
    }
    return rows;
}

std::vector<SeriesRow>& Rows() {
    static std::vector<SeriesRow> rows = BuiltIn();
    return rows;
}

}  // namespace

const std::vector<SeriesRow>& seriesTable() {
    return Rows();
}

void seriesSetTable(std::vector<SeriesRow> rows) {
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
    for (const SeriesRow& r : Rows())
        if (r.pruefStandard) return r.fzgTyp;
    return 0;
}

int16_t seriesKmbZcsTyp() {
    for (const SeriesRow& r : Rows())
        if (r.rolle == BrRolle::kKmbZcs) return r.fzgTyp;
    return 0;
}

KmbVinLayout seriesKmbVin(int32_t code) {
    const SeriesRow* r = seriesFind(code);
    return r ? r->kmbVin : KmbVinLayout::kSechsBit;
}

std::string seriesNameVonRolle(BrRolle rolle) {
    for (const SeriesRow& r : Rows())
        if (r.rolle == rolle) return r.name;
    return "";
}

std::string seriesKmbSuche() {
    for (const SeriesRow& r : Rows())
        if (r.kmbSuche) return r.name;
    return "";
}

int16_t seriesIhkaTyp() {
    for (const SeriesRow& r : Rows())
        if (r.ihkaAendern) return r.fzgTyp;
    return 0;
}

bool seriesUsEnglischNavi(int32_t code) {
    const SeriesRow* r = seriesFind(code);
    return r && r->usEnglischNavi;
}

int16_t seriesKmbTauschGruppe(int32_t code) {
    const SeriesRow* r = seriesFind(code);
    return r ? r->kmbTauschGruppe : 0;
}

std::string seriesFaNaviName() {
    for (const SeriesRow& r : Rows())
        if (r.faNaviSerie) return r.name;
    return "";
}

bool seriesAbgOhneCodIndex(int32_t code) {
    const SeriesRow* r = seriesFind(code);
    return r && r->abgOhneCodIndex;
}

bool seriesAbgIndexNeuAb5(int32_t code) {
    const SeriesRow* r = seriesFind(code);
    return r && r->abgIndexNeuAb5;
}

bool seriesAbgOhneStufe3(int32_t code) {
    const SeriesRow* r = seriesFind(code);
    return r && r->abgOhneStufe3;
}

AbgZweistufenRegel seriesAbgZweistufenRegel(const std::string& name) {
    for (const SeriesRow& r : seriesTable())
        if (!name.empty() && r.name == name) return r.abgZweistufenRegel;
    return AbgZweistufenRegel::kNie;
}
