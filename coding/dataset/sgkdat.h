// The programming-data reader: hands the expansion file (moddat2.h) to the
// programming script in portions of at most MaxData bytes, each with its
// 16-bit offset, and the extended segment and linear values in force.
//
// The reader walks the expansion file record by record through one buffered
// stream, checks its block structure, addresses and CRCs again, joins the
// consecutive data records of a block of the reference form so that a portion
// is as large as the caller allows (a portion of the block form is at most one
// record), and reports the end of the data (0).
//
// Use: datOpen, datGetNextData until it returns 0 or fails, datClose. The end
// and every failure close the file; datClose after that is harmless. Failures
// go to the error manager at level 2 (module "SGKDAT") and into the record
// layer's error state with module number 104.
//
// Process-wide state without a lock: one thread at a time.
#pragma once

#include <cstdint>

// Opens the expansion file under its current name (datGetDekompFileName) and
// gives its length in bytes. endFlag is accepted for the callers and not used.
// 0, or -2 (4002 step 1).
int16_t datOpen(uint32_t* totalLength, int endFlag);

// Copies the next portion of at most maxData bytes into buffer (of at least
// maxData bytes), sets *offset to its 16-bit address and *consumed to the
// reader's byte position in the expansion file. Returns the number of bytes
// (above 0), 0 at the end of the data, or a negative status: -2 (no file open,
// 4002 step 1), -104 (maxData not above 0, 4001 step 7), -4 (4004: step 2 or 3
// a record of another type, 4 block count not reached at the end, 5 reference
// form without end-of-file record, 6 any other failure after the record's own
// report).
int16_t datGetNextData(uint16_t* offset, int16_t maxData, uint8_t* buffer, uint32_t* consumed);

// Closes the expansion input of the expansion (datDekompClose) and the
// expansion file; 0.
int16_t datClose();

// The extended segment and linear values in force for the last portion.
uint16_t datGetSegmentValue();
uint16_t datGetLinearValue();

// 1 when the last type-10 record of the reference form had no data (the data
// end at the AIF position), else 0.
int datGetZeroLengthEnd();

// The next record into the record layer's current record (dloread.h), or the
// record pushed back by the look-ahead again; *type its record type. 0, or the
// record layer's status (-1 at the end of the file or for no open file).
int16_t datReadRecord(uint16_t* type);
