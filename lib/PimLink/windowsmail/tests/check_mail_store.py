#!/usr/bin/env python3
"""check_mail_store.py ARTIFACTS SAMPLES ADDED: Python's email package reads the vMessages of
the message store's first sync (ARTIFACTS/<client>/<id>.vmg) and finds in each the MIME
structure, decoded payloads, file names and Content-IDs of the sample message it came from
(SAMPLES/inbox/<id>.eml); the message the sync stored from ADDED (ARTIFACTS/<client>/
stored-added.eml) carries the same parts."""

import email
import os
import sys
from email import policy


def parts(message):
    """What must survive: each part's type, payload, file name and Content-ID, in order."""
    out = []
    for part in message.walk():
        if part.is_multipart():
            out.append((part.get_content_type(), None, None, None))
        else:
            out.append((part.get_content_type(), part.get_payload(decode=True), part.get_filename(),
                        part.get("Content-ID")))
    return out


def body_of(vmessage):
    start = vmessage.index(b"BEGIN:VBODY\r\n") + len(b"BEGIN:VBODY\r\n")
    end = vmessage.index(b"\r\nEND:VBODY", start)
    return vmessage[start:end]


def main():
    artifacts, samples, added = sys.argv[1:4]
    failures = 0
    clients = sorted(os.listdir(artifacts))
    if not clients:
        print("no artifacts")
        return 1
    for client in clients:
        folder = os.path.join(artifacts, client)
        names = sorted(n for n in os.listdir(folder) if n.endswith(".vmg"))
        if len(names) != 6:
            print(f"{client}: {len(names)} vMessages, 6 expected")
            failures += 1
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                read = email.message_from_bytes(body_of(f.read()), policy=policy.default)
            with open(os.path.join(samples, "inbox", name[:-4] + ".eml"), "rb") as f:
                sample = email.message_from_bytes(f.read(), policy=policy.default)
            if parts(read) != parts(sample):
                print(f"{client}/{name}: {parts(read)} != {parts(sample)}")
                failures += 1
        with open(os.path.join(folder, "stored-added.eml"), "rb") as f:
            stored = email.message_from_bytes(f.read(), policy=policy.default)
        with open(added, "rb") as f:
            original = email.message_from_bytes(f.read(), policy=policy.default)
        if parts(stored) != parts(original):
            print(f"{client}/stored-added.eml: {parts(stored)} != {parts(original)}")
            failures += 1
    print(f"mail store: {failures} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
