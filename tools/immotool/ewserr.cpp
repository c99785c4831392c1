// immotool's first-error record (see ewserr.h).
#include "tools/immotool/ewserr.h"

#include <cstdio>
#include <cstdlib>

#include "tools/immotool/ewstrc.h"

namespace {

EwsErrorRecord& Record() {
    static EwsErrorRecord record;
    return record;
}

}  // namespace

void ewsErrReset() {
    Record() = EwsErrorRecord{};
}

int recordError(int module, int procedure, int line, int code) {
    EwsErrorRecord& r = Record();
    if (r.filled) return code;
    r.module = int16_t(module);
    r.procedure = int16_t(procedure);
    r.line = int16_t(line);
    r.code = int16_t(code);
    r.filled = true;
    char text[48];
    std::snprintf(text, sizeof text, "AE%03d M%03d P%03d L%03d", std::abs(int(r.code)), int(r.module),
                  int(r.procedure), int(r.line));
    r.text = text;
    ewsTrcText("ERR >> " + r.text + "\n");
    return code;
}

const EwsErrorRecord& ewsErrRecord() {
    return Record();
}

int ewsErrCode() {
    return Record().filled ? Record().code : 0;
}
