// Test helper: packs text members into a template container (GPROG.DIR and its
// data files) with tools/gprogpack (run as a real python3 process), and points
// the coding file layer at a directory for the in-process tests.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "coding/base/direkt.h"
#include "common/test_util.h"
#include "platform/launch.h"

namespace gprogtest {

struct Member {
    std::string name;
    std::string data_file;
    std::string text;
    std::string option = "";  // "" or "check=XX"
};

// Packs the members into dir; returns the packer's exit code (-1 when it did not
// run) and its standard error in *err.
inline int Pack(const std::string& dir, const std::vector<Member>& members, std::string* err = nullptr) {
    const std::string src = dir + "/.gprog-src";
    mkdir(src.c_str(), 0755);
    std::string list;
    for (size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        std::string source = "m" + std::to_string(i) + ".txt";
        testutil::WriteFile(src + "/" + source, m.text);
        list += m.name + " " + m.data_file + " " + source + (m.option.empty() ? "" : " " + m.option) + "\n";
    }
    testutil::WriteFile(src + "/members.lst", list);
    platform::LaunchRequest request;
    request.program = "/usr/bin/python3";
    request.argv = {"python3", TREL_GPROGPACK, src + "/members.lst", dir};
    request.env = platform::LaunchCurrentEnvironment();
    request.stderr_file = src + "/stderr.txt";
    platform::LaunchResult r = platform::LaunchRun(request);
    if (err) *err = testutil::ReadFile(request.stderr_file);
    return r.outcome == platform::LaunchOutcome::kExited ? r.code : -1;
}

// Makes dir the write and read directory of the coding file layer.
inline void UseDirectory(const std::string& dir) {
    setenv("COD_WRITE_PATH", (dir + "/").c_str(), 1);
    setenv("COD_READ_PATH", (dir + "/").c_str(), 1);
    rdi_dateien_init();
}

}  // namespace gprogtest
