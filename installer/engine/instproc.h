// Pieces the procedural engines share (repair, deinstallation, the
// single-phase install loop and the check pass): log lines formatted like
// printf, the success codes of scripts, the fields of a `file` element, the
// exclusion test, placing one file and waiting for it, and the state-record
// step. Called by the run thread.
#pragma once

#include <libxml/tree.h>

#include <string>

// Writes one log line at the level, formatted like printf.
void VProcLog(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// True for the script codes that mean success: 0, 10 and 16.
bool WProcIsSuccessCode(int code);

// The fields of a `file` element; target is the `target` text, or the
// `origin` text when there is no target.
struct ProcFile {
    std::string name, origin, target, type, md5, aname;
    bool persist = false;
};
ProcFile ProcReadFile(xmlNode* file);

// True when the element is excluded by its `include` (the medium's
// application kind) or by its `os` (logged at INFO with the context text when
// one is given).
bool WProcExcluded(xmlNode* node, const char* context);

// Places the file through the extraction hook into the folder under its own
// name and waits until the extracting thread has written it. 0; the hook's
// code; -11 when the extracting thread failed.
int WProcExtract(const char* package, const ProcFile& file, const char* folder);

// The version decision of the procedural engines: the package's version
// against the installed one, with the run's package-installed and delta
// flags set and the decision logged as "<function>(): ..." lines.
enum ProcVersion {
    kProcSameInstalled,   // the same or a newer version is installed
    kProcOlderInstalled,  // update (delta when the modes allow update only)
    kProcNotInstalled,    // install
    kProcRefused,         // not installed and the modes hold no install bit
    kProcCompareFailed,   // the installed version could not be read
};
// refused_level is the level of the refusal's line.
ProcVersion WProcDecideVersion(const char* function, const std::string& name, double version,
                               xmlNode* system_root, int modes, int refused_level);

// The state record notes the package running at the package bar's percent.
void VProcStateStep(const char* package);
