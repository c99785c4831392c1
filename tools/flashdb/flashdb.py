#!/usr/bin/env python3
r"""flashdb: builds a flash database for flashsrv from image files.

Usage: flashdb.py OUTPUT IMAGE...

    IMAGE   --srec NAME FILE [--address HEX] [--length HEX]
            --phone NAME FILE [--address HEX] [--length HEX]
            --phone-bin NAME FILE [--address HEX] [--length HEX]

--srec takes an S-record text file as srec_cat writes it. Its S1, S2 and S3
records go into the database in binary form: the type byte (1, 2, 3), the count
byte, then the bytes the count announces (address, data, checksum), exactly as
in the text after "S" and the type digit. They are counted in the entry's record
bytes. The file's termination record (S7, S8 or S9) follows them in the same
form and is not counted: its type byte ends the image for the reader (srec_cat
leaves it out unless given a start address: then one with start address 0 and
the address width of the widest data record is written). S0 header
and S5/S6 count records are left out. Address and length default to the range
the data records cover (lowest address to the end of the highest record).

--phone takes a phone-module image: a file of 257-byte blocks, stored as it is.
Address defaults to 0, length to the file's size.

--phone-bin makes the 257-byte blocks from a binary: each block is a flag byte
(0x01 in the image's last block, else 0x00) and 256 bytes; the bytes are the
image name, a NUL and the file's contents, the last block padded with 0xFF.
This is the block format the simulated phone module (sim/simtcu.h) takes.
Address defaults to 0, length to the file's size.

Database layout (numbers 32-bit unsigned little-endian):
    0           entry count n
    4 + 32*i    name of entry i, 16 bytes, NUL-terminated (at most 15 characters)
    20 + 32*i   address      start address of the image in the unit
    24 + 32*i   length       size of the range the image occupies
    28 + 32*i   record bytes size of the image's records in this file
    32 + 32*i   offset       file position of the image's first record
then the images' records in the order given.

Every record's checksum is checked. On an error the tool prints "flashdb:" and
the message (with FILE:LINE where a line is at fault), exits with status 1 and leaves OUTPUT untouched
(the file is written beside it and renamed into place).

It is written apart from flashsrv's reader (flashsrv/flashdata.cpp) on purpose:
each checks the other.
"""

import os
import struct
import sys

BLOCK = 257
ADDRESS_BYTES = {1: 2, 2: 3, 3: 4, 7: 4, 8: 3, 9: 2}


class Error(Exception):
    pass


def parse_srec_line(path, number, text):
    """Returns (type, record bytes after the type digit) of one S-record line."""
    where = "%s:%d" % (path, number)
    if len(text) < 4 or text[0] != "S" or not text[1].isdigit():
        raise Error("%s: not an S-record" % where)
    kind = int(text[1])
    try:
        body = bytes.fromhex(text[2:])
    except ValueError:
        raise Error("%s: bad hexadecimal digits" % where)
    if body[0] != len(body) - 1:
        raise Error("%s: count %d but %d bytes follow" % (where, body[0], len(body) - 1))
    if (sum(body[:-1]) + body[-1]) & 0xFF != 0xFF:
        raise Error("%s: checksum mismatch" % where)
    if kind in ADDRESS_BYTES and body[0] < ADDRESS_BYTES[kind] + 1:
        raise Error("%s: record too short for its address" % where)
    return kind, body


def termination_record(data_type):
    """The termination record (start address 0) that goes with data records of the type."""
    kind = 10 - data_type
    body = bytes([ADDRESS_BYTES[kind] + 1]) + bytes(ADDRESS_BYTES[kind])
    return bytes([kind]) + body + bytes([0xFF - (sum(body) & 0xFF)])


def read_srec(path):
    """Returns (records, termination, low address, end address) of an S-record file."""
    records, termination = [], None
    low, end = None, None
    with open(path, "r", encoding="ascii", errors="replace") as f:
        for number, line in enumerate(f, 1):
            text = line.strip()
            if not text:
                continue
            kind, body = parse_srec_line(path, number, text)
            if termination is not None:
                raise Error("%s:%d: record after the termination record" % (path, number))
            if kind in (1, 2, 3):
                width = ADDRESS_BYTES[kind]
                address = int.from_bytes(body[1:1 + width], "big")
                size = body[0] - width - 1
                low = address if low is None else min(low, address)
                end = address + size if end is None else max(end, address + size)
                records.append(bytes([kind]) + body)
            elif kind in (7, 8, 9):
                termination = bytes([kind]) + body
            elif kind not in (0, 5, 6):
                raise Error("%s:%d: unknown record type S%d" % (path, number, kind))
    if not records:
        raise Error("%s: no S1, S2 or S3 records" % path)
    if termination is None:
        termination = termination_record(max(record[0] for record in records))
    return records, termination, low, end


def phone_blocks(name, contents):
    """The 257-byte blocks of a binary phone-module image (see --phone-bin)."""
    payload = name.encode("latin-1", errors="replace") + b"\0" + contents
    count = (len(payload) + BLOCK - 2) // (BLOCK - 1)
    payload = payload.ljust(count * (BLOCK - 1), b"\xff")
    return b"".join(bytes([1 if i == count - 1 else 0]) + payload[i * (BLOCK - 1):(i + 1) * (BLOCK - 1)]
                    for i in range(count))


def build_image(image):
    """Returns (address, length, record bytes, bytes to store) of one image."""
    kind, name, path, address, length = image
    if kind == "srec":
        records, termination, low, end = read_srec(path)
        data = b"".join(records)
        return (low if address is None else address, end - low if length is None else length, len(data),
                data + termination)
    with open(path, "rb") as f:
        data = f.read()
    if kind == "phone-bin":
        size = len(data)
        data = phone_blocks(name, data)
        return (0 if address is None else address, size if length is None else length, len(data), data)
    if not data or len(data) % BLOCK:
        raise Error("%s: %d bytes is not a whole number of %d-byte blocks" % (path, len(data), BLOCK))
    return (0 if address is None else address, len(data) if length is None else length, len(data), data)


def parse_arguments(args):
    """Returns the output path and the list of (kind, name, path, address, length)."""
    if not args:
        raise Error("usage: flashdb.py OUTPUT IMAGE... (see the file's comment)")
    output, images, i = args[0], [], 1
    while i < len(args):
        option = args[i]
        if option in ("--srec", "--phone", "--phone-bin") and i + 2 < len(args):
            name, path = args[i + 1], args[i + 2]
            encoded = name.encode("latin-1", errors="replace")
            if not name or len(encoded) > 15 or b"\0" in encoded:
                raise Error("image name must have 1 to 15 characters: %r" % name)
            if any(name == known[1] for known in images):
                raise Error("image name given twice: %s" % name)
            images.append([option[2:], name, path, None, None])
            i += 3
        elif option in ("--address", "--length") and images and i + 1 < len(args):
            try:
                value = int(args[i + 1], 16)
            except ValueError:
                raise Error("%s needs a hexadecimal number: %s" % (option, args[i + 1]))
            if not 0 <= value <= 0xFFFFFFFF:
                raise Error("%s out of range: %s" % (option, args[i + 1]))
            images[-1][3 if option == "--address" else 4] = value
            i += 2
        else:
            raise Error("unexpected argument: %s" % option)
    if not images:
        raise Error("no images given")
    return output, [tuple(image) for image in images]


def build_database(images):
    built = [build_image(image) for image in images]
    offset = 4 + 32 * len(images)
    directory, payload = [struct.pack("<I", len(images))], []
    for image, (address, length, record_bytes, data) in zip(images, built):
        if offset + len(data) > 0xFFFFFFFF:
            raise Error("database larger than 4 GiB")
        name = image[1].encode("latin-1", errors="replace")
        directory.append(struct.pack("<16sIIII", name, address & 0xFFFFFFFF, length & 0xFFFFFFFF,
                                     record_bytes, offset))
        payload.append(data)
        offset += len(data)
    return b"".join(directory + payload)


def write_atomically(path, data):
    temporary = path + ".tmp"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def main(args):
    try:
        output, images = parse_arguments(args)
        write_atomically(output, build_database(images))
    except (Error, OSError) as e:
        print("flashdb: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
