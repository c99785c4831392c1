// Test helper: option and version tables of the coding-string edit, written as
// their lines with a correct check line, and ZCS parts with check characters.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "coding/base/zcs_proc.h"

namespace csatest {

// The series columns of an 'E' line naming all ten series.
inline const char kColumns[] = "E E36,E38,E39,E46,E52,E53,E60,E65,E83,R50";

// An option line: name, GM mask, SA mask and the ten flags (E46 is the fourth).
inline std::string OptionLine(const std::string& name, const std::string& gm, const std::string& sa,
                              const std::string& flags) {
    std::string line = name + std::string(6 - name.size(), ' ') + gm + " " + sa + " ";
    for (size_t i = 0; i < flags.size(); ++i)
        line += std::string(i ? " " : "") + flags[i];
    return line;
}

// The lines joined with LF (the decoder makes CR LF of them), followed by a
// check line over them as the reader sees them.
inline std::string WithCheck(const std::vector<std::string>& lines, bool wrong = false) {
    std::string text;
    unsigned x = 0;
    for (const std::string& line : lines) {
        text += line + "\n";
        if (line.compare(0, 2, "C ") == 0) continue;
        for (char c : line + "\r\n")
            x ^= uint8_t(c);
    }
    char check[8];
    std::snprintf(check, sizeof check, "C %02X\n", wrong ? x ^ 1 : x);
    return text + check;
}

// The part's characters followed by their check character ("C1" GM, "C2" SA, "C3" VN).
inline std::string Part(const char* prefix, const std::string& chars) {
    std::string text = prefix + chars;
    char check = 0;
    Mod36CheckChar(text.data(), text.size(), &check);
    return chars + check;
}

}  // namespace csatest
