// The multi-medium flow over the load and activate phases, the phase
// selection, the fit of a single-phase run to the state file, the package
// descriptions of other media and the next-medium prompt.
#include "installer/engine/instmulti.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/engine/instactivator.h"
#include "installer/engine/instloader.h"
#include "installer/engine/instpkg.h"
#include "installer/engine/instresume.h"
#include "installer/media/instextract.h"
#include "installer/media/instpath.h"
#include "installer/xml/statexml.h"
#include "installer/xml/xmldoc.h"
#include "platform/console.h"
#include "platform/path.h"

namespace {

// The folder of medium k inside the description folder.
std::string MediumFolder(const std::string& descriptions, int k) {
    const InstMedium& m = InstMediumState();
    char name[64];
    std::snprintf(name, sizeof name, "_%d.%d.%d.%d_DVD_%d", m.version[0], m.version[1], m.version[2],
                  m.version[3], k);
    std::string folder;
    SpliceFileName(descriptions.c_str(), (m.application + name).c_str(), &folder);
    return folder;
}

// The package.xml of the package in a medium folder, "" when there is none
// (a name that is no plain name has none).
std::string DescriptionFile(const std::string& medium_folder, const std::string& name) {
    if (!WIsPlainName(name)) return "";
    std::string folder, file;
    SpliceFileName(medium_folder.c_str(), name.c_str(), &folder);
    SpliceFileName(folder.c_str(), "package.xml", &file);
    // One that cannot be looked up is there as far as the run knows: its
    // read then fails and stops the run.
    return platform::PathIsMissing(file) ? "" : file;
}

struct Marks {
    bool seen = false;
    bool open = true;
};

// Reads, validates and links one description found for pkg. True when it
// linked to pkg itself; a description pkg already has from the medium stays.
bool LinkDescription(InstPkg* list, InstPkg* pkg, const std::string& file) {
    int err = 0;
    xmlDoc* doc = XmlParseFile(file, true, &err);
    if (err != 0) {
        // A description that cannot be read is no package missing from the set.
        VNoteUnreadable("the package description", file);
        return false;
    }
    if (!doc || WValidateDocument(doc) != 0) {
        WLogFmtS("LMReadPkgDescFromAdditionalDir(): %s is not a valid XML", file.c_str(), kLogAlert);
        XmlFreeDoc(doc);
        return false;
    }
    const std::string name = PchGetPropXnd(PxndGetRootElement(doc), "name").value_or("");
    if (name != pkg->name) {
        PAddDocToList(doc, list);
        return false;
    }
    pkg->modes = WSetPkgModes(doc);
    if (pkg->description)
        XmlFreeDoc(doc);
    else
        PAddDocToList(doc, list);
    return true;
}

// A phase's worker ended with error code rc: the run-failed flag (when
// given) is set and its texts are counted as errors. 8 for a break, else 9.
int PhaseFailed(const CWorker& worker, int rc, int* failed) {
    if (failed) *failed = 1;
    WAddErrorCount(int(worker.ErrorCount()));
    return rc == kWkBreak ? kFlowCancelled : kFlowError;
}

// The state document's code for a failed phase: -2 cancelled, -1 error.
int StateCode(int result) {
    return result == kFlowCancelled ? -2 : -1;
}

// A single-phase run's State.xml is what the next run goes on from. One
// whose last save failed (tried once more) fails the run, which names it; a
// load keeps what it loaded then: the file's last good save counts no package
// beyond it, so the file and the disk agree and the same step again, once the
// file can be written, goes on from there. True when the run keeps it so.
bool StateLeftUnsaved(CStateXml* doc) {
    if (!doc || !WSinglePhase()) return false;
    if (!doc->Saved()) doc->Save();
    if (doc->Saved()) return false;
    VNoteUnfinished("Could not write the state file", InstRunState().state_file);
    InstRunState().state_unsaved = true;
    return true;
}

// A single-phase run whose State.xml cannot be read when its phase begins
// (though it could be at the check before) stops there, changes nothing and
// names the file: its set stays as the file records it. True when it stops.
bool StateUnread(const CStateXml* doc) {
    if (!doc || !doc->Disabled() || !WSinglePhase()) return false;
    VNoteUnreadable("the state file", InstRunState().state_file);
    InstRunState().state_unread = true;
    return true;
}

// One CLoader per medium until no package of the work list is left or the
// run ends: 0 done, else the flow's result (the document finished).
int LoadMedia(std::vector<InstPkg*>* work, xmlDoc* sysdesc, double worker_version,
              CStateXmlNotifier* notifier, CLoadStateXml* doc, InstPkg* list, int* failed,
              bool* next_needed) {
    while (!work->empty()) {
        CLoader loader(*work, sysdesc, worker_version, notifier);
        const int rc = loader.Run();
        if (rc != 0) {
            const int result = PhaseFailed(loader, rc, failed);
            if (doc) doc->FinishLoad(StateCode(result), true);
            StateLeftUnsaved(doc);
            return result;
        }
        std::vector<InstPkg*> left;
        for (InstPkg* pkg : *work) {
            if (pkg->package_path.empty()) {
                left.push_back(pkg);
                continue;
            }
            WLogFmtS(
                "LMInstallAllPackages: package \"%s\" is processed and will be removed from the installation "
                "list.",
                pkg->name.c_str(), kLogInfo);
        }
        *work = left;
        *next_needed = loader.NextMediumNeeded();
        if (!*next_needed) return kFlowOk;
        if (WSinglePhase()) {
            WLogMessage("LMInstallAllPackages: Next DVD is needfull. Write request in STATE.XML", kLogInfo);
            if (doc) doc->RequestNextMedium();
            return kFlowOk;
        }
        if (!WAskForNextDisc()) {
            if (doc) doc->FinishLoad(-2, false);
            return kFlowCancelled;
        }
        VSearchArchives(list);
    }
    *next_needed = false;
    return kFlowOk;
}

std::vector<InstPkg*> WorkList(InstPkg* list) {
    std::vector<InstPkg*> work;
    for (; list; list = list->next)
        work.push_back(list);
    return work;
}

// A run that finishes a killed activation writes the state document only
// when it is asked to: it is no activate-only run of the command line.
bool StateDocumentOn() {
    const InstRun& run = InstRunState();
    return (WSinglePhase() && !run.finishing_activation) || run.state_enabled;
}

int LoadPhase(InstPkg* list, xmlDoc* sysdesc, double worker_version, int* failed) {
    std::vector<InstPkg*> work = WorkList(list);
    const int count = int(work.size());
    const bool split = WLoadPhaseSelected() && WActivatePhaseSelected();
    std::unique_ptr<CLoadStateXml> doc;
    if (StateDocumentOn()) doc = std::make_unique<CLoadStateXml>(InstRunState().state_file, count);
    if (StateUnread(doc.get())) return kFlowError;
    CStateXmlNotifier notifier(count, doc.get(), split, false, nullptr);
    if (WSinglePhase()) LMSkipExtractedPackages(InstRunState().state_file, &work);
    bool next_needed = false;
    const int rc =
        LoadMedia(&work, sysdesc, worker_version, &notifier, doc.get(), list, failed, &next_needed);
    if (rc != kFlowOk) return rc;
    if (doc) doc->FinishLoad(0, !next_needed);
    // A load-only run whose State.xml could not record its end fails; the
    // set stays open.
    const bool unsaved = StateLeftUnsaved(doc.get());
    doc.reset();
    LMCloseArchive();
    if (!unsaved) return kFlowOk;
    *failed = 1;
    return kFlowError;
}

int ActivatePhase(InstPkg* list, xmlDoc* sysdesc, double worker_version, int* failed) {
    std::vector<InstPkg*> work = WorkList(list);
    const int count = int(work.size());
    const bool load = WLoadPhaseSelected();
    VRunRecordActivate();
    std::unique_ptr<CActivateStateXml> doc;
    if (StateDocumentOn()) doc = std::make_unique<CActivateStateXml>(InstRunState().state_file, count);
    if (StateUnread(doc.get())) return kFlowError;
    CStateXmlNotifier notifier(count, doc.get(), load, load, "Activation");
    CActivator activator(work, sysdesc, worker_version, &notifier);
    const int rc = activator.Run();
    if (rc != 0) {
        const int result = PhaseFailed(activator, rc, failed);
        if (doc) {
            doc->FinishActivation(StateCode(result), false);
            if (!doc->Saved()) doc->Save();
            InstRunState().activation_failure_unsaved = WSinglePhase() && !doc->Saved();
        }
        return result;
    }
    if (doc) doc->FinishActivation(0, true);
    // The activation is done; a State.xml that could not record its end is
    // named, and the run control fails the run (a later load begins a new
    // document over one an earlier operation left open).
    StateLeftUnsaved(doc.get());
    return kFlowOk;
}

}  // namespace

bool WLoadPhaseSelected() {
    return InstRunState().load_phase;
}

bool WActivatePhaseSelected() {
    return InstRunState().activate_phase;
}

bool WMultiMediumMode() {
    return InstMediumState().multi_medium_descriptions;
}

void VSelectLoadPhase() {
    InstRunState().load_phase = true;
}

void VSelectActivatePhase() {
    InstRunState().activate_phase = true;
}

bool WAnyPhaseSelected() {
    return WLoadPhaseSelected() || WActivatePhaseSelected();
}

bool WSinglePhase() {
    return WLoadPhaseSelected() != WActivatePhaseSelected();
}

bool WCheckStateFile(const InstPkg* list, bool* unreadable) {
    const InstRun& run = InstRunState();
    if (unreadable) *unreadable = false;
    if (WSinglePhase()) return CStateXml::Validate(run.state_file, list, WLoadPhaseSelected(), unreadable);
    if (run.state_enabled && !run.state_file.empty()) platform::PathRemove(run.state_file);
    return true;
}

void LMReadPkgDescFromAdditionalDir(InstPkg* list, const char* package_folder) {
    if (!list || !package_folder) {
        WLogMessage("LMReadPkgDescFromAdditionalDir(): invalid arguments", kLogPanic);
        return;
    }
    std::string descriptions;
    SpliceFileName(package_folder, "pkg_descr", &descriptions);
    const int kind = WIsDirectory(descriptions.c_str());
    // Folders that may hold descriptions are never taken for missing ones.
    if (kind < 0) {
        VNoteUnreadable("the medium folder", descriptions);
        return;
    }
    const bool folder = kind == 1;
    const bool multi = folder && !WAllPkgsHaveDesc(list);
    WLogMessage(multi ? "LMReadPkgDescFromAdditionalDir(): multi-DVD mode"
                      : "LMReadPkgDescFromAdditionalDir(): single-DVD mode",
                kLogInfo);
    InstMediumState().multi_medium_descriptions = multi;
    if (!folder) return;
    std::vector<std::pair<InstPkg*, Marks>> packages;
    for (InstPkg* p = list; p; p = p->next)
        packages.push_back({p, Marks{}});
    for (int k = 1;; ++k) {
        const std::string medium = MediumFolder(descriptions, k);
        const int medium_kind = WIsDirectory(medium.c_str());
        if (medium_kind < 0) {
            VNoteUnreadable("the medium folder", medium);
            return;
        }
        if (medium_kind != 1) break;
        WLogFmtS("LMReadPkgDescFromAdditionalDir(): read addition desc from [%s]", medium.c_str(), kLogDebug);
        for (auto& [pkg, marks] : packages) {
            if (!marks.open) continue;
            const std::string file = DescriptionFile(medium, pkg->name);
            if (file.empty()) continue;
            marks.open = false;
            if (marks.seen) continue;
            marks.seen = true;
            if (LinkDescription(list, pkg, file)) marks.open = true;
        }
    }
    for (auto& [pkg, marks] : packages) {
        if (marks.open && marks.seen) continue;
        XmlFreeDoc(pkg->description);
        pkg->description = nullptr;
        pkg->package_path.clear();
        if (!marks.seen)
            WLogFmtS("LMReadPkgDescFromAdditionalDir(): description not found [%s]", pkg->name.c_str(),
                     kLogAlert);
    }
}

bool WRunFitsStateFile(const InstPkg* list, bool* unreadable) {
    if (unreadable) *unreadable = false;
    // A run that finishes a killed activation needs no fit to the state file:
    // the killed run had it.
    return !WSinglePhase() || InstRunState().finishing_activation || WCheckStateFile(list, unreadable);
}

int LMInstallAllPackages(InstPkg* list, xmlDoc* sysdesc, int* failed) {
    if (!list || !sysdesc || !failed) {
        if (failed) *failed = 1;
        return kFlowNoArgs;
    }
    const double worker_version = DGetPkgVersion(PxndGetRootElement(sysdesc));
    if (WLoadPhaseSelected()) {
        const int rc = LoadPhase(list, sysdesc, worker_version, failed);
        if (rc != kFlowOk) return rc;
    }
    if (!WActivatePhaseSelected()) return kFlowOk;
    return ActivatePhase(list, sysdesc, worker_version, failed);
}

bool WAskForNextDisc() {
    const int answer = WAskOkCancel("Please, insert the next disk");
    if (answer >= 0) return answer == 1;
    std::fputs("Please, insert the next disk and press any key, C for cancel:", stdout);
    std::fflush(stdout);
    const int key = platform::ConsoleReadKey(STDIN_FILENO);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    // No input at all (end of input, a read error) is a Cancel: a run without
    // a user would otherwise search the same medium and ask again for ever.
    return key >= 0 && key != 'c' && key != 'C';
}
