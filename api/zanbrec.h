// Records that the exported coding and diagnosis API exchanges with its callers.
//
// The records keep the fixed-width text fields of the interface: every copy into
// a field goes through a bounded copy, and a text that does not fit is refused by
// the code that copies it (never cut silently).
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// Sizes of the fixed text fields, terminator included.
constexpr size_t ZANB_MAX_FGNR_LEN = 21;
constexpr size_t ZANB_MAX_BR_LEN = 4;
constexpr size_t ZANB_MAX_GM_LEN = 12;
constexpr size_t ZANB_MAX_SA_LEN = 20;
constexpr size_t ZANB_MAX_VN_LEN = 14;
constexpr size_t ZANB_MAX_FASTREAM_LEN = 2049;

// Kinds of vehicle identification in ZANBCARDATA::Type.
constexpr int ZANB_CARDATA_FA = 1;   // by vehicle order (Ident.Fa)
constexpr int ZANB_CARDATA_ZCS = 2;  // by central coding key (Ident.Zcs)

// The vehicle identity: VIN, series and either the vehicle order or the ZCS.
// Both identification parts are held side by side; Type says which one counts.
struct ZANBCARDATA {
    char FgNr[ZANB_MAX_FGNR_LEN];
    char Br[ZANB_MAX_BR_LEN];
    int Type;
    struct {
        struct {
            char Gm[ZANB_MAX_GM_LEN];
            char Sa[ZANB_MAX_SA_LEN];
            char Vn[ZANB_MAX_VN_LEN];
        } Zcs;
        struct {
            char FaStream[ZANB_MAX_FASTREAM_LEN];
        } Fa;
    } Ident;
};

// The text of a fixed field of N bytes: up to its terminator, or the whole field
// when a caller filled it to the last byte without one.
template <size_t N>
std::string_view zanbFieldText(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

// Copies text into a fixed field of N bytes (terminator included). Returns false
// and leaves the field unchanged when the text does not fit.
template <size_t N>
bool zanbCopyField(char (&field)[N], std::string_view text) {
    if (text.size() >= N) return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}
