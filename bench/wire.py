# What a multiplexer sends its client for our output: a whole run of oxlview
# in tmux (or GNU screen) with a client attached through its own
# pseudo-terminal; the bytes the client receives are counted against the
# bytes oxlview wrote, which a relay between the pane and oxlview counts.
#
#   python3 bench/wire.py OXLVIEW PACK [tmux|screen] [COLUMNSxROWS] [-- OXLVIEW OPTIONS]
#   python3 bench/wire.py --title BENCH_RENDERER_NCURSES [COLUMNSxROWS]
#
# The second form plays the program's title show (600 frames at 70 Hz) into
# a tmux pane with a client attached, once as our renderer sends it (256
# colours and 24-bit, REP of ASCII, as inside tmux) and once as ncurses
# draws the same frames with tmux-256color, and counts what tmux sends its
# client for each, the first frame (the whole screen) not counted.
#
# Keys go in as a user types them: Enter at the device menu, Space after
# three seconds of the title, Esc and Enter at the file menu. "title" is the
# last second before the Space; the fade window runs from the Space (the
# title fades out) for 2 s, by when the file menu stands.
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import tempfile
import termios
import time
import tty

HERE = os.path.abspath(__file__)


def relay():
    # The pane's command: oxlview on a pty of its own, every byte passed on
    # and counted, with the time it came.
    log, argv = sys.argv[2], sys.argv[3:]
    size = fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8)
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, size)
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    marks = []
    try:
        while True:
            ready, _, _ = select.select([0, fd], [], [])
            if fd in ready:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    break
                if not data:
                    break
                marks.append((time.monotonic(), len(data)))
                os.write(1, data)
            if 0 in ready:
                os.write(fd, os.read(0, 4096))
    finally:
        termios.tcsetattr(0, termios.TCSADRAIN, saved)
        with open(log, "w") as out:
            out.writelines("%f %d\n" % m for m in marks)


def play():
    # The pane's command for --title: the frames of a file at 70 Hz, the time
    # after the first one and after the last written to a log.
    frames, log = sys.argv[2], sys.argv[3]
    data = open(frames, "rb").read()
    time.sleep(0.5)  # the client attached and drawn
    at, marks, n = 0, [], 0
    next_frame = time.monotonic()
    while at < len(data):
        newline = data.index(b"\n", at)
        length = int(data[at:newline])
        chunk = data[newline + 1:newline + 1 + length]
        at = newline + 1 + length
        while chunk:
            chunk = chunk[os.write(1, chunk):]
        n += 1
        if n == 1:
            marks.append(time.monotonic())
        next_frame += 1 / 70
        time.sleep(max(0, next_frame - time.monotonic()))
    marks.append(time.monotonic())
    time.sleep(0.5)  # tmux's last redraw
    with open(log, "w") as out:
        out.write("%f %f\n" % tuple(marks))


def pump(master, seconds, received):
    """Reads the pty for that long, each read's time and size into `received`;
    False once the other side has closed."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], 0.05)
        if not ready:
            continue
        try:
            data = os.read(master, 65536)
        except OSError:
            return False
        if not data:
            return False
        received.append((time.monotonic(), len(data)))
    return True


def client_bytes(argv, columns, rows, seconds):
    """Runs a tmux client on a pty of our own; the bytes it gets, with times."""
    pid, master = pty.fork()
    if pid == 0:
        os.environ.update(TERM="xterm-256color", LANG="C.UTF-8")
        for word in ("TMUX", "STY", "COLORTERM"):
            os.environ.pop(word, None)
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        os.execvp(argv[0], argv)
    received = []
    pump(master, seconds, received)
    try:
        os.kill(pid, signal.SIGKILL)
    except OSError:
        pass
    os.waitpid(pid, 0)
    return received


def title_through_tmux():
    bench_binary = os.path.abspath(sys.argv[2])
    columns, rows = (int(n) for n in (sys.argv[3] if len(sys.argv) > 3 else "80x25").split("x"))
    work = tempfile.mkdtemp(prefix="oxl-wire.")
    import subprocess
    subprocess.run([bench_binary, "--frames-to=" + work], check=True)
    conf = os.path.join(work, "tmux.conf")
    with open(conf, "w") as out:
        # The client's terminal takes 24-bit (as xterm's does once tmux has
        # heard its XTVERSION), so that 24-bit reaches it as 24-bit.
        out.write("set -sg escape-time 0\nset -g status off\n"
                  "set -as terminal-features 'xterm-256color:RGB'\n")
    results = {}
    for name in ("ours-256", "ours-direct", "ncurses-256"):
        log = os.path.join(work, name + ".log")
        socket = "oxl-wire-%d-%s" % (os.getpid(), name)
        pane = "/usr/bin/python3 %s --play %s %s" % (HERE, os.path.join(work, name), log)
        received = client_bytes(["tmux", "-L", socket, "-f", conf, "new-session", "-x",
                                 str(columns), "-y", str(rows), pane], columns, rows, 13.0)
        subprocess.run(["tmux", "-L", socket, "kill-server"], stderr=subprocess.DEVNULL)
        start, end = (float(x) for x in open(log).read().split())
        results[name] = sum(n for t, n in received if start < t <= end + 0.3)
        print("  %s: %.1f kB to the client" % (name, results[name] / 1000))
    for ours in ("ours-256", "ours-direct"):
        print("title through tmux %dx%d, %s against ncurses (tmux-256color): %.3fx" % (
            columns, rows, ours, results[ours] / max(results["ncurses-256"], 1)))


def bench():
    oxlview, pack = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    rest = sys.argv[3:]
    extra = rest[rest.index("--") + 1:] if "--" in rest else []
    rest = rest[:rest.index("--")] if "--" in rest else rest
    mux = rest[0] if rest else "tmux"
    columns, rows = (int(n) for n in (rest[1] if len(rest) > 1 else "80x25").split("x"))
    work = tempfile.mkdtemp(prefix="oxl-wire.")
    log = os.path.join(work, "ours.log")
    inner = ["/usr/bin/python3", HERE, "--relay", log, oxlview, *extra]
    socket = "oxl-wire-%d" % os.getpid()
    if mux == "tmux":
        conf = os.path.join(work, "tmux.conf")
        with open(conf, "w") as out:
            # No wait after Esc (it would take Esc Enter for Alt+Enter), no status line.
            out.write("set -sg escape-time 0\nset -g status off\n")
        client = ["tmux", "-L", socket, "-f", conf, "new-session", "-x", str(columns), "-y",
                  str(rows), " ".join("'%s'" % a for a in inner)]
    else:
        client = ["screen", "-q", "-S", socket, "-T", "screen-256color", *inner]
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(pack)
        os.environ.update(TERM="xterm-256color", SDL_AUDIODRIVER="dummy", LANG="C.UTF-8")
        for word in ("TMUX", "STY", "COLORTERM"):
            os.environ.pop(word, None)
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        os.execvp(client[0], client)
    received = []
    pump(master, 2.0, received)
    os.write(master, b"\r")
    pump(master, 3.0, received)
    space = time.monotonic()
    os.write(master, b" ")
    pump(master, 2.0, received)
    window_end = time.monotonic()
    os.write(master, b"\x1b")
    pump(master, 0.3, received)
    os.write(master, b"\r")
    ended = not pump(master, 8.0, received)
    if not ended:
        os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    ours = [tuple(float(x) for x in line.split()) for line in open(log)]

    def within(marks, start, end):
        return sum(n for t, n in marks if start <= t <= end)
    if os.environ.get("OXL_WIRE_BINS"):  # bytes in each 100 ms of the fade window
        print([round(within(ours, space + i / 10, space + (i + 1) / 10) / 1000, 1) for i in range(20)])

    ours_total, theirs_total = within(ours, 0, 1e18), within(received, 0, 1e18)
    title_ours = within(ours, space - 1.0, space)
    title_theirs = within(received, space - 1.0, space)
    print("%s %dx%d %s%s:\n  whole run: ours %.1f kB, %s to its client %.1f kB (%.2fx)\n"
          "  title, the second before the key: ours %.1f kB, client %.1f kB\n"
          "  fade window (2 s from the key): ours %.1f kB, client %.1f kB" % (
              mux, columns, rows, " ".join(extra) or "(as detected)",
              "" if ended else " (did not end: killed)", ours_total / 1000, mux,
              theirs_total / 1000, theirs_total / max(ours_total, 1), title_ours / 1000,
              title_theirs / 1000,
              within(ours, space, window_end) / 1000, within(received, space, window_end) / 1000))


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--relay":
        relay()
    elif len(sys.argv) > 1 and sys.argv[1] == "--play":
        play()
    elif len(sys.argv) > 1 and sys.argv[1] == "--title":
        title_through_tmux()
    else:
        bench()
