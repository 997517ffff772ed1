#!/usr/bin/env bash
# The real-terminal rig (rig.py) as a test: oxlview in every terminal emulator
# of scripts/packages/terminals.txt under Xvfb, in GNU screen and over SSH to
# 127.0.0.1. A terminal that cannot run here says SKIP and why.
set -u
bin=$(realpath "$1")
src=$(realpath "$2")
artpng="$(dirname "$bin")/tools/artpng/artpng"
python=/usr/bin/python3  # Debian's, with python3-pil
for need in "$python" "$artpng"; do
  [ -x "$need" ] || { echo "SKIP: $need is not there"; echo "0 passed, 0 failed, 1 skipped"; exit 0; }
done
if ! "$python" -c 'import PIL.ImageGrab' 2>/dev/null || ! command -v Xvfb >/dev/null ||
  ! command -v xdotool >/dev/null; then
  echo "SKIP: the rig needs python3-pil, Xvfb and xdotool (scripts/packages/terminals.txt)"
  echo "0 passed, 0 failed, 1 skipped"
  exit 0
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
exec "$python" "$src/tests/terminals/rig.py" "$bin" "$artpng" "$src" "${@:3}"
