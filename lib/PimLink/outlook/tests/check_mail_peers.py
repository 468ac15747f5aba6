#!/usr/bin/env python3
"""The mail store against a peer's reader, Python's email package.

  check_mail_peers.py write FOLDER   writes FOLDER/peer.vmg: a vMessage whose message Python's
                                     email built, with a text body and two attachments
  check_mail_peers.py check FOLDER   reads what OutlookSyncHost left in FOLDER: the listed
                                     inbox-listed/N.vmg of the seeded mails and meeting
                                     (outlook_sync_host_test.cpp), and peer.store with
                                     peer.vmg.id (the peer's vMessage applied to the store)"""
import base64
import email
import os
import sys
from email import policy
from email.message import EmailMessage

from check_contact_peers import store_item

FRAME_BEFORE = b"BEGIN:VMSG\r\nVERSION:1.0\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\n"
FRAME_AFTER = b"\r\nEND:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n"

# The seeded items in listing order: subject, the body's text, To, and the attachments
# (file name, bytes) as the test seeds them.
SEEDED = [
    ("Report", "Numbers attached", "ann@example.com",
     [("report.csv", b"a,b\r\n1,2\r\n"), ("logo.bin", bytes([0, 1, 0xFF, 0x80]))]),
    ("Plain", "No attachments", "bob@example.com", []),
    ("Plan", "Come along", "Ann;Bob;", [("agenda.txt", b"1. Budget\r\n")]),
]

PEER_ATTACHMENTS = [("notes.txt", "text", "plain", b"first line\r\nsecond line\r\n"),
                    ("data.bin", "application", "octet-stream", bytes(range(256)))]

failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def body_of(vmessage):
    start = vmessage.index(b"BEGIN:VBODY\r\n") + len(b"BEGIN:VBODY\r\n")
    end = vmessage.index(b"\r\nEND:VBODY", start)
    return vmessage[start:end]


def write(folder):
    os.makedirs(folder, exist_ok=True)
    message = EmailMessage()
    message["From"] = "Peer <peer@example.com>"
    message["To"] = "carl@example.com"
    message["Subject"] = "Peer mail"
    message.set_content("Hello from the peer\r\n")
    for name, main, sub, data in PEER_ATTACHMENTS:
        message.add_attachment(data, maintype=main, subtype=sub, filename=name)
    with open(os.path.join(folder, "peer.vmg"), "wb") as f:
        f.write(FRAME_BEFORE + message.as_bytes(policy=policy.SMTP) + FRAME_AFTER)


def check_listed(folder):
    for n, (subject, text, to, attachments) in enumerate(SEEDED, 1):
        label = f"{n}.vmg"
        with open(os.path.join(folder, "inbox-listed", label), "rb") as f:
            message = email.message_from_bytes(body_of(f.read()), policy=policy.default)
        check(label + " Subject", message["Subject"], subject)
        check(label + " To", (message["To"] or "").replace(" ", ""), to.rstrip(";").replace(";", ","))
        body = message.get_body(preferencelist=("plain",))
        check(label + " body", body.get_content().strip() if body else None, text)
        found = [(part.get_filename(), part.get_payload(decode=True)) for part in message.iter_attachments()]
        check(label + " attachments", found, attachments)


def check_store(folder):
    with open(os.path.join(folder, "peer.vmg.id"), encoding="ascii") as f:
        entry_id = f.read().strip()
    item = store_item(os.path.join(folder, "peer.store"), entry_id)
    if item is None:
        failures.append(f"peer.store has no item {entry_id}")
        return
    check("Subject", item.get("Subject"), "Peer mail")
    check("To", item.get("To"), "carl@example.com")
    check("Body", item.get("Body", "").strip(), "Hello from the peer")
    for n, (name, _, _, data) in enumerate(PEER_ATTACHMENTS, 1):
        check(f"attachment {n} name", item.get(f"Attachment.{n}.FileName"), name)
        check(f"attachment {n} bytes", base64.b64decode(item.get(f"Attachment.{n}.Data", "")), data)
    check("attachments", f"Attachment.{len(PEER_ATTACHMENTS) + 1}.FileName" in item, False)


def main():
    step, folder = sys.argv[1:3]
    if step == "write":
        write(folder)
        return 0
    check_listed(folder)
    check_store(folder)
    for failure in failures:
        print(failure)
    print(f"mail peers: {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
