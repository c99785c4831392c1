// progbld's instruction assembler (see vmasm.h).
#include "tools/progbld/vmasm.h"

#include <cstdio>
#include <cstring>

#include "tools/progbld/gprgchk.h"
#include "tools/progbld/gprgdat.h"
#include "tools/progbld/gprgsym.h"
#include "tools/vmcommon/vmopcode.h"

namespace {

// The ECU constants in index order.
const char* const kConstNames[] = {
    "$AWLHB",  "$AWLLB", "$AWOFHB", "$AWOFLB", "$SGADR", "$SGAWR",    "$SGSER",
    "$HREGA",  "$HREGB", "$CODIDL", "$CODDS",  "$CODDL", "$CODDIAGE", "$CODSPS",
    "$CODSPL", "$ETX",   "$CDLDS1", "$CDSDS1", "$ACK",   "$CODDSDS",  "$CODDLDS",
};
constexpr int kConsts = 21;
// Index of $SGADR in kConstNames. A name inserted before it shifts the index, and the byte count
// and check byte would then start at another constant.
constexpr int kSgadr = 4;

struct Constant {
    std::string value;  // two characters, taken as they are
    bool defined = false;
    bool used = false;
};

// Parallel to kConstNames. The value and defined members last from line to line until vmAsmReset,
// while used belongs to one instruction and is cleared by ParseOperands.
Constant g_consts[kConsts];

// Kinds of an operand entry.
enum OperandKind { OP_LITERAL = 0x08, OP_CONST = 0x04, OP_SYMBOL = 0x02, OP_FIELD = 0x01 };

struct Operand {
    int kind;
    int value;  // the byte, or the index of the constant, symbol or field
};

// What the parsing pass gathers for the writing pass. Two passes are needed because a length
// symbol may stand before the bytes it counts.
struct Instruction {
    std::vector<Operand> operands;
    int count = 0;   // operand byte count
    int field = -1;  // the data field served first, -1 none
    int lo = 0;
    int hi = 0;
    uint8_t check = 0;
    bool counting = false;
};

int ConstIndex(const std::string& name) {
    for (int i = 0; i < kConsts; ++i) {
        if (name == kConstNames[i]) return i;
    }
    return -1;
}

bool IsHexByte(const std::string& token, uint8_t* value) {
    return token.size() == 2 && gprgHexToByte(token.c_str(), value);
}

// "(lo,hi)" after a field name: two numbers of 0 to 255.
bool ParseBounds(const char* text, int* lo, int* hi) {
    if (*text++ != '(') return false;
    int values[2];
    for (int k = 0; k < 2; ++k) {
        if (k == 1 && *text++ != ',') return false;
        bool negative = *text == '-';
        if (*text == '-' || *text == '+') ++text;
        if (*text < '0' || *text > '9') return false;
        long v = 0;
        while (*text >= '0' && *text <= '9') {
            v = v * 10 + (*text++ - '0');
            // Tested after each digit, so 256 fails at its third digit and a long run of digits
            // cannot overflow v.
            if (v > 255) return false;
        }
        // A minus is accepted before zero alone: "-0" passes, "-1" fails.
        if (negative && v != 0) return false;
        values[k] = int(v);
    }
    *lo = values[0];
    *hi = values[1];
    return true;
}

int ParseField(const std::string& token, Instruction* ins) {
    const int field = gprgDatFieldIndex(token.c_str());
    int lo = 0, hi = 0;
    // The bounds start at offset 7, just past a name such as #D_DATA. The index is tested first,
    // so ParseBounds is not reached for an unknown name, which may be shorter.
    if (field < 0 || !ParseBounds(token.c_str() + 7, &lo, &hi)) return -1;
    if (gprgDatApplyRange(field) != 0) return -1;
    ins->operands.push_back({OP_FIELD, field});
    // One field supplies the chunk for the whole instruction: the one with the lowest index. If
    // the same field is named twice, the later bounds win.
    if (ins->field < 0 || field <= ins->field) {
        ins->field = field;
        ins->lo = lo;
        ins->hi = hi;
    }
    return 0;
}

int ParseOperand(const std::string& token, Instruction* ins) {
    uint8_t byte = 0;
    if (IsHexByte(token, &byte)) {
        ins->operands.push_back({OP_LITERAL, byte});
        ++ins->count;
        return 0;
    }
    if (token[0] == '$') {
        const int c = ConstIndex(token);
        if (c < 0) return -1;
        g_consts[c].used = true;
        // $SGADR starts the count afresh and drops what stands before it. In "99 $SGADR 34 %LPB"
        // the count goes 1, 1, 2, 3.
        ins->count = c == kSgadr ? 1 : ins->count + 1;
        ins->operands.push_back({OP_CONST, c});
        return 0;
    }
    if (token[0] == '%') {
        const int sym = gprgSymIndex(token.c_str());
        if (sym < 0) return -1;
        gprgSymRequest(sym);
        ++ins->count;
        ins->operands.push_back({OP_SYMBOL, sym});
        return 0;
    }
    if (token[0] == '#') return ParseField(token, ins);
    return -1;
}

// Appends a value text and XORs its bytes into the check byte while it counts.
void Emit(const std::string& text, Instruction* ins, std::string* out) {
    *out += text + " ";
    if (!ins->counting) return;
    // The text may hold several bytes parted by blanks, as in "01 20": the pair 01 is XORed, the
    // extra ++i steps over its second digit, and the blank is skipped. The bound is written as i +
    // 1 because size() - 1 would wrap around for an empty text.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        uint8_t byte;
        if (text[i] != ' ' && IsHexByte(text.substr(i, 2), &byte)) {
            ins->check ^= byte;
            ++i;
        }
    }
}

std::string Hex(uint8_t byte) {
    char hex[3];
    gprgByteToHex(byte, hex);
    return hex;
}

int WriteOperand(const Operand& op, Instruction* ins, std::string* out) {
    switch (op.kind) {
        case OP_LITERAL:
            Emit(Hex(uint8_t(op.value)), ins, out);
            return 0;
        case OP_CONST:
            if (!g_consts[op.value].defined) return -1;
            // Restarting before Emit makes the address itself the first byte checked: for 12 34
            // 56, 12 ^ 34 = 26 and 26 ^ 56 = 70.
            if (op.value == kSgadr) {
                ins->check = 0;
                ins->counting = true;
            }
            Emit(g_consts[op.value].value, ins, out);
            return 0;
        case OP_SYMBOL: {
            // %LPB bypasses Emit, which would XOR the check byte with itself and leave 0 for a
            // later %LPB.
            if (op.value == kGprgSymLpb) {
                if (!ins->counting) {
                    std::printf("%s %s\n", "F257 Stelle 2", "");
                    return -1;
                }
                *out += Hex(ins->check) + " ";
                return 0;
            }
            const std::string* value = gprgSymValue(op.value);
            if (!value) return -1;
            Emit(*value, ins, out);
            return 0;
        }
        case OP_FIELD:
            return 0;  // its bytes go out through the % symbols
        default:
            std::printf("%s %s\n", "F257 Stelle 4", "");
            return -1;
    }
}

// STASGP: the ECU name's characters as hex bytes, then 00.
void WriteEcuName(VmCursor* c, std::string* out) {
    if (c->pos < c->tokens.size()) {
        for (char ch : c->tokens[c->pos++])
            *out += Hex(uint8_t(ch)) + " ";
    }
    *out += "00 ";
}

// Turns the remaining tokens into operands without writing anything. The previous instruction's
// flags and marks are cleared first; otherwise one use of an undefined constant would fail the
// lines after it too.
int ParseOperands(VmCursor* c, Instruction* ins) {
    for (Constant& k : g_consts)
        k.used = false;
    gprgSymClearMarks();
    for (; c->pos < c->tokens.size(); ++c->pos) {
        if (ParseOperand(c->tokens[c->pos], ins)) return -1;
    }
    // Checked before vm_assemble_line fetches a chunk, so a line with an undefined constant fails
    // without taking one.
    for (const Constant& k : g_consts) {
        if (k.used && !k.defined) return -1;
    }
    return 0;
}

}  // namespace

int vm_opcode_of(const char* mnemonic) {
    if (!mnemonic) return -1;
    for (const VmMnemonic& m : kVmMnemonics) {
        if (std::strcmp(m.name, mnemonic) == 0) return int(m.opcode);
    }
    return -1;
}

std::vector<std::string> vmTokens(const char* line) {
    std::vector<std::string> tokens;
    const char* p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        // A ';' ends the line at the start of a token; inside one, as in "06;x", it is an ordinary
        // character.
        if (*p == 0 || *p == '\r' || *p == '\n' || *p == ';') break;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            ++p;
        tokens.emplace_back(start, p);
    }
    return tokens;
}

void vmAsmReset() {
    for (Constant& k : g_consts)
        k = Constant{};
}

int vmAsmLine(char kind, const char* line, std::string* out) {
    VmCursor cursor{vmTokens(line), 0};
    if (cursor.tokens.empty() || cursor.tokens[0] != std::string(1, kind)) return VM_ASM_ERROR;
    cursor.pos = 1;
    *out = "V ";
    return vm_assemble_line(&cursor, out);
}

// Parses the operands, fetches a chunk if a field asks for one, evaluates the symbols from the
// full count and that chunk, then writes, so the steps cannot be reordered. On an error or when no
// data is left, out may already hold the start of a line, which the caller must drop.
int vm_assemble_line(VmCursor* c, std::string* out) {
    if (c->pos >= c->tokens.size()) return VM_ASM_ERROR;
    const std::string& cond = c->tokens[c->pos++];
    if (cond[0] != '0' && cond[0] != '1' && cond[0] != 'X') return VM_ASM_ERROR;
    *out += cond + " ";
    if (c->pos >= c->tokens.size()) return VM_ASM_ERROR;
    const int opcode = vm_opcode_of(c->tokens[c->pos++].c_str());
    if (opcode < 0) return VM_ASM_ERROR;
    *out += Hex(uint8_t(opcode)) + " ";
    // The operand here is plain text: ParseOperands would take the name "12" for a byte and reject
    // "ABC".
    if (opcode == int(VmOpcode::STASGP)) {
        WriteEcuName(c, out);
        *out += "\r\n";
        return VM_ASM_OK;
    }
    Instruction ins;
    if (ParseOperands(c, &ins)) return VM_ASM_ERROR;
    int result = VM_ASM_OK;
    if (ins.field >= 0) {
        result = gprgDatNextChunk(ins.field, ins.lo, ins.hi);
        // These codes go back unchanged, as does the last-chunk code at the end, so the
        // GPRG_CHUNK_ values must match those of VmAsmResult.
        if (result == GPRG_CHUNK_NONE || result == GPRG_CHUNK_ERROR) return result;
        gprgDatNextRound();
    }
    if (gprgSymEvaluate(ins.count, GprgChunk)) return VM_ASM_ERROR;
    for (const Operand& op : ins.operands) {
        if (WriteOperand(op, &ins, out)) return VM_ASM_ERROR;
    }
    *out += "\r\n";
    return result;
}

int vmDefineConstant(const char* line) {
    const std::vector<std::string> t = vmTokens(line);
    if (t.size() < 3 || t[0] != "E" || t[2].size() != 2) return -1;
    const int c = ConstIndex(t[1]);
    if (c < 0) return -1;
    g_consts[c].value = t[2];
    g_consts[c].defined = true;
    return 0;
}

int vmAddressRange(const char* line) {
    const std::vector<std::string> t = vmTokens(line);
    if (t.size() < 2 || t[0] != "B") return -1;
    if (t[1] == "ALL") {
        gprgDatSetRange(true, 0, 0);
        return 0;
    }
    uint16_t first = 0, last = 0;
    // The range is set after both addresses have proved valid, so a bad line leaves the old range
    // in force.
    if (t.size() < 3 || t[1].size() != 4 || t[2].size() != 4 || !gprgHexToWord(t[1].c_str(), &first) ||
        !gprgHexToWord(t[2].c_str(), &last))
        return -1;
    gprgDatSetRange(false, first, last);
    return 0;
}
