#!/usr/bin/python3
"""Checks a GIMP palette against the palette of a BMP, read by Pillow.

usage: check_gpl.py PALETTE.gpl PICTURE.BMP

The file must parse as GIMP reads it: the "GIMP Palette" line, then
"Name:", "Columns:" and "#" comment lines, then one colour a line, three
numbers 0-255 and an optional name. Its colours must be the picture's
palette, in order, no more and no fewer.
"""

import sys

from PIL import Image


def main() -> int:
    lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
    if lines[0] != "GIMP Palette":
        print("no 'GIMP Palette' line")
        return 1
    colours = []
    for line in lines[1:]:
        if line.startswith(("Name:", "Columns:", "#")) or not line.strip():
            continue
        rgb = tuple(int(v) for v in line.split()[:3])
        if any(not 0 <= v <= 255 for v in rgb):
            print(f"bad colour line: {line!r}")
            return 1
        colours.append(rgb)
    with Image.open(sys.argv[2]) as picture:
        flat = picture.getpalette()
    want = [tuple(flat[i : i + 3]) for i in range(0, len(flat), 3)]
    if colours != want:
        print(f"{len(colours)} colours, the picture's {len(want)}; first differing: "
              f"{next((i for i, (a, b) in enumerate(zip(colours, want)) if a != b), None)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
