#!/usr/bin/env python3
"""Independent check of what the Outlook stores left in ARTIFACTS: the contacts snapshot
against the store file it was taken from (struct), the contact and appointment texts with
python3-vobject, the mail texts with the email package.

Usage: check_outlook_sync.py ARTIFACTS"""
import datetime
import email
import glob
import os
import struct
import sys

import vobject

failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def ole_date(text):
    moment = datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S")
    return (moment - datetime.datetime(1899, 12, 30)).total_seconds() / 86400


def folder_items(store, number):
    items, folder, item = [], None, None
    for line in store.splitlines():
        if item is not None:
            if line == "end":
                if folder == number:
                    items.append(item)
                item = None
            elif "=" in line:
                name, value = line.split("=", 1)
                item[name] = value
        elif line.startswith("folder "):
            folder = int(line.split()[1])
        elif line.startswith("item "):
            item = {"kind": line.split()[1]}
    return items


def check_snapshot(folder):
    with open(os.path.join(folder, "contact.store"), encoding="utf-8") as f:
        items = folder_items(f.read(), 10)
    with open(os.path.join(folder, "contact.snap"), "rb") as f:
        snap = f.read()
    check("snapshot length", len(snap), 528 * len(items))
    for n, item in enumerate(items):
        modified, created, raw = struct.unpack_from("<dd512s", snap, 528 * n)
        if item["kind"] != "contact":
            check(f"record {n} of a {item['kind']}", (modified, created, raw), (0.0, 0.0, bytes(512)))
            continue
        check(f"record {n} id", raw, item["EntryID"].encode("ascii").ljust(512, b"\0"))
        # the store's times are local at UTC+1, the test's zone; the snapshot keeps UTC
        check(f"record {n} modified", round(modified, 6), round(ole_date(item["LastModificationTime"]) - 1 / 24, 6))
        check(f"record {n} created", round(created, 6), round(ole_date(item["CreationTime"]) - 1 / 24, 6))


def read(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


def check_texts(folder):
    for n in range(3):
        card = vobject.readOne(read(os.path.join(folder, f"contact-{n}.txt")))
        check(f"contact {n} N", (card.n.value.family, card.n.value.given), ("L", f"F{n}"))
        event = vobject.readOne(read(os.path.join(folder, f"appointment-{n}.txt")))
        check(f"appointment {n} SUMMARY", event.vevent.summary.value, f"S{n}")
        message = read(os.path.join(folder, f"mail-{n}.txt"))
        body = message.split("BEGIN:VBODY", 1)[-1].split("END:VBODY", 1)[0].lstrip("\r\n")
        parsed = email.message_from_string(body)
        check(f"mail {n} Subject", parsed["Subject"], f"S{n}")


def main(folder):
    check_snapshot(folder)
    check_texts(folder)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
