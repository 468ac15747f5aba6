#!/usr/bin/env python3
"""Independent checks of PimLink's iCalendar code:
- python3-icalendar reads the calendar our writer makes (and the file ical_rewrite leaves)
  with the same summaries, descriptions, locations, starts, ends, triggers and rules, and
  libical reads them without an X-LIC-ERROR property;
- python3-dateutil expands each rule of a table and the line rebuilt from it through a
  calendar record to the same occurrences (or the row names the line it gets);
- dateutil.tz.tzical turns local times of VTIMEZONE texts into the UTC times our reader gives.

Usage: check_ical.py SAMPLES LIBICAL_CHECK [ICAL_REWRITE REWRITE_INPUT]"""
import datetime
import io
import itertools
import os
import struct
import subprocess
import sys
import tempfile

import icalendar
from dateutil import rrule as du_rrule
from dateutil import tz as du_tz

UTC = datetime.timezone.utc
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def unhex(text):
    return "" if text == "-" else bytes.fromhex(text).decode("utf-8")


def parse_time(text):
    if len(text) == 8:
        return datetime.date(int(text[:4]), int(text[4:6]), int(text[6:8]))
    return datetime.datetime.strptime(text, "%Y%m%dT%H%M%SZ").replace(tzinfo=UTC)


def libical_reads(libical_check, path):
    result = subprocess.run([libical_check, path], capture_output=True, text=True)
    check(f"libical {os.path.basename(path)}", result.returncode, 0)
    if result.returncode:
        failures.append(result.stderr)


def check_writer(samples, libical_check, folder):
    subprocess.run([samples, "write", folder], check=True)
    path = os.path.join(folder, "writer.ics")
    with open(path, "rb") as f:
        calendar = icalendar.Calendar.from_ical(f.read())
    events = [c for c in calendar.walk("VEVENT")]
    with open(os.path.join(folder, "writer.expect"), encoding="ascii") as f:
        expected = [line.split() for line in f if line.strip()]
    check("event count", len(events), len(expected))
    for event, (summary, description, location, uid, start, end, alarm, rule) in zip(events, expected):
        name = f"event {unhex(uid)}"
        check(f"{name} summary", str(event.get("SUMMARY", "")), unhex(summary))
        # a CR LF in the text is written as \n and read back as LF
        check(f"{name} description", str(event.get("DESCRIPTION", "")), unhex(description).replace("\r\n", "\n"))
        check(f"{name} location", str(event.get("LOCATION", "")), unhex(location))
        check(f"{name} uid", str(event.get("UID", "")), unhex(uid))
        check(f"{name} start", event.decoded("DTSTART"), parse_time(start))
        check(f"{name} end", event.decoded("DTEND"), parse_time(end))
        alarms = event.walk("VALARM")
        trigger = alarms[0].decoded("TRIGGER") if alarms else datetime.timedelta(0)
        check(f"{name} trigger", trigger, datetime.timedelta(minutes=int(alarm)))
        check(f"{name} rule", dict(event["RRULE"]), dict(icalendar.vRecur.from_ical(rule)))
    libical_reads(libical_check, path)


# DTSTART, rule, and None when the record holds the rule (same occurrences), else the
# line the rule becomes.
RULES = [
    ("20100601T081500Z", "FREQ=DAILY;COUNT=5", None),
    ("20100601T081500Z", "FREQ=DAILY;INTERVAL=3;UNTIL=20100701T081500Z", None),
    ("20100601T081500Z", "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;UNTIL=20101231T081500Z", None),
    ("20100601T081500Z", "FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=12", None),
    ("20100601T081500Z", "FREQ=WEEKLY;INTERVAL=3", None),
    ("20100601T081500Z", "FREQ=MONTHLY;BYDAY=1MO;COUNT=6", None),
    ("20100601T081500Z", "FREQ=MONTHLY;BYDAY=2TU", None),
    ("20100601T081500Z", "FREQ=MONTHLY;BYDAY=-1SU", None),
    ("20100601T081500Z", "FREQ=MONTHLY;BYMONTHDAY=-1", None),
    ("20100601T081500Z", "FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=-3", None),
    ("20100601T081500Z", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", None),
    ("20100601T081500Z", "FREQ=MONTHLY;INTERVAL=3", None),
    ("20100601T081500Z", "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", None),
    ("20100601T081500Z", "FREQ=YEARLY;BYMONTH=10;BYMONTHDAY=15;COUNT=3", None),
    ("20100601T081500Z", "FREQ=YEARLY;INTERVAL=2;BYMONTH=6;BYDAY=1SU", None),
    ("20100601T081500Z", "FREQ=YEARLY", None),
    ("20100601", "FREQ=DAILY;UNTIL=20100610", None),
    ("20100601", "FREQ=WEEKLY;BYDAY=TU;UNTIL=20100720", None),
    ("20100601T081500Z", "FREQ=HOURLY;INTERVAL=2;COUNT=3", "FREQ=DAILY;INTERVAL=2;COUNT=3;WKST=SU"),
    ("20100601T081500Z", "FREQ=MINUTELY;COUNT=3", "FREQ=DAILY;INTERVAL=1;COUNT=3;WKST=SU"),
    ("20100601T081500Z", "FREQ=DAILY;BYDAY=MO,WE", None),
    ("20100601T081500Z", "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=10", None),
    ("20100601T081500Z", "FREQ=MONTHLY;BYDAY=1MO,3MO", "FREQ=MONTHLY;INTERVAL=1;BYDAY=MO;BYSETPOS=1;WKST=SU"),
    ("20100601T081500Z", "FREQ=YEARLY;BYYEARDAY=100", "FREQ=YEARLY;INTERVAL=1;BYMONTH=6;WKST=SU"),
]


def occurrences(start, rule):
    dtstart = parse_time(start)
    if isinstance(dtstart, datetime.date) and not isinstance(dtstart, datetime.datetime):
        dtstart = datetime.datetime.combine(dtstart, datetime.time())
    return list(itertools.islice(du_rrule.rrulestr("RRULE:" + rule, dtstart=dtstart), 60))


def check_rules(samples):
    stdin = "".join(f"{start} {rule}\n" for start, rule, _ in RULES)
    result = subprocess.run([samples, "rules"], input=stdin, capture_output=True, text=True, check=True)
    rebuilt = result.stdout.split()
    check("rebuilt rule count", len(rebuilt), len(RULES))
    for (start, rule, line), back in zip(RULES, rebuilt):
        if line is not None:
            check(f"rule {rule}", back, line)
            continue
        # dateutil wants no WKST quirks: it reads the line as it stands
        check(f"occurrences of {rule} (rebuilt {back})", occurrences(start, back), occurrences(start, rule))


ZONES = {
    "Zone A": "BEGIN:VTIMEZONE\r\nTZID:Zone A\r\n"
    "BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
    "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n",
    "South": "BEGIN:VTIMEZONE\r\nTZID:South\r\n"
    "BEGIN:STANDARD\r\nDTSTART:19700405T030000\r\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=4\r\n"
    "TZOFFSETFROM:+1100\r\nTZOFFSETTO:+1000\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:19701004T020000\r\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=10\r\n"
    "TZOFFSETFROM:+1000\r\nTZOFFSETTO:+1100\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n",
    "West": "BEGIN:VTIMEZONE\r\nTZID:West\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:20070311T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\n"
    "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nDTSTART:20071104T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\n"
    "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n",
    "Half": "BEGIN:VTIMEZONE\r\nTZID:Half\r\n"
    "BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0530\r\nTZOFFSETTO:+0530\r\nEND:STANDARD\r\n"
    "END:VTIMEZONE\r\n",
}


def local_times():
    days = ["20100115", "20100313", "20100314", "20100321", "20100328", "20100404", "20100601", "20101003",
            "20101031", "20101106", "20101107", "20101115", "20101215", "20110327", "20111030"]
    hours = ["000000", "015900", "020000", "023000", "025900", "030000", "120000", "235959"]
    return [d + "T" + h for d in days for h in hours]


def check_zones(samples, folder):
    cases = [(tzid, local) for tzid in ZONES for local in local_times()]
    text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + "".join(ZONES.values())
    for tzid, local in cases:
        text += f"BEGIN:VEVENT\r\nDTSTART;TZID={tzid}:{local}\r\nDURATION:PT1H\r\nEND:VEVENT\r\n"
    text += "END:VCALENDAR\r\n"
    path = os.path.join(folder, "zones.ics")
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    result = subprocess.run([samples, "zones", path], capture_output=True, text=True, check=True)
    ours = result.stdout.split()
    check("zone event count", len(ours), len(cases))
    for (tzid, local), got in zip(cases, ours):
        zone = du_tz.tzical(io.StringIO(ZONES[tzid])).get(tzid)
        naive = datetime.datetime.strptime(local, "%Y%m%dT%H%M%S")
        want = naive.replace(tzinfo=zone).astimezone(UTC).strftime("%Y%m%dT%H%M%SZ")
        check(f"{tzid} {local}", got, want)


def check_rewrite(rewrite, source, libical_check, folder):
    out = os.path.join(folder, "out", "rewritten.ics")
    subprocess.run([rewrite, source, out], check=True)
    with open(source, "rb") as f:
        before = icalendar.Calendar.from_ical(f.read())
    with open(out, "rb") as f:
        after = icalendar.Calendar.from_ical(f.read())
    check("rewrite PRODID", str(after["PRODID"]), "-//Microsoft Corporation//Windows Calendar 1.0//EN")
    for name in ("VTIMEZONE", "VTODO", "VEVENT"):
        check(f"rewrite {name} count", len(after.walk(name)), len(before.walk(name)))
    for key, value in before.items():
        if key.startswith("X-"):
            check(f"rewrite calendar {key}", str(after.get(key)), str(value))
    for i, (old, new) in enumerate(zip(before.walk("VEVENT"), after.walk("VEVENT"))):
        for key in old.keys():
            if key.startswith("X-") or key in ("EXDATE", "ATTENDEE", "UID", "DESCRIPTION", "LOCATION"):
                check(f"rewrite event {i} {key}", new.get(key).to_ical(), old.get(key).to_ical())
        check(f"rewrite event {i} start", new.decoded("DTSTART"), old.decoded("DTSTART"))
        if "DTEND" in old:
            check(f"rewrite event {i} end", new.decoded("DTEND"), old.decoded("DTEND"))
        if "RRULE" in old:
            check(f"rewrite event {i} rule", dict(new["RRULE"]), dict(old["RRULE"]))
        summary = str(old.get("SUMMARY", ""))
        check(f"rewrite event {i} summary", str(new.get("SUMMARY", "")), summary + " (edited)" if i == 0 else summary)
    libical_reads(libical_check, out)
    check_stamps(rewrite, out, before, folder)


def read_stamps(save_folder, uids):
    stamps = {}
    for uid in uids:
        with open(os.path.join(save_folder, uid), "rb") as f:
            data = f.read()
        date, length = struct.unpack_from("<dI", data, 0)
        text = data[12:]
        check(f"stamp {uid} length", length, len(text))
        check(f"stamp {uid} text", text.startswith(b"BEGIN:VEVENT\r\n") and f"UID:{uid}\r\n".encode() in text, True)
        stamps[uid] = (date, text)
    return stamps


def check_stamps(rewrite, first_out, before, folder):
    """A second lifetime over the first one's result: unchanged events keep their stamps."""
    uids = [str(event["UID"]) for event in before.walk("VEVENT")]
    save_folder = os.path.join(folder, "out", "ical_rewrite", "appdata", "Veltora", "client")
    first = read_stamps(save_folder, uids)
    for uid in uids:
        when = datetime.datetime(1899, 12, 30) + datetime.timedelta(days=first[uid][0])
        check(f"first stamp of {uid} is its DTSTAMP", when.replace(tzinfo=UTC),
              next(e for e in before.walk("VEVENT") if str(e["UID"]) == uid).decoded("DTSTAMP"))
    second_out = os.path.join(folder, "out", "rewritten2.ics")
    subprocess.run([rewrite, first_out, second_out], check=True)
    second = read_stamps(save_folder, uids)
    for i, uid in enumerate(uids):
        if i == 0:
            check(f"stamp of the edited {uid} moved", second[uid][0] != first[uid][0], True)
        else:
            check(f"stamp of {uid}", second[uid], first[uid])


def main(argv):
    samples, libical_check = argv[1], argv[2]
    with tempfile.TemporaryDirectory() as folder:
        check_writer(samples, libical_check, folder)
        check_rules(samples)
        check_zones(samples, folder)
        if len(argv) > 4:
            check_rewrite(argv[3], argv[4], libical_check, folder)
    for failure in failures:
        print(failure)
    print(f"check_ical: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
