// Growable byte buffers addressed by int handles, which coding scripts use for
// job parameters and answers (they cannot hold raw bytes in their own values).
//
// A handle is the index of a slot of the process-wide buffer table; it is valid
// when 0 <= handle < number of slots, and a valid handle may name an empty slot.
// Every operation gives its status through *status: 0 for success, else 1000
// (buffer not made), 1001 (bad handle or empty slot), 1002 (memory or range
// failure), 1003 (bad position or count). Failures are reported to the error
// manager (module "CDHBUF.CPP", level 2) unless noted. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef int CDHBinBufHandle;

// A new empty buffer in the lowest empty slot, or in a new slot at the end.
void CDHBinBufCreate(CDHBinBufHandle* handle, int* status);
// Frees the buffer and empties the slot; deleting the last slot shrinks the
// table by it. An invalid handle is 1001 (not reported); an empty slot is success.
void CDHBinBufDelete(CDHBinBufHandle handle, int* status);
// Deletes every buffer and empties the table.
void CDHBinBufDeleteAll();

// Replaces the buffer's content with count bytes.
void CDHBinBufWrite(CDHBinBufHandle handle, const uint8_t* bytes, int count, int* status);
// Writes count bytes from position on, growing the buffer (with zeros) as needed.
void CDHBinBufWriteAt(CDHBinBufHandle handle, const uint8_t* bytes, int count, int position, int* status);
void CDHBinBufWriteByte(CDHBinBufHandle handle, uint8_t byte, int position, int* status);
// Writes the value low byte first.
void CDHBinBufWriteWord(CDHBinBufHandle handle, uint16_t word, int position, int* status);

// Copies the whole buffer into *bytes.
void CDHBinBufRead(CDHBinBufHandle handle, std::vector<uint8_t>* bytes, int* status);
// Copies count bytes from position on into *bytes. A range past the end copies
// the bytes up to the end (none when position is at or past it) and gives 1002.
void CDHBinBufReadAt(CDHBinBufHandle handle, std::vector<uint8_t>* bytes, int count, int position,
                     int* status);
void CDHBinBufSize(CDHBinBufHandle handle, int* size, int* status);
// Each byte as two upper-case hexadecimal digits ("0AFF").
void CDHBinBufToStr(CDHBinBufHandle handle, std::string* text, int* status);

// Appends count bytes of the source from position on (cut to the source's end)
// to the destination; source and destination may be the same buffer.
void CDHBinBufAppend(CDHBinBufHandle source, CDHBinBufHandle dest, int position, int count, int* status);
// Copies count bytes of the source from source_position (cut to the source's
// end) into the destination at dest_position, which may be at most its size.
void CDHBinBufCopy(CDHBinBufHandle source, CDHBinBufHandle dest, int source_position, int dest_position,
                   int count, int* status);
