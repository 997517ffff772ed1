# The text browser on a real terminal: the device menu's rate readout, the
# file menu, each of the pack's three files in the viewer with line and page
# scrolling, back to the menu each time, Exit; and a run whose text file is
# missing, which ends with status 2 and the run-time error report on the
# restored terminal.
source "$(dirname "$0")/lib.bash" "$@"

start_window 80 25

# row N: line N of the window as the terminal shows it, trailing blanks dropped.
row() {
  capture | sed -n "${1}p" | sed 's/[[:space:]]*$//'
}

# file_line FILE N: line N of a pack file as the viewer shows it (CP437 to
# Unicode, the CR LF dropped, cut to 80 columns, trailing blanks dropped).
file_line() {
  python3 - "$OXL_TMP/pack/$1" "$2" <<'PY'
import sys
lines = open(sys.argv[1], 'rb').read().split(b'\x1a')[0].split(b'\r\n')
n = int(sys.argv[2])
text = lines[n - 1][:80].decode('cp437') if n <= len(lines) else ''
print(text.rstrip())
PY
}

expect_row() {
  local n=$1 want=$2 what=$3
  local got
  got=$(row "$n")
  [[ $got == "$want" ]] || fail "$what: row $n shows '$got', not '$want'"
}

type_line "clear; echo MARKER-BROWSE; \$O; echo EXIT=\$?"
wait_for_text 'Select your device/speed:' 10 || fail "no device menu"

# The rate readout: Left from 10000 gives a space and four digits.
send Left
wait_for_text ' 9000 MHz' 3 || fail "Left did not lower the rate to 9000"
send Right Right
wait_for_text '11000 MHz' 3 || fail "Right did not raise the rate to 11000"

send Enter  # "No  Sound"
wait_alternate 1 1
wait_title 10 || fail "the title did not start"
send Space
wait_for_text 'Select Your Text File:' 10 || fail "no file menu after the title"

# view_file DOWNS NAME: picks the file DOWNS rows below the first item.
view_file() {
  local downs=$1 name=$2
  local i
  for ((i = 0; i < downs; i++)); do send Down; done
  send Enter
  wait_for_text "$name" 10 || fail "$name: the viewer did not open"
  wait_still 3
  [[ $(row 2) == *"$name"* ]] || fail "$name: not named in the title box"
  expect_row 4 "$(file_line "$name" 1)" "$name, top"
  expect_row 22 "$(file_line "$name" 19)" "$name, top"
  send Down
  wait_still 2
  expect_row 4 "$(file_line "$name" 2)" "$name, one line down"
  send PageDown
  wait_still 2
  expect_row 4 "$(file_line "$name" 19)" "$name, a page down"
  send PageUp
  wait_still 2
  expect_row 4 "$(file_line "$name" 1)" "$name, back at the top"
  send Escape
  wait_for_text 'Select Your Text File:' 10 || fail "$name: Esc did not go back to the menu"
  wait_still 3
}

view_file 0 OXL-0893.NFO
view_file 1 OXL-0893.TX2
view_file 2 OXL-0893.TX1

# The NFO is longer than 100 lines: Page Down from the top ends at line 83.
send Enter
wait_for_text OXL-0893.NFO 10 || fail "the NFO did not open again"
wait_still 3
for i in 1 2 3 4 5 6; do send PageDown; done
wait_still 2
expect_row 4 "$(file_line OXL-0893.NFO 83)" "NFO at its last top line"
expect_row 21 "$(file_line OXL-0893.NFO 100)" "NFO's hundredth line"
expect_row 22 "" "NFO's row after the hundredth line"
send Escape
wait_for_text 'Select Your Text File:' 10 || fail "Esc did not go back to the menu"
wait_still 3

send Up Enter  # from the first item up to Exit
wait_for_line 'EXIT=[0-9]+' 20 || fail "Exit did not end the run"
capture | grep -qxF 'EXIT=0' || fail "exit status is not 0"
expect_terminal_restored MARKER-BROWSE

# A pack without its information file.
rm "$OXL_TMP/pack/OXL-0893.NFO"
type_line "clear; echo MARKER-MISSING; \$O; echo EXIT=\$?"
wait_for_text 'Select your device/speed:' 10 || fail "no device menu (missing file run)"
send Enter
wait_title 10 || fail "the title did not start (missing file run)"
send Space
wait_for_text 'Select Your Text File:' 10 || fail "no file menu (missing file run)"
wait_still 3
send Enter
wait_for_line 'EXIT=[0-9]+' 20 || fail "the run with a missing file did not end"
capture | grep -qxF 'EXIT=2' || fail "exit status with a missing file is not 2"
capture | grep -qE '^Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\.$' ||
  fail "no run-time error report on the restored terminal"
# The report as the program wrote it, then the line that says what failed.
[[ $(capture | grep -A1 -E '^Runtime error 002 at' | tail -1) == \
  'oxlview: OXL-0893.NFO: No such file or directory' ]] ||
  fail "the line after the report does not name the missing file"
expect_terminal_restored MARKER-MISSING
echo PASS
