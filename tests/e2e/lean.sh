# A run that does not record loads nothing of the recorder: oxlview links no
# FFmpeg library, and a terminal run maps none; --record starts oxlview-record,
# and where it is missing, one line says so with status 2.
source "$(dirname "$0")/lib.bash" "$@"

if ldd "$OXL_BIN" | grep -E 'libav(codec|format|util)|libswscale'; then
  fail "oxlview links FFmpeg's libraries"
fi

start_window 80 25
type_line 'clear; $O; echo EXIT=$?'
wait_for_text 'Select your device/speed:' 10 || fail "no device menu"
pid=$(oxlview_pid) || fail "no oxlview process"
if grep -E 'libav(codec|format|util)|libswscale' "/proc/$pid/maps"; then
  fail "a terminal run mapped FFmpeg's libraries"
fi
send C-c
wait_for_line 'EXIT=[0-9]+' 10 || fail "Ctrl+C did not end the run"

# A copy of oxlview with no recorder beside it (nor installed, where this runs).
installed=$(strings "$OXL_BIN" | grep -m1 '/oxlview/oxlview-record$' || true)
if [[ -n $installed && -e $installed ]]; then
  echo "SKIP: a recorder is installed at $installed; the missing case is not tried"
else
  mkdir -p "$OXL_TMP/alone"
  cp "$OXL_BIN" "$OXL_TMP/alone/oxlview"
  out=$("$OXL_TMP/alone/oxlview" --record "$OXL_TMP/x.mkv" "$OXL_TMP/pack" 2>&1)
  status=$?
  [[ $status == 2 ]] || fail "--record without a recorder ended with $status, not 2"
  [[ $out == "oxlview: --record: the recorder is not installed ("*"oxlview-record: No such file or directory)" ]] ||
    fail "--record without a recorder said: $out"
  [[ ! -e $OXL_TMP/x.mkv ]] || fail "a file was written"
fi
echo PASS
