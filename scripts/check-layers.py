#!/usr/bin/env python3
"""Checks that every #include "room/..." in src/ stays on its room's floor or below.

Usage: check-layers.py [SRC_DIR]. Prints each include that goes up a floor (or
into a room the including room may not see) and exits 1 when there is one.
The floors are those of docs/ARCHITECTURE.md.
"""
import os
import re
import sys

# The floor of each room; a room sees its own floor and those below.
FLOORS = {
    "support": 0,
    "db": 1,
    "task": 1,
    "browser": 1,
    "browser/fetch": 1,
    "query": 2,
    "runner": 3,
    "workbench": 4,
    "control": 5,
    "gui": 6,
    "cli": 6,
    "tools": 6,
}
# Rooms beside the floors: what each may include, besides itself.
SIDE_ROOMS = {
    "gui/webengine": {"support", "browser", "browser/fetch"},
}
# Front ends start the browser engine themselves (the window links it).
FRONT_ENDS_SEE = {"gui": {"gui/webengine"}, "tools": {"gui/webengine"}}
# Rooms on one floor that must not see each other.
APART = {("db", "browser"), ("db", "browser/fetch"), ("task", "browser"), ("task", "browser/fetch"),
         ("db", "task"), ("browser", "db"), ("browser", "task"), ("browser/fetch", "db"),
         ("browser/fetch", "task"), ("task", "db"), ("gui", "cli"), ("cli", "gui"),
         ("cli", "tools"), ("gui", "tools"),
         # The front ends reach a run through the session alone.
         ("gui", "runner"), ("cli", "runner")}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)/[^/"]+"')


def room_of(src, path):
    rel = os.path.relpath(os.path.dirname(path), src).replace(os.sep, "/")
    return rel


def allowed(room, target):
    if room == target:
        return True
    if room in SIDE_ROOMS:
        return target in SIDE_ROOMS[room]
    if target in SIDE_ROOMS:
        return target in FRONT_ENDS_SEE.get(room, set())
    if room not in FLOORS or target not in FLOORS:
        return False
    if (room, target) in APART:
        return False
    return FLOORS[target] <= FLOORS[room]


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    faults = []
    for folder, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".cpp", ".h", ".c")):
                continue
            path = os.path.join(folder, name)
            room = room_of(src, path)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and not allowed(room, m.group(1)):
                        faults.append(f"{os.path.relpath(path, src)}:{number}: {room}/ includes "
                                      f"{m.group(1)}/")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) go up a floor or across a wall; see docs/ARCHITECTURE.md")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
