// The interpreter's language texts: the built-in English and German text tables
// addressed by text number, the ten-slot text store they are fetched into, the
// table that maps error numbers to text numbers, the message formats of the
// compiler and run-time reports, and the source position those reports name.
//
// A report is built in two steps: the error's text is fetched by
// UltFetchText(UltErrorTextNumber(error)), then UltFormatReport lays it out with
// one of the formats (386 compiler error, 387 compiler error naming an item, 388
// fatal error, 389 run-time error) and the source position the compiler last
// recorded (UltSetSourcePosition).
//
// Until a language is loaded (and after UltFreeLanguageTexts) every text is
// "LocalString #<number>". Process-wide state, one thread at a time; no throws.
#pragma once

#include <string>

// Languages of the configuration record.
enum UltLanguage { ULT_LANGUAGE_ENGLISH = 1, ULT_LANGUAGE_GERMAN = 2 };

// Text numbers of the message formats.
enum UltFormatText : unsigned {
    ULT_TEXT_COMPILE_ERROR = 386,       // source, line, error number, error text
    ULT_TEXT_COMPILE_ERROR_NAME = 387,  // the same four, then the item's name
    ULT_TEXT_FATAL_ERROR = 388,         // source, line, error number, error text
    ULT_TEXT_RUNTIME_ERROR = 389,       // source, line, error number, error text
};

// Longest text a slot holds, in characters.
constexpr size_t kUltTextMax = 255;

// Selects the table of language (1 English, anything else German), clears the
// ten text slots and hands the texts to the compile-error reports
// (compreport.h). Returns true (the tables are built in).
bool UltLoadLanguageTexts(int language);
// Unselects the table: texts become "LocalString #<number>" again, and the
// compile-error reports fall back to their built-in wording.
void UltFreeLanguageTexts();
// True while a table is selected.
bool UltLanguageTextsLoaded();

// The text of number in the next of ten slots, used in turn: the pointer stays
// valid until nine further fetches have used the other slots. A number the table
// lacks (or no table selected) gives "LocalString #<number>". Cut to 255
// characters.
const char* UltFetchText(unsigned number);

// The text number of an error number; an error not in the table is its own text
// number.
unsigned UltErrorTextNumber(int error);

// The source file name and line that reports name: the compiler records them as
// it reads; the run-time report names the last ones recorded.
void UltSetSourcePosition(const std::string& file, int line);
const std::string& UltSourceFile();
int UltSourceLine();

// Lays out a report with the format text format_number (386-389) filled with the
// source position, error and text (and name, for 387), conversion by conversion
// as the compile reports fill theirs. Cut to 254 characters.
std::string UltFormatReport(unsigned format_number, int error, const std::string& text,
                            const std::string& name = std::string());

// The interpreter's error boxes. No user sits at the screen, so a box is not
// shown: its text goes to the error log at level 0 (code the box's message text
// number, module "ULTE", the reporting function's name), and the caller goes on
// with the box's default answer.
void UltLogErrorBox(unsigned text_number, const char* function, const std::string& text);
