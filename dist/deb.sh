#!/usr/bin/env bash
# Builds the Debian packages in OUT (make deb): a copy of this tree (the files
# git tracks and the new ones it does not ignore) goes to OUT/src, and
# `dpkg-buildpackage -us -uc -b` there writes OUT/oxlview_VERSION_ARCH.deb
# and OUT/oxlview-record_VERSION_ARCH.deb beside it, so this tree stays as it was. With --source it also makes the
# source package (OUT/oxlview_VERSION.dsc) from a clean copy, for lintian.
set -euo pipefail
out=${1:?usage: deb.sh OUT [--source]}
source_too=${2:-}
top=$(cd "$(dirname "$0")/.." && pwd)

copy_tree() {
  mkdir -p "$1"
  if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Tracked files deleted in the tree are not copied.
    (cd "$top" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [[ -e $f || -L $f ]] && printf '%s\0' "$f"; done |
      tar -c --null -T -) | tar -x -C "$1"
  else
    (cd "$top" && tar -c --exclude='./build*' --exclude=./.git .) | tar -x -C "$1"
  fi
}

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
if [[ $source_too == --source ]]; then
  copy_tree "$out/source/oxlview"
  (cd "$out" && dpkg-source -b source/oxlview >/dev/null)
  rm -rf "$out/source"
fi
copy_tree "$out/src"
cd "$out/src"
# Run from make, the variables of its command line (DEB_BUILD_OPTIONS=nocheck,
# say) would reach debian/rules through MAKEFLAGS and win over the
# environment's DEB_BUILD_OPTIONS, parallel=N and all: the package build is
# one of its own.
unset MAKEFLAGS MFLAGS MAKELEVEL MAKEOVERRIDES
dpkg-buildpackage -us -uc -b
