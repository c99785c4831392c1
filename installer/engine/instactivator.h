// The activate phase of installation and update: per package it runs the
// check, pre and post scripts from where the load phase put them, moves each
// file and alternative name from its temporary name to its own name, expands
// archive files, creates the folders, deletes files of the old version that
// the new one no longer lists, and records the package's new description
// (the sections that ran and the components that received entries) in the
// system description, saved after every package (a save that fails is error
// 12 and stops the run). At the end it removes the temporary folders, copies
// the application components and, in an update without error, renews the
// installation's version in the system description: only then, so that an
// update failing in any package is offered again. One CActivator runs per
// run, after all loaders, on the run thread.
#pragma once

#include <string>
#include <vector>

#include "installer/engine/instworker.h"

class CActivator : public CWorker {
  public:
    // Phase "Activate".
    CActivator(const std::vector<InstPkg*>& packages, xmlDoc* sysdesc, double worker_version,
               InstNotifier* notifier);
    ~CActivator() override;

    // Moves each alias of the "|"-separated list (trimmed) from alias +
    // suffix to alias in the target folder and appends a `file` element
    // (name, md5, origin, target) per moved alias to dupefiles. 0; 1 the
    // folder cannot be normalised inside the target or an alias is no plain
    // name (nothing moved); 2 a move failed; 3 attributes not set.
    int DupeFiles(const std::string& origin, const std::string& target, const std::string& md5,
                  const std::string& aname, xmlNode* dupefiles);
    // Copies every file of install.xml's ac element from the package folder's
    // "ac" subfolder into the components folder; the first failure is error 6.
    void CopyAppComps();

  protected:
    void PreRun() override;
    int PostRun() override;
    void PreparePkgDesc(xmlNode* root) override;
    void PreComponentRun(xmlNode* component) override;
    void PostComponentRun(xmlNode* component) override;
    void ProcessFile(const std::string& path, const std::string& name, double version,
                     xmlNode* file) override;
    void ProcessDirectory(const std::string& name, double version, xmlNode* dir) override;
    void ProcessPreSection(const std::string& path, const std::string& name, double version,
                           xmlNode* section) override;
    void ProcessCheckSection(const std::string& path, const std::string& name, double version,
                             xmlNode* section) override;
    void PrePostSectionRun(xmlNode* root) override;
    void ProcessPostSection(const std::string& path, const std::string& name, double version,
                            xmlNode* section) override;
    void PostPackageRun(const std::string& path, const std::string& name, double version,
                        xmlNode* root) override;

  private:
    // Runs a section prepared by the load phase; *record gets the section
    // with the files it placed (or stays NULL).
    int RunSection(const std::string& path, xmlNode* section, xmlNode** record, bool timer);
    // The section's record (taken over; NULL: nothing) joins the new description.
    void AddSectionRecord(xmlNode* record);
    // Writes the new description into the system description: added for a
    // package not installed (one stopped before any of its files is not
    // added, and the files its sections placed are removed); for an
    // installed one it replaces the installed
    // description when every file was handled and something was added,
    // else what was placed joins the installed description, which keeps its
    // version (WMergePkgDescIntoSysDesc).
    void RecordPackage();
    // Writes the system description; a failed save is error 12.
    void SaveSysDesc();
    // Expands the placed archive folder "\" name into folder: 0 or non-zero.
    int ExpandArchive(const std::string& folder, const std::string& name, bool persist);
    // Deletes an expanded archive file (not an unpacked archive folder); a
    // failure fails the run and names the archive.
    void RemoveExpandedArchive(const std::string& archive);
    // Removes a folder the load phase made under its temporary name; one
    // that stays (its removal or a lookup on the way failed) fails the run
    // and is named, so the same run again removes it.
    void RemoveTempFolder(const std::string& folder);
    // Steps 2 to 7 of a file: false when the node must not be recorded.
    bool ActivateFile(xmlNode* file);
    void RecordFile(xmlNode* file, const std::string& name);
    // Removes what the load phase wrote for a package that is not activated
    // (a passing check, a pre script answering 16): the temporary copies of
    // its section files, files and alternative names.
    void RemoveLoadedTemps(xmlNode* root);

    xmlNode* dupefiles_ = nullptr;
    xmlNode* new_desc_ = nullptr;
    xmlNode* component_copy_ = nullptr;
    int node_count_ = 0;
    int entries_in_component_ = 0;
    bool deletable_ = false;
    bool all_files_handled_ = false;  // the components were processed without an error
    std::vector<std::string> temp_folders_;
};
