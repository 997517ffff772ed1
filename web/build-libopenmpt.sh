#!/usr/bin/env bash
# Builds libopenmpt for the web page from Debian's own source package: static,
# for wasm32 under emscripten, with none of its optional codecs, examples or
# tests. The result is kept in OUT (install/ with include/, lib/ and a .pc
# file); a second run with the result in place does nothing.
#   web/build-libopenmpt.sh OUT
set -euo pipefail
out=$(realpath -m "${1:?usage: build-libopenmpt.sh OUT}")
stamp="$out/install/lib/libopenmpt.a"
[ -f "$stamp" ] && exit 0

export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# The source entries of the machine's own Debian sources, in files of ours.
if ! apt-get source --print-uris libopenmpt >/dev/null 2>&1; then
  tmp=$(mktemp -d)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case $f in */oxlview-*) continue ;; esac
    # deb822: each stanza of Debian's archive again, as Types: deb-src.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /URIs:[^\n]*debian/ && /Types:[^\n]*deb/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
      "$f" >>"$tmp/oxlview-deb-src.sources"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    case $f in */oxlview-*) continue ;; esac
    # one-line form: "deb [options] URI suite components" of Debian's archive.
    awk '$1 == "deb" && /debian/ { $1 = "deb-src"; print }' "$f" >>"$tmp/oxlview-deb-src.list"
  done
  found=0
  for f in "$tmp"/*; do
    [ -s "$f" ] || continue
    $sudo install -m 644 "$f" /etc/apt/sources.list.d/
    found=1
  done
  rm -rf "$tmp"
  [ $found = 1 ] || { echo "build-libopenmpt: no Debian sources to take deb-src from" >&2; exit 1; }
  $sudo apt-get update >/dev/null
fi

work="$out/src"
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && apt-get source --only-source libopenmpt >/dev/null 2>&1) ||
  (cd "$work" && apt-get source --only-source libopenmpt)
srcdir=$(find "$work" -maxdepth 1 -type d -name 'libopenmpt-*' | head -n 1)
[ -n "$srcdir" ] || { echo "build-libopenmpt: apt-get source gave no source tree" >&2; exit 1; }

cd "$srcdir"
emconfigure ./configure --host=wasm32 --prefix="$out/install" \
  --enable-static --disable-shared \
  --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
  --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
  --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sndfile --without-flac \
  CXXFLAGS="-O2" CFLAGS="-O2" >"$out/configure.log" 2>&1 ||
  { tail -n 30 "$out/configure.log" >&2; exit 1; }
emmake make -j "${JOBS:-6}" >"$out/make.log" 2>&1 || { tail -n 30 "$out/make.log" >&2; exit 1; }
emmake make install >>"$out/make.log" 2>&1
rm -rf "$work"
[ -f "$stamp" ]
