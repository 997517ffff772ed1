#!/usr/bin/env bash
# oxlview --window on a virtual X display: keys typed into the window carry a
# whole run to Exit (status 0); Ctrl+C ends a run ("^C", status 255); with no
# display at all, --window refuses in one line with status 1.
set -u
bin=$(realpath "$1")
src=$(realpath "$2")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/oxl-window.XXXXXX")
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$tmp"/*.out "$tmp"/*.err; do [ -s "$f" ] && { echo "--- $f"; cat "$f"; }; done
  exit 1
}
export SDL_AUDIODRIVER=dummy
# Under AddressSanitizer: the X, D-Bus and GL libraries keep memory to the
# end, which LeakSanitizer counts; our own code's leaks are looked for by
# window_test.cpp, which runs the same host on SDL's dummy driver.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"

# No display: one line, status 1. No session either (as over SSH to a
# console): Wayland's library complains then, and none of it shows.
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR "$bin" --window "$src/pack" \
  >"$tmp/none.out" 2>"$tmp/none.err"
rc=$?
[ "$rc" -eq 1 ] || fail "no display: status $rc"
[ "$(wc -l <"$tmp/none.err")" -eq 1 ] || fail "no display: not one line"
grep -q "^oxlview: no display for a window" "$tmp/none.err" || fail "no display: wrong message"

# A virtual display; Xvfb writes its number once it is ready.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.err" &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$tmp/display")"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

# start NAME: oxlview --window in the background; waits for its window.
start() {
  "$bin" --window "$src/pack" >"$tmp/$1.out" 2>"$tmp/$1.err" &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --name '^oxlview$' | head -1)
  [ -n "$wid" ] || fail "$1: no window"
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  sleep 1  # the device menu fades in
}
key() {
  xdotool key --window "$wid" "$@"
  sleep 0.8
}
# finish NAME STATUS: the process ends with STATUS within 20 s.
finish() {
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    fail "$1: still running"
  fi
  wait "$pid"
  local rc=$?
  [ "$rc" -eq "$2" ] || fail "$1: status $rc, not $2"
}

# size NAME WIDTHxHEIGHT: the window is that large.
size() {
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$wid" | grep -E '^(WIDTH|HEIGHT)=' | tr '\n' ' ')
  [ "$geometry" = "WIDTH=${2%x*} HEIGHT=${2#*x} " ] || fail "$1: the window is $geometry, not $2"
}

# A whole run: No Sound, the title, the NFO, a page down, back, Exit. The
# window is the largest whole 720x540 that leaves a tenth of the display
# free each way: twice, the display just large enough for it.
start run
size run 1440x1080
key Return
sleep 1
key space
key Return
key Next
key Escape
key Up
key Return
finish run 0
[ ! -s "$tmp/run.out" ] || fail "run: printed something"

# Ctrl+C typed into the window is Ctrl+Break. (Closing the window, which
# SDL reports the same way, is tested in window_test.cpp: xdotool can only
# destroy a window, not ask it to close.)
start break
key Return
key ctrl+c
finish break 255
[ "$(cat "$tmp/break.out")" = "^C" ] || fail "break: no ^C"

echo "PASS"
