#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build at once, each for a bounded time, on
# a working corpus (kept between runs in BUILD/fuzz-work) and the seeds in
# fuzz/corpus/<target>. Prints the executions of each; fails when any target
# found a crash, a sanitizer report, a leak or a hang (its input is kept in
# BUILD/fuzz-work/artifacts and belongs in the normal tests as a fixture).
#   fuzz/run.sh BUILD [SECONDS]
set -u
build=$(realpath "$1")
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$build/fuzz-work
mkdir -p "$work/artifacts" "$work/tmp"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export SDL_AUDIODRIVER=dummy TMPDIR=$work/tmp

names=() pids=()
for target in "$build"/fuzz/fuzz_*; do
  [[ -x $target ]] || continue
  name=${target##*/fuzz_}
  options=()
  [[ -f $here/$name.options ]] && read -r -a options <"$here/$name.options"
  mkdir -p "$work/corpus/$name"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$name-" "${options[@]}" \
    "$work/corpus/$name" "$here/corpus/$name" >"$work/$name.log" 2>&1 &
  names+=("$name")
  pids+=($!)
done
((${#names[@]} > 0)) || { echo "no fuzz targets in $build/fuzz"; exit 1; }

status=0
for i in "${!names[@]}"; do
  name=${names[i]}
  log=$work/$name.log
  if wait "${pids[i]}"; then
    runs=$(grep -o 'number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')
    printf 'fuzz_%-16s %12s executions in %s s\n' "$name" "${runs:-?}" "$seconds"
  else
    status=1
    echo "FAIL: fuzz_$name (whole log: $log)"
    grep -E -A12 'ERROR|runtime error|SUMMARY|deadly|Test unit written' "$log" | head -60
  fi
done
exit $status
