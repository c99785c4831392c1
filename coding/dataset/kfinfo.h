// The KF info file as a class: per ECU member an info text in the user's
// language, and three labels that build the text shown for a member without
// one ("ECU = 12, ADDR = 30").
//
// The file is the converted "info." + language of the conversion directory
// (coapikf getInfoFile, which falls back to German when the language had no
// info file at the data-set start). Its records: $AA (SGNR, SGADDR, SGPRIO,
// SGBEZ, SGINFO), $ECUINDEXTEXT, $ECUADDRTEXT and $PRIODEFAULTTEXT (TEXT).
// Use: build an object, call GetText, let it go (its destructor closes a file
// left open).
//
// Every method returns 0 or an error code, reported to the error manager with
// level 2, module "KFINFO" and the function "CKfInfo::" + method. 3026 is the
// end of the file and is not reported. The file is a record file of the
// process-wide record reader: one file is read at a time, by one thread.
#pragma once

#include <cstdio>
#include <string>

// One $AA line: the member's fields and its info text (at most 100 characters).
struct KfInfoLine {
    std::string sgnr, sgaddr, sgprio, sgbez, sginfo;
};

class CKfInfo {
  public:
    CKfInfo() = default;
    CKfInfo(const CKfInfo&) = delete;
    CKfInfo& operator=(const CKfInfo&) = delete;
    virtual ~CKfInfo();

    // Closes the file when open and opens the info file of the object's
    // language: 1003 step 1 when the library has no data mode for the path,
    // 3027 step 2 when the file does not open.
    int Open();
    // Closes the file when open. 0.
    int Close();
    // The next $AA line (SGINFO cut to 100 characters): 0, 3026 at the end,
    // 1003 step 1 when not open, 1022 step 2 for a line that cannot be read.
    int ReadRecordAA(KfInfoLine* line);
    // The next label record's TEXT, trimmed; the same results.
    int ReadRecordSgIndex(std::string* text);
    int ReadRecordSgAddress(std::string* text);
    int ReadRecordPrioDefault(std::string* text);
    // ReadRecordAA, opening the file first when closed; a failed read closes it.
    int GetNextLine(KfInfoLine* line);
    // The language of the info file: 1003 step 1 for null, step 2 for 35
    // characters or more; else its first 33 characters are kept. "GER" at start.
    int SetLanguage(const char* language);
    const std::string& GetLanguage() const { return language_; }
    // The labels "ECU", "ADDR" and the text "<default>", replaced by the file's
    // label records (in this order in the file) when it opens. Any output may
    // be null. 0.
    int GetDefaultText(std::string* index_label, std::string* address_label, std::string* default_text);
    // The text of a member (four characters, index then address) in language:
    // its info line's SGINFO when not empty, else "<index label> = <index>,
    // <address label> = <address>"; the empty member gives the default text.
    // 1003 step 1 / 2 / 3 for a null member / language / text; otherwise 0,
    // also when the file is missing (a refused language is reported and the
    // object's language used).
    int GetText(const char* member, const char* language, std::string* text);
    // Cuts the trailing blanks of a text read from the file.
    static void TrimText(std::string* text);

  private:
    // The next record of that name, its TEXT trimmed into *text.
    int ReadLabel(const char* method, const char* record, std::string* text);
    // The report of a failed read: 1003 step 1 (not open) or 1022 step 2.
    int ReadFault(const char* method, bool open);

    FILE* file_ = nullptr;
    std::string language_ = "GER";
    std::string path_;
    const char* module_ = "KFINFO";
};
