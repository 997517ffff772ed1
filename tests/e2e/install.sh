# What `cmake --install` puts in place (staged under DESTDIR): the program, the
# man page in man's own format with every option of --help, the sample pack
# where --help says it was installed, the README and the licence.
set -u
build=$(dirname "$(realpath "$1")")
stage=$(mktemp -d "${TMPDIR:-/tmp}/oxl-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

DESTDIR=$stage cmake --install "$build" >/dev/null || fail "cmake --install failed"
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root=$stage$prefix

for f in bin/oxlview share/man/man1/oxlview.1 share/doc/oxlview/README.md \
  share/doc/oxlview/LICENSE; do
  [[ -s $root/$f ]] || fail "$f was not installed"
done
help=$("$root/bin/oxlview" --help) || fail "--help did not end with 0"

# The help names the installed pack folder; the pack is there, whole.
pack=$prefix/share/oxlview/pack
grep -qF -- "$pack" <<<"$help" || fail "--help does not name $pack"
for f in QW-TRANS.MOD OXL1.DAT OXL-0893.NFO OXL-0893.TX2 OXL-0893.TX1; do
  cmp -s "$stage$pack/$f" "$(dirname "$0")/../../pack/$f" || fail "the pack's $f is not installed as it is"
done

# The man page: groff finds nothing to warn about, and it lists every option
# and exit status the help lists.
page=$root/share/man/man1/oxlview.1
warnings=$(groff -man -ww -z "$page" 2>&1)
[[ -z $warnings ]] || fail "groff warns: $warnings"
text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
for option in $(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u); do
  grep -qF -- "$option" <<<"$text" || fail "the man page lacks $option"
done
for status in 0 1 2 203 255; do
  grep -qE "^ +$status( |$)" <<<"$text" || fail "the man page lacks exit status $status"
done
echo PASS
