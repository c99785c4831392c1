// The coding API core's series argument check and its coding date.
#include "coding/coapi/coapi2.h"

#include <cstdio>
#include <ctime>

#include "coding/base/cem.h"
#include "coding/cdh/bau_conf.h"
#include "coding/coapi/coapi.h"
#include "platform/clock.h"

namespace {

const char kModule[] = "COAPI2";

}  // namespace

int checkBaureihe(const char* br, std::string* coding_br) {
    std::string scratch;
    std::string* out = coding_br ? coding_br : &scratch;
    out->clear();
    const std::string b = br ? br : "";
    if (b.size() > 4) return CEMSetError1(1086, CEM_ERROR, kModule, "checkBaureihe", 1, b.c_str());
    std::string series;
    if (bauConfGetBaureihe(&series, out) != 0) out->clear();
    return 0;
}

int coapiSetRealCodierDatum() {
    const std::time_t now = platform::WallTime();
    std::tm local{};
    char date[48] = "";
    if (localtime_r(&now, &local))
        std::snprintf(date, sizeof date, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday);
    // The year in two digits: the first two of the four are dropped.
    const std::string text = std::string(date).size() > 2 ? std::string(date).substr(2) : "";
    if (text.empty() || coapiSetSystemData("CODIERDATUM", text.c_str()) != 0) {
        const std::string arg = "CODIERDATUM: " + text;
        return CEMSetError1(1000, CEM_ERROR, kModule, "coapiSetRealCodierDatum", 1, arg.c_str());
    }
    return 0;
}
