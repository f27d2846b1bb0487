#!/usr/bin/env python3
"""Prints the text of the X clipboard, as a program pasting it would get it.

    clipboard.py

Asks the owner of the CLIPBOARD selection on the display named by $DISPLAY
for its text (UTF8_STRING) through libX11 and prints it. Exits 1 when no
program owns the clipboard or none answers within a few seconds.
"""

import ctypes
import ctypes.util
import select
import sys

SELECTION_NOTIFY = 31
NONE = 0
ANY_PROPERTY_TYPE = 0
CURRENT_TIME = 0
WAIT_SECONDS = 5


class XSelectionEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("requestor", ctypes.c_ulong),
        ("selection", ctypes.c_ulong),
        ("target", ctypes.c_ulong),
        ("property", ctypes.c_ulong),
        ("time", ctypes.c_ulong),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xselection", XSelectionEvent), ("pad", ctypes.c_long * 24)]


def main():
    name = ctypes.util.find_library("X11")
    if not name:
        sys.exit("clipboard.py: libX11 not found")
    x11 = ctypes.CDLL(name)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 \
        + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XConvertSelection.argtypes = [ctypes.c_void_p] + [ctypes.c_ulong] * 5
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x11.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
        ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
    x11.XFree.argtypes = [ctypes.c_void_p]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("clipboard.py: cannot open the display")
    clipboard = x11.XInternAtom(display, b"CLIPBOARD", 0)
    if x11.XGetSelectionOwner(display, clipboard) == NONE:
        sys.exit("clipboard.py: no program owns the clipboard")
    window = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
    target = x11.XInternAtom(display, b"UTF8_STRING", 0)
    prop = x11.XInternAtom(display, b"FLOORMAP_PASTE", 0)
    x11.XConvertSelection(display, clipboard, target, prop, window, CURRENT_TIME)
    x11.XFlush(display)

    event = XEvent()
    while True:
        if not x11.XPending(display):
            ready, _, _ = select.select([x11.XConnectionNumber(display)], [], [], WAIT_SECONDS)
            if not ready:
                sys.exit("clipboard.py: the clipboard's owner did not answer")
            continue
        x11.XNextEvent(display, ctypes.byref(event))
        if event.type == SELECTION_NOTIFY:
            break
    if event.xselection.property == NONE:
        sys.exit("clipboard.py: the clipboard holds no text")

    kind, fmt = ctypes.c_ulong(), ctypes.c_int()
    count, after = ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.POINTER(ctypes.c_ubyte)()
    x11.XGetWindowProperty(display, window, prop, 0, 1 << 20, 1, ANY_PROPERTY_TYPE, ctypes.byref(kind),
                           ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
    text = bytes(data[:count.value]) if data else b""
    if data:
        x11.XFree(data)
    sys.stdout.write(text.decode("utf-8", "replace"))


if __name__ == "__main__":
    main()
