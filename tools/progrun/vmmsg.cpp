// Request and answer records of progrun's VM machine (see vmmsg.h).
#include "tools/progrun/vmmsg.h"

#include <algorithm>
#include <cstring>

#include "tools/progrun/vmmachine.h"

namespace {

constexpr int kHeaderLength = 68;  // identification 18, text 50
constexpr int kEcuLength = 15;     // name 6, parameters 5, words 4

VmRequest g_request;
VmAnswer g_answer;

// Replacing the whole record first leaves zeros past the new data, so nothing of an earlier answer
// survives. The length is kept in 8 bits, so callers must stay within 255 bytes.
void Answer(uint8_t code, const void* data, int length) {
    g_answer = VmAnswer{};
    g_answer.code = code;
    g_answer.length = uint8_t(length);
    if (length > 0) std::memcpy(g_answer.data, data, size_t(length));
}

// Takes a request longer than 68 bytes and ignores the rest. The terminators overwrite the last
// byte of each field, leaving at most 17 and 49 characters.
bool KeepHeader(VmMachine& m, const VmRequest& r) {
    if (r.length < kHeaderLength) return false;
    std::memcpy(m.ident, r.data, sizeof m.ident);
    std::memcpy(m.text, r.data + sizeof m.ident, sizeof m.text);
    m.ident[sizeof m.ident - 1] = m.text[sizeof m.text - 1] = '\0';
    return true;
}

// Reads 15 bytes unconditionally; Load checks the length before calling.
VmEcuRecord EcuFrom(const uint8_t* data) {
    VmEcuRecord e;
    std::memcpy(e.name, data, sizeof e.name);
    e.name[sizeof e.name - 1] = '\0';
    std::memcpy(e.param, data + 6, sizeof e.param);
    // Low byte first: 34 12 becomes 0x1234.
    e.word1 = uint16_t(data[11] | data[12] << 8);
    e.word2 = uint16_t(data[13] | data[14] << 8);
    return e;
}

// Class 14: the loader's messages. -1 unknown section, 0 stored, 1 store full.
int Load(const VmRequest& r) {
    VmMachine& m = vm_machine();
    switch (r.section) {
        case 0:
            return KeepHeader(m, r) ? 0 : -1;
        case 2:
            if (r.length < kEcuLength) return -1;
            return vm_store_ecu(EcuFrom(r.data)) ? 0 : 1;
        case 4:
            if (r.length < 2) return -1;
            // Condition and opcode take two bytes, so a full request of 255 leaves 253 operands,
            // exactly the store's limit. A length of 2 stores an instruction without operands.
            return vm_store_instruction(char(r.data[0]), r.data[1], r.data + 2, r.length - 2) ? 0 : 1;
        default:
            return -1;
    }
}

// Class 15: the result writer's questions. False for an unknown section.
bool Result(const VmRequest& r) {
    const VmMachine& m = vm_machine();
    switch (r.section) {
        case 0: {
            uint8_t data[2 + kHeaderLength];
            data[0] = uint8_t(m.status);
            data[1] = uint8_t(m.status >> 8);
            std::memcpy(data + 2, m.ident, sizeof m.ident);
            std::memcpy(data + 2 + sizeof m.ident, m.text, sizeof m.text);
            Answer(VM_ANSWER_DONE, data, sizeof data);
            return true;
        }
        case 1: {
            // The zero fill pads a shorter name, so five bytes without a terminator still match a
            // stored name.
            char name[7] = {};
            std::memcpy(name, r.data, std::min<size_t>(r.length, 6));
            // Registers are indexed like the ECU records, so i serves both. With duplicate names
            // the first record wins.
            for (size_t i = 0; i < m.ecus.size(); ++i) {
                if (std::strncmp(m.ecus[i].name, name, 6) == 0) {
                    const uint8_t word[2] = {uint8_t(m.registers[i]), uint8_t(m.registers[i] >> 8)};
                    Answer(VM_ANSWER_DONE, word, 2);
                    return true;
                }
            }
            // An unknown name still counts as served; the empty data tells it apart from a
            // register word of 0.
            Answer(VM_ANSWER_DONE, nullptr, 0);
            return true;
        }
        case 5:
            if (r.length < 1 || r.data[0] > 3) return false;
            // The answer's length field is one byte, so the last of the buffer's 256 bytes is left
            // out.
            Answer(VM_ANSWER_DONE, m.buffer[r.data[0]], kVmRecordData);
            return true;
        default:
            return false;
    }
}

int Serialize(const uint8_t head[kVmRecordHead], const uint8_t* data, int length, uint8_t* out) {
    std::memcpy(out, head, kVmRecordHead);
    std::memcpy(out + kVmRecordHead, data, size_t(length));
    return kVmRecordHead + length;
}

}  // namespace

VmRequest& vm_request_record() {
    return g_request;
}

const VmAnswer& vm_answer_record() {
    return g_answer;
}

int vm_request(uint8_t cls, uint8_t section, uint8_t length, uint16_t counter) {
    VmRequest& r = g_request;
    r.cls = cls;
    r.section = section;
    r.zero = 0;
    r.length = length;
    r.counter = counter;
    if (cls == VM_CLASS_LOAD) {
        int stored = Load(r);
        // Both refusals return 2; only the answer code tells a full store from an unknown or too
        // short request.
        Answer(stored == 0 ? VM_ANSWER_DONE : stored > 0 ? VM_ANSWER_FULL : VM_ANSWER_UNKNOWN, nullptr, 0);
        return stored == 0 ? 0 : 2;
    }
    // Result writes the answer itself when it succeeds and leaves the record untouched when it
    // fails, so the refusal below must fill it.
    if (cls == VM_CLASS_RESULT && Result(r)) return 0;
    Answer(VM_ANSWER_UNKNOWN, nullptr, 0);
    return 2;
}

int vm_request_bytes(uint8_t out[kVmRecordHead + kVmRecordData]) {
    const VmRequest& r = g_request;
    // The counter goes out low byte first: 0x0102 is written as 02 01.
    const uint8_t head[kVmRecordHead] = {r.cls,    r.section,          0,
                                         r.length, uint8_t(r.counter), uint8_t(r.counter >> 8)};
    return Serialize(head, r.data, r.length, out);
}

int vm_answer_bytes(uint8_t out[kVmRecordHead + kVmRecordData]) {
    const VmAnswer& a = g_answer;
    const uint8_t head[kVmRecordHead] = {a.code, a.value, 0, a.length, 0, 0};
    return Serialize(head, a.data, a.length, out);
}
