#!/usr/bin/env python3
"""Time from start to the first prompt on a terminal.

Starts the editor on a fresh pty, answers its cursor position request the
way a terminal does, and stops the clock when "Is this your first time"
has been written. Prints the median (and spread) of N runs.

usage: first_prompt.py [BINARY] [RUNS]   (default: build/npcedit, 20)
"""
import os
import pty
import select
import signal
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build", "npcedit")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 20
PROMPT = b"Is this your first time"
POSITION_REQUEST = b"\x1b[6n"


def one_run(work_dir):
    env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8")
    start = time.perf_counter()
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(work_dir)
        os.execve(BINARY, [BINARY], env)
    seen = b""
    answered = False
    elapsed = None
    try:
        while elapsed is None:
            ready, _, _ = select.select([master], [], [], 5.0)
            if not ready:
                raise RuntimeError("no prompt within 5 s")
            chunk = os.read(master, 4096)
            if not chunk:
                raise RuntimeError("the program ended before its prompt")
            seen += chunk
            if not answered and POSITION_REQUEST in seen:
                os.write(master, b"\x1b[1;1R")
                answered = True
            if PROMPT in seen:
                elapsed = time.perf_counter() - start
    finally:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
        os.close(master)
    return elapsed


def main():
    if not os.access(BINARY, os.X_OK):
        sys.exit(f"no program at {BINARY}: build it first")
    times = []
    with tempfile.TemporaryDirectory() as work_dir:
        one_run(work_dir)  # warm the caches
        for _ in range(RUNS):
            times.append(one_run(work_dir))
    ms = sorted(t * 1000 for t in times)
    print(f"first prompt on a pty: median {statistics.median(ms):.2f} ms "
          f"(min {ms[0]:.2f}, max {ms[-1]:.2f}, {RUNS} runs, includes fork+exec)")


if __name__ == "__main__":
    main()
