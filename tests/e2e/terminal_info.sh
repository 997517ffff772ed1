# --terminal-info, --colours and --no-rep on a real terminal (tmux): what tmux
# answers for itself, the technique chosen there and why, the user's choice
# over it, and a name --colours does not know refused before the screen is
# touched.
source "$(dirname "$0")/lib.bash" "$@"

start_window 80 25
out="$OXL_TMP/info.txt"
type_line "\$O --terminal-info > '$out'; echo INFO=\$?"
wait_for_line 'INFO=[0-9]+' 10 || fail "--terminal-info did not end"
capture | grep -qxF 'INFO=0' || fail "--terminal-info: status is not 0"
for line in 'XTVERSION: tmux 3.3a' 'terminal: tmux 3.3a (from XTVERSION)' \
  'DA1: answered' 'forced: nothing'; do
  grep -qxF "$line" "$out" || fail "--terminal-info: no line '$line' in: $(cat "$out")"
done
# Inside tmux never the palette, and REP for ASCII only.
grep -q '^colours: 256: inside tmux' "$out" || fail "colours inside tmux: $(grep colours "$out")"
grep -q '^REP: yes: tmux 3.3a takes REP of ASCII glyphs only' "$out" ||
  fail "REP inside tmux: $(grep REP "$out")"
# The screen was not taken over: the shell's lines are still there.
capture | grep -qF -- '--terminal-info' || fail "the screen was taken over"

type_line "clear; \$O --terminal-info --colours palette --no-rep > '$out'; echo FORCED=\$?"
wait_for_line 'FORCED=[0-9]+' 10 || fail "forced --terminal-info did not end"
grep -q '^colours: palette: --colours palette (we would have chosen 256: inside tmux' "$out" ||
  fail "--colours palette: $(grep colours "$out")"
grep -q '^REP: no: --no-rep' "$out" || fail "--no-rep: $(grep REP "$out")"

type_line "clear; \$O --colours truecolor 2>'$OXL_TMP/err'; echo BAD=\$?"
wait_for_line 'BAD=[0-9]+' 10 || fail "--colours truecolor did not end"
capture | grep -qxF 'BAD=2' || fail "--colours truecolor: status is not 2"
[ "$(wc -l <"$OXL_TMP/err")" -eq 1 ] || fail "--colours truecolor: not one line: $(cat "$OXL_TMP/err")"
grep -q "takes direct, 256, 16 or palette" "$OXL_TMP/err" || fail "message: $(cat "$OXL_TMP/err")"

# A whole run forced to direct colour draws in 24-bit even inside tmux.
type_line "clear; \$O --colours direct; echo EXIT=\$?"
wait_for_text 'Select your device/speed:' 10 || fail "no device menu with --colours direct"
tm capture-pane -p -e -t oxl | grep -qF $'\e[38;2;' || fail "--colours direct: no 24-bit SGR in the pane"
send C-c
wait_for_line 'EXIT=[0-9]+' 10 || fail "the forced run did not end"
echo PASS
