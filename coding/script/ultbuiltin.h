// The interpreter's own host functions for number and text conversion, text
// handling, ending the script and simulated measurements. Scripts call them by
// their table names (exit, realtostring, inttostring, hexconvert, strcat, strlen,
// midstr, simnum, simdigital; see ulthost.h).
//
// Each acts only when the call record's event flags have bit 0x02 or 0x04 (mask
// 0x06); otherwise it returns at once and changes nothing. Arguments are read
// and out arguments written through the argument accessors, in the order the
// script passes them. When an argument is missing (a position beyond the frame)
// or a text argument is not a STRING (a script's extern may declare any type),
// the function reports run-time error 401 and does nothing else.
#pragma once

#include "coding/script/ultprog.h"

// exit(): requests the end of the script (run state 4).
void UltBuiltinExit(void* window, UltCallRecord* call);
// realtostring(real value, text format, out text result): the value in fixed-point
// notation with the width and precision read from format as "width.precision"
// (precision 0 without a point; each above 1023 counts as 1023); the result is
// cut to 1023 characters.
void UltBuiltinRealToString(void* window, UltCallRecord* call);
// inttostring(int value, out text result): decimal text.
void UltBuiltinIntToString(void* window, UltCallRecord* call);
// hexconvert(text hex, out int b2, out int b1, out int b0, out int b3): the text
// as an unsigned hexadecimal number (leading blanks and a 0x prefix skipped,
// stopping at the first non-digit, saturating at 0xFFFFFFFF) split into bytes:
// b3 bits 24-31, b2 16-23, b1 8-15, b0 0-7.
void UltBuiltinHexConvert(void* window, UltCallRecord* call);
// strcat(out text result, text a, text b): a followed by b.
void UltBuiltinStrCat(void* window, UltCallRecord* call);
// strlen(out int length, text s): the number of characters of s.
void UltBuiltinStrLen(void* window, UltCallRecord* call);
// midstr(out text result, text s, int start, int count): count characters of s
// from start (0-based); negative start or count count as 0, a part reaching past
// the end is cut there, a start beyond the end gives an empty text.
void UltBuiltinMidStr(void* window, UltCallRecord* call);
// simnum(inout real value, -, -, real low, real high): value + (high - low) / 100,
// back to low when that exceeds high.
void UltBuiltinSimNum(void* window, UltCallRecord* call);
// simdigital(inout int value): every 51st call toggles value (1 becomes 0,
// anything else 1).
void UltBuiltinSimDigital(void* window, UltCallRecord* call);

// Sets the simulation counter of simdigital back to 0.
void UltBuiltinResetSimulation();
