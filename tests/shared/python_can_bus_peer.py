#!/usr/bin/python3
"""python-can's socketcand client on a bus of the shared machine.

Usage: python_can_bus_peer.py HOST PORT COUNT
       python_can_bus_peer.py slcan TTY COUNT
       python_can_bus_peer.py slcan TTY foreign
Joins bus can0 (through the socketcand server, or as an SLCAN adapter on the
bus's terminal TTY), prints "ready", sends COUNT frames (id i, data: i as two
bytes, the last one empty; every tenth one extended, id 0x10000000 + i,
since python-can 4.1 sends an id as extended only from 0x10000000 on), then
prints each of COUNT received frames as "ID HEXDATA" and "done" (4.1 marks
every received frame extended, so the mark is not printed). Its own lines
begin with "peer: " (python-can 4.1 prints notes of its own on standard
output).

With "foreign" it sends, in this order, frames that are no port's data (an
extended frame 0x1ABC0005 and a remote frame 5 of length 4), then "ab" in a
standard and "cd" in an extended frame of identifier 5, and prints "sent".
"""
import sys

import can


def say(text):
    print("peer: " + text, flush=True)


def send_foreign(bus):
    bus.send(can.Message(arbitration_id=0x1ABC0005, data=b"xx", is_extended_id=True))
    bus.send(can.Message(arbitration_id=5, dlc=4, is_remote_frame=True, is_extended_id=False))
    bus.send(can.Message(arbitration_id=5, data=b"ab", is_extended_id=False))
    bus.send(can.Message(arbitration_id=5, data=b"cd", is_extended_id=True))
    say("sent")
    bus.shutdown()
    return 0


def main():
    if sys.argv[1] == "slcan" and sys.argv[3] == "foreign":
        return send_foreign(can.Bus(interface="slcan", channel=sys.argv[2], bitrate=1000000))
    count = int(sys.argv[3])
    if sys.argv[1] == "slcan":
        bus = can.Bus(interface="slcan", channel=sys.argv[2], bitrate=1000000)
    else:
        bus = can.Bus(interface="socketcand", channel="can0", host=sys.argv[1],
                      port=int(sys.argv[2]))
    say("ready")
    for i in range(count):
        data = i.to_bytes(2, "big") if i < count - 1 else b""
        extended = i % 10 == 9
        bus.send(can.Message(arbitration_id=(0x10000000 + i if extended else i), data=data,
                             is_extended_id=extended))
    for _ in range(count):
        msg = bus.recv(timeout=10)
        if msg is None:
            say("timeout")
            return 1
        say("%X %s" % (msg.arbitration_id, msg.data.hex()))
    say("done")
    bus.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
