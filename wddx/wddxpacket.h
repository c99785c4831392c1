// WDDX packets: reading a packet text into a WddxValue tree and writing a tree
// back as a one-line packet.
//
// The reader is a validating single pass over the text, driven by a table of the
// 14 known elements (wddxPacket, header, comment, data, struct, var, array,
// recordset, field, null, number, string, boolean and the document root). It
// builds the value tree while it checks the structure, so no parse tree is kept.
// It follows WDDX 1.0 with these limits: dateTime, binary and char are unknown
// elements; recordset and field are checked but cannot be converted into values;
// an empty struct can be neither read nor written; tags nest at most
// kWddxMaxDepth deep. White space after an opening tag counts as the element's
// text, which containers may not hold, so an indented packet must go through
// TrimWddxStr (common/wddxutil.h) first.
//
// The writer produces
//     <?xml version='1.0'?><!DOCTYPE wddxPacket SYSTEM 'wddx_dtd_10.txt'>
//     <wddxPacket version='1.0'><header>...</header><data>value</data></wddxPacket>
// in one line. Signed numbers are written "%ld", unsigned ones "%lu", doubles
// "%G" (six significant digits), string contents and member names entity-coded.
//
//     WddxValue* args = WddxParsePacket(text);   // NULL: not a valid packet
//     ...
//     std::string answer;
//     if (!WddxSerializePacket(result, "result from Brasko", &answer)) ...
//
// Neither reader nor writer logs; every error is a NULL or false result and the
// caller decides the answer. All functions may be called from any thread; the
// element table is read-only.
#pragma once

#include <string>
#include <string_view>

#include "wddx/wddx.h"

// The deepest nesting of elements the reader accepts and the writer produces
// (wddxPacket and data count as two levels). Deeper packets are refused.
constexpr int kWddxMaxDepth = 256;

// Reads a packet into a new value tree that the caller owns (free it with
// WddxFreeValue or hold it in a WddxValuePtr).
//
// Tags with unknown names before the wddxPacket element (the XML declaration,
// the document type, comments) are skipped; anything after its closing tag is
// ignored. The data is the packet's first child, or else its second. Values:
//   <null/>                   null
//   <boolean value='..'/>     true for exactly "true", false for anything else
//   <number>..</number>       a double when the text holds ".", "E" or "e";
//                             else a signed number when it fits 32 bits, an
//                             unsigned one when it fits 32 bits unsigned,
//                             otherwise a failure; no digits give 0
//   <string>..</string>       the text with &amp; &lt; &gt; &quot; &apos; decoded,
//                             white space kept
//   <array length='n'>        the first n children (fewer is a failure)
//   <struct><var name='..'>   members in document order; duplicates are kept
//                             and lookups find the first; an empty struct fails
// Returns NULL when the text is NULL or holds a NUL byte, is no valid packet
// (unknown or misplaced elements, text where none may stand, a tag or name of
// 100 characters or more, nesting deeper than kWddxMaxDepth), or its data
// cannot be converted (recordset, field).
WddxValue* WddxParsePacket(const char* text);
WddxValue* WddxParsePacket(std::string_view text);

// Writes the value as a packet into *out (replacing its content). The comment,
// when not NULL, is written as given into <header><comment>..</comment></header>
// and must be plain text; without one the header is "<header/>". Returns true
// when the value was written completely; on false *out holds what was written up
// to the failure. Fails for a NULL value, an unknown kind, a string without text,
// an array without payload, a struct without members, a member without name, or
// a tree nested deeper than the reader would accept.
bool WddxSerializePacket(const WddxValue* value, const char* comment, std::string* out);

// Appends the text of one value (without the packet around it) to *out. Same
// failures as WddxSerializePacket; on false the text written so far stays.
bool WddxWriteValue(std::string* out, const WddxValue* value);

// Appends the text with "&" "<" ">" '"' "'" coded as "&amp;" "&lt;" "&gt;"
// "&quot;" "&apos;"; nothing else is coded.
void WddxEncodeEntities(std::string* out, std::string_view text);
std::string WddxEncodeEntities(std::string_view text);

// Appends the text with exactly those five entities decoded; any other "&"
// stays as it is. False, appending nothing, when the text holds a NUL byte.
bool WddxDecodeEntities(std::string* out, std::string_view text);

// One tag as read by WddxNextTag. The texts point into the packet text; each is
// shorter than 100 characters. Only the first attribute of a tag is read.
struct WddxTagToken {
    bool closing = false;  // set for "</x>" and for empty tags
    bool empty = false;    // set for "<x/>"
    std::string_view name;
    std::string_view attr_name;
    std::string_view attr_value;  // raw, entities not decoded
};

// Reads the next tag from *rest, skipping any text before it, and advances *rest
// past it. False when no complete tag follows or a name or the attribute is 100
// characters or longer.
bool WddxNextTag(std::string_view* rest, WddxTagToken* token);

// The row of an element in the reader's table (0 is the document root, whose
// name is empty, 1 wddxPacket, ... 13 boolean), or -1 for an unknown name.
int WddxFindElement(std::string_view name);
// The row of an element bit (0x1 root, 0x2 wddxPacket, ...), or -1.
int WddxFindElementByBit(unsigned bit);
