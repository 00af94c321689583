#!/usr/bin/env python3
"""Draws the program's icon, a disc with a picture lifted out of it, and
writes it as a Windows .ico: 16 to 48 pixels as 32-bit bitmaps, which every
Windows and resource tool reads, and 256 pixels as PNG, as Explorer wants.

    /usr/bin/python3 make_icon.py OUT.ico [PREVIEW.png]
"""
import io
import struct
import sys

from PIL import Image, ImageDraw

BITMAP_SIZES = (16, 24, 32, 48)
PNG_SIZE = 256


def draw(size):
    """The picture at `size` pixels, drawn four times larger and scaled down
    so that its edges are smooth."""
    big = size * 4
    s = big / 256.0

    def box(x0, y0, x1, y1):
        return [round(x0 * s), round(y0 * s), round(x1 * s), round(y1 * s)]

    im = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    # The disc: a silver face, a tinted ring, the hole.
    d.ellipse(box(8, 8, 200, 200), fill=(196, 204, 214, 255), outline=(92, 100, 116, 255),
              width=max(1, round(6 * s)))
    d.ellipse(box(40, 40, 168, 168), fill=(170, 196, 232, 255))
    d.ellipse(box(62, 62, 146, 146), fill=(214, 190, 236, 255))
    d.ellipse(box(84, 84, 124, 124), fill=(92, 100, 116, 255))
    d.ellipse(box(94, 94, 114, 114), fill=(0, 0, 0, 0))
    # The picture: a frame, a sky, a sun and a hill.
    d.rectangle(box(104, 112, 248, 232), fill=(250, 250, 246, 255), outline=(60, 60, 72, 255),
                width=max(1, round(6 * s)))
    d.rectangle(box(116, 124, 236, 220), fill=(112, 176, 240, 255))
    d.ellipse(box(196, 132, 224, 160), fill=(255, 214, 64, 255))
    d.polygon([(116 * s, 220 * s), (116 * s, 188 * s), (156 * s, 156 * s), (196 * s, 192 * s),
               (236 * s, 176 * s), (236 * s, 220 * s)], fill=(64, 156, 76, 255))
    return im.resize((size, size), Image.LANCZOS)


def bitmap_entry(im):
    """A 32-bit DIB as an .ico holds it: bottom-up rows, the height doubled
    for the AND mask that follows (all zero: the alpha decides)."""
    w, h = im.size
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b, a = im.getpixel((x, y))
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    mask_row = bytes(((w + 31) // 32) * 4)
    return header + b"".join(rows) + mask_row * h


def png_entry(im):
    out = io.BytesIO()
    im.save(out, "PNG", optimize=True)
    return out.getvalue()


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    images = [(n, bitmap_entry(draw(n))) for n in BITMAP_SIZES]
    images.append((PNG_SIZE, png_entry(draw(PNG_SIZE))))
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    data = b""
    for size, blob in images:
        side = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        data += blob
    with open(sys.argv[1], "wb") as f:
        f.write(directory + data)
    if len(sys.argv) == 3:
        draw(PNG_SIZE).save(sys.argv[2])


if __name__ == "__main__":
    main()
