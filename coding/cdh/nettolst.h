// The net-data list reader (module NETTOLST): loads a text file of coding bytes
// and masks into the net-data table (cdhdata.h), replacing its contents.
//
// The file is read line by line (LF or CR LF, at most 254 characters a line).
// Empty lines, lines beginning with white space and lines beginning with "//"
// are passed over. Every other line is one of
//     M<sep>address,1,mask,data          one value under a mask
//     B<sep>address,count,value,...      count values with the full mask
// where <sep> is any one character and every field is hexadecimal (blanks
// around a field are allowed). The number of characters of the line's last
// field, halved, is the value width in bytes (1, 2 or 4). Addresses count in
// values: byte k of the value at address a lies at byte address a * width + k,
// value i of a B line at (a + i) * width + k; a value is stored high byte first.
//
// Failures are reported to the error manager at level 0 (module "NETTOLST");
// the result is the code less 4400. Nothing is stored unless the whole file
// was read without error. One thread at a time.
#pragma once

// Reads the list and stores its bytes, in file order, in the emptied net-data
// table. Returns 0, or: 32 file not opened (4432 step 1, the name); 36 a line
// that is not an M or B line, has a field that is not hexadecimal or a value
// wider than the width, the wrong number of fields or is too long (4436 step 3,
// the line); 42 a width other than 1, 2 or 4 (4442 step 4); 105 an M line whose
// count is not 1 (4505 step 5); 43 more than 2000 bytes (4443 step 6); 34 a
// read that failed (4434 step 7, the name); or the
// table's code when it refuses a byte (1002 when full), the bytes before it stored.
int ReadNettoListFile(const char* file_name);
