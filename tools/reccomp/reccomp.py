#!/usr/bin/env python3
r"""reccomp: compiles a readable description of a record file into the binary file.

Usage: reccomp.py INPUT OUTPUT

The coding data files are self-describing record files: a header of checksummed
records declares the record types (id, name, field format, field names), and the
data records that follow hold the fields. This tool writes such files from a text
description, so that tests and the demo data can be kept readable. It is written
apart from the C++ reader on purpose: each checks the other.

Records on disk (all numbers little-endian), each closed by a check byte that is
the XOR of every byte before it in the record:
    short form   length (u8) . type (u16) . data . check       data of 0..255 bytes
    long form    FF AA AA . type (u16) . length (u16) . 00 00 . data . check
    headerless   data . check                                   FIXED data records
(a record of 255 bytes and type 0xAAAA goes out in the long form, since its short
header would read as the long-form marker).

Header: 0x0100 (version word 0x0100); 0x0200 (format kind 1 FIXED + u16 record
length, or 2 SHORT); FIXED: 0x0400 format, 0x0500 names; SHORT: per type 0x0300
(u16 id, name), 0x0400 format, 0x0500 names; then 0xFF00.

Input: one statement per line; a line that starts with blanks continues the line
before it. "#" starts a comment (outside strings). Statements:

    short                       the file has a SHORT header
    type ID NAME FORMAT NAMES   SHORT: declares record type ID (0..127)
    fixed LENGTH                the file has a FIXED header; data records have LENGTH bytes
    layout FORMAT NAMES         FIXED: the layout of every data record
    record NAME VALUE...        SHORT: a data record of the type named NAME
    record VALUE...             FIXED: a data record, zero-padded to LENGTH
    raw TYPE BYTE...            a headered record of any type, data given as bytes
    headerless BYTE...          a headerless record (data and check byte)
    bytes BYTE...               bytes written as they are (no header, no check byte)

The header is written when the first record, raw, headerless or bytes statement
comes (or at the end). Without "short" or "fixed" no header is written at all,
which lets raw statements build broken headers for tests.

FORMAT is a string of field letters: A counted bytes (u8 count, then the bytes),
B byte, W 16-bit word, L 32-bit value, S text with its zero byte; "(...)" is a
repeat group (a u16 count precedes it), "{...}" an optional group (a u8 presence
byte precedes it). NAMES lists the field names, comma-separated, one per letter.
Both are single words (no blanks); quote them if they need blanks.

VALUES follow the format, one per letter:
    B, W, L     an integer: 7, -1, 0x1F (range checked; negatives are two's complement)
    S           a string: "text"
    A           a string "text" or hex bytes x"0A0B0C" (at most 255 bytes)
    ( ... )     a repeat group: its repetitions separated by ",", e.g. (1 "A", 2 "B");
                () is a count of 0
    { ... }     an optional group: {3 4} present (presence byte 1), {} absent (0)

BYTE tokens (raw, headerless, bytes): two hex digits (0A), or a string whose bytes
are taken without a zero byte.

Strings are double-quoted, UTF-8, with the escapes \\ \" \n \r \t \0 and \xHH (one
raw byte). A string followed by *N is repeated N times: "A"*300.
Integers may also be written 0xHHHH. TYPE and ID accept decimal or 0x hex.

Example (a SHORT file that names itself, with one record type):

    short
    type 0 DATEINAME S NAME
    type 1 ENTRY B(WS) KIND,NUMBER,TEXT
    record DATEINAME "ABC.C01"
    record ENTRY 7 (1 "A", 2 "B")

Errors are reported as "INPUT:LINE: message" and exit status 1; the output file is
then left untouched.
"""

import os
import re
import shlex
import sys
import tempfile


class CompileError(Exception):
    pass


# ---- records -----------------------------------------------------------------


def xor(data):
    check = 0
    for b in data:
        check ^= b
    return check


def headered(rtype, data):
    if len(data) > 0xFFFF:
        raise CompileError("record of %d bytes is longer than 65535" % len(data))
    if len(data) <= 255 and not (len(data) == 255 and rtype == 0xAAAA):
        head = bytes([len(data), rtype & 0xFF, rtype >> 8])
    else:
        head = bytes([0xFF, 0xAA, 0xAA, rtype & 0xFF, rtype >> 8, len(data) & 0xFF, len(data) >> 8, 0, 0])
    body = head + bytes(data)
    return body + bytes([xor(body)])


def headerless(data):
    return bytes(data) + bytes([xor(data)])


def u16(v):
    return bytes([v & 0xFF, (v >> 8) & 0xFF])


# ---- tokens ------------------------------------------------------------------

TOKEN = re.compile(r'\s*(?:(#.*)|("(?:[^"\\]|\\.)*"(?:\*\d+)?)|(x"[0-9A-Fa-f\s]*")|([(){},])|([^\s(){},"#]+))')
ESCAPES = {"\\": 0x5C, '"': 0x22, "n": 0x0A, "r": 0x0D, "t": 0x09, "0": 0x00}


def unquote(tok):
    """Bytes of a string token (with its optional *N repetition)."""
    m = re.fullmatch(r'"(.*)"(?:\*(\d+))?', tok, re.S)
    body, times = m.group(1), int(m.group(2) or 1)
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            h = body[i + 2 : i + 4]
            if not re.fullmatch(r"[0-9A-Fa-f]{2}", h):
                raise CompileError("bad escape \\x%s" % h)
            out.append(int(h, 16))
            i += 4
        elif e in ESCAPES:
            out.append(ESCAPES[e])
            i += 2
        else:
            raise CompileError("unknown escape \\%s" % e)
    return bytes(out) * times


def tokenize(text):
    toks = []
    pos = 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m or m.end() == pos:
            if text[pos:].strip() == "":
                break
            raise CompileError("cannot read %r" % text[pos : pos + 20])
        pos = m.end()
        if m.group(1):
            break
        for kind, g in (("str", 2), ("hex", 3), ("punct", 4), ("word", 5)):
            if m.group(g) is not None:
                toks.append((kind, m.group(g)))
                break
    return toks


def number(tok, lo, hi, what):
    kind, text = tok
    if kind != "word" or not re.fullmatch(r"-?(0[xX][0-9A-Fa-f]+|\d+)", text):
        raise CompileError("%s: expected a number, got %s" % (what, text))
    v = int(text, 0)
    if not lo <= v <= hi:
        raise CompileError("%s: %d is out of range %d..%d" % (what, v, lo, hi))
    return v


def word_text(tok):
    kind, text = tok
    if kind == "str":
        return unquote(text).decode("utf-8")
    if kind == "word":
        return text
    raise CompileError("expected a name, got %s" % text)


def byte_tokens(toks):
    out = bytearray()
    for kind, text in toks:
        if kind == "str":
            out += unquote(text)
        elif kind == "word" and re.fullmatch(r"[0-9A-Fa-f]{2}", text):
            out.append(int(text, 16))
        else:
            raise CompileError("expected a byte (two hex digits) or a string, got %s" % text)
    return bytes(out)


# ---- formats -----------------------------------------------------------------


def parse_format(fmt):
    """Format text -> list of items: a letter, ('(', items) or ('{', items)."""
    items, stack = [], []
    cur = items
    for c in fmt:
        if c in "ABLSW":
            cur.append(c)
        elif c in "({":
            kinds = [k for k, _ in stack]
            if c in kinds:
                raise CompileError("format %s: group %s inside a group of its own kind" % (fmt, c))
            if c == "(" and "{" in kinds:
                raise CompileError("format %s: a repeat group cannot stand in an optional group" % fmt)
            group = []
            cur.append((c, group))
            stack.append((c, cur))
            cur = group
        elif c in ")}":
            if not stack or {"(": ")", "{": "}"}[stack[-1][0]] != c:
                raise CompileError("format %s: unbalanced %s" % (fmt, c))
            if not cur:
                raise CompileError("format %s: empty group" % fmt)
            cur = stack.pop()[1]
        else:
            raise CompileError("format %s: unknown field letter %s" % (fmt, c))
    if stack:
        raise CompileError("format %s: group not closed" % fmt)
    return items


def count_letters(items):
    return sum(1 if isinstance(i, str) else count_letters(i[1]) for i in items)


class RecordType:
    def __init__(self, rid, name, fmt, names):
        self.id, self.name, self.format, self.names = rid, name, fmt, names
        self.items = parse_format(fmt)
        field_names = names.split(",")
        if count_letters(self.items) != len(field_names):
            raise CompileError(
                "type %s: %d field letters but %d names" % (name, count_letters(self.items), len(field_names))
            )
        for n in field_names:
            if len(n) > 20:
                raise CompileError("field name %s is longer than 20 characters" % n)


RANGES = {"B": (-0x80, 0xFF), "W": (-0x8000, 0xFFFF), "L": (-0x80000000, 0xFFFFFFFF)}
SIZES = {"B": 1, "W": 2, "L": 4}


class ValueReader:
    """Walks the value tokens of a record along its format items."""

    def __init__(self, toks):
        self.toks, self.pos = toks, 0

    def peek(self):
        return self.toks[self.pos] if self.pos < len(self.toks) else None

    def take(self, what):
        tok = self.peek()
        if tok is None:
            raise CompileError("missing value for %s" % what)
        self.pos += 1
        return tok

    def expect(self, punct):
        tok = self.take("'%s'" % punct)
        if tok != ("punct", punct):
            raise CompileError("expected '%s', got %s" % (punct, tok[1]))

    def items(self, items):
        out = bytearray()
        for item in items:
            if isinstance(item, str):
                out += self.field(item)
            elif item[0] == "(":
                out += self.repeat(item[1])
            else:
                out += self.optional(item[1])
        return bytes(out)

    def field(self, letter):
        tok = self.take("field %s" % letter)
        if letter in RANGES:
            lo, hi = RANGES[letter]
            v = number(tok, lo, hi, "field %s" % letter)
            return (v & ((1 << (8 * SIZES[letter])) - 1)).to_bytes(SIZES[letter], "little")
        kind, text = tok
        if letter == "S":
            if kind != "str":
                raise CompileError("field S: expected a string, got %s" % text)
            data = unquote(text)
            if 0 in data:
                raise CompileError("field S: a text cannot hold a zero byte")
            return data + b"\0"
        if kind == "str":
            data = unquote(text)
        elif kind == "hex":
            data = bytes.fromhex(text[2:-1])
        else:
            raise CompileError("field A: expected a string or x\"..\", got %s" % text)
        if len(data) > 255:
            raise CompileError("field A: %d bytes, at most 255" % len(data))
        return bytes([len(data)]) + data

    def repeat(self, group):
        self.expect("(")
        reps = []
        if self.peek() != ("punct", ")"):
            while True:
                reps.append(self.items(group))
                tok = self.take("')'")
                if tok == ("punct", ")"):
                    break
                if tok != ("punct", ","):
                    raise CompileError("expected ',' or ')' in a repeat group, got %s" % tok[1])
        else:
            self.pos += 1
        if len(reps) > 0xFFFF:
            raise CompileError("more than 65535 repetitions")
        return u16(len(reps)) + b"".join(reps)

    def optional(self, group):
        self.expect("{")
        if self.peek() == ("punct", "}"):
            self.pos += 1
            return b"\0"
        data = self.items(group)
        self.expect("}")
        return b"\1" + data

    def done(self):
        if self.pos != len(self.toks):
            raise CompileError("more values than the format has fields: %s" % self.toks[self.pos][1])


# ---- compiler ----------------------------------------------------------------


class Compiler:
    def __init__(self):
        self.out = bytearray()
        self.kind = None  # "short" or "fixed"
        self.length = 0
        self.types = []  # SHORT: declared types in order
        self.layout = None  # FIXED
        self.header_done = False

    def header(self):
        if self.header_done:
            return
        self.header_done = True
        if self.kind is None:
            return
        out = self.out
        out += headered(0x0100, u16(0x0100))
        if self.kind == "fixed":
            if self.layout is None:
                raise CompileError("fixed file without layout")
            out += headered(0x0200, bytes([1]) + u16(self.length))
            out += headered(0x0400, self.layout.format.encode() + b"\0")
            out += headered(0x0500, self.layout.names.encode() + b"\0")
        else:
            out += headered(0x0200, bytes([2]))
            for t in self.types:
                out += headered(0x0300, u16(t.id) + t.name.encode() + b"\0")
                out += headered(0x0400, t.format.encode() + b"\0")
                out += headered(0x0500, t.names.encode() + b"\0")
        out += headered(0xFF00, b"")

    def statement(self, toks):
        kind, word = toks[0]
        args = toks[1:]
        handler = getattr(self, "do_" + word, None) if kind == "word" else None
        if handler is None:
            raise CompileError("unknown statement %s" % word)
        if word in ("short", "fixed", "type", "layout"):
            if self.header_done:
                raise CompileError("%s after the header was written" % word)
        else:
            self.header()
        handler(args)

    def argc(self, args, n, usage):
        if len(args) != n:
            raise CompileError("usage: %s" % usage)

    def do_short(self, args):
        self.argc(args, 0, "short")
        if self.kind:
            raise CompileError("header kind given twice")
        self.kind = "short"

    def do_fixed(self, args):
        self.argc(args, 1, "fixed LENGTH")
        if self.kind:
            raise CompileError("header kind given twice")
        self.kind = "fixed"
        self.length = number(args[0], 0, 0xFFFF, "record length")

    def do_type(self, args):
        self.argc(args, 4, "type ID NAME FORMAT NAMES")
        if self.kind != "short":
            raise CompileError("type needs a short header")
        rid = number(args[0], 0, 127, "record-type id")
        t = RecordType(rid, word_text(args[1]), word_text(args[2]), word_text(args[3]))
        if any(o.name == t.name for o in self.types):
            raise CompileError("record type %s declared twice" % t.name)
        # The reader keeps one type per id: a second one would replace the first.
        if any(o.id == t.id for o in self.types):
            raise CompileError("record-type id %d declared twice" % t.id)
        self.types.append(t)

    def do_layout(self, args):
        self.argc(args, 2, "layout FORMAT NAMES")
        if self.kind != "fixed":
            raise CompileError("layout needs a fixed header")
        self.layout = RecordType(0, "", word_text(args[0]), word_text(args[1]))

    def do_record(self, args):
        if self.kind == "short":
            if not args:
                raise CompileError("usage: record NAME VALUE...")
            name = word_text(args[0])
            matches = [t for t in self.types if t.name == name]
            if not matches:
                raise CompileError("record type %s is not declared" % name)
            t, values = matches[0], args[1:]
        elif self.kind == "fixed":
            t, values = self.layout, args
        else:
            raise CompileError("record needs a header (short or fixed)")
        reader = ValueReader(values)
        data = reader.items(t.items)
        reader.done()
        if self.kind == "short":
            self.out += headered(t.id, data)
        else:
            if len(data) > self.length:
                raise CompileError("record of %d bytes, the fixed length is %d" % (len(data), self.length))
            self.out += headerless(data + bytes(self.length - len(data)))

    def do_raw(self, args):
        if not args:
            raise CompileError("usage: raw TYPE BYTE...")
        self.out += headered(number(args[0], 0, 0xFFFF, "record type"), byte_tokens(args[1:]))

    def do_headerless(self, args):
        self.out += headerless(byte_tokens(args))

    def do_bytes(self, args):
        self.out += byte_tokens(args)


HEADER_STATEMENTS = ("short", "fixed", "type", "layout")


def is_header_statement(line):
    words = line.split(None, 1)
    return bool(words) and words[0] in HEADER_STATEMENTS


def split_header(line):
    """Header statements are plain words (formats hold brackets), quotes allowed."""
    try:
        return [("word", w) for w in shlex.split(line, comments=True)]
    except ValueError as e:
        raise CompileError(str(e))


def logical_lines(text):
    """(line number, text) of each statement, continuation lines joined."""
    lines = []
    for number_, line in enumerate(text.splitlines(), 1):
        if line[:1] in (" ", "\t") and lines and line.strip():
            lines[-1] = (lines[-1][0], lines[-1][1] + " " + line)
        else:
            lines.append((number_, line))
    return lines


def compile_text(text, source="<input>"):
    comp = Compiler()
    for lineno, line in logical_lines(text):
        try:
            toks = split_header(line) if is_header_statement(line) else tokenize(line)
            if toks:
                comp.statement(toks)
        except CompileError as e:
            raise CompileError("%s:%d: %s" % (source, lineno, e)) from None
    try:
        comp.header()
    except CompileError as e:
        raise CompileError("%s: %s" % (source, e)) from None
    return bytes(comp.out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: reccomp.py INPUT OUTPUT\n")
        return 2
    src, dst = argv[1], argv[2]
    try:
        with open(src, encoding="utf-8") as f:
            data = compile_text(f.read(), src)
    except (OSError, UnicodeDecodeError) as e:
        sys.stderr.write("%s: %s\n" % (src, e))
        return 1
    except CompileError as e:
        sys.stderr.write("%s\n" % e)
        return 1
    # Written beside the target and renamed, so a failure never leaves half a file.
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(dst)), prefix=".reccomp-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(tmp, dst)
    except OSError as e:
        os.unlink(tmp)
        sys.stderr.write("%s: %s\n" % (dst, e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
