#!/usr/bin/env bash
# Builds libopenmpt for the web page from Debian's own source package: static,
# for wasm32 under emscripten, with none of its optional codecs, examples or
# tests. The result is kept outside any clone, in a cache folder named for the
# Debian source version of libopenmpt (the one the native build links) and
# the emscripten version, ${XDG_CACHE_HOME:-~/.cache}/oxlview/ unless
# OXL_CACHE names another: a new clone, or `make clean`, builds nothing again.
# OUT becomes a link to that folder (install/ with include/, lib/ and a .pc
# file).
#   web/build-libopenmpt.sh OUT
set -euo pipefail
out=${1:?usage: build-libopenmpt.sh OUT}
# OUT itself unresolved: once made, it is the link into the cache.
out=$(realpath -m "$(dirname "$out")")/$(basename "$out")
cache=$(realpath -m "${OXL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/oxlview}")
case $out/ in "$cache"/*)
  echo "build-libopenmpt: OUT ($out) cannot be in the cache ($cache)" >&2
  exit 1 ;;
esac

version=$(dpkg-query -W -f='${source:Version}' libopenmpt-dev 2>/dev/null || true)
[ -n "$version" ] || { echo "build-libopenmpt: libopenmpt-dev is not installed" >&2; exit 1; }
emscripten=$(dpkg-query -W -f='${Version}' emscripten 2>/dev/null || emcc -dumpversion)
# entry_for VERSION: the cache folder of that libopenmpt for this emscripten.
entry_for() { echo "$cache/libopenmpt-$1-emscripten-$emscripten" | tr ':' '_'; }

# link_to ENTRY: OUT points at ENTRY (the folder an older build kept in OUT
# is replaced).
link_to() {
  mkdir -p "$(dirname "$out")"
  if [ -d "$out" ] && [ ! -L "$out" ]; then rm -rf "$out"; fi
  ln -sfn "$1" "$out"
}
entry=$(entry_for "$version")
if [ -f "$entry/install/lib/libopenmpt.a" ]; then
  link_to "$entry"
  exit 0
fi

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

# Built in a folder of its own beside the cache's entries and moved into place
# whole, so a build that fails or runs beside another never leaves half an entry.
mkdir -p "$cache"
work=$(mktemp -d "$cache/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The source of the version the native build links; where the archive has
# moved on from it, the archive's own (and the entry is named for that one).
if ! (cd "$work" && apt-get source --only-source "libopenmpt=$version" >"$work/source.log" 2>&1); then
  echo "build-libopenmpt: the archive has no source of libopenmpt $version; building its newest" >&2
  (cd "$work" && apt-get source --only-source libopenmpt >"$work/source.log" 2>&1) ||
    { cat "$work/source.log" >&2; exit 1; }
  dsc=$(find "$work" -maxdepth 1 -name 'libopenmpt_*.dsc' | head -n 1)
  version=$(sed -n 's/^Version: //p' "$dsc")
  entry=$(entry_for "$version")
fi
srcdir=$(find "$work" -maxdepth 1 -type d -name 'libopenmpt-*' | head -n 1)
[ -n "$srcdir" ] || { echo "build-libopenmpt: apt-get source gave no source tree" >&2; exit 1; }

cd "$srcdir"
emconfigure ./configure --host=wasm32 --prefix="$entry/install" \
  --enable-static --disable-shared \
  --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
  --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
  --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sndfile --without-flac \
  CXXFLAGS="-O2" CFLAGS="-O2" >"$work/configure.log" 2>&1 ||
  { tail -n 30 "$work/configure.log" >&2; exit 1; }
emmake make -j "${JOBS:-6}" >"$work/make.log" 2>&1 || { tail -n 30 "$work/make.log" >&2; exit 1; }
emmake make install DESTDIR="$work/stage" >>"$work/make.log" 2>&1 ||
  { tail -n 30 "$work/make.log" >&2; exit 1; }
[ -f "$work/stage$entry/install/lib/libopenmpt.a" ] ||
  { echo "build-libopenmpt: make install left no libopenmpt.a" >&2; exit 1; }
# Another build may have put the same entry in place meanwhile: it is as good.
mv -T "$work/stage$entry" "$entry" 2>/dev/null || [ -f "$entry/install/lib/libopenmpt.a" ]
link_to "$entry"
