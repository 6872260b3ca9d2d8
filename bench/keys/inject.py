# Presses and releases one key through XTEST at a steady rate; prints the wall-clock time of each press.
#   inject.py COUNT INTERVAL_MS [KEYSYM]
import ctypes
import sys
import time

count, interval = int(sys.argv[1]), float(sys.argv[2]) / 1000
keysym_name = sys.argv[3] if len(sys.argv) > 3 else "a"

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("inject.py: no display")
keycode = x11.XKeysymToKeycode(display, x11.XStringToKeysym(keysym_name.encode()))
if not keycode:
    sys.exit(f"inject.py: no key for {keysym_name}")

start = time.monotonic()
for i in range(count):
    # A steady rate: each press at its own slot, whatever the previous one cost.
    slot = start + i * interval
    pause = slot - time.monotonic()
    if pause > 0:
        time.sleep(pause)
    at = time.time()
    xtst.XTestFakeKeyEvent(display, keycode, 1, 0)
    x11.XFlush(display)
    print(f"{at * 1000:.3f}", flush=True)
    time.sleep(min(0.01, interval / 2))
    xtst.XTestFakeKeyEvent(display, keycode, 0, 0)
    x11.XSync(display, 0)
