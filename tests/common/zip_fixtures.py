#!/usr/bin/env python3
# Writes the zip archives the archive-reader tests read, made by independent writers: Python's
# zipfile module and the `zip` tool, plus a few byte-patched malformed ones. Usage: zip_fixtures.py DIR
# Besides the archives it writes DIR/manifest.txt: "archive member size crc32" per member, in
# directory order, the CRC from Python's zlib. Deterministic: the same bytes on every run.
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

FIXED_DATE = (2001, 2, 3, 4, 5, 6)


def content(name, size, kind="text"):
    """Deterministic member bytes: compressible text or incompressible noise."""
    rng = random.Random(name + ":" + str(size))
    if kind == "noise":
        return bytes(rng.getrandbits(8) for _ in range(size))
    words = [b"brush", b"patch", b"shader", b"lightmap", b"origin", b"angle", b"\n", b" "]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words)
    return bytes(out[:size])


class Unseekable(io.RawIOBase):
    """A write-only stream without tell/seek: zipfile then sets flag bit 3 (data descriptors)."""

    def __init__(self):
        self.buf = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.buf += b
        return len(b)


def make_zip(members, comment=b"", stream=None, method=zipfile.ZIP_DEFLATED):
    """members: list of (name, bytes[, method]). Returns the archive bytes."""
    out = stream if stream is not None else io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for m in members:
            name, data = m[0], m[1]
            info = zipfile.ZipInfo(name, FIXED_DATE)
            info.compress_type = m[2] if len(m) > 2 else method
            info.external_attr = 0o644 << 16
            z.writestr(info, data)
        z.comment = comment
    return bytes(out.buf) if stream is not None else out.getvalue()


def central_entries(data):
    """(offset of central header, offset of local header) per entry, from the end record."""
    end = data.rfind(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", data, end + 10)
    out, p = [], offset
    for _ in range(count):
        n, e, c = struct.unpack_from("<HHH", data, p + 28)
        local = struct.unpack_from("<I", data, p + 42)[0]
        out.append((p, local))
        p += 46 + n + e + c
    return out


def patch32(data, at, value):
    b = bytearray(data)
    struct.pack_into("<I", b, at, value)
    return bytes(b)


def small_archives():
    """The archives small enough to serve as fuzz seeds too."""
    a = {}
    a["stored.pk3"] = make_zip(
        [("maps/a.bsp", content("a", 100)), ("empty.txt", b""), ("big.dat", content("big", 70000, "noise"))],
        method=zipfile.ZIP_STORED)
    a["deflated.pk3"] = make_zip([
        ("scripts/x.shader", content("x", 5000)),
        ("empty.cfg", b""),
        ("noise.bin", content("noise", 150000, "noise")),  # several read-buffer refills
        ("text.txt", content("text", 300000)),
        ("one.txt", b"!"),
    ])
    a["mixed.pk3"] = make_zip([("s.txt", content("s", 1000), zipfile.ZIP_STORED),
                               ("d.txt", content("d", 1000), zipfile.ZIP_DEFLATED)])
    a["comment.pk3"] = make_zip([("c.txt", content("c", 200))], comment=bytes(48 + i % 10 for i in range(1000)))
    a["descriptor.pk3"] = make_zip([("d1.txt", content("d1", 3000)), ("d2.bin", content("d2", 2000, "noise")),
                                    ("d3.txt", b"")], stream=Unseekable())
    a["upper.pk3"] = make_zip([("MAPS/UPPER.BSP", content("U", 64)), ("Models/Mixed.Md3", content("M", 32))])
    a["empty.pk3"] = make_zip([])
    a["emptymembers.pk3"] = make_zip([("e1", b""), ("e2", b"")])
    # Leading junk in front of an archive whose offsets are relative to its own start.
    a["junk.pk3"] = b"#!junk in front, as a self-extractor has\n" * 40 + a["mixed.pk3"]
    a["method12.pk3"] = make_zip([("ok.txt", b"fine"), ("bz.txt", content("bz", 500), zipfile.ZIP_BZIP2)])
    a["longname.pk3"] = make_zip([("a" * 255, b"x" * 10), ("b" * 256, b"y" * 10), ("short.txt", b"z" * 10)])

    # Malformed: sizes that do not fit an int, deflate data of another length than declared,
    # a compressed size reaching into the directory.
    base = make_zip([("first.txt", content("f", 400)), ("huge.txt", content("h", 400)), ("last.txt", b"last")])
    (c0, l0), (c1, l1), _ = central_entries(base)
    a["hugesize.pk3"] = patch32(patch32(base, c1 + 24, 0x80000000), l1 + 22, 0x80000000)
    real = len(content("f", 400))
    a["inflateshort.pk3"] = patch32(patch32(base, c0 + 24, real + 1), l0 + 22, real + 1)
    a["inflatelong.pk3"] = patch32(patch32(base, c0 + 24, real - 1), l0 + 22, real - 1)
    a["overrun.pk3"] = patch32(patch32(base, c0 + 20, 0x100000), l0 + 18, 0x100000)
    # A stored member that claims more bytes than its data holds.
    stored = make_zip([("first.txt", content("f", 400)), ("last.txt", b"last")], method=zipfile.ZIP_STORED)
    (sc, sl), _ = central_entries(stored)
    a["storedsize.pk3"] = patch32(patch32(stored, sc + 24, 410), sl + 22, 410)
    end = base.rfind(b"PK\x05\x06")
    a["badoffset.pk3"] = patch32(base, end + 16, 0x7ffffff0)
    b = bytearray(base)
    struct.pack_into("<HH", b, end + 8, 60000, 60000)
    a["badcount.pk3"] = bytes(b)
    a["badlocal.pk3"] = patch32(base, c1 + 42, len(base) + 10)
    return a


def big_archives():
    a = {}
    for n in (1023, 1024, 5000):
        a["count%d.pk3" % n] = make_zip([("f/%05d.txt" % i, b"%d" % i) for i in range(n)])
    a["count40000.pk3"] = make_zip([("e/%05d" % i, b"") for i in range(40000)], method=zipfile.ZIP_STORED)
    # The end record lies 22 + 65535 bytes before the end: beyond the search.
    a["farcomment.pk3"] = make_zip([("f.txt", b"far")], comment=b"c" * 65535)
    return a


def zip_tool_archives(out, many=True):
    """Archives written by the `zip` tool: deflated with a comment, stored, streamed (bit 3)."""
    work = tempfile.mkdtemp()
    try:
        tree = os.path.join(work, "tree")
        for name, data in [("maps/z.bsp", content("z", 20000)), ("gfx/noise.tga", content("zn", 90000, "noise")),
                           ("README", content("r", 10)), ("empty", b"")]:
            path = os.path.join(tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            os.utime(path, (1000000000, 1000000000))
        names = ["maps/z.bsp", "gfx/noise.tga", "README", "empty"]
        run = lambda args, **kw: subprocess.run(args, cwd=tree, check=True, **kw)
        run(["zip", "-q", "-D", os.path.join(out, "tool.pk3")] + names)  # with its extra fields
        run(["zip", "-q", "-z", os.path.join(out, "tool.pk3")], input=b"made by the zip tool\n.\n")
        run(["zip", "-q", "-X", "-D", "-0", os.path.join(out, "toolstored.pk3")] + names)
        with open(os.path.join(out, "toolstream.pk3"), "wb") as f:
            run(["zip", "-q", "-X", "-D", "-", "maps/z.bsp", "README"], stdout=f)
        if not many:
            return
        many = os.path.join(work, "many")
        os.makedirs(many)
        for i in range(5000):
            with open(os.path.join(many, "%04d.cfg" % i), "wb") as f:
                f.write(b"set v %d\n" % i)
        listing = "\n".join("%04d.cfg" % i for i in range(5000)).encode()
        subprocess.run(["zip", "-q", "-X", "-D", "-@", os.path.join(out, "tool5000.pk3")], cwd=many, check=True,
                       input=listing)
    finally:
        shutil.rmtree(work)


def manifest_lines(name, data):
    lines = []
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            for info in z.infolist():
                lines.append("%s %s %d %u" % (name, info.filename, info.file_size, info.CRC))
    except (zipfile.BadZipFile, ValueError, NotImplementedError):
        pass
    return lines


def main():
    out = os.path.abspath(sys.argv[1])
    os.makedirs(out, exist_ok=True)
    archives = dict(small_archives())
    archives.update(big_archives())
    for name, data in archives.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    zip_tool_archives(out)
    lines = []
    for name in sorted(os.listdir(out)):
        if name.endswith(".pk3"):
            with open(os.path.join(out, name), "rb") as f:
                lines += manifest_lines(name, f.read())
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
