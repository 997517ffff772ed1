# oxlview refuses, with one line and exit status 1, where it cannot show its
# screen: input or output not a terminal, TERM dumb or unset, a small window.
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
expect_refusal 'env -u TERM $O' 'oxlview: TERM is not set; run it in a terminal that shows colour text'
tm kill-server

start_window 70 20
expect_refusal '$O' 'oxlview: the terminal is 70x20; 80x25 is needed'
echo PASS
