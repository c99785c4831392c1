// immotool's trace files: "TRACE.INI" for the frame of a job and one file per
// job ("TRACE.FG", "TRACE.KD", ...), in the coding write directory, written
// through the coding file layer. Only a person reads them.
//
// Tracing is decided once per run by ewsTrcInit: it is on only when a file
// "KFTRACE.INI" opens through the file layer (write directory first, then the
// read directories). While it is off, or while no trace file is open, every
// write does nothing, so a run without KFTRACE.INI creates or changes no trace
// file. At most one trace file is open at a time; opening another closes it.
// A trace file that cannot be written only loses entries: no job's result
// depends on the trace. Process-wide state, one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Decides tracing for the run (see above) and closes an open trace.
void ewsTrcInit();
bool ewsTrcOn();

// Starts a new trace file: deletes it, creates it and writes the three header
// lines. When it cannot be created, prints "<name> Create Error!" and a line end
// and traces nothing until the next start.
void ewsTrcNew(const char* name);
// Opens a trace file to append to: writes "\n***\n\n" at the end of an existing
// file, or creates it with its own three header lines when it is missing.
void ewsTrcAppend(const char* name);
void ewsTrcClose();

// Writes the text as it stands.
void ewsTrcText(const std::string& text);
// Writes label, text and "\n".
void ewsTrcLine(const char* label, const std::string& text);
// Writes "<label>: <value in hex> \n".
void ewsTrcValue(const char* label, unsigned value);
// Writes the label, then a byte dump: a tab, "%02X " per byte and "\n". The
// `hidden` bytes from index `hidden_from` on show as "** " (the immobiliser's
// serial-number header never reaches a trace).
void ewsTrcBytes(const char* label, const uint8_t* bytes, size_t count, size_t hidden_from = 0,
                 size_t hidden = 0);
