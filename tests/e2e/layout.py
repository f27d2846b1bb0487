#!/usr/bin/env python3
"""Prints the values of a layout file for the window tests to compare.

    layout.py FILE

Prints one line per value, "section.key=value", in the order of the file,
section and key names in lower case (the program finds them in any case),
blanks around names and values taken away. Lines outside a section, blank
lines and comment lines (starting with ";" or "#") are left out. A section
header without keys prints as "section." so that every section shows.
"""

import sys


def values(text):
    """Returns the (section, key, value) triples of an INI text; key None for a bare header."""
    section = None
    found = []
    for line in text.splitlines():
        line = line.strip()
        if not line or line[0] in ";#":
            continue
        if line.startswith("[") and "]" in line:
            section = line[1:line.index("]")].strip().lower()
            found.append((section, None, None))
        elif section is not None and "=" in line:
            key, value = line.split("=", 1)
            found.append((section, key.strip().lower(), value.strip()))
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        text = f.read().decode("utf-8", errors="replace")
    for section, key, value in values(text):
        print(f"{section}." if key is None else f"{section}.{key}={value}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
