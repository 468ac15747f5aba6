#!/usr/bin/env python3
"""An independent Basic Imaging initiator on 127.0.0.1, written apart from BipApi, for the
tests of ImagingHost's responder: every GET kind and the put cases, one line per check
("ok: ..." or "FAILED: ..."); the exit status counts the failures.

  bip_client.py PORT FOLDER IMAGE OUT
FOLDER is the responder's image folder, IMAGE a JPEG to push, OUT a folder for the documents
received (capabilities.xml, listing.xml, properties.xml, thumbnail.jpg) that the caller checks.
"""
import os
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.environ.get("VLT_SOURCE_DIR", ""), "testing", "scripts"))
import obex_peer as obex  # noqa: E402

IMAGE_PUSH = bytes.fromhex("E33D954583744AD79EC5C16BE31EDE8E")
IMAGE_PULL = bytes.fromhex("8EE9B3D0460811D5841A0002A5325B4E")
HI_IMG_HANDLE, HI_IMG_DESCRIPTION, HI_APP_PARAMS, HI_WHO = 0x30, 0x71, 0x4C, 0x4A
failures = 0


def check(name, condition):
    global failures
    print(("ok: " if condition else "FAILED: ") + name)
    if not condition:
        failures += 1


def handle_header(text):
    return obex.header(HI_IMG_HANDLE, text.encode("utf-16-be") + b"\0\0")


def get(peer, headers):
    """GET: the final code, every header but the body's, the body."""
    body, found_all = bytearray(), []
    packet = peer._id() + headers
    while True:
        code, found = peer.exchange(obex.OP_GET | obex.FINAL, packet)
        for hid, value in found:
            if hid in (obex.HI_BODY, obex.HI_END_OF_BODY):
                body += value
            else:
                found_all.append((hid, value))
        if code != obex.RSP_CONTINUE:
            return code, found_all, bytes(body)
        packet = b""


def put(peer, headers, data):
    """PUT in one or more packets: the final code and the headers of the last answer."""
    first = peer._id() + headers
    at = 0
    while True:
        room = peer.peer_max - 6 - len(first)
        chunk = data[at:at + room]
        at += len(chunk)
        last = at >= len(data)
        code, found = peer.exchange(obex.OP_PUT | obex.FINAL if last else obex.OP_PUT,
                                    first + obex.header(obex.HI_END_OF_BODY if last else obex.HI_BODY, chunk))
        if last or code != obex.RSP_CONTINUE:
            return code, found
        first = b""


def value_of(found, hid):
    return next((value for h, value in found if h == hid), None)


def main(port, folder, image_path, out):
    image = open(image_path, "rb").read()
    peer = obex.Peer(port)
    code, found = peer.exchange(obex.OP_CONNECT, obex.header(obex.HI_TARGET, IMAGE_PUSH),
                                bytes([0x10, 0x00]) + struct.pack(">H", obex.MAX_PACKET))
    check("connect to Image Push", code == obex.RSP_SUCCESS and value_of(found, HI_WHO) == IMAGE_PUSH)
    img = obex.text_type("x-bt/img-img")
    code, found = put(peer, img + obex.name("pushed.jpg"), image)
    handle = value_of(found, HI_IMG_HANDLE)
    check("put image", code == obex.RSP_SUCCESS and handle is not None and len(handle) == 16 and handle[14:] == b"\0\0")
    check("the image arrived whole", open(os.path.join(folder, "pushed.jpg"), "rb").read() == image)
    for case, name, want in [("a parent folder", "..\\up.jpg", obex.RSP_SUCCESS), ("a drive", "C:x.jpg", 0x40),
                             ("a device", "NUL.jpg", 0x40), ("a path too long", "n" * 300, 0x43)]:
        code, _ = put(peer, img + obex.name(name), b"x")
        check("put of %s answers 0x%02x (0x%02x)" % (case, want, code), code == want)
    check("the parent's name stays in the folder", os.path.exists(os.path.join(folder, "up.jpg")) and
          not os.path.exists(os.path.join(folder, "..", "up.jpg")))
    thm = obex.text_type("x-bt/img-thm")
    for case, text, want in [("a path handle", "..\\..\\x", 0x40), ("six digits", "123456", 0x40),
                             ("digits and a path", "1234567\\x", 0x40)]:
        code, _ = put(peer, thm + handle_header(text), b"thumb")
        check("thumbnail with %s answers 0x%02x (0x%02x)" % (case, want, code), code == want)
    peer.disconnect()
    peer.close()

    peer = obex.Peer(port)
    check("connect to Image Pull", peer.connect(IMAGE_PULL) == obex.RSP_SUCCESS)
    code, found, body = get(peer, obex.text_type("x-bt/img-capabilities"))
    check("capabilities", code == obex.RSP_SUCCESS and len(body) == 436 and body[-1:] == b"\0")
    open(os.path.join(out, "capabilities.xml"), "wb").write(body)
    params = bytes([1, 2, 0, 0, 2, 2, 0, 0, 3, 1, 0])
    code, found, body = get(peer, obex.text_type("x-bt/img-listing") + obex.header(HI_APP_PARAMS, params))
    count = value_of(found, HI_APP_PARAMS)
    check("listing of none counts the images", code == obex.RSP_SUCCESS and count == bytes([1, 2, 0, 2]) and
          body == b'<images-listing version="1.0">\r\n</images-listing>')
    params = bytes([1, 2, 0, 10, 2, 2, 0, 0, 3, 1, 0])
    code, found, body = get(peer, obex.text_type("x-bt/img-listing") + obex.header(HI_APP_PARAMS, params))
    descriptor = value_of(found, HI_IMG_DESCRIPTION)
    handles = re.findall(rb'handle="([0-9]{7})"', body)
    check("listing", code == obex.RSP_SUCCESS and len(handles) == 2 and len(body) == 49 + 2 * 82 and
          descriptor is not None and len(descriptor) == 70)
    open(os.path.join(out, "listing.xml"), "wb").write(body)
    open(os.path.join(out, "descriptor.xml"), "wb").write(descriptor or b"")
    # handles hold for one connection: the pushed image's is found again by its bytes
    handle_text = "0000000"
    for listed in handles:
        code, found, body = get(peer, img + handle_header(listed.decode()))
        if code == obex.RSP_SUCCESS and body == image:
            handle_text = listed.decode()
    code, found, body = get(peer, obex.text_type("x-bt/img-properties") + handle_header(handle_text))
    check("properties", code == obex.RSP_SUCCESS and b'<native encoding="JPEG" pixel="' in body)
    open(os.path.join(out, "properties.xml"), "wb").write(body)
    code, found, body = get(peer, img + handle_header(handle_text))
    length = value_of(found, obex.HI_LENGTH)
    check("image", code == obex.RSP_SUCCESS and body == image and length == len(image))
    code, found, body = get(peer, thm + handle_header(handle_text))
    check("thumbnail", code == obex.RSP_SUCCESS and body[:2] == b"\xff\xd8")
    open(os.path.join(out, "thumbnail.jpg"), "wb").write(body)
    for case, headers, want in [("monitoring", obex.text_type("x-bt/img-monitoring"), 0x25),
                                ("status", obex.text_type("x-bt/img-status"), 0x40),
                                ("an unknown handle", img + handle_header("0000000"), 0x25)]:
        code, _, _ = get(peer, headers)
        check("get of %s answers 0x%02x (0x%02x)" % (case, want, code), code == want)
    peer.disconnect()
    peer.close()
    return failures


if __name__ == "__main__":
    sys.exit(main(int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]))
