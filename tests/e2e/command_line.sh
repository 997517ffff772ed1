# The command line on a real terminal: --help and a bad option answer without
# taking the screen, a pack that cannot be used is refused before anything
# is taken over, and a pack folder given as DIR is where the run reads its files.
source "$(dirname "$0")/lib.bash" "$@"

start_window 80 25

# answers COMMAND STATUS LINE: COMMAND ends with STATUS and shows LINE, and the
# window never went to the alternate screen.
answers() {
  local command=$1 status=$2 line=$3
  type_line "clear; $command; echo EXIT=\$?"
  wait_for_line 'EXIT=[0-9]+' 10 || fail "$command did not end"
  capture | grep -qxF -- "EXIT=$status" || fail "$command: exit status is not $status"
  capture | grep -qxF -- "$line" || fail "$command: no line \"$line\""
  [[ $(tm display -p -t oxl '#{alternate_on}') == 0 ]] || fail "$command took the screen"
}

answers '$O --help | head -1' 0 'Usage: oxlview [OPTION]... [DIR | ARCHIVE]'
answers '$O --bogus' 2 "oxlview: unknown option '--bogus' (see oxlview --help)"
answers '$O /nonexistent-pack' 2 'oxlview: /nonexistent-pack: No such file or directory'
answers '$O "$P/OXL-0893.NFO"' 2 \
  "oxlview: $OXL_TMP/pack/OXL-0893.NFO: not a folder or an archive (Unrecognized archive format)"
answers '$O /dev/null' 2 "oxlview: /dev/null: not a folder or an archive"
# The default show's device keys: the first item and the last, with a rate.
answers '$O --print-keys --device none | sed -n 2p' 0 'key Enter'
answers '$O --print-keys --device sound-source --rate 22000 | sed -n 2p' 0 'key Down*5 Right*12 Enter'

# From another folder, with the pack folder as DIR: the viewer shows the NFO.
type_line 'clear; cd /; echo MARKER-DIR; $O "$P"; echo EXIT=$?'
wait_for_text 'Select your device/speed:' 10 || fail "no device menu"
send Enter
wait_title 10 || fail "the title did not start"
send Space
wait_for_text 'Select Your Text File:' 10 || fail "no file menu"
wait_still 3
send Enter
wait_for_text 'OXL-0893.NFO' 10 || fail "the viewer did not open the NFO of DIR"
send Escape
wait_for_text 'Select Your Text File:' 10 || fail "no file menu after the viewer"
wait_still 3
send Escape Enter
wait_for_line 'EXIT=[0-9]+' 20 || fail "the run did not end"
capture | grep -qxF 'EXIT=0' || fail "exit status is not 0"
expect_terminal_restored MARKER-DIR
echo PASS
