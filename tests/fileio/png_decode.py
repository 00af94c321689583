"""Decodes a PNG with Pillow for png_out_test: prints the mode, the size,
the palette as red, green, blue bytes in hex ("-" when none) and the pixels
in hex (one byte per index, or red, green, blue per pixel)."""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as img:
    img.load()
    print(img.format, img.mode, img.width, img.height)
    palette = img.getpalette() if img.mode == "P" else None
    print(bytes(palette).hex() if palette else "-")
    print(img.tobytes().hex())
