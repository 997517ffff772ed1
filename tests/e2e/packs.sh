# Packs as users have them, on a real terminal: the sample pack zipped with
# lower-case names inside one folder, given as the argument from an empty
# folder: the viewer shows the NFO, nothing is extracted, the run ends with 0;
# then a folder with the texts but no music, where a device with sound was
# chosen: the line after the run says why no music played.
source "$(dirname "$0")/lib.bash" "$@"

start_window 80 25

python3 - "$OXL_TMP/pack" "$OXL_TMP/pack.zip" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:
    for name in sorted(os.listdir(sys.argv[1])):
        z.write(os.path.join(sys.argv[1], name), 'oxl-0893/' + name.lower())
PY
first_line=$(python3 -c "import sys; print(open(sys.argv[1],'rb').read().split(b'\r\n')[0][:80].decode('cp437').rstrip())" "$OXL_TMP/pack/OXL-0893.NFO")
mkdir -p "$OXL_TMP/empty"

type_line "cd '$OXL_TMP/empty'; clear; \$O ../pack.zip; echo EXIT=\$?"
wait_for_text 'Select your device/speed:' 10 || fail "no device menu from the ZIP"
send Enter  # No Sound
wait_title 10 || fail "the title did not start"
send Space
wait_for_text 'Select Your Text File:' 10 || fail "no file menu"
send Enter
wait_for_text 'OXL-0893.NFO' 10 || fail "the viewer did not open the NFO"
wait_still 3
[[ $(capture | sed -n 4p | sed 's/[[:space:]]*$//') == "$first_line" ]] ||
  fail "the viewer's first line is not the zipped NFO's"
send Escape
wait_for_text 'Select Your Text File:' 10 || fail "Esc did not go back to the menu"
send Up Enter
wait_for_line 'EXIT=[0-9]+' 20 || fail "Exit did not end the run"
capture | grep -qxF 'EXIT=0' || fail "exit status is not 0"
[[ -z $(ls -A "$OXL_TMP/empty") ]] || fail "something was written beside the run: $(ls -A "$OXL_TMP/empty")"

# The texts without the music; the first device with sound.
mkdir -p "$OXL_TMP/quiet"
cp "$OXL_TMP/pack/"OXL-0893.* "$OXL_TMP/quiet/"
type_line "cd '$OXL_TMP/quiet'; clear; \$O 2>../err.txt; echo EXIT=\$?"
wait_for_text 'Select your device/speed:' 10 || fail "no device menu"
send Down Enter
wait_title 20 || fail "the title did not start"
send Space
wait_for_text 'Select Your Text File:' 10 || fail "no file menu"
send Up Enter
wait_for_line 'EXIT=[0-9]+' 20 || fail "Exit did not end the run"
capture | grep -qxF 'EXIT=0' || fail "exit status is not 0"
grep -qxF 'oxlview: no music played: QW-TRANS.MOD: No such file or directory' "$OXL_TMP/err.txt" ||
  fail "no line says why no music played: $(cat "$OXL_TMP/err.txt")"
echo PASS
