// Profile (ini) files of the coding library (CIniFile): typed reads and writes
// through the profile functions of platform/profile.h, section and key
// enumeration, and deletion of a section or a key by rewriting the file.
//
// A file named without drive and directory lies in the Windows directory. An
// operation given no section uses the object's default section. Texts returned
// by the read and enumeration functions stay valid until the next call of the
// same kind on the object. Not guarded: one thread uses an object at a time.
#pragma once

#include <string>
#include <vector>

#include "coding/base/dirpath.h"

class CIniFile {
  public:
    explicit CIniFile(const std::string& file);
    virtual ~CIniFile() = default;

    // The profile file (SetFullName; a bare name goes to the Windows directory).
    void SetFile(const std::string& file);
    const CFilePath& GetFile() const { return file_; }
    // The default section.
    void SetSection(const std::string& section) { section_ = section; }

    // The key's value, or def (null: "") when missing. A value of 30000 bytes
    // or more calls ValueTooLong() and gives null (the cut text is kept).
    const char* GetString(const char* key, const char* def, const char* section = nullptr);
    int GetInt(const char* key, int def, const char* section = nullptr);
    long GetLong(const char* key, long def, const char* section = nullptr);
    // Write the value (numbers as decimal text); 1 on success, 0 on failure.
    int WriteString(const char* key, const char* value, const char* section = nullptr);
    int WriteInt(const char* key, int value, const char* section = nullptr);
    int WriteLong(const char* key, long value, const char* section = nullptr);

    // With first 1 the names are read afresh from the file and the first is
    // returned; later calls return the next. Null when none is left.
    const char* GetNextSection(int first);
    const char* GetNextKey(int first, const char* section = nullptr);
    // 1 when the section or key exists (names read afresh, compared without
    // regard to case), else 0.
    int HasSection(const char* section);
    int HasKey(const char* key, const char* section = nullptr);

    // Rewrite the file without the section (with its header) or without the
    // key, comparing names exactly. The file is replaced atomically. 1, or 0
    // when it cannot be read or written (it is then unchanged).
    int DeleteSection(const char* section = nullptr);
    int DeleteKey(const char* key, const char* section = nullptr);

    // Deletes the file. 1 or 0.
    int Remove();
    // Takes the new name (SetFile) and renames the file to it. 1 or 0.
    int Rename(const std::string& new_name);

    // The file's whole text, read once, so that values taken from it come
    // from one read whose failure is seen: true with the text ("" when the
    // file is missing); false ("" too, and ReadFailed set) when it is there
    // and cannot be read.
    bool ReadText(std::string* content);

    // True once a read through this object found the file there but could
    // not read it (not missing: an I/O error, no permission). The values and
    // names it gave since are the defaults and empty lists, never the file's:
    // a caller whose values decide what is written or selected checks this.
    bool ReadFailed() const { return read_failed_; }

  protected:
    // Called when a value does not fit 30000 bytes.
    virtual void ValueTooLong() {}

  private:
    const char* Section(const char* section) const { return section ? section : section_.c_str(); }
    std::vector<std::string> LoadSections();
    std::vector<std::string> LoadKeys(const char* section);
    int Rewrite(const char* section, const char* key);

    CFilePath file_;
    std::string section_;
    std::vector<std::string> sections_, keys_;
    size_t next_section_ = 0, next_key_ = 0;
    bool read_failed_ = false;
    std::string result_, number_;
};
