#!/usr/bin/python3
"""Receiving end of socketcand_bench: python-can's socketcand client on bus can0.

Usage: python_can_rate.py HOST PORT COUNT
Prints "ready" once joined, then receives up to COUNT frames (stopping after 2 s
without one) and prints "result RECEIVED SECONDS OUT_OF_ORDER", where SECONDS
runs from the first frame to the last and the first 4 data bytes of each frame
are its sequence number.
"""
import sys
import time

import can


def main():
    host, port, expected = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    bus = can.Bus(interface="socketcand", channel="can0", host=host, port=port)
    print("ready", flush=True)
    count, out_of_order, previous = 0, 0, -1
    first = last = time.monotonic()
    while count < expected:
        msg = bus.recv(timeout=2)
        if msg is None:
            break
        last = time.monotonic()
        if count == 0:
            first = last
        sequence = int.from_bytes(msg.data[:4], "big")
        out_of_order += sequence != previous + 1
        previous = sequence
        count += 1
    print("result %d %.6f %d" % (count, last - first, out_of_order), flush=True)
    bus.shutdown()


if __name__ == "__main__":
    main()
