#!/usr/bin/python3
"""python-can's socketcand client on bus can0, for socketcand_bench.

Usage: python_can_rate.py HOST PORT COUNT [RATE]
Without RATE it receives: prints "ready" once joined, then receives up to
COUNT frames (stopping after 2 s without one) and prints
"result RECEIVED SECONDS OUT_OF_ORDER", where SECONDS runs from the first
frame to the last and the first 4 data bytes of each frame are its sequence
number. With RATE it sends: prints "ready", sends COUNT such frames at RATE
frames/s and prints "sent SECONDS".
"""
import sys
import time

import can


def receive(bus, expected):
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


def send(bus, count, rate):
    start = time.monotonic()
    for n in range(count):
        wait = start + n / rate - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        data = n.to_bytes(4, "big") + bytes(4)
        bus.send(can.Message(arbitration_id=0x123, data=data, is_extended_id=False))
    print("sent %.6f" % (time.monotonic() - start), flush=True)


def main():
    host, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    bus = can.Bus(interface="socketcand", channel="can0", host=host, port=port)
    print("ready", flush=True)
    if len(sys.argv) > 4:
        send(bus, count, float(sys.argv[4]))
    else:
        receive(bus, count)
    bus.shutdown()


if __name__ == "__main__":
    main()
