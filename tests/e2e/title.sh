# The title show on a real terminal: it appears after the device menu, the
# frame bars finish as they should on both rows, the scroller and the band
# move, and a key leads on to the file menu.
source "$(dirname "$0")/lib.bash" "$@"

start_window 80 25
type_line "export COLORTERM=truecolor; clear; echo MARKER-TITLE; \$O; echo EXIT=\$?"
wait_for_text 'Select your device/speed:' 10 || fail "no device menu"
send Enter

# bar_colours ROW: the foreground of each of the row's 80 cells as R,G,B, one
# per line, from the terminal's own record of the screen. In tmux the program
# draws in the terminal's 16 colours and sets them to the DAC's with OSC 4: a
# colour index stands for the VGA colour of the same meaning, which the
# palette holds once the reveal is over.
bar_colours() {
  tm capture-pane -p -e -t oxl | sed -n "${1}p" | python3 -c '
import re, sys
line = sys.stdin.read().rstrip("\n")
fg, cells = "default", []
for token in re.split(r"(\x1b\[[0-9;]*m)", line):
    if token.startswith("\x1b["):
        params = token[2:-1].split(";")
        i = 0
        while i < len(params):
            if params[i] == "38" and params[i + 1] == "2":
                fg = ",".join(params[i + 2:i + 5]); i += 5
            elif params[i].isdigit() and (30 <= int(params[i]) <= 37 or 90 <= int(params[i]) <= 97):
                n = int(params[i]) - 30 if int(params[i]) < 90 else int(params[i]) - 82
                fg = ["0,0,0", "170,0,0", "0,170,0", "170,85,0", "0,0,170", "170,0,170",
                      "0,170,170", "170,170,170", "85,85,85", "255,85,85", "85,255,85",
                      "255,255,85", "85,85,255", "255,85,255", "85,255,255", "255,255,255"][n]
                i += 1
            elif params[i] in ("0", ""):
                fg = "default"; i += 1
            elif params[i] in ("48",) and params[i + 1] == "2":
                i += 5
            else:
                i += 1
    else:
        cells += [(ch, fg) for ch in token]
for ch, colour in cells:
    print(ch, colour)
'
}

dark=85,85,85 grey=170,170,170 white=255,255,255
expected_bar=$( {
  echo "─ $dark"; echo "─ $grey"
  for i in $(seq 76); do echo "─ $white"; done
  echo "─ $grey"; echo "─ $dark"
})

# The reveal takes about 1.2 s; the bars then stay as they are.
deadline_ms=$(deadline 8)
until [[ $(bar_colours 2) == "$expected_bar" && $(bar_colours 8) == "$expected_bar" ]]; do
  (($(now_ms) < deadline_ms)) || fail "the frame bars did not finish as dark, grey, 76 white, grey, dark on rows 2 and 8
row 2: $(bar_colours 2 | uniq -c | tr '\n' ' ')"
  sleep 0.1
done

# Rows 3-7 (scroller) and 11-22 (logo and band) keep changing.
wait_rows_change 3 7 5 || fail "the scroller does not move"
for look in 1 2 3; do
  wait_rows_change 11 22 2 || fail "the band behind the logo stopped moving (change $look)"
done
[[ $(bar_colours 2) == "$expected_bar" ]] || fail "the bars changed while the title ran"

send Space
wait_for_text 'Select Your Text File:' 10 || fail "a key did not lead on to the file menu"
wait_still 3
send Escape Enter
wait_for_line 'EXIT=[0-9]+' 20 || fail "the run did not end"
capture | grep -qxF 'EXIT=0' || fail "exit status is not 0"
expect_terminal_restored MARKER-TITLE
echo PASS
