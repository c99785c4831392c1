// Feeds arbitrary table texts to both lookups of progbld's coding-string edit:
// the option table (with its series columns, masks and flags) and the version
// table. Byte 0 picks the option looked up, byte 1 the series; the rest is cut
// into lines as the container's line reader delivers them (at most 199
// characters, a line end turned into CR LF).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "coding/base/sys_conf.h"
#include "tools/progbld/csa.h"
#include "tools/progbld/gprgtrc.h"

namespace {

const char* const kOptions[] = {"0123", "01234", "X123", "", "0", "012345"};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line + "\r\n");
            line.clear();
        } else {
            line += c;
            if (line.size() == 199) {
                lines.push_back(line);
                line.clear();
            }
        }
    }
    return lines;  // a last line without line end is lost, as in the reader
}

CsaLineSource Source(const std::vector<std::string>& lines) {
    size_t pos = 0;
    return [&lines, pos](std::string* line) mutable {
        if (pos >= lines.size()) return false;
        *line = lines[pos++];
        return true;
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        char dir[] = "/tmp/trel-fuzz-csa-XXXXXX";
        if (!mkdtemp(dir) || chdir(dir) != 0) return 0;
        gprgTrcSetPath(dir);  // the matched lines' trace
        started = true;
    }
    if (size < 2) return 0;
    const char* option = kOptions[data[0] % (sizeof kOptions / sizeof kOptions[0])];
    const SysConfSeries& series = kSysConfSeries[data[1] % kSysConfSeriesCount];
    const std::vector<std::string> lines =
        Lines(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
    CsaOptionRule option_rule;
    if (csaScanOptionTable(Source(lines), option, series.number, &option_rule) == 0 && option_rule.found) {
        if (option_rule.gm_mask.size() != 8 || option_rule.sa_mask.size() != 16) __builtin_trap();
        std::string gm = "000000000";
        csaApplyMask(&gm, option_rule.gm_mask, data[0] & 1);
    }
    CsaVersionRule version_rule;
    const std::string member = std::string(series.name) + "VERNR.H00";
    if (csaScanVersionTable(Source(lines), option, member.c_str(), &version_rule) == 0 &&
        version_rule.found) {
        if (version_rule.vn_mask.size() != 10) __builtin_trap();
        std::string vn = "00000000000";
        if (csaApplyMask(&vn, version_rule.vn_mask, true) == 0) csaUpdateCheck("C3", &vn);
    }
    return 0;
}
