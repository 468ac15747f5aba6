#!/usr/bin/env python3
"""The calendar and notes stores against a peer's reader, python3-vobject.

  check_calendar_peers.py write FOLDER   writes FOLDER/peer.vcs (an event with every property
                                         PimLink's vCalendar reader takes, a weekly rule among
                                         them) and FOLDER/peer.vnt
  check_calendar_peers.py check FOLDER   reads what OutlookSyncHost left in FOLDER: the listed
                                         calendar-listed/N.vcs and note-listed/N.vnt of the
                                         seeded items (outlook_sync_host_test.cpp), and
                                         peer.store with peer.vcs.id and peer.vnt.id (the
                                         peer's texts applied to the store file)"""
import datetime
import os
import sys

import vobject

from check_contact_peers import store_item


def local(text):
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S")


def utc(text):
    """The store's local time as the UTC the vCalendar carries, in the zone this machine has."""
    return local(text).astimezone(datetime.timezone.utc)


# The seeded appointments in listing order: summary, description, location, start and end
# (local), all-day, and the rule and alarm lines as our writer gives them.
SEEDED = [
    ("Review", "Agenda\r\nSecond line", "Room 1", "2024-03-04 10:00:00", "2024-03-04 11:30:00", False, None, False),
    ("Holiday", "", "", "2024-05-01 00:00:00", "2024-05-01 23:59:59", True, None, False),
    ("Standup", "", "Hall", "2024-03-04 09:00:00", "2024-03-04 09:15:00", False,
     "W1 MO WE FR " + utc("2024-06-28 23:59:59").strftime("%Y%m%dT%H%M%SZ"), False),
    ("Thanksgiving lunch", "", "", "2024-11-28 12:00:00", "2024-11-28 13:00:00", False, "YM1 11 #0 MP1 4+ TH", False),
    ("Dentist", "", "", "2024-03-05 08:00:00", "2024-03-05 08:30:00", False, None, True),
]

NOTES = [("Buy milk", "Home"), ("Line one\r\nLine two", "")]

PEER_EVENT = (
    "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\n"
    "UID:peer-event-1\r\n"
    "SUMMARY:Peer planning\r\n"
    "DESCRIPTION:Bring the figures\r\n"
    "LOCATION:Room 7\r\n"
    "CATEGORIES:Work\r\n"
    "RESOURCES:Projector\r\n"
    "URL:http://peer.example/show\r\n"
    "CLASS:PUBLIC\r\n"
    "PRIORITY:1\r\n"
    "STATUS:CONFIRMED\r\n"
    "DCREATED:20240201T080000Z\r\n"
    "LAST-MODIFIED:20240202T080000Z\r\n"
    "COMPLETED:20240203T080000Z\r\n"
    "DTSTART:20240304T090000Z\r\n"
    "DTEND:20240304T100000Z\r\n"
    "RRULE:W1 MO WE FR #10\r\n"
    "AALARM:20240304T084500Z\r\n"
    "X-BLUETOOTH-ALLDAYEVENT:FALSE\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n")


def store_time(text):
    """A vCalendar UTC time as the store file's local text."""
    when = datetime.datetime.strptime(text, "%Y%m%dT%H%M%SZ").replace(tzinfo=datetime.timezone.utc)
    return when.astimezone().strftime("%Y-%m-%d %H:%M:%S")


PEER_EVENT_STORED = {
    "Subject": "Peer planning", "Body": "Bring the figures", "Location": "Room 7", "Categories": "Work",
    "Resources": "Projector", "NetShowURL": "http://peer.example/show", "Importance": "2",
    "MessageClass": "IPM.Appointment", "Start": store_time("20240304T090000Z"), "End": store_time("20240304T100000Z"),
    "ReplyTime": store_time("20240203T080000Z"), "ReminderSet": "true", "ReminderMinutesBeforeStart": "15",
    "AllDayEvent": "false", "UnRead": "false", "IsRecurring": "true", "RecurrencePattern.RecurrenceType": "1",
    "RecurrencePattern.DayOfWeekMask": "42", "RecurrencePattern.Interval": "1",
    "RecurrencePattern.Occurrences": "10", "RecurrencePattern.NoEndDate": "false",
}

PEER_NOTE = "BEGIN:VNOTE\r\nVERSION:1.1\r\nBODY:Call Bea\r\nCATEGORIES:Personal\r\nEND:VNOTE\r\n"
PEER_NOTE_STORED = {"Body": "Call Bea", "Categories": "Personal"}

failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def value(component, name):
    line = component.contents.get(name)
    return line[0].value if line else None


def check_events(folder):
    for n, (summary, description, location, start, end, all_day, rule, alarm) in enumerate(SEEDED, 1):
        label = f"{n}.vcs"
        with open(os.path.join(folder, "calendar-listed", label), encoding="utf-8", newline="") as f:
            event = vobject.readOne(f.read()).vevent
        check(label + " SUMMARY", value(event, "summary"), summary)
        check(label + " DESCRIPTION", value(event, "description"), description)
        check(label + " LOCATION", value(event, "location"), location)
        if all_day:
            check(label + " DTSTART", value(event, "dtstart"), local(start))
            check(label + " DTEND", value(event, "dtend"), local(end))
        else:
            check(label + " DTSTART", value(event, "dtstart"), utc(start))
            check(label + " DTEND", value(event, "dtend"), utc(end))
        check(label + " RRULE", value(event, "rrule"), rule)
        check(label + " AALARM", value(event, "aalarm") is not None, alarm)


def check_notes(folder):
    for n, (body, categories) in enumerate(NOTES, 1):
        label = f"{n}.vnt"
        with open(os.path.join(folder, "note-listed", label), "rb") as f:
            data = f.read()
        body_line = ("BODY:" + body if "\r" not in body else
                     "BODY;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:" + body.replace("\r\n", "=0D=0A"))
        want = ["BEGIN:VNOTE", "VERSION:1.0",
                "DCREATED:" + utc("2024-01-02 09:00:00").strftime("%Y%m%dT%H%M%SZ"),
                "LAST-MODIFIED:" + utc("2024-01-03 10:00:00").strftime("%Y%m%dT%H%M%SZ"),
                body_line, "CATEGORIES:" + categories, "CLASS:PUBLIC", "END:VNOTE"]
        check(label + " bytes", data, ("\r\n".join(want) + "\r\n").encode("utf-8"))
        note = vobject.readOne(data.decode("utf-8"))
        check(label + " BODY", value(note, "body"), body)


def check_applied(folder, extension, stored):
    with open(os.path.join(folder, "peer" + extension + ".id"), encoding="ascii") as f:
        entry_id = f.read().strip()
    item = store_item(os.path.join(folder, "peer.store"), entry_id)
    if item is None:
        failures.append(f"peer.store has no item {entry_id}")
        return
    for name, want in stored.items():
        check(f"store {extension} {name}", item.get(name), want)


def main():
    mode, folder = sys.argv[1], sys.argv[2]
    if mode == "write":
        os.makedirs(folder, exist_ok=True)
        for name, text in (("peer.vcs", PEER_EVENT), ("peer.vnt", PEER_NOTE)):
            # the peer's own reader takes what it sends
            vobject.readOne(text)
            with open(os.path.join(folder, name), "w", encoding="utf-8", newline="") as f:
                f.write(text)
        return 0
    check_events(folder)
    check_notes(folder)
    check_applied(folder, ".vcs", PEER_EVENT_STORED)
    check_applied(folder, ".vnt", PEER_NOTE_STORED)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
