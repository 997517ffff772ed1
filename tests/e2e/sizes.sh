# The screen on terminals larger than 80x25: at 120x40 and at 81x25 the run
# shows, cell by cell (glyph and colours), what an 80x25 terminal shows,
# centred, with nothing but blanks around it, through the device menu, the
# title show, the file menu and the viewer; a resize re-centres it, a
# terminal too small shows the notice, and back it is whole again. The run
# under test has LC_ALL=C, so it also shows that the UTF-8 probe works.
# Started on a terminal too small (80x24), the run takes the screen over and
# shows the notice, and the device menu comes only once a resize has made
# room, as an 80x25 run's; Ctrl+C while the notice stands ends it (^C, 255).
source "$(dirname "$0")/lib.bash" "$@"

# The same run side by side: the window under test and an 80x25 reference,
# on a server of its own (windows of one server may follow each other's size).
REF_SOCKET="oxl-ref-$$"
trap 'tmux -L "$REF_SOCKET" kill-server 2>/dev/null; cleanup' EXIT
rt() {
  tmux -L "$REF_SOCKET" "$@"
}
start_reference() {
  rt -f "$OXL_TMP/tmux.conf" new-session -d -s ref -x 80 -y 25 \
    "env PS1='$ ' HISTFILE=/dev/null SDL_AUDIODRIVER=dummy O='$OXL_BIN' P='$OXL_TMP/pack' \
     bash --norc --noprofile" || fail "tmux did not start the reference"
}
both() {
  send "$@"
  rt send-keys -t ref "$@"
}
grab() {
  $2 capture-pane -p -e -N -t "$1" >"$OXL_TMP/$1.cells"
}

# same_screen WHAT COLUMNS ROWS: the window equals the reference, centred (polls
# for three seconds, scaled, while either is still drawing).
same_screen() {
  local what=$1 columns=$2 rows=$3 fault deadline_ms
  deadline_ms=$(deadline 3)
  while :; do
    grab oxl tm
    grab ref rt
    fault=$(python3 "$OXL_SOURCE/tests/e2e/cells.py" compare "$OXL_TMP/oxl.cells" \
      "$OXL_TMP/ref.cells" "$columns" "$rows") && return 0
    (($(now_ms) < deadline_ms)) || fail "$what at ${columns}x${rows}: $fault"
    sleep 0.2
  done
}

# nothing_outside WHAT COLUMNS ROWS: one look, nothing drawn around the screen.
nothing_outside() {
  local fault
  grab oxl tm
  fault=$(python3 "$OXL_SOURCE/tests/e2e/cells.py" outside "$OXL_TMP/oxl.cells" "$2" "$3") ||
    fail "$1 at ${2}x${3}: $fault"
}

run_at() {
  local columns=$1 rows=$2
  start_window "$columns" "$rows"
  start_reference
  rt send-keys -t ref -l 'cd "$P"; clear'
  rt send-keys -t ref Enter
  # LC_ALL=C in a terminal that decodes UTF-8 (tmux): the probe must find
  # that out, so the window shows what the reference, told by its locale, shows.
  type_line "clear; LC_ALL=C \$O; echo EXIT=\$?"
  rt send-keys -t ref -l "clear; LC_ALL=C.UTF-8 \$O; echo EXIT=\$?"
  rt send-keys -t ref Enter
  wait_for_text 'Select your device/speed:' 10 || fail "no device menu"
  same_screen "the device menu" "$columns" "$rows"
  both Enter

  # The title: the scroller shifts rows every frame; nothing may leak out.
  for i in $(seq 20); do
    nothing_outside "title frame $i" "$columns" "$rows"
    sleep 0.1
  done
  both Space
  wait_for_text 'Select Your Text File:' 10 || fail "no file menu"
  wait_still 3
  same_screen "the file menu" "$columns" "$rows"
  both Down
  wait_still 2
  same_screen "the file menu's bar moved" "$columns" "$rows"
  both Up Enter
  wait_for_text OXL-0893.NFO 10 || fail "the viewer did not open"
  wait_still 3
  same_screen "the viewer" "$columns" "$rows"
  for key in Down Down PageDown Up PageDown PageUp; do
    both "$key"
    wait_still 2
    same_screen "the viewer after $key" "$columns" "$rows"
  done

  # Resized while running: larger, too small, back.
  tm resize-window -t oxl -x 100 -y 30
  wait_still 2
  same_screen "the viewer resized" 100 30
  tm resize-window -t oxl -x 79 -y 25
  wait_for_text 'oxlview needs an 80x25 terminal: this one is 79x25' 5 || fail "no size notice"
  tm resize-window -t oxl -x "$columns" -y "$rows"
  wait_still 2
  same_screen "the viewer after the size came back" "$columns" "$rows"

  both Escape
  wait_for_text 'Select Your Text File:' 10 || fail "Esc did not go back to the menu"
  wait_still 3
  both Escape Enter
  wait_for_line 'EXIT=[0-9]+' 20 || fail "the run did not end"
  capture | grep -qxF 'EXIT=0' || fail "exit status is not 0"
  ! capture | grep -qF 'does not take UTF-8' || fail "the probe did not find UTF-8"
  tm kill-server
  rt kill-server
}

# Started at 80x24: the notice on the alternate screen, no device menu, the
# run still going; at 80x25 the device menu, cell for cell as the reference's.
start_small() {
  start_window 80 24
  type_line "clear; echo MARKER-$1; \$O; echo EXIT=\$?"
  wait_for_text 'oxlview needs an 80x25 terminal: this one is 80x24' 10 ||
    fail "$1: no size notice at the start"
  wait_alternate 1 2 || fail "$1: the notice is not on a screen taken over"
  wait_still 2
  ! capture | grep -qF 'Select your device/speed:' || fail "$1: the device menu drew too early"
  ! capture | grep -qE '^EXIT=' || fail "$1: the run ended on a terminal too small"
}

start_small RESIZED
start_reference
rt send-keys -t ref -l 'cd "$P"; clear; $O; echo EXIT=$?'
rt send-keys -t ref Enter
tm resize-window -t oxl -x 80 -y 25
wait_for_text 'Select your device/speed:' 10 || fail "no device menu after the resize"
wait_still 2
same_screen "the device menu after the wait" 80 25
both C-c
wait_for_line 'EXIT=[0-9]+' 10 || fail "Ctrl+C did not end the run"
capture | grep -qxF 'EXIT=255' || fail "exit status after Ctrl+C is not 255"
expect_terminal_restored MARKER-RESIZED
tm kill-server
rt kill-server

start_small BREAK
send C-c
wait_for_line 'EXIT=[0-9]+' 10 || fail "Ctrl+C did not end the wait"
capture | grep -qxF 'EXIT=255' || fail "exit status after Ctrl+C in the wait is not 255"
capture | grep -qxF '^C' || fail "no ^C after Ctrl+C in the wait"
expect_terminal_restored MARKER-BREAK
tm kill-server

run_at 120 40
run_at 81 25
echo PASS
