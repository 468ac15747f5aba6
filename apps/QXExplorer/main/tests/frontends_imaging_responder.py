#!/usr/bin/env python3
"""An independent imaging responder for the peer tests: raw OBEX on 127.0.0.1 that answers a
PutImage with Partial Content (0x26) and the handle "1000001", takes the linked thumbnail, and
checks both bodies against FILE. Prints "listening PORT" first, then "ok: NAME" or
"FAILED: NAME" per case.

  frontends_imaging_responder.py FILE
"""
import os
import socket
import struct
import sys

sys.path.insert(0, os.environ["VLT_SOURCE_DIR"] + "/testing/scripts")
import obex_peer as obex  # noqa: E402

HI_WHO, HI_IMG_HANDLE, HI_IMG_DESCRIPTION = 0x4A, 0x30, 0x71
IMAGE_PUSH = bytes.fromhex("E33D95458374 4AD79EC5C16BE31EDE8E".replace(" ", ""))
HANDLE = "1000001"
failures = 0


def check(name, condition):
    global failures
    print(("ok: " if condition else "FAILED: ") + name, flush=True)
    failures += 0 if condition else 1


def receive(sock):
    head = b""
    while len(head) < 3:
        more = sock.recv(3 - len(head))
        if not more:
            return None, b""
        head += more
    rest = b""
    length = struct.unpack(">H", head[1:3])[0] - 3
    while len(rest) < length:
        more = sock.recv(length - len(rest))
        if not more:
            return None, b""
        rest += more
    return head[0], rest


def answer(sock, code, headers=b"", prefix=b""):
    sock.sendall(bytes([code | obex.FINAL]) + struct.pack(">H", 3 + len(prefix) + len(headers)) + prefix + headers)


def main(argv):
    expected = open(argv[1], "rb").read()
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(120)
    print("listening %d" % server.getsockname()[1], flush=True)
    sock, _ = server.accept()
    sock.settimeout(120)
    puts = []
    current = None
    while True:
        code, rest = receive(sock)
        if code is None:
            break
        if code == obex.OP_CONNECT:
            headers = dict(obex.headers_of(rest, 4))
            check("the connect names Image Push", headers.get(obex.HI_TARGET) == IMAGE_PUSH)
            answer(sock, obex.RSP_SUCCESS, obex.header(obex.HI_CONNECTION_ID, 1) + obex.header(HI_WHO, IMAGE_PUSH),
                   bytes([0x10, 0x00]) + struct.pack(">H", 0x2000))
        elif code & 0x7F == obex.OP_PUT:
            if current is None:
                current = {"body": b""}
                puts.append(current)
            for hid, value in obex.headers_of(rest, 0):
                if hid in (obex.HI_BODY, obex.HI_END_OF_BODY):
                    current["body"] += value
                else:
                    current[hid] = value
            if not code & obex.FINAL:
                answer(sock, obex.RSP_CONTINUE)
                continue
            if len(puts) == 1:
                handle = obex.header(HI_IMG_HANDLE, HANDLE.encode("utf-16-be") + b"\0\0")
                answer(sock, 0x26, handle)
            else:
                answer(sock, obex.RSP_SUCCESS)
            current = None
        elif code == obex.OP_DISCONNECT:
            answer(sock, obex.RSP_SUCCESS)
            break
        else:
            answer(sock, 0x51)
    sock.close()
    check("two puts came", len(puts) == 2)
    if len(puts) == 2:
        image, thumbnail = puts
        check("the image's type", image.get(obex.HI_TYPE, b"").rstrip(b"\0") == b"x-bt/img-img")
        check("its descriptor", b"<image-descriptor" in image.get(HI_IMG_DESCRIPTION, b""))
        check("its body is the file", image["body"] == expected)
        check("the thumbnail's type", thumbnail.get(obex.HI_TYPE, b"").rstrip(b"\0") == b"x-bt/img-thm")
        check("it names the handle given",
              thumbnail.get(HI_IMG_HANDLE, b"").decode("utf-16-be").rstrip("\0") == HANDLE)
        check("its body is the file again", thumbnail["body"] == expected)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
