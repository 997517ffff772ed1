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

from PIL import Image, ImageGrab

OXLVIEW, ARTPNG, SOURCE = (os.path.abspath(p) for p in sys.argv[1:4])
ONLY = sys.argv[4:]
HERE = os.path.dirname(os.path.abspath(__file__))
WORK = tempfile.mkdtemp(prefix="oxl-rig.")
TOLERANCE = 12  # per channel: fonts differ, colours must not
CELL_W, CELL_H = 9, 16  # the raster's cells

children = []
# The cells are checked here, so the terminals that draw pixels draw text too
# (their pictures: pictures.py).
RIG_OPTIONS = os.environ.get("OXL_RIG_OPTIONS", "--graphics none").split()


def cleanup():
    for child in reversed(children):
        if child.poll() is None:
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except OSError:
                pass
            child.wait()
    shutil.rmtree(WORK, ignore_errors=True)


def spawn(argv, **kw):
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, start_new_session=True, **kw)
    children.append(child)
    return child


def wait_for(condition, seconds, step=0.02):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(step)
    return condition()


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


def close(a, b, tolerance=TOLERANCE):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def stroke(want, got):
    """The brightest dot of a thin line: exact, or a font's antialiased stroke
    that covers most of a dot (the same colour at 78% or more)."""
    return close(want, got, 24) or all(w * 0.78 - 8 <= g <= w + 12 for w, g in zip(want, got))


# --- the X display -----------------------------------------------------------------

def start_display():
    read, write = os.pipe()
    spawn(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
          pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        raise SystemExit("FAIL: Xvfb did not start")
    return ":" + number.decode().strip()


DISPLAY = None


def grab():
    return ImageGrab.grab(xdisplay=DISPLAY).convert("RGB")


def xdotool(*args):
    subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=DISPLAY), check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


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

def xterm(columns, rows, command, term="xterm"):
    return ["xterm", "-tn", term, "-geometry", "%dx%d+0+0" % (columns, rows), "-e", *command]


TERMINALS = [
    # name, the program that must exist, argv(columns, rows, command)
    ("xterm", "xterm", xterm),
    ("rxvt-unicode", "urxvt",
     lambda c, r, cmd: ["urxvt", "-geometry", "%dx%d+0+0" % (c, r), "-e", *cmd]),
    ("st", "stterm", lambda c, r, cmd: ["stterm", "-g", "%dx%d+0+0" % (c, r), "-e", *cmd]),
    ("xfce4-terminal", "xfce4-terminal",
     lambda c, r, cmd: ["xfce4-terminal", "--disable-server", "--geometry=%dx%d+0+0" % (c, r),
                        "-x", *cmd]),
    ("kitty", "kitty",
     lambda c, r, cmd: ["kitty", "-o", "initial_window_width=%dc" % c, "-o",
                        "initial_window_height=%dc" % r, "-o", "remember_window_size=no", *cmd]),
    ("alacritty", "alacritty",
     lambda c, r, cmd: ["alacritty", "-o", "window.dimensions.columns=%d" % c, "-o",
                        "window.dimensions.lines=%d" % r, "-e", *cmd]),
    ("konsole", "konsole",
     lambda c, r, cmd: ["konsole", "--nofork", "--hide-menubar", "--hide-tabbar", "-p",
                        "TerminalColumns=%d" % c, "-p", "TerminalRows=%d" % r, "-e", *cmd]),
    ("mlterm", "mlterm", lambda c, r, cmd: ["mlterm", "--sb=false", "-g", "%dx%d+0+0" % (c, r), "-e", *cmd]),
    ("GNU screen in xterm", "screen",
     # screen draws for the terminal its TERM names: 256 colours for xterm-256color.
     lambda c, r, cmd: xterm(c, r, ["screen", "-q", "-T", "screen-256color", *cmd],
                             "xterm-256color")),
    ("tmux in xterm", "tmux",
     lambda c, r, cmd: xterm(c, r, ["tmux", "-L", "oxl-rig-%d" % os.getpid(), "-f",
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
        inside = ["/usr/bin/python3", os.path.join(HERE, "inside.py"), self.dir, OXLVIEW,
                  os.path.join(WORK, "pack"), *RIG_OPTIONS]
        if argv_of is None:  # SSH: the same command on the far side
            ssh = start_sshd()
            inside = [*ssh, "env", "LANG=C.UTF-8", *inside]
            argv_of = xterm
        env = dict(os.environ, DISPLAY=DISPLAY, LIBGL_ALWAYS_SOFTWARE="1", LANG="C.UTF-8",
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


def check_fade(run, expected, mode):
    """Screenshots as fast as they come from the key on: the file menu's
    brightest lines must rise through at least four levels to their own."""
    lines = line_cells(expected["files"])
    final = max(lines.values(), key=sum)
    chosen = [cell for cell, colour in sorted(lines.items()) if colour == final][:4]
    if mode == "256":
        final = nearest256(final)
    boxes = [run.cell_box(r, c) for r, c in chosen]
    samples = []
    xdotool("key", "space")
    deadline = time.monotonic() + 10
    dark = False  # the title fades out first
    while time.monotonic() < deadline:
        image = grab()
        samples.append(max((brightest(image, box) for box in boxes), key=sum))
        dark = dark or sum(samples[-1]) <= 30
        if dark and len(samples) > 5 and all(stroke(final, s) for s in samples[-5:]):
            break
    note(run, "faded")
    levels = [sum(s) for s in samples]
    # From the last black sample on: the fade in.
    start = max((i for i, v in enumerate(levels) if v <= 30), default=0)
    rising = levels[start:]
    # A screenshot taken while the terminal was half way through a repaint
    # shows one sample darker than both its neighbours: not a level.
    rising = [v for i, v in enumerate(rising)
              if not (0 < i < len(rising) - 1 and v < rising[i - 1] - 12 and v < rising[i + 1] - 12)]
    distinct = []
    for v in rising:
        if not distinct or abs(v - distinct[-1]) > 6:
            distinct.append(v)
    run.facts["fade"] = "%d levels in %d shots" % (len(distinct), len(samples))
    if not stroke(final, samples[-1]):
        raise Failure("fade: ends at %s, not %s (samples %s)" % (samples[-1], final, levels))
    if any(b < a - 12 for a, b in zip(distinct, distinct[1:])):
        raise Failure("fade: not rising: %s" % distinct)
    if len(distinct) < 4:
        raise Failure("fade: %d brightness levels (%s) in %d screenshots: the fade does not "
                      "show" % (len(distinct), distinct, len(samples)))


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
        check_screen(run, "device menu", solid_cells(expected["device"]), mode)
        xdotool("key", "Return")
        check_title(run, expected, mode)
        check_fade(run, expected, mode)
        check_screen(run, "file menu", solid_cells(expected["files"]), mode)
        xdotool("key", "Escape")
        xdotool("key", "Return")
        if not wait_for(lambda: run.file("status.txt"), 20):
            raise Failure("the run did not end")
        if run.file("status.txt").strip() != "0":
            raise Failure("exit status %s" % run.file("status.txt").strip())
        return run.facts
    except Failure as failure:
        failure.facts = run.facts
        raise
    finally:
        if run.child.poll() is None:
            os.killpg(run.child.pid, signal.SIGKILL)
            run.child.wait()


def main():
    global DISPLAY
    passed = failed = skipped = 0
    rows = []
    try:
        shutil.copytree(os.path.join(SOURCE, "pack"), os.path.join(WORK, "pack"))
        os.mkdir(os.path.join(WORK, "home"))
        expected = expected_shots()
        DISPLAY = start_display()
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
                      "| oxlview's technique | run |\n|---|---|---|---|---|---|---|---|---|\n")
            for name, f, result in rows:
                technique = f.get("oxl colours", "–").split(":")[0]
                if f.get("oxl REP", "").startswith("yes"):
                    technique += " + REP"
                out.write("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n" % (
                    name, f.get("oxl XTVERSION", "–"), f.get("oxl DA2", "–"), f.get("osc4", "–"),
                    f.get("rep", "–"), f.get("depth", "–"), f.get("alternate", "–"), technique,
                    result + ("; fade " + f["fade"] if "fade" in f else "")))
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
