// ECU tables and ECU selection: which ECUs a vehicle type can carry (the ECU
// table of its vehicle type), which of them the vehicle carries (the fitted-ECU
// list from progbld or from the coding API), and which one the steps work on
// (the active ECU, chosen from the action's menu and item).
//
// The tables and the fitted-ECU data live in the generator state (generator.h),
// the active ECU in the conversion state (convstate.h). The built-in tables are
// fictional rows of this system; tests may install their own. One thread at a
// time; nothing throws.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/core/convstate.h"

// Row limits of an ECU table and the fitted-ECU data.
constexpr int kSgTabMaxZeilen = 40;
constexpr int kSgNrMax = 160;
constexpr size_t kSgListeMax = 199;  // characters of sgListeText
constexpr size_t kSgNameMax = 10;    // a fitted name longer than this is split

// One row of an ECU table.
struct SgTabEntry {
    int16_t sgNr = -1;   // ECU number; a negative number ends the table
    std::string name;    // short name as progbld reports it (at most 20 characters)
    std::string sgName;  // description name, padded with dots to five characters
};

// The ECU table of one vehicle type.
struct SgTabelle {
    int16_t fzgTyp = 0;
    std::vector<SgTabEntry> zeilen;
};

// The fitted-ECU data of the current vehicle.
struct SgFunde {
    int16_t kmbArt = 0;                                   // cluster kind: 0, 10, 16 or 110
    std::string sgListeText;                              // fitted names, each followed by ","
    std::array<bool, kSgNrMax + 1> sgVerbaut{};           // fitted marks by ECU number
    std::array<std::string, kSgTabMaxZeilen> sgGefunden;  // fitted name of each table row
    std::array<int16_t, kSgTabMaxZeilen> sgMenNrTab{};    // menu number of each table row
};

// The tables in use (the built-in ten unless a test installed others).
const std::vector<SgTabelle>& ecuTabTables();
// Installs tables (tests); an empty list restores the built-in ones.
void ecuTabSetTables(std::vector<SgTabelle> tables);

// Makes the table of the vehicle type current: 0, or -1 with no table, 0 rows
// and vehicle type 0 for a type without a table. (Command 7.)
int waehleSgTabelle(int fzg_typ);
// Position of the first row with the ECU number, -1 when absent. (Command 8.)
int sgTabPosVonNr(int sg_nr);
// Position of the first row whose description name equals text in its first 9
// characters, -1 when absent. (Command 16.)
int sgTabPosVonName(const char* text);
// Determines the fitted ECUs of a ZCS vehicle through progbld (SG_ERMITL) and
// puts the list into sgListeText: progbld's exit code, or -1 when its result
// line is missing, incomplete or longer than 199 characters. A failing run
// leaves the list empty, never an earlier vehicle's. (Command 4.)
int gprog_sg_ermitl();
// Evaluates sgListeText into the fitted marks, names and menu numbers. (Command 5.)
int leseSgListe();
// 1 when the ECU number is fitted after a fresh leseSgListe, else 0. (Command 28.)
int tstSgVerbaut(int sg_nr);
// The ECU menu number of an ECU number.
int sgNrZuMenNr(int sg_nr);
// 0 and the fitted name of the row with that menu number, or -1 and "".
int getAktSgName(int men_nr, std::string* name);
// The name of the cluster ECU that holds the vehicle data ("XXX" for a series
// without role).
void getKmbSgName(std::string* name);
int sgTypMitKmbArt(int sg_typ);
int sgTypZuSgNr(int sg_typ);
int sgTabPosVonTyp(int sg_typ);
// Makes the ECU of the menu number active (sgMenNr, sgTyp, sgVariante, sgTabPos).
void setactsg(int men_nr);

// Steps. SgListe: the fitted-ECU list of the vehicle (2074; 2055, 2057, 2073).
RetEvent SgListe();
// With an ECU number: 2000 when fitted, else 2001. With 0: renumbers the marks
// and sets ewsStatus 1720 when the immobiliser is fitted; 2075.
RetEvent readVerbauteSg(int sg_nr);
// Selects the ECU of the retrofit module's menu item; 3042.
RetEvent selectSgByMenue();
