// String arrays of coding scripts.
#include "coding/script/ultstrarr.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "coding/script/ultexec.h"
#include "coding/script/ulttext.h"
#include "coding/script/ultvalue.h"

namespace {

using StrArray = std::vector<std::string>;

// Each entry owns its array through a pointer, so growth of the list moves the pointers and not
// the arrays; a StrArray* from ArrayOf survives it. A null entry marks a freed slot, and
// LfStrArrayCreate fills the first such slot before it appends, so handle numbers are reused.
std::vector<std::unique_ptr<StrArray>> g_arrays;

// Message texts of the box and the function texts.
enum : unsigned { kTextInvalidHandle = 255, kTextWriteFailed = 256, kTextIndexRange = 257 };
enum : unsigned {
    kTextDestroy = 259,
    kTextWrite = 260,
    kTextRead = 261,
    kTextCount = 262,
    kTextDelete = 263,
};

// The string-array error box with its default answer No: the running flag is
// cleared.
void ArrayBox(unsigned message, unsigned function_text, const char* function) {
    // Each fetched text is copied into the string at once, because the pointer refers to a shared
    // slot that later fetches overwrite. In English, message 257 with function text 261 logs
    // "Interpreter: Index out of range. (in StrArrayRead)".
    std::string text = UltFetchText(message);
    text += UltFetchText(258);
    text += UltFetchText(function_text);
    text += UltFetchText(450);
    UltLogErrorBox(message, function, std::string(UltFetchText(233)) + ": " + text);
    g_ult_program.running = false;
}

// The array of argument 0's handle, or null after the invalid-handle box.
// *missing is set when the argument itself is missing.
StrArray* ArrayOf(unsigned function_text, const char* function, bool* missing) {
    int32_t handle;
    *missing = !UltArgGetInt(0, &handle);
    // No box here: the callers tell the two null results apart by *missing and report an operand
    // error for this one.
    if (*missing) return nullptr;
    if (handle >= 0 && size_t(handle) < g_arrays.size() && g_arrays[size_t(handle)])
        return g_arrays[size_t(handle)].get();
    ArrayBox(kTextInvalidHandle, function_text, function);
    return nullptr;
}

}  // namespace

void LfStrArrayCreate(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    // Both out arguments are checked before anything is allocated, so no array is made whose
    // handle could not be handed back.
    if (!UltArg(0) || !UltArg(1)) return UltReportRuntimeError(ULT_ERR_OPERAND);
    // With slots {array, null, array} the scan stops at 1 and that slot is refilled; with three
    // used slots it stops at 3, the list's size, which means append.
    size_t slot = 0;
    while (slot < g_arrays.size() && g_arrays[slot])
        ++slot;
    try {
        // The array exists before the list is touched, and a push_back that throws leaves the
        // vector as it was, so a failed create changes no slot.
        auto array = std::make_unique<StrArray>();
        if (slot == g_arrays.size())
            g_arrays.push_back(std::move(array));
        else
            g_arrays[slot] = std::move(array);
    } catch (const std::bad_alloc&) {
        UltArgSetInt(0, 0);
        return;
    }
    UltArgSetInt(0, 1);
    UltArgSetInt(1, int32_t(slot));
}

void LfStrArrayDestroy(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    bool missing;
    StrArray* array = ArrayOf(kTextDestroy, "StrArrayDestroy", &missing);
    if (missing) return UltReportRuntimeError(ULT_ERR_OPERAND);
    if (!array) return;
    int32_t handle;
    // ArrayOf has already read this argument successfully, so the result needs no second check.
    UltArgGetInt(0, &handle);
    // One slot at most is removed. Destroying handle 1 and then 2 of three leaves two slots, the
    // second one null and ready for reuse.
    if (size_t(handle) + 1 == g_arrays.size())
        g_arrays.pop_back();
    else
        g_arrays[size_t(handle)].reset();
}

void LfStrArrayWrite(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    int32_t index;
    const std::string* value = UltArgText(2);
    // Index and value are checked before the handle, so a call with a missing argument reports an
    // operand error and shows no box.
    if (!UltArgGetInt(1, &index) || !value) return UltReportRuntimeError(ULT_ERR_OPERAND);
    bool missing;
    StrArray* array = ArrayOf(kTextWrite, "StrArrayWrite", &missing);
    if (missing) return UltReportRuntimeError(ULT_ERR_OPERAND);
    if (!array) return;
    if (index < 0 || index > kUltStrArrayMaxIndex)
        return ArrayBox(kTextWriteFailed, kTextWrite, "StrArrayWrite");
    try {
        // Writing index 5 to an array of two elements resizes it to six, with elements 2 to 4
        // empty. A smaller index leaves the size alone, so a write does not shrink the array.
        if (size_t(index) >= array->size()) array->resize(size_t(index) + 1);
        (*array)[size_t(index)] = *value;
    } catch (const std::bad_alloc&) {
        ArrayBox(kTextWriteFailed, kTextWrite, "StrArrayWrite");
    }
}

void LfStrArrayRead(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    int32_t index;
    std::string* value = UltArgText(2);
    if (!UltArgGetInt(1, &index) || !value) return UltReportRuntimeError(ULT_ERR_OPERAND);
    bool missing;
    StrArray* array = ArrayOf(kTextRead, "StrArrayRead", &missing);
    if (missing) return UltReportRuntimeError(ULT_ERR_OPERAND);
    if (!array) return;
    // Unlike a write, a read does not grow the array: on an empty one even index 0 shows the box,
    // and the out text keeps its old value.
    if (index < 0 || size_t(index) >= array->size())
        return ArrayBox(kTextIndexRange, kTextRead, "StrArrayRead");
    *value = (*array)[size_t(index)];
}

void LfStrArrayGetElementCount(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    if (!UltArg(1)) return UltReportRuntimeError(ULT_ERR_OPERAND);
    bool missing;
    StrArray* array = ArrayOf(kTextCount, "StrArrayGetElementCount", &missing);
    if (missing) return UltReportRuntimeError(ULT_ERR_OPERAND);
    // The count is set even after the invalid-handle box. It fits an int, since writes stop at
    // index 65535 and so at 65536 elements.
    UltArgSetInt(1, array ? int32_t(array->size()) : 0);
}

void LfStrArrayDelete(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    bool missing;
    StrArray* array = ArrayOf(kTextDelete, "StrArrayDelete", &missing);
    if (missing) return UltReportRuntimeError(ULT_ERR_OPERAND);
    if (array) array->clear();
}

// The emptied list makes the next create start again at handle 0.
void UltStrArrayFreeAll() {
    g_arrays.clear();
}
