#!/usr/bin/env bash
# clang-tidy (the checks of .clang-tidy) over the project's own sources in the
# compile databases of configured builds, JOBS files at a time. A source in
# more than one database is checked once, with the first; generated sources
# (the art catalogue and font tables in a build folder) are left out, their
# generators in tools/ are checked. Fails on any finding.
#   scripts/tidy.sh JOBS BUILD [BUILD...]
set -euo pipefail
jobs=$1
shift
top=$(cd "$(dirname "$0")/.." && pwd)
tidy=${CLANG_TIDY:-clang-tidy-14}

# One "build<TAB>source" line for each source to check.
list=$(python3 - "$top" "$@" <<'EOF'
import json, os, sys
top, builds = sys.argv[1], [os.path.realpath(b) for b in sys.argv[2:]]
seen = set()
for build in builds:
    with open(os.path.join(build, "compile_commands.json")) as f:
        for entry in json.load(f):
            source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
            if not source.startswith(top + "/") or source in seen:
                continue
            if any(source.startswith(b + "/") for b in builds):
                continue
            seen.add(source)
            print(f"{build}\t{source}")
EOF
)
count=$(wc -l <<<"$list")
echo "clang-tidy: $count sources, $jobs at a time"
# Each file's report is written at once, so parallel reports do not mix; the
# "N warnings generated" lines count system headers' warnings, never shown.
tr '\t' '\n' <<<"$list" | xargs -d '\n' -n 2 -P "$jobs" sh -c '
  out=$("$0" --quiet -p "$1" "$2" 2>&1) && rc=0 || rc=$?
  out=$(printf "%s\n" "$out" | grep -v "^[0-9]* warnings\? generated\.$" || true)
  [ -n "$out" ] && printf "%s\n" "$out"
  [ "$rc" -eq 0 ] || exit 1' "$tidy" || {
  echo "clang-tidy: findings above (see .clang-tidy)" >&2
  exit 1
}
echo "clang-tidy: no findings"
