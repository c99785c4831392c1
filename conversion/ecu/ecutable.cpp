// The ten built-in ECU tables, the fitted-ECU determination and evaluation, and
// the selection of the active ECU.
#include "conversion/ecu/ecutable.h"

#include <cstdio>
#include <cstring>

#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "conversion/convevent.h"
#include "conversion/vehicle/series.h"
#include "conversion/vehicle/vehicledata.h"
#include "conversion/vmjobs/childprog.h"
#include "conversion/vmjobs/generator.h"

namespace {

// The built-in tables of the system's vehicle types. The order of the rows
// matters: a fitted name takes the first row whose name is a prefix of it.
std::vector<SgTabelle> BuiltIn() {
    // An sgNr above 100 marks a variant of a basic ECU, for example 110 beside 10. In type 53
    // "KMBI" must stand before "KMB", otherwise a fitted KMBI would take the row of 110. Of two
    // rows with the same name, such as 14 and 114 in type 38, a fitted name reaches the first; the
    // second is found by its number or its sgName.
    return {
        {.fzgTyp = 36,
         .zeilen = {{.sgNr = 10, .name = "KMB", .sgName = "KOMBI"},
                    {.sgNr = 11, .name = "GM3", .sgName = "GM3.."},
                    {.sgNr = 16, .name = "EWS", .sgName = "EWS.."},
                    {.sgNr = 19, .name = "ABG", .sgName = "ABG.."},
                    {.sgNr = 30, .name = "IHKA", .sgName = "IHKA."},
                    {.sgNr = 50, .name = "ASC", .sgName = "ASC.."},
                    {.sgNr = 54, .name = "EDC", .sgName = "EDC3."},
                    {.sgNr = 85, .name = "RAD", .sgName = "RAD.."}}},
        {.fzgTyp = 38,
         .zeilen = {{.sgNr = 10, .name = "IKE", .sgName = "IKE.."},
                    {.sgNr = 110, .name = "KMB", .sgName = "KOMBI"},
                    {.sgNr = 11, .name = "GMII", .sgName = "GMII."},
                    {.sgNr = 14, .name = "LCM", .sgName = "LCM.."},
                    {.sgNr = 114, .name = "LCM", .sgName = "LCM2."},
                    {.sgNr = 16, .name = "EWS", .sgName = "EWS.."},
                    {.sgNr = 18, .name = "DWA", .sgName = "DWA.."},
                    {.sgNr = 19, .name = "ABG", .sgName = "ABG.."},
                    {.sgNr = 22, .name = "PDC", .sgName = "PDC.."},
                    {.sgNr = 30, .name = "IHKR", .sgName = "IHKR."},
                    {.sgNr = 130, .name = "IHR", .sgName = "IHR.."},
                    {.sgNr = 132, .name = "IHKA", .sgName = "IHKA."},
                    {.sgNr = 36, .name = "TV", .sgName = "TV..."},
                    {.sgNr = 37, .name = "BMB", .sgName = "BMB.."},
                    {.sgNr = 50, .name = "DSC", .sgName = "DSC.."},
                    {.sgNr = 152, .name = "DSC", .sgName = "DSC2."},
                    {.sgNr = 83, .name = "SHD", .sgName = "SHD.."},
                    {.sgNr = 85, .name = "RAD", .sgName = "RAD.."}}},
        {.fzgTyp = 39,
         .zeilen = {{.sgNr = 10, .name = "IKE", .sgName = "IKE.."},
                    {.sgNr = 110, .name = "KMB", .sgName = "KOMBI"},
                    {.sgNr = 11, .name = "GM5", .sgName = "GM5.."},
                    {.sgNr = 14, .name = "LM", .sgName = "LM..."},
                    {.sgNr = 114, .name = "LCM", .sgName = "LCM.."},
                    {.sgNr = 16, .name = "EWS", .sgName = "EWS.."},
                    {.sgNr = 18, .name = "DWA", .sgName = "DWA.."},
                    {.sgNr = 19, .name = "ABG", .sgName = "ABG.."},
                    {.sgNr = 30, .name = "IHK", .sgName = "IHK.."},
                    {.sgNr = 30, .name = "IHKA", .sgName = "IHKA."},
                    {.sgNr = 36, .name = "TV", .sgName = "TV..."},
                    {.sgNr = 37, .name = "BMB", .sgName = "BMB.."},
                    {.sgNr = 50, .name = "ASC", .sgName = "ASC.."},
                    {.sgNr = 151, .name = "MK20", .sgName = "MK20."},
                    {.sgNr = 83, .name = "SHD", .sgName = "SHD.."},
                    {.sgNr = 85, .name = "RAD", .sgName = "RAD.."}}},
        {.fzgTyp = 46,
         .zeilen = {{.sgNr = 10, .name = "KMB", .sgName = "KOMBI"},
                    {.sgNr = 11, .name = "GM5", .sgName = "GM5.."},
                    {.sgNr = 14, .name = "LM", .sgName = "LM..."},
                    {.sgNr = 16, .name = "EWS", .sgName = "EWS.."},
                    {.sgNr = 18, .name = "DWA", .sgName = "DWA.."},
                    {.sgNr = 19, .name = "ABG", .sgName = "ABG.."},
                    {.sgNr = 30, .name = "IHKA", .sgName = "IHKA."},
                    {.sgNr = 36, .name = "TV", .sgName = "TV..."},
                    {.sgNr = 37, .name = "BMB", .sgName = "BMB.."},
                    {.sgNr = 50, .name = "DSC", .sgName = "DSC.."},
                    {.sgNr = 152, .name = "DSC", .sgName = "DSC2."},
                    {.sgNr = 153, .name = "MK60", .sgName = "MK60."},
                    {.sgNr = 83, .name = "SHD", .sgName = "SHD.."},
                    {.sgNr = 85, .name = "RAD", .sgName = "RAD.."},
                    {.sgNr = 96, .name = "BC1", .sgName = "BC1.."}}},
        {.fzgTyp = 50,
         .zeilen = {{.sgNr = 10, .name = "KMB", .sgName = "KOMBI"},
                    {.sgNr = 11, .name = "ZVM", .sgName = "ZVM.."},
                    {.sgNr = 14, .name = "LM", .sgName = "LM..."},
                    {.sgNr = 16, .name = "EWS", .sgName = "EWS.."},
                    {.sgNr = 19, .name = "ABG", .sgName = "ABG.."},
                    {.sgNr = 30, .name = "IHR", .sgName = "IHR.."},
                    {.sgNr = 50, .name = "ASC", .sgName = "ASC.."},
                    {.sgNr = 85, .name = "RAD", .sgName = "RAD.."},
                    {.sgNr = 96, .name = "BC1", .sgName = "BC1.."}}},
        {.fzgTyp = 52,
         .zeilen = {{.sgNr = 10, .name = "EKM", .sgName = "EKM.."},
                    {.sgNr = 16, .name = "EWS", .sgName = "EWS.."},
                    {.sgNr = 19, .name = "ABG", .sgName = "ABG.."},
                    {.sgNr = 54, .name = "EDC", .sgName = "EDC3."},
                    {.sgNr = 95, .name = "MOT", .sgName = "MOT.."}}},
        {.fzgTyp = 53,
         .zeilen = {{.sgNr = 10, .name = "KMBI", .sgName = "KOMBI"},
                    {.sgNr = 110, .name = "KMB", .sgName = "KOMB2"},
                    {.sgNr = 11, .name = "GM5", .sgName = "GM5.."},
                    {.sgNr = 14, .name = "LCM", .sgName = "LCM.."},
                    {.sgNr = 16, .name = "EWS", .sgName = "EWS.."},
                    {.sgNr = 19, .name = "ABG", .sgName = "ABG.."},
                    {.sgNr = 30, .name = "IHKS", .sgName = "IHKS."},
                    {.sgNr = 132, .name = "IHKA", .sgName = "IHKA."},
                    {.sgNr = 36, .name = "TV1", .sgName = "TV1.."},
                    {.sgNr = 50, .name = "DSC", .sgName = "DSC.."},
                    {.sgNr = 57, .name = "EHC", .sgName = "EHC.."},
                    {.sgNr = 62, .name = "TCU", .sgName = "TCU.."},
                    {.sgNr = 85, .name = "RAD", .sgName = "RAD.."}}},
        {.fzgTyp = 60,
         .zeilen = {{.sgNr = 10, .name = "KMB", .sgName = "KOMBI"},
                    {.sgNr = 11, .name = "GM5", .sgName = "GM5.."},
                    {.sgNr = 16, .name = "EWS", .sgName = "EWS.."},
                    {.sgNr = 19, .name = "ABG", .sgName = "ABG.."},
                    {.sgNr = 30, .name = "IHKA", .sgName = "IHKA."},
                    {.sgNr = 50, .name = "DSC", .sgName = "DSC.."},
                    {.sgNr = 62, .name = "TCU", .sgName = "TCU.."},
                    {.sgNr = 85, .name = "RAD", .sgName = "RAD.."},
                    {.sgNr = 91, .name = "ACC", .sgName = "ACC.."},
                    {.sgNr = 92, .name = "ELV", .sgName = "ELV.."}}},
        {.fzgTyp = 65,
         .zeilen = {{.sgNr = 10, .name = "KMB", .sgName = "KOMBI"},
                    {.sgNr = 109, .name = "AKMB", .sgName = "AKMB."},
                    {.sgNr = 11, .name = "GM5", .sgName = "GM5.."},
                    {.sgNr = 14, .name = "LSZ", .sgName = "LSZ.."},
                    {.sgNr = 113, .name = "ALSZ", .sgName = "ALSZ."},
                    {.sgNr = 16, .name = "EWS", .sgName = "EWS.."},
                    {.sgNr = 116, .name = "AEWS", .sgName = "AEWS."},
                    {.sgNr = 19, .name = "ABG", .sgName = "ABG.."},
                    {.sgNr = 30, .name = "IHKA", .sgName = "IHKA."},
                    {.sgNr = 50, .name = "DSC", .sgName = "DSC.."},
                    {.sgNr = 85, .name = "RAD", .sgName = "RAD.."},
                    {.sgNr = 88, .name = "FTM", .sgName = "FTM.."},
                    {.sgNr = 89, .name = "BTM", .sgName = "BTM.."},
                    {.sgNr = 93, .name = "SBE", .sgName = "SBE.."},
                    {.sgNr = 98, .name = "RLS", .sgName = "RLS.."}}},
        {.fzgTyp = 83,
         .zeilen = {{.sgNr = 10, .name = "IKE", .sgName = "IKE.."},
                    {.sgNr = 11, .name = "GM3", .sgName = "GM3.."},
                    {.sgNr = 14, .name = "LCM", .sgName = "LCM.."},
                    {.sgNr = 16, .name = "EWS", .sgName = "EWS.."},
                    {.sgNr = 19, .name = "ABG", .sgName = "ABG.."},
                    {.sgNr = 30, .name = "IHR", .sgName = "IHR.."},
                    {.sgNr = 131, .name = "IHKR", .sgName = "IHKR."},
                    {.sgNr = 50, .name = "ASC", .sgName = "ASC.."},
                    {.sgNr = 150, .name = "AS2", .sgName = "AS2.."},
                    {.sgNr = 85, .name = "RAD", .sgName = "RAD.."}}},
    };
}

// The tables are built at the first use and live until the program ends. They are handed out by
// reference, so ecuTabSetTables replaces them in place, and the selected table in GenState is a
// pointer into them.
std::vector<SgTabelle>& Tables() {
    static std::vector<SgTabelle> tables = BuiltIn();
    return tables;
}

// Looked up from the series code at every call, so a change of series takes effect at once and no
// copy of the role can become stale.
BrRolle Rolle() {
    return seriesRolle(convState().brCode);
}

// A text shorter than the prefix does not match, and an empty prefix matches every text.
bool BeginntMit(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The cluster kind a fitted name tells for the series role; unchanged when it tells none.
int16_t KmbArtVonName(const std::string& name, int16_t kmb_art) {
    // The longer prefix is tested first, since "KMBI" also begins with "KMB": for kLcm2 a KMBI
    // gives 10 and a plain KMB gives 110. The old value is handed back for names that tell
    // nothing, so over a whole list the last telling name decides.
    switch (Rolle()) {
        case BrRolle::kLcm2:
            return BeginntMit(name, "KMBI") ? 10 : BeginntMit(name, "KMB") ? 110 : kmb_art;
        case BrRolle::kLcm1:
            return BeginntMit(name, "KMB") ? 110 : BeginntMit(name, "IKE") ? 10 : kmb_art;
        case BrRolle::kKmbZcs:
            return BeginntMit(name, "CKMB")  ? 110
                   : BeginntMit(name, "KMB") ? 10
                   : BeginntMit(name, "EWS") ? 16
                                             : kmb_art;
        default:
            return kmb_art;
    }
}

// The first row whose name is a prefix of the fitted name ("CKMB..." also
// without its first character), or -1.
int ZeileVonName(const std::string& name) {
    const GenState& g = genState();
    // "CKMB" does not begin with "KMB", so for such names the text after the first character is
    // tried too; it then finds a row named "KMB".
    const bool ckmb = BeginntMit(name, "CKMB");
    // Without a selected table tabZeilen is 0, so the loop does not run and the null table pointer
    // is never followed.
    for (int i = 0; i < g.tabZeilen; ++i) {
        const std::string& row = g.tabelle->zeilen[size_t(i)].name;
        if (BeginntMit(name, row.c_str()) || (ckmb && BeginntMit(name.substr(1), row.c_str()))) return i;
    }
    return -1;
}

void NimmName(const std::string& name) {
    GenState& g = genState();
    // Done before the row is looked up, so a name without a row can still tell the cluster kind.
    g.funde.kmbArt = KmbArtVonName(name, g.funde.kmbArt);
    const int i = ZeileVonName(name);
    if (i < 0) return;  // a name no row knows is dropped
    const int nr = g.tabelle->zeilen[size_t(i)].sgNr;
    // The number is used as an index, so one outside 0 to kSgNrMax sets no mark. The name and the
    // menu number are still stored with the row.
    if (nr >= 0 && nr <= kSgNrMax) g.funde.sgVerbaut[size_t(nr)] = true;
    // A second name for the same row replaces the first, while the mark simply stays set.
    g.funde.sgGefunden[size_t(i)] = name;
    g.funde.sgMenNrTab[size_t(i)] = int16_t(sgNrZuMenNr(nr));
}

// Moves a fitted mark to another number; true when there was one.
bool Umnummern(int von, int nach) {
    // Both numbers are used as indexes without a check, so callers must keep them within 0 to
    // kSgNrMax. The target is set but never cleared here: when the old number is not marked, a
    // mark at the new number stays as it was. Only the marks move; the names and menu numbers
    // stored per row remain.
    auto& v = genState().funde.sgVerbaut;
    if (!v[size_t(von)]) return false;
    v[size_t(von)] = false;
    v[size_t(nach)] = true;
    return true;
}

// Turns the row numbers left by leseSgListe into the numbers asked for later. It has to run before
// readVerbauteSg takes 100 off the rest: 131 would otherwise become 31 instead of 30, and 151
// would become 51 instead of ending at 50 by way of 150.
void VariantenUmnummern() {
    ConvState& s = convState();
    const BrRolle rolle = Rolle();
    if (rolle == BrRolle::kLsz) {
        Umnummern(109, 10);
        Umnummern(113, 14);
        Umnummern(116, 16);
    }
    Umnummern(151, 150);
    // After this the mark no longer differs from that of the other 150 variants, so mk60 keeps the
    // knowledge that it was number 153.
    if (Umnummern(153, 150)) s.mk60 = 1;
    Umnummern(152, rolle == BrRolle::kKmbZcs ? 150 : 50);
    Umnummern(131, 30);
    Umnummern(157, 57);
    // The role is tested first, so for other series the mark 132 is not moved here and no line is
    // traced.
    if (rolle == BrRolle::kLcm2 && Umnummern(132, 30)) convTrace("IHKAVerbaut=TRUE", "", "\n", 0);
    // The mark 114 is only read, not moved. AuswahlRegel later uses the flag to choose between the
    // rows 14 and 114.
    if (genState().funde.sgVerbaut[114]) s.sgVariante = 1;
}

// The fitted-ECU list of an order-based vehicle from the coding API.
RetEvent SgListeAusAuftrag() {
    // The order of the calls matters: the coding data is derived from the order, then the SGET of
    // the series is loaded, then its ECU names are fetched one by one. The names are joined with
    // commas into the same text form that gprog_sg_ermitl stores, so leseSgListe serves both kinds
    // of vehicle.
    char text[64];
    convTrace("SgListe: ", "Steuergeraete des FA-Fahrzeugs aus der SGET", "\n", 0);
    int rc = coapiGetAswFromAuftrag();
    if (rc != 0) {
        std::snprintf(text, sizeof text, "Error code: %d", rc);
        convTrace("coapiGetAswFromAuftrag: ", text, "\n", 0);
        return kEvCoapiFailed;
    }
    int anzahl = 0;
    rc = coapiReadSget(getBrName().c_str(), &anzahl);
    // The count is traced before the result is tested, so the trace shows it for a failed read as
    // well; it is then 0 unless the call has changed it.
    std::snprintf(text, sizeof text, "%d", anzahl);
    convTrace("Anzahl SG: ", text, "\n", 0);
    if (rc != 0) return kEvCoapiFailed;
    std::string liste, name;
    // The argument is 1 for the first ECU and 0 for each following one. An empty name marks the
    // end of the list, while a failing call gives up the whole list.
    for (int first = 1;; first = 0) {
        if (coapiGetSgetSg(first, &name) != 0) return kEvCoapiFailed;
        if (name.empty()) break;
        // Every name gets its comma, the last one too, because leseSgListe does not use a name
        // without one. The names EWS and ABG give "EWS,ABG,".
        liste += name + ",";
    }
    convTrace("SgListe: ", liste.c_str(), "\n", 0);
    if (liste.size() > kSgListeMax) return kEvFailed;  // the list in use stays
    genState().funde.sgListeText = liste;
    leseSgListe();
    return kEvEcuListBuilt;
}

}  // namespace

const std::vector<SgTabelle>& ecuTabTables() {
    return Tables();
}

// An empty argument brings the built-in tables back. A table selected earlier belongs to the
// replaced set, so waehleSgTabelle has to run again before rows are read through GenState.
void ecuTabSetTables(std::vector<SgTabelle> tables) {
    Tables() = tables.empty() ? BuiltIn() : std::move(tables);
}

int waehleSgTabelle(int fzg_typ) {
    GenState& g = genState();
    // The selection is cleared before the search. A type without a table therefore leaves no
    // table, no rows and type 0, and every loop over the rows then does nothing.
    g.tabelle = nullptr;
    g.tabZeilen = 0;
    g.fzgTyp = 0;
    for (const SgTabelle& t : Tables()) {
        if (t.fzgTyp != fzg_typ) continue;
        g.tabelle = &t;
        g.fzgTyp = int16_t(fzg_typ);
        // Rows count up to the first negative sgNr, the end of the table or kSgTabMaxZeilen,
        // whichever comes first. The limit matters beyond the table, because the row number also
        // indexes sgGefunden and sgMenNrTab.
        while (g.tabZeilen < kSgTabMaxZeilen && size_t(g.tabZeilen) < t.zeilen.size() &&
               t.zeilen[size_t(g.tabZeilen)].sgNr >= 0)
            ++g.tabZeilen;
        return 0;
    }
    return -1;
}

// The first row with the number wins. Type 39 has 30 twice, and the result is then position 8, the
// row "IHK". The result is -1 when no row fits or no table is selected.
int sgTabPosVonNr(int sg_nr) {
    const GenState& g = genState();
    for (int i = 0; i < g.tabZeilen; ++i)
        if (g.tabelle->zeilen[size_t(i)].sgNr == sg_nr) return i;
    return -1;
}

int sgTabPosVonName(const char* text) {
    const GenState& g = genState();
    // This compares the sgName and not the shorter name, and it is no prefix test: "EWS" does not
    // find "EWS..", because the comparison includes the end of the text within the first nine
    // characters. A null text is treated as an empty one.
    for (int i = 0; i < g.tabZeilen; ++i)
        if (std::strncmp(g.tabelle->zeilen[size_t(i)].sgName.c_str(), text ? text : "", 9) == 0) return i;
    return -1;
}

// Lets a child program work out the ECU list from the vehicle key and reads it back from the
// result file. An error code of the run is passed on unchanged, since SgListe treats -20 apart
// from the others; a problem while reading gives -1. Only the text is stored here, and leseSgListe
// has to take it apart.
int gprog_sg_ermitl() {
    GenState& g = genState();
    // A failing run leaves no list: never an earlier vehicle's list in place.
    g.funde.sgListeText.clear();
    const int rc = run_gprog(kGprogProgramm, GPROG_SG_ERMITL, g.fzgTyp, {g.gm, g.sa, g.vn, kGenAm});
    if (rc != 0) return rc;
    std::vector<std::string> felder;
    const int gelesen = childLeseErgZeile(kGprogErg, "SG_ERMITL", {{0, kSgListeMax}}, &felder);
    if (gelesen == -1) std::printf("Fehler: PROGBLD.ERG nicht gefunden!\n");
    if (gelesen != 0) return -1;
    g.funde.sgListeText = felder[0];
    return 0;
}

// Rebuilds the marks, names, menu numbers and cluster kind from the stored list text. All of them
// are cleared first, so a repeated call gives the same result, but any renumbering done since the
// last call is lost.
int leseSgListe() {
    SgFunde& f = genState().funde;
    f.kmbArt = 0;
    f.sgVerbaut.fill(false);
    f.sgGefunden.fill("");
    f.sgMenNrTab.fill(0);
    const std::string text = f.sgListeText;
    size_t at = 0;
    // The limit counts the names read, not the rows found: names that no row knows use up a turn
    // as well.
    for (int gelesen = 0; gelesen < kSgTabMaxZeilen; ++gelesen) {
        const size_t komma = text.find(',', at);
        if (komma == std::string::npos) break;  // a last name without "," is not used
        // An overlong name is cut after kSgNameMax characters, and the rest is taken as the next
        // name. That is why no comma is skipped in this case. Two commas in a row give an empty
        // name, which no built-in row matches.
        if (komma - at > kSgNameMax) {
            NimmName(text.substr(at, kSgNameMax));
            at += kSgNameMax;
        } else {
            NimmName(text.substr(at, komma - at));
            at = komma + 1;
        }
    }
    return 0;
}

// Reads the list anew, so the answer is about the numbers of the table rows, for example 130 and
// not 30. As a side effect the marks renumbered by readVerbauteSg are back in their raw form
// afterwards.
int tstSgVerbaut(int sg_nr) {
    leseSgListe();
    return sg_nr >= 0 && sg_nr <= kSgNrMax && genState().funde.sgVerbaut[size_t(sg_nr)] ? 1 : 0;
}

// The menu number of a variant is normally its number less 100, so 110 becomes 10 and 114 becomes
// 14. The cases listed are those where this would miss the basic ECU: 113 would give 13 instead of
// 14, and 152 would give 52 instead of 50. Exactly 100 stays 100.
int sgNrZuMenNr(int sg_nr) {
    switch (sg_nr) {
        case 113:
            return 14;
        case 131:
        case 132:
            return 30;
        case 151:
        case 152:
        case 153:
            return 50;
        default:
            return sg_nr > 100 ? sg_nr - 100 : sg_nr;
    }
}

int getAktSgName(int men_nr, std::string* name) {
    const GenState& g = genState();
    for (int i = 0; i < g.tabZeilen; ++i) {
        // Several rows can share a menu number, for example 50, 152 and 153 in type 46, so the
        // first one with a fitted name is taken. The test for a name also skips rows without a
        // fitted ECU, whose menu number is 0.
        if (g.funde.sgMenNrTab[size_t(i)] == men_nr && !g.funde.sgGefunden[size_t(i)].empty()) {
            *name = g.funde.sgGefunden[size_t(i)];
            return 0;
        }
    }
    // The output is emptied on failure, so a caller cannot go on with the name of an earlier ECU.
    name->clear();
    return -1;
}

// Depends on leseSgListe having set the cluster kind, at least for kLcm1 and kLcm2. While the kind
// is still 0, kLcm2 gives "KMBI" and kLcm1 gives "IKE".
void getKmbSgName(std::string* name) {
    const int16_t kmb_art = genState().funde.kmbArt;
    switch (Rolle()) {
        case BrRolle::kLsz:
            *name = convState().isFa ? "AKMB" : "KMB";
            break;
        case BrRolle::kLcm2:
            *name = kmb_art == 110 ? "KMB" : "KMBI";
            break;
        case BrRolle::kLcm3:
            *name = "IKE";
            break;
        case BrRolle::kBc1:
            *name = "KMB";
            break;
        // The argument 21 is only a probe: the call returns 6 exactly when the cluster kind is
        // 110, and otherwise hands 21 back.
        case BrRolle::kLcm1:
            *name = sgTypMitKmbArt(21) == 6 ? "KMB" : "IKE";
            break;
        case BrRolle::kLm:
            *name = "IKE";
            break;
        case BrRolle::kKmbZcs:
            *name = "CKMB";
            break;
        default:
            *name = "XXX";
            break;
    }
}

int sgTypMitKmbArt(int sg_typ) {
    // With kLcm1 and kind 110 the result is 6 whatever type was passed in; in every other case the
    // type comes back unchanged.
    return Rolle() == BrRolle::kLcm1 && genState().funde.kmbArt == 110 ? 6 : sg_typ;
}

// Leads from an ECU type back to the number of its table row. Several types can share a number, as
// 11 and 21 do with 10. A type not listed gives -1, which sgTabPosVonTyp turns into position -1,
// because the rows in use have no negative number.
int sgTypZuSgNr(int sg_typ) {
    static const int kTypNr[][2] = {{2, 11},  {6, 110}, {7, 18},   {10, 30}, {11, 10},
                                    {21, 10}, {24, 14}, {26, 130}, {33, 14}, {35, 114}};
    for (const auto& tn : kTypNr)
        if (tn[0] == sg_typ) return tn[1];
    return -1;
}

int sgTabPosVonTyp(int sg_typ) {
    return sgTabPosVonNr(sgTypZuSgNr(sg_typ));
}

namespace {

// What the selection rule yields for an ECU menu number.
struct Auswahl {
    // Stays 0 for a menu number that has no rule for the series.
    int16_t typ = 0;
    // setactsg writes this back to the state, so a rule that does not decide the variant has to
    // return the value it found.
    int32_t variante = 0;
    int pos_nr = -1;  // the ECU number whose row becomes active; -1: the menu number's own
};

// The ECU types of the menu numbers whose rule does not depend on the series.
constexpr int16_t kFesteTypen[][2] = {{15, 9},  {18, 7},  {19, 19}, {36, 36},
                                      {37, 43}, {83, 47}, {85, 51}, {96, 64}};

// Chooses type, variant and row from the menu number, the series role, the cluster kind and the
// variant flag. For number 10, kLcm1 with cluster kind 110 gives type 6 and row 110, kLm gives 21,
// and kKmbZcs gives 11, both with the row of 10 itself.
Auswahl AuswahlRegel(int men_nr) {
    const ConvState& s = convState();
    const BrRolle r = Rolle();
    const bool lm_lcm =
        r == BrRolle::kLm || r == BrRolle::kLcm1 || r == BrRolle::kLcm2 || r == BrRolle::kLcm3;
    const bool zcs_bc1 = r == BrRolle::kKmbZcs || r == BrRolle::kBc1;
    const bool kmb110 = (r == BrRolle::kLcm1 || r == BrRolle::kLcm2) && genState().funde.kmbArt == 110;
    const int32_t v = s.sgVariante;
    switch (men_nr) {
        case 10:
            return kmb110 ? Auswahl{6, v, 110} : Auswahl{int16_t(lm_lcm ? 21 : 11), v, -1};
        case 11:
            return {int16_t(zcs_bc1 ? 8 : 2), v, -1};
        case 14:
            if (zcs_bc1) return {3, v, -1};
            if (r == BrRolle::kLsz) return {49, v, -1};
            // The flag found by readVerbauteSg decides here: set, it leads to type 35 and row 114;
            // clear, to type 24 and the row of 14.
            if (r == BrRolle::kLm) return v ? Auswahl{35, v, 114} : Auswahl{24, v, -1};
            // kLm has already returned above, so lm_lcm now stands for the three LCM roles. They
            // get type 33 and set the variant to 1 regardless of its old value; other roles get
            // type 0.
            return lm_lcm ? Auswahl{33, 1, -1} : Auswahl{0, v, -1};
        case 30:
            // The fitted test comes last because it reads the whole list again and resets the
            // renumbered marks; the role and menu tests in front limit that to the cases that need
            // it.
            if (r == BrRolle::kLcm1 && s.menu != 4 && tstSgVerbaut(130)) return {15, v, 130};
            return {10, v, -1};
        default:
            for (const auto& ft : kFesteTypen)
                if (ft[0] == men_nr) return {ft[1], v, -1};
            return {0, v, -1};
    }
}

}  // namespace

// Makes an ECU the active one by setting menu number, type, variant and table row together. The
// table, the cluster kind and the variant flag must be set beforehand, because the rule reads
// them. With kLm and the flag 1, number 14 gives type 35 and the position of row 114. The position
// is -1 when the table has no such row.
void setactsg(int men_nr) {
    ConvState& s = convState();
    char text[16];
    std::snprintf(text, sizeof text, "%d", men_nr);
    convTrace("setactsg:", text, "\n", 0);
    s.sgMenNr = int16_t(men_nr);
    const Auswahl a = AuswahlRegel(men_nr);
    s.sgTyp = a.typ;
    s.sgVariante = a.variante;
    s.sgTabPos = int16_t(sgTabPosVonNr(a.pos_nr >= 0 ? a.pos_nr : men_nr));
}

// An order-based vehicle gets its list from the coding API, already taken apart. For the others
// the child program only delivers the text, and the marks follow with the next leseSgListe. The
// code -20 is reported as a general failure, every other error as a failed list.
RetEvent SgListe() {
    if (convState().isFa) return SgListeAusAuftrag();
    const int rc = gprog_sg_ermitl();
    if (rc == -20) return kEvFailed;
    return rc != 0 ? kEvEcuListFailed : kEvEcuListBuilt;
}

RetEvent readVerbauteSg(int sg_nr) {
    ConvState& s = convState();
    // Both are cleared first because VariantenUmnummern only ever sets them; the values of the
    // vehicle read before would otherwise remain.
    s.mk60 = 0;
    s.sgVariante = 0;
    leseSgListe();
    VariantenUmnummern();
    auto& v = genState().funde.sgVerbaut;
    // A question about a single ECU is answered before the variants are folded, so a number such
    // as 150 can still be asked for. A number out of range counts as not fitted.
    if (sg_nr != 0) return sg_nr > 0 && sg_nr <= kSgNrMax && v[size_t(sg_nr)] ? kEvDone : kEvNoAnswer;
    // Folds the remaining variants onto their basic numbers, for example 110 to 10 and 150 to 50.
    // The variant flag has already been taken from 114 at this point, which matters because that
    // mark moves to 14 here.
    for (int nr = 100; nr <= kSgNrMax; ++nr)
        Umnummern(nr, nr - 100);
    // Tested after the folding, so a fitted 116 counts as well.
    if (v[16]) setEwsStatus(kEvEwsFitted);
    return kEvFittedEcusRead;
}

// Translates the chosen menu item into an ECU menu number and activates it. Item 1 depends on the
// series: 11 for kLm and kLcm1, 18 for all others. An item that is not listed keeps the present
// selection, and the result is kEvOk all the same.
RetEvent selectSgByMenue() {
    static const int kItemMen[][2] = {{2, 19}, {3, 10},  {4, 30},  {5, 15},
                                      {7, 11}, {11, 30}, {12, 37}, {13, 36}};
    const int item = convState().menuItem;
    if (item == 1) {
        const BrRolle r = Rolle();
        setactsg(r == BrRolle::kLm || r == BrRolle::kLcm1 ? 11 : 18);
    }
    for (const auto& im : kItemMen)
        if (im[0] == item) setactsg(im[1]);
    return kEvOk;
}
