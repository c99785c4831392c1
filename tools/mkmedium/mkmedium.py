#!/usr/bin/env python3
"""Makes installer media from a readable description.

A medium is a package folder holding install.xml and one zip archive (made with
Info-ZIP zip) or unpacked folder per package, each with its package.xml. Files
get their md5 in package.xml. With "dvds" above 1 every package goes to the
medium its "dvd" names, and every medium carries the descriptions of all
packages in pkg_descr/<application>_<version>_DVD_<k>/<package>/package.xml.

Usage: mkmedium.py DESCRIPTION.json OUTDIR
See README.md for the description format.
"""
import hashlib
import json
import os
import random
import io
import shutil
import struct
import subprocess
import tempfile
import sys
import zipfile
from xml.sax.saxutils import escape, quoteattr


# The default modification time of the members of a file's "zip" archive
# (2024-01-01 00:00:00 UTC).
ZIP_MEMBER_TIME = 1704067200


def content_of(entry):
    """The bytes of a file: its "content" text, or "size" bytes of a pattern."""
    if "content" in entry:
        return entry["content"].encode("utf-8")
    if "zip" in entry:  # an archive of {member: text}, made with Info-ZIP zip
        with tempfile.TemporaryDirectory() as stage:
            write_tree(stage, [(m, t.encode("utf-8")) for m, t in entry["zip"].items()])
            # zip stamps each member with its file's modification time: a
            # fixed one makes the archive's bytes (and its md5) depend on the
            # description alone, not on when the medium was made.
            stamp = int(entry.get("zip_time", ZIP_MEMBER_TIME))
            for member in entry["zip"]:
                os.utime(os.path.join(stage, member), (stamp, stamp))
            subprocess.run(["zip", "-q", "-X", "-r", "inner.zip"] + sorted(entry["zip"]), cwd=stage, check=True)
            with open(os.path.join(stage, "inner.zip"), "rb") as f:
                return f.read()
    size = int(entry.get("size", 0))
    seed = entry.get("name", "x").encode("utf-8") or b"x"
    fill = entry.get("fill", "pattern")
    if fill == "random":  # incompressible, the same for the same name
        return random.Random(seed).randbytes(size)
    if fill == "text":  # numbered lines of words, compressible like source text
        rng = random.Random(seed)
        words = ["value", "block", "record", "address", "module", "coding", "table", "entry", "0x1F", "data"]
        lines = []
        total = 0
        while total < size:
            line = f"{len(lines):06d} " + " ".join(rng.choice(words) for _ in range(8)) + "\n"
            lines.append(line)
            total += len(line)
        return "".join(lines).encode("ascii")[:size]
    block = hashlib.sha256(seed).digest() * 64
    return (block * (size // len(block) + 1))[:size]


def attrs(pairs):
    return "".join(f" {k}={quoteattr(str(v))}" for k, v in pairs if v is not None)


def version_attrs(text):
    parts = (str(text).split(".") + ["0", "0", "0", "0"])[:4]
    return [("ver_major", parts[0]), ("ver_minor", parts[1]), ("ver_submaj", parts[2]), ("ver_submin", parts[3])]


def file_xml(f, data):
    md5 = f.get("md5") or hashlib.md5(data).hexdigest()
    target = f.get("target")
    inner = f"<origin>{escape(f.get('origin', '.'))}</origin>"
    if target is not None:
        inner += f"<target>{escape(target)}</target>"
    a = [("name", f["name"]), ("md5", md5), ("type", f.get("type")), ("include", f.get("include")),
         ("os", f.get("os")), ("persist", f.get("persist")), ("aname", f.get("aname"))]
    return f"<file{attrs(a)}>{inner}</file>"


def package_xml(pkg, files_out):
    """The package.xml text; files_out collects (archive path, bytes)."""
    a = [("name", pkg.get("xmlname", pkg["name"]))] + version_attrs(pkg.get("version", "1.0.0.0"))
    for key in ("install", "update", "repair", "deletable", "priority"):
        if key in pkg:
            a.append((key, pkg[key] if not isinstance(pkg[key], bool) else str(pkg[key]).lower()))
    body = ""
    if "description" in pkg:
        body += f"<description>{escape(pkg['description'])}</description>"
    if pkg.get("requires"):
        body += "<requires>"
        for r in pkg["requires"]:
            ra = [("name", r["name"])] + version_attrs(r.get("version", "0.0.0.0")) + [("relation", r.get("relation"))]
            body += f"<pkg{attrs(ra)}/>"
        body += "</requires>"
    for section in ("check", "pre", "post"):
        scripts = pkg.get("scripts", {}).get(section, [])
        if scripts:
            cont = str(pkg["post_continue"]).lower() if section == "post" and "post_continue" in pkg else None
            body += f"<{section}{attrs([('continue', cont)])}>"
            for s in scripts:
                entry = {"origin": "scripts", "type": "exec", **s}
                data = content_of(entry)
                files_out.append((f"{entry['origin']}/{entry['name']}", data))
                body += file_xml(entry, data)
            body += f"</{section}>"
    components = pkg.get("components") or [{"name": "main", "files": []}]
    for comp in components:
        body += f"<component{attrs([('name', comp.get('name', 'main')), ('include', comp.get('include'))])}>"
        for f in comp.get("files", []):
            data = content_of(f)
            files_out.append((f"{f.get('origin', '.')}/{f['name']}", data))
            body += file_xml(f, data)
        for d in comp.get("directories", []):
            body += f"<directory{attrs([('include', d.get('include')), ('os', d.get('os')), ('clear', d.get('clear'))])}>{escape(d['target'])}</directory>"
        body += "</component>"
    return f'<?xml version="1.0"?>\n<package{attrs(a)}>{body}</package>\n'


def write_tree(root, files):
    for rel, data in files:
        path = os.path.normpath(os.path.join(root, rel))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)


def zip_from_stdin(stage, members, level):
    """An archive whose every member zip wrote from standard input to a pipe
    (`cat f | zip - -`): a Zip64 local header without sizes, the data and a
    Zip64 data descriptor. zip names such a member "-"; each record keeps
    zip's bytes with "-" replaced by the member's path, and the records are
    joined under one central directory."""
    local_part, central_part = b"", b""
    for m in members:
        with open(os.path.join(stage, m), "rb") as f:
            data = subprocess.run(["zip", "-q", "-X", level, "-", "-"], stdin=f, check=True,
                                  stdout=subprocess.PIPE).stdout
        end = data.rindex(b"PK\x05\x06")
        cd_size, cd_offset = struct.unpack_from("<II", data, end + 12)
        local, central = data[:cd_offset], data[cd_offset:cd_offset + cd_size]
        name = m.encode("utf-8")
        assert local[30:31] == b"-" and central[46:47] == b"-"
        local = local[:26] + struct.pack("<H", len(name)) + local[28:30] + name + local[31:]
        central = (central[:28] + struct.pack("<H", len(name)) + central[30:42] +
                   struct.pack("<I", len(local_part)) + name + central[47:])
        local_part += local
        central_part += central
    count = len(members)
    return (local_part + central_part +
            struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, count, count, len(central_part), len(local_part), 0))


class Unseekable(io.RawIOBase):
    """A stream that cannot seek, like a pipe: zipfile writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def zip_with_zipfile(stage, members, stored, how):
    """An archive made by Python's zipfile with force_zip64: a Zip64 extra
    field in every local header; "zipfile-streamed" writes to a stream that
    cannot seek (data descriptors with 8-byte sizes); "zipfile-limit" lowers
    zipfile's Zip64 limits so that a small archive is written as one over
    4 GiB would be (Zip64 extra fields in the central directory for the marked
    values only, the Zip64 end record and its locator)."""
    method = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
    limits = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
    if how == "zipfile-limit":
        zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 100, 1
    try:
        out = Unseekable() if how == "zipfile-streamed" else io.BytesIO()
        with zipfile.ZipFile(out, "w", method) as z:
            for m in members:
                with open(os.path.join(stage, m), "rb") as f, z.open(m, "w", force_zip64=True) as w:
                    w.write(f.read())
        return bytes(out.data) if how == "zipfile-streamed" else out.getvalue()
    finally:
        zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = limits


def make_package(pkg, medium_dir, work_dir):
    files = []
    text = pkg.get("package_xml") or package_xml(pkg, files)
    files.append(("package.xml", text.encode("utf-8")))
    if pkg.get("form", "zip") == "folder":
        write_tree(os.path.join(medium_dir, pkg.get("folder", pkg["name"])), files)
        return text
    stage = os.path.join(work_dir, pkg["name"])
    write_tree(stage, files)
    archive = os.path.join(medium_dir, pkg.get("zipname", pkg["name"] + ".zip"))
    level = "-0" if pkg.get("stored") else "-%d" % pkg.get("level", 6)
    members = sorted(os.path.relpath(os.path.join(d, n), stage) for d, _, ns in os.walk(stage) for n in ns)
    # package.xml first, the way the packaging tool always wrote it.
    members.sort(key=lambda m: m != "package.xml")
    zip64 = pkg.get("zip64")
    if zip64:
        if zip64 == "stdin":
            data = zip_from_stdin(stage, members, level)
        elif zip64 in ("zipfile", "zipfile-streamed", "zipfile-limit"):
            data = zip_with_zipfile(stage, members, pkg.get("stored"), zip64)
        else:
            raise ValueError("unknown zip64 writer: " + zip64)
        with open(archive, "wb") as out:
            out.write(data)
    elif pkg.get("streamed"):
        # Written to a pipe, zip cannot go back to the local headers: their
        # sizes are 0 and a data descriptor follows each member's data.
        data = subprocess.run(["zip", "-q", "-X", level, "-"] + members, cwd=stage, check=True,
                              stdout=subprocess.PIPE).stdout
        with open(archive, "wb") as out:
            out.write(data)
    else:
        subprocess.run(["zip", "-q", "-X", level, archive] + members, cwd=stage, check=True)
    return text


def install_xml(desc, packages):
    a = [("application", desc.get("application")), ("version", desc.get("version", "1.0.0.0")),
         ("build", desc.get("build", "1.0")), ("date", desc.get("date")), ("repairable", desc.get("repairable")),
         ("runas", desc.get("runas")), ("loglevel", desc.get("loglevel")),
         ("instspacefactor", desc.get("instspacefactor"))]
    body = ""
    if "targetpath" in desc:
        body += f"<targetpath>{escape(desc['targetpath'])}</targetpath>"
    if "ac" in desc:
        body += f"<ac path={quoteattr(desc['ac']['path'])}>"
        body += "".join(f"<file>{escape(n)}</file>" for n in desc["ac"].get("files", {}))
        body += "</ac>"
    for p in packages:
        appcomp = str(p["appcomp"]).lower() if "appcomp" in p else None
        body += f"<package{attrs([('appcomp', appcomp)])}>{escape(p.get('listname', p['name']))}</package>"
    return f'<?xml version="1.0"?>\n<install{attrs(a)}>{body}</install>\n'


def make_medium(desc, out_dir):
    dvds = int(desc.get("dvds", 1))
    packages = desc.get("packages", [])
    work = os.path.join(out_dir, ".mkmedium-work")
    texts = {}
    for k in range(1, dvds + 1):
        medium = out_dir if dvds == 1 else os.path.join(out_dir, f"dvd{k}")
        os.makedirs(medium, exist_ok=True)
        for pkg in packages:
            if int(pkg.get("dvd", 1)) == k and not pkg.get("unlisted_only"):
                texts[pkg["name"]] = make_package(pkg, medium, os.path.join(work, str(k)))
        with open(os.path.join(medium, "install.xml"), "w") as f:
            f.write(desc.get("install_xml") or install_xml(desc, [p for p in packages if not p.get("hidden")]))
        for name, files in desc.get("ac", {}).get("files", {}).items():
            write_tree(os.path.join(medium, "ac"), [(name, files.encode("utf-8"))])
    if dvds > 1:
        version = desc.get("version", "1.0.0.0")
        for k in range(1, dvds + 1):
            medium = os.path.join(out_dir, f"dvd{k}")
            for j in range(1, dvds + 1):
                folder = os.path.join(medium, "pkg_descr", f"{desc.get('application', 'missing')}_{version}_DVD_{j}")
                for pkg in packages:
                    if int(pkg.get("dvd", 1)) == j:
                        write_tree(os.path.join(folder, pkg["name"]), [("package.xml", texts[pkg["name"]].encode())])
    shutil.rmtree(work, ignore_errors=True)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1]) as f:
        desc = json.load(f)
    make_medium(desc, os.path.abspath(argv[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
