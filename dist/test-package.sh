#!/usr/bin/env bash
# Checks the Debian packages that deb.sh built in OUT (make test-package):
# one version everywhere; oxlview holds what it must and needs nothing of
# FFmpeg, oxlview-record holds the recorder alone; lintian finds no error and
# no warning in the packages, their debug symbols' and the source package
# (the overridden ones are shown, each with its reason, from
# debian/*lintian-overrides); appstreamcli and desktop-file-validate pass the
# metainfo and the desktop entry, and mandoc -Tlint finds nothing in the man
# page, as installed; the package's own tests (debian/tests, which
# autopkgtest runs on the installed packages) pass on them unpacked: the
# program's on oxlview alone, the recorder's on both.
set -euo pipefail
out=${1:?usage: test-package.sh OUT}
top=$(cd "$(dirname "$0")/.." && pwd)
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
deb=$out/oxlview_${version}_$arch.deb
record_deb=$out/oxlview-record_${version}_$arch.deb
dsc=$out/oxlview_$version.dsc
failures=()
check() {
  local what=$1
  shift
  echo "== $what"
  if "$@"; then echo "ok"; else failures+=("$what"); fi
}
[[ -f $deb && -f $record_deb && -f $dsc ]] || {
  echo "test-package: no $deb, $record_deb or $dsc (deb.sh OUT --source builds them)" >&2
  exit 1
}
# oxlview alone in base/, both packages in root/.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/oxl-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
base=$scratch/base root=$scratch/root
dpkg-deb -x "$deb" "$base"
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$record_deb" "$root"

same_version() {
  local cmake metainfo program
  cmake=$(sed -n 's/^project(oxlview VERSION \([0-9.]*\) .*/\1/p' "$top/CMakeLists.txt")
  metainfo=$(grep -om1 '<release version="[^"]*"' "$top"/dist/*.metainfo.xml | cut -d'"' -f2)
  program=$("$root/usr/bin/oxlview" --version | head -n1)
  echo "debian/changelog $version, CMakeLists.txt $cmake, metainfo $metainfo, --version: $program"
  [[ $cmake == "$version" && $metainfo == "$version" && $program == "oxlview $version" ]]
}
holds_everything() {
  local missing=0 f
  for f in usr/bin/oxlview usr/share/man/man1/oxlview.1.gz usr/share/doc/oxlview/copyright \
    usr/share/doc/oxlview/README.md.gz usr/share/bash-completion/completions/oxlview \
    usr/share/oxlview/pack/{QW-TRANS.MOD,OXL1.DAT,OXL-0893.NFO,OXL-0893.TX2,OXL-0893.TX1} \
    usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/oxlview.png; do
    [[ -s $root/$f ]] || { echo "missing: /$f"; missing=1; }
  done
  compgen -G "$root/usr/share/applications/*.desktop" >/dev/null || { echo "no desktop entry"; missing=1; }
  compgen -G "$root/usr/share/metainfo/*.metainfo.xml" >/dev/null || { echo "no metainfo"; missing=1; }
  [[ ! -e $base/usr/libexec ]] || { echo "oxlview holds the recorder"; missing=1; }
  [[ -x $root/usr/libexec/oxlview/oxlview-record ]] || { echo "no recorder in oxlview-record"; missing=1; }
  dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' | grep -v '/$'
  echo "oxlview-record:"
  dpkg-deb -c "$record_deb" | awk '{ print $6 }' | sed 's|^\./|/|' | grep -v '/$'
  return $missing
}
# FFmpeg's libraries come with the recorder's package only.
split() {
  local depends record_depends
  depends=$(dpkg-deb -f "$deb" Depends) record_depends=$(dpkg-deb -f "$record_deb" Depends)
  echo "oxlview: Depends: $depends; Suggests: $(dpkg-deb -f "$deb" Suggests)"
  echo "oxlview-record: Depends: $record_depends"
  [[ $depends != *libav* && $depends != *libswscale* ]] &&
    [[ $record_depends == *libavcodec* && $record_depends == *"oxlview (= $version)"* ]] &&
    [[ $(dpkg-deb -f "$deb" Suggests) == *oxlview-record* ]]
}
lint() {
  # Everything lintian says, the overridden tags too (O:, with their reasons
  # as N: lines); the verdict from a second run, since --show-overrides makes
  # lintian fail on the overridden ones as well.
  local all=("$deb" "$record_deb" "$dsc") debug=()
  compgen -G "$out/*-dbgsym_${version}_$arch.*deb" >/dev/null && debug=("$out"/*-dbgsym_"${version}_$arch".*deb)
  lintian --display-info --pedantic --show-overrides "${all[@]}" 2>&1 | grep -v 'root privileges'
  lintian --fail-on error,warning "${all[@]}" >/dev/null 2>&1 || return 1
  ((${#debug[@]})) || return 0
  # The debug symbols' packages are made by dh_strip, which gives them no
  # overrides: the one tag overridden in the others, the placeholder address
  # of debian/oxlview.lintian-overrides, is left out here for the same reason.
  # With the packages they belong to, so that lintian sees where their
  # /usr/share/doc links point.
  echo "the debug symbols' packages, without bogus-mail-host (the placeholder address):"
  lintian --display-info --pedantic --suppress-tags bogus-mail-host "${debug[@]}" "$deb" "$record_deb" 2>&1 |
    grep -v 'root privileges'
  lintian --fail-on error,warning --suppress-tags bogus-mail-host "${debug[@]}" "$deb" "$record_deb" >/dev/null 2>&1
}
# debian/tests on the unpacked packages, as autopkgtest runs them installed.
package_tests() {
  local tmp=$scratch/tests
  mkdir -p "$tmp/base" "$tmp/root"
  OXL_ROOT=$base AUTOPKGTEST_TMP=$tmp/base "$top/debian/tests/command-line" &&
    OXL_ROOT=$root AUTOPKGTEST_TMP=$tmp/root "$top/debian/tests/record"
}
metainfo() { appstreamcli validate --no-net --explain "$root"/usr/share/metainfo/*.metainfo.xml; }
desktop_entry() { desktop-file-validate "$root"/usr/share/applications/*.desktop; }
man_page() {
  local findings
  findings=$(gzip -dc "$root/usr/share/man/man1/oxlview.1.gz" | mandoc -Tlint -Wstyle 2>&1) || true
  [[ -z $findings ]] || { echo "$findings"; return 1; }
}

check "one version" same_version
check "the packages' files" holds_everything
check "FFmpeg with the recorder only" split
check "lintian" lint
check "appstreamcli validate" metainfo
check "desktop-file-validate" desktop_entry
check "mandoc -Tlint" man_page
check "debian/tests" package_tests
if ((${#failures[@]})); then
  echo "test-package: FAILED: ${failures[*]}"
  exit 1
fi
echo "test-package: every check passed"
