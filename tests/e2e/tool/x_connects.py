#!/usr/bin/python3
"""Opens and closes connections to an X display, one after another.

  x_connects.py DISPLAY-NUMBER COUNT

Each connection is made as Xlib makes it (the abstract socket, else the
socket file), sends the connection setup and reads whether the server took
it, then closes. With no other client, each close leaves the server without
clients. Exits 1, naming the first few, when any was refused or cut.
"""
import socket
import struct
import sys


def connect(number):
    s = socket.socket(socket.AF_UNIX)
    try:
        s.connect("\0/tmp/.X11-unix/X" + number)
    except OSError:
        s.connect("/tmp/.X11-unix/X" + number)
    return s


def setup_taken(s):
    # Little-endian, protocol 11.0, no authorization.
    s.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
    head = b""
    while len(head) < 8:
        part = s.recv(8 - len(head))
        if not part:
            return False
        head += part
    return head[0] == 1  # 0 failed, 2 authenticate


def main(number, count):
    refused = []
    for i in range(count):
        try:
            s = connect(number)
        except OSError as e:
            refused.append(f"{i + 1}: {e}")
            continue
        try:
            if not setup_taken(s):
                refused.append(f"{i + 1}: refused")
        except OSError as e:
            refused.append(f"{i + 1}: {e}")
        finally:
            s.close()
    if refused:
        print(f"{len(refused)} of {count} connections refused or cut: " + "; ".join(refused[:3]))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2])))
