#!/usr/bin/env python3
"""gprogpack: builds progbld's template container GPROG.DIR and its data files
from text members (see README.md).

    python3 tools/gprogpack/gprogpack.py LIST OUTDIR

LIST names one member a line: "NAME DATAFILE SOURCE [check=XX]". NAME is the
member name (1 to 12 characters, case counts), DATAFILE the data file that holds
it (a plain name of 1 to 12 characters), SOURCE the text file (relative to LIST).
The members are written in list order; "check=XX" stores XX (two hex digits) as
the check byte in place of the computed one. Blank lines and lines starting with
'#' are skipped.

The container and its data files are written into OUTDIR through temporary
files renamed into place; on an error nothing is replaced, the message reads
"LIST:LINE: message" and the exit status is 1.
"""
import os
import struct
import sys

# The alphabet of the members: 96 characters. The first 32 have 6-bit codes
# (0 to 31), the other 64 have 7-bit codes (64 to 127), read from the most
# significant bit down. CR is not in it: the reader puts a CR before each LF.
SHORT_CHARS = "\n 0123456789ABCDEF,;$_()=XSRTHNM"


def alphabet():
    printable = [chr(c) for c in range(0x20, 0x7F) if chr(c) not in "`~"]
    chars = ["\n", "\t", "\x1a"] + printable
    assert len(chars) == 96 and len(set(chars)) == 96
    return chars


def code_table():
    """Maps each character to (code, bit count)."""
    chars = alphabet()
    short = list(SHORT_CHARS)
    assert len(short) == 32 and len(set(short)) == 32
    rest = [c for c in chars if c not in short]
    assert len(rest) == 64
    codes = {}
    for i, c in enumerate(short):
        codes[c] = (i, 6)
    for i, c in enumerate(rest):
        codes[c] = (64 + i, 7)
    return codes


def tree_nodes():
    """The code tree as the reader holds it: nodes in breadth-first order, node 0
    the root, each (character, child for bit 0, child for bit 1); a leaf has two
    zero children."""
    codes = code_table()
    trie = {"": None}  # prefix -> character at a leaf
    for ch, (code, bits) in codes.items():
        text = format(code, "0%db" % bits)
        for n in range(1, bits):
            trie.setdefault(text[:n], None)
        trie[text] = ch
    order = [""]
    index = {"": 0}
    i = 0
    while i < len(order):
        p = order[i]
        if trie[p] is None:
            for b in "01":
                order.append(p + b)
                index[p + b] = len(order) - 1
        i += 1
    nodes = []
    for p in order:
        if trie[p] is None:
            nodes.append((0, index[p + "0"], index[p + "1"]))
        else:
            nodes.append((ord(trie[p]), 0, 0))
    assert len(nodes) == 191
    return nodes


def encode(text):
    codes = code_table()
    bits = []
    for ch in text:
        code, n = codes[ch]
        bits.append(format(code, "0%db" % n))
    bitstring = "".join(bits)
    bitstring += "0" * (-len(bitstring) % 8)
    return bytes(int(bitstring[i:i + 8], 2) for i in range(0, len(bitstring), 8))


def member_bytes(text, check=None):
    if check is None:
        check = 0
        for ch in text:
            check ^= ord(ch)
    return bytes([2]) + struct.pack("<HIB", 1, len(text), check) + encode(text)


class PackError(Exception):
    pass


def plain_name(name):
    return 0 < len(name) <= 12 and not any(c in name for c in "/\\:\0") and name not in (".", "..")


def read_text(path):
    with open(path, "rb") as f:
        data = f.read()
    text = data.replace(b"\r\n", b"\n").decode("latin-1")
    codes = code_table()
    for pos, ch in enumerate(text):
        if ch not in codes:
            raise PackError("character 0x%02X at offset %d is not in the alphabet" % (ord(ch), pos))
    return text


def pack(list_path):
    """Returns {file name: bytes} for GPROG.DIR and the data files."""
    base = os.path.dirname(os.path.abspath(list_path))
    entries = []
    data_files = {}
    with open(list_path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            try:
                if len(words) not in (3, 4):
                    raise PackError("expected NAME DATAFILE SOURCE [check=XX]")
                name, data_file, source = words[:3]
                if not 0 < len(name) <= 12:
                    raise PackError("member name must have 1 to 12 characters")
                if not plain_name(data_file) or data_file.upper() == "GPROG.DIR":
                    raise PackError("data file must be a plain name of 1 to 12 characters")
                check = None
                if len(words) == 4:
                    if not words[3].startswith("check="):
                        raise PackError("unknown option " + words[3])
                    try:
                        check = int(words[3][6:], 16)
                    except ValueError:
                        raise PackError("check= needs two hex digits")
                    if not 0 <= check <= 255:
                        raise PackError("check= needs two hex digits")
                try:
                    text = read_text(os.path.join(base, source))
                except OSError as e:
                    raise PackError("cannot read %s: %s" % (source, e.strerror))
                blob = data_files.setdefault(data_file, bytearray())
                member = member_bytes(text, check)
                offset = len(blob)
                if offset + len(member) > 0xFFFF:
                    raise PackError("data file %s would exceed 65535 bytes" % data_file)
                blob += member
                entries.append(struct.pack("<13s13sHHH", name.encode("latin-1"), data_file.encode("latin-1"),
                                           offset, len(member), 0))
            except PackError as e:
                raise PackError("%s:%d: %s" % (list_path, lineno, e))
    directory = b"".join(entries)
    if len(directory) > 0xFFFF:
        raise PackError("%s: GPROG.DIR would exceed 65535 bytes" % list_path)
    files = {"GPROG.DIR": bytes(directory)}
    for name, blob in data_files.items():
        files[name] = bytes(blob)
    return files


def write_all(files, outdir):
    temps = []
    try:
        for name, blob in files.items():
            tmp = os.path.join(outdir, "." + name + ".tmp")
            with open(tmp, "wb") as f:
                f.write(blob)
            temps.append((tmp, os.path.join(outdir, name)))
        for tmp, final in temps:
            os.replace(tmp, final)
    finally:
        for tmp, _ in temps:
            if os.path.exists(tmp):
                os.remove(tmp)


def main(argv):
    if len(argv) == 2 and argv[1] == "--tree":
        for ch, zero, one in tree_nodes():
            print(ch, zero, one)
        return 0
    if len(argv) != 3:
        print("usage: gprogpack.py LIST OUTDIR", file=sys.stderr)
        return 2
    try:
        files = pack(argv[1])
        write_all(files, argv[2])
    except PackError as e:
        print(e, file=sys.stderr)
        return 1
    except OSError as e:
        print("%s: %s" % (argv[2], e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
