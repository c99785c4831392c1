// Text and file helpers shared by the modules of the exported API. They work
// on C texts in place, as the API's records hold them.
#pragma once

#include <cstddef>
#include <cstdio>

// Removes leading and trailing white space in place (characters 0 to 127
// only). Null: nothing. Returns text.
char* trimLine(char* text);
// Upper- or lower-cases the text in place (ASCII letters); strToUpperN only its
// first n characters. Null: nothing. Return text.
char* strToUpper(char* text);
char* strToLower(char* text);
char* strToUpperN(char* text, size_t n);
// The text at *cursor up to the first delimiter, which becomes a terminator;
// the cursor moves behind it (to the text's end when none follows). Null when
// the cursor's text or the delimiter set is null or empty.
char* nextToken(char** cursor, const char* delimiters);
// 1 when the text is not empty and holds decimal digits only; 0 (also for null).
int isAllDigits(const char* text);
// " %.0f:%02.0f:%02.0f h" of the seconds as hours, minutes and seconds, in a
// text of the calling thread.
const char* formatHours(double seconds);
// With the mode "f": 1 when the path exists, else 0; -1 when the lookup
// failed (an entry that may be there is never taken for a missing one).
// Other modes: 0.
int canAccess(const char* path, const char* mode);
// Reads the next line (at most size - 1 characters), without its line feed,
// into buffer. 1, 0 at the end of the file, -1 when the read failed.
int readTextLine(FILE* file, char* buffer, size_t size);
// Waits at least the given seconds on the platform clock.
void waitSeconds(double seconds);
// Copies text into a caller's buffer of size bytes (terminator included), cut
// to size - 1 characters; nothing for a size of 0.
void zanbCopyText(char* buffer, size_t size, const char* text);
// Frees *text and stores a heap copy of new_text (null stays null).
void replaceString(char** text, const char* new_text);
