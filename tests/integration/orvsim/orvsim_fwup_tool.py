#!/usr/bin/env python3
"""The tool's side of the simulator's firmware upgrade test, with plain sockets; runs inside the
test's tool namespace (10.252.0.1) and starts the simulator in the modules' namespace and a TFTP
server of Debian's in its own: atftpd, or tftpd-hpa's in.tftpd (the two packages exclude each
other). Talks only to the test's modules.
Usage: orvsim_fwup_tool.py ORVSIM WORKDIR MODULE_NETNS"""

import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time

from simtest import DEADLINE, Sim, make_catalogue

EXE, WORK, MOD_NS = sys.argv[1:4]
TOOL = "10.252.0.1"
WINDOW_SERVER = "10.252.0.2"  # the test's own TFTP sender with windows, on the tool's second address
WORD = b"ORVCFGSCAN"
SEARCH_PORT = 48899
ROOT = os.path.join(WORK, "tftproot")
SERVER_WINDOWS = False  # whether the TFTP server grants windowsize; set when it starts

# Images: one that fills its last 1468-byte block only partly, one of whole 512-byte blocks
# (it ends with an empty block).
IMAGES = {"a.bin": os.urandom(200_000), "b.bin": os.urandom(16 * 512)}


def mac_of(last):
    return f"0A1B2C3D4E{last}"


def module(last, *settings):
    return ",".join([f"ip=10.252.0.{last}", f"mac={mac_of(last)}", f"name=M{last}", "ifname=fm0", *settings])


MODULES = [
    module(11, "tftp-file=a.bin", "tftp-blksize=1468", "tftp-tsize=1", "tftp-timeout=2", "tftp-windowsize=4",
           f"image-out={WORK}/a.out"),
    module(12, "tftp-file=b.bin", "tftp-drop=5", "tftp-dup=3", f"image-out={WORK}/b.out"),
    module(13, "tftp-file=missing.bin"),
    module(31, "tag=XYZ9-build 7"),
    module(32, "bootp-mac=0A0A0A0A0A0A"),
    module(33, "bootp-broadcast=1"),
    module(34, "bootp-size=548", "bootp-port=1068"),
    module(35, "tftp-file=b.bin", "tftp-silent=1"),
    module(38),
    module(39),
    module(36, "tftp-file=w.bin", "tftp-blksize=1024", "tftp-windowsize=8", "tftp-timeout=30",
           f"image-out={WORK}/w.out"),
    "ip=10.252.0.40,name=Plain",  # no upgrade side; the probe of every exchange
]


def udp(bind, broadcast=False):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if broadcast:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.bind(bind)
    return s


mode_sock = udp((TOOL, 9))
bootp_in = udp(("0.0.0.0", 67))          # only a socket on 0.0.0.0 hears 255.255.255.255
bootp_out = udp((TOOL, 67), broadcast=True)
search_sock = udp((TOOL, 0), broadcast=True)


def receive(sock, done, what):
    """Datagrams (data, source) from sock until done(datagram) holds for one; returns it."""
    end = time.monotonic() + DEADLINE
    while True:
        left = end - time.monotonic()
        if left <= 0:
            raise AssertionError(f"gave up waiting for {what}")
        sock.settimeout(left)
        try:
            datagram = sock.recvfrom(65536)
        except socket.timeout:
            continue
        if done(datagram):
            return datagram


def upgrade_mode(ip, mac):
    mode_sock.sendto(b"\xAA" * 6 + bytes.fromhex(mac) * 4, (ip, 9))


def bootp_request(chaddr, also=lambda data, source: True):
    """The next BOOTP request with chaddr (others, repeated every 2 s, are passed over)."""
    return receive(bootp_in, lambda d: d[0][28:34] == bytes.fromhex(chaddr) and also(*d),
                   f"a BOOTP request from {chaddr}")


def check_request(data, source, mac, tag=b"ORV1"):
    assert source == ("0.0.0.0", 68), source
    assert len(data) == 300, len(data)
    op, htype, hlen, hops, _xid, _secs, flags = struct.unpack("!BBBBIHH", data[:12])
    assert (op, htype, hlen, hops, flags) == (1, 1, 6, 0, 0), (op, htype, hlen, hops, flags)
    assert data[12:28] == bytes(16), "addresses not zero"
    assert data[28:34] == bytes.fromhex(mac) and data[44:48] == tag, (data[28:34], data[44:48])


def bootp_reply(request, yiaddr, server=TOOL, xid_change=0):
    reply = bytearray(request)
    reply[0] = 2
    reply[4:8] = struct.pack("!I", (struct.unpack("!I", request[4:8])[0] + xid_change) & 0xFFFFFFFF)
    reply[12:16] = reply[16:20] = socket.inet_aton(yiaddr)
    reply[20:24] = socket.inet_aton(server)
    bootp_out.sendto(bytes(reply), ("255.255.255.255", 68))


def search_replies(dest, count=1):
    """The search replies (text, source) to one search: count of them, and any more that come
    before the plain module's answer to an AT command sent after them."""
    search_sock.sendto(WORD, (dest, SEARCH_PORT))
    replies = []
    if count:
        receive(search_sock, lambda d: replies.append((d[0].decode(), d[1][0])) or len(replies) == count,
                f"{count} replies to a search to {dest}")
    search_sock.sendto(b"AT+VER\r", ("10.252.0.40", SEARCH_PORT))
    receive(search_sock, lambda d: d[0].startswith(b"AT+VER") or replies.append((d[0].decode(), d[1][0])),
            f"the probe after a search to {dest}")
    return replies


def search_reply(ip, last):
    return (f"{ip},M{last},{mac_of(last)},V1.0", ip)


def fwup_line(sim, mac, kind):
    return sim.wait_line(lambda l: l.startswith(f"FWUP {mac} {kind}"), f"FWUP {mac} {kind}")


def has_line(sim, pattern):
    return any(re.match(pattern, line) for line in sim.snapshot())


def test_upgrade(sim):
    """Two modules at once: one asks for options and moves to another address, one asks for
    none, loses and repeats packets, and keeps its address. Both images arrive whole."""
    a, b = mac_of(11), mac_of(12)
    assert search_replies("10.252.0.11") == [search_reply("10.252.0.11", 11)]
    # A request carrying another MAC does not restart the module.
    upgrade_mode("10.252.0.11", b)
    sim.wait_line(lambda l: l.startswith(f"RX {a} {TOOL}:9 "), "the request with another MAC")
    assert search_replies("10.252.0.11") == [search_reply("10.252.0.11", 11)]
    assert not has_line(sim, f"FWUP {a} restart")

    upgrade_mode("10.252.0.11", a)
    upgrade_mode("10.252.0.12", b)
    request_a, source = bootp_request(a)
    check_request(request_a, source, a)
    request_b, source = bootp_request(b)
    check_request(request_b, source, b)
    assert request_a[4:8] != request_b[4:8], "same xid"
    # In upgrade mode they answer no search; the others (primary address gone too) still do.
    replies = search_replies("255.255.255.255", 10)
    assert {r[1] for r in replies} == {f"10.252.0.{i}" for i in (13, 31, 32, 33, 34, 35, 36, 38, 39, 40)}, replies

    bootp_reply(request_a, "10.252.0.21", xid_change=1)  # another module's transaction
    sim.wait_line(lambda l: l.startswith(f"BOOTP {a} IGNORE {TOOL}:67 xid"), "the reply with another xid ignored")
    bootp_reply(request_a, "10.252.0.21")
    bootp_reply(request_b, "10.252.0.12")

    window_a = 4 if SERVER_WINDOWS else 1
    for mac, name, ip, agreed in ((a, "a", "10.252.0.21", f"blksize=1468 windowsize={window_a} timeout=2000ms tsize=200000"),
                                  (b, "b", "10.252.0.12", "blksize=512 windowsize=1 timeout=1000ms tsize=-")):
        image = IMAGES[f"{name}.bin"]
        line = fwup_line(sim, mac, "image")
        out = os.path.join(WORK, f"{name}.out")
        with open(out, "rb") as f:
            kept = f.read()
        assert kept == image, f"{mac}: kept {len(kept)} bytes, served {len(image)}"
        assert line.startswith(f"FWUP {mac} image {len(image)} sha256=") and line.endswith(f" {agreed} {out}"), line
        assert fwup_line(sim, mac, "ready") == f"FWUP {mac} ready {ip}"
    # tftpd-hpa knows no windowsize: its OACK leaves it out, and the transfer is lock-step.
    oack = sim.wait_line(lambda l: l.startswith(f"TFTP {a} RX ") and " OACK " in l, "the OACK")
    assert set(oack.split(" OACK ")[1].split()) == {"blksize=1468", "tsize=200000", "timeout=2"} | \
        ({"windowsize=4"} if SERVER_WINDOWS else set()), oack
    # The faults happened and the transfer got over them.
    assert has_line(sim, f"TFTP {b} LOST-RX .* DATA") and has_line(sim, f"TFTP {b} LOST-TX .* ACK")
    assert has_line(sim, rf"TFTP {b} TX .* ACK \d+ \(again\)")

    assert search_replies("10.252.0.21") == [search_reply("10.252.0.21", 11)]
    assert search_replies("10.252.0.12") == [search_reply("10.252.0.12", 12)]
    search_sock.sendto(b"AT+MAC\r", ("10.252.0.21", SEARCH_PORT))
    data, source = receive(search_sock, lambda d: True, "AT+MAC at the new address")
    assert (data, source) == (b"AT+MAC\r\r\n+MAC:" + a.encode() + b"\r\n", ("10.252.0.21", SEARCH_PORT))


def test_windowed_transfer(sim):
    """Windows of 8 blocks from the server the reply names, sent by the test itself to choose what
    is lost: a block lost in the first window is answered by one ACK of the
    last block in order, every full window by one ACK, and a datagram from another port gets
    ERROR 5 without disturbing the transfer."""
    mac = mac_of(36)
    image = os.urandom(20 * 1024 + 100)
    blocks = [image[i:i + 1024] for i in range(0, len(image), 1024)]
    listener = udp((WINDOW_SERVER, 69))
    upgrade_mode("10.252.0.36", mac)
    request, _ = bootp_request(mac)
    bootp_reply(request, "10.252.0.36", WINDOW_SERVER)

    rrq, client = receive(listener, lambda d: True, "the read request")
    assert rrq == b"\0\1w.bin\0octet\0blksize\x001024\0timeout\x0030\0windowsize\x008\0", rrq
    transfer = udp((WINDOW_SERVER, 0))
    stray = udp((WINDOW_SERVER, 0))

    def send_blocks(numbers):
        for n in numbers:
            transfer.sendto(struct.pack("!HH", 3, n) + blocks[n - 1], client)

    def ack():
        data, source = receive(transfer, lambda d: True, "an ACK")
        assert source == client and data[:2] == b"\0\4", (data, source)
        return struct.unpack("!H", data[2:4])[0]

    # With the long time-out agreed, the client repeats no ACK while the test is slow.
    transfer.sendto(b"\0\6blksize\x001024\0timeout\x0030\0windowsize\x008\0", client)
    acks = [ack()]
    send_blocks([1, 2, 4, 5, 6, 7, 8])           # block 3 lost
    acks.append(ack())
    stray.sendto(struct.pack("!HH", 3, 3) + blocks[2], client)
    error, source = receive(stray, lambda d: True, "the answer to another port")
    assert error.startswith(b"\0\5\0\5") and source == client, error
    send_blocks(range(3, 11))
    acks.append(ack())
    send_blocks(range(11, 19))
    acks.append(ack())
    send_blocks(range(19, 22))                   # the last block is short
    acks.append(ack())
    assert acks == [0, 2, 10, 18, 21], acks
    ready = fwup_line(sim, mac, "ready")
    assert ready == f"FWUP {mac} ready 10.252.0.36"
    sim.forget(ready)  # the module is upgraded again below
    with open(os.path.join(WORK, "w.out"), "rb") as f:
        assert f.read() == image
    for s in (listener, transfer, stray):
        s.close()


# Failed upgrades: module, the address its reply gives, the server it names, the failure reported.
FAILURES = [
    (13, "10.252.0.23", TOOL, "server: ERROR 1 "),                           # the file is not there
    (38, "10.252.0.48", WINDOW_SERVER, "no answer after 5 resends"),         # the test's server keeps silent
    (36, "10.252.0.46", WINDOW_SERVER, "option not as asked: blksize=2048"),  # it grants more than was asked
    (39, "10.252.0.40", TOOL, "server: ERROR 1 "),  # the plain module's address: taken, as on a LAN, never removed
]


def test_failed_transfers(sim):
    """Each failure is reported with its cause, and the module works under its old address again
    (module 36 for the second time: its state starts afresh); the plain module whose address one
    was given keeps it (the probe of every search)."""
    listener = udp((WINDOW_SERVER, 69))
    for last, address, server, _ in FAILURES:
        upgrade_mode(f"10.252.0.{last}", mac_of(last))
        request, _ = bootp_request(mac_of(last))
        bootp_reply(request, address, server)
    rrq, client = receive(listener, lambda d: d[1][0] == "10.252.0.46", "the read request of module 36")
    transfer = udp((WINDOW_SERVER, 0))
    transfer.sendto(b"\0\6blksize\x002048\0windowsize\x008\0timeout\x0030\0", client)
    error, _ = receive(transfer, lambda d: True, "the answer to the OACK")
    assert error.startswith(b"\0\5\0\x08"), error
    for last, _, _, why in FAILURES:
        mac, ip = mac_of(last), f"10.252.0.{last}"
        assert fwup_line(sim, mac, "failed").startswith(f"FWUP {mac} failed {why}"), why
        assert fwup_line(sim, mac, "ready") == f"FWUP {mac} ready {ip}"
        assert search_replies(ip) == [search_reply(ip, last)]
    listener.close()
    transfer.close()


# Faults of the BOOTP request: module, what its request shows instead, the chaddr it carries.
BOOTP_FAULTS = [
    (31, "another tag, more text after it", lambda d, s: d[44:108] == b"XYZ9-build 7".ljust(64, b"\0"), mac_of(31)),
    (32, "another MAC", lambda d, s: len(d) == 300 and s == ("0.0.0.0", 68), "0A0A0A0A0A0A"),
    (33, "broadcast flag", lambda d, s: d[10:12] == b"\x80\x00" and d[44:48] == b"ORV1", mac_of(33)),
    (34, "548 bytes from port 1068", lambda d, s: len(d) == 548 and s == ("0.0.0.0", 1068), mac_of(34)),
]


def test_bootp_faults(sim):
    """Each fault shows in the request; unanswered, the request comes again with the same xid."""
    for last, _, _, _ in BOOTP_FAULTS:
        upgrade_mode(f"10.252.0.{last}", mac_of(last))
    for last, what, shows, chaddr in BOOTP_FAULTS:
        first, _ = bootp_request(chaddr, shows)
        again, _ = bootp_request(chaddr, lambda d, s: d[4:8] == first[4:8] and d[8:10] != first[8:10])
        assert again[10:] == first[10:], f"{what}: the repeated request differs"


def test_silent_after_read_request(sim):
    """The module sends its read request and then nothing, however often the server repeats."""
    mac = mac_of(35)
    upgrade_mode("10.252.0.35", mac)
    request, _ = bootp_request(mac)
    bootp_reply(request, "10.252.0.35")
    sim.wait_line(lambda l: l.startswith(f"TFTP {mac} TX {TOOL}:69 RRQ b.bin octet"), "the read request")
    # tftpd-hpa repeats block 1; atftpd 0.8.0 repeats it cut to 3 bytes. Either is a repeat.
    repeat = rf"TFTP {mac} RX {TOOL}:\d+ (DATA 1 512|\? 3 bytes)$"
    sim.wait_line(lambda l: re.match(repeat, l) and len([x for x in sim.snapshot() if re.match(repeat, x)]) >= 2,
                  "block 1 sent again by the server")
    assert [l for l in sim.snapshot() if l.startswith(f"TFTP {mac} TX ")] == [f"TFTP {mac} TX {TOOL}:69 RRQ b.bin octet"], \
        "the silent module sent more than its read request"
    assert not has_line(sim, f"FWUP {mac} (ready|image)")


def start_tftp_server():
    """The server, and whether it grants windowsize."""
    atftpd = shutil.which("atftpd")
    if atftpd:
        os.chmod(ROOT, 0o777)  # atftpd wants its directory world-writable
        command = [atftpd, "--daemon", "--no-fork", "--port", "69", "--bind-address", TOOL, "--user", "root",
                   "--group", "root", "--retry-timeout", "1", "--logfile", "/dev/null", ROOT]
    else:
        command = [shutil.which("in.tftpd"), "-L", "-u", "root", "-a", f"{TOOL}:69", "-s", ROOT]
    # In a session of its own, so that the transfers it forks end with it.
    server = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    return server, bool(atftpd)


def main():
    global SERVER_WINDOWS
    os.makedirs(ROOT, exist_ok=True)
    for name, data in IMAGES.items():
        with open(os.path.join(ROOT, name), "wb") as f:
            f.write(data)
    catalogue = os.path.join(WORK, "fwup.db")
    make_catalogue(catalogue)
    tftpd, SERVER_WINDOWS = start_tftp_server()
    args = ["netns", "exec", MOD_NS, EXE, "--udp", "--catalogue", catalogue, "--trace"]
    for spec in MODULES:
        args += ["--module", spec]
    sim = Sim("ip", args)
    failed = 0
    try:
        sim.wait_line(lambda l: l == "READY", "READY")
        for test in (test_upgrade, test_windowed_transfer, test_failed_transfers, test_bootp_faults,
                     test_silent_after_read_request):
            try:
                test(sim)
                print(f"PASS {test.__name__}", flush=True)
            except AssertionError as e:
                failed += 1
                print(f"FAIL {test.__name__}: {e}", flush=True)
    finally:
        rc = sim.stop()
        os.killpg(tftpd.pid, signal.SIGTERM)  # the server and the transfers it forked
        tftpd.wait()
    with open(os.path.join(WORK, "orvsim.trace"), "w") as f:
        f.write("\n".join(sim.lines) + "\n")
    if rc != 0 or sim.stderr:
        failed += 1
        print(f"FAIL simulator exit code {rc}, stderr: {sim.stderr}", flush=True)
    if failed:
        print(f"simulator trace in {WORK}/orvsim.trace, last lines:\n" + "\n".join(sim.lines[-60:]), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
