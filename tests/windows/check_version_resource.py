#!/usr/bin/env python3
"""Reads the .exe's resources back with wrestool (icoutils): the version
information must name the program and its version as Explorer's Details tab
shows them, and an icon must be there.

    check_version_resource.py WRESTOOL EXE VERSION
"""
import struct
import subprocess
import sys


def node(data, at):
    """One VS_VERSIONINFO node: (key, value bytes, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_at = at + 6
    key_end = key_at
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_at:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    # wValueLength counts characters in a text node, bytes otherwise.
    size = value_length * 2 if kind == 1 else value_length
    value = data[value_at:value_at + size]
    children = []
    child = (value_at + size + 3) & ~3
    while child < end:
        sub = node(data, child)
        children.append(sub)
        child = (sub[3] + 3) & ~3
    return key, value, children, end


def main():
    wrestool, exe, version = sys.argv[1:4]
    listing = subprocess.run([wrestool, "-l", exe], check=True, capture_output=True,
                             text=True).stdout
    failures = []
    if "type=group_icon" not in listing:
        failures.append("no icon group in the resources:\n" + listing)
    raw = subprocess.run([wrestool, "-x", "--raw", "-t", "16", exe], check=True,
                         capture_output=True).stdout
    key, fixed, children, _ = node(raw, 0)
    if key != "VS_VERSION_INFO" or len(fixed) != 52:
        sys.exit(f"no VS_VERSION_INFO in {exe}")
    signature, _, file_ms, file_ls = struct.unpack_from("<IIII", fixed)
    major, minor = (int(part) for part in version.split(".")[:2])
    if signature != 0xFEEF04BD or (file_ms, file_ls) != ((major << 16) | minor, 0):
        failures.append(f"FILEVERSION {file_ms >> 16}.{file_ms & 0xFFFF}, not {major}.{minor}")
    strings = {}
    for block in children:
        if block[0] == "StringFileInfo":
            for table in block[2]:
                for name, value, _, _ in table[2]:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
    wanted = {
        "FileDescription": "Veltharion Image Extractor",
        "ProductName": "Veltharion Image Extractor",
        "FileVersion": version,
        "ProductVersion": version,
        "OriginalFilename": "veltharion-extract.exe",
    }
    for name, value in wanted.items():
        if strings.get(name) != value:
            failures.append(f"{name}: {strings.get(name)!r}, not {value!r}")
    if "GPL-3.0-or-later" not in strings.get("LegalCopyright", ""):
        failures.append(f"LegalCopyright: {strings.get('LegalCopyright')!r}")
    if failures:
        sys.exit("\n".join(failures))
    print("\n".join(f"{k}: {v}" for k, v in sorted(strings.items())))


if __name__ == "__main__":
    main()
