// Error interpretation rules: condensing a chain of error-list entries into one
// message for the workshop user, by the rules of "FciConfig.csv" beside the
// error-text file.
//
// Each rule line ("$FCI_PREC;code;template;condition;replace;...") describes a
// pattern of consecutive entries, newest first: a condition is "code,function
// prefix,step" with "?" for any one entry and "*" for any number of entries; a
// replace list ("1->2,3->1") carries argument s of the matched entry into slot d
// of the template. The head line ("$FCI_HEAD;FCI;Version;major;minor;third")
// must not be newer than the library. The rules are read afresh at every call;
// format errors are written to the error log (never added to the list) and stop
// the reading, the rules read before them stay in use.
#pragma once

#include <string>
#include <vector>

// One condition of a rule.
struct CEMRuleCondition {
    int code = 0;        // a code, -1 for "?", -2 for "*"
    std::string prefix;  // function-name prefix, empty for any
    int step = -1;       // -1 for any
};

// One rule line.
struct CEMRule {
    int code = 0;
    std::string text;                          // the message template
    std::vector<CEMRuleCondition> conditions;  // condition 1 (the newest entry) first
    // Replace items in field order: condition index * 10000 + (s - 1) * 100 + (d - 1).
    std::vector<int> replace;
};

// Applies the rules to the error list. Every out-parameter may be null. Gives
// the first matching rule's code (0 when none), the filled message (at most
// 1024 characters), the module and function of the list's oldest entry (at most
// 199 characters; empty when none matched), the new-history mark as it was on
// entry, and *found 1 on a match. A match on a new history is logged once as an
// "Interpreted" record. Clears the new-history mark. Always 0.
int CEMInterpretErrorHistory(int* code, std::string* text, std::string* module, std::string* function,
                             int* new_history, int* found);

// Loads the rules from the file beside the error-text file (see above).
void CEMLoadInterpretRules(std::vector<CEMRule>* rules);

// Loads a file as lines of fields (';'-separated, '"' quoting with "" for a
// quote, fields and lines trimmed; an empty line gives no fields). Reading ends
// at a zero byte. 0, or 1020 when the file cannot be opened or read.
int CEMLoadCsv(const std::string& path, std::vector<std::vector<std::string>>* lines);

// Splits one line into trimmed fields at sep, honouring double quotes.
std::vector<std::string> CEMSplitCsvLine(const std::string& line, char sep);

// Reads a head line; 0, or 1022 (logged) when it is malformed.
int CEMReadFCIHead(const std::string& path, int line_number, const std::vector<std::string>& fields,
                   int* major, int* minor, int* third);
// Reads a rule line and appends the rule; 0, or 1022 (logged) when it is malformed.
int CEMReadFCIRule(const std::string& path, int line_number, const std::vector<std::string>& fields,
                   std::vector<CEMRule>* rules);

// Matches one rule against the error list; on a match fills the outputs (code,
// filled message, module and function of entry 0) and returns true.
bool CEMRuleMatch(const CEMRule& rule, int* code, std::string* text, std::string* module,
                  std::string* function);
