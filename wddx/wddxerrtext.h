// The error codes of the WDDX command layer (15000..15999) and their texts.
//
// Both command dispatchers answer a bad packet or parameter with one of these
// codes as "Return" and its text as "ErrorText": codesrv's zanbAction through
// api/wddxerror and flashsrv's daskAction through signalDaskError. The table
// lives here, below both, so the texts exist once.
#pragma once

// Codes of the WDDX layer.
constexpr int WDDX_ERR_NO_VALID_WDDX = 15000;
constexpr int WDDX_ERR_NO_COMMAND = 15002;
constexpr int WDDX_ERR_NO_PARAMETER = 15003;
constexpr int WDDX_ERR_CORRUPT_DATA = 15004;
constexpr int WDDX_ERR_CORRUPT_PARAMETER = 15005;
constexpr int WDDX_ERR_CORRUPT_CARDATA = 15006;
constexpr int WDDX_ERR_MISSING_PARAMETER = 15007;
constexpr int WDDX_ERR_MISSING_CARDATA = 15008;
constexpr int WDDX_ERR_TOO_MANY_ENTRIES = 15009;
constexpr int WDDX_ERR_ENTRY_TOO_LONG = 15010;
constexpr int WDDX_ERR_WRONG_ARG_COUNT = 15100;
constexpr int WDDX_ERR_INTERNAL = 15999;

// The text of a WDDX code; the empty text (never NULL) for codes without one
// (15009 and 15010 among them). Thread-safe.
const char* wddxErrorText(int code);
