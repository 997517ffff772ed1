# oxlview refuses, with one line and exit status 1, where it cannot show its
# screen: each of the facts it checks, read from a real terminal once. The
# lines of every case are tests/hosts/terminal/host_policy_test.cpp's table. A
# terminal too small is not refused: the run waits for the size (sizes.sh,
# tests/hosts/terminal/terminal_host_test.cpp).
source "$(dirname "$0")/lib.bash" "$@"

# expect_refusal COMMAND MESSAGE: COMMAND prints MESSAGE and ends with 1.
expect_refusal() {
  local command=$1 message=$2
  type_line "clear; $command; echo EXIT=\$?"
  wait_for_line 'EXIT=[0-9]+' 10 || fail "$command did not end"
  capture | grep -qxF -- "$message" || fail "$command: no line \"$message\""
  capture | grep -qxF 'EXIT=1' || fail "$command: exit status is not 1"
  [[ $(tm display -p -t oxl '#{alternate_on}') == 0 ]] || fail "$command took the screen"
}

start_window 80 25
expect_refusal '$O </dev/null' 'oxlview: standard input is not a terminal'
expect_refusal '$O | cat; (exit ${PIPESTATUS[0]})' 'oxlview: standard output is not a terminal'
expect_refusal 'TERM=dumb $O' 'oxlview: this terminal (TERM=dumb) cannot show the screen'
tm kill-server
echo PASS
