// Directory and file path objects of the coding library (CDirPath, CFilePath).
//
// Paths are kept in the Windows form the configuration files use: an optional
// drive ("X:"), a directory that begins with the separator unless it begins
// with '.', and no trailing separator; the separator is '\' unless set
// otherwise. Files are opened through platform/path.h, which maps the form onto
// the host (a host path "/a/b" reads as "\a\b").
//
// Resolving a directory text: while the coding library's search path is not
// set (empty or "..\"), a relative text is taken relative to the program's own
// directory, and the process's current directory is moved there (and stays);
// with a search path set, the text is used as given. Path objects are built by
// one thread at a time.
#pragma once

#include <string>

class CDirPath {
  public:
    // The current directory (SetToCurrentDir).
    CDirPath();
    // The resolved directory text (SetDir).
    explicit CDirPath(const std::string& dir);
    virtual ~CDirPath() = default;

    // Resolves the text into drive and directory and sets them (Set).
    void SetDir(const std::string& text);
    CDirPath& operator=(const std::string& text) {
        SetDir(text);
        return *this;
    }
    // Stores the drive as given and the directory translated and normalised.
    void Set(const std::string& drive, const std::string& dir);
    // The current working directory (no drive on this platform).
    void SetToCurrentDir();

    const std::string& GetPath() const { return path_; }
    const std::string& GetDrive() const { return drive_; }
    const std::string& GetDir() const { return dir_; }
    char GetSeparator() const { return sep_; }
    void SetSeparator(char sep) { sep_ = sep; }

    // Changes the current directory to the drive (must be empty here) and the
    // directory. 1, or 0 after ChangeDirFailed().
    int ChangeTo(const std::string& drive, const std::string& dir);
    // 1 when the current directory could be changed to this path (it is
    // changed back at once), else 0.
    int Exists();
    // Paths compared without regard to case.
    bool operator==(const CDirPath& other) const;

    // Every '\' and '/' replaced by the separator.
    std::string Translate(const std::string& text) const;
    // "" (this platform has no drives).
    static std::string GetCurrentDrive();
    // The current working directory, resolved, in Windows form.
    std::string GetCurrentDir() const;

  protected:
    // Called after every change of drive and directory.
    virtual void PathChanged() {}
    // Called when changing into the directory fails.
    virtual void ChangeDirFailed() {}
    // Resolves a directory text (see above) into drive and directory.
    void Resolve(const std::string& text, std::string* drive, std::string* dir) const;

  private:
    std::string path_;
    std::string drive_;
    std::string dir_;
    char sep_ = '\\';
};

class CFilePath : public CDirPath {
  public:
    // Empty drive, directory and name (SetFullName with an empty text).
    CFilePath();
    // SetDirFile.
    CFilePath(const std::string& dir, const std::string& file);

    // Splits the text into drive, directory, name and extension, taking drive
    // and directory as they are (translated and normalised, not resolved).
    void SetFullName(const std::string& text);
    CFilePath& operator=(const std::string& text) {
        SetFullName(text);
        return *this;
    }
    // The name and extension of file (any directory in it dropped) in the
    // resolved directory text.
    void SetDirFile(const std::string& dir, const std::string& file);
    void SetDirNameExt(const std::string& dir, const std::string& name, const std::string& ext);
    void SetAll(const std::string& drive, const std::string& dir, const std::string& name,
                const std::string& ext);

    // drive + directory + separator + name + "." + extension (no separator
    // when drive and directory are empty, no "." twice).
    const std::string& GetFullName() const { return full_; }
    const std::string& GetFullPath() const { return full_; }
    const std::string& GetName() const { return name_; }
    const std::string& GetExt() const { return ext_; }
    const std::string& GetDirPath() const { return GetPath(); }

    // 1 when the file can be opened for binary reading.
    int Exists() const;
    // Full names compared without regard to case.
    bool operator==(const CFilePath& other) const;

  protected:
    void PathChanged() override;

  private:
    std::string full_;
    std::string name_;
    std::string ext_;
};

// The Windows form of a host path ('/' becomes '\').
std::string DirPathWindowsForm(const std::string& host);
