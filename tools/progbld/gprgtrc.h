// progbld's trace: human-readable entries in the conversion trace file
// "progbld.trc", which codesrv's conversion library appends to as well (and
// deletes before each action). Nothing reads the file back.
//
// Two writers share the path:
// - the block writer (gprg_main's blocks): opens the file for appending but never
//   creates it, so a run without the file writes no trace; entries are indented
//   by a nesting depth (0 at start, at most 10) and each is one unbuffered write;
// - the line appender (the option-table lookup): opens for appending, creating
//   the file when missing, and closes it after each call.
// A file that cannot be opened or written only loses entries; no command's
// result depends on the trace. Process-wide state, one thread.
#pragma once

#include <string>

// The trace file becomes dir followed by "progbld.trc" (a '/' is put between
// them when dir ends in neither '/' nor '\'); null or empty dir: "progbld.trc" in
// the working directory. Closes the block writer and resets its depth.
void gprgTrcSetPath(const char* dir);
const std::string& gprgTrcPath();

// Block writer. Open does nothing usable when the file does not exist; every
// entry is then skipped.
void gprgTrcOpen();
void gprgTrcClose();
// Raises the depth by one (unless it is 10), then writes depth '>' and the text.
void gprgTrcHeader(const char* text);
// Writes depth '<' and the text, then lowers the depth when it is above 0.
void gprgTrcTrailer(const char* text);
// Writes depth blanks, the label cut to 40 characters, a blank and the text cut
// to 40 characters.
void gprgTrcItem(const char* label, const char* text);
// Writes depth blanks and the 16-bit value sign-extended as "WORD %4.4XH"
// (-35 gives "WORD FFFFFFDDH").
void gprgTrcWord(int value);

// Line appender: appends text, value and tail, each only when not empty and each
// as it stands, with a newline after each when line is not 0.
void gprgTrcAppend(const char* text, const char* value, const char* tail, int line);
