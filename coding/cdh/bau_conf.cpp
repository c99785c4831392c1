// The series configuration (see bau_conf.h).
#include "coding/cdh/bau_conf.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "coding/base/cem.h"
#include "coding/base/dloread.h"
#include "coding/base/recread.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/cdh.h"

namespace {

const char kModule[] = "BAU_CONF";

// A line becomes valid only after all its fields were read and its number was checked. A line that
// failed halfway can already hold texts.
struct EcuLine {
    bool valid = false;
    std::string beztab, bezvm, bezprt;
    uint16_t dcsnr = 0;
};

// The index into names is the file kind. count is the number the file announces, so after a failed
// read it can exceed the number of valid lines.
struct SeriesConfig {
    std::string series, coding_series, swt_index;
    std::array<std::string, kBauConfKinds> names;
    std::array<EcuLine, kBauConfMaxLines> lines;
    int count = 0;
};

// The one configuration that all functions here fill or answer from; bauConfReset replaces it as a
// whole.
SeriesConfig g_conf;

// A record holding one text field, as the file names its kinds.
struct NameRecord {
    const char* record;
    const char* field;
    int kind;  // -1: the keyword-table index
};

// Kind 8 has no row because ReadNames builds it from the series name.
const NameRecord kNameRecords[] = {
    {.record = "SWTINDEX", .field = "SWTINDEX", .kind = -1},
    {.record = "ZST", .field = "ZSTNAME", .kind = 0},
    {.record = "CVT", .field = "CVTNAME", .kind = 1},
    {.record = "SGET", .field = "SGETNAME", .kind = 2},
    {.record = "ZCSUT", .field = "ZCSUTNAME", .kind = 3},
    {.record = "SGVT", .field = "SGVTNAME", .kind = 4},
    {.record = "AT", .field = "ATNAME", .kind = 5},
    {.record = "DATDIR", .field = "DATDIRNAME", .kind = 6},
    {.record = "VMDIR", .field = "VMDIRNAME", .kind = 7},
};

constexpr uint16_t kMaxName = 32;

// Reads a text field of at most max characters; empty when it cannot be read.
std::string ReadText(const char* field, uint16_t max) {
    // max + 1 must stay within these 64 bytes; the longest request is 34 characters and the
    // terminator.
    char buf[64];
    return recReadStr(field, buf, uint16_t(max + 1)) == 0 ? buf : "";
}

// A configured file name is used as a name within the data directory only.
bool IsPlainName(const std::string& name) {
    // The "-" that stands for plain files passes this test. An empty name does not, which is how a
    // missing name record comes to be refused.
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos &&
           name.find("..") == std::string::npos;
}

// Reads the nine name records and builds kind 8. 0, or 55 when a name is bad.
int ReadNames(FILE* f, const std::string& file) {
    for (const NameRecord& r : kNameRecords) {
        // A missing record only leaves an empty text here; the loop below turns it into the
        // failure. The keyword-table index is not part of that check, so it may be missing.
        std::string value =
            recReadRecord(f, r.record) == 0 ? ReadText(r.field, r.kind < 0 ? 3 : kMaxName) : "";
        (r.kind < 0 ? g_conf.swt_index : g_conf.names[r.kind]) = value;
    }
    // Built from the series itself and not from its coding series: X12, coded with the data of
    // X10, gets "X12AUSBL.000".
    g_conf.names[8] = g_conf.series + "AUSBL.000";
    for (int kind = 0; kind < kBauConfKinds; ++kind) {
        if (!IsPlainName(g_conf.names[kind]))
            return CEMSetError1(4455, CEM_TRACE, kModule, "bauConfReadConfig", 2, file.c_str()) - 4400;
    }
    return 0;
}

// Reads the ECU line count and the lines. 0 or 34.
int ReadLines(FILE* f, const std::string& file) {
    static const char kFn[] = "bauConfReadConfig";
    uint16_t count = 0;
    if (recReadRecord(f, "NUMSG") != 0 || recReadWord("ANZSG", &count) != 0 || count == 0 ||
        count > kBauConfMaxLines)
        return CEMSetError1(4434, CEM_TRACE, kModule, kFn, 3, file.c_str()) - 4400;
    // Set before the lines are read, so bauConfGetSgCount reports the announced number even when a
    // later line fails.
    g_conf.count = count;
    for (int i = 0; i < count; ++i) {
        EcuLine& line = g_conf.lines[i];
        uint16_t number = 0;
        bool ok = recReadRecord(f, "SGZEILE") == 0 && recReadWord("LFDNR", &number) == 0;
        if (ok) {
            line.beztab = ReadText("BEZTAB", 33);
            line.bezvm = ReadText("BEZVM", 33);
            ok = recReadWord("DCSNR", &line.dcsnr) == 0;
            line.bezprt = ReadText("BEZPRT", 34);
        }
        // ReadText turns a failed read into an empty text, so ok says nothing about the three
        // texts and dlGetErrorRc is asked as well. LFDNR has to run from 1 without gaps: numbers
        // 1, 2, 4 fail at i = 2, where 3 is expected, and the first two lines stay valid.
        if (!ok || number != i + 1 || dlGetErrorRc() != 0)
            return CEMSetError1(4434, CEM_TRACE, kModule, kFn, 4, file.c_str()) - 4400;
        line.valid = true;
    }
    return 0;
}

// Opens the configuration file, plain or as a member of the data container.
FILE* OpenConfig(const std::string& file) {
    std::string container;
    // The container comes from the system configuration, because the DATDIR name stands in the
    // very file that is about to be opened.
    sysConfGetInfo(SYS_CONF_DAT_INDEX, &container);
    if (container.empty() || container == "-") return recOpen(file.c_str(), 0);
    std::string index;
    sysConfAddPath(SYS_CONF_DATA_DIR, container.c_str(), &index);
    return recOpenMember(index.c_str(), file.c_str(), 0);
}

bool ValidLine(int line) {
    // The range is tested first, so the array is not indexed with a bad number; ReadLines keeps
    // count within the array.
    return line >= 0 && line < g_conf.count && g_conf.lines[line].valid;
}

}  // namespace

bool bauConfIsSeriesName(const std::string& series) {
    if (series.empty() || series.size() > 4) return false;
    for (char c : series) {
        // The cast matters: isalnum is undefined for a negative char, which a byte above 127 can
        // be.
        if (!std::isalnum(uint8_t(c))) return false;
    }
    return true;
}

int bauConfReadConfig(const char* series) {
    static const char kFn[] = "bauConfReadConfig";
    // Resetting first means that a refused name leaves no series current. Failures further down,
    // such as a missing file, leave the new series name set and whatever was read up to then.
    bauConfReset();
    std::string name = series ? series : "";
    if (!bauConfIsSeriesName(name))
        return CEMSetError1(4430, CEM_TRACE, kModule, kFn, 1, name.c_str()) - 4400;
    for (char& c : name)
        c = char(std::toupper(uint8_t(c)));
    g_conf.series = name;
    int err = 0;
    CDHGetCodierBaureihe(name.c_str(), &g_conf.coding_series, &err);
    if (err != 0) return err;
    std::string file;
    // The file is found by the coding series, so several series can share one configuration file.
    sysConfAddPath(SYS_CONF_DATA_DIR, (g_conf.coding_series + "_CONF.BAP").c_str(), &file);
    FILE* f = OpenConfig(file);
    if (!f) return CEMSetError1(4432, CEM_TRACE, kModule, kFn, 1, file.c_str()) - 4400;
    int rc = ReadNames(f, file);
    if (rc == 0) rc = ReadLines(f, file);
    // Reached after success and failure alike, so the handle is closed on both ways.
    recClose(f);
    return rc;
}

void bauConfReset() {
    g_conf = SeriesConfig{};
}

int bauConfResetNames() {
    // Lasts only until the next bauConfReadConfig, which fills both names from the file again.
    g_conf.names[6] = "-";
    g_conf.names[7] = "-";
    return 0;
}

int bauConfGetDateiName(int kind, std::string* name, std::string* container) {
    if (kind < 0 || kind >= kBauConfKinds)
        return CEMSetError(4430, CEM_TRACE, kModule, "bauConfGetDateiName", 1) - 4400;
    // Either output may be null when the caller does not want it.
    if (name) *name = g_conf.names[kind];
    if (container) *container = g_conf.names[6];
    return 0;
}

int bauConfGetDataFile(int kind, std::string* file, std::string* container) {
    file->clear();
    container->clear();
    std::string name, index;
    if (int rc = bauConfGetDateiName(kind, &name, &index); rc != 0) return rc;
    sysConfAddPath(SYS_CONF_DATA_DIR, name.c_str(), file);
    *container = index;
    // "-" is passed on without a directory in front, because bauConfOpenDataFile recognises plain
    // files by that first character.
    if (!index.empty() && index != "-") sysConfAddPath(SYS_CONF_DATA_DIR, index.c_str(), container);
    return 0;
}

FILE* bauConfOpenDataFile(const std::string& file, const std::string& container) {
    return container.empty() || container[0] == '-' ? recOpen(file.c_str(), 0)
                                                    : recOpenMember(container.c_str(), file.c_str(), 0);
}

int bauConfGetVmDirName(std::string* name) {
    *name = g_conf.names[7];
    return 0;
}

int bauConfGetSgIndex(const char* ecu, int* line) {
    const std::string name = ecu ? ecu : "";
    for (int i = 0; i < g_conf.count; ++i) {
        // BEZTAB is compared with the beginning of the ECU name and the first hit wins, so a
        // longer name must stand before its own prefix: with KM ahead of KMB, "KMB_E89" would end
        // at KM. An empty BEZTAB matches any name. Without a hit *line keeps its value.
        if (name.compare(0, g_conf.lines[i].beztab.size(), g_conf.lines[i].beztab) == 0) {
            *line = i;
            return 0;
        }
    }
    return -1;
}

int bauConfGetSgBezeichner(int line, int kind, std::string* name) {
    static const char kFn[] = "bauConfGetSgBezeichner";
    if (!ValidLine(line)) return CEMSetError(4430, CEM_TRACE, kModule, kFn, 1) - 4400;
    const EcuLine& l = g_conf.lines[line];
    switch (kind) {
        case 1:
            *name = l.beztab;
            return 0;
        case 2:
            *name = l.bezvm;
            return 0;
        case 3:
            *name = l.bezprt;
            return 0;
        default:
            return CEMSetError(4430, CEM_TRACE, kModule, kFn, 2) - 4400;
    }
}

int bauConfGetDcsNr(int line, uint16_t* number) {
    if (!ValidLine(line)) return CEMSetError(4430, CEM_TRACE, kModule, "bauConfGetDcsNr", 1) - 4400;
    *number = g_conf.lines[line].dcsnr;
    return 0;
}

int bauConfGetSgCount() {
    return g_conf.count;
}

const std::string& bauConfGetSwtIndex() {
    // An empty index stays empty and does not become "00". Repeated calls change nothing more,
    // since "05" is read as 5 and written as "05" again.
    if (!g_conf.swt_index.empty()) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d", std::atoi(g_conf.swt_index.c_str()));
        g_conf.swt_index = buf;
    }
    return g_conf.swt_index;
}

int bauConfGetBaureihe(std::string* series, std::string* coding_series) {
    *series = g_conf.series;
    *coding_series = g_conf.coding_series;
    // The outputs are assigned in either case and are both empty after a reset.
    return g_conf.series.empty() ? 30 : 0;
}

const std::string& bauConfGetCurrentBaureihe() {
    // The reference points into the shared configuration, so its text changes with the next read
    // or reset; copy it to keep it.
    return g_conf.series;
}
