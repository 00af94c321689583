#!/usr/bin/env python3
"""Rewrites fuzz/corpus/vcdiff: the seeds of fuzz_vcdiff.

Patch seeds are the flag byte 0, the source's length (2 bytes, little
endian), the source and the patch: xdelta3's (-S none, with and without -n,
with and without a source, one window and several) and windows put together
here that use every instruction and address mode. Round-trip seeds are the
flag byte (bit 0 set, the window size above it) and a source.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "corpus", "vcdiff")


def varint(n):
    digits = [n & 0x7F]
    n >>= 7
    while n:
        digits.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(digits))


def window(target_size, data, inst, addr, segment=None, adler=None):
    encoding = varint(target_size) + b"\0" + varint(len(data)) + varint(len(inst)) + varint(len(addr))
    if adler is not None:
        encoding += struct.pack(">I", adler)
    encoding += data + inst + addr
    indicator = (1 if segment else 0) | (4 if adler is not None else 0)
    out = bytes([indicator])
    if segment:
        out += varint(segment[0]) + varint(segment[1])
    return out + varint(len(encoding)) + encoding


HEADER = b"\xd6\xc3\xc4\x00\x00"


def seed(source, patch):
    return b"\0" + struct.pack("<H", len(source)) + source + patch


def xdelta3(source, target, options):
    with tempfile.TemporaryDirectory() as d:
        s, t, p = (os.path.join(d, n) for n in ("s", "t", "p"))
        open(s, "wb").write(source)
        open(t, "wb").write(target)
        args = ["xdelta3", "-e", "-S", "none", "-f"] + options
        if source:
            args += ["-s", s]
        subprocess.run(args + [t, p], check=True)
        return open(p, "rb").read()


def main():
    if shutil.which("xdelta3") is None:
        sys.exit("make_vcdiff_seeds: xdelta3 is needed (Debian: xdelta3)")
    rng = random.Random(3284)
    shutil.rmtree(CORPUS, ignore_errors=True)
    os.makedirs(CORPUS)
    seeds = {}

    source = bytes(rng.randrange(256) for _ in range(1500))
    target = bytearray(source)
    target[100:140] = b"\0" * 40
    target[600:600] = b"xyz" * 30
    del target[900:950]
    target += source[10:300]
    target = bytes(target)
    seeds["xdelta3_checksum"] = seed(source, xdelta3(source, target, []))
    seeds["xdelta3_no_checksum"] = seed(source, xdelta3(source, target, ["-n"]))
    seeds["xdelta3_no_source"] = seed(b"", xdelta3(b"", target, []))
    big = bytes(rng.randrange(4) for _ in range(20000))
    bigger = big[:5000] + b"new" * 100 + big[5000:]
    seeds["xdelta3_windows"] = seed(big, xdelta3(big, bigger, ["-W", "16384", "-n"]))

    src16 = b"0123456789ABCDEF"
    # SELF 2; near 0 + 3; ADD "ab"; HERE 9 back; near 1 + 1; same 2;
    # overlapping HERE 2 back; RUN 3; then ADD 1 + COPY 4 (code 163).
    inst = bytes([20, 19 + 32 + 2, 3, 19 + 16 + 1, 19 + 48 + 1, 19 + 96 + 1, 19 + 16 + 3, 0, 3, 163])
    addr = varint(2) + varint(3) + varint(9) + varint(1) + bytes([2]) + varint(2) + varint(0)
    data = b"ab" + b"!" + b"x"
    seeds["every_mode"] = seed(src16, HEADER + window(37, data, inst, addr, segment=(16, 0)))
    seeds["run_and_add"] = seed(b"", HEADER + window(8, b"q" + b"abc", bytes([0, 5, 4]), b""))
    seeds["app_header"] = seed(src16, b"\xd6\xc3\xc4\x00\x04" + varint(5) + b"a//b/" +
                               window(4, b"", bytes([20]), varint(12), segment=(16, 0)))

    seeds["round_trip_small_windows"] = bytes([1 | (15 << 1)]) + bytes(rng.randrange(256) for _ in range(300))
    seeds["round_trip_window_1"] = bytes([1]) + bytes(rng.randrange(256) for _ in range(40))
    for name, data in seeds.items():
        open(os.path.join(CORPUS, name), "wb").write(data)
    print(f"{len(seeds)} seeds, {sum(map(len, seeds.values()))} bytes in {os.path.relpath(CORPUS)}")


if __name__ == "__main__":
    main()
