// The child programs' test installation tree (see tool_test_env.h).
#include "tools/tooltest/tool_test_env.h"

#include <sys/stat.h>

#include <cstdio>

#include "common/test_util.h"

namespace testutil {
namespace {

// Replaces or adds NAME=value in an environment list.
void SetItem(std::vector<std::string>* env, const std::string& item) {
    // The name keeps its '=', so "COD_READ_PATH=" cannot match a longer variable that merely
    // starts the same way. The item must contain an '=': without one the name comes out empty and
    // matches the first entry.
    std::string name = item.substr(0, item.find('=') + 1);
    for (auto& e : *env) {
        if (e.compare(0, name.size(), name) == 0) {
            e = item;
            return;
        }
    }
    env->push_back(item);
}

}  // namespace

ToolEnv::ToolEnv() {
    for (const char* dir : {"/work", "/data", "/trace"})
        mkdir((root() + dir).c_str(), 0777);
}

ToolRun ToolEnv::Run(const std::string& program, const std::vector<std::string>& args,
                     const std::string& name, const std::vector<std::string>& extra_env) const {
    // Both file names are fixed, so each call replaces the files of the one before; the returned
    // ToolRun holds its own copy of the text.
    return RunInto(program, args, name, extra_env, root() + "/stdout.txt", root() + "/stderr.txt");
}

ToolRun ToolEnv::RunInto(const std::string& program, const std::vector<std::string>& args,
                         const std::string& name, const std::vector<std::string>& extra_env,
                         const std::string& out_file, const std::string& err_file) const {
    platform::LaunchRequest request;
    request.program = program;
    // For "/x/bin/progrun" this gives "progrun". Without a slash, rfind returns npos, adding 1
    // wraps to 0, and the whole string is used.
    request.argv.push_back(name.empty() ? program.substr(program.rfind('/') + 1) : name);
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.env = platform::LaunchCurrentEnvironment();
    for (const std::string& item :
         {"COD_WRITE_PATH=" + write_dir(), "COD_READ_PATH=" + write_dir() + ";" + read_dir(),
          "TRELLIB_TRACE_PATH=" + trace_dir(), "MORVANE_INI_PATH=" + root()}) {
        SetItem(&request.env, item);
    }
    // Applied after the four tree paths so that a test can override even those; among duplicates
    // the last one wins.
    for (const auto& item : extra_env)
        SetItem(&request.env, item);
    std::remove(out_file.c_str());  // no output of an earlier run
    std::remove(err_file.c_str());
    request.stdout_file = out_file;
    request.stderr_file = err_file;
    platform::LaunchResult r = platform::LaunchRun(request);
    ToolRun run;
    run.outcome = r.outcome;
    run.code = r.code;
    run.error = r.error;
    // Read only once LaunchRun has returned. Because the old files were removed above, a tool that
    // never started yields empty text, not an earlier run's.
    run.out = ReadFile(out_file);
    run.err = ReadFile(err_file);
    return run;
}

std::string ToolEnv::ReadTreeFile(const std::string& relative) const {
    return ReadFile(root() + "/" + relative);
}

void ToolEnv::WriteTreeFile(const std::string& relative, const std::string& bytes) const {
    SimVehicle::Write(root() + "/" + relative, bytes);
}

}  // namespace testutil
