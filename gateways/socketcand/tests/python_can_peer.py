#!/usr/bin/python3
"""python-can's socketcand client as one node of a bus served by our bus server.

Usage: python_can_peer.py HOST PORT COUNT
Joins bus can0, prints "ready", then prints each of COUNT received frames as
"ID HEXDATA", sends three frames (standard, extended, zero-length) and 1000
numbered frames with id 0x200, prints "sent" and leaves. Its own lines begin
with "peer: " (python-can 4.1 prints notes of its own on standard output).
"""
import sys

import can


def say(text):
    print("peer: " + text, flush=True)


def main():
    host, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    bus = can.Bus(interface="socketcand", channel="can0", host=host, port=port)
    say("ready")
    for _ in range(count):
        msg = bus.recv(timeout=10)
        if msg is None:
            say("timeout")
            return 1
        say("%X %s" % (msg.arbitration_id, msg.data.hex()))
    frames = [
        can.Message(arbitration_id=0x321, data=[1, 2, 3], is_extended_id=False),
        can.Message(arbitration_id=0x1BBBBBBB, data=[], is_extended_id=True),
        can.Message(arbitration_id=0x10, data=[], is_extended_id=False),
    ]
    frames += [
        can.Message(arbitration_id=0x200, data=i.to_bytes(2, "big"), is_extended_id=False)
        for i in range(1000)
    ]
    for frame in frames:
        bus.send(frame)
    say("sent")
    bus.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
