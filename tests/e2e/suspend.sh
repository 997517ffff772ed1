# Ctrl+Z under a real shell's job control: the terminal is given back while
# the run is stopped, and "fg" takes it over again and shows the screen.
source "$(dirname "$0")/lib.bash" "$@"

start_window 80 25
type_line 'clear; echo MARKER-STOP; $O'
wait_alternate 1 10 || fail "the screen was not taken over"
wait_still 3
screen=$(capture)

send C-z
wait_for_text 'Stopped' 5 || fail "Ctrl+Z did not stop the run"
expect_terminal_restored MARKER-STOP

type_line 'fg; echo RESUMED-EXIT=$?'
wait_alternate 1 5 || fail "fg did not take the screen again"
wait_still 3
[[ $(capture) == "$screen" ]] || fail "the screen after fg is not the one before Ctrl+Z"
send C-c
wait_for_line 'RESUMED-EXIT=[0-9]+' 10 || fail "Ctrl+C after fg did not end the run"
capture | grep -qxF 'RESUMED-EXIT=255' || fail "exit status after Ctrl+C is not 255"
expect_terminal_restored MARKER-STOP
echo PASS
