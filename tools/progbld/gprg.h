// progbld's argument record GprgData and gprg_main, which carries out every
// command but the coding-string edits: the syntax checks (CHK_FGNR, CHK_GM,
// CHK_SA, CHK_VN, CHK_AM), the ECU determination (SG_ERMITL), the ZCS re-keying
// (VN_UMSCHL) and the VM program generation (GEN_VMSNG), with their trace blocks.
//
// GprgData is filled by progbld_main and read by every command. Character fields
// keep their fixed widths (size with the NUL); an argument that does not fit is
// marked in TooLong and fails its field's check. Process-wide state, one thread.
#pragma once

#include <cstdint>
#include <string>

// Command kinds (GprgData.Kommando).
enum GprgKind : int16_t {
    GPRG_CHK_FGNR = 1,
    GPRG_CHK_GM = 2,
    GPRG_CHK_SA = 3,
    GPRG_CHK_VN = 4,
    GPRG_CHK_AM = 5,
    GPRG_GEN_VMSNG = 6,
    GPRG_VN_UMSCHL = 8,
    GPRG_SG_ERMITL = 9,
};

// Bits of GprgData.TooLong: the arguments that did not fit their fields.
enum GprgField : uint32_t {
    GPRG_F_VMERGNAME = 1u << 0,
    GPRG_F_TABSGBEZ = 1u << 1,
    GPRG_F_TGBEZ = 1u << 2,
    GPRG_F_FG = 1u << 3,
    GPRG_F_GM = 1u << 4,
    GPRG_F_SA = 1u << 5,
    GPRG_F_VN = 1u << 6,
    GPRG_F_AM = 1u << 7,
    GPRG_F_HOKENSTR = 1u << 8,
    GPRG_F_IDSTR1 = 1u << 9,
    GPRG_F_IDSTR2 = 1u << 10,
};

struct GprgDataRecord {
    char VmErgName[13];     // VM program file name, 1 to 12 characters (GEN_VMSNG)
    char TabSgBez[21];      // ECU name of the series configuration, 1 to 20 characters
    char TgBez[7];          // job name, exactly 6 characters (GEN_VMSNG)
    int16_t Kommando;       // GprgKind
    int16_t Baureihe;       // series number
    char FG[19];            // VIN: 17 characters after completion (GEN_VMSNG also 18)
    char GM[10];            // ZCS part GM: 8 characters and the check character
    char SA[18];            // ZCS part SA: 16 characters and the check character
    char VN[12];            // ZCS part VN: 10 characters and the check character
    char AM[12];            // fourth order string: 10 characters and the check character
    char DatumStr[7];       // date text, always empty
    char HOKenStr[6];       // dealer identification, exactly 5 characters
    char IdStr1[8];         // first identification value's name ($IDCDNR, $IDVNNR, $IDHWNR)
    char IdStr2[8];         // second identification value's name ($IDSWNR with $IDHWNR)
    uint16_t IdNr1;         // first identification value
    uint16_t IdNr2;         // second identification value
    uint16_t ZcsGeaendert;  // 1 when VN_UMSCHL changed the ZCS
    int16_t ChkCompl;       // GEN_VMSNG: 1 = the ZCS must be complete for the series' ZST file
    uint32_t TooLong;       // GprgField bits
};

extern GprgDataRecord GprgData;

// The ECU list of SG_ERMITL: the selected ECUs' names, each followed by ','.
extern std::string GprgSgListe;

// The ten characters that complete a 7-character VIN to 17.
extern const char kGprgVinPrefix[];

// Copies arg into a fixed-width field (size: the field's size with the NUL).
// False, with the field left empty, when arg does not fit.
bool gprgCopyField(char* field, size_t size, const char* arg);

// True when IdStr1 (n 1) or IdStr2 (n 2) is exactly name; an identification
// name that did not fit its field never matches.
bool gprgIdStrIs(int n, const char* name);

// Runs the command kind for the series number on GprgData. 0, or progbld's
// failure code of the command (-1 to -10, -35 to -37, -40 to -70, -100, -101).
int gprg_main(int kind, int series);
