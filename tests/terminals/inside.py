# Runs inside each terminal of the rig (rig.py): says what the terminal does
# with a few sequences, then runs oxlview there. The rig reads the screen;
# each "sync NAME" is a file this side writes, and waits for NAME.go.
#
#   python3 inside.py DIR OXLVIEW PACK [OPTION...]
import os
import select
import subprocess
import sys
import termios
import time
import tty

folder, oxlview, pack = sys.argv[1:4]
options = sys.argv[4:]  # the rig's OXL_RIG_OPTIONS, for both runs
fd = sys.stdin.fileno()


def write(text):
    data = text.encode("latin-1") if isinstance(text, str) else text
    while data:
        data = data[os.write(1, data):]


def sync(name):
    open(os.path.join(folder, name), "w").close()
    go = os.path.join(folder, name + ".go")
    deadline = time.monotonic() + 60
    while not os.path.exists(go) and time.monotonic() < deadline:
        time.sleep(0.01)


def cursor_column():
    write("\x1b[6n")
    answer = b""
    deadline = time.monotonic() + 2
    while b"R" not in answer and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            answer += os.read(fd, 64)
    try:
        return int(answer.split(b";")[1].split(b"R")[0])
    except (IndexError, ValueError):
        return 0


# What oxlview itself detects (an older oxlview without the option says so).
with open(os.path.join(folder, "info.txt"), "w") as info:
    subprocess.run([oxlview, *options, "--terminal-info"], stdout=info, stderr=subprocess.STDOUT)

rows, columns = os.get_terminal_size(fd).lines, os.get_terminal_size(fd).columns
with open(os.path.join(folder, "size.txt"), "w") as out:
    out.write("%d %d\n" % (columns, rows))
saved = termios.tcgetattr(fd)
tty.setraw(fd)
try:
    # The grid: every cell in xterm-256 colour 21 (0,0,255), cursor hidden.
    write("\x1b[?25l\x1b[0m\x1b[48;5;21m")
    for row in range(1, rows + 1):
        write("\x1b[%d;1H%s" % (row, " " * columns))
    write("\x1b[0m")
    sync("grid")

    # Row 2: ANSI red; row 4: 24-bit (17,34,51); row 6: 256-colour 67 (95,135,175);
    # row 8: a bar that the alternate screen must hide and give back.
    write("\x1b[2J\x1b[2;1H\x1b[41m" + " " * 20 + "\x1b[0m")
    write("\x1b[4;1H\x1b[48;2;17;34;51m" + " " * 20 + "\x1b[0m")
    write("\x1b[6;1H\x1b[48;5;67m" + " " * 20 + "\x1b[0m")
    write("\x1b[8;1H\x1b[48;5;46m" + " " * 20 + "\x1b[0m")
    # REP after an ASCII glyph and after a UTF-8 one: where the cursor ends.
    write("\x1b[10;1Hx\x1b[9b")
    rep_ascii = cursor_column()
    write("\x1b[11;1H\xe2\x94\x80\x1b[9b")
    rep_utf8 = cursor_column()
    with open(os.path.join(folder, "rep.txt"), "w") as out:
        out.write("%d %d\n" % (rep_ascii, rep_utf8))
    sync("before")
    write("\x1b]4;1;rgb:00/ff/00\x1b\\")  # ANSI red becomes green: is row 2 repainted?
    sync("palette")
    write("\x1b[?1049h\x1b[2J")  # the alternate screen, cleared: row 8's bar gone
    sync("alternate")
    write("\x1b[?1049l\x1b]104\x1b\\")  # back: row 8's bar there again
    sync("main")
    write("\x1b[0m\x1b[2J\x1b[H\x1b[?25h")
finally:
    termios.tcsetattr(fd, termios.TCSADRAIN, saved)



def user_screen():
    """What the user had on screen: a swatch of the 16 colours as
    backgrounds (row 3), text in each of them (row 5), plain text (row 7),
    and the cursor shown at row 12, column 1. The rig screenshots it before
    each run and after it: the run must give back exactly this."""
    write("\x1b[0m\x1b[2J\x1b[3;1H")
    for n in range(16):
        write("\x1b[%dm    " % ((40 + n) if n < 8 else (92 + n)))
    write("\x1b[0m\x1b[5;1H")
    for n in range(16):
        write("\x1b[%dmAa0 " % ((30 + n) if n < 8 else (82 + n)))
    write("\x1b[0m\x1b[7;1Hthe user's own text, left as it was\x1b[12;1H\x1b[?25h")


sync("start")
env = dict(os.environ, SDL_AUDIODRIVER="dummy")
# Three runs, each left another way: Exit, Ctrl+C, SIGTERM (the rig types the
# keys and sends the signal; the pid is in oxlview.pid).
for way in ("exit", "ctrl-c", "sigterm"):
    user_screen()
    sync("before-" + way)
    child = subprocess.Popen([oxlview, *options], cwd=pack, env=env)
    with open(os.path.join(folder, "oxlview.pid"), "w") as out:
        out.write("%d\n" % child.pid)
    status = child.wait()
    with open(os.path.join(folder, "status-%s.txt" % way), "w") as out:
        out.write("%d\n" % status)
    sync("after-" + way)
with open(os.path.join(folder, "status.txt"), "w") as out:
    out.write("done\n")
