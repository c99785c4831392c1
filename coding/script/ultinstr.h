// The coding scripts' instruction set: the 32-bit instruction word, its opcode,
// operator, type, segment and address-kind codes, the code emitter the compiler
// builds code blocks with, the growable WordArray and a few hex text helpers.
//
// An instruction word holds the opcode in bits 0-7, operand A in bits 8-15 and
// operand B (slot, block index, jump target, count or immediate) in bits 16-31;
// stored little-endian. Jump targets are instruction numbers within their block.
//
// The emitter works on one process-wide code buffer (the compiler's), entered by
// one thread at a time. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Instruction numbers.
enum UltOpcode : uint8_t {
    PUSH = 1,
    PUSHREF = 2,
    PUSHIND = 3,
    NOP = 4,
    POP = 5,
    STORE = 6,
    STOREIND = 7,
    ALLOC = 8,
    OP = 9,
    JMP = 10,
    JMPF = 11,
    CALL = 12,
    RET = 13,
    ENTER = 14,
    EVALTABLE = 15,
    PUSHI = 16,
};

// Segments (operand A of PUSH, PUSHREF, PUSHIND, STORE, STOREIND).
enum UltSegment : uint8_t { GLOBAL = 0, CONST = 1, LOCAL = 2 };

// Address kinds (operand A of CALL, EVALTABLE and of PUSHREF to a named object).
enum UltAddressKind : uint8_t {
    ULT_ADR_MENU = 65,          // 'A'
    ULT_ADR_STATEMACHINE = 66,  // 'B'
    ULT_ADR_STATE = 67,         // 'C': operand B is the state's number
    ULT_ADR_LOGTABLE = 68,      // 'D'
    ULT_ADR_PROCEDURE = 0x80,   // script procedure: B indexes the procedure table
    ULT_ADR_HOST = 0x81,        // host function: B indexes the host function list
};

// Type codes (operand A of ALLOC and PUSHI).
enum UltTypeCode : uint8_t {
    ULT_TC_BOOL = 80,    // 'P'
    ULT_TC_INT = 81,     // 'Q'
    ULT_TC_REAL = 82,    // 'R'
    ULT_TC_STRING = 83,  // 'S'
    ULT_TC_OBJECT = 84,  // 'T'
    ULT_TC_ULONG = 85,   // 'U'
};

// Operator codes (operand A of OP). Binary operators take the two top values,
// the left operand below the right one.
enum UltOperator : uint8_t {
    OP_ADD = 96,
    OP_SUB = 97,
    OP_MUL = 98,
    OP_DIV = 99,
    OP_LT = 100,
    OP_GT = 101,
    OP_LE = 102,
    OP_GE = 103,
    OP_EQ = 104,
    OP_NE = 105,
    OP_LAND = 106,
    OP_LOR = 107,
    OP_LXOR = 108,
    OP_NEG = 109,
    OP_NOT = 110,
    OP_BAND = 111,
    OP_BOR = 112,
    OP_BXOR = 113,
};

// Word layout.
inline uint32_t UltWord(unsigned op, unsigned a, unsigned b) {
    return (op & 0xFFu) | ((a & 0xFFu) << 8) | ((b & 0xFFFFu) << 16);
}
inline unsigned UltWordOpcode(uint32_t word) {
    return word & 0xFFu;
}
inline unsigned UltWordA(uint32_t word) {
    return (word >> 8) & 0xFFu;
}
inline unsigned UltWordB(uint32_t word) {
    return word >> 16;
}

// Code emitter over the process-wide code buffer. Each Emit call appends one word
// and returns its instruction number. Only the low 8 bits of an opcode or operand
// A and the low 16 bits of operand B are stored: the compiler checks that a slot,
// block index or jump target fits 16 bits before it emits.
int Emit(unsigned op);
int EmitA(unsigned op, unsigned a);
int EmitB(unsigned op, unsigned b);
int EmitAB(unsigned op, unsigned a, unsigned b);
// Replaces operand B of the word at index, keeping opcode and operand A (jump
// patching). Returns 0, or -1 when index is not an emitted instruction.
int PatchB(int index, unsigned b);
// Empties the buffer; instruction numbers start at 0 again.
void ResetCode();
// The next instruction number.
int CodeCount();
// The words emitted since the last ResetCode.
const std::vector<uint32_t>& CodeWords();

// Growable array of the program object's block lists, a statemachine's state list
// and a logic table's rows. Its room starts at 64 entries; writing at an index at
// or beyond the room grows the room to the next multiple of 64 above that index,
// and writing beyond the count extends the count to index + 1 (the entries between
// are default values). Not for concurrent use.
template <typename T>
class WordArray {
  public:
    static constexpr int kRoomStep = 64;

    int Count() const { return int(items_.size()); }
    int Room() const { return room_; }

    // Writes value at index (>= 0), growing room and count as needed. Lack of
    // memory throws std::bad_alloc, which the executor turns into a run-time error.
    void SetAtGrow(int index, T value) {
        if (index >= room_) room_ = (index / kRoomStep + 1) * kRoomStep;
        if (index >= Count()) items_.resize(size_t(index) + 1);
        items_[size_t(index)] = std::move(value);
    }
    // Appends value; returns its index.
    int Add(T value) {
        int index = Count();
        SetAtGrow(index, std::move(value));
        return index;
    }
    // Replaces the entry at index. False (nothing changed) outside the count.
    bool Replace(int index, T value) {
        if (index < 0 || index >= Count()) return false;
        items_[size_t(index)] = std::move(value);
        return true;
    }
    // Removes the entry at index only when it is the last one.
    void Drop(int index) {
        if (index >= 0 && index == Count() - 1) items_.pop_back();
    }
    // Empties the array and shrinks its room back to 64 entries.
    void Reset() {
        items_.clear();
        items_.shrink_to_fit();
        room_ = kRoomStep;
    }
    // The entry at index, or null outside the count.
    const T* Find(int index) const {
        return index >= 0 && index < Count() ? &items_[size_t(index)] : nullptr;
    }
    T* Find(int index) { return index >= 0 && index < Count() ? &items_[size_t(index)] : nullptr; }
    const T& operator[](int index) const { return items_[size_t(index)]; }
    T& operator[](int index) { return items_[size_t(index)]; }

  private:
    std::vector<T> items_;
    int room_ = kRoomStep;
};

// Hex text helpers (digits from "0123456789ABCDEF").
// 1 when every character is a hexadecimal digit (an empty text counts), else 0.
int IsHexText(std::string_view text);
// 1 and *value when the text has exactly 2 or 4 characters, all hexadecimal
// digits; else 0 and *value unchanged.
int HexTextToWord(std::string_view text, uint16_t* value);
// 1 and *value from the first four characters when all four are hexadecimal
// digits; else 0 and *value unchanged.
int Hex4ToWord(std::string_view text, uint16_t* value);
// 4 upper-case hexadecimal digits.
std::string WordToHex4(uint16_t value);
// 2 upper-case hexadecimal digits.
std::string ByteToHex2(uint8_t value);
