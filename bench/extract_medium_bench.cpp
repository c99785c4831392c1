// The extracting thread against `unzip -q -o` plus `md5sum -c` on the same
// members: both sides write every member of the medium's zips into a fresh
// folder and check every digest. Each repetition of each side runs in a child
// process of its own, so the peak resident size of that child is the side's
// own (counter peak_rss_MiB, the largest over the side's repetitions; for
// unzip plus md5sum the larger of the two programs). The member list comes
// from the file named by TREL_MEDIUM_LIST (lines "archive<TAB>member<TAB>md5"),
// made by bench/extract_medium.sh, which also runs this with interleaved
// repetitions and prints the medians, their ratio and the peaks.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "installer/app/instlog.h"
#include "installer/media/instextract.h"

namespace {

struct Member {
    std::string archive, member, md5;
};

std::vector<Member> Members() {
    std::vector<Member> out;
    const char* list = std::getenv("TREL_MEDIUM_LIST");
    if (!list) return out;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);) {
        const size_t a = line.find('\t'), b = line.rfind('\t');
        if (a != std::string::npos && b > a)
            out.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return out;
}

std::string OutDir(const char* side) {
    const char* base = std::getenv("TREL_BENCH_OUT");
    return std::string(base ? base : "/tmp") + "/" + side;
}

void Fresh(const std::string& dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
}

// Waits for the child; its exit code (-1 when it did not exit) and, in
// *peak_kib, the larger of *peak_kib and its peak resident size.
int Reap(pid_t pid, long* peak_kib) {
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    *peak_kib = std::max(*peak_kib, usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program with its arguments in dir; its exit code.
int RunProgram(const std::vector<std::string>& args, const std::string& dir, long* peak_kib) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid < 0 ? -1 : Reap(pid, peak_kib);
}

// The installer's side in a child: a fresh process with the extracting
// thread's default buffers queues every member with its digest and waits.
int ExtractInChild(const std::vector<Member>& members, const std::string& out, long* peak_kib) {
    const pid_t pid = fork();
    if (pid == 0) {
        VLogSetThreshold(kLogVoid);
        ExtractingThread* t = ExtractCreate(0);
        for (const Member& m : members) {
            const std::string target =
                out + "/" + std::filesystem::path(m.archive).stem().string() + "/" + m.member;
            std::filesystem::create_directories(std::filesystem::path(target).parent_path());
            ExtractAddFile(t, m.archive, m.member, target, m.md5);
        }
        const bool ok = ExtractWait(t);
        ExtractDestroy(t);
        _exit(ok ? 0 : 1);
    }
    return pid < 0 ? -1 : Reap(pid, peak_kib);
}

void BM_ExtractingThread(benchmark::State& state) {
    static const std::vector<Member> members = Members();
    if (members.empty()) return state.SkipWithError("TREL_MEDIUM_LIST names no members");
    const std::string out = OutDir("thread");
    long peak_kib = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Fresh(out);
        state.ResumeTiming();
        if (ExtractInChild(members, out, &peak_kib) != 0) state.SkipWithError("extraction failed");
    }
    state.counters["peak_rss_MiB"] = double(peak_kib) / 1024.0;
}

void BM_UnzipAndMd5sum(benchmark::State& state) {
    static const std::vector<Member> members = Members();
    if (members.empty()) return state.SkipWithError("TREL_MEDIUM_LIST names no members");
    const std::string out = OutDir("unzip");
    std::map<std::string, std::vector<const Member*>> by_archive;
    for (const Member& m : members)
        by_archive[m.archive].push_back(&m);
    long peak_kib = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Fresh(out);
        std::ofstream sums(out + ".md5");
        for (const auto& [archive, list] : by_archive)
            for (const Member* m : list)
                sums << m->md5 << "  " << std::filesystem::path(archive).stem().string() << "/" << m->member
                     << "\n";
        sums.close();
        state.ResumeTiming();
        for (const auto& [archive, list] : by_archive) {
            const std::string dir = out + "/" + std::filesystem::path(archive).stem().string();
            if (RunProgram({"unzip", "-q", "-o", archive, "-d", dir}, "", &peak_kib) != 0)
                state.SkipWithError("unzip failed");
        }
        if (RunProgram({"md5sum", "-c", "--quiet", out + ".md5"}, out, &peak_kib) != 0)
            state.SkipWithError("md5sum failed");
    }
    state.counters["peak_rss_MiB"] = double(peak_kib) / 1024.0;
}

BENCHMARK(BM_ExtractingThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UnzipAndMd5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
