#!/usr/bin/env python3
"""10,000 new-character runs in a row in one directory, from the first run on.

After every run the counter and the character files must agree with the name
rule: a file for every count whose name passes, "Bad file name" before the
questions where the rule refuses the character or its name meets a file
that exists (in another case: counts 49 to 74 meet 17 to 42), "Illegal
function call" from count 208 on, the counter advanced in every case. Prints one result line.
Usage: many_runs.py [binary] [runs]   (default: build/npcedit, 10000)
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build", "npcedit"))
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 10000

REFUSED = set(range(32)) | {ord(c) for c in '"*+,./:;<=>?[\\]|'}
# The counter file's own name, in either case: refused so that the count survives.
COUNTER = {ord("S"), ord("s")}
REPORT = " in module TOVRA    at address "


def answers(count):
    return f"C{count}\nHi\na\nb\nc\nd\ne\n" + "".join(f"{i}\n" for i in range(1, 12))


def content(count):
    return f'"C{count}","Hi","a","b","c","d","e",1,2,3\r\n4,5,6,7,8,9,10,11\r\n'.encode()


def main():
    failures = []
    tally = {"stored": 0, "existing": 0, "bad name": 0, "counter name": 0, "illegal call": 0}
    spelling = {}  # canonical upper-case name -> the entry that holds it
    expected = {}  # entry -> bytes
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="npcedit-many-") as work:
        counter = os.path.join(work, "npcs.txt")

        def fail(count, what):
            failures.append(f"count {count}: {what}")

        def check_all(count):
            names = set(os.listdir(os.fsencode(work)))
            want = set(expected) | {b"npcs.txt"}
            if names != want:
                fail(count, f"directory: extra {sorted(names - want)}, missing {sorted(want - names)}")
                return
            for name, data in expected.items():
                with open(os.path.join(os.fsencode(work), name), "rb") as f:
                    if f.read() != data:
                        fail(count, f"{name} changed")

        for count in range(1, RUNS + 1):
            first = "y" if count == 1 else "n"
            run = subprocess.run([BINARY], input=f"{first}\n1\n{answers(count)}".encode(),
                                 stdout=subprocess.PIPE, cwd=work, env={"PATH": "/usr/bin:/bin"})
            out = run.stdout
            with open(counter, "rb") as f:
                if f.read() != f"{count}\r\n".encode():
                    fail(count, "counter not advanced")
            code = count + 48
            key = chr(code).upper() if "a" <= chr(code) <= "z" else chr(code)
            if code > 255 or code in REFUSED or code in COUNTER or key in spelling:
                text = "Illegal function call" if code > 255 else "Bad file name"
                kind = ("illegal call" if code > 255 else "counter name" if code in COUNTER
                        else "existing" if key in spelling else "bad name")
                tally[kind] += 1
                if run.returncode != 1 or not out.endswith(b"\r\n") or f"\r\n{text}{REPORT}".encode() not in out:
                    fail(count, f"expected {text}, got status {run.returncode}: {out[-120:]!r}")
                if b"Name? " in out:
                    fail(count, "questions asked for a refused name")
            else:
                if run.returncode != 0 or REPORT.encode() in out:
                    fail(count, f"status {run.returncode}: {out[-120:]!r}")
                tally["stored"] += 1
                spelling[key] = b"npc" + bytes([code]) + b".txt"
                expected[spelling[key]] = content(count)
                with open(os.path.join(os.fsencode(work), spelling[key]), "rb") as f:
                    if f.read() != content(count):
                        fail(count, f"{spelling[key]!r} does not hold this character")
            if count <= 260 or count % 500 == 0 or count == RUNS:
                check_all(count)
            if any(n.startswith(".") for n in os.listdir(work)):
                fail(count, "temporary file left")
            if len(failures) > 20:
                break
        files = len(os.listdir(work)) - 1
    seconds = time.monotonic() - started
    result = "PASS" if not failures else "FAIL"
    print(f"many runs: {result} ({count} runs in {seconds:.1f} s; {tally['stored']} files stored, "
          f"{tally['bad name']} Bad file name, {tally['existing']} more for a name that exists, "
          f"{tally['counter name']} more for the counter's own name; {tally['illegal call']} Illegal function call; "
          f"{files} files at the end)")
    for line in failures[:20]:
        print("  " + line)
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
