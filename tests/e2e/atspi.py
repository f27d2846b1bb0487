#!/usr/bin/env python3
"""An assistive client for the window tests: reads the program through AT-SPI
as a screen reader does.

    atspi.py tree PID
        Prints "depth|role|name|description|childcount" for every accessible
        object of the program whose process id is PID, depth first.

    atspi.py markers PID
        Prints "name|description|x|y|width|height" for each child of the map
        panel (the panel whose children are the markers), in their order.

    atspi.py paths PID
        Prints "name|path" for each child of the map panel, in their order:
        the object path by which a client knows the child.

    atspi.py children PID
        Asks the program for the map panel's children in one GetChildren
        call, as a screen reader's cache does, and prints
        "count|first name|last name".

    atspi.py press PID NAME
        Does the "Press" action of the map panel's child named NAME.

    atspi.py stale PID NAME FILE
        Holds the map panel's child named NAME: adds "held" to FILE, waits
        for a line "go" in FILE, then does its "Press" action and prints
        "pressed" when the program did it, "refused" when it reported failure.

    atspi.py watch PID FILE
        Listens for changes of the map panel's children's descriptions: adds
        the line "ready" to FILE once listening, then "NAME|DESCRIPTION" for
        each change it hears, until $E2E_WAIT seconds have passed.

Waits up to $E2E_WAIT seconds (10 unless set) for the program to appear on
the accessibility bus, which $DBUS_SESSION_BUS_ADDRESS leads to. Exits 1 with
a reason on stderr when the program or what is asked for is not found.
"""

import os
import sys
import time

import pyatspi


def application(pid):
    """Returns the accessible application of the process pid, waiting for it."""
    deadline = time.monotonic() + float(os.environ.get("E2E_WAIT", "10"))
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:  # an application that went away while asked
                continue
        if time.monotonic() > deadline:
            sys.exit(f"atspi: no application with process id {pid} on the accessibility bus")
        time.sleep(0.1)


def walk(node, depth=0):
    """Yields (depth, node) for node and everything under it, depth first."""
    yield depth, node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def map_panel(app):
    """Returns the map panel: the one child of the main window in the role
    of a panel (the control panel is a filler that groups the controls)."""
    for _, node in walk(app):
        if node.getRoleName() == "frame":
            panels = [node.getChildAtIndex(i) for i in range(node.childCount)]
            panels = [p for p in panels if p is not None and p.getRoleName() == "panel"]
            if len(panels) == 1:
                return panels[0]
    sys.exit("atspi: the main window has no map panel")


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    command, pid = argv[1], int(argv[2])
    app = application(pid)
    if command == "tree":
        for depth, node in walk(app):
            print(f"{depth}|{node.getRoleName()}|{node.name}|{node.description}|{node.childCount}")
    elif command == "markers":
        panel = map_panel(app)
        for i in range(panel.childCount):
            marker = panel.getChildAtIndex(i)
            box = marker.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            print(f"{marker.name}|{marker.description}|{box.x}|{box.y}|{box.width}|{box.height}")
    elif command == "paths":
        panel = map_panel(app)
        for i in range(panel.childCount):
            marker = panel.getChildAtIndex(i)
            print(f"{marker.name}|{marker.path}")
    elif command == "children":
        children(map_panel(app))
    elif command == "press" and len(argv) == 4:
        panel = map_panel(app)
        for i in range(panel.childCount):
            marker = panel.getChildAtIndex(i)
            if marker.name == argv[3]:
                action = marker.queryAction()
                for k in range(action.nActions):
                    if action.getName(k) == "Press":
                        action.doAction(k)
                        return
                sys.exit(f"atspi: {argv[3]} has no Press action")
        sys.exit(f"atspi: the map panel has no child named {argv[3]}")
    elif command == "stale" and len(argv) == 5:
        stale(map_panel(app), argv[3], argv[4])
    elif command == "watch" and len(argv) == 4:
        watch(argv[3])
    else:
        sys.exit(__doc__)


def children(panel):
    """Prints how many children one GetChildren call of panel answers, and the first and last one's names."""
    from gi.repository import Gio, GLib

    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    wait = int(float(os.environ.get("E2E_WAIT", "10")) * 1000)

    def call(name, path, method, signature):
        return bus.call_sync(name, path, "org.a11y.atspi.Accessible", method, None, GLib.VariantType(signature),
                             Gio.DBusCallFlags.NONE, wait, None).unpack()[0]

    refs = call(panel.app.bus_name, panel.path, "GetChildren", "(a(so))")
    names = [call(name, path, "GetName", "(v)") for name, path in (refs[:1] + refs[-1:])] if refs else ["", ""]
    print(f"{len(refs)}|{names[0]}|{names[-1]}")


def stale(panel, name, path):
    """Presses the child named name of panel once path says "go"."""
    marker = next((panel.getChildAtIndex(i) for i in range(panel.childCount)
                   if panel.getChildAtIndex(i).name == name), None)
    if marker is None:
        sys.exit(f"atspi: the map panel has no child named {name}")
    with open(path, "a") as out:
        out.write("held\n")
    deadline = time.monotonic() + float(os.environ.get("E2E_WAIT", "10"))
    while "go" not in open(path).read().split():
        if time.monotonic() > deadline:
            sys.exit("atspi: no go")
        time.sleep(0.1)
    try:
        action = marker.queryAction()
        done = any(action.getName(k) == "Press" and action.doAction(k) for k in range(action.nActions))
    except Exception:  # the program answers with an error
        done = False
    print("pressed" if done else "refused")


def watch(path):
    """Writes the description changes of markers to path, as a screen reader hears them."""
    from gi.repository import GLib

    out = open(path, "a", buffering=1)

    def changed(event):
        try:
            parent = event.source.parent
            if parent is not None and parent.getRoleName() == "panel":
                out.write(f"{event.source.name}|{event.source.description}\n")
        except Exception:  # a marker that went away while asked
            pass

    # The registration is done when the call returns: from then on the program hears of the listener.
    pyatspi.Registry.registerEventListener(changed, "object:property-change:accessible-description")
    out.write("ready\n")
    GLib.timeout_add_seconds(int(float(os.environ.get("E2E_WAIT", "10"))), lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main(sys.argv)
