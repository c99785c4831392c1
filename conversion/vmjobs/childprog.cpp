// Child program start through the platform launcher, and the reader of a
// child's one result line.
#include "conversion/vmjobs/childprog.h"

#include <cstdio>
#include <cstring>

#include "coding/base/direkt.h"
#include "coding/base/sys_conf.h"
#include "conversion/vehicle/series.h"
#include "platform/envtable.h"
#include "platform/launch.h"
#include "platform/path.h"

const char kGprogProgramm[] = "progbld";
const char kGprogErg[] = "PROGBLD.ERG";

namespace {

struct KommandoName {
    int cmd;
    const char* name;
};
constexpr KommandoName kKommandos[] = {
    {GPROG_CHK_FGNR, "CHK_FGNR"},   {GPROG_CHK_GM, "CHK_GM"},       {GPROG_CHK_SA, "CHK_SA"},
    {GPROG_CHK_VN, "CHK_VN"},       {GPROG_CHK_AM, "CHK_AM"},       {GPROG_GEN_VMSNG, "GEN_VMSNG"},
    {GPROG_VN_UMSCHL, "VN_UMSCHL"}, {GPROG_SG_ERMITL, "SG_ERMITL"}, {GPROG_CS_AENDERN, "CS_AENDERN"},
    {GPROG_CS_OR, "CS_OR"},
};

const char* KommandoText(int cmd) {
    for (const KommandoName& k : kKommandos)
        if (k.cmd == cmd) return k.name;
    return nullptr;
}

std::string& ToolDir() {
    static std::string dir;
    return dir;
}

// The series name progbld gets for the vehicle type; null when none fits.
const char* SeriesFuer(int fzg_typ, const char* command) {
    if (const char* name = sysConfSeriesName(fzg_typ)) return name;
    const bool pruefung = std::strncmp(command, "CHK", 3) == 0 || std::strcmp(command, "CS_OR") == 0;
    return pruefung ? sysConfSeriesName(seriesPruefStandardTyp()) : nullptr;
}

// Builds progbld's argv; false (with the message printed) when the command or
// the vehicle type is not known.
bool GprogArgv(int cmd, int fzg_typ, std::vector<std::string>* argv) {
    const char* command = KommandoText(cmd);
    if (!command) {
        std::printf("run_gprog: Falsches Kommando!\n");
        return false;
    }
    const char* series = SeriesFuer(fzg_typ, command);
    if (!series) {
        std::printf("run_gprog: Falscher FzgTyp!\n");
        return false;
    }
    argv->push_back(command);
    argv->push_back(series);
    return true;
}

// The length of the command line the argv would have been joined into.
size_t ZeilenLaenge(const std::vector<std::string>& argv) {
    size_t n = 0;
    for (const std::string& item : argv)
        n += item.size() + 1;
    return n;
}

}  // namespace

void childSetToolDir(const std::string& dir) {
    ToolDir() = dir;
}

const std::string& childToolDir() {
    if (ToolDir().empty()) ToolDir() = platform::PathProgramDir();
    return ToolDir();
}

int run_gprog(const char* program, int cmd, int fzg_typ, const std::vector<std::string>& args) {
    const std::string name = program ? program : "";
    std::vector<std::string> argv = {name};
    if (name == kGprogProgramm && !GprogArgv(cmd, fzg_typ, &argv)) return -1;
    argv.insert(argv.end(), args.begin(), args.end());
    // The original cut a longer line inside an argument; such a call is refused.
    if (name.empty() || name.find('/') != std::string::npos || ZeilenLaenge(argv) > kChildZeileMax) {
        std::printf("Fehler beim Erzeugen des Sohn-Prozesses !\n");
        return -1;
    }
    platform::LaunchRequest request;
    request.program = childToolDir() + "/" + name;
    request.argv = argv;
    request.env = platform::EnvChildEnvironment();
    std::fflush(stdout);
    const platform::LaunchResult r = platform::LaunchRun(request);
    if (r.outcome == platform::LaunchOutcome::kNotStarted) {
        std::printf("Fehler beim Erzeugen des Sohn-Prozesses !\n");
        return -1;
    }
    return r.outcome == platform::LaunchOutcome::kExited ? r.code : -1;
}

namespace {

// The first line of the result file in the write directory, without its line
// end: 0, -1 no file or a read that failed (never a shorter line), -2 no line
// end where one is required.
int LeseErsteZeile(const char* file, bool ende_pflicht, std::string* zeile) {
    FILE* f = platform::PathFopen(dasWritePath(file), "rb");
    if (!f) return -1;
    // A result line is short; anything beyond a few kilobytes is not one.
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    const bool gelesen = !std::ferror(f);
    std::fclose(f);
    if (!gelesen) return -1;
    const size_t end = text.find('\n');
    if (end == std::string::npos && (ende_pflicht || text.size() == 4096)) return -2;
    *zeile = text.substr(0, end);
    if (!zeile->empty() && zeile->back() == '\r') zeile->pop_back();
    return 0;
}

// Splits the line from position at into the fields at the separator, the last
// field taking the rest: 0, or -2 when a field is missing or outside its width.
int TeileFelder(const std::string& zeile, size_t at, char trenner, const std::vector<ErgFeld>& felder,
                std::vector<std::string>* werte) {
    std::vector<std::string> gelesen;
    for (size_t i = 0; i < felder.size(); ++i) {
        const bool letztes = i + 1 == felder.size();
        const size_t ende = letztes ? std::string::npos : zeile.find(trenner, at);
        if (!letztes && ende == std::string::npos) return -2;
        std::string feld = zeile.substr(at, ende == std::string::npos ? std::string::npos : ende - at);
        if (feld.size() < felder[i].min || feld.size() > felder[i].max) return -2;
        gelesen.push_back(std::move(feld));
        at = ende + 1;
    }
    *werte = std::move(gelesen);
    return 0;
}

}  // namespace

int childLeseErgZeile(const char* file, const char* command, const std::vector<ErgFeld>& felder,
                      std::vector<std::string>* werte) {
    werte->clear();
    std::string zeile;
    if (const int rc = LeseErsteZeile(file, true, &zeile); rc != 0) return rc;
    const std::string kopf = std::string(command) + ",";
    if (zeile.compare(0, kopf.size(), kopf) != 0) return -2;
    return TeileFelder(zeile, kopf.size(), ',', felder, werte);
}

int childLeseErgWorte(const char* file, const std::vector<ErgFeld>& felder, std::vector<std::string>* werte) {
    werte->clear();
    std::string zeile;
    if (const int rc = LeseErsteZeile(file, false, &zeile); rc != 0) return rc;
    // One blank between fields: the last field must not hide a further one.
    size_t blanks = 0;
    for (const char c : zeile)
        blanks += c == ' ';
    if (felder.empty() || blanks != felder.size() - 1) return -2;
    return TeileFelder(zeile, 0, ' ', felder, werte);
}
