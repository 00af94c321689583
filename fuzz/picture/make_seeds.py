#!/usr/bin/env python3
"""Writes the seeds of the picture-reader fuzz targets, fuzz/corpus/bmp_in
and fuzz/corpus/png_in: small files of each depth and kind the readers take
(for BMP also RLE8, RLE4, the OS/2 header and 16-bit pixels), made with
struct and zlib alone."""
import os
import struct
import sys
import zlib

corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "corpus")


def bmp(width, height, bpp, top_down=False, header=40, entries=None, bitfields=False,
        masks=(0xFF0000, 0xFF00, 0xFF)):
    if entries is None:
        entries = 1 << bpp if bpp <= 8 else 0
    stride = (width * bpp + 31) // 32 * 4
    masks = struct.pack("<3I", *masks) if bitfields else b""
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
            elif bpp == 16:
                row[2 * x:2 * x + 2] = struct.pack("<H", (x * 2141 + y * 977) & 0xFFFF)
            else:
                at = x * bpp // 8
                row[at:at + 3] = bytes((x * 30 % 256, y * 50 % 256, 99))
        rows += bytes(row)
    offset = 14 + len(info) + len(masks) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + info + masks + palette + rows


def rle_bmp(width, height, rle4, stream, entries=16):
    palette = b"".join(bytes((i * 16 % 256, 255 - i, i, 0)) for i in range(entries))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4 if rle4 else 8, 2 if rle4 else 1,
                       len(stream), 2835, 2835, entries, 0)
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(stream), 0, 0, offset) + info + palette + stream


def os2_bmp(width, height, bpp):
    """The 12-byte header, 3-byte palette entries."""
    entries = 1 << bpp if bpp <= 8 else 0
    stride = (width * bpp + 31) // 32 * 4
    palette = b"".join(bytes((i * 40 % 256, 255 - i, i * 7 % 256)) for i in range(entries))
    rows = bytes((i * 37 + 5) % (256 if bpp > 8 else entries) for i in range(stride * height))
    offset = 26 + len(palette)
    return (b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) +
            struct.pack("<IHHHH", 12, width, height, 1, bpp) + palette + rows)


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
        # Runs, an absolute run with its pad byte, a delta, ends of line, the
        # end of bitmap; RLE4 with an odd absolute run and a run of two colours.
        "rle8": rle_bmp(5, 3, False, bytes((3, 1, 2, 2, 0, 0, 0, 3, 4, 5, 6, 0, 0, 2, 1, 1, 1, 7,
                                            0, 0, 0, 1))),
        "rle4": rle_bmp(7, 3, True, bytes((7, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 2, 2, 0,
                                           0, 0, 3, 0x9A, 4, 0xBC, 0, 1))),
        "os2_8bit": os2_bmp(3, 2, 8),
        "os2_4bit": os2_bmp(5, 2, 4),
        "os2_24bit": os2_bmp(2, 2, 24),
        "16bit_555": bmp(4, 3, 16),
        "16bit_565_bitfields": bmp(3, 2, 16, bitfields=True, masks=(0xF800, 0x07E0, 0x001F)),
        "16bit_v5_top_down": bmp(3, 2, 16, top_down=True, header=124, bitfields=True,
                                 masks=(0x0F00, 0x00F0, 0x000F)),
        "24bit_bitfields": bmp(3, 2, 24, bitfields=True),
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
