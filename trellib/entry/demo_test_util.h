// The demo installation for the action library's tests. Laying the demo out
// (scripts/demo-layout) compiles its record descriptions and packs its
// containers, which costs seconds under the sanitizers; a CTest run does it
// once, in the fixture test DemoTemplate.LayOut, and names the tree in
// TREL_DEMO_TEMPLATE. Each test then takes a copy of its own: the programs of
// bin/ as hard links (no test writes to them), every other file copied, so a
// test may change any data or state file of its copy. A test run outside CTest
// (no template named) lays out its own tree.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/test_util.h"

namespace demotest {

// The template tree of this test run, or "" when there is none.
inline std::string DemoTemplate() {
    const char* dir = std::getenv("TREL_DEMO_TEMPLATE");
    if (!dir || !*dir || !std::filesystem::is_regular_file(std::string(dir) + "/bin/api32.ini")) return "";
    return dir;
}

// Copies the tree from into to (which must not exist yet): directories made,
// the programs of bin/ hard-linked (copied where the link fails), every other
// file copied. False on the first failure.
inline bool CopyDemoTree(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::create_directories(to, ec)) return false;
    for (auto it = fs::recursive_directory_iterator(from, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path target = fs::path(to) / fs::relative(it->path(), from);
        if (it->is_directory()) {
            if (!fs::create_directory(target, ec)) return false;
        } else if (it->path().parent_path() == fs::path(from) / "bin" &&
                   (it->status().permissions() & fs::perms::owner_exec) != fs::perms::none) {
            fs::create_hard_link(it->path(), target, ec);
            if (ec && !fs::copy_file(it->path(), target, ec)) return false;
        } else if (!fs::copy_file(it->path(), target, ec)) {
            return false;
        }
    }
    return !ec;
}

// Lays out a demo installation at root (a path that does not exist yet): a copy
// of the run's template, else scripts/demo-layout itself. True when done. The
// programs the test starts afterwards (codesrv and its child programs) run
// without leak scans: a demo action starts dozens of them.
inline bool LayOutDemo(const std::string& root) {
    testutil::SkipLeakScansOfStartedPrograms();
    const std::string from = DemoTemplate();
    if (!from.empty()) return CopyDemoTree(from, root);
    return testutil::RunProgram({TREL_SOURCE_DIR "/scripts/demo-layout", root, TREL_BINARY_DIR}) == 0;
}

}  // namespace demotest
