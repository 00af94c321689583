#!/usr/bin/env python3
"""Writes the seeds of the picture-reader fuzz targets, fuzz/corpus/bmp_in
and fuzz/corpus/png_in: small files of each depth and kind the readers take,
made with struct and zlib alone."""
import os
import struct
import sys
import zlib

corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "corpus")


def bmp(width, height, bpp, top_down=False, header=40, entries=None, bitfields=False):
    if entries is None:
        entries = 1 << bpp if bpp <= 8 else 0
    stride = (width * bpp + 31) // 32 * 4
    masks = struct.pack("<3I", 0xFF0000, 0xFF00, 0xFF) if bitfields else b""
    info = struct.pack("<IiiHHIIiiII", header, width, -height if top_down else height, 1, bpp,
                       3 if bitfields else 0, stride * height, 2835, 2835,
                       entries if bpp <= 8 else 0, 0)
    if header > 40:
        info += masks + bytes(header - 40 - len(masks))
        masks = b""
    palette = b"".join(bytes((i * 40 % 256, 255 - i, i * 7 % 256, 0)) for i in range(entries))
    rows = b""
    for y in range(height):
        row = bytearray(stride)
        for x in range(width):
            if bpp <= 8:
                v = (x + y) % max(entries, 1)
                bit = x * bpp
                row[bit // 8] |= v << (8 - bpp - bit % 8)
            else:
                at = x * bpp // 8
                row[at:at + 3] = bytes((x * 30 % 256, y * 50 % 256, 99))
        rows += bytes(row)
    offset = 14 + len(info) + len(masks) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + info + masks + palette + rows


def png(width, height, depth, colour, rows, plte=None):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0))
    if plte:
        out += chunk(b"PLTE", plte)
    out += chunk(b"IDAT", zlib.compress(b"".join(b"\0" + r for r in rows)))
    return out + chunk(b"IEND", b"")


seeds = {
    "bmp_in": {
        "1bit": bmp(9, 3, 1),
        "4bit_short_palette": bmp(5, 3, 4, entries=3),
        "8bit_top_down": bmp(4, 3, 8, top_down=True, entries=16),
        "24bit": bmp(3, 3, 24),
        "32bit_bitfields": bmp(3, 2, 32, bitfields=True),
        "32bit_v5_top_down": bmp(2, 2, 32, top_down=True, header=124, bitfields=True),
        "8bit_v4": bmp(3, 2, 8, header=108, entries=4),
    },
    "png_in": {
        "indexed_1bit": png(9, 2, 1, 3, [b"\xa5\x80", b"\x5a\x00"], bytes(range(6))),
        "indexed_2bit": png(5, 2, 2, 3, [b"\x1a\x80", b"\x24\x40"], bytes(range(9))),
        "indexed_4bit": png(3, 1, 4, 3, [b"\x21\x00"], bytes(range(9))),
        "indexed_8bit": png(2, 2, 8, 3, [b"\x00\x01", b"\x01\x00"], bytes(range(6))),
        "rgb": png(2, 1, 8, 2, [bytes(range(6))]),
        "rgba": png(1, 2, 8, 6, [b"\1\2\3\4", b"\5\6\7\x08"]),
        "grey16": png(2, 1, 16, 0, [b"\x12\x34\x56\x78"]),
    },
}
for target, files in seeds.items():
    os.makedirs(os.path.join(corpus, target), exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(corpus, target, name), "wb") as f:
            f.write(data)
