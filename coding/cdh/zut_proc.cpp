// The ZCS conversion table of a series (see zut_proc.h).
#include "coding/cdh/zut_proc.h"

#include <cstring>

#include "coding/base/cem.h"
#include "coding/base/nck_util.h"
#include "coding/base/recread.h"
#include "coding/base/zcs_proc.h"
#include "coding/cdh/bau_conf.h"

namespace {

const char kModule[] = "ZUT_PROC";
const char kFile[] = "GetZutFile";

// The values are the record-type ids of the file itself, so the order is part of the file format.
// NO_CODIERINDEX to ID_VERSIONSNR must stay together, since Handle subtracts the first of them to
// index its table.
enum RecordId {
    DATEINAME,
    BAUREIHE,
    SG,
    NO_CODIERINDEX,
    NO_HARDWARENR,
    NO_SOFTWARENR,
    NO_VERSIONSNR,
    ID_CODIERINDEX,
    ID_HARDWARENR,
    ID_SOFTWARENR,
    ID_VERSIONSNR,
    MASKE,
    UMRECHNUNG,
    kTypeCount
};

// Indexed by RecordId: CheckFile looks up each name and wants its position back, for example 11
// for MASKE.
const char* const kTypeNames[kTypeCount] = {"DATEINAME",      "BAUREIHE",       "SG",
                                            "NO_CODIERINDEX", "NO_HARDWARENR",  "NO_SOFTWARENR",
                                            "NO_VERSIONSNR",  "ID_CODIERINDEX", "ID_HARDWARENR",
                                            "ID_SOFTWARENR",  "ID_VERSIONSNR",  "MASKE",
                                            "UMRECHNUNG"};

// The records that may come next.
enum Allowed : unsigned {
    // The bits are combined in g_zut.allowed. A handler tests its own bit and then sets those of
    // the possible successors. DATEINAME has no bit: its handler neither tests nor changes the
    // set.
    ALLOW_BR = 1,
    ALLOW_SG = 2,
    ALLOW_ID = 4,
    ALLOW_MASKE = 8,
    ALLOW_UMR = 16,
};

// The state of the block being read. OnBaureihe and OnSg replace it as a whole, so series_seen and
// ecu_started are not both set. conv_seen without conv_applied means that conversion lines were
// read under a matching mask and none of them fitted the key.
struct Flags {
    bool series_seen = false, ecu_started = false, name_matched = false, id_matched = false;
    bool hw_matched = false, sw_matched = false, mask_matched = false, conv_seen = false;
    bool conv_applied = false, stop = false;
};

// A key pattern: GM as text, SA and VN as nibble values.
struct Pattern {
    // GM stays text because "?" has no key value. SA and VN hold one nibble per element, 16 and 10
    // of them, so masks can be applied element by element.
    char gm[ZCS_GM_LEN + 1] = {};
    uint8_t sa[ZCS_SA_LEN] = {}, vn[ZCS_VN_LEN] = {};
};

struct Conversion {
    std::string ecu;
    uint16_t kind = 0, value1 = 0, value2 = 0;
    // Loaded by GetZutFile and changed by Apply; the current key sees the result in Evaluate
    // alone, so a failure on the way costs nothing.
    uint8_t gm[ZCS_GM_LEN] = {}, sa[ZCS_SA_LEN] = {}, vn[ZCS_VN_LEN] = {};  // the working key
    Pattern mask;
    unsigned allowed = 0;
    Flags flags;
    // Borrowed from the caller, who closes it.
    FILE* trace = nullptr;
};

Conversion g_zut;
bool g_changed = false;

int Report(int code, const char* function, int step, const char* text = nullptr,
           const char* text2 = nullptr) {
    return CEMSetError2(code, CEM_TRACE, kModule, function, step, text, text2) - 4400;
}

// A record out of order or unreadable: 34.
int BadRecord(const char* function, int step, const char* label, const char* text = nullptr) {
    return Report(4434, function, step, label, text);
}

// A format without a conversion simply ignores the extra argument, so fixed lines can be passed
// without a text.
void Trace(const char* format, const char* text = "") {
    if (g_zut.trace) std::fprintf(g_zut.trace, format, text);
}

void TracePattern(const Pattern& p) {
    if (!g_zut.trace) return;
    std::fprintf(g_zut.trace, "%s ", p.gm);
    // Two nibbles make one printed byte: 3 and 5 give 35.
    for (int i = 0; i < ZCS_SA_LEN; i += 2)
        std::fprintf(g_zut.trace, "%02X", p.sa[i] << 4 | p.sa[i + 1]);
    std::fprintf(g_zut.trace, " ");
    for (int i = 0; i < ZCS_VN_LEN; i += 2)
        std::fprintf(g_zut.trace, "%02X", p.vn[i] << 4 | p.vn[i + 1]);
}

// Reads a GM pattern of exactly 8 characters. 0, 51 or 64.
int ReadGm(const char* field, const char* function, char* gm) {
    char text[64];
    if (recReadStr(field, text, sizeof text) != 0) return Report(4451, function, 2);
    // The buffer is far longer than a pattern, so one of 9 characters arrives whole and is refused
    // instead of being cut to a valid 8.
    if (std::strlen(text) != ZCS_GM_LEN) return Report(4464, function, 3, text);
    std::memcpy(gm, text, ZCS_GM_LEN + 1);
    return 0;
}

// Reads an SA or VN field. 0, 51 or 64.
int ReadValues(const char* field, const char* function, uint8_t* values, uint8_t bytes) {
    // The size counts bytes while the values are nibbles: 8 bytes fill the 16 elements of SA, 5
    // bytes the 10 of VN.
    const int rc = ReadNibbleField(field, values, bytes);
    if (rc == 51) return Report(4451, function, 2);
    if (rc == 64) return Report(4464, function, 3);
    return 0;
}

// Reads GM, SA and VN of a pattern; a failed VN read is also a bad record at
// vn_step. 0 or the code.
int ReadPattern(const char* names[3], const char* function, const char* label, int vn_step, Pattern* p) {
    if (int rc = ReadGm(names[0], function, p->gm); rc != 0) return rc;
    if (int rc = ReadValues(names[1], function, p->sa, 8); rc != 0) return rc;
    if (ReadValues(names[2], function, p->vn, 5) != 0) return BadRecord(function, vn_step, label);
    return 0;
}

// Does the GM pattern match the working GM ("?" matches any value)?
bool GmMatches(const char* pattern) {
    for (int i = 0; i < ZCS_GM_LEN; ++i) {
        // The working GM holds key values, the pattern characters, so each value is encoded before
        // the comparison. A "?" skips the encoding; a value without a character matches nothing
        // else.
        char c = 0;
        if (pattern[i] != '?' && (EncodeBinToChar(g_zut.gm[i], &c) != 0 || c != pattern[i])) return false;
    }
    return true;
}

// ---- Record handlers: 0 or the code ----

int OnDateiname() {
    char name[64];
    if (CheckRc(int16_t(recReadStr("NAME", name, sizeof name))) != 0) return Report(4471, "ZUTDateiname", 1);
    Trace("DATEINAME                       %s\n", name);
    return 0;
}

// No handler sets ALLOW_BR again, so a series block can only come before the first SG block and
// there is at most one.
int OnBaureihe() {
    static const char kFn[] = "ZUTBaureihe";
    if (!(g_zut.allowed & ALLOW_BR)) return BadRecord(kFn, 1, "BR");
    char series[4];
    if (recReadStr("BR_NR", series, sizeof series) != 0) return BadRecord(kFn, 2, "BR");
    g_zut.flags = Flags{};
    g_zut.flags.series_seen = true;
    g_zut.allowed = ALLOW_MASKE;
    Trace("BR      %s\n", series);
    return 0;
}

int OnSg() {
    static const char kFn[] = "ZUTSg";
    char name[64] = {};
    if (!(g_zut.allowed & ALLOW_SG) || recReadStr("SGNAME", name, sizeof name) != 0)
        return BadRecord(kFn, 1, "SG", name);
    Flags& f = g_zut.flags;
    // A new SG record closes the block before it. A series block, or the block of the wanted ECU,
    // must have ended with a matching mask; a wanted block that lacks even the identification gets
    // 4507 instead of 34.
    if ((f.series_seen || (f.ecu_started && f.name_matched)) && !f.mask_matched) {
        if (f.name_matched && !f.id_matched)
            return Report(4507, kFn, 2,
                          CEMGetSymbolText("IDZeile_nicht_gefunden", "ID-Zeile nicht gefunden").c_str());
        return BadRecord(
            kFn, 3, CEMGetSymbolText("Maskenzeile_nicht_gefunden", "Maskenzeile nicht gefunden").c_str());
    }
    // Either the wanted block is complete, or the series' last mask had conversion lines and none
    // applied. Reading ends in both cases and Evaluate turns the second one into 109.
    if ((f.ecu_started && f.name_matched && f.mask_matched) ||
        (f.series_seen && f.mask_matched && f.conv_seen && !f.conv_applied)) {
        f.stop = true;
        return 0;
    }
    // The flags start afresh but the working key does not: an ECU block begins with the key as the
    // series block left it.
    f = Flags{};
    f.ecu_started = true;
    // Blocks of other ECUs are still read for their order. Without this flag their identification
    // stays unmatched, which in turn makes OnMaske and OnUmrechnung pass over their lines.
    f.name_matched = g_zut.ecu == name;
    if (f.name_matched) Trace("\nSG      %s\n", name);
    g_zut.allowed = ALLOW_ID;
    return 0;
}

// Does a value of the identification record's repeat group equal wanted? A
// failed read gives 34 in *rc.
bool ListHolds(const char* field, uint16_t wanted, int* rc) {
    const uint16_t count = recReadRepeatCount();
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t value = 0;
        if (recReadByte(field, &value) != 0) {
            *rc = BadRecord("ZUTIdentifikation", 1, field);
            return false;
        }
        // The byte is compared with the full 16-bit value, so 0x105 does not equal a listed 5.
        if (value == wanted) return true;
    }
    return false;
}

// The identification records: which part of which kind each one decides, and
// the field of its values (null for the NO_* records, which match any value).
struct IdRecord {
    const char* label;
    uint16_t kind;
    int part;  // 0 the whole identification, 1 the hardware part, 2 the software part
    const char* field;
    const char* trace;
};

int OnIdentification(const IdRecord& r) {
    if (!(g_zut.allowed & ALLOW_ID)) return BadRecord("ZUTIdentifikation", 1, r.label);
    g_zut.allowed = ALLOW_ID | ALLOW_MASKE;
    Flags& f = g_zut.flags;
    Trace(r.trace);
    if (!f.name_matched) return 0;
    // An identification after a matching mask opens the next rule group, so the group that fits is
    // over.
    if (f.mask_matched) {
        f.stop = true;
        return 0;
    }
    if (g_zut.kind != r.kind) return 0;
    int rc = 0;
    const bool holds = !r.field || ListHolds(r.field, r.part == 2 ? g_zut.value2 : g_zut.value1, &rc);
    if (rc != 0) return rc;
    if (!holds) return 0;
    // One hit among several records is enough for a whole identification. Hardware and software
    // must both hit, in either order: with 0x20 listed and 0x30 not, id_matched stays false.
    if (r.part == 0) f.id_matched = true;
    if (r.part == 1) f.hw_matched = true;
    if (r.part == 2) f.sw_matched = true;
    if (r.part != 0) f.id_matched = f.hw_matched && f.sw_matched;
    return 0;
}

int OnMaske() {
    static const char kFn[] = "ZUTMaske";
    Flags& f = g_zut.flags;
    // The previous mask of the series block had conversion lines and none applied. Stopping here
    // keeps that state for Evaluate, before the next line would clear it.
    if (!f.ecu_started && f.mask_matched && f.conv_seen && !f.conv_applied) {
        f.stop = true;
        return 0;
    }
    f.mask_matched = false;
    if (!(g_zut.allowed & ALLOW_MASKE)) return BadRecord(kFn, 1, "M");
    g_zut.allowed = ALLOW_SG | ALLOW_ID | ALLOW_MASKE | ALLOW_UMR;
    // In an ECU block that is not identified the mask is not even read. Clearing both parts keeps
    // a hardware hit of this group from pairing with a software hit of the next.
    if (!f.series_seen && !f.id_matched) {
        f.hw_matched = f.sw_matched = false;
        return 0;
    }
    static const char* kNames[3] = {"GM", "SA", "VN"};
    Pattern mask;
    if (int rc = ReadPattern(kNames, kFn, "M", 2, &mask); rc != 0) return rc;
    // The GM pattern alone decides whether the mask holds; its SA and VN say which bits OldApplies
    // compares and Apply replaces. Resetting the conversion flags allows one conversion per mask.
    if (GmMatches(mask.gm)) {
        g_zut.mask = mask;
        f.mask_matched = true;
        f.conv_seen = f.conv_applied = false;
    }
    Trace("M ");
    TracePattern(mask);
    Trace("\n");
    return 0;
}

// Does the old pattern apply to the working key under the current mask? The GM
// condition is the mask's own pattern; GMALT is only traced.
bool OldApplies(const Pattern& old) {
    const Pattern& m = g_zut.mask;
    return GmMatches(m.gm) && MaskedValuesEqual(g_zut.sa, m.sa, old.sa, ZCS_SA_LEN) &&
           MaskedValuesEqual(g_zut.vn, m.vn, old.vn, ZCS_VN_LEN);
}

// Puts the new pattern into the working key. False for a GM character that is
// no key character.
bool Apply(const Pattern& now) {
    uint8_t gm[ZCS_GM_LEN];
    // Works on a copy, so a character that cannot be decoded leaves the working key as it was.
    std::memcpy(gm, g_zut.gm, sizeof gm);
    for (int i = 0; i < ZCS_GM_LEN; ++i) {
        if (now.gm[i] != '?' && DecodeCharToBin(now.gm[i], &gm[i]) != 0) return false;
    }
    std::memcpy(g_zut.gm, gm, sizeof gm);
    const Pattern& m = g_zut.mask;
    // Bits under the mask come from the new pattern, the others stay. With SA 35, mask 0F and new
    // 07, the nibble 3 is kept and 5 becomes 7, giving 37.
    for (int i = 0; i < ZCS_SA_LEN; ++i)
        g_zut.sa[i] = uint8_t((g_zut.sa[i] & ~m.sa[i]) | (m.sa[i] & now.sa[i]));
    for (int i = 0; i < ZCS_VN_LEN; ++i)
        g_zut.vn[i] = uint8_t((g_zut.vn[i] & ~m.vn[i]) | (m.vn[i] & now.vn[i]));
    return true;
}

int OnUmrechnung() {
    static const char kFn[] = "ZUTUmrechnung";
    if (!(g_zut.allowed & ALLOW_UMR)) return BadRecord(kFn, 1, "U");
    Flags& f = g_zut.flags;
    // The first line that applies wins: later ones under the same mask are passed over unread.
    if (!f.mask_matched || f.conv_applied) return 0;
    f.conv_seen = true;
    static const char* kOld[3] = {"GMALT", "SAALT", "VNALT"};
    static const char* kNew[3] = {"GMNEU", "SANEU", "VNNEU"};
    Pattern old, now;
    if (int rc = ReadPattern(kOld, kFn, "U", 2, &old); rc != 0) return rc;
    if (!OldApplies(old)) return 0;
    // The new pattern is read only for a line that applies. Whatever is wrong with it, the result
    // is 34, also where ReadPattern gave 51 or 64.
    if (ReadPattern(kNew, kFn, "U", 3, &now) != 0 || !Apply(now)) return BadRecord(kFn, 3, "U");
    f.conv_applied = true;
    // Ends an ECU block at its first conversion. A series block has no matching name, so it goes
    // on to its next mask.
    if (f.name_matched && f.id_matched) f.stop = true;
    Trace("U ");
    TracePattern(old);
    Trace(" => ");
    TracePattern(now);
    Trace("\n");
    return 0;
}

int Handle(uint16_t id) {
    // The rows follow RecordId from NO_CODIERINDEX on: id 3 takes row 0, id 7 row 4. Moving a row
    // or an enum value alone would pair a record with the wrong field.
    static const IdRecord kIds[] = {
        {.label = "ID CDNR",
         .kind = ZUT_CODING_INDEX,
         .part = 0,
         .field = nullptr,
         .trace = "ID      CODIERINDEX **\n"},
        {.label = "ID HWNR",
         .kind = ZUT_HW_SW_NUMBER,
         .part = 1,
         .field = nullptr,
         .trace = "ID      HARDWARE_NUMMER **\n"},
        {.label = "ID SWNR",
         .kind = ZUT_HW_SW_NUMBER,
         .part = 2,
         .field = nullptr,
         .trace = "ID      SOFTWARE_NUMMER **\n"},
        {.label = "ID VERNR",
         .kind = ZUT_VERSION_NUMBER,
         .part = 0,
         .field = nullptr,
         .trace = "ID      VERSIONS_NUMMER **\n"},
        {.label = "ID CDNR",
         .kind = ZUT_CODING_INDEX,
         .part = 0,
         .field = "CDNR",
         .trace = "ID      CODIERINDEX\n"},
        {.label = "ID HWNR",
         .kind = ZUT_HW_SW_NUMBER,
         .part = 1,
         .field = "HWNR",
         .trace = "ID      HARDWARE_NUMMER\n"},
        {.label = "ID SWNR",
         .kind = ZUT_HW_SW_NUMBER,
         .part = 2,
         .field = "SWNR",
         .trace = "ID      SOFTWARE_NUMMER\n"},
        {.label = "ID VERNR",
         .kind = ZUT_VERSION_NUMBER,
         .part = 0,
         .field = "VNNR",
         .trace = "ID      VERSIONS_NUMMER\n"},
    };
    switch (id) {
        case DATEINAME:
            return OnDateiname();
        case BAUREIHE:
            return OnBaureihe();
        case SG:
            return OnSg();
        case MASKE:
            return OnMaske();
        case UMRECHNUNG:
            return OnUmrechnung();
        default:
            return OnIdentification(kIds[id - NO_CODIERINDEX]);
    }
}

// The result once the records are read: 0 (the key replaced when it changed) or the code.
int Evaluate() {
    const Flags& f = g_zut.flags;
    const std::string missing =
        CEMGetSymbolText("Umrechnungszeile_nicht_gefunden", "Umrechnungszeile nicht gefunden");
    // Without a stop the file simply ran out, so identification and mask must both have been found
    // by then. After a stop a handler has already settled the case.
    if (!f.stop && (!f.id_matched || !f.mask_matched)) return Report(4507, kFile, 4);
    if (!f.ecu_started && f.mask_matched && f.conv_seen && !f.conv_applied)
        return Report(4509, kFile, 6, missing.c_str());
    if (f.id_matched && f.mask_matched && f.conv_seen && !f.conv_applied)
        return Report(4509, kFile, 7, missing.c_str());
    // A conversion may give back the same key; then nothing is written and zutGetZcsChanged stays
    // 0.
    if (CompareZcsGm(g_zut.gm) != 0 || CompareZcsSa(g_zut.sa) != 0 || CompareZcsVn(g_zut.vn) != 0) {
        SetZcsGm(g_zut.gm);
        SetZcsSa(g_zut.sa);
        SetZcsVn(g_zut.vn);
        g_changed = true;
    }
    return 0;
}

// Checks the record-type ids and the file name. 0 or the code.
int CheckFile(const std::string& path, FILE* f) {
    for (uint16_t id = 0; id < kTypeCount; ++id) {
        if (recGetRecIdByName(kTypeNames[id]) != id) return Report(4450, kFile, 1);
    }
    if (CheckFileName(path.c_str(), f) != 0) return Report(4446, kFile, 2, path.c_str());
    return 0;
}

int ReadRecords(FILE* f) {
    g_zut.allowed = ALLOW_BR | ALLOW_SG;
    g_zut.flags.stop = false;
    while (!g_zut.flags.stop && recReadRecord(f, "") == 0) {
        const uint16_t id = recGetRecordId();
        // Also keeps the table index in Handle within its rows.
        if (id >= kTypeCount) return Report(4450, kFile, 3);
        if (int rc = Handle(id); rc != 0) return rc;
    }
    // The loop ends alike on a damaged record and at the end of the file; recAtEnd tells them
    // apart.
    if (!g_zut.flags.stop && !recAtEnd()) return BadRecord(kFile, 5, "");
    return Evaluate();
}

}  // namespace

int zutConvertZcs(const char* ecu, uint16_t kind, uint16_t value1, uint16_t value2) {
    // Cleared before anything can fail, so a failed run does not show the change of an earlier
    // one.
    g_changed = false;
    g_zut.flags = Flags{};
    g_zut.ecu = ecu ? ecu : "";
    g_zut.kind = kind;
    g_zut.value1 = value1;
    g_zut.value2 = value2;
    std::string path, container;
    int rc = bauConfGetDataFile(3, &path, &container);
    if (rc == 0) rc = GetZutFile(path, container);
    // Dropped on failure too: a stream serves one conversion and may be closed by its owner right
    // afterwards.
    g_zut.trace = nullptr;
    return rc;
}

int zutGetZcsChanged() {
    return g_changed ? 1 : 0;
}

void zutSetTrace(FILE* stream) {
    g_zut.trace = stream;
}

// Takes the ECU, the identification values and the trace from g_zut, where zutConvertZcs puts
// them.
int GetZutFile(const std::string& path, const std::string& container) {
    GetZcsGm(g_zut.gm);
    GetZcsSa(g_zut.sa);
    GetZcsVn(g_zut.vn);
    FILE* f = bauConfOpenDataFile(path, container);
    if (!f) return Report(4432, kFile, 1, path.c_str());
    int rc = CheckFile(path, f);
    if (rc == 0) rc = ReadRecords(f);
    recClose(f);
    return rc;
}
