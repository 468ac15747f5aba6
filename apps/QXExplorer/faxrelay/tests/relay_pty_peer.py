#!/usr/bin/env python3
"""The serial peers of the relay's pty test, on the far ends of two socat pty pairs.

relay_pty_peer.py exchange MODEM BLUETOOTH SIZE
    the modem and the remote device each send SIZE random bytes at once; each must receive
    the other's bytes whole and in order.
relay_pty_peer.py bench MODEM BLUETOOTH SIZE
    the exchange, printing each direction's bytes per second (from the start of both writes to
    the last byte read).
relay_pty_peer.py flood BLUETOOTH SECONDS
    the remote device sends for SECONDS while the modem reads nothing; prints "stalled" once
    a write cannot go on (every buffer up to the modem is full).
"""
import os
import sys
import threading
import time

import serial


def open_port(path):
    return serial.Serial(path, 9600, timeout=1, write_timeout=30)


def exchange(modem_path, bluetooth_path, size, report=False):
    modem, remote = open_port(modem_path), open_port(bluetooth_path)
    sent = {"modem": os.urandom(size), "remote": os.urandom(size)}
    got = {}
    took = {}
    start = time.monotonic()

    def run(name, port, other):
        writer = threading.Thread(target=port.write, args=(sent[name],))
        writer.start()
        data = bytearray()
        deadline = time.monotonic() + 60
        while len(data) < size and time.monotonic() < deadline:
            data += port.read(size - len(data))
        took[other] = time.monotonic() - start
        writer.join(60)
        got[other] = bytes(data)

    threads = [threading.Thread(target=run, args=("modem", modem, "remote")),
               threading.Thread(target=run, args=("remote", remote, "modem"))]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    ok = True
    for name in ("modem", "remote"):
        received = got.get(name, b"")
        if received != sent[name]:
            print(f"{name}'s {size} bytes arrived as {len(received)} bytes, "
                  f"first difference at {next((i for i, (a, b) in enumerate(zip(received, sent[name])) if a != b), min(len(received), size))}")
            ok = False
        elif report:
            source = "bluetooth to modem" if name == "modem" else "modem to bluetooth"
            print(f"relay {source}: {size} bytes in {took[name]:.2f} s, {size / took[name]:.0f} bytes/s")
    return 0 if ok else 1


def flood(bluetooth_path, seconds):
    remote = serial.Serial(bluetooth_path, 9600, timeout=1, write_timeout=1)
    block = os.urandom(4096)
    stalled = False
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            remote.write(block)
        except serial.SerialTimeoutException:
            if not stalled:
                print("stalled", flush=True)
                stalled = True
    return 0


if __name__ == "__main__":
    if sys.argv[1] in ("exchange", "bench"):
        sys.exit(exchange(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[1] == "bench"))
    sys.exit(flood(sys.argv[2], float(sys.argv[3])))
