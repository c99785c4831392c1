// Tests of libzanb.so as outside programs see it: it exports exactly the
// functions that zanb.h declares, and zanb.map lists the same names.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>

#include "common/test_util.h"

namespace {

// The names that match the first group of the pattern, one per match.
std::set<std::string> Names(const std::string& text, const std::string& pattern) {
    std::set<std::string> names;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

std::set<std::string> HeaderExports() {
    return Names(testutil::ReadFile(TREL_ZANB_HEADER), R"(\nZANB_API [^;(]*?\b(\w+)\s*\()");
}

TEST(ZanbLibrary, ExportsExactlyTheFunctionsOfTheHeader) {
    const std::set<std::string> declared = HeaderExports();
    ASSERT_GE(declared.size(), 20u);
    const std::string nm = CommandOutput(std::string("nm -D --defined-only '") + TREL_ZANB_LIBRARY + "'");
    ASSERT_FALSE(nm.empty());
    EXPECT_EQ(declared, Names(nm, R"(\s[A-Za-z]\s+(\w+)(@\S*)?\n)"));
}

TEST(ZanbLibrary, ExportListNamesTheHeaderFunctions) {
    std::string map_file = TREL_ZANB_HEADER;
    map_file.replace(map_file.size() - 1, 1, "map");  // zanb.h -> zanb.map
    const std::string map = testutil::ReadFile(map_file);
    EXPECT_EQ(HeaderExports(), Names(map, R"(\n\s+(\w+);)"));
}

}  // namespace
