// Test helper: the fault sweep. Runs one operation that writes (a child
// program, or a forked child of the test for an operation in-process) first
// under the fault injector in count mode, to learn its points, then once per
// point with that call failed (ENOSPC, EIO, EACCES), cut short (SHORT) or the
// process killed there, and checks three things against a clean run by
// comparing snapshots of the operation's tree (names, sizes, contents; the
// simulated runtime's state files are files of the tree):
//   (a) the failure is reported: a run that reports success must end equal to a
//       clean run (the fault was absorbed), never otherwise; reporting is the
//       status the caller sees (Outcome::status, when a row's success asks
//       more than the status);
//   (b) nothing that existed before is lost, cut or half-written: every earlier
//       entry is as before or as the clean run leaves it (a stale result named in
//       `results` may also be gone or empty), and no new file of the clean run is left cut
//       short (holding the start of the clean one); nothing outside the
//       operation's place changes;
//   (c) the same operation run again without the fault ends equal to a clean run
//       (or refuses with `refusal`, the message that names the step finishing it);
//       a run whose tree already is a clean run's has finished and is not repeated.
// Before every run the tree is put back as it was first (only what differs is
// rewritten, so the test's working directory inside it stays).
//
//     faultsweep::Operation op;
//     op.name = "progrun writes VMERG.DAT";
//     op.run = [&](const std::vector<std::string>& injector_env) {
//         testutil::ToolRun r = env.Run(TREL_PROGRUN, args, "", injector_env);
//         return faultsweep::Outcome{r.outcome == platform::LaunchOutcome::kExited && r.code == 0,
//                                    r.out + r.err};
//     };
//     op.volatile_paths = {"calls.log", "trace/"};
//     faultsweep::Report report = faultsweep::Run(op, env.root());
//     EXPECT_TRUE(report.faults.empty()) << report.Text();
//
// A table of operations makes one sweep: one Operation per row, one Run each.
// The points are the write side's calls (open, write, fsync, rename, unlink,
// mkdir, rmdir, truncate, link); a row with `reads` set also sweeps the read
// side's (read, list, openr, stat, readlink, access, statfs, lock), and
// TREL_SWEEP_KINDS=all sweeps them on every row. A read-side point runs
// ENOSPC as EIO (the injector fails reads so), and SHORT only on reads and
// writes; each point runs each of its distinct actions once.
// RunPair runs two runs of the operation at once, the first held at each
// chosen point while the second runs (see RunPair); RunHeldBeside holds one
// call at one point while another call runs.
// RunJobFaults runs the same checks over faults of another kind, such as the
// simulated runtime's `fails n` on a job (a JobFault arms and disarms each).
// The points run are a seeded sample (TREL_SWEEP_SAMPLE, default 8) whose seed
// is printed; TREL_SWEEP_SEED=<seed> repeats it, TREL_SWEEP_FULL=1 runs every
// point with every action (scripts/fault-sweep; TREL_SWEEP_SHARD=<k>/<n> runs
// the k-th of n shares of them), TREL_SWEEP_POINT=<kind>:<n>:<action> runs that
// one point. Each sweep prints one line
// "FAULT-SWEEP op=... points=... runs=... unreached=... faults=... seed=...".
//
// The injector's environment goes only to the operation (its child and the
// child's children), so the test's own file calls are never counted.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faultinject/faultinject.h"

namespace faultsweep {

// The injector library's path, set by the build (trel_fault_sweep_tests).
inline std::string LibraryPath() {
#ifdef TREL_FAULTINJECT_LIB
    return TREL_FAULTINJECT_LIB;
#else
    const char* lib = std::getenv("TREL_FAULTINJECT_LIB");
    return lib ? lib : "";
#endif
}

// The kind's name as TREL_FAULT_AT takes it (the order of FaultKind).
inline const char* KindName(int kind) {
    static const char* const names[] = {"open", "write", "fsync", "rename",   "unlink", "mkdir",
                                        "rmdir", "truncate", "link", "read",  "list",   "openr",
                                        "stat", "readlink", "access", "statfs", "lock"};
    static_assert(std::size(names) == kFaultKindCount, "a name for every kind");
    return kind >= 0 && kind < kFaultKindCount ? names[kind] : "any";
}

// The ASan option a preloaded library needs (the preload comes before the ASan
// runtime), added to this process's own ASAN_OPTIONS as well and returned. A
// child's environment usually starts from this process's (the launcher's
// LaunchCurrentEnvironment), and of two ASAN_OPTIONS items the first wins: so
// the option must already be in the first. The test process itself read its
// options when it started and is not changed by this.
inline std::string AllowPreloadBeforeAsan() {
    const char* set = std::getenv("ASAN_OPTIONS");
    std::string options = set ? set : "";
    if (options.find("verify_asan_link_order=0") == std::string::npos) {
        options += options.empty() ? "verify_asan_link_order=0" : ":verify_asan_link_order=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
    return options;
}

// The counter file of one run and the environment items that arm the injector.
class Injector {
  public:
    // Also gives this process's ASAN_OPTIONS the preload's option, so children
    // whose environment starts from this process's have it first.
    explicit Injector(std::string counter_file) : file_(std::move(counter_file)) {
        AllowPreloadBeforeAsan();
        Reset();
    }

    // Empties the counters (the test process's own calls are never counted).
    void Reset() const {
        struct FaultShared empty = {};
        empty.magic = FAULT_FILE_MAGIC;
        std::ofstream(file_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(&empty), sizeof empty);
        if (!sites_.empty()) std::ofstream(sites_, std::ios::trunc);
    }

    // Count-mode runs also record each counted call's site into the file
    // (TREL_FAULT_SITES); emptied by Reset.
    void RecordSites(std::string sites_file) {
        sites_ = std::move(sites_file);
        Reset();
    }

    // LD_PRELOAD (added before an earlier one), the ASan option a preloaded
    // library needs, and the counter file; `at` ("write:3", "any:7", "" for
    // count mode) and `action` ("ENOSPC", "EIO", "EACCES", "KILL").
    std::vector<std::string> Env(const std::string& at = "", const std::string& action = "") const {
        const char* preload = std::getenv("LD_PRELOAD");
        const std::string asan_options = AllowPreloadBeforeAsan();
        std::vector<std::string> env = {
            "LD_PRELOAD=" + LibraryPath() + (preload && *preload ? std::string(" ") + preload : ""),
            "ASAN_OPTIONS=" + asan_options,
            "TREL_FAULT_FILE=" + file_,
            "TREL_FAULT_AT=" + at,
            "TREL_FAULT_ACTION=" + action,
        };
        if (at.empty() && !sites_.empty()) env.push_back("TREL_FAULT_SITES=" + sites_);
        return env;
    }

    // The counters as the run left them.
    FaultShared Read() const {
        FaultShared shared = {};
        std::ifstream(file_, std::ios::binary).read(reinterpret_cast<char*>(&shared), sizeof shared);
        return shared;
    }

    const std::string& file() const { return file_; }

    const std::string& sites_file() const { return sites_; }

  private:
    std::string file_;
    std::string sites_;
};

// One run's counter file mapped into the test, which waits on the injector's
// futex words (a hold reached, a lock waited for, the run's end) and lets a
// held run go on. Made once the file is reset; unmapped before the next reset.
class RunWatch {
  public:
    explicit RunWatch(const std::string& counter_file) {
        const int fd = open(counter_file.c_str(), O_RDWR | O_CLOEXEC);
        void* p = fd < 0 ? MAP_FAILED : mmap(nullptr, sizeof(FaultShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (fd >= 0) close(fd);
        shared_ = p == MAP_FAILED ? nullptr : static_cast<FaultShared*>(p);
    }
    ~RunWatch() {
        if (shared_) munmap(shared_, sizeof *shared_);
    }
    RunWatch(const RunWatch&) = delete;
    RunWatch& operator=(const RunWatch&) = delete;

    bool Mapped() const { return shared_ != nullptr; }
    bool Held() const { return Load(&shared_->hold) == 1; }
    bool Ended() const { return Load(&shared_->ended) != 0; }
    bool WaitsForALock() const { return Load(&shared_->lock_waits) != 0; }

    // Waits until `done` answers true, woken by each event of the run; false
    // when it does not within the seconds (a run that hangs). The limit only
    // ends a hang: every decision waits for the run's own event.
    bool WaitUntil(const std::function<bool()>& done, int seconds) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            const uint32_t seen = Load(&shared_->events);
            if (done()) return true;
            const auto left = until - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return false;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            struct timespec wait = {time_t(ns / 1000000000), long(ns % 1000000000)};
            syscall(SYS_futex, &shared_->events, FUTEX_WAIT, seen, &wait, nullptr, 0);
        }
    }

    // Lets the held process carry out its call and go on.
    void Release() const {
        __atomic_store_n(&shared_->hold, 2u, __ATOMIC_SEQ_CST);
        syscall(SYS_futex, &shared_->hold, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
    }

    // Marks the run ended (the test's own event) and wakes a waiter.
    void MarkEnded() const {
        __atomic_store_n(&shared_->ended, 1u, __ATOMIC_SEQ_CST);
        __atomic_add_fetch(&shared_->events, 1u, __ATOMIC_SEQ_CST);
        syscall(SYS_futex, &shared_->events, FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
    }

  private:
    static uint32_t Load(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_SEQ_CST); }

    FaultShared* shared_ = nullptr;
};

// Runs fn in a forked child with the items set in its environment and the
// injector armed there (the test program links libfaultinject); the child's
// exit code is fn's result, -1 when it was killed or could not start.
inline int RunForked(const std::vector<std::string>& env, const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        for (const std::string& item : env) {
            size_t eq = item.find('=');
            setenv(item.substr(0, eq).c_str(), item.substr(eq + 1).c_str(), 1);
        }
        // The test program links the library; looked up so that a test of child
        // programs alone needs no link to it.
        auto arm = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "faultinject_arm"));
        if (!arm || arm() != 0) _exit(125);
        std::fflush(nullptr);
        _exit(fn() & 0xFF);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// As RunForked, with a text the child hands back besides its code (what the
// run left in memory, such as the settings a start took): fn fills it. The
// text goes through a pipe, which the injector never counts.
inline int RunForkedText(const std::vector<std::string>& env, const std::function<int(std::string*)>& fn,
                         std::string* text) {
    text->clear();
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const int code = RunForked(env, [&] {
        close(fds[0]);
        std::string out;
        const int r = fn(&out);
        for (size_t done = 0; done < out.size();) {
            const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) return 124;
            done += size_t(n);
        }
        return r;
    });
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text->append(buf, size_t(n));
    close(fds[0]);
    return code;
}

// Runs fn in this process with the injector's items ("TREL_FAULT_..." of
// Injector::Env) set in its environment and the injector armed, for a step
// whose peer or files the test holds in this process (KILL has no place
// here); disarmed and the items unset afterwards. False when the injector
// could not be armed (fn still runs, uncounted). The test program links
// libfaultinject.
inline bool RunArmed(const std::vector<std::string>& env, const std::function<void()>& fn) {
    for (const std::string& item : env) {
        const size_t eq = item.find('=');
        if (item.starts_with("TREL_FAULT_")) setenv(item.substr(0, eq).c_str(), item.substr(eq + 1).c_str(), 1);
    }
    const bool armed = faultinject_arm() == 0;
    fn();
    if (armed) faultinject_disarm();
    for (const char* name : {"TREL_FAULT_FILE", "TREL_FAULT_AT", "TREL_FAULT_ACTION", "TREL_FAULT_SITES"})
        unsetenv(name);
    return armed;
}

// A snapshot of a tree: relative path -> "dir", "file <size> <hash>" or "link <target>"
// (sockets and pipes are left out).
using Tree = std::map<std::string, std::string>;
// The files of a tree that a run creates: relative path -> bytes.
using Contents = std::map<std::string, std::string>;

inline uint64_t ContentHash(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            h = (h ^ uint8_t(buf[i])) * 1099511628211ull;
    }
    return h;
}

// The whole content of file path in *text; false when it cannot be opened or
// a read fails part way (never a shorter file).
inline bool ReadWholeFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return false;
    text->clear();
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0)
        text->append(buf, size_t(in.gcount()));
    return !in.bad();
}

inline Tree Snapshot(const std::string& root) {
    namespace fs = std::filesystem;
    Tree tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Taken apart from the path as listed: fs::relative would follow a
        // link in the tree and name it as its target.
        std::string rel = it->path().lexically_relative(root).string();
        fs::file_status st = it->symlink_status();
        if (fs::is_symlink(st)) tree[rel] = "link " + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(st)) tree[rel] = "dir";
        else if (fs::is_regular_file(st))
            tree[rel] = "file " + std::to_string(fs::file_size(it->path())) + " " +
                        std::to_string(ContentHash(it->path().string()));
    }
    return tree;
}

// Gives every regular file below to the modification time of its namesake
// below from (operations that replace only newer files decide by them).
inline void CopyFileTimes(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file() || it->is_symlink()) continue;
        std::error_code each;
        const fs::path target = fs::path(to) / it->path().lexically_relative(from);
        if (fs::is_regular_file(fs::symlink_status(target, each)))
            fs::last_write_time(target, fs::last_write_time(it->path(), each), each);
    }
}

// Puts the tree at root back as the copy at orig holds it, rewriting only what
// differs (a folder that stays is never removed, so a working directory inside
// it stays valid); every file gets its modification time back.
inline void Restore(const std::string& orig, const std::string& root) {
    namespace fs = std::filesystem;
    Tree want = Snapshot(orig);
    Tree have = Snapshot(root);
    for (auto it = have.rbegin(); it != have.rend(); ++it) {
        auto w = want.find(it->first);
        if (w == want.end() || (w->second != it->second && (w->second == "dir" || it->second == "dir")) ||
            it->second.starts_with("link")) {
            std::error_code ec;
            fs::remove_all(fs::path(root) / it->first, ec);
        }
    }
    for (const auto& [rel, what] : want) {
        fs::path to = fs::path(root) / rel;
        auto h = have.find(rel);
        if (h != have.end() && h->second == what && what != "dir" && !what.starts_with("link")) continue;
        std::error_code ec;
        if (what == "dir") fs::create_directories(to, ec);
        else if (what.starts_with("link")) fs::copy_symlink(fs::path(orig) / rel, to, ec);
        else fs::copy_file(fs::path(orig) / rel, to, fs::copy_options::overwrite_existing, ec);
    }
    CopyFileTimes(orig, root);
}

// Copies the tree as Snapshot sees it, with its files' modification times:
// folders, files and links (a socket or a pipe, such as a named event's, holds
// no data and is left out).
inline void CopyTree(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    fs::create_directories(to);
    for (const auto& [rel, what] : Snapshot(from)) {
        const fs::path dest = fs::path(to) / rel;
        if (what == "dir") fs::create_directories(dest);
        else if (what.starts_with("link")) fs::copy_symlink(fs::path(from) / rel, dest);
        else fs::copy_file(fs::path(from) / rel, dest);
    }
    CopyFileTimes(from, to);
}

// What an operation's run reported: success (a zero code, and whatever more
// the row asks, such as no error entry) and its text (output, error entry) for
// the report.
struct Outcome {
    Outcome() = default;
    Outcome(bool success_, std::string text_) : success(success_), text(std::move(text_)) {}

    bool success = false;
    std::string text;
    // Whether the status the caller sees (exit code, return value) says
    // success, where `success` asks more; unset, it is `success`. A run whose
    // status says success has not reported its failure: an error entry beside
    // a 0 reaches no caller.
    std::optional<bool> status;
    bool StatusSaysSuccess() const { return status.value_or(success); }
    // What the run leaves in memory where a later call acts on it (the
    // settings a start took, as its getters answer), for a row whose
    // operation keeps state: a run that reports success must leave what a
    // clean run leaves, as its files must.
    std::optional<std::string> memory;
};

struct Operation {
    std::string name;
    // Runs the operation once; the items are the injector's environment (empty
    // for a run without it) and must reach the operation's process.
    std::function<Outcome(const std::vector<std::string>& injector_env)> run;
    // Paths (relative to the root) the operation may change; empty: all of it.
    std::vector<std::string> place;
    // Earlier results the operation replaces and may remove or empty when it
    // fails (a stale result is never kept beside a failure).
    std::vector<std::string> results;
    // Earlier results that a failed run may replace with its own whole report
    // of the failure (a result file through which a child program answers,
    // naming the job that failed); after a success they are compared as usual.
    std::vector<std::string> reports;
    // Paths whose content moves step by step while the operation runs (a unit's
    // memory, written job by job; a working copy): after a failure they may hold
    // any step, and only the run again must end them as a clean run does.
    std::vector<std::string> stepwise;
    // Files compared by what they mean to their reader, not byte for byte
    // (relative path -> the file's content turned into its meaning): a journal
    // whose reader takes the same steps from other lines (a step a failed run
    // recorded and the run again recorded once more).
    std::map<std::string, std::function<std::string(const std::string& content)>> meaning;
    // Prefixes whose content is not compared (call logs, traces).
    std::vector<std::string> volatile_paths;
    // Name prefixes (relative to the root) of the save files a run killed in a
    // whole-file write leaves beside a file of its place: after a kill they do
    // not count as changes outside the place, while the run again must still
    // end without them, as a clean run does.
    std::vector<std::string> killed_leftovers;
    // A rerun may refuse with a text holding this (the step that finishes it).
    std::string refusal;
    // A run that meets another run of the operation at once may be refused
    // with a text holding this (the operation's own "in use" answer).
    std::string busy;
    // Two runs at once (RunPair): the second takes other arguments (its run
    // sees IsSecondRun), such as another data set or another package list;
    // the two may then end in either order.
    bool second_differs = false;
    std::vector<std::string> actions = {"ENOSPC", "EIO", "EACCES", "KILL"};
    // Names are compared without regard to case (the file layer finds a name
    // so): a result written under another case of the name is the same file.
    bool names_without_case = false;
    // The read side is swept too (TREL_SWEEP_KINDS=all sweeps it on every row).
    bool reads = false;
    // Volatile paths that two clean runs leave alike are compared as any other
    // path where a run reports success (a): only what truly moves from run to
    // run stays out (costs one more clean run; TREL_SWEEP_STRICT=1 sets it on
    // every row).
    bool steady_volatile = false;
};

struct Report {
    std::string op;
    uint64_t points = 0;  // calls counted in a clean run
    size_t sites = 0;     // their distinct call sites (TREL_SWEEP_DISTINCT)
    size_t runs = 0;      // faults injected
    size_t unreached = 0; // points a faulted run did not reach
    uint64_t seed = 0;
    std::vector<std::string> faults;
    std::string Text() const {
        std::string text;
        for (const std::string& f : faults)
            text += f + "\n";
        return text;
    }
};

// An item of the second run's environment in RunPair: an operation whose
// runs at once each carry an id of their own (cooperating processes) gives
// that run another one, and one whose second run takes other arguments
// (Operation::second_differs) takes them there.
inline constexpr const char* kSecondRun = "TREL_SWEEP_SECOND=1";

inline bool IsSecondRun(const std::vector<std::string>& env) {
    return std::find(env.begin(), env.end(), kSecondRun) != env.end();
}

namespace detail {

inline bool Under(const std::string& rel, const std::vector<std::string>& prefixes) {
    for (const std::string& p : prefixes) {
        if (rel == p || (rel.starts_with(p) && (p.ends_with("/") || rel[p.size()] == '/'))) return true;
    }
    return false;
}

inline std::string Entry(const Tree& t, const std::string& rel) {
    auto it = t.find(rel);
    return it == t.end() ? "(none)" : it->second;
}

// Volatile entries that are compared all the same (two clean runs leave them alike).
using Steady = std::set<std::string>;

// The entries where a and b differ, volatile ones left out unless steady.
inline std::vector<std::string> Differences(const Tree& a, const Tree& b, const Operation& op,
                                            const Steady& steady = {}) {
    std::vector<std::string> out;
    std::map<std::string, int> all;
    for (const auto& [k, v] : a)
        all[k];
    for (const auto& [k, v] : b)
        all[k];
    for (const auto& [rel, unused] : all) {
        if (detail::Under(rel, op.volatile_paths) && !steady.count(rel)) continue;
        std::string x = Entry(a, rel), y = Entry(b, rel);
        if (x == y || (x == "dir" && y == "dir")) continue;
        out.push_back(rel + ": " + x + " / " + y);
    }
    return out;
}

inline std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& i : items)
        text += (text.empty() ? "" : "; ") + i;
    return text;
}

struct Point {
    int kind;
    uint64_t index;
    std::string action;
    std::string site;  // where the call is made (TREL_SWEEP_DISTINCT)
    // "<kind>:<n>", as TREL_FAULT_AT names the call.
    std::string At() const { return std::string(KindName(kind)) + ":" + std::to_string(index); }
    std::string Name() const { return At() + ":" + action; }
};

inline uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// The kinds swept on the row: the write side, and the read side when the row
// or TREL_SWEEP_KINDS=all asks for it.
inline int SweptKinds(const Operation& op) {
    const char* kinds = std::getenv("TREL_SWEEP_KINDS");
    const bool all = kinds && std::strcmp(kinds, "all") == 0;
    return op.reads || all ? kFaultKindCount : kFaultWriteKinds;
}

// The action as the injector carries it out on the kind: SHORT on kinds
// that cannot be cut short is EIO, and so is ENOSPC on the read side.
inline std::string Effective(int kind, const std::string& action) {
    const bool cuts = kind == kFaultRead || kind == kFaultWrite;
    if ((action == "SHORT" && !cuts) || (action == "ENOSPC" && kind >= kFaultWriteKinds)) return "EIO";
    return action;
}

// Whether the environment forces the strict checks on every row.
inline bool Strict(const Operation& op) { return op.steady_volatile || EnvNumber("TREL_SWEEP_STRICT", 0); }

// This process's share of the items when a sweep is split over processes
// (TREL_SWEEP_SHARD=<k>/<n>: the items whose place modulo n is k); all of them
// otherwise.
template <class T>
std::vector<T> Shard(std::vector<T> all) {
    const char* shard = std::getenv("TREL_SWEEP_SHARD");
    unsigned k = 0, n = 0;
    if (!shard || std::sscanf(shard, "%u/%u", &k, &n) != 2 || n == 0) return all;
    std::vector<T> mine;
    for (size_t i = k; i < all.size(); i += n)
        mine.push_back(std::move(all[i]));
    return mine;
}

// A seeded sample of the items (or all of them with TREL_SWEEP_FULL=1, or this
// process's share of them with TREL_SWEEP_SHARD too).
template <class T>
std::vector<T> Sample(std::vector<T> all, uint64_t seed, uint64_t size = EnvNumber("TREL_SWEEP_SAMPLE", 8)) {
    if (EnvNumber("TREL_SWEEP_FULL", 0)) return Shard(std::move(all));
    std::mt19937_64 rng(seed);
    std::shuffle(all.begin(), all.end(), rng);
    if (all.size() > size) all.resize(size);
    return all;
}

// The row's distinct actions as the injector carries them out on the kind.
inline std::vector<std::string> ActionsOf(const Operation& op, int kind) {
    std::vector<std::string> actions;
    for (const std::string& a : op.actions) {
        if (std::find(actions.begin(), actions.end(), Effective(kind, a)) == actions.end())
            actions.push_back(Effective(kind, a));
    }
    return actions;
}

// The points of the kinds below `kinds`, each with its distinct actions.
inline std::vector<Point> PointsOf(const FaultShared& counts, const Operation& op, int kinds) {
    std::vector<Point> all;
    for (int k = 0; k < kinds; ++k) {
        const std::vector<std::string> actions = ActionsOf(op, k);
        for (uint64_t i = 1; i <= counts.count[k]; ++i) {
            for (const std::string& a : actions)
                all.push_back({k, i, a, {}});
        }
    }
    return all;
}

// The distinct-site mode (TREL_SWEEP_DISTINCT=site|path[:<frames>], 1 for
// site): which calls are one site. "site" runs the first, a middle and the
// last call of each call site (a site that fails only at its later calls,
// such as the last read of a loop, is met too), "path" those of each site and
// file; a site is the kind and the return
// addresses the injector records, or only the first <frames> of them (fewer
// sites: a helper's calls from all its callers are one).
struct Distinct {
    bool on = false;
    bool by_path = false;
    size_t frames = SIZE_MAX;
};

inline Distinct DistinctMode() {
    const char* mode = std::getenv("TREL_SWEEP_DISTINCT");
    Distinct distinct;
    if (!mode || !*mode || std::strcmp(mode, "0") == 0) return distinct;
    distinct.on = true;
    distinct.by_path = std::strncmp(mode, "path", 4) == 0;
    if (const char* colon = std::strchr(mode, ':'); colon && std::strtoul(colon + 1, nullptr, 10) > 0)
        distinct.frames = std::strtoul(colon + 1, nullptr, 10);
    return distinct;
}

// The first `frames` of the site's return addresses.
inline std::string SiteFrames(const std::string& site, size_t frames) {
    size_t end = 0;
    for (size_t i = 0; i < frames && end != std::string::npos; ++i)
        end = site.find(' ', end + 1);
    return site.substr(0, end);
}

// The first, a middle and the last point of each distinct site (only the
// first without `later`) the sites file of a clean run records ("<kind> <n>
// <site>\t<what>" a line), of the kinds below `kinds`, each with its distinct
// actions, in the order of the run; *sites gets their number. By path, a site
// that meets two files is two sites. Nullopt when the file does not hold a
// line for each call the run counted.
inline std::optional<std::vector<Point>> DistinctPoints(const FaultShared& counts, const std::string& sites_file,
                                                        const Operation& op, int kinds, const Distinct& distinct,
                                                        size_t* sites, bool later = false) {
    // kind and site (and file) -> kind, the calls' n
    std::map<std::string, std::pair<int, std::vector<uint64_t>>> calls;
    std::ifstream in(sites_file);
    uint64_t lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        const size_t sp1 = line.find(' '), sp2 = line.find(' ', sp1 + 1), tab = line.find('\t', sp2 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos || tab == std::string::npos) return std::nullopt;
        int kind = 0;
        while (kind < kinds && line.compare(0, sp1, KindName(kind)) != 0)
            ++kind;
        if (kind == kinds) continue;
        const uint64_t index = std::strtoull(line.c_str() + sp1 + 1, nullptr, 10);
        std::string key = line.substr(0, sp1) + " " + SiteFrames(line.substr(sp2 + 1, tab - sp2 - 1), distinct.frames);
        if (distinct.by_path) key += line.substr(tab);
        auto& site = calls[key];
        site.first = kind;
        site.second.push_back(index);
    }
    uint64_t counted = 0;
    for (int k = 0; k < kFaultKindCount; ++k)
        counted += counts.count[k];
    if (in.bad() || !in.eof() || lines != counted) return std::nullopt;
    std::vector<Point> all;
    for (auto& [key, at] : calls) {
        std::vector<uint64_t>& n = at.second;
        std::sort(n.begin(), n.end());
        std::vector<uint64_t> chosen = {n.front()};
        if (later) chosen = {n.front(), n[n.size() / 2], n.back()};
        chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
        for (uint64_t index : chosen) {
            for (const std::string& a : ActionsOf(op, at.first))
                all.push_back({at.first, index, a, key.substr(key.find(' ') + 1)});
        }
    }
    std::stable_sort(all.begin(), all.end(), [](const Point& a, const Point& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.index < b.index;
    });
    *sites = calls.size();
    return all;
}

// Every point of the swept kinds with every action, or a seeded sample of
// them; TREL_SWEEP_POINT names one point of any kind.
inline std::vector<Point> Choose(const FaultShared& counts, const Operation& op, uint64_t seed) {
    if (const char* one = std::getenv("TREL_SWEEP_POINT"); one && *one) {
        std::vector<Point> picked;
        for (const Point& p : PointsOf(counts, op, kFaultKindCount)) {
            if (p.Name() == one) picked.push_back(p);
        }
        return picked;
    }
    return Sample(PointsOf(counts, op, SweptKinds(op)), seed);
}

// The points a sweep runs: as Choose, or with TREL_SWEEP_DISTINCT the first,
// a middle and the last of each distinct site the clean run recorded (this process's share of them
// with TREL_SWEEP_SHARD; *sites gets the number of sites). Nullopt when the
// sites were not all recorded.
inline std::optional<std::vector<Point>> ChooseFrom(const FaultShared& counts, const Operation& op, uint64_t seed,
                                                    const std::string& sites_file, size_t* sites) {
    const char* one = std::getenv("TREL_SWEEP_POINT");
    if (sites_file.empty() || (one && *one)) return Choose(counts, op, seed);
    auto points = DistinctPoints(counts, sites_file, op, SweptKinds(op), DistinctMode(), sites, true);
    if (!points) return std::nullopt;
    return Shard(std::move(*points));
}

// The points at which the first of two runs is held: every call of the swept
// kinds once (HOLD), a seeded sample of them (TREL_SWEEP_PAIRS, default 3) or
// all of them, as Choose; TREL_SWEEP_POINT=<kind>:<n>:HOLD names one.
inline std::vector<Point> ChooseHolds(const FaultShared& counts, const Operation& op, uint64_t seed) {
    std::vector<Point> all;
    const char* one = std::getenv("TREL_SWEEP_POINT");
    for (int k = 0; k < (one && *one ? int(kFaultKindCount) : SweptKinds(op)); ++k) {
        for (uint64_t i = 1; i <= counts.count[k]; ++i) {
            Point p{k, i, "HOLD", {}};
            if (!(one && *one) || p.Name() == one) all.push_back(p);
        }
    }
    if (one && *one) return all;
    return Sample(std::move(all), seed, EnvNumber("TREL_SWEEP_PAIRS", 3));
}

// The holds of a pair sweep: as ChooseHolds, or with TREL_SWEEP_DISTINCT the
// first call of each distinct site the clean run recorded, held (this
// process's share of them with TREL_SWEEP_SHARD; *sites gets their number).
// Nullopt when the sites were not all recorded.
inline std::optional<std::vector<Point>> ChooseHoldsFrom(const FaultShared& counts, const Operation& op,
                                                         uint64_t seed, const std::string& sites_file,
                                                         size_t* sites) {
    const char* one = std::getenv("TREL_SWEEP_POINT");
    if (sites_file.empty() || (one && *one)) return ChooseHolds(counts, op, seed);
    auto points = DistinctPoints(counts, sites_file, op, SweptKinds(op), DistinctMode(), sites);
    if (!points) return std::nullopt;
    std::vector<Point> holds;
    for (Point& p : *points) {
        if (!holds.empty() && holds.back().kind == p.kind && holds.back().index == p.index) continue;
        p.action = "HOLD";
        holds.push_back(std::move(p));
    }
    return Shard(std::move(holds));
}

// The calls counted in a clean run, of the swept kinds.
inline uint64_t SweptPoints(const FaultShared& counts, const Operation& op) {
    uint64_t points = 0;
    for (int k = 0; k < SweptKinds(op); ++k)
        points += counts.count[k];
    return points;
}

// The tree with its names in lower case; names that differ only in case keep
// every entry, so two of them never compare equal to one.
inline Tree FoldCase(const Tree& tree) {
    Tree folded;
    for (const auto& [rel, what] : tree) {
        std::string key = rel;
        for (char& c : key)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        auto [it, added] = folded.emplace(key, what);
        if (!added) it->second += " + " + what;
    }
    return folded;
}

// The path of rel under root, each component matched without regard to case
// when asked (rel as given when nothing matches).
inline std::string FindPath(const std::string& root, const std::string& rel, bool without_case) {
    namespace fs = std::filesystem;
    if (!without_case) return root + "/" + rel;
    fs::path at = root;
    for (const fs::path& part : fs::path(rel)) {
        fs::path next = at / part;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(at, ec)) {
            if (strcasecmp(e.path().filename().c_str(), part.c_str()) == 0) next = e.path();
        }
        at = next;
    }
    return at.string();
}

// Whether the file at path holds the start of the clean run's file and less (a
// result cut off); a whole file of other content (one that reports the failure)
// is no cut.
inline bool CutShort(const std::string& path, const Contents& clean_contents, const std::string& rel) {
    auto clean = clean_contents.find(rel);
    if (clean == clean_contents.end()) return true;
    std::ifstream in(path, std::ios::binary);
    std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return now.size() < clean->second.size() && clean->second.compare(0, now.size(), now) == 0;
}

// Checks one faulted run; appends what is wrong to faults. Steady volatile
// entries are compared where the run reports success.
inline void Check(const Operation& op, const std::string& point, const Outcome& faulted, const Tree& before,
                  const Tree& clean, const Contents& clean_contents, const std::string& root, const Tree& after,
                  std::vector<std::string>* faults, const Steady& steady = {},
                  const std::optional<std::string>& clean_memory = std::nullopt) {
    std::vector<std::string> wrong;
    if (faulted.StatusSaysSuccess()) {
        std::vector<std::string> d = Differences(after, clean, op, steady);
        if (!d.empty()) wrong.push_back("(a) reported success but ends unlike a clean run: " + Join(d));
        if (faulted.memory != clean_memory)
            wrong.push_back("(a) reported success but leaves in memory unlike a clean run: " +
                            faulted.memory.value_or("(nothing)") + " / " + clean_memory.value_or("(nothing)"));
    }
    for (const auto& [rel, was] : before) {
        if (Under(rel, op.volatile_paths) || Under(rel, op.stepwise)) continue;
        std::string now = Entry(after, rel);
        if (now == was || now == Entry(clean, rel)) continue;
        if ((now == "(none)" || now.starts_with("file 0 ")) && Under(rel, op.results)) continue;
        if (!faulted.StatusSaysSuccess() && Under(rel, op.reports)) continue;
        wrong.push_back("(b) earlier entry lost or changed: " + rel + ": was " + was + ", now " + now);
    }
    for (const auto& [rel, now] : after) {
        if (before.count(rel) || !clean.count(rel) || Under(rel, op.volatile_paths) || Under(rel, op.stepwise))
            continue;
        if (now != Entry(clean, rel) && CutShort(FindPath(root, rel, op.names_without_case), clean_contents, rel))
            wrong.push_back("(b) result left half-written: " + rel + ": " + now);
    }
    if (!op.place.empty()) {
        const bool killed = point.find(":KILL") != std::string::npos;
        for (const std::string& d : Differences(before, after, op)) {
            const std::string rel = d.substr(0, d.find(": "));
            const bool leftover = killed && std::any_of(op.killed_leftovers.begin(), op.killed_leftovers.end(),
                                                        [&](const std::string& p) { return rel.starts_with(p); });
            if (!Under(rel, op.place) && !leftover) wrong.push_back("(b) changed outside its place: " + d);
        }
    }
    for (const std::string& w : wrong)
        faults->push_back(op.name + " at " + point + ": " + w + " [run said: " + faulted.text.substr(0, 300) + "]");
}

}  // namespace detail

namespace detail {

// One sweep's state: the scratch folder, the tree before and after a clean run,
// and the faults found so far.
class Sweeper {
  public:
    Sweeper(const Operation& op, const std::string& root) : op_(op), root_(root) {
        char tmpl[] = "/tmp/trel-sweep-XXXXXX";
        scratch_ = mkdtemp(tmpl);
        injector_ = std::make_unique<Injector>(scratch_ + "/counters");
        CopyTree(root, scratch_ + "/orig");
        before_ = Take();
        report_.op = op.name;
        report_.seed = EnvNumber("TREL_SWEEP_SEED", std::random_device{}());
    }
    ~Sweeper() {
        Restore(scratch_ + "/orig", root_);
        std::error_code ec;
        std::filesystem::remove_all(scratch_, ec);
    }

    Injector& injector() { return *injector_; }
    Report& report() { return report_; }

    // The clean run (with the given environment); false when it fails. With
    // the strict checks, a clean run before it tells the steady volatile
    // entries (the counters start again for the clean run proper).
    bool Clean(const std::vector<std::string>& env) {
        std::optional<Tree> earlier;
        if (Strict(op_)) {
            op_.run(env);
            earlier = Take();
            Restore(scratch_ + "/orig", root_);
            injector_->Reset();
        }
        Outcome first = op_.run(env);
        clean_ = Take();
        clean_memory_ = first.memory;
        if (earlier) steady_ = SteadyEntries(*earlier, clean_);
        for (const auto& [rel, what] : clean_) {
            if (!before_.count(rel) && what.starts_with("file ")) {
                std::ifstream in(FindPath(root_, rel, op_.names_without_case), std::ios::binary);
                clean_contents_[rel].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
        if (!first.success) report_.faults.push_back(op_.name + ": the clean run fails: " + first.text.substr(0, 500));
        if (!op_.place.empty()) {
            for (const std::string& d : Differences(before_, clean_, op_)) {
                if (!Under(d.substr(0, d.find(": ")), op_.place))
                    report_.faults.push_back(op_.name + ": a clean run changes outside its place: " + d);
            }
        }
        return report_.faults.empty();
    }

    // One point: the tree put back, the faulted run (nullopt: the fault was not
    // reached), the checks, `clear` (the fault taken away), the run again.
    void Point(const std::string& name, const std::string& repeat,
               const std::function<std::optional<Outcome>(std::string* what)>& faulted,
               const std::function<void()>& clear) {
        Restore(scratch_ + "/orig", root_);
        std::string what;
        std::optional<Outcome> outcome = faulted(&what);
        if (!outcome) {
            ++report_.unreached;
            clear();
            return;
        }
        ++report_.runs;
        const std::string at = name + (what.empty() ? "" : " (" + what + ")");
        const size_t found = report_.faults.size();
        const Tree after = Take();
        Check(op_, at, *outcome, before_, clean_, clean_contents_, root_, after, &report_.faults, steady_,
              clean_memory_);
        clear();
        // A run that absorbed its fault has finished (checked by (a)), and so
        // has one that failed or was killed only once its work was done (its
        // tree is a clean run's): running it again would be a second run of a
        // finished operation, not a repeat.
        if (!outcome->success && !Differences(after, clean_, op_).empty()) Again(at);
        if (report_.faults.size() > found) report_.faults.back() += " (repeat: " + repeat + ")";
    }

    // The run again without the fault, checked by (c).
    void Again(const std::string& at) {
        Outcome again = op_.run({});
        const std::vector<std::string> differ = Differences(Take(), clean_, op_);
        if (!again.success && (op_.refusal.empty() || again.text.find(op_.refusal) == std::string::npos))
            report_.faults.push_back(op_.name + " at " + at + ": (c) the run again fails: " + again.text.substr(0, 300));
        else if (again.success && !differ.empty())
            report_.faults.push_back(op_.name + " at " + at + ": (c) the run again ends unlike a clean run: " +
                                     Join(differ));
    }

    // Puts the tree back as it was first.
    void PutBack() { Restore(scratch_ + "/orig", root_); }

    // The clean runs in a row that two runs at once may end as, and the run
    // again after them: by the forms run in turn ('a' the operation, 'b' its
    // second run's form), what the last answers and the tree they leave. The
    // first clean run is "a"; a row whose second run is the first's has no
    // 'b' of its own.
    struct InARow {
        Outcome last;
        Tree tree;
    };

    void Successors() {
        sequences_["a"] = {Outcome{true, ""}, clean_};
        Continue("a", 'a');
        if (Differences(sequences_["aa"].tree, clean_, op_, steady_).empty())
            sequences_["aaa"] = sequences_["aa"];
        else
            Continue("aa", 'a');
        if (!op_.second_differs) return;
        PutBack();
        op_.run({});
        Continue("a", 'b');
        Continue("ab", 'a');
        PutBack();
        sequences_["b"] = {op_.run({std::string(kSecondRun)}), Take()};
        Continue("b", 'a');
        Continue("ba", 'a');
    }

    // Checks two runs that met (the first held at `at` while the second ran),
    // then the run again after them; `hang` names a second run that neither
    // ended nor waited for a lock while the first was held.
    void PairCheck(const std::string& at, const Outcome& held, const Outcome& second, const std::string& hang) {
        ++report_.runs;
        std::vector<std::string> wrong;
        if (!hang.empty()) wrong.push_back(hang);
        for (const auto& [which, out] : {std::pair{"held", &held}, std::pair{"second", &second}}) {
            if (!out->StatusSaysSuccess() && !Refused(*out))
                wrong.push_back(std::string("(p) the ") + which + " run fails beside the other: " + out->text.substr(0, 300));
        }
        const bool both = held.StatusSaysSuccess() && second.StatusSaysSuccess();
        if (!held.StatusSaysSuccess() && !second.StatusSaysSuccess()) wrong.push_back("(p) both runs fail");
        const Tree after = Take();
        const char second_form = op_.second_differs ? 'b' : 'a';
        std::string ended = "a";  // the runs in a row the two ended as
        if (both) {
            // In either order when the second's form is its own.
            std::vector<std::string> orders = {std::string("a") + second_form};
            if (op_.second_differs) orders.push_back("ba");
            std::vector<std::string> d;
            for (const std::string& order : orders) {
                d = Differences(after, sequences_.at(order).tree, op_, steady_);
                if (d.empty()) {
                    ended = order;
                    break;
                }
            }
            if (!d.empty()) wrong.push_back("(p) both succeed but end unlike two clean runs in a row: " + Join(d));
        } else if (held.StatusSaysSuccess() || second.StatusSaysSuccess()) {
            // One run alone, or one run and the other's own refusal (when a
            // run after another fails, two runs in a row leave that).
            ended = held.StatusSaysSuccess() ? "a" : std::string(1, second_form);
            const InARow& then_other = sequences_.at(ended + (ended == "a" ? second_form : 'a'));
            const std::vector<std::string> d = Differences(after, sequences_.at(ended).tree, op_, steady_);
            if (!d.empty() && (then_other.last.StatusSaysSuccess() ||
                               !Differences(after, then_other.tree, op_, steady_).empty()))
                wrong.push_back("(p) one is refused but they end unlike one clean run: " + Join(d));
        }
        const Outcome again = op_.run({});
        const InARow& want = sequences_.at(ended + "a");
        if (again.StatusSaysSuccess() != want.last.StatusSaysSuccess()) {
            wrong.push_back("(c) the run again answers unlike a clean run after them: " + again.text.substr(0, 300));
        } else {
            const std::vector<std::string> d = Differences(Take(), want.tree, op_, steady_);
            if (!d.empty()) wrong.push_back("(c) the run again ends unlike a clean run after them: " + Join(d));
        }
        for (const std::string& w : wrong)
            report_.faults.push_back(op_.name + " two at once, the first held at " + at + ": " + w +
                                     " [held run said: " + held.text.substr(0, 200) +
                                     "; second run said: " + second.text.substr(0, 200) + "]");
        if (!wrong.empty()) report_.faults.back() += " (repeat: TREL_SWEEP_POINT=" + at.substr(0, at.find(' ')) + ")";
    }

    Report Finish() {
        const std::string sites = report_.sites ? " sites=" + std::to_string(report_.sites) : "";
        std::printf("FAULT-SWEEP op=\"%s\" points=%llu%s runs=%zu unreached=%zu faults=%zu seed=%llu\n",
                    report_.op.c_str(), (unsigned long long)report_.points, sites.c_str(), report_.runs,
                    report_.unreached, report_.faults.size(), (unsigned long long)report_.seed);
        std::printf("  repeat: TREL_SWEEP_SEED=%llu; every point: TREL_SWEEP_FULL=1\n",
                    (unsigned long long)report_.seed);
        std::fflush(stdout);
        return report_;
    }

  private:
    Tree Take() const {
        Tree tree = op_.names_without_case ? FoldCase(Snapshot(root_)) : Snapshot(root_);
        for (const auto& [rel, mean] : op_.meaning) {
            auto entry = tree.find(rel);
            if (entry == tree.end() || !entry->second.starts_with("file ")) continue;
            // One that cannot be read whole keeps its bytes' entry, and differs.
            std::string content;
            if (ReadWholeFile(root_ + "/" + rel, &content)) entry->second = "meaning " + mean(content);
        }
        return tree;
    }

    // A failure that is the operation's answer to another run: its own "in
    // use" refusal, or what a run after another answers when that fails.
    bool Refused(const Outcome& out) const {
        if (!op_.busy.empty() && out.text.find(op_.busy) != std::string::npos) return true;
        for (const char* after_another : {"aa", "ab", "ba"}) {
            auto run = sequences_.find(after_another);
            if (run != sequences_.end() && !run->second.last.StatusSaysSuccess() && out.text == run->second.last.text)
                return true;
        }
        return false;
    }

    // The runs in a row `from` and then one more of the form: what that one
    // answers and the tree it leaves, kept as from + form.
    void Continue(const std::string& from, char form) {
        const std::vector<std::string> env =
            form == 'b' ? std::vector<std::string>{std::string(kSecondRun)} : std::vector<std::string>{};
        Outcome last = op_.run(env);
        sequences_[from + form] = {std::move(last), Take()};
    }

    // The volatile entries that two clean runs leave alike.
    Steady SteadyEntries(const Tree& one, const Tree& two) const {
        Steady steady;
        for (const Tree* tree : {&one, &two}) {
            for (const auto& [rel, what] : *tree) {
                if (Under(rel, op_.volatile_paths) && Entry(one, rel) == Entry(two, rel)) steady.insert(rel);
            }
        }
        return steady;
    }

    const Operation& op_;
    std::string root_;
    std::string scratch_;
    std::unique_ptr<Injector> injector_;
    Tree before_, clean_;
    std::map<std::string, InARow> sequences_;  // runs in a row by their forms ("a", "ab", ...)
    Steady steady_;
    Contents clean_contents_;
    std::optional<std::string> clean_memory_;  // what the clean run left in memory
    Report report_;
};

}  // namespace detail

// Sweeps the operation over the tree at root (see the top of this file).
// Scratch files (the counter file, the tree's first copy) go into a temporary
// folder of their own.
inline Report Run(const Operation& op, const std::string& root) {
    detail::Sweeper sweep(op, root);
    Injector& injector = sweep.injector();
    if (detail::DistinctMode().on) injector.RecordSites(injector.file() + ".sites");
    const bool clean = sweep.Clean(injector.Env());
    const FaultShared counts = injector.Read();
    sweep.report().points = detail::SweptPoints(counts, op);
    if (!clean) return sweep.Finish();
    const auto points = detail::ChooseFrom(counts, op, sweep.report().seed, injector.sites_file(), &sweep.report().sites);
    if (!points) sweep.report().faults.push_back(op.name + ": the call sites of the clean run are not all recorded");
    for (const detail::Point& p : points.value_or(std::vector<detail::Point>{})) {
        auto faulted = [&](std::string* what) -> std::optional<Outcome> {
            injector.Reset();
            Outcome outcome = op.run(injector.Env(p.At(), p.action));
            FaultShared shared = injector.Read();
            if (shared.fired == 0) return std::nullopt;
            *what = shared.fired_what;
            return outcome;
        };
        sweep.Point(p.Name(), "TREL_SWEEP_POINT=" + p.Name() + (p.site.empty() ? "" : "; site " + p.site), faulted,
                    [] {});
    }
    return sweep.Finish();
}

// How long a held run waits for the other at most before the harness calls it
// a hang (TREL_SWEEP_HANG, seconds): a limit on a fault, never a decision.
inline int HangSeconds() { return int(detail::EnvNumber("TREL_SWEEP_HANG", 600)); }

// Two runs of the operation at once over the tree at root: after the clean run
// (and the second and third runs in a row, for what a run after another
// answers and leaves), for each chosen point of the clean run the first run is
// held at that call (HOLD) while a second, counted apart, runs to its end or
// until it waits for a lock another holds; then the first goes on. Each
// answers as a run alone would or is refused (`busy`, or what a run after
// another answers); when both succeed the tree is what two clean runs in a row
// leave (in either order when the second takes other arguments:
// Operation::second_differs), when one is refused what it leaves alone; the
// run again after them ends as a clean run there. The points are a seeded sample (TREL_SWEEP_PAIRS,
// default 3), all of them with TREL_SWEEP_FULL=1, the first of each distinct
// call site with TREL_SWEEP_DISTINCT (shares honoured);
// TREL_SWEEP_POINT=<kind>:<n>:HOLD runs one. Prints its FAULT-SWEEP line with
// "(two at once)" after the operation's name. The operation's `run` is called
// from two threads at once: what it writes besides the tree must be its own
// per call.
inline Report RunPair(const Operation& op, const std::string& root) {
    detail::Sweeper sweep(op, root);
    sweep.report().op = op.name + " (two at once)";
    Injector& first = sweep.injector();
    const Injector second(first.file() + ".second");
    if (detail::DistinctMode().on) first.RecordSites(first.file() + ".sites");
    const bool clean = sweep.Clean(first.Env());
    const FaultShared counts = first.Read();
    sweep.report().points = detail::SweptPoints(counts, op);
    if (!clean) return sweep.Finish();
    sweep.Successors();
    const auto holds =
        detail::ChooseHoldsFrom(counts, op, sweep.report().seed, first.sites_file(), &sweep.report().sites);
    if (!holds) sweep.report().faults.push_back(op.name + ": the call sites of the clean run are not all recorded");
    for (const detail::Point& p : holds.value_or(std::vector<detail::Point>{})) {
        sweep.PutBack();
        first.Reset();
        second.Reset();
        const RunWatch held(first.file()), other(second.file());
        if (!held.Mapped() || !other.Mapped()) {
            sweep.report().faults.push_back(op.name + ": the counter files cannot be mapped");
            break;
        }
        Outcome a, b;
        std::thread run_a([&] {
            a = op.run(first.Env(p.At(), "HOLD"));
            held.MarkEnded();
        });
        held.WaitUntil([&] { return held.Held() || held.Ended(); }, HangSeconds());
        if (!held.Held()) {  // the run ended before the point
            run_a.join();
            ++sweep.report().unreached;
            continue;
        }
        std::thread run_b([&] {
            std::vector<std::string> env = second.Env();
            env.push_back(std::string(kSecondRun));
            b = op.run(env);
            other.MarkEnded();
        });
        const bool met = other.WaitUntil([&] { return other.Ended() || other.WaitsForALock(); }, HangSeconds());
        held.Release();
        run_a.join();
        run_b.join();
        const std::string what = first.Read().fired_what;
        sweep.PairCheck(p.Name() + (what.empty() ? "" : " (" + what + ")"), a, b,
                        met ? "" : "(p) the second run neither ends nor waits for a lock while the first is held");
    }
    return sweep.Finish();
}

// Two calls that meet at one point, for a test of one race: first runs in a
// forked child held (HOLD) at point ("<kind>:<n>" of its own calls, as a
// traced run of it alone names them) while second runs in another forked
// child until it ends or waits for a lock the first holds; then the first
// goes on. The harness waits on the runs' events, never sleeps. Each answer
// is its function's result (0..255), -1 when killed or not run.
struct HeldPair {
    bool reached = false;  // the first was held at the point (else it ran alone)
    bool met = false;      // the second ended or waited for a lock meanwhile
    int first = -1, second = -1;
};

inline HeldPair RunHeldBeside(const std::string& counter_file, const std::string& point,
                              const std::function<int()>& first, const std::function<int()>& second) {
    const Injector held_injector(counter_file), other_injector(counter_file + ".second");
    const RunWatch held(held_injector.file()), other(other_injector.file());
    HeldPair pair;
    std::thread run_first([&] {
        pair.first = RunForked(held_injector.Env(point, "HOLD"), first);
        held.MarkEnded();
    });
    held.WaitUntil([&] { return held.Held() || held.Ended(); }, HangSeconds());
    pair.reached = held.Held();
    if (pair.reached) {
        std::thread run_second([&] {
            pair.second = RunForked(other_injector.Env(), second);
            other.MarkEnded();
        });
        pair.met = other.WaitUntil([&] { return other.Ended() || other.WaitsForALock(); }, HangSeconds());
        held.Release();
        run_second.join();
    }
    run_first.join();
    return pair;
}

// A fault other than a file call, such as an ECU job that fails through the
// simulated runtime's `fails N`: `arm` puts it in place before the faulted run,
// `disarm` takes it away before the run again; what they change must be among
// the operation's volatile paths.
struct JobFault {
    std::string name;
    std::function<void()> arm;
    std::function<void()> disarm;
};

// Sweeps the operation over the faults (a seeded sample, as Run) with the same
// three checks; a clean run comes first. TREL_SWEEP_POINT=<fault name> runs one.
inline Report RunJobFaults(const Operation& op, const std::string& root, const std::vector<JobFault>& faults) {
    detail::Sweeper sweep(op, root);
    sweep.report().points = faults.size();
    if (!sweep.Clean({})) return sweep.Finish();
    std::vector<JobFault> chosen = detail::Sample(faults, sweep.report().seed);
    if (const char* one = std::getenv("TREL_SWEEP_POINT"); one && *one) {
        chosen.clear();
        for (const JobFault& f : faults) {
            if (f.name == one) chosen.push_back(f);
        }
    }
    for (const JobFault& f : chosen) {
        auto faulted = [&](std::string*) -> std::optional<Outcome> {
            f.arm();
            return op.run({});
        };
        sweep.Point(f.name, "TREL_SWEEP_POINT=" + f.name, faulted, f.disarm);
    }
    return sweep.Finish();
}

}  // namespace faultsweep
