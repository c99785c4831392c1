// The data directories of data-set programming and their placing below the
// coding library's search path.
#include "coding/base/kfdirs.h"

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/sys_conf.h"
#include "platform/path.h"

namespace {

const char kModule[] = "COAPIKF";
// Longest table path in characters, without the terminating zero.
const size_t kTablePathMax = 244;

// Has no '\' at its end, unlike the other defaults, while fitWorkPath2SearchPath stores one. Users
// of getWorkPath must cope with both forms.
const char kWorkDefault[] = "..\\work";
const char kKonvTmpDefault[] = "konv.tmp\\";
const char kKonvDir[] = "konv\\";
const char kGdatenDir[] = "gdaten\\";

// Only s is covered by kfdirsSave and kfdirsRestore; the single-directory flag and the refresh
// hook lie outside it and survive a restore.
struct Dirs {
    KfDirsState s;
    int single_dir = 0;
    KfRefreshHook refresh = nullptr;
};

// Built at the first call, so the defaults are in place even when another static initialiser asks
// for a directory.
Dirs& State() {
    static Dirs dirs = [] {
        Dirs d;
        d.s.work = kWorkDefault;
        d.s.konv_tmp = kKonvTmpDefault;
        d.s.sgdat = "..\\sgdat\\";
        d.s.cfgdat = "..\\cfgdat\\";
        d.s.kmmdat = "..\\kmmdat\\";
        return d;
    }();
    return dirs;
}

// Accepts either slash as an ending: "/t/root" becomes "/t/root\" and "/t/root/" stays as it is.
// An empty text becomes "\", so "data\" put after it gives "\data\".
std::string WithBackslash(std::string dir) {
    if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir += '\\';
    return dir;
}

}  // namespace

int16_t kfdirsGetDataMode() {
    return State().s.data_mode;
}

void kfdirsSetDataMode(int16_t mode) {
    State().s.data_mode = mode;
}

// The reference is to the live state: a later set, fit or restore changes the text behind it. Copy
// it to keep an old value.
const std::string& kfdirsGetKfDataDir() {
    return State().s.kf_data_dir;
}

void kfdirsSetKfDataDir(const std::string& dir) {
    State().s.kf_data_dir = dir;
}

const std::string& kfdirsGetKfWorkDir() {
    return State().s.kf_work_dir;
}

void kfdirsSetKfWorkDir(const std::string& dir) {
    State().s.kf_work_dir = dir;
}

// dir must not be null. With KF data directory "/t/root\data\", mode 1 gives
// "/t/root\data\konv.tmp\" and mode 2 "/t/root\data\konv\", or just the data directory when the
// single-directory flag is set.
bool kfdirsKonvDirFor(int mode, std::string* dir) {
    dir->clear();
    if (mode == 1)
        *dir = State().s.kf_data_dir + getKonvTmpDir();
    else if (mode == 2)
        *dir = State().s.kf_data_dir + getKonvDir();
    else
        return false;
    return true;
}

std::string getWorkPath() {
    return State().s.work;
}

// Null alone selects the default; an empty text is stored as given.
void setWorkPath(const char* path) {
    State().s.work = path ? path : kWorkDefault;
}

std::string getKonvTmpDir() {
    return State().s.konv_tmp;
}

void setKonvTmpDir(const char* name) {
    State().s.konv_tmp = name ? name : kKonvTmpDefault;
}

std::string getKonvDir() {
    return State().single_dir ? "" : kKonvDir;
}

std::string getGdatenDir() {
    return kGdatenDir;
}

std::string getEcuDataSubDir() {
    return State().single_dir ? ".\\" : kGdatenDir;
}

std::string getSgdatPath() {
    return State().s.sgdat;
}

std::string getCfgdatPath() {
    return State().s.cfgdat;
}

std::string getKmmdatPath() {
    return State().s.kmmdat;
}

void kfdirsSetSingleDirMode(int flag) {
    State().single_dir = flag;
}

int kfdirsGetSingleDirMode() {
    return State().single_dir;
}

// Null is treated as an empty text, and the check comes before the store, so a refused path leaves
// the old one in use.
int16_t kfdirsSetTablePath(const char* path) {
    const std::string text = path ? path : "";
    if (text.empty() || text.size() > kTablePathMax) return -1;
    State().s.table_path = text;
    return 0;
}

const std::string& kfdirsGetTablePath() {
    return State().s.table_path;
}

void kfdirsSetRefreshHook(KfRefreshHook hook) {
    State().refresh = hook;
}

// Steps take effect one after another: data directory, refresh, data mode, table path. Only a
// failed refresh undoes the first one; a refused mode or table path leaves the new data directory
// standing. A caller that needs all or nothing brackets the call with kfdirsSave and
// kfdirsRestore.
int fitGeneralDataPath2SearchPath(const char* search_path, int data_mode, int refresh_gdat) {
    static const char kFunction[] = "fitGeneralDataPath2SearchPath";
    if (!search_path) return 0;
    Dirs& d = State();
    // Must be a copy, since the next line overwrites the state it was read from.
    const std::string old_kf_data = d.s.kf_data_dir;
    d.s.kf_data_dir = WithBackslash(search_path) + "data\\";
    if (refresh_gdat == 1) {
        // Runs after the data directory is set, because the hook reads the new tree through
        // kfdirsGetKfDataDir.
        const int r = d.refresh ? d.refresh() : kCoapiErrBadArgument;
        if (r != 0) {
            d.s.kf_data_dir = old_kf_data;
            return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 1, "Re-Init ULTE");
        }
    }
    std::string konv;
    if (!kfdirsKonvDirFor(data_mode, &konv))
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 2, "data mode");
    d.s.data_mode = int16_t(data_mode);
    // The whole path counts against the limit: with the default names, mode 1 adds
    // "data\konv.tmp\", 14 characters, which leaves 230 for the search path with its '\'.
    if (kfdirsSetTablePath(konv.c_str()) != 0)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 3, konv.c_str());
    return 0;
}

int fitWorkPath2SearchPath(const char* search_path) {
    if (!search_path) return 0;
    const std::string work = WithBackslash(search_path) + "work\\";
    State().s.work = work;
    State().s.kf_work_dir = work;
    return 0;
}

int fitSgdatPath2SearchPath(const char* search_path) {
    if (search_path) State().s.sgdat = WithBackslash(search_path) + "sgdat\\";
    return 0;
}

int fitCfgdatPath2SearchPath(const char* search_path) {
    if (!search_path) return 0;
    State().s.cfgdat = WithBackslash(search_path) + "cfgdat\\";
    // The ini file's directory goes in without a '\' at its end. That name is not held in
    // KfDirsState, so kfdirsRestore does not bring it back.
    coapiSetIniFileName((WithBackslash(search_path) + "cfgdat").c_str());
    return 0;
}

int fitKmmdatPath2SearchPath(const char* search_path) {
    if (search_path) State().s.kmmdat = WithBackslash(search_path) + "kmmdat\\";
    return 0;
}

int checkGeneralPathes2SearchPath(const char* search_path) {
    if (!search_path) return 0;
    const std::string base = WithBackslash(search_path);
    // The position here fixes the reported step (i + 1, so "cfgdat" is 2); reordering changes what
    // callers see. "kmmdat" is not required.
    static const char* const kSubdirs[] = {"data", "cfgdat", "sgdat", "work"};
    for (int i = 0; i < 4; ++i) {
        const std::string sub = base + kSubdirs[i];
        // A failed lookup refuses the search path as a missing folder does:
        // the same harmless step (nothing is moved), reported with the folder.
        if (!platform::PathIsDir(sub))
            return CEMSetError1(kCoapiErrNoDirectory, CEM_ERROR, kModule, "checkGeneralPathes2SearchPath",
                                i + 1, sub.c_str());
    }
    return 0;
}

KfDirsState kfdirsSave() {
    return State().s;
}

// Replaces all saved fields at once, the table path included, without running the setters' checks;
// pass a value that came from kfdirsSave.
void kfdirsRestore(const KfDirsState& state) {
    State().s = state;
}
