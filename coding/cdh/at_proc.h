// The vehicle order and the assignment table (module AT_PROC). The order (FA)
// is the text that tells how one vehicle was ordered: its series token (4
// characters, a fourth "_" dropped from the series), the time criterion "#MMYY",
// at most one "%" and one "&" element, at most 3 "|" elements and at most 450
// option elements with the prefixes "*", "$", "-" and "+". The series' AT file
// tells, per time criterion and option, which ASW bits an order brings; it
// derives the ASW bit array from the order and checks the order's elements.
// Options match AT words by their text without prefix.
//
// Codes: 0, or the reported code minus 4400; reports at level 0 with module
// "AT_PROC" and the file name for file errors. One order per process, without a
// lock; one thread at a time.
#pragma once

#include <string>

constexpr int kAtMaxOptions = 450;
constexpr size_t kAtMaxOrderText = 2049;

// Parses the order text and makes its series current (CDHSetBaureihe). 115
// (4515 step 1) when the order names no series, 30 (4430 step 2) when the series
// cannot be made current, else the parser's code.
int setAuftrag(const char* text);
// The parser. 115 (4515): empty (step 1), white space (2), over 2049 characters
// (3), a series token not of 4 characters (4) or not letters and digits (5), a
// token of 9 or more characters (6), a bad element (7 to 18); 120 (4520) a full
// option table (15) or a fourth "|" element (13); 117 (4517 step 19) no "#"
// element. A text refused in steps 1 to 3 leaves the previous order; a later
// failure leaves what was accepted before it.
int convertFzgAuftragString(const char* text);
// The order as one text: series token, time criterion, "&", "%" and "|"
// elements, then the options in table order. 115 (4515 steps 1 to 4) when it
// cannot be built; the output then stays.
int getAuftrag(std::string* text);
// Walks the elements: with first 1 from the series token, else on from the last
// call; the next element whose prefix is the selector's first character (an
// empty selector takes every element, the series token included). The output is
// empty at the end (0). 115 (4515 steps 1 to 3) when the order cannot be walked.
int getFaElement(const char* selector, int first, std::string* element);
// The element count of the last parse (the series token included); 0 when not positive.
int getFaElementCount();
// Changes option elements: kind 1 appends one (120 when 450 are stored), kind 2
// removes every equal one, kind 3 replaces every equal one, or the time
// criterion ("#", no check of digits or month). 115 (4515 steps 1 to 9) for bad
// elements, 37 (4437 step 10) for another kind. Valid marks stay with their slots.
int changeAuftragElement(const char* element, const char* new_element, int kind);

// Clears the ASW bit array and sets the bits that the series' AT file gives for
// the order. Codes of the pass: 32 (4432 step 1), 50 (4450 step 1: record types
// missing), 46 (4446 step 2: DATEINAME), 55 (4455: steps 3 and 4 replay, 12 an
// unknown record, 13 a record that cannot be read), 117/119/121 (a record that
// could not be handled).
int getAswFromAuftrag();
// Checks every element of the order against the AT file: 0, or 114 (4514 step
// 1, "Mark Not Valid: " and the element) for the first element no record names
// (the time criterion first, then the options in table order), which becomes
// the not-valid mark; or the code of the pass (55, 4455: step 10 an unknown
// record, 11 a record that cannot be read). Valid marks accumulate.
int isAuftragValid();
// The not-valid mark: 1 with the element, or 0 with the output empty.
int getNotValidMark(std::string* element);

// The two passes over an AT file (a plain file when the container name is empty
// or begins with "-", else a member of that container), as getAswFromAuftrag and
// isAuftragValid run them after resetAuftragState.
int GetAtFile(const std::string& file, const std::string& container);
int CheckFzgAuftrag(const std::string& file, const std::string& container);
// Clears the state of an AT pass and the not-valid mark.
void resetAuftragState();

// True when an option element's text without prefix has the length of the code
// and equals it, "?" in the code matching any one character.
bool isWordInAuftrag(const char* code);
