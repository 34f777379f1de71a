#!/usr/bin/env python3
"""Measures how long the editor takes to end after an ending signal, in each
phase where it can be kept waiting or busy: waiting for redirected input,
blocked writing to a pipe nobody reads, reading a huge sparse counter or
character file. Prints one line per phase and signal: the median and the
largest time over RUNS runs, from the kill to the exit.

Usage: signal_times.py BINARY [RUNS]"""
import os, signal, statistics, subprocess, sys, tempfile, time

binary = os.path.abspath(sys.argv[1])
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10


def wchan(pid):
    try:
        with open(f"/proc/{pid}/wchan") as f:
            return f.read()
    except OSError:
        return ""


def rchar(pid):
    try:
        with open(f"/proc/{pid}/io") as f:
            for line in f:
                if line.startswith("rchar:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def sparse(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


def phases():
    yield ("waiting for a redirected byte", lambda d: open(f"{d}/npcs.txt", "wb").write(b"1\r\n"),
           b"", lambda p: "poll" in wchan(p.pid) or "pipe_read" in wchan(p.pid))
    yield ("writing to a pipe nobody reads", lambda d: open(f"{d}/npcs.txt", "wb").write(b"1\r\n"),
           b"n\n" + b"abc\n" * 16000, lambda p: "pipe_write" in wchan(p.pid))
    yield ("reading a 1 TiB sparse counter", lambda d: sparse(f"{d}/npcs.txt", 1 << 40),
           b"n\n1\n", lambda p: rchar(p.pid) > 64 << 20)
    yield ("reading a 40 GiB sparse character",
           lambda d: (open(f"{d}/npcs.txt", "wb").write(b"1\r\n"), sparse(f"{d}/npc1.txt", 40 << 30)),
           b"n\n2\n1\n", lambda p: rchar(p.pid) > 64 << 20)


for name, setup, data, reached in phases():
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        times = []
        for _ in range(runs):
            with tempfile.TemporaryDirectory() as d:
                setup(d)
                r, w = os.pipe()
                p = subprocess.Popen([binary], cwd=d, stdin=subprocess.PIPE, stdout=w, start_new_session=True)
                os.close(w)
                os.set_blocking(p.stdin.fileno(), False)
                try:
                    p.stdin.write(data)
                    p.stdin.flush()
                except (BlockingIOError, BrokenPipeError):
                    pass
                drain = name != "writing to a pipe nobody reads"
                if drain:
                    os.set_blocking(r, False)
                end = time.monotonic() + 10
                while not reached(p) and time.monotonic() < end:
                    if drain:
                        try:
                            os.read(r, 65536)
                        except BlockingIOError:
                            pass
                    time.sleep(0.002)
                start = time.monotonic()
                p.send_signal(sig)
                p.wait(timeout=30)
                times.append((time.monotonic() - start) * 1000)
                os.close(r)
                p.stdin.close()
        print(f"{name:40} {signal.Signals(sig).name:8} median {statistics.median(times):6.1f} ms"
              f"  max {max(times):6.1f} ms  (status {p.returncode})")
