#!/usr/bin/python3
"""Reads the bitmaps the extractor wrote with Pillow, an independent reader.

usage: check_bitmaps.py WORK_FOLDER EXPECTED_FOLDER

EXPECTED_FOLDER holds manifest.txt, one line "NAME WIDTH HEIGHT BPP" per
bitmap, and NAME.rgb, the expected pixels top row first as red, green, blue
bytes. Every bitmap must open, have that size and depth (a palette of
2 ** BPP colours below 24 bits) and show exactly those pixels.
"""

import struct
import sys
from pathlib import Path

from PIL import Image


def check(work: Path, expected: Path, name: str, width: int, height: int, bpp: int) -> list:
    problems = []
    path = work / name
    header = path.read_bytes()[:54]
    stored_bpp = struct.unpack_from("<H", header, 28)[0]
    if stored_bpp != bpp:
        problems.append(f"{name}: {stored_bpp} bits per pixel, expected {bpp}")
    with Image.open(path) as im:
        if im.format != "BMP":
            problems.append(f"{name}: read as {im.format}")
        if im.size != (width, height):
            problems.append(f"{name}: size {im.size}, expected {(width, height)}")
            return problems
        if bpp == 24:
            if im.mode != "RGB":
                problems.append(f"{name}: mode {im.mode}, expected RGB")
        else:
            if im.mode != "P":
                problems.append(f"{name}: mode {im.mode}, expected P")
            colours = len(im.getpalette()) // 3
            if colours != 2**bpp:
                problems.append(f"{name}: {colours} palette colours, expected {2 ** bpp}")
        pixels = im.convert("RGB").tobytes()
    want = (expected / (name + ".rgb")).read_bytes()
    if pixels != want:
        for i in range(0, min(len(pixels), len(want)), 3):
            if pixels[i : i + 3] != want[i : i + 3]:
                x, y = (i // 3) % width, (i // 3) // width
                problems.append(
                    f"{name}: pixel ({x}, {y}) is {tuple(pixels[i:i + 3])}, "
                    f"expected {tuple(want[i:i + 3])}"
                )
                break
        else:
            problems.append(f"{name}: {len(pixels)} pixel bytes, expected {len(want)}")
    return problems


def main() -> int:
    work, expected = Path(sys.argv[1]), Path(sys.argv[2])
    problems = []
    for line in (expected / "manifest.txt").read_text().splitlines():
        name, width, height, bpp = line.split()
        problems += check(work, expected, name, int(width), int(height), int(bpp))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
