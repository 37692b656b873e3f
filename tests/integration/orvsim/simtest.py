"""Helpers of the simulator's integration tests: a small catalogue of their own, the simulator
process with its stdout trace, and reads that wait for a condition with a deadline."""

import os
import select
import signal
import sqlite3
import subprocess
import threading
import time

DEADLINE = 30.0  # seconds; generous for a loaded machine

# Commands of the test catalogue: word -> [(editor kind, choices, default), ...].
COMMANDS = {
    "UART": [("TcxComboBoxProperties", "1200,9600,115200", "115200"),
             ("TcxRadioGroupProperties", "7,8", "8"),
             ("TcxComboBoxProperties", "NONE(no parity),ODD,EVEN", "NONE")],
    "FLOW": [("TcxComboBoxProperties", "0(Off),1 (RTS/CTS)", "0")],
    "WANN": [("TcxComboBoxProperties", "DHCP,STATIC", "STATIC"),
             ("TcxTextEditProperties", "", "10.0.0.7")],
    "NAME": [("TcxTextEditProperties", "", "Node")],
    "PING": [],
}


def make_catalogue(path):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.executescript("""
      CREATE TABLE category (catg_name TEXT, catg_own_category TEXT, catg_caption TEXT,
                             catg_expand INTEGER, catg_hint TEXT, catg_order INTEGER);
      CREATE TABLE cmd (cmd_name TEXT, cmd_own_category TEXT, cmd_order INTEGER);
      CREATE TABLE param (param_name TEXT, param_caption TEXT, param_hint TEXT, param_type TEXT,
                          param_optional TEXT, param_def TEXT, param_own_cmd TEXT, param_order INTEGER);
      INSERT INTO category VALUES ('Main', 'Dev', 'Main', 1, '', 1);
    """)
    for order, (word, params) in enumerate(COMMANDS.items()):
        db.execute("INSERT INTO cmd VALUES (?, 'Main', ?)", (word, order))
        # Stored in reverse so that the simulator must sort by param_order itself.
        for i, (kind, choices, default) in reversed(list(enumerate(params))):
            db.execute("INSERT INTO param VALUES (?, ?, '', ?, ?, ?, ?, ?)",
                       (f"{word}{i}", f"{word} {i}", kind, choices, default, word, i + 1))
    db.commit()
    db.close()


def defaults(word):
    return ",".join(p[2] for p in COMMANDS[word]).encode()


def reply(command, answer, echo=True):
    """What an echoing module sends for one CR-terminated command."""
    return (command + b"\r\n" if echo else b"") + answer + b"\r\n"


class Sim:
    """The simulator process; a thread collects its stdout trace line by line, so that a full
    pipe never stalls the simulator while a test is busy writing to it."""

    def __init__(self, exe, args):
        self.proc = subprocess.Popen([exe] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = []
        self.stderr = ""
        self._changed = threading.Condition()
        self._ended = False
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            with self._changed:
                self.lines.append(raw.rstrip(b"\n").decode("latin-1"))
                self._changed.notify_all()
        with self._changed:
            self._ended = True
            self._changed.notify_all()

    def wait_line(self, predicate, what):
        """The first trace line (old or new) for which predicate holds."""
        end = time.monotonic() + DEADLINE
        with self._changed:
            while True:
                for line in self.lines:
                    if predicate(line):
                        return line
                left = end - time.monotonic()
                if self._ended or left <= 0:
                    raise AssertionError(f"no trace line {what} (ended: {self._ended}); trace so far:\n"
                                         + "\n".join(self.lines[-40:]))
                self._changed.wait(left)

    def forget(self, line):
        with self._changed:
            self.lines.remove(line)

    def snapshot(self):
        with self._changed:
            return list(self.lines)

    def stop(self, terminate=True):
        """SIGTERM (unless the process is to end by itself), then the exit code; the rest of the
        trace is collected."""
        if terminate and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self._reader.join(DEADLINE)
        self.stderr = self.proc.stderr.read().decode(errors="replace")
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode


def read_exactly(fd, count):
    """count bytes from fd, waiting for them up to the deadline."""
    data = b""
    end = time.monotonic() + DEADLINE
    while len(data) < count:
        left = end - time.monotonic()
        if left <= 0:
            raise AssertionError(f"wanted {count} bytes, got {data!r}")
        if select.select([fd], [], [], left)[0]:
            data += os.read(fd, count - len(data))
    return data


def read_until(fd, tail):
    """Bytes from fd up to and including the first occurrence of tail."""
    data = b""
    end = time.monotonic() + DEADLINE
    while tail not in data:
        left = end - time.monotonic()
        if left <= 0:
            raise AssertionError(f"waited for {tail!r}, got {data!r}")
        if select.select([fd], [], [], left)[0]:
            data += os.read(fd, 1)  # one at a time, so nothing after tail is taken
    return data
