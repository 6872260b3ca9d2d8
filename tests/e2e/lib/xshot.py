#!/usr/bin/python3
"""Reads what the screen of $DISPLAY shows in a rectangle, as a compositor-free X server has it.

  xshot.py X Y WIDTH HEIGHT
  xshot.py composited

Prints one JSON line: {"width": W, "height": H, "rgb": base64 of W*H*3 bytes, rows top to bottom};
or, for "composited", whether a compositor runs on the screen (true or false).
"""
import base64
import json
import sys

import gi

gi.require_version('Gdk', '3.0')
from gi.repository import Gdk  # noqa: E402


def main():
    Gdk.init([])
    if sys.argv[1:] == ['composited']:
        print(json.dumps(Gdk.Screen.get_default().is_composited()))
        return
    x, y, w, h = (int(v) for v in sys.argv[1:5])
    root = Gdk.get_default_root_window()
    pix = Gdk.pixbuf_get_from_window(root, x, y, w, h)
    if pix is None:
        print('cannot read the screen', file=sys.stderr)
        sys.exit(1)
    data = pix.get_pixels()
    stride, channels = pix.get_rowstride(), pix.get_n_channels()
    out = bytearray()
    for row in range(pix.get_height()):
        start = row * stride
        for col in range(pix.get_width()):
            p = start + col * channels
            out += data[p:p + 3]
    print(json.dumps({'width': pix.get_width(), 'height': pix.get_height(), 'rgb': base64.b64encode(bytes(out)).decode()}))


main()
