#!/usr/bin/env python3
"""What the size of the record folder costs: the CPU time (user + system)
of a scripted new character and of an editing round, in an empty folder and
in one of 20,000 other files, and the system calls of one piped run of each
(strace -c, where strace is installed).

A new character is "n", "1" and the answers; an editing round "n", "2", the
character's number, choice 2, a new text and "n". Each run starts from the
same files; the set-up between runs is not timed.

usage: folder_size.py [BINARY] [RUNS] [FILES]   (default: build/npcedit, 50, 20000)
"""
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build", "npcedit")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 50
FILES = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
ANSWERS = ["Ann", "Hi", "a", "b", "c", "d", "e", "500", "10", "0", "1000", "3", "7", "2", "4", "1", "-100", "5"]
CHARACTER = b'"Ann","Hi","a","b","c","d","e",500,10,0\r\n1000,3,7,2,4,1,-100,5\r\n'
FLOWS = {
    "new character": "\n".join(["n", "1"] + ANSWERS) + "\n",
    "editing round": "n\n2\n1\n2\nHello there\nn\n",
}


def prepare(folder, others):
    """The same files again, rewritten where they are, and the disk synced:
    the run's own syncs then cost what they cost in daily use."""
    if os.path.exists(os.path.join(folder, "npc2.txt")):
        os.remove(os.path.join(folder, "npc2.txt"))
    with open(os.path.join(folder, "npcs.txt"), "wb") as f:
        f.write(b"1\r\n")
    with open(os.path.join(folder, "npc1.txt"), "wb") as f:
        f.write(CHARACTER)
    if others and not os.path.exists(os.path.join(folder, "other00000.dat")):
        for i in range(others):
            open(os.path.join(folder, "other%05d.dat" % i), "wb").close()
    os.sync()


def cpu_seconds(folder, others, text):
    """The median CPU time of RUNS runs, in milliseconds."""
    samples = []
    for _ in range(RUNS):
        prepare(folder, others)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        done = subprocess.run([BINARY], cwd=folder, input=text.encode(), stdout=subprocess.DEVNULL)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if done.returncode != 0:
            sys.exit("the run failed with status %d" % done.returncode)
        samples.append((after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000)
    return statistics.median(samples)


def system_calls(folder, others, text):
    """The calls of one run, by name, as strace -c counts them."""
    if shutil.which("strace") is None:
        return None
    prepare(folder, others)
    with tempfile.NamedTemporaryFile(mode="r") as log:
        subprocess.run(["strace", "-f", "-c", "-o", log.name, BINARY], cwd=folder, input=text.encode(),
                       stdout=subprocess.DEVNULL, check=True)
        counts = {}
        for line in log.read().splitlines():
            fields = line.split()
            if len(fields) >= 5 and re.fullmatch(r"[0-9.]+", fields[0]) and fields[-1] != "total":
                counts[fields[-1]] = int(fields[3])
        return counts


def main():
    results = {}
    with tempfile.TemporaryDirectory() as empty, tempfile.TemporaryDirectory() as full:
        for what, text in FLOWS.items():
            for folder, others in ((empty, 0), (full, FILES)):
                results[(what, others)] = cpu_seconds(folder, others, text)
        print("CPU time, median of %d runs (ms):" % RUNS)
        for what in FLOWS:
            small, large = results[(what, 0)], results[(what, FILES)]
            print("  %-14s empty folder %6.2f   %d files %6.2f   ratio %.2f" % (what, small, FILES, large, large / small))
        for what, text in FLOWS.items():
            counts = system_calls(empty, 0, text)
            if counts is None:
                print("strace is not installed: no system call counts")
                break
            top = ", ".join("%s %d" % item for item in sorted(counts.items(), key=lambda kv: -kv[1])[:8])
            print("system calls of one piped %s: %d (%s)" % (what, sum(counts.values()), top))


main()
