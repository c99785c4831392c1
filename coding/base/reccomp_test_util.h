// Test helper: compiles a record-file description with tools/reccomp/reccomp.py
// (run as a real python3 process) into a binary file of a temporary directory.
//
// Many tests lay out the same fixture series, and a python start costs far
// more than the compile under the sanitizers on a busy machine. So a compiled
// file is kept in reccomp-cache/ of the build tree, named by a hash of the
// compiler's script and the description (what the output depends on): each
// description is compiled once per build tree and copied after. Only compiles
// that succeed are kept; a description reccomp refuses runs it every time.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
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

// The cache's file for a description: 64-bit FNV-1a over the script and the
// text, "" when the build tree is not known.
inline std::string ReccompCacheFile(const std::string& script, const std::string& text) {
#ifdef TREL_BINARY_DIR
    uint64_t hash = 14695981039346656037ull;
    for (const std::string* part : {&script, &text}) {
        for (unsigned char c : *part)
            hash = (hash ^ c) * 1099511628211ull;
        hash = (hash ^ 0xFF) * 1099511628211ull;  // the end of a part
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(TREL_BINARY_DIR) + "/reccomp-cache/" + name + "-" + std::to_string(text.size());
#else
    (void)script;
    (void)text;
    return "";
#endif
}

// Runs reccomp on input, writing output (from the cache when the same
// description was compiled before); returns its exit status (-1 when it could
// not be started). Its messages go to the test's standard error.
inline int RunReccomp(const std::string& input, const std::string& output) {
    namespace fs = std::filesystem;
    const std::string script = ReccompScript();
    std::error_code ec;
    const std::string cached = fs::is_regular_file(input, ec)
                                   ? ReccompCacheFile(testutil::ReadFile(script), testutil::ReadFile(input))
                                   : "";
    if (!cached.empty() && fs::is_regular_file(cached, ec) &&
        fs::copy_file(cached, output, fs::copy_options::overwrite_existing, ec))
        return 0;
    const int rc = testutil::RunProgram({testutil::Python3(), script, input, output});
    if (rc == 0 && !cached.empty()) {
        // Into the cache by rename, so a test running at the same time never
        // copies half a file.
        const std::string part = cached + "." + std::to_string(getpid());
        fs::create_directories(fs::path(cached).parent_path(), ec);
        if (fs::copy_file(output, part, fs::copy_options::overwrite_existing, ec))
            fs::rename(part, cached, ec);
        if (ec) fs::remove(part, ec);
    }
    return rc;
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
