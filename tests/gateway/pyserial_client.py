#!/usr/bin/python3
"""A pyserial program driving a virtual port, for the gateway tests.

    pyserial_client.py echo PORT BAUD COUNT
        bytes 0..255, then COUNT pattern bytes; reads everything back through
        the echo channel and compares it byte for byte ("echoed N")
    pyserial_client.py settings PORT BAUD BYTESIZE PARITY STOPBITS RTSCTS
        opens with these settings, changes nothing else, sends one byte and
        reads it back ("set")
    pyserial_client.py stream PORT BAUD
        prints "streaming" and writes until killed
    pyserial_client.py purge PORT BAUD
        writes, purges both ways, then checks the port still echoes ("purged")
    pyserial_client.py flood PORT BAUD COUNT
        writes COUNT pattern bytes in one write, as fast as pyserial goes,
        while reading them back; compares them ("flooded N")
    pyserial_client.py xoff PORT BAUD
        with xonxoff and a write timeout of 1 s, sends XOFF (the echo stops
        the output); a 2,800-byte write must then time out ("timed out")
    pyserial_client.py tcflow PORT BAUD
        with xonxoff, sends XOFF with tcflow (its echo holds the output, so a
        write times out), then XON with tcflow, which must go out although
        the output is held; the echo of a last write comes back ("resumed")
    pyserial_client.py burst PORT BAUD COUNT
        writes COUNT bytes 0, 1, ... 255, 0, ..., flushes and closes at once
        ("written")
    pyserial_client.py rebaud PORT BAUD NEWBAUD COUNT
        writes COUNT pattern bytes at BAUD, then sets NEWBAUD while they still
        wait for the port (pyserial waits 3 s for the answer); reads them all
        back ("rebauded N")
    pyserial_client.py opens PORT COUNT
        opens COUNT times in a row; each open must know the modem lines
        ("opened N")

PORT is a device path or a URL (rfc2217://host:port). Exit 0 on success,
1 on a wrong result, 2 on a pyserial error (its text on stdout).
"""
import sys
import termios
import threading
import time

import serial


def pattern(count):
    # Carriage returns and "*\r" pairs included: the driver treats a read
    # that ends in them specially, the gateway must not let it show.
    out = bytearray()
    state = 12345
    for _ in range(count):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((state >> 16) & 0xFF)
    for i in range(0, count - 1, 997):
        out[i] = 0x2A
        out[i + 1] = 0x0D
    return bytes(out)


def read_exactly(port, count, limit):
    got = bytearray()
    deadline = time.monotonic() + limit
    while len(got) < count and time.monotonic() < deadline:
        got += port.read(count - len(got))
    return bytes(got)


def echo(url, baud, count):
    # Written in blocks, each read back before the next, so that no more
    # than a block is on its way: the bridge's frame queue of a port holds
    # 1024 frames, which a busy machine could otherwise overrun.
    data = bytes(range(256)) + pattern(count)
    got = bytearray()
    with serial.serial_for_url(url, baudrate=baud, timeout=0.5) as port:
        for start in range(0, len(data), 4096):
            block = data[start:start + 4096]
            writer = threading.Thread(target=port.write, args=(block,))
            writer.start()
            got += read_exactly(port, len(block), 30)
            writer.join()
            if len(got) != start + len(block):
                break
    got = bytes(got)
    if got != data:
        first = next((i for i in range(min(len(got), len(data))) if got[i] != data[i]),
                     min(len(got), len(data)))
        print("mismatch: read %d of %d, first difference at %d" % (len(got), len(data), first))
        return 1
    print("echoed %d" % len(data))
    return 0


def settings(url, baud, bytesize, parity, stopbits, rtscts):
    with serial.serial_for_url(url, baudrate=baud, bytesize=bytesize, parity=parity,
                               stopbits=stopbits, rtscts=rtscts, timeout=2) as port:
        port.write(b"s")
        if port.read(1) != b"s":
            print("no echo")
            return 1
    print("set")
    return 0


def stream(url, baud):
    with serial.serial_for_url(url, baudrate=baud, timeout=0.1) as port:
        print("streaming", flush=True)
        block = pattern(4096)
        while True:
            port.write(block)
            port.read(4096)


def purge(url, baud):
    with serial.serial_for_url(url, baudrate=baud, timeout=2) as port:
        port.write(pattern(2000))
        time.sleep(0.2)
        port.reset_input_buffer()
        port.reset_output_buffer()
        time.sleep(0.2)
        port.reset_input_buffer()
        port.write(b"after")
        got = read_exactly(port, 5, 5)
        if got != b"after":
            print("after purge read %r" % got)
            return 1
    print("purged")
    return 0


def flood(url, baud, count):
    data = pattern(count)
    with serial.serial_for_url(url, baudrate=baud, timeout=0.5) as port:
        writer = threading.Thread(target=port.write, args=(data,))
        writer.start()
        got = read_exactly(port, len(data), 120)
        writer.join()
    if got != data:
        first = next((i for i in range(min(len(got), len(data))) if got[i] != data[i]),
                     min(len(got), len(data)))
        print("mismatch: read %d of %d, first difference at %d" % (len(got), len(data), first))
        return 1
    print("flooded %d" % len(data))
    return 0


def xoff(url, baud):
    with serial.serial_for_url(url, baudrate=baud, xonxoff=True, write_timeout=1.0,
                               timeout=1) as port:
        port.write(serial.XOFF)
        time.sleep(0.5)  # the XOFF goes round the echo channel
        start = time.monotonic()
        try:
            port.write(b"timeout please" * 200)
        except serial.SerialTimeoutException:
            took = time.monotonic() - start
            if not 0.9 <= took < 2.1:
                print("timed out after %.2f s" % took)
                return 1
            print("timed out")
            return 0
    print("the write did not time out")
    return 1


def tcflow(url, baud):
    with serial.serial_for_url(url, baudrate=baud, xonxoff=True, write_timeout=1.0,
                               timeout=0.5) as port:
        port.set_input_flow_control(False)
        time.sleep(0.5)  # the XOFF goes round the echo channel
        try:
            port.write(b"held" * 700)
            print("the echo of XOFF did not hold the output")
            return 1
        except serial.SerialTimeoutException:
            pass
        port.reset_output_buffer()
        port.set_input_flow_control(True)
        port.write(b"after")
        got = bytearray()
        deadline = time.monotonic() + 10
        while not got.endswith(b"after") and time.monotonic() < deadline:
            got += port.read(4096)
        if not got.endswith(b"after"):
            print("no echo after XON: %r" % bytes(got[-40:]))
            return 1
    print("resumed")
    return 0


def rebaud(url, baud, new_baud, count):
    data = pattern(count)
    with serial.serial_for_url(url, baudrate=baud, timeout=0.5) as port:
        port.write(data)
        port.baudrate = new_baud
        got = read_exactly(port, len(data), 60)
    if got != data:
        print("read %d of %d, equal: %s" % (len(got), len(data), got == data[:len(got)]))
        return 1
    print("rebauded %d" % len(data))
    return 0


def burst(url, baud, count):
    with serial.serial_for_url(url, baudrate=baud) as port:
        port.write(bytes(i & 0xFF for i in range(count)))
        port.flush()
    print("written")
    return 0


def opens(url, count):
    for i in range(count):
        with serial.serial_for_url(url, timeout=1) as port:
            try:
                port.cts
            except serial.SerialException as error:
                print("open %d: %s" % (i + 1, error))
                return 1
    print("opened %d" % count)
    return 0


def main(argv):
    command, url = argv[1], argv[2]
    numbers = [int(a) if a.isdigit() else float(a) if a.replace(".", "").isdigit() else a
               for a in argv[3:]]
    try:
        if command == "echo":
            return echo(url, *numbers)
        if command == "settings":
            baud, bytesize, parity, stopbits, rtscts = numbers
            return settings(url, baud, bytesize, parity, stopbits, rtscts == 1)
        if command == "stream":
            return stream(url, *numbers)
        if command == "purge":
            return purge(url, *numbers)
        if command == "flood":
            return flood(url, *numbers)
        if command == "xoff":
            return xoff(url, *numbers)
        if command == "tcflow":
            return tcflow(url, *numbers)
        if command == "rebaud":
            return rebaud(url, *numbers)
        if command == "burst":
            return burst(url, *numbers)
        if command == "opens":
            return opens(url, *numbers)
    # A terminal hung up while pyserial sets it up fails in termios itself.
    except (serial.SerialException, OSError, ValueError, termios.error) as error:
        print("error: %s" % error, flush=True)
        return 2
    print("unknown command " + command)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
