#!/usr/bin/env python3
"""An independent Basic Printing sender for the scripted tests: raw OBEX on 127.0.0.1 against
PrintHost's printer, each case printed as "ok: NAME" or "FAILED: NAME".

  bpp_raw_sender.py JOB_PORT STATUS_PORT FOLDER        the SOAP, document and name cases
  bpp_raw_sender.py auth JOB_PORT PASSWORD             the authentication cases
"""
import hashlib
import os
import struct
import sys
import time
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.environ["VLT_SOURCE_DIR"] + "/testing/scripts")
import obex_peer as obex  # noqa: E402

BASE = "00001000800000805F9B34FB"
JOB_TARGET = bytes.fromhex("00001118" + BASE)
STATUS_TARGET = bytes.fromhex("00001123" + BASE)
OP_GET = 0x03
HI_APP_PARAMS, HI_AUTH_CHALLENGE, HI_AUTH_RESPONSE = 0x4C, 0x4D, 0x4E
failures = 0


def check(name, condition):
    global failures
    print(("ok: " if condition else "FAILED: ") + name, flush=True)
    failures += 0 if condition else 1


def soap(action, inner):
    envelope = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>'
                '<u:%s xmlns:u="urn:schemas-bluetooth-org:service:Printer:1">%s</u:%s></s:Body></s:Envelope>'
                % (action.lstrip("#"), inner, action.lstrip("#")))
    return ("CONTENT-LENGTH: %d\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\nSOAPACTION: \"urn:x%s\"\r\n\r\n%s"
            % (len(envelope), action if action.startswith("#") else "#" + action, envelope)).encode()


class Soap:
    """A SOAP GET whose request body goes in parts, one packet each, so that two may interleave."""

    def __init__(self, peer, body, parts):
        self.peer, self.body, self.answer, self.params = peer, body, b"", {}
        cuts = [0] + parts + [len(body)]
        self.pieces = [body[cuts[i]:cuts[i + 1]] for i in range(len(cuts) - 1)]
        self.first = True
        self.code = None

    def step(self):
        """Sends the next request packet; True while more remain."""
        piece = self.pieces.pop(0)
        headers = self.peer._id() if self.first else b""
        if self.first:
            headers += obex.text_type("x-obex/bt-SOAP") + obex.header(obex.HI_LENGTH, len(self.body))
            self.first = False
        headers += obex.header(obex.HI_BODY, piece)
        if self.pieces:
            code, _ = self.peer.exchange(OP_GET, headers)
            if code != obex.RSP_CONTINUE:
                self.code = code
                return False
            return True
        self.finish(headers + obex.header(obex.HI_END_OF_BODY, b""))
        return False

    def finish(self, headers):
        length = None
        while True:
            code, found = self.peer.exchange(OP_GET | obex.FINAL, headers)
            for hid, value in found:
                if hid == obex.HI_LENGTH:
                    length = value
                elif hid in (obex.HI_BODY, obex.HI_END_OF_BODY):
                    self.answer += value
                elif hid == HI_APP_PARAMS:
                    at = 0
                    while at + 2 <= len(value):
                        self.params[value[at]] = value[at + 2:at + 2 + value[at + 1]]
                        at += 2 + value[at + 1]
            if code != obex.RSP_CONTINUE:
                self.code = code
                return
            # a GetEvent's GET stays open for the next event document: one is enough here
            if b"#GetEvent" in self.body and length is not None and len(self.answer) >= length:
                self.code, _ = self.peer.exchange(obex.OP_ABORT, self.peer._id())
                return
            headers = b""

    def run(self):
        while self.step():
            pass
        return self


def job_id_of(answer):
    """The JobId element of a SOAP answer, read by xml.etree after its header lines."""
    xml = answer.split(b"\r\n\r\n", 1)[1]
    for element in ElementTree.fromstring(xml).iter():
        if element.tag.endswith("JobId"):
            return element.text.strip()
    return None


def connected(port, target):
    peer = obex.Peer(port)
    code = peer.connect(target)
    return peer, code


def main(argv):
    if argv[1] == "auth":
        return authentication(int(argv[2]), argv[3].encode())
    job_port, status_port, folder = int(argv[1]), int(argv[2]), argv[3]
    job, code = connected(job_port, JOB_TARGET)
    check("the job channel takes the 16-byte target", code == obex.RSP_SUCCESS)
    status, code = connected(status_port, bytes.fromhex("1123"))
    check("the status channel takes the 2-byte target", code == obex.RSP_SUCCESS)

    create = soap("CreateJob", "<JobName>raw</JobName>")
    done = Soap(job, create, [create.upper().index(b"SOAPAC") + 6]).run()
    check("CreateJob split after SOAPAc answers", done.code == obex.RSP_SUCCESS)
    params_id = struct.unpack(">I", done.params.get(3, b"\0\0\0\0"))[0] if 3 in done.params else None
    check("its JobId (SOAP) equals its JobId (App Params)", job_id_of(done.answer) == str(params_id))

    spaced = soap("GetPrinterAttributes", "").replace(b"SOAPACTION:", b"SOAPACTION :")
    done = Soap(job, spaced, []).run()
    check("\"SOAPACTION :\" is read", b"GetPrinterAttributesResponse" in done.answer)

    done = Soap(job, soap("GetJobAttributes", "<JobId> 12 </JobId>"), []).run()
    check("JobId \" 12 \" is 12", job_id_of(done.answer) == "12")
    done = Soap(job, soap("GetJobAttributes", "<JobId>12345678901</JobId>"), []).run()
    check("an eleven-digit JobId is no job id", job_id_of(done.answer) == "0")

    precise = Soap(job, soap("#CreatePreciseJob", "<JobName>p</JobName>"), []).run()
    check("#CreatePreciseJob is not answered as CreateJob", b"CreateJobResponse" not in precise.answer)

    # job and status bodies interleaved packet by packet
    first = soap("GetJobAttributes", "<JobId>7</JobId>")
    second = soap("GetEvent", "<JobId>9</JobId>")
    a = Soap(job, first, [len(first) // 3, 2 * len(first) // 3])
    b = Soap(status, second, [len(second) // 3, 2 * len(second) // 3])
    more_a = more_b = True
    while more_a or more_b:
        more_a = more_a and a.step()
        more_b = more_b and b.step()
    check("interleaved GetJobAttributes keeps its JobId", job_id_of(a.answer) == "7")
    check("interleaved GetEvent keeps its JobId", job_id_of(b.answer) == "9" and b"GetEventResponse" in b.answer)

    with open(os.path.join(folder, "..", "raw-source.bin"), "wb") as out:
        out.write(b"plain bytes")
    with open(os.path.join(folder, "..", "raw-source.bin"), "rb") as source:
        code = job.put(obex.name("..\\escape.txt") + obex.text_type("text/plain"), source)
    check("a document named outside the folder is taken", code == obex.RSP_SUCCESS)
    check("and stays inside it", not os.path.exists(os.path.join(folder, "..", "escape.txt")))
    job.disconnect()
    status.disconnect()
    return 1 if failures else 0


def authentication(port, password):
    def challenge_of(found):
        for hid, value in found:
            if hid == HI_AUTH_CHALLENGE and value[:2] == b"\x00\x10":
                return bytes(value[2:18])
        return None

    prefix = bytes([0x10, 0x00]) + struct.pack(">H", obex.MAX_PACKET)

    def first_connect():
        # the printer serves one connection at a time: the one before may still be ending
        deadline = time.monotonic() + 60
        while True:
            peer = obex.Peer(port)
            try:
                return peer, peer.exchange(obex.OP_CONNECT, obex.header(obex.HI_TARGET, JOB_TARGET), prefix)
            except ConnectionError:
                peer.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)

    for name, answer, want in (("the right password", password, obex.RSP_SUCCESS),
                               ("a wrong password", b"wrong", 0x41), ("no answer", None, 0x41)):
        peer, (code, found) = first_connect()
        nonce = challenge_of(found)
        check(name + ": the connect is challenged", code == 0x41 and nonce is not None)
        headers = obex.header(obex.HI_TARGET, JOB_TARGET)
        if answer is not None and nonce:
            digest = hashlib.md5(nonce + b":" + answer).digest()
            headers += obex.header(HI_AUTH_RESPONSE, b"\x00\x10" + digest + b"\x02\x10" + nonce)
        code, _ = peer.exchange(obex.OP_CONNECT, headers, prefix)
        check(name + ": answered 0x%02x" % code, code == want)
        if code != obex.RSP_SUCCESS:
            with open(__file__, "rb") as source:
                code = peer.put(obex.name("sneaked.txt"), source)
            check(name + ": a document is refused", code != obex.RSP_SUCCESS)
        peer.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
