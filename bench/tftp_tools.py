#!/usr/bin/env python3
"""Helpers for the TFTP reliability checks and benchmarks, each bounded in count and time.

relay LISTEN_IP:PORT SERVER_IP:PORT [--dup P] [--delay MS] [--reorder P] [--seconds S]
    A TFTP-aware UDP relay: a client's request to LISTEN goes to SERVER from a socket of the
    relay; the transfer's packets are passed both ways, each copied with probability P (--dup),
    held MS milliseconds (--delay) and, with probability --reorder, held back behind the next one.
dupack SERVER_IP PORT COPIES    A lock-step client that sends every ACK COPIES times; prints the
    DATA packets received and the blocks of the file.
silent SERVER_IP PORT SECONDS   Sends one read request and never acknowledges; prints how many
    DATA packets arrived within SECONDS.
flood SERVER_IP PORT COUNT      COUNT read requests, each from a fresh port that is closed at once.
echo IP:PORT SECONDS            A UDP echo server, for measuring the round trip through the relay.
ping IP PORT COUNT              COUNT lock-step round trips of a 516-byte datagram; prints the median in ms.
"""
import heapq
import random
import select
import socket
import sys
import time


def rrq(name=b"fw.bin", options=()):
    data = b"\0\1" + name + b"\0octet\0"
    for o in options:
        data += o + b"\0"
    return data


def relay(args):
    listen_ip, listen_port = args[0].split(":")
    server = args[1].split(":")
    server = (server[0], int(server[1]))
    opts = dict(dup=0.0, delay=0.0, reorder=0.0, seconds=3600.0)
    i = 2
    while i < len(args):
        opts[args[i][2:]] = float(args[i + 1])
        i += 2
    front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    front.bind((listen_ip, int(listen_port)))
    # One session per client: a socket towards the client (its TID for the client) and one
    # towards the server.
    sessions = {}          # client addr -> [to_client_sock, to_server_sock, server_tid]
    by_sock = {}           # sock -> (client addr, side)
    queue = []             # (due, seq, sock, data, addr)
    held = {}              # sock -> a packet held back to be reordered
    seq = 0
    end = time.monotonic() + opts["seconds"]
    print("READY", flush=True)

    def emit(sock, data, addr):
        nonlocal seq
        copies = 2 if random.random() < opts["dup"] else 1
        for _ in range(copies):
            if opts["reorder"] and sock not in held and random.random() < opts["reorder"]:
                held[sock] = (data, addr)
                continue
            seq += 1
            heapq.heappush(queue, (time.monotonic() + opts["delay"] / 1000.0, seq, sock, data, addr))
            if sock in held:
                seq += 1
                d, a = held.pop(sock)
                heapq.heappush(queue, (time.monotonic() + opts["delay"] / 1000.0, seq, sock, d, a))

    while time.monotonic() < end:
        now = time.monotonic()
        while queue and queue[0][0] <= now:
            _, _, sock, data, addr = heapq.heappop(queue)
            try:
                sock.sendto(data, addr)
            except OSError:
                pass
        wait = max(0.0, min(queue[0][0] - now, 0.5)) if queue else 0.5
        readable, _, _ = select.select([front] + list(by_sock), [], [], wait)
        for sock in readable:
            try:
                data, addr = sock.recvfrom(65536)
            except OSError:
                continue
            if sock is front:
                if addr not in sessions:
                    to_client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    to_client.bind((listen_ip, 0))
                    to_server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    to_server.bind(("127.0.0.1" if server[0].startswith("127.") else "0.0.0.0", 0))
                    sessions[addr] = [to_client, to_server, None]
                    by_sock[to_client] = (addr, "client")
                    by_sock[to_server] = (addr, "server")
                emit(sessions[addr][1], data, server)
                continue
            client, side = by_sock[sock]
            s = sessions[client]
            if side == "server":
                s[2] = addr
                emit(s[0], data, client)
            elif s[2] is not None and addr == client:
                emit(s[1], data, s[2])


def dupack(args):
    server = (args[0], int(args[1]))
    copies = int(args[2])
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(5)
    s.sendto(rrq(), server)
    data_packets = 0
    blocks = 0
    expected = 1
    tid = None
    while True:
        try:
            pkt, addr = s.recvfrom(65536)
        except socket.timeout:
            break
        tid = tid or addr
        if addr != tid or pkt[:2] != b"\0\3":
            continue
        data_packets += 1
        block = int.from_bytes(pkt[2:4], "big")
        if block == expected & 0xFFFF:
            blocks += 1
            expected += 1
            last = len(pkt) < 516
        else:
            last = False
        for _ in range(copies):
            s.sendto(b"\0\4" + pkt[2:4], tid)
        if last:
            s.settimeout(1.0)  # anything after the last ACK is counted too
    print(f"data_packets {data_packets} blocks {blocks}")


def silent(args):
    server = (args[0], int(args[1]))
    seconds = float(args[2])
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.sendto(rrq(), server)
    end = time.monotonic() + seconds
    count = 0
    while time.monotonic() < end:
        s.settimeout(max(0.01, end - time.monotonic()))
        try:
            pkt, _ = s.recvfrom(65536)
        except socket.timeout:
            break
        if pkt[:2] == b"\0\3":
            count += 1
    print(f"data_packets {count}")


def flood(args):
    server = (args[0], int(args[1]))
    for _ in range(int(args[2])):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.sendto(rrq(), server)
        s.close()
    print("sent", args[2])


def echo(args):
    ip, port = args[0].split(":")
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((ip, int(port)))
    s.settimeout(1.0)
    print("READY", flush=True)
    end = time.monotonic() + float(args[1])
    while time.monotonic() < end:
        try:
            data, addr = s.recvfrom(65536)
        except socket.timeout:
            continue
        s.sendto(data, addr)


def ping(args):
    server = (args[0], int(args[1]))
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(1.0)
    rtts = []
    for _ in range(int(args[2])):
        t = time.perf_counter()
        s.sendto(b"\0\3" + bytes(514), server)
        try:
            s.recvfrom(65536)
        except socket.timeout:
            continue
        rtts.append((time.perf_counter() - t) * 1000.0)
    rtts.sort()
    print(f"{rtts[len(rtts) // 2]:.3f}" if rtts else "fail")


if __name__ == "__main__":
    {"relay": relay, "dupack": dupack, "silent": silent, "flood": flood, "echo": echo, "ping": ping}[sys.argv[1]](sys.argv[2:])
