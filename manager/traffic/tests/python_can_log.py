#!/usr/bin/python3
"""python-can's own view of candump logs, for the recorder and replay tests.

read FILE:  prints every message can.LogReader reads from FILE, one a line:
            time channel id extended remote dlc data-hex rx|tx
write FILE: writes the messages of MESSAGES to FILE with can.Logger.
"""
import sys

import can

MESSAGES = [
    dict(timestamp=1702459200.0, arbitration_id=5, is_extended_id=False, data=b"from pyt"),
    dict(timestamp=1702459200.010, arbitration_id=5, is_extended_id=False, data=b"hon-can "),
    dict(timestamp=1702459200.020, arbitration_id=9, is_extended_id=False, data=b"not COM5"),
    dict(timestamp=1702459200.030, arbitration_id=0x1FFFFFFF, is_extended_id=True, data=b"\x00"),
    dict(timestamp=1702459200.040, arbitration_id=5, is_extended_id=False, data=b"log", is_rx=False),
]


def read(path):
    for msg in can.LogReader(path):
        print("%.6f %s %X %d %d %d %s %s" % (
            msg.timestamp, msg.channel, msg.arbitration_id, msg.is_extended_id,
            msg.is_remote_frame, msg.dlc, bytes(msg.data).hex().upper() or "-",
            "rx" if msg.is_rx else "tx"))


def write(path):
    with can.Logger(path) as logger:
        for fields in MESSAGES:
            logger.on_message_received(can.Message(channel="can0", **fields))


if __name__ == "__main__":
    {"read": read, "write": write}[sys.argv[1]](sys.argv[2])
