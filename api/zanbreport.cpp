// The coding report and the progress file.
#include "api/zanbreport.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "api/zanbconfig.h"
#include "api/zanbframe.h"
#include "api/zanbrec.h"
#include "api/zanbtrace.h"
#include "common/mt.h"
#include "platform/path.h"

namespace {

// Appends lines to a plain-text report and keeps a small progress file. zanbTraceReport walks a
// signature and hands each value to a line writer that picks the text by report kind; the writers
// end in ReportLine, which opens and closes the file for every line. The progress functions share
// one process-wide file name. The entry points take the recursive library lock before they touch
// that name or the report, so a caller that already holds it on the same thread can call in.
const char kDefaultReportFile[] = "..\\work\\TraceReport.trc";

std::string& ProgressFileName() {
    // Built on first use and returned by reference, so an assignment through it changes the name
    // for later calls. Use the reference with MtLibraryLock() held.
    static std::string name = "progress.txt";
    return name;
}

// Appends one line to the report file; a file that cannot be opened loses it.
void ReportLine(const std::string& line) {
    // The file name is read anew for each line, so a changed setting takes effect with the next
    // one. Mode "a" puts the line after what is there, and no handle stays open between lines.
    std::string file;
    zanbGetStringConfiguration(zanbZanSettings(), "TraceReportFilename", &file, kDefaultReportFile);
    FILE* f = platform::PathFopen(file, "a");
    if (!f) return;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
    std::fclose(f);
}

std::string LocalTimeText(const std::time_t* when, const char* format) {
    std::tm tm{};
    // A NULL or unconvertible time gives an empty text, so the report line still appears, without
    // its value. strftime returns 0 when the result does not fit buf, which ends in an empty text
    // too.
    if (!when || !localtime_r(when, &tm)) return "";
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

void VehicleLines(const ZANBCARDATA* car) {
    if (!car) return;
    ReportLine("BR: " + std::string(zanbFieldText(car->Br)));
    ReportLine("FG-Nr.: " + std::string(zanbFieldText(car->FgNr)));
    if (car->Type == ZANB_CARDATA_FA) {
        ReportLine("FA:");
        ReportLine(std::string(zanbFieldText(car->Ident.Fa.FaStream)));
    } else if (car->Type == ZANB_CARDATA_ZCS) {
        ReportLine("ZCS:");
        ReportLine("GM: " + std::string(zanbFieldText(car->Ident.Zcs.Gm)));
        ReportLine("SA: " + std::string(zanbFieldText(car->Ident.Zcs.Sa)));
        ReportLine("VN: " + std::string(zanbFieldText(car->Ident.Zcs.Vn)));
    }
}

void TextLine(int kind, const char* text) {
    // std::string must not be built from NULL, so a missing text becomes an empty one and its
    // label is still written; kind 3 drops an empty text.
    const std::string s = text ? text : "";
    switch (kind) {
        case 1:
            ReportLine("FKT: " + s);
            ReportLine("");
            break;
        case 2: ReportLine("NAEL: " + s); break;
        case 3:
            if (!s.empty()) ReportLine(s);
            break;
        case 4: ReportLine(s); break;
        case 5: ReportLine("SOLL CI: " + s); break;
        case 6: ReportLine("IST CI: " + s); break;
    }
}

void StepStatus(int code, const char* text) {
    if (code == 0) {
        ReportLine("STATUS: OK");
        ReportLine("");
        return;
    }
    ReportLine("STATUS: FEHLER");
    if (text && *text)
        ReportLine(zanbFormat("COAPI-%d: %s", code, text));
    else
        ReportLine(zanbFormat("COAPI-%d:", code));
}

void StatusLines(int kind, int code, const char* text) {
    if (kind == 2) ReportLine(code == 0 ? "GESAMTSTATUS: OK" : "GESAMTSTATUS: FEHLER");
    if (kind == 3) StepStatus(code, text);
}

}  // namespace

int zanbTraceReport(int kind, const char* signature, ...) {
    std::lock_guard<std::recursive_mutex> hold(MtLibraryLock());
    int on = 0;
    zanbGetBoolConfiguration(zanbZanSettings(), "TraceReport", &on, 0);
    if (!on || kind < 1 || kind > 6) return ZANB_ERR_REPORT_OFF;
    if (!signature || !*signature) return 0;
    va_list args;
    va_start(args, signature);
    int times = 0;
    // The arguments carry no type information: each letter must fetch its own values even when the
    // kind writes nothing for it, or the letters after it would read the wrong ones. An 'i' before
    // an 's' thus still takes its int.
    for (const char* letter = signature; *letter; ++letter) {
        switch (*letter) {
            case '@': {
                const ZANBCARDATA* car = va_arg(args, const ZANBCARDATA*);
                if (kind == 1) VehicleLines(car);
                break;
            }
            case 's': TextLine(kind, va_arg(args, const char*)); break;
            case 'e': {
                // Two statements fix the order, the int before the text; as arguments of one call
                // their evaluation order would be unspecified.
                int code = va_arg(args, int);
                const char* text = va_arg(args, const char*);
                StatusLines(kind, code, text);
                break;
            }
            case 'r': StatusLines(kind, va_arg(args, int), nullptr); break;
            case 'd': {
                const std::time_t* when = va_arg(args, const std::time_t*);
                if (kind == 2) ReportLine(LocalTimeText(when, "%d.%m.%Y"));
                break;
            }
            case 't': {
                const std::time_t* when = va_arg(args, const std::time_t*);
                // times counts within one call: the first 't' writes START, a further one ENDE. It
                // moves on for kind 2 only.
                if (kind == 2) ReportLine((times++ == 0 ? "START: " : "ENDE: ") + LocalTimeText(when, "%H:%M:%S"));
                break;
            }
            case 'l':
                va_arg(args, int);
                if (kind == 2) ReportLine(std::string(60, '-'));
                break;
            case 'i': va_arg(args, int); break;
            default: break;  // not a letter of the report: takes no value
        }
    }
    va_end(args);
    return 0;
}

int zanbSetProgressFilename(const char* name) {
    std::lock_guard<std::recursive_mutex> hold(MtLibraryLock());
    ProgressFileName() = name ? name : "";
    return 0;
}

int zanbGetProgressFilename(char* buffer, size_t size) {
    if (!buffer || size == 0) return ZANB_ERR_ARGUMENT;
    std::lock_guard<std::recursive_mutex> hold(MtLibraryLock());
    const std::string& name = ProgressFileName();
    // Leaves room for the terminator: with size 5, the 12 characters of "progress.txt" are cut to
    // 4 and the result is ZANB_ERR_TOO_LONG. size - 1 would wrap for 0, which is refused above.
    size_t n = std::min(name.size(), size - 1);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return n < name.size() ? ZANB_ERR_TOO_LONG : 0;
}

int zanbWriteProgressFile(int progress, double battery, double ignition) {
    std::lock_guard<std::recursive_mutex> hold(MtLibraryLock());
    // The client reads the file while it is rewritten: it sees the old or the
    // new content, never a part.
    const std::string text = zanbFormat("Progress=%i\nBattery=%.2f\nIgnition=%.2f\nTime=%s\n", progress, battery,
                                        ignition, zanbLocalTime("%a %b %e %H:%M:%S %Y").c_str());
    platform::PathWriteFileAtomic(ProgressFileName(), text);
    return 0;
}

int zanbRemoveProgressFile() {
    static const char kFunction[] = "zanbRemoveProgressFile()";
    std::lock_guard<std::recursive_mutex> hold(MtLibraryLock());
    int rc = 0;
    if (platform::PathRemove(ProgressFileName()) != 0) {
        // errno is saved before the trace call, which may change it.
        const int error = errno;
        zanbTraceSystemError(ZANB_TRACE_WARNING, "ZANB", __FILE__, kFunction, __LINE__);
        rc = error == ENOENT ? ZANB_ERR_PROGRESS_MISSING
             : (error == EACCES || error == EPERM) ? ZANB_ERR_PROGRESS_ACCESS
                                                    : ZANB_ERR_SYSTEM;
    }
    zanbTraceLeave(__FILE__, kFunction, __LINE__, rc);
    return rc;
}
