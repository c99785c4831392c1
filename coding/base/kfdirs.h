// The data directories of data-set programming: its data mode, the KF data and
// work directories, the directory table (work, conversion temp, ECU data,
// configuration and kmm data directories) and the data directory that the
// programming-table readers put in front of their tables.
//
// The state belongs to the data-set part (coding/dataset coapikf, whose error
// reports name module "COAPIKF"), but the coding API's coapiSetSearchPath moves
// it too, so it lives here at the bottom of the coding library where both
// reach it. The general data directory follows the search path
// (coding_settings.h, getGeneralDataPath).
//
// Directory texts are in the Windows form of the configuration ("..\work\");
// whoever opens a file below them goes through platform/path.h.
//
// Process-wide state without a lock: one thread at a time.
#pragma once

#include <cstdint>
#include <string>

// The data mode: 1 tables converted at every data-set initialisation into the
// conversion temp directory, 2 tables delivered converted; 0 until set.
int16_t kfdirsGetDataMode();
void kfdirsSetDataMode(int16_t mode);

// The KF data directory (ends in '\' once set; empty until then) and the KF
// work directory (the same).
const std::string& kfdirsGetKfDataDir();
void kfdirsSetKfDataDir(const std::string& dir);
const std::string& kfdirsGetKfWorkDir();
void kfdirsSetKfWorkDir(const std::string& dir);

// The conversion directory of a data mode: KF data directory + conversion temp
// directory name (mode 1) or + conversion directory name (mode 2). False for
// any other mode (*dir empty).
bool kfdirsKonvDirFor(int mode, std::string* dir);

// The directory table. Setters with null go back to the default.
std::string getWorkPath();             // "..\work"
void setWorkPath(const char* path);    //
std::string getKonvTmpDir();           // "konv.tmp\"
void setKonvTmpDir(const char* name);  //
std::string getKonvDir();              // "konv\", or "" in single-directory mode
std::string getGdatenDir();            // always "gdaten\"
std::string getEcuDataSubDir();        // "gdaten\", or ".\" in single-directory mode
std::string getSgdatPath();            // "..\sgdat\"
std::string getCfgdatPath();           // "..\cfgdat\"
std::string getKmmdatPath();           // "..\kmmdat\"

// The single-directory flag: data mode 2 keeps its converted tables directly
// in the KF data directory. Off at start.
void kfdirsSetSingleDirMode(int flag);
int kfdirsGetSingleDirMode();

// The data directory the programming-table readers put in front of their
// tables (coding/dataset moddat1 datSetDataPath forwards here). 0, or -1 for a
// text of 0 or more than 244 characters (the old one stays).
int16_t kfdirsSetTablePath(const char* path);
const std::string& kfdirsGetTablePath();

// The refresh of the converted general data that fitGeneralDataPath2SearchPath
// runs with RefreshGdat 1; the data-set part installs it. Its result is a
// status (0 success).
using KfRefreshHook = int (*)();
void kfdirsSetRefreshHook(KfRefreshHook hook);

// Places the data directories below search_path (a '\' put after it when
// missing); a null path changes nothing and gives 0.
// fitGeneralDataPath2SearchPath: KF data directory = search_path + "data\";
// with refresh_gdat 1 the refresh runs (no refresh installed: 1003); its
// failure restores the KF data directory and reports its code, step 1, "Re-Init
// ULTE". Then the data mode (1 or 2, else 1003 step 2 "data mode") is stored
// and the conversion directory handed to the table readers (failure 1003, step
// 3, the directory). Reports name module "COAPIKF".
int fitGeneralDataPath2SearchPath(const char* search_path, int data_mode, int refresh_gdat);
// search_path + "work\" becomes the work directory and the KF work directory. 0.
int fitWorkPath2SearchPath(const char* search_path);
// search_path + "sgdat\", "cfgdat\" (also the place of coapi.ini) or "kmmdat\"
// becomes that directory. 0.
int fitSgdatPath2SearchPath(const char* search_path);
int fitCfgdatPath2SearchPath(const char* search_path);
int fitKmmdatPath2SearchPath(const char* search_path);
// The subdirectories "data", "cfgdat", "sgdat" and "work" of search_path must
// exist, tested in that order: the first missing one reports 3051 (module
// "COAPIKF") with step 1 to 4 and its path, and that code is returned. Null: 0.
int checkGeneralPathes2SearchPath(const char* search_path);

// Everything above as one value, so that a caller can put it back after a
// failed move of the tree.
struct KfDirsState {
    int16_t data_mode = 0;
    std::string kf_data_dir, kf_work_dir;
    std::string work, konv_tmp, sgdat, cfgdat, kmmdat;
    std::string table_path;
};
KfDirsState kfdirsSave();
void kfdirsRestore(const KfDirsState& state);
