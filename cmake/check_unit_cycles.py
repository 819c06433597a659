"""Fails when the units of a layer folder include each other in a cycle.

A unit is a name's header and sources together (name.hpp, name.cpp, name_linux.cpp,
name_windows.cpp); unit a uses unit b when one of a's files includes "<folder>/b.hpp".
Usage: check_unit_cycles.py <layer folder>...
"""
import pathlib
import re
import sys


def unit_of(path):
    return re.sub(r"_(linux|windows)$", "", path.stem)


def uses(folder):
    edges = {}
    include = re.compile(r'^\s*#\s*include\s*"' + re.escape(folder.name) + r'/(\w+)\.hpp"', re.M)
    for path in sorted(folder.glob("*.[ch]pp")):
        unit = unit_of(path)
        edges.setdefault(unit, set()).update(u for u in include.findall(path.read_text()) if u != unit)
    return edges


def cycle(edges):
    state = {}

    def visit(unit, path):
        state[unit] = "open"
        for used in sorted(edges.get(unit, ())):
            if state.get(used) == "open":
                return path[path.index(used):] + [used]
            if used not in state:
                found = visit(used, path + [used])
                if found:
                    return found
        state[unit] = "done"
        return None

    for unit in sorted(edges):
        if unit not in state:
            found = visit(unit, [unit])
            if found:
                return found
    return None


failed = False
for name in sys.argv[1:]:
    folder = pathlib.Path(name)
    found = cycle(uses(folder))
    if found:
        print(f"{folder}: units in a cycle: {' -> '.join(found)}")
        failed = True
sys.exit(1 if failed else 0)
