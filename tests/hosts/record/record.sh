# oxlview --record as a user and as an attacker run it: one table of the
# recorder's refusals and faults (the command, its status, its line, the
# files it leaves), then the signals that end a recording half way, paths as
# the caller means them, scripts from pipes and FIFOs, and the progress line
# in a narrow terminal. The decoded contents of recordings are
# tests/hosts/record/record_test.cpp's.
source "$(dirname "$0")/../../e2e/lib.bash" "$@"

W=$OXL_TMP/work  # the caller's folder
P=$OXL_TMP/pack  # the pack, elsewhere
mkdir -p "$W" "$P" "$OXL_TMP/texts"
cp -R "$OXL_SOURCE/pack/." "$P/"
cp "$OXL_SOURCE/pack/QW-TRANS.MOD" "$OXL_TMP/texts/"  # a pack without its texts
cd "$W" || fail "no work folder"
printf 'key Enter\n' >"$W/one.keys"
printf 'key Enter\nwait 1s\nbreak\n' >"$W/break.keys"
printf 'key Enter\nwait 1s\nkey Space Enter\n' >"$W/texts.keys"
printf '\033]0;PWNED\a\033[2J\n' >"$W/hostile.keys"
head -c 1048577 /dev/zero | tr '\0' '#' >"$W/big.keys"
mkdir "$W/folder.keys"

# listing: what the caller's folder holds, hidden files too, but the scripts.
listing() {
  (cd "$W" && ls -A | grep -v '[.]keys$' | tr '\n' ' ')
}

# row STATUS LINE FILES COMMAND...: COMMAND, run in the caller's folder with
# stderr to a file (so never a progress line), ends with STATUS, prints LINE
# (a fixed string) as its last line on stderr, has no raw escape byte there,
# and leaves FILES (as listing prints them) and nothing else; then the
# folder is emptied of what it left.
row() {
  local status=$1 line=$2 files=$3
  shift 3
  "$@" >"$OXL_TMP/out" 2>"$OXL_TMP/err" </dev/null
  local got=$?
  [[ $got == "$status" ]] || fail "$*: status $got, not $status: $(cat "$OXL_TMP/err")"
  [[ $(tail -n 1 "$OXL_TMP/err") == "$line" ]] ||
    fail "$*: last line \"$(tail -n 1 "$OXL_TMP/err")\", not \"$line\""
  ! grep -q $'\033' "$OXL_TMP/err" || fail "$*: a raw escape on stderr"
  ! grep -q 'Recording' "$OXL_TMP/err" || fail "$*: a progress line though stderr is a file"
  [[ $(listing) == "$files" ]] || fail "$*: left \"$(listing)\", not \"$files\""
  (cd "$W" && ls -A | grep -v '[.]keys$' | xargs -r rm -rf)
}

# The table.
row 2 'oxlview: --record needs a file name (see oxlview --help)' '' \
  "$OXL_BIN" --record '' "$P"
row 2 'oxlview: x.avi: the recording'"'"'s name must end in .mkv, .webm, .mp4 or .png' '' \
  "$OXL_BIN" --record x.avi "$P"
row 2 'oxlview: /dev/zero: a key script cannot be a device' '' \
  "$OXL_BIN" --record x.mkv --keys /dev/zero "$P"
row 2 'oxlview: folder.keys: the key script is a folder' '' \
  "$OXL_BIN" --record x.mkv --keys folder.keys "$P"
row 2 'oxlview: big.keys: the key script is larger than 1 MiB' '' \
  "$OXL_BIN" --record x.mkv --keys big.keys "$P"
row 2 "oxlview: hostile.keys line 1: unknown step '\\x1b]0;PWNED\\x07\\x1b[2J' (key, wait, shot, begin or break)" '' \
  "$OXL_BIN" --record x.mkv --keys hostile.keys "$P"
row 2 'oxlview: none.keys: cannot read the key script: No such file or directory' '' \
  "$OXL_BIN" --record x.mkv --keys none.keys "$P"
row 73 'oxlview: no/x.mkv: no such folder' '' \
  "$OXL_BIN" --record no/x.mkv "$P"
row 2 'oxlview: unknown device '"'"'gus'"'"' (none, pc-squeaker, lpt-dac, sound-blaster, sb-pro, sound-source) (see oxlview --help)' '' \
  "$OXL_BIN" --record x.mkv --device gus "$P"
# Paths are the caller's: the recording and the script beside the caller,
# the pack left as it was.
row 0 'oxlview: one.keys ran out after line 1, at 1.3 s of the show: the recording ends there' 'out.mkv ' \
  "$OXL_BIN" --record out.mkv --keys one.keys "$P"
[[ $(ls -A "$P" | wc -l) == 5 ]] || fail "the recording left something in the pack: $(ls -A "$P")"
# The pack as an archive.
(cd "$OXL_TMP" && python3 -c 'import sys, zipfile, os
with zipfile.ZipFile("pack.zip", "w") as z:
    for name in sorted(os.listdir("pack")): z.write(os.path.join("pack", name), name)')
row 0 'oxlview: one.keys ran out after line 1, at 1.3 s of the show: the recording ends there' 'zip.mkv ' \
  "$OXL_BIN" --record zip.mkv --keys one.keys "$OXL_TMP/pack.zip"
# The show's own status, the file written.
row 2 'oxlview: OXL-0893.NFO: No such file or directory' 'texts.mkv ' \
  "$OXL_BIN" --record texts.mkv --keys texts.keys "$OXL_TMP/texts"
grep -q 'Runtime error 002' "$OXL_TMP/out" || fail "no run-time error report: $(cat "$OXL_TMP/out")"
row 255 '' 'break.webm ' \
  "$OXL_BIN" --record break.webm --keys break.keys "$P"
row 0 'oxlview: standard input ran out after line 1, at 1.3 s of the show: the recording ends there' 'in.mkv ' \
  sh -c 'printf "key Enter\n" | "$0" --record in.mkv --keys - "$1"' "$OXL_BIN" "$P"
# The default show as --print-keys gives it is the show itself: it ends by
# itself at Exit, no line said.
"$OXL_BIN" --print-keys --device none >"$W/printed.keys" || fail "--print-keys failed"
head -n 2 "$W/printed.keys" | grep -qx 'key Enter' || fail "--device none printed $(head -n 2 "$W/printed.keys")"
"$OXL_BIN" --record default.mkv --keys printed.keys "$P" 2>"$OXL_TMP/err" </dev/null ||
  fail "the printed default show failed: $(cat "$OXL_TMP/err")"
[[ ! -s $OXL_TMP/err ]] || fail "the printed default show said: $(cat "$OXL_TMP/err")"
rm -f "$W/default.mkv"

# An animated PNG is one run of frames coded to the end: the whole default
# show on one core and on two ends, side by side. A recorder stuck waiting
# uses no processor time: each must keep using some, or it is stuck.
cores=($(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0))[:2])'))
((${#cores[@]} == 2)) || cores=("${cores[0]}" "${cores[0]}")
taskset -c "${cores[0]}" "$OXL_BIN" --record one.png "$P" 2>"$OXL_TMP/one.err" </dev/null &
one=$!
taskset -c "${cores[0]},${cores[1]}" "$OXL_BIN" --record two.png "$P" 2>"$OXL_TMP/two.err" </dev/null &
two=$!
# ticks PID: the processor time it has used, in clock ticks (none once it ended).
ticks() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return
  stat=${stat##*) }
  read -r -a fields <<<"$stat"
  echo $((fields[11] + fields[12]))
}
declare -A used=() since=()
while kill -0 $one 2>/dev/null || kill -0 $two 2>/dev/null; do
  for pid in $one $two; do
    t=$(ticks $pid)
    [[ -n $t ]] || continue
    if [[ ${used[$pid]:-} != "$t" ]]; then
      used[$pid]=$t
      since[$pid]=$(now_ms)
    elif (($(now_ms) - since[$pid] > 30000)); then
      for p in $one $two; do ((p > 1)) && kill -TERM "$p" 2>/dev/null; done
      fail "the default show as an animated PNG is stuck (pid $pid, no processor time for 30 s)"
    fi
  done
  sleep 0.5
done
wait $one || fail "the default show as an animated PNG on one core: status $?: $(cat "$OXL_TMP/one.err")"
wait $two || fail "the default show as an animated PNG on two cores: status $?: $(cat "$OXL_TMP/two.err")"
[[ ! -s $OXL_TMP/one.err && ! -s $OXL_TMP/two.err ]] ||
  fail "the default show as an animated PNG said: $(cat "$OXL_TMP/one.err" "$OXL_TMP/two.err")"
cmp -s "$W/one.png" "$W/two.png" || fail "the animated PNGs of one core and two differ"
(($(stat -c %s "$W/one.png") > 1000000)) || fail "the animated PNG of the default show is too small"
rm -f "$W/one.png" "$W/two.png"

# Jobs of their own from here on: a shell without job control starts its
# background commands with Ctrl+C and Ctrl+\ ignored.
set -m

# A FIFO: the script waits for its writer; Ctrl+C still ends the wait, and
# nothing is left.
mkfifo "$W/fifo.keys"
"$OXL_BIN" --record fifo.mkv --keys fifo.keys "$P" 2>"$OXL_TMP/err" &
pid=$!
sleep 0.3
kill -INT $pid
wait $pid
got=$?
[[ $got == 130 ]] || fail "Ctrl+C at a FIFO without a writer: status $got"
[[ $(listing) == '' ]] || fail "Ctrl+C at a FIFO left $(listing)"
"$OXL_BIN" --record fifo.mkv --keys fifo.keys "$P" 2>"$OXL_TMP/err" &
pid=$!
printf 'key Enter\n' >"$W/fifo.keys"
wait $pid || fail "a script through a FIFO: status $?: $(cat "$OXL_TMP/err")"
[[ $(listing) == 'fifo.mkv ' ]] || fail "a script through a FIFO left $(listing)"
rm -f "$W/fifo.mkv"

# Every signal that ends the process removes the unfinished file first and
# then ends it as the signal does. Ten minutes of title: long enough to be
# caught half way on any machine.
printf 'key Enter\nwait 600s\n' >"$W/long.keys"
for signal in HUP INT QUIT PIPE ALRM TERM USR1 USR2 XFSZ XCPU VTALRM PROF; do
  "$OXL_BIN" --record long.webm --keys long.keys "$P" 2>"$OXL_TMP/err" &
  pid=$!
  until_ms=$(deadline 20)
  while [[ -z $(cd "$W" && ls -A | grep '^[.]long[.]webm[.].*[.]partial$') ]]; do
    (($(now_ms) < until_ms)) || fail "SIG$signal: no unfinished file appeared"
    sleep 0.02
  done
  kill -"$signal" $pid
  wait $pid
  got=$?
  want=$((128 + $(kill -l "$signal")))
  [[ $got == "$want" ]] || fail "SIG$signal: status $got, not $want"
  [[ $(listing) == '' ]] || fail "SIG$signal left $(listing)"
  grep -q 'no file written' "$OXL_TMP/err" || fail "SIG$signal: nothing said: $(cat "$OXL_TMP/err")"
done

# The progress line on a terminal of 60 columns: rewritten in place, one
# line, narrower than the terminal.
start_window 60 20
type_line "cd '$W'; \$O --record tty.mkv --keys one.keys '$P'; echo EXIT=\$?"
wait_for_line 'EXIT=[0-9]+' 30 || fail "the recording on a terminal did not end"
capture | grep -qxF 'EXIT=0' || fail "the recording on a terminal failed"
[[ $(capture | grep -c '^Recording') == 1 ]] || fail "the progress line was not one line"
shown=$(capture | grep '^Recording')
((${#shown} < 60)) || fail "the progress line is as wide as the terminal: $shown"
tm kill-server
echo PASS
