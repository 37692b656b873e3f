#!/usr/bin/env python3
"""A hostile neighbour on an upgrade's LAN: sends BOOTP, DHCP and TFTP packets of every kind to
the upgrade server for a bounded time and count. BOOTP and DHCP requests leave from 0.0.0.0:68 as
a client without an address sends them (hand-made IPv4 and UDP headers through a packet socket),
others from the neighbour's own address, and read requests also from the module's address (a
spoofed or stray request during the module's transfer). Never with the module's MAC and another
firmware tag: such a request cannot be told from the module's own.

Usage: hostile_neighbour.py IFNAME OWN_IP MODULE_IP SERVER_IP MODULE_MAC TAG SECONDS COUNT [--no-right-tag] [--flood]
With --flood the rounds follow each other without a pause: as fast as the machine sends.
Prints READY once its sockets are open, and the count of packets sent at the end.
"""
import random
import socket
import struct
import sys
import time

ifname, own_ip, module_ip, server_ip, module_mac, tag = sys.argv[1:7]
seconds, count = float(sys.argv[7]), int(sys.argv[8])
# Without the MAC check any MAC asking for the right tag is answered: the test leaves those out.
right_tag_from_strangers = "--no-right-tag" not in sys.argv[9:]
flood = "--flood" in sys.argv[9:]
tag = tag.encode()
rng = random.Random(28)


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def udp_from_nowhere(payload, sport=68, dport=67):
    src, dst = bytes(4), b"\xff" * 4
    udp = struct.pack("!HHHH", sport, dport, 8 + len(payload), 0) + payload
    pseudo = src + dst + struct.pack("!BBH", 0, 17, len(udp))
    udp = udp[:6] + struct.pack("!H", checksum(pseudo + udp) or 0xFFFF) + udp[8:]
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), rng.randrange(65536), 0, 64, 17, 0, src, dst)
    ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]
    return ip + udp


def bootp(op=1, mac=None, sname=b"", flags=0, htype=1, hlen=6, hops=0, size=300, dhcp=False):
    mac = mac or bytes([0x52, 0x54, 0] + [rng.randrange(256) for _ in range(3)])
    p = bytearray(size)
    p[0:4] = bytes([op, htype, hlen, hops])
    p[4:8] = rng.randbytes(4)
    p[10:12] = struct.pack("!H", flags)
    p[28:34] = mac
    p[44:44 + len(sname)] = sname
    if dhcp and size >= 244:  # magic cookie, DHCPDISCOVER, end: as ISC dhclient sends it
        p[236:244] = b"\x63\x82\x53\x63\x35\x01\x01\xff"
    return bytes(p)


def rrq(name=b"fw.bin", mode=b"octet", options=()):
    return b"\0\1" + name + b"\0" + mode + b"\0" + b"".join(o + b"\0" for o in options)


module_mac = bytes.fromhex(module_mac)
bootp_kinds = [
    lambda: bootp(dhcp=True),                                # ISC dhclient's discover: no tag
    lambda: bootp(size=548, dhcp=True),                      # a longer discover
    lambda: bootp(sname=b"XYZ1"),                            # another module, another tag
    lambda: bootp(sname=tag, flags=0x8000),                  # broadcast flag set
    lambda: bootp(op=2, mac=module_mac, sname=tag),          # a reply, not a request
    lambda: bootp(mac=module_mac, sname=tag, htype=6),       # not Ethernet
    lambda: bootp(mac=module_mac, sname=tag, hops=1),        # relayed
    lambda: bootp(size=299, mac=module_mac, sname=tag),      # short
    lambda: bytes(rng.randbytes(rng.randrange(1, 600))),     # noise
]
if right_tag_from_strangers:
    bootp_kinds.append(lambda: bootp(sname=tag))             # another module asking for this tag
tftp_kinds = [
    lambda: rrq(),                                           # not the module: refused
    lambda: rrq(options=(b"blksize", b"7", b"timeout", b"0", b"windowsize", b"99999", b"tsize", b"x")),
    lambda: rrq(mode=b"netascii"),
    lambda: b"\0\2fw.bin\0octet\0",                          # write request
    lambda: b"\0\3\0\1" + rng.randbytes(512),                # DATA
    lambda: b"\0\4\0\1",                                     # ACK
    lambda: b"\0\5\0\0oops\0",                               # ERROR
    lambda: b"\0\6blksize\0" + b"9" * 40 + b"\0",            # OACK
    lambda: rng.randbytes(rng.randrange(0, 700)),            # noise
]

raw = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(0x0800))
raw.bind((ifname, 0x0800))
own = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
own.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
own.bind((own_ip, 0))
# Read requests from the module's address, never answered after: six ports at most, so that the
# server's transfer slots stay free for the module (a repeated request from one port starts no
# second transfer).
spoofed = []
for _ in range(6):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((module_ip, 0))
    spoofed.append(s)
print("READY", flush=True)

def send(sock, data, to):
    # The module's address comes and goes as the simulated module enters its upgrade mode.
    try:
        sock.sendto(data, to)
    except OSError:
        pass


# Rounds of every kind, so that each reaches the server several times a second.
sent = 0
deadline = time.monotonic() + seconds
while sent < count and time.monotonic() < deadline:
    for make in bootp_kinds:
        send(raw, udp_from_nowhere(make()), (ifname, 0x0800, 0, 0, b"\xff" * 6))
        # From an address: a client that has one is not a module in upgrade mode.
        send(own, make(), ("255.255.255.255", 67))
        sent += 2
    for make in tftp_kinds:
        send(own, make(), (server_ip, 69))
        sent += 1
    send(spoofed[sent % len(spoofed)], rrq(), (server_ip, 69))
    sent += 1
    if not flood:
        time.sleep(0.1)
print("SENT", sent, flush=True)
