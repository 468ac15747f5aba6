#!/usr/bin/env python3
"""ipv6_popups_check.py ARTIFACTS: each line of qxprofile_ipv6_popups.txt is the 16 bytes of a
PAN peer's IPv6 address in hex and the address the frame's popup showed; python's ipaddress
must read the same eight groups (upper-case, four digits each) from the bytes."""
import ipaddress
import pathlib
import sys

path = pathlib.Path(sys.argv[1]) / "qxprofile_ipv6_popups.txt"
lines = [line for line in path.read_text().splitlines() if line]
if not lines:
    sys.exit(f"{path}: no popups")
for line in lines:
    raw, shown = line.split("\t")
    expected = ipaddress.IPv6Address(bytes.fromhex(raw)).exploded.upper()
    print(f"{raw}: popup {shown}, ipaddress {expected}")
    if shown != expected:
        sys.exit(f"mismatch: {shown} != {expected}")
print(f"{len(lines)} addresses agree")
