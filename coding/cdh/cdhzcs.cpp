// The coding-data handler's ZCS key entry (see cdhzcs.h).
#include "coding/cdh/cdhzcs.h"

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/zcs_proc.h"
#include "platform/text.h"

namespace {

const char kModule[] = "CDHZCS";

// One part of the key: its name, its length in text form with the check
// character, and the code and step numbers of its failures.
struct ZcsPart {
    const char* name;
    size_t length;
    int code;
    int trim_step, check_step;
};

const ZcsPart kParts[3] = {
    {.name = "C1", .length = ZCS_GM_LEN + 1, .code = kCoapiErrZcsGm, .trim_step = 1, .check_step = 4},
    {.name = "C2", .length = ZCS_SA_LEN + 1, .code = kCoapiErrZcsSa, .trim_step = 2, .check_step = 5},
    {.name = "C3", .length = ZCS_VN_LEN + 1, .code = kCoapiErrZcsVn, .trim_step = 3, .check_step = 6},
};

int Fail(int code, const char* function, int step, const std::string& text) {
    return CEMSetError1(code, CEM_ERROR, kModule, function, step, text.c_str());
}

}  // namespace

int CDHTrimZcs(std::string* part, size_t length) {
    if (part->size() > length) return Fail(kCoapiErrZcs, "CDHTrimZcs", 1, *part);
    part->insert(0, length - part->size(), '0');
    for (char& c : *part)
        c = platform::AsciiUpper(c);
    return 0;
}

int AddCheckSum(const char* name, std::string* part) {
    const std::string text = std::string(name) + *part;
    char check = 0;
    if (part->empty() || CalcMod36CheckSum(text.c_str(), uint16_t(text.size() - 1), &check) != 0)
        return Fail(kCoapiErrZcs, "AddCheckSum", 1, *part);
    part->back() = check;
    return 0;
}

void CDHSetZcs(std::string* gm, std::string* sa, std::string* vn, int add_check, int* err) {
    static const char kFn[] = "CDHSetZcs";
    *err = 0;
    std::string* parts[3] = {gm, sa, vn};
    // With add_check the placeholder of the check character goes behind the
    // padded part, so the part itself may have one character less.
    for (int i = 0; i < 3; ++i) {
        const ZcsPart& p = kParts[i];
        if (CDHTrimZcs(parts[i], p.length - (add_check ? 1 : 0)) != 0) {
            *err = Fail(p.code, kFn, p.trim_step, *parts[i]);
            return;
        }
        if (add_check) *parts[i] += 'X';
    }
    for (int i = 0; add_check && i < 3; ++i) {
        if (int rc = AddCheckSum(kParts[i].name, parts[i]); rc != 0) {
            *err = rc;
            return;
        }
    }
    for (int i = 0; i < 3; ++i) {
        const ZcsPart& p = kParts[i];
        const std::string key = p.name + *parts[i];
        if (ValidateZcsKey(key.c_str(), uint16_t(p.length + 2)) != 0) {
            *err = Fail(p.code, kFn, p.check_step, *parts[i]);
            return;
        }
    }
    if (ConvertZcs(gm->c_str(), sa->c_str(), vn->c_str()) != 0)
        *err = Fail(kCoapiErrZcs, kFn, 7, *gm + " " + *sa + " " + *vn);
}
