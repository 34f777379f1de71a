#!/usr/bin/env python3
"""A whole new-character run with redirected streams, against a minimal C
program that only starts and exits; both measured in this one run.

Each run starts in an empty directory (the first-run answers create the
counter file and npc1.txt); the clean-up between runs is not timed.

usage: scripted_run.py [BINARY] [RUNS]   (default: build/npcedit, 200)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build", "npcedit")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 200
ANSWERS = ["y", "1", "Ann", "Hi", "a", "b", "c", "d", "e",
           "500", "10", "0", "1000", "3", "7", "2", "4", "1", "-100", "5"]
EXPECTED = b'"Ann","Hi","a","b","c","d","e",500,10,0\r\n1000,3,7,2,4,1,-100,5\r\n'


def timed(argv, work_dir, input_path):
    with open(input_path, "rb") as stdin:
        start = time.perf_counter()
        status = subprocess.call(argv, cwd=work_dir, stdin=stdin, stdout=subprocess.DEVNULL)
        return time.perf_counter() - start, status


def clean(work_dir):
    for name in os.listdir(work_dir):
        os.remove(os.path.join(work_dir, name))


def main():
    if not os.access(BINARY, os.X_OK):
        sys.exit(f"no program at {BINARY}: build it first")
    cc = shutil.which("cc") or sys.exit("no C compiler (cc)")
    with tempfile.TemporaryDirectory() as scratch:
        minimal = os.path.join(scratch, "minimal")
        subprocess.check_call([cc, "-O2", "-o", minimal, os.path.join(HERE, "minimal.c")])
        input_path = os.path.join(scratch, "answers.txt")
        with open(input_path, "w") as f:
            f.write("".join(a + "\n" for a in ANSWERS))
        work_dir = os.path.join(scratch, "run")
        os.mkdir(work_dir)

        editor, baseline = [], []
        for i in range(RUNS + 5):  # the first five warm the caches
            clean(work_dir)
            t, status = timed([BINARY], work_dir, input_path)
            if status != 0:
                sys.exit(f"the editor ended with status {status}")
            with open(os.path.join(work_dir, "npc1.txt"), "rb") as f:
                if f.read() != EXPECTED:
                    sys.exit("npc1.txt does not hold the example character")
            t0, _ = timed([minimal], work_dir, input_path)
            if i >= 5:
                editor.append(t)
                baseline.append(t0)

    e = statistics.median(editor) * 1000
    b = statistics.median(baseline) * 1000
    print(f"scripted new-character run: median {e:.3f} ms; minimal C program: median {b:.3f} ms; "
          f"ratio {e / b:.2f} ({RUNS} runs each, interleaved)")


if __name__ == "__main__":
    main()
