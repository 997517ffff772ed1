# Music on a real terminal: with no usable sound output (SDL's driver fails, as
# every one does on a machine without a sound card) a run with a device chosen
# looks the same as one without, nothing of the sound libraries reaches the
# screen and one line after the run says the music played silently; through
# SDL's disk driver the chosen device's music is really played. No run here
# reaches a real sound card.
source "$(dirname "$0")/lib.bash" "$@"

start_window 80 25

# run_with_device DOWNS MARKER [ENV]: a whole run with the device DOWNS rows
# below "No  Sound", then the title, then Exit.
run_with_device() {
  local downs=$1 marker=$2 env=${3:-}
  type_line "clear; echo $marker; $env \$O; echo EXIT=\$?"
  wait_for_text 'Select your device/speed:' 10 || fail "$marker: no device menu"
  local i
  for ((i = 0; i < downs; i++)); do send Down; done
  send Enter
  wait_title 10 || fail "$marker: the title did not start"  # the music plays from before the bars
  send Space
  wait_for_text 'Select Your Text File:' 10 || fail "$marker: no file menu"
  wait_still 3
  send Escape Enter
  wait_for_line 'EXIT=[0-9]+' 20 || fail "$marker: the run did not end"
  capture | grep -qxF 'EXIT=0' || fail "$marker: exit status is not 0"
  expect_terminal_restored "$marker"
}

# A driver that cannot start: the player falls back to its silent sink.
silent='oxlview: no sound output was available; the music played silently'
run_with_device 3 MARKER-NO-OUTPUT 'SDL_AUDIODRIVER=no-such-driver'
# Only the marker, the line about the sound, the exit status and the stty
# check stand on the screen.
unexpected=$(capture | grep -vxF -- "$silent" |
  grep -vE '^(\$ .*|MARKER-NO-OUTPUT|EXIT=0|icanon echo :STTY|STTY)?$' | head -3)
[[ -z $unexpected ]] || fail "something else reached the screen: $unexpected"
[[ $(capture | grep -A1 -xF MARKER-NO-OUTPUT | tail -1) == "$silent" ]] ||
  fail "no line after the run about the silent music"

# With SDL's dummy driver the output works: no such line.
run_with_device 3 MARKER-DUMMY 'SDL_AUDIODRIVER=dummy'
capture | grep -qxF -- "$silent" && fail "the dummy driver's run says there was no output"

# Through the disk driver: the Sound Blaster's music lands in a file.
audio="$OXL_TMP/audio.raw"
run_with_device 3 MARKER-DISK "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$audio"
[[ -s $audio ]] || fail "no audio reached SDL's disk driver"
python3 - "$audio" <<'PY' || fail "the audio written is silent"
import array, sys
samples = array.array('f')
with open(sys.argv[1], 'rb') as f:
    data = f.read()
samples.frombytes(data[: len(data) // 4 * 4])
loud = sum(1 for s in samples if abs(s) > 0.01)
sys.exit(0 if loud > len(samples) // 20 else 1)
PY
# The closing fade is heard to its end: the last 20 ms (48 kHz stereo) are silent.
python3 - "$audio" <<'PY' || fail "the recording does not end in silence"
import array, sys
samples = array.array('f')
with open(sys.argv[1], 'rb') as f:
    data = f.read()
samples.frombytes(data[: len(data) // 4 * 4])
sys.exit(0 if max(abs(s) for s in samples[-20 * 96:]) == 0.0 else 1)
PY
echo PASS
