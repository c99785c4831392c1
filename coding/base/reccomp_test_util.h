// Test helper: compiles a record-file description with tools/reccomp/reccomp.py
// (run as a real python3 process) into a binary file of a temporary directory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/test_util.h"

namespace rectest {

// Found beside the test folder's testdata/, which need not exist: the path is
// shortened by its text, not by the file system.
inline std::string ReccompScript() {
    return std::filesystem::path(std::string(TREL_TESTDATA) + "/../../../tools/reccomp/reccomp.py")
        .lexically_normal()
        .string();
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
