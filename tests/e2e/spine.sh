# A whole run on a terminal, driven by keys, and the terminal's life cycle
# around it: taken over, given back as found (screen, cursor, modes) after
# the normal end, after Ctrl+C and after SIGTERM.
source "$(dirname "$0")/lib.bash" "$@"

start_window 80 25

# run_oxlview MARKER: prints MARKER on the user's screen, then starts a run.
run_oxlview() {
  type_line "clear; echo $1; \$O; echo EXIT=\$?"
  wait_alternate 1 10 || fail "$1: the screen was not taken over"
  wait_still 3
}

# The normal end: device menu (Enter: "No  Sound"), title (a space), file
# menu (Esc moves the bar to the exit item, Enter picks it).
run_oxlview MARKER-NORMAL
for key in Enter Space Escape Enter; do
  send "$key"
  wait_change 1.5
  [[ $key == Space ]] && wait_still 3  # the title fades out into the menu
done
wait_for_line 'EXIT=[0-9]+' 20 || fail "the run did not end"
capture | grep -qxF 'EXIT=0' || fail "exit status is not 0"
expect_terminal_restored MARKER-NORMAL

# Ctrl+C during the title: the run ends with 255 and "^C" on the user's screen.
run_oxlview MARKER-BREAK
send Enter
wait_change 1.5
send C-c
wait_for_line 'EXIT=[0-9]+' 10 || fail "Ctrl+C did not end the run"
capture | grep -qxF 'EXIT=255' || fail "exit status after Ctrl+C is not 255"
capture | grep -qxF '^C' || fail "no ^C after Ctrl+C"
expect_terminal_restored MARKER-BREAK

# SIGTERM from outside, in a menu: ends with 143, terminal restored.
run_oxlview MARKER-TERM
pid=$(oxlview_pid) || fail "no oxlview process"
kill -TERM "$pid"
wait_for_line 'EXIT=[0-9]+' 10 || fail "SIGTERM did not end the run"
capture | grep -qxF 'EXIT=143' || fail "exit status after SIGTERM is not 143"
expect_terminal_restored MARKER-TERM
echo PASS
