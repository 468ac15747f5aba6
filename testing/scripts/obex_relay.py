#!/usr/bin/env python3
"""Carries TCP connections into a private network namespace through a Unix socket.

  obex_relay.py inside SOCKET PORT   (in the namespace) SOCKET -> 127.0.0.1:PORT
  obex_relay.py outside SOCKET       (outside) 127.0.0.1:<free port> -> SOCKET; prints the port
"""
import socket
import sys
import threading
import time


def pump(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(listener, connect):
    while True:
        client, _ = listener.accept()
        try:
            peer = connect()
        except OSError:
            client.close()
            continue
        threading.Thread(target=pump, args=(client, peer), daemon=True).start()
        threading.Thread(target=pump, args=(peer, client), daemon=True).start()


def connect_when_listening(port):
    # the server may still be starting on a busy machine; only a fault takes a minute
    deadline = time.monotonic() + 60
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port))
        except ConnectionRefusedError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "inside":
        port = int(sys.argv[3])
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(path)
        listener.listen(4)
        serve(listener, lambda: connect_when_listening(port))
    else:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        print(listener.getsockname()[1], flush=True)

        def connect():
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(path)
            return s
        serve(listener, connect)


if __name__ == "__main__":
    main()
