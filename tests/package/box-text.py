#!/usr/bin/env python3
"""Waits until a running program shows a label with the given text, as the
desktop's accessibility bus (AT-SPI) reports the labels.

    box-text.py TEXT

Run in the session of the program, with its DBUS_SESSION_BUS_ADDRESS; the
program must have been started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
Exits 0 once a label shows TEXT; after ten seconds without one, prints the
labels it saw and exits 1.
"""

import sys
import time

import pyatspi

WAIT_SECONDS = 10


def labels(accessible, found):
    """Adds the names of all labels below accessible to found; returns found."""
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is None:
            continue
        try:
            if child.getRoleName() == "label" and child.name:
                found.append(child.name)
            labels(child, found)
        except Exception:  # a window that closes while it is walked
            continue
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: box-text.py TEXT")
    deadline = time.monotonic() + WAIT_SECONDS
    found = []
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        found = []
        for i in range(desktop.childCount):
            application = desktop.getChildAtIndex(i)
            if application is not None:
                labels(application, found)
        if sys.argv[1] in found:
            return
        time.sleep(0.2)
    sys.exit("no label shows that text; the labels: " + " | ".join(found))


if __name__ == "__main__":
    main()
