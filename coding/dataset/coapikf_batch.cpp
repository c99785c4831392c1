// Batch expansion of the data sets of an assembly-number list: each number's
// data set is found through its ECU member and assembly-number row, converted,
// expanded without the AIF address check and kept as KF work directory +
// "ver\" + data-set name, with a line per data set in "ver.log" there.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/dloread.h"
#include "coding/base/kfdirs.h"
#include "coding/base/recread.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/moddat1.h"
#include "coding/dataset/moddat2.h"
#include "platform/clock.h"
#include "platform/message.h"
#include "platform/path.h"

namespace {

const char kModule[] = "COAPIKF";
const char kFunction[] = "coapiKfMakeAllBinFiles";
const char kZusbauRule[] = "zusbau.sho";
const char kVerDir[] = "ver\\";

const char* Text(const char* s) {
    return s ? s : "";
}

int Fault(int code, int step, const std::string& text) {
    return CEMSetError1(code, CEM_ERROR, kModule, kFunction, step, text.c_str());
}

// The converted list file and the group index it is a member of ("-": none).
// Data mode 1 converts the list first; its source lies in the subdirectory
// named like the file. 0, or the reported code (step 1).
int ListPaths(const char* file, const char* group, int16_t mode, std::string* path, std::string* group_path) {
    std::string konv;
    if ((mode != 1 && mode != 2) || !kfdirsKonvDirFor(mode, &konv))
        return CEMSetError(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 1);
    *path = konv + Text(file);
    *group_path = std::string(Text(group)) == "-" ? "-" : konv + Text(group);
    if (mode == 1) {
        if (int r = checkAndKonvertFile(kZusbauRule, path->c_str())) return Fault(r, 1, *path);
    }
    return 0;
}

// Reads the ZBNR of every record that has one, as "%07d" texts in file order.
// 0, or 1040 step 2 (not openable), 1022 step 3 (a record unreadable), 1002
// step 3 (no memory), reported.
int ReadNumbers(const std::string& path, const std::string& group_path, std::vector<std::string>* numbers) {
    dlResetError();
    FILE* f =
        group_path == "-" ? recOpen(path.c_str(), 0) : recOpenMember(group_path.c_str(), path.c_str(), 0);
    if (!f) return Fault(kCoapiErrListFile, 2, path);
    int result = 0;
    try {
        while (recReadRecord(f, "") == 0) {
            // The INIT and VER records carry no number.
            if (!recHasField("ZBNR")) continue;
            uint32_t value = 0;
            if (recReadLong("ZBNR", &value) != 0) break;
            char text[16];
            std::snprintf(text, sizeof text, "%07d", int32_t(value));
            numbers->push_back(text);
        }
        if (!recAtEnd()) result = Fault(kCoapiErrRead, 3, path);
    } catch (const std::bad_alloc&) {
        result = Fault(kCoapiErrNoMemory, 3, path);
    }
    recClose(f);
    return result;
}

// Opens ver.log for appending and writes its start line; null when it does not open.
FILE* OpenLog() {
    FILE* log = platform::PathFopen(kfdirsGetKfWorkDir() + kVerDir + "ver.log", "ab");
    if (!log) return nullptr;
    const std::time_t now = platform::WallTime();
    std::tm t{};
    localtime_r(&now, &t);
    std::fprintf(log, "\n\n\n### START %02d.%02d.%02d at %02d:%02d ###\n", t.tm_mday, t.tm_mon + 1,
                 t.tm_year % 100, t.tm_hour, t.tm_min);
    return log;
}

// The subdirectory of an ECU's data sets: the name of its history table
// between the last "\" and the last "." followed by "\". 0, or 1000 step 9 (no
// "\") / step 8 (no "." in the name), reported.
int DataSetSubdir(const std::string& hisname, std::string* subdir) {
    const size_t sep = hisname.rfind('\\');
    if (sep == std::string::npos) return Fault(kCoapiErrFailed, 9, hisname);
    const size_t dot = hisname.rfind('.');
    if (dot == std::string::npos || dot < sep) return Fault(kCoapiErrFailed, 8, hisname);
    *subdir = hisname.substr(sep + 1, dot - sep - 1) + "\\";
    return 0;
}

// The data-set file name of an assembly-number row and its directory or
// container index. 0, or 1003 step 11 (data mode) / 1000 step 12, reported.
int DataSetName(int16_t mode, const std::string& number, const std::string& hwnr, char index,
                const std::string& swnr, std::string* name, std::string* dir) {
    int16_t r = 0;
    if (mode == 1)
        r = datGetDsFileName(swnr.c_str(), name, dir);
    else if (mode == 2)
        r = datGetPrgDsFileName(hwnr.c_str(), index, name, dir);
    else
        return Fault(kCoapiErrBadArgument, 11, number);
    return r == 0 ? 0 : Fault(kCoapiErrFailed, 12, number);
}

// Expands the data set of one assembly number into KF work directory + "ver\"
// + its name. *hisname receives the ECU's history-table path once known. 0, or
// the reported code.
int ExpandOne(int16_t mode, const std::string& number, std::string* hisname) {
    std::string member;
    if (int r = coapiKfGetSgMember(number.c_str(), &member, nullptr)) return Fault(r, 6, number);
    if (int r = coapiKfReadKfConfTabD2(member.c_str(), nullptr, nullptr, nullptr, hisname, nullptr, nullptr,
                                       nullptr, nullptr))
        return Fault(r, 7, number);
    std::string subdir;
    if (int r = DataSetSubdir(*hisname, &subdir)) return r;
    std::string hwnr, swnr;
    char index = 0;
    if (int r = coapiKfReadZbNrTabD2(member.c_str(), number.c_str(), &hwnr, nullptr, &index, &swnr, nullptr,
                                     nullptr, nullptr))
        return Fault(r, 10, number);
    std::string name, dir;
    if (int r = DataSetName(mode, number, hwnr, index, swnr, &name, &dir)) return r;
    std::string binary = name;
    if (int r = MakeBinFromDsFile(subdir.c_str(), &dir, &binary)) return Fault(r, 13, number);
    // A failed expansion leaves no expansion file, and the version directory
    // keeps the file of an earlier run.
    int16_t rc = datDekompOpen(binary.c_str(), dir.c_str());
    if (rc == 0) rc = datDekompDS(1);
    datDekompClose();
    if (rc != 0) return Fault(kCoapiErrFailed, 15, binary);
    // The rename replaces an earlier file in one step: it is never removed
    // before its successor is in place.
    const std::string target = kfdirsGetKfWorkDir() + kVerDir + name;
    if (platform::PathRename(datGetDekompFileName(), target) != 0)
        return Fault(kCoapiErrListFile, 14, target);
    return 0;
}

}  // namespace

int coapiKfMakeAllBinFiles(const char* file, const char* group, int16_t mode) {
    platform::PeekMessageQueue();
    std::string path, group_path;
    if (int r = ListPaths(file, group, mode, &path, &group_path)) return r;
    std::vector<std::string> numbers;
    if (int r = ReadNumbers(path, group_path, &numbers)) return r;
    // The expansion file is this run's until the last set is renamed away,
    // and the log of the version directory with it.
    if (int r = kfHoldExpansion("coapiKfMakeAllBinFiles")) return r;
    datSetAifAddress(0x00FF, 0xFFFF);
    datSetBatchMode(1);
    FILE* log = OpenLog();
    if (!log) {
        datSetBatchMode(0);
        kfReleaseExpansion();
        return kCoapiErrListFile;
    }
    int result = 0;
    std::string hisname;
    for (const std::string& number : numbers) {
        hisname.clear();
        result = ExpandOne(mode, number, &hisname);
        if (result != 0) break;
        std::fprintf(log, "%s\t%s\t%s\n", Text(file), Text(group), hisname.c_str());
    }
    datSetBatchMode(0);
    if (result != 0)
        std::fprintf(log, "### ABORTED: Error <%d> in <%s>###\n", result, hisname.c_str());
    else
        std::fprintf(log, "### DONE ###\n");
    std::fclose(log);
    kfReleaseExpansion();
    return result;
}
