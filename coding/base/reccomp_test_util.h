// Test helper: compiles a record-file description with tools/reccomp/reccomp.py
// (run as a real python3 process) into a binary file of a temporary directory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/test_util.h"

namespace rectest {

// Found in the source tree above the test folder's testdata/, which need not
// exist: the folders above it are tried from the nearest on.
inline std::string ReccompScript() {
    namespace fs = std::filesystem;
    const fs::path script = "tools/reccomp/reccomp.py";
    fs::path dir = fs::path(TREL_TESTDATA).lexically_normal();
    while (dir.has_relative_path() && !fs::exists(dir / script))
        dir = dir.parent_path();
    return (dir / script).lexically_normal().string();
}

// Runs reccomp on input, writing output; returns its exit status (-1 when it
// could not be started). Its messages go to the test's standard error.
inline int RunReccomp(const std::string& input, const std::string& output) {
    return testutil::RunProgram({testutil::Python3(), ReccompScript(), input, output});
}

// Writes text as <name>.rec into dir and compiles it to <name>; returns the path
// of the binary file, or "" when reccomp failed.
inline std::string Compile(const testutil::TempDir& dir, const std::string& name, const std::string& text) {
    std::string source = dir / (name + ".rec");
    testutil::WriteFile(source, text);
    std::string binary = dir / name;
    return RunReccomp(source, binary) == 0 ? binary : "";
}

// Compiles the fixture testdata/records/<fixture> into dir as <name>.
inline std::string CompileFixture(const testutil::TempDir& dir, const std::string& fixture,
                                  const std::string& name) {
    std::string binary = dir / name;
    return RunReccomp(std::string(TREL_TESTDATA) + "/records/" + fixture, binary) == 0 ? binary : "";
}

}  // namespace rectest
