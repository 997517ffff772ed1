"""What both rigs of real terminals share: the children they start (each in a
process group of its own, ended last first), how much slower than an idle
machine this one is now, and the X display the terminals run on (Xvfb on a
free display number), its screenshots and xdotool."""

import os
import signal
import subprocess
import time

from PIL import ImageGrab

children = []
display = None  # ":N" once start_display has run


def spawn(argv, **kw):
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, start_new_session=True, **kw)
    children.append(child)
    return child


def end(started):
    """Ends those children (each in its own process group), last first."""
    for child in reversed(started):
        if child.poll() is None:
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except OSError:
                pass
            child.wait()


def slowness():
    """How much longer than on an idle machine a step may take now: the load
    per core (at least 1, at most 10), or OXL_RIG_SLOW when set."""
    if os.environ.get("OXL_RIG_SLOW"):
        return float(os.environ["OXL_RIG_SLOW"])
    return min(10.0, max(1.0, os.getloadavg()[0] / (os.cpu_count() or 1)))


def start_display(size):
    """Xvfb of that size ("1024x768x24") on a display number it picks."""
    global display
    read, write = os.pipe()
    spawn(["Xvfb", "-displayfd", str(write), "-screen", "0", size, "-nolisten", "tcp"],
          pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    deadline = time.monotonic() + 20 * slowness()
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        raise SystemExit("FAIL: Xvfb did not start")
    display = ":" + number.decode().strip()
    return display


def grab():
    return ImageGrab.grab(xdisplay=display).convert("RGB")


def xdotool(*args):
    subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
