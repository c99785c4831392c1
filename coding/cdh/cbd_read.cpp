// The CBD record handlers and the CBD work area (see cbd_read.h).
#include "coding/cdh/cbd_read.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/nck_util.h"
#include "coding/base/recread.h"
#include "coding/cdh/ausdruck.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/direktvar.h"

namespace {

// Turns the records of a CBD file into one shared work area, g_work. CBDHandleRecord picks a
// handler by record id; the handler reads the current record's fields in their order, stores what
// later steps need and returns 0 or a result code. State carries over from record to record, so
// order matters: SPEICHERORG sets the unit that addresses and delivery values depend on, and a
// PSW2 record continues the PSW record before it. GetDataFromOperation then computes the value
// bytes of the direct item last read, and the text functions format addresses, items and groups
// for messages. The counters of the layout lines live outside the work area and have their own
// reset.
const char kModule[] = "CBD_READ";

// The state that the handlers fill and CBDWork() hands out. There is no lock, so reading and using
// it must not overlap between threads.
CbdWorkArea g_work;

// The index is the record id, so the order must match kHandlers entry by entry: index 4 is
// SPEICHERORG here and CBDSpeicherorg there. GetCbdRecIds compares these positions with the ids
// the record reader knows.
const char* const kRecordNames[CBD_RECORD_TYPES] = {
    "DATEINAME",
    "SGID_CODIERINDEX",
    "SGID_HARDWARENUMMER",
    "SGID_SWNUMMER",
    "SPEICHERORG",
    "ANLIEFERZUSTAND",
    "CODIERDATENBLOCK",
    "HERSTELLERDATENBLOCK",
    "RESERVIERTDATENBLOCK",
    "UNBELEGT1",
    "UNBELEGT2",
    "KENNUNG_K",
    "KENNUNG_D",
    "KENNUNG_X",
    "KENNUNG_ALL",
    "PARZUWEISUNG_PSW2",
    "PARZUWEISUNG_PSW1",
    "PARZUWEISUNG_DIR",
    "PARZUWEISUNG_FSW",
};

// A handler's own report: level 100, so only the code comes back.
int Fail(int code, const char* function, int step) {
    // Taking 4400 off turns a 44xx code into the small result that callers see: 4442 becomes 42.
    return CEMSetError(code, CEM_SILENT, kModule, function, step) - 4400;
}

// Field readers through CheckRc: 0, or non-zero when the field could not be read.
bool ReadByte(const char* field, uint8_t* value) {
    return CheckRc(int16_t(recReadByte(field, value))) == 0;
}
bool ReadWord(const char* field, uint16_t* value) {
    return CheckRc(int16_t(recReadWord(field, value))) == 0;
}
bool ReadLong(const char* field, uint32_t* value) {
    return CheckRc(int16_t(recReadLong(field, value))) == 0;
}
// The size counts the terminating zero, so a 3-byte buffer holds two characters; HexByte relies on
// that when it tests text[2].
bool ReadText(const char* field, char* buffer, uint16_t size) {
    return CheckRc(int16_t(recReadStr(field, buffer, size))) == 0;
}

// An optional field: true when it was read or is absent (*present tells which).
template <typename T, typename Reader>
bool ReadOptional(Reader reader, const char* field, T* value, bool* present) {
    // The raw result is compared with REC_ABSENT_FIELD before CheckRc sees it, so a missing
    // optional field is not handled as an error.
    const int rc = reader(field, value);
    *present = rc != REC_ABSENT_FIELD;
    return !*present || CheckRc(int16_t(rc)) == 0;
}

// A repeat group of bytes: its count, then the bytes into out. A count above
// maximum is refused before anything is read (*too_many). An empty group is
// walked past so that the fields behind it can be found.
bool ReadByteGroup(const char* field, uint8_t* out, int maximum, int* count, bool* too_many) {
    // The count is fetched before the group's first field is read, since it decides how many reads
    // follow.
    const int n = recReadRepeatCount();
    *too_many = n > maximum;
    // *count is not touched on this path, so a caller has to look at *too_many before it uses the
    // count.
    if (*too_many) return false;
    *count = 0;
    // With a count of 0 the one read must answer "absent"; even a successful read is a failure
    // here, because the data then contradicts the count.
    if (n == 0) return recReadByte(field, out) == REC_ABSENT_FIELD;
    // *count grows only after a successful read, so after a failure it still tells how many bytes
    // of out are valid. CBDSgIdCodierindex uses that.
    for (; *count < n; ++*count) {
        if (!ReadByte(field, &out[*count])) return false;
    }
    return true;
}

// {BLOCKNR L}, WORTADR L and BYTEADR W of blocks and items, with the block
// number applied to the address. 0 or the handler's result.
int ReadAddress(int code, const char* function) {
    // Uses steps 1 to 4 in its reports; callers number their own steps from 5, so a step stays
    // unique within a handler.
    CbdWorkArea& w = g_work;
    uint32_t blocknr = 0;
    bool present = false;
    if (!ReadOptional(recReadLong, "BLOCKNR", &blocknr, &present)) return Fail(code, function, 1);
    // An absent BLOCKNR stores 0, so the block number of an earlier record does not linger.
    w.blocknr = present ? blocknr : 0;
    if (!ReadLong("WORTADR", &w.wortadr)) return Fail(code, function, 2);
    if (w.blocknr != 0) {
        // The word address must fit in the low byte, as the block number is merged in above it.
        // This failure has its own code, 4442, whatever handler is running.
        if (w.wortadr > 0xFF || w.blocknr > 0xFFFFFF) return Fail(4442, function, 3);
        // Unit 2, block 3 and word address 0x10 give 2 * 3 = 6, shifted to 0x600, and so 0x610.
        // The unit has to be known by now, which means SPEICHERORG comes first.
        w.wortadr |= (uint32_t(w.unit) * w.blocknr) << 8;
    }
    if (!ReadWord("BYTEADR", &w.byteadr)) return Fail(code, function, 4);
    return 0;
}

// The MASKE group of an item (at most 64 bytes). 0 or the handler's result.
int ReadMask(int code, const char* function, int step) {
    bool too_many = false;
    // Too many bytes is reported as 4443; a field that cannot be read gets the handler's own code.
    // The bytes go straight into the work area, so a failed record may leave part of a new mask
    // there.
    if (!ReadByteGroup("MASKE", g_work.mask.data(), kCbdMaxMask, &g_work.mask_count, &too_many))
        return Fail(too_many ? 4443 : code, function, step);
    return 0;
}

// A group of value bytes (at most 128). 0 or the handler's result.
int ReadValues(const char* field, int code, const char* function, int step) {
    bool too_many = false;
    // The value bytes have one shared buffer: UNBELEGT2, both PSW records and GetDataFromOperation
    // overwrite it, so its content must be used before the next of them runs.
    if (!ReadByteGroup(field, g_work.values.data(), kCbdMaxValues, &g_work.value_count, &too_many))
        return Fail(too_many ? 4443 : code, function, step);
    return 0;
}

// --- Identification and organisation ----------------------------------------

int CBDDateiname() {
    // The name is read to check that the field is there and is then dropped. The buffer takes 12
    // characters and the terminating zero.
    char name[13];
    return ReadText("NAME", name, sizeof name) ? 0 : Fail(4485, "CBDDateiname", 1);
}

int CBDSgIdCodierindex() {
    static const char kFn[] = "CBDSgIdCodierindex";
    CbdWorkArea& w = g_work;
    // Cleared first, so a second record of this type replaces the list instead of extending it.
    w.coding_indexes.clear();
    uint8_t value = 0;
    if (!ReadByte("WERT", &value)) return Fail(4486, kFn, 1);
    w.coding_indexes.push_back(value);
    // One place fewer than the maximum, because WERT has already taken the first.
    uint8_t more[kCbdMaxCodingIndexes - 1];
    int count = 0;
    bool too_many = false;
    const bool ok = ReadByteGroup("WERT2", more, kCbdMaxCodingIndexes - 1, &count, &too_many);
    if (too_many) return Fail(4443, kFn, 2);
    // Runs before ok is tested, so the indexes read ahead of a failing field are kept in the list.
    w.coding_indexes.insert(w.coding_indexes.end(), more, more + count);
    return ok ? 0 : Fail(4486, kFn, 3);
}

// Hardware and software numbers: WERT, then at most 11 WERT2.
int ReadNumbers(std::vector<std::string>* list, int code, const char* function) {
    list->clear();
    // Room for two characters and the terminating zero per number.
    char value[3];
    if (!ReadText("WERT", value, sizeof value)) return Fail(code, function, 1);
    list->push_back(value);
    const int n = recReadRepeatCount();
    // WERT counts towards the maximum, hence the 1 taken off. The list keeps that first number
    // when the record is refused here.
    if (n > kCbdMaxNumbers - 1) return Fail(4443, function, 2);
    if (n == 0)
        return recReadStr("WERT2", value, sizeof value) == REC_ABSENT_FIELD ? 0 : Fail(code, function, 3);
    for (int i = 0; i < n; ++i) {
        if (!ReadText("WERT2", value, sizeof value)) return Fail(code, function, 3);
        list->push_back(value);
    }
    return 0;
}

int CBDSgIdHardwarenummer() {
    return ReadNumbers(&g_work.hardware_numbers, 4487, "CBDSgIdHardwarenummer");
}

int CBDSgIdSoftwarenummer() {
    return ReadNumbers(&g_work.software_numbers, 4488, "CBDSgIdSoftwarenummer");
}

// Both fields are read and checked before the work area changes, so a bad record leaves the
// previous organisation in force.
int CBDSpeicherorg() {
    static const char kFn[] = "CBDSpeicherorg";
    // unit is the number of bytes in one memory word; msb_first reverses the byte position that
    // CBDAddressText prints. WORDMSB, for example, gives 2 and 1.
    struct Struktur {
        const char* name;
        int unit, msb_first;
    };
    static const Struktur kStrukturen[] = {
        {.name = "BYTE", .unit = 1, .msb_first = 0},     {.name = "WORDLSB", .unit = 2, .msb_first = 0},
        {.name = "WORDMSB", .unit = 2, .msb_first = 1},  {.name = "DWORDLSB", .unit = 4, .msb_first = 0},
        {.name = "DWORDMSB", .unit = 4, .msb_first = 1},
    };
    // Sized for the longest accepted words, "DWORDLSB" and "BLOCK", each with its terminating
    // zero.
    char struktur[9], typ[6];
    if (!ReadText("STRUKTUR", struktur, sizeof struktur)) return Fail(4489, kFn, 1);
    const Struktur* found = nullptr;
    for (const Struktur& s : kStrukturen) {
        if (std::strcmp(s.name, struktur) == 0) found = &s;
    }
    // The comparison is exact, including case; any other word ends the record with result 89.
    if (!found) return Fail(4489, kFn, 2);
    if (!ReadText("TYP", typ, sizeof typ)) return Fail(4489, kFn, 3);
    int block = 0;
    if (std::strcmp(typ, "BLOCK") == 0)
        block = 1;
    else if (std::strcmp(typ, "FREI") != 0)
        return Fail(4489, kFn, 4);
    // unit is the value later code divides and multiplies by: in ReadAddress, CBDAnlieferzustand,
    // GetDataFromOperation and CBDAddressText.
    g_work.unit = found->unit;
    g_work.msb_first = found->msb_first;
    g_work.block = block;
    return 0;
}

int CBDAnlieferzustand() {
    static const char kFn[] = "CBDAnlieferzustand";
    const int n = recReadRepeatCount();
    // The record must carry exactly one byte per unit, 4 for DWORDMSB for instance, so it is valid
    // only after SPEICHERORG. The bytes are checked for presence and not stored.
    if (n != g_work.unit) return Fail(4490, kFn, 1);
    uint8_t value = 0;
    // Reached only while the unit itself is 0, since the count has just been found equal to it.
    if (n == 0) return recReadByte("WERT", &value) == REC_ABSENT_FIELD ? 0 : Fail(4490, kFn, 2);
    for (int i = 0; i < n; ++i) {
        if (!ReadByte("WERT", &value)) return Fail(4490, kFn, 2);
    }
    return 0;
}

// --- Data blocks and items ----------------------------------------------------

// A data-block record: the address, its length and the group it opens.
int ReadBlock(int code, const char* function, int kind) {
    // The address is stored as it is read, but the group name and kind change only once the whole
    // record has been read.
    if (int rc = ReadAddress(code, function); rc != 0) return rc;
    char name[26];
    if (!ReadText("BEZEICHNUNG", name, sizeof name)) return Fail(code, function, 5);
    g_work.group_name = name;
    g_work.group_kind = kind;
    return 0;
}

// The three group handlers differ in result code and kind. The kind and name stay in the work area
// for the item records that follow, until the next block record.
int CBDCodierdatenGruppe() {
    return ReadBlock(4491, "CBDCodierdatenGruppe", CBD_GROUP_CODING);
}
int CBDHerstellerdatenGruppe() {
    return ReadBlock(4492, "CBDHerstellerdatenGruppe", CBD_GROUP_MANUFACTURER);
}
int CBDReserviertdatenGruppe() {
    return ReadBlock(4493, "CBDReserviertdatenGruppe", CBD_GROUP_RESERVED);
}

int CBDUnbelegt1() {
    static const char kFn[] = "CBDUnbelegt1";
    if (int rc = ReadAddress(4494, kFn); rc != 0) return rc;
    g_work.fsw = 0xFFFF;  // unused bits show as such in reports
    // INDEX is read to get past it to MASKE; its value is not kept.
    uint8_t index = 0;
    bool present = false;
    if (!ReadOptional(recReadByte, "INDEX", &index, &present)) return Fail(4494, kFn, 5);
    return ReadMask(4494, kFn, 6);
}

// Carries the value bytes for the unused area; the address and mask from CBDUnbelegt1 are left as
// they are.
int CBDUnbelegt2() {
    return ReadValues("WERT", 4495, "CBDUnbelegt2", 7);
}

int CBDParzuwPsw2() {
    // Must come before ReadValues replaces value_count, which still holds the size of the previous
    // piece. After a PSW1 record with 16 bytes, the first PSW2 record starts at offset 16, and if
    // that one has 16 bytes too, the next starts at 32.
    g_work.psw2_offset += g_work.value_count;
    return ReadValues("DATUM", 4498, "CBDParzuwPsw2", 1);
}

int CBDParzuwPsw1() {
    static const char kFn[] = "CBDParzuwPsw1";
    // A new PSW starts here, so the offset that CBDParzuwPsw2 advances goes back to 0.
    g_work.psw2_offset = 0;
    if (!ReadWord("PSW", &g_work.psw)) return Fail(4497, kFn, 1);
    return ReadValues("DATUM", 4497, kFn, 2);
}

// The part of PARZUWEISUNG_DIR and PARZUWEISUNG_FSW up to their MASKE group.
int ReadItem(int code, const char* function) {
    // On success the next field to read is the one behind MASKE, where CBDParzuwDir and
    // CBDParzuwFsw go on with their own fields from step 8.
    if (int rc = ReadAddress(code, function); rc != 0) return rc;
    if (!ReadWord("FSW", &g_work.fsw)) return Fail(code, function, 5);
    uint8_t index = 0;
    bool present = false;
    if (!ReadOptional(recReadByte, "INDEX", &index, &present)) return Fail(code, function, 6);
    return ReadMask(code, function, 7);
}

int CBDParzuwDir() {
    static const char kFn[] = "CBDParzuwDir";
    CbdWorkArea& w = g_work;
    // Reset before anything can fail, so the operations of an earlier item are not applied to this
    // one.
    w.operation_count = 0;
    if (int rc = ReadItem(4499, kFn); rc != 0) return rc;
    const int n = recReadRepeatCount();
    if (n > kCbdMaxOperations) return Fail(4443, kFn, 8);
    // 255 is the largest length that the one-byte length variable can express.
    uint8_t bytes[255];
    uint8_t length = 0;
    if (n == 0 && recReadBuf("OPERATION", bytes, &length, sizeof bytes) != REC_ABSENT_FIELD)
        return Fail(4499, kFn, 9);
    for (int i = 0; i < n; ++i) {
        if (CheckRc(int16_t(recReadBuf("OPERATION", bytes, &length, sizeof bytes))) != 0)
            return Fail(4499, kFn, 9);
        // One operation is exactly five bytes: the operator character, then a 32-bit operand with
        // its lowest byte first.
        if (length != 5) return Fail(4442, kFn, 10);
        // Stays within the array because n was checked against kCbdMaxOperations and the count
        // started at 0.
        CbdOperation& op = w.operations[w.operation_count++];
        op.op = char(bytes[0]);
        // The bytes 2B 0A 00 00 00 become operator '+' with operand 10. The casts keep the shift
        // by 24 out of signed arithmetic.
        op.operand = uint32_t(bytes[1]) | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]) << 16 |
                     uint32_t(bytes[4]) << 24;
    }
    uint8_t einheit = 0;
    // Required here, unlike in CBDParzuwFsw, because PieceValue cannot interpret the variable's
    // text without it.
    if (!ReadByte("EINHEIT", &einheit)) return Fail(4499, kFn, 11);
    w.einheit = char(einheit);
    return 0;
}

int CBDParzuwFsw() {
    static const char kFn[] = "CBDParzuwFsw";
    CbdWorkArea& w = g_work;
    // Both fields are optional below, so they are cleared first; otherwise an EINHEIT left by a
    // PARZUWEISUNG_DIR record would seem to belong to this item.
    w.einheit = 0;
    w.individ = 0;
    if (int rc = ReadItem(4496, kFn); rc != 0) return rc;
    uint8_t value = 0;
    bool present = false;
    if (!ReadOptional(recReadByte, "EINHEIT", &value, &present)) return Fail(4496, kFn, 8);
    if (present) w.einheit = char(value);
    if (!ReadOptional(recReadByte, "INDIVID", &value, &present)) return Fail(4496, kFn, 9);
    // Stored as a character so that a given 0 ('0') differs from an absent field (0).
    if (present) w.individ = char('0' + value);
    return 0;
}

// --- KENNUNG records ----------------------------------------------------------

// The value of two hexadecimal digits, -1 for anything else.
int HexByte(const char* text) {
    // "3F" gives 3 * 16 + 15 = 63. A text that is too short fails at its terminating zero inside
    // the loop, so text[2] is read only after two valid digits.
    int value = 0;
    for (int i = 0; i < 2; ++i) {
        const char c = text[i];
        // The cast matters: std::isdigit is undefined for negative character values.
        const int digit = std::isdigit(uint8_t(c)) ? c - '0'
                          : c >= 'A' && c <= 'F'   ? c - 'A' + 10
                          : c >= 'a' && c <= 'f'   ? c - 'a' + 10
                                                   : -1;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return text[2] == '\0' ? value : -1;
}

// One identification value: "**" (any value, kept as -1) or two hexadecimal
// digits, appended to values.
bool KValue(const char* field, std::vector<int>* values) {
    char value[3];
    // Calls the reader directly instead of going through CheckRc, as the K reader does throughout.
    if (recReadStr(field, value, sizeof value) != 0) return false;
    const int v = std::strcmp(value, "**") == 0 ? -1 : HexByte(value);
    // HexByte also returns -1 for bad text, so the text is compared again to tell "**" from an
    // error.
    if (v == -1 && std::strcmp(value, "**") != 0) return false;
    values->push_back(v);
    return true;
}

// The K-data reader: identification lines. Nothing is reported; 12 on failure.
int CBDKennungK() {
    // The position in this list becomes the line's type: "$IDHWNR" is 0 and "$IDCDNR" is 5.
    static const char* const kIdents[] = {"$IDHWNR", "$IDSWNR", "$IDVNNR", "$IDGPNR", "$IDPNNR", "$IDCDNR"};
    constexpr int kFailed = 12;
    // Seven characters and the terminating zero, the length of each identifier above.
    char ident[8];
    if (recReadStr("IDENT", ident, sizeof ident) != 0) return kFailed;
    CbdKLine line;
    line.type = -1;
    for (int t = 0; t < int(std::size(kIdents)); ++t) {
        if (line.type < 0 && std::strcmp(kIdents[t], ident) == 0) line.type = t;
    }
    if (line.type < 0 || !KValue("WERT1", &line.values)) return kFailed;
    const int n = recReadRepeatCount();
    if (n == 0) {
        char value[3];
        if (recReadStr("WERTN", value, sizeof value) != REC_ABSENT_FIELD) return kFailed;
    }
    for (int i = 0; i < n; ++i) {
        if (!KValue("WERTN", &line.values)) return kFailed;
    }
    // Appended only when every value has been read, so a failed record adds no partial line.
    g_work.k_lines.push_back(std::move(line));
    return 0;
}

// Appends the addresses first..last to the list. 0 or the handler's result.
int AppendRange(std::vector<uint16_t>* list, size_t maximum, uint16_t first, uint16_t last, int code,
                const char* function, int step) {
    if (last < first) return Fail(code, function, step);
    // The counter is 32 bits wide so that a range ending at 0xFFFF stops; a 16-bit one would wrap
    // to 0 and never pass last.
    for (uint32_t a = first; a <= last; ++a) {
        // Checked for each address, so those appended before the limit was hit remain in the list.
        // Overlapping ranges give duplicates, which count towards the limit.
        if (list->size() >= maximum) return Fail(4443, function, step + 1);
        list->push_back(uint16_t(a));
    }
    return 0;
}

// KENNUNG_D and KENNUNG_X: ranges of addresses appended to their list.
int ReadKennungRanges(std::vector<uint16_t>* list, size_t maximum, int code, const char* function) {
    // Reports use steps 3 and 4 for the first range and 7 and 8 for the repeated ones, since
    // AppendRange adds 1 for a full list.
    uint16_t first = 0, last = 0;
    if (!ReadWord("HEXWERT1", &first)) return Fail(code, function, 1);
    if (!ReadWord("HEXWERT2", &last)) return Fail(code, function, 2);
    if (int rc = AppendRange(list, maximum, first, last, code, function, 3); rc != 0) return rc;
    const int n = recReadRepeatCount();
    if (n == 0) {
        // For an empty group both fields of the pair have to be absent, and both are walked past.
        if (recReadWord("HEXWERTN1", &first) != REC_ABSENT_FIELD) return Fail(code, function, 5);
        return recReadWord("HEXWERTN2", &last) == REC_ABSENT_FIELD ? 0 : Fail(code, function, 6);
    }
    for (int i = 0; i < n; ++i) {
        if (!ReadWord("HEXWERTN1", &first)) return Fail(code, function, 5);
        if (!ReadWord("HEXWERTN2", &last)) return Fail(code, function, 6);
        if (int rc = AppendRange(list, maximum, first, last, code, function, 7); rc != 0) return rc;
    }
    return 0;
}

// D and X lists grow from record to record; CBDResetKennungLists or CBDResetWorkArea empties them.
int CBDKennungD() {
    return ReadKennungRanges(&g_work.d_list, kCbdMaxDList, 4501, "CBDKennungD");
}
int CBDKennungX() {
    return ReadKennungRanges(&g_work.x_list, kCbdMaxXList, 4502, "CBDKennungX");
}

// The line counters of the layout data (KENNUNG_ALL): lines of kinds B, G and I,
// entries of kinds E and R.
struct LayoutCounts {
    // Running totals over all layout lines since the last ResetLayoutDataCounts, not per record.
    int b = 0, g = 0, e = 0, i = 0, r = 0;
};
LayoutCounts g_layout;

// How a KENNUNG_ALL line kind reads: the HEXWERTN values behind HEXWERT1
// (-1: none, not even a repeat count; -2: pairs as the repeat count says),
// the result on failure and the line limit of its counter.
struct LineKind {
    // An id of one character has its terminating zero at id[1], so looking at the second character
    // is valid for every kind.
    const char* id;  // first character, or "W" and the second
    int values;
    int result;
    // Null for kinds without a limit; limit is then not looked at.
    int* counter;
    int limit;
};

// The counter pointers refer to members of g_layout, so that object must be reset in place and not
// replaced by another.
const LineKind kLineKinds[] = {
    {.id = "F", .values = 1, .result = 6, .counter = nullptr, .limit = 0},
    {.id = "G", .values = -1, .result = 6, .counter = &g_layout.g, .limit = 2},
    {.id = "P", .values = 2, .result = 7, .counter = nullptr, .limit = 0},
    {.id = "B", .values = 2, .result = 8, .counter = &g_layout.b, .limit = 2},
    {.id = "S", .values = 2, .result = 9, .counter = nullptr, .limit = 0},
    {.id = "A", .values = 1, .result = 10, .counter = nullptr, .limit = 0},
    {.id = "Z", .values = -1, .result = 11, .counter = nullptr, .limit = 0},
    {.id = "H", .values = 3, .result = 15, .counter = nullptr, .limit = 0},
    {.id = "I", .values = 2, .result = 16, .counter = &g_layout.i, .limit = 8},
    {.id = "J", .values = -1, .result = 17, .counter = nullptr, .limit = 0},
    {.id = "L", .values = -1, .result = 18, .counter = nullptr, .limit = 0},
    {.id = "Q", .values = -1, .result = 19, .counter = nullptr, .limit = 0},
    {.id = "R", .values = -2, .result = 20, .counter = &g_layout.r, .limit = 3},
    {.id = "E", .values = -2, .result = 21, .counter = &g_layout.e, .limit = 19},
    {.id = "T", .values = -1, .result = 23, .counter = nullptr, .limit = 0},
    {.id = "U", .values = -1, .result = 24, .counter = nullptr, .limit = 0},
    {.id = "WD", .values = 1, .result = 25, .counter = nullptr, .limit = 0},
    {.id = "WS", .values = 1, .result = 25, .counter = nullptr, .limit = 0},
    {.id = "WP", .values = 1, .result = 25, .counter = nullptr, .limit = 0},
    {.id = "WC", .values = 1, .result = 25, .counter = nullptr, .limit = 0},
    {.id = "WT", .values = 1, .result = 25, .counter = nullptr, .limit = 0},
    {.id = "WL", .values = -1, .result = 26, .counter = nullptr, .limit = 0},
    {.id = "WK", .values = 4, .result = 27, .counter = nullptr, .limit = 0},
    {.id = "WF", .values = -1, .result = 28, .counter = nullptr, .limit = 0},
    {.id = "WH", .values = -1, .result = 29, .counter = nullptr, .limit = 0},
    {.id = "WA", .values = 1, .result = 30, .counter = nullptr, .limit = 0},
};

// Result for letters that the final test in F153_read_layout_data lists but the table does not
// define; kUnknownLine stands for all other text.
constexpr int kUndefinedKind = 14;
constexpr int kUnknownLine = 0xFFFF;

const LineKind* FindLineKind(const char* kennung) {
    // Only the leading one or two characters decide, so "B1" finds B and "WK3" finds WK. A lone
    // "W" or an empty text finds nothing.
    const size_t length = kennung[0] == 'W' ? 2 : 1;
    for (const LineKind& k : kLineKinds) {
        if (std::strlen(k.id) == length && std::strncmp(k.id, kennung, length) == 0) return &k;
    }
    return nullptr;
}

// The H line's three values: a "0".."7" and two "0" or "1" in their low bytes.
bool HValuesValid(const uint16_t* v) {
    // The high byte of each value is ignored: 0x0033 passes as '3'.
    const auto low = [](uint16_t x) { return char(x & 0xFF); };
    return low(v[0]) >= '0' && low(v[0]) <= '7' && (low(v[1]) == '0' || low(v[1]) == '1') &&
           (low(v[2]) == '0' || low(v[2]) == '1');
}

// Reads one line of a known kind. 0 or the kind's result.
int ReadLayoutLine(const LineKind& kind, const char* kennung) {
    // A WK line needs a third character from '1' to '4'.
    if (kind.id[1] == 'K' && (kennung[2] < '1' || kennung[2] > '4')) return kind.result;
    CbdLayoutLine line;
    line.kennung = kennung;
    uint16_t first = 0;
    if (recReadWord("HEXWERT1", &first) != 0) return kind.result;
    line.values.push_back(first);
    int entries = 1;
    if (kind.values != -1) {
        // Kinds with a fixed number of values take that number from the table; the count fetched
        // here sets the number of values only for the -2 kinds.
        const int n = recReadRepeatCount();
        // Behind the first value come (n - 1) / 2 pairs, each pair one entry.
        const int values = kind.values == -2 ? 1 + (n - 1) / 2 * 2 : kind.values;
        // A count of 5 means five HEXWERTN values and (5 - 1) / 2 = 2 entries; a count of 4 means
        // three values and one entry.
        if (kind.values == -2) entries = n > 0 ? (n - 1) / 2 : 0;
        uint16_t v[4] = {};
        for (int i = 0; i < values; ++i) {
            uint16_t value = 0;
            if (recReadWord("HEXWERTN", &value) != 0) return kind.result;
            // v serves the H check, which needs three values. Longer lines reuse its last slot,
            // while line.values receives them all.
            v[i < 4 ? i : 3] = value;
            line.values.push_back(value);
        }
        if (kind.id[0] == 'H' && !HValuesValid(v)) return kind.result;
    }
    if (kind.counter) {
        // Tested before adding, so a refused line leaves the counter alone. With 18 E entries
        // counted, a line with two more would make 20, over the limit of 19.
        if (*kind.counter + entries > kind.limit) return kind.result;
        *kind.counter += entries;
    }
    // Last step, after all checks, so layout_lines holds complete lines only.
    g_work.layout_lines.push_back(std::move(line));
    return 0;
}

// The layout-data reader: KENNUNG_ALL lines. Nothing is reported.
int F153_read_layout_data() {
    char kennung[4];
    if (recReadStr("KENNUNG", kennung, sizeof kennung) != 0) return kUnknownLine;
    if (const LineKind* kind = FindLineKind(kennung)) return ReadLayoutLine(*kind, kennung);
    // The test for an empty text is needed because std::strchr also finds the terminating zero and
    // would report a match.
    if (kennung[0] != '\0' && std::strchr("CDKNVXW", kennung[0])) return kUndefinedKind;
    return kUnknownLine;
}

// --- The handler table ----------------------------------------------------------

using Handler = int (*)();

// Indexed by record id without a further check of the name, so a new record type needs its entry
// at the same position here and in kRecordNames.
const Handler kHandlers[CBD_RECORD_TYPES] = {
    CBDDateiname,
    CBDSgIdCodierindex,
    CBDSgIdHardwarenummer,
    CBDSgIdSoftwarenummer,
    CBDSpeicherorg,
    CBDAnlieferzustand,
    CBDCodierdatenGruppe,
    CBDHerstellerdatenGruppe,
    CBDReserviertdatenGruppe,
    CBDUnbelegt1,
    CBDUnbelegt2,
    CBDKennungK,
    CBDKennungD,
    CBDKennungX,
    F153_read_layout_data,
    CBDParzuwPsw2,
    CBDParzuwPsw1,
    CBDParzuwDir,
    CBDParzuwFsw,
};

// --- Direct values ------------------------------------------------------------------

// The next piece of the variable text for one unit: the whole text (at most 8
// characters) for a one-byte item, else 2 x width characters, white space skipped.
std::string NextPiece(std::string_view text, size_t* at, int byteadr, int width) {
    // byteadr is the item's length in bytes here. For a length of 1 white space is kept and *at
    // does not move, as there is only one piece.
    if (byteadr == 1) return std::string(text.substr(0, 8));
    std::string piece;
    // With width 2 the text "12 34 56 78" yields "1234" and then "5678". Once the text is used up,
    // the piece comes out short or empty.
    while (*at < text.size() && piece.size() < size_t(2 * width)) {
        const char c = text[(*at)++];
        if (!std::isspace(uint8_t(c))) piece += c;
    }
    return piece;
}

// Digits of the base from the start of the text (unsigned 32-bit, wrapping).
uint32_t ParseDigits(const std::string& text, int base) {
    uint32_t value = 0;
    for (char c : text) {
        const int digit = std::isdigit(uint8_t(c))                  ? c - '0'
                          : std::isxdigit(uint8_t(c)) && base == 16 ? std::toupper(uint8_t(c)) - 'A' + 10
                                                                    : -1;
        // Parsing ends at the first character that is no digit, without an error: "12x" gives 12
        // in base 10, and an empty text gives 0.
        if (digit < 0 || digit >= base) break;
        value = value * uint32_t(base) + uint32_t(digit);
    }
    return value;
}

// The value of a piece by EINHEIT. 0 or the reported result.
int PieceValue(char einheit, const std::string& piece, uint32_t* value) {
    static const char kFn[] = "GetDataFromOperation";
    // An empty piece is treated as the character 0: 'A' rejects it, 'a' yields 0.
    const char c = piece.empty() ? '\0' : piece[0];
    char text[32];
    switch (einheit) {
        // One character as a base-36 digit: '0' to '9' give 0 to 9, 'A' gives 65 - 55 = 10 and 'Z'
        // gives 35. Lower case is refused.
        case 'A':
            if (std::isdigit(uint8_t(c))) {
                *value = uint32_t(c - '0');
            } else if (c >= 'A' && c <= 'Z') {
                *value = uint32_t(c - 55);
            } else {
                std::snprintf(text, sizeof text, "Zeichen: '%c'", c);
                return CEMSetError1(4465, CEM_TRACE, kModule, kFn, 5, text) - 4400;
            }
            return 0;
        case 'a':
            *value = uint8_t(c);
            return 0;
        // The first character is the lowest bit, the reverse of usual notation: "100" gives 1 and
        // "011" gives 6. Stopping at 32 characters keeps the shift within the value's width.
        case 'b':
            *value = 0;
            for (size_t i = 0; i < piece.size() && i < 32; ++i) {
                if (piece[i] == '1') *value |= uint32_t(1) << i;
            }
            return 0;
        case 'd':
            *value = ParseDigits(piece, 10);
            return 0;
        case 'h':
            *value = ParseDigits(piece, 16);
            return 0;
        default:
            std::snprintf(text, sizeof text, "Einheit: '%c'", einheit);
            return CEMSetError1(4437, CEM_TRACE, kModule, kFn, 6, text) - 4400;
    }
}

// One operation on the value (unsigned 32-bit arithmetic). False for an
// unknown operator and for a division by 0.
bool Operate(const CbdOperation& op, uint32_t* value) {
    uint32_t& v = *value;
    const uint32_t n = op.operand;
    switch (op.op) {
        case '!':
            v = ~v;
            return true;
        case '*':
            v *= n;
            return true;
        case '+':
            v += n;
            return true;
        case '-':
            // Wraps below zero: 3 - 5 leaves 0xFFFFFFFE.
            v -= n;
            return true;
        case '/':
            // Refused here, because an unsigned division by 0 is undefined.
            if (n == 0) return false;
            v /= n;
            return true;
        // Shifting right by n keeps the low 32 - n bits; 32 and more keep none.
        case '>':
            v = n >= 32 ? 0 : v >> n;
            return true;
        case '&':
            v &= n;
            return true;
        case '^':
            v ^= n;
            return true;
        case '|':
            v |= n;
            return true;
        default:
            return false;
    }
}

// Applies the item's operations in file order. 0 or the reported result.
int ApplyOperations(uint32_t* value) {
    // Each operation works on the result of the one before: starting from 3, "+1" then "*2" gives
    // 8, while the other order gives 7.
    for (int i = 0; i < g_work.operation_count; ++i) {
        const CbdOperation& op = g_work.operations[i];
        if (!Operate(op, value)) {
            char text[32];
            std::snprintf(text, sizeof text, "Operation: '%c'", op.op);
            // An unknown operator and a division by 0 share result 37; the message names the
            // operator.
            return CEMSetError1(4437, CEM_TRACE, kModule, "GetDataFromOperation", 7, text) - 4400;
        }
    }
    return 0;
}

// The FSW's variable value. 0 or the reported result.
int VariableValue(uint16_t fsw, std::string* text) {
    // The helpers report under their caller's name, and the steps are shared out: 1 and 2 in
    // GetDataFromOperation, 3 and 4 here, 5 and 6 in PieceValue, 7 in ApplyOperations.
    static const char kFn[] = "GetDataFromOperation";
    int rc = GetSingleVarValue(fsw, text);
    // The text variables are tried only if the first lookup fails, and the rc used from here on is
    // that of the second lookup.
    if (rc != 0) rc = GetTextVarValue(fsw, text);
    if (rc == 0) return 0;
    std::string keyword;
    char message[64];
    if (GetKeyWord(fsw, &keyword, DEF_FSW) == 0) {
        // The keyword is cut to 40 characters, so the message fits its buffer.
        std::snprintf(message, sizeof message, "Direkt: %.40s", keyword.c_str());
        return CEMSetError1(4461, CEM_TRACE, kModule, kFn, 4, message) - 4400;
    }
    std::snprintf(message, sizeof message, "Direkt: %d", fsw);
    // Undoes the subtraction of 4400 for the report: a result of 42 is reported as 4442. The
    // caller still gets rc as it was.
    const int code = rc >= 30 && rc <= 200 ? 4400 + rc : rc;
    CEMSetError1(code, CEM_TRACE, kModule, kFn, 3, message);
    return rc;
}

}  // namespace

// Returns the live object, not a snapshot: its content changes with the next record. A reset
// assigns to the same object, so the reference stays valid.
CbdWorkArea& CBDWork() {
    return g_work;
}

// Drops everything, including the memory organisation and all lists. The layout counters are not
// part of it and need ResetLayoutDataCounts.
void CBDResetWorkArea() {
    g_work = CbdWorkArea{};
}

// Empties the KENNUNG lists only; unit, group and current item stay.
void CBDResetKennungLists() {
    g_work.d_list.clear();
    g_work.x_list.clear();
    g_work.k_lines.clear();
    g_work.layout_lines.clear();
}

void ResetLayoutDataCounts() {
    g_layout = LayoutCounts{};
}

// An id outside the table gives an empty string, not null, so the result can be printed directly.
const char* CBDRecordName(int id) {
    return id >= 0 && id < CBD_RECORD_TYPES ? kRecordNames[id] : "";
}

// The id is unsigned, so the upper bound is the only check needed; -1 means that no handler ran.
int CBDHandleRecord(uint16_t id) {
    return id < CBD_RECORD_TYPES ? kHandlers[id]() : -1;
}

// Call before dispatching records: it proves that the reader's ids equal the table positions,
// without which CBDHandleRecord would run the wrong handler. One mismatch gives result 50.
int GetCbdRecIds() {
    for (int id = 0; id < CBD_RECORD_TYPES; ++id) {
        if (recGetRecIdByName(kRecordNames[id]) != id)
            return CEMSetError(4450, CEM_TRACE, kModule, "GetCbdRecIds", 1) - 4400;
    }
    return 0;
}

int CheckCodierIndex(const char* file_name, int coding_index) {
    static const char kFn[] = "CheckCodierIndex";
    // Takes the last dot, so earlier dots in the name do no harm. A null name or one without a dot
    // ends with result 45.
    const char* dot = file_name ? std::strrchr(file_name, '.') : nullptr;
    if (!dot || (dot[1] != 'C' && dot[1] != 'c')) return Fail(4445, kFn, 1);
    const std::string number = dot + 2;
    // Eight digits at most, so ParseDigits cannot wrap around to a matching value.
    const bool hex = !number.empty() && number.size() <= 8 &&
                     number.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
    // The extension ".C0A" matches index 10. The index is reduced to a byte but the number is not,
    // so ".C10A" matches none.
    if (!hex || ParseDigits(number, 16) != uint8_t(coding_index)) return Fail(4445, kFn, 2);
    return 0;
}

// The first mask byte is the most significant. Shorter masks are filled with ones above: the
// single byte F0 becomes 0xFFFFFFF0. Any length other than 1, 2 or 4 gives false and leaves *mask
// unset.
bool CBDItemMask(const CbdWorkArea& w, uint32_t* mask) {
    const uint8_t* m = w.mask.data();
    switch (w.mask_count) {
        case 1:
            *mask = 0xFFFFFF00u | m[0];
            return true;
        case 2:
            *mask = 0xFFFF0000u | uint32_t(m[0]) << 8 | m[1];
            return true;
        case 4:
            *mask = uint32_t(m[0]) << 24 | uint32_t(m[1]) << 16 | uint32_t(m[2]) << 8 | m[3];
            return true;
        default:
            return false;
    }
}

// Moves a value up to the lowest set bit of the mask: 3 under 0xFFFFFFF0 becomes 0x30. Bits that
// fall outside the mask are lost.
uint32_t CBDValueUnderMask(uint32_t value, uint32_t item_mask) {
    if (item_mask == 0xFFFFFFFF) return value;
    // For a mask of 0 std::countr_zero gives 32, and shifting by 32 is undefined; the cap at 31
    // avoids that, and the result is 0 anyway.
    return (value << std::min(std::countr_zero(item_mask), 31)) & item_mask;
}

// The inverse of CBDValueUnderMask: 0x30 under 0xFFFFFFF0 gives 3 again.
uint32_t CBDValueFromMask(uint32_t bits, uint32_t item_mask) {
    return (bits & item_mask) >> std::min(std::countr_zero(item_mask), 31);
}

// Works on the item that CBDParzuwDir left in the work area, and needs SPEICHERORG for the unit.
// byteadr serves as the number of bytes to produce.
int GetDataFromOperation() {
    static const char kFn[] = "GetDataFromOperation";
    CbdWorkArea& w = g_work;
    if (w.byteadr > kCbdMaxValues) return CEMSetError(4443, CEM_TRACE, kModule, kFn, 1) - 4400;
    // From here on the old value bytes no longer count, so a failure further down leaves only the
    // units finished so far.
    w.value_count = 0;
    uint32_t mask = 0;
    if (!CBDItemMask(w, &mask)) return CEMSetError(4442, CEM_TRACE, kModule, kFn, 2) - 4400;
    const int width = (std::popcount(mask) + 7) / 8;
    std::string text;
    if (int rc = VariableValue(w.fsw, &text); rc != 0) return rc;
    size_t at = 0;
    // CBDItemMask has accepted the mask, so its length is 1, 2 or 4 and the loop always advances.
    for (int k = 0; k < w.byteadr; k += w.mask_count) {
        // Each unit is stored at its position; it must stay inside the value bytes.
        if (k + w.unit > kCbdMaxValues) return CEMSetError(4443, CEM_TRACE, kModule, kFn, 1) - 4400;
        uint32_t value = 0;
        if (int rc = PieceValue(w.einheit, NextPiece(text, &at, w.byteadr, width), &value); rc != 0)
            return rc;
        if (int rc = ApplyOperations(&value); rc != 0) return rc;
        // Stored highest byte first whatever msb_first says: 0x1234 with unit 2 becomes 12 34.
        // Bits above the unit's width are dropped.
        for (int b = 0; b < w.unit; ++b)
            w.values[k + b] = uint8_t(value >> (8 * (w.unit - 1 - b)));
        w.value_count += w.unit;
    }
    return 0;
}

std::string CBDAddressText(uint32_t blocknr, uint32_t wortadr, uint16_t byteadr) {
    const int unit = g_work.unit > 0 ? g_work.unit : 1;  // before SPEICHERORG: bytes
    // For a high-byte-first memory the position counts from the other end: unit 4 and byteadr 1
    // give 4 - 1 - 1 = 2.
    const unsigned position = g_work.msb_first ? unit - 1 - byteadr % unit : byteadr % unit;
    const bool with_position = byteadr < unit;
    char text[40];
    if (blocknr != 0) {
        // Only the low byte is the address within the block, since ReadAddress merged the block
        // number in above it. With unit 2, low byte first, block 3, address 0x610 and byteadr 1
        // the text is "000003'08:1,".
        const unsigned long word = (wortadr & 0xFF) / unsigned(unit);
        if (with_position)
            std::snprintf(text, sizeof text, "%06lX'%02lX:%X,", (unsigned long)blocknr, word, position);
        else
            std::snprintf(text, sizeof text, "%06lX'%02lX,", (unsigned long)blocknr, word);
    } else {
        // The byte address becomes a word address: 0x610 with unit 2 prints as 00000308.
        const unsigned long word = wortadr / unsigned(unit);
        if (with_position)
            std::snprintf(text, sizeof text, "%08lX:%X,", word, position);
        else
            std::snprintf(text, sizeof text, "%08lX,", word);
    }
    return text;
}

// The returned reference points to g_work.message, which the next call of this function or of
// CBDGroupText overwrites, so copy the text to keep it.
const std::string& CBDItemText(uint32_t blocknr, uint32_t wortadr, uint16_t byteadr, uint16_t fsw) {
    std::string text = CBDAddressText(blocknr, wortadr, byteadr);
    char number[40];
    std::string keyword;
    // The marker that CBDUnbelegt1 stores; it is tested first so that it is not looked up as a
    // keyword.
    if (fsw == 0xFFFF) {
        text += "UNBELEGT";
    } else if (GetKeyWord(fsw, &keyword, DEF_FSW) == 0) {
        // The d after %u is a literal letter marking decimal, as h marks hexadecimal: 18 prints as
        // " (18d, 12h)".
        std::snprintf(number, sizeof number, " (%ud, %Xh)", unsigned(fsw), unsigned(fsw));
        text += keyword + number;
    } else {
        std::snprintf(number, sizeof number, "%ud (%Xh)", unsigned(fsw), unsigned(fsw));
        text += number;
    }
    g_work.message = text.substr(0, kCbdMaxMessage);
    return g_work.message;
}

// Uses the address now in the work area, so call it after the block record and before an item
// record replaces that address.
const std::string& CBDGroupText() {
    static const char* const kKinds[] = {
        "CODIERDATENGRUPPE: ", "HERSTELLERDATENGRUPPE: ", "RESERVIERTDATENGRUPPE: "};
    const CbdWorkArea& w = g_work;
    std::string text = CBDAddressText(w.blocknr, w.wortadr, w.byteadr);
    // The range check guards the table access below, where the kind minus 1 is the index; the
    // order of kKinds must follow the CBD_GROUP values.
    if (w.group_kind >= CBD_GROUP_CODING && w.group_kind <= CBD_GROUP_RESERVED)
        text += kKinds[w.group_kind - 1] + w.group_name;
    else
        text += "Unbekannte DATENGRUPPE";
    g_work.message = text.substr(0, kCbdMaxMessage);
    return g_work.message;
}
