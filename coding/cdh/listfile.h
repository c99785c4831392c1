// Line reading for the list text files of the coding-data handler (ASW list,
// FSW/PSW list, variable list, selection list). Readers accept CR LF and LF.
#pragma once

#include <cstdio>
#include <string>

// Reads the next line without its line end; the line is cut at its first CR
// (as recFgets does). False at the end of the file when nothing was read, or on
// a read error, also after part of the line (ferror tells them apart: every
// reader checks it after its last line, since a failed read is no end).
bool ListFileReadLine(FILE* f, std::string* line);

// Reads the next whole line and keeps its head: at most max characters, the
// rest of a longer line dropped (never read as a line of its own). False as
// for ListFileReadLine.
bool ListFileReadHead(FILE* f, size_t max, std::string* line);

// Reads the next piece of a line: at most max characters, without the line end.
// A longer line's remainder is left for the next call, as a line of its own; a
// line end right behind a full piece belongs to that piece. False as for
// ListFileReadLine.
bool ListFileReadPiece(FILE* f, size_t max, std::string* piece);

// True for a blank or a tab.
inline bool ListFileIsBlank(char c) {
    return c == ' ' || c == '\t';
}
