#!/usr/bin/env python3
"""Cross-checks the models the program read from IEEE 1284 device IDs.

Each line of the file written by the C++ test holds an ID in hexadecimal ("-" for none) and the
model the program found in hexadecimal ("none" when it found none). Here the ID is split into its
"KEY:value;" fields; the program's model is the MDL field's value together with the fields that
follow it up to a CMD field, which must come after MDL and not be the ID's first field; an empty
model, or one of 1,024 characters or more, is no model.
"""
import sys

LIMIT = 1024


def fields(device_id):
    out = []
    for item in device_id.split(";"):
        if not item:
            continue
        key, sep, value = item.partition(":")
        out.append((key, value if sep else None, item))
    return out


def expected_model(device_id):
    parsed = fields(device_id)
    keys = [key for key, _, _ in parsed]
    if "MDL" not in keys:
        return None
    first_mdl = keys.index("MDL")
    commands = [i for i, key in enumerate(keys) if key == "CMD" and i > 0]
    if not commands or commands[0] <= first_mdl:
        return None
    parts = [parsed[first_mdl][1]] + [raw for _, _, raw in parsed[first_mdl + 1:commands[0]]]
    model = ";".join(parts)
    if not model or len(model) >= LIMIT:
        return None
    return model


def main():
    failed = 0
    with open(sys.argv[1], encoding="ascii") as f:
        lines = f.read().splitlines()
    for line in lines:
        id_hex, model_hex = line.split("\t")
        device_id = "" if id_hex == "-" else bytes.fromhex(id_hex).decode("latin-1")
        got = None if model_hex == "none" else bytes.fromhex(model_hex).decode("latin-1")
        want = expected_model(device_id)
        if got != want:
            print("%r: program %r, parser %r" % (device_id[:80], got, want))
            failed += 1
    print("%d IDs checked" % len(lines))
    return 1 if failed or not lines else 0


if __name__ == "__main__":
    sys.exit(main())
