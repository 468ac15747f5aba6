#!/usr/bin/env python3
"""Independent readers of every text the round-trip tests write: python3-vobject reads the
vCards, vCalendars and vNotes, Python's email package the messages of the vMessages, and a
few values are compared with what the records held.

Usage: check_round_trip.py PATH_TO_pimlink_calmsg_tests"""
import datetime
import email
import email.policy
import os
import subprocess
import sys
import tempfile

import vobject

failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def text_of(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


def main():
    tests = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, PIMLINK_ROUND_TRIP_DIR=folder)
        run = subprocess.run([tests, "--gtest_filter=RoundTrip*"], env=env, capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stdout[-4000:], run.stderr[-2000:])
            return 1
        names = sorted(os.listdir(folder))
        for kind in (".vcf", ".vcs", ".vnt", ".vmg"):
            if not any(n.endswith(kind) for n in names):
                failures.append(f"no {kind} text written")
        for name in names:
            if name.endswith(".want"):
                continue
            path = os.path.join(folder, name)
            try:
                if name.endswith(".vmg"):
                    check_mail(name, path)
                else:
                    check_vobject(name, vobject.readOne(text_of(path)))
            except Exception as error:  # a text a reader cannot take
                failures.append(f"{name}: {error!r}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def check_vobject(name, item):
    if name == "contact-escapes.vcf":
        check(name + " street", item.adr.value.street, "Flat 2; 10 High St")
        check(name + " family name", item.n.value.family, "Smith; Jones")
        # (vobject reads a NOTE's commas as a 3.0 list, so the note is left to our reader)
    elif name == "contact-non-ascii.vcf":
        check(name + " family name", item.n.value.family, "M\u00fcller")
        check(name + " note", item.note.value, "Zeile 1\r\nZeile 2 \u20ac \U0001F600")
    elif name.startswith("event-"):
        event = item.vevent
        start = event.dtstart.value
        if name.endswith("yearly-all-day.vcs"):
            # an all-day series goes by its days, in every zone
            check(name + " start", (start.year, start.month, start.day, start.tzinfo), (2010, 3, 5, None))
        elif name == "event-utc+1-daily-after-midnight.vcs":
            check(name + " start", start, datetime.datetime(2010, 3, 4, 23, 30, tzinfo=datetime.timezone.utc))
        elif name == "event-utc+9-timed-with-alarm.vcs":
            check(name + " start", start, datetime.datetime(2010, 3, 5, 1, 0, tzinfo=datetime.timezone.utc))
    elif name.startswith("note-"):
        if name == "note-28.vnt":
            check(name + " body", item.body.value, "Milk; eggs, \\ and: cr\u00e8me")


def check_mail(name, path):
    with open(path, "rb") as f:
        framed = f.read()
    start = framed.index(b"BEGIN:VBODY\r\n") + len(b"BEGIN:VBODY\r\n")
    end = framed.index(b"\r\nEND:VBODY", start)
    message = email.message_from_bytes(framed[start:end], policy=email.policy.default)
    if name == "mail-1.vmg":
        names = [part.get_filename() for part in message.iter_attachments()]
        check(name + " attachments", names, [
            "Pr\u00e4sentation f\u00fcr das Treffen am Montag mit allen Abteilungsleitern und G\u00e4sten.pptx",
            "report-for-the-whole-year-with-every-appendix-and-every-table-inside.txt"])
    if name == "mail-2.vmg":
        check(name + " sender", message["From"].addresses[0].display_name, 'Jo "JJ" Smith')
    want_path = path + ".want"
    if os.path.exists(want_path):
        # the body as the record held it: whatever its label, decoded back to the same text
        body = message.get_body(preferencelist=("html", "plain"))
        text = body.get_content()
        if text.endswith("\r\n"):
            text = text[:-2]
        elif text.endswith("\n"):
            text = text[:-1]
        check(name + " body", text, text_of(want_path))
        return
    body = message.get_body(preferencelist=("plain",))
    if name == "mail-0.vmg":
        check(name + " body", body.get_content().replace("\r\n", "\n").rstrip("\n"),
              "A long line that the phone breaks   with blanks after the break\nand caf\u00e9 = fine")


if __name__ == "__main__":
    sys.exit(main())
