#!/usr/bin/env python3
"""The tool's side of the simulator's network test; runs inside the test's tool namespace
(10.251.0.1) and talks only to the modules 10.251.1.1 .. 10.251.1.COUNT of the test.
Usage: orvsim_udp_client.py COUNT"""

import socket
import sys
import time

from simtest import DEADLINE, defaults, reply

COUNT = int(sys.argv[1])
WORD = b"ORVCFGSCAN"
PORT = 48899

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
sock.bind(("10.251.0.1", 0))


def module_ip(i):
    return f"10.251.1.{i}"


def search_reply(i):
    """What module i answers to the search, and from where."""
    if i == 1:
        return WORD + b"10.251.1.1,Alpha,0A1B2C3D4E01,V9.9", (module_ip(1), 5000)
    ip = module_ip(i)
    mac = "0200" + "".join(f"{int(b):02X}" for b in ip.split("."))
    return f"{ip},Module{i},{mac},V1.0".encode(), (ip, PORT)


def collect(done, what):
    """Datagrams (data, source) until done(datagrams) holds."""
    got = []
    end = time.monotonic() + DEADLINE
    while not done(got):
        left = end - time.monotonic()
        if left <= 0:
            raise AssertionError(f"{what}: gave up after {len(got)} datagrams: {got[:5]}")
        sock.settimeout(left)
        try:
            data, source = sock.recvfrom(65536)
        except socket.timeout:
            continue
        got.append((data, source))
    return got


def exchange(dest, send, expected):
    """Sends one datagram; the datagrams from dest must add up to expected, and nothing else
    may arrive meanwhile. Returns the pieces."""
    sock.sendto(send, dest)
    got = collect(lambda g: sum(len(d) for d, s in g if s == dest) >= len(expected), f"{send!r} to {dest}")
    stray = [g for g in got if g[1] != dest]
    assert not stray, f"unexpected datagrams: {stray[:5]}"
    joined = b"".join(d for d, s in got)
    assert joined == expected, f"{send!r} to {dest}: expected {expected!r}, got {joined!r}"
    return [d for d, s in got]


VER = reply(b"AT+VER\r", b"+VER:V1.0")


def probe():
    """A round trip to module 4: whatever else arrives before its reply fails the exchange."""
    exchange((module_ip(4), PORT), b"AT+VER\r", VER)


def test_broadcast_search():
    sock.sendto(WORD, ("255.255.255.255", PORT))
    got = collect(lambda g: len(g) >= COUNT, "search replies")
    expected = sorted((search_reply(i)[0], search_reply(i)[1]) for i in range(1, COUNT + 1))
    assert sorted(got) == expected, f"{len(got)} replies; first differences: " \
        f"{[g for g in sorted(got) if g not in expected][:3]} / {[e for e in expected if e not in got][:3]}"
    probe()  # no module answers twice


def test_unicast_search():
    for i in (5, 1):  # module 1 takes AT on another port: its search reaches the listener
        sock.sendto(WORD, (module_ip(i), PORT))
        got = collect(lambda g: len(g) >= 1, f"search reply of module {i}")
        assert got == [search_reply(i)], got
        probe()


def test_query_and_save():
    m3 = (module_ip(3), PORT)
    exchange(m3, b"AT+UART\rAT+UART=9600,7,ODD\rAT+UART\r",
             reply(b"AT+UART\r", b"+UART:" + defaults("UART"))
             + reply(b"AT+UART=9600,7,ODD\r", b"OK") + reply(b"AT+UART\r", b"+UART:9600,7,ODD"))
    exchange(m3, b"AT+UART=4800,7,ODD\r", reply(b"AT+UART=4800,7,ODD\r", b"+ERR=-4"))
    exchange(m3, b"AT+NOPE\r", reply(b"AT+NOPE\r", b"+ERR=-2"))
    # values are per module
    exchange((module_ip(COUNT), PORT), b"AT+UART\r", reply(b"AT+UART\r", b"+UART:" + defaults("UART")))
    exchange(m3, b"AT+E=OFF\rAT+UART", reply(b"AT+E=OFF\r", b"OK") + b"+UART:9600,7,ODD\r\n")


def test_reply_port_and_split():
    exchange((module_ip(1), 5000), b"AT+VER\r", reply(b"AT+VER\r", b"+VER:V9.9"))
    pieces = exchange((module_ip(2), PORT), b"AT+MAC\r", reply(b"AT+MAC\r", b"+MAC:02000AFB0102"))
    assert len(pieces) > 1 and all(len(p) <= 4 for p in pieces), pieces


if __name__ == "__main__":
    failed = 0
    for test in (test_broadcast_search, test_unicast_search, test_query_and_save, test_reply_port_and_split):
        try:
            test()
            print(f"PASS {test.__name__}", flush=True)
        except AssertionError as e:
            failed += 1
            print(f"FAIL {test.__name__}: {e}", flush=True)
    sys.exit(1 if failed else 0)
