#!/usr/bin/env python3
"""Independent check of PimLink's writers: python3-vobject parses our vCards and vNotes,
quopri decodes our quoted-printable, and our MIME decoder reads quopri's output.

It also reads our cards of the sample cards that peers send (the vCard fuzz seeds) and finds
the values a person expects in each.

Usage: check_vobject.py PATH_TO_pimlink_samples SEEDS_FOLDER"""
import datetime
import os
import quopri
import subprocess
import sys
import tempfile

import vobject

failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def read_one(path):
    with open(path, encoding="utf-8", newline="") as f:
        return vobject.readOne(f.read())


def bday(value):
    """our date form, yyyymmddT"""
    return datetime.datetime.strptime(value, "%Y%m%dT").date()


def values(card, name):
    return [c.value for c in card.contents.get(name, [])]


# For each sample card, what python3-vobject finds in our card of it.
PEER_CARDS = {
    "iso-birthday.vcf": lambda c: {"bday": bday(c.bday.value)},
    "iso-anniversary-with-time.vcf": lambda c: {"x-anniversary": bday(c.contents["x-anniversary"][0].value)},
    "grouped-email.vcf": lambda c: {"email": values(c, "email"), "adr city": c.adr.value.city,
                                    "tel": values(c, "tel")},
    "three-emails.vcf": lambda c: {"email": values(c, "email")},
    "second-numbers.vcf": lambda c: {"tel": sorted((t.singletonparams[0], t.value) for t in c.contents["tel"])},
    "lower-case-parameters.vcf": lambda c: {"n": (c.n.value.family, c.n.value.given), "adr type": c.adr.singletonparams,
                                            "adr": (c.adr.value.street, c.adr.value.city),
                                            "tel": [(t.singletonparams, t.value) for t in c.contents["tel"]],
                                            "url": (c.url.singletonparams, c.url.value)},
    "escapes.vcf": lambda c: {"note": c.note.value},
    "encoded-line-feed.vcf": lambda c: {"n": c.n.value.family, "fn": c.fn.value},
}

PEER_WANT = {
    "iso-birthday.vcf": {"bday": datetime.date(1970, 10, 15)},
    "iso-anniversary-with-time.vcf": {"x-anniversary": datetime.date(2001, 2, 3)},
    "grouped-email.vcf": {"email": ["john.doe@ibm.com"], "adr city": "Oslo", "tel": ["+47 1"]},
    "three-emails.vcf": {"email": ["a@example.org", "b@example.org", "c@example.org"]},
    "second-numbers.vcf": {"tel": [("HOME", "+1 555 0101"), ("HOME", "+1 555 0103"), ("WORK", "+1 555 0102"),
                                   ("WORK", "+1 555 0104")]},
    "lower-case-parameters.vcf": {"n": ("M\u00fcller", "J\u00f6rg"), "adr type": ["WORK"], "adr": ("Main St 1", "Bern"),
                                  "tel": [(["HOME"], "+41 31 000")], "url": (["HOME"], "http://a.example")},
    # python3-vobject reads a 2.1 value as a 3.0 list and stops at a comma: this card has none
    "escapes.vcf": {"note": "one\r\ntwo\r\nthree; four\\five"},
    "encoded-line-feed.vcf": {"n": "Nikdo\nNikde", "fn": "Nikdo\r\nNikde"},
}


def check_peer_cards(samples, seeds):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([samples, "peers", seeds, folder], check=True)
        written = sorted(os.listdir(folder))
        check("peer cards written", written, sorted(n for n in os.listdir(seeds) if n.endswith(".vcf")))
        check("peer cards checked", sorted(PEER_CARDS), written)
        for name in written:
            with open(os.path.join(folder, name), encoding="utf-8", newline="") as f:
                text = f.read()
            try:
                got = PEER_CARDS[name](vobject.readOne(text)) if name in PEER_CARDS else None
            except Exception as error:  # a card the parser rejects or lacks a property
                got = f"{type(error).__name__}: {error}"
            check(f"peer card {name} ({text!r})", got, PEER_WANT.get(name))


def main(samples, seeds):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([samples, "write", folder], check=True)

        plain = read_one(f"{folder}/plain.vcf")
        check("plain N", (plain.n.value.family, plain.n.value.given), ("Smith", "John"))
        check("plain FN", plain.fn.value, "John Smith")
        check("plain ADR type", plain.adr.singletonparams, ["HOME"])
        check("plain ADR", (plain.adr.value.street, plain.adr.value.city, plain.adr.value.region,
                            plain.adr.value.code, plain.adr.value.country),
              ("1 Main St", "Springfield", "IL", "62701", "USA"))
        check("plain ORG", plain.org.value, ["Acme", "R&D"])
        check("plain TEL", sorted((t.singletonparams[0], t.value) for t in plain.contents["tel"]),
              [("CELL", "+1 555 0105"), ("HOME", "+1 555 0102")])
        check("plain EMAIL", (plain.email.singletonparams, plain.email.value), (["INTERNET"], "john@example.com"))
        check("plain BDAY", plain.bday.value, "19800315T")

        encoded = read_one(f"{folder}/encoded.vcf")
        check("encoded N", (encoded.n.value.family, encoded.n.value.given), ("M\u00fcller", "J\u00f6rg"))
        check("encoded FN", encoded.fn.value, "J\u00f6rg M\u00fcller")
        check("encoded ADR", (encoded.adr.value.street, encoded.adr.value.city), ("Bahnhofstr. 1", "Z\u00fcrich"))
        check("encoded TITLE", encoded.title.value, "Chef; \u00c4rzte")
        check("encoded NOTE", encoded.note.value, "Zeile 1\r\nZeile 2 \u20ac")
        check("encoded CHARSET", encoded.note.params.get("CHARSET"), ["UTF-8"])

        empty = read_one(f"{folder}/empty.vcf")
        check("empty card", sorted(empty.contents.keys()), ["n", "version"])

        note = read_one(f"{folder}/note.vnt")
        check("note BODY", note.body.value, "Milk;eggs\r\nand \u00fc")
        check("note CATEGORIES", note.categories.value, "Shopping")
        check("note CLASS", note.contents["class"][0].value, "PUBLIC")
        lone = read_one(f"{folder}/lone.vnt")
        check("lone LF in BODY", lone.body.value, "one\ntwo")
        check("lone CR in CATEGORIES", lone.categories.value, "left\rright")

        with open(f"{folder}/qp.txt", encoding="ascii") as f:
            for row in f.read().splitlines():
                text_hex, vobject_form, mime_form = row.split("\t")
                text = bytes.fromhex(text_hex)
                check(f"quopri of MIME form {mime_form}", quopri.decodestring(mime_form.encode()), text)
                if b"\\" not in text:
                    check(f"quopri of vObject form {vobject_form}", quopri.decodestring(vobject_form.encode()), text)

    # our MIME decoder also drops blanks that open the line after a soft break (peers fold
    # that way), so the long samples wrap where no blank follows
    texts = ["Z\u00fcrich", "line 1\r\nline 2\r\n", "a = b\t\r\n", "\u4e2d\u6587." * 40, "x" * 200 + "=\u00e9"]
    for text in texts:
        data = text.encode("utf-8")
        for form in (quopri.encodestring(data), quopri.encodestring(data, quotetabs=True)):
            got = subprocess.run([samples, "decode"], input=form, capture_output=True, check=True).stdout
            check(f"our decoding of {form!r}", got, data)

    check_peer_cards(samples, seeds)

    for failure in failures:
        print("FAIL", failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
