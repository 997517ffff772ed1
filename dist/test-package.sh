#!/usr/bin/env bash
# Checks the Debian package that deb.sh built in OUT (make test-package):
# one version everywhere; the package holds what it must; lintian finds no
# error and no warning in the package and the source package (the overridden
# ones are shown, each with its reason, from debian/*lintian-overrides);
# appstreamcli and desktop-file-validate pass the metainfo and the desktop
# entry, and mandoc -Tlint finds nothing in the man page, as installed.
set -euo pipefail
out=${1:?usage: test-package.sh OUT}
top=$(cd "$(dirname "$0")/.." && pwd)
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
deb=$out/oxlview_${version}_$(dpkg --print-architecture).deb
dsc=$out/oxlview_$version.dsc
failures=()
check() {
  local what=$1
  shift
  echo "== $what"
  if "$@"; then echo "ok"; else failures+=("$what"); fi
}
[[ -f $deb && -f $dsc ]] || {
  echo "test-package: no $deb or $dsc (deb.sh OUT --source builds them)" >&2
  exit 1
}
root=$(mktemp -d "${TMPDIR:-/tmp}/oxl-package.XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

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
  dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' | grep -v '/$'
  return $missing
}
lint() {
  # Everything lintian says, the overridden tags too (O:, with their reasons
  # as N: lines); the verdict from a second run, since --show-overrides makes
  # lintian fail on the overridden ones as well.
  lintian --display-info --pedantic --show-overrides "$deb" "$dsc" 2>&1 | grep -v 'root privileges'
  lintian --fail-on error,warning "$deb" "$dsc" >/dev/null 2>&1
}
metainfo() { appstreamcli validate --no-net --explain "$root"/usr/share/metainfo/*.metainfo.xml; }
desktop_entry() { desktop-file-validate "$root"/usr/share/applications/*.desktop; }
man_page() {
  local findings
  findings=$(gzip -dc "$root/usr/share/man/man1/oxlview.1.gz" | mandoc -Tlint -Wstyle 2>&1) || true
  [[ -z $findings ]] || { echo "$findings"; return 1; }
}

check "one version" same_version
check "the package's files" holds_everything
check "lintian" lint
check "appstreamcli validate" metainfo
check "desktop-file-validate" desktop_entry
check "mandoc -Tlint" man_page
if ((${#failures[@]})); then
  echo "test-package: FAILED: ${failures[*]}"
  exit 1
fi
echo "test-package: every check passed"
