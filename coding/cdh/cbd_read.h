// The CBD coding-description file (module CBD_READ): the record handlers that
// read each of the 19 record types of a CBD into the one CBD work area, the
// check of the file's record types, the check of a coding index against the
// file name, and the direct value of a PARZUWEISUNG_DIR item computed from
// its variable value and operations.
//
// A CBD describes the coding memory of one ECU variant: its identification
// (SGID records), its data organisation (SPEICHERORG), its data blocks and,
// for every FSW, the bits it occupies and the bytes each PSW writes there.
// Its readers (cbd_proc.h, and the layout walk that derives FSW/PSW back from
// net data) open the file, read record after record and hand each one to
// CBDHandleRecord, which runs the handler of the record's id; then they use
// the fields the handler left in the work area.
//
// Handler failures are reported at level 100 (not recorded) with module
// "CBD_READ" and the handler's name; every field read passes through CheckRc
// (nck_util.h) first. The results are the reported code minus 4400.
// Process-wide state without a lock; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The record types of a CBD; the id is also the index of the record handler.
enum CbdRecId {
    CBD_DATEINAME = 0,
    CBD_SGID_CODIERINDEX = 1,
    CBD_SGID_HARDWARENUMMER = 2,
    CBD_SGID_SWNUMMER = 3,
    CBD_SPEICHERORG = 4,
    CBD_ANLIEFERZUSTAND = 5,
    CBD_CODIERDATENBLOCK = 6,
    CBD_HERSTELLERDATENBLOCK = 7,
    CBD_RESERVIERTDATENBLOCK = 8,
    CBD_UNBELEGT1 = 9,
    CBD_UNBELEGT2 = 10,
    CBD_KENNUNG_K = 11,
    CBD_KENNUNG_D = 12,
    CBD_KENNUNG_X = 13,
    CBD_KENNUNG_ALL = 14,
    CBD_PARZUWEISUNG_PSW2 = 15,
    CBD_PARZUWEISUNG_PSW1 = 16,
    CBD_PARZUWEISUNG_DIR = 17,
    CBD_PARZUWEISUNG_FSW = 18,
    CBD_RECORD_TYPES = 19,
};

// Group kinds: the kind of the data-block record that opened the current group.
enum CbdGroupKind {
    CBD_GROUP_NONE = 0,
    CBD_GROUP_CODING = 1,
    CBD_GROUP_MANUFACTURER = 2,
    CBD_GROUP_RESERVED = 3
};

constexpr int kCbdMaxMask = 64;       // MASKE bytes of one record
constexpr int kCbdMaxValues = 128;    // value bytes of one record
constexpr int kCbdMaxOperations = 5;  // OPERATION entries of one record
constexpr int kCbdMaxCodingIndexes = 5;
constexpr int kCbdMaxNumbers = 12;     // hardware and software numbers
constexpr size_t kCbdMaxDList = 2000;  // KENNUNG_D addresses
constexpr size_t kCbdMaxXList = 64;    // KENNUNG_X addresses
constexpr size_t kCbdMaxMessage = 63;

// One OPERATION of a direct item: an operator character and its operand.
struct CbdOperation {
    char op = 0;
    uint32_t operand = 0;
};

// An identification line (KENNUNG_K): its type (0 $IDHWNR, 1 $IDSWNR, 2
// $IDVNNR, 3 $IDGPNR, 4 $IDPNNR, 5 $IDCDNR) and its values WERT1, WERTN...
// (-1 for "**").
struct CbdKLine {
    int type = 0;
    std::vector<int> values;
};
// A layout line (KENNUNG_ALL) of a known kind: KENNUNG and its values
// HEXWERT1, HEXWERTN...
struct CbdLayoutLine {
    std::string kennung;
    std::vector<uint16_t> values;
};

// What the handlers read; the fields of the last record of each kind stay
// until a record of that kind is read again.
struct CbdWorkArea {
    // Data organisation (SPEICHERORG).
    int unit = 0;  // 1, 2 or 4 bytes per addressable unit
    int msb_first = 0;
    int block = 0;
    // Identification (SGID records).
    std::vector<uint8_t> coding_indexes;
    std::vector<std::string> hardware_numbers;
    std::vector<std::string> software_numbers;
    // The last block or item address. wortadr is the byte address, with the
    // block number already applied under block addressing.
    uint32_t blocknr = 0;
    uint32_t wortadr = 0;
    uint16_t byteadr = 0;
    // The current data group.
    std::string group_name;
    int group_kind = CBD_GROUP_NONE;
    // The item's mask and value bytes.
    std::array<uint8_t, kCbdMaxMask> mask{};
    int mask_count = 0;
    std::array<uint8_t, kCbdMaxValues> values{};
    int value_count = 0;
    uint16_t fsw = 0;
    uint16_t psw = 0;
    char einheit = 0;
    std::array<CbdOperation, kCbdMaxOperations> operations{};
    int operation_count = 0;
    char individ = 0;     // "0" + INDIVID, 0 without mark
    int psw2_offset = 0;  // where the current PSW record's values start behind its PSW1
    // KENNUNG_D and KENNUNG_X addresses.
    std::vector<uint16_t> d_list, x_list;
    // KENNUNG_K and KENNUNG_ALL lines in file order.
    std::vector<CbdKLine> k_lines;
    std::vector<CbdLayoutLine> layout_lines;
    std::string message;  // item and group texts for reports, at most 63 characters
};

// The work area.
CbdWorkArea& CBDWork();
// Everything of the work area to zero and the texts to empty (the handler's
// part of CDHResetAllData).
void CBDResetWorkArea();
// Empties the KENNUNG_D and KENNUNG_X lists and the kept K and layout lines.
void CBDResetKennungLists();

// The record-type name of an id below 19 ("" for another id).
const char* CBDRecordName(int id);

// Runs the handler of the current record's type id: 0, or its result. An id
// of 19 or above has no handler: -1, nothing reported.
int CBDHandleRecord(uint16_t id);

// Checks that the header in force defines the 19 record types with exactly
// their ids. 0, or 50 (4450 step 1, level 0).
int GetCbdRecIds();

// Checks a CBD's file name against its coding index: the extension (after the
// last ".") must be "C" or "c" followed by the index in hexadecimal. 0, or 45
// (4445 at level 100: step 1 another letter or no extension, step 2 another
// number).
int CheckCodierIndex(const char* file_name, int coding_index);

// Computes the direct value of the PARZUWEISUNG_DIR item in the work area into
// its value bytes: the FSW's variable value (single-character value, else text
// value) is cut into pieces, each read by EINHEIT, put through the OPERATION
// entries (unsigned 32-bit) and stored as one unit, most significant byte
// first. Reports at level 0. 43 (4443 step 1: BYTEADR above 128, or values
// beyond 128 bytes), 42 (4442 step 2: MASKE count not 1, 2 or 4), 61 (4461
// step 4: no value for a known FSW), the lookup's code at step 3 for an
// unknown FSW, 65 (4465 step 5: not a digit or upper-case letter under "A"),
// 37 (4437 step 6: another EINHEIT; step 7: another operator, or "/" by 0).
int GetDataFromOperation();

// The mask of the item from its MASKE bytes: 1 byte: 0xFFFFFF00 | m0; 2 bytes:
// 0xFFFF0000 | m0 m1; 4 bytes: m0 m1 m2 m3 (most significant first). False
// for another count.
bool CBDItemMask(const CbdWorkArea& work, uint32_t* mask);

// A unit value as the net data holds it under the item mask: shifted as one
// value to the mask's lowest bit (at most 31) and cut to the mask; an all-ones
// mask takes it as it is. The build writes values this way and the read-back
// compares with it, so both agree for masks whose bits lie in several bytes.
uint32_t CBDValueUnderMask(uint32_t value, uint32_t item_mask);

// The reverse: the unit's bits under the item mask shifted down to bit 0.
uint32_t CBDValueFromMask(uint32_t bits, uint32_t item_mask);

// The address of an item or block for reports: under block addressing
// (BLOCKNR not 0) "%06lX'%02lX:%X," with BLOCKNR, the word in the block and
// the byte position (the last only when BYTEADR is below the unit), else
// "%08lX:%X," with the word address (the same rule).
std::string CBDAddressText(uint32_t blocknr, uint32_t wortadr, uint16_t byteadr);
// The item text: the address, then "UNBELEGT" for FSW 0xFFFF, the FSW keyword
// with "(<dec>d, <HEX>h)", or "<dec>d (<HEX>h)" without keyword. Kept in the
// work area's message (cut to 63 characters), which is returned.
const std::string& CBDItemText(uint32_t blocknr, uint32_t wortadr, uint16_t byteadr, uint16_t fsw);
// The group text of the work area's block: the address, then the group kind
// and BEZEICHNUNG. Kept in the message as above.
const std::string& CBDGroupText();
