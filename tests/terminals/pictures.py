# The picture rig: oxlview in the terminals that draw pixels (xterm as a
# VT340, mlterm, Konsole, kitty) under Xvfb, as detected (no --graphics),
# its screenshots held to the headless machine's raster of the same keys
# (tools/artpng --run pictures.keys), dot by dot.
#
#   python3 pictures.py OXLVIEW ARTPNG SOURCE [NAME...]
#
# In each terminal a script marks the text area's corner with two blue cells,
# asks oxlview --terminal-info what it detects (it must choose pictures), then
# runs oxlview; keys go in with xdotool. Checked, on the device menu, the title
# (what of it stands still over four moments of the headless run, the
# scroller's rows left out), the file menu, the NFO and its next page; the
# fade from the title to the file menu (its bright dots through four levels
# or more, rising from the darkest to the raster's): at every dot whose 3x3 neighbourhood in the
# raster is one colour, the screenshot's pixel at the dot's centre, placed as
# the largest 4:3 picture in the text area centred to the cell (sixel leaves
# the last row and a strip free), is the raster's colour within 3 per channel
# (sixel registers are percentages); then exit status 0 and the screen given
# back (the blue cells where they were, nothing of the picture left).
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

import xrig
from xrig import children, end, grab, slowness, spawn, xdotool

OXLVIEW, ARTPNG, SOURCE = (os.path.abspath(p) for p in sys.argv[1:4])
ONLY = sys.argv[4:]
WORK = tempfile.mkdtemp(prefix="oxl-pictures.")
TOLERANCE = 3
ALLOWED = 0.002  # of the dots compared: a cursor's blink, an edge's rounding
SHOTS = ("device", "title", "title2", "title3", "title4", "files", "nfo", "page")
# The title's scroller: text rows 2 to 6, where a dot black at four moments
# may still be a letter at the fifth.
SCROLLER = range(2 * 16, 7 * 16)
# The logo's animation and its band, text rows 10 to 21: they cycle every three
# seconds, so four moments of the headless run leave dots that the band crosses
# at others, and a terminal caught between them (as a busy machine catches it)
# differs there. Every frame of it is held to the raster by the renderer's own
# replay tests; here the rows that stand still are.
ANIMATED = set(SCROLLER) | set(range(10 * 16, 22 * 16))


def cleanup():
    end(children)
    shutil.rmtree(WORK, ignore_errors=True)


def wait_for(condition, seconds, step=0.05):
    deadline = time.monotonic() + seconds * slowness()
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(step)
    return condition()


COLUMNS, ROWS = 100, 32
TERMINALS = [
    ("xterm -ti vt340", "xterm",
     lambda cmd: ["xterm", "-ti", "vt340", "-geometry", "130x45+0+0", "-e", *cmd], 130, 45),
    ("mlterm", "mlterm",
     lambda cmd: ["mlterm", "--sb=false", "-g", "%dx%d+0+0" % (COLUMNS, ROWS), "-e", *cmd],
     COLUMNS, ROWS),
    ("konsole", "konsole",
     lambda cmd: ["konsole", "--nofork", "--hide-menubar", "--hide-tabbar", "-p",
                  "TerminalColumns=%d" % COLUMNS, "-p", "TerminalRows=%d" % ROWS, "-e", *cmd],
     COLUMNS, ROWS),
    ("kitty", "kitty",
     lambda cmd: ["kitty", "-o", "initial_window_width=%dc" % COLUMNS, "-o",
                  "initial_window_height=%dc" % ROWS, "-o", "remember_window_size=no", *cmd],
     COLUMNS, ROWS),
]

INSIDE = r'''#!/bin/bash
# Two blue cells at the corner, until the rig has seen them.
printf '\e[H\e[2J\e[48;2;0;0;255m  \e[0m'
stty size > "$1/size"
touch "$1/marked"
while [ ! -e "$1/go" ]; do sleep 0.05; done
"$2" --terminal-info > "$1/info" 2>&1
cd "$3" && SDL_AUDIODRIVER=dummy "$2"
echo $? > "$1/status"
while [ ! -e "$1/done" ]; do sleep 0.05; done
'''


class Failure(Exception):
    pass


def expected_shots():
    out = os.path.join(WORK, "expected")
    os.mkdir(out)
    subprocess.run([ARTPNG, "--run", os.path.join(SOURCE, "tests/terminals/pictures.keys"),
                    "--pack", os.path.join(SOURCE, "pack"), "-o", out], check=True)
    return {name: Image.open(os.path.join(out, name + ".png")).convert("RGB") for name in SHOTS}


def solid_dots(raster, also=(), skip_rows=()):
    """(x, y, colour) of every second dot whose 3x3 neighbourhood is one
    colour (and the same in `also`, rasters of the same screen at other
    moments: what of a moving screen stands still)."""
    px = raster.load()
    others = [other.load() for other in also]
    width, height = raster.size
    dots = []
    for y in range(1, height - 1, 2):
        if y in skip_rows:
            continue
        for x in range(1, width - 1, 2):
            c = px[x, y]
            if all(p[x + dx, y + dy] == c for p in [px, *others]
                   for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                dots.append((x, y, c))
    return dots


def place(columns, rows, cell_w, cell_h, sixel):
    """Where the picture stands: its corner in cells, its size in pixels."""
    area_w = columns * cell_w
    area_h = rows * cell_h - (cell_h + 5 if sixel else 0)
    if area_w * 3 >= area_h * 4:
        h, w = area_h, area_h * 4 // 3
    else:
        w, h = area_w, area_w * 3 // 4
    return (area_w - w) // 2 // cell_w, (area_h - h) // 2 // cell_h, w, h


def sixel_shows(v):
    percent = (v * 100 + 127) // 255
    return (percent * 255 + 50) // 100


class Run:
    def __init__(self, name, argv_of, columns, rows):
        self.name, self.columns, self.rows = name, columns, rows
        self.dir = tempfile.mkdtemp(prefix="t.", dir=WORK)
        inside = os.path.join(self.dir, "inside.sh")
        with open(inside, "w") as f:
            f.write(INSIDE)
        os.chmod(inside, 0o755)
        env = dict(os.environ, DISPLAY=xrig.display, LIBGL_ALWAYS_SOFTWARE="1", LANG="C.UTF-8",
                   XDG_RUNTIME_DIR=self.dir, HOME=os.path.join(WORK, "home"))
        for word in ("COLORTERM", "TMUX", "STY", "VTE_VERSION", "XTERM_VERSION",
                     "KITTY_WINDOW_ID", "TERM_PROGRAM"):
            env.pop(word, None)
        self.child = spawn(argv_of([inside, self.dir, OXLVIEW, os.path.join(WORK, "pack")]),
                           env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def file(self, name):
        path = os.path.join(self.dir, name)
        return open(path).read() if os.path.exists(path) else None

    def touch(self, name):
        open(os.path.join(self.dir, name), "w").close()

    def marker(self):
        """The blue cells' box: the text area's corner and a cell's size."""
        image = grab()
        px = image.load()
        xs, ys = [], []
        for y in range(0, min(image.size[1], 200)):
            for x in range(0, min(image.size[0], 200)):
                if px[x, y] == (0, 0, 255):
                    xs.append(x)
                    ys.append(y)
        if not xs:
            return None
        return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def compare(image, raster_dots, corner, cells, cell, picture, sixel):
    x0, y0 = corner
    column, row, w, h = picture
    left, top = x0 + column * cell[0], y0 + row * cell[1]
    px = image.load()
    wrong = []
    for x, y, c in raster_dots:
        sx = left + int((x + 0.5) * w / 720)
        sy = top + int((y + 0.5) * h / 400)
        want = tuple(sixel_shows(v) for v in c) if sixel else c
        got = px[sx, sy]
        if any(abs(a - b) > TOLERANCE for a, b in zip(want, got)):
            wrong.append((x, y, want, got))
    return wrong


def fade_seen(files, corner, cell, picture, sixel):
    """The title's fade out and the file menu's fade in, as screenshots taken
    as fast as they come: the file menu's lit dots, summed, must rise through
    at least four levels from their darkest to the raster's."""
    # Every lit dot, thin lines too (its level, not its exact colour, counts):
    # the menu's lines fade in, its bar comes after.
    px_files = files.load()
    bright = [(x, y, px_files[x, y]) for y in range(400) for x in range(720)
              if sum(px_files[x, y]) >= 60][::4]
    if not bright:
        raise Failure("fade: no bright dots in the file menu's raster")
    left = corner[0] + picture[0] * cell[0]
    top = corner[1] + picture[1] * cell[1]
    w, h = picture[2], picture[3]
    levels, times = [], []
    deadline = time.monotonic() + 6 * slowness()
    while time.monotonic() < deadline:
        px = grab().load()
        levels.append(sum(sum(px[left + int((x + 0.5) * w / 720),
                                  top + int((y + 0.5) * h / 400)]) for x, y, _ in bright))
        times.append(time.monotonic())
        if os.environ.get("OXL_PICTURES_DEBUG"):
            print("%.3f %d" % (times[-1], levels[-1]), file=sys.stderr)
        # Done once it has come up from black and stood for half a second.
        lit = [i for i, level in enumerate(levels) if level > 0]
        risen = levels.index(0) if 0 in levels else None
        if risen is not None and lit and lit[-1] > risen:
            standing = [i for i in range(len(levels)) if levels[i] == levels[-1]]
            first = next(i for i in reversed(range(len(levels))) if levels[i] != levels[-1]) + 1 \
                if len(standing) < len(levels) else 0
            if times[-1] - times[first] >= 0.5:
                break
    darkest = len(levels) - 1 - levels[::-1].index(min(levels))
    rising = levels[darkest:]
    steps = sorted(set(rising))
    falls = [i for i in range(1, len(rising)) if rising[i] < rising[i - 1]]
    if len(steps) < 4 or falls:
        raise Failure("fade: %d levels from the darkest in %d shots%s: %s"
                      % (len(steps), len(levels), ", falling" if falls else "", rising[:40]))
    return "%d levels in %d shots" % (len(steps), len(levels))


def one_run(name, argv_of, columns, rows, shots):
    run = Run(name, argv_of, columns, rows)
    if not wait_for(lambda: run.file("marked") is not None, 30):
        raise Failure("the terminal did not start")
    box = wait_for(run.marker, 10)
    if box is None:
        raise Failure("the blue cells did not show")
    corner = box[0], box[1]
    # The screen before the run, once it stands (Konsole shows its size a moment).
    shots_seen = [grab()]

    def steady():
        time.sleep(0.5)
        shots_seen.append(grab())
        return len(shots_seen) >= 4 and all(
            shot.tobytes() == shots_seen[-1].tobytes() for shot in shots_seen[-4:])
    wait_for(steady, 10, 0)
    before = shots_seen[-1]
    size = run.file("size").split()
    rows, columns = int(size[0]), int(size[1])
    run.touch("go")
    info = wait_for(lambda: run.file("info"), 20)
    match = re.search(r"^graphics: (\w+) in cells of (\d+)x(\d+) pixels", info or "", re.M)
    if not match:
        raise Failure("no pictures chosen: %s" % (info or "no --terminal-info").strip()
                      .splitlines()[-1:])
    mode, cell = match.group(1), (int(match.group(2)), int(match.group(3)))
    measured = (box[2] - box[0]) / 2, box[3] - box[1]
    if abs(measured[0] - cell[0]) > 0.5 or abs(measured[1] - cell[1]) > 0.5:
        raise Failure("cells of %dx%d said, %sx%s seen" % (cell + measured))
    sixel = mode == "sixel"
    picture = place(columns, rows, cell[0], cell[1], sixel)
    x, y = corner[0] + picture[0] * cell[0] + picture[2] // 2, corner[1] + picture[1] * cell[1] + 10
    xdotool("mousemove", str(x), str(y))  # no window manager: keys go under the pointer
    facts = {"graphics": mode, "cells": "%dx%d" % cell, "picture": "%dx%d" % picture[2:]}

    def seen(shot, also=(), skip_rows=()):
        dots = solid_dots(shots[shot], [shots[a] for a in also], skip_rows)

        def matches():
            wrong = compare(grab(), dots, corner, (columns, rows), cell, picture, sixel)
            return wrong if len(wrong) > ALLOWED * len(dots) else True
        result = wait_for(lambda: matches() is True, 15, 0.2)
        if not result:
            wrong = matches()
            raise Failure("%s: %d of %d dots differ, e.g. %s" % (shot, len(wrong), len(dots),
                                                                 wrong[:3]))
        facts[shot] = "%d dots" % len(dots)

    seen("device")
    xdotool("key", "Return")
    time.sleep(3)
    seen("title", ("title2", "title3", "title4"), ANIMATED)  # what of it stands still
    if os.environ.get("OXL_PICTURES_DEBUG"):
        print("%.3f space" % time.monotonic(), file=sys.stderr)
    xdotool("key", "space")
    facts["fade"] = fade_seen(shots["files"], corner, cell, picture, sixel)
    seen("files")
    xdotool("key", "Return")
    seen("nfo")
    xdotool("key", "Next")
    seen("page")
    xdotool("key", "Escape")
    time.sleep(0.5)
    xdotool("key", "Up")
    time.sleep(0.3)
    xdotool("key", "Return")
    status = wait_for(lambda: run.file("status"), 20)
    if status is None or status.strip() != "0":
        raise Failure("exit status %s" % (status or "none").strip())

    # Given back: the screen as before the run, the blue cells where they were.
    # The cursor's cell after the marker blinks (kitty's stops after a while):
    # left out of the compare.
    cursor = (box[2], box[1], box[2] + cell[0] + 2, box[3] + 2)

    def without_cursor(image):
        image = image.copy()
        image.paste((0, 0, 0), cursor)
        return image

    def given_back():
        now = without_cursor(grab().crop((0, 0, before.size[0], before.size[1])))
        diff = sum(1 for a, b in zip(now.getdata(), without_cursor(before).getdata()) if a != b)
        return diff < 50 and run.marker() == box
    if not wait_for(given_back, 10, 0.2):
        keep = os.environ.get("OXL_PICTURES_KEEP")
        if keep:  # the two screens, to look at
            before.save(os.path.join(keep, "before.png"))
            grab().save(os.path.join(keep, "after.png"))
        raise Failure("the screen was not given back as it was")
    run.touch("done")
    return facts


def main():
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        print("SKIP: the picture rig needs Xvfb and xdotool")
        print("0 passed, 0 failed, 1 skipped")
        return 0
    xrig.start_display("1280x1024x24")
    shutil.copytree(os.path.join(SOURCE, "pack"), os.path.join(WORK, "pack"))
    os.mkdir(os.path.join(WORK, "home"))
    shots = expected_shots()
    passed = failed = skipped = 0
    for name, program, argv_of, columns, rows in TERMINALS:
        if ONLY and name not in ONLY:
            continue
        if not shutil.which(program):
            print("SKIP %s: %s is not installed" % (name, program))
            skipped += 1
            continue
        started = time.monotonic()
        try:
            facts = one_run(name, argv_of, columns, rows, shots)
            print("PASS %s (%.1f s): %s" % (name, time.monotonic() - started, facts))
            passed += 1
        except Failure as why:
            print("FAIL %s (%.1f s): %s" % (name, time.monotonic() - started, why))
            failed += 1
        finally:
            end(children[1:])  # the terminal of this run; Xvfb stays
            del children[1:]
        sys.stdout.flush()
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    finally:
        cleanup()
