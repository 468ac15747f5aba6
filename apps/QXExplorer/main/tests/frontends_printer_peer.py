#!/usr/bin/env python3
"""An independent Basic Printing sender against the main program's printer role
(qxfrontends_printer.exe): raw OBEX on 127.0.0.1, each case printed as "ok: NAME" or
"FAILED: NAME".

  frontends_printer_peer.py JOB_PORT STATUS_PORT TEMP_FOLDER
"""
import hashlib
import io
import os
import struct
import sys
import time

sys.path.insert(0, os.environ["VLT_SOURCE_DIR"] + "/testing/scripts")
sys.path.insert(0, os.environ["VLT_SOURCE_DIR"] + "/lib/bppapi/tests")
import obex_peer as obex  # noqa: E402
from bpp_raw_sender import HI_APP_PARAMS, JOB_TARGET, Soap, job_id_of, soap  # noqa: E402

failures = 0


def check(name, condition):
    global failures
    print(("ok: " if condition else "FAILED: ") + name, flush=True)
    failures += 0 if condition else 1


def tree(top):
    """Every file below top with the digest of its bytes."""
    found = {}
    for folder, _, files in os.walk(top):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as data:
                found[os.path.relpath(path, top)] = hashlib.sha256(data.read()).hexdigest()
    return found


def stored(path, content):
    """True once the file holds content; the deadline is reached only by a fault."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            with open(path, "rb") as data:
                if data.read() == content:
                    return True
        except OSError:
            pass
        time.sleep(0.05)
    return False


def main(argv):
    job_port, status_port, temp = int(argv[1]), int(argv[2]), argv[3]
    parent = os.path.dirname(os.path.abspath(temp))
    with open(os.path.join(parent, "outside.txt"), "wb") as out:
        out.write(b"kept as it is")
    before = tree(parent)

    job = obex.Peer(job_port)
    check("the job channel connects", job.connect(JOB_TARGET) == obex.RSP_SUCCESS)
    for name in ["..\\x.txt", "C:\\x", "a/b", "NUL", "x:s", "..\\outside.txt"]:
        content = ("document named " + name).encode()
        code = job.put(obex.name(name) + obex.text_type("text/plain"), io.BytesIO(content))
        check("a push named %r is taken" % name, code == obex.RSP_SUCCESS)
        check("and stored as bppTmpFile.txt", stored(os.path.join(temp, "bppTmpFile.txt"), content))
    page = b"<html><body>a page</body></html>"
    code = job.put(obex.name("page.xhtml") + obex.text_type("application/vnd.pwg-xhtml-print+xml:1.0"),
                   io.BytesIO(page))
    check("an xhtml page is stored as page.html", code == obex.RSP_SUCCESS and
          stored(os.path.join(temp, "page.html"), page))
    after = tree(parent)
    expected = dict(before)
    expected[os.path.join(os.path.basename(temp), "bppTmpFile.txt")] = \
        hashlib.sha256(b"document named ..\\outside.txt").hexdigest()
    expected[os.path.join(os.path.basename(temp), "page.html")] = hashlib.sha256(page).hexdigest()
    after.pop(os.path.join(os.path.basename(temp), "tempSoap.xml"), None)
    check("nothing else changed beside the temporary folder", after == expected)

    first = Soap(job, soap("CreateJob", "<JobName>one</JobName>"), []).run()
    second = Soap(job, soap("CreateJob", "<JobName>two</JobName>"), []).run()
    one, two = job_id_of(first.answer), job_id_of(second.answer)
    check("CreateJob answers job ids other than 0", one not in (None, "0") and two not in (None, "0"))
    current = Soap(job, soap("GetJobAttributes", "<JobId>%s</JobId>" % two), []).run()
    check("the current job's attributes", b"0x0000" in current.answer and job_id_of(current.answer) == two)
    old = Soap(job, soap("GetJobAttributes", "<JobId>%s</JobId>" % one), []).run()
    check("another job gets the Fail answer", b"0x0406" in old.answer)

    # five jobs on one connection before any document: the fifth is refused as busy, the
    # program stays up, and the first job's document still prints byte for byte
    job.close()
    job = obex.Peer(job_port)
    check("a fresh job channel connects", job.connect(JOB_TARGET) == obex.RSP_SUCCESS)
    jobs = [Soap(job, soap("CreateJob", "<JobName>j%d</JobName>" % i), []).run() for i in range(5)]
    check("four jobs are created", all(j.code == obex.RSP_SUCCESS for j in jobs[:4]))
    check("the fifth is refused as busy (0x%02x)" % (jobs[4].code or 0), jobs[4].code == 0x53)
    first = job_id_of(jobs[0].answer)
    document = bytes(range(256)) * 64
    code = job.put(obex.name("first-job.txt") + obex.text_type("text/plain") +
                   obex.header(HI_APP_PARAMS, b"\x03\x04" + struct.pack(">I", int(first))), io.BytesIO(document))
    check("the first job's document is taken", code == obex.RSP_SUCCESS)
    check("and stored byte for byte", stored(os.path.join(temp, "first-job.txt"), document))
    attributes = Soap(job, soap("GetPrinterAttributes", ""), []).run()
    check("the printer still answers", b"Lumeway PC Printer" in attributes.answer)

    body = soap("GetPrinterAttributes", "<x>" + "y" * (1 << 20) + "</x>")
    big = Soap(job, body, list(range(16000, len(body), 16000))).run()
    check("a 1 MiB SOAP body is refused", big.code != obex.RSP_SUCCESS)
    job.close()
    job = obex.Peer(job_port)
    check("the job channel connects again", job.connect(JOB_TARGET) == obex.RSP_SUCCESS)
    attributes = Soap(job, soap("GetPrinterAttributes", ""), []).run()
    check("and the printer still answers", b"Lumeway PC Printer" in attributes.answer)
    job.disconnect()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
