# Hostile input, end to end: text and module files no pack should hold,
# signals in every screen, floods of keys and escape fragments. Every case
# must end as the rules say, with the right exit status and the terminal as
# it was (main screen, cursor shown, `stty -g` unchanged), and no byte of a
# file may ever reach the terminal as a control.
#
# One table: name | what is put in the pack | how the run is driven | status.
# OXL_CASES=REGEX (in the environment) runs only the matching cases. The
# cases run side by side, OXL_HOSTILE_WINDOWS at a time (4 unless given), each
# window on a tmux server and in a pack folder of its own: they wait for
# screens far more than they compute.
source "$(dirname "$0")/lib.bash" "$@"

TOP=$OXL_TMP  # the workers' folders are made under it
WINDOWS=${OXL_HOSTILE_WINDOWS:-4}
H=$TOP/hostile  # hostile files are made here once, then linked or copied in
mkdir -p "$H"

python3 - "$H" "$OXL_SOURCE/pack/OXL1.DAT" <<'PY'
import os, random, sys
h = sys.argv[1]
random.seed(10)
def put(name, data):
    open(os.path.join(h, name), 'wb').write(data)
put('empty', b'')
put('one_line_10mb', b'A' * (10 << 20))
put('nuls', (b'\0' * 100 + b'\r\n') * 50)
put('every_byte', bytes(range(256)) * 64)
# Every kind of escape sequence, each carrying a marker that must reach the
# terminal only as shown glyphs, never as a sequence.
put('escapes', b'\r\n'.join([
    b'\x1b[2J\x1b[H\x1b[31mPWNED-CSI\x1b[0m',
    b'\x1b]0;PWNED-OSC-BEL\x07',
    b'\x1b]2;PWNED-OSC-ST\x1b\\',
    b'\x1bPPWNED-DCS\x1b\\',
    b'\x1b_PWNED-APC\x1b\\',
    b'\x1b^PWNED-PM\x1b\\',
    b'\x9b2J\x9d0;PWNED-C1\x9c\x90PWNED-C1-DCS\x9c',
    b'\x1b[?1049l\x1b[?25h\x1bc\x1b(0PWNED-RESET',
    b'\x1b[6n\x1b[c\x1b]52;c;UFdORUQ=\x07PWNED-QUERY',
]))
dat = open(sys.argv[2], 'rb').read()
put('mod_truncated', dat[:len(dat) // 2])
put('mod_random', bytes(random.getrandbits(8) for _ in range(40000)))
put('mod_png', b'\x89PNG\r\n\x1a\n' + bytes(random.getrandbits(8) for _ in range(5000)))
PY
truncate -s 100M "$H/mod_100mb"
mkfifo "$H/fifo"

# --- what is put in the pack -------------------------------------------------
# P_DIR, a worker's pack, is its shell's current directory: emptied, never removed.
fresh_pack() {
  chmod -R u+rwX "$P_DIR" && rm -rf "${P_DIR:?}"/* && cp -R "$OXL_SOURCE/pack/." "$P_DIR/"
}
nfo() { rm -rf "$P_DIR/OXL-0893.NFO"; "$@"; }
nfo_file() { nfo cp "$H/$1" "$P_DIR/OXL-0893.NFO"; }
nfo_link() { nfo ln -s "$1" "$P_DIR/OXL-0893.NFO"; }
nfo_dir() { nfo mkdir "$P_DIR/OXL-0893.NFO"; }
nfo_fifo() { nfo mkfifo "$P_DIR/OXL-0893.NFO"; }
nfo_unreadable() { nfo_file every_byte && chmod 000 "$P_DIR/OXL-0893.NFO"; }
mod() { rm -f "$P_DIR/QW-TRANS.MOD"; "$@"; }
mod_file() { mod cp "$H/$1" "$P_DIR/QW-TRANS.MOD"; }
mod_link() { mod ln -s "$1" "$P_DIR/QW-TRANS.MOD"; }
mod_fifo() { mod mkfifo "$P_DIR/QW-TRANS.MOD"; }
mod_s3m() { mod cp "$OXL_SOURCE/fuzz/corpus/module/s3m_with_mod_tag" "$P_DIR/QW-TRANS.MOD"; }
pack_as_is() { :; }

# --- how a run is driven -----------------------------------------------------
# Each step waits for its screen; a step that cannot reach it fails the case.
device() { wait_for_text 'Select your device/speed:' 10 || fail "$CASE: no device menu"; }
title() { # with DEVICE_DOWNS downs first (3: Sound Blaster)
  device
  local i
  for ((i = 0; i < ${DEVICE_DOWNS:-0}; i++)); do send Down; done
  send Enter
  wait_alternate 1 5 || fail "$CASE: not on the program's screen"
  if [[ $CASE == "mod 100 MB" ]]; then
    wait_for_text 'Cannot start MOD, out of memory.' 5 || fail "$CASE: no out-of-memory screen"
    send Space  # on with the alternate module
  fi
  wait_title 10 || fail "$CASE: the title did not start"
}
menu() {
  title
  send Space
  wait_for_text 'Select Your Text File:' 10 || fail "$CASE: no file menu"
}
viewer() {
  menu
  send Enter
  wait_for_text 'OXL-0893.NFO' 10 || fail "$CASE: the viewer did not open"
}
to_the_end() { # from the viewer: back to the menu, up to Exit
  send Escape
  wait_for_text 'Select Your Text File:' 10 || fail "$CASE: Esc did not return to the menu"
  send Up Enter
}
view_and_end() {
  viewer
  wait_still 3
  send Down Down PageDown PageDown End PageUp Up
  to_the_end
}
pick_nfo() { menu; send Enter; }
signal_in() { # PHASE SIGNAL
  "$1"
  kill -s "$2" "$(oxlview_pid)" || fail "$CASE: no oxlview to signal"
}
pipe_then_end() { # the title goes on after a SIGPIPE
  signal_in title PIPE
  wait_rows_change 3 7 5 || fail "$CASE: the title stopped after SIGPIPE"
  send C-c
}
resize_then_end() {
  title
  tm resize-window -t oxl -x 70 -y 20
  wait_for_text 'oxlview needs an 80x25 terminal' 5 || fail "$CASE: no size notice"
  tm resize-window -t oxl -x 120 -y 40
  wait_for_no_text 'oxlview needs an 80x25 terminal' 5 || fail "$CASE: the notice stayed at 120x40"
  tm resize-window -t oxl -x 80 -y 25
  send Space
  wait_for_text 'Select Your Text File:' 10 || fail "$CASE: no file menu after the resizes"
  send Up Enter
}
# flood PHASE: random bytes (no Ctrl+C, Ctrl+Z or Enter), escape fragments,
# a paste and mouse reports, then Ctrl+C.
flood() {
  "$1"
  local hex
  hex=$(python3 -c '
import random
random.seed(3)
keep = [b for b in range(256) if b not in (3, 10, 13, 26)]
parts = [bytes(random.choice(keep) for _ in range(400)),
         b"\x1b[", b"\x1b[1;", b"\x1bO", b"\x1b[<0;10;5M\x1b[<0;10;5m\x1b[M !!\x1b[M#!!",
         b"\x1b[200~pasted text without a line end\x1b[201~", b"\x1b[A\x1b[B\x1b[6~\x1b[5~" * 20,
         b"\x1b\x1b\x1b", bytes(random.choice(keep) for _ in range(400))]
print(" ".join("%02x" % b for b in b"".join(parts)))')
  # shellcheck disable=SC2086
  tm send-keys -t oxl -H $hex
  sleep 1
  local pid cpu
  pid=$(oxlview_pid) || fail "$CASE: the flood ended the run"
  cpu=$(cpu_ms "$pid")
  sleep 1
  (($(cpu_ms "$pid") - cpu < 300)) || fail "$CASE: the run spins after the flood"
  send C-c
}
cpu_ms() { awk '{ print ($14 + $15) * 10 }' "/proc/$1/stat"; }

# --- the table -----------------------------------------------------------------
cases=(
  "text empty            | nfo_file empty            | view_and_end | 0"
  "text 10 MB one line   | nfo_file one_line_10mb    | view_and_end | 0"
  "text NUL bytes        | nfo_file nuls             | view_and_end | 0"
  "text every byte       | nfo_file every_byte       | view_and_end | 0"
  "text escapes          | nfo_file escapes          | view_and_end | 0"
  "text a directory      | nfo_dir                   | pick_nfo     | 5"
  "text a FIFO           | nfo_fifo                  | pick_nfo     | 5"
  "text link /dev/zero   | nfo_link /dev/zero        | pick_nfo     | 5"
  "text link /dev/urandom| nfo_link /dev/urandom     | pick_nfo     | 5"
  "mod truncated         | mod_file mod_truncated    | view_and_end | 0"
  "mod random            | mod_file mod_random       | view_and_end | 0"
  "mod PNG renamed       | mod_file mod_png          | view_and_end | 0"
  "mod S3M passing check | mod_s3m                   | view_and_end | 0"
  "mod 100 MB            | mod_file mod_100mb        | view_and_end | 0"
  "mod a FIFO            | mod_fifo                  | view_and_end | 0"
  "mod link /dev/urandom | mod_link /dev/urandom     | view_and_end | 0"
  "INT in device menu    | pack_as_is | signal_in device INT  | 130"
  "TERM in device menu   | pack_as_is | signal_in device TERM | 143"
  "HUP in title          | pack_as_is | signal_in title HUP   | 129"
  "TERM in title         | pack_as_is | signal_in title TERM  | 143"
  "QUIT in file menu     | pack_as_is | signal_in menu QUIT   | 131"
  "TERM in file menu     | pack_as_is | signal_in menu TERM   | 143"
  "INT in viewer         | pack_as_is | signal_in viewer INT  | 130"
  "HUP in viewer         | pack_as_is | signal_in viewer HUP  | 129"
  "USR1 in title         | pack_as_is | signal_in title USR1  | 138"
  "ALRM in file menu     | pack_as_is | signal_in menu ALRM   | 142"
  "XCPU in viewer        | pack_as_is | signal_in viewer XCPU | 152"
  "PIPE in title         | pack_as_is | pipe_then_end         | 255"
  "WINCH below, above    | pack_as_is | resize_then_end       | 0"
  "flood device menu     | pack_as_is | flood device          | 255"
  "flood title           | pack_as_is | flood title           | 255"
  "flood file menu       | pack_as_is | flood menu            | 255"
  "flood viewer          | pack_as_is | flood viewer          | 255"
)
# As root every file is readable: the unreadable case runs as nobody.
if [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null; then
  cases+=("text unreadable       | nfo_unreadable | pick_nfo | 5")
elif [[ $(id -u) != 0 ]]; then
  cases+=("text unreadable       | nfo_unreadable | pick_nfo | 5")
fi

trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; echo "${s%"${s##*[![:space:]]}"}"; }

# worker W: in a tmux server and a pack folder of its own, every case whose
# number is W modulo WINDOWS; everything the window shows is logged.
worker() {
  local w=$1 n=0 row name setup drive want got launcher
  OXL_SOCKET="oxl-$$-$w" OXL_TMP=$TOP/w$w
  mkdir -p "$OXL_TMP"
  trap 'tm kill-server 2>/dev/null' EXIT
  start_window 80 25
  P_DIR=$OXL_TMP/pack
  tm pipe-pane -t oxl -o "cat >>'$OXL_TMP/pane.log'"
  for row in "${cases[@]}"; do
    IFS='|' read -r name setup drive want <<<"$row"
    CASE=$(trim "$name") setup=$(trim "$setup") drive=$(trim "$drive") want=$(trim "$want")
    n=$((n + 1))
    ((n % WINDOWS == w)) || continue
    # OXL_CASES=REGEX runs only the cases whose names match.
    [[ -n ${OXL_CASES:-} && ! $CASE =~ $OXL_CASES ]] && continue
    fresh_pack
    DEVICE_DOWNS=0
    [[ $CASE == mod* ]] && DEVICE_DOWNS=3  # Sound Blaster: the module is started
    $setup
    launcher=""
    [[ $CASE == "text unreadable" && $(id -u) == 0 ]] &&
      launcher="setpriv --reuid=65534 --regid=65534 --clear-groups --" &&
      chmod o+rx "$TOP" "$OXL_TMP" "$P_DIR"
    type_line "clear; echo CASE-$n; S0=\$(stty -g); $launcher \$O; E=\$?; [ \"\$(stty -g)\" = \"\$S0\" ] && echo STTY-SAME || echo STTY-CHANGED; echo EXIT-$n=\$E"
    $drive
    wait_for_line "EXIT-$n=[0-9]+" 20 || fail "$CASE: the run did not end"
    got=$(capture | grep -oE "^EXIT-$n=[0-9]+" | tail -1)
    [[ $got == "EXIT-$n=$want" ]] || fail "$CASE: ${got#*=} is not the exit status $want"
    capture | grep -qxF STTY-SAME || fail "$CASE: stty -g differs after the run"
    [[ $(tm display -p -t oxl '#{alternate_on}') == 0 ]] || fail "$CASE: still on the alternate screen"
    [[ $(tm display -p -t oxl '#{cursor_flag}') == 1 ]] || fail "$CASE: the cursor is hidden"
    capture | grep -qxF "CASE-$n" || fail "$CASE: the screen before the run did not come back"
    if ((want == 5)); then
      capture | grep -qE '^Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\.$' ||
        fail "$CASE: no run-time error report"
    fi
    echo "ok $n - $CASE: $want"
  done
  [[ $(tm display -p -t oxl '#{pane_title}') != *PWNED* ]] || fail "a file set the terminal's title"
}

# The pane killed while the program runs: it must not outlive its terminal.
pane_killed() {
  OXL_SOCKET="oxl-$$-victim" OXL_TMP=$TOP/victim
  mkdir -p "$OXL_TMP"
  trap 'tm kill-server 2>/dev/null' EXIT
  start_window 80 25
  tm new-window -d -n victim "cd '$OXL_TMP/pack' && exec '$OXL_BIN'"
  victim=$(tm display -p -t victim '#{pane_pid}')
  local shown deadline_ms
  deadline_ms=$(deadline 10)
  until shown=$(tm capture-pane -p -t victim) && [[ $shown == *'Select your device/speed:'* ]]; do
    (($(now_ms) < deadline_ms)) || fail "the killed pane's run showed no device menu"
    sleep 0.05
  done
  tm kill-window -t victim
  deadline_ms=$(deadline 2)
  while kill -0 "$victim" 2>/dev/null; do
    (($(now_ms) < deadline_ms)) || fail "the program outlived its killed pane"
    sleep 0.05
  done
  echo "ok $((${#cases[@]} + 1)) - pane killed: the run ended with it"
}

trap 'for w in $(seq 0 $((WINDOWS - 1))) victim; do tmux -L "oxl-$$-$w" kill-server 2>/dev/null; done
      cleanup' EXIT
pids=()
for w in $(seq 0 $((WINDOWS - 1))); do
  worker "$w" &
  pids+=($!)
done
pane_killed &
pids+=($!)
failed=0
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
((failed == 0)) || { echo "FAIL: a case above failed"; exit 1; }

# No file byte reached the terminal as a control: the output holds none of
# the files' sequences, no raw C1 byte (it is valid UTF-8 throughout), and
# no title was set.
python3 - "$TOP"/w*/pane.log <<'PY' || { echo "FAIL: a file's bytes reached the terminal as controls"; exit 1; }
import sys
shown = False
for path in sys.argv[1:]:
    log = open(path, 'rb').read()
    try:
        text = log.decode('utf-8')
    except UnicodeDecodeError as e:
        sys.exit('%s: not UTF-8 at byte %d: %r' % (path, e.start, log[max(0, e.start - 20):e.start + 20]))
    c1 = [hex(ord(c)) for c in text if 0x80 <= ord(c) <= 0x9f]
    if c1:
        sys.exit('%s: C1 controls sent: %s' % (path, c1[:5]))
    for seq in ['\x1b]0;PWNED', '\x1b]2;PWNED', '\x1b[31mPWNED', '\x1bP', '\x1b_', '\x1b^',
                '\x1bc', '\x1b(0', '\x1b]52;']:
        if seq in text:
            at = text.index(seq)
            sys.exit('%s: %r sent: %r' % (path, seq, text[max(0, at - 20):at + 30]))
    shown = shown or 'PWNED-OSC-BEL' in text
if not shown:
    sys.exit('the escapes file was never shown')
PY
echo PASS
