// WDDX forms of the API records: the vehicle identity.
#include "api/zanbwddx.h"

#include <string>
#include <string_view>

#include "api/wddxerror.h"

namespace {

// Copies the string member `name` of st into the field; false when it is missing,
// not a string or too long for the field.
template <size_t N>
bool TakeMember(const WddxValue* st, const char* name, const char* trace_name, char (&field)[N]) {
    static const char kFunction[] = "carDataWddx2Zanb()";
    const char* text = nullptr;
    if (!WddxGetString(&text, WddxGetStructVar(st, name))) {
        WDDX_TRACE(kFunction, "WDDX-var %s missing or not a string", trace_name);
        return false;
    }
    if (!zanbCopyField(field, text)) {
        WDDX_TRACE(kFunction, "WDDX-var %s longer than %zu characters", trace_name, N - 1);
        return false;
    }
    WDDX_TRACE(kFunction, "Set %s = '%s'", trace_name, field);
    return true;
}

}  // namespace

bool carDataWddx2Zanb(ZANBCARDATA* record, const WddxValue* car_data, WddxValue* result) {
    static const char kFunction[] = "carDataWddx2Zanb()";
    WDDX_TRACE(kFunction, "enter");
    if (!record) {
        signalError(result, WDDX_ERR_INTERNAL);
        return false;
    }
    if (!car_data) {
        signalError(result, WDDX_ERR_MISSING_CARDATA);
        return false;
    }
    WDDX_TRACE(kFunction, "parameter checked");
    bool ok = TakeMember(car_data, "Br", "CarData.Br", record->Br) &&
              TakeMember(car_data, "FgNr", "CarData.FgNr", record->FgNr);
    if (ok) {
        if (WddxGetStructVar(car_data, "Fa")) {
            record->Type = ZANB_CARDATA_FA;
            ok = TakeMember(car_data, "Fa", "CarData.Fa", record->Ident.Fa.FaStream);
        } else if (const WddxValue* zcs = WddxGetStructVar(car_data, "Zcs")) {
            record->Type = ZANB_CARDATA_ZCS;
            ok = WddxGetType(zcs) == WDDX_TYPE_STRUCT &&
                 TakeMember(zcs, "Gm", "CarData.Zcs.Gm", record->Ident.Zcs.Gm) &&
                 TakeMember(zcs, "Sa", "CarData.Zcs.Sa", record->Ident.Zcs.Sa) &&
                 TakeMember(zcs, "Vn", "CarData.Zcs.Vn", record->Ident.Zcs.Vn);
        } else {
            WDDX_TRACE(kFunction, "neither WDDX-var CarData.Fa nor CarData.Zcs found");
            ok = false;
        }
    }
    if (!ok) signalError(result, WDDX_ERR_CORRUPT_CARDATA);
    return ok;
}

bool carDataZanb2Wddx(WddxValue* target, const ZANBCARDATA* record) {
    static const char kFunction[] = "carDataZanb2Wddx()";
    WDDX_TRACE(kFunction, "enter");
    if (WddxGetType(target) != WDDX_TYPE_STRUCT || !record) return false;
    WDDX_TRACE(kFunction, "parameter checked");
    WddxValue* car = WddxNewStruct();
    if (!car) return false;
    WddxSetStructVar(target, "CarData", car);
    auto put = [&](WddxValue* st, const char* name, std::string_view field) {
        std::string text(field);
        WddxSetStructVar(st, name, WddxNewString(text.c_str()));
        WDDX_TRACE(kFunction, "Set CarData%s.%s = '%s'", st == car ? "" : ".Zcs", name, text.c_str());
    };
    put(car, "Br", zanbFieldText(record->Br));
    put(car, "FgNr", zanbFieldText(record->FgNr));
    if (record->Type == ZANB_CARDATA_FA) {
        put(car, "Fa", zanbFieldText(record->Ident.Fa.FaStream));
    } else {
        WddxValue* zcs = WddxNewStruct();
        if (!zcs) return false;
        WddxSetStructVar(car, "Zcs", zcs);
        put(zcs, "Gm", zanbFieldText(record->Ident.Zcs.Gm));
        put(zcs, "Sa", zanbFieldText(record->Ident.Zcs.Sa));
        put(zcs, "Vn", zanbFieldText(record->Ident.Zcs.Vn));
    }
    return true;
}
