#!/usr/bin/env python3
"""The harness's include graph by floor, from the #include lines alone.

Each folder of crates/harness/src stands on a floor; a file may include the
headers of its own floor and of those below it. Prints the floors with their
files, how the arrows between files run (down, within a folder, sideways on
one floor, back up), every arrow that runs back up, every pair of files that
include each other, and header names used twice.

    tools/include_graph.py [ROOT]     ROOT: the repository, default "."
"""

import collections
import pathlib
import re
import sys

# Top floor first. One floor may hold folders that do not include each other.
FLOORS = [
    ["session"],
    ["cli"],
    ["reporters"],
    ["events"],
    ["supervise"],
    ["transport"],
    ["run"],
    ["authoring", "checks"],
    ["plan"],
    ["execute"],
    ["capture", "process"],
    ["settings", "io"],
    ["include/harness"],
]

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def folder_of(relative):
    parts = relative.split("/")
    if parts[0] == "include":
        return "include/harness"
    return parts[1] if len(parts) > 2 else "."


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".") / "crates/harness"
    floor_of = {folder: len(FLOORS) - 1 - i for i, row in enumerate(FLOORS) for folder in row}
    files = sorted(
        p.relative_to(root).as_posix()
        for p in list((root / "src").rglob("*.[ch]pp")) + list((root / "include").rglob("*.hpp"))
    )
    known = set(files)
    edges = []
    for name in files:
        for line in (root / name).read_text().splitlines():
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            for candidate in ("src/" + target, "include/" + target):
                if candidate in known:
                    edges.append((name, candidate))
                    break

    unplaced = sorted({folder_of(f) for f in files} - set(floor_of))
    if unplaced:
        print("folders on no floor:", ", ".join(unplaced))
        return 1

    print("floors (top first): files")
    for i, row in enumerate(FLOORS):
        counts = [f"{folder} {sum(folder_of(f) == folder for f in files)}" for folder in row]
        print(f"  {len(FLOORS) - 1 - i:2}  " + ", ".join(counts))

    kinds = collections.Counter()
    up = []
    for source, target in edges:
        a, b = folder_of(source), folder_of(target)
        if a == b:
            kinds["within a folder"] += 1
        elif floor_of[a] > floor_of[b]:
            kinds["down"] += 1
        elif floor_of[a] == floor_of[b]:
            kinds["sideways"] += 1
            up.append((source, target, "sideways"))
        else:
            kinds["back up"] += 1
            up.append((source, target, f"up {floor_of[b] - floor_of[a]}"))
    print(f"arrows: {len(edges)}: " + ", ".join(
        f"{kind} {kinds[kind]}" for kind in ("down", "within a folder", "sideways", "back up")))
    for source, target, how in up:
        print(f"  {how:9} {source} -> {target}")

    pairs = {(a, b) for a, b in edges}
    mutual = sorted({tuple(sorted(p)) for p in pairs if (p[1], p[0]) in pairs})
    print(f"files that include each other: {len(mutual)}")
    for a, b in mutual:
        print(f"  {a} <-> {b}")

    names = collections.defaultdict(list)
    for f in files:
        if f.endswith(".hpp"):
            names[f.rsplit("/", 1)[1]].append(f)
    twice = {n: fs for n, fs in names.items() if len(fs) > 1}
    print(f"header names used twice: {len(twice)}")
    for n, fs in sorted(twice.items()):
        print(f"  {n}: " + ", ".join(fs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
