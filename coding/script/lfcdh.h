// The coding-data host functions: thin wrappers that read the script's
// arguments, call the operation of the coding library (the coding-data
// handler, the net-data table and its job data, the script return value and
// parameters, the binary buffers, the error list) and write its results back
// into the script's out arguments.
//
// Each acts only when the call record's event flags have a bit of 0x76; else it
// returns and leaves its out arguments unchanged. Arguments are read by
// position; integers as their first 32 bits (narrowed to 16 or 8 bits where
// noted). A text result becomes the script's text whole, up to its first zero
// character, however long it is (the ECU list of CDHReadSget may run to
// thousands of characters); the text form of a buffer takes at most twice its
// size plus 100. A missing argument or a text argument that is no STRING is
// run-time error 401. The wrappers record
// nothing themselves: errors come from the operation and reach the script
// through its err argument.
//
// Most operations have one of a few shapes; the host function table (ulthost)
// names each row's operation through the adapter of its shape (LfTextsErr<...>
// and its kin below). The operations of other shapes have wrappers of their own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "coding/script/lfargs.h"
#include "coding/script/ultprog.h"
#include "coding/script/ultvalue.h"

// --- Adapters by shape of the operation ---------------------------------------------
// Op's parameters in order, and the script's arguments they take:
//   LfNoArgs<Op>        void Op()                                   none
//   LfTextsErr<Op>      void Op(const char*..., int* err)           text..., out int err
//   LfTextsTextErr<Op>  void Op(const char*..., std::string*, int*) text..., out text, out int err
//   LfIntsErr<Op>       void Op(int..., int* err)                   int..., out int err
//   LfResult<Op>        int Op()                                    out int result
//   LfOutTexts<Op>      void Op(std::string*...)                    out text...

namespace lfcdh {

inline bool Passes(const UltCallRecord* call) {
    return UltMaskPasses(call, kUltMaskCodingData);
}

// The number of parameters of an operation.
template <typename F>
struct Arity;
template <typename R, typename... A>
struct Arity<R (*)(A...)> {
    static constexpr size_t value = sizeof...(A);
};

// Reads texts 0 .. n-1, calls Op with them (and a text result when WithText)
// and the err, and writes the text result and the err back.
template <auto Op, bool WithText, size_t... I>
void TextsThenErr(UltCallRecord* call, std::index_sequence<I...>) {
    if (!Passes(call)) return;
    constexpr int n = int(sizeof...(I));
    constexpr int err_at = WithText ? n + 1 : n;
    lfargs::Args a;
    [[maybe_unused]] std::array<std::string, sizeof...(I)> texts{a.Text(int(I))...};
    [[maybe_unused]] std::string* out = WithText ? a.OutText(n) : nullptr;
    a.Out(err_at);
    if (!a.ok) return lfargs::Refuse();
    int err = 0;
    if constexpr (WithText) {
        std::string result;
        Op(texts[I].c_str()..., &result, &err);
        lfargs::PutWholeText(out, result);
    } else {
        Op(texts[I].c_str()..., &err);
    }
    UltArgSetInt(err_at, err);
}

template <auto Op, size_t... I>
void IntsErr(UltCallRecord* call, std::index_sequence<I...>) {
    if (!Passes(call)) return;
    constexpr int n = int(sizeof...(I));
    lfargs::Args a;
    std::array<int32_t, sizeof...(I)> ints{a.Int(int(I))...};
    a.Out(n);
    if (!a.ok) return lfargs::Refuse();
    int err = 0;
    Op(ints[I]..., &err);
    UltArgSetInt(n, err);
}

template <auto Op, size_t... I>
void OutTexts(UltCallRecord* call, std::index_sequence<I...>) {
    if (!Passes(call)) return;
    lfargs::Args a;
    std::array<std::string*, sizeof...(I)> outs{a.OutText(int(I))...};
    if (!a.ok) return lfargs::Refuse();
    std::array<std::string, sizeof...(I)> results;
    Op(&results[I]...);
    (lfargs::PutWholeText(outs[I], results[I]), ...);
}

}  // namespace lfcdh

template <void (*Op)()>
void LfNoArgs(void*, UltCallRecord* call) {
    if (lfcdh::Passes(call)) Op();
}

template <auto Op>
void LfTextsErr(void*, UltCallRecord* call) {
    lfcdh::TextsThenErr<Op, false>(call, std::make_index_sequence<lfcdh::Arity<decltype(Op)>::value - 1>{});
}

template <auto Op>
void LfTextsTextErr(void*, UltCallRecord* call) {
    lfcdh::TextsThenErr<Op, true>(call, std::make_index_sequence<lfcdh::Arity<decltype(Op)>::value - 2>{});
}

template <auto Op>
void LfIntsErr(void*, UltCallRecord* call) {
    lfcdh::IntsErr<Op>(call, std::make_index_sequence<lfcdh::Arity<decltype(Op)>::value - 1>{});
}

template <int (*Op)()>
void LfResult(void*, UltCallRecord* call) {
    if (!lfcdh::Passes(call)) return;
    lfargs::Args a;
    a.Out(0);
    if (!a.ok) return lfargs::Refuse();
    UltArgSetInt(0, Op());
}

template <auto Op>
void LfOutTexts(void*, UltCallRecord* call) {
    lfcdh::OutTexts<Op>(call, std::make_index_sequence<lfcdh::Arity<decltype(Op)>::value>{});
}

// --- Wrappers of their own ---------------------------------------------------------

// CDHSetReturnVal(int value).
void LfCDHSetReturnVal(void* window, UltCallRecord* call);
// CDHSetCabdWordPar(text name, int value (low 16 bits), out int err);
// CDHGetCabdWordPar(text name, out int value (0 to 65535), out int err).
void LfCDHSetCabdWordPar(void* window, UltCallRecord* call);
void LfCDHGetCabdWordPar(void* window, UltCallRecord* call);

// CDHBinBufCreate(out int buffer, out int err).
void LfCDHBinBufCreate(void* window, UltCallRecord* call);
// CDHBinBufWriteByte(int buffer, int byte (low 8 bits), int position, out int err);
// CDHBinBufWriteWord(int buffer, int word (low 16 bits, low byte first), int position, out int err).
void LfCDHBinBufWriteByte(void* window, UltCallRecord* call);
void LfCDHBinBufWriteWord(void* window, UltCallRecord* call);
// CDHBinBufReadByte(int buffer, out int byte, int position, out int err);
// CDHBinBufReadWord(int buffer, out int word, int position, out int err): the
// value written only when the read succeeded.
void LfCDHBinBufReadByte(void* window, UltCallRecord* call);
void LfCDHBinBufReadWord(void* window, UltCallRecord* call);
// CDHBinBufToStr(int buffer, out text, out int err): when the buffer's size
// cannot be had, the text stays and err is the size's error.
void LfCDHBinBufToStr(void* window, UltCallRecord* call);

// CDHResetError(): empties the error list (reset code 6).
void LfCDHResetError(void* window, UltCallRecord* call);
// CDHSetError(int code, text module, text function, int step, text argument):
// records the error with level 3.
void LfCDHSetError(void* window, UltCallRecord* call);
// CDHTestError(out int code): the first entry's code, 0 for an empty list.
void LfCDHTestError(void* window, UltCallRecord* call);

// CDHSetCbdName(text name): no err.
void LfCDHSetCbdName(void* window, UltCallRecord* call);
// CDHGetInfo(text ident name, int index, out text, out int count, out int err).
void LfCDHGetInfo(void* window, UltCallRecord* call);
// CDHCheckIdent2(text ident name, int value, out int err).
void LfCDHCheckIdent2(void* window, UltCallRecord* call);
// CDHGetFswPswFromNettoData(text file, out int err): the file name given by
// the script must stay inside the installation as fileopen's does (ultfile.h);
// another is refused as a listing that cannot be written (1043 step 2 with the
// name), the function values derived all the same. An empty name writes no
// listing.
void LfCDHGetFswPswFromNettoData(void* window, UltCallRecord* call);
// CDHGetFaElement(text kind, int first, out text element).
void LfCDHGetFaElement(void* window, UltCallRecord* call);
// CDHGetApiJobData(int maximum units, int buffer, out int length, out int units,
// out int kind, out int err).
void LfCDHGetApiJobData(void* window, UltCallRecord* call);
// CDHGetApiJobByteData(int maximum bytes (low 16 bits), int buffer, out int
// length, out int count, out int err).
void LfCDHGetApiJobByteData(void* window, UltCallRecord* call);
