#!/usr/bin/env python3
"""Mutation testing of src/: one small change to the product at a time, a
build, the whole test suite; a mutant that no test notices has survived.

  scripts/mutate.py src/numbers/parse_number.cpp     # every mutant of a file (or folder)
  scripts/mutate.py --diff main                      # the lines changed since a revision
  scripts/mutate.py --sample 300 --seed 1 src        # a random sample of all of src/
  scripts/mutate.py --list src/run                   # only list the mutants

Each worker (--jobs N) works in a copy of the tree of its own, with its own
build folder, under --work (default build-mutate/); the copies are made once
and rebuilt incrementally. The tested file is always put back, also after
Ctrl-C or an error, and each copy is checked with git diff at the end. The
source tree itself is never written.
"""

import argparse
import fcntl
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


@dataclass
class Mutant:
    path: str  # relative to the tree
    line: int  # 1-based
    start: int  # column range of the change in that line
    end: int
    replacement: str
    kind: str
    original_line: str

    def describe(self):
        before = self.original_line[self.start:self.end]
        return f"{self.path}:{self.line}:{self.start + 1}: {self.kind}: '{before}' -> '{self.replacement}'"

    def apply(self, text):
        lines = text.split("\n")
        line = lines[self.line - 1]
        assert line == self.original_line
        lines[self.line - 1] = line[: self.start] + self.replacement + line[self.end :]
        return "\n".join(lines)


# --- finding the mutants -------------------------------------------------

def code_masks(lines):
    """For each line, a copy in which comments, string and character
    literals and preprocessor lines are blanked, so that a match there is
    never taken for code."""
    out = []
    in_block = False
    for line in lines:
        chars = list(line)
        if not in_block and line.lstrip().startswith("#"):
            out.append(" " * len(line))
            continue
        i = 0
        n = len(chars)
        while i < n:
            if in_block:
                if line.startswith("*/", i):
                    chars[i] = chars[i + 1] = " "
                    in_block = False
                    i += 2
                else:
                    chars[i] = " "
                    i += 1
                continue
            if line.startswith("//", i):
                for j in range(i, n):
                    chars[j] = " "
                break
            if line.startswith("/*", i):
                in_block = True
                chars[i] = chars[i + 1] = " "
                i += 2
                continue
            if line[i] in "\"'":
                quote = line[i]
                # a raw string is not used in src/; a digit separator neither
                j = i + 1
                while j < n and line[j] != quote:
                    j += 2 if line[j] == "\\" else 1
                for k in range(i + 1, min(j, n)):
                    chars[k] = "_"
                i = j + 1
                continue
            i += 1
        out.append("".join(chars))
    return out


RELATIONAL = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
CALL_STATEMENT = re.compile(r"^(\s*)([A-Za-z_][\w:]*(?:(?:\.|->)[A-Za-z_]\w*)*\(.*\);)\s*$")
KEYWORDS = {"return", "throw", "delete", "case", "goto", "co_return", "static_assert", "sizeof"}


def balanced_end(code, open_at):
    depth = 0
    for i in range(open_at, len(code)):
        if code[i] == "(":
            depth += 1
        elif code[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    return -1


def mutants_of(path, text):
    lines = text.split("\n")
    codes = code_masks(lines)
    found = []

    def add(number, start, end, replacement, kind):
        found.append(Mutant(path, number, start, end, replacement, kind, lines[number - 1]))

    for number, (line, code) in enumerate(zip(lines, codes), start=1):
        if not code.strip():
            continue
        # Binary operators stand between blanks here; a template's brackets do not.
        for m in re.finditer(r"(?<= )(<=|>=|==|!=|<|>)(?= )", code):
            add(number, m.start(), m.end(), RELATIONAL[m.group(1)], "relational")
        for m in re.finditer(r"(?<= )(&&|\|\|)(?= )", code):
            add(number, m.start(), m.end(), "||" if m.group(1) == "&&" else "&&", "logical")
        for m in re.finditer(r" [-+] 1\b(?![.\w'])", code):
            add(number, m.start(), m.end(), "", "dropped +-1")
        # Decimal literals only: one up or down in octal would change its base.
        for m in re.finditer(r"(?<![\w.'])(0|[1-9]\d*)(?![\w.'])", code):
            value = int(m.group(1))
            add(number, m.start(), m.end(), str(value + 1), "constant +1")
            if value > 0:
                add(number, m.start(), m.end(), str(value - 1), "constant -1")
        for m in re.finditer(r"\b(if|while) \(", code):
            open_at = m.end() - 1
            close = balanced_end(code, open_at)
            if close < 0 or code[open_at + 1 :].startswith("int ") or ";" in code[open_at:close]:
                continue  # spans lines, or an if with an initializer
            add(number, open_at + 1, close, "true" if m.group(1) == "if" else "false", "condition forced")
            if m.group(1) == "if":
                add(number, open_at + 1, close, "false", "condition forced")
        m = CALL_STATEMENT.match(code)
        if m and m.group(2).split("(")[0].split("::")[-1] not in KEYWORDS:
            head = m.group(2).split("(")[0]
            if head not in KEYWORDS and code.count("(") == code.count(")"):
                add(number, len(m.group(1)), len(line.rstrip()), "{}", "call deleted")
    return found


def source_files(targets):
    files = []
    for t in targets:
        p = (ROOT / t).resolve()
        if p.is_dir():
            files += sorted(q for q in p.rglob("*") if q.suffix in (".cpp", ".hpp"))
        elif p.is_file():
            files.append(p)
        else:
            sys.exit(f"mutate.py: no such file or folder: {t}")
    rel = []
    for f in files:
        r = f.relative_to(ROOT).as_posix()
        if not r.startswith("src/"):
            sys.exit(f"mutate.py: only files of src/ are mutated: {r}")
        rel.append(r)
    return rel


def changed_lines(rev):
    """The lines of src/ that differ from REV, per file."""
    diff = subprocess.run(["git", "-C", str(ROOT), "diff", "-U0", rev, "--", "src/"],
                          check=True, capture_output=True, text=True).stdout
    lines, current = {}, None
    for row in diff.splitlines():
        if row.startswith("+++ "):
            current = row[6:] if row.startswith("+++ b/") else None
        elif row.startswith("@@") and current:
            m = re.search(r"\+(\d+)(?:,(\d+))?", row)
            start, count = int(m.group(1)), int(m.group(2) or 1)
            lines.setdefault(current, set()).update(range(start, start + count))
    return lines


def balanced_sample(mutants, count, rng):
    """As many of each kind as the others where there are enough (the
    constants alone are a third of all mutants), in the order of the files."""
    groups = {}
    for m in mutants:
        groups.setdefault(m.kind.split(" ")[0], []).append(m)
    for g in groups.values():
        rng.shuffle(g)
    chosen = []
    while len(chosen) < count:
        for g in groups.values():
            if g and len(chosen) < count:
                chosen.append(g.pop())
    return sorted(chosen, key=lambda m: (m.path, m.line, m.start, m.kind))


# --- running them ----------------------------------------------------------

def run_logged(cmd, log, timeout, procs, lock):
    """Runs cmd in a session of its own (so that a timeout or Ctrl-C ends all
    of it); the exit status, or None after the timeout."""
    with open(log, "a") as out:
        p = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        with lock:
            procs.add(p)
        try:
            return p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            return None
        finally:
            with lock:
                procs.discard(p)


class Worker:
    def __init__(self, index, args, procs, lock):
        self.index = index
        self.args = args
        self.tree = Path(args.work).resolve() / f"tree-{index}"
        self.build = self.tree / "build"
        self.log = self.tree.parent / f"worker-{index}.log"
        self.procs = procs
        self.lock = lock

    def prepare(self):
        """A copy of the tracked files as they are now (changes not yet
        committed included), a git of its own to check it by, a build."""
        listed = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-co", "--exclude-standard", "-z"],
                                check=True, capture_output=True).stdout.decode().split("\0")
        self.tree.mkdir(parents=True, exist_ok=True)
        for name in filter(None, listed):
            src, dst = ROOT / name, self.tree / name
            if not src.is_file():
                continue
            if dst.is_file() and dst.read_bytes() == src.read_bytes():
                continue  # unchanged since the last run: no rebuild
            dst.parent.mkdir(parents=True, exist_ok=True)
            # A new time stamp: the build must see the file as changed, even
            # where its objects were built from a mutant after the original.
            shutil.copyfile(src, dst)
            shutil.copymode(src, dst)
        git = ["git", "-C", str(self.tree)]
        if not (self.tree / ".git").exists():
            subprocess.run(git + ["init", "-q"], check=True)
        subprocess.run(git + ["add", "-A"], check=True)
        subprocess.run(git + ["-c", "user.name=mutate", "-c", "user.email=mutate@localhost",
                              "commit", "-q", "--allow-empty", "-m", "tree under test"], check=True)
        # The options of test.sh's plain build, without -Werror (a mutant may
        # well leave a variable unused) and without the benchmarks.
        cfg = ["cmake", "-S", str(self.tree), "-B", str(self.build), "-G", "Ninja",
               "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DNPC_WERROR=OFF", "-DNPC_TESTS=ON",
               "-DNPC_BENCH=OFF", "-DNPC_FUZZ=OFF", "-DNPC_SANITIZE=OFF"]
        if run_logged(cfg, self.log, None, self.procs, self.lock) != 0:
            raise RuntimeError(f"configure failed, see {self.log}")
        if not self.build_ok(None):
            raise RuntimeError(f"the unchanged tree does not build, see {self.log}")
        status = self.tests(None)
        if status != "passed":
            raise RuntimeError(f"the unchanged tree fails its tests ({status}), see {self.log}")

    def build_ok(self, timeout):
        cmd = ["cmake", "--build", str(self.build), "-j", str(self.args.build_jobs)]
        return run_logged(cmd, self.log, timeout, self.procs, self.lock) == 0

    def tests(self, timeout):
        """passed, timeout, or killed by the first test that failed. A test
        that fails and then passes when run again alone failed because of the
        machine (a timing under load), not of the mutant: then the whole suite
        runs again."""
        deadline = None if timeout is None else time.monotonic() + timeout

        def left():
            return None if deadline is None else max(1.0, deadline - time.monotonic())

        ctest = ["ctest", "--test-dir", str(self.build), "--timeout", str(self.args.test_timeout), "-Q",
                 "--output-log", str(self.tree.parent / f"worker-{self.index}.ctest")]
        failed = self.build / "Testing" / "Temporary" / "LastTestsFailed.log"
        for _ in range(3):
            status = run_logged(ctest + ["-j", str(self.args.test_jobs), "--stop-on-failure"],
                                self.log, left(), self.procs, self.lock)
            if status is None:
                return "timeout"
            if status == 0:
                return "passed"
            # Lines of "number:name"; a name may hold blanks ("... # GetParam() = x"),
            # so the test is run again by its number, and finding none counts
            # as a failure.
            rows = [r for r in failed.read_text().splitlines() if ":" in r] if failed.exists() else []
            if not rows:
                return "killed by ctest"
            number, first = rows[0].split(":", 1)
            again = run_logged(ctest + ["-I", f"{number},{number}", "--no-tests=error"], self.log, left(),
                               self.procs, self.lock)
            if again is None:
                return "timeout"
            if again != 0:
                return "killed by " + first
        return "passed"

    def run(self, mutant):
        target = self.tree / mutant.path
        original = target.read_bytes()
        mutated = mutant.apply(original.decode()).encode()
        try:
            # The mutant is written whole beside the file and put in its place.
            fd, tmp = tempfile.mkstemp(dir=target.parent, prefix=".mutant-")
            with os.fdopen(fd, "wb") as f:
                f.write(mutated)
            os.replace(tmp, target)
            start = time.monotonic()
            if not self.build_ok(self.args.timeout):
                return "build error", ""
            left = max(10, self.args.timeout - (time.monotonic() - start))
            result = self.tests(left)
            if result == "passed":
                return "survived", ""
            if result == "timeout":
                return "killed", "timeout"
            return "killed", result[len("killed by "):]
        finally:
            restore(target, original)


def restore(target, original):
    fd, tmp = tempfile.mkstemp(dir=target.parent, prefix=".restore-")
    with os.fdopen(fd, "wb") as f:
        f.write(original)
    os.replace(tmp, target)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("targets", nargs="*", help="files or folders of src/ (default: src)")
    ap.add_argument("--diff", metavar="REV", help="only the lines changed since REV (git diff REV)")
    ap.add_argument("--sample", type=int, metavar="N", help="a random sample of N mutants")
    ap.add_argument("--seed", type=int, default=1, help="the seed of the sample (default 1)")
    ap.add_argument("--jobs", type=int, default=1, help="parallel workers, each with its own tree")
    ap.add_argument("--build-jobs", type=int, default=2, help="build jobs per worker (default 2)")
    ap.add_argument("--test-jobs", type=int, default=2, help="ctest jobs per worker (default 2)")
    ap.add_argument("--timeout", type=int, default=600, help="seconds per mutant, build and tests (default 600)")
    ap.add_argument("--test-timeout", type=int, default=30, help="seconds per test (default 30)")
    ap.add_argument("--work", default=str(ROOT / "build-mutate"), help="the workers' folder")
    ap.add_argument("--report", help="also write the results to this file")
    ap.add_argument("--list", action="store_true", help="list the mutants and stop")
    ap.add_argument("--shuffle", action="store_true", help="run the mutants in a random order (by --seed)")
    ap.add_argument("--resume", metavar="LOG", nargs="+", default=[],
                    help="take the results that earlier runs printed to these logs")
    args = ap.parse_args()
    if not args.list:
        # The workers build and run the tests: what test.sh needs, and git.
        need = ["bash", "-c", '. "$0" && npc_need_packages tests && npc_need git=git', str(ROOT / "scripts" / "deps.sh")]
        if subprocess.run(need).returncode != 0:
            sys.exit(1)

    files = source_files(args.targets or ["src"])
    only = changed_lines(args.diff) if args.diff else None
    mutants = []
    for path in files:
        for m in mutants_of(path, (ROOT / path).read_text()):
            if only is None or m.line in only.get(path, ()):
                mutants.append(m)
    if args.sample is not None and args.sample < len(mutants):
        mutants = balanced_sample(mutants, args.sample, random.Random(args.seed))
    if args.list or not mutants:
        for m in mutants:
            print(m.describe())
        print(f"{len(mutants)} mutants")
        return 0

    # One run at a time in a work folder: two would test each other's mutants.
    Path(args.work).mkdir(parents=True, exist_ok=True)
    held = open(Path(args.work) / ".lock", "w")
    try:
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        sys.exit(f"mutate.py: another run works in {args.work}")

    procs, lock = set(), threading.Lock()
    workers = [Worker(i, args, procs, lock) for i in range(max(1, args.jobs))]
    results = [None] * len(mutants)
    if args.resume:
        earlier = {}
        for log in args.resume:
            earlier.update(resumed(log))
        for i, m in enumerate(mutants):
            results[i] = earlier.get(m.describe())
    # Files in turn, or all mixed, so that a sweep cut short still covers them all.
    todo = [(i, m) for i, m in enumerate(mutants) if results[i] is None]
    if args.shuffle:
        random.Random(args.seed).shuffle(todo)
    stop = threading.Event()
    errors = []

    def work(worker):
        try:
            worker.prepare()
            while not stop.is_set():
                with lock:
                    if not todo:
                        return
                    index, mutant = todo.pop(0)
                outcome, detail = worker.run(mutant)
                if stop.is_set():
                    return  # cut short by Ctrl-C: not a result
                results[index] = (outcome, detail)
                with lock:
                    done = sum(r is not None for r in results)
                    print(f"[{done}/{len(mutants)}] {outcome:11} {mutant.describe()}"
                          + (f"  ({detail})" if detail else ""), flush=True)
        except Exception as e:  # noqa: BLE001 -- reported, and the others stop
            errors.append(f"worker {worker.index}: {e}")
            stop.set()

    print(f"{len(mutants)} mutants, {len(workers)} workers in {args.work}", flush=True)
    started = time.monotonic()
    threads = [threading.Thread(target=work, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    try:
        while any(t.is_alive() for t in threads):
            for t in threads:
                t.join(0.2)
    except KeyboardInterrupt:
        print("interrupted: ending the builds and tests, putting the files back", flush=True)
        stop.set()
        with lock:
            for p in list(procs):
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        for t in threads:
            t.join()
    finally:
        clean = verify(workers)

    lines = []
    for kind in ("survived", "build error", "killed"):
        chosen = [(m, r) for m, r in zip(mutants, results) if r and r[0] == kind]
        lines.append(f"== {kind}: {len(chosen)}")
        lines += [f"  {m.describe()}" + (f"  ({r[1]})" if r[1] else "") for m, r in chosen]
    built = sum(1 for r in results if r and r[0] != "build error")
    survived = sum(1 for r in results if r and r[0] == "survived")
    lines.append(f"{sum(r is not None for r in results)} of {len(mutants)} mutants run in "
                 f"{time.monotonic() - started:.0f} s: {built} built, {survived} survived, "
                 f"{built - survived} killed")
    text = "\n".join(lines)
    print(text)
    if args.report:
        Path(args.report).write_text(text + "\n")
    for e in errors:
        print(e, file=sys.stderr)
    return 1 if errors or not clean or stop.is_set() else 0


def resumed(log):
    """The results of the progress lines of an earlier run."""
    found = {}
    line = re.compile(r"^\[\d+/\d+\] (survived|killed|build error) +(.*?)(?:  \((.*)\))?$")
    for row in Path(log).read_text().splitlines():
        m = line.match(row)
        if m:
            found[m.group(2)] = (m.group(1), m.group(3) or "")
    return found


def verify(workers):
    """Every copy as it was: a file left mutated is put back from git."""
    clean = True
    for w in workers:
        if not (w.tree / ".git").exists():
            continue
        git = ["git", "-C", str(w.tree)]
        if subprocess.run(git + ["diff", "--quiet", "--", "src"]).returncode != 0:
            print(f"worker {w.index}: a mutated file was left, put back from git", file=sys.stderr)
            subprocess.run(git + ["checkout", "--", "src"], check=True)
            clean = False
    return clean


if __name__ == "__main__":
    sys.exit(main())
