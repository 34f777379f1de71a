#!/usr/bin/env python3
"""Starts RUNS new-character runs of the editor in one folder and kills each
with SIGKILL at a random moment, then counts what is left: stray temporary
files (before and after one more run, which clears what a run killed
between naming and renaming left), unreadable counters, torn character files.

Usage: kill_loop.py [BINARY] [RUNS]   (default: build/npcedit, 300)"""
import os, random, re, signal, subprocess, sys, tempfile, time

here = os.path.dirname(os.path.abspath(__file__))
binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "build", "npcedit"))
if not os.access(binary, os.X_OK):
    sys.exit(f"kill_loop.py: no program at {binary} (build it first, or name it)")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 300
answers = "Ann\nHi\na\nb\nc\nd\ne\n500\n10\n0\n1000\n3\n7\n2\n4\n1\n-100\n5\n"
example = b'"Ann","Hi","a","b","c","d","e",500,10,0\r\n1000,3,7,2,4,1,-100,5\r\n'
random.seed(1)
with tempfile.TemporaryDirectory() as d:
    open(f"{d}/npcs.txt", "wb").write(b"0\r\n")
    killed = unreadable = torn = strays_seen = 0
    for i in range(runs):
        if i % 60 == 0:
            for n in os.listdir(d):
                os.remove(f"{d}/{n}")
            open(f"{d}/npcs.txt", "wb").write(b"0\r\n")
        p = subprocess.Popen([binary], cwd=d, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        p.stdin.write(("n\n1\n" + answers).encode())
        p.stdin.close()
        time.sleep(random.uniform(0, 0.006))
        p.send_signal(signal.SIGKILL)
        killed += p.wait() == -signal.SIGKILL
        if not re.fullmatch(rb"[0-9]+\r\n", open(f"{d}/npcs.txt", "rb").read()):
            unreadable += 1
        for n in os.listdir(d):
            if n.startswith(".npcedit"):
                strays_seen += 1
            elif n != "npcs.txt" and open(f"{d}/{n}", "rb").read() != example:
                torn += 1
    left = [n for n in os.listdir(d) if n.startswith(".npcedit")]
    subprocess.run([binary], cwd=d, input=b"n\n2\n0\n", stdout=subprocess.DEVNULL)
    after = [n for n in os.listdir(d) if n.startswith(".npcedit")]
    print(f"{runs} runs, {killed} killed: {unreadable} unreadable counters, {torn} torn character files, "
          f"stray files seen after a kill {strays_seen}, left at the end {len(left)}, after one more run {len(after)}")
