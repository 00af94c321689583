"""Reads back the bitmaps of bmp_samples with struct and Pillow, independently
of the writer: every header field, the palette, and every pixel.

    /usr/bin/python3 check_bmp_samples.py FOLDER
"""
import os
import struct
import sys

from PIL import Image

SAMPLES = [(352, 224, 24), (352, 224, 4), (352, 224, 8), (5, 3, 24), (20, 2, 1)]


def picture_byte(row, i):
    """Byte i of row `row` (0 = top) of the test picture, as bmp_test_picture.h makes it."""
    return (row * 131 + i * 7 + 3) & 0xFF


def palette_entry(e):
    """Blue, green, red of entry e of the test palette."""
    return e & 0xFF, (255 - e) & 0xFF, (e * 37 + 11) & 0xFF


def check(folder, width, height, bpp):
    path = os.path.join(folder, f"W{width}_H{height}_{bpp}.BMP")
    data = open(path, "rb").read()
    stride = (width * bpp + 31) // 32 * 4
    colours = 2**bpp if bpp < 16 else 0
    offset = 54 + 4 * colours
    fields = struct.unpack_from("<2sIHHIIiiHHIIiiII", data, 0)
    expected = (b"BM", offset + stride * height, 0, 0, offset, 40, width, height, 1, bpp, 0,
                stride * height, 0, 0, 0, 0)
    assert fields == expected, f"{path}: header {fields} != {expected}"
    assert len(data) == offset + stride * height, f"{path}: {len(data)} bytes"

    for e in range(colours):
        assert tuple(data[54 + 4 * e:58 + 4 * e]) == (*palette_entry(e), 0), f"{path}: entry {e}"
    for k in range(height):
        row = height - 1 - k  # stored bottom row first
        stored = data[offset + k * stride:offset + (k + 1) * stride]
        assert stored == bytes(picture_byte(row, i) for i in range(stride)), f"{path}: row {row}"

    with Image.open(path) as image:
        assert image.format == "BMP" and image.size == (width, height), f"{path}: {image.size}"
        if bpp == 24:
            image = image.convert("RGB")
            for y in range(height):
                for x in range(width):
                    b, g, r = (picture_byte(y, 3 * x + c) for c in range(3))
                    assert image.getpixel((x, y)) == (r, g, b), f"{path}: pixel {x},{y}"
        else:
            assert image.mode == "P", f"{path}: mode {image.mode}"
            rgb = image.getpalette()
            for e in range(colours):
                b, g, r = palette_entry(e)
                assert rgb[3 * e:3 * e + 3] == [r, g, b], f"{path}: Pillow's entry {e}"
            per_byte = 8 // bpp
            for y in range(height):
                for x in range(width):
                    byte = picture_byte(y, x // per_byte)
                    shift = 8 - bpp * (x % per_byte + 1)  # leftmost pixel in the high bits
                    index = (byte >> shift) & (colours - 1)
                    assert image.getpixel((x, y)) == index, f"{path}: pixel {x},{y}"
    print(f"ok {path}")


def main():
    for width, height, bpp in SAMPLES:
        check(sys.argv[1], width, height, bpp)


if __name__ == "__main__":
    main()
