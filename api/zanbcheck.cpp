// Checks of hardware, assembly and reference numbers, ECU addresses and VINs,
// the forming of a short or long VIN, and the check of a VIN against the ECU.
#include "api/zanbcheck.h"

#include <cstring>
#include <string_view>

#include "api/zanbframe.h"
#include "api/zanbident.h"
#include "api/zanbmorvane.h"
#include "api/zanbtrace.h"
#include "coding/coapi/coapi.h"

namespace {

// The codes of one digit-count rule: NULL, wrong length, wrong character.
struct NumberRule {
    // The function name as the trace shows it and the parameter's name for the entry line; neither
    // affects the verdict.
    const char* function;
    const char* name;
    int missing, length, character;
    // Plain function pointers keep the rules constexpr, so a new kind of number needs a table
    // entry and no new loop.
    bool (*fits_length)(size_t);
    bool (*allowed)(char);
};

// Compares ranges instead of calling isdigit, which is undefined for negative char values such as
// umlauts and may follow the locale.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Upper case only: a lower-case VIN is refused, not converted.
bool IsVinCharacter(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z');
}
bool SevenLong(size_t n) {
    return n == 7;
}
// An empty text fails here, so it gets the length code and not the one for NULL.
bool AddressLong(size_t n) {
    return n >= 1 && n <= 2;
}
// 7 and 8 are the short form, 17 and 18 the long one. zanbMakeVin relies on nothing else getting
// through when it cuts by position.
bool VinLong(size_t n) {
    return n == 7 || n == 8 || n == 17 || n == 18;
}

constexpr NumberRule kHwSNr{
    "zanbCheckHwSNr()", "HwSNr", ZANB_ERR_HWSNR_MISSING, ZANB_ERR_HWSNR_LENGTH, ZANB_ERR_HWSNR_DIGITS,
    SevenLong,          IsDigit};
constexpr NumberRule kZbNr{
    "zanbCheckZbNr()", "ZbNr", ZANB_ERR_ZBNR_MISSING, ZANB_ERR_ZBNR_LENGTH, ZANB_ERR_ZBNR_DIGITS,
    SevenLong,         IsDigit};
constexpr NumberRule kEcuAddress{"zanbCheckEcuAddress()",
                                 "EcuAddress",
                                 ZANB_ERR_ADDRESS_MISSING,
                                 ZANB_ERR_ADDRESS_LENGTH,
                                 ZANB_ERR_ADDRESS_HEX,
                                 AddressLong,
                                 IsHexDigit};
constexpr NumberRule kHwRef{
    "zanbCheckHwRef()", "HwRef", ZANB_ERR_HWREF_MISSING, ZANB_ERR_HWREF_LENGTH, ZANB_ERR_HWREF_DIGITS,
    SevenLong,          IsDigit};
constexpr NumberRule kVin{"zanbCheckVin()",        "Vin",   ZANB_ERR_VIN_MISSING, ZANB_ERR_VIN_LENGTH,
                          ZANB_ERR_VIN_CHARACTERS, VinLong, IsVinCharacter};

// The rule's code for text: NULL, length, then the characters from the first on.
int Verdict(const NumberRule& rule, const char* text) {
    // Must come first, as a string_view cannot be built from NULL.
    if (!text) return rule.missing;
    const std::string_view t(text);
    // Length wins over content: "1x" fits an address and gets the character code, while "123" gets
    // the length code although its digits are fine.
    if (!rule.fits_length(t.size())) return rule.length;
    for (char c : t)
        if (!rule.allowed(c)) return rule.character;
    return 0;
}

// Runs a rule within a frame (with or without entry line); a failure is
// recorded with empty texts and no error line.
int CheckNumber(const NumberRule& rule, const char* text, int flags) {
    // The entry text is formatted before Verdict looks at the pointer, so a NULL number is traced
    // too.
    ZanbFrame frame(rule.function, __FILE__, __LINE__, zanbTraceFormatArgs("s", {{rule.name, text}}), flags);
    return frame.Leave(__LINE__, Verdict(rule, text));
}

}  // namespace

int zanbCheckHwSNr(const char* HwSNr) {
    return CheckNumber(kHwSNr, HwSNr, kZanbTraced);
}
int zanbCheckZbNr(const char* ZbNr) {
    return CheckNumber(kZbNr, ZbNr, kZanbTraced);
}
int zanbCheckEcuAddress(const char* EcuAddress) {
    return CheckNumber(kEcuAddress, EcuAddress, kZanbTraced);
}
int zanbCheckHwRef(const char* HwRef) {
    return CheckNumber(kHwRef, HwRef, kZanbTraced);
}
int zanbCheckVin(const char* Vin) {
    return CheckNumber(kVin, Vin, kZanbFrameRecord);
}

int zanbMakeVin(const char* Vin, int Length, std::string* NewVin) {
    ZanbFrame frame("zanbMakeVin()", __FILE__, __LINE__, "", kZanbFrameRecord);
    // Past this point Vin has at least one character, so zanbCheckVin below cannot answer with its
    // code for NULL.
    if (frame.RequireTexts(__LINE__, {{"Vin", Vin}})) return frame.code();
    if (!NewVin) return frame.Refuse(__LINE__, "'NewVin' is <NULL>.");
    // Emptied before Length and Vin are judged: those failures leave an empty string, while the
    // refusals above leave the caller's text untouched.
    NewVin->clear();
    if (Length != 7 && Length != 17) return frame.Leave(__LINE__, ZANB_ERR_VIN_BUFFER);
    if (int rc = zanbCheckVin(Vin); rc != 0) {
        // The nested check has a frame of its own; this records its code under zanbMakeVin, and
        // the Leave below returns it.
        frame.InternalFailure(__LINE__, "zanbCheckVin( Vin )", rc);
        return frame.Leave(__LINE__);
    }
    const std::string vin(Vin);
    // The check above left only 7, 8, 17 or 18 characters, so this splits short from long and the
    // substr positions below are within the text.
    const bool is_short = vin.size() < 17;
    // "1234567X" gives "1234567", and "WVLD0000000000089Z" gives "0000089", its characters at
    // offsets 10 to 16.
    if (Length == 7) {
        *NewVin = is_short ? vin.substr(0, 7) : vin.substr(10, 7);
    } else if (is_short) {
        // The number right-aligned in seven places behind the prefix, cut after
        // 17 characters: an 8-character one loses its check character.
        *NewVin = (kCoapiFgNrDummyPrefix + vin).substr(0, 17);
    } else {
        *NewVin = vin.substr(0, 17);
    }
    return frame.Leave(__LINE__);
}

int zanbCompareFgNr(const std::string& given, const std::string& read) {
    // Needed before the substr: it throws for a text under 10 characters and would give fewer than
    // seven for one of 10 to 16.
    if (read.size() < 17) return ZANB_ERR_VIN_MISMATCH;
    const std::string stored_short = read.substr(10, 7);
    // The first ten characters and the check character play no part: "ABCD0000000000089Q" equals a
    // stored "WVLD0000000000089".
    if (given.size() == 17 || given.size() == 18)
        return given.substr(10, 7) == stored_short ? 0 : ZANB_ERR_VIN_MISMATCH;
    if (given.size() == 7) return given == stored_short ? 0 : ZANB_ERR_VIN_MISMATCH;
    // Eight characters end here as a mismatch, although zanbCheckVin accepts that length.
    return ZANB_ERR_VIN_MISMATCH;
}

// Checks the arguments, starts the runtime, sets series and a dummy VIN in the coding library,
// reads the VIN from the ECU Sg and compares it with FgNr. Each step depends on the success of the
// one before, and the first failure ends the call with its code.
extern "C" int32_t zanbCheckCarID(const char* Br, const char* Sg, const char* FgNr) {
    ZanbFrame frame("zanbCheckCarID()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("sss", {{"Br", Br}, {"Sg", Sg}, {"FgNr", FgNr}}), kZanbExported);
    if (frame.RequireTexts(__LINE__, {{"Br", Br}, {"Sg", Sg}, {"FgNr", FgNr}})) return frame.code();
    // The limit counts the terminating zero, so a series of exactly ZANB_MAX_BR_LEN characters is
    // already too long.
    if (std::strlen(Br) >= ZANB_MAX_BR_LEN)
        return frame.RefuseTooLong(__LINE__, "'Br' is too long (ZANB_MAX_BR_LEN - 1 allowed only).");
    if (int rc = zanbInitializeMorvane(); rc != 0) {
        frame.InternalFailure(__LINE__, "zanbInitializeMorvane()", rc);
        return frame.Leave(__LINE__);
    }
    // Reached only after a successful start; the refusals above leave the frame without it.
    frame.RuntimeStarted();
    const std::string br_copy = Br;
    frame.CoapiCall(__LINE__, "coapiSetBaureihe", zanbTraceFormatArgs("s", {{"BrCopy", br_copy.c_str()}}));
    if (frame.CoapiResult(__LINE__, "coapiSetBaureihe", "coapiSetBaureihe( BrCopy )",
                          coapiSetBaureihe(br_copy.c_str())))
        return frame.Leave(__LINE__);
    // The library gives two series names for the one just set. The read below takes the second,
    // coding_br, and not the caller's Br.
    std::string current_br, coding_br;
    coapiGetBaureihe(&current_br, &coding_br);
    frame.CoapiCall(__LINE__, "coapiSetFgNr",
                    zanbTraceFormatArgs("sb", {{"DummyFgNr", kZanbDummyFgNr}, {"AddChecksum", 1}}));
    // The caller's VIN is kept out of the library: FgNr is used only in the comparison at the end,
    // so it cannot influence what is read.
    if (frame.CoapiResult(__LINE__, "coapiSetFgNr", "coapiSetFgNr( DummyFgNr, TRUE )",
                          coapiSetFgNr(kZanbDummyFgNr, 1)))
        return frame.Leave(__LINE__);
    char read[ZANB_MAX_FGNR_LEN] = "";
    if (int rc = zanbGetFgNr(coding_br.c_str(), Sg, read); rc != 0) {
        frame.InternalFailure(__LINE__, "zanbGetFgNr( BrForCoding, Sg, FgNrRead )", rc);
        return frame.Leave(__LINE__);
    }
    // The form of FgNr is not checked before this. One of a wrong length costs a full read of the
    // ECU and then counts as a mismatch, 11020.
    return frame.Leave(__LINE__, zanbCompareFgNr(FgNr, read));
}
