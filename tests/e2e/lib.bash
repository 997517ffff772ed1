# Shared helpers of the end-to-end tests (sourced, not run): a private tmux
# server with one window running a plain shell, and waits that poll the
# window's contents against a deadline instead of sleeping.
#
# A test sources this with the path of oxlview and of the source tree:
#   source "$(dirname "$0")/lib.bash" "$@"

set -u

OXL_BIN=$(realpath "$1")
OXL_SOURCE=$(realpath "$2")
OXL_TMP=$(mktemp -d "${TMPDIR:-/tmp}/oxl-e2e.XXXXXX")
OXL_SOCKET="oxl-$$"

cleanup() {
  tmux -L "$OXL_SOCKET" kill-server 2>/dev/null
  rm -rf "$OXL_TMP"
}
trap cleanup EXIT

tm() {
  tmux -L "$OXL_SOCKET" "$@"
}

# fail MESSAGE: reports, shows the window, ends the test.
fail() {
  echo "FAIL: $*"
  [[ -n $OXL_WAITING ]] && echo "(the last wait: $OXL_WAITING)"
  echo "----- window -----"
  tm capture-pane -p -t oxl 2>/dev/null
  echo "------------------"
  exit 1
}

# start_window [COLUMNS ROWS]: a new server and window with a shell that
# prints "$ " as its prompt; oxlview's path is in $O, the pack copy in $P.
start_window() {
  local columns=${1:-80} rows=${2:-25}
  printf 'set -g status off\nset -g default-terminal tmux-256color\nset -g history-limit 1000\n' \
    >"$OXL_TMP/tmux.conf"
  mkdir -p "$OXL_TMP/pack"
  cp -R "$OXL_SOURCE/pack/." "$OXL_TMP/pack/" 2>/dev/null
  tm -f "$OXL_TMP/tmux.conf" new-session -d -s oxl -x "$columns" -y "$rows" \
    "env PS1='$ ' HISTFILE=/dev/null SDL_AUDIODRIVER=dummy O='$OXL_BIN' P='$OXL_TMP/pack' \
     bash --norc --noprofile" || fail "tmux did not start"
  wait_for_text '$ ' 5 || fail "no shell prompt"
  type_line 'cd "$P"; clear'
  wait_for_prompt_count 1 5 || fail "no prompt after cd"
}

capture() {
  tm capture-pane -p -J -t oxl
}

# type_line TEXT: types TEXT into the window and presses Enter.
type_line() {
  tm send-keys -t oxl -l "$1"
  tm send-keys -t oxl Enter
}

# send KEY...: tmux key names (Enter, Escape, Space, C-c).
send() {
  tm send-keys -t oxl "$@"
}

now_ms() {
  if [[ -n ${EPOCHREALTIME:-} ]]; then
    local micros=${EPOCHREALTIME/[.,]/}
    echo $((micros / 1000))
  else
    echo $(($(date +%s) * 1000))  # bash before 5: whole seconds will do
  fi
}

# How much longer than on an idle machine a wait may take here: the load per
# core when the test starts, at least 1 and at most 8 (a machine running
# fifteen jobs a core still gets its screens drawn), or OXL_WAIT_SCALE.
OXL_WAIT_SCALE=${OXL_WAIT_SCALE:-$(awk -v cores="$(nproc 2>/dev/null || echo 1)" \
  '{ s = $1 / cores; if (s < 1) s = 1; if (s > 8) s = 8; printf "%.2f", s }' /proc/loadavg 2>/dev/null ||
  echo 1)}
# What the test waits for now, named by the wait's caller when it fails.
OXL_WAITING=""

# deadline SECONDS (fractions allowed): the time, in ms, that many seconds
# from now on an idle machine, scaled by OXL_WAIT_SCALE.
deadline() {
  echo $(($(now_ms) + $(awk -v s="$1" -v k="$OXL_WAIT_SCALE" 'BEGIN { printf "%d", s * k * 1000 }')))
}

# waiting WHAT SECONDS: notes the wait that starts, for fail's report.
waiting() {
  OXL_WAITING="$1, up to $2 s x $OXL_WAIT_SCALE"
}

# wait_for_text TEXT SECONDS: until the window shows TEXT.
wait_for_text() {
  waiting "the text '$1'" "$2"
  local text=$1 deadline=$(deadline "$2")
  while (($(now_ms) < deadline)); do
    capture | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  return 1
}

# wait_for_no_text TEXT SECONDS: until the window no longer shows TEXT.
wait_for_no_text() {
  waiting "the text '$1' to go" "$2"
  local text=$1 deadline=$(deadline "$2")
  while (($(now_ms) < deadline)); do
    capture | grep -qF -- "$text" || return 0
    sleep 0.05
  done
  return 1
}

# wait_for_line REGEX SECONDS: until a whole line of the window matches REGEX
# (extended). Unlike wait_for_text, the command line that was typed to print
# the line does not match too early.
wait_for_line() {
  waiting "a line matching '$1'" "$2"
  local regex=$1 deadline=$(deadline "$2")
  while (($(now_ms) < deadline)); do
    capture | grep -qxE -- "$regex" && return 0
    sleep 0.05
  done
  return 1
}

# wait_for_prompt_count N SECONDS: until N or more lines are just the prompt.
wait_for_prompt_count() {
  waiting "$1 shell prompts" "$2"
  local n=$1 deadline=$(deadline "$2")
  while (($(now_ms) < deadline)); do
    (($(capture | grep -c '^\$ $') >= n)) && return 0
    sleep 0.05
  done
  return 1
}

# wait_alternate 0|1 SECONDS: until the window is (1) or is not (0) on the
# alternate screen.
wait_alternate() {
  waiting "alternate screen $1" "$2"
  local want=$1 deadline=$(deadline "$2")
  while (($(now_ms) < deadline)); do
    [[ $(tm display -p -t oxl '#{alternate_on}') == "$want" ]] && return 0
    sleep 0.05
  done
  return 1
}

# wait_change SECONDS: until the window differs from what it shows now.
wait_change() {
  waiting "a change of the window" "$1"
  local before deadline=$(deadline "$1")
  before=$(capture)
  while (($(now_ms) < deadline)); do
    [[ $(capture) != "$before" ]] && return 0
    sleep 0.05
  done
  return 1
}

# wait_still SECONDS: until the window has not changed for 300 ms (or the
# time is up: an animated screen never keeps still).
wait_still() {
  waiting "the window to keep still" "$1"
  local last current still_since deadline=$(deadline "$1")
  last=$(capture)
  still_since=$(now_ms)
  while (($(now_ms) < deadline)); do
    sleep 0.05
    current=$(capture)
    if [[ $current != "$last" ]]; then
      last=$current
      still_since=$(now_ms)
    elif (($(now_ms) - still_since >= 300)); then
      return 0
    fi
  done
  return 1
}

# wait_rows_change FIRST LAST SECONDS: until rows FIRST to LAST of the window
# differ from what they show now.
wait_rows_change() {
  waiting "a change of rows $1-$2" "$3"
  local first=$1 last=$2 before deadline=$(deadline "$3")
  before=$(capture | sed -n "$first,${last}p")
  while (($(now_ms) < deadline)); do
    [[ $(capture | sed -n "$first,${last}p") != "$before" ]] && return 0
    sleep 0.05
  done
  return 1
}

# wait_title SECONDS: until the title loop runs on an 80x25 window: the frame
# bars stand whole on rows 2 and 8, and the scroller has written between them
# (nothing else does).
wait_title() {
  waiting "the title loop" "$1"
  local deadline=$(deadline "$1") bar screen
  bar=$(printf '─%.0s' $(seq 80))
  while (($(now_ms) < deadline)); do
    screen=$(capture)
    if [[ $(sed -n 2p <<<"$screen") == "$bar" && $(sed -n 8p <<<"$screen") == "$bar" ]] &&
      sed -n 3,7p <<<"$screen" | grep -q '[^ ]'; then
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# oxlview_pid: the oxlview process running under the window's shell.
oxlview_pid() {
  pgrep -P "$(tm display -p -t oxl '#{pane_pid}')" -x oxlview
}

# expect_terminal_restored MARKER: the user's screen (with MARKER) is back,
# the cursor shows, and the terminal's line editing and echo are on again.
expect_terminal_restored() {
  local marker=$1
  wait_alternate 0 5 || fail "still on the alternate screen"
  capture | grep -qF -- "$marker" || fail "the screen before the run ($marker) did not come back"
  [[ $(tm display -p -t oxl '#{cursor_flag}') == 1 ]] || fail "the cursor is hidden"
  type_line "stty -a | tr ' ;' '\\n\\n' | grep -xE -- '-?(icanon|echo)' | tr '\\n' ' '; echo :STTY"
  # The answer's own line: the command typed holds ':STTY' too, and may show first.
  wait_for_line '(-?(icanon|echo) )*:STTY' 5 || fail "stty did not answer"
  local modes
  modes=$(capture | grep -xE -- '(-?(icanon|echo) )*:STTY' | tail -1)
  [[ $modes == "icanon echo :STTY" ]] || fail "terminal modes not restored: $modes"
}
