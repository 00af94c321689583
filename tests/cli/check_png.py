#!/usr/bin/python3
"""Checks that PNG files hold the same pictures as BMP files, read by Pillow.

usage: check_png.py BMP_FOLDER PNG_FOLDER

For every NAME.BMP in BMP_FOLDER there must be NAME.png in PNG_FOLDER, and
nothing else there. Both must have the same size and mode; palette pictures
the same palette entries and the same index of every pixel (PNG bit depth
equal to the BMP's); every picture the same colour at every pixel.
"""

import struct
import sys
from pathlib import Path

from PIL import Image


def png_bit_depth(path: Path) -> tuple:
    data = path.read_bytes()
    # The IHDR chunk follows the 8-byte signature: length, type, then fields.
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return (None, None)
    return data[24], data[25]


def compare(bmp: Path, png: Path) -> list:
    problems = []
    bmp_bpp = struct.unpack_from("<H", bmp.read_bytes(), 28)[0]
    depth, colour_type = png_bit_depth(png)
    if bmp_bpp == 24:
        if (depth, colour_type) != (8, 2):
            problems.append(f"{png.name}: bit depth {depth}, colour type {colour_type}; want RGB")
    elif (depth, colour_type) != (bmp_bpp, 3):
        problems.append(f"{png.name}: bit depth {depth}, colour type {colour_type}; "
                        f"want {bmp_bpp}-bit indexed")
    with Image.open(bmp) as a, Image.open(png) as b:
        if b.format != "PNG":
            problems.append(f"{png.name}: read as {b.format}")
        if a.size != b.size or a.mode != b.mode:
            return problems + [f"{png.name}: {b.size} {b.mode}, BMP {a.size} {a.mode}"]
        if a.mode == "P":
            colours = 2**bmp_bpp
            if a.getpalette()[: 3 * colours] != b.getpalette()[: 3 * colours]:
                problems.append(f"{png.name}: palette differs")
            if len(b.getpalette()) != 3 * colours:
                problems.append(f"{png.name}: {len(b.getpalette()) // 3} palette entries")
            if a.tobytes() != b.tobytes():
                problems.append(f"{png.name}: palette indices differ")
        if a.convert("RGB").tobytes() != b.convert("RGB").tobytes():
            problems.append(f"{png.name}: pixels differ")
    return problems


def main() -> int:
    bmps, pngs = Path(sys.argv[1]), Path(sys.argv[2])
    names = sorted(p.stem for p in bmps.glob("*.BMP"))
    problems = [] if names else ["no BMP files"]
    found = sorted(p.name for p in pngs.iterdir())
    if found != sorted(n + ".png" for n in names):
        problems.append(f"PNG folder holds {found}")
    for name in names:
        png = pngs / (name + ".png")
        if png.exists():
            problems += compare(bmps / (name + ".BMP"), png)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
