// The load phase of installation and update: every file and script of the
// packages to process is written beside its target under its own name plus
// the package's temporary suffix, target folders are created under temporary
// names, alternative names are copied, and application-component packages
// are copied into the components folder. Nothing is activated; CActivator
// moves everything into place. One CLoader runs per medium, on the run
// thread; members of zip packages are written by the extracting thread.
#pragma once

#include "installer/engine/instworker.h"

class CLoader : public CWorker {
  public:
    // Phase "Load"; next-medium-needed starts at 0.
    CLoader(const std::vector<InstPkg*>& packages, xmlDoc* sysdesc, double worker_version,
            InstNotifier* notifier);
    ~CLoader() override = default;

    // Set by Run when a package of the list is not on the current medium.
    bool NextMediumNeeded() const { return next_medium_needed_; }

    // Copies name + suffix of the target folder to each alias of the
    // "|"-separated list (trimmed) + suffix. 0; 1 the folder cannot be
    // normalised inside the target or an alias is no plain name (nothing
    // copied); 2 a copy failed; 3 attributes not set. Later aliases are still
    // copied after a failure.
    int DupeFiles(const std::string& name, const std::string& origin, const std::string& target,
                  const std::string& aname);
    // Copies every file of install.xml's ac element from the package folder's
    // "ac" subfolder into the components folder under name + suffix.
    void CopyAppComps();

  protected:
    void PreRun() override;
    int PostRun() override;
    void ProcessFile(const std::string& path, const std::string& name, double version,
                     xmlNode* file) override;
    void ProcessDirectory(const std::string& name, double version, xmlNode* dir) override;
    void ProcessPreSection(const std::string& path, const std::string& name, double version,
                           xmlNode* section) override;
    void ProcessCheckSection(const std::string& path, const std::string& name, double version,
                             xmlNode* section) override;
    void ProcessPostSection(const std::string& path, const std::string& name, double version,
                            xmlNode* section) override;
    void PostPackageRun(const std::string& path, const std::string& name, double version,
                        xmlNode* root) override;

  private:
    // Extracts the files of a check, pre or post section under their
    // temporary names, then one script step.
    void ExtractSection(const std::string& path, xmlNode* section);

    bool next_medium_needed_ = false;
};

// The SYSTEM line both phases write at their start: operation, application
// kind, version, build and date of the medium ("unknown" when missing).
void VLogMediumLine();
// The same line for another operation ("Deinstall").
void VLogMediumLineFor(const char* operation);
