#!/usr/bin/env python3
"""Prints what a Windows shortcut (.lnk) starts, for the package test.

    shortcut.py FILE.lnk

Prints three lines, "target=", "folder=" and "icon=": the program's path
(the local base path of the link's information), its working folder and its
icon location ("" when the link has none). Exits 1 when the file is no
shell link.
"""

import struct
import sys

LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")
HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON, IS_UNICODE = (
    1 << bit for bit in range(8))


def utf16_at(data, at):
    """Returns the zero-terminated UTF-16 string at offset at."""
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le")


def read_link(data):
    """Returns (target, working folder, icon location) of a shell link's bytes."""
    if len(data) < 0x4C or struct.unpack_from("<I", data)[0] != 0x4C or data[4:20] != LINK_CLSID:
        raise ValueError("not a shell link")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = ""
    if flags & HAS_LINK_INFO:
        size, header, info_flags, _, local_base = struct.unpack_from("<IIIII", data, at)
        if info_flags & 1:   # VolumeIDAndLocalBasePath
            if header >= 0x24:   # the path also in UTF-16
                target = utf16_at(data, at + struct.unpack_from("<I", data, at + 0x1C)[0])
            else:
                target = data[at + local_base:data.index(b"\0", at + local_base)].decode("latin-1")
        at += size
    strings = {}
    for flag in (HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON):
        if flags & flag:
            count = struct.unpack_from("<H", data, at)[0]
            at += 2
            if flags & IS_UNICODE:
                strings[flag] = data[at:at + 2 * count].decode("utf-16-le")
                at += 2 * count
            else:
                strings[flag] = data[at:at + count].decode("latin-1")
                at += count
    # Wine counts the terminating zero in.
    return target, strings.get(HAS_WORKING_DIR, "").rstrip("\0"), strings.get(HAS_ICON, "").rstrip("\0")


def main():
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} FILE.lnk", file=sys.stderr)
        sys.exit(2)
    try:
        with open(sys.argv[1], "rb") as link:
            target, folder, icon = read_link(link.read())
    except (OSError, ValueError, struct.error) as error:
        print(f"{sys.argv[1]}: {error}", file=sys.stderr)
        sys.exit(1)
    print(f"target={target}\nfolder={folder}\nicon={icon}")


if __name__ == "__main__":
    main()
