#!/usr/bin/env python3
# Writes the ".pk3" archives the file-system tests place into their game folders, made by
# independent writers (Python's zipfile module and the `zip` tool), plus a damaged one, one whose
# member declares a size no buffer can take, and a file that is no archive. Usage: files_fixtures.py DIR. DIR/manifest.txt lists "archive member size
# crc32" per member in directory order (CRC from Python's zlib). The same bytes on every run.
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

from zip_fixtures import Unseekable  # beside this script

FIXED_DATE = (2001, 2, 3, 4, 5, 6)


def seek_data(n):
    """The member the seek tests read; the tests compute the same bytes."""
    return bytes((i * 7 + i // 251) & 0xFF for i in range(n))


def make_zip(members, stream=None):
    """members: (name, bytes) or (name, bytes, method). Returns the archive bytes."""
    out = stream if stream is not None else io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for m in members:
            info = zipfile.ZipInfo(m[0], FIXED_DATE)
            info.compress_type = m[2] if len(m) > 2 else zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, m[1])
    return bytes(out.buf) if stream is not None else out.getvalue()


def zip_tool(out_path, files, stored=False):
    """The `zip` tool over a temporary tree holding files (name -> bytes), in the given order."""
    work = tempfile.mkdtemp()
    try:
        for name, data in files:
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path) or work, exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            os.utime(path, (1000000000, 1000000000))
        args = ["zip", "-q", "-X", "-D"] + (["-0"] if stored else []) + ["-@", out_path]
        listing = "\n".join(name for name, _ in files).encode()
        subprocess.run(args, cwd=work, check=True, input=listing)
    finally:
        shutil.rmtree(work)


def local_data_offset(data, name):
    """Offset of a member's data, from its local header."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        info = z.getinfo(name)
    n, e = struct.unpack_from("<HH", data, info.header_offset + 26)
    return info.header_offset + 30 + n + e, info


def central_offset(data, name):
    """Offset of a member's central directory header."""
    end = data.rfind(b"PK\x05\x06")
    count, _, p = struct.unpack_from("<HII", data, end + 10)
    for _ in range(count):
        n, e, c = struct.unpack_from("<HHH", data, p + 28)
        if data[p + 46:p + 46 + n] == name.encode():
            return p
        p += 46 + n + e + c
    raise KeyError(name)


def damaged():
    """good.txt reads; bad.txt's deflate data is overwritten; long.txt claims 100 bytes more."""
    text = b"".join(b"line %d of a member that deflates well\n" % i for i in range(400))
    data = bytearray(make_zip([("good.txt", b"fine\n"), ("bad.txt", text), ("long.txt", text)]))
    at, info = local_data_offset(bytes(data), "bad.txt")
    for i in range(info.compress_size // 4, info.compress_size // 2):
        data[at + i] = 0xFF
    _, info = local_data_offset(bytes(data), "long.txt")
    struct.pack_into("<I", data, info.header_offset + 22, info.file_size + 100)
    struct.pack_into("<I", data, central_offset(bytes(data), "long.txt") + 24, info.file_size + 100)
    return bytes(data)


def huge():
    """huge.dat deflates from a few bytes but declares 0x7ffffff0 bytes, in both of its headers."""
    data = bytearray(make_zip([("huge.dat", b"small\n")]))
    _, info = local_data_offset(bytes(data), "huge.dat")
    struct.pack_into("<I", data, info.header_offset + 22, 0x7FFFFFF0)
    struct.pack_into("<I", data, central_offset(bytes(data), "huge.dat") + 24, 0x7FFFFFF0)
    return bytes(data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    a = {}
    a["pak0.pk3"] = make_zip([
        ("default.cfg", b"// default configuration\n"),
        ("maps/x.bsp", b"pak0 maps/x.bsp"),
        ("shared.txt", b"pak0"),
        ("scripts/x.shader", b"textures/x { }\n"),
        ("textures/a.tga", b"tga"),
        ("textures/a.jpg", b"jpg"),
        ("models/a.md3", b"pak0 a"),
        ("models/players/b/c.md3", b"c"),
        ("models/a/b/c/d.md3", b"d"),
        ("modelsx/e.md3", b"e"),
        ("vm/cgame.vvm", b"cgame"),
        ("vm/ui.vvm", b"ui"),
        ("vm/vagame.vvm", b"vagame"),
        ("levelshots/x.tga", b"shot"),
        ("seek.dat", seek_data(200000)),
        ("stored.dat", seek_data(70000), zipfile.ZIP_STORED),
        ("ten.txt", b"0123456789"),
        ("empty.txt", b""),
    ])
    a["zz.pk3"] = make_zip([("shared.txt", b"zz"), ("MAPS/UPPER.BSP", b"upper")], stream=Unseekable())
    a["order_a.pk3"] = make_zip([("a.txt", b"alpha"), ("b.txt", b"beta")])
    a["order_b.pk3"] = make_zip([("b.txt", b"beta"), ("a.txt", b"alpha")])
    a["empties.pk3"] = make_zip([("e1", b""), ("e2", b"")])
    a["empty.pk3"] = b"-" * 16 + make_zip([])  # no entries; its end record must not lie at offset 0
    a["mod.pk3"] = make_zip([("mod.txt", b"mod"), ("shared.txt", b"mod pak")])
    a["count1023.pk3"] = make_zip([("f/%05d.txt" % i, b"%d" % i) for i in range(1023)])
    a["count1024.pk3"] = make_zip([("f/%05d.txt" % i, b"%d" % i) for i in range(1024)])
    a["damaged.pk3"] = damaged()
    a["junk.pk3"] = b"this is not an archive\n" * 10
    a["huge.pk3"] = huge()
    for name, data in a.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    zip_tool(os.path.join(out, "pak1.pk3"),
             [("shared.txt", b"pak1"), ("maps/y.bsp", b"pak1 maps/y.bsp"), ("models/a.md3", b"pak1 a")],
             stored=True)
    zip_tool(os.path.join(out, "count5000.pk3"), [("c/%04d.cfg" % i, b"set v %d\n" % i) for i in range(5000)])

    lines = []
    for name in sorted(os.listdir(out)):
        if not name.endswith(".pk3") or name == "junk.pk3":
            continue
        with zipfile.ZipFile(os.path.join(out, name)) as z:
            for info in z.infolist():
                lines.append("%s %s %d %u" % (name, info.filename, info.file_size, info.CRC))
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
