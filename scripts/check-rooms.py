#!/usr/bin/env python3
"""Checks the layering of src/: every include of a file in another room must
go to a room below, and only the host-file room touches the host's files.

    python3 scripts/check-rooms.py                  exit 0 when the house is in order
    python3 scripts/check-rooms.py --layers-only    the includes alone
"""
import pathlib
import re
import sys

SRC = pathlib.Path(__file__).resolve().parent.parent / "src"

# Each room and the rooms it may include, from the bottom up.
ROOMS = {
    "base": [],
    "prs": ["base"],
    "image": ["base"],
    "fileio/host": ["base"],
    "fileio/disc": ["fileio/host", "base"],
    "fileio/picture": ["fileio/host", "base"],
    "fileio": ["fileio/disc", "fileio/picture", "fileio/host", "base"],
    "driver": ["fileio", "fileio/disc", "fileio/picture", "fileio/host", "prs", "image", "base"],
    "reports": ["driver", "fileio", "fileio/disc", "fileio/picture", "fileio/host", "prs",
                "image", "base"],
    "rebuild": ["driver", "fileio", "fileio/disc", "fileio/picture", "fileio/host", "prs",
                "image", "base"],
    "cli": ["rebuild", "reports", "driver", "fileio", "fileio/disc", "fileio/picture",
            "fileio/host", "prs", "image", "base"],
}

# Calls that open, list, rename or remove host files, ask what a path leads
# to, and std::filesystem at all (its paths built from a user's string lose
# letters on Windows): the host-file room's business alone.
FILE_ACCESS = re.compile(
    r"\b(std::)?fopen\s*\(|\b_w(fopen|open|access|stat)\w*\s*\(|(?<![\w.>])::open(at)?\s*\(|"
    r"\bstd::filesystem\b|\bnamespace\s+fs\b|\bfs::\w|\b(std::)?[io]?fstream\b|"
    r"(?<![\w.>])::(stat|lstat|fstatat|access|faccessat|unlink|unlinkat|rename|renameat|"
    r"opendir|readdir|mkdir|readlink|link|linkat)\s*\(|\bCreateFileW?\s*\(|"
    r"\b(MoveFileExW|DeleteFileW|FindFirstFileW)\s*\(")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def room_of(path: pathlib.Path) -> str:
    rel = path.parent.relative_to(SRC).as_posix()
    while rel not in ROOMS:
        if "/" not in rel:
            raise SystemExit(f"check-rooms: {path}: in no known room ({rel})")
        rel = rel.rsplit("/", 1)[0]
    return rel


def main() -> int:
    sources = [p for p in SRC.rglob("*") if p.suffix in (".h", ".cpp", ".c")]
    homes = {}
    for p in sources:
        homes.setdefault(p.name, set()).add(room_of(p))
    faults = []
    edges = set()
    for p in sources:
        room = room_of(p)
        text = p.read_text(encoding="utf-8", errors="replace")
        for name in INCLUDE.findall(text):
            if (p.parent / name).exists():
                continue
            found = homes.get(pathlib.Path(name).name)
            if not found:
                continue  # a library's header (stb) or a generated one
            target = sorted(found)[0]
            if target == room:
                continue
            edges.add((room, target))
            if target not in ROOMS[room]:
                faults.append(f"{p.relative_to(SRC.parent)}: includes \"{name}\" of {target}, "
                              f"which {room} may not reach")
        if room != "fileio/host" and "--layers-only" not in sys.argv:
            for n, line in enumerate(text.splitlines(), 1):
                code = line.split("//", 1)[0]
                if FILE_ACCESS.search(code):
                    faults.append(f"{p.relative_to(SRC.parent)}:{n}: host file access outside "
                                  f"src/fileio/host: {line.strip()}")
    for a, b in sorted(edges):
        if (b, a) in edges and a < b:
            faults.append(f"rooms {a} and {b} include each other")
    for f in faults:
        print(f)
    if faults:
        print(f"check-rooms: {len(faults)} faults", file=sys.stderr)
        return 1
    print(f"check-rooms: {len(ROOMS)} rooms, {len(edges)} include arrows, all downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
