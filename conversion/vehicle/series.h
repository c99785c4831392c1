// The conversion library's series table: one row per vehicle series the
// workshop actions serve, with the series code as the action library delivers
// it, the three-character series name, the two-digit vehicle-type number (passed
// to progbld, selects the ECU table) and the attributes by which the steps tell
// the series apart instead of testing series codes.
//
// The rows take their codes and names from coding/base (kSysConfActionSeries)
// and their vehicle-type numbers from the system's ten series (kSysConfSeries).
// Tests may install rows of their own. Process-wide, one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The role of a series in the ECU rules; each series has exactly one.
enum class BrRolle {
    kKeine,   // no series of the table
    kKmbZcs,  // its ZCS may be kept in the instrument cluster
    kLm,      // light module
    kLcm1,    // first light control module series
    kLcm2,    // second light control module series
    kLcm3,    // third light control module series
    kLsz,     // light switch centre; its vehicles may be order-based
    kBc1,     // on-board computer module
};

// How the instrument cluster of a series holds the short VIN in its data bytes.
enum class KmbVinLayout {
    kSechsBit,           // 6-bit characters (the default)
    kRoh,                // the characters themselves
    kGepackteZiffern,    // two characters in packed bits, five digits in half bytes
    kBuchstabenZiffern,  // two letters, five digits in half bytes
};

// How a series tells that a front airbag is two-stage (tstAbgZweistufig).
enum class AbgZweistufenRegel {
    kNie,    // never
    kImmer,  // always
    kA,      // VN bits of the passenger and driver airbags
    kB,      // other VN bits
    kC,      // the unit's coding index, the order option or a VN bit
};

struct SeriesRow {
    int32_t code = 0;    // the vehicle maker's series code
    std::string name;    // three characters
    int16_t fzgTyp = 0;  // vehicle-type number
    BrRolle rolle = BrRolle::kKeine;
    bool pruefStandard = false;  // the default check series of progbld's checks
    char progCode = 0;           // the code in fixed VM program names; 0: none
    KmbVinLayout kmbVin = KmbVinLayout::kSechsBit;
    bool kmbSuche = false;  // the one series whose cluster description is looked up
    // The template of the km-offset write program "ikewroff.vm" (a file of the
    // read directories); empty for series that write the offset otherwise.
    std::string kmSchreibVorlage{};
    bool ihkaAendern = false;      // the series whose type the climate-control option change passes
    bool usEnglischNavi = false;   // its navigation unit tells US English from English
    int16_t kmbTauschGruppe = 0;   // the cluster replacement group 1 to 4; 0: none
    bool faNaviSerie = false;      // its name finds the navigation unit of order-based vehicles
    bool abgOhneCodIndex = false;  // its airbag unit has no coding index
    bool abgIndexNeuAb5 = false;   // airbag coding indexes 5 to 8 are new-type (16-character block)
    bool abgOhneStufe3 = false;    // its front airbags have no third coding switch
    AbgZweistufenRegel abgZweistufenRegel = AbgZweistufenRegel::kNie;
};

// The rows in use (the built-in ones unless a test installed others).
const std::vector<SeriesRow>& seriesTable();
// Installs rows (tests); an empty list restores the built-in rows.
void seriesSetTable(std::vector<SeriesRow> rows);

// The row of a series code, or null.
const SeriesRow* seriesFind(int32_t code);
// The role of a series code (kKeine for a code without a row).
BrRolle seriesRolle(int32_t code);
// The vehicle-type number of the default check series (0 when no row is marked).
int16_t seriesPruefStandardTyp();
// The vehicle-type number of the cluster-ZCS series (0 when no row has that role).
int16_t seriesKmbZcsTyp();
// The cluster VIN layout of a series code (6-bit for a code without a row).
KmbVinLayout seriesKmbVin(int32_t code);
// The name of the first series of role rolle, "" when no row has it.
std::string seriesNameVonRolle(BrRolle rolle);
// The series name of the cluster-lookup series, "" when no row is marked.
std::string seriesKmbSuche();
// The vehicle-type number of the climate-control option change's series (0
// when no row is marked).
int16_t seriesIhkaTyp();
// Whether the navigation unit of the series code tells US English apart
// (false for a code without a row).
bool seriesUsEnglischNavi(int32_t code);
// The cluster replacement group of the series code, 0 for none or no row.
int16_t seriesKmbTauschGruppe(int32_t code);
// The series name under which order-based vehicles find their navigation
// unit, "" when no row is marked.
std::string seriesFaNaviName();
// The airbag attributes of a series code (false for a code without a row).
bool seriesAbgOhneCodIndex(int32_t code);
bool seriesAbgIndexNeuAb5(int32_t code);
bool seriesAbgOhneStufe3(int32_t code);
// The two-stage rule of the series of that name (never for a name without a row).
AbgZweistufenRegel seriesAbgZweistufenRegel(const std::string& name);
