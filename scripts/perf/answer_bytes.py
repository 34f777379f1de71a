#!/usr/bin/env python3
"""Bytes the editor sends per key inserted at index 0 of an answer, and per
Delete there, on a pty, for the xterm, tmux-256color and linux entries:
a 20- and a 70-character answer at 80 columns and a 250-character answer at
200 columns. Beside each, the budget: 1.5 times the shortest way the entry
has (ich1, ich 1 or smir ... rmir; dch1 or dch 1), plus the character, plus
the shortest cursor move and a character for each row the tail crosses.
With a second binary, its bytes are shown too (to compare two builds).

usage: answer_bytes.py [BINARY] [OTHER_BINARY]   (default: build/npcedit)
"""
import curses
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BINARIES = [os.path.abspath(a) for a in sys.argv[1:3]] or [os.path.join(HERE, "..", "..", "build", "npcedit")]
TERMS = ["xterm-256color", "tmux-256color", "linux"]
CASES = [(80, 20), (80, 70), (200, 250)]
REPEATS = 8
HOME, INSERT, DELETE = b"\x0b", b"\x12", b"\x1b[3~"


class Run:
    def __init__(self, binary, term, columns, folder):
        env = dict(os.environ, TERM=term, LC_ALL="C.UTF-8")
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            os.chdir(folder)
            os.execve(binary, [binary], env)
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, columns, 0, 0))
        self.seen = b""

    def read_until_quiet(self, quiet=0.15, first=2.0):
        got = b""
        wait = first
        while True:
            ready, _, _ = select.select([self.master], [], [], wait)
            if not ready:
                break
            chunk = os.read(self.master, 65536)
            if not chunk:
                break
            got += chunk
            if b"\x1b[6n" in chunk:
                # On the last row, as below a shell's earlier output: the rows
                # the dialogue scrolls in are its own.
                os.write(self.master, b"\x1b[25;1R")
            wait = quiet
        self.seen += got
        return got

    def wait_for(self, text):
        end = time.time() + 10
        while text not in self.seen and time.time() < end:
            self.read_until_quiet()
        if text not in self.seen:
            raise RuntimeError(f"no {text!r}")

    def key(self, data):
        os.write(self.master, data)
        return len(self.read_until_quiet())

    def end(self):
        os.kill(self.pid, signal.SIGTERM)
        os.waitpid(self.pid, 0)
        os.close(self.master)


def measure(binary, term, columns, length):
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "npcs.txt"), "wb") as f:
            f.write(b"0\r\n")
        run = Run(binary, term, columns, folder)
        try:
            run.wait_for(b"y/n? ")
            run.key(b"n\r")
            run.wait_for(b"do? ")
            run.key(b"1\r")
            run.wait_for(b"Name? ")
            text = bytes(b"abcde "[i % 6] for i in range(length))
            run.key(text)
            inserted = deleted = 0
            for _ in range(REPEATS):
                run.key(HOME)
                run.key(INSERT)
                inserted += run.key(b"x")
                run.key(HOME)
                deleted += run.key(DELETE)
            return inserted / REPEATS, deleted / REPEATS
        finally:
            run.end()


def budget(term, columns, length):
    fd = os.open("/dev/null", os.O_WRONLY)
    curses.setupterm(term, fd)
    os.close(fd)

    def cap(name, *args):
        s = curses.tigetstr(name)
        if not s:
            return None
        return curses.tparm(s, *args) if args else s

    rows_crossed = (6 + length) // columns  # the tail's rows after the first, "Name? " before it
    move = min(len(cap("cup", 1, 0)), 2)  # to column 1 of the next row: cup, or CR LF
    per_row = rows_crossed * (move + 1)
    ways = [w for w in (cap("ich1"), cap("ich", 1)) if w]
    if cap("smir") and cap("rmir"):
        ways.append(cap("smir") + cap("rmir"))
    insert = 1.5 * (min(map(len, ways)) + 1 + per_row) if ways else None
    ways = [w for w in (cap("dch1"), cap("dch", 1)) if w]
    delete = 1.5 * (min(map(len, ways)) + per_row) if ways else None
    return insert, delete


def main():
    for b in BINARIES:
        if not os.access(b, os.X_OK):
            sys.exit(f"no program at {b}: build it first")
    head = "  ".join(f"{'insert':>7} {'delete':>7}" for _ in BINARIES)
    print(f"{'entry':<15} {'case':<14} {head}  {'budget':>7} {'budget':>7}")
    for term in TERMS:
        for columns, length in CASES:
            got = [measure(b, term, columns, length) for b in BINARIES]
            ins, dele = budget(term, columns, length)
            cells = "  ".join(f"{i:7.1f} {d:7.1f}" for i, d in got)
            print(f"{term:<15} {length:>3} at {columns:<3} cols {cells}  {ins or 0:7.1f} {dele or 0:7.1f}")


if __name__ == "__main__":
    main()
