# What `cmake --install` puts in place (staged under DESTDIR): the program, the
# man page in man's own format with every option of --help, the sample pack
# where --help says it was installed, the README and the licence, the icon in
# each size its folder names, the desktop entry opening the installed sample
# pack in a window, the AppStream metainfo, the bash completion (held to the
# program's options and codecs); then dist/install.sh and dist/uninstall.sh,
# which take all of it away again but a file of the user's, one place at a time.
set -u
build=$(dirname "$(realpath "$1")")
source_dir=$(realpath "$(dirname "$0")/../..")
stage=$(mktemp -d "${TMPDIR:-/tmp}/oxl-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

DESTDIR=$stage cmake --install "$build" >/dev/null || fail "cmake --install failed"
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root=$stage$prefix
app=io.github.oxlview.oxlview

for f in bin/oxlview share/man/man1/oxlview.1 share/doc/oxlview/README.md \
  share/doc/oxlview/LICENSE share/applications/$app.desktop share/metainfo/$app.metainfo.xml \
  share/bash-completion/completions/oxlview; do
  [[ -s $root/$f ]] || fail "$f was not installed"
done
help=$("$root/bin/oxlview" --help) || fail "--help did not end with 0"

# The help names the installed pack folder; the pack is there, whole.
pack=$prefix/share/oxlview/pack
grep -qF -- "$pack" <<<"$help" || fail "--help does not name $pack"
for f in QW-TRANS.MOD OXL1.DAT OXL-0893.NFO OXL-0893.TX2 OXL-0893.TX1; do
  cmp -s "$stage$pack/$f" "$source_dir/pack/$f" || fail "the pack's $f is not installed as it is"
done

# The man page: groff and mandoc find nothing to warn about, and it lists
# every option and exit status the help lists.
page=$root/share/man/man1/oxlview.1
warnings=$(groff -man -ww -z "$page" 2>&1)
[[ -z $warnings ]] || fail "groff warns: $warnings"
lint=$(mandoc -Tlint -Wstyle "$page" 2>&1)
[[ -z $lint ]] || fail "mandoc -Tlint: $lint"
text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
for option in $(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u); do
  grep -qF -- "$option" <<<"$text" || fail "the man page lacks $option"
done
for status in 0 1 2 203 255; do
  grep -qE "^ +$status( |$)" <<<"$text" || fail "the man page lacks exit status $status"
done

# The icon, where the build drew it (artpng, with libpng): a PNG in every
# hicolor size folder, as big as its folder says.
if [[ -x $build/tools/artpng/artpng ]]; then
  icons=$(find "$root/share/icons/hicolor" -name oxlview.png | sort)
  [[ $(wc -l <<<"$icons") -ge 4 ]] || fail "the icons were not installed: $icons"
  for icon in $icons; do
    size=$(basename "$(dirname "$(dirname "$icon")")")
    read -r -a ihdr < <(od -An -tu1 -j16 -N8 "$icon")
    width=$((ihdr[2] * 256 + ihdr[3])) height=$((ihdr[6] * 256 + ihdr[7]))
    [[ $(head -c4 "$icon" | od -An -c | tr -d ' ') == '211PNG' ]] || fail "$icon is not a PNG"
    [[ ${width}x$height == "$size" ]] || fail "$icon is ${width}x$height in $size"
  done
fi

# The desktop entry runs the installed program on the installed sample pack.
entry=$root/share/applications/$app.desktop
grep -qxF "Exec=\"$prefix/bin/oxlview\" --window \"$pack\"" "$entry" ||
  fail "the desktop entry's Exec: $(grep ^Exec "$entry")"
grep -qxF "Icon=oxlview" "$entry" || fail "the desktop entry names no icon oxlview"
grep -qF "<launchable type=\"desktop-id\">$app.desktop</launchable>" \
  "$root/share/metainfo/$app.metainfo.xml" || fail "the metainfo does not launch $app.desktop"

# The bash completion: what it offers after the words given, the last one
# being completed, in a folder of our own.
work=$stage/completing
mkdir -p "$work/packdir" && touch "$work/pfile" "$work/tour.keys" "$work/Pack.ZIP"
completes() {
  (cd "$work" && bash --norc --noprofile -c \
    'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _oxlview
     printf "%s\n" "${COMPREPLY[@]}"' _ "$root/share/bash-completion/completions/oxlview" \
    oxlview "$@" | sort)
}
options=$(sed -n '/^Options$/,/^$/p' <<<"$help" | grep -oE '^  (-[A-Za-z], )?--[a-z-]+' |
  tr ',' '\n' | tr -d ' ' | sort)
[[ $(completes -) == "$options" ]] || fail "completing '-' offers $(completes - | xargs), not $(xargs <<<"$options")"
# The codecs: those the recorder names when it meets one it does not know.
refusal=$("$root/bin/oxlview" --record "$stage/none/x.mkv" --codec none 2>&1)
codecs=$(sed -n "s/.*unknown codec 'none' (\(.*\))$/\1/p" <<<"$refusal" | tr -d ',' |
  tr ' ' '\n' | grep -vx or | sort)
[[ -n $codecs ]] || fail "no codec list in: $refusal"
[[ $(completes --codec '') == "$codecs" ]] || fail "completing --codec offers $(completes --codec '' | xargs), not $(xargs <<<"$codecs")"
# bash splits --codec=h at the '=' (COMP_WORDBREAKS) into three words.
[[ $(completes --codec = h) == h264 ]] || fail "completing --codec=h offers $(completes --codec = h)"
[[ $(completes --codec =) == "$codecs" ]] || fail "completing --codec= offers $(completes --codec = | xargs)"
for codec in $codecs; do
  grep -qw -- "$codec" <<<"$help" || fail "--help does not name the codec $codec"
done
# The techniques --colours takes: those its refusal names.
techniques=$("$root/bin/oxlview" --colours none 2>&1 | sed -n 's/.*takes \(.*\), not .*/\1/p' |
  sed 's/,//g; s/ or / /' | tr ' ' '\n' | sort)
[[ -n $techniques ]] || fail "no technique list in --colours none's refusal"
[[ $(completes --colours '') == "$techniques" ]] ||
  fail "completing --colours offers $(completes --colours '' | xargs), not $(xargs <<<"$techniques")"
# The sound devices and the mixing rates, as --help names them.
devices=$(sed -n '/^  --device/,/^  --rate/p' <<<"$help" | tr -s ' \n' ' ' |
  sed -n 's/.*(\([^:]*\): the device menu.*/\1/p' | tr -d ',' | tr ' ' '\n' | sort)
[[ $(wc -l <<<"$devices") -ge 2 ]] || fail "no device list in --help"
[[ $(completes --device '') == "$devices" ]] ||
  fail "completing --device offers $(completes --device '' | xargs), not $(xargs <<<"$devices")"
read -r low high step < <(sed -n '/^  --rate/,/^  --print-keys/p' <<<"$help" | tr -s ' \n' ' ' |
  sed -n 's/.*(\([0-9]*\) to \([0-9]*\) Hz in steps of \([0-9]*\),.*/\1 \2 \3/p')
[[ -n $step ]] || fail "no rate range in --help"
[[ $(completes --rate '') == "$(seq "$low" "$step" "$high" | sort)" ]] ||
  fail "completing --rate offers $(completes --rate '' | xargs)"
[[ $(completes --rate 44) == 44000 ]] || fail "completing --rate 44 offers $(completes --rate 44 | xargs)"
[[ $(completes --keys t) == tour.keys ]] || fail "completing --keys t offers $(completes --keys t)"
[[ $(completes --record p) == "$(printf 'packdir\npfile')" ]] ||
  fail "completing --record p offers $(completes --record p | xargs)"
[[ $(completes --window p) == packdir ]] || fail "completing the folder offers $(completes --window p | xargs)"
# The pack: a folder or an archive, never another file.
[[ $(completes --window P) == Pack.ZIP ]] || fail "completing the archive offers $(completes --window P | xargs)"

# dist/install.sh into two places (DESTDIR a and b, a manifest for each, a
# holding a folder of the user's before), then dist/uninstall.sh of each: the
# installed files and every folder an install made go, and nothing else (a
# file the user put in the pack's folder stays, and so does that folder, until
# it is gone and uninstall.sh runs again).
place_a=$stage/a place_b=$stage/b
mkdir -p "$place_a$prefix/bin"
for place in "$place_a" "$place_b"; do
  DESTDIR=$place "$source_dir/dist/install.sh" "$build" "$place.manifest" >/dev/null ||
    fail "install.sh into $place failed"
  [[ -x $place$prefix/bin/oxlview ]] || fail "install.sh put no program in $place"
done
grep -qxF "$prefix/bin/oxlview" "$place_a.manifest/files" || fail "the manifest lists no program"
grep -qxF "$prefix/share/oxlview/pack" "$place_a.manifest/folders" || fail "the manifest lists no pack folder"
grep -qxF "$prefix/bin" "$place_a.manifest/folders" && fail "a's manifest claims the bin it found there"
echo "mine" >"$place_a$pack/notes.txt"
DESTDIR=$place_a "$source_dir/dist/uninstall.sh" "$place_a.manifest" >/dev/null || fail "uninstall.sh failed"
left=$(cd "$place_a" && find . -mindepth 1 | sort)
expected=$(cd "$place_a" && for f in ".$prefix/bin" ".$pack/notes.txt"; do
  d=$f
  while [[ $d != . ]]; do echo "$d"; d=$(dirname "$d"); done
done | sort -u)
[[ $left == "$expected" ]] || fail "uninstall left in a: $(xargs <<<"$left"), not $(xargs <<<"$expected")"
[[ $(cat "$place_a$pack/notes.txt") == mine ]] || fail "uninstall took the user's file"
[[ -x $place_b$prefix/bin/oxlview ]] || fail "uninstalling a took b's program"
DESTDIR=$place_b "$source_dir/dist/uninstall.sh" "$place_b.manifest" >/dev/null || fail "uninstall.sh of b failed"
[[ -z $(ls -A "$place_b") ]] || fail "uninstall left in b: $(cd "$place_b" && find . -mindepth 1 | xargs)"
[[ ! -e $place_b.manifest ]] || fail "b's manifest stayed after everything went"
# The user's file gone, a second uninstall of a takes the folders that held it.
rm "$place_a$pack/notes.txt"
DESTDIR=$place_a "$source_dir/dist/uninstall.sh" "$place_a.manifest" >/dev/null || fail "uninstall.sh again failed"
[[ ! -e $place_a$prefix/share ]] || fail "the second uninstall left $(cd "$place_a" && find . -path "*share*" | xargs)"
[[ -d $place_a$prefix/bin ]] || fail "uninstall removed the bin that was there before"
echo PASS
