// WDDX packet text helpers of the call server: whitespace trimming of incoming
// packets, the pretty printer that shows packets in the log, and XML comment
// stripping. They work on the text only; the value tree is wddx/'s.
//
// Failures are logged at ERROR through the server log (common/prglog.h) and
// returned as negative codes: -1 an unterminated tag, -80 an output buffer too
// small, -412 text that is not well-formed. All functions may be called from
// any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Removes, in one pass and in place, every carriage return, line feed, tab and
// space that stands outside tags, except the text that follows a tag whose whole
// inner text is "string" or a beginning of that word ("<string>", but not
// "</string>", "<string/>" or a tag with attributes), up to the next tag; of
// several adjacent tags the last decides. Tags ("<" to the next ">") are kept
// whole. This makes packets that another tool indented readable while blanks
// inside <string> elements survive.
// Returns 0, or -1 (logged "failed seeking for end of tag character") when a "<"
// has no ">" after it; the text is then left unchanged.
int TrimWddxStr(std::string* text);
// The same on a NUL-terminated text.
int TrimWddxStr(char* text);
// Whether TrimWddxStr would change the text (or refuse it): false when the
// text holds no white space outside tags except string content. Reads only.
bool WddxNeedsTrim(std::string_view text);

// Writes `text` into *out as an indented listing: each opening tag starts a new
// line indented four blanks per open element, an element holding text stays on
// one line, a container's closing tag gets its own line at the indentation of
// its opening tag, and "<?" / "<!" start unindented lines. Line feeds of the
// input are dropped. `size` is the room of the output in bytes, terminator
// included: before each input character more than 3 + 4 * depth bytes must be
// left, else -80 (logged "buffer too small for storing formated result, missing
// bytes =" with the shortfall) and *out holds the part written. 0 on success.
int FormatWddxString(std::string_view text, std::string* out, size_t size);

// Copies `text` into *out without its comments ("<!--" to the next "-->").
// `size` is the room of the output in bytes, terminator included. Returns 0;
// -412 (logged "input XML data is not wellformed") when the text ends inside a
// comment or in an unfinished "<", "<!" or "<!-"; -80 (logged "destination
// buffer too small, size =") when the output does not fit.
int StripXmlComments(std::string_view text, std::string* out, size_t size);

// Writes a WDDX text to the server log as a pretty-printed listing ("\n\n" and
// the listing, under the log lock, without an entry header). Nothing happens
// when the level is below the log threshold (the program level -1 is always
// written); an empty text is logged at ERROR as "<empty WDDX stream>"; when the
// listing does not fit in four times the text's length, "failed pretty printing
// WDDX result string" is logged and the raw text is written. Returns 0.
int DoLogWddxStr(int level, std::string_view text);
