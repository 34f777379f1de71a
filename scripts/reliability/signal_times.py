#!/usr/bin/env python3
"""Measures how long the editor takes to end after an ending signal, in each
phase where it can be kept waiting or busy: waiting for redirected input,
blocked writing to a pipe nobody reads, reading a huge sparse counter or
character file; on a terminal: waiting for a key, the key wait after a
fatal error, blocked writing to a terminal that stopped reading. Prints one
result line: the slowest phase and signal by the median and by the largest
time over RUNS runs, from the kill to the exit; with --each, first one line
per phase and signal.

Usage: signal_times.py [--each] [BINARY] [RUNS]   (default: build/npcedit, 10)"""
import os, pty, select, signal, statistics, subprocess, sys, tempfile, time

args = sys.argv[1:]
each = "--each" in args
args = [a for a in args if a != "--each"]
here = os.path.dirname(os.path.abspath(__file__))
binary = os.path.abspath(args[0] if args else os.path.join(here, "..", "..", "build", "npcedit"))
runs = int(args[1]) if len(args) > 1 else 10
if not os.access(binary, os.X_OK):
    sys.exit(f"signal_times.py: no program at {binary} (build it first, or name it)")
results = []  # (phase, signal, median ms, largest ms, exit status)


def record(name, sig, times, status):
    results.append((name, signal.Signals(sig).name, statistics.median(times), max(times), status))
    if each:
        print(f"{name:40} {signal.Signals(sig).name:8} median {statistics.median(times):6.1f} ms"
              f"  max {max(times):6.1f} ms  (status {status})")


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
        record(name, sig, times, p.returncode)


def on_terminal(env_extra, keys, until, read_after):
    """Runs the editor on a pty; returns (pid, master) once until() holds for
    what it wrote (answering its cursor position request)."""
    pid, master = pty.fork()
    if pid == 0:
        os.execve(binary, [binary], {**os.environ, "TERM": "xterm-256color", "LC_ALL": "C.UTF-8", **env_extra})
    seen = b""
    end = time.monotonic() + 10
    sent = False
    while time.monotonic() < end and not until(seen):
        r, _, _ = select.select([master], [], [], 0.01)
        if r:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            seen += chunk
            if b"\x1b[6n" in chunk:
                os.write(master, b"\x1b[25;1R")
            if not sent and b"y/n? " in seen:
                os.write(master, keys)
                sent = True
    return pid, master, read_after


def terminal_phases():
    yield ("terminal: waiting for a key", {}, b"", lambda s: b"y/n? " in s, True)
    yield ("terminal: the key wait", {}, b"n\r", lambda s: b"Hit any key" in s, True)
    yield ("terminal: writing to a stuck terminal", {"NO87": "z" * 120000}, b"", lambda s: len(s) > 0, False)


for name, env_extra, keys, until, read_after in terminal_phases():
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        times = []
        for _ in range(runs):
            with tempfile.TemporaryDirectory() as d:
                os.chdir(d)
                pid, master, _ = on_terminal(env_extra, keys, until, read_after)
                if not read_after:
                    time.sleep(0.2)  # it fills the terminal and blocks
                start = time.monotonic()
                os.kill(pid, sig)
                while True:
                    done, status = os.waitpid(pid, os.WNOHANG)
                    if done:
                        break
                    if read_after:
                        r, _, _ = select.select([master], [], [], 0.001)
                        if r:
                            try:
                                os.read(master, 65536)
                            except OSError:
                                pass
                    else:
                        time.sleep(0.001)
                times.append((time.monotonic() - start) * 1000)
                os.close(master)
        record(name, sig, times, os.waitstatus_to_exitcode(status))


by_median = max(results, key=lambda r: r[2])
by_largest = max(results, key=lambda r: r[3])
print(f"signal times, {len(results)} phases and signals, {runs} runs each: slowest median "
      f"{by_median[2]:.1f} ms ({by_median[0]}, {by_median[1]}), largest {by_largest[3]:.1f} ms "
      f"({by_largest[0]}, {by_largest[1]})")
