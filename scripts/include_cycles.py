#!/usr/bin/env python3
"""Lists, per area of src/, the include pairs that run back: a unit (x.hpp
with x.cpp) that includes a header of the same area whose unit includes one
of its own headers in turn. Exits 1 when there is one.

  scripts/include_cycles.py                  # src/ of this tree
  scripts/include_cycles.py DIR              # another source root
  scripts/include_cycles.py --skip AREA ...  # all but these areas
"""

import argparse
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]', re.M)


def units_of(area):
    """{unit: {unit it includes: [the including files]}} inside one area."""
    edges = {}
    for f in sorted(area.iterdir()):
        if f.suffix not in (".cpp", ".hpp"):
            continue
        unit = f.stem
        for name in INCLUDE.findall(f.read_text(errors="replace")):
            target = Path(name)
            if len(target.parts) != 2 or target.parts[0] != area.name:
                continue
            other = target.stem
            if other != unit:
                edges.setdefault(unit, {}).setdefault(other, []).append(f.name)
    return edges


def back_pairs(root, skipped=()):
    found = []
    for area in sorted(p for p in root.iterdir() if p.is_dir() and p.name not in skipped):
        edges = units_of(area)
        for a, targets in sorted(edges.items()):
            for b, files in sorted(targets.items()):
                if a < b and a in edges.get(b, {}):
                    found.append((area.name, a, b, files, edges[b][a]))
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("root", nargs="?", default=str(Path(__file__).resolve().parent.parent / "src"))
    ap.add_argument("--skip", nargs="+", default=[], metavar="AREA", help="areas left out")
    args = ap.parse_args()
    found = back_pairs(Path(args.root), set(args.skip))
    for area, a, b, there, back in found:
        print(f"{area}: {', '.join(there)} -> {b}.hpp; {', '.join(back)} -> {a}.hpp")
    print(f"{len(found)} include pairs run back inside an area")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
