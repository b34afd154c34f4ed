#!/usr/bin/python3
"""python-can's slcan interface on one of our buses' SLCAN terminals.

Usage: python_can_slcan_peer.py TTY COUNT
Opens TTY as an SLCAN adapter at 500 kbit/s, sends one "hello" frame (id
0x7AB) so the other side knows it has joined, prints "ready", then prints
each of COUNT received frames as "ID HEXDATA", sends a standard, an extended
and a zero-length frame and 1000 numbered frames with id 0x200, prints
"sent" and shuts down. Its own lines begin with "peer: ".
"""
import sys

import can


def say(text):
    print("peer: " + text, flush=True)


def main():
    tty, count = sys.argv[1], int(sys.argv[2])
    bus = can.Bus(interface="slcan", channel=tty + "@115200", bitrate=500000)
    bus.send(can.Message(arbitration_id=0x7AB, data=b"hello", is_extended_id=False))
    say("ready")
    for _ in range(count):
        msg = bus.recv(timeout=10)
        if msg is None:
            say("timeout")
            return 1
        say("%X %s %s" % (msg.arbitration_id, "x" if msg.is_extended_id else "s",
                          msg.data.hex()))
    frames = [
        can.Message(arbitration_id=0x321, data=[1, 2, 3], is_extended_id=False),
        can.Message(arbitration_id=0x1BBBBBBB, data=[0xFF] * 8, is_extended_id=True),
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
