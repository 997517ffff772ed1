# Runs every benchmark and prints one Markdown table of every figure beside
# its peer, with the machine it ran on (docs/performance.md holds a run of it).
#
#   python3 bench/report.py [--build build] [--web-build build-web] [--pack pack]
#                           [--results DIR] [--only KEY,...] [--reuse]
#
# The Google Benchmark executables run with --benchmark_format=json, bench/wire.py
# and bench/page.mjs as they print; each raw output is kept in DIR (default
# BUILD/bench-results) with a .meta.json beside it (command, exit status, time,
# load average), and the table goes to stdout and to DIR/table.md. --only runs
# the named sources (KEYS below) and takes the others from what DIR kept;
# --reuse runs none. The web page's figures need a web build (make web) and
# bench/page.mjs; without either their rows say why they were not measured.
# Python 3 from Debian, nothing else.
import argparse
import datetime
import json
import math
import os
import platform
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# ---------------------------------------------------------------- running


class Source:
    """One benchmark run: its command, where its raw output goes, and why it
    cannot run here (None when it can)."""

    def __init__(self, key, command, kind, blocked=None, timeout=900):
        self.key, self.command, self.kind = key, command, kind
        self.blocked, self.timeout = blocked, timeout


def sources(build, web_build, pack, old_web_build=None):
    bench = os.path.join(build, "bench")

    def gbench(name, *extra, timeout=900):
        path = os.path.join(bench, "bench_" + name)
        blocked = None if os.access(path, os.X_OK) else "%s is not built" % path
        return Source(name, [path, "--benchmark_format=json", *extra], "json", blocked, timeout)

    oxlview = os.path.join(build, "oxlview")
    wire = ["python3", "bench/wire.py", oxlview, pack]

    def wire_run(key, mux, *extra):
        blocked = None if shutil.which(mux) else "%s is not installed" % mux
        if not os.access(oxlview, os.X_OK):
            blocked = "%s is not built" % oxlview
        return Source(key, wire + [mux, *extra], "text", blocked, 120)

    page_blocked = None
    if not os.path.isfile(os.path.join(ROOT, "bench", "page.mjs")):
        page_blocked = "bench/page.mjs is not in this tree"
    elif not os.path.isfile(os.path.join(web_build, "index.html")):
        page_blocked = "no web build in %s (make web makes it)" % web_build
    elif not shutil.which("node"):
        page_blocked = "node is not installed"
    sweep = gbench("resampler_sweep")
    sweep.command, sweep.kind = sweep.command[:1], "text"
    return [
        gbench("renderer_ncurses"),
        gbench("renderer_bytes"),
        gbench("picture_bytes"),
        wire_run("wire_tmux", "tmux"),
        wire_run("wire_tmux_direct", "tmux", "80x25", "--", "--colours", "direct"),
        wire_run("wire_tmux_large", "tmux", "120x40"),
        wire_run("wire_screen", "screen"),
        Source("wire_title", ["python3", "bench/wire.py", "--title",
                              os.path.join(bench, "bench_renderer_ncurses")], "text",
               None if shutil.which("tmux") and os.access(os.path.join(bench, "bench_renderer_ncurses"),
                                                          os.X_OK)
               else "tmux or bench_renderer_ncurses is not there", 120),
        gbench("idle_cpu", "--benchmark_repetitions=3"),
        gbench("audio_thread", "--benchmark_repetitions=3"),
        gbench("mixing", "--benchmark_repetitions=3"),
        gbench("volume_latency"),
        sweep,
        gbench("raster", "--benchmark_repetitions=5"),
        gbench("startup"),
        Source("page", ["node", "bench/page.mjs", web_build, pack] + ([old_web_build] if old_web_build else []),
               "text", page_blocked, 900),
        gbench("record", timeout=3600),
    ]


def output_path(results, source):
    return os.path.join(results, source.key + (".json" if source.kind == "json" else ".txt"))


def run(source, results):
    """Runs one source, sampling the load average while it runs; keeps its
    stdout, stderr and a .meta.json in `results`."""
    out_path = output_path(results, source)
    meta = {"command": source.command, "date": now_iso(), "commit": commit()}
    loads = [os.getloadavg()[0]]
    start = time.monotonic()
    print("report.py: %s" % " ".join(source.command), file=sys.stderr, flush=True)
    err_path = os.path.join(results, source.key + ".stderr")
    with open(out_path, "w") as out, open(err_path, "w") as err:
        env = dict(os.environ, SDL_AUDIODRIVER=os.environ.get("SDL_AUDIODRIVER", "dummy"))
        child = subprocess.Popen(source.command, stdout=out, stderr=err, cwd=ROOT, env=env,
                                 stdin=subprocess.DEVNULL)
        status = None
        while status is None:
            try:
                status = child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                loads.append(os.getloadavg()[0])
                if time.monotonic() - start > source.timeout:
                    child.kill()
                    child.wait()
                    status = "timed out after %d s" % source.timeout
    loads.append(os.getloadavg()[0])
    meta.update(status=status, seconds=round(time.monotonic() - start, 1), ended=now_iso(),
                load=[min(loads), max(loads)])
    with open(os.path.join(results, source.key + ".meta.json"), "w") as out:
        json.dump(meta, out, indent=1)


def now_iso():
    return datetime.datetime.now().astimezone().isoformat(timespec="seconds")


def commit():
    """The tree's commit, as the benchmarks were built from it."""
    def git(*args):
        try:
            return subprocess.run(["git", *args], capture_output=True, text=True,
                                  cwd=ROOT).stdout.strip()
        except OSError:
            return ""
    name = git("rev-parse", "--short", "HEAD") or "unknown"
    if git("status", "--porcelain", "--untracked-files=no"):
        name += " with local changes"
    return name


class Outcome:
    """A source's kept output: `data` (parsed JSON, or text) or `reason`."""

    def __init__(self, source, results):
        self.source, self.data, self.reason, self.meta = source, None, None, {}
        meta_path = os.path.join(results, source.key + ".meta.json")
        if source.blocked:
            self.reason = source.blocked
            return
        if not os.path.isfile(meta_path):
            self.reason = "not run (--only)"
            return
        with open(meta_path) as f:
            self.meta = json.load(f)
        with open(output_path(results, source)) as f:
            text = f.read()
        status = self.meta.get("status")
        if source.kind == "json":
            try:
                self.data = json.loads(text)
            except ValueError:
                self.reason = "%s gave no JSON (exit %s): %s" % (
                    os.path.basename(source.command[0]), status, last_line(results, source))
        elif status not in ((0, 1) if source.key == "resampler_sweep" else (0,)):
            # The sweep's exit status 1 is a finding (a point worse than before), not a failure.
            self.reason = "%s failed (exit %s): %s" % (
                " ".join(source.command[:2]), status, last_line(results, source))
        else:
            self.data = text


def last_line(results, source):
    path = os.path.join(results, source.key + ".stderr")
    lines = [l.strip() for l in open(path, errors="replace")] if os.path.isfile(path) else []
    lines = [l for l in lines if l]
    return lines[-1][:160] if lines else "no message"


# ---------------------------------------------------------------- figures


class NotMeasured(Exception):
    pass


class GBench:
    """A Google Benchmark run's entries by run name: the median where the run
    was repeated, else the one iteration."""

    def __init__(self, outcome):
        self.outcome = outcome
        self.entries = {}
        self.labels = {}
        if outcome.data is None:
            return
        for entry in outcome.data.get("benchmarks", []):
            name = entry["run_name"]
            if entry.get("run_type") == "aggregate":
                if entry.get("aggregate_name") == "median":
                    self.entries[name] = entry
            else:  # a repeated run's median, which comes after, takes its place
                self.labels.setdefault(name, entry.get("label", ""))
                self.entries.setdefault(name, entry)

    def get(self, pattern):
        """The entry whose run name matches `pattern` (a regular expression
        from the start); NotMeasured with the reason otherwise."""
        if self.outcome.data is None:
            raise NotMeasured(self.outcome.reason)
        for name, entry in self.entries.items():
            if re.match(pattern, name):
                if entry.get("error_occurred"):
                    raise NotMeasured(entry.get("error_message", "the benchmark failed"))
                return entry
        raise NotMeasured("%s has no %s" % (os.path.basename(self.outcome.source.command[0]),
                                            pattern))

    def counter(self, pattern, counter):
        entry = self.get(pattern)
        if counter not in entry:
            raise NotMeasured("%s gave no %s" % (pattern, counter))
        return float(entry[counter])

    def label(self, pattern):
        for name, label in self.labels.items():
            if re.match(pattern, name):
                return label
        return ""

    def seconds(self, pattern):
        entry = self.get(pattern)
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry["time_unit"]]
        return entry["real_time"] * scale


def number(value):
    """Figures as the docs write them: 2,927; 597; 16.7; 0.48; 0.0073."""
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return "–"
    if isinstance(value, int):
        return "{:,}".format(value)
    magnitude = abs(value)
    if magnitude >= 1000:
        return "{:,.0f}".format(value)
    if magnitude >= 100:
        return "%.0f" % value
    if magnitude >= 10:
        return "%.1f" % value
    if magnitude >= 1 or magnitude == 0:
        return "%.2f" % value
    decimals = 1 - int(math.floor(math.log10(magnitude)))
    return "%.*f" % (decimals, value)


def ratio_text(value):
    """Ratios to three figures, so that one just over its goal shows it."""
    if value >= 1000:
        return "{:,.0f}×".format(value)
    return ("%.0f×" if value >= 100 else "%.1f×" if value >= 10 else "%.2f×" if value >= 1
            else "%.3g×") % value


def with_unit(value, unit):
    text = number(value)
    if unit in ("", None):
        return text
    if unit in ("×", "%"):
        return text + (" %" if unit == "%" else "×")
    return text + " " + unit


class Goal:
    """A goal on ours (`on="ours"`) or on the ratio: op is "<=", "<" or ">="."""

    def __init__(self, op, value, unit="×", on="ratio"):
        self.op, self.value, self.unit, self.on = op, value, unit, on

    def text(self, ours, ratio):
        value = ours if self.on == "ours" else ratio
        sign = {"<=": "≤", "<": "<", ">=": "≥"}[self.op]
        unit = {"×": "×", "%": " %", "": ""}.get(self.unit, " " + self.unit)
        goal = "%s %g%s" % (sign, self.value, unit)
        if value is None:
            return goal
        met = {"<=": value <= self.value, "<": value < self.value,
               ">=": value >= self.value}[self.op]
        return goal + (": met" if met else ": **missed**")


class Table:
    def __init__(self):
        self.rows = []

    def add(self, area, figure, command, measure):
        """`measure` returns (ours, unit, peer name, peer value, goal), None
        where there is none, and may add a note for ours; a NotMeasured it
        raises becomes the row."""
        try:
            ours, unit, peer_name, peer, goal, *note = measure()
        except NotMeasured as why:
            self.rows.append([area, figure, "not measured: %s" % why, "–", "–", "–", command])
            return
        numeric = isinstance(ours, (int, float))
        ratio = ours / peer if numeric and peer not in (None, 0) else None
        ours_text = ours if isinstance(ours, str) else with_unit(ours, unit)
        if note:
            ours_text += " (%s)" % note[0]
        peer_text = "–" if peer_name is None else (
            peer_name if peer is None else "%s %s" % (peer_name, with_unit(peer, unit)))
        self.rows.append([area, figure, ours_text, peer_text,
                          "–" if ratio is None else ratio_text(ratio),
                          "–" if goal is None else goal.text(ours if numeric else None, ratio),
                          command])

    def markdown(self):
        lines = ["| area | figure | ours | peer | ratio | goal | command |",
                 "|---|---|---:|---|---:|---|---|"]
        for row in self.rows:
            row = row[:-1] + ["`%s`" % row[-1]]
            lines.append("| " + " | ".join(cell.replace("|", "\\|") for cell in row) + " |")
        return "\n".join(lines)


# ---------------------------------------------------------------- the rows

SEQUENCES = {0: "title (600 frames)", 1: "file menu fade, per DAC step (64)",
             2: "file menu fade, as presented (22 frames)", 3: "viewer (46 frames)",
             4: "title to file menu (44 frames)"}
MODES = {0: "24-bit", 1: "24-bit + REP", 2: "the terminal's palette", 3: "256 colours",
         4: "16 colours"}
NCURSES = {0: "ncurses 24-bit", 1: "ncurses 24-bit", 2: "ncurses 24-bit", 3: "ncurses 256",
           4: "ncurses 16"}
# What the renderer set out to reach against ncurses (docs/renderer.md).
RENDERER_GOALS = {(0, 0): Goal("<=", 0.22), (0, 1): Goal("<=", 0.15),
                  (1, 0): Goal("<=", 0.4), (1, 2): Goal("<=", 0.05),
                  (3, 0): Goal("<=", 0.7), (3, 1): Goal("<=", 0.7)}


def renderer_rows(table, ncurses, rbytes, b):
    exe = "%s/bench/bench_renderer_ncurses" % b
    for s, sequence in SEQUENCES.items():
        for m, mode in MODES.items():
            pattern = "BM_AgainstNcurses/sequence:%d/ours:%d/" % (s, m)

            def measure(pattern=pattern, m=m, s=s):
                return (ncurses.counter(pattern, "ours"), "B", NCURSES[m],
                        ncurses.counter(pattern, "ncurses"), RENDERER_GOALS.get((s, m)))
            table.add("renderer, program's frames", "%s, %s, bytes/frame" % (sequence, mode),
                      "%s --benchmark_filter=%s" % (exe, pattern), measure)
    for s in (0, 2, 3, 4):
        for large in (0, 1):
            pattern = "BM_InsideTmux/sequence:%d/large:%d/" % (s, large)

            def measure(pattern=pattern):
                return (ncurses.counter(pattern, "ours"), "B", "ncurses 24-bit 80x25",
                        ncurses.counter(pattern, "ncurses"), None)
            table.add("renderer, inside tmux",
                      "%s, 256 colours + REP of ASCII at %s, bytes/frame" % (
                          SEQUENCES[s], "120x40" if large else "80x25"),
                      "%s --benchmark_filter=%s" % (exe, pattern), measure)

    # The synthetic sequences, shaped like those the best peers were measured
    # on: the peers' bytes are their documented figures, not run here.
    exe = "%s/bench/bench_renderer_bytes" % b
    peers = [("BM_Title", "synthetic title (600 frames)", 341, 5807),
             ("BM_Fade", "synthetic menu fade (64 steps)", 6446, 7386),
             ("BM_Viewer", "synthetic viewer (51 frames)", 410, 2132)]
    for name, sequence, best, plain in peers:
        modes = [(0, 0, "24-bit", "best peer, 24-bit", best), (0, 1, "24-bit + REP",
                                                                  "best peer, 24-bit", best)]
        if name == "BM_Fade":
            modes.append((3, 0, "the terminal's palette", "best peer, OSC 4 palette", 318))
        for mode, rep, mode_name, peer_name, peer_value in modes:
            pattern = "%s/mode:%d/rep:%d$" % (name, mode, rep)

            def measure(pattern=pattern, peer_name=peer_name, peer_value=peer_value):
                return (rbytes.counter(pattern, "bytes_per_frame"), "B",
                        peer_name + " (documented)", peer_value, None)
            table.add("renderer, synthetic", "%s, %s, bytes/frame" % (sequence, mode_name),
                      "%s --benchmark_filter=%s" % (exe, pattern), measure)
        pattern = "%s/mode:0/rep:0$" % name

        def measure(pattern=pattern, plain=plain):
            return (rbytes.counter(pattern, "plain_diff_bytes_per_frame"), "B",
                    "the peers' plain diff of theirs (documented)", plain, None)
        table.add("renderer, synthetic",
                  "%s: a plain cell diff of it, bytes/frame (how heavy the sequence is)" % sequence,
                  "%s --benchmark_filter=%s" % (exe, pattern), measure)
    pattern = "BM_RealTitle/mode:0/rep:0$"

    def per_frame():
        entry = rbytes.get(pattern)
        if "frames" not in entry:
            raise NotMeasured("no frames counter")
        return entry["frames"] * 1e6, "µs", None, None, None  # seconds a frame
    table.add("renderer", "time to present one frame of the real title, 24-bit",
              "%s --benchmark_filter=%s" % (exe, pattern), per_frame)
    table.add("renderer", "time of the full diff of an unchanged frame (sends nothing)",
              "%s --benchmark_filter=BM_UnchangedFrame" % exe,
              lambda: (rbytes.seconds("BM_UnchangedFrame") * 1e6, "µs", None, None, None))


PICTURE_SEQUENCES = {"BM_PictureTitle": "title (600 frames)",
                     "BM_PictureFadeEveryStep": "file menu fade, per DAC step",
                     "BM_PictureViewer": "viewer (46 frames)"}
PICTURE_TERMINALS = {0: "sixel, 256 registers", 1: "sixel, 16 registers (a VT340's)",
                     2: "kitty graphics"}


def picture_rows(table, pictures, b):
    exe = "%s/bench/bench_picture_bytes" % b
    for name, sequence in PICTURE_SEQUENCES.items():
        for t, terminal in PICTURE_TERMINALS.items():
            pattern = "%s/terminal:%d/" % (name, t)
            command = "%s --benchmark_filter=%s" % (exe, pattern)

            def measure(pattern=pattern, fade=name == "BM_PictureFadeEveryStep"):
                ours = pictures.counter(pattern, "bytes_per_frame")
                whole = pictures.counter(pattern, "whole_per_frame")
                return (ours, "B", "the whole picture every frame", whole,
                        None if fade else Goal("<=", 0.1))
            table.add("pictures (100x32 cells of 10x20)", "%s, %s, bytes/frame" % (sequence, terminal),
                      command, measure)
            if name == "BM_PictureFadeEveryStep":
                def largest(pattern=pattern):
                    return (pictures.counter(pattern, "largest_frame_bytes"), "B",
                            "the largest step's whole picture",
                            pictures.counter(pattern, "largest_whole_bytes"), Goal("<=", 1))
                table.add("pictures (100x32 cells of 10x20)",
                          "%s, %s, the largest step" % (sequence, terminal), command, largest)
        pattern = "%s/terminal:0/" % name
        table.add("pictures (100x32 cells of 10x20)",
                  "%s: the text renderer, 24-bit, bytes/frame (beside)" % sequence,
                  "%s --benchmark_filter=%s" % (exe, pattern),
                  lambda pattern=pattern: (pictures.counter(pattern, "text_bytes_per_frame"), "B",
                                           None, None, None))
    table.add("pictures (100x32 cells of 10x20)", "a frame that did not change, bytes",
              "%s --benchmark_filter=BM_PictureTitle/terminal:0/" % exe,
              lambda: (pictures.counter("BM_PictureTitle/terminal:0/", "static_bytes"), "B", None,
                       None, Goal("<=", 0, "B", on="ours")))


WIRE = [("wire_tmux", "tmux 80x25, as detected"),
        ("wire_tmux_direct", "tmux 80x25, --colours direct"),
        ("wire_tmux_large", "tmux 120x40, as detected"),
        ("wire_screen", "GNU screen 80x25, as detected")]


def parse_wire(outcome):
    if outcome.data is None:
        raise NotMeasured(outcome.reason)
    text = outcome.data

    def pair(pattern):
        found = re.search(pattern + r": ours ([\d.]+) kB, (?:\S+ to its )?client ([\d.]+) kB", text)
        if not found:
            raise NotMeasured("wire.py printed no %r" % pattern)
        return float(found.group(1)), float(found.group(2))
    if "did not end: killed" in text:
        raise NotMeasured("the run did not end (wire.py killed it)")
    return (pair("whole run"), pair(r"title, the second before the key"),
            pair(r"fade window \(2 s from the key\)"))


def wire_rows(table, outcomes, ncurses, b):
    for key, name in WIRE:
        outcome = outcomes[key]
        command = " ".join(outcome.source.command)

        def whole(outcome=outcome):
            (ours, client), _, _ = parse_wire(outcome)
            return client, "kB", "oxlview wrote", ours, None

        def title(outcome=outcome):
            _, (ours, client), _ = parse_wire(outcome)
            return client, "kB", "oxlview wrote", ours, None

        def fade(outcome=outcome):
            _, _, (ours, client) = parse_wire(outcome)
            per_frame = ncurses.counter("BM_AgainstNcurses/sequence:4/ours:0/", "ncurses")
            frames = ncurses.counter("BM_AgainstNcurses/sequence:4/ours:0/", "frames")
            return client, "kB", "ncurses 24-bit, same screens", per_frame * frames / 1000, None
        table.add("on the wire", "%s: whole run, bytes to the client" % name, command, whole)
        table.add("on the wire", "%s: the title's last second, bytes to the client" % name,
                  command, title)
        table.add("on the wire", "%s: fade window (title to file menu, 2 s), bytes to the client"
                  % name, command, fade)


def wire_title_rows(table, outcome):
    """The title played through a real tmux with a client attached: ours
    against ncurses drawing the same frames through the same tmux."""
    command = " ".join(outcome.source.command)
    for ours, name in (("ours-256", "256 colours + REP of ASCII"),
                       ("ours-direct", "24-bit + REP of ASCII, to a client that takes it")):
        def measure(ours=ours):
            if outcome.data is None:
                raise NotMeasured(outcome.reason)
            found = {k: float(v) for k, v in
                     re.findall(r"(\S+): ([\d.]+) kB to the client", outcome.data)}
            if ours not in found or "ncurses-256" not in found:
                raise NotMeasured("wire.py --title printed no figures")
            return (found[ours], "kB", "ncurses (tmux-256color), same frames, same tmux",
                    found["ncurses-256"], Goal("<=", 0.239))
        table.add("inside tmux, through a real tmux with a client attached",
                  "title (600 frames at 70 Hz), %s, bytes to the client" % name, command, measure)


def cpu_rows(table, idle, audio, b):
    exe = "%s/bench/bench_idle_cpu --benchmark_repetitions=3" % b
    for blinking in (0, 1):
        for menu in (0, 1):
            pattern = "IdleInNextKey/blinking:%d/menu:%d/pictures:0/" % (blinking, menu)
            what = "a menu waiting for a key%s%s, %% of a core" % (
                " in its KeyAvailable loop" if menu else " in NextKey",
                ", one cell blinking" if blinking else "")
            table.add("idle CPU", what, "%s --benchmark_filter=%s" % (exe, pattern),
                      lambda pattern=pattern: (idle.counter(pattern, "cpu_percent_of_core"), "%",
                                               None, None, None))
    # The same static menus drawn as the VGA's picture (sixel), beside text cells.
    for menu in (0, 1):
        text = "IdleInNextKey/blinking:0/menu:%d/pictures:0/" % menu
        pattern = "IdleInNextKey/blinking:0/menu:%d/pictures:1/" % menu
        waits = " in its KeyAvailable loop" if menu else " in NextKey"
        table.add("idle CPU", "pictures (sixel): a menu waiting for a key%s, %% of a core" % waits,
                  "%s --benchmark_filter=%s" % (exe, pattern),
                  lambda pattern=pattern, text=text: (
                      idle.counter(pattern, "cpu_percent_of_core"), "%", "the same in text cells",
                      idle.counter(text, "cpu_percent_of_core"), None))
        table.add("idle CPU", "pictures (sixel): a menu waiting for a key%s, bytes written" % waits,
                  "%s --benchmark_filter=%s" % (exe, pattern),
                  lambda pattern=pattern: (idle.counter(pattern, "bytes_while_idle"), "B", None,
                                           None, Goal("<=", 0, "B", on="ours")))
    exe = "%s/bench/bench_audio_thread --benchmark_repetitions=3" % b
    devices = ["Sound Blaster 22,000 Hz", "PC speaker 22,000 Hz", "DAC LPT1 22,000 Hz",
               "Sound Blaster Pro 22,000 Hz stereo", "Sound Source 7,000 Hz (from 22,000)"]
    for index, device in enumerate(devices):
        pattern = "BM_AudioThreadOnFileMenu/%d/" % index
        command = "%s --benchmark_filter=%s" % (exe, pattern)
        target = index == 0  # the goals are set on the Sound Blaster

        def device_row(pattern=pattern, target=target):
            return (audio.counter(pattern, "audio_thread_pct"), "%",
                    "libopenmpt alone behind a device, 48 kHz", audio.counter(
                        pattern, "bare_device_pct"),
                    Goal("<=", 0.3, "%", on="ours") if target else None)

        def render_row(pattern=pattern, target=target):
            return (audio.counter(pattern, "audio_thread_pct"), "%",
                    "libopenmpt's rendering alone, 48 kHz", audio.counter(
                        pattern, "bare_render_pct"),
                    Goal("<=", 8) if target else None)
        table.add("music CPU", "audio thread on the file menu, %s, %% of a core" % device,
                  command, device_row)
        table.add("music CPU", "the same beside libopenmpt's tight-loop rendering", command,
                  render_row)
        if target:
            table.add("music CPU", "the same beside an SDL device whose callback does nothing",
                      command, lambda pattern=pattern: (
                          audio.counter(pattern, "audio_thread_pct"), "%", "empty callback",
                          audio.counter(pattern, "empty_device_pct"), None))


def music_rows(table, mixing, volume, sweep, b):
    exe = "%s/bench/bench_mixing --benchmark_repetitions=3" % b
    for index in range(6):
        for family, what in (("BM_DeviceModel", "mixing path"),
                             ("BM_HostOutput", "mixing and conversion to 48 kHz stereo")):
            pattern = "%s/%d$" % (family, index)

            def measure(pattern=pattern):
                return (mixing.counter(pattern, "x_realtime"), "×",
                        "libopenmpt alone, 44.1 kHz mono",
                        mixing.counter("BM_LibopenmptBare$", "x_realtime"), None)
            label = mixing.label(pattern) or "device %d" % index
            table.add("mixing", "%s, %s, times real time" % (label, what),
                      "%s --benchmark_filter='%s|BM_LibopenmptBare'" % (exe, pattern), measure)
    exe = "%s/bench/bench_volume_latency" % b
    for index in range(5):
        pattern = "BM_VolumeToDevice/%d/" % index

        def measure(pattern=pattern):
            entry, peer = volume.get(pattern), volume.get("BM_BareLibopenmpt/")
            ours = entry["median_ms"]
            return (ours, "ms", "libopenmpt's own channel volume, 48 kHz", peer["median_ms"],
                    None)
        label = volume.label(pattern) or "device %d" % index
        table.add("volume", "%s: volume change to the device, median ms" % label,
                  "%s --benchmark_filter='%s|BM_BareLibopenmpt'" % (exe, pattern), measure)

        def spread(pattern=pattern):
            entry, peer = volume.get(pattern), volume.get("BM_BareLibopenmpt/")
            return (entry["max_ms"], "ms", "libopenmpt's own, max", peer["max_ms"], None)
        table.add("volume", "%s: the same, max over 400 changes" % label,
                  "%s --benchmark_filter='%s|BM_BareLibopenmpt'" % (exe, pattern), spread)

    def sweep_row():
        if sweep.data is None:
            raise NotMeasured(sweep.reason)
        points = re.findall(r"^\| \d\.\d\d \|.*\| *(\w*) *\|$", sweep.data, re.M)
        if not points:
            raise NotMeasured("the sweep printed no points")
        worse = sum(1 for p in points if p == "worse")
        return (worse, "of %d points" % len(points), "libsamplerate's SINC_FASTEST (before)",
                None, Goal("<=", 0, "", on="ours"))
    table.add("sound", "the conversion to 48 kHz over a sine sweep: points more than 1 dB worse "
              "in level or image rejection; the sweep's figures are in "
              "[music.md](music.md#the-conversion-before-and-now)",
              "%s/bench/bench_resampler_sweep" % b, sweep_row)


def raster_rows(table, raster, b):
    exe = "%s/bench/bench_raster --benchmark_repetitions=5" % b
    for dots, pixels in ((9, "720x400"), (8, "640x400")):
        pattern = "BM_Rasterize/%d$" % dots
        table.add("raster", "a real title frame, %d-dot cells (%s), µs" % (dots, pixels),
                  "%s --benchmark_filter='BM_Rasterize/%d|BM_CopyPixels'" % (exe, dots),
                  lambda pattern=pattern: (raster.seconds(pattern) * 1e6, "µs",
                                           "memcpy of 720x400 pixels",
                                           raster.seconds("BM_CopyPixels$") * 1e6,
                                           Goal("<=", 4)))


# Each format: the benchmark's name, the table's, its quality, a short name,
# the goals on 8 cores (times real time) and from 1 core to 8.
FORMATS = [("ffv1_mkv", "`.mkv` FFV1 + PCM, 720x400", "lossless", "FFV1", 20, 4),
           ("vp9_webm", "`.webm` VP9 4:4:4 + Opus, 720x400", "CRF 24, realtime, cpu-used 8",
            "VP9", 5, None),
           ("h264_mp4", "`.mp4` H.264 4:2:0 + AAC, 1440x1080", "CRF 20, veryfast", "MP4", 5,
            None),
           ("h264_mkv", "`.mkv --codec h264` + Opus, 720x400", "CRF 20, veryfast",
            "H.264 in `.mkv`", None, None)]


def record_rows(table, record, b):
    exe = "%s/bench/bench_record" % b
    for key, name, _, _, speed_goal, scale_goal in FORMATS:
        pattern = "BM_RecordDefaultShow/%s/cores:8/" % key

        def speed(pattern=pattern, speed_goal=speed_goal):
            return (record.counter(pattern, "x_realtime"), "×", "real time", 1.0,
                    Goal(">=", speed_goal) if speed_goal else None,
                    "%s s of show in %s s" % (number(record.counter(pattern, "show_s")),
                                              number(record.seconds(pattern))))

        def scale(key=key, scale_goal=scale_goal):
            eight = record.counter("BM_RecordDefaultShow/%s/cores:8/" % key, "x_realtime")
            one = record.counter("BM_RecordDefaultShow/%s/cores:1/" % key, "x_realtime")
            return (eight, "×", "the same on 1 core", one,
                    Goal(">=", scale_goal) if scale_goal else None)
        table.add("recording", "%s, the default show on 8 cores, times real time" % name,
                  "%s --benchmark_filter=%s" % (exe, key), speed)
        table.add("recording", "%s, 8 cores against 1" % name,
                  "%s --benchmark_filter=%s" % (exe, key), scale)


def record_section(record):
    """The recording on 1, 2, 4 and 8 cores, and the files' sizes."""
    lines = ["| format | quality | 1 core | 2 cores | 4 cores | 8 cores | 1 to 8 |",
             "| --- | --- | --- | --- | --- | --- | --- |"]
    sizes = []
    for key, name, quality, short, _, _ in FORMATS:
        cells = []
        for cores in (1, 2, 4, 8):
            try:
                cells.append(number(record.counter(
                    "BM_RecordDefaultShow/%s/cores:%d/" % (key, cores), "x_realtime")) + "x")
            except NotMeasured:
                cells.append("–")
        try:
            cells.append(number(record.counter(
                "BM_RecordDefaultShow/%s/cores:8/" % key, "speedup")) + "x")
            sizes.append("%s %.1f MB" % (short, record.counter(
                "BM_RecordDefaultShow/%s/cores:1/" % key, "bytes") / 1e6))
        except NotMeasured:
            cells.append("–")
        lines.append("| %s | %s | %s |" % (name, quality, " | ".join(cells)))
    show = None
    try:
        show = record.counter("BM_RecordDefaultShow/ffv1_mkv/cores:1/", "show_s")
    except NotMeasured:
        pass
    text = "\n".join(lines)
    if sizes:
        text += "\n\nSizes of the default show (%s s): %s." % (
            number(show) if show else "–", ", ".join(sizes))
    return text


def startup_rows(table, startup, b):
    exe = "%s/bench/bench_startup" % b
    v, t = "VersionBesideTmux/", "TerminalRunBesideTmux/"
    table.add("start-up", "`oxlview --version`, wall time (median of 20)",
              "%s --benchmark_filter=VersionBesideTmux" % exe,
              lambda: (startup.counter(v, "wall_ms"), "ms", "`tmux -V`",
                       startup.counter(v, "tmux_wall_ms"), Goal("<=", 6)))
    table.add("start-up", "`oxlview --version`, peak memory (ru_maxrss)",
              "%s --benchmark_filter=VersionBesideTmux" % exe,
              lambda: (startup.counter(v, "maxrss_MiB"), "MiB", "`tmux -V`",
                       startup.counter(v, "tmux_maxrss_MiB"), Goal("<", 16, "MiB", on="ours")))
    table.add("start-up", "a terminal run: exec to the device menu's first frame in a pty "
              "(median of 10)", "%s --benchmark_filter=TerminalRunBesideTmux" % exe,
              lambda: (startup.counter(t, "first_frame_ms"), "ms", "`tmux -V`, whole run",
                       startup.counter(t, "tmux_wall_ms"), Goal("<=", 20, "ms", on="ours")))
    table.add("start-up", "a terminal run to Ctrl+C on the device menu, peak memory",
              "%s --benchmark_filter=TerminalRunBesideTmux" % exe,
              lambda: (startup.counter(t, "maxrss_MiB"), "MiB", "`tmux -V`",
                       startup.counter(t, "tmux_maxrss_MiB"), Goal("<=", 15, "MiB", on="ours")))


def parse_page(outcome):
    if outcome.data is None:
        raise NotMeasured(outcome.reason)
    # The one object it prints, whole or from a line that starts it to the end.
    text = outcome.data.strip()
    starts = [m.start() for m in re.finditer(r"^\{", text, re.M)]
    for start in [0] + starts[::-1]:
        try:
            data = json.loads(text[start:])
        except ValueError:
            continue
        if isinstance(data, dict):
            return data
    return None


def web_rows(table, page, volume, b, web_build, pack):
    command = "node bench/page.mjs %s %s" % (web_build, pack)

    def value(key):
        data = parse_page(page)
        if not isinstance(data, dict):
            raise NotMeasured("bench/page.mjs printed no JSON object")
        if not isinstance(data.get(key), (int, float)):
            raise NotMeasured("bench/page.mjs gave no %s" % key)
        return float(data[key])

    table.add("web page", "`oxlview.wasm`, bytes", command,
              lambda: (value("wasm_bytes") / 1024, "KiB", "libopenmpt alone, linked for wasm",
                       value("peer_wasm_bytes") / 1024, None))
    table.add("web page", "`oxlview.wasm`, gzip", command,
              lambda: (value("wasm_gzip_bytes") / 1024, "KiB", "libopenmpt alone, linked for wasm",
                       value("peer_wasm_gzip_bytes") / 1024, None))
    table.add("web page", "the page's scripts, bytes (gzip)", command,
              lambda: ("%s KiB (%s KiB)" % (number(value("js_bytes") / 1024),
                                            number(value("js_gzip_bytes") / 1024)),
                       None, None, None, None))
    table.add("web page", "program and loader compressed (wasm + scripts, gzip)", command,
              lambda: ((value("wasm_gzip_bytes") + value("js_gzip_bytes")) / 1048576, "MiB",
                       None, None, Goal("<", 2, "MiB", on="ours")))
    table.add("web page", "work of one frame, median", command,
              lambda: (value("frame_work_ms_median"), "ms", "putImageData of the same picture",
                       value("peer_frame_work_ms_median"),
                       Goal("<=", value("frame_budget_ms"), "ms", on="ours")))
    table.add("web page", "work of one frame, 95th percentile", command,
              lambda: (value("frame_work_ms_p95"), "ms", None, None,
                       Goal("<=", value("frame_budget_ms"), "ms", on="ours")))

    def native():
        return volume.get("BM_VolumeToDevice/0/")["median_ms"]
    table.add("web page", "volume change heard, median", command,
              lambda: (value("volume_latency_ms_median"), "ms", "native, Sound Blaster 22,050 Hz",
                       native(), None))
    table.add("web page", "volume change heard, 95th percentile", command,
              lambda: (value("volume_latency_ms_p95"), "ms", None, None,
                       Goal("<=", 30, "ms", on="ours")))
    table.add("web page", "underruns over the run", command,
              lambda: (int(value("underruns")), "", None, None, Goal("<=", 0, "", on="ours")))

    def first_picture():
        # The older page's figure is there when --old-web-build named one.
        try:
            old = value("first_picture_old_ms_median")
        except NotMeasured:
            return (value("first_picture_ms_median"), "ms", None, None, None)
        return (value("first_picture_ms_median"), "ms", "an older tree's page, loaded in turn", old,
                Goal("<=", 0.8))
    table.add("web page", "first picture on the canvas from navigation, median", command, first_picture)


# ---------------------------------------------------------------- the machine


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def machine(build, outcomes):
    cpuinfo = read("/proc/cpuinfo")
    model = re.search(r"^model name\s*:\s*(.+)$", cpuinfo, re.M)
    virtual = re.search(r"^flags\s*:.*\bhypervisor\b", cpuinfo, re.M)
    memory = re.search(r"^MemTotal:\s*(\d+) kB", read("/proc/meminfo"), re.M)
    release = re.search(r'^PRETTY_NAME="(.+)"', read("/etc/os-release"), re.M)
    cache = read(os.path.join(build, "CMakeCache.txt"))
    compiler = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.+)$", cache, re.M)
    build_type = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", cache, re.M)
    compiler_text = "unknown"
    if compiler:
        try:
            version = subprocess.run([compiler.group(1), "--version"], capture_output=True,
                                     text=True).stdout.splitlines()
            compiler_text = version[0] if version else compiler.group(1)
        except OSError:
            compiler_text = compiler.group(1)

    commits = sorted({o.meta.get("commit", "unknown") for o in outcomes.values() if o.meta})
    loads = [o.meta["load"] for o in outcomes.values() if o.meta.get("load")]
    dates = sorted(o.meta[k] for o in outcomes.values() for k in ("date", "ended") if k in o.meta)
    span = (", from %s to %s" % (dates[0][11:16], dates[-1][11:16])) if dates else ""
    lines = [
        "- date: %s%s" % (dates[0][:10] if dates else now_iso()[:10], span),
        "- machine: %s, %d cores%s, %.1f GiB memory" % (
            model.group(1).strip() if model else platform.processor() or "unknown CPU",
            os.cpu_count() or 0, " (a virtual machine)" if virtual else "",
            int(memory.group(1)) / 1048576 if memory else 0),
        "- system: %s, release %s, Linux %s" % (
            release.group(1) if release else "unknown",
            read("/etc/debian_version").strip() or "–", platform.release()),
        "- build: %s, %s, commit %s" % (compiler_text, build_type.group(1) if build_type else "–",
                                         ", ".join(commits) or commit()),
    ]
    if loads:
        lines.append("- load average (1 min) while the benchmarks ran: %s to %s, on %d cores" % (
            number(min(l[0] for l in loads)), number(max(l[1] for l in loads)),
            os.cpu_count() or 0))
    return "\n".join(lines)


# ---------------------------------------------------------------- main


def main():
    parser = argparse.ArgumentParser(
        description="Runs every benchmark and prints one table of every figure beside its peer.")
    parser.add_argument("--build", default="build")
    parser.add_argument("--web-build", default="build-web")
    parser.add_argument("--pack", default="pack")
    parser.add_argument("--old-web-build", help="an older tree's web build, whose first picture the page's is timed against")
    parser.add_argument("--results")
    parser.add_argument("--only", help="run these sources only: " + ", ".join(
        s.key for s in sources("build", "build-web", "pack")))
    parser.add_argument("--reuse", action="store_true", help="run nothing, read what was kept")
    args = parser.parse_args()
    build, web_build = os.path.relpath(os.path.abspath(args.build), ROOT), args.web_build
    results = args.results or os.path.join(build, "bench-results")
    os.makedirs(os.path.join(ROOT, results), exist_ok=True)
    results = os.path.join(ROOT, results)
    all_sources = sources(build, web_build, args.pack, args.old_web_build)
    chosen = set(args.only.split(",")) if args.only else None
    unknown = (chosen or set()) - {s.key for s in all_sources}
    if unknown:
        parser.error("no source %s" % ", ".join(sorted(unknown)))
    for source in all_sources:
        if args.reuse or (chosen is not None and source.key not in chosen):
            continue
        if source.blocked:
            print("report.py: %s not run: %s" % (source.key, source.blocked), file=sys.stderr)
            for suffix in (".meta.json", ".json", ".txt", ".stderr"):  # nothing stale stays
                stale = os.path.join(results, source.key + suffix)
                if os.path.exists(stale):
                    os.remove(stale)
            continue
        run(source, results)
    outcomes = {s.key: Outcome(s, results) for s in all_sources}
    g = {key: GBench(o) for key, o in outcomes.items() if o.source.kind == "json"}

    table = Table()
    renderer_rows(table, g["renderer_ncurses"], g["renderer_bytes"], build)
    picture_rows(table, g["picture_bytes"], build)
    wire_rows(table, outcomes, g["renderer_ncurses"], build)
    wire_title_rows(table, outcomes["wire_title"])
    cpu_rows(table, g["idle_cpu"], g["audio_thread"], build)
    music_rows(table, g["mixing"], g["volume_latency"], outcomes["resampler_sweep"], build)
    raster_rows(table, g["raster"], build)
    record_rows(table, g["record"], build)
    startup_rows(table, g["startup"], build)
    web_rows(table, outcomes["page"], g["volume_latency"], build, web_build, args.pack)

    record_meta = outcomes["record"].meta
    record_note = ""
    if record_meta.get("load"):
        record_note = ("Measured with `%s/bench/bench_record` (%s s; load average %s to %s "
                       "over it), the process held to the first 1, 2, 4 and 8 of its cores:\n\n"
                       % (build, number(record_meta.get("seconds", 0)),
                          number(record_meta["load"][0]), number(record_meta["load"][1])))
    text = "\n".join([
        machine(build, outcomes), "",
        "Ratio is ours ÷ the peer's: below 1× is better for bytes, time, memory and processor "
        "use, above 1× for times real time.", "",
        table.markdown(), "",
        "### Recording on 1, 2, 4 and 8 cores", "",
        record_note + record_section(g["record"]), ""])
    with open(os.path.join(results, "table.md"), "w") as out:
        out.write(text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
