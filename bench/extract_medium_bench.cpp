// The extracting thread against `unzip -q -o` plus `md5sum -c` on the same
// members: both sides write every member of the medium's zips into a fresh
// folder and check every digest. The member list comes from the file named by
// TREL_MEDIUM_LIST (lines "archive<TAB>member<TAB>md5"), made by
// bench/extract_medium.sh, which also runs this with interleaved repetitions
// and prints the medians and their ratio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "installer/instextract.h"
#include "installer/instlog.h"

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
        if (a != std::string::npos && b > a) out.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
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

void BM_ExtractingThread(benchmark::State& state) {
    static const std::vector<Member> members = Members();
    if (members.empty()) return state.SkipWithError("TREL_MEDIUM_LIST names no members");
    VLogSetThreshold(kLogVoid);
    const std::string out = OutDir("thread");
    ExtractingThread* t = ExtractCreate(0);
    for (auto _ : state) {
        state.PauseTiming();
        Fresh(out);
        state.ResumeTiming();
        for (const Member& m : members) {
            const std::string target = out + "/" + std::filesystem::path(m.archive).stem().string() + "/" + m.member;
            std::filesystem::create_directories(std::filesystem::path(target).parent_path());
            ExtractAddFile(t, m.archive, m.member, target, m.md5);
        }
        if (!ExtractWait(t)) state.SkipWithError("extraction failed");
    }
    ExtractDestroy(t);
}

void BM_UnzipAndMd5sum(benchmark::State& state) {
    static const std::vector<Member> members = Members();
    if (members.empty()) return state.SkipWithError("TREL_MEDIUM_LIST names no members");
    const std::string out = OutDir("unzip");
    std::map<std::string, std::vector<const Member*>> by_archive;
    for (const Member& m : members)
        by_archive[m.archive].push_back(&m);
    for (auto _ : state) {
        state.PauseTiming();
        Fresh(out);
        std::ofstream sums(out + ".md5");
        for (const auto& [archive, list] : by_archive)
            for (const Member* m : list)
                sums << m->md5 << "  " << std::filesystem::path(archive).stem().string() << "/" << m->member << "\n";
        sums.close();
        state.ResumeTiming();
        for (const auto& [archive, list] : by_archive) {
            const std::string dir = out + "/" + std::filesystem::path(archive).stem().string();
            const std::string cmd = "unzip -q -o '" + archive + "' -d '" + dir + "'";
            if (std::system(cmd.c_str()) != 0) state.SkipWithError("unzip failed");
        }
        const std::string check = "cd '" + out + "' && md5sum -c --quiet '" + out + ".md5'";
        if (std::system(check.c_str()) != 0) state.SkipWithError("md5sum failed");
    }
}

BENCHMARK(BM_ExtractingThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_UnzipAndMd5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
