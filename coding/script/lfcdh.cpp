// The coding-data host functions that do not fit one of the adapters by shape.
#include "coding/script/lfcdh.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "coding/base/cdhbuf.h"
#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/cdhdata.h"
#include "coding/script/lfargs.h"
#include "coding/script/ultexec.h"
#include "coding/script/ultfile.h"
#include "coding/script/ultvalue.h"

using lfargs::Args;
using lfargs::PutText;
using lfargs::PutWholeText;
using lfargs::Refuse;
using lfcdh::Passes;

// The pattern for the functions below: a call that does not pass returns at once, leaving its
// arguments alone. Then all arguments are read, and ok, which stays false after the first bad one,
// is tested once before the CDH call, so a refused call has no effect beyond the run-time error.
void LfCDHSetReturnVal(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    int32_t value = a.Int(0);
    if (!a.ok) return Refuse();
    CDHSetReturnVal(value);
}

void LfCDHSetCabdWordPar(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    std::string name = a.Text(0);
    int32_t value = a.Int(1);
    a.Out(2);
    if (!a.ok) return Refuse();
    int err = 0;
    // The cast keeps the low 16 bits of the script's integer: -1 is passed as 65535, and 65536 as
    // 0.
    CDHSetCabdWordPar(name.c_str(), uint16_t(value), &err);
    UltArgSetInt(2, err);
}

void LfCDHGetCabdWordPar(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    std::string name = a.Text(0);
    a.Out(1);
    a.Out(2);
    if (!a.ok) return Refuse();
    int err = 0;
    // Preset so that the script receives 0 if the call leaves the value unset; both out arguments
    // are written whatever err says.
    uint16_t value = 0;
    CDHGetCabdWordPar(name.c_str(), &value, &err);
    UltArgSetInt(1, value);
    UltArgSetInt(2, err);
}

void LfCDHBinBufCreate(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    a.Out(0);
    a.Out(1);
    if (!a.ok) return Refuse();
    int err = 0;
    // The script sees -1 as the handle if creation does not fill one in.
    CDHBinBufHandle handle = -1;
    CDHBinBufCreate(&handle, &err);
    UltArgSetInt(0, handle);
    UltArgSetInt(1, err);
}

void LfCDHBinBufWriteByte(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    int32_t handle = a.Int(0), byte = a.Int(1), position = a.Int(2);
    a.Out(3);
    if (!a.ok) return Refuse();
    int err = 0;
    // Only the low 8 bits are written, so 0x1FF is stored as 0xFF; the position goes through
    // unchanged.
    CDHBinBufWriteByte(handle, uint8_t(byte), position, &err);
    UltArgSetInt(3, err);
}

void LfCDHBinBufWriteWord(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    int32_t handle = a.Int(0), word = a.Int(1), position = a.Int(2);
    a.Out(3);
    if (!a.ok) return Refuse();
    int err = 0;
    // As with the byte form, the excess is dropped: the low 16 bits of the script's integer are
    // passed.
    CDHBinBufWriteWord(handle, uint16_t(word), position, &err);
    UltArgSetInt(3, err);
}

namespace {

// Reads count (1 or 2) bytes at the position into argument 1, low byte first.
void ReadBytes(int count) {
    Args a;
    int32_t handle = a.Int(0), position = a.Int(2);
    a.Out(1);
    a.Out(3);
    if (!a.ok) return Refuse();
    int err = 0;
    std::vector<uint8_t> bytes;
    CDHBinBufReadAt(handle, &bytes, count, position, &err);
    // The size test protects the indexing below against a short read. When it fails, argument 1
    // keeps the value the script had in it, and only err is written.
    if (err == 0 && int(bytes.size()) == count) {
        int32_t value = bytes[0];
        // Bytes 0x34, 0x12 give 0x1234, that is 4660. The bytes are unsigned, so a word lies
        // between 0 and 65535 and is not negative.
        if (count == 2) value |= int32_t(bytes[1]) << 8;
        UltArgSetInt(1, value);
    }
    UltArgSetInt(3, err);
}

}  // namespace

void LfCDHBinBufReadByte(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    ReadBytes(1);
}

void LfCDHBinBufReadWord(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    ReadBytes(2);
}

void LfCDHBinBufToStr(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    int32_t handle = a.Int(0);
    std::string* text = a.OutText(1);
    a.Out(2);
    if (!a.ok) return Refuse();
    int err = 0, size = 0;
    // The size is needed first because it sets the room for the text. If this step fails, the
    // script's text stays as it was and the error goes out in argument 2.
    CDHBinBufSize(handle, &size, &err);
    if (err == 0) {
        std::string form;
        CDHBinBufToStr(handle, &form, &err);
        // The room grows with the buffer instead of using the fixed 1023: 10 bytes allow 120
        // characters. The text is stored even if the conversion itself reported an error, so
        // scripts have to look at argument 2.
        PutText(text, form, size_t(size) * 2 + 100);
    }
    UltArgSetInt(2, err);
}

void LfCDHResetError(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    CEMResetErrorList(6);
}

// All five arguments are inputs, so the script gets no result back. The texts are held in local
// strings, which keeps the pointers valid during the call.
void LfCDHSetError(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    int32_t code = a.Int(0);
    std::string module = a.Text(1), function = a.Text(2);
    int32_t step = a.Int(3);
    std::string argument = a.Text(4);
    if (!a.ok) return Refuse();
    CEMSetError1(code, CEM_SCRIPT, module.c_str(), function.c_str(), step, argument.c_str());
}

void LfCDHTestError(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    a.Out(0);
    if (!a.ok) return Refuse();
    // Entry 0 is read only when the list holds something; an empty list gives the script 0.
    UltArgSetInt(0, CEMGetErrorCount() > 0 ? CEMGetErrorCode(0) : 0);
}

void LfCDHSetCbdName(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    std::string name = a.Text(0);
    if (!a.ok) return Refuse();
    CDHSetCbdName(name.c_str());
}

// Text, count and error are all written back, even on an error. The text then becomes whatever was
// delivered, possibly empty, so the old content does not survive.
void LfCDHGetInfo(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    std::string name = a.Text(0);
    int32_t index = a.Int(1);
    std::string* text = a.OutText(2);
    a.Out(3);
    a.Out(4);
    if (!a.ok) return Refuse();
    int err = 0, count = 0;
    std::string got;
    CDHGetInfo(name.c_str(), index, &got, &count, &err);
    PutWholeText(text, got);
    UltArgSetInt(3, count);
    UltArgSetInt(4, err);
}

void LfCDHCheckIdent2(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    std::string name = a.Text(0);
    int32_t value = a.Int(1);
    a.Out(2);
    if (!a.ok) return Refuse();
    int err = 0;
    CDHCheckIdent2(name.c_str(), value, &err);
    UltArgSetInt(2, err);
}

// There is no error argument here: a call that delivers nothing shows up as an empty element text.
void LfCDHGetFaElement(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    std::string kind = a.Text(0);
    int32_t first = a.Int(1);
    std::string* element = a.OutText(2);
    if (!a.ok) return Refuse();
    std::string got;
    CDHGetFaElement(kind.c_str(), first, &got);
    PutWholeText(element, got);
}

void LfCDHGetApiJobData(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    int32_t max_units = a.Int(0), buffer = a.Int(1);
    // Arguments 2 to 5 are all checked before the job data is fetched, so a missing one cannot
    // lose a result already taken.
    for (int i = 2; i <= 5; ++i)
        a.Out(i);
    if (!a.ok) return Refuse();
    int length = 0, units = 0, kind = 0, err = 0;
    CDHGetApiJobData(max_units, buffer, &length, &units, &kind, &err);
    UltArgSetInt(2, length);
    UltArgSetInt(3, units);
    UltArgSetInt(4, kind);
    UltArgSetInt(5, err);
}

void LfCDHGetApiJobByteData(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    int32_t max_bytes = a.Int(0), buffer = a.Int(1);
    for (int i = 2; i <= 4; ++i)
        a.Out(i);
    if (!a.ok) return Refuse();
    int length = 0, count = 0, err = 0;
    // The byte limit is narrowed to 16 bits, while the buffer number is passed as it came.
    CDHGetApiJobByteData(uint16_t(max_bytes), buffer, &length, &count, &err);
    UltArgSetInt(2, length);
    UltArgSetInt(3, count);
    UltArgSetInt(4, err);
}

void LfCDHGetFswPswFromNettoData(void*, UltCallRecord* call) {
    if (!Passes(call)) return;
    Args a;
    std::string file = a.Text(0);
    a.Out(1);
    if (!a.ok) return Refuse();
    int err = 0;
    // An empty name skips the file-name check and is handed on as it is; any other name must be
    // allowed first.
    if (file.empty() || UltFileNameAllowed(file)) {
        CDHGetFswPswFromNettoData(file.c_str(), &err);
    } else {
        // A listing outside the installation fails as one that cannot be
        // written: the function values are derived, no file is touched.
        CDHGetFswPswFromNettoData("", &err);
        // Reported only when the derivation succeeded, so that an earlier, more basic failure
        // keeps its own code. Otherwise the script receives the code that CEMSetError1 returns for
        // the refused name.
        if (err == 0)
            err = CEMSetError1(kCoapiErrCbd, CEM_ERROR, "CDH", "CDHGetFswPswFromNettoData", 2, file.c_str());
    }
    UltArgSetInt(1, err);
}
