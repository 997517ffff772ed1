# The real-terminal rig: oxlview in each terminal emulator Debian has, under
# Xvfb, read back from screenshots and held against the headless machine's
# raster of the same keys (tools/artpng --run rig.keys).
#
#   python3 rig.py OXLVIEW ARTPNG SOURCE [NAME...]
#
# For each terminal, one run: inside.py first reports what the terminal does
# with OSC 4, 24-bit and 256 colours, REP and the alternate screen (read from
# the screen), then runs oxlview there; keys go in with xdotool. Checked:
# the device menu's colours at every cell whose raster is one colour, the
# title's frame bars (the brightest dot of each cell), the fade from the
# title to the file menu (at least four brightness levels, rising, ending at
# the raster's), the file menu, and exit status 0. A terminal that cannot run
# here says SKIP and why. OXL_RIG_TABLE=FILE writes the facts as a Markdown
# table (docs/terminals.md is made from it); OXL_RIG_OPTIONS="--colours palette"
# runs oxlview with those options everywhere (by default "--graphics none": the
# pictures of the terminals that draw pixels are pictures.py's).
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from PIL import Image

import xrig
from xrig import children, grab, slowness, spawn, xdotool

OXLVIEW, ARTPNG, SOURCE = (os.path.abspath(p) for p in sys.argv[1:4])
ONLY = sys.argv[4:]
HERE = os.path.dirname(os.path.abspath(__file__))
WORK = tempfile.mkdtemp(prefix="oxl-rig.")
TOLERANCE = 12  # per channel: fonts differ, colours must not
CELL_W, CELL_H = 9, 16  # the raster's cells

# The cells are checked here, so the terminals that draw pixels draw text too
# (their pictures: pictures.py).
RIG_OPTIONS = os.environ.get("OXL_RIG_OPTIONS", "--graphics none").split()


def cleanup():
    xrig.end(children)
    shutil.rmtree(WORK, ignore_errors=True)


def wait_for(condition, seconds, step=0.02, name=None):
    """Until condition() is true, for `seconds` scaled by the machine's load.
    With a name, a wait past its deadline fails with that step's name."""
    began = time.monotonic()
    deadline = began + seconds * slowness()
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(step)
    result = condition()
    if not result and name:
        raise Failure("%s: still waiting after %.1f s (deadline %.0f s at load %.1f a core)"
                      % (name, time.monotonic() - began, seconds, slowness()))
    return result


class Failure(Exception):
    pass


class Skip(Exception):
    pass


# --- the headless machine's pictures of the same run -------------------------------

def expected_shots():
    out = os.path.join(WORK, "expected")
    os.mkdir(out)
    subprocess.run([ARTPNG, "--run", os.path.join(HERE, "rig.keys"), "--pack",
                    os.path.join(SOURCE, "pack"), "-o", out], check=True)
    return {name: Image.open(os.path.join(out, name + ".png")).convert("RGB")
            for name in ("device", "title", "files")}


def solid_cells(raster):
    """(row, column) -> colour for every cell whose middle is one colour."""
    px = raster.load()
    cells = {}
    for r in range(25):
        for c in range(80):
            x0, y0 = c * CELL_W, r * CELL_H
            colours = {px[x, y] for x in range(x0 + 2, x0 + 7) for y in range(y0 + 3, y0 + 13)}
            if len(colours) == 1:
                cells[(r, c)] = colours.pop()
    return cells


def brightest(image, box):
    px = image.load()
    x0, y0, x1, y1 = box
    best = (0, 0, 0)
    for y in range(y0, y1):
        for x in range(x0, x1):
            if sum(px[x, y]) > sum(best):
                best = px[x, y]
    return best


# --- colours as the terminal should show them -----------------------------------------

CUBE = (0, 95, 135, 175, 215, 255)


def nearest256(rgb):
    """The xterm-256 colour our renderer picks for a standard VGA colour, as
    RGB (colour_map.cpp; the screens checked are not in a fade)."""
    def level(v):
        return min(range(6), key=lambda i: abs(CUBE[i] - v))
    cube = tuple(CUBE[level(v)] for v in rgb)
    cube_d = sum((a - b) ** 2 for a, b in zip(cube, rgb))
    greys = [(8 + 10 * i,) * 3 for i in range(24)]
    grey = min(greys, key=lambda g: sum((a - b) ** 2 for a, b in zip(g, rgb)))
    grey_d = sum((a - b) ** 2 for a, b in zip(grey, rgb))
    return grey if grey_d < cube_d else cube


def levels_in_256(rgb):
    """The lit colours of the 256 a grey passes through as the DAC fades it
    in from black, a 6-bit step at a time."""
    steps = max(rgb) * 63 // 255
    return {nearest256(tuple(round(v * k / steps) for v in rgb)) for k in range(1, steps + 1)} - {
        (0, 0, 0)}


def close(a, b, tolerance=TOLERANCE):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def stroke(want, got):
    """The brightest dot of a thin line: exact, or a font's antialiased stroke
    that covers most of a dot (the same colour at 78% or more)."""
    return close(want, got, 24) or all(w * 0.78 - 8 <= g <= w + 12 for w, g in zip(want, got))


# --- the X display -----------------------------------------------------------------

# --- sshd on 127.0.0.1, made and ended by the rig ---------------------------------------

def start_sshd():
    if not shutil.which("sshd") and not os.path.exists("/usr/sbin/sshd"):
        raise Skip("openssh-server is not installed")
    folder = os.path.join(WORK, "ssh")
    os.mkdir(folder, 0o700)
    for name in ("host", "user"):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                        os.path.join(folder, name)], check=True)
    shutil.copy(os.path.join(folder, "user.pub"), os.path.join(folder, "authorized_keys"))
    with socket.socket() as s:  # a free port on the loopback
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    config = os.path.join(folder, "sshd_config")
    with open(config, "w") as out:
        out.write("ListenAddress 127.0.0.1\nPort %d\nHostKey %s/host\n"
                  "AuthorizedKeysFile %s/authorized_keys\nPasswordAuthentication no\n"
                  "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                  "PidFile %s/sshd.pid\nPermitRootLogin prohibit-password\n"
                  "AcceptEnv LANG LC_*\n" % (port, folder, folder, folder))
    if os.geteuid() == 0:
        os.makedirs("/run/sshd", exist_ok=True)  # its privilege separation folder
    sshd = shutil.which("sshd") or "/usr/sbin/sshd"
    spawn([sshd, "-D", "-e", "-f", config], stderr=open(os.path.join(folder, "sshd.log"), "w"))

    def listening():
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", port)) == 0
    if not wait_for(listening, 10):
        raise Failure("sshd did not start: " + open(os.path.join(folder, "sshd.log")).read())
    user = os.environ.get("USER") or subprocess.run(["id", "-un"], capture_output=True,
                                                    text=True).stdout.strip()
    return ["ssh", "-F", "/dev/null", "-t", "-q", "-p", str(port), "-i",
            os.path.join(folder, "user"), "-o", "StrictHostKeyChecking=no", "-o",
            "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", user + "@127.0.0.1"]


# --- the terminals ---------------------------------------------------------------------

# Every terminal gets a font it names, from the test packages (xfonts-base's
# core "fixed", fonts-dejavu-core's DejaVu Sans Mono), so that what the rig
# sees does not depend on what else the machine has installed (with
# fonts-noto-mono, "monospace" is Noto Sans Mono, whose thin strokes are
# fainter).
FONT = "DejaVu Sans Mono"


def xterm(columns, rows, command, term="xterm"):
    return ["xterm", "-fn", "fixed", "-tn", term, "-geometry", "%dx%d+0+0" % (columns, rows),
            "-e", *command]


def screen(altscreen):
    def argv(c, r, cmd):
        rc = os.path.join(WORK, "screenrc-%s" % ("on" if altscreen else "off"))
        with open(rc, "w") as out:
            out.write("altscreen %s\n" % ("on" if altscreen else "off"))
        # screen draws for the terminal its TERM names: 256 colours for xterm-256color.
        return xterm(c, r, ["screen", "-q", "-c", rc, "-T", "screen-256color", *cmd],
                     "xterm-256color")
    return argv


TERMINALS = [
    # name, the program that must exist, argv(columns, rows, command)
    ("xterm", "xterm", xterm),
    ("rxvt-unicode", "urxvt",
     lambda c, r, cmd: ["urxvt", "-fn", "fixed", "-geometry", "%dx%d+0+0" % (c, r), "-e", *cmd]),
    ("st", "stterm", lambda c, r, cmd: ["stterm", "-f", FONT + ":pixelsize=13", "-g",
                                        "%dx%d+0+0" % (c, r), "-e", *cmd]),
    ("xfce4-terminal", "xfce4-terminal",
     lambda c, r, cmd: ["xfce4-terminal", "--disable-server", "--font=%s 10" % FONT,
                        "--geometry=%dx%d+0+0" % (c, r), "-x", *cmd]),
    ("kitty", "kitty",
     lambda c, r, cmd: ["kitty", "-o", "font_family=" + FONT, "-o", "initial_window_width=%dc" % c,
                        "-o", "initial_window_height=%dc" % r, "-o", "remember_window_size=no",
                        *cmd]),
    ("alacritty", "alacritty",
     lambda c, r, cmd: ["alacritty", "-o", "font.normal.family=" + FONT, "-o",
                        "window.dimensions.columns=%d" % c, "-o",
                        "window.dimensions.lines=%d" % r, "-e", *cmd]),
    ("konsole", "konsole",
     lambda c, r, cmd: ["konsole", "--nofork", "--hide-menubar", "--hide-tabbar", "-p",
                        "Font=%s,10,-1,5,50,0,0,0,0,0" % FONT, "-p", "TerminalColumns=%d" % c,
                        "-p", "TerminalRows=%d" % r, "-e", *cmd]),
    # mlterm takes its fonts from ~/.mlterm/aafont (the rig's HOME: main()).
    ("mlterm", "mlterm", lambda c, r, cmd: ["mlterm", "--sb=false", "-g", "%dx%d+0+0" % (c, r),
                                            "-e", *cmd]),
    ("GNU screen in xterm", "screen", screen(True)),
    # Without altscreen screen keeps no copy of the user's screen: the run ends clean.
    ("GNU screen without altscreen in xterm", "screen", screen(False)),
    ("tmux in xterm", "tmux",
     lambda c, r, cmd: xterm(c, r, ["tmux", "-L", "oxl-rig-%d" % os.getpid(), "-f",
                                    os.path.join(HERE, "tmux.conf"), "new-session",
                                    " ".join("'%s'" % a for a in cmd)], "xterm-256color")),
    # The same tmux with 256 colours forced: the greys' fade through the ramp.
    ("tmux in xterm, --colours 256", "tmux",
     lambda c, r, cmd: xterm(c, r, ["tmux", "-L", "oxl-rig-%d-256" % os.getpid(), "-f",
                                    os.path.join(HERE, "tmux.conf"), "new-session",
                                    " ".join("'%s'" % a for a in cmd)], "xterm-256color")),
    ("SSH to 127.0.0.1 in xterm", "ssh", None),
    ("xterm at 120x40", "xterm", xterm),
    # No virtual console under Xvfb: its palette sequences are checked on the
    # terminal model and on a pseudo-terminal (tests/hosts/terminal).
    ("the Linux console", None, "it needs a virtual console, which Xvfb has not"),
]


class Run:
    def __init__(self, name, argv_of, columns, rows):
        self.name, self.columns, self.rows = name, columns, rows
        self.dir = tempfile.mkdtemp(prefix="t.", dir=WORK)
        self.facts = {}
        options = list(RIG_OPTIONS)
        if "--colours 256" in name:
            options += ["--colours", "256"]
        inside = ["/usr/bin/python3", os.path.join(HERE, "inside.py"), self.dir, OXLVIEW,
                  os.path.join(WORK, "pack"), *options]
        if argv_of is None:  # SSH: the same command on the far side
            ssh = start_sshd()
            inside = [*ssh, "env", "LANG=C.UTF-8", *inside]
            argv_of = xterm
        env = dict(os.environ, DISPLAY=xrig.display, LIBGL_ALWAYS_SOFTWARE="1", LANG="C.UTF-8",
                   XDG_RUNTIME_DIR=self.dir, HOME=os.path.join(WORK, "home"))
        for word in ("COLORTERM", "TMUX", "VTE_VERSION", "XTERM_VERSION", "KITTY_WINDOW_ID",
                     "TERM_PROGRAM", "STY", "WINDOWID"):
            env.pop(word, None)
        self.log = open(os.path.join(self.dir, "terminal.log"), "w")
        self.child = spawn(argv_of(columns, rows, inside), env=env, stdout=self.log,
                           stderr=self.log)

    def file(self, name):
        path = os.path.join(self.dir, name)
        return open(path).read() if os.path.exists(path) else None

    def reached(self, name, seconds=20):
        if not wait_for(lambda: os.path.exists(os.path.join(self.dir, name)) or
                        self.child.poll() is not None, seconds):
            raise Failure("inside.py did not reach '%s'" % name)
        if not os.path.exists(os.path.join(self.dir, name)):
            raise Skip("the terminal ended at once (status %s): %s" %
                       (self.child.returncode, self.log_tail()))

    def go(self, name):
        open(os.path.join(self.dir, name + ".go"), "w").close()

    def log_tail(self):
        self.log.flush()
        text = open(os.path.join(self.dir, "terminal.log"), errors="replace").read().strip()
        return " ".join(text.splitlines()[-2:])[:300] or "no message"

    # The grid from the colour-21 screen: every cell of the terminal.
    def find_grid(self):
        def blue():
            image = grab()
            px = image.load()
            xs, ys = [], []
            for y in range(0, image.height, 2):
                for x in range(0, image.width, 2):
                    r, g, b = px[x, y]
                    if b > 150 and b - r > 100 and b - g > 100:  # 256 colour 21, or near it
                        xs.append(x)
                        ys.append(y)
            # Settled: the same box twice (a multiplexer draws it a moment later).
            box = (min(xs), min(ys), max(xs), max(ys)) if xs else None
            settled = box is not None and box == state.get("box")
            state["box"] = box
            return settled and (xs, ys)
        state = {}
        found = wait_for(blue, 10, 0.1)
        if not found:
            raise Failure("the colour-21 grid does not show")
        xs, ys = found
        columns, rows = (int(n) for n in self.file("size.txt").split())
        left, top, right, bottom = min(xs), min(ys), max(xs) + 2, max(ys) + 2
        self.cell = ((right - left) / columns, (bottom - top) / rows)
        self.origin = (left, top)
        if columns < 80 or rows < 25:
            raise Failure("the terminal is %dx%d, not %dx%d" % (columns, rows, self.columns,
                                                             self.rows))
        self.offset = ((columns - 80) // 2, (rows - 25) // 2)
        self.facts["size"] = "%dx%d, cells %.1fx%.1f px" % (columns, rows, *self.cell)

    def centre(self, row, column, fraction=0.5):
        cw, ch = self.cell
        return (int(self.origin[0] + (self.offset[0] + column + 0.5) * cw),
                int(self.origin[1] + (self.offset[1] + row + fraction) * ch))

    def cell_box(self, row, column):
        cw, ch = self.cell
        x0 = self.origin[0] + (self.offset[0] + column) * cw
        y0 = self.origin[1] + (self.offset[1] + row) * ch
        return (int(x0 + 1), int(y0 + 1), int(x0 + cw - 1), int(y0 + ch - 1))

    # Terminal rows are 1-based here, as inside.py drew them; column 5.
    def probe_colour(self, image, row):
        cw, ch = self.cell
        return image.getpixel((int(self.origin[0] + 5.5 * cw),
                               int(self.origin[1] + (row - 0.5) * ch)))


def probe(run):
    greenish = lambda c: c[1] > 180 and c[0] < 90
    bar = (0, 255, 0)
    shown = lambda image: close(run.probe_colour(image, 8), bar, 40)
    images = {}

    def settle(name, done):
        # Until the screen shows what it should, or a second has passed
        # (then the terminal did not do it).
        run.reached(name)

        def look():
            images[name] = grab()
            return done(images[name])
        wait_for(look, 1.0, 0.05)
        run.go(name)
        return images[name]
    before = settle("before", lambda i: shown(i) and run.probe_colour(i, 2)[0] > 120)
    after = settle("palette", lambda i: greenish(run.probe_colour(i, 2)))
    alternate = settle("alternate", lambda i: not shown(i))
    main = settle("main", shown)
    palette_after, palette_later = run.probe_colour(after, 2), run.probe_colour(main, 2)
    if greenish(palette_after):
        run.facts["osc4"] = "repaints"
    elif greenish(palette_later):
        run.facts["osc4"] = "**no repaint** (only text drawn later)"
    else:
        run.facts["osc4"] = "ignored"
    direct = run.probe_colour(before, 4)
    run.facts["depth"] = ("24-bit" if close(direct, (17, 34, 51), 2) else
                          "24-bit shown as %s" % (direct,))
    run.facts["256"] = "yes" if close(run.probe_colour(before, 6), (95, 135, 175), 2) else \
        "shown as %s" % (run.probe_colour(before, 6),)
    ascii_column, utf8_column = (int(n) for n in run.file("rep.txt").split())
    run.facts["rep"] = {(11, 11): "yes", (11, 2): "ASCII only", (2, 2): "no"}.get(
        (ascii_column, utf8_column), "cursor at %d, %d" % (ascii_column, utf8_column))
    run.facts["alternate"] = ("no" if shown(alternate) else
                              "yes" if shown(main) else "yes, main screen not restored")


def screen_faults(run, image, cells, mode):
    faults = []
    for (r, c), colour in cells.items():
        want = nearest256(colour) if mode == "256" else colour
        got = image.getpixel(run.centre(r, c))
        if not close(got, want):
            faults.append((r + 1, c + 1, want, got))
    return faults


def note(run, what):
    if os.environ.get("OXL_RIG_DEBUG"):
        path = os.path.join(os.environ["OXL_RIG_DEBUG"], "%s-%s.png" % (run.name.replace(" ", "_"), what))
        grab().save(path)
        print("  %.2f %s" % (time.monotonic(), what), flush=True)


def check_screen(run, name, cells, mode, seconds=15):
    result = {}
    note(run, name.replace(" ", "_"))

    def matches():
        result["faults"] = screen_faults(run, grab(), cells, mode)
        return len(result["faults"]) <= len(cells) // 100
    if not wait_for(matches, seconds, 0.05):
        f = result["faults"]
        raise Failure("%s: %d of %d cells differ, e.g. %s" % (name, len(f), len(cells),
                                                            "; ".join("row %d col %d want %s got %s"
                                                                      % x for x in f[:3])))


def bar_colours(image, cell_box, row):
    return [brightest(image, cell_box(row, c)) for c in range(80)]


def check_title(run, expected, mode):
    raster = expected["title"]
    want = {}
    for row in (1, 7):  # the frame bars, rows 2 and 8
        want[row] = [brightest(raster, (c * CELL_W, row * CELL_H, c * CELL_W + CELL_W,
                                        row * CELL_H + CELL_H)) for c in range(80)]
        if mode == "256":
            want[row] = [nearest256(w) for w in want[row]]
    state = {}
    note(run, "title")

    def bars_done():
        image = grab()
        state["bad"] = [(row + 1, c + 1, w, g) for row in want
                        for c, (w, g) in enumerate(zip(want[row],
                                                       bar_colours(image, run.cell_box, row)))
                        if not stroke(w, g)]
        return not state["bad"]
    if not wait_for(bars_done, 15, 0.1):
        raise Failure("title: the frame bars are not as the raster's: %d cells, e.g. %s" % (
            len(state["bad"]), "; ".join("row %d col %d want %s got %s" % b
                                         for b in state["bad"][:3])))


def line_cells(raster):
    """(row, column) -> colour of cells that hold one horizontal line (─ and
    the like) in one colour on black: what the pictures are drawn with."""
    px = raster.load()
    cells = {}
    for r in range(25):
        for c in range(80):
            x0, y0 = c * CELL_W, r * CELL_H
            rows = [{px[x, y] for x in range(x0, x0 + CELL_W)} for y in range(y0, y0 + CELL_H)]
            lit = [colours for colours in rows if colours != {(0, 0, 0)}]
            if len(lit) in (1, 2) and all(len(colours) == 1 for colours in lit):
                colour = next(iter(lit[0]))
                if all(colours == {colour} for colours in lit):
                    cells[(r, c)] = colour
    return cells


GREYS = {"white": (255, 255, 255), "light grey": (170, 170, 170), "dark grey": (85, 85, 85)}


def fade_levels(levels, start):
    """The distinct brightness levels of one cell's samples from `start` on."""
    rising = levels[start:]
    # A screenshot taken while the terminal was half way through a repaint
    # shows one sample darker than both its neighbours: not a level.
    rising = [v for i, v in enumerate(rising)
              if not (0 < i < len(rising) - 1 and v < rising[i - 1] - 12 and v < rising[i + 1] - 12)]
    distinct = []
    for v in rising:
        if not distinct or abs(v - distinct[-1]) > 6:
            distinct.append(v)
    return distinct


def check_fade(run, expected, mode):
    """Screenshots as fast as they come from the key on, of fixed cells of
    the file menu's lines in white, light grey and dark grey: each grey must
    rise through its levels to its own colour, at least four of them (ten
    in 256 colours, which has the grey ramp for them), never falling."""
    lines = line_cells(expected["files"])
    chosen = {name: [cell for cell, colour in sorted(lines.items()) if colour == rgb][:4]
              for name, rgb in GREYS.items()}
    chosen = {name: cells for name, cells in chosen.items() if cells}
    if "white" not in chosen:
        raise Failure("fade: the file menu's raster has no white line to watch")
    finals = {name: nearest256(GREYS[name]) if mode == "256" else GREYS[name] for name in chosen}
    boxes = {name: [run.cell_box(r, c) for r, c in cells] for name, cells in chosen.items()}
    samples = {name: [] for name in chosen}
    xdotool("key", "space")
    deadline = time.monotonic() + 10 * slowness()
    dark = False  # the title fades out first
    white = samples["white"]
    changed = time.monotonic()  # when any of the cells last changed
    while time.monotonic() < deadline:
        image = grab()
        now = time.monotonic()
        for name in chosen:
            samples[name].append(max((brightest(image, box) for box in boxes[name]), key=sum))
            if len(samples[name]) > 1 and samples[name][-1] != samples[name][-2]:
                changed = now
        dark = dark or sum(white[-1]) <= 30
        # Over once every grey stands at its own colour and the picture has
        # not changed for half a second (a multiplexer may hold a step back
        # for a while; a step of the fade itself takes 5 ms).
        if dark and now - changed > 0.5 * slowness() and all(
                stroke(finals[name], samples[name][-1]) for name in chosen):
            break
    note(run, "faded")
    # From the last black sample of the white lines on: the fade in.
    start = max((i for i, s in enumerate(white) if sum(s) <= 30), default=0)
    counts = {}
    # 256 colours have the grey ramp; 24-bit every level (the rig sees 14 of
    # them or more between its screenshots); the palette's repaints come as
    # fast as the terminal makes them (VTE's 10 of white).
    least = {"256": 10, "direct": 14}.get(mode, 4)
    for name in chosen:
        levels = [sum(s) for s in samples[name]]
        # Black is passed over: whether a shot catches a grey still black
        # after the white has left it is chance.
        distinct = [v for v in fade_levels(levels, start) if v > 6]
        if mode == "256":
            # Dark grey's fade meets only nine lit colours of the 256; one
            # may fall between two screenshots.
            least = min(10, len(levels_in_256(GREYS[name])) - 1)
        counts[name] = len(distinct)
        if not stroke(finals[name], samples[name][-1]):
            raise Failure("fade: %s ends at %s, not %s (samples %s)" % (
                name, samples[name][-1], finals[name], levels))
        if any(b < a - 12 for a, b in zip(distinct, distinct[1:])):
            raise Failure("fade: %s not rising: %s" % (name, distinct))
        if len(distinct) < least:
            raise Failure("fade: %s in %d brightness levels (%s) in %d screenshots, fewer than "
                          "%d" % (name, len(distinct), distinct, len(levels), least))
    run.facts["fade"] = "%s levels in %d shots" % (
        ", ".join("%s %d" % (name, n) for name, n in counts.items()), len(white))


# --- the terminal given back ----------------------------------------------------------

USER_CURSOR = (12, 1)  # where inside.py leaves the user's cursor (terminal row, column)


def terminal_box(run):
    columns, rows = (int(n) for n in run.file("size.txt").split())
    cw, ch = run.cell
    return (int(run.origin[0]), int(run.origin[1]), int(run.origin[0] + columns * cw),
            int(run.origin[1] + rows * ch))


def masked(run, image, rows=(), cells=()):
    """The terminal's area with these terminal rows and cells (1-based)
    painted over: the cursor's cell blinks, Ctrl+C's line is the program's."""
    from PIL import ImageDraw
    box = terminal_box(run)
    out = image.crop(box)
    draw = ImageDraw.Draw(out)
    cw, ch = run.cell
    # Two dots more on each side: the grid is found to a dot or two.
    for row in rows:
        draw.rectangle((0, int((row - 1) * ch) - 2, out.width, int(row * ch) + 2),
                       fill=(255, 0, 255))
    for row, column in cells:
        draw.rectangle((int((column - 1) * cw) - 2, int((row - 1) * ch) - 2,
                        int(column * cw) + 2, int(row * ch) + 2), fill=(255, 0, 255))
    return out


def settled_shot(run, step):
    """A screenshot once the terminal's picture has stopped changing (two
    alike 0.15 s apart, the cursor's cell left out)."""
    state = {}

    def still():
        image = grab()
        now = masked(run, image, cells=[USER_CURSOR]).tobytes()
        same = now == state.get("last")
        state["last"], state["image"] = now, image
        return same and image
    time.sleep(0.15)
    return wait_for(still, 10, 0.15, name=step)


def differing_rows(run, before, after, rows_out=()):
    """Terminal rows (1-based) where the two pictures differ at all."""
    a = masked(run, before, rows=rows_out, cells=[USER_CURSOR])
    b = masked(run, after, rows=rows_out, cells=[USER_CURSOR])
    ch = run.cell[1]
    rows = int(round(a.height / ch))
    out = []
    for row in range(1, rows + 1):
        strip = (0, int((row - 1) * ch), a.width, int(row * ch))
        if a.crop(strip).tobytes() != b.crop(strip).tobytes():
            out.append(row)
    return out


def check_given_back(run, way, before, after):
    """Pixel for pixel as before: the swatch and the coloured text (rows 3
    and 5) say whether the palette came back, the rest whether the screen
    did. After Ctrl+C the program's "^C" line (the cursor's row) and the
    row the cursor then stands on are its own."""
    rows_out = (USER_CURSOR[0], USER_CURSOR[0] + 1) if way == "ctrl-c" else ()
    differ = differing_rows(run, before, after, rows_out)
    palette = [r for r in differ if r in (3, 5)]
    rest = [r for r in differ if r not in (3, 5)]
    run.facts["palette given back (%s)" % way] = "yes" if not palette else "**no**"
    run.facts["screen given back (%s)" % way] = "yes" if not rest else "**no**"
    note(run, "after-" + way)
    if differ:
        raise Failure("after %s: not as before in terminal rows %s (%s)" % (
            way, differ, "the palette's rows among them" if palette else "the screen's"))


def check_clean_end(run, way, after):
    """Without an alternate screen: the screen cleared, the note at the top,
    nothing of the user's screen (which the terminal kept no copy of) nor of
    the run's left half drawn."""
    image = masked(run, after, rows=range(1, 5))
    colours = image.getcolors(1 << 16) or []
    colours = [c for n, c in colours if c != (255, 0, 255)]
    run.facts["screen given back (%s)" % way] = "cleared (no altscreen)"
    if len(colours) != 1:
        raise Failure("after %s: the screen below the note is not clean: %d colours" % (
            way, len(colours)))


def check_technique(facts, mode):
    """What oxlview chose must be what this terminal was seen to do (an older
    oxlview that cannot say what it chose is judged by its screens alone)."""
    if not mode:
        return
    rep = facts.get("oxl REP", "")
    if mode == "palette" and facts["osc4"] != "repaints":
        raise Failure("the palette chosen, but OSC 4 here: %s" % facts["osc4"])
    if mode == "direct" and facts["depth"] != "24-bit":
        raise Failure("24-bit chosen, but 24-bit here is %s" % facts["depth"])
    if rep.startswith("yes") and facts["rep"] == "no":
        raise Failure("REP chosen, but this terminal ignores it")
    if rep.startswith("yes") and facts["rep"] == "ASCII only" and "ASCII" not in rep:
        raise Failure("REP of every glyph chosen, but this terminal repeats ASCII only")


def run_terminal(name, program, argv_of, expected):
    columns, rows = (120, 40) if "120x40" in name else (80, 25)
    if program is None:
        raise Skip(argv_of)
    if not shutil.which(program):
        raise Skip("%s is not installed (scripts/packages/terminals.txt)" % program)
    run = Run(name, argv_of, columns, rows)
    try:
        run.reached("grid", 30)
        run.find_grid()
        run.go("grid")
        probe(run)
        x, y = run.centre(12, 40)
        xdotool("mousemove", str(x), str(y))  # no window manager: keys go under the pointer
        run.reached("start")
        info = run.file("info.txt") or ""
        for line in info.splitlines():
            key, _, value = line.partition(": ")
            if key in ("XTVERSION", "DA2", "terminal", "colours", "REP"):
                run.facts["oxl " + key] = value
        mode = run.facts.get("oxl colours", "").split(":")[0]
        check_technique(run.facts, mode)
        run.go("start")
        clean_end = "without altscreen" in name
        for way, status in (("exit", 0), ("ctrl-c", 255), ("sigterm", 128 + signal.SIGTERM)):
            run.reached("before-" + way)
            before = settled_shot(run, "the user's screen before " + way)
            run.go("before-" + way)
            check_screen(run, "device menu", solid_cells(expected["device"]), mode)
            if way == "exit":
                xdotool("key", "Return")
                check_title(run, expected, mode)
                check_fade(run, expected, mode)
                check_screen(run, "file menu", solid_cells(expected["files"]), mode)
                xdotool("key", "Escape")
                xdotool("key", "Return")
            elif way == "ctrl-c":
                xdotool("key", "ctrl+c")
            else:
                os.kill(int(run.file("oxlview.pid")), signal.SIGTERM)
            wait_for(lambda: run.file("status-%s.txt" % way), 20, name="the run's end (%s)" % way)
            got = run.file("status-%s.txt" % way).strip()
            if got != str(status):
                raise Failure("%s: exit status %s, not %d" % (way, got, status))
            after = settled_shot(run, "the screen after " + way)
            if clean_end:
                check_clean_end(run, way, after)
            else:
                check_given_back(run, way, before, after)
            run.go("after-" + way)
        return run.facts
    except Failure as failure:
        failure.facts = run.facts
        raise
    finally:
        if run.child.poll() is None:
            os.killpg(run.child.pid, signal.SIGKILL)
            run.child.wait()


def main():
    passed = failed = skipped = 0
    rows = []
    try:
        shutil.copytree(os.path.join(SOURCE, "pack"), os.path.join(WORK, "pack"))
        os.mkdir(os.path.join(WORK, "home"))
        os.makedirs(os.path.join(WORK, "home", ".mlterm"))
        with open(os.path.join(WORK, "home", ".mlterm", "aafont"), "w") as out:
            out.write("DEFAULT = %s-12\nISO10646_UCS4_1 = %s-12\n" % (FONT, FONT))
        expected = expected_shots()
        xrig.start_display("1024x768x24")
        for name, program, argv_of in TERMINALS:
            if ONLY and not any(o in name for o in ONLY):
                continue
            began = time.monotonic()
            try:
                facts = run_terminal(name, program, argv_of, expected)
                passed += 1
                print("PASS %s (%.1f s): %s" % (name, time.monotonic() - began, facts), flush=True)
                rows.append((name, facts, "pass"))
            except Skip as skip:
                skipped += 1
                print("SKIP %s: %s" % (name, skip), flush=True)
                rows.append((name, {}, "skip: %s" % skip))
            except Failure as failure:
                failed += 1
                facts = getattr(failure, "facts", {})
                print("FAIL %s (%.1f s): %s %s" % (name, time.monotonic() - began, failure,
                                                   facts), flush=True)
                rows.append((name, facts, "**fail**: %s" % failure))
    finally:
        cleanup()
    table = os.environ.get("OXL_RIG_TABLE")
    if table:
        with open(table, "w") as out:
            out.write("| terminal | XTVERSION | DA2 | OSC 4 | REP | colours | alternate screen "
                      "| oxlview's technique | palette given back | screen given back | run |\n"
                      "|---|---|---|---|---|---|---|---|---|---|---|\n")

            def given_back(f, what):
                ways = [(w, f.get("%s given back (%s)" % (what, w))) for w in
                        ("exit", "ctrl-c", "sigterm")]
                seen = {v for _, v in ways if v}
                if len(seen) == 1:
                    return seen.pop()
                return ", ".join("%s: %s" % (w, v or "–") for w, v in ways)
            for name, f, result in rows:
                technique = f.get("oxl colours", "–").split(":")[0]
                if f.get("oxl REP", "").startswith("yes"):
                    technique += " + REP"
                out.write("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n" % (
                    name, f.get("oxl XTVERSION", "–"), f.get("oxl DA2", "–"), f.get("osc4", "–"),
                    f.get("rep", "–"), f.get("depth", "–"), f.get("alternate", "–"), technique,
                    given_back(f, "palette") if "without" not in name else "–",
                    given_back(f, "screen"),
                    result + ("; fade " + f["fade"] if "fade" in f else "")))
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
