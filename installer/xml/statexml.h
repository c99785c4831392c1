// The state document State.xml of a two-phase installation: it tells an
// outside controller which package is being loaded or activated, how far each
// has come, which errors occurred, when the run waits for the next medium and
// how the run ended, and it lets a later run (load-only over several media,
// then activate-only) continue where the last one stopped.
//
// A document object lives for one phase: CLoadStateXml for the load phase,
// CActivateStateXml for the activate phase. It keeps the parsed file and
// saves it whole (through the atomic writer) after every change, so a reader
// always sees a complete document. An object whose document could not be had
// is disabled and does nothing. A failed save is logged and the run goes on.
// The file is not locked against other processes. Objects are used by the
// run thread only (archive member steps arrive while the run thread waits).
#pragma once

#include <libxml/tree.h>

#include <string>
#include <vector>

#include "installer/dialog/instprogress.h"

struct InstPkg;

class CStateXml {
  public:
    // Parses the file when it exists; a missing or unparsable file is replaced
    // by a new document (root `ZanInstaller`, pkgCount, pkgFinished 0), saved
    // at once. Without a root, or when the file is there but cannot be read
    // (it is never replaced then), the object is disabled (WARNING).
    CStateXml(const std::string& path, int package_count);
    // Saves once more when the last save failed, and frees the document.
    virtual ~CStateXml();
    CStateXml(const CStateXml&) = delete;
    CStateXml& operator=(const CStateXml&) = delete;

    // Writes the document to the path; false (WARNING) when it cannot be
    // written. Disabled or without a document: false, nothing written.
    bool Save();
    bool Disabled() const { return disabled_; }
    // False when the last save failed: the file on disk is not the document.
    bool Saved() const { return saved_; }

    // The package's progress in percent (see the phase variants).
    virtual void UpdatePackage(const std::string& name, int percent) = 0;
    // The first `package` element of that name gets an `error` child with the
    // text and its exitcode set to code; without such an element nothing is
    // added. Saves.
    void SetPackageError(const std::string& name, int code, const std::string& text);

    // Whether a single-phase run may start on the file at path: a missing or
    // unparsable file allows only a load-only run; "extracted" only an
    // activate-only run; "finished" is deleted and allows a load-only run;
    // "extracting" and "waiting" only a load-only run; other states any run.
    // A package element with an empty name or state, or an "extracted" one
    // that list (when given) does not name, refuses the run, as does an empty
    // root state, and a file that is there but cannot be read (*unreadable,
    // when given, says so).
    static bool Validate(const std::string& path, const InstPkg* list, bool load_selected,
                         bool* unreadable = nullptr);

    // True when the file records a set whose runs have not ended (root state
    // "extracting", "waiting", "extracted" or "running") or is there but
    // cannot be read: a refused run leaves such a file as it is, so that the
    // step that fits it still can be run.
    static bool HoldsOpenSet(const std::string& path);
    // The root's `state` of the file ("" when there is none, the file is
    // missing or does not parse); false when the file cannot be read.
    static bool ReadRootState(const std::string& path, std::string* state);

  protected:
    // Replaces the document by a new one (root `ZanInstaller`, pkgCount,
    // pkgFinished 0), saved at once.
    void BeginDocument(int package_count);
    // Without a root: the object does nothing from now on (WARNING).
    void Disable();

    std::string path_;
    bool disabled_ = false;
    bool saved_ = true;
    xmlDoc* doc_ = nullptr;
    xmlNode* root_ = nullptr;
    xmlNode* current_ = nullptr;  // the package element being worked on
};

// The load phase's document: root state "extracting" at construction. A
// file whose root records no load in progress ("extracting", "waiting") is
// an earlier operation's (an activation or a removal that could not record
// its end): a new document is begun over it.
class CLoadStateXml : public CStateXml {
  public:
    CLoadStateXml(const std::string& path, int package_count);
    // A new name ends the current element ("extracted", 100, counted in
    // pkgExtracted) and starts a new one ("extracting"); the same name sets
    // its process. An empty name does nothing. The very first package started
    // is not counted: FinishLoad makes the count complete. A package that an
    // earlier load of the set left "extracting" (its end could not be
    // recorded) gets its new element in the place of that one.
    void UpdatePackage(const std::string& name, int percent) override;
    // code 0: every package element "extracted" with 100, pkgExtracted their
    // number, and with complete the root "extracted". Other codes: root
    // "finished" and a FinishedInstallation with the code. With complete the
    // ChangeMediaID is removed. Saves.
    void FinishLoad(int code, bool complete);
    // ChangeMediaID + 1 (1 at the first request), root "waiting". Saves.
    void RequestNextMedium();
};

// The activate phase's document: root state "running" at construction.
class CActivateStateXml : public CStateXml {
  public:
    CActivateStateXml(const std::string& path, int package_count);
    // A name other than the current element's (an empty name too) finishes
    // that element ("finished", 100) and counts it in pkgFinished; a non-empty
    // name then starts its element ("running"), or sets the process of the
    // current one.
    void UpdatePackage(const std::string& name, int percent) override;
    // Root "finished"; code 0 sets pkgFinished to pkgCount and, with
    // package_completed, finishes the current element. Appends a
    // FinishedInstallation with the code. Saves.
    void FinishActivation(int code, bool package_completed);
    // Ends the document of a killed run: every package element it left
    // "extracting" or "running" becomes "finished", with 100 when the run was
    // brought to a good end (code 0), else with the code as its exitcode;
    // then as FinishActivation (code, false).
    void FinishInterrupted(int code);
    // The same for the file at path when its root has ended already (the run
    // that finished a killed one ended it): only the package elements left
    // open end. Saves when one did.
    static void EndOpenPackages(const std::string& path, int code);
};

// Appends to names the `name` of every package element in state "extracted";
// false when the file is missing, does not parse or has no root.
bool LMReadExtractedPackages(const std::string& path, std::vector<std::string>* names);
// Removes from the work list every package the file records as extracted
// while its root records a load in progress (INFO per package).
void LMSkipExtractedPackages(const std::string& path, std::vector<InstPkg*>* work);

// The plain notifier that also keeps the state document up to date: errors
// go to SetPackageError, file, folder, script and member steps to
// UpdatePackage with the package bar's percent, and a package end without
// error closes the activate phase's current element. The document is not
// owned and may be null (then it is the plain notifier).
class CStateXmlNotifier : public CProgressNotifier {
  public:
    CStateXmlNotifier(int package_count, CStateXml* doc, bool split, bool second_phase, const char* name);
    void OnError(int code, const std::string& text) override;
    void OnFileDone(const std::string& name) override;
    void OnDirectoryDone(const std::string& path) override;
    void OnScriptEnd() override;
    void OnMemberDone(const std::string& package) override;
    void OnPackageEnd(bool error) override;

  private:
    void Update(const std::string& name);
    CStateXml* doc_;
};
