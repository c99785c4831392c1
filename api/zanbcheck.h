// Checks of the numbers a workshop application handles: hardware, assembly and
// hardware reference numbers, ECU addresses and vehicle identification numbers
// (VINs: 17 characters, 18 with a check character, 7 for the short form, its
// characters 11 to 17, and 8 with a check character), the forming of a short or
// long VIN, and the comparison of a VIN with the one an ECU holds. The exported
// zanbCheckCarID is in api/zanb.h. The functions below keep the last-error
// record they find and record a failure with empty texts unless noted.
#pragma once

#include <string>

// A hardware number: seven decimal digits. 0; 10040 NULL; 10041 not 7
// characters; 10042 the first character that is no digit.
int zanbCheckHwSNr(const char* HwSNr);
// An assembly number, the same rule: 0, 10050, 10051, 10052.
int zanbCheckZbNr(const char* ZbNr);
// An ECU address: one or two hexadecimal digits. 0; 10080 NULL; 10081 empty or
// longer than 2; 10082 a character that is no hexadecimal digit.
int zanbCheckEcuAddress(const char* EcuAddress);
// A hardware reference: seven decimal digits. 0; 10803 NULL; 10804 not 7
// characters; 10805 a character that is no digit.
int zanbCheckHwRef(const char* HwRef);

// A VIN of 7, 8, 17 or 18 characters out of 0-9 and A-Z. Writes no entry line.
// 0; 10090 NULL; 10091 another length; 10092 another character.
int zanbCheckVin(const char* Vin);
// Forms the short (Length 7) or long (17) VIN of Vin into *NewVin (emptied
// first): a short Vin (under 17 characters) gives its first 7 characters, or
// the coding library's 10-character prefix with those right-aligned in seven
// places behind it; a long one its characters 11 to 17, or its first 17.
// Writes no entry line. 0; 10002 for a NULL or empty Vin or a NULL NewVin
// (refused with their texts); 10093 for another Length; zanbCheckVin's code.
int zanbMakeVin(const char* Vin, int Length, std::string* NewVin);

// Compares the VIN a caller holds with the one read from an ECU: a caller's
// 17 or 18 characters by their characters 11 to 17, its 7 characters as a
// whole, with characters 11 to 17 of the number read. 0 when they are equal;
// 11020 when they differ, the caller's VIN has another length, or the number
// read is shorter than 17 characters (nothing there to compare with).
int zanbCompareFgNr(const std::string& given, const std::string& read);
