#!/usr/bin/env python3
"""The rounds of bench/fwup_campaign_bench.sh, run inside the tool's namespace that the script made
(10.205.0.1, the modules' namespace behind it). Each round starts fresh simulated modules and
upgrades COUNT of them at once in 512-byte lock-step, from one of:

  orvctl   one `orvctl fwup --modules LIST` run (our upgrade server: BOOTP and TFTP)
  atftpd, dnsmasq
           the peer serves the image by TFTP; this driver plays the tool's other part with plain
           sockets (the upgrade-mode request and the BOOTP reply naming the peer's address)

and, with plain clients, COUNT curl processes fetching the image at once from orvtftpd (our TFTP
server on its own), atftpd or dnsmasq. With ORVCTL_BASE and ORVTFTPD_BASE set (builds of another
version, e.g. before a change), "orvctl-base" and "orvtftpd-base-curl" run those in the same way.

The TFTP phase runs from the first module's BOOTP reply (its read request follows at once) to the
last module's complete image, as the simulator reports them (each line stamped on arrival; a
module reports its image before it acknowledges the last block, so that the server cannot have
begun to end before the phase does); with
curl, from the start of the first client to the end of the last. The server's CPU time is its
threads' time (schedstat) at the phase's end less theirs when it began, so neither start-up nor
the server's own end is counted; a server whose threads end meanwhile (atftpd: one per transfer)
is taken from its rusage at its end (wait4) instead. Its peak memory (VmHWM) and most threads are
read from /proc while it runs.
Servers run on the cores SERVER_CPUS and clients (the simulator, curl) on CLIENT_CPUS (taskset
lists; empty: where the scheduler likes): whether a server shares a core with its clients changes
its CPU time per MiB by up to a quarter from run to run, since a wake-up across cores costs more
than one on the same core. Kept apart, every server pays for every client's wake-up as it would on
a machine of its own.
The summary gives each count's medians and ratios like for like (the same modules, or the same
curl clients, for every server) and for the campaign as it runs (orvctl with its modules) against
the peers serving plain clients.
Usage: fwup_campaign.py ORVCTL ORVSIM CATALOGUE ORVTFTPD ATFTPD WORK MODS_NETNS COUNTS KINDS BYTES
Prints one line per round; exits 1 when a round of ours fails (an image that did not arrive
whole); a peer's failed round is printed and left out of the medians."""

import hashlib
import os
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

ORVCTL, ORVSIM, CATALOGUE, ORVTFTPD, ATFTPD, WORK, MODS_NS = sys.argv[1:8]
COUNTS = [int(c) for c in sys.argv[8].split()]
KINDS = sys.argv[9].split()
BYTES = int(sys.argv[10])
TOOL = "10.205.0.1"
ROUND_LIMIT_S = float(os.environ.get("ROUND_LIMIT_S", "300"))
REPEAT = int(os.environ.get("REPEAT", "1"))
ROOT = os.path.join(WORK, "root")
SERVER_PIN = ["taskset", "-c", os.environ["SERVER_CPUS"]] if os.environ.get("SERVER_CPUS") else []
CLIENT_PIN = ["taskset", "-c", os.environ["CLIENT_CPUS"]] if os.environ.get("CLIENT_CPUS") else []
IMAGE = os.urandom(BYTES)
IMAGE_SHA = hashlib.sha256(IMAGE).hexdigest()


def module_ip(i):
    return f"10.205.0.{10 + i}"


def module_mac(i):
    return f"0A0000000C{i:02X}"


def tasks(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/task"))
    except OSError:
        return 0


def phase_cpu(start_s, end_sample, usage, watch):
    """The server's CPU time in the phase: its threads' at the phase's end when none of them ended
    meanwhile (the server's own end, e.g. orvctl's, is then left out), else its rusage at its end
    (a server with a thread per transfer, atftpd)."""
    end_s, end_tasks = end_sample
    if end_tasks and end_tasks >= watch.threads:
        return end_s - start_s
    return usage.ru_utime + usage.ru_stime - start_s


def cpu_s(pid):
    """CPU time the process's threads have used so far, to the nanosecond (schedstat): taken
    before the phase, when no thread that ran has ended yet, it matches the rusage at the end."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:  # ended meanwhile
            pass
    return total / 1e9


class Watch:
    """The server's peak memory (VmHWM) and most threads, read from /proc every 20 ms while it
    runs: it may end before anyone could read them at the end."""

    def __init__(self, pid):
        self.pid = pid
        self.hwm_kib = self.threads = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.wait(0.02):
            try:
                with open(f"/proc/{self.pid}/status") as f:
                    status = dict(line.split(":", 1) for line in f)
            except (OSError, ValueError):
                return
            if "VmHWM" in status:
                self.hwm_kib = max(self.hwm_kib, int(status["VmHWM"].split()[0]))
            self.threads = max(self.threads, int(status["Threads"]))

    def close(self):
        self.stop.set()
        self.thread.join()


def end(proc, wait_s=0.0):
    """Waits up to wait_s for a process this driver started to end by itself, else ends it;
    returns its rusage."""
    deadline = time.monotonic() + wait_s
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            proc.returncode = os.waitstatus_to_exitcode(status)
            return usage
        if time.monotonic() >= deadline:
            break
        time.sleep(0.01)
    proc.send_signal(signal.SIGTERM)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return usage


class Phase:
    """The TFTP phase as the simulator's lines tell it, and the server's CPU at its start."""

    def __init__(self, count):
        self.count = count
        self.server_pid = None
        self.first = self.last = self.last_bootp = None
        self.cpu_at_start = 0.0
        self.end_sample = (0.0, 0)  # the server's CPU and threads at the phase's end
        self.images = []
        self.failures = []
        self.done = threading.Event()

    def line(self, text, now):
        parts = text.split()
        if len(parts) < 3 or parts[0] != "FWUP":
            return
        if parts[2] == "bootp":
            self.last_bootp = now
            if self.first is None:
                self.first = now
                if self.server_pid:
                    self.cpu_at_start = cpu_s(self.server_pid)
        elif parts[2] == "image":
            self.images.append(parts[4] == f"sha256={IMAGE_SHA}")
            if len(self.images) == self.count:
                self.last = now
                if self.server_pid:
                    self.end_sample = (cpu_s(self.server_pid), tasks(self.server_pid))
                self.done.set()
        elif parts[2] == "failed":
            self.failures.append(text)
            self.done.set()


def start_modules(count, phase):
    # A round that failed may have left a module without its address.
    subprocess.run(["ip", "-n", MODS_NS, "-batch", "-"], check=True, text=True,
                   input="".join(f"addr replace {module_ip(i)}/24 dev fm0\n" for i in range(1, count + 1)))
    specs = [f"--module=ip={module_ip(i)},mac={module_mac(i)},name=B{i},ifname=fm0,tag=ORV1"
             for i in range(1, count + 1)]
    sim = subprocess.Popen([*CLIENT_PIN, "ip", "netns", "exec", MODS_NS, ORVSIM, "--udp", "--catalogue", CATALOGUE, *specs],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
    ready = threading.Event()

    def read():
        for text in sim.stdout:
            now = time.monotonic()
            if text.startswith("READY"):
                ready.set()
            phase.line(text, now)
        ready.set()

    threading.Thread(target=read, daemon=True).start()
    if not ready.wait(60) or sim.poll() is not None:
        end(sim)
        raise RuntimeError("the simulator did not start")
    return sim


def udp(address, port, broadcast=False):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if broadcast:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.bind((address, port))
    return s


def play_tool(count, phase):
    """The upgrade-mode requests and the BOOTP replies, naming this namespace's TFTP server."""
    macs = {bytes.fromhex(module_mac(i)): module_ip(i) for i in range(1, count + 1)}
    with udp(TOOL, 9) as mode, udp("0.0.0.0", 67) as bootp_in, udp(TOOL, 67, True) as bootp_out:
        for mac, ip in macs.items():
            mode.sendto(b"\xAA" * 6 + mac * 4, (ip, 9))
        answered = set()
        deadline = time.monotonic() + ROUND_LIMIT_S
        while len(answered) < count and not phase.done.is_set():
            bootp_in.settimeout(max(deadline - time.monotonic(), 0.01))
            try:
                request, _ = bootp_in.recvfrom(2048)
            except socket.timeout:
                raise RuntimeError(f"BOOTP requests of {count - len(answered)} modules did not come")
            mac = request[28:34]
            if len(request) < 300 or request[0] != 1 or mac not in macs or mac in answered:
                continue
            reply = bytearray(request[:300])
            reply[0] = 2
            reply[16:20] = socket.inet_aton(macs[mac])
            reply[20:24] = socket.inet_aton(TOOL)
            bootp_out.sendto(bytes(reply), ("255.255.255.255", 68))
            answered.add(mac)


def start_server(kind):
    if kind == "atftpd":
        cmd = [ATFTPD, "--daemon", "--no-fork", "--user", "root", "--group", "root", "--bind-address", TOOL,
               "--port", "69", "--logfile", "/dev/null", ROOT]
    elif kind == "dnsmasq":
        # Its default of 50 transfers at once would leave the rest of 64 clients unanswered.
        cmd = ["dnsmasq", "-k", "-C", "/dev/null", "--port=0", "--enable-tftp", f"--tftp-root={ROOT}", "--tftp-max=64",
               f"--listen-address={TOOL}", "--bind-interfaces", "--user=root",
               f"--pid-file={WORK}/dnsmasq.pid", "--log-facility=/dev/null"]
    else:
        cmd = [os.environ["ORVTFTPD_BASE"] if kind == "orvtftpd-base" else ORVTFTPD, "--listen", f"{TOOL}:69", "--file", os.path.join(ROOT, "firmware.bin"), "--quiet"]
    server = subprocess.Popen([*SERVER_PIN, *cmd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while not listening(69):
        if server.poll() is not None or time.monotonic() > deadline:
            end(server)
            raise RuntimeError(f"{kind} did not start")
        time.sleep(0.02)
    return server


def listening(port):
    with open("/proc/net/udp") as f:
        return any(int(line.split()[1].split(":")[1], 16) == port for line in list(f)[1:])


def start_profile(pid, kind, count):
    """With PERF_DIR set, perf records the server's call graphs into PERF_DIR/KIND-COUNT.data."""
    if not os.environ.get("PERF_DIR"):
        return None
    return subprocess.Popen(["perf", "record", "-q", "-g", "-p", str(pid), "-o",
                             os.path.join(os.environ["PERF_DIR"], f"{kind}-{count}.data")],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def round_modules(kind, count):
    """The figures of COUNT modules upgraded at once."""
    phase = Phase(count)
    sim = start_modules(count, phase)
    server = None
    try:
        if kind.startswith("orvctl"):
            listed = os.path.join(WORK, "modules.csv")
            with open(listed, "w") as f:
                f.write("mac,ip\n" + "".join(f"{module_mac(i)},{module_ip(i)}\n" for i in range(1, count + 1)))
            exe = os.environ["ORVCTL_BASE"] if kind == "orvctl-base" else ORVCTL
            server = subprocess.Popen([*SERVER_PIN, exe, "fwup", "--modules", listed, "--file", os.path.join(WORK, "fw.bin"),
                                       "--parallel", str(min(count, 64)), "--json", *os.environ.get("ORVCTL_ARGS", "").split()],
                                      stdout=subprocess.DEVNULL, stderr=open(os.path.join(WORK, "orvctl.err"), "w"))
        else:
            server = start_server(kind)
        phase.server_pid = server.pid
        watch = Watch(server.pid)
        profile = start_profile(server.pid, kind, count)
        if not kind.startswith("orvctl"):
            play_tool(count, phase)
        if not phase.done.wait(ROUND_LIMIT_S):
            raise RuntimeError(f"{len(phase.images)} of {count} images after {ROUND_LIMIT_S} s")
        if phase.failures or not all(phase.images):
            raise RuntimeError("; ".join(phase.failures) or "an image arrived changed")
        # orvctl ends by itself once every transfer has.
        usage = end(server, ROUND_LIMIT_S if kind.startswith("orvctl") else 0)
        watch.close()
        if kind.startswith("orvctl") and server.returncode != 0:
            raise RuntimeError(f"orvctl fwup ended with {server.returncode}")
        if profile:
            end(profile, 60)
        sim_usage = end(sim)
        return {"wall": phase.last - phase.first, "cpu": phase_cpu(phase.cpu_at_start, phase.end_sample, usage, watch),
                "hwm": watch.hwm_kib, "threads": watch.threads,
                "client_cpu": sim_usage.ru_utime + sim_usage.ru_stime, "spread": phase.last_bootp - phase.first}
    finally:
        for p in (server, sim):
            if p is not None and p.returncode is None:
                end(p)


def round_curl(kind, count):
    server = start_server(kind)
    watch = Watch(server.pid)
    clients = []
    try:
        cpu0 = cpu_s(server.pid)
        t0 = time.monotonic()
        for i in range(count):
            clients.append(subprocess.Popen(
                [*CLIENT_PIN, "ip", "netns", "exec", MODS_NS, "timeout", str(int(ROUND_LIMIT_S)), "curl", "-sS", "--tftp-no-options",
                 "-o", os.path.join(WORK, f"got.{i}"), f"tftp://{TOOL}/firmware.bin"]))
        client_cpu = 0.0
        failed = False
        for c in clients:
            _, status, usage = os.wait4(c.pid, 0)
            c.returncode = status
            failed |= status != 0
            client_cpu += usage.ru_utime + usage.ru_stime
        t1 = time.monotonic()
        end_sample = (cpu_s(server.pid), tasks(server.pid))
        for i in range(count):
            path = os.path.join(WORK, f"got.{i}")
            with open(path, "rb") as f:
                failed |= f.read() != IMAGE
            os.remove(path)
        if failed:
            raise RuntimeError("a client failed or got another image")
        usage = end(server)
        watch.close()
        return {"wall": t1 - t0, "cpu": phase_cpu(cpu0, end_sample, usage, watch), "hwm": watch.hwm_kib,
                "threads": watch.threads, "client_cpu": client_cpu, "spread": 0.0}
    finally:
        for c in clients:
            if c.returncode is None:
                end(c)
        if server.returncode is None:
            end(server)


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if len(values) % 2 else (values[len(values) // 2 - 1] + values[len(values) // 2]) / 2


def main():
    os.makedirs(ROOT, exist_ok=True)
    with open(os.path.join(ROOT, "firmware.bin"), "wb") as f:
        f.write(IMAGE)
    os.chmod(ROOT, 0o755)
    os.chmod(os.path.join(ROOT, "firmware.bin"), 0o644)
    with open(os.path.join(WORK, "fw.bin"), "wb") as f:
        f.write(b"ORV1" + IMAGE)
    mib = BYTES / (1 << 20)
    status = 0
    results = {}  # (count, kind): the figures of each repeat
    for repeat in range(REPEAT):
        for count in COUNTS:
            for kind in KINDS:
                try:
                    run = round_curl if kind.endswith("-curl") else round_modules
                    r = run(kind.removesuffix("-curl"), count)
                except (RuntimeError, subprocess.TimeoutExpired, OSError) as e:
                    print(f"{count:2d} clients, {kind:18s} FAILED: {e}", flush=True)
                    status |= kind.startswith(("orvctl", "orvtftpd"))  # a peer's failure is its own
                    continue
                served = count * mib
                r = {**r, "rate": served / r["wall"], "cpu": r["cpu"] / served * 1000,
                     "client_cpu": r["client_cpu"] / served * 1000, "load": os.getloadavg()[0]}
                results.setdefault((count, kind), []).append(r)
                print(f"{count:2d} clients, {kind:18s} TFTP phase {r['wall']:7.3f} s (starts spread over "
                      f"{r['spread']:5.3f} s), aggregate {r['rate']:6.2f} MiB/s, server CPU {r['cpu']:5.1f} ms/MiB, "
                      f"peak memory {r['hwm']:6d} KiB, threads {r['threads']:2d}, clients' CPU "
                      f"{r['client_cpu']:5.1f} ms/MiB; load {r['load']:.2f}", flush=True)
    print(f"Medians of {REPEAT} run(s) per server and count; ratio: ours / the best peer's (rate: 1 or more is "
          "as fast or faster; CPU: 1 or less is as cheap or cheaper):")
    for count in COUNTS:
        # Like for like (the same clients for every server), and the campaign as a user runs it
        # (our modules) against the peers serving plain clients.
        for ours, base, peers in (("orvctl", "orvctl-base", ("atftpd", "dnsmasq")),
                                  ("orvtftpd-curl", "orvtftpd-base-curl", ("atftpd-curl", "dnsmasq-curl")),
                                  ("orvctl", "orvctl-base", ("atftpd-curl", "dnsmasq-curl"))):
            got = {k: results[(count, k)] for k in (ours, base, *peers) if (count, k) in results}
            if ours not in got or not set(peers) & set(got):
                continue
            rate = {k: median(r["rate"] for r in v) for k, v in got.items()}
            cpu = {k: median(r["cpu"] for r in v) for k, v in got.items()}
            line = " | ".join(f"{k} {rate[k]:6.2f} MiB/s {cpu[k]:5.1f} ms/MiB" for k in got)
            print(f"{count:2d} clients: {line} | rate {rate[ours] / max(rate[k] for k in peers if k in got):4.2f}, "
                  f"CPU {cpu[ours] / min(cpu[k] for k in peers if k in got):4.2f}", flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
