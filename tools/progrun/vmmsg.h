// The message interface of progrun's VM machine: a request record goes in, an
// answer record comes back. The loader fills the machine with load requests
// (class 14: header, ECU records, instructions); the result writer reads it
// with result requests (class 15: run status and header, register words, a
// data buffer) and writes both records into VMERG.DAT (vmerg.h).
//
// Request: class, section, 0, data length n, 16-bit little-endian counter,
// n data bytes. Answer: result code (0 done, 3 class or section not known,
// 4 store full), 0, 0, data length n, 0, 0, n data bytes.
//
// One request and one answer record per process, overwritten by every request.
#pragma once

#include <cstdint>

constexpr int kVmRecordHead = 6;
constexpr int kVmRecordData = 255;

enum VmRequestClass : uint8_t { VM_CLASS_LOAD = 14, VM_CLASS_RESULT = 15 };
enum VmAnswerCode : uint8_t { VM_ANSWER_DONE = 0, VM_ANSWER_UNKNOWN = 3, VM_ANSWER_FULL = 4 };

struct VmRequest {
    uint8_t cls = 0;
    uint8_t section = 0;
    uint8_t zero = 0;
    uint8_t length = 0;
    uint16_t counter = 0;
    uint8_t data[kVmRecordData] = {};
};

struct VmAnswer {
    uint8_t code = 0;
    uint8_t value = 0;
    uint8_t zero = 0;
    uint8_t length = 0;
    uint8_t pad[2] = {};
    uint8_t data[kVmRecordData] = {};
};

// The process's records; a caller places the request data before vm_request.
VmRequest& vm_request_record();
const VmAnswer& vm_answer_record();

// Fills the request's head and serves it (the data already placed):
//   14/0 keep header identification (18 bytes) and text (50 bytes);
//   14/2 append an ECU record (name 6, five parameter bytes, words 1 and 2 low
//        byte first), full: code 4;
//   14/4 append an instruction (condition, code, n - 2 operand bytes), full: code 4;
//   15/0 answer run status (16-bit) and header, 70 bytes;
//   15/1 answer the register word of the first record with the 6-byte name, or
//        nothing when there is none;
//   15/5 answer the first 255 bytes of the data buffer named by the data byte;
//   other: code 3.
// Returns 0 when served, 2 when refused (codes 3 and 4).
int vm_request(uint8_t cls, uint8_t section, uint8_t length, uint16_t counter);

// The record's bytes as they go into a VMERG.DAT line: the 6 head bytes and
// its data.
int vm_request_bytes(uint8_t out[kVmRecordHead + kVmRecordData]);
int vm_answer_bytes(uint8_t out[kVmRecordHead + kVmRecordData]);
