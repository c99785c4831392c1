// The KF configuration table as a class: the members data-set programming
// knows, one ME line each with its group number SGNR, its ECU address SGADDR,
// its priority SGPRIO and its long name SGBEZ. A member is named by the text
// SGNR + SGADDR ("123A"); several members may share a long name, ranked by
// priority (the lowest value first).
//
// The table is the converted KF configuration file of the conversion
// directory (coapikf getConfFile). An object starts closed; the member
// questions open, read and close the table themselves, each from its first
// line. Use: build an object, ask one question, let it go (its destructor
// closes a table left open).
//
// Every method returns 0 or an error code, reported to the error manager with
// level 2, module "KFCONF" and the function "CKfConf::" + method. 3026 is the
// end of the table and is not reported. The table is a record file of the
// process-wide record reader: one table is read at a time, by one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// One line of the table: its first four fields, each at most 32 characters.
struct KfConfLine {
    std::string sgnr, sgaddr, sgprio, sgbez;
};

class CKfConf {
  public:
    CKfConf() = default;
    CKfConf(const CKfConf&) = delete;
    CKfConf& operator=(const CKfConf&) = delete;
    virtual ~CKfConf();

    // Closes the table when open and opens it at its first line: 1003 step 1
    // when the library has no data mode for the path, 3024 step 2 when the
    // table does not open.
    int Open();
    // Closes the table when open. 0.
    int Close();
    // The next ME line: 0, 3026 at the end, 1003 step 1 when the table is not
    // open, 1022 step 2 for a line that cannot be read.
    int ReadRecord(KfConfLine* line);
    // Open, then ReadRecord; a failed read closes the table.
    int GetFirstLine(KfConfLine* line);
    // ReadRecord, opening the table first when it is closed; a failed read
    // closes the table.
    int GetNextLine(KfConfLine* line);
    // Reads on until the line whose SGNR + SGADDR equals member without regard
    // to case; the table stays open behind it. 1003 step 1 for a null member,
    // 3025 step 2 when the table ends first, or the read's failure (the table
    // then closed).
    int GetLineOfSgMember(const char* member, KfConfLine* line);

    // The number of lines that share the long name of member's line (1003 step
    // 1 / 2 for a null member / count).
    int GetNrOfPriosFromSgMember(const char* member, uint16_t* count);
    // The member of the number-th lowest priority (SGPRIO read as a decimal
    // number; equal ones in table order) among the lines sharing member's long
    // name; -1 counts as 1. 1003 step 1 null member, step 2 a number outside -1
    // and 1..99, step 3 null out, step 4 more than 100 such lines; 3025 step 5
    // fewer lines than number.
    int ConvertSgMemberWithNumber(const char* member, int16_t number, std::string* out);
    // The member of the lowest priority below 100 among the lines of long_name
    // (without regard to case; the first of equal ones). 1003 step 1 / 2 for a
    // null name / out, 3025 step 3 when there is none.
    int GetSgMemberFromLongName(const char* long_name, std::string* out);
    // The member of the same group (member's first two characters) at address
    // (a hexadecimal text, at most FF): it must be in the table (3025 step 5)
    // with the long name of member's line (member missing: 3025 step 4; names
    // differ: 3025 step 6). 1003 step 1 / 2 / 3 for a null member / address /
    // out, step 3 for an address that is not hexadecimal or above FF.
    int ConvertSgMemberWithAddress(const char* member, const char* address, std::string* out);

  private:
    // Reads every line from the first and hands each to visit, which returns
    // false to stop. Closes the table. 0 when the end or visit stopped the
    // reading, else the failure.
    template <typename Visit>
    int ForEachLine(Visit visit);
    // The long name of member's line (the table closed afterwards).
    int LongNameOf(const char* member, std::string* long_name);

    std::string path_;
    FILE* file_ = nullptr;
    const char* module_ = "KFCONF";
};
