#!/usr/bin/env python3
"""Lists, per area of src/, the include pairs that run back: a unit (x.hpp
with x.cpp) that includes a header of the same area whose unit includes one
of its own headers in turn. Exits 1 when there is one.

  scripts/include_cycles.py            # src/ of this tree
  scripts/include_cycles.py DIR        # another source root
"""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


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


def back_pairs(root):
    found = []
    for area in sorted(p for p in root.iterdir() if p.is_dir()):
        edges = units_of(area)
        for a, targets in sorted(edges.items()):
            for b, files in sorted(targets.items()):
                if a < b and a in edges.get(b, {}):
                    found.append((area.name, a, b, files, edges[b][a]))
    return found


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "src"
    found = back_pairs(root)
    for area, a, b, there, back in found:
        print(f"{area}: {', '.join(there)} -> {b}.hpp; {', '.join(back)} -> {a}.hpp")
    print(f"{len(found)} include pairs run back inside an area")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
