// Batch coding (module VERPLATZ): the coding data of many vehicles computed in
// one run from a control file, with a text report of every step.
//
// The control file (default "steuer.dat") lists vehicles, each by its ZCS key
// (a Z line) or by its vehicle order (an A line, continued over further lines
// when its fourth field is a backslash), with fixed FSW/PSW pairs (X lines) and
// the coding indices of its ECUs (Y lines). For every vehicle the run derives
// the coding switches and the FSW/PSW list, writes their traces, and for every
// ECU of the series' SGET list builds the net data from its CBD, files them
// under a name built from the record number and, with SG_CODIEREN ON, codes
// the ECU. VM mode only announces the VM program and net-data names of the
// first ECU. The settings come from "verplatz.ini" (section VerPlatz) in the
// current directory; the report REPORT.DAT (CR LF text) goes to the report
// directory, and the coding library's error log is moved beside it as
// ERROR.LOG when the run ends.
//
// State is process-wide (the batch object, the open settings file); the coding
// library is entered by one thread at a time.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "coding/base/dirpath.h"

// The text callback of a run: shown a text, answers 1 to ask the run to stop.
using VerplatzTextCallback = int (*)(const char* text);
// The tick callback of a run: called as the run goes on.
using VerplatzTickCallback = void (*)();

// Runs the batch: mode 1 VM mode, any other value CABD mode; either callback
// may be null. The status of the first coding-library initialisation when that
// fails; 1190 when the run ends with a negative status (no report file, the
// control file not opened, a name prefix of the wrong length, VM mode reaching
// its first ECU); else 0 (failures inside the records are in the report).
int verplatzRun(VerplatzTextCallback text, VerplatzTickCallback tick, int mode);

// The version number text of the batch coding library ("VERPLATZ-LIB", "3.2.0").
const char* verplatzGetLibVersion();

// --- Settings, errors, files -------------------------------------------------------

// The settings file's path, "./verplatz.ini".
const CFilePath& verplatzIniPath();
// Open the settings file for the run (it is read once, here) and forget it
// again. False when it is there and cannot be read; its values are then
// unknown and the getters below give their defaults, which no run may take.
bool verplatzOpenIni();
void verplatzCloseIni();
// Act on the open settings file; without one the getters give the default.
void verplatzSetSection(const char* section);
std::string verplatzGetString(const char* key, const char* def);
int verplatzGetInt(const char* key, int def);

// Empties the error list with separator code 8.
void verplatzResetErrors();
// Reports an error of level 2 with one text (module, function and step as
// given) and returns code.
int verplatzSetError(int code, const char* module, const char* function, int step, const char* text);

// Copies a file byte for byte; the copy replaces the target only when complete.
// 1 when both files opened and nothing failed, else 0.
int verplatzCopyFile(const char* source, const char* target);

// --- The control-file reader ----------------------------------------------------------

// One fixed value pair of an X line.
struct VerplatzFswPsw {
    std::string fsw, psw;
};

// Reads the control file record by record. A line holds at most 2248
// characters with its line end (CR LF or LF); a longer one is a bad line.
// Field limits (a longer field makes its line bad): record number 3, FgNr 18,
// GM 9, SA 17, VN 11, sixth field 11, order text 2048, FSW and PSW names 25.
// The Y lines' pairs go straight into the coding library's ECU ident table.
class CSteuerDatei {
  public:
    // ReadLine results.
    enum { kLine = 1, kZRecord = 2, kARecord = 3, kEnd = -1, kBad = -2, kNotOpen = -3 };

    CSteuerDatei() = default;
    ~CSteuerDatei() { Close(); }
    CSteuerDatei(const CSteuerDatei&) = delete;
    CSteuerDatei& operator=(const CSteuerDatei&) = delete;

    // Resets the record state, closes an open file and opens path for reading.
    // 1 when it is open, else 0.
    int Open(const std::string& path);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    const std::string& GetPath() const { return path_; }

    // Reads the next line: kLine (line taken), kZRecord / kARecord (the open
    // record is complete; the line that showed it is read again next), kEnd,
    // kBad (a bad line, see GetLine), kNotOpen (also once a read failed: the
    // file is closed then, as a read that failed is no end of the file).
    int ReadLine();
    // Reads one record, the ECU ident table emptied first: 0 for a complete
    // record (a Z record's GM, SA, VN and, when sixth is given, its sixth
    // field copied out), kEnd, kBad (also an A record without order text),
    // kNotOpen.
    int ReadRecord(std::string* gm, std::string* sa, std::string* vn, std::string* sixth);

    // The last line read, with its line end as "\n" when it had one.
    std::string GetLine() const;
    const std::string& GetRecordNumber() const { return number_; }
    const std::string& GetFgNr() const { return fg_nr_; }
    const std::string& GetAuftrag() const { return order_; }
    char GetKind() const { return kind_; }
    const std::vector<VerplatzFswPsw>& GetFswPsw() const { return pairs_; }

  private:
    struct Line {
        std::string text;  // without its line end
        bool has_end = false;
        bool too_long = false;
    };
    bool NextLine(Line* line);
    int CloseRecord();
    void ClearRecord(char kind);
    bool ParseZ();
    bool ParseA();
    bool ReadContinuation();
    bool ParseX();
    bool ScanY();
    bool CheckM() const;

    FILE* file_ = nullptr;
    bool read_failed_ = false;  // a line read ended at a read error
    std::string path_;
    std::optional<Line> pending_;  // the line read again next
    Line line_;
    bool record_open_ = false;
    char kind_ = 'A';
    std::string number_, fg_nr_, gm_, sa_, vn_, sixth_, order_;
    std::vector<VerplatzFswPsw> pairs_;
};

// --- The report -------------------------------------------------------------------------

// REPORT.DAT in the directory of QXX_REP_DATEI_NAME (default "..\VMABLAGE",
// upper-cased): a title, the header with the date and time of the platform
// clock and the coding library's version, the control file's name, the lines
// of the run, and at the end the error-log section. Written in CR LF lines;
// write errors are ignored.
class CVerPlatzReport {
  public:
    CVerPlatzReport() = default;
    ~CVerPlatzReport() { Close(); }
    CVerPlatzReport(const CVerPlatzReport&) = delete;
    CVerPlatzReport& operator=(const CVerPlatzReport&) = delete;

    // Builds the path from the open settings file, creates the file anew and
    // writes title and header. 1, or 0 when it cannot be created.
    int Open();
    const CFilePath& GetPath() const { return path_; }
    void SetRecordNumber(const std::string& number) { number_ = number; }
    // "A #number: fg_nr t1 t2 t3" (number null: the current record number).
    void WriteRecord(const char* number, const char* fg_nr, const char* t1, const char* t2, const char* t3);
    // "E #number: text code text2", without the code field when code is 0.
    void WriteEvent(const char* number, const char* text, const char* text2, int code);
    // With new_line, "A #<current number>: " first; then "a b ".
    void WritePair(const char* a, const char* b, bool new_line);
    void EndLine();
    // The error-log section, then the file closed. When the report directory
    // is the error log's own directory the section writes nothing and the log
    // stays; otherwise ERROR.LOG there is deleted and the coding library's
    // error log, when there is one, copied there and deleted.
    void Finish();

  private:
    void Put(const std::string& text);
    void MoveErrorLog();
    void Close();

    CFilePath path_;
    FILE* file_ = nullptr;
    std::string number_;
};

// The ident-pair lines of the ECU ident table (7 pairs a line; none when empty).
void verplatzReportSgIdInfo(CVerPlatzReport* report);
// One fixed-value line per X pair of the current record.
void verplatzReportFswPsw(const CSteuerDatei& steuer, CVerPlatzReport* report);

// The VM program name of an ECU in a record, upper-cased: the VM prefix, the
// ECU name with "__" after a 2-character and "_" after a 3-character name, a
// point and the record number ("SER_", "ZV", "001": "SER_ZV__.001").
std::string verplatzVmName(const std::string& vm_prefix, const std::string& sg, const std::string& number);
// The net-data name, upper-cased: the 4-character net-data prefix and the VM
// program name from its fifth character on, or, without prefix, the ECU name
// and the VM program name from its ninth character on ("ZV.001"; an ECU name
// of five or more characters repeats its tail: "DME_NK" gives "DME_NKNK.001").
std::string verplatzNettoName(const std::string& nd_prefix, const std::string& sg,
                              const std::string& vm_name);

// The trace file of kind (0 ASW, 1 FSW/PSW) for the current record: the base
// name of the kind's trace file, a point and the record number, in nd_dir;
// empty when the kind's trace file cannot be placed (coapiGetTrace fails).
std::string verplatzTraceFileName(int kind, const std::string& nd_dir);
