#!/usr/bin/python3
"""Writes the BMP files of this folder, the editor cases of picture_in_test:
one known picture saved by ImageMagick's convert and by Pillow in the kinds
a modder gets from them, and an RLE4 file (which neither writes) made here.
Every file is read back by Pillow or ImageMagick, whichever reads that kind,
and must give the known picture. Needs Debian's imagemagick and python3-pil.

    /usr/bin/python3 tests/fileio/bmp_editors/make_fixtures.py

The known picture is 13 x 7 pixels of palette entries: row y holds entry y
in its first 4 + y pixels, then entries 7 + (3x + 5y) mod 17; with n
colours each index is taken mod n. Entry e is red R5[e mod 15], green
G[(e div 3) mod 4], blue R5[(7e + 4) mod 15]: levels that 5- and 6-bit
fields keep exactly, whether a writer rounds or cuts, and that the nearest
8-bit level of the field's value gives back (Pillow's 16-bit reading rounds
down instead, so ImageMagick checks those files; Pillow 9.4's RLE reading
misreads deltas and odd absolute runs, so ImageMagick checks the RLE4 file).
"""
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
R5 = [0, 33, 66, 99, 107, 132, 140, 165, 173, 181, 206, 214, 239, 247, 255]
G = [0, 239, 247, 255]
W, H = 13, 7


def colour(e):
    return R5[e % 15], G[(e // 3) % 4], R5[(e * 7 + 4) % 15]


def index(x, y, n):
    return (y if x < 4 + y else 7 + (x * 3 + y * 5) % 17) % n


def known_rgb(n):
    return [colour(index(x, y, n)) for y in range(H) for x in range(W)]


def ppm(n):
    return b"P6\n%d %d\n255\n" % (W, H) + b"".join(bytes(c) for c in known_rgb(n))


def rle4(n):
    """The known picture of n <= 16 colours as RLE4, palette entry e colour e:
    repeats as runs, the rest in absolute runs (odd lengths too), and the top
    row's leading entry-0 pixels skipped by a delta."""
    out = bytearray()
    for y in reversed(range(H)):
        row = [index(x, y, n) for x in range(W)]
        x = 0
        if y == 0:
            lead = 0
            while row[lead] == 0:
                lead += 1
            out += bytes((0, 2, lead, 0))
            x = lead
        while x < W:
            same = 1
            while x + same < W and row[x + same] == row[x]:
                same += 1
            if same >= 3:
                out += bytes((same, row[x] << 4 | row[x]))
                x += same
                continue
            end = x
            while end < W and not (end + 2 < W and row[end] == row[end + 1] == row[end + 2]):
                end += 1
            count = end - x
            if count < 3:
                a, b = row[x], row[x + 1] if count == 2 else 0
                out += bytes((count, a << 4 | b))
            else:
                nibbles = row[x:end] + [0] * (count % 2)
                data = bytes(nibbles[i] << 4 | nibbles[i + 1] for i in range(0, len(nibbles), 2))
                out += bytes((0, count)) + data + b"\0" * (len(data) % 2)
            x = end
        out += b"\0\0"
    out += b"\0\1"
    palette = b"".join(bytes((colour(e)[2], colour(e)[1], colour(e)[0], 0)) for e in range(16))
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 4, 2, len(out), 2835, 2835, 16, 0)
    return b"BM" + struct.pack("<IHHI", offset + len(out), 0, 0, offset) + info + palette + out


def convert(src, args, dst):
    subprocess.run(["convert", src, *args, dst], check=True)


def pixels_by_pillow(path):
    with Image.open(path) as image:
        return list(image.convert("RGB").getdata())


def pixels_by_imagemagick(path):
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


def main():
    made = {}
    with tempfile.TemporaryDirectory() as tmp:
        src = {n: os.path.join(tmp, f"known{n}.ppm") for n in (16, 24)}
        for n, path in src.items():
            with open(path, "wb") as f:
                f.write(ppm(n))
        out = lambda name: os.path.join(HERE, name)
        # ImageMagick: BMP3 and BMP of an 8-bit palette picture are RLE8 unless
        # told otherwise; BMP2 is the OS/2 header; RGB565 and RGB555 are bit
        # fields in a V5 header, and in BMP3 a 40-byte header whose masks are
        # missing (the pixels start where they would be).
        convert(src[24], ["-type", "Palette"], "BMP3:" + out("im_bmp3_rle8.bmp"))
        convert(src[24], ["-type", "Palette"], "BMP:" + out("im_bmp_rle8_v5.bmp"))
        convert(src[24], ["-type", "Palette"], "BMP2:" + out("im_bmp2_8bit.bmp"))
        convert(src[16], ["-type", "Palette"], "BMP2:" + out("im_bmp2_4bit.bmp"))
        convert(src[24], [], "BMP2:" + out("im_bmp2_24bit.bmp"))
        convert(src[24], ["-define", "bmp:subtype=RGB565"], "BMP:" + out("im_rgb565.bmp"))
        convert(src[24], ["-define", "bmp:subtype=RGB555"], "BMP:" + out("im_rgb555.bmp"))
        convert(src[24], ["-define", "bmp:subtype=RGB565"],
                "BMP3:" + out("im_bmp3_rgb565_no_masks.bmp"))
        # Pillow: a palette picture at 8 bits, RGBA at 32 bits.
        with Image.open(src[24]) as image:
            image.quantize(24).save(out("pil_p8.bmp"))
            image.convert("RGBA").save(out("pil_rgba.bmp"))
        with open(out("rle4.bmp"), "wb") as f:
            f.write(rle4(16))

    checks = [
        ("im_bmp3_rle8.bmp", 24, pixels_by_pillow), ("im_bmp_rle8_v5.bmp", 24, pixels_by_pillow),
        ("im_bmp2_8bit.bmp", 24, pixels_by_pillow), ("im_bmp2_4bit.bmp", 16, pixels_by_pillow),
        ("im_bmp2_24bit.bmp", 24, pixels_by_pillow), ("im_rgb565.bmp", 24, pixels_by_imagemagick),
        ("im_rgb555.bmp", 24, pixels_by_imagemagick),
        ("pil_p8.bmp", 24, pixels_by_pillow), ("pil_rgba.bmp", 24, pixels_by_pillow),
        ("rle4.bmp", 16, pixels_by_imagemagick),
    ]
    for name, n, read in checks:
        got = read(os.path.join(HERE, name))
        if got != known_rgb(n):
            sys.exit(f"{name}: {read.__name__} does not give the known picture")
        print(f"{name}: {os.path.getsize(os.path.join(HERE, name))} bytes, checked by {read.__name__}")
    # The BMP3 RGB565 file: the V5 file's pixels after a 40-byte header that
    # says bit fields, with no masks between them.
    with open(os.path.join(HERE, "im_rgb565.bmp"), "rb") as f:
        v5 = f.read()
    with open(os.path.join(HERE, "im_bmp3_rgb565_no_masks.bmp"), "rb") as f:
        bmp3 = f.read()
    v5_pixels = v5[struct.unpack_from("<I", v5, 10)[0]:]
    if (struct.unpack_from("<III", bmp3, 10) != (54, 40, W) or
            struct.unpack_from("<HI", bmp3, 28) != (16, 3) or bmp3[54:] != v5_pixels):
        sys.exit("im_bmp3_rgb565_no_masks.bmp: not the RGB565 pixels right after a 40-byte header")
    print(f"im_bmp3_rgb565_no_masks.bmp: {len(bmp3)} bytes, the RGB565 pixels at offset 54")


if __name__ == "__main__":
    main()
