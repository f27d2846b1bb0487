#!/usr/bin/env python3
"""Prints the command line of a desktop entry's Exec key, one argument a line.

    desktop-exec.py FILE.desktop

Undoes the entry's string escapes, then splits and unquotes the value by the
quoting rules of freedesktop.org's desktop entries, and turns "%%" into "%".
Exits 1 with a message when the value breaks those rules or holds a field
code other than "%%".
"""

import sys

RESERVED = set(' \t\n"\'\\><~|&;$*?#()`')
STRING_ESCAPES = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\", ";": ";"}


def exec_value(path):
    """Returns the Exec value of the [Desktop Entry] group, string escapes undone."""
    group = None
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("["):
            group = line
        elif group == "[Desktop Entry]" and line.startswith("Exec="):
            raw, out, i = line[len("Exec="):], [], 0
            while i < len(raw):
                if raw[i] == "\\" and i + 1 < len(raw) and raw[i + 1] in STRING_ESCAPES:
                    out.append(STRING_ESCAPES[raw[i + 1]])
                    i += 2
                else:
                    out.append(raw[i])
                    i += 1
            return "".join(out)
    sys.exit(f"desktop-exec.py: {path} has no Exec key")


def arguments(value):
    """Returns the arguments of an Exec value."""
    args, i = [], 0
    while i < len(value):
        if value[i] == " ":
            i += 1
            continue
        word = []
        if value[i] == '"':
            i += 1
            while i < len(value) and value[i] != '"':
                if value[i] == "\\":
                    if i + 1 >= len(value) or value[i + 1] not in '"`$\\':
                        sys.exit("desktop-exec.py: a backslash in quotes escapes no allowed character")
                    i += 1
                word.append(value[i])
                i += 1
            if i >= len(value):
                sys.exit("desktop-exec.py: a quote is not closed")
            i += 1
        else:
            while i < len(value) and value[i] != " ":
                if value[i] in RESERVED:
                    sys.exit(f"desktop-exec.py: reserved character {value[i]!r} outside quotes")
                word.append(value[i])
                i += 1
        text = "".join(word)
        if "%" in text.replace("%%", ""):
            sys.exit("desktop-exec.py: a field code other than %%")
        args.append(text.replace("%%", "%"))
    return args


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: desktop-exec.py FILE.desktop")
    for arg in arguments(exec_value(sys.argv[1])):
        print(arg)
