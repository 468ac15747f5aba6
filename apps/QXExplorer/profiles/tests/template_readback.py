#!/usr/bin/env python3
"""template_readback.py QXExplorer.exe WINDRES: reads the program's dialog templates back with
windres and compares template 345 with the Part's table control by control (id, kind, text,
place, the edit's read-only and scroll styles), and templates 348 and 385 by their texts.

The dialogs and strings are copied from the program's resource section into a .res file of
their own and decompiled from there (windres -J res -O rc): windres's RT_TOOLBAR reader takes
the toolbars' 16-bit item counts for 32-bit ones and loops, so it cannot decompile the whole
program."""
import re
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

RT_STRING, RT_DIALOG = 6, 5


def resources(path):
    data = Path(path).read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    for i in range(sections):
        name, _, va, _, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if name.rstrip(b"\0") == b".rsrc":
            break
    else:
        sys.exit("no resource section")

    def directory(offset):
        _, _, _, _, named, ids = struct.unpack_from("<IIHHHH", data, raw + offset)
        for k in range(named + ids):
            name, target = struct.unpack_from("<II", data, raw + offset + 16 + 8 * k)
            if name & 0x80000000:
                at = raw + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", data, at)[0]
                name = data[at + 2:at + 2 + 2 * length].decode("utf-16le")
            yield name, target & 0x7FFFFFFF

    for kind, o1 in directory(0):
        for name, o2 in directory(o1):
            for language, o3 in directory(o2):
                rva, size, _, _ = struct.unpack_from("<IIII", data, raw + o3)
                yield kind, name, language, data[raw + rva - va:raw + rva - va + size]


def write_res(path, items):
    def ident(x):
        return struct.pack("<HH", 0xFFFF, x) if isinstance(x, int) else x.encode("utf-16le") + b"\0\0"

    out = bytearray(b"\0\0\0\0\x20\0\0\0\xff\xff\0\0\xff\xff\0\0" + b"\0" * 16)
    for kind, name, language, body in items:
        header = ident(kind) + ident(name)
        header += b"\0\0" if len(header) % 4 else b""
        header += struct.pack("<IHHII", 0, 0x1030, language, 0, 0)
        out += struct.pack("<II", len(body), 8 + len(header)) + header + body
        out += b"\0" * (-len(out) % 4)
    Path(path).write_bytes(out)


def block(rc, template):
    match = re.search(rf"^{template} DIALOGEX .*?^END$", rc, re.M | re.S)
    if not match:
        sys.exit(f"template {template} not found")
    return match.group(0)


def controls(text):
    rows = []
    for line in text.splitlines():
        m = re.match(r'\s+(\w+) "(.*)", (-?\d+), (\d+), (\d+), (\d+), (\d+), (0x[0-9a-f]+)', line)
        if m:
            kind, caption, cid, x, y, w, h, style = m.groups()
            rows.append((kind, caption, int(cid), (int(x), int(y), int(w), int(h)), int(style, 16)))
        m = re.match(r"\s+EDITTEXT (\d+), (\d+), (\d+), (\d+), (\d+), (0x[0-9a-f]+)", line)
        if m:
            cid, x, y, w, h, style = m.groups()
            rows.append(("EDITTEXT", "", int(cid), (int(x), int(y), int(w), int(h)), int(style, 16)))
    return rows


def main():
    exe, windres = sys.argv[1], sys.argv[2]
    items = [r for r in resources(exe) if r[0] in (RT_DIALOG, RT_STRING)]
    with tempfile.TemporaryDirectory() as folder:
        res = Path(folder) / "dialogs.res"
        write_res(res, items)
        rc = subprocess.run([windres, "-J", "res", "-O", "rc", str(res)], check=True, capture_output=True,
                            text=True, timeout=60, stdin=subprocess.DEVNULL).stdout
    failures = []

    t345 = block(rc, 345)
    print(t345)
    if "0, 0, 302, 97" not in t345.splitlines()[0]:
        failures.append("345: size")
    if 'CAPTION "Dialog"' not in t345 or 'FONT 8, "MS Shell Dlg"' not in t345:
        failures.append("345: caption or font")
    style = int(re.search(r"STYLE (0x[0-9a-f]+)", t345).group(1), 16)
    for bit, name in ((0x80, "DS_MODALFRAME"), (0xC00000, "WS_CAPTION"), (0x80000, "WS_SYSMENU")):
        if style & bit != bit:
            failures.append(f"345: {name}")
    expected = [
        ("DEFPUSHBUTTON", "Accept", 1, (86, 78, 50, 14)),
        ("PUSHBUTTON", "Reject", 2, (164, 78, 50, 14)),
        ("EDITTEXT", "", 1057, (6, 12, 288, 14)),
        ("LTEXT", "The remote device wants to connect to the Audio gateway.", 1092, (6, 36, 282, 8)),
        ("LTEXT", "Press Accept to allow the connection. ", 1093, (6, 54, 282, 8)),
    ]
    found = controls(t345)
    if [row[:4] for row in found] != expected:
        failures.append(f"345: controls {[row[:4] for row in found]}")
    edit = [row for row in found if row[2] == 1057]
    if edit and (edit[0][4] & 0x800 == 0 or edit[0][4] & 0x80 == 0):
        failures.append("345: the edit is not read-only with automatic horizontal scroll")

    texts = {
        348: ["Switch System Audio Request", "The Handsfree connection has been established.",
              "Would you like Lumeway to switch the default audio device for you?",
              "Remember my selection in the future", '"Yes"', '"No"'],
        385: ["A remote device is  requesting to connect to A2DP sink Service",
              "Please press Accept to accept or Refuse to deny the request", '"Accept"', '"Refuse"'],
    }
    for template, wanted in texts.items():
        text = block(rc, template)
        print(text)
        for piece in wanted:
            if piece not in text:
                failures.append(f"{template}: {piece}")
    for string in ("Failed to connect to Profile", "IPV4 Address - %d:%d:%d:%d", "human interface service",
                   "Stereo Audio service", "Personal Area Network Addresse"):
        if string not in rc:
            failures.append(f"string {string}")
    if failures:
        sys.exit("\n".join(failures))
    print("templates 345, 348 and 385 as specified")


main()
