#!/usr/bin/env python3
"""Writes a container with three members and its index files into a directory.

Layout of an index entry (.dir): member name, container name (each a zero-ended
field of 13 bytes, or longer up to 33 bytes when the name needs it), then u16
offset, u16 length, u16 reserved, little-endian. A .di2 entry has u32 offset,
u32 length, 12 reserved bytes and a u16 reserved. The container holds a marker
byte 2 at each member's offset, followed by the member's bytes.

Usage: make_container.py <directory>
       make_container.py <directory> <container> <index> <member file>...
The second form writes the given files (as members named by their upper-cased
base names) into <directory>/<container> and lists them in <directory>/<index>.dir.
"""
import struct
import sys
from pathlib import Path

MEMBERS = [  # name, content
    ("ABCDEFGH.DAT", b"first member\r\nsecond line\r\n"),
    ("LONGMEMBERNAME12.DAT", bytes(range(200))),
    ("C.DAT", b"0123456789"),
]


def name_field(name):
    raw = name.encode("ascii") + b"\0"
    return raw.ljust(13, b"\0")


def dir_entry(member, container, offset, length):
    return name_field(member) + name_field(container) + struct.pack("<HHH", offset, length, 0)


def di2_entry(member, container, offset, length):
    return name_field(member) + name_field(container) + struct.pack("<II", offset, length) + bytes(12) + b"\0\0"


def pack(out, container_name, index_name, files):
    container = bytearray(b"HEAD")
    index = bytearray()
    for f in files:
        content = Path(f).read_bytes()
        offset = len(container)
        container += b"\x02" + content
        index += dir_entry(Path(f).name.upper(), container_name, offset, len(content))
    (out / container_name).write_bytes(bytes(container))
    (out / (index_name + ".dir")).write_bytes(bytes(index))


def main():
    out = Path(sys.argv[1])
    if len(sys.argv) > 2:
        pack(out, sys.argv[2], sys.argv[3], sys.argv[4:])
        return
    container = bytearray(b"HEAD")
    offsets = {}
    for name, content in MEMBERS:
        offsets[name] = len(container)
        container += b"\x02" + content
    container += b"TAIL"
    (out / "DATEN.CON").write_bytes(bytes(container))

    (out / "index.dir").write_bytes(
        dir_entry("ABCDEFGH.DAT", "DATEN.CON", offsets["ABCDEFGH.DAT"], len(MEMBERS[0][1]))
        + dir_entry("LONGMEMBERNAME12.DAT", "DATEN.CON", offsets["LONGMEMBERNAME12.DAT"], len(MEMBERS[1][1])))
    # The .di2 file lists the long member once more at a wrong place (the .dir
    # entry must win), the third member, and an entry stored in lower case.
    (out / "index.di2").write_bytes(
        di2_entry("LONGMEMBERNAME12.DAT", "DATEN.CON", 0, 4)
        + di2_entry("C.DAT", "DATEN.CON", offsets["C.DAT"], len(MEMBERS[2][1]))
        + di2_entry("abc.dat", "DATEN.CON", offsets["C.DAT"], 10))
    # A member whose offset does not hold the marker byte.
    (out / "nomark.dir").write_bytes(dir_entry("C.DAT", "DATEN.CON", 0, 10))
    # An entry whose name field has no zero byte within 33 bytes ends the search.
    (out / "bad.dir").write_bytes(b"X" * 40 + dir_entry("C.DAT", "DATEN.CON", offsets["C.DAT"], 10))
    # An entry whose container name carries a directory is refused, even when
    # the file exists there.
    (out / "sub").mkdir(exist_ok=True)
    (out / "sub" / "DATEN.CON").write_bytes(bytes(container))
    (out / "escape.dir").write_bytes(dir_entry("C.DAT", "sub\\DATEN.CON", offsets["C.DAT"], 10))
    # Expected contents for the test, one file per member.
    for name, content in MEMBERS:
        (out / ("expect_" + name)).write_bytes(content)


if __name__ == "__main__":
    main()
