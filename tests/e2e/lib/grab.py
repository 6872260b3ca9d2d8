#!/usr/bin/python3
"""Holds the pointer and keyboard grab of the test's display, as another program's open menu would.

  grab.py

Prints {"event": "grabbed"} once the grab is held, then keeps it until it is ended.
"""
import json
import sys

import gi

gi.require_version('Gdk', '3.0')
gi.require_version('Gtk', '3.0')
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def grab(win):
    seat = Gdk.Display.get_default().get_default_seat()
    status = seat.grab(win.get_window(), Gdk.SeatCapabilities.ALL, True, None, None, None, None)
    if status != Gdk.GrabStatus.SUCCESS:
        print(json.dumps({'event': 'failed', 'status': status.value_nick}), flush=True)
        sys.exit(1)
    print(json.dumps({'event': 'grabbed'}), flush=True)
    return False


win = Gtk.Window(type=Gtk.WindowType.POPUP)
win.move(0, 0)
win.resize(1, 1)
win.show()
GLib.idle_add(grab, win)
Gtk.main()
