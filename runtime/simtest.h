// Test helper: a simulated vehicle for one test. Creates a temporary directory
// with an ECU description folder ("ecu"), a state folder, a call log and the
// runtime's configuration file "api32.ini", and points MORVANE_INI_PATH at it,
// so the next __apiInit (directly or through the binding) uses this vehicle.
// The working directory moves to the folder "bin" inside it for the scope of the
// helper (local files such as "morvane.ini" are looked up there).
//
//     testutil::SimVehicle car;
//     car.Describe("d_motor.prg", "job IDENT\n  text VARIANTE = D_MOTOR\n");
//     ... run jobs ...
//     EXPECT_NE(car.CallLog().find("__apiJob(\"D_MOTOR\", \"IDENT\""), std::string::npos);
//     EXPECT_EQ(car.MemoryByte("D_MOTOR", 0x100), 0x12);  // written by a coding job
//
// Each test case runs in its own process, so the environment change stays local.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fstream>
#include <sstream>
#include <string>

namespace testutil {

class SimVehicle {
  public:
    SimVehicle() {
        char tmpl[] = "/tmp/trel-vehicle-XXXXXX";
        root_ = mkdtemp(tmpl);
        for (const char* d : {"/ecu", "/bin"})
            mkdir((root_ + d).c_str(), 0777);
        Write(root_ + "/api32.ini", "[Configuration]\nEcuPath=" + ecu() + "\nStateDir=" + root_ +
                                        "/state\nCallLog=" + root_ + "/calls.log\n");
        setenv("MORVANE_INI_PATH", root_.c_str(), 1);
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) cwd_ = cwd;
        if (chdir(bin().c_str()) != 0) cwd_.clear();
    }
    ~SimVehicle() {
        if (!cwd_.empty() && chdir(cwd_.c_str()) != 0) cwd_.clear();
        std::system(("rm -rf '" + root_ + "'").c_str());
    }
    SimVehicle(const SimVehicle&) = delete;
    SimVehicle& operator=(const SimVehicle&) = delete;

    const std::string& root() const { return root_; }
    std::string ecu() const { return root_ + "/ecu"; }
    std::string bin() const { return root_ + "/bin"; }

    // Writes an ECU description file into the ECU folder (format: docs/runtime.md).
    void Describe(const std::string& file, const std::string& text) const { Write(ecu() + "/" + file, text); }

    // Puts a new ECU into the vehicle: writes the description and discards the
    // state of its variant (the "variant" line, else the file's base name), as
    // SimReset does, under the variant's lock.
    void ReplaceEcu(const std::string& file, const std::string& text) const {
        Describe(file, text);
        std::string variant = file.substr(0, file.rfind('.'));
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string key, name;
            if (words >> key >> name && Lower(key) == "variant") variant = name;
        }
        std::string base = root_ + "/state/" + Lower(variant);
        int lock = open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock >= 0) flock(lock, LOCK_EX);
        for (const char* ext : {".state", ".mem"})
            unlink((base + ext).c_str());
        if (lock >= 0) close(lock);
    }

    // The call log so far, and forgetting it.
    std::string CallLog() const {
        std::ifstream in(root_ + "/calls.log", std::ios::binary);
        std::string text;
        char buf[65536];
        while (in.read(buf, sizeof buf) || in.gcount() > 0)
            text.append(buf, size_t(in.gcount()));
        if (in.bad()) ReadFailed(root_ + "/calls.log");
        return text;
    }
    void ClearCallLog() const { unlink((root_ + "/calls.log").c_str()); }
    // Switches the call log off (a fault sweep, whose points are the calls that
    // change files, leaves the log's lines out).
    void StopCallLog() const {
        std::ifstream in(root_ + "/api32.ini", std::ios::binary);
        std::string ini, line;
        while (std::getline(in, line)) {
            if (line.rfind("CallLog=", 0) != 0) ini += line + "\n";
        }
        if (in.bad()) ReadFailed(root_ + "/api32.ini");
        Write(root_ + "/api32.ini", ini);
    }

    // Makes the runtime refuse the next n starts of each process (error 43),
    // through the setting FailStarts of api32.ini.
    void FailStarts(int n) const {
        std::ofstream(root_ + "/api32.ini", std::ios::binary | std::ios::app) << "FailStarts=" << n << "\n";
    }

    // The byte at address of a variant's coding memory as the runtime keeps it
    // in its state file "<variant>.mem" (a written mark 01 and the value at
    // offset 2 x address): the value, or -1 when the byte was never written.
    int MemoryByte(const std::string& variant, uint32_t address) const {
        std::ifstream mem(root_ + "/state/" + Lower(variant) + ".mem", std::ios::binary);
        mem.seekg(std::streamoff(2) * address);
        char cell[2] = {0, 0};
        mem.read(cell, 2);
        if (mem.bad()) ReadFailed(root_ + "/state/" + Lower(variant) + ".mem");
        if (mem.gcount() != 2 || cell[0] != 1) return -1;
        return static_cast<unsigned char>(cell[1]);
    }

    // Ends the program (and so fails the test) on a read that failed part way.
    [[noreturn]] static void ReadFailed(const std::string& path) {
        std::fprintf(stderr, "SimVehicle: cannot read %s\n", path.c_str());
        std::abort();
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Lower(std::string s) {
        for (char& c : s)
            c = char(tolower(static_cast<unsigned char>(c)));
        return s;
    }

  private:
    std::string root_;
    std::string cwd_;
};

// How often `what` occurs in `text` (calls in a call log).
inline size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace testutil
