// The two-phase engine of installation and update: CWorker owns the package
// loop, the per-package decision whether and how a package is processed, the
// walk over a package description in a fixed order, the error bookkeeping and
// the temporary-name rule. The load phase (CLoader) and the activate phase
// (CActivator) fill in its slots.
//
// A worker is created per phase on the run thread, run once and destroyed.
// It registers with the process's watch thread: Break (watch thread) and Run
// (run thread) may touch the error state at the same time, so the error code
// is atomic and the error list is guarded by a lock; the first code still
// wins and no text is lost. The string and XML helpers below are shared by
// both phases.
#pragma once

#include <libxml/tree.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "installer/app/instwatch.h"
#include "installer/dialog/instprogress.h"
#include "installer/media/fileinfo.h"

struct InstPkg;

// Error codes of the engine and its phases.
enum WorkerError {
    kWkNoSysDesc = 1,
    kWkNoPackage = 2,
    kWkVersionCompare = 3,
    kWkNodeIncomplete = 4,
    kWkDuplicate = 5,
    kWkRepository = 6,
    kWkExtract = 7,
    kWkActivate = 8,
    kWkOutOfMemory = 9,
    kWkBreak = 10,
    kWkScript = 11,
    kWkSaveSysDesc = 12,
};

// What every temporary name holds after the name it stands for.
constexpr const char* kInstTempMark = "~INS~TMP~";

class CWorker : public CBreakable {
  public:
    // Copies the list (not the records), keeps the document and the notifier
    // (neither owned), splits the worker version and registers with the
    // watch thread. Without a system description the error code is 1.
    CWorker(const std::vector<InstPkg*>& packages, xmlDoc* sysdesc, double worker_version,
            InstNotifier* notifier);
    // Watch thread: records error 10 "The operation is breaked".
    void Break() override;
    ~CWorker() override;

    // The package loop; returns at once with the error code when one is set,
    // else what PostRun returns.
    int Run();

    // Keeps the code only when none is set yet; always appends the text.
    void SetError(int code, const std::string& text);
    // Appends the text without setting a code.
    void AddMessage(const std::string& text);
    bool HasError() const { return error_code_.load() != 0; }
    int ErrorCode() const { return error_code_.load(); }
    size_t ErrorCount() const;
    // The last text of the error list, "" when it is empty.
    std::string LastError() const;
    std::vector<std::string> Errors() const;
    const std::vector<InstPkg*>& Packages() const { return packages_; }

    // kInstTempMark + V(worker version) + "_" + package name + "_" +
    // V(package version), V writing the four version parts as "%03d" each;
    // the subminor part is truncated from the double (1.2.3.4 gives
    // 001002003003), the same in both phases.
    static std::string BuildTempSuffix(double worker_version, const std::string& name,
                                       double package_version);

  protected:
    // Slots, in their order. ParseVersionCompareResult decides from the
    // version comparison (0 same or newer installed, 1 older installed, 3 not
    // installed, else failure) and the allowed-mode bits whether the package
    // is processed, and sets the processing, package-installed and delta flags.
    virtual bool ParseVersionCompareResult(int result, int modes);
    virtual void PreRun() {}
    virtual int PostRun() { return ErrorCode(); }
    // Base: rebuilds the changed-files list from the package and the system
    // description (files new or changed against the installed version).
    virtual void PreparePkgDesc(xmlNode* root);
    virtual void PreComponentRun(xmlNode*) {}
    virtual void PostComponentRun(xmlNode*) {}
    virtual void ProcessFile(const std::string& path, const std::string& name, double version,
                             xmlNode* file) = 0;
    virtual void ProcessDirectory(const std::string& name, double version, xmlNode* dir) = 0;
    virtual void ProcessPreSection(const std::string& path, const std::string& name, double version,
                                   xmlNode* section) = 0;
    virtual void ProcessCheckSection(const std::string& path, const std::string& name, double version,
                                     xmlNode* section) = 0;
    virtual void PrePostSectionRun(xmlNode*) {}
    virtual void ProcessPostSection(const std::string& path, const std::string& name, double version,
                                    xmlNode* section) = 0;
    virtual void PostPackageRun(const std::string& path, const std::string& name, double version,
                                xmlNode* root) = 0;

    // True when the file (target folder text, name) or one of its alternative
    // names (the `aname` list) is in the changed-files list; false also
    // without a list. A duplicate left at the old version by a failed run
    // makes its file changed, so the run again places both.
    bool IsChangedFile(const std::string& target, const std::string& name, const std::string& aname = "");
    xmlNode* SysRoot() const;

    InstNotifier* notifier_;
    std::string phase_name_;
    std::vector<InstPkg*> packages_;
    xmlDoc* sysdesc_;
    bool processing_ = false;
    FileInfoList* changed_files_ = nullptr;
    std::string suffix_;
    int worker_version_[4] = {0, 0, 0, 0};
    double worker_version_number_ = 0;
    InstPkg* current_ = nullptr;

  private:
    void ProcessPackage(InstPkg* pkg, xmlNode* root);
    void ProcessComponent(InstPkg* pkg, xmlNode* component);

    std::atomic<int> error_code_{0};
    mutable std::mutex errors_lock_;
    std::vector<std::string> errors_;
};

// The attribute's value, "" when it is missing.
std::string GetXmlAttribute(xmlNode* node, const char* name);
// The text of the first child element of that name, "" when it is missing.
std::string GetXmlChildText(xmlNode* node, const char* name);
// Sets the attribute, creating it when missing.
void SetXmlAttribute(xmlNode* node, const char* name, const std::string& value);
// Appends to list every piece of text between separator characters (an empty
// text gives nothing, consecutive separators give empty pieces), each trimmed
// of leading and trailing white space when trim is set.
void SplitString(const std::string& text, std::vector<std::string>* list, const char* separator, bool trim);
// The system's text for the last OS error (errno), "" when there is none.
std::string GetLastErrorText();
// The element children of node named name, in order.
std::vector<xmlNode*> ChildElements(xmlNode* node, const char* name);
