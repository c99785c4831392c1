// The one table of the WDDX layer's error texts.
#include "wddx/wddxerrtext.h"

namespace {

struct CodeText {
    int code;
    const char* text;
};

// The codes are distinct, so the order of the rows does not affect the result.
const CodeText kCodeTexts[] = {
    {WDDX_ERR_NO_VALID_WDDX, "no valid WDDX detected"},
    {WDDX_ERR_NO_COMMAND, "no give WDDX-command"},
    {WDDX_ERR_NO_PARAMETER, "no given WDDX-parameter"},
    {WDDX_ERR_CORRUPT_DATA, "corrupt WDDX data"},
    {WDDX_ERR_CORRUPT_PARAMETER, "corrupt WDDX-parameter set"},
    {WDDX_ERR_CORRUPT_CARDATA, "corrupt WDDX-encoded 'ZANBCARDATA'-parameter"},
    {WDDX_ERR_MISSING_PARAMETER, "missing a WDDX-parameter"},
    {WDDX_ERR_MISSING_CARDATA, "missing WDDX-encoded 'ZANBCARDATA'-parameter"},
    {WDDX_ERR_WRONG_ARG_COUNT, "wrong number of argument, calling ZAN-B Brasko Proxy"},
    {WDDX_ERR_INTERNAL, "internal WDDX decoding error"},
};

}  // namespace

// Scans the rows in turn: 15004 passes three rows and matches the fourth, "corrupt WDDX data". The
// result points to a string literal, so it stays valid for the whole run and the caller must not
// free it.
const char* wddxErrorText(int code) {
    for (const CodeText& c : kCodeTexts)
        if (c.code == code) return c.text;
    return "";
}
