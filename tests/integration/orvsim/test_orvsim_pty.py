#!/usr/bin/env python3
"""The simulator on a pseudo-terminal: configuration-state entry and exit, AT queries, saves,
errors and management commands, the faults it offers, and its command line.
Usage: test_orvsim_pty.py ORVSIM WORKDIR"""

import math
import os
import sys
import time
import tty

from simtest import Sim, defaults, make_catalogue, read_exactly, read_until, reply

EXE, WORK = sys.argv[1], sys.argv[2]
CATALOGUE = os.path.join(WORK, "pty.db")


def start_line(*args):
    link = os.path.join(WORK, f"line{os.getpid()}")
    sim = Sim(EXE, ["--serial", "--catalogue", CATALOGUE, "--trace", "--pty-link", link, *args])
    sim.wait_line(lambda l: l == "READY", "READY")
    pty = sim.wait_line(lambda l: l.startswith("PTY "), "PTY")[4:]
    assert os.path.realpath(link) == pty, (link, pty)
    fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    return sim, fd, link


def exchange(fd, send, expected):
    os.write(fd, send)
    got = read_exactly(fd, len(expected))
    assert got == expected, f"{send!r}: expected {expected!r}, got {got!r}"


def enter_config(sim, fd):
    """The tool's entry: "+++", a 300 ms pause, "a"."""
    exchange(fd, b"+++", b"a")
    time.sleep(0.3)  # the protocol's pause, not a synchronisation
    exchange(fd, b"a", b"+ok")
    gap = sim.wait_line(lambda l: l.startswith("GAP "), "GAP")
    assert int(gap.split()[2]) >= 300, gap
    sim.forget(gap)


VER = b"+VER:V2.5"
MAC = b"+MAC:ABCDEF012345"

# (sent, expected reply) on a line in the configuration state with the echo on at first.
SESSION = [
    (b"AT+UART\r", reply(b"AT+UART\r", b"+UART:" + defaults("UART"))),
    (b"AT+UART=9600,7,ODD\r", reply(b"AT+UART=9600,7,ODD\r", b"OK")),
    (b"AT+UART\r", reply(b"AT+UART\r", b"+UART:9600,7,ODD")),
    # a choice written "value(description)" or "value description" takes its leading value
    (b"AT+UART=9600,7,NONE\r", reply(b"AT+UART=9600,7,NONE\r", b"OK")),
    (b"AT+FLOW=1\r", reply(b"AT+FLOW=1\r", b"OK")),
    (b"AT+FLOW=2\r", reply(b"AT+FLOW=2\r", b"+ERR=-4")),
    (b"AT+UART=9600,7\r", reply(b"AT+UART=9600,7\r", b"+ERR=-4")),
    (b"AT+UART=9600,7,ODD,1\r", reply(b"AT+UART=9600,7,ODD,1\r", b"+ERR=-4")),
    (b'AT+NAME="a,b"\r', reply(b'AT+NAME="a,b"\r', b"OK")),
    (b"AT+NAME\r", reply(b"AT+NAME\r", b'+NAME:"a,b"')),
    (b"AT+NOPE\r", reply(b"AT+NOPE\r", b"+ERR=-2")),
    (b"AT+uart\r", reply(b"AT+uart\r", b"+ERR=-2")),
    (b"AT+PING\r", reply(b"AT+PING\r", b"+PING:OK")),
    (b"AT+PING=1\r", reply(b"AT+PING=1\r", b"+ERR=-4")),
    (b"AT\r", reply(b"AT\r", b"OK")),
    (b"XYZ\r", reply(b"XYZ\r", b"+ERR=-1")),
    (b"AT+VER\r", reply(b"AT+VER\r", VER)),
    (b"AT+MAC\r", reply(b"AT+MAC\r", MAC)),
    (b"AT+S\r", reply(b"AT+S\r", b"OK")),
    (b"AT+Z\r", reply(b"AT+Z\r", b"OK")),
    (b"AT+UART\r", reply(b"AT+UART\r", b"+UART:9600,7,NONE")),  # kept over save and restart
    # several commands in one write, CR LF and LF line ends
    (b"AT+VER\rAT+MAC\r", reply(b"AT+VER\r", VER) + reply(b"AT+MAC\r", MAC)),
    (b"AT+VER\r\n", reply(b"AT+VER\r", VER)),
    (b"AT+VER\n", reply(b"AT+VER\n", VER)),
    # echo: the switching command itself is echoed in the state it arrived in
    (b"AT+E=OFF\r", reply(b"AT+E=OFF\r", b"OK")),
    (b"AT+E\r", b"+E:OFF\r\n"),
    (b"AT+UART\r", b"+UART:9600,7,NONE\r\n"),
    (b"AT+E=ON\r", b"OK\r\n"),
    (b"AT+E\r", reply(b"AT+E\r", b"+E:ON")),
    (b"AT+E=MAYBE\r", reply(b"AT+E=MAYBE\r", b"+ERR=-4")),
    # factory settings
    (b"AT+CLEAR\r", reply(b"AT+CLEAR\r", b"OK")),
    (b"AT+UART\r", reply(b"AT+UART\r", b"+UART:" + defaults("UART"))),
    (b"AT+WANN=DHCP,10.9.9.9\r", reply(b"AT+WANN=DHCP,10.9.9.9\r", b"OK")),
    (b"AT+RELD\r", reply(b"AT+RELD\r", b"OK")),
    (b"AT+WANN\r", reply(b"AT+WANN\r", b"+WANN:" + defaults("WANN"))),
]


def test_line_session():
    sim, fd, link = start_line("--data-mode", "--module", "mac=ABCDEF012345,ver=V2.5")
    try:
        # In data transmission an AT command is data: the first reply is the "a" of the entry.
        os.write(fd, b"hello AT+VER\r")
        enter_config(sim, fd)
        sim.wait_line(lambda l: l == "STATE ABCDEF012345 config", "config state")
        for send, expected in SESSION:
            exchange(fd, send, expected)

        exchange(fd, b"AT+ENTM\r", reply(b"AT+ENTM\r", b"OK"))
        sim.wait_line(lambda l: l == "STATE ABCDEF012345 data", "data state")
        os.write(fd, b"AT+VER\r")
        enter_config(sim, fd)
        enter_config(sim, fd)  # entering again while configuring is answered the same way
        exchange(fd, b"AT+VER\r", reply(b"AT+VER\r", VER))

        # A command that never ends is dropped at 64 KiB; the line keeps working.
        os.write(fd, b"x" * 70000 + b"\r")
        read_until(fd, b"+ERR=-1\r\n")
        exchange(fd, b"AT+VER\r", reply(b"AT+VER\r", VER))
        sim.wait_line(lambda l: l.startswith("DROP ABCDEF012345 65537 bytes"), "DROP")
    finally:
        os.close(fd)
        rc = sim.stop()
    assert rc == 0, (rc, sim.stderr)
    assert not os.path.lexists(link), "the link outlived the simulator"
    trace = [l for l in sim.snapshot() if l.startswith(("RX ", "TX "))]
    assert "RX ABCDEF012345 pty AT+UART=9600,7,ODD\\r" in trace, trace[:8]
    assert "TX ABCDEF012345 pty AT+MAC\\r\\r\\n+MAC:ABCDEF012345\\r\\n" in trace


def test_faults():
    ver = reply(b"AT+VER\r", b"+VER:V1.0")
    # (options, check of the first and second reply to AT+VER); each check gets (sim, fd).
    def no_echo(sim, fd):
        exchange(fd, b"AT+VER\r", b"+VER:V1.0\r\n")
        exchange(fd, b"AT+MAC\r", b"+MAC:112233445566\r\n")

    def split(sim, fd):
        exchange(fd, b"AT+VER\r", ver)
        count = math.ceil(len(ver) / 5)
        sim.wait_line(lambda l: len([p for p in sim.lines if p.startswith("TX ")]) >= count, "all pieces")
        pieces = [l for l in sim.snapshot() if l.startswith("TX ")]
        assert len(pieces) == count, pieces
        assert all(len(p.split(" ", 3)[3].encode().decode("unicode_escape")) <= 5 for p in pieces), pieces

    def garbage(sim, fd):
        got = read_until_after(fd, b"AT+VER\r", ver)
        junk = got[: -len(ver)]
        assert junk.endswith(b"\r\n") and junk.count(b"\r\n") == 1, junk
        assert any(b < 0x20 or b > 0x7E for b in junk[:-2]), junk
        exchange(fd, b"AT+VER\r", ver)  # every other reply only

    def high_bytes(sim, fd):
        got = read_until_after(fd, b"AT+VER\r", b"\r\n+VER:V1.0")
        line = read_until(fd, b"\r\n")
        assert got.startswith(b"AT+VER\r") and any(b > 0x7F for b in line), line

    def delay(sim, fd):
        start = time.monotonic()
        exchange(fd, b"AT+VER\r", ver)
        assert time.monotonic() - start >= 0.3

    cases = [
        (["--no-echo", "--module", "mac=112233445566"], no_echo),
        (["--module", "mac=112233445566,echo=off"], no_echo),
        (["--split", "5", "--split-gap-ms", "10"], split),
        (["--garbage"], garbage),
        (["--high-bytes"], high_bytes),
        (["--delay-ms", "300"], delay),
        (["--module", "delay-ms=300"], delay),
    ]
    for args, check in cases:
        sim, fd, _ = start_line(*args)
        try:
            check(sim, fd)
        except AssertionError as e:
            raise AssertionError(f"{args}: {e}") from e
        finally:
            os.close(fd)
            rc = sim.stop()
        assert rc == 0, (args, rc, sim.stderr)


def read_until_after(fd, send, tail):
    os.write(fd, send)
    return read_until(fd, tail)


def test_command_line():
    bad = [
        [],
        ["--udp", "--serial"],
        ["--serial", "--split", "x"],
        ["--serial", "--delay-ms", "-1"],
        ["--serial", "--module", "a", "--module", "b"],
        ["--serial", "--module", "colour=red"],
        ["--serial", "extra"],
        ["--udp"],
        ["--udp", "--module", "ip=300.1.1.1"],
        ["--udp", "--module", "mac=0A0B0C0D0E0F"],
        ["--udp", "--module", "ip=127.0.0.2", "--module", "ip=127.0.0.2"],
        ["--udp", "--module", "ip=127.0.0.2,port=0"],
        ["--serial", "--no-such-option"],
        ["--serial", "--module", "ifname=lo"],
        ["--udp", "--module", "ip=127.0.0.2,ifname=lo,tag=" + "A" * 65],
        ["--udp", "--module", "ip=127.0.0.2,ifname=lo,tftp-blksize=7"],
        ["--udp", "--module", "ip=127.0.0.2,ifname=lo,tftp-drop=101%"],
        ["--udp", "--module", "ip=127.0.0.2,ifname=lo,bootp-mac=0A0B0C"],
        ["--udp", "--module", "ip=127.0.0.2,ifname=lo,bootp-size=299"],
    ]
    for args in bad:
        sim = Sim(EXE, args + ["--catalogue", CATALOGUE])
        rc = sim.stop(terminate=False)
        assert rc == 2 and "Usage:" in sim.stderr, (args, rc, sim.stderr)

    sim = Sim(EXE, ["--serial", "--catalogue", os.path.join(WORK, "missing.db")])
    rc = sim.stop(terminate=False)
    assert rc == 1 and "missing.db" in sim.stderr, (rc, sim.stderr)
    notdb = os.path.join(WORK, "notdb.db")
    with open(notdb, "w") as f:
        f.write("not a database\n" * 100)
    sim = Sim(EXE, ["--serial", "--catalogue", notdb])
    rc = sim.stop(terminate=False)
    assert rc == 1 and "notdb.db" in sim.stderr, (rc, sim.stderr)

    # The upgrade changes the interface's addresses: never in the machine's own namespace.
    sim = Sim(EXE, ["--udp", "--catalogue", CATALOGUE, "--module", "ip=127.0.0.2,ifname=lo"])
    rc = sim.stop(terminate=False)
    assert rc == 1 and "network namespace" in sim.stderr, (rc, sim.stderr)

    sim = Sim(EXE, ["--help"])
    assert sim.stop(terminate=False) == 0 and any("--module" in l for l in sim.snapshot())


if __name__ == "__main__":
    os.makedirs(WORK, exist_ok=True)
    make_catalogue(CATALOGUE)
    failed = 0
    for test in (test_line_session, test_faults, test_command_line):
        try:
            test()
            print(f"PASS {test.__name__}", flush=True)
        except AssertionError as e:
            failed += 1
            print(f"FAIL {test.__name__}: {e}", flush=True)
    sys.exit(1 if failed else 0)
