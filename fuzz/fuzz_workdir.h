// Fuzz-target helper: a scratch working directory for targets whose code under
// test opens files by names relative to the working directory.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzutil {

inline std::string& WorkDir() {
    static std::string dir;
    return dir;
}

inline void RemoveWorkDir() {
    std::error_code ignored;
    std::filesystem::remove_all(WorkDir(), ignored);
}

// Creates /tmp/<prefix>-XXXXXX, makes it the working directory and removes it
// when the run ends. Aborts when it cannot.
inline void EnterWorkDir(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) std::abort();
    WorkDir() = pattern;
    std::atexit(RemoveWorkDir);
}

}  // namespace fuzzutil
