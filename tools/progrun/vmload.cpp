// Loader of VM program texts (see vmload.h).
#include "tools/progrun/vmload.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "coding/base/direkt.h"
#include "tools/progrun/vmmachine.h"
#include "tools/progrun/vmmsg.h"

namespace {

constexpr size_t kIdentKept = 17;
constexpr size_t kIdentSkipped = 19;  // the identification's 18 characters and the separator
constexpr size_t kTextKept = 49;
constexpr size_t kEcuNameLength = 5;
constexpr size_t kEcuNameSkipped = 6;  // the name and its separator

uint16_t g_error = VM_LOAD_OK;

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Up to `count` characters of the line from pos (fewer where it ends) into a
// zeroed field.
void CopyField(const std::string& line, size_t pos, size_t count, uint8_t* field) {
    if (pos < line.size()) std::memcpy(field, line.data() + pos, std::min(count, line.size() - pos));
}

// "K": identification and text.
int LoadHeader(const std::string& line, uint16_t counter) {
    size_t pos = 1;
    skipBlanks(line, &pos);
    VmRequest& r = vm_request_record();
    std::memset(r.data, 0, 68);
    CopyField(line, pos, kIdentKept, r.data);
    CopyField(line, pos + kIdentSkipped, kTextKept, r.data + 18);
    vm_request(VM_CLASS_LOAD, 0, 68, counter);
    return VM_LOAD_OK;
}

// "S": name, five decimal values, four hexadecimal values. A decimal value of
// three digits, and a failing one of the first three hexadecimal values, store 0.
int LoadEcu(const std::string& line, uint16_t counter) {
    size_t pos = 1;
    skipBlanks(line, &pos);
    VmRequest& r = vm_request_record();
    std::memset(r.data, 0, 15);
    CopyField(line, pos, kEcuNameLength, r.data);
    pos = std::min(line.size(), pos + kEcuNameSkipped);
    for (int i = 0; i < 5; ++i)
        readDez(line, &pos, &r.data[6 + i]);
    for (int i = 0; i < 4; ++i) {
        if (readHex(line, &pos, &r.data[11 + i]) != 0 && i == 3) return VM_LOAD_ECU_HEX;
    }
    return vm_request(VM_CLASS_LOAD, 2, 15, counter) == 0 ? VM_LOAD_OK : VM_LOAD_ECUS_FULL;
}

// "V": condition, code, operands up to the first value that is not one or two
// hexadecimal digits.
int LoadInstruction(const std::string& line, uint16_t counter) {
    size_t pos = 1;
    skipBlanks(line, &pos);
    VmRequest& r = vm_request_record();
    r.data[0] = pos < line.size() ? uint8_t(line[pos++]) : 0;
    if (readHex(line, &pos, &r.data[1]) != 0) return VM_LOAD_CODE;
    int count = 0;
    uint8_t value = 0;
    while (readHex(line, &pos, &value) == 0) {
        if (count == kVmMaxInstructionOperands) return VM_LOAD_TOO_MANY_OPERANDS;
        r.data[2 + count++] = value;
    }
    return vm_request(VM_CLASS_LOAD, 4, uint8_t(2 + count), counter) == 0 ? VM_LOAD_OK : VM_LOAD_PROGRAM_FULL;
}

// One line by its kind: a load error code, 0 for a loaded or skipped line.
int LoadLine(const std::string& line, uint16_t* counter) {
    int (*load)(const std::string&, uint16_t) = nullptr;
    switch (line[0]) {
        case 'K':
            load = LoadHeader;
            break;
        case 'S':
            load = LoadEcu;
            break;
        case 'V':
            load = LoadInstruction;
            break;
        case '\r':
        case ' ':
        case ';':
        case 'D':
        case 'T':
            return VM_LOAD_OK;
        default:
            return VM_LOAD_LINE_KIND;
    }
    return load(line, (*counter)++);
}

}  // namespace

int vmprog_load(const char* name) {
    g_error = VM_LOAD_OK;
    CodDateiFcb* file = rdi_open(name);
    if (!file || rdi_error() != RDI_OK) {  // missing, or too large for 16-bit positions
        if (file) rdi_clos(file);
        g_error = VM_LOAD_OPEN;
        return -1;
    }
    // The whole text in blocks, then its lines: a program of a thousand lines
    // loads without a file-layer call per byte.
    std::string text;
    const bool read = readDateiText(file, &text);
    rdi_clos(file);
    uint16_t counter = 0;
    std::string line;
    size_t pos = 0;
    while (g_error == VM_LOAD_OK && readZeileAusText(text, &pos, &line, kVmMaxLine) > 0)
        g_error = uint16_t(LoadLine(line, &counter));
    if (!read && g_error == VM_LOAD_OK) g_error = VM_LOAD_OPEN;
    return g_error == VM_LOAD_OK ? 0 : -1;
}

uint16_t vmprog_ladefehler() {
    return g_error;
}

void vmprog_set_ladefehler(uint16_t code) {
    g_error = code;
}

int skipBlanks(const std::string& line, size_t* pos) {
    while (*pos < line.size() && IsBlank(line[*pos]))
        ++*pos;
    return *pos >= line.size() ? 1 : 0;
}

int readDez(const std::string& line, size_t* pos, uint8_t* value) {
    skipBlanks(line, pos);
    int digits = 0, v = 0;
    while (digits < 3 && *pos < line.size() && std::isdigit(static_cast<unsigned char>(line[*pos]))) {
        v = v * 10 + (line[(*pos)++] - '0');
        ++digits;
    }
    *value = digits <= 2 ? uint8_t(v) : 0;
    return digits <= 2 ? 0 : -1;
}

int readHex(const std::string& line, size_t* pos, uint8_t* value) {
    skipBlanks(line, pos);
    int digits = 0, v = 0;
    while (*pos < line.size() && std::isxdigit(static_cast<unsigned char>(line[*pos]))) {
        char c = char(std::toupper(static_cast<unsigned char>(line[(*pos)++])));
        v = (v << 4 | (c <= '9' ? c - '0' : c - 'A' + 10)) & 0xFFFF;
        ++digits;
    }
    const bool ok = digits >= 1 && digits <= 2;
    *value = ok ? uint8_t(v) : 0;
    return ok ? 0 : -1;
}
