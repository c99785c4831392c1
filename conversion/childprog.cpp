// Child program start through the platform launcher, and the reader of a
// child's one result line.
#include "conversion/childprog.h"

#include <cstdio>
#include <cstring>

#include "coding/base/direkt.h"
#include "coding/base/sys_conf.h"
#include "conversion/series.h"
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
    request.env = platform::LaunchCurrentEnvironment();
    std::fflush(stdout);
    const platform::LaunchResult r = platform::LaunchRun(request);
    if (r.outcome == platform::LaunchOutcome::kNotStarted) {
        std::printf("Fehler beim Erzeugen des Sohn-Prozesses !\n");
        return -1;
    }
    return r.outcome == platform::LaunchOutcome::kExited ? r.code : -1;
}

int childLeseErgZeile(const char* file, const char* command, const std::vector<ErgFeld>& felder,
                      std::vector<std::string>* werte) {
    werte->clear();
    FILE* f = platform::PathFopen(dasWritePath(file), "rb");
    if (!f) return -1;
    // A result line is short; anything beyond a few kilobytes is not one.
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    const size_t end = text.find('\n');
    if (end == std::string::npos) return -2;
    std::string zeile = text.substr(0, end);
    if (!zeile.empty() && zeile.back() == '\r') zeile.pop_back();
    const std::string kopf = std::string(command) + ",";
    if (zeile.compare(0, kopf.size(), kopf) != 0) return -2;
    std::vector<std::string> gelesen;
    size_t at = kopf.size();
    for (size_t i = 0; i < felder.size(); ++i) {
        const bool letztes = i + 1 == felder.size();
        const size_t komma = letztes ? std::string::npos : zeile.find(',', at);
        if (!letztes && komma == std::string::npos) return -2;
        std::string feld = zeile.substr(at, komma == std::string::npos ? std::string::npos : komma - at);
        if (feld.size() < felder[i].min || feld.size() > felder[i].max) return -2;
        gelesen.push_back(std::move(feld));
        at = komma + 1;
    }
    *werte = std::move(gelesen);
    return 0;
}
