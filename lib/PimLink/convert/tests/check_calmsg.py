#!/usr/bin/env python3
"""Independent check of PimLink's calendar and message writers: python3-vobject reads our
vCalendars, and Python's email package reads the MIME messages of our vMessages with the
same headers, parts and decoded payloads.

It also reads ours of the sample vCalendars and messages that peers send (the fuzz seeds) and
finds in each the values of the sample.

Usage: check_calmsg.py PATH_TO_pimlink_calmsg_samples SEEDS_FOLDER"""
import datetime
import email
import email.policy
import os
import re
import subprocess
import sys
import tempfile

import vobject

failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def read_calendar(path):
    with open(path, encoding="utf-8", newline="") as f:
        return vobject.readOne(f.read()).vevent


def read_message(path):
    with open(path, "rb") as f:
        return email.message_from_bytes(f.read(), policy=email.policy.default)


def utc(*fields):
    return datetime.datetime(*fields, tzinfo=datetime.timezone.utc)


def utf8(text):
    """a header that the email package left as raw bytes (8-bit address headers)"""
    return text.encode("utf-8", "surrogateescape").decode("utf-8")


def attachments(message):
    return [(p.get_filename(), p.get_payload(decode=True)) for p in message.walk()
            if not p.is_multipart() and p.get_filename()]


# For each sample message, what the email package finds in ours of it.
PEER_MESSAGES = {
    "attachment-7bit.eml": (
        lambda m: {"from": utf8(m["From"].addresses[0].display_name), "attachments": attachments(m)},
        {"from": "Caf\u00e9", "attachments": [("msg.txt", b"a simple kind of mirror")]}),
    "attachment-quoted-printable.eml": (
        lambda m: {"attachments": attachments(m)},
        {"attachments": [("notes.txt", "caf\u00e9 = softbreak".encode())]}),
    "encoded-words.eml": (
        lambda m: {"subject": str(m["Subject"]), "from": utf8(m["From"].addresses[0].display_name),
                   "to": [utf8(a.display_name or a.addr_spec) for a in m["To"].addresses],
                   "cc": [a.addr_spec for a in m["Cc"].addresses]},
        {"subject": "Re: Caf\u00e9 cr\u00e8me", "from": "Caf\u00e9 Ami", "to": ["\u00c9quipe", "a@example.com"],
         "cc": ["b@example.com"]}),
}


def end_as_day(rule, is_ours):
    """The rule with each end date as the day it falls on at +01:00, the samples' zone: a
    peer's end at any time names that day, and ours goes out as the last second of the day
    (any other time of ours stays as it is and fails the comparison)."""
    def day(match):
        at = datetime.datetime.strptime(match.group(0), "%Y%m%dT%H%M%SZ") + datetime.timedelta(hours=1)
        if is_ours and at.time() != datetime.time(23, 59, 59):
            return match.group(0)
        return at.strftime("%Y%m%d")
    return re.sub(r"\b\d{8}T\d{6}Z", day, rule)


def check_peer_samples(samples, seeds):
    """Ours of each sample reads back with the sample's values: the same rule and start for
    a vCalendar (and no doubled blanks), the expected headers and attachments for a message."""
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([samples, "peers", seeds, folder], check=True)
        calendars = sorted(n for n in os.listdir(os.path.join(seeds, "vcal_reader_fuzz")) if n.endswith(".vcs"))
        messages = sorted(n for n in os.listdir(os.path.join(seeds, "mime_reader_fuzz")) if n.endswith(".eml"))
        check("peer samples written", sorted(n for n in os.listdir(folder) if n != "cache"),
              sorted(calendars + messages))
        check("peer messages checked", sorted(PEER_MESSAGES), messages)
        for name in calendars:
            sample = read_calendar(os.path.join(seeds, "vcal_reader_fuzz", name))
            try:
                ours = read_calendar(os.path.join(folder, name))
                got = (end_as_day(ours.rrule.value, True), ours.dtstart.value, ours.summary.value)
            except Exception as error:
                got = f"{type(error).__name__}: {error}"
            check(f"peer calendar {name}", got,
                  (end_as_day(sample.rrule.value, False), sample.dtstart.value, sample.summary.value))
        for name in messages:
            get, want = PEER_MESSAGES.get(name, (lambda m: None, None))
            try:
                got = get(read_message(os.path.join(folder, name)))
            except Exception as error:
                got = f"{type(error).__name__}: {error}"
            check(f"peer message {name}", got, want)


def main(samples, seeds):
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "cache"))
        subprocess.run([samples, "write", folder], check=True)

        timed = read_calendar(f"{folder}/timed.vcs")
        check("timed SUMMARY", timed.summary.value, "Café; review")
        check("timed DESCRIPTION", timed.description.value, "Line 1\r\nLine 2")
        check("timed LOCATION", timed.location.value, "Room 1")
        check("timed DTSTART", timed.dtstart.value, utc(2010, 3, 5, 9, 0))
        check("timed DTEND", timed.dtend.value, utc(2010, 3, 5, 10, 30))
        check("timed DALARM", timed.dalarm.value, "20100305T084500Z")
        check("timed PRIORITY", timed.priority.value, "1")
        check("timed STATUS", timed.status.value, "NEEDS ACTION")

        all_day = read_calendar(f"{folder}/allday.vcs")
        check("all-day DTSTART", all_day.dtstart.value, datetime.datetime(2010, 3, 5, 0, 0))
        check("all-day DTEND", all_day.dtend.value, datetime.datetime(2010, 3, 5, 23, 59, 59))
        check("all-day flag", all_day.contents["x-bluetooth-alldayevent"][0].value, "TRUE")

        lone = read_calendar(f"{folder}/lone.vcs")
        check("lone LF in DESCRIPTION", lone.description.value, "one\ntwo")
        check("lone CR in SUMMARY", lone.summary.value, "left\rright")

        weekly = read_calendar(f"{folder}/weekly.vcs")
        check("weekly DTSTART", weekly.dtstart.value, utc(2010, 3, 5, 17, 0))
        check("weekly RRULE", weekly.rrule.value, "W1 MO WE #10")

        plain = read_message(f"{folder}/plain.eml")
        check("plain From", str(plain["From"]), "Jo Smith <jo@example.com>")
        check("plain To", [a.addr_spec for a in plain["To"].addresses], ["a@example.com", "b@example.org"])
        check("plain Cc", [a.addr_spec for a in plain["Cc"].addresses], ["c@example.net"])
        check("plain Subject", str(plain["Subject"]), "Lunch")
        check("plain Date", plain["Date"].datetime, datetime.datetime(2010, 3, 5, 7, 8,
                                                                        tzinfo=datetime.timezone(datetime.timedelta(hours=1))))
        check("plain Importance", str(plain["Importance"]), "High")
        check("plain MIME-Version", str(plain["MIME-Version"]), "1.0")
        check("plain type", plain.get_content_type(), "text/plain")
        check("plain charset", plain.get_content_charset(), "utf-8")
        check("plain encoding", plain["Content-Transfer-Encoding"], "quoted-printable")
        check("plain payload", plain.get_payload(decode=True), "café = bar\r\nsecond line\r\n".encode())

        attached = read_message(f"{folder}/attached.eml")
        check("attached type", attached.get_content_type(), "multipart/mixed")
        parts = list(attached.iter_parts())
        check("attached part types", [p.get_content_type() for p in parts],
              ["text/html", "image/jpeg", "text/plain"])
        check("attached html", parts[0].get_payload(decode=True), b"<p>see attached</p>")
        check("attached names", [p.get_param("name") for p in parts[1:]], ["photo.jpg", "notes.txt"])
        check("attached photo", parts[1].get_payload(decode=True), bytes((i * 13) % 256 for i in range(300)))
        check("attached notes", parts[2].get_payload(decode=True), b"some notes\r\n")
        check("attached defects", [p.defects for p in [attached] + parts], [[]] * 4)

    check_peer_samples(samples, seeds)

    for failure in failures:
        print(failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
