#!/usr/bin/env python3
"""Writes one MetadataPacket file per plug-in command into OUTDIR, with list.txt naming them in
order: the packets the media-player plug-in sends, made with struct from the packet table
(1712 bytes: command u32, zero u32, body; the body as the matching target request lays it out).
"""
import os
import struct
import sys

SIZE = 1712


def packet(command, body=b""):
    data = struct.pack("<II", command, 0) + body
    assert len(data) <= SIZE
    return data + bytes(SIZE - len(data))


def media_info(attributes):
    # count u8 at 8; seven 24-byte entries at 16 (attribute u32, text length u16 at 16);
    # seven 128-byte texts at 184
    count = struct.pack("<B", len(attributes)) + bytes(7)
    entries = b"".join(struct.pack("<I12xH6x", a, len(t.encode())) for a, t in attributes)
    entries += bytes(24 * (7 - len(attributes)))
    texts = b"".join(t.encode().ljust(128, b"\0") for _, t in attributes)
    return count + entries + texts


PACKETS = [
    ("event_mask.bin", packet(0xB0008, struct.pack("<B", 0x97))),
    ("player_mask.bin", packet(0xB0009, struct.pack("<B", 6))),
    ("attribute_mask.bin", packet(0xB000A, struct.pack("<B", 0x67))),
    ("player_settings.bin", packet(0xB000B, bytes([2, 1, 1, 0, 0, 0, 0, 0]))),
    ("media_info.bin", packet(0xB000D, media_info([(1, "Sent By Player"), (2, "Quaxon Band"),
                                                    (3, "Packets"), (6, "Test"), (7, "215000")]))),
    ("play_status.bin", packet(0xB000E, struct.pack("<B", 1))),
    ("play_position.bin", packet(0xB000F, struct.pack("<II", 42000, 215000))),
    ("track.bin", packet(0xB0012, struct.pack("<I", 3))),
    ("track_start.bin", packet(0xB0013)),
    ("track_end.bin", packet(0xB0014)),
]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in PACKETS:
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    # the status last, so that the player reads as playing after the whole list
    names = [n for n, _ in PACKETS if n != "play_status.bin"] + ["play_status.bin"]
    with open(os.path.join(out, "list.txt"), "w") as f:
        f.write("\n".join(names) + "\n")


if __name__ == "__main__":
    main()
