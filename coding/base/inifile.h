// Profile (ini) files of the coding library (CIniFile): typed reads and writes
// through the profile functions of platform/profile.h, section and key
// enumeration, and deletion of a section or a key by rewriting the file.
//
// An object is made by Load, which reads the file once: a file that is there
// and cannot be read (an I/O error, no permission) fails there, so no getter
// ever hands out a default for a value the file holds. A missing file loads
// as an empty one (every getter gives its default). The getters answer from
// that one read; the writes and deletions change the file and the object's
// text alike.
//
// A file named without drive and directory lies in the Windows directory. An
// operation given no section uses the object's default section. Texts returned
// by the read and enumeration functions stay valid until the next call of the
// same kind on the object. Not guarded: one thread uses an object at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "coding/base/dirpath.h"

class CIniFile {
  public:
    // Reads the profile file (SetFullName; a bare name goes to the Windows
    // directory) once. The object, or null with errno set when the file is
    // there and cannot be read whole. Ini is CIniFile or a class derived from
    // it with a public constructor taking the file name.
    template <class Ini = CIniFile>
    [[nodiscard]] static std::unique_ptr<Ini> Load(const std::string& file) {
        std::unique_ptr<Ini> ini(new Ini(file));
        if (!static_cast<CIniFile*>(ini.get())->ReadFile()) return nullptr;
        return ini;
    }
    virtual ~CIniFile() = default;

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

    // With first 1 the names are taken from the file's text and the first is
    // returned; later calls return the next. Null when none is left.
    const char* GetNextSection(int first);
    const char* GetNextKey(int first, const char* section = nullptr);
    // 1 when the section or key exists (names compared without regard to
    // case), else 0.
    int HasSection(const char* section);
    int HasKey(const char* key, const char* section = nullptr);

    // Rewrite the file without the section (with its header) or without the
    // key, comparing names exactly. The file is read afresh and replaced
    // atomically. 1, or 0 when it cannot be read or written (it is then
    // unchanged).
    int DeleteSection(const char* section = nullptr);
    int DeleteKey(const char* key, const char* section = nullptr);

    // Deletes the file (the object's text becomes empty). 1 or 0.
    int Remove();
    // Renames the file to the new name, which the object then names. 1 or 0.
    int Rename(const std::string& new_name);

    // The file's whole text as loaded ("" for a missing file).
    const std::string& Text() const { return text_; }

  protected:
    // An object without text; Load makes one and reads the file.
    explicit CIniFile(const std::string& file);
    // Called when a value does not fit 30000 bytes.
    virtual void ValueTooLong() {}

  private:
    void SetFile(const std::string& file);
    bool ReadFile();
    const char* Section(const char* section) const { return section ? section : section_.c_str(); }
    std::vector<std::string> LoadSections() const;
    std::vector<std::string> LoadKeys(const char* section) const;
    int Edit(const char* section, const char* key, const char* value);
    int Rewrite(const char* section, const char* key);

    CFilePath file_;
    std::string text_;
    std::string section_;
    std::vector<std::string> sections_, keys_;
    size_t next_section_ = 0, next_key_ = 0;
    std::string result_, number_;
};
