#!/usr/bin/env python3
"""Independent reader of the framework's persistent-object archive format.

Reads every NAME.bin in the folder given on the command line, describes its content as text
and compares it with NAME.expected, which the C++ tests wrote from the objects they stored.
A fixture is a string-keyed map (count, then key and object per entry) followed by an object
array (count, then objects), the layout of the framework's tests and of the main program's
archive "qxarchive.qxs" (device map, then settings pages). Exit code 0 when every fixture
matches.
"""
import os
import struct
import sys


class Reader:
    BODIES = {
        # class name -> fields of its body, as the test classes write them
        "CAfxTestNode": [("name", "str"), ("value", "u32"), ("flag", "u8"), ("child", "obj"), ("items", "objlist")],
        "CAfxTestLeaf": [("code", "u16"), ("label", "str")],
        "CAfxTestTail": [("note", "narrow")],
        # the main program's archive ("qxarchive.qxs"): devices, services and settings pages
        "CDevice": [("address", "str"), ("cod", "u32"), ("remote", "str"), ("clock", "u16"), ("psm", "u8"),
                    ("psrm", "u8"), ("bdaddr", "addr"), ("reserved", "u8"), ("extra", "str"), ("allow", "u32"),
                    ("flags", "u32"), ("services", "objlist")],
        "CService": [("service", "u16"), ("label", "str"), ("name", "str"), ("bdaddr", "addr"), ("headset", "u8")],
        "CPrefQuaxMgrSettings": [("discoverable", "u32"), ("names", "u32"), ("startup", "u32"), ("periodic", "u32"),
                                 ("minutes", "u32"), ("messages", "u32"), ("filter", "u32")],
        "CPrefLocalDevice": [("address", "str"), ("name", "str"), ("cod", "u32"), ("initialised", "u32")],
        "CPrefSecurity": [("mode", "str"), ("mitm", "u32"), ("encryption", "u32")],
        "CPrefProfileManager": [("text", "str"), ("printer", "u32")],
        "CPrefFolders": [("allow", "u32"), ("shares", "shares")],
        "CPrefObjectPush": [("allow", "u32"), ("prompt", "u32"), ("express", "u32"), ("outlook", "u32"),
                            ("inbox", "str")],
        "CPrefHandsfree": [("text", "str"), ("voip", "str"), ("headset", "obj"), ("stereo_switch", "u32"),
                           ("stereo_ask", "u32"), ("hf_switch", "u32"), ("hf_ask", "u32")],
        "CPrefBasicImaging": [("allow", "u32"), ("folder", "str")],
        "CPrefFaxServer": [("gn", "u32"), ("text", "str"), ("nap", "u32"), ("modem", "u32")],
        "CPrefSync": [("r1", "u32"), ("r2", "u32"), ("r3", "u32"), ("r4", "u32")],
        "CPrefAudio": [("text", "str")],
        "CPrefPorts": [("text", "str")],
        "CPrefNetworking": [("gn", "u32"), ("nap", "u32")],
    }

    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.table = [None]  # index 0 is the null object; classes and objects share the space

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("short archive at %d" % self.pos)
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def count(self):
        n = self.u16()
        if n != 0xFFFF:
            return n
        n = self.u32()
        return n if n != 0xFFFFFFFF else self.u64()

    def length(self):
        wide = False
        n = self.u8()
        if n < 0xFF:
            return n, wide
        n = self.u16()
        if n == 0xFFFE:
            wide = True
            n = self.u8()
            if n < 0xFF:
                return n, wide
            n = self.u16()
        if n < 0xFFFF:
            return n, wide
        n = self.u32()
        return (n if n != 0xFFFFFFFF else self.u64()), wide

    def string(self):
        n, wide = self.length()
        if wide:
            return self.take(2 * n).decode("utf-16-le")
        return self.take(n).decode("latin-1")

    def narrow(self):
        n, wide = self.length()
        if wide:
            raise ValueError("wide string where a narrow one was written")
        return self.take(n).decode("latin-1")

    def obj(self):
        tag = self.u16()
        if tag == 0x7FFF:
            ob_tag = self.u32()
        else:
            ob_tag = ((tag & 0x8000) << 16) | (tag & 0x7FFF)
        if not ob_tag & 0x80000000:
            if ob_tag >= len(self.table) or isinstance(self.table[ob_tag], tuple):
                raise ValueError("bad object index %d" % ob_tag)
            return self.table[ob_tag]
        if tag == 0xFFFF:
            schema = self.u16()
            name = self.take(self.u16()).decode("ascii")
            klass = ("class", name, schema)
            self.table.append(klass)
        else:
            index = ob_tag & 0x7FFFFFFF
            klass = self.table[index] if 0 < index < len(self.table) else None
            if not isinstance(klass, tuple):
                raise ValueError("bad class index %d" % index)
        ob = {"class": klass[1], "schema": klass[2]}
        self.table.append(ob)
        for field, kind in self.BODIES[klass[1]]:
            if kind == "str":
                ob[field] = self.string()
            elif kind == "narrow":
                ob[field] = self.narrow()
            elif kind == "u8":
                ob[field] = self.u8()
            elif kind == "u16":
                ob[field] = self.u16()
            elif kind == "u32":
                ob[field] = self.u32()
            elif kind == "obj":
                ob[field] = self.obj()
            elif kind == "objlist":
                ob[field] = [self.obj() for _ in range(self.count())]
            elif kind == "addr":
                ob[field] = self.take(6).hex()
            elif kind == "shares":
                # a 32-bit count, then six 32-bit permissions, the path and the name per share
                ob[field] = [[self.u32() for _ in range(6)] + [self.string(), self.string()]
                             for _ in range(self.u32())]
        return ob


def describe(ob, seen):
    if ob is None:
        return "null"
    key = ob.get("name", ob.get("label", ob.get("note")))
    if id(ob) in seen:
        return "ref(%s)" % key.encode("unicode_escape").decode("ascii")
    seen.add(id(ob))
    parts = []
    for field, kind in Reader.BODIES[ob["class"]]:
        value = ob[field]
        if kind == "obj":
            parts.append("%s=%s" % (field, describe(value, seen)))
        elif kind == "objlist":
            parts.append("%s=[%s]" % (field, ",".join(describe(v, seen) for v in value)))
        elif kind in ("str", "narrow"):
            parts.append("%s=%s" % (field, value.encode("unicode_escape").decode("ascii")))
        elif kind == "addr":
            parts.append("%s=%s" % (field, value))
        elif kind == "shares":
            parts.append("%s=[%s]" % (field, ",".join(
                "/".join(str(v) if i < 6 else v.encode("unicode_escape").decode("ascii") for i, v in enumerate(share))
                for share in value)))
        else:
            parts.append("%s=%d" % (field, value))
    return "%s/%d{%s}" % (ob["class"], ob["schema"], " ".join(parts))


def read_fixture(data):
    r = Reader(data)
    lines = []
    seen = set()
    for _ in range(r.count()):
        key = r.string()
        lines.append("key %s %s" % (key.encode("unicode_escape").decode("ascii"), describe(r.obj(), seen)))
    for _ in range(r.count()):
        lines.append("item %s" % describe(r.obj(), seen))
    if r.pos != len(data):
        raise ValueError("%d bytes left over" % (len(data) - r.pos))
    return lines


def main():
    folder = sys.argv[1]
    names = sorted(n[:-4] for n in os.listdir(folder) if n.endswith(".bin"))
    if not names:
        print("no fixtures in %s" % folder)
        return 1
    failed = 0
    for name in names:
        with open(os.path.join(folder, name + ".bin"), "rb") as f:
            data = f.read()
        with open(os.path.join(folder, name + ".expected"), encoding="ascii") as f:
            expected = f.read().splitlines()
        try:
            got = read_fixture(data)
        except (ValueError, KeyError) as e:
            print("%s: %s" % (name, e))
            failed += 1
            continue
        if got != expected:
            failed += 1
            for i, (g, e) in enumerate(zip(got, expected)):
                if g != e:
                    print("%s line %d:\n  read     %s\n  expected %s" % (name, i + 1, g[:300], e[:300]))
                    break
            else:
                print("%s: %d lines read, %d expected" % (name, len(got), len(expected)))
        else:
            print("%s: %d entries match" % (name, len(got)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
