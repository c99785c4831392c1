// Transport coding of package files: an "skd" file travels in a compact binary
// form of its Intel-HEX text, an "skd2" file bzip2-compressed; after
// extraction the installer restores the text or the file. A decoding that
// fails on the source's form falls back to the next method and finally to a
// plain copy, and the caller checks the digest of the result; one that fails
// reading the source or writing the target fails the restoring.
//
// Compact form: an optional first byte gives the line ends (0 LF, 1 CR LF; a
// first byte above 1 is already an item and means LF). Then items: a byte
// above 0x20 starts a text line copied up to and including its LF; a byte of
// 0x20 or less is the data count c of a record followed by its type t, then
// (for a data record 0x00/0x10 that does not directly follow another data
// record) the address low and high byte, the c data bytes and the checksum.
// A data record directly after another one has the previous address plus its
// count. Record types other than 0x00, 0x10 and 1 to 5 are not decoded.
//
// Every target is written beside itself and renamed into place, so a failed
// step never leaves a partial file in place of the target. Paths are in the
// installer's Windows form or host paths. Every function may be called from
// any thread; none throws.
#pragma once

#include <cstdint>
#include <string>

enum TransportType { kTransportPlain = 0, kTransportSkd = 1, kTransportSkd2 = 2 };

// A target is written under its name with this suffix beside it, then renamed.
constexpr char kTransportPartSuffix[] = ".part";

// Restores source of the type into target: 1 from the compact form, 2 from
// bzip2, 0 copied (type 0), -1 copied after a decoding that found the source
// not of its form, -2 copy failed, also when a decoding could not open or
// read the source or write the target (the undecoded file is then never
// copied into place), -9 invalid arguments (NULL path, type outside 0 to 2).
int WDecodeTransportFile(const char* source, int type, const char* target);
// Encodes source for transport: 1 compacted, 2 compressed, 0 copied (type 0,
// or an skd2 file of 99999 bytes or less, or one bzip2 does not make
// smaller), -1 copied after a failed encoding, -2 copy failed, -9 invalid
// arguments.
int WEncodeTransportFile(const char* source, int type, const char* target);

// Compact form to Intel-HEX text. False when the source cannot be read, the
// target not written, or the input holds an unknown record type, ends inside
// a record or a text line, or has a text line longer than the 10000-byte window.
bool WRebuildIntelHex(const char* source, const char* target);
// Intel-HEX text to the compact form. False (nothing usable written) when the
// text cannot be represented exactly: mixed line ends, a record with a bad
// digit, lower-case digits, more than 32 data bytes, an unknown type or extra
// characters, a data record following another one at a different address, a
// line that is empty or begins with a byte of 0x20 or less, or a last line
// without its line end.
bool WCompactIntelHex(const char* source, const char* target);

// bzip2 stream(s) to the file, decoded in pieces in bounded memory: 0, or -1
// source not opened, -2 source empty or 4 GiB or larger, -4 read failed, -8
// decompression failed, -10 target not created, -12 write failed.
int WBzip2DecompressFile(const char* source, const char* target);
// The file compressed as one bzip2 stream (block size 9): 0 compressed, 1
// written unchanged (compression would not make it smaller), or the codes of
// WBzip2DecompressFile (-8 compression failed).
int WBzip2CompressFile(const char* source, const char* target);

// The value of the first digits hexadecimal digits of text (0-9, A-F, a-f);
// false at any other character or a NULL argument.
bool WParseHex(const char* text, int digits, unsigned* out);
// 0 no CR seen, 1 CR LF line ends, -1 mixed (an LF without CR after a CR was
// seen); -1 also when the file cannot be read.
int WLineEndKind(const char* path);
