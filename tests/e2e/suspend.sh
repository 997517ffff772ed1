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

# An end signal sent while the run is stopped ends it once it is continued,
# whether the shell continues it (kill %1 sends SIGCONT after SIGTERM) or fg does.
type_line 'clear; echo MARKER-KILL; $O'
wait_alternate 1 10 || fail "the screen was not taken over (kill %1)"
send C-z
wait_for_text 'Stopped' 5 || fail "Ctrl+Z did not stop the run (kill %1)"
# The shell waits for the end, which comes later on a busy machine; until
# the shell has seen the job continue, wait finds it stopped (148) at once.
type_line 'kill %1; s=148; while [ $s = 148 ]; do wait %1 2>/dev/null; s=$?; done; echo KILLED=$s; jobs; echo JOBS-DONE'
wait_for_line 'JOBS-DONE' 10 || fail "the shell did not answer after kill %1"
capture | grep -qxF 'KILLED=143' || fail "kill %1 on the stopped run did not end it with 143"
pgrep -x oxlview -P "$(tm display -p -t oxl '#{pane_pid}')" >/dev/null && fail "the run goes on after kill %1"
expect_terminal_restored MARKER-KILL

type_line 'clear; echo MARKER-FG; $O'
wait_alternate 1 10 || fail "the screen was not taken over (fg)"
pid=$(oxlview_pid)
send C-z
wait_for_text 'Stopped' 5 || fail "Ctrl+Z did not stop the run (fg)"
type_line "/bin/kill -TERM $pid; fg; echo FG-EXIT=\$?"
wait_for_line 'FG-EXIT=[0-9]+' 10 || fail "the run did not end after SIGTERM while stopped and fg"
capture | grep -qxF 'FG-EXIT=143' || fail "exit status after SIGTERM while stopped is not 143"
expect_terminal_restored MARKER-FG
echo PASS
