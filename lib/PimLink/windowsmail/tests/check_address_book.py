#!/usr/bin/env python3
"""The address-book contact store against independent readers.

  check_address_book.py write FOLDER   writes FOLDER/peer.vcf with python3-vobject: the card
                                       the sync test applies as an added contact
  check_address_book.py check FOLDER   reads what the sync test left in FOLDER/<client>: the
                                       listed cards (1.vcf is the sample's Anna Berg) with
                                       python3-vobject, wab.snap with struct, and the store
                                       file (book.store) that the peer's card reached; and
                                       the same from OutlookSyncHost.exe in FOLDER/host, with
                                       its exported card"""
import datetime
import os
import struct
import sys

import vobject

failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def write_peer(folder):
    card = vobject.vCard()
    card.add("n").value = vobject.vcard.Name(family="Lind", given="Greta")
    card.add("fn").value = "Greta Lind"
    adr = card.add("adr")
    adr.value = vobject.vcard.Address(street="Kvarngatan 2", city="Lund", code="22100", country="Sweden")
    adr.type_param = ["HOME"]
    tel = card.add("tel")
    tel.value = "+46 46 555 0102"
    tel.type_param = ["CELL"]
    email = card.add("email")
    email.value = "greta@example.org"
    email.type_param = "INTERNET"
    card.add("bday").value = "1975-09-30"
    card.add("x-gender").value = "FEMALE"
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "peer.vcf"), "w", encoding="utf-8", newline="") as f:
        f.write(card.serialize())


def types_of(line):
    return {p.upper() for values in line.params.values() for p in values} | {p.upper() for p in line.singletonparams}


def check_card(path, label):
    with open(path, encoding="utf-8", newline="") as f:
        card = vobject.readOne(f.read())
    check(label + " N", (card.n.value.family, card.n.value.given), ("Berg", "Anna"))
    check(label + " FN", card.fn.value, "Anna Berg")
    adr = card.contents.get("adr", [])
    check(label + " ADR count", len(adr), 1)
    if adr:
        check(label + " ADR street", adr[0].value.street, "Lindenweg 4")
        check(label + " ADR;HOME;PREF", {"HOME", "PREF"} <= types_of(adr[0]), True)
    check(label + " X-GENDER", [x.value for x in card.contents.get("x-gender", [])], ["FEMALE"])
    check(label + " BDAY", card.bday.value.replace("-", "")[:8], "19800517")
    # the server's time, 10:30 UTC, read as local (+2 h) and written back as UTC
    rev = card.rev.value
    check(label + " REV", rev[:15], "20240105T103000")


def check_client(folder, label, cards):
    for card in cards:
        check_card(os.path.join(folder, card), f"{label} {card}")

    with open(os.path.join(folder, "wab.snap"), "rb") as f:
        snap = f.read()
    check(label + " wab.snap size", len(snap) % 528, 0)
    records = [struct.unpack_from("<dd512s", snap, off) for off in range(0, len(snap), 528)]
    ids = [r[2].split(b"\0", 1)[0] for r in records]
    check(label + " snap ids", ids[:2], [b"AB000001", b"AB000002"])
    for modified, created, raw in records:
        check(label + " snap id within 200 bytes", len(raw.split(b"\0", 1)[0]) <= 200, True)
    # the snapshot's stamps are UTC, whatever zone the sync ran in
    utc = datetime.datetime(1899, 12, 30) + datetime.timedelta(days=records[0][0])
    check(label + " snap time", utc.replace(microsecond=0), datetime.datetime(2024, 1, 5, 10, 30))

    with open(os.path.join(folder, "added.id"), encoding="utf-8") as f:
        added = f.read()
    with open(os.path.join(folder, "book.store"), encoding="utf-8") as f:
        book = f.read()
    blocks = [b for b in book.split("contact\n") if ("EntryId=" + added + "\n") in b]
    check(label + " added block", len(blocks), 1)
    block = blocks[0] if blocks else ""
    for line in ("DisplayName=Greta Lind", "GivenName=Greta", "FamilyName=Lind", "HomeStreet=Kvarngatan 2",
                 "HomeCity=Lund", "MobilePhone=+46 46 555 0102", "Email1=greta@example.org",
                 "0x3A4D0002=1", "0x3A420040=1975-09-30 00:00:00"):
        check(f"{label} store {line}", line + "\n" in block, True)


def main():
    command, folder = sys.argv[1:3]
    if command == "write":
        write_peer(folder)
        return 0
    clients = [c for c in ("oe", "wm") if os.path.isdir(os.path.join(folder, c))]
    check("clients", clients, ["oe", "wm"])
    for client in clients:
        check_client(os.path.join(folder, client), client, ["1.vcf"])
    host = os.path.join(folder, "host")
    check("host", os.path.isdir(host), True)
    if os.path.isdir(host):
        check_client(host, "host", ["listed/1.vcf", "exported/Anna Berg.vcf"])
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
