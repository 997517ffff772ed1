#!/usr/bin/env bash
# The picture rig (pictures.py) as a test: oxlview in the terminals that draw
# pixels (xterm as a VT340, mlterm, Konsole, kitty) under Xvfb, screenshots
# held to the raster. A terminal that cannot run here says SKIP and why.
set -u
bin=$(realpath "$1")
src=$(realpath "$2")
artpng="$(dirname "$bin")/tools/artpng/artpng"
python=/usr/bin/python3  # Debian's, with python3-pil
for need in "$python" "$artpng"; do
  [ -x "$need" ] || { echo "SKIP: $need is not there"; echo "0 passed, 0 failed, 1 skipped"; exit 0; }
done
if ! "$python" -c 'import PIL.ImageGrab' 2>/dev/null; then
  echo "SKIP: the picture rig needs python3-pil (scripts/packages/terminals.txt)"
  echo "0 passed, 0 failed, 1 skipped"
  exit 0
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
exec "$python" "$src/tests/terminals/pictures.py" "$bin" "$artpng" "$src"
